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
#include <limits>
#include <map>
#include <unordered_map>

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

// The measure works on blocks of the small frame (one frame pixel is 8 x 8 picture pixels).
constexpr int kBlock = 4;              // block side in frame pixels
constexpr float kClippingChanged = -2; // a block clipped in one picture and not the other
constexpr int kDark = 4;               // pixels at or beyond these are clipped
constexpr int kBright = 251;
constexpr double kNoiseQuantile = 0.5;    // most blocks hold only noise
constexpr double kNoiseFloor = 1.0;       // grey levels squared: the frame's own rounding
constexpr double kNoiseFactor = 12.0;     // a change stands this far above the noise
constexpr double kMinResidual = 20.0;     // and above this whatever the noise
constexpr double kUnexplained = 0.1;      // and no light explains at least this share of it
constexpr double kStampBand = 0.06;       // the share of the height along the top and bottom
constexpr double kFullyUnexplained = 0.3; // a block counts whole from this share on
// The values of changedBlocks().
constexpr char kUnsettled = 1;        // beyond the noise, but mostly as the light changed
constexpr char kClipped = 2;          // clipped in one picture and not in the other
constexpr char kChanged = 3;          // and up: changed, by how much no light explains it
constexpr double kShadowDepth = 0.25; // a shadow takes at most three quarters of the light
constexpr double kUnrest = 0.25;      // a block above this share of the bar is unsettled
constexpr double kClutter = 0.5;      // weight of changes outside the largest group
constexpr double kLeastShare = 0.001; // the share of changed blocks that scores 0
constexpr double kFullShare = 0.25;   // and 1
constexpr int kSteadyPairs = 8;       // pairs needed to tell blocks that always change
constexpr int kContextPairs = 24;     // earlier pairs compared for that beside a few new ones
constexpr int kLookBack = 4;          // unreadable items skipped to find one to compare with

// The mean square of what remains of `to` after the best fit of (g + gx x + gy y) from + c:
// least squares over the block's m pixels, with a little ridge so that a plain block (where
// `from` and the constant are one) stays solvable.
double unexplainedByLight(const double *from, const double *to, const double *x, const double *y,
                          int m)
{
    constexpr int k = 4;
    double g[k][k] = {}, r[k] = {}, tt = 0;
    for (int i = 0; i < m; ++i) {
        const double f[k] = {from[i], x[i] * from[i], y[i] * from[i], 1.0};
        for (int a = 0; a < k; ++a) {
            for (int b = a; b < k; ++b)
                g[a][b] += f[a] * f[b];
            r[a] += f[a] * to[i];
        }
        tt += to[i] * to[i];
    }
    double trace = 0;
    for (int a = 0; a < k; ++a) {
        for (int b = 0; b < a; ++b)
            g[a][b] = g[b][a];
        trace += g[a][a];
    }
    double sol[k][k + 1];
    for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b)
            sol[a][b] = g[a][b] + (a == b ? 1e-7 * trace + 1e-9 : 0.0);
        sol[a][k] = r[a];
    }
    for (int c = 0; c < k; ++c) { // Gaussian elimination with partial pivoting
        int pivot = c;
        for (int a = c + 1; a < k; ++a)
            if (std::abs(sol[a][c]) > std::abs(sol[pivot][c]))
                pivot = a;
        std::swap(sol[c], sol[pivot]);
        if (std::abs(sol[c][c]) < 1e-12)
            continue;
        for (int a = 0; a < k; ++a) {
            if (a == c)
                continue;
            const double f = sol[a][c] / sol[c][c];
            for (int b = c; b <= k; ++b)
                sol[a][b] -= f * sol[c][b];
        }
    }
    double explained = 0;
    for (int a = 0; a < k; ++a)
        if (std::abs(sol[a][a]) >= 1e-12)
            explained += sol[a][k] / sol[a][a] * r[a];
    return std::max(0.0, (tt - explained) / m);
}

