#pragma once
// Activity in a day folder: how much each picture changed against the one before it, the events
// that consecutive active items form, and the per-day score cache that makes a second visit
// instant. Plain functions; ActivityScorer runs them off the GUI thread.
#include "core/activitycache.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QImage;

namespace activity
{

/// A small greyscale picture (one byte per pixel, rows without padding).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool isNull() const { return width <= 0 || height <= 0; }
};

/// The longer side a frame is brought to when it does not come from the 1/8 JPEG decode.
inline constexpr int kFrameSide = 240;

/// Greyscale frame of a picture or video: a JPEG decoded at 1/8 of its size by the decoder's
/// scaled DCT (luminance only), another picture format read scaled, a video's first key frame.
/// Null when the file cannot be read, when a JPEG ends early or is damaged, and when it is not
/// worth decoding (jpegprobe.h). Holds a DecodeTicket while it decodes.
Frame decodeFrame(const QString &path);

/// The memory the picture decodes of thumbnails and scores may take at once, shared by all
/// their workers.
inline constexpr qint64 kDecodeBudgetBytes = 256LL * 1024 * 1024;
/// A share of that budget, held from construction to destruction; blocks until it is free. A
/// share larger than the budget takes all of it.
class DecodeTicket
{
  public:
    explicit DecodeTicket(qint64 bytes);
    ~DecodeTicket();
    DecodeTicket(const DecodeTicket &) = delete;
    DecodeTicket &operator=(const DecodeTicket &) = delete;

  private:
    int m_megabytes;
};

/// A picture file's bytes as the decodes take them.
struct PictureBytes {
    QByteArray bytes;
    bool refused = false;   // unreadable, too large, or a JPEG not worth decoding
    qint64 decodeBytes = 0; // what its decode takes beside the bytes (at full size for a
                            // format other than JPEG)
};
/// Reads the file and, for a JPEG (by its first bytes, whatever the name), its layout.
PictureBytes readPicture(const QString &path);
/// The largest picture file read for a decode.
inline constexpr qint64 kMaxPictureFileBytes = 64LL * 1024 * 1024;
/// The greyscale of an image, scaled to fit kFrameSide when larger.
Frame frameFromImage(const QImage &image);

/// Per block of a pair of frames, the change that no change of light explains (grey levels
/// squared; -1 where the block is mostly clipped). Empty for frames of different sizes or a
/// null frame.
struct ChangeMap {
    int width = 0; // in blocks
    int height = 0;
    std::vector<float> residual;
    std::vector<float> unexplained; // the share of the block's texture that residual is
};
ChangeMap changeMap(const Frame &before, const Frame &after);
/// Per block how its change stands out of the pair's noise: 0 not, 1 beyond the noise but
/// mostly as a light would change it, 2 clipped in one frame and not in the other, 3 to 13
/// changed (3 + tenths of how much of it no light explains, full from 30 %).
std::vector<char> changedBlocks(const ChangeMap &map);
/// The blocks that changed in most of these pairs (the changed blocks of pairs of one size):
/// a camera's clock, a waving tree. Empty when there are too few pairs to tell.
std::vector<char> steadyChangers(const std::vector<std::vector<char>> &changedMaps);
/// The score of a pair's changed blocks, leaving out those of `mask`.
double scoreOf(const ChangeMap &map, const std::vector<char> &changed,
               const std::vector<char> &mask);

/// How much changed from `before` to `after`, from 0 (nothing but noise or a change of light,
/// global or local) to 1 (a quarter of the picture or more). Frames of different sizes and a
/// null frame on either side score 0: they cannot be compared.
double changeScore(const Frame &before, const Frame &after);

/// The score an item must reach to count as active, for a sensitivity of 1 (least) to 10.
double thresholdFor(int sensitivity);
inline constexpr int kDefaultSensitivity = 5;

/// Consecutive items at or above the threshold; indices into the scores, in order.
struct Event {
    int first = 0;
    int last = 0;
    bool operator==(const Event &) const = default;
};
QVector<Event> findEvents(const QVector<double> &scores, double threshold);

