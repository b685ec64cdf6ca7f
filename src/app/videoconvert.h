#pragma once
// The program's own conversion of camera videos, where the vendor's converter is missing.
#include "video/convert.h"

#include <QList>
#include <QStringList>

class QWidget;

/// The camera videos (".264", any letter case) directly in a folder, sorted by name.
QStringList cameraVideosIn(const QString &dir);

struct ConvertOutcome {
    QString source;
    QString target;
    video::ConvertResult result;
};

/// The summary shown at the end: counts, then one line for each file that was not converted.
QString conversionSummary(const QList<ConvertOutcome> &outcomes, bool cancelled);

/// Converts the files one after another off the GUI thread, with a progress dialog whose
/// "Abbrechen" stops the run (the file being converted is left out). Returns the outcomes of
/// the files it reached.
QList<ConvertOutcome> convertWithProgress(QWidget *parent, const QStringList &files,
                                          bool *cancelled);

/// Asks whether to convert the videos of `dir` here and does it, ending with a summary.
/// False when there is nothing to convert or the user declined.
bool offerOwnConversion(QWidget *parent, const QString &dir);

class PictureView;
class QFutureWatcherBase;

/// Decodes a video's first frame off the GUI thread and puts it into the view, unless the view
/// has been given something else meanwhile (what it shows now stays when decoding fails).
/// Returns the decoding's watcher (it finishes after the view was served), or null when the
/// file is no video this build can decode.
QFutureWatcherBase *showFirstFrame(PictureView *view, const QString &path);

class ThumbnailView;

/// The selected camera videos (".264") of the strip, in strip order.
QStringList selectedCameraVideos(const ThumbnailView *strip);

/// Converts the strip's selected camera videos with progress and summary; false when none is
/// selected (or the build cannot convert).
bool convertSelectedVideos(QWidget *window, const ThumbnailView *strip);

/// Gives the strip a context menu entry "Auswahl in .mp4 umwandeln" for its selected ".264"
/// items (only in builds that can convert).
void addConvertMenu(QWidget *window, ThumbnailView *strip);

/// Plays a video inside the picture view (over its picture, until the view shows another file
/// or the video ends). False when this build or the file cannot play it.
bool playInView(PictureView *view, const QString &path);

/// Whether the picture view is playing a video now (the slideshow waits for its end).
bool videoPlaying(const PictureView *view);
