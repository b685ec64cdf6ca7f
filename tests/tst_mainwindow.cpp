// The main window: every control in place with its texts, the initial state, the activation
// rules and a screenshot of the window at start.
#include "core/crawlchain.h"
#include "testutils.h"

#include "app/cameragrid.h"
#include "app/controls.h"
#include "app/style.h"
#include "app/tform1.h"
#include "core/placement.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

// Qt Test suite that builds a fresh TForm1 in nearly every test function, on a temporary directory
// of its own, so settings, camera lists and window sizes do not leak from one test to the next.
// Stored state is written into that directory before the form is constructed, and the checks then
// read the form's public widgets, its activation counter and the files it leaves on closing.
// Functions ending in _data supply the rows for the function of the same name. What is shared is
// the QApplication: a style sheet applied to it stays in force for the functions that run later.
class TestMainWindow : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this once before the first test function, so the mode is set before any form
    // is constructed.
    void initTestCase() { Messages::setTestMode(true); }
    void controls_data();
    void controls();
    void initialState();
    void dateStamps();
    void activation();
    void developerMode_data();
    void developerMode();
    void filesLocation();
    void fitInto_data();
    void fitInto();
    void tinyStoredSizeStillActivates_data();
    void tinyStoredSizeStillActivates();
    void windowFitsItsScreen();
    void statusBarFromTheStart();
    void styleFailureShown();
    void tabOrderFollowsReading_data();
    void tabOrderFollowsReading();
    void firstScreenThenTheRest();
    void timePickerTakesTypedTime_data();
    void timePickerTakesTypedTime();
    void listItemsClearOfOverlay();
    void noControlCutOrCovered_data();
    void noControlCutOrCovered();
    void screenshot();
};

// Checks both outcomes of AppEnv::forExecutable: with an existing, writable program folder the
// settings and the camera list lie beside the executable, otherwise both move together to another
// folder.
void TestMainWindow::filesLocation()
{
    QTemporaryDir dir;
    const AppEnv beside = AppEnv::forExecutable(dir.filePath(QStringLiteral("camviewer")));
    QCOMPARE(beside.settingsPath, dir.filePath(QStringLiteral("camviewer.ini")));
    QCOMPARE(beside.cameraListPath, dir.filePath(QStringLiteral("UrlData.dat")));

    // A program folder that cannot take the files (here: one that is not there) keeps ExeDir,
    // where vendor programs are looked up, and puts the files into the user's configuration.
    const QString missing = dir.filePath(QStringLiteral("nowhere/bin/camviewer"));
    const AppEnv installed = AppEnv::forExecutable(missing);
    QCOMPARE(installed.exeDir, dir.filePath(QStringLiteral("nowhere/bin/")));
    // The exact configuration folder depends on the machine, so only its relations are checked:
    // outside the temporary directory, the same file name, and one common folder for both files.
    QVERIFY(!installed.settingsPath.startsWith(dir.path()));
    QVERIFY(installed.settingsPath.endsWith(QStringLiteral("/camviewer.ini")));
    QCOMPARE(QFileInfo(installed.cameraListPath).absolutePath(),
             QFileInfo(installed.settingsPath).absolutePath());
}

