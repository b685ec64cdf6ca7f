#pragma once
// The first key frame of a video as a picture, for thumbnails and previews.
#include <QImage>
#include <QSize>
#include <QString>

namespace video
{

//! Whether firstFrame() can try this file: a ".264", ".avi" or ".mp4" in a build with video
//! support.
bool hasFirstFrame(const QString &path);

//! The first key frame, scaled to fit `bound` (a null size: full size); null when the file
//! cannot be decoded. Safe to call from several threads at once.
QImage firstFrame(const QString &path, const QSize &bound = {});

} // namespace video
