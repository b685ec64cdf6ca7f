// The camera list file "UrlData.dat" and its rows: recording, deleting, cells, decoding, stored
// passwords.
#include "cameralistfixture.h"
#include "core/cameralist.h"
#include "core/protectedtext.h"

#include <QStringDecoder>
#include <QTest>

using namespace cameralistfixture;

// Tests of the list functions without a window. Row 0 of a CameraRows is the header and the
// cameras start at index 1, with address, user and password as the first three cells. Each
// function ending in _data fills the table for the test of the same name, which fetches the
// columns by name and type; both must be changed together.
class TestCameraListFile final : public QObject
{
    Q_OBJECT
  private slots:
    void recordCamera_data();
    void recordCamera();
    void deletion_data();
    void deletion();
    void cell_data();
    void cell();
    void decodeLine_data();
    void decodeLine();
    void decodeFile_data();
    void decodeFile();
    void windows1252Table();
    void storedPasswords_data();
    void storedPasswords();
};

// A new address is inserted at row 1, newest first, and the result is true. A listed address is
// updated where it stands, and the result is false. Addresses must match exactly, including letter
// case and blanks.
void TestCameraListFile::recordCamera_data()
{
    QTest::addColumn<CameraRows>("before");
    QTest::addColumn<QStringList>("camera");
    QTest::addColumn<CameraRows>("after");
    QTest::addColumn<bool>("added");

    QTest::newRow("first camera above the design row")
        << cameralist::designRows() << QStringList{"192.168.0.100", "admin", ""}
        << CameraRows{header()[0], {"192.168.0.100", "admin", ""}, kEmpty} << true;
    QTest::newRow("listed: new credentials, not moved")
        << cameras(2) << QStringList{"cam2", "root", "x"}
        << CameraRows{header()[0], {"cam1", "u", "p"}, {"cam2", "root", "x"}} << false;
    QTest::newRow("other letter case adds a row")
        << cameras(1) << QStringList{"CAM1", "a", "b"}
        << CameraRows{header()[0], {"CAM1", "a", "b"}, {"cam1", "u", "p"}} << true;
    QTest::newRow("a trailing blank counts")
        << cameras(1) << QStringList{"cam1 ", "a", "b"}
        << CameraRows{header()[0], {"cam1 ", "a", "b"}, {"cam1", "u", "p"}} << true;
    // Address "c" stands in rows 1 and 3. Both get the new user and password, so the search may
    // not stop at the first match.
    QTest::newRow("every matching row updated")
        << CameraRows{header()[0], {"c", "u", "p"}, {"d", "u", "p"}, {"c", "v", "q"}}
        << QStringList{"c", "n", "m"}
        << CameraRows{header()[0], {"c", "n", "m"}, {"d", "u", "p"}, {"c", "n", "m"}} << false;
    // An empty address is compared like any other: it equals the design row's empty cell, so that
    // row is filled and nothing is inserted.
    QTest::newRow("empty address matches the design row")
        << CameraRows{header()[0], {"cam1", "u", "p"}, kEmpty} << QStringList{"", "admin", "pw"}
        << CameraRows{header()[0], {"cam1", "u", "p"}, {"", "admin", "pw"}} << false;
    // 20 cameras and the header make 21 rows. The new one makes 22, cam20 drops out, and 21
    // remain: the header, "new" and cam1 to cam19.
    CameraRows full = cameras(20);
    CameraRows pushed = cameras(19);
    pushed.insert(1, {"new", "a", "b"});
    QTest::newRow("21 rows: the oldest drops out")
        << full << QStringList{"new", "a", "b"} << pushed << true;
    // A file may hold more rows than the list keeps: only the last one drops out.
    CameraRows longList = cameras(24);
    // Here 25 rows become 26 and then 25 again. The list is not cut down to 21 in one go; a long
    // list loses one row for each recording.
    CameraRows longPushed = cameras(23);
    longPushed.insert(1, {"new", "a", "b"});
    QTest::newRow("25 rows, new address: only the last row goes")
        << longList << QStringList{"new", "a", "b"} << longPushed << true;
    // With a listed address nothing is inserted, but the last row goes all the same: 25 rows
    // become 24.
    CameraRows longUpdated = cameras(23);
    longUpdated[3] = {"cam3", "root", "x"};
    QTest::newRow("25 rows, listed address: only the last row goes")
        << longList << QStringList{"cam3", "root", "x"} << longUpdated << false;
    // No design row is needed: the camera is simply placed after the header.
    QTest::newRow("header only (one-line file)")
        << header() << QStringList{"cam", "a", "b"} << CameraRows{header()[0], {"cam", "a", "b"}}
        << true;
    // The new row gets as many cells as the header, four here, so the rows keep the same width.
    // The note of the old camera stays with it.
    QTest::newRow("extra column kept empty")
        << CameraRows{{"Cam Url/IP", "User", "PW", "X"}, {"old", "u", "p", "note"}}
        << QStringList{"new", "a", "b"}
        << CameraRows{{"Cam Url/IP", "User", "PW", "X"},
                      {"new", "a", "b", ""},
                      {"old", "u", "p", "note"}}
        << true;
}

