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

QVector<Frame> chooseFrames(const QVector<Picture> &pictures, const Selection &selection, int fps)
{
    QVector<Frame> frames;
    int lastEvent = -1;
    for (const Picture &p : pictures) {
        if (selection.window && !inside(p.seconds, *selection.window))
            continue;
        if (selection.eventsOnly) {
            int event = -1;
            for (int e = 0; e < selection.events.size(); ++e)
                if (inside(p.seconds, selection.events[e])) {
                    event = e;
                    break;
                }
            if (event < 0)
                continue;
            if (lastEvent >= 0 && event != lastEvent)
                frames.insert(frames.size(), gapFrames(fps), Frame{});
            lastEvent = event;
        }
        frames.append(Frame{p.path, p.name, p.seconds});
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
