#include "thumbnailloader.h"

#include "activity.h"
#include "video/firstframe.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QMutex>
#include <deque>

namespace
{

// 1-bit and palette pictures are read whole and averaged in true colour up to this size;
// beyond it the memory of the converted copy outweighs the looks.
constexpr qint64 kWholeLowDepthPixels = 16LL * 1024 * 1024;

bool isLowDepth(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
           format == QImage::Format_Indexed8;
}

} // namespace

QImage decodeThumbnail(const QString &path, const QSize &bound)
{
    if (video::hasFirstFrame(path))
        return video::firstFrame(path, bound);
    // Read once, so that the JPEG's layout checked is the one decoded; a progressive or CMYK
    // picture of many megapixels is not decoded at all (libjpeg would keep all its
    // coefficients), the rest wait for their share of the decode budget.
    activity::PictureBytes picture = activity::readPicture(path);
    if (picture.refused)
        return {};
    const activity::DecodeTicket ticket(picture.bytes.size() + picture.decodeBytes);
    QBuffer buffer(&picture.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Scaling while decoding picks single pixels of a 1-bit or palette picture, which turns
    // fine patterns such as dithering into noise; such pictures are scaled after conversion.
    const bool whole = isLowDepth(reader.imageFormat()) && size.isValid() &&
                       qint64(size.width()) * size.height() <= kWholeLowDepthPixels;
    if (size.isValid() && !whole) {
        const QImageIOHandler::Transformations t = reader.transformation();
        const QSize box =
            (t & QImageIOHandler::TransformationRotate90) ? bound.transposed() : bound;
        if (size.width() > box.width() || size.height() > box.height())
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (isLowDepth(image.format()))
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Workers take the newest request themselves, so no thread waits for the GUI thread between
// two pictures.
struct ThumbnailLoader::Queue {
    QMutex lock;
    std::deque<QString> paths; // newest at the back
    int generation = 0;
    int workers = 0;
    static constexpr std::size_t kMax = 512;
};

ThumbnailLoader::ThumbnailLoader(QSize bound, QObject *parent)
    : QObject(parent), m_bound(bound), m_queue(std::make_unique<Queue>())
{
    m_cache.setMaxCost(64 * 1024 * 1024);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Workers post back to this object; none may outlive it.
    {
        QMutexLocker locker(&m_queue->lock);
        m_queue->paths.clear();
    }
    m_pool.waitForDone();
}

void ThumbnailLoader::setThreadCount(int n)
{
    m_pool.setMaxThreadCount(std::max(1, n));
}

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
    if (m_pending.contains(path) || m_failed.contains(path) || m_cache.contains(path))
        return;
    m_pending.insert(path);
    bool startWorker = false;
    {
        QMutexLocker locker(&m_queue->lock);
        m_queue->paths.push_back(path);
        // Items scrolled far out of view are not worth decoding any more; they ask again when seen.
        while (m_queue->paths.size() > Queue::kMax) {
            m_pending.remove(m_queue->paths.front());
            m_queue->paths.pop_front();
        }
        if (m_queue->workers < m_pool.maxThreadCount()) {
            ++m_queue->workers;
            startWorker = true;
        }
    }
    if (startWorker)
        m_pool.start([this] { work(); });
}

void ThumbnailLoader::reset()
{
    ++m_generation;
    {
        QMutexLocker locker(&m_queue->lock);
        m_queue->paths.clear();
        m_queue->generation = m_generation;
    }
    m_pending.clear();
    m_failed.clear();
}

void ThumbnailLoader::work()
{
    for (;;) {
        QString path;
        int generation;
        {
            QMutexLocker locker(&m_queue->lock);
            if (m_queue->paths.empty()) {
                --m_queue->workers;
                return;
            }
            path = m_queue->paths.back();
            m_queue->paths.pop_back();
            generation = m_queue->generation;
        }
        const QDateTime modified = QFileInfo(path).lastModified();
        QImage image;
        // Out of memory for one picture fails that picture (its icon stays), not the program.
        try {
            image = decodeThumbnail(path, m_bound);
        } catch (const std::exception &) {
            image = QImage();
        }
        // The destructor waits for the pool, so this outlives every worker.
        QMetaObject::invokeMethod(
            this,
            [this, generation, path, image, modified] {
                finished(generation, path, image, modified);
            },
            Qt::QueuedConnection);
    }
}

void ThumbnailLoader::finished(int generation, const QString &path, const QImage &image,
                               const QDateTime &modified)
{
    if (generation != m_generation)
        return; // asked for by a fill that is gone
    m_pending.remove(path);
    if (image.isNull()) {
        m_failed.insert(path);
        emit failedToLoad(path);
        return;
    }
    const qint64 cost = qint64(image.sizeInBytes());
    // A copy made here: the decoded pixels were allocated by a worker thread, and kept in the
    // cache they would pin that thread's heap, so that the process would grow far beyond the
    // cache's bound while the workers' heaps fragment.
    m_cache.insert(path, new Entry{QPixmap::fromImage(image.copy()), modified, m_generation},
                   qMax<qint64>(1, cost));
    emit ready(path);
}
