// Which pictures a film shows, in which order and at which size: no FFmpeg here.
#include "timelapseplan.h"

#include "core/filetimes.h"
#include "core/galleryfiles.h"
#include "media/activity.h"
#include "video/outputfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace timelapse
{

namespace
{

int secondsOfModification(const QFileInfo &info)
{
    const QTime t = info.lastModified().time();
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
}

bool inside(int seconds, const TimeSpan &span)
{
    return seconds >= span.start && seconds <= span.end;
}

// A JPEG that stops before its end marker is one still being written or cut off: its
// decoder would fill the rest with grey.
bool jpegComplete(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size < 4)
        return false;
    const QByteArray head = f.read(2);
    if (head != QByteArray("\xff\xd8", 2))
        return true; // not a JPEG: its reader judges it
    // Some writers pad after the marker; look at the last few bytes.
    const qint64 tail = std::min<qint64>(size, 64);
    if (!f.seek(size - tail))
        return false;
    const QByteArray end = f.read(tail);
    return end.contains(QByteArray("\xff\xd9", 2));
}

} // namespace

void sortByTime(QVector<Picture> &pictures)
{
    std::stable_sort(pictures.begin(), pictures.end(), [](const Picture &a, const Picture &b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.name < b.name;
    });
}

QVector<Picture> dayPictures(const QString &dir, bool *ok)
{
    const std::optional<QStringList> files =
        galleryfiles::listGallery(dir, galleryfiles::GalleryFill::GalleryMask);
    if (ok)
        *ok = files.has_value() && QDir(dir).isReadable();
    QVector<Picture> pictures;
    if (!files)
        return pictures;
    for (const QString &path : *files) {
        const QFileInfo info(path);
        if (!info.isFile() ||
            galleryfiles::galleryKindOf(info.fileName()) != galleryfiles::GalleryKind::Picture)
            continue;
        Picture p;
        p.path = path;
        p.name = info.fileName();
        if (const auto span = filetimes::spanFromName(p.name))
            p.seconds = span->start;
        else
            p.seconds = secondsOfModification(info);
        pictures.append(p);
    }
    sortByTime(pictures);
    return pictures;
}

int gapFrames(int fps)
{
    return std::max(1, fps / 2);
}

QVector<Video> dayVideos(const QString &dir)
{
    QVector<Video> videos;
    const std::optional<QStringList> files =
        galleryfiles::listGallery(dir, galleryfiles::GalleryFill::GalleryMask);
    if (!files)
        return videos;
    for (const QString &path : *files) {
        const QFileInfo info(path);
        if (!info.isFile() ||
            galleryfiles::galleryKindOf(info.fileName()) != galleryfiles::GalleryKind::Video)
            continue;
        if (const auto span = filetimes::spanFromName(info.fileName()))
            videos.append(Video{path, info.fileName(), TimeSpan{span->start, span->end}});
    }
    std::stable_sort(videos.begin(), videos.end(), [](const Video &a, const Video &b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.name < b.name;
    });
    return videos;
}

QVector<Frame> chooseFrames(const QVector<Picture> &pictures, const Selection &selection, int fps)
{
    // Pictures and (events only) videos merged by their start time.
    struct Entry {
        int seconds;
        const Picture *picture;
        const Video *video;
    };
    QVector<Entry> entries;
    for (const Picture &p : pictures)
        entries.append({p.seconds, &p, nullptr});
    if (selection.eventsOnly) {
        for (const Video &v : selection.videos)
            entries.append({v.span.start, nullptr, &v});
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.seconds < b.seconds; });
    }
    QVector<Frame> frames;
    int lastEvent = -1;
    for (const Entry &entry : entries) {
        if (selection.window && !inside(entry.seconds, *selection.window))
            continue;
        if (selection.eventsOnly) {
            int event = -1;
            for (int e = 0; e < selection.events.size(); ++e) {
                const TimeSpan &ev = selection.events[e];
                const bool in = entry.video ? entry.video->span.start <= ev.end &&
                                                  entry.video->span.end >= ev.start
                                            : inside(entry.seconds, ev);
                if (in) {
                    event = e;
                    break;
                }
            }
            if (event < 0)
                continue;
            if (lastEvent >= 0 && event != lastEvent)
                frames.insert(frames.size(), gapFrames(fps), Frame{});
            lastEvent = event;
        }
        if (entry.picture) {
            frames.append(Frame{entry.picture->path, entry.picture->name, entry.picture->seconds});
            continue;
        }
        const Video &v = *entry.video;
        const int seconds = std::clamp(v.span.end - v.span.start, 1, kMaxVideoSeconds);
        for (int k = 0; k < seconds * fps; ++k)
            frames.append(Frame{v.path, v.name, v.span.start + k / fps, qint64(k) * 1000 / fps});
    }
    return frames;
}