// The same for a light that steps along a straight line through the block (a shadow's sharp
// edge): the best of a few lines, each side its own gain, the darker side at least a quarter of
// the brighter one, so that a dark object is not taken for a shadow.
double unexplainedByShadowEdge(const double *from, const double *to, const double *x,
                               const double *y, int m)
{
    constexpr int kDirections = 8;
    double best = std::numeric_limits<double>::max();
    for (int d = 0; d < kDirections; ++d) {
        const double angle = 3.14159265358979323846 * d / kDirections;
        const double nx = std::cos(angle), ny = std::sin(angle);
        for (double offset : {-1.0, 0.0, 1.0}) {
            // Least squares of to = g1 from [side 1] + g2 from [side 2] + c.
            double s11 = 0, s22 = 0, s1 = 0, s2 = 0, n = 0, t1 = 0, t2 = 0, t = 0;
            int ones = 0;
            for (int i = 0; i < m; ++i) {
                const bool first = x[i] * nx + y[i] * ny < offset;
                ones += first ? 1 : 0;
                const double f = from[i];
                (first ? s11 : s22) += f * f;
                (first ? s1 : s2) += f;
                (first ? t1 : t2) += f * to[i];
                n += 1;
                t += to[i];
            }
            if (ones == 0 || ones == m)
                continue;
            // The normal equations [s11 0 s1; 0 s22 s2; s1 s2 n] (g1 g2 c) = (t1 t2 t).
            double a[3][4] = {{s11, 0, s1, t1}, {0, s22, s2, t2}, {s1, s2, n, t}};
            for (int c = 0; c < 3; ++c) {
                int pivot = c;
                for (int r = c + 1; r < 3; ++r)
                    if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                        pivot = r;
                std::swap(a[c], a[pivot]);
                if (std::abs(a[c][c]) < 1e-12)
                    break;
                for (int r = 0; r < 3; ++r) {
                    if (r == c)
                        continue;
                    const double f = a[r][c] / a[c][c];
                    for (int k = c; k < 4; ++k)
                        a[r][k] -= f * a[c][k];
                }
            }
            if (std::abs(a[0][0]) < 1e-12 || std::abs(a[1][1]) < 1e-12 || std::abs(a[2][2]) < 1e-12)
                continue;
            const double gain1 = a[0][3] / a[0][0], gain2 = a[1][3] / a[1][1],
                         c = a[2][3] / a[2][2];
            const double low = std::min(gain1, gain2), high = std::max(gain1, gain2);
            if (low <= 0 || low < kShadowDepth * high)
                continue;
            double rss = 0;
            for (int i = 0; i < m; ++i) {
                const bool first = x[i] * nx + y[i] * ny < offset;
                const double e = to[i] - (first ? gain1 : gain2) * from[i] - c;
                rss += e * e;
            }
            best = std::min(best, rss / m);
        }
    }
    return best;
}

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
#else
    // Qt's decoder fills what a cut JPEG lacks with grey: a picture without its end marker
    // (within the padding some cameras put after it) is not compared.
    if (jpeg && picture.bytes.right(64).indexOf("\xff\xd9") < 0)
        return {};
#endif
    QBuffer buffer(&picture.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kFrameSide * 2 || size.height() > kFrameSide * 2))
        reader.setScaledSize((size / 8).expandedTo(QSize(1, 1))); // the JPEG plugin's scaled DCT
    return frameFromImage(reader.read());
}