void TestCameraListFile::recordCamera()
{
    QFETCH(CameraRows, before);
    QFETCH(QStringList, camera);
    QFETCH(CameraRows, after);
    QFETCH(bool, added);
    // recordCamera() changes the rows it is given, so it works on a copy. Its return value and the
    // changed rows are checked separately.
    CameraRows rows = before;
    QCOMPARE(cameralist::recordCamera(rows, camera[0], camera[1], camera[2]), added);
    QCOMPARE(rows, after);
}

// Deletion is decided in two steps. offersDeletion() tells whether to ask at all, which takes the
// right button and a row above 1; rowToDelete() then picks the row, or gives -1 for none.
void TestCameraListFile::deletion_data()
{
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("removed");

    QTest::newRow("no left click yet") << 0 << true << 6 << false << -1;
    QTest::newRow("first camera row never") << 1 << true << 6 << false << -1;
    QTest::newRow("left button") << 3 << false << 6 << false << -1;
    QTest::newRow("row 3") << 3 << true << 6 << true << 3;
    QTest::newRow("last row") << 5 << true << 6 << true << 5;
    // With 6 rows the indexes run from 0 to 5, so 6 is one past the end and falls back to 5. From
    // 7 on nothing is removed, although the question was asked.
    QTest::newRow("named row already gone: last row") << 6 << true << 6 << true << 5;
    QTest::newRow("beyond: nothing") << 7 << true << 6 << true << -1;
}

void TestCameraListFile::deletion()
{
    QFETCH(int, gridRow);
    QFETCH(bool, right);
    QFETCH(int, rowCount);
    QFETCH(bool, asked);
    QFETCH(int, removed);
    QCOMPARE(cameralist::offersDeletion(gridRow, right), asked);
    // The second step counts only after the question, so the -1 in the rows that do not ask is not
    // compared.
    if (asked)
        QCOMPARE(cameralist::rowToDelete(gridRow, rowCount), removed);
}

// Empty cells and cells with a comma or a quote are written in quotes, with inner quotes doubled.
// Blanks alone do not bring quotes.
void TestCameraListFile::cell_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("plain") << "admin"
                           << "admin"
                           << "admin";
    QTest::newRow("empty") << ""
                           << "\"\""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\""
                           << "a,b";
    QTest::newRow("quotes") << "say \"hi\""
                            << "\"say \"\"hi\"\"\""
                            << "say \"hi\"";
    // The cell a",b first gets its quote doubled, a"",b, and is then wrapped, which gives "a"",b".
    // Reading must not take the doubled quote for the end of the cell, or the comma would split
    // it.
    QTest::newRow("quote and comma") << "a\",b"
                                     << "\"a\"\",b\""
                                     << "a\",b";
    // One quote becomes four: the pair around the cell and the doubled one inside.
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\""
                                  << "\"";
    // The one case here that does not come back as it was: the blanks are written without quotes,
    // and reading skips blanks at the start of a cell.
    QTest::newRow("leading blanks dropped on reading") << "  admin"
                                                       << "  admin"
                                                       << "admin";
    QTest::newRow("inner blanks kept") << "my cam"
                                       << "my cam"
                                       << "my cam";
    QTest::newRow("umlaut") << "Gärten"
                            << "Gärten"
                            << "Gärten";
}

void TestCameraListFile::cell()
{
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QFETCH(QString, readBack);
    QCOMPARE(cameralist::encodeCell(cell), written);
    // The cell is written twice, so it is read once with a comma after it and once at the end of
    // the line.
    const QString line = written + "," + written;
    QCOMPARE(cameralist::decodeLine(line), (QStringList{readBack, readBack}));
}

