#pragma once
// The day as a film: planned frames (media/timelapseplan.h chooses them) encoded to an H.264
// .mp4. writeFilm() decodes, scales and encodes with FFmpeg's libraries; without them it
// reports that the build has none.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace timelapse
{

inline constexpr int kMinFps = 1;
inline constexpr int kMaxFps = 60;

/// One frame of the film: a picture, the picture of a video at videoMs from its start, or
/// (empty path) a black frame of a gap between events.
struct Frame {
    QString path;
    QString name;
    int seconds = -1;    ///< the camera's time of the picture, seconds since midnight
    qint64 videoMs = -1; ///< >= 0: a video's picture at this time
    bool gap() const { return path.isEmpty(); }
    bool video() const { return videoMs >= 0; }
    bool operator==(const Frame &) const = default;
};

/// The film as planned: its frames in order, its size, and what was left out.
struct Plan {
    QVector<Frame> frames;
    QSize size;        ///< even width and height
    QStringList notes; ///< pictures left out and why (German)
    int pictures = 0;  ///< frames that are pictures
};

/// How the frames are shown.
struct Look {
    int fps = 10;          ///< pictures per second
    bool showTime = false; ///< the camera's time in the lower right corner
};

/// The camera's time as the corner shows it ("hh:mm:ss").
inline QString clockText(int seconds)
{
    seconds = seconds < 0 ? 0 : seconds > 86399 ? 86399 : seconds;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

/// What writeFilm() did.
struct Result {
    enum class Status { Written, Exists, Failed, Cancelled };
    Status status = Status::Failed;
    QString reason;    ///< why not written (German)
    int frames = 0;    ///< frames in the film
    QStringList notes; ///< pictures that could not be decoded after all (German)
};

/// Whether this build can write films; `why` tells the reason when not (German).
bool available(QString *why = nullptr);

/// Writes the plan's frames to `target` as H.264 (yuv420p, High profile) in an .mp4 with its
/// index in front, pictures decoded and scaled on all cores while the encoder runs; a few
/// frames per core are held at a time, whatever the number of frames. The file is written
/// under a temporary name and takes `target` only when whole and when nothing has that name;
/// nothing is left after a failure, a cancel or a signal (with
/// video::removeTemporaryFilesOnSignals()). A picture that cannot be decoded after all is
/// replaced by the one before it, so that the frames keep their times, and noted. `progress`
/// gets the frames encoded so far and the total, on the writing thread.
Result writeFilm(const Plan &plan, const Look &look, const QString &target,
                 const std::atomic<bool> *cancel = nullptr,
                 const std::function<void(int done, int total)> &progress = {});

} // namespace timelapse
