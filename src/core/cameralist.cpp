/*
 * Edits a camera table in memory and turns it into file bytes and back. On reading, decodeFile
 * gives the stored rows, and fromStored makes their passwords clear and notes the old cells in a
 * memo. On saving, toStored uses that memo to bring back cells that are unchanged or cannot be
 * protected, and encodeFile writes the result. Row 0 is the header, which recording and password
 * handling pass over.
 */
#include "cameralist.h"

#include <QStringDecoder>
#include <algorithm>

namespace cameralist
{

namespace
{

const QByteArray kBom("\xEF\xBB\xBF");
const QLatin1Char kQuote('"');
const QLatin1Char kComma(',');

void padRows(CameraRows &rows)
{
    // Starting at kColumns keeps the three fixed columns addressable even when each line of the
    // file is shorter.
    qsizetype width = kColumns;
    for (const QStringList &row : rows)
        width = std::max(width, row.size());
    for (QStringList &row : rows)
        while (row.size() < width)
            row << QString();
}

// Lines split at CR LF, LF or CR; a break at the very end starts no further line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is one break; without this step the LF would add an empty line, and so an
            // empty row, after each line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines << line;
            line.clear();
        } else {
            line += c;
        }
    }
    // Text without a final break still counts as a line, while empty text gives no lines at all.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

CameraRows designRows()
{
    return {{QStringLiteral("Cam Url/IP"), QStringLiteral("User"), QStringLiteral("PW")},
            {QString(), QString(), QString()}};
}

bool recordCamera(CameraRows &rows, const QString &address, const QString &user,
                  const QString &password)
{
    bool found = false;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        // Short rows are filled up first, because the column accesses below need three cells.
        while (rows[r].size() < kColumns)
            rows[r] << QString();
        // The loop goes on after a hit, so duplicates of an address all get the new user and
        // password.
        if (rows[r].at(kAddressColumn) == address) {
            found = true;
            rows[r][kUserColumn] = user;
            rows[r][kPasswordColumn] = password;
        }
    }
    if (!found) {
        // The new row takes the header's width when that is more than three, so the table stays
        // rectangular.
        QStringList row(rows.isEmpty() ? kColumns : std::max<qsizetype>(kColumns, rows[0].size()));
        row[kAddressColumn] = address;
        row[kUserColumn] = user;
        row[kPasswordColumn] = password;
        // Row 1 puts the newest camera right under the header; in an empty list the row goes to
        // index 0 instead.
        rows.insert(std::min<qsizetype>(1, rows.size()), row);
    }
    // Only the row just pushed out goes: a longer list from the file keeps its other rows.
    if (rows.size() > kMaxRows)
        rows.removeLast();
    return !found;
}

bool offersDeletion(int gridRow, bool rightButton)
{
    return rightButton && gridRow > 1;
}

int rowToDelete(int gridRow, int rowCount)
{
    // With 5 rows, gridRow 4 gives 4, 5 gives 4 and 6 gives -1. Row 0 would be returned as well;
    // offersDeletion is what keeps the header and the first camera row out.
    if (gridRow < rowCount)
        return gridRow;
    if (gridRow == rowCount)
        return rowCount - 1;
    return -1;
}

QString encodeCell(const QString &cell)
{
    if (cell.isEmpty())
        return QStringLiteral("\"\"");
    QString text = cell;
    // Doubling comes before the test for quotes: a"b becomes a""b and is then written as "a""b".
    text.replace(kQuote, QStringLiteral("\"\""));
    if (text.contains(kQuote) || text.contains(kComma))
        return kQuote + text + kQuote;
    return text;
}

