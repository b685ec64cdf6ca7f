// The camera list: recording and deleting rows, the file "UrlData.dat", the grid, and the
// window's handlers around it.
#include "testutils.h"
#include "app/cameragrid.h"
#include "core/cameralist.h"
#include "app/messages.h"
#include "core/protectedtext.h"
#include "app/style.h"
#include "app/tform1.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

namespace {

CameraRows header() { return {{"Cam Url/IP", "User", "PW"}}; }
const QStringList kEmpty{"", "", ""};

// The list with n camera rows cam1..camN, the newest first.
CameraRows cameras(int n)
{
    CameraRows rows = header();
    for (int i = 1; i <= n; ++i)
        rows << QStringList{QStringLiteral("cam%1").arg(i), "u", "p"};
    return rows;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestCameraList final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void recordCamera_data();
    void recordCamera();
    void deletion_data();
    void deletion();
    void cell_data();
    void cell();
    void decodeLine_data();
    void decodeLine();
    void firstCameraFile();
    void fileRoundTripByteForByte();
    void decodeFile_data();
    void decodeFile();
    void windows1252Table();
    void storedPasswords_data();
    void storedPasswords();

    void gridMasksPasswords();
    void gridRightClickKeepsLeftSelection();
    void gridHeaderStaysInView();
    void gridAndFieldMaskAlike_data();
    void gridAndFieldMaskAlike();
    void gridShowsActivationColour();

    void loadKeepsDesign_data();
    void loadKeepsDesign();
    void loadReadsClearPasswordOfOlderFile();
    void passwordProtectedInFile();
    void passwordNeverInClearWithoutProtection();
    void saveFailureStillCloses();
    void deleteAsksForRowLastLeftClicked();
    void doubleClickFillsFields();
    void fieldsShowAndHideList_data();
    void fieldsShowAndHideList();

private:
    AppEnv makeEnv();
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_dataHome;
};

void TestCameraList::initTestCase()
{
    // The per-user key of the data protection goes into a folder of our own.
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
}

void TestCameraList::init()
{
    Messages::setTestMode(true);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

AppEnv TestCameraList::makeEnv()
{
    AppEnv env = testutils::sandboxEnv(m_dir->path());
    env.services.now = [] { return QDateTime(QDate(2026, 12, 18), QTime(10, 0)); };
    return env;
}

void TestCameraList::recordCamera_data()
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
    QTest::newRow("every matching row updated")
        << CameraRows{header()[0], {"c", "u", "p"}, {"d", "u", "p"}, {"c", "v", "q"}}
        << QStringList{"c", "n", "m"}
        << CameraRows{header()[0], {"c", "n", "m"}, {"d", "u", "p"}, {"c", "n", "m"}} << false;
    QTest::newRow("empty address matches the design row")
        << CameraRows{header()[0], {"cam1", "u", "p"}, kEmpty} << QStringList{"", "admin", "pw"}
        << CameraRows{header()[0], {"cam1", "u", "p"}, {"", "admin", "pw"}} << false;
    CameraRows full = cameras(20);
    CameraRows pushed = cameras(19);
    pushed.insert(1, {"new", "a", "b"});
    QTest::newRow("21 rows: the oldest drops out")
        << full << QStringList{"new", "a", "b"} << pushed << true;
    QTest::newRow("header only (one-line file)")
        << header() << QStringList{"cam", "a", "b"}
        << CameraRows{header()[0], {"cam", "a", "b"}} << true;
    QTest::newRow("extra column kept empty")
        << CameraRows{{"Cam Url/IP", "User", "PW", "X"}, {"old", "u", "p", "note"}}
        << QStringList{"new", "a", "b"}
        << CameraRows{{"Cam Url/IP", "User", "PW", "X"}, {"new", "a", "b", ""},
                      {"old", "u", "p", "note"}}
        << true;
}

void TestCameraList::recordCamera()
{
    QFETCH(CameraRows, before);
    QFETCH(QStringList, camera);
    QFETCH(CameraRows, after);
    QFETCH(bool, added);
    CameraRows rows = before;
    QCOMPARE(cameralist::recordCamera(rows, camera[0], camera[1], camera[2]), added);
    QCOMPARE(rows, after);
}

void TestCameraList::deletion_data()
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
    QTest::newRow("named row already gone: last row") << 6 << true << 6 << true << 5;
    QTest::newRow("beyond: nothing") << 7 << true << 6 << true << -1;
}

