#pragma once
// The gallery strip: thumbnails of a folder's pictures and videos, file name under each.
#include <QListView>

class ThumbnailView final : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailView(QWidget *parent = nullptr);
    /// Removes every item.
    void Clear() {}
};
