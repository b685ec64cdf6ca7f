// The camera list in the window: the grid, loading and saving "UrlData.dat" through the
// window, and the handlers around it (the file and its rows alone: tst_cameralistfile).
#include "app/cameragrid.h"
#include "app/messages.h"
#include "app/style.h"
#include "app/tform1.h"
#include "cameralistfixture.h"
#include "core/cameralist.h"
#include "core/protectedtext.h"
#include "testutils.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

using namespace cameralistfixture;

namespace
{

// Opened without text mode, so line ends and the byte-order mark come back as they are on disk. A
// file that cannot be opened gives the same empty array as a file of 0 bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check here leaves only this helper: the test is marked as failed, but its body goes on.
// The file is closed when the helper returns, so the bytes are on disk before a caller builds its
// window.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Most tests follow one pattern: put a UrlData.dat into the test's folder, build a window on it
// through makeEnv(), drive the handlers or send events, then compare the grid's rows. Where saving
// matters, the window is closed first and the file is read back as bytes or decoded again.
class TestCameraList final : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();

    void firstCameraFile();
    void fileRoundTripByteForByte();
    void longFileKeepsItsRows_data();
    void longFileKeepsItsRows();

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
    void keyboardWalksTheList_data();
    void keyboardWalksTheList();
    void deleteKeyRemovesHighlightedRow();
    void fieldsShowAndHideList_data();
    void fieldsShowAndHideList();

  private:
    AppEnv makeEnv();
    // Owns the folder of the running test, which holds UrlData.dat. init() replaces it, so a path
    // taken from it must not outlive the test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One folder for the whole run, unlike m_dir: what a first window saves protected must still
    // be readable by a second one.
    QTemporaryDir m_dataHome;
};

void TestCameraList::initTestCase()
{
    // The per-user key of the data protection goes into a folder of our own.
    QVERIFY(m_dataHome.isValid());
    // Has to be set before a test calls protectText() or builds a window, hence here and not in
    // init().
    qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
}

// Qt Test calls this before each test function and again before each data row, so no row sees the
// camera file of the row before it.
void TestCameraList::init()
{
    Messages::setTestMode(true);
    // The new folder is created first, then the assignment deletes the previous one with its
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Calls within one test share the folder, so a second window built from a fresh environment loads
// what the first one wrote at its close. The clock is fixed, which keeps results independent of
// the day the test runs.
AppEnv TestCameraList::makeEnv()
{
    AppEnv env = testutils::sandboxEnv(m_dir->path());
    env.services.now = [] { return QDateTime(QDate(2026, 12, 18), QTime(10, 0)); };
    return env;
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
        // The shown camera sits directly below the header, and the empty design row stays behind
        // it.
        QCOMPARE(w.Url_view->rows(),
                 (CameraRows{header()[0], {"127.0.0.1:8081", "admin", ""}, kEmpty}));
        QVERIFY(w.close());
    }
    // The byte-order mark is a literal of its own because the C of "Cam" is a hex digit and would
    // otherwise be read as part of the last escape. An empty cell is stored as a pair of quotes,
    // while plain text such as admin has none.
    QCOMPARE(readAll(m_dir->filePath("UrlData.dat")), QByteArray("\xEF\xBB\xBF"
                                                                 "Cam Url/IP,User,PW\r\n"
                                                                 "127.0.0.1:8081,admin,\"\"\r\n"
                                                                 "\"\",\"\",\"\"\r\n"));
}

void TestCameraList::fileRoundTripByteForByte()
{
    // Covers a fourth column, a cell quoted for its comma and one with doubled inner quotes. The
    // password cells must stay empty: a filled one would be changed on saving and the bytes could
    // no longer match.
    const QByteArray file("\xEF\xBB\xBF"
                          "Cam Url/IP,User,PW,Notiz\r\n"
                          "http://Kamera-Garten:81,\"Müller, Hans\",\"\",\"sagt \"\"hallo\"\"\"\r\n"
                          "127.0.0.1,admin,\"\",\"\"\r\n"
                          "\"\",\"\",\"\",\"\"\r\n");
    const std::optional<CameraRows> rows = cameralist::decodeFile(file);
    QVERIFY(rows);
    // The header, two cameras and the empty design row; the last is decoded as a row too, not
    // skipped.
    QCOMPARE(rows->size(), 4);
    QCOMPARE(rows->at(1),
             (QStringList{"http://Kamera-Garten:81", "Müller, Hans", "", "sagt \"hallo\""}));
    QCOMPARE(cameralist::encodeFile(*rows), file);

    // Through the window: loaded at creation, written at close, unchanged.
    writeFile(m_dir->filePath("UrlData.dat"), file);
    {
        TForm1 w(makeEnv());
        QCOMPARE(w.Url_view->rows(), *rows);
        QVERIFY(w.close());
    }
    // Read only after the window has been closed and destroyed, so this compares the file the
    // window itself wrote, not the one put there above.
    QCOMPARE(readAll(m_dir->filePath("UrlData.dat")), file);
}