ChangeMap changeMap(const Frame &before, const Frame &after)
{
    ChangeMap map;
    if (before.isNull() || after.isNull() || before.width != after.width ||
        before.height != after.height)
        return map;
    map.width = std::max(1, before.width / kBlock);
    map.height = std::max(1, before.height / kBlock);
    const int sw = std::min(kBlock, before.width);
    const int sh = std::min(kBlock, before.height);
    map.residual.assign(std::size_t(map.width) * std::size_t(map.height), -1.0f);
    map.unexplained.assign(map.residual.size(), 0.0f);
    for (int by = 0; by < map.height; ++by)
        for (int bx = 0; bx < map.width; ++bx) {
            // The pixels that are clipped in neither picture: a clipped pixel says nothing
            // about what is there.
            double pa[kBlock * kBlock], pb[kBlock * kBlock], px[kBlock * kBlock],
                py[kBlock * kBlock];
            int m = 0, clippedA = 0, clippedB = 0;
            for (int y = by * sh; y < (by + 1) * sh; ++y) {
                const std::size_t row = std::size_t(y) * std::size_t(before.width);
                for (int x = bx * sw; x < (bx + 1) * sw; ++x) {
                    const int a = before.pixels[row + std::size_t(x)];
                    const int b = after.pixels[row + std::size_t(x)];
                    const bool outA = a < kDark || a > kBright, outB = b < kDark || b > kBright;
                    clippedA += outA ? 1 : 0;
                    clippedB += outB ? 1 : 0;
                    if (outA || outB)
                        continue;
                    pa[m] = a;
                    pb[m] = b;
                    px[m] = (x - bx * sw) - (sw - 1) / 2.0;
                    py[m] = (y - by * sh) - (sh - 1) / 2.0;
                    ++m;
                }
            }
            if (m * 2 < sw * sh) { // mostly clipped: not comparable
                if (std::abs(clippedA - clippedB) * 2 >= sw * sh)
                    map.residual[std::size_t(by) * std::size_t(map.width) + std::size_t(bx)] =
                        kClippingChanged;
                continue;
            }
            // What of the texture no change of light explains: the block after as the block
            // before under a light of any gain (of either sign), offset and a gain that changes
            // evenly across the block (the soft edge of a shadow), and the other way round, so
            // that an object both arriving on and leaving a plain surface counts.
            double forward = unexplainedByLight(pa, pb, px, py, m);
            double backward = unexplainedByLight(pb, pa, px, py, m);
            if (std::max(forward, backward) > kMinResidual) { // a candidate: a shadow's edge?
                forward = std::min(forward, unexplainedByShadowEdge(pa, pb, px, py, m));
                backward = std::min(backward, unexplainedByShadowEdge(pb, pa, px, py, m));
            }
            double ma = 0, mb = 0, qa = 0, qb = 0;
            for (int k = 0; k < m; ++k) {
                ma += pa[k];
                mb += pb[k];
                qa += pa[k] * pa[k];
                qb += pb[k] * pb[k];
            }
            ma /= m;
            mb /= m;
            const double texture = std::max({qa / m - ma * ma, qb / m - mb * mb, 1e-9});
            const double residual = std::max(forward, backward);
            const std::size_t at = std::size_t(by) * std::size_t(map.width) + std::size_t(bx);
            map.residual[at] = float(residual);
            map.unexplained[at] = float(std::min(1.0, residual / texture));
        }
    return map;
}

std::vector<char> changedBlocks(const ChangeMap &map)
{
    std::vector<char> changed(map.residual.size(), 0);
    if (map.residual.empty())
        return changed;
    // The noise of this pair: most blocks hold nothing but the sensor's noise and the
    // compression's, and a change of light that touches every block raises it with them.
    std::vector<float> valid;
    valid.reserve(map.residual.size());
    for (float r : map.residual)
        if (r >= 0)
            valid.push_back(r);
    for (std::size_t i = 0; i < map.residual.size(); ++i)
        changed[i] = map.residual[i] == kClippingChanged ? kClipped : 0;
    if (valid.empty())
        return changed;
    const auto at = valid.begin() + std::ptrdiff_t(double(valid.size() - 1) * kNoiseQuantile);
    std::nth_element(valid.begin(), at, valid.end());
    const double bar = std::max(kNoiseFactor * std::max(double(*at), kNoiseFloor), kMinResidual);
    for (std::size_t i = 0; i < map.residual.size(); ++i)
        if (map.residual[i] >= 0)
            changed[i] =
                map.residual[i] > bar && map.unexplained[i] >= kUnexplained
                    ? char(kChanged + std::lround(10 * std::min(1.0, double(map.unexplained[i]) /
                                                                         kFullyUnexplained)))
                : map.residual[i] > bar * kUnrest ? kUnsettled
                                                  : 0;
    return changed;
}