// One row per control, looked up by object name. An empty caption means the text is not compared,
// while an empty hint is compared and demands that the control has no tooltip.
void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");

    // The object name serves both as the row's tag and as its first column, so a failure names the
    // control. Enabled defaults to true because a single row, the download button, expects
    // otherwise.
    auto row = [](const char *name, const QString &caption, const QString &hint,
                  bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << caption << hint << enabled;
    };
    row("BitBtn1", "Del", "Selektierte Dateien löschen");
    row("NoVideos_AdvOfficeCheckBox", "no Videos", "Videos ausblenden");
    row("PC_DirectoryEdit", "", "Auswahl, Bilder Verzeichnis auf PC");
    row("Cont_CheckBox", "continue", "autom. nächstes Bild laden");
    row("Step_SpinEdit", "", "nächstes Bild nach x Sekunden laden");
    row("Next_AdvGlowButton", "next", "zeige nächstes Bild");
    row("Fini_AdvGlowButton", "fini", "Anzeige beenden");
    row("AdvOfficeCheckBox1", "Sel/Desel. all", "Selektiere oder Deselektiere alle Einträge");
    row("HTMLCheckList1", "", "select files for download");
    row("Url_view", "", "select new Cam with DblClick");
    row("AutoStart_CheckBox", "AutoDL", "Bei Programm start autom. download");
    row("Fini_AdvOfficeCheckBox", "Fini", "Programm nach autom. Download beenden.");
    row("ClearAfter_AdvOfficeCheckBox", "Dateien älter                Tage löschen", "");
    row("Clear_AdvSpinEdit", "", "Dateien älter als xx Tage löschen");
    row("Jpg_CheckBox", "Bilder", "Bilder download");
    row("Video_checkbox", "Videos", "Video download");
    row("AdvTimePickerDropDown1", "", "Stundenauswahl von...");
    row("AdvTimePickerDropDown2", "", "Stundenauswahl ...bis");
    row("Label1", "JPGs= 0,      Videos=0", "");
    row("Step_AdvSpinEdit", "", "Die Erste, dann jede Xte Datei wird angezeigt. 1 = alle");
    row("Download_AdvGlowButton", "Download", "Download der selektierten Dateien", false);
    row("Save_DirectoryEdit", "", "Ziel Verzeichnis für Downloads");
    row("IPURL_AdvEdit", "", "Kamera Web- oder IP-Adresse eingeben, Port :?? optional");
    row("AutoSave_AdvGlowButton", "AutoSave", "AutoSave starten");
    row("User_AdvEdit", "", "Kamera Benutzer Name eingeben");
    row("PW_AdvEdit", "", "Kamera Passwort eingeben");
    row("Show_AdvGlowButton", "Show PC", "Zeige Bilder und Videos auf PC");
    row("Convert_AdvGlowButton", "Convert .264", ".264 Videos in .mp4 oder .avi konvertieren");
    row("ShowSD_AdvGlowButton", "Show SD", "Zeige Dateien von Kamera SD-Card");
    row("ShowCam_AdvGlowButton", "Show Cam", "Anzeige Live Cam");
    row("GradientLabel1", "", "Projektseite im Browser öffnen");
    // Panels, views and memos carry no caption to compare. For them the test still proves that
    // they exist, have no tooltip and are enabled, which for a child widget also requires every
    // parent up to the form to be enabled.
    for (const char *name :
         {"Panel1", "WebBrowser1", "Memo2", "AdvPanel1", "WebBrowser2", "ImageEnMView1",
          "ImageEnView1", "Next_Panel", "Memo1", "ListBox1", "Panel2", "Panel4"})
        row(name, "", "");
}

// Runs once per row with a new form that is never shown. A control that is renamed, or no longer a
// descendant of the form, fails at the lookup by name.
void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    QCOMPARE(form.windowTitle(),
             QStringLiteral("WebCam Viewer and Video or JPG download for Tarvolt IP-Cam's  v1.1"));

    auto *w = form.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // Buttons and check boxes share QAbstractButton and its text(), labels need QLabel. A row that
    // gives a caption to any other kind of widget is a mistake in the table and fails, so that the
    // caption is not silently left unchecked.
    if (!caption.isEmpty()) {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            QCOMPARE(b->text(), caption);
        else if (auto *l = qobject_cast<QLabel *>(w))
            QCOMPARE(l->text(), caption);
        else
            QFAIL("captioned control is neither a button nor a label");
    }
    QCOMPARE(w->toolTip(), hint);
    QCOMPARE(w->isEnabled(), enabled);
    // Assistive technology finds every input control by a name.
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractButton *>(w) ||
        qobject_cast<QAbstractSpinBox *>(w))
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(name));
}

