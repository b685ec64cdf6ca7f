#include "gallerymodel.h"

#include "video/firstframe.h"

#include "thumbnailloader.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace
{

enum class IconKind { Loading, Video, Other };

// Drawn here rather than taken from a style: the model has no widgets to ask.
QPixmap drawIcon(QSize size, IconKind kind)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size))
                         .adjusted(size.width() * 0.2, size.height() * 0.15, -size.width() * 0.2,
                                   -size.height() * 0.15);
    switch (kind) {
    case IconKind::Loading: {
        p.setPen(QPen(QColor(150, 150, 150), 2));
        p.setBrush(QColor(235, 235, 235));
        p.drawRoundedRect(r, 6, 6);
        // an hourglass
        const QPointF c = r.center();
        const qreal w = r.width() * 0.2, h = r.height() * 0.3;
        QPainterPath glass;
        glass.moveTo(c.x() - w, c.y() - h);
        glass.lineTo(c.x() + w, c.y() - h);
        glass.lineTo(c.x() - w, c.y() + h);
        glass.lineTo(c.x() + w, c.y() + h);
        glass.closeSubpath();
        p.setBrush(QColor(180, 180, 180));
        p.drawPath(glass);
        break;
    }
    case IconKind::Video: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 60));
        p.drawRoundedRect(r, 4, 4);
        p.setBrush(QColor(220, 220, 220));
        const qreal hole = r.height() / 9;
        for (int i = 0; i < 4; ++i) {
            const qreal y = r.top() + hole + i * 2.2 * hole;
            p.drawRect(QRectF(r.left() + hole * 0.5, y, hole, hole));
            p.drawRect(QRectF(r.right() - hole * 1.5, y, hole, hole));
        }
        const QPointF c = r.center();
        const qreal s = r.height() * 0.22;
        const QPointF play[3] = {
            {c.x() - s * 0.8, c.y() - s}, {c.x() - s * 0.8, c.y() + s}, {c.x() + s, c.y()}};
        p.drawPolygon(play, 3);
        break;
    }
    case IconKind::Other: {
        p.setPen(QPen(QColor(120, 120, 120), 2));
        p.setBrush(Qt::white);
        const qreal fold = r.width() * 0.25;
        QPainterPath page;
        page.moveTo(r.topLeft());
        page.lineTo(r.right() - fold, r.top());
        page.lineTo(r.right(), r.top() + fold);
        page.lineTo(r.bottomRight());
        page.lineTo(r.bottomLeft());
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
        p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
        p.setPen(QPen(QColor(120, 120, 120), 3));
        const QPointF c = r.center();
        p.drawLine(QPointF(r.left() + 8, c.y()), QPointF(r.right() - 8, c.y()));
        p.drawLine(QPointF(r.left() + 8, c.y() + 8), QPointF(r.right() - 12, c.y() + 8));
        break;
    }
    }
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace

GalleryModel::GalleryModel(QSize thumbnailSize, QObject *parent)
    : QAbstractListModel(parent), m_loader(new ThumbnailLoader(thumbnailSize, this)),
      m_loadingIcon(drawIcon(thumbnailSize, IconKind::Loading)),
      m_videoIcon(drawIcon(thumbnailSize, IconKind::Video)),
      m_otherIcon(drawIcon(thumbnailSize, IconKind::Other))
{
    connect(m_loader, &ThumbnailLoader::ready, this, &GalleryModel::onSettled);
    connect(m_loader, &ThumbnailLoader::failedToLoad, this, &GalleryModel::onSettled);
}

void GalleryModel::setFiles(const QStringList &paths)
{
    beginResetModel();
    m_loader->reset();
    m_rows.clear();
    m_rowOfPath.clear();
    m_rows.reserve(paths.size());
    for (const QString &p : paths) {
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        const QString name = p.mid(slash + 1);
        m_rowOfPath.insert(p, int(m_rows.size()));
        m_rows.push_back(Row{p, name, galleryfiles::galleryKindOf(name)});
    }
    endResetModel();
}

QString GalleryModel::filePath(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].path : QString();
}

void GalleryModel::removeRowsAt(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= m_rows.size())
            continue;
        beginRemoveRows({}, row, row);
        m_rows.remove(row);
        endRemoveRows();
    }
    m_rowOfPath.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOfPath.insert(m_rows[i].path, i);
}

int GalleryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GalleryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(row.path);
    case FilePathRole:
        return row.path;
    case ThumbnailLoadedRole:
        return (row.kind != galleryfiles::GalleryKind::Video || video::hasFirstFrame(row.path)) &&
               !m_loader->cached(row.path).isNull();
    case Qt::DecorationRole: {
        // Videos show their first frame where it can be decoded, else their icon.
        const bool isVideo = row.kind == galleryfiles::GalleryKind::Video;
        if (isVideo && !video::hasFirstFrame(row.path))
            return m_videoIcon;
        if (m_loader->failed(row.path))
            return isVideo ? m_videoIcon : m_otherIcon;
        const QPixmap thumb = m_loader->cached(row.path);
        if (!thumb.isNull())
            return thumb;
        // Only rows being painted get here, so only they are decoded.
        m_loader->request(row.path);
        return isVideo ? m_videoIcon : m_loadingIcon;
    }
    default:
        return {};
    }
}

void GalleryModel::onSettled(const QString &path)
{
    const int row = m_rowOfPath.value(path, -1);
    if (row < 0)
        return;
    const QModelIndex idx = index(row);
    emit dataChanged(idx, idx, {Qt::DecorationRole, ThumbnailLoadedRole});
    emit thumbnailSettled(row);
}