// cameras(n) is the header plus n cameras. From 25 rows a new address goes in at row 1 and camera
// 24 drops off the end, which leaves 25. A listed address is updated in place at row 5, and the
// last row still goes, which leaves 24.
void TestCameraList::longFileKeepsItsRows_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<CameraRows>("expected");
    CameraRows pushed = cameras(23);
    pushed.insert(1, {"127.0.0.1:8081", "admin", ""});
    QTest::newRow("new address") << "127.0.0.1:8081" << pushed;
    CameraRows updated = cameras(23); // the last row goes all the same
    updated[5] = {"cam5", "admin", ""};
    QTest::newRow("listed address") << "cam5" << updated;
}

void TestCameraList::longFileKeepsItsRows()
{
    // A list of 24 cameras, longer than the list keeps, from a hand-edited or older file.
    QFETCH(QString, address);
    QFETCH(CameraRows, expected);
    writeFile(m_dir->filePath("UrlData.dat"), cameralist::encodeFile(cameras(24)));
    {
        TForm1 w(makeEnv());
        // Loading does not shorten the list: the header and all 24 cameras are there. The last row
        // goes only when a camera is shown.
        QCOMPARE(w.Url_view->rows().size(), 25);
        w.IPURL_AdvEdit->setText(address);
        w.User_AdvEdit->setText("admin");
        w.PW_AdvEdit->clear();
        w.ShowCam_AdvGlowButtonClick(w.ShowCam_AdvGlowButton);
        QCOMPARE(w.Url_view->rows(), expected);
        QVERIFY(w.close());
    }
    const std::optional<CameraRows> saved =
        cameralist::decodeFile(readAll(m_dir->filePath("UrlData.dat")));
    QVERIFY(saved);
    // The password cells on disk can be in their protected form, so the decoded rows go through
    // fromStored() before they are compared with what the grid showed.
    QCOMPARE(cameralist::fromStored(*saved), expected);
}

