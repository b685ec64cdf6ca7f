// "Show Cam": the live view opened through a fake shell, with a fake process list.
#include "app/cameragrid.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "camera/webcopy.h"
#include "core/crawlchain.h"
#include "core/liveview.h"
#include "core/processlist.h"
#include "testutils.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace
{

const char kQuestion[] = "Kamera Ansicht im Browser ist evtl. schon geöffnet ! Nochmal öffnen ?";

QStringList g_logged;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_logged << text;
}

} // namespace

class TestShowCam final : public QObject
{
    Q_OBJECT
  private slots:
    void init() { Messages::setTestMode(true); }
    void showCam_data();
    void showCam();
    void liveViewPage_data();
    void liveViewPage();
    void pagesLeftBehindAreRemoved();
    void privateFolderWithoutRuntimeFolder_data();
    void privateFolderWithoutRuntimeFolder();
    void redirectPage_data();
    void redirectPage();
};

void TestShowCam::showCam_data()
{
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<int>("answer"); // queued answer; 0: none
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");

    const QStringList twoChromeOneFirefox{"explorer.exe", "chrome.exe", "chrome.exe",
                                          "firefox.exe"};
    QTest::newRow("two chrome, one firefox: No")
        << twoChromeOneFirefox << int(QMessageBox::No) << true << false;
    QTest::newRow("two chrome, one firefox: Yes")
        << twoChromeOneFirefox << int(QMessageBox::Yes) << true << true;
    QTest::newRow("default answer opens") << QStringList{"msedge.exe"} << 0 << true << true;
    QTest::newRow("Chrome.exe: no question") << QStringList{"Chrome.exe"} << 0 << false << true;
    QTest::newRow("no browser") << QStringList{"QvConverter.exe", "bash"} << 0 << false << true;
    QTest::newRow("process list unavailable") << QStringList{} << 0 << false << true;
    QTest::newRow("linux firefox: No")
        << QStringList{"bash", "firefox"} << int(QMessageBox::No) << true << false;
}

void TestShowCam::showCam()
{
    QFETCH(QStringList, executables);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<std::string> exes;
    for (const QString &e : executables)
        exes.push_back(e.toStdString());
    QStringList shellTargets;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.runningExecutables = [&] { return exes; };
    env.services.shellOpen = [&](const QString &target, platform::ShowMode mode) {
        if (mode == platform::ShowMode::Normal)
            shellTargets << target;
        return true; // never a real browser
    };
    env.services.startProgram = [](const QString &, const QString &, platform::ShowMode) {
        return false;
    };
    env.services.now = [] { return QDateTime(QDate(2026, 12, 18), QTime(10, 0)); };
    env.services.liveViewAsPage = false; // as on Windows: the shell gets the URL

    TForm1 w(env);
    w.IPURL_AdvEdit->setText("127.0.0.1:8081");
    w.User_AdvEdit->setText("admin");
    w.PW_AdvEdit->setText("s3cr@t:x");
    {
        const QSignalBlocker quiet(w.Cont_CheckBox);
        w.Cont_CheckBox->setChecked(true);
    }
    w.Cont_Timer->start();
    w.Url_view->show();
    if (answer)
        Messages::queueAnswer(QMessageBox::StandardButton(answer));

    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    w.ShowCam_AdvGlowButtonClick(w.ShowCam_AdvGlowButton);
    qInstallMessageHandler(previous);

    QCOMPARE(Messages::shown(), asked ? QStringList{kQuestion} : QStringList{});
    QCOMPARE(shellTargets,
             opened ? QStringList{"http://admin:s3cr%40t%3Ax@127.0.0.1:8081"} : QStringList{});
    // Whatever the answer: the URL composed, the camera recorded, live-view mode.
    QCOMPARE(w.chain()->state().CamUrl, QString("http://admin:s3cr%40t%3Ax@127.0.0.1:8081"));
    QCOMPARE(w.Url_view->cell(1, 0), QString("127.0.0.1:8081"));
    QCOMPARE(w.Url_view->cell(1, 2), QString("s3cr@t:x"));
    QCOMPARE(w.Url_view->rowCount(), 3);
    QVERIFY(w.chain()->state().LiveView);
    QVERIFY(w.Url_view->isHidden());
    QVERIFY(!w.AdvPanel1->isHidden());
    QVERIFY(w.Panel1->isHidden());
    QVERIFY(w.ImageEnMView1->isHidden());
    QVERIFY(w.ImageEnView1->isHidden());
    QVERIFY(w.Next_Panel->isHidden());
    QVERIFY(!w.Cont_Timer->isActive());
    QVERIFY(!w.Cont_CheckBox->isChecked());
    QCOMPARE(w.WebCopy1->ProxyUserID, QString("admin"));
    QCOMPARE(w.WebCopy1->ProxyPassword, QString("s3cr@t:x"));

    QStringList listed;
    for (int i = 0; i < w.ListBox1->count(); ++i)
        listed << w.ListBox1->item(i)->text();
    QCOMPARE(listed, ListToolProcesses(exes));
    for (const QString &line : g_logged)
        QVERIFY2(!line.contains("s3cr"), qPrintable(line));
}

