#include "pictureview.h"

#include "video/firstframe.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// Big enough for any screen, small enough that a 40-megapixel photo does not sit in memory.
const QSize kMaxPicture(3840, 2400);

QImage readPicture(const QString &path)
{
    // A video shows its first picture, which tells more than its name.
    if (video::hasFirstFrame(path))
        return video::firstFrame(path, kMaxPicture);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() &&
        (size.width() > kMaxPicture.width() || size.height() > kMaxPicture.height()))
        reader.setScaledSize(size.scaled(kMaxPicture, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

void PictureView::setImage(const QImage &image)
{
    *m_latest = ++m_generation;
    m_fileName.clear();
    m_image = image;
    update();
}

void PictureView::clear()
{
    setImage({});
}

void PictureView::showFile(const QString &path)
{
    const int generation = ++m_generation;
    *m_latest = generation;
    m_fileName = path;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation, path] {
        watcher->deleteLater();
        if (generation != m_generation)
            return; // another file was asked for meanwhile
        m_image = watcher->result();
        update();
        emit fileShown(path);
    });
    watcher->setFuture(QtConcurrent::run([latest = m_latest, generation, path] {
        return *latest == generation ? readPicture(path) : QImage();
    }));
}

void PictureView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_image.isNull()) {
        if (!m_fileName.isEmpty()) // a video or a file that is no picture
            p.drawText(rect(), Qt::AlignCenter, QFileInfo(m_fileName).fileName());
        return;
    }
    const QSize s = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}

void PictureView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void PictureView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