QSize commonSize(const QVector<QSize> &sizes)
{
    QVector<QPair<QSize, int>> counts;
    for (const QSize &s : sizes) {
        if (!s.isValid() || s.isEmpty())
            continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const QPair<QSize, int> &c) { return c.first == s; });
        if (it == counts.end())
            counts.append({s, 1});
        else
            ++it->second;
    }
    if (counts.isEmpty())
        return {};
    const auto best = std::max_element(
        counts.begin(), counts.end(),
        [](const QPair<QSize, int> &a, const QPair<QSize, int> &b) { return a.second < b.second; });
    // yuv420p halves both sides for the colour: the encoder takes even sizes only.
    const QSize s = best->first;
    return QSize(std::max(2, s.width() & ~1), std::max(2, s.height() & ~1));
}

Plan plan(const QVector<Picture> &pictures, const Selection &selection, int fps)
{
    Plan result;
    const QVector<Frame> chosen = chooseFrames(pictures, selection, fps);
    QVector<QSize> sizes;
    // A gap stands only between two pictures that were kept, once however many events in
    // between lost all of theirs.
    int pendingGap = 0;
    for (const Frame &f : chosen) {
        if (f.gap()) {
            pendingGap = gapFrames(fps);
            continue;
        }
        if (f.video()) {
            if (pendingGap > 0 && !result.frames.isEmpty())
                result.frames.insert(result.frames.size(), pendingGap, Frame{});
            pendingGap = 0;
            result.frames.append(f);
            continue;
        }
        QImageReader reader(f.path);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty() || !jpegComplete(f.path)) {
            result.notes << QStringLiteral("nicht lesbar, übersprungen: %1").arg(f.name);
            continue;
        }
        if (pendingGap > 0 && !result.frames.isEmpty())
            result.frames.insert(result.frames.size(), pendingGap, Frame{});
        pendingGap = 0;
        sizes << size;
        result.frames.append(f);
        ++result.pictures;
    }
    if (result.frames.size() > kMaxFrames) {
        result.notes
            << QStringLiteral("mehr als %1 Bilder, die übrigen weggelassen").arg(kMaxFrames);
        result.frames.resize(kMaxFrames);
    }
    result.size = commonSize(sizes);
    // Videos alone: the usual size of a camera's videos.
    if (!result.size.isValid() && !result.frames.isEmpty())
        result.size = QSize(1280, 720);
    return result;
}

QVector<TimeSpan> eventSpans(const QVector<activity::Item> &items,
                             const QVector<activity::Event> &events)
{
    QVector<TimeSpan> spans;
    for (const activity::Event &e : events) {
        if (e.first < 0 || e.last < e.first || e.last >= items.size())
            continue;
        TimeSpan span{items[e.first].start, items[e.first].end};
        for (int i = e.first; i <= e.last; ++i) {
            span.start = std::min(span.start, items[i].start);
            span.end = std::max(span.end, items[i].end);
        }
        spans << span;
    }
    return spans;
}

std::optional<TimeSpan> windowOf(const QString &from, const QString &to)
{
    const std::optional<int> start = filetimes::secondsOfDay(from);
    const std::optional<int> end = filetimes::secondsOfDay(to);
    if (!start || !end)
        return std::nullopt;
    // "bis 18:59" takes the pictures of 18:59:59 too.
    const int last = to.count(QLatin1Char(':')) == 1 ? *end + 59 : *end;
    return TimeSpan{*start, std::max(*start, std::min(last, 86399))};
}

Plan planDay(const DayRequest &request, QThreadPool *pool, bool *ok, const std::atomic_bool *cancel)
{
    bool readable = false;
    const QVector<Picture> pictures = dayPictures(request.dir, &readable);
    if (ok)
        *ok = readable;
    if (!readable)
        return {};
    Selection selection = request.selection;
    if (selection.eventsOnly && selection.videos.isEmpty())
        selection.videos = dayVideos(request.dir);
    if (selection.eventsOnly && selection.events.isEmpty()) {
        QVector<activity::Item> items;
        activity::scoreDay(request.dir, request.cacheDir, items, pool, cancel);
        QVector<double> scores;
        for (const activity::Item &item : items)
            scores << item.score;
        selection.events = eventSpans(
            items, activity::findEvents(scores, activity::thresholdFor(request.sensitivity)));
    }
    return plan(pictures, selection, request.fps);
}

QString defaultTarget(const QString &dir, bool eventsOnly)
{
    const QFileInfo info(QDir::cleanPath(QDir(dir).absolutePath()));
    return info.dir().filePath(info.fileName() + (eventsOnly ? QStringLiteral("_ereignisse.mp4")
                                                             : QStringLiteral(".mp4")));
}

QString freeTarget(const QString &path)
{
    const QFileInfo info(path);
    QString candidate = path;
    for (int n = 2; video::nameTaken(candidate) && n < 1000; ++n)
        candidate = info.dir().filePath(
            QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    return candidate;
}

} // namespace timelapse
