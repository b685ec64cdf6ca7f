#pragma once
// The gallery strip: thumbnails of a folder's pictures and videos, file name under each.
#include "core/galleryfiles.h"

#include <QListView>

class GalleryModel;
class PictureView;

/// A column of 120 x 100 thumbnails. Items selected last are shown in the attached picture
/// view; a selection by the user (mouse or keyboard) is reported by imageSelect, one made by
/// the program is not.
class ThumbnailView final : public QListView
{
    Q_OBJECT
  public:
    explicit ThumbnailView(QWidget *parent = nullptr);

    /// Removes every item.
    void Clear();
    /// Shows exactly these files, in this order (galleryfiles::stripFill() lists a folder's);
    /// thumbnails follow as they come into view.
    void fillWith(const QStringList &paths);
    int count() const;
    /// Full path of the item at the position; empty outside the items.
    QString fileName(int index) const;
    /// Adds the item to the selection and shows it in the picture view (no imageSelect).
    void selectItem(int index);
    /// Deselects the item, or every item for -1; other positions outside the items are ignored.
    void deselectItem(int index);
    /// Scrolls so that the item stands at the top of the strip.
    void scrollItemToTop(int index);
    /// Positions of the selected items, ascending.
    QList<int> selectedRows() const;
    /// Removes the items at these positions.
    void removeItems(const QList<int> &rows);
    /// The picture view that shows the item selected last.
    void setPictureView(PictureView *view) { m_pictureView = view; }
    GalleryModel *galleryModel() const { return m_model; }
    /// The size of every item: the thumbnail box and one caption line in this font.
    static QSize itemSizeFor(const QFontMetrics &fm);

  signals:
    /// The user selected the item at this position.
    void imageSelect(int index);
    /// A double-click in the strip, or Return on it.
    void dblClick();

  protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    void showInPictureView(int index);
    void updateGrid();

    GalleryModel *m_model;
    PictureView *m_pictureView = nullptr;
};
