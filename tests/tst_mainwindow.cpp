// The main window: every control in place with its texts, the initial state, the activation
// rules and a screenshot of the window at start.
#include "testutils.h"

#include "app/cameragrid.h"
#include "app/controls.h"
#include "app/style.h"
#include "app/tform1.h"
#include "camera/checklist.h"
#include "media/pictureview.h"
#include "media/thumbnailview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Messages::setTestMode(true); }
    void controls_data();
    void controls();
    void initialState();
    void dateStamps();
    void activation();
    void developerMode_data();
    void developerMode();
    void filesLocation();
    void screenshot();
};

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
    QVERIFY(!installed.settingsPath.startsWith(dir.path()));
    QVERIFY(installed.settingsPath.endsWith(QStringLiteral("/camviewer.ini")));
    QCOMPARE(QFileInfo(installed.cameraListPath).absolutePath(),
             QFileInfo(installed.settingsPath).absolutePath());
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabled");

    auto row = [](const char *name, const QString &caption, const QString &hint, bool enabled = true) {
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
    for (const char *name : {"Panel1", "WebBrowser1", "Memo2", "AdvPanel1", "WebBrowser2",
                             "ImageEnMView1", "ImageEnView1", "Next_Panel", "Memo1", "ListBox1",
                             "Panel2", "Panel4"})
        row(name, "", "");
}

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

void TestMainWindow::initialState()
{
    QTemporaryDir dir;
    TForm1 form(testutils::sandboxEnv(dir.path()));
    for (const char *timer : {"Timer1", "Timer2", "AutoStart_Timer", "Cont_Timer"}) {
        auto *t = form.findChild<QTimer *>(QString::fromLatin1(timer));
        QVERIFY2(t && !t->isActive(), timer);
    }
    QCOMPARE(form.Timer1->interval(), 500);
    QCOMPARE(form.Timer2->interval(), 1000);
    QCOMPARE(form.AutoStart_Timer->interval(), 500);
    QCOMPARE(form.Cont_Timer->interval(), 3000);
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
    QVERIFY(!form.state().AutoDownload);
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(0));

    // The left area grows with the window; the right column keeps to the right edge.
    form.resize(1000, 750);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QWidget *client = form.centralWidget();
    QCOMPARE(form.LeftArea->width(), 544 + client->width() - 884);
    QCOMPARE(form.LeftArea->height(), 544 + client->height() - 560);
    const QPoint list = form.HTMLCheckList1->mapTo(client, QPoint(0, 0));
    QCOMPARE(client->width() - list.x(), 884 - 558);
    QCOMPARE(list.y(), 8);
    const QPoint showCam = form.ShowCam_AdvGlowButton->mapTo(client, QPoint(0, 0));
    QVERIFY(showCam.x() > form.ShowSD_AdvGlowButton->mapTo(client, QPoint(0, 0)).x());
    QCOMPARE(client->height() - showCam.y() - form.ShowCam_AdvGlowButton->height(), 8);
}

void TestMainWindow::dateStamps()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.now = [] { return QDateTime(QDate(2025, 1, 1), QTime(0, 30)); };
    TForm1 form(env);
    QCOMPARE(form.state().TodayStamp, QStringLiteral("20250101"));
    QCOMPARE(form.state().SaveDate, QStringLiteral("20241231"));
}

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
    QCOMPARE(form.activationCount(), 1);

    // The program losing the focus to another program and getting it back: no activation.
    form.windowHandle()->requestActivate();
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
    QTest::newRow("marker in capitals") << "C:\\Tools\\KWZ.EXE" << true;
    QTest::newRow("other program") << "akwz.exe" << false;
}

void TestMainWindow::developerMode()
{
    QFETCH(QString, process);
    QFETCH(bool, visible);
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.runningExecutables = [process] {
        return std::vector<std::string>{"init", process.toStdString()};
    };
    TForm1 form(env);
    form.FormActivate();
    for (QWidget *w : {static_cast<QWidget *>(form.Memo1), static_cast<QWidget *>(form.Memo2),
                       static_cast<QWidget *>(form.ListBox1),
                       static_cast<QWidget *>(form.AutoSave_AdvGlowButton)})
        QCOMPARE(!w->isHidden(), visible);
    QVERIFY(form.Url_view->isHidden());
}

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
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(form.grab().save(path));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