QStringList decodeLine(const QString &line)
{
    QStringList cells;
    qsizetype i = 0;
    const qsizetype n = line.size();
    // Each pass reads one cell and ends at a "," or the end of the line. "a," therefore gives "a"
    // and an empty cell, and an empty line gives one empty cell.
    while (true) {
        while (i < n && line.at(i) == QLatin1Char(' '))
            ++i;
        QString cell;
        if (i < n && line.at(i) == kQuote) {
            ++i;
            while (i < n) {
                if (line.at(i) == kQuote) {
                    // Two quotes in a row stand for one quote in the text; a single one closes the
                    // cell. A cell that is never closed runs to the end of the line, commas
                    // included.
                    if (i + 1 < n && line.at(i + 1) == kQuote) {
                        cell += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += line.at(i++);
            }
            // Text between the closing quote and the next "," is kept rather than lost.
            while (i < n && line.at(i) != kComma)
                cell += line.at(i++);
        } else {
            while (i < n && line.at(i) != kComma)
                cell += line.at(i++);
        }
        cells << cell;
        if (i >= n)
            break;
        ++i; // the ","
    }
    return cells;
}

QByteArray encodeFile(const CameraRows &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells << encodeCell(cell);
        text += cells.join(kComma) + QStringLiteral("\r\n");
    }
    return kBom + text.toUtf8();
}

QString decodeWindows1252(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1252");
    // Whether this code page is known depends on how Qt was built and on the system, hence the
    // table as second way.
    if (decoder.isValid())
        return decoder.decode(bytes);
    return decodeWindows1252ByTable(bytes);
}

QString decodeWindows1252ByTable(const QByteArray &bytes)
{
    // Latin-1 but for 0x80..0x9F; the five unassigned bytes map to the C1 controls.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Byte 0x80 takes entry 0, the euro sign; bytes outside the range are their own code
        // point, as in Latin-1.
        text += (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return text;
}

std::optional<CameraRows> decodeFile(const QByteArray &bytes)
{
    // Past our mark, a further U+FEFF is text (fromUtf8 would drop it, and a saved cell with it).
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The mark alone decides the encoding, which is why encodeFile puts it in front of what it
    // writes.
    const QString text =
        bytes.startsWith(kBom) ? QString(utf8(bytes.mid(kBom.size()))) : decodeWindows1252(bytes);
    const QStringList lines = splitLines(text);
    if (lines.isEmpty())
        return std::nullopt;
    CameraRows rows;
    for (const QString &line : lines)
        rows << decodeLine(line);
    padRows(rows);
    return rows;
}

CameraRows toStored(const CameraRows &rows, bool *passwordDropped, const PasswordMemo &memo,
                    const std::function<std::optional<QString>(const QString &)> &protect)
{
    if (passwordDropped)
        *passwordDropped = false;
    // One flag per memo entry: when two rows share an address, each takes an entry of its own
    // instead of both getting the first.
    QList<bool> used(memo.size(), false);
    // The first memo entry of this address not yet given to another row that passes the test.
    const auto take = [&](const QString &address, const auto &fits) -> const StoredPassword * {
        for (qsizetype i = 0; i < memo.size(); ++i)
            if (!used[i] && memo[i].address == address && fits(memo[i])) {
                used[i] = true;
                return &memo[i];
            }
        return nullptr;
    };
    CameraRows stored = rows;
    for (qsizetype r = 1; r < stored.size(); ++r) {
        if (stored[r].size() <= kPasswordColumn)
            continue;
        const QString address = stored[r].at(kAddressColumn);
        QString &cell = stored[r][kPasswordColumn];
        const QString password = cell;
        // This must come before the test for an empty password. A protected cell that could not be
        // read back is shown as empty, and would be lost on saving if the empty test came first.
        // Entries that were stored in clear do not match, so their passwords go on to be
        // protected.
        if (const StoredPassword *same = take(address, [&](const StoredPassword &m) {
                return m.wasProtected && m.clear == password;
            })) {
            cell = same->stored; // unchanged: exactly as stored
            continue;
        }
        if (password.isEmpty())
            continue;
        if (const std::optional<QString> protectedCell = protect(password)) {
            cell = *protectedCell;
            continue;
        }
        // Protection failed, so any unused entry of this address will do, even though the changed
        // password is then not saved.
        const StoredPassword *before = take(address, [](const StoredPassword &) { return true; });
        cell = before ? before->stored : QString();
        // Reported only when no earlier cell was left to fall back on; one such row is enough to
        // set it.
        if (!before && passwordDropped)
            *passwordDropped = true;
    }
    return stored;
}

CameraRows fromStored(const CameraRows &rows, PasswordMemo *memo)
{
    if (memo)
        memo->clear();
    CameraRows shown = rows;
    for (qsizetype r = 1; r < shown.size(); ++r) {
        if (shown[r].size() <= kPasswordColumn)
            continue;
        StoredPassword entry;
        entry.address = shown[r].at(kAddressColumn);
        entry.stored = shown[r].at(kPasswordColumn);
        // The stored text was copied before this, so the memo holds both forms and toStored can
        // compare one and write back the other.
        entry.clear = unprotectText(entry.stored, &entry.wasProtected);
        shown[r][kPasswordColumn] = entry.clear;
        if (memo && !entry.stored.isEmpty())
            memo->append(entry);
    }
    return shown;
}

bool anyUnreadable(const PasswordMemo &memo)
{
    // A protected cell with empty clear text is the mark of a failed reading.
    return std::any_of(memo.begin(), memo.end(),
                       [](const StoredPassword &m) { return m.wasProtected && m.clear.isEmpty(); });
}

} // namespace cameralist