/// One picture or video of a day folder.
struct Item {
    QString path;
    QString name;
    qint64 size = 0;
    qint64 modified = 0; // ms since the epoch
    int start = 0;       // seconds since midnight: recording start (from the name, else the
    int end = 0;         // modification time) and end (videos)
    bool video = false;
    double score = -1;       // -1: not scored (yet)
    bool unreadable = false; // its frame could not be decoded, so it has no score
};

/// The items for these files in time order (ties by name); unreadable files are left out.
QVector<Item> itemsFor(const QStringList &paths);
/// The pictures and videos of a folder in time order; nullopt-like empty with ok=false when the
/// folder cannot be read.
QVector<Item> listDay(const QString &dir, bool *ok = nullptr);

/// The cache file of a day folder inside cacheDir (named by a hash of the folder's path, so
/// nothing is written into the picture folders).
QString cacheFileFor(const QString &cacheDir, const QString &dayDir);
/// Takes the cached score of every item whose file, and whose predecessor, are unchanged.
/// Returns how many items got a score.
int applyCache(QVector<Item> &items, const QVector<CacheEntry> &entries);
QVector<CacheEntry> cacheEntries(const QVector<Item> &items);
/// Removes the least recently used day files until the folder holds at most maxBytes; `keep`
/// (the file just used) stays.
void trimCache(const QString &cacheDir, qint64 maxBytes, const QString &keep = {});
inline constexpr qint64 kCacheBytes = 4 * 1024 * 1024;
/// The per-user cache folder of the scores.
QString defaultCacheDir();

/// Scores the items that have no score yet (decoding each needed frame once, `pool` threads at
/// a time). Each is compared with the nearest earlier readable item of its kind (a picture after
/// a video with the picture before the video); one with nothing to compare with, or of another
/// size, scores 0. An item whose frame cannot be decoded (also when the decode runs out of
/// memory) stays without a score and is marked unreadable. Blocks that change in most of the
/// day's pairs (the camera's clock) do not count. Stops early when `cancel` turns true.
void scoreItems(QVector<Item> &items, QThreadPool *pool, const std::atomic_bool *cancel = nullptr);

/// What scoreDay() did.
struct DayStats {
    bool readable = false;
    int fromCache = 0;
    int scored = 0;
};
/// Lists the folder, takes what the cache holds, scores the rest and writes the cache back
/// (cacheDir empty: no cache).
DayStats scoreDay(const QString &dir, const QString &cacheDir, QVector<Item> &items,
                  QThreadPool *pool, const std::atomic_bool *cancel = nullptr);
/// The same for these files of the folder, listed already (its pictures and videos count).
DayStats scoreFiles(const QString &dir, const QStringList &files, const QString &cacheDir,
                    QVector<Item> &items, QThreadPool *pool,
                    const std::atomic_bool *cancel = nullptr);

} // namespace activity

Q_DECLARE_METATYPE(activity::Item)
Q_DECLARE_METATYPE(activity::Event)

namespace activity
{
/// When each event of these day folders starts (seconds since midnight, in order), scoring what
/// the cache (cacheDir, empty: none) lacks; folders that cannot be read have none.
QVector<int> eventStarts(const QStringList &dayDirs, const QString &cacheDir, int sensitivity,
                         QThreadPool *pool);
} // namespace activity

/// Scores a day folder on threads of its own and reports the result on the owner's thread.
/// A new start() drops the run before it.
class ActivityScorer final : public QObject
{
    Q_OBJECT
  public:
    explicit ActivityScorer(QString cacheDir, QObject *parent = nullptr);
    ~ActivityScorer() override;

    /// Scores these files of the folder (as the strip lists them).
    void start(const QString &dir, const QStringList &files);
    void cancel();
    /// Blocks until the running score ends (shutdown and tests, never on a GUI path).
    void waitForIdle();

  signals:
    void finished(const QString &dir, const QVector<activity::Item> &items);

  private:
    QString m_cacheDir;
    QThreadPool m_runPool;
    QThreadPool m_decodePool;
    std::shared_ptr<std::atomic_bool> m_cancel;
    int m_generation = 0;
};