// First part: values right after construction, before any event loop has run. Second part: the
// geometry after a resize, which needs the window exposed so that the layout has been applied.
void TestMainWindow::initialState()
{
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    // All four timers must exist but stand still. Their intervals are checked separately below,
    // since an interval says nothing about whether a timer runs.
    for (const char *timer : {"Timer1", "Timer2", "AutoStart_Timer", "Cont_Timer"}) {
        auto *t = form.findChild<QTimer *>(QString::fromLatin1(timer));
        QVERIFY2(t && !t->isActive(), timer);
    }
    QCOMPARE(form.Timer1->interval(), 500);
    QCOMPARE(form.Timer2->interval(), 1000);
    QCOMPARE(form.AutoStart_Timer->interval(), 500);
    QCOMPARE(form.Cont_Timer->interval(), 3000);
    // isHidden() reports a widget's own hidden flag, so it gives a useful answer although the form
    // itself is not shown yet; isVisible() would be false for every child here.
    QVERIFY(form.Panel1->isHidden());
    QVERIFY(form.AdvPanel1->isHidden());
    QVERIFY(!form.ImageEnMView1->isHidden());
    QVERIFY(!form.ImageEnView1->isHidden());
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("M1"));
    QCOMPARE(form.Memo2->toPlainText(), QStringLiteral(".."));
    QCOMPARE(form.PW_AdvEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.Step_AdvSpinEdit->minimum(), 1);
    QCOMPARE(form.Step_AdvSpinEdit->maximum(), 50);
    QCOMPARE(form.Clear_AdvSpinEdit->minimum(), 1);
    QCOMPARE(form.Clear_AdvSpinEdit->maximum(), 200);
    QVERIFY(form.AdvOfficeCheckBox1->isChecked());
    QVERIFY(!form.Cont_CheckBox->isChecked());
    QCOMPARE(form.state().ExeDir, QDir(dir.path()).absolutePath() + QLatin1Char('/'));
    QVERIFY(!form.chain()->state().AutoDownload);
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(0));

    // The left area grows with the window; the right column keeps to the right edge.
    form.resize(1000, 750);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QWidget *client = form.centralWidget();
    // At the design size the client area is 884 x 560 and the left area 544 x 544; all extra space
    // goes to the left area. With a client width of 1000 the expected width is 544 + 116 = 660.
    // The height is taken from the client area and not from the 750 above, because the status bar
    // takes its share.
    QCOMPARE(form.LeftArea->width(), 544 + client->width() - 884);
    QCOMPARE(form.LeftArea->height(), 544 + client->height() - 560);
    const QPoint list = form.HTMLCheckList1->mapTo(client, QPoint(0, 0));
    // The list starts at x = 558 in a client area 884 wide, which is 326 from the right edge. That
    // distance has to stay constant: at a client width of 1000 the list starts at 674.
    QCOMPARE(client->width() - list.x(), 884 - 558);
    QCOMPARE(list.y(), 8);
    const QPoint showCam = form.ShowCam_AdvGlowButton->mapTo(client, QPoint(0, 0));
    QVERIFY(showCam.x() > form.ShowSD_AdvGlowButton->mapTo(client, QPoint(0, 0)).x());
    // The row of mode buttons is tied to the bottom edge with a margin of 8, whatever the height
    // of the client area.
    QCOMPARE(client->height() - showCam.y() - form.ShowCam_AdvGlowButton->height(), 8);
}

// The clock is replaced by a fixed time half an hour after midnight on New Year's Day. The
// expected SaveDate is the day before, so day, month and year all change at once and an error in
// any of them shows.
void TestMainWindow::dateStamps()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    // The clock must be replaced before the form is constructed, as the stamps are read straight
    // afterwards without any further call.
    env.services.now = [] { return QDateTime(QDate(2025, 1, 1), QTime(0, 30)); };
    TForm1 form(env);
    QCOMPARE(form.chain()->state().TodayStamp, QStringLiteral("20250101"));
    QCOMPARE(form.chain()->state().SaveDate, QStringLiteral("20241231"));
}

// Follows one form through four changes of focus. The counter is cumulative: 1 after the first
// show, still 1 after a modal dialog and after the program lost the focus, 2 after the return from
// a non-modal window. The order of the sections therefore matters to the expected numbers.
void TestMainWindow::activation()
{
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    QCOMPARE(form.activationCount(), 0);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activationCount(), 1);

    // A modal dialog (as every message box is) that takes and gives back the focus: no activation.
    QDialog modal(&form);
    modal.setModal(true);
    modal.show();
    QVERIFY(QTest::qWaitForWindowActive(&modal));
    modal.hide();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Compared at once and not with a waiting macro: the count is right already before the step,
    // so waiting could not prove anything more.
    QCOMPARE(form.activationCount(), 1);

    // The program losing the focus to another program and getting it back: no activation.
    form.windowHandle()->requestActivate();
    // A test cannot bring another program to the front reliably, so the signals are emitted by
    // hand. A null focus window is what Qt reports when no window of the application has the
    // focus.
    emit qApp->focusWindowChanged(nullptr);
    emit qApp->focusWindowChanged(form.windowHandle());
    QCOMPARE(form.activationCount(), 1);

    // A non-modal window of the program, such as the progress dialog: activation on return.
    QWidget tool(&form, Qt::Window | Qt::WindowStaysOnTopHint);
    tool.resize(200, 100);
    tool.show();
    QVERIFY(QTest::qWaitForWindowActive(&tool));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activationCount(), 2);
}

void TestMainWindow::developerMode_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("visible");
    QTest::newRow("marker runs") << "kwz.exe" << true;
    // The directory part and the case of the letters must not matter when the running program is
    // compared with the marker.
    QTest::newRow("marker in capitals") << "C:\\Tools\\KWZ.EXE" << true;
    // This name ends in the marker without being equal to it, so a plain search for the ending
    // would wrongly match.
    QTest::newRow("other program") << "akwz.exe" << false;
}

