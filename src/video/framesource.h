#pragma once
// Decodes a video's pictures one after another, for playback.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace video
{

class FrameDecoder;

//! Through the video module (module.h): without one nothing opens.
class FrameSource
{
  public:
    //! Opens a camera file (".264" container), or any file FFmpeg reads.
    explicit FrameSource(const QString &path);
    ~FrameSource();
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    bool ok() const;
    //! Length in ms (0 when unknown).
    qint64 durationMs() const;
    //! The next picture in display order, fitted into `bound`, with its time in ms from the
    //! start; false at the end.
    bool next(QImage *image, qint64 *ms, const QSize &bound);
    //! The next picture is the key frame at or before `ms`.
    void seek(qint64 ms);
    //! A camera file's sound as 16-bit 8 kHz mono samples, starting with its first picture
    //! (gaps in the sound filled with silence); empty for other files.
    QByteArray sound() const;
    static constexpr int kSoundRate = 8000;

  private:
    std::unique_ptr<FrameDecoder> d; // the video module's; null without one
};

} // namespace video
