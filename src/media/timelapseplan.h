#pragma once
// Which pictures of a day folder a film shows, in which order and at which size: plain
// functions over names, times and sizes (video/timelapse.h writes the film).
#include "video/timelapse.h"

#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <optional>

class QThreadPool;

namespace activity
{
struct Item;
struct Event;
} // namespace activity

namespace timelapse
{

/// One picture of a day folder and when it was taken (seconds since midnight).
struct Picture {
    QString path;
    QString name;
    int seconds = 0;
    bool operator==(const Picture &) const = default;
};

/// A stretch of the day in seconds since midnight, both ends included.
struct TimeSpan {
    int start = 0;
    int end = 86399;
    bool operator==(const TimeSpan &) const = default;
};

/// The pictures of a day folder (the gallery's pictures, no videos) in recording order: the
/// time of the camera's name ("AYYMMDDhhmmss00.jpg", as the timeline takes it), else of the
/// file's modification; ties by name. ok=false when the folder cannot be read.
QVector<Picture> dayPictures(const QString &dir, bool *ok = nullptr);
/// That order for pictures already known (stable: ties by name).
void sortByTime(QVector<Picture> &pictures);

/// A camera video of a day folder and the span its name gives ("PYYMMDD_hhmmss_hhmmss.ext").
struct Video {
    QString path;
    QString name;
    TimeSpan span;
    bool operator==(const Video &) const = default;
};
/// The day folder's videos whose names give their span, in time order.
QVector<Video> dayVideos(const QString &dir);

/// Which pictures the film shows.
struct Selection {
    bool eventsOnly = false;        ///< only pictures inside one of `events`
    std::optional<TimeSpan> window; ///< only pictures inside (nullopt: the whole day)
    QVector<TimeSpan> events;       ///< the day's events, in time order
    /// With eventsOnly: the videos whose span overlaps an event join its pictures at their
    /// start time, played at their own pace (fps frames for each of their seconds).
    QVector<Video> videos;
};
/// The longest stretch of a video a film takes.
inline constexpr int kMaxVideoSeconds = 600;
inline constexpr int kMaxFrames = 200000;

/// The spans of the activity's events over its items (the first item's start to the last's end).
QVector<TimeSpan> eventSpans(const QVector<activity::Item> &items,
                             const QVector<activity::Event> &events);
/// The hour window of the settings' "von"/"bis" ("HH:MM"; the end takes its whole minute);
/// nullopt when either is no time.
std::optional<TimeSpan> windowOf(const QString &from, const QString &to);

/// The black frames between two events: half a second, at least one.
int gapFrames(int fps);
/// The pictures of the selection in order, with gaps between events when eventsOnly. Pure.
QVector<Frame> chooseFrames(const QVector<Picture> &pictures, const Selection &selection, int fps);
/// The most common of these sizes (ties: the one seen first), made even; invalid sizes are
/// ignored; an empty size when none is valid.
QSize commonSize(const QVector<QSize> &sizes);
/// Plans the film: chooses the frames, reads each picture's size from its header (a picture
/// whose header cannot be read, or a JPEG without its end, is left out with a note) and takes
/// the most common size. A gap stands only between two pictures kept.
Plan plan(const QVector<Picture> &pictures, const Selection &selection, int fps);

/// A day's film as the window and the command line ask for it.
struct DayRequest {
    QString dir;
    int fps = 10;
    Selection selection; ///< without events of its own, planDay() finds the day's
    int sensitivity = 5; ///< for the events
    QString cacheDir;    ///< the activity's score cache (empty: none)
};
/// Lists the folder (its videos too when only events are asked for), scores it for its
/// events when none are given (the activity's own scores and cache), and plans the film. ok=false
/// when the folder cannot be read.
Plan planDay(const DayRequest &request, QThreadPool *pool, bool *ok = nullptr,
             const std::atomic_bool *cancel = nullptr);

/// Where a day's film goes by default: beside the day folder, named after it
/// ("20261217.mp4", "20261217_ereignisse.mp4").
QString defaultTarget(const QString &dir, bool eventsOnly);
/// The path itself when nothing has that name, else the first free one of "NAME_2.mp4",
/// "NAME_3.mp4", ...
QString freeTarget(const QString &path);

} // namespace timelapse