// Feeds the form a made-up process list and calls FormActivate directly, so neither real processes
// nor a shown window are needed. The camera list has to be hidden in all rows, developer mode or
// not.
void TestMainWindow::developerMode()
{
    QFETCH(QString, process);
    QFETCH(bool, visible);
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    // The function object is called later by the form, so it captures the name by value. The
    // additional entry "init" makes sure that the marker is found when it is not the first in the
    // list.
    env.services.runningExecutables = [process] {
        return std::vector<std::string>{"init", process.toStdString()};
    };
    TForm1 form(env);
    form.FormActivate();
    for (QWidget *w : {static_cast<QWidget *>(form.Memo1), static_cast<QWidget *>(form.Memo2),
                       static_cast<QWidget *>(form.ListBox1),
                       static_cast<QWidget *>(form.AutoSave_AdvGlowButton)})
        QCOMPARE(!w->isHidden(), visible);
    // Url_view does not follow the developer switch: it is hidden after activation even in the
    // rows where the memos and the list box show.
    QVERIFY(form.Url_view->isHidden());
}

// Each row gives a stored rectangle and the one expected inside an area of 1024 x 740 with a
// minimum size of 790 x 600. The size is settled first, raised to the minimum or cut to the area;
// then the place is moved just far enough for the whole rectangle to lie inside.
void TestMainWindow::fitInto_data()
{
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("fitted");
    const QRect area(0, 0, 1024, 740); // 1024 x 768 less a panel at the bottom
    QTest::newRow("fits: exactly as stored") << QRect(10, 20, 900, 700) << QRect(10, 20, 900, 700);
    QTest::newRow("fills the area exactly") << area << area;
    // The height of 750 is cut to 740, which leaves 0 as the only possible top. The width of 1000
    // fits, but 50 + 1000 passes the right edge, so the left side moves to 1024 - 1000 = 24.
    QTest::newRow("design place: moved up") << QRect(50, 150, 1000, 750) << QRect(24, 0, 1000, 740);
    QTest::newRow("larger screen: shrunk") << QRect(100, 100, 1900, 1000) << area;
    QTest::newRow("off to the left and top") << QRect(-300, -40, 800, 600) << QRect(0, 0, 800, 600);
    // Only the axis that does not fit is changed: x becomes 1024 - 800 = 224, while y stays 100
    // because 100 + 600 is still within 740.
    QTest::newRow("on another screen's place")
        << QRect(1930, 100, 800, 600) << QRect(224, 100, 800, 600);
    // Zero and negative sizes are raised like any other small size. The place remains, since 10 +
    // 790 and 10 + 600 both lie inside the area.
    QTest::newRow("tiny: minimum") << QRect(10, 10, 1, -5) << QRect(10, 10, 790, 600);
    // The minimum size has to be applied before the move: with the stored size of 0 x 0 the corner
    // (900, 700) would seem to fit. With 790 x 600 it becomes 1024 - 790 = 234 and 740 - 600 =
    // 140.
    QTest::newRow("tiny at the edge: moved in")
        << QRect(900, 700, 0, 0) << QRect(234, 140, 790, 600);
    QTest::newRow("area below the minimum: its corner")
        << QRect(0, 300, 790, 900) << QRect(0, 0, 790, 740);
}

void TestMainWindow::fitInto()
{
    QFETCH(QRect, outer);
    QFETCH(QRect, fitted);
    QCOMPARE(placement::fitInto(outer, QRect(0, 0, 1024, 740), QSize(790, 600)), fitted);
}

// Each row is a pair of ini lines that is inserted into the settings file as it stands; in each,
// one of the two values is far below the minimum.
void TestMainWindow::tinyStoredSizeStillActivates_data()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("height -5") << "width=1000\r\nheight=-5";
    QTest::newRow("height 0") << "width=1000\r\nheight=0";
    QTest::newRow("height 1") << "width=1000\r\nheight=1";
    QTest::newRow("width 1") << "width=1\r\nheight=500";
}

