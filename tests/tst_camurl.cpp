// The camera URL with encoded credentials, the one origin rule, and the test for an already
// running browser.
#include "core/camurl.h"
#include "core/processlist.h"

#include <QTest>
#include <QUrl>

class TestCamUrl final : public QObject
{
    Q_OBJECT
  private slots:
    void compose_data();
    void compose();
    void browserRunning_data();
    void browserRunning();
    void origin_data();
    void origin();
};

void TestCamUrl::compose_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host"); // what a browser would connect to; empty: not checked

    QTest::newRow("plain") << "127.0.0.1"
                           << "admin"
                           << "secret"
                           << "http://admin:secret@127.0.0.1"
                           << "127.0.0.1";
    QTest::newRow("port") << "127.0.0.1:81"
                          << "admin"
                          << "secret"
                          << "http://admin:secret@127.0.0.1:81"
                          << "127.0.0.1";
    QTest::newRow("http") << "http://127.0.0.1"
                          << "admin"
                          << "secret"
                          << "http://admin:secret@127.0.0.1"
                          << "127.0.0.1";
    QTest::newRow("HTTP keeps its capitals") << "HTTP://127.0.0.1"
                                             << "admin"
                                             << "secret"
                                             << "HTTP://admin:secret@127.0.0.1"
                                             << "127.0.0.1";
    QTest::newRow("HtTp") << "HtTp://Cam.Local:81"
                          << "admin"
                          << "secret"
                          << "HtTp://admin:secret@Cam.Local:81"
                          << "cam.local";
    QTest::newRow("https") << "https://localhost:8443"
                           << "admin"
                           << "secret"
                           << "https://admin:secret@localhost:8443"
                           << "localhost";
    QTest::newRow("HTTPS") << "HTTPS://localhost"
                           << "admin"
                           << "secret"
                           << "HTTPS://admin:secret@localhost"
                           << "localhost";
    QTest::newRow("empty credentials") << "127.0.0.1"
                                       << ""
                                       << ""
                                       << "http://:@127.0.0.1"
                                       << "127.0.0.1";
    QTest::newRow("empty address") << ""
                                   << "admin"
                                   << "secret"
                                   << "http://admin:secret@"
                                   << "";
    QTest::newRow("@ : / in the password") << "127.0.0.1"
                                           << "admin"
                                           << "p@evil.example:9/x"
                                           << "http://admin:p%40evil.example%3A9%2Fx@127.0.0.1"
                                           << "127.0.0.1";
    QTest::newRow(": in the user") << "127.0.0.1"
                                   << "ad:min"
                                   << "pw"
                                   << "http://ad%3Amin:pw@127.0.0.1"
                                   << "127.0.0.1";
    QTest::newRow("umlaut") << "127.0.0.1"
                            << "admin"
                            << "pä"
                            << "http://admin:p%C3%A4@127.0.0.1"
                            << "127.0.0.1";
}

void TestCamUrl::compose()
{
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, url);
    QFETCH(QString, host);
    const QString composed = composeCamUrl(address, user, password);
    QCOMPARE(composed, url);
    if (!host.isEmpty()) {
        const QUrl parsed(composed, QUrl::StrictMode);
        QVERIFY(parsed.isValid());
        QCOMPARE(parsed.host(), host);
        QCOMPARE(parsed.userName(), user);
        QCOMPARE(parsed.password(), password);
    }
}

