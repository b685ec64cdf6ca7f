#pragma once
// Parsers for the camera's directory listings: the day listing gives the hour folders, a folder
// page gives the file links. Positions are fixed by the camera's page layout.
#include <QList>
#include <QString>
#include <QStringList>

namespace listing
{

/// The link marker that starts every link piece: href= and a double quote.
inline QString linkMarker()
{
    return QStringLiteral("href=\"");
}

/// Characters of a day listing's source ahead of the links that are looked at.
constexpr int kDaySkip = 349;
/// Characters of a folder page's source ahead of the links that are looked at.
constexpr int kFolderSkip = 434;
/// Characters of a folder link piece that are read.
constexpr int kFolderWindow = 71;
/// Characters of a file link piece that are read.
constexpr int kFileWindow = 48;
/// Length of a folder-list entry: "/sd/", day, "/", folder name, "/".
constexpr int kEntryLength = 23;
constexpr int kPicturePathLength = 42;
constexpr int kVideoPathLength = 48;

/// The lines a text box shows for an appended text: it breaks only at CR LF pairs, so a lone
/// CR or LF stays inside its line.
QStringList memoLines(const QString &text);

/// The number written in the first two characters of a time text ("08:00" gives 8); 0 when
/// they hold no number.
int hourOf(const QString &time);

/// Whether a page's lines (as the text box holds them) are a day listing: the first 50
/// characters of the first line hold "Index of /sd/2".
bool isDayListing(const QStringList &pageLines);

/// Whether a line names a video file: ".264", ".avi" or ".mp4" anywhere in it. The file filter
/// asks it only after the picture test, so with pictures wanted "jpg" wins.
bool hasVideoExtension(const QString &line);

/// Whether a selection-list line is a video: a video extension and no "jpg", the same verdict
/// as the file filter's with pictures wanted.
bool isVideoLine(const QString &line);

/// What the day-listing parse lets through.
struct FolderFilter {
    bool pictures = true; // folders named "images"
    bool videos = true;   // folders named "record"
    int hourFrom = 8;     // a: folders from hour a - 1 on
    int hourTo = 16;      // b: folders up to hour b
};

/// The folder entries (first 23 characters of each passing link piece) of a day listing's
/// source, in page order; duplicates stay.
QStringList dayFolders(const QString &source, const FolderFilter &filter);

/// The path to append to the camera URL for a folder entry: the 19 characters from the slash
/// before the day (no closing slash). Empty when the entry names neither kind of folder.
QString folderPath(const QString &entry);

/// The link pieces of a folder page's source as the page-lines text box holds them: each piece
/// cut to 48 characters, pieces of 10 characters or fewer dropped, then broken at CR LF.
QStringList folderPageLines(const QString &source);

/// What the file filter lets through.
struct FileFilter {
    bool pictures = true;
    bool videos = true;
    QString timeVon = QStringLiteral("08:00"); // first hour taken, "HH:MM"
    QString timeBis = QStringLiteral("16:59"); // last hour taken, "HH:59"
    int step = 2;                              // n of the step rule; below 1 counts as 1
};

/// One file link that passed every test.
struct FileItem {
    enum Kind { Picture, Video };
    QString path; // 42 characters for a picture, 48 for a video
    Kind kind = Picture;
    qint64 bytes = -1;      // the size its row of the folder page gives; -1: none (addListedSizes)
    qint64 bytesSlack = -1; // how far the true size may lie from bytes either way; -1: none
    // The size is what the page said, not part of which file it is.
    bool operator==(const FileItem &o) const { return path == o.path && kind == o.kind; }
};

/// The result of scanning a folder page's lines.
struct FileScan {
    QList<FileItem> files; // in line order
    QString lastItemHour;  // "HH:00" of the last line tested as a file; empty when none was
    int leftByStep = 0;    // files of the type and hour window that the step test left out
};

/// Applies the type, hour-window and step tests to the lines of a folder page. The step test
/// counts every line (0-based i passes when i = 0 or i + 1 is a multiple of n).
FileScan selectFiles(const QStringList &lines, const FileFilter &filter);

/// A size larger than this in a folder page's row is not believed: it counts as unknown.
constexpr qint64 kMaxListedBytes = qint64(1) << 40;

/// Fills in the size of each file from the row of the folder page that links it, for files
/// taken from that page by selectFiles. The row is found by its link, whatever its letter case,
/// with or without "/sd" or the camera's address in front, relative or absolute, with entities
/// or %-escapes. Sizes are read as the camera and the stock servers write them: "12345", "12K",
/// "3M" (nginx, the camera), "12.3K", "1.2M" (lighttpd), "1.2 MB"; K, M, G and T are steps of
/// 1024. A row without a size ("-" of a folder, python's http.server writes none) leaves -1;
/// so does a file no row links.
///
/// bytesSlack tells how exact the size is: the true size lies less than one step of the
/// written size's last digit away from it, whichever way the server rounded (the camera rounds
/// up, nginx to the nearest, lighttpd cuts the decimal off). "20000" is exact (slack 0), "20K"
/// is 20480 with slack 1023 (19457..21503), "12.3K" is 12595 with slack 102.
void addListedSizes(QList<FileItem> &files, const QString &folderPageSource);

} // namespace listing