// A stored size that is too small must neither keep the window from being activated nor survive in
// the settings. The test goes the whole way: ini file, constructor, show, close, ini file again.
void TestMainWindow::tinyStoredSizeStillActivates()
{
    QFETCH(QString, size);
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[IP_Cam]\r\nURL=127.0.0.1:1\r\nTop=10\r\nleft=10\r\n%1\r\n")
                  .arg(size)
                  .toLatin1());
    // Closing the file writes out its buffer; the form constructed on the next line must find the
    // complete text.
    ini.close();
    TForm1 form(testutils::sandboxEnv(dir.path()));
    // The size is already corrected after construction, before the window is shown.
    QVERIFY(form.width() >= form.minimumWidth());
    QVERIFY(form.height() >= form.minimumHeight());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activationCount(), 1);
    // The whole window shows: the last mode button and the status line lie inside it.
    for (QWidget *w : {static_cast<QWidget *>(form.ShowCam_AdvGlowButton),
                       static_cast<QWidget *>(form.statusBar())})
        QVERIFY2(form.rect().contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())),
                 qPrintable(w->objectName()));
    // Closing the window is what stores its size, so the file is read back after this call.
    form.close();
    // What is written back is a size at which the whole window shows.
    QSettings written(ini.fileName(), QSettings::IniFormat);
    QVERIFY(written.value(QStringLiteral("IP_Cam/height")).toInt() >= form.minimumHeight());
    QVERIFY(written.value(QStringLiteral("IP_Cam/width")).toInt() >= form.minimumWidth());
}

// Stores a rectangle, starts a form on it and compares the window's outer frame with the screen's
// available area. The frame counts, not the client area, so title bar and borders must fit as
// well.
void TestMainWindow::windowFitsItsScreen()
{
    QTemporaryDir dir;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Writes a complete new settings file on each call, replacing whatever a form closed earlier
    // has left there. The rectangle passed in is the outer one, frame included.
    auto store = [&](const QRect &outer) {
        QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral(
                "[IP_Cam]\r\nURL=127.0.0.1:1\r\nTop=%1\r\nleft=%2\r\nwidth=%3\r\nheight=%4\r\n")
                .arg(outer.top())
                .arg(outer.left())
                .arg(outer.width())
                .arg(outer.height())
                .toLatin1());
    };
    // Larger than the screen and partly off it: moved and shrunk, not below the minimum.
    store(QRect(50, area.height() / 4, area.width() + 200, area.height() + 150));
    {
        // The inner block ends this form before the second rectangle is stored. Otherwise its own
        // saving on close could overwrite the values meant for the next form.
        TForm1 form(testutils::sandboxEnv(dir.path()));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The window manager may place the frame some time after the window is exposed, so this
        // check is repeated until it holds or times out.
        QTRY_VERIFY(area.contains(form.frameGeometry()));
        QVERIFY(form.width() >= form.minimumWidth() && form.height() >= form.minimumHeight());
        QCOMPARE(form.frameGeometry().size(), area.size());
        QVERIFY(form.ShowCam_AdvGlowButton->isVisible());
        form.close();
    }
    // A place that fits is taken exactly as stored.
    const QRect fits(area.left() + 4, area.top() + 3, area.width() - 9, area.height() - 7);
    store(fits);
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry(), fits);
}

// A status bar that appeared only with the first message would push the buttons up, so their
// position is compared before and after one.
void TestMainWindow::statusBarFromTheStart()
{
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // findChild comes first because QMainWindow::statusBar() creates a bar when there is none;
    // asked alone, it would hide the absence of the bar.
    QVERIFY(form.findChild<QStatusBar *>() && form.statusBar()->isVisible());
    const int buttonsY = form.ShowCam_AdvGlowButton->mapTo(&form, QPoint(0, 0)).y();
    form.statusBar()->showMessage(QStringLiteral("Meldung"));
    QApplication::processEvents();
    QCOMPARE(form.ShowCam_AdvGlowButton->mapTo(&form, QPoint(0, 0)).y(), buttonsY);
}

// Produces a real failure by naming a style sheet resource that does not exist, then hands the
// error text to the form and looks for it in the status bar.
void TestMainWindow::styleFailureShown()
{
    QString error;
    QVERIFY(!applyStyleSheet(*qApp, QStringLiteral(":/styles/no-such.qss"), &error));
    QVERIFY(error.contains(QStringLiteral("Amethyst Kamri")));
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.ShowStyleFailure(error);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Messages of the status line come and go; the failure stays in view.
    form.statusBar()->showMessage(QStringLiteral("Bilder-Verzeichnis nicht gefunden"));
    auto *shown = form.statusBar()->findChild<QLabel *>(QStringLiteral("StyleFailure"));
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->text(), error);
}

void TestMainWindow::tabOrderFollowsReading_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("made whole") << false;
    QTest::newRow("first screen first") << true;
}