void TestCameraList::deletion()
{
    QFETCH(int, gridRow);
    QFETCH(bool, right);
    QFETCH(int, rowCount);
    QFETCH(bool, asked);
    QFETCH(int, removed);
    QCOMPARE(cameralist::offersDeletion(gridRow, right), asked);
    if (asked)
        QCOMPARE(cameralist::rowToDelete(gridRow, rowCount), removed);
}

void TestCameraList::cell_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("plain") << "admin" << "admin" << "admin";
    QTest::newRow("empty") << "" << "\"\"" << "";
    QTest::newRow("comma") << "a,b" << "\"a,b\"" << "a,b";
    QTest::newRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"" << "say \"hi\"";
    QTest::newRow("quote and comma") << "a\",b" << "\"a\"\",b\"" << "a\",b";
    QTest::newRow("only a quote") << "\"" << "\"\"\"\"" << "\"";
    QTest::newRow("leading blanks dropped on reading") << "  admin" << "  admin" << "admin";
    QTest::newRow("inner blanks kept") << "my cam" << "my cam" << "my cam";
    QTest::newRow("umlaut") << "Gärten" << "Gärten" << "Gärten";
}

void TestCameraList::cell()
{
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QFETCH(QString, readBack);
    QCOMPARE(cameralist::encodeCell(cell), written);
    const QString line = written + "," + written;
    QCOMPARE(cameralist::decodeLine(line), (QStringList{readBack, readBack}));
}

void TestCameraList::decodeLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("header") << "Cam Url/IP,User,PW" << QStringList{"Cam Url/IP", "User", "PW"};
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("empty cells unquoted") << ",," << QStringList{"", "", ""};
    QTest::newRow("blanks before a quoted cell") << "a,   \"b,c\"" << QStringList{"a", "b,c"};
    QTest::newRow("four cells") << "a,b,c,d" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("unclosed quote runs to the end") << "\"a,b" << QStringList{"a,b"};
    QTest::newRow("text after the closing quote kept") << "\"a\"b,c" << QStringList{"ab", "c"};
}

void TestCameraList::decodeLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, cells);
    QCOMPARE(cameralist::decodeLine(line), cells);
}

void TestCameraList::firstCameraFile()
{
    // First "Show Cam" without a file, then close: header, the camera, the design row.
    {
        TForm1 w(makeEnv());
        w.IPURL_AdvEdit->setText("127.0.0.1:8081");
        w.User_AdvEdit->setText("admin");
        w.PW_AdvEdit->clear();
        w.ShowCam_AdvGlowButtonClick(w.ShowCam_AdvGlowButton);
        QCOMPARE(w.Url_view->rows(),
                 (CameraRows{header()[0], {"127.0.0.1:8081", "admin", ""}, kEmpty}));
        QVERIFY(w.close());
    }
    QCOMPARE(readAll(m_dir->filePath("UrlData.dat")),
             QByteArray("\xEF\xBB\xBF"
                        "Cam Url/IP,User,PW\r\n"
                        "127.0.0.1:8081,admin,\"\"\r\n"
                        "\"\",\"\",\"\"\r\n"));
}

void TestCameraList::fileRoundTripByteForByte()
{
    const QByteArray file("\xEF\xBB\xBF"
                          "Cam Url/IP,User,PW,Notiz\r\n"
                          "http://Kamera-Garten:81,\"Müller, Hans\",\"\",\"sagt \"\"hallo\"\"\"\r\n"
                          "127.0.0.1,admin,\"\",\"\"\r\n"
                          "\"\",\"\",\"\",\"\"\r\n");
    const std::optional<CameraRows> rows = cameralist::decodeFile(file);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 4);
    QCOMPARE(rows->at(1), (QStringList{"http://Kamera-Garten:81", "Müller, Hans", "",
                                      "sagt \"hallo\""}));
    QCOMPARE(cameralist::encodeFile(*rows), file);

    // Through the window: loaded at creation, written at close, unchanged.
    writeFile(m_dir->filePath("UrlData.dat"), file);
    {
        TForm1 w(makeEnv());
        QCOMPARE(w.Url_view->rows(), *rows);
        QVERIFY(w.close());
    }
    QCOMPARE(readAll(m_dir->filePath("UrlData.dat")), file);
}

