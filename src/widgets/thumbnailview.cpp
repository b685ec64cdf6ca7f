#include "thumbnailview.h"

#include "media/gallerymodel.h"
#include "pictureview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>

namespace
{

const QSize kThumbnail(120, 100);
const int kPad = 3;          // above, between and below the picture box and its caption
const int kTextWidth = 134;  // the strip's inner width: room for a camera file's 19-character name
const int kCaptionLines = 2; // a camera video's 25-character name takes two

// Every item is laid out alike: a picture box of the thumbnail size, whatever the size of
// the thumbnail or icon in it, and two caption lines below. A view of uniform item sizes takes
// the size of one item for all, so that size must not depend on the item's picture.
class ThumbnailDelegate final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QSize itemSize(const QFontMetrics &fm)
    {
        return {kTextWidth, kThumbnail.height() + kCaptionLines * fm.height() + 3 * kPad};
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return itemSize(option.fontMetrics);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationSize = kThumbnail; // the picture is centred in it
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignCenter;
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option->features |= QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideMiddle;
        // A name too long for one line breaks after an underscore of the camera's pattern
        // ("P261217_093730_" / "093800.264") rather than anywhere.
        if (option->fontMetrics.horizontalAdvance(option->text) > kTextWidth - 2 * kPad)
            option->text.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    }
};

} // namespace

QSize ThumbnailView::itemSizeFor(const QFontMetrics &fm)
{
    return ThumbnailDelegate::itemSize(fm);
}

ThumbnailView::ThumbnailView(QWidget *parent)
    : QListView(parent), m_model(new GalleryModel(kThumbnail, this))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setIconSize(kThumbnail);
    // All items share one size, so laying out thousands needs no look at each of them.
    setUniformItemSizes(true);
    setItemDelegate(new ThumbnailDelegate(this));
    updateGrid();
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The Del button and the "no Videos" box sit on the strip's top edge.
    setViewportMargins(0, 26, 0, 0);
    setModel(m_model);
}

void ThumbnailView::updateGrid()
{
    setGridSize(itemSizeFor(fontMetrics()) + QSize(0, 6));
}

void ThumbnailView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // A style sheet may bring another font after construction; the caption line follows it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGrid();
}

void ThumbnailView::Clear()
{
    m_model->clear();
}

void ThumbnailView::fillWith(const QStringList &paths)
{
    m_model->setFiles(paths);
}

int ThumbnailView::count() const
{
    return m_model->rowCount();
}

QString ThumbnailView::fileName(int index) const
{
    return m_model->filePath(index);
}

void ThumbnailView::selectItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const QModelIndex idx = m_model->index(index);
    selectionModel()->select(idx, QItemSelectionModel::Select);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    showInPictureView(index);
}

void ThumbnailView::deselectItem(int index)
{
    if (index == -1) {
        selectionModel()->clearSelection();
        return;
    }
    if (index < 0 || index >= count())
        return;
    selectionModel()->select(m_model->index(index), QItemSelectionModel::Deselect);
}

void ThumbnailView::scrollItemToTop(int index)
{
    if (index < 0 || index >= count())
        return;
    scrollTo(m_model->index(index), QAbstractItemView::PositionAtTop);
}

QList<int> ThumbnailView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ThumbnailView::removeItems(const QList<int> &rows)
{
    m_model->removeRowsAt(rows);
}

void ThumbnailView::showInPictureView(int index)
{
    if (m_pictureView)
        m_pictureView->showFile(fileName(index));
}

void ThumbnailView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid() && selectionModel()->isSelected(idx)) {
        showInPictureView(idx.row());
        emit imageSelect(idx.row());
    }
}

void ThumbnailView::keyPressEvent(QKeyEvent *event)
{
    // Return opens the item as a double click does (a video plays, a picture opens).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && count() > 0) {
        emit dblClick();
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before && selectionModel()->isSelected(after)) {
        showInPictureView(after.row());
        emit imageSelect(after.row());
    }
}

void ThumbnailView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    emit dblClick();
}
