#include "activity.h"

#include "core/filetimes.h"
#include "core/galleryfiles.h"
#include "jpegprobe.h"
#include "platform/heap.h"
#ifdef CAMVIEWER_LIBJPEG
#include "jpegeighth.h"
#endif
#include "video/firstframe.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QSemaphore>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace activity
{

namespace
{

QSemaphore &decodeBudget()
{
    static QSemaphore budget = [] {
        // libjpeg's coefficients of a progressive picture are a few blocks of megabytes; left
        // in the heap of each worker that freed them, the budget would bound nothing.
        platform::returnLargeBlocks(std::size_t(2) * 1024 * 1024);
        return QSemaphore(int(kDecodeBudgetBytes >> 20));
    }();
    return budget;
}

// Nearest-neighbour resample, for the rare comparison of frames of different sizes.
Frame resized(const Frame &f, int w, int h)
{
    Frame out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const int sy = int(qint64(y) * f.height / h);
        for (int x = 0; x < w; ++x)
            out.pixels[std::size_t(y) * w + x] =
                f.pixels[std::size_t(sy) * f.width + int(qint64(x) * f.width / w)];
    }
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    const auto at = v.begin() + std::ptrdiff_t(double(v.size() - 1) * q);
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

constexpr int kBlock = 8;            // block side in frame pixels
constexpr double kFullChange = 0.25; // a quarter of the blocks changed scores 1

int secondsOfDayOf(qint64 msecs)
{
    const QTime t = QDateTime::fromMSecsSinceEpoch(msecs).time();
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
}

} // namespace

Frame frameFromImage(const QImage &source)
{
    if (source.isNull())
        return {};
    QImage image = source;
    if (image.width() > kFrameSide || image.height() > kFrameSide)
        image = image.scaled(kFrameSide, kFrameSide, Qt::KeepAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(QImage::Format_Grayscale8);
    Frame frame;
    frame.width = image.width();
    frame.height = image.height();
    frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(image.constScanLine(y), frame.width,
                    frame.pixels.data() + std::size_t(y) * frame.width);
    return frame;
}

DecodeTicket::DecodeTicket(qint64 bytes)
    : m_megabytes(
          int(std::clamp<qint64>((bytes + (1 << 20) - 1) >> 20, 1, kDecodeBudgetBytes >> 20)))
{
    decodeBudget().acquire(m_megabytes);
}

DecodeTicket::~DecodeTicket()
{
    decodeBudget().release(m_megabytes);
}

PictureBytes readPicture(const QString &path)
{
    PictureBytes picture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFileBytes) {
        picture.refused = true;
        return picture;
    }
    picture.bytes = file.read(kMaxPictureFileBytes);
    const auto *data = reinterpret_cast<const unsigned char *>(picture.bytes.constData());
    if (picture.bytes.startsWith("\xff\xd8\xff")) {
        const std::optional<JpegLayout> layout = probeJpeg(data, std::size_t(picture.bytes.size()));
        picture.refused = !layout || !worthDecoding(*layout);
        if (layout)
            picture.decodeBytes = decodeBytes(*layout) + layout->pixels() / 64 * 4;
    } else {
        QBuffer buffer(&picture.bytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        picture.decodeBytes = size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
    }
    return picture;
}

Frame decodeFrame(const QString &path)
{
    if (video::hasFirstFrame(path))
        return frameFromImage(video::firstFrame(path, QSize(kFrameSide, kFrameSide)));
    PictureBytes picture = readPicture(path);
    if (picture.refused)
        return {};
    const DecodeTicket ticket(picture.bytes.size() + picture.decodeBytes);
    const bool jpeg = picture.bytes.startsWith("\xff\xd8\xff");
#ifdef CAMVIEWER_LIBJPEG
    if (jpeg) {
        // Nothing else for a JPEG libjpeg gave up on: another decoder would fill what is
        // missing with grey, which scores as a change of the whole picture.
        Frame frame;
        if (decodeJpegEighth(reinterpret_cast<const unsigned char *>(picture.bytes.constData()),
                             std::size_t(picture.bytes.size()), frame.width, frame.height,
                             frame.pixels))
            return frame;
        return {};
    }
#endif
    QBuffer buffer(&picture.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kFrameSide * 2 || size.height() > kFrameSide * 2))
        reader.setScaledSize((size / 8).expandedTo(QSize(1, 1))); // the JPEG plugin's scaled DCT
    return frameFromImage(reader.read());
}

double changeScore(const Frame &before, const Frame &afterIn)
{
    if (before.isNull() || afterIn.isNull())
        return 0;
    const Frame scaled = (afterIn.width == before.width && afterIn.height == before.height)
                             ? Frame{}
                             : resized(afterIn, before.width, before.height);
    const Frame &after = scaled.isNull() ? afterIn : scaled;
    const int bw = std::max(1, before.width / kBlock);
    const int bh = std::max(1, before.height / kBlock);
    const int sw = before.width / bw; // block size, at least 1
    const int sh = before.height / bh;
    const int n = bw * bh;
    std::vector<double> meanA(n), meanB(n);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            long sa = 0, sb = 0;
            for (int y = by * sh; y < (by + 1) * sh; ++y) {
                const std::size_t row = std::size_t(y) * before.width;
                for (int x = bx * sw; x < (bx + 1) * sw; ++x) {
                    sa += before.pixels[row + x];
                    sb += after.pixels[row + x];
                }
            }
            meanA[by * bw + bx] = double(sa) / (sw * sh);
            meanB[by * bw + bx] = double(sb) / (sw * sh);
        }
    // The whole picture's brightness (dusk, a cloud, the exposure) as gain and offset, taken
    // from the middle of all blocks so that an object in a few of them does not move it.
    std::vector<double> ratios;
    ratios.reserve(n);
    for (int i = 0; i < n; ++i)
        if (meanA[i] >= 8)
            ratios.push_back(meanB[i] / meanA[i]);
    const double gain = ratios.empty() ? 1.0 : median(ratios);
    std::vector<double> offsets(n);
    for (int i = 0; i < n; ++i)
        offsets[i] = meanB[i] - gain * meanA[i];
    const double offset = median(offsets);
    // Per block: the change of its level beyond the global one, and of its texture.
    std::vector<double> residual(n);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const int i = by * bw + bx;
            double texture = 0;
            for (int y = by * sh; y < (by + 1) * sh; ++y) {
                const std::size_t row = std::size_t(y) * before.width;
                for (int x = bx * sw; x < (bx + 1) * sw; ++x)
                    texture += std::abs((after.pixels[row + x] - meanB[i]) -
                                        gain * (before.pixels[row + x] - meanA[i]));
            }
            residual[i] = std::abs(offsets[i] - offset) + texture / (sw * sh);
        }
    // Sensor noise sets the bar: most blocks hold nothing but noise.
    const double noise = quantile(residual, 0.25);
    const double bar = std::max(3.0 * noise + 2.0, 6.0);
    int changed = 0;
    for (double r : residual)
        changed += r > bar ? 1 : 0;
    return std::min(1.0, double(changed) / n / kFullChange);
}