void TestCameraList::decodeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CameraRows>("rows"); // empty: no line at all

    QTest::newRow("empty") << QByteArray() << CameraRows{};
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << CameraRows{};
    QTest::newRow("no BOM: Windows-1252")
        << QByteArray("Cam Url/IP,User,PW\r\nG\xE4rten,J\xFCrgen,\x80\r\n")
        << CameraRows{header()[0], {"Gärten", "Jürgen", "€"}};
    QTest::newRow("one line: one row") << QByteArray("\xEF\xBB\xBFH1,H2,H3\r\n")
                                       << CameraRows{{"H1", "H2", "H3"}};
    QTest::newRow("LF only, no break at the end")
        << QByteArray("\xEF\xBB\xBFH,U,P\na,b,c\nx")
        << CameraRows{{"H", "U", "P"}, {"a", "b", "c"}, {"x", "", ""}};
    QTest::newRow("an empty line is a row") << QByteArray("\xEF\xBB\xBFH,U,P\r\n\r\na,b,c\r\n")
                                            << CameraRows{{"H", "U", "P"}, kEmpty, {"a", "b", "c"}};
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

void TestCameraList::decodeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CameraRows, rows);
    const std::optional<CameraRows> decoded = cameralist::decodeFile(bytes);
    if (rows.isEmpty()) {
        QVERIFY(!decoded);
        return;
    }
    QVERIFY(decoded);
    QCOMPARE(*decoded, rows);
}

void TestCameraList::windows1252Table()
{
    QStringDecoder system("windows-1252");
    if (!system.isValid())
        QSKIP("this Qt has no Windows-1252 converter to compare the table with");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QCOMPARE(cameralist::decodeWindows1252ByTable(all), system.decode(all));
}

void TestCameraList::storedPasswords_data()
{
    // Rows: address and password now; memo: address, what reading gave, stored cell, "p" when
    // that cell was protected. Expected: the password cells written, "!" = *passwordDropped.
    QTest::addColumn<CameraRows>("now");
    QTest::addColumn<CameraRows>("memo");
    QTest::addColumn<bool>("canProtect");
    QTest::addColumn<QStringList>("written");
    using R = CameraRows;
    QTest::newRow("unchanged protected cell kept exactly")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{"enc1:A"};
    QTest::newRow("refused key: unreadable cell kept")
        << R{{"cam1", ""}} << R{{"cam1", "", "enc1:A", "p"}} << false << QStringList{"enc1:A"};
    QTest::newRow("refused key: typed password not written, old cell kept")
        << R{{"cam1", "neu"}} << R{{"cam1", "", "enc1:A", "p"}} << false << QStringList{"enc1:A"};
    QTest::newRow("refused key: new camera's password not written in clear")
        << R{{"cam9", "neu"}, {"cam1", ""}} << R{{"cam1", "", "enc1:A", "p"}} << false
        << QStringList{"", "enc1:A", "!"};
    QTest::newRow("changed password protected anew")
        << R{{"cam1", "neu"}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{"P(neu)"};
    QTest::newRow("clear cell of an older file protected")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "pw", ""}} << true << QStringList{"P(pw)"};
    QTest::newRow("clear cell of an older file kept without protection")
        << R{{"cam1", "pw"}} << R{{"cam1", "pw", "pw", ""}} << false << QStringList{"pw"};
    QTest::newRow("moved rows keep their own cells")
        << R{{"cam2", ""}, {"cam1", ""}}
        << R{{"cam1", "", "enc1:A", "p"}, {"cam2", "", "enc1:B", "p"}} << false
        << QStringList{"enc1:B", "enc1:A"};
    QTest::newRow("same address twice: one cell each")
        << R{{"cam1", ""}, {"cam1", ""}}
        << R{{"cam1", "", "enc1:A", "p"}, {"cam1", "", "enc1:B", "p"}} << true
        << QStringList{"enc1:A", "enc1:B"};
    QTest::newRow("emptied by the user")
        << R{{"cam1", ""}} << R{{"cam1", "pw", "enc1:A", "p"}} << true << QStringList{""};
}