// Walks once round the window with the Tab key and compares the names met with the expected
// reading order, for both ways of building the form. Waiting for the activation matters for the
// second way, where part of the widgets is created only after the start.
void TestMainWindow::tabOrderFollowsReading()
{
    QFETCH(bool, shownFirst);
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()),
                shownFirst ? TForm1::Build::ShownFirst : TForm1::Build::Whole);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activationCount(), 1);
    // The focus often sits in an unnamed inner part, such as the editor of a composite control.
    // Going up to the nearest named parent gives the control's own name.
    auto named = [](QWidget *w) {
        for (; w; w = w->parentWidget())
            if (!w->objectName().isEmpty())
                return w->objectName();
        return QString();
    };
    form.HTMLCheckList1->setFocus(Qt::OtherFocusReason);
    QStringList visited{named(QApplication::focusWidget())};
    // Ends when the focus is back at the start. The limit of 40 leaves room above the 34 expected
    // names and stops the loop if the start is never reached. A control that needed two Tabs would
    // be listed twice and fail the comparison, so a single Tab must leave each time picker.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString now = named(QApplication::focusWidget());
        if (now == visited.first())
            break;
        visited << now;
    }
    // Hidden and disabled controls (camera list, developer widgets, "Download") are skipped.
    const QStringList expected{"HTMLCheckList1",
                               "AdvOfficeCheckBox1",
                               "Jpg_CheckBox",
                               "Video_checkbox",
                               "AdvTimePickerDropDown1",
                               "AdvTimePickerDropDown2",
                               "Step_AdvSpinEdit",
                               "AutoStart_CheckBox",
                               "Fini_AdvOfficeCheckBox",
                               "ClearAfter_AdvOfficeCheckBox",
                               "Clear_AdvSpinEdit",
                               "CatchUp_CheckBox",
                               "AllCameras_CheckBox",
                               "Connections_SpinEdit",
                               "Save_DirectoryEdit",
                               "IPURL_AdvEdit",
                               "User_AdvEdit",
                               "PW_AdvEdit",
                               "Show_AdvGlowButton",
                               "Convert_AdvGlowButton",
                               "ShowSD_AdvGlowButton",
                               "ShowCam_AdvGlowButton",
                               "EventsOnly_CheckBox",
                               "Sensitivity_Slider",
                               "DayTimeline",
                               "BitBtn1",
                               "NoVideos_AdvOfficeCheckBox",
                               "ImageEnMView1",
                               "PC_DirectoryEdit",
                               "ImageEnView1",
                               "Cont_CheckBox",
                               "Step_SpinEdit",
                               "Next_AdvGlowButton",
                               "Fini_AdvGlowButton"};
    QStringList focusable = expected;
    // Controls that cannot take the focus at all are dropped from the expectation. Where a control
    // hands the focus to a proxy, the proxy's policy is the one that counts.
    focusable.removeIf([&](const QString &n) {
        QWidget *w = form.findChild<QWidget *>(n);
        return (w->focusProxy() ? w->focusProxy() : w)->focusPolicy() == Qt::NoFocus;
    });
    QCOMPARE(visited, focusable);
}

// Builds one form whole as the reference and a second one in stages from the same environment. The
// checks before show() prove that the late widgets are missing at first, those after the
// activation that they were added with the right parent, place and content.
void TestMainWindow::firstScreenThenTheRest()
{
    // The program's own start: what the first screen does not show follows once the event loop
    // runs, and the window is then the same as one made whole.
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    {
        // The block closes the file before a form reads it; the settings below are scoped for the
        // same reason, as QSettings writes its changes out at the latest when it is destroyed.
        QFile list(env.cameraListPath);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("Cam Url/IP,User,PW\r\n127.0.0.1:1,admin,\r\n127.0.0.1:2,gast,\r\n");
    }
    QDir(dir.path()).mkpath(QStringLiteral("bilder"));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("bilder/a.jpg")), "JPG"));
    {
        QSettings ini(env.settingsPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("IP_Cam/PCDir"), dir.filePath(QStringLiteral("bilder")));
    }
    TForm1 whole(env);
    const int rows = whole.Url_view->rowCount();
    QCOMPARE(rows, 3); // the heading and two cameras
    whole.close();

    TForm1 form(env, TForm1::Build::ShownFirst);
    // These pointers are null until the second stage, so code that runs during the start must not
    // use them unchecked.
    QVERIFY(!form.WebBrowser1 && !form.WebBrowser2 && !form.Url_view && !form.Memo1);
    QCOMPARE(form.ImageEnMView1->count(), 0); // the strip fills once the window is active
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.activationCount(), 1);
    QVERIFY(form.WebBrowser1 && form.WebBrowser2 && form.Memo1 && form.Memo2 && form.ListBox1);
    QCOMPARE(form.WebBrowser1->parentWidget(), form.Panel1);
    QCOMPARE(form.WebBrowser2->parentWidget(), form.AdvPanel1);
    // Placed for the panel's present size: the listing below the timeline, the folder list in
    // the bottom left corner.
    const QSize panel = form.Panel1->size();
    // The listing gives up the top 46 pixels of the panel. The folder list is 269 x 250 and
    // touches the bottom, so in a panel 544 high its top would be at 294.
    QCOMPARE(form.WebBrowser1->geometry(), QRect(0, 46, panel.width(), panel.height() - 46));
    QCOMPARE(form.Memo2->geometry(), QRect(0, panel.height() - 250, 269, 250));
    QCOMPARE(form.WebBrowser2->geometry(), QRect(QPoint(), form.AdvPanel1->size()));
    QCOMPARE(form.Url_view->rowCount(), rows);
    // Widgets created late must come up hidden, just as if they had been there from the start.
    QVERIFY(form.Url_view->isHidden() && form.Memo1->isHidden() && form.ListBox1->isHidden());
    QCOMPARE(form.ImageEnMView1->count(), 1);
    QVERIFY(!form.BitBtn1->icon().isNull());
    form.close();
}