void TestCameraListFile::decodeLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("header") << "Cam Url/IP,User,PW" << QStringList{"Cam Url/IP", "User", "PW"};
    // An empty line still gives one empty cell, not an empty list.
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("empty cells unquoted") << ",," << QStringList{"", "", ""};
    // Blanks are skipped before the quote is looked for. Otherwise the quote would count as text
    // and the comma would split the cell.
    QTest::newRow("blanks before a quoted cell") << "a,   \"b,c\"" << QStringList{"a", "b,c"};
    QTest::newRow("four cells") << "a,b,c,d" << QStringList{"a", "b", "c", "d"};
    // Without a closing quote the comma still belongs to the cell, and the line's end closes it
    // without an error.
    QTest::newRow("unclosed quote runs to the end") << "\"a,b" << QStringList{"a,b"};
    // The closing quote ends only the quoted part. The b after it is appended to the a, and the
    // next comma ends the cell as "ab".
    QTest::newRow("text after the closing quote kept") << "\"a\"b,c" << QStringList{"ab", "c"};
}

void TestCameraListFile::decodeLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(cameralist::decodeLine(line), cells);
}

void TestCameraListFile::decodeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CameraRows>("rows"); // empty: no line at all

    QTest::newRow("empty") << QByteArray() << CameraRows{};
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << CameraRows{};
    // Without the mark the bytes are not read as UTF-8 but one by one: E4 is ä, FC is ü and 80 is
    // the euro sign.
    QTest::newRow("no BOM: Windows-1252")
        << QByteArray("Cam Url/IP,User,PW\r\nG\xE4rten,J\xFCrgen,\x80\r\n")
        << CameraRows{header()[0], {"Gärten", "Jürgen", "€"}};
    QTest::newRow("one line: one row")
        << QByteArray("\xEF\xBB\xBFH1,H2,H3\r\n") << CameraRows{{"H1", "H2", "H3"}};
    // The last line counts without a line break, and its single cell "x" is filled up with empty
    // ones to the width of the table.
    QTest::newRow("LF only, no break at the end")
        << QByteArray("\xEF\xBB\xBFH,U,P\na,b,c\nx")
        << CameraRows{{"H", "U", "P"}, {"a", "b", "c"}, {"x", "", ""}};
    QTest::newRow("an empty line is a row") << QByteArray("\xEF\xBB\xBFH,U,P\r\n\r\na,b,c\r\n")
                                            << CameraRows{{"H", "U", "P"}, kEmpty, {"a", "b", "c"}};
    // The widest line sets the number of columns, so the header is filled up too, from three cells
    // to five.
    QTest::newRow("more cells add columns")
        << QByteArray("\xEF\xBB\xBFH,U,P\r\na,b,c,d,e\r\n")
        << CameraRows{{"H", "U", "P", "", ""}, {"a", "b", "c", "d", "e"}};
    QTest::newRow("leading blanks and a comma")
        << QByteArray("\xEF\xBB\xBFH,U,P\r\n  cam,   \"Meier, Ute\", pw\r\n")
        << CameraRows{{"H", "U", "P"}, {"cam", "Meier, Ute", "pw"}};
    // Saved, a first cell that begins with U+FEFF follows the file's own mark.
    const CameraRows markFirst{{QStringLiteral(u"\uFEFF H"), "U", "P"}};
    QTest::newRow("U+FEFF after the mark is text")
        << cameralist::encodeFile(markFirst) << markFirst;
}

void TestCameraListFile::decodeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CameraRows, rows);
    const std::optional<CameraRows> decoded = cameralist::decodeFile(bytes);
    // An empty table here means that no value at all is expected, which is how the caller tells a
    // file without lines from one with rows. The return keeps the empty optional from being
    // dereferenced below.
    if (rows.isEmpty()) {
        QVERIFY(!decoded);
        return;
    }
    QVERIFY(decoded);
    QCOMPARE(*decoded, rows);
}

void TestCameraListFile::windows1252Table()
{
    // Whether this converter exists depends on how Qt was built, and decodeWindows1252ByTable()
    // does not need it. It serves only as a second opinion on the table.
    QStringDecoder system("windows-1252");
    if (!system.isValid())
        QSKIP("this Qt has no Windows-1252 converter to compare the table with");
    QByteArray all;
    // All 256 bytes are compared, among them 0x80 to 0x9F, where Windows-1252 differs from
    // Latin-1. The counter is an int because a char could not reach 256 to end the loop.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QCOMPARE(cameralist::decodeWindows1252ByTable(all), system.decode(all));
}