void TestCamUrl::browserRunning_data()
{
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<bool>("running");

    QTest::newRow("none") << QStringList{"bash", "QvConverter.exe"} << false;
    QTest::newRow("chrome.exe") << QStringList{"explorer.exe", "chrome.exe"} << true;
    QTest::newRow("msedge.exe") << QStringList{"msedge.exe"} << true;
    QTest::newRow("two chrome, one firefox")
        << QStringList{"chrome.exe", "chrome.exe", "firefox.exe"} << true;
    QTest::newRow("Chrome.exe: letter case counts") << QStringList{"Chrome.exe"} << false;
    QTest::newRow("listed but not equal") << QStringList{"chrome.exe.bak", "firefox.old"} << false;
    QTest::newRow("linux firefox") << QStringList{"bash", "firefox"} << true;
    QTest::newRow("linux firefox-esr") << QStringList{"firefox-esr"} << true;
    QTest::newRow("linux google-chrome by path")
        << QStringList{"/opt/google/chrome/chrome"} << true;
    QTest::newRow("linux chromium") << QStringList{"chromium"} << true;
    QTest::newRow("linux microsoft-edge") << QStringList{"microsoft-edge"} << true;
    QTest::newRow("linux Firefox: letter case counts") << QStringList{"Firefox"} << false;
    QTest::newRow("linux firefox-bin") << QStringList{"firefox-bin"} << false;
}

void TestCamUrl::browserRunning()
{
    QFETCH(QStringList, executables);
    QFETCH(bool, running);
    std::vector<std::string> exes;
    for (const QString &e : executables)
        exes.push_back(e.toStdString());
    QCOMPARE(::browserRunning(ListToolProcesses(exes), exes), running);
}

void TestCamUrl::origin_data()
{
    // sameOrigin: scheme, host in any case, port with the scheme's default; cameraFile: the
    // guard a file URL from a listing passes before it is asked for with the credentials.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<bool>("cameraFile");
    const QString cam = QStringLiteral("http://admin:pw@127.0.0.1:8080");
    QTest::newRow("the camera's own") << "http://127.0.0.1:8080/sd/a.jpg" << cam << true << true;
    QTest::newRow("scheme and host in capitals") << "HTTP://CAM.example:8080/sd/a.jpg"
                                                 << "http://u:p@cam.EXAMPLE:8080" << true << true;
    QTest::newRow("default port named") << "http://cam:80/a.jpg"
                                        << "http://u:p@cam" << true << true;
    QTest::newRow("default port left out") << "http://127.0.0.1/sd/a.jpg"
                                           << "http://127.0.0.1:80" << true << true;
    QTest::newRow("not the camera's port") << "http://127.0.0.1/sd/a.jpg" << cam << false << false;
    QTest::newRow("other port") << "http://127.0.0.1:8081/sd/a.jpg" << cam << false << false;
    QTest::newRow("other host") << "http://127.0.0.2:8080/sd/a.jpg" << cam << false << false;
    QTest::newRow("https default port") << "https://cam/a.jpg"
                                        << "https://cam:443" << true << true;
    QTest::newRow("https against http")
        << "https://127.0.0.1:8080/sd/a.jpg" << cam << false << false;
    QTest::newRow("https on port 80 against http") << "https://cam:80/a.jpg"
                                                   << "http://cam" << false << false;
    QTest::newRow("camera address as user information")
        << "http://127.0.0.1:8080@127.000.000.001:9/a.jpg" << cam << false << false;
    QTest::newRow("user information of the camera's origin")
        << "http://x:y@127.0.0.1:8080/sd/a.jpg" << cam << true << false;
    QTest::newRow("empty user information")
        << "http://@127.0.0.1:8080/a.jpg" << cam << true << false;
    QTest::newRow("file") << "file:///etc/passwd" << cam << false << false;
    QTest::newRow("address glued to a full link")
        << "127.0.0.1:8080http://127.0.0.2:8080/a.jpg" << cam << false << false;
    QTest::newRow("no camera") << "http://127.0.0.1:8080/sd/a.jpg" << QString() << false << false;
}

void TestCamUrl::origin()
{
    QFETCH(QString, url);
    QFETCH(QString, camera);
    QFETCH(bool, sameOrigin);
    QFETCH(bool, cameraFile);
    QCOMPARE(camurl::sameOrigin(QUrl(url), QUrl(camera)), sameOrigin);
    QCOMPARE(camurl::sameOrigin(QUrl(camera), QUrl(url)), sameOrigin);
    QCOMPARE(camurl::isCameraFileUrl(QUrl(url), QUrl(camera)), cameraFile);
}

QTEST_GUILESS_MAIN(TestCamUrl)
#include "tst_camurl.moc"