// The cell keeps the real password while the shown and the accessible text are masked. The emoji
// takes two UTF-16 units, so the string has 7 units but 6 characters, and the mask must have 6
// stars.
void TestCameraList::gridMasksPasswords()
{
    CameraGrid grid;
    grid.setRows({header()[0], {"cam", "admin", "gehe😀m"}, kEmpty});
    QCOMPARE(grid.cell(1, 2), QString("gehe😀m"));
    QCOMPARE(grid.shownText(1, 2), QString(6, QChar('*')));
    // A screen reader gets this text, so it must not give away what the display hides.
    QCOMPARE(grid.item(1, 2)->data(Qt::AccessibleTextRole).toString(), QString(6, QChar('*')));
    // The mask applies to the password column below the header only: the title stays readable,
    // other columns are shown as they are, and an empty password shows no stars.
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
    // The clicks go to the centres of row rectangles, which are reliable only once the grid has
    // been laid out on screen.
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
    // mouseDown reports both buttons, cellClicked only the left one. The window's delete relies on
    // this difference: the row comes from the left click, the question from the right press.
    QCOMPARE(presses.size(), 2);
    QCOMPARE(presses.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    // The right press was on row 5, yet row 3 stays selected.
    QCOMPARE(grid.selectionModel()->selectedRows().value(0).row(), 3);
}

void TestCameraList::gridHeaderStaysInView()
{
    // Twenty cameras are more than the grid can show at once, so there is something to scroll.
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
    // Makes sure the grid really scrolled; otherwise the header checks that follow would prove
    // nothing.
    QVERIFY(w.Url_view->verticalScrollBar()->value() > 0);
    QVERIFY(head->isVisible());
    // The header's top edge lies just inside the frame, so it has not moved with the rows.
    QCOMPARE(head->mapTo(w.Url_view, QPoint(0, 0)).y(), w.Url_view->frameWidth());

    // A deleted row leaves the header as it is.
    w.Url_viewClickCell(4, 0);
    // The answer is queued before the press because the question is asked inside the handler. The
    // 21 rows then become 20.
    Messages::queueAnswer(QMessageBox::Yes);
    w.Url_viewMouseDown(Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(w.Url_view->rowCount(), 20);
    QCOMPARE(headerTexts(), header()[0]);
    QVERIFY(w.Url_view->isRowHidden(0));
    QCOMPARE(w.Url_view->rows().first(), header()[0]); // still stored as the first line

    // The three columns fit the grid.
    QVERIFY(!w.Url_view->horizontalScrollBar()->isVisible());
    // Only the first two widths are pinned below. The third counts through this sum, which must
    // not exceed the viewport; on failure the message gives the sum, the viewport, the third
    // column and the header's length.
    int widths = 0;
    for (int c = 0; c < 3; ++c)
        widths += w.Url_view->columnWidth(c);
    QVERIFY2(widths <= w.Url_view->viewport()->width(),
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(widths)
                            .arg(w.Url_view->viewport()->width())
                            .arg(w.Url_view->columnWidth(2))
                            .arg(w.Url_view->horizontalHeader()->length())));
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
    // The style goes onto the application, which all tests share, so the style sheet is taken off
    // again at the end. The unstyled row, which runs second, depends on that.
    if (styled)
        QVERIFY2(applyAmethystKamri(*qApp, &error), qPrintable(error));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.PW_AdvEdit->setText("geheim");
    // Takes the fields over into row 1 of the grid, where the same password must appear with as
    // many stars as in the field.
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
    // There is no camera file here, so the grid holds just its design rows and the pixel taken 3
    // above the lower edge is bare background.
    const QImage shot = w.Url_view->viewport()->grab().toImage();
    // Below the rows the grid shows its own colour.
    const QColor below = shot.pixelColor(shot.width() / 2, shot.height() - 3);
    QCOMPARE(below, QColor(Qt::red));
    qApp->setStyleSheet(QString());
}

// A missing file and one of 0 bytes are passed over silently; one with a byte-order mark but no
// text is reported. The grid keeps its design rows in all three cases.
void TestCameraList::loadKeepsDesign_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("no file") << false << QByteArray() << QStringList{};
    QTest::newRow("0 bytes") << true << QByteArray() << QStringList{};
    QTest::newRow("only a byte-order mark")
        << true << QByteArray("\xEF\xBB\xBF") << QStringList{"File is empty"};
}

void TestCameraList::loadKeepsDesign()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, told);
    if (exists)
        writeFile(m_dir->filePath("UrlData.dat"), bytes);
    TForm1 w(makeEnv());
    QCOMPARE(w.Url_view->rows(), cameralist::designRows());
    // The rest of the window's creation ran.
    QCOMPARE(w.Url_view->columnWidth(0), 180);
    QCOMPARE(w.Url_view->columnWidth(1), 60);
    QCOMPARE(w.Url_view->columnWidth(2), 75);
    // Compares the whole list of messages, so the two silent cases also fail if anything at all is
    // reported.
    QCOMPARE(Messages::shown(), told);
}

void TestCameraList::loadReadsClearPasswordOfOlderFile()
{
    // The password has a colon but not the enc1: prefix of protected cells, so it must be loaded
    // unchanged, including the part before the colon.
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
    // The counterpart of passwordNeverInClearWithoutProtection: the same probe decides which of
    // the two runs and which is skipped on a given machine.
    if (!protectText(QStringLiteral("probe")))
        QSKIP("the per-user data protection is not available here");
    const QString path = m_dir->filePath("UrlData.dat");
    {
        TForm1 w(makeEnv());
        w.IPURL_AdvEdit->setText("127.0.0.1");
        // The comma and the quote make the password need quoting in the file as well, so the round
        // trip covers both steps.
        w.PW_AdvEdit->setText("Ge,h\"eim");
        w.UserData();
        QVERIFY(w.close());
    }
    const QByteArray bytes = readAll(path);
    // Searches only for the part before the quote: in clear, the file would hold that quote
    // doubled, and a search for the whole password would miss it.
    QVERIFY(!bytes.contains("Ge,h"));
    const std::optional<CameraRows> stored = cameralist::decodeFile(bytes);
    QVERIFY(stored);
    QVERIFY(stored->at(1).at(2).startsWith("enc1:"));
    QCOMPARE(stored->at(0).at(2), QString("PW")); // the header is no password
    QCOMPARE(stored->at(2).at(2), QString());     // nor is the empty design cell
    // A second window on the same folder has to turn the stored cell back into the password typed
    // above.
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
    // The camera is still saved, but with an empty password cell: without protection the password
    // is dropped rather than written readably.
    QVERIFY(bytes.contains("127.0.0.1,admin,\"\"\r\n"));
}