void TestCameraListFile::storedPasswords_data()
{
    // Rows: address and password now; memo: address, what reading gave, stored cell, "p" when
    // that cell was protected. Expected: the password cells written, "!" = *passwordDropped.
    QTest::addColumn<CameraRows>("now");
    QTest::addColumn<CameraRows>("memo");
    QTest::addColumn<bool>("canProtect");
    QTest::addColumn<QStringList>("written");
    using R = CameraRows;
    // The password is the same as when it was read, so its old cell is written back as it is and
    // not protected again as P(pw).
    QTest::newRow("unchanged protected cell kept exactly")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{"enc1:A"};
    // Reading gave an empty password because the cell could not be opened. It is still empty, so
    // it counts as unchanged, and the cell survives for a time when the key works again.
    QTest::newRow("refused key: unreadable cell kept")
        << R{{"cam1", ""}} << R{{"cam1", "", "enc1:A", "p"}} << false << QStringList{"enc1:A"};
    // The old protected cell wins over the typed password when protection is refused. The list has
    // no "!", so the flag is not set in this case.
    QTest::newRow("refused key: typed password not written, old cell kept")
        << R{{"cam1", "neu"}} << R{{"cam1", "", "enc1:A", "p"}} << false << QStringList{"enc1:A"};
    // cam9 has no old cell to fall back on, so its password cell is written empty and the flag
    // reports the loss. The cell of cam1 is not affected.
    QTest::newRow("refused key: new camera's password not written in clear")
        << R{{"cam9", "neu"}, {"cam1", ""}} << R{{"cam1", "", "enc1:A", "p"}} << false
        << QStringList{"", "enc1:A", "!"};
    QTest::newRow("changed password protected anew")
        << R{{"cam1", "neu"}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{"P(neu)"};
    QTest::newRow("clear cell of an older file protected")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "pw", ""}} << true << QStringList{"P(pw)"};
    // This password already stood in the file in clear, so keeping it reveals nothing new, whereas
    // dropping it would lose it.
    QTest::newRow("clear cell of an older file kept without protection")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "pw", ""}} << false << QStringList{"pw"};
    // Old cells are found by address and not by position; otherwise cam2, now first, would get the
    // cell of cam1.
    QTest::newRow("moved rows keep their own cells")
        << R{{"cam2", ""}, {"cam1", ""}}
        << R{{"cam1", "", "enc1:A", "p"}, {"cam2", "", "enc1:B", "p"}} << false
        << QStringList{"enc1:B", "enc1:A"};
    // Each remembered cell is handed out once and in order. If the first match were used again,
    // both rows would get enc1:A and the second password would be lost.
    QTest::newRow("same address twice: one cell each")
        << R{{"cam1", ""}, {"cam1", ""}}
        << R{{"cam1", "", "enc1:A", "p"}, {"cam1", "", "enc1:B", "p"}} << true
        << QStringList{"enc1:A", "enc1:B"};
    // Reading gave "pw", so the empty field is a change made by the user, unlike a cell that could
    // not be read. The old cell must not come back.
    QTest::newRow("emptied by the user")
        << R{{"cam1", ""}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{""};
}

void TestCameraListFile::storedPasswords()
{
    QFETCH(CameraRows, now);
    QFETCH(CameraRows, memo);
    QFETCH(bool, canProtect);
    QFETCH(QStringList, written);
    CameraRows rows = header();
    // The memo cases leave out the user, so a fixed one fills the middle cell.
    for (const QStringList &r : now)
        rows << QStringList{r[0], "u", r[1]};
    cameralist::PasswordMemo entries;
    for (const QStringList &m : memo)
        entries.append({m[0], m[1], m[2], m[3] == QLatin1String("p")});
    // Stands in for the real protection, so the results are the same on every machine. Without a
    // value it reports a refusal; otherwise it wraps the text visibly, so "neu" becomes P(neu).
    const auto fake = [canProtect](const QString &s) -> std::optional<QString> {
        if (!canProtect)
            return std::nullopt;
        return QStringLiteral("P(%1)").arg(s);
    };
    bool dropped = false;
    const CameraRows stored = cameralist::toStored(rows, &dropped, entries, fake);
    QStringList cells;
    for (qsizetype r = 1; r < stored.size(); ++r) {
        // Only the password cell may differ from the rows passed in; address and user must come
        // through unchanged.
        QCOMPARE(stored[r].mid(0, 2), rows[r].mid(0, 2));
        cells << stored[r][2];
    }
    // Added after the last cell, so a single comparison checks the cells and the flag.
    if (dropped)
        cells << QStringLiteral("!");
    QCOMPARE(cells, written);
    // The header's "PW" stands in the password column but is a title, so it must not be protected.
    QCOMPARE(stored[0], header()[0]);
}

QTEST_MAIN(TestCameraListFile)
#include "tst_cameralistfile.moc"
