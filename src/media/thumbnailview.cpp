#include "thumbnailview.h"

ThumbnailView::ThumbnailView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setIconSize(QSize(120, 100));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}