void TestCameraList::saveFailureStillCloses()
{
    AppEnv env = makeEnv();
    // The folders in this path do not exist, so the file cannot be created. Saving returns false
    // and the message names the file, but the window still accepts the close.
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
    // Calls the handler directly with a fixed point. The row to delete comes from the last
    // Url_viewClickCell(), not from this position.
    auto rightClick = [&] { w.Url_viewMouseDown(Qt::RightButton, {}, QPoint(5, 5)); };

    rightClick(); // no left click yet
    w.Url_viewClickCell(1, 0);
    rightClick(); // first camera row
    w.Url_viewMouseDown(Qt::LeftButton, {}, QPoint(5, 5));
    // None of the three presses may ask: no row chosen yet, the first camera row chosen, and a
    // left press.
    QVERIFY(Messages::shown().isEmpty());

    w.Url_viewClickCell(3, 0);
    Messages::queueAnswer(QMessageBox::No);
    rightClick();
    QCOMPARE(Messages::shown(), QStringList{"Soll der Eintrag gelöscht werden ?"});
    QCOMPARE(w.Url_view->rowCount(), 6);

    rightClick(); // the right press on row 5 changes nothing: row 3 goes
    // The remembered row is still 3 after the deletion; it is not reset.
    QCOMPARE(w.state().GridRow, 3);
    CameraRows expected = cameras(5);
    expected.removeAt(3);
    QCOMPARE(w.Url_view->rows(), expected);
}

void TestCameraList::doubleClickFillsFields()
{
    writeFile(m_dir->filePath("UrlData.dat"),
              cameralist::encodeFile({header()[0], {"127.0.0.1:81", "root", "pw,1"}}));
    TForm1 w(makeEnv());
    w.IPURL_AdvEdit->setText("127.0.0.2");
    w.Url_viewDblClickCell(0, 1); // header: nothing
    QCOMPARE(w.IPURL_AdvEdit->text(), QString("127.0.0.2"));
    w.Url_viewDblClickCell(1, 0);
    QCOMPARE(w.IPURL_AdvEdit->text(), QString("127.0.0.1:81"));
    QCOMPARE(w.User_AdvEdit->text(), QString("root"));
    QCOMPARE(w.PW_AdvEdit->text(), QString("pw,1"));
}

void TestCameraList::keyboardWalksTheList_data()
{
    // The fields are given by object name, which findChild() looks up in the window.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("address, Alt+Down")
        << "IPURL_AdvEdit" << int(Qt::Key_Down) << int(Qt::AltModifier);
    QTest::newRow("user, F4") << "User_AdvEdit" << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("password, F4") << "PW_AdvEdit" << int(Qt::Key_F4) << int(Qt::NoModifier);
}

// The list opens from the fields by key, the arrows walk it, Enter takes a row, and the focus
// goes back to the field.
void TestCameraList::keyboardWalksTheList()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    writeFile(
        m_dir->filePath("UrlData.dat"),
        cameralist::encodeFile(
            {header()[0], {"127.0.0.1:81", "root", "pw1"}, {"127.0.0.1:82", "guest", "pw2"}}));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Url_view->hide();
    auto *edit = w.findChild<QLineEdit *>(field);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(w.Url_view->isVisible());
    // The focus may arrive only after events have been processed, so this waits instead of
    // checking once.
    QTRY_VERIFY(w.Url_view->hasFocus());
    // The list opens with the first camera highlighted, so a single Down reaches row 2, the guest
    // entry.
    QTest::keyClick(w.Url_view, Qt::Key_Down);
    QTest::keyClick(w.Url_view, Qt::Key_Return);
    QCOMPARE(w.IPURL_AdvEdit->text(), QString("127.0.0.1:82"));
    QCOMPARE(w.User_AdvEdit->text(), QString("guest"));
    QCOMPARE(w.PW_AdvEdit->text(), QString("pw2"));
    QVERIFY(!w.Url_view->isVisible());
    QTRY_VERIFY(edit->hasFocus());
}