void TestCameraList::storedPasswords()
{
    QFETCH(CameraRows, now);
    QFETCH(CameraRows, memo);
    QFETCH(bool, canProtect);
    QFETCH(QStringList, written);
    CameraRows rows = header();
    for (const QStringList &r : now)
        rows << QStringList{r[0], "u", r[1]};
    cameralist::PasswordMemo entries;
    for (const QStringList &m : memo)
        entries.append({m[0], m[1], m[2], m[3] == QLatin1String("p")});
    const auto fake = [canProtect](const QString &s) -> std::optional<QString> {
        if (!canProtect)
            return std::nullopt;
        return QStringLiteral("P(%1)").arg(s);
    };
    bool dropped = false;
    const CameraRows stored = cameralist::toStored(rows, &dropped, entries, fake);
    QStringList cells;
    for (qsizetype r = 1; r < stored.size(); ++r) {
        QCOMPARE(stored[r].mid(0, 2), rows[r].mid(0, 2));
        cells << stored[r][2];
    }
    if (dropped)
        cells << QStringLiteral("!");
    QCOMPARE(cells, written);
    QCOMPARE(stored[0], header()[0]);
}

void TestCameraList::gridMasksPasswords()
{
    CameraGrid grid;
    grid.setRows({header()[0], {"cam", "admin", "gehe😀m"}, kEmpty});
    QCOMPARE(grid.cell(1, 2), QString("gehe😀m"));
    QCOMPARE(grid.shownText(1, 2), QString(6, QChar('*')));
    QCOMPARE(grid.item(1, 2)->data(Qt::AccessibleTextRole).toString(), QString(6, QChar('*')));
    QCOMPARE(grid.shownText(0, 2), QString("PW"));
    QCOMPARE(grid.shownText(1, 1), QString("admin"));
    QCOMPARE(grid.shownText(2, 2), QString());
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.columnCount(), 3);
    QVERIFY(grid.editTriggers() == QAbstractItemView::NoEditTriggers);
}

void TestCameraList::gridRightClickKeepsLeftSelection()
{
    CameraGrid grid;
    grid.setRows(cameras(5));
    grid.resize(322, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy clicks(&grid, &QTableWidget::cellClicked);
    QSignalSpy presses(&grid, &CameraGrid::mouseDown);
    auto centre = [&](int row) { return grid.visualItemRect(grid.item(row, 0)).center(); };

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre(3));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 3);
    QCOMPARE(grid.currentRow(), 3);

    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, centre(5));
    QCOMPARE(clicks.size(), 1); // a right click is no cell click
    QCOMPARE(presses.size(), 2);
    QCOMPARE(presses.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(grid.selectionModel()->selectedRows().value(0).row(), 3);
}

void TestCameraList::gridHeaderStaysInView()
{
    writeFile(m_dir->filePath("UrlData.dat"), cameralist::encodeFile(cameras(20)));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Url_view->show();
    QHeaderView *head = w.Url_view->horizontalHeader();
    auto headerTexts = [&] {
        QStringList texts;
        for (int c = 0; c < w.Url_view->columnCount(); ++c)
            texts << w.Url_view->model()->headerData(c, Qt::Horizontal).toString();
        return texts;
    };
    QVERIFY(head->isVisible());
    QCOMPARE(headerTexts(), header()[0]);
    QVERIFY(w.Url_view->isRowHidden(0)); // the header row is not a row that scrolls away
    w.Url_view->scrollToBottom();
    QVERIFY(w.Url_view->verticalScrollBar()->value() > 0);
    QVERIFY(head->isVisible());
    QCOMPARE(head->mapTo(w.Url_view, QPoint(0, 0)).y(), w.Url_view->frameWidth());

    // A deleted row leaves the header as it is.
    w.Url_viewClickCell(4, 0);
    Messages::queueAnswer(QMessageBox::Yes);
    w.Url_viewMouseDown(Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(w.Url_view->rowCount(), 20);
    QCOMPARE(headerTexts(), header()[0]);
    QVERIFY(w.Url_view->isRowHidden(0));
    QCOMPARE(w.Url_view->rows().first(), header()[0]); // still stored as the first line

    // The three columns fit the grid.
    QVERIFY(!w.Url_view->horizontalScrollBar()->isVisible());
    int widths = 0;
    for (int c = 0; c < 3; ++c)
        widths += w.Url_view->columnWidth(c);
    QVERIFY2(widths <= w.Url_view->viewport()->width(), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(widths).arg(w.Url_view->viewport()->width()).arg(w.Url_view->columnWidth(2)).arg(w.Url_view->horizontalHeader()->length())));
    QCOMPARE(w.Url_view->columnWidth(0), 180);
    QCOMPARE(w.Url_view->columnWidth(1), 60);
}

void TestCameraList::gridAndFieldMaskAlike_data()
{
    QTest::addColumn<bool>("styled");
    QTest::newRow("program's style") << true;
    QTest::newRow("system's look (style not applied)") << false;
}