double thresholdFor(int sensitivity)
{
    const int s = std::clamp(sensitivity, 1, 10);
    return 0.02 * (11 - s);
}

QVector<Event> findEvents(const QVector<double> &scores, double threshold)
{
    QVector<Event> events;
    for (int i = 0; i < scores.size(); ++i) {
        if (scores[i] < threshold)
            continue;
        if (!events.isEmpty() && events.last().last == i - 1)
            events.last().last = i;
        else
            events.append({i, i});
    }
    return events;
}

QVector<Item> itemsFor(const QStringList &paths)
{
    QVector<Item> items;
    items.reserve(paths.size());
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        Item item;
        item.path = path;
        item.name = info.fileName();
        item.size = info.size();
        item.modified = info.lastModified().toMSecsSinceEpoch();
        item.video = galleryfiles::galleryKindOf(item.name) == galleryfiles::GalleryKind::Video;
        if (const auto span = filetimes::spanFromName(item.name)) {
            item.start = span->start;
            item.end = span->end;
        } else {
            item.start = item.end = secondsOfDayOf(item.modified);
        }
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.start != b.start ? a.start < b.start : a.name < b.name;
    });
    return items;
}

QVector<Item> listDay(const QString &dir, bool *ok)
{
    const std::optional<QStringList> files =
        galleryfiles::listGallery(dir, galleryfiles::GalleryFill::GalleryMask);
    if (ok)
        *ok = files.has_value() && QDir(dir).isReadable();
    if (!files)
        return {};
    QStringList usable;
    for (const QString &path : *files)
        if (galleryfiles::galleryKindOf(QFileInfo(path).fileName()) !=
            galleryfiles::GalleryKind::Other)
            usable << path;
    return itemsFor(usable);
}

QString cacheFileFor(const QString &cacheDir, const QString &dayDir)
{
    const QString canonical = QFileInfo(dayDir).absoluteFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(cacheDir).filePath(QString::fromLatin1(hash.left(24)) + QStringLiteral(".tsv"));
}

int applyCache(QVector<Item> &items, const QVector<CacheEntry> &entries)
{
    QHash<QString, const CacheEntry *> byName;
    for (const CacheEntry &e : entries)
        byName.insert(e.name, &e);
    auto unchanged = [&](const Item &item) -> const CacheEntry * {
        const CacheEntry *e = byName.value(item.name);
        return e && e->size == item.size && e->modified == item.modified ? e : nullptr;
    };
    int taken = 0;
    for (int i = 0; i < items.size(); ++i) {
        const CacheEntry *e = unchanged(items[i]);
        const QString previous = i > 0 ? items[i - 1].name : QString();
        if (!e || e->previous != previous || (i > 0 && !unchanged(items[i - 1])))
            continue;
        items[i].score = e->score;
        ++taken;
    }
    return taken;
}

QVector<CacheEntry> cacheEntries(const QVector<Item> &items)
{
    QVector<CacheEntry> entries;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].score >= 0)
            entries.append({items[i].name, items[i].size, items[i].modified,
                            i > 0 ? items[i - 1].name : QString(), items[i].score});
    return entries;
}