void TestMainWindow::timePickerTakesTypedTime_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QTime>("time");
    QTest::newRow("von 10:00") << "AdvTimePickerDropDown1"
                               << "10:00" << QTime(10, 0);
    QTest::newRow("von 7:30") << "AdvTimePickerDropDown1"
                              << "07:30" << QTime(7, 30);
    QTest::newRow("bis 23:59") << "AdvTimePickerDropDown2"
                               << "23:59" << QTime(23, 59);
}

// Types a time as a user would, with real key events, and checks that leaving the field takes it
// over.
void TestMainWindow::timePickerTakesTypedTime()
{
    QFETCH(QString, picker);
    QFETCH(QString, typed);
    QFETCH(QTime, time);
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *edit = form.findChild<QTimeEdit *>(picker);
    // A starting value that differs from every row, so that ignored input cannot pass by chance.
    edit->setTime(QTime(1, 0));
    edit->setFocus(Qt::TabFocusReason);
    // With everything selected the typed text replaces the old time from its first digit on.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Tab); // leaves the picker, which commits the text
    QCOMPARE(edit->time(), time);
    QVERIFY(!edit->hasFocus());
}

// The two panels lie over the upper part of the selection list, so the first entry has to begin
// below them.
void TestMainWindow::listItemsClearOfOverlay()
{
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.HTMLCheckList1->Add(QStringLiteral("/sd/20261217/images000/A26121708000000.jpg"));
    // The row's rectangle is given in viewport coordinates. It is mapped from the viewport, not
    // from the list widget, as the two can be offset by frame and margins.
    const QRect item = form.HTMLCheckList1->visualRowRect(0);
    const QPoint itemTop = form.HTMLCheckList1->viewport()->mapTo(&form, item.topLeft());
    for (QWidget *over :
         {static_cast<QWidget *>(form.Panel2), static_cast<QWidget *>(form.Panel4)}) {
        // The point at y = height is the first pixel row below the panel, so an entry starting
        // exactly there is already clear of it.
        const int bottom = over->mapTo(&form, QPoint(0, over->height())).y();
        QVERIFY2(itemTop.y() >= bottom, qPrintable(over->objectName()));
    }
}

void TestMainWindow::noControlCutOrCovered_data()
{
    QTest::addColumn<bool>("minimum");
    QTest::newRow("design size") << false;
    QTest::newRow("minimum size") << true;
}

