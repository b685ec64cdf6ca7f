#include "thumbnailloader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QRunnable>

QImage decodeThumbnail(const QString &path, const QSize &bound)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) {
        const QImageIOHandler::Transformations t = reader.transformation();
        const QSize box = (t & QImageIOHandler::TransformationRotate90) ? bound.transposed() : bound;
        if (size.width() > box.width() || size.height() > box.height())
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

ThumbnailLoader::ThumbnailLoader(QSize bound, QObject *parent) : QObject(parent), m_bound(bound)
{
    m_cache.setMaxCost(64 * 1024 * 1024);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Running tasks post back to this object; make sure none outlives it.
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailLoader::setThreadCount(int n) { m_pool.setMaxThreadCount(std::max(1, n)); }

QPixmap ThumbnailLoader::cached(const QString &path)
{
    Entry *e = m_cache.object(path);
    if (!e)
        return {};
    if (e->checkedGeneration != m_generation) {
        // A file of the same name may have been replaced since it was decoded.
        if (QFileInfo(path).lastModified() != e->modified) {
            m_cache.remove(path);
            return {};
        }
        e->checkedGeneration = m_generation;
    }
    return e->pixmap;
}

void ThumbnailLoader::request(const QString &path)
{
    if (m_queued.contains(path) || m_running.contains(path) || m_failed.contains(path))
        return;
    if (m_cache.contains(path))
        return;
    m_queue.push_back(path);
    m_queued.insert(path);
    // Items scrolled far out of view are not worth decoding any more; they ask again when seen.
    while (m_queue.size() > kMaxQueued) {
        m_queued.remove(m_queue.front());
        m_queue.pop_front();
    }
    startMore();
}

void ThumbnailLoader::reset()
{
    ++m_generation;
    m_queue.clear();
    m_queued.clear();
    m_running.clear();
    m_failed.clear();
}

void ThumbnailLoader::startMore()
{
    while (m_active < m_pool.maxThreadCount() && !m_queue.empty()) {
        const QString path = m_queue.back();
        m_queue.pop_back();
        m_queued.remove(path);
        m_running.insert(path);
        ++m_active;
        const int generation = m_generation;
        const QSize bound = m_bound;
        // The destructor waits for the pool, so this outlives every task; a queued call to an
        // object that is gone is discarded by Qt.
        m_pool.start([this, generation, path, bound] {
            const QDateTime modified = QFileInfo(path).lastModified();
            const QImage image = decodeThumbnail(path, bound);
            QMetaObject::invokeMethod(
                this, [this, generation, path, image, modified] { finished(generation, path, image, modified); },
                Qt::QueuedConnection);
        });
    }
}

void ThumbnailLoader::finished(int generation, const QString &path, const QImage &image,
                               const QDateTime &modified)
{
    --m_active;
    if (generation == m_generation) {
        m_running.remove(path);
        if (image.isNull()) {
            m_failed.insert(path);
            emit failedToLoad(path);
        } else {
            const qint64 cost = qint64(image.sizeInBytes());
            m_cache.insert(path, new Entry{QPixmap::fromImage(image), modified, m_generation},
                           qMax<qint64>(1, cost));
            emit ready(path);
        }
    }
    startMore();
}