// Delete on the open list asks as the right button does and removes the highlighted row; the
// header row stays whatever is highlighted.
void TestCameraList::deleteKeyRemovesHighlightedRow()
{
    writeFile(m_dir->filePath("UrlData.dat"), cameralist::encodeFile(cameras(3)));
    TForm1 w(makeEnv());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.IPURL_AdvEdit->setFocus();
    QTest::keyClick(w.IPURL_AdvEdit, Qt::Key_F4);
    QTRY_VERIFY(w.Url_view->hasFocus());
    QTest::keyClick(w.Url_view, Qt::Key_Down); // the second camera
    // Answers the next question only; the second Delete below finds nothing queued.
    Messages::queueAnswer(QMessageBox::No);
    QTest::keyClick(w.Url_view, Qt::Key_Delete);
    QCOMPARE(Messages::shown(), QStringList{"Soll der Eintrag gelöscht werden ?"});
    QCOMPARE(w.Url_view->rowCount(), 4);
    QTest::keyClick(w.Url_view, Qt::Key_Delete); // the default answer: yes
    CameraRows expected = cameras(3);
    expected.removeAt(2);
    QCOMPARE(w.Url_view->rows(), expected);
    QVERIFY(w.Url_view->isVisible());
    // Empties the record of the two questions so far, so the check below speaks for the header row
    // alone.
    Messages::shown().clear();
    // Row 0 is hidden and cannot be clicked, so it is made current from code. Delete must then
    // neither ask nor remove: the header and two cameras remain.
    w.Url_view->setCurrentCell(0, 0);
    QTest::keyClick(w.Url_view, Qt::Key_Delete);
    QVERIFY(Messages::shown().isEmpty());
    QCOMPARE(w.Url_view->rowCount(), 3);
}

void TestCameraList::fieldsShowAndHideList_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("reason"); // the focus leaves the field; -1: it stays
    QTest::addColumn<bool>("shownAfterPress");
    QTest::addColumn<bool>("shownAtEnd");
    // Both fields share five cases. Leaving by tab or mouse hides the list; a context menu or a
    // change of the active window takes the focus only for a while, and the list stays.
    for (const char *field : {"User_AdvEdit", "PW_AdvEdit"}) {
        const QByteArray f(field);
        const QString name = QString::fromLatin1(field);
        QTest::newRow(f + ": left click") << name << int(Qt::LeftButton) << -1 << true << true;
        QTest::newRow(f + ": right click shows nothing")
            << name << int(Qt::RightButton) << -1 << false << false;
        QTest::newRow(f + ": tab to the next control")
            << name << int(Qt::LeftButton) << int(Qt::TabFocusReason) << true << false;
        QTest::newRow(f + ": click on another control")
            << name << int(Qt::LeftButton) << int(Qt::MouseFocusReason) << true << false;
        QTest::newRow(f + ": context menu")
            << name << int(Qt::LeftButton) << int(Qt::PopupFocusReason) << true << true;
        QTest::newRow(f + ": message box or other program")
            << name << int(Qt::LeftButton) << int(Qt::ActiveWindowFocusReason) << true << true;
    }
    // The address field has no exit handler: the list stays until another handler hides it.
    QTest::newRow("address: left click, tab")
        << QStringLiteral("IPURL_AdvEdit") << int(Qt::LeftButton) << int(Qt::TabFocusReason) << true
        << true;
    QTest::newRow("address: right click")
        << QStringLiteral("IPURL_AdvEdit") << int(Qt::RightButton) << -1 << false << false;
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
    // The events are sent straight to the field, because the window is never shown and would get
    // no real mouse or focus events.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2),
                      Qt::MouseButton(button), Qt::MouseButton(button), Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // isHidden() reads the list's own flag. isVisible() would be false throughout, as the parent
    // window is not on screen.
    QCOMPARE(!w.Url_view->isHidden(), shownAfterPress);
    w.Url_view->show(); // the exit alone decides from here
    if (reason >= 0) {
        QFocusEvent leave(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(target, &leave);
    }
    // Without a focus event the list stays as the show() above left it. A right click has
    // shownAtEnd false, but no press result and reason -1 make the second part true, so visible is
    // expected. A left click followed by tab gives false for both parts: hidden.
    QCOMPARE(!w.Url_view->isHidden(), shownAtEnd || (!shownAfterPress && reason < 0));
}

QTEST_MAIN(TestCameraList)
#include "tst_cameralist.moc"
