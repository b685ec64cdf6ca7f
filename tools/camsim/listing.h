#pragma once
// Directory listing pages in the camera's own layout.
//
// The viewer cuts these pages at fixed character positions, so the layout is exact:
// - line 1 carries "Index of <path>" within its first 50 characters;
// - the header is padded so that the first link starts right after it (349 characters for the
//   card root and day listings, 434 for folder listings);
// - each entry line is `<a href="PATH">NAME</a>`, padding, "DD-Mon-YYYY HH:MM", size; the
//   padding puts the time stamp's hour at characters 67-68 after the link marker whenever the
//   line's start is short enough (it always is for day and hour folders);
// - a parent-folder link stands above the entries; lines end in CR LF.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace camsim
{

//! One entry of a listing: a file or a folder below the listed folder.
struct ListingEntry {
    QString name;
    bool isDir = false;
    QDateTime stamp;
    qint64 size = 0;
};

//! What kind of folder a listing shows; it decides the header length.
enum class ListingKind { Root, Day, Folder };

inline constexpr int kRootHeaderLength = 349;
inline constexpr int kDayHeaderLength = 349;
inline constexpr int kFolderHeaderLength = 434;
//! Column (counted from the character after `href="`) where the time stamp starts.
inline constexpr int kStampColumn = 55;

//! Header length of a listing kind: no link starts within these characters.
int headerLength(ListingKind kind);

//! Time stamp text as the camera writes it: "07-May-2026 07:15" (English month, 24 h).
QString formatStamp(const QDateTime &stamp);

//! Size column text: "-" for folders, else bytes with K/M suffix like the camera.
QString formatSize(qint64 bytes, bool isDir);

//! URL path of the parent folder of a listed folder path ("/sd/20260507/" gives "/sd/").
QString parentPath(const QString &folderUrlPath);

//! One entry line without its CR LF, starting at `<a href="`.
QString entryLine(const QString &href, const QString &text, const QDateTime &stamp,
                  const QString &size);

//! The complete listing page of a folder. folderUrlPath ends in "/" (e.g. "/sd/20260507/");
//! folderStamp is shown on the parent-folder line.
QByteArray renderListing(const QString &folderUrlPath, ListingKind kind,
                         const QList<ListingEntry> &entries, const QDateTime &folderStamp);

} // namespace camsim
