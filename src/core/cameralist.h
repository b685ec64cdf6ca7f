#pragma once
// The camera list as a table of rows: recording a camera, deleting a row, and the file
// "UrlData.dat" (UTF-8 with BOM, CR LF, comma-separated cells, protected password column).
#include "protectedtext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

/// Rows of the camera list, the header row first; every row has the same number of cells.
using CameraRows = QList<QStringList>;

namespace cameralist
{

constexpr int kAddressColumn = 0;
constexpr int kUserColumn = 1;
constexpr int kPasswordColumn = 2;
constexpr int kColumns = 3;
/// Header row and 20 cameras.
constexpr int kMaxRows = 21;

/// The content the list has before anything is loaded: the header and one empty row.
CameraRows designRows();

/// Records a camera: every row whose address equals `address` exactly gets the user and
/// password; without such a row a new one is put at row 1. Then, when the list holds more than
/// kMaxRows, its last row (the oldest) drops out; a longer list keeps its other rows. Returns
/// true when a row was added.
bool recordCamera(CameraRows &rows, const QString &address, const QString &user,
                  const QString &password);

/// Whether a mouse press on the list offers to delete: only a right press, and only when the
/// last left click named a row after the first camera row.
bool offersDeletion(int gridRow, bool rightButton);

/// The row a confirmed deletion removes for `gridRow` in a list of `rowCount` rows: the row
/// itself, the last row when gridRow equals rowCount, and -1 (nothing) beyond that.
int rowToDelete(int gridRow, int rowCount);

/// One cell as written to the file: quotes doubled; quoted when it then holds a quote or a ",";
/// an empty cell as "".
QString encodeCell(const QString &cell);

/// The cells of one line of the file: leading blanks dropped; a quoted cell runs to its closing
/// quote with doubled quotes made single; any other cell runs to the next ",".
QStringList decodeLine(const QString &line);

/// The file's bytes for the rows as they stand (no password handling): BOM, one line per row,
/// each ended by CR LF.
QByteArray encodeFile(const CameraRows &rows);

/// The rows of a file's bytes (UTF-8 after a BOM, else Windows-1252), one per line, padded to
/// the widest line and at least kColumns cells. Nothing when the file holds no line at all.
std::optional<CameraRows> decodeFile(const QByteArray &bytes);

/// Text of 8-bit bytes in the Windows-1252 code page.
QString decodeWindows1252(const QByteArray &bytes);
/// The same by the code page's own table, for systems whose converters lack it.
QString decodeWindows1252ByTable(const QByteArray &bytes);

/// A password cell as the file held it, so that saving keeps what it cannot improve on.
struct StoredPassword {
    QString address;
    QString clear;  // what reading made of it; empty when it could not be read back
    QString stored; // the cell's text in the file
    bool wasProtected = false;
};
using PasswordMemo = QList<StoredPassword>;

/// The rows as stored. A password unchanged since reading (same address, memo) keeps the text it
/// was stored with, also one that could not be read back; any other is protected. An empty
/// password stays empty. When protection is unavailable nothing is stored in clear: the row
/// keeps the cell its address had in the file, else the cell is written empty and
/// *passwordDropped tells so. protect stands in for protectText in tests.
CameraRows
toStored(const CameraRows &rows, bool *passwordDropped = nullptr, const PasswordMemo &memo = {},
         const std::function<std::optional<QString>(const QString &)> &protect = protectText);

/// The rows as shown from stored rows: protected passwords made clear, clear ones (earlier
/// versions) taken as they are. *memo receives every non-empty password cell as stored.
CameraRows fromStored(const CameraRows &rows, PasswordMemo *memo = nullptr);

/// Whether a stored protected password could not be read back (refused key, another user's).
bool anyUnreadable(const PasswordMemo &memo);

} // namespace cameralist