double scoreOf(const ChangeMap &map, const std::vector<char> &changedIn,
               const std::vector<char> &mask)
{
    const std::size_t n = std::size_t(map.width) * std::size_t(map.height);
    if (changedIn.size() != n || n == 0)
        return 0;
    const int w = map.width, h = map.height;
    const bool masked = mask.size() == n;
    // The band along the top and the bottom edge, where cameras stamp their clock and name,
    // counts for nothing: nothing of person size fits in there.
    const int band = std::max(1, int(std::lround(h * kStampBand)));
    std::vector<char> changed(changedIn);
    for (int y = 0; y < h; ++y)
        if (y < band || y >= h - band)
            std::fill_n(changed.begin() + std::ptrdiff_t(y) * w, w, char(0));
    // The changed blocks in groups of neighbours (up to a block apart: the parts of a person).
    std::vector<int> group(n, -1);
    std::vector<int> stack;
    // The two largest groups: a person who moves leaves one where they were and makes one where
    // they are now; both are the event. Any further group is clutter.
    struct Box {
        double weight = 0;
        int left = 0, right = -1, above = 0, below = -1;
        bool around(int x, int y) const
        {
            return x >= left - 1 && x <= right + 1 && y >= above - 1 && y <= below + 1;
        }
    };
    Box biggest, runnerUp;
    double others = 0;
    for (std::size_t start = 0; start < n; ++start) {
        if (changed[start] < kChanged || group[start] >= 0)
            continue;
        int size = 0, inMask = 0, top = h, bottom = -1, first = w, last = -1;
        double weight = 0;
        group[start] = int(start);
        stack.assign(1, int(start));
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            weight += (changed[std::size_t(i)] - kChanged) / 10.0;
            inMask += masked && mask[std::size_t(i)] ? 1 : 0;
            const int x = i % w, y = i / w;
            top = std::min(top, y);
            first = std::min(first, x);
            last = std::max(last, x);
            bottom = std::max(bottom, y);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const std::size_t j = std::size_t(ny) * std::size_t(w) + std::size_t(nx);
                    if (changed[j] >= kChanged && group[j] < 0) {
                        group[j] = int(start);
                        stack.push_back(int(j));
                    }
                }
        }
        // A group that reaches into the blocks that always change is the clock's text (or the
        // like) under a change of light, or the clock itself.
        if (inMask * 10 >= size * 3)
            continue;
        const Box box{weight, first, last, top, bottom};
        if (weight > biggest.weight) {
            others += runnerUp.weight;
            runnerUp = biggest;
            biggest = box;
        } else if (weight > runnerUp.weight) {
            others += runnerUp.weight;
            runnerUp = box;
        } else {
            others += weight;
        }
    }
    // Something of person size is one group of a few blocks or more; a lone block is a speck
    // of noise or compression. Changes spread over the whole picture (a change of light that no
    // block's gain and offset explain: infrared, the tone curve) count against it.
    // So do blocks that changed beyond the noise but mostly as the light did, away from it.
    for (std::size_t i = 0; i < n; ++i) {
        const int x = int(i) % w, y = int(i) / w;
        if (changed[i] == kClipped || (changed[i] == kUnsettled && !biggest.around(x, y) &&
                                       !(runnerUp.weight >= 2 && runnerUp.around(x, y))))
            ++others;
    }
    // A lone block beside the largest group is a speck, not a second event.
    const double event = biggest.weight + (runnerUp.weight >= 2 ? runnerUp.weight : 0.0);
    if (runnerUp.weight < 2)
        others += runnerUp.weight;
    const double count = biggest.weight < 2 ? 0.0 : event - kClutter * others;
    if (count <= 0)
        return 0;
    // The changed share of the picture on a logarithmic scale: from a speck to a quarter of the
    // picture, so that the sensitivity's steps divide the sizes evenly.
    const double share = count / double(n);
    return std::clamp(std::log(share / kLeastShare) / std::log(kFullShare / kLeastShare), 0.0, 1.0);
}