void TestCameraList::gridAndFieldMaskAlike()
{
    QFETCH(bool, styled);
    QString error;
    if (styled)
        QVERIFY2(applyAmethystKamri(*qApp, &error), qPrintable(error));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.PW_AdvEdit->setText("geheim");
    w.UserData();
    QCOMPARE(w.PW_AdvEdit->displayText(), QString(6, QChar('*')));
    QCOMPARE(w.Url_view->shownText(1, 2), w.PW_AdvEdit->displayText());
    qApp->setStyleSheet(QString());
}

void TestCameraList::gridShowsActivationColour()
{
    QString error;
    QVERIFY2(applyAmethystKamri(*qApp, &error), qPrintable(error));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.FormActivate();
    w.Url_view->show();
    const QImage shot = w.Url_view->viewport()->grab().toImage();
    // Below the rows the grid shows its own colour.
    const QColor below = shot.pixelColor(shot.width() / 2, shot.height() - 3);
    QCOMPARE(below, QColor(Qt::red));
    qApp->setStyleSheet(QString());
}

void TestCameraList::loadKeepsDesign_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no file") << false << QByteArray();
    QTest::newRow("0 bytes") << true << QByteArray();
    QTest::newRow("only a byte-order mark") << true << QByteArray("\xEF\xBB\xBF");
}

void TestCameraList::loadKeepsDesign()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    if (exists)
        writeFile(m_dir->filePath("UrlData.dat"), bytes);
    TForm1 w(makeEnv());
    QCOMPARE(w.Url_view->rows(), cameralist::designRows());
    // The rest of the window's creation ran.
    QCOMPARE(w.Url_view->columnWidth(0), 180);
    QCOMPARE(w.Url_view->columnWidth(1), 60);
    QCOMPARE(w.Url_view->columnWidth(2), 75);
    QVERIFY(Messages::shown().isEmpty());
}

void TestCameraList::loadReadsClearPasswordOfOlderFile()
{
    writeFile(m_dir->filePath("UrlData.dat"),
              "\xEF\xBB\xBF"
              "Cam Url/IP,User,PW\r\n127.0.0.1,admin,alt:geheim\r\n\"\",\"\",\"\"\r\n");
    TForm1 w(makeEnv());
    QCOMPARE(w.Url_view->rows(),
             (CameraRows{header()[0], {"127.0.0.1", "admin", "alt:geheim"}, kEmpty}));
    QCOMPARE(w.Url_view->columnWidth(0), 180);
}

void TestCameraList::passwordProtectedInFile()
{
    if (!protectText(QStringLiteral("probe")))
        QSKIP("the per-user data protection is not available here");
    const QString path = m_dir->filePath("UrlData.dat");
    {
        TForm1 w(makeEnv());
        w.IPURL_AdvEdit->setText("127.0.0.1");
        w.PW_AdvEdit->setText("Ge,h\"eim");
        w.UserData();
        QVERIFY(w.close());
    }
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.contains("Ge,h"));
    const std::optional<CameraRows> stored = cameralist::decodeFile(bytes);
    QVERIFY(stored);
    QVERIFY(stored->at(1).at(2).startsWith("enc1:"));
    QCOMPARE(stored->at(0).at(2), QString("PW")); // the header is no password
    QCOMPARE(stored->at(2).at(2), QString());     // nor is the empty design cell
    TForm1 again(makeEnv());
    QCOMPARE(again.Url_view->cell(1, 2), QString("Ge,h\"eim"));
}

void TestCameraList::passwordNeverInClearWithoutProtection()
{
    if (protectText(QStringLiteral("probe")))
        QSKIP("the data protection is available: the password is stored protected");
    {
        TForm1 w(makeEnv());
        w.IPURL_AdvEdit->setText("127.0.0.1");
        w.User_AdvEdit->setText("admin");
        w.PW_AdvEdit->setText("geheim");
        w.UserData();
        QVERIFY(w.close());
    }
    const QByteArray bytes = readAll(m_dir->filePath("UrlData.dat"));
    QVERIFY(!bytes.contains("geheim"));
    QVERIFY(bytes.contains("127.0.0.1,admin,\"\"\r\n"));
}

void TestCameraList::saveFailureStillCloses()
{
    AppEnv env = makeEnv();
    env.cameraListPath = m_dir->filePath("missing/folder/UrlData.dat");
    TForm1 w(env);
    QVERIFY(!w.SaveCameraList());
    QVERIFY(w.close());
    QVERIFY(!Messages::shown().filter("UrlData.dat").isEmpty());
}

