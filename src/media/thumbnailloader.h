#pragma once
// Decodes thumbnails on a thread pool and keeps the recent ones in a bounded cache.
#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <memory>

/// Reads one picture at reduced size (libjpeg scales while decoding); null when unreadable and
/// when a JPEG is not worth decoding (jpegprobe.h). Holds an activity::DecodeTicket meanwhile.
QImage decodeThumbnail(const QString &path, const QSize &bound);

/// Loads thumbnails off the GUI thread. request() is cheap to call on every paint: requests
/// already queued or running are not repeated, the newest request is served first (what is in
/// view now), and results of an earlier generation (another folder) are dropped.
class ThumbnailLoader final : public QObject
{
    Q_OBJECT
  public:
    explicit ThumbnailLoader(QSize bound, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    /// The decoded thumbnail when cached and still current, else a null pixmap.
    QPixmap cached(const QString &path);
    /// Whether decoding this file failed in the current generation.
    bool failed(const QString &path) const { return m_failed.contains(path); }
    /// Queues a decode unless cached, failed, queued or running.
    void request(const QString &path);
    /// Starts a new generation: forgets the queue and ignores results still running.
    void reset();
    /// Number of decoding threads (the pool's limit).
    void setThreadCount(int n);
    /// Upper bound of the cache, in bytes of pixel data.
    void setCacheBytes(qint64 bytes) { m_cache.setMaxCost(bytes); }
    int generation() const { return m_generation; }
    /// Blocks until running decodes end (for shutdown and benchmarks, never on a GUI path).
    void waitForIdle() { m_pool.waitForDone(); }

  signals:
    /// A thumbnail of the current generation is in the cache.
    void ready(const QString &path);
    /// The file could not be read as a picture.
    void failedToLoad(const QString &path);

  private:
    struct Entry {
        QPixmap pixmap;
        QDateTime modified;
        int checkedGeneration;
    };
    struct Queue; // shared with the workers, under its own lock
    void work();
    void finished(int generation, const QString &path, const QImage &image,
                  const QDateTime &modified);

    QSize m_bound;
    std::unique_ptr<Queue> m_queue;
    QThreadPool m_pool;
    QCache<QString, Entry> m_cache;
    QSet<QString> m_pending; // queued or being decoded
    QSet<QString> m_failed;
    int m_generation = 0;
};
