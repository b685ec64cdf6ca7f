#pragma once
// Read-only view of the card folder tree as the camera's web server exposes it under /sd.

#include "listing.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace camsim
{

//! Time stamp encoded in a camera file or folder name (picture, video or day folder), if any.
std::optional<QDateTime> stampFromName(const QString &name);

//! A URL path below /sd resolved to the card's folder tree.
struct ResolvedPath {
    QString fsPath;       //!< absolute path on disk
    QStringList segments; //!< names as they are on the card (letter case of the disk)
    bool isDir = false;
};

//! Resolves card paths without regard to letter case and lists folders with camera stamps.
class CardFs final
{
  public:
    //! root is the folder that /sd shows.
    //! caseSensitive: names resolve only as the card holds them, as on a stock web server
    //! serving a copy of the card from a Linux disk.
    explicit CardFs(const QString &root, bool caseSensitive = false);

    //! Resolves the part of a URL path after "/sd" ("", "/", "/20260507/images000/x.jpg").
    //! Empty, ".", ".." and hidden segments never resolve.
    std::optional<ResolvedPath> resolve(const QString &subPath) const;

    //! Visible entries of a folder, sorted by name, each with its listing stamp.
    QList<ListingEntry> entries(const QString &dirPath) const;

    //! Stamp shown for a file or folder: from its camera name, else from what it holds
    //! (folders), else its modification time.
    QDateTime stampOf(const QString &path, bool isDir) const;

    //! Listing kind of a folder at the given depth below the root (0 = the card root).
    static ListingKind kindForDepth(int depth);

  private:
    std::optional<QDateTime> earliestNamed(const QString &dirPath, int depthLeft) const;
    //! The name of dir's entry that equals name without regard to letter case; empty if none.
    QString caseInsensitiveEntry(const QString &dir, const QString &name) const;

    //! Lower-case name to name on disk, per folder, valid while the folder's time stays.
    struct Folder {
        QDateTime modified;
        QHash<QString, QString> byLowerName;
    };
    QString m_root;
    bool m_caseSensitive = false;
    mutable std::mutex m_folderLock; // the server answers from several threads
    mutable QHash<QString, Folder> m_folders;
};

} // namespace camsim