void trimCache(const QString &cacheDir, qint64 maxBytes, const QString &keep)
{
    QDir dir(cacheDir);
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    // Newest first: drop from the back.
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    for (auto it = files.crbegin(); it != files.crend() && total > maxBytes; ++it) {
        if (it->absoluteFilePath() == kept)
            continue;
        if (QFile::remove(it->absoluteFilePath()))
            total -= it->size();
    }
}

QString defaultCacheDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("activity"));
}

void scoreItems(QVector<Item> &items, QThreadPool *pool, const std::atomic_bool *cancel)
{
    // Frames are decoded a chunk at a time, so that a day of thousands never sits in memory.
    constexpr int kChunk = 256;
    const int count = int(items.size());
    Frame carried; // the frame of the item before the chunk, when decoded
    int carriedIndex = -1;
    for (int begin = 0; begin < count; begin += kChunk) {
        if (cancel && cancel->load())
            return;
        const int end = std::min(count, begin + kChunk);
        std::vector<int> need; // frames to decode
        std::vector<char> wanted(std::size_t(end - begin + 1), 0);
        for (int i = begin; i < end; ++i) {
            if (items[i].score >= 0)
                continue;
            wanted[std::size_t(i - begin + 1)] = 1;
            if (i > 0)
                wanted[std::size_t(i - begin)] = 1;
        }
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            const int i = begin - 1 + int(k);
            if (wanted[k] && i >= 0 && i != carriedIndex)
                need.push_back(i);
        }
        std::vector<Frame> frames(wanted.size());
        if (carriedIndex == begin - 1 && carriedIndex >= 0)
            frames[0] = std::move(carried);
        QtConcurrent::blockingMap(pool, need, [&](int i) {
            if (cancel && cancel->load())
                return;
            // Out of memory for one picture fails that picture, not the program.
            try {
                frames[std::size_t(i - begin + 1)] = decodeFrame(items[i].path);
            } catch (const std::exception &) {
                frames[std::size_t(i - begin + 1)] = Frame{};
            }
            if (items[i].score < 0) // not the scored item before one to score
                items[i].unreadable = frames[std::size_t(i - begin + 1)].isNull();
        });
        for (int i = begin; i < end; ++i) {
            if (items[i].score >= 0 || items[i].unreadable)
                continue;
            items[i].score = i == 0 ? 0.0
                                    : changeScore(frames[std::size_t(i - begin)],
                                                  frames[std::size_t(i - begin + 1)]);
        }
        carried = std::move(frames.back());
        carriedIndex = carried.isNull() ? -1 : end - 1;
    }
}

DayStats scoreDay(const QString &dir, const QString &cacheDir, QVector<Item> &items,
                  QThreadPool *pool, const std::atomic_bool *cancel)
{
    DayStats stats;
    items = listDay(dir, &stats.readable);
    if (!stats.readable)
        return stats;
    const QString cacheFile = cacheDir.isEmpty() ? QString() : cacheFileFor(cacheDir, dir);
    // A cache file that is missing, too large, no regular file or a link counts as none.
    if (!cacheFile.isEmpty())
        stats.fromCache = applyCache(items, readCacheFile(cacheFile));
    const int before = stats.fromCache;
    scoreItems(items, pool, cancel);
    if (cancel && cancel->load())
        return stats;
    stats.scored = int(std::count_if(items.begin(), items.end(),
                                     [](const Item &item) { return item.score >= 0; })) -
                   before;
    if (cacheFile.isEmpty())
        return stats;
    QDir().mkpath(cacheDir);
    // Written anew even when nothing changed: the new time counts the visit as use, so that the
    // least recently used days go first, and nothing is touched through a planted link.
    writeCacheFile(cacheFile, cacheEntries(items));
    trimCache(cacheDir, kCacheBytes, cacheFile);
    return stats;
}

} // namespace activity

ActivityScorer::ActivityScorer(QString cacheDir, QObject *parent)
    : QObject(parent), m_cacheDir(std::move(cacheDir)),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    m_runPool.setMaxThreadCount(1);
}

ActivityScorer::~ActivityScorer()
{
    cancel();
    waitForIdle();
}

void ActivityScorer::cancel()
{
    m_cancel->store(true);
}

void ActivityScorer::waitForIdle()
{
    m_runPool.waitForDone();
}

void ActivityScorer::start(const QString &dir)
{
    cancel();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const int generation = ++m_generation;
    const std::shared_ptr<std::atomic_bool> flag = m_cancel;
    const QString cacheDir = m_cacheDir;
    QThreadPool *decodePool = &m_decodePool;
    m_runPool.start([this, dir, cacheDir, flag, generation, decodePool] {
        QVector<activity::Item> items;
        try {
            activity::scoreDay(dir, cacheDir, items, decodePool, flag.get());
        } catch (const std::exception &) {
            // Out of memory beside the decodes: the day shows without scores.
            for (activity::Item &item : items)
                item.score = -1;
        }
        if (flag->load())
            return;
        QMetaObject::invokeMethod(this, [this, dir, items, generation] {
            if (generation == m_generation)
                emit finished(dir, items);
        });
    });
}
