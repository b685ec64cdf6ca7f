#pragma once
// The program's own conversion of camera videos, where the vendor's converter is missing.
#include "video/convert.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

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

/// Converts the files several at once (video::convertEach with one worker per core, at most 16),
/// driven from a thread of its own, and reports by signal in the order of the files; the GUI
/// thread never waits for it (only its end waits for the files under way to stop).
class VideoConversion final : public QObject
{
    Q_OBJECT
  public:
    explicit VideoConversion(QObject *parent = nullptr);
    ~VideoConversion() override;

    void start(const QStringList &files);
    /// Stops: no further file starts, the ones under way are left out and leave nothing behind.
    void cancel();
    bool running() const { return m_running; }

  signals:
    /// File `index` (from 0) of `count` is being converted.
    void progress(int index, int count, const QString &name);
    /// The outcomes of the files it reached; `cancelled` when cancel() stopped it.
    void finished(const QList<ConvertOutcome> &outcomes, bool cancelled);

  private:
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread m_thread;
    bool m_running = false;
};

/// Converts the files with a progress dialog whose "Abbrechen" stops the run; the summary is
/// shown when the run has ended, then `done` is called. Returns at once with the run.
VideoConversion *convertWithProgress(QWidget *parent, const QStringList &files,
                                     std::function<void()> done = {});

/// Asks whether to convert the videos of `dir` here and starts it, ending with a summary and
/// `done`. False when there is nothing to convert or the user declined.
bool offerOwnConversion(QWidget *parent, const QString &dir, std::function<void()> done = {});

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

/// Starts converting the strip's selected camera videos with progress and summary, then calls
/// `done`; false when none is selected (or the build cannot convert).
bool convertSelectedVideos(QWidget *window, const ThumbnailView *strip,
                           std::function<void()> done = {});

/// Plays a video (a camera file or a converted .mp4) inside the picture view (over its picture,
/// until the view shows another file). False when this build or the file cannot play it.
bool playInView(PictureView *view, const QString &path);

/// Whether the picture view is playing a video now (the slideshow waits for its end).
bool videoPlaying(const PictureView *view);