void TestShowCam::liveViewPage_data()
{
    QTest::addColumn<bool>("browserFound");
    QTest::newRow("browser opens the page") << true;
    QTest::newRow("no browser") << false;
}

// On Linux the browser gets a page only the user can read, which sends it on to the camera: the
// password stands in no command line. The page goes away shortly after.
void TestShowCam::liveViewPage()
{
    QFETCH(bool, browserFound);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList targets;
    QByteArray pageAtOpen;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.runtimeDir = dir.filePath("run");
    QVERIFY(QDir().mkpath(env.runtimeDir));
    env.services.liveViewAsPage = true;
    env.services.shellOpen = [&](const QString &target, platform::ShowMode) {
        targets << target;
        QFile page(target);
        if (page.open(QIODevice::ReadOnly))
            pageAtOpen = page.readAll();
        return browserFound; // never a real browser
    };
    env.liveViewPageLifetimeMs = 100;
    TForm1 w(env);
    w.IPURL_AdvEdit->setText("127.0.0.1:8081");
    w.User_AdvEdit->setText("admin");
    w.PW_AdvEdit->setText("s3cr@t:x");
    w.ShowCam_AdvGlowButtonClick(w.ShowCam_AdvGlowButton);

    QCOMPARE(targets.size(), 1);
    const QString page = targets.first();
    QVERIFY(!page.contains("s3cr")); // the command line holds the page's name only
    QCOMPARE(QFileInfo(page).absolutePath(), QDir(env.runtimeDir).absolutePath());
    QVERIFY(page.endsWith(".html"));
    QCOMPARE(pageAtOpen, liveview::redirectPage("http://admin:s3cr%40t%3Ax@127.0.0.1:8081"));
    if (!browserFound) {
        QCOMPARE(
            w.statusBar()->currentMessage(),
            QString("Kein Browser gefunden: die Kamera-Ansicht konnte nicht geöffnet werden."));
        QVERIFY(!QFile::exists(page));
        return;
    }
    QCOMPARE(QFile(page).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(w.statusBar()->currentMessage().isEmpty());

    // xdg-open reports afterwards that it found no browser: the status line says so.
    (*env.services.openFailedLater)(page);
    QCOMPARE(w.statusBar()->currentMessage(),
             QString("Kein Browser gefunden: die Kamera-Ansicht konnte nicht geöffnet werden."));
    QTRY_VERIFY(!QFile::exists(page));
}

// A page that a crashed run left behind goes at the next start and at the next live view; a
// page of a live view that is still opening stays.
void TestShowCam::pagesLeftBehindAreRemoved()
{
    QTemporaryDir dir;
    auto make = [&](const QString &name, qint64 ageMs) {
        QFile f(QDir(dir.filePath("run")).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs),
                      QFileDevice::FileModificationTime);
    };
    QVERIFY(QDir().mkpath(dir.filePath("run")));
    const auto exists = [&](const QString &name) {
        return QFile::exists(QDir(dir.filePath("run")).filePath(name));
    };
    make("camviewer-live-old123.html", liveview::kPageLifetimeMs * 3);
    make("camviewer-live-new456.html", 0);
    make("other.html", liveview::kPageLifetimeMs * 3);
    {
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.runtimeDir = dir.filePath("run");
        env.services.liveViewAsPage = true;
        TForm1 w(env);
        QVERIFY(!exists("camviewer-live-old123.html"));
        QVERIFY(exists("camviewer-live-new456.html"));
        QVERIFY(exists("other.html"));
    }
    make("camviewer-live-old789.html", liveview::kPageLifetimeMs * 3);
    QString error;
    const QString page =
        liveview::writePrivatePage(dir.filePath("run"), "http://u:p@127.0.0.1:1", &error);
    QVERIFY2(!page.isEmpty(), qPrintable(error));
    QVERIFY(!exists("camviewer-live-old789.html"));
    QVERIFY(exists("camviewer-live-new456.html"));
    QVERIFY(liveview::writePrivatePage(dir.filePath("missing"), "http://u:p@127.0.0.1:1", &error)
                .isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestShowCam::privateFolderWithoutRuntimeFolder_data()
{
    QTest::addColumn<QString>("runtime");       // "exists", "missing" or "" (not set)
    QTest::addColumn<bool>("openFolderBefore"); // "live" there already, mode 0755
    QTest::newRow("runtime folder") << "exists" << false;
    QTest::newRow("none: a new private folder") << "" << false;
    QTest::newRow("none: an open folder made private") << "" << true;
    QTest::newRow("runtime folder named but missing") << "missing" << false;
}

// Without a runtime folder the page goes to a folder of the user's own, never to one that other
// users share.
void TestShowCam::privateFolderWithoutRuntimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, openFolderBefore);
    QTemporaryDir dir;
    const QString runtimeDir = runtime.isEmpty() ? QString() : dir.filePath("run");
    const QString data = dir.filePath("data/camviewer");
    if (runtime == "exists")
        QVERIFY(QDir().mkpath(runtimeDir));
    if (openFolderBefore) {
        QVERIFY(QDir().mkpath(data + "/live"));
        QVERIFY(QFile::setPermissions(data + "/live", QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadGroup |
                                                          QFile::ExeGroup | QFile::ReadOther |
                                                          QFile::ExeOther));
    }
    const QString folder = liveview::privateFolder(runtimeDir, data);
    if (runtime == "exists") {
        QCOMPARE(folder, runtimeDir);
        return;
    }
    QCOMPARE(folder, data + "/live");
    QCOMPARE(QFile(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString error;
    QVERIFY2(!liveview::writePrivatePage(folder, "http://u:p@127.0.0.1:1", &error).isEmpty(),
             qPrintable(error));
}

void TestShowCam::redirectPage_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "http://admin:pw@127.0.0.1:8081";
    QTest::newRow("markup and quotes in the password")
        << "http://admin:%22%3E%3Cscript%3E'\"<b>&amp;@127.0.0.1";
    QTest::newRow("umlauts") << "http://b%C3%A4r:pw@cam.example:81";
}

void TestShowCam::redirectPage()
{
    QFETCH(QString, url);
    const QByteArray page = liveview::redirectPage(url);
    // The script's string is the URL fully percent-encoded: nothing in it can end the string.
    const int at = page.indexOf("decodeURIComponent(\"") + 20;
    const QByteArray encoded = page.mid(at, page.indexOf('"', at) - at);
    QCOMPARE(QUrl::fromPercentEncoding(encoded), url);
    QVERIFY(!encoded.contains('<') && !encoded.contains('\'') && !encoded.contains('\\'));
    // The refresh carries the URL escaped for its attribute.
    QVERIFY(page.contains("url=" + url.toHtmlEscaped().toUtf8() + "\""));
    QCOMPARE(page.count("<script"), 1);
}

QTEST_MAIN(TestShowCam)
#include "tst_showcam.moc"
