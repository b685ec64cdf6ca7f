#pragma once
// The gallery's items: one row per file, with its name and a thumbnail loaded on demand.
#include "core/galleryfiles.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QVector>

class ThumbnailLoader;

/// Rows are the files of one fill. The thumbnail is asked for only when a view wants to paint
/// a row; until it arrives (and for files that cannot be decoded) the row shows an icon.
class GalleryModel final : public QAbstractListModel
{
    Q_OBJECT
  public:
    enum Roles { FilePathRole = Qt::UserRole + 1, ThumbnailLoadedRole };

    explicit GalleryModel(QSize thumbnailSize, QObject *parent = nullptr);

    /// Replaces every row; thumbnails still on their way for the old rows are dropped.
    void setFiles(const QStringList &paths);
    void clear() { setFiles({}); }
    /// Full path of the row's file; empty outside the rows.
    QString filePath(int row) const;
    /// Removes the given rows (any order, duplicates allowed).
    void removeRowsAt(QList<int> rows);
    ThumbnailLoader *loader() const { return m_loader; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  signals:
    /// The row's thumbnail has arrived (or turned out unreadable and shows its icon for good).
    void thumbnailSettled(int row);

  private:
    struct Row {
        QString path;
        QString name;
        galleryfiles::GalleryKind kind;
    };
    void onSettled(const QString &path);

    ThumbnailLoader *m_loader;
    QVector<Row> m_rows;
    QHash<QString, int> m_rowOfPath;
    QPixmap m_loadingIcon;
    QPixmap m_videoIcon;
    QPixmap m_otherIcon;
};