std::vector<char> steadyChangers(const std::vector<std::vector<char>> &changedMaps)
{
    // A camera's clock, a blinking light or a tree in the wind change in most pictures; what
    // changes in two pictures of three is the scene's own, not an event.
    if (changedMaps.size() < std::size_t(kSteadyPairs))
        return {};
    const std::size_t n = changedMaps.front().size();
    std::vector<int> counts(n, 0);
    int pairs = 0;
    for (const std::vector<char> &c : changedMaps) {
        if (c.size() != n)
            continue;
        ++pairs;
        for (std::size_t i = 0; i < n; ++i)
            counts[i] += c[i] >= kChanged ? 1 : 0;
    }
    if (pairs < kSteadyPairs)
        return {};
    std::vector<char> mask(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        mask[i] = counts[i] * 3 >= pairs * 2 ? 1 : 0;
    return mask;
}

double changeScore(const Frame &before, const Frame &after)
{
    const ChangeMap map = changeMap(before, after);
    return scoreOf(map, changedBlocks(map), {});
}

double thresholdFor(int sensitivity)
{
    // The score is logarithmic in the changed share of the picture; the default takes a small
    // person far off, 1 only what fills a tenth of the picture, 10 a few blocks.
    const int s = std::clamp(sensitivity, 1, 10);
    return s <= kDefaultSensitivity ? 0.25 + 0.1 * (kDefaultSensitivity - s)
                                    : 0.25 - 0.04 * (s - kDefaultSensitivity);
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

namespace
{

// The files of a listing that are pictures or videos.
QStringList picturesAndVideos(const QStringList &files)
{
    QStringList usable;
    for (const QString &path : files)
        if (galleryfiles::galleryKindOf(QFileInfo(path).fileName()) !=
            galleryfiles::GalleryKind::Other)
            usable << path;
    return usable;
}

} // namespace

QVector<Item> listDay(const QString &dir, bool *ok)
{
    const std::optional<QStringList> files =
        galleryfiles::listGallery(dir, galleryfiles::GalleryFill::GalleryMask);
    if (ok)
        *ok = files.has_value() && QDir(dir).isReadable();
    if (!files)
        return {};
    return itemsFor(picturesAndVideos(*files));
}

QString cacheFileFor(const QString &cacheDir, const QString &dayDir)
{
    // The measure's version is part of the name: scores of an older measure are not taken.
    const QString canonical = QFileInfo(dayDir).absoluteFilePath() + QStringLiteral("\nmeasure 2");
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
    const int count = int(items.size());
    // Each item is compared with the nearest earlier item of its own kind: a picture after a
    // video with the picture before it, a video with the video before it.
    std::vector<int> previous(std::size_t(count), -1);
    {
        int lastPicture = -1, lastVideo = -1;
        for (int i = 0; i < count; ++i) {
            int &last = items[i].video ? lastVideo : lastPicture;
            previous[std::size_t(i)] = last;
            last = i;
        }
    }
    std::vector<char> toScore(std::size_t(count), 0), compared(std::size_t(count), 0);
    int scoring = 0;
    for (int i = 0; i < count; ++i)
        if (items[i].score < 0) {
            toScore[std::size_t(i)] = compared[std::size_t(i)] = 1;
            ++scoring;
        }
    if (scoring == 0)
        return;
    // With only a few new items, pairs before them tell which blocks change in every picture.
    if (scoring < kContextPairs)
        for (int i = 0, added = 0; i < count && added < kContextPairs; ++i)
            if (!toScore[std::size_t(i)] && i > 0) {
                compared[std::size_t(i)] = 1;
                ++added;
            }

    std::unordered_map<int, Frame> frames; // decoded, null when the decode failed
    auto frameOf = [&](int i) -> const Frame & {
        auto it = frames.find(i);
        if (it == frames.end()) {
            Frame f;
            try {
                f = decodeFrame(items[i].path);
            } catch (const std::exception &) {
            }
            it = frames.emplace(i, std::move(f)).first;
        }
        return it->second;
    };
    // The changed blocks of every compared pair, for the scores at the end.
    std::vector<ChangeMap> maps(static_cast<std::size_t>(count));
    std::vector<std::vector<char>> changed(static_cast<std::size_t>(count));
    // Frames are decoded a chunk at a time, so that a day of thousands never sits in memory.
    constexpr int kChunk = 256;
    for (int begin = 0; begin < count; begin += kChunk) {
        if (cancel && cancel->load())
            return;
        const int end = std::min(count, begin + kChunk);
        std::vector<int> need;
        for (int i = begin; i < end; ++i) {
            if (!compared[std::size_t(i)])
                continue;
            need.push_back(i);
            if (previous[std::size_t(i)] >= 0)
                need.push_back(previous[std::size_t(i)]);
        }
        std::sort(need.begin(), need.end());
        need.erase(std::unique(need.begin(), need.end()), need.end());
        need.erase(
            std::remove_if(need.begin(), need.end(), [&](int i) { return frames.count(i) > 0; }),
            need.end());
        struct Decode {
            int index;
            Frame frame;
        };
        std::vector<Decode> decoded;
        decoded.reserve(need.size());
        for (int i : need)
            decoded.push_back({i, {}});
        QtConcurrent::blockingMap(pool, decoded, [&](Decode &d) {
            if (cancel && cancel->load())
                return;
            // Out of memory for one picture fails that picture, not the program.
            try {
                d.frame = decodeFrame(items[d.index].path);
            } catch (const std::exception &) {
            }
        });
        if (cancel && cancel->load())
            return;
        for (Decode &d : decoded)
            frames.emplace(d.index, std::move(d.frame));
        // Which earlier item each is compared with: the nearest of its kind that could be read.
        std::vector<std::pair<int, int>> pairs;
        for (int i = begin; i < end; ++i) {
            if (!compared[std::size_t(i)])
                continue;
            if (frameOf(i).isNull()) {
                if (toScore[std::size_t(i)])
                    items[i].unreadable = true;
                continue;
            }
            int j = previous[std::size_t(i)];
            for (int step = 0; j >= 0 && step < kLookBack && frameOf(j).isNull(); ++step)
                j = previous[std::size_t(j)];
            if (j >= 0 && !frameOf(j).isNull())
                pairs.emplace_back(j, i);
        }
        QtConcurrent::blockingMap(pool, pairs, [&](const std::pair<int, int> &pair) {
            const auto i = std::size_t(pair.second);
            maps[i] = changeMap(frames.at(pair.first), frames.at(pair.second));
            changed[i] = changedBlocks(maps[i]);
            maps[i].residual = {}; // only its size is needed from here on
            maps[i].unexplained = {};
        });
        // Keep the frames that later items may still be compared with.
        for (auto it = frames.begin(); it != frames.end();)
            it = it->first < end - kLookBack - 1 ? frames.erase(it) : std::next(it);
    }
    // Blocks that change in most pairs of a size are the scene's own (a clock, a tree).
    std::map<std::pair<int, int>, std::vector<std::vector<char>>> bySize;
    for (int i = 0; i < count; ++i)
        if (!changed[std::size_t(i)].empty())
            bySize[{maps[std::size_t(i)].width, maps[std::size_t(i)].height}].push_back(
                changed[std::size_t(i)]);
    std::map<std::pair<int, int>, std::vector<char>> masks;
    for (const auto &[size, list] : bySize)
        masks[size] = steadyChangers(list);
    for (int i = 0; i < count; ++i) {
        if (!toScore[std::size_t(i)] || items[i].unreadable)
            continue;
        const ChangeMap &map = maps[std::size_t(i)];
        // Nothing to compare with (the first of its kind, another size): no change.
        items[i].score = changed[std::size_t(i)].empty() ? 0.0
                                                         : scoreOf(map, changed[std::size_t(i)],
                                                                   masks[{map.width, map.height}]);
    }
}

namespace
{

DayStats scoreListed(const QString &dir, const QString &cacheDir, QVector<Item> &items,
                     QThreadPool *pool, const std::atomic_bool *cancel, DayStats stats);

} // namespace

DayStats scoreDay(const QString &dir, const QString &cacheDir, QVector<Item> &items,
                  QThreadPool *pool, const std::atomic_bool *cancel)
{
    DayStats stats;
    items = listDay(dir, &stats.readable);
    if (!stats.readable)
        return stats;
    return scoreListed(dir, cacheDir, items, pool, cancel, stats);
}

DayStats scoreFiles(const QString &dir, const QStringList &files, const QString &cacheDir,
                    QVector<Item> &items, QThreadPool *pool, const std::atomic_bool *cancel)
{
    DayStats stats;
    stats.readable = true;
    items = itemsFor(picturesAndVideos(files));
    return scoreListed(dir, cacheDir, items, pool, cancel, stats);
}

namespace
{

DayStats scoreListed(const QString &dir, const QString &cacheDir, QVector<Item> &items,
                     QThreadPool *pool, const std::atomic_bool *cancel, DayStats stats)
{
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

} // namespace

QVector<int> eventStarts(const QStringList &dayDirs, const QString &cacheDir, int sensitivity,
                         QThreadPool *pool)
{
    QVector<int> starts;
    for (const QString &dir : dayDirs) {
        QVector<Item> items;
        if (!scoreDay(dir, cacheDir, items, pool).readable)
            continue;
        QVector<double> scores;
        for (const Item &item : items)
            scores << std::max(0.0, item.score);
        for (const Event &e : findEvents(scores, thresholdFor(sensitivity)))
            starts << items[e.first].start;
    }
    std::sort(starts.begin(), starts.end());
    return starts;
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

void ActivityScorer::start(const QString &dir, const QStringList &files)
{
    cancel();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const int generation = ++m_generation;
    const std::shared_ptr<std::atomic_bool> flag = m_cancel;
    const QString cacheDir = m_cacheDir;
    QThreadPool *decodePool = &m_decodePool;
    m_runPool.start([this, dir, files, cacheDir, flag, generation, decodePool] {
        QVector<activity::Item> items;
        try {
            activity::scoreFiles(dir, files, cacheDir, items, decodePool, flag.get());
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