void TestCameraList::deleteAsksForRowLastLeftClicked()
{
    writeFile(m_dir->filePath("UrlData.dat"), cameralist::encodeFile(cameras(5)));
    TForm1 w(makeEnv());
    auto rightClick = [&] { w.Url_viewMouseDown(Qt::RightButton, {}, QPoint(5, 5)); };

    rightClick(); // no left click yet
    w.Url_viewClickCell(1, 0);
    rightClick(); // first camera row
    w.Url_viewMouseDown(Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(Messages::shown().isEmpty());

    w.Url_viewClickCell(3, 0);
    Messages::queueAnswer(QMessageBox::No);
    rightClick();
    QCOMPARE(Messages::shown(), QStringList{"Soll der Eintrag gelöscht werden ?"});
    QCOMPARE(w.Url_view->rowCount(), 6);

    rightClick(); // the right press on row 5 changes nothing: row 3 goes
    QCOMPARE(w.state().GridRow, 3);
    CameraRows expected = cameras(5);
    expected.removeAt(3);
    QCOMPARE(w.Url_view->rows(), expected);
}

void TestCameraList::doubleClickFillsFields()
{
    writeFile(m_dir->filePath("UrlData.dat"), cameralist::encodeFile(
                                                  {header()[0], {"127.0.0.1:81", "root", "pw,1"}}));
    TForm1 w(makeEnv());
    w.IPURL_AdvEdit->setText("127.0.0.2");
    w.Url_viewDblClickCell(0, 1); // header: nothing
    QCOMPARE(w.IPURL_AdvEdit->text(), QString("127.0.0.2"));
    w.Url_viewDblClickCell(1, 0);
    QCOMPARE(w.IPURL_AdvEdit->text(), QString("127.0.0.1:81"));
    QCOMPARE(w.User_AdvEdit->text(), QString("root"));
    QCOMPARE(w.PW_AdvEdit->text(), QString("pw,1"));
}

void TestCameraList::fieldsShowAndHideList_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("reason"); // the focus leaves the field; -1: it stays
    QTest::addColumn<bool>("shownAfterPress");
    QTest::addColumn<bool>("shownAtEnd");
    for (const char *field : {"User_AdvEdit", "PW_AdvEdit"}) {
        const QByteArray f(field);
        const QString name = QString::fromLatin1(field);
        QTest::newRow(f + ": left click") << name << int(Qt::LeftButton) << -1 << true << true;
        QTest::newRow(f + ": right click shows nothing") << name << int(Qt::RightButton) << -1 << false << false;
        QTest::newRow(f + ": tab to the next control") << name << int(Qt::LeftButton) << int(Qt::TabFocusReason) << true << false;
        QTest::newRow(f + ": click on another control") << name << int(Qt::LeftButton) << int(Qt::MouseFocusReason) << true << false;
        QTest::newRow(f + ": context menu") << name << int(Qt::LeftButton) << int(Qt::PopupFocusReason) << true << true;
        QTest::newRow(f + ": message box or other program") << name << int(Qt::LeftButton) << int(Qt::ActiveWindowFocusReason) << true << true;
    }
    // The address field has no exit handler: the list stays until another handler hides it.
    QTest::newRow("address: left click, tab") << QStringLiteral("IPURL_AdvEdit") << int(Qt::LeftButton) << int(Qt::TabFocusReason) << true << true;
    QTest::newRow("address: right click") << QStringLiteral("IPURL_AdvEdit") << int(Qt::RightButton) << -1 << false << false;
}

void TestCameraList::fieldsShowAndHideList()
{
    QFETCH(QString, field);
    QFETCH(int, button);
    QFETCH(int, reason);
    QFETCH(bool, shownAfterPress);
    QFETCH(bool, shownAtEnd);
    TForm1 w(makeEnv());
    w.Url_view->hide();
    auto *target = w.findChild<QLineEdit *>(field);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::MouseButton(button),
                      Qt::MouseButton(button), Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QCOMPARE(!w.Url_view->isHidden(), shownAfterPress);
    w.Url_view->show(); // the exit alone decides from here
    if (reason >= 0) {
        QFocusEvent leave(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(target, &leave);
    }
    QCOMPARE(!w.Url_view->isHidden(), shownAtEnd || (!shownAfterPress && reason < 0));
}

QTEST_MAIN(TestCameraList)
#include "tst_cameralist.moc"