// With the machine's fonts (DejaVu in place of Arial here) every caption shows whole and no
// control lies over another, except where the window puts one over the selection list.
void TestMainWindow::noControlCutOrCovered()
{
    // Collects the visible controls, then looks for three kinds of fault: outside the window,
    // caption wider than the control, and two controls overlapping. Faults are gathered in a list
    // and reported together at the end, so one run shows them all.
    QFETCH(bool, minimum);
    QString error;
    QVERIFY2(applyAmethystKamri(*qApp, &error), qPrintable(error));
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.resize(minimum ? form.minimumSize() : QSize(1000, 750));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FormActivate(); // hides the developer widgets
    // Must follow FormActivate, which hides the camera list. It is shown here so that its place is
    // checked too.
    form.Url_view->show();
    QApplication::processEvents();

    QList<QWidget *> controls;
    for (QWidget *w : form.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&form))
            continue;
        bool inner = false; // a part of a composite control
        // Editors, buttons and viewports inside a composite lie over their parent by design and
        // would be reported as overlaps. Only the outermost control is kept; the form itself ends
        // the search.
        for (QWidget *p = w->parentWidget(); p && p != &form; p = p->parentWidget())
            inner |= qobject_cast<QAbstractItemView *>(p) || qobject_cast<QAbstractSpinBox *>(p) ||
                     qobject_cast<QStatusBar *>(p) || qobject_cast<DirectoryEdit *>(p);
        if (!inner && (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                       qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                       qobject_cast<QAbstractItemView *>(w) || qobject_cast<DirectoryEdit *>(w) ||
                       qobject_cast<QStatusBar *>(w)))
            controls << w;
    }
    auto rect = [&](QWidget *w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
    auto name = [](QWidget *w) {
        for (; w; w = w->parentWidget())
            if (!w->objectName().isEmpty())
                return w->objectName();
        return QString();
    };
    const QRect client = rect(form.centralWidget());
    QStringList faults;
    for (QWidget *w : controls) {
        // The status bar belongs to the main window and lies below the central widget, so it is
        // exempt from this check.
        if (!client.contains(rect(w)) && w != form.statusBar())
            faults << name(w) + " leaves the window";
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) {
            // The size hint covers caption, icon and padding in the current font and style. A hint
            // of 96 in a control 90 wide means that 6 pixels are lacking.
            if (w->sizeHint().width() > w->width())
                faults << QStringLiteral("%1 (%2) cut: %3 < %4")
                              .arg(name(w), w->property("text").toString())
                              .arg(w->width())
                              .arg(w->sizeHint().width());
        }
    }
    const QSet<QString> overList{"Url_view", "GradientLabel1", "AdvOfficeCheckBox1"};
    for (QWidget *a : controls)
        for (QWidget *b : controls) {
            // Comparing the addresses takes each pair once and leaves out a control paired with
            // itself. Parent and child overlap by nature and are skipped as well.
            if (a >= b || a->isAncestorOf(b) || b->isAncestorOf(a) || !rect(a).intersects(rect(b)))
                continue;
            const QString na = name(a), nb = name(b);
            if ((na == "HTMLCheckList1" && overList.contains(nb)) ||
                (nb == "HTMLCheckList1" && overList.contains(na)))
                continue;
            // Comparing sets makes the exception independent of which of the two comes first in
            // the pair.
            if (QSet<QString>{na, nb} ==
                QSet<QString>{"ClearAfter_AdvOfficeCheckBox", "Clear_AdvSpinEdit"})
                continue; // checked below
            faults << QStringLiteral("%1 and %2 overlap").arg(na, nb);
        }

    // The retention days sit in the blanks of their check box's caption.
    QStyleOptionButton opt;
    // The style is asked where the caption begins behind the check mark, because that offset
    // changes with style and font.
    opt.initFrom(form.ClearAfter_AdvOfficeCheckBox);
    const QRect text = form.ClearAfter_AdvOfficeCheckBox->style()->subElementRect(
        QStyle::SE_CheckBoxContents, &opt, form.ClearAfter_AdvOfficeCheckBox);
    const QFontMetrics fm(form.ClearAfter_AdvOfficeCheckBox->font());
    const int textLeft = form.ClearAfter_AdvOfficeCheckBox->x() + text.left();
    const int gapStart = textLeft + fm.horizontalAdvance(QStringLiteral("Dateien älter"));
    const int gapEnd =
        textLeft + fm.horizontalAdvance(QStringLiteral("Dateien älter                "));
    // Both positions are relative to the parent, so the two controls must share one.
    // QRect::right() is the last pixel inside. With the text at 100, "Dateien älter" 80 wide and
    // 140 with the blanks, the gap runs from 180 to 240: the field may start at 182 and end at
    // 239.
    if (form.Clear_AdvSpinEdit->x() < gapStart + 2 ||
        form.Clear_AdvSpinEdit->geometry().right() >= gapEnd)
        faults << QStringLiteral("Clear_AdvSpinEdit at %1..%2 outside the blanks %3..%4")
                      .arg(form.Clear_AdvSpinEdit->x())
                      .arg(form.Clear_AdvSpinEdit->geometry().right())
                      .arg(gapStart)
                      .arg(gapEnd);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

// Applies the style itself and does not rely on the test before it, so the picture is the same
// when this function is run alone.
void TestMainWindow::screenshot()
{
    QString error;
    QVERIFY2(applyAmethystKamri(*qApp, &error), qPrintable(error));
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    form.resize(1000, 750);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString path = testutils::buildDir() + QStringLiteral("/screenshots/mainwindow.png");
    // Saving an image does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(form.grab().save(path));
}

// Generates main() with the QApplication that qApp refers to. The moc output is included below it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
