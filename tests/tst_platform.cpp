// The Linux platform layer against the live system: /proc, a private X server, the key file,
// programs started without a shell.
#include "core/MyTools.h"
#include "platform/endrequests.h"
#include "platform/mappedfile.h"
#include "platform/pendingfile.h"
#include "platform/processes.h"
#include "platform/protect.h"
#include "platform/regularfile.h"
#include "platform/requestslot.h"
#include "platform/shell.h"
#include "platform/windows.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <semaphore>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace
{

bool contains(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

QString keyFile(const QString &dataHome)
{
    return dataHome + "/camviewer/protect.key";
}

// A child process whose executable file is a copy of sleep under the given name.
std::unique_ptr<QProcess> startAs(const QString &path)
{
    if (!QFile::copy(QStandardPaths::findExecutable("sleep"), path))
        return nullptr;
    auto p = std::make_unique<QProcess>();
    p->start(path, {"30"});
    if (!p->waitForStarted())
        return nullptr;
    return p;
}

void stop(QProcess &p)
{
    p.kill();
    p.waitForFinished();
}

} // namespace

class TestPlatform final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void endRequestIsPassedOnOnce();
    void endRequestWaitsForAFunction();

    void namesNotInUtf8();
    void trashedNamesComeBack_data();
    void trashedNamesComeBack();

    void processNames_data();
    void processNames();
    void deletedExecutableKeepsItsName();
    void wineProgramNamedByItsExe_data();
    void wineProgramNamedByItsExe();
    void processesInPidOrder();
    void nameRule_data();
    void nameRule();

    void protectRoundTrip_data();
    void protectRoundTrip();
    void protectKeyFileIsPrivate();
    void protectFreshNonce();
    void unprotectRejects_data();
    void unprotectRejects();
    void keyFileOthersMayReadIsRefused_data();
    void keyFileOthersMayReadIsRefused();
    void anotherUsersKeyFails();

    void windowsWithoutDisplay_data();
    void windowsWithoutDisplay();
    void windowsOfXServer();

    void startProgramWithoutShell();
    void startProgramExeGoesToWine();
    void startProgramMissing();
    void exeRunnerFollowsWine();
    void shellOpenUsesXdgOpen();
    void shellOpenWatchedTellsHowTheOpenerEnded_data();
    void shellOpenWatchedTellsHowTheOpenerEnded();

    void pendingFileShowsOnlyOncePublished();
    void pendingFileKeepsWhatHasTheName_data();
    void pendingFileKeepsWhatHasTheName();
    void mappedFileReadsRegularFilesOnly();

  private:
    QTemporaryDir m_home;
    QString m_dataHome;
};

void TestPlatform::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_dataHome = m_home.filePath("data");
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());
}

// ---- processes ----

void TestPlatform::processNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("developerMarker"); // whether "kwz.exe" matches it

    QTest::newRow("same") << "kwz.exe" << true;
    QTest::newRow("upper case") << "KWZ.EXE" << true;
    QTest::newRow("prefix") << "akwz.exe" << false;
    QTest::newRow("suffix") << "kwz.exe.bak" << false;
    QTest::newRow("capital C kept") << "Chrome.exe" << false;
}

// The live list carries the executable's own file name, case kept; the marker rule applies
// to exactly that entry.
void TestPlatform::processNames()
{
    QFETCH(QString, fileName);
    QFETCH(bool, developerMarker);
    QTemporaryDir dir;
    auto child = startAs(dir.filePath(fileName));
    QVERIFY(child);

    bool ok = false;
    const std::vector<std::string> running = platform::runningExecutables(&ok);
    stop(*child);
    QVERIFY(ok);
    QVERIFY2(contains(running, fileName.toStdString()), qPrintable(fileName));
    QCOMPARE(IsProcessRunning(std::vector<std::string>{fileName.toStdString()}, "kwz.exe"),
             developerMarker);
}

void TestPlatform::deletedExecutableKeepsItsName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.exe");
    auto child = startAs(path);
    QVERIFY(child);
    QVERIFY(QFile::remove(path));
    const auto running = platform::runningExecutables();
    stop(*child);
    QVERIFY(contains(running, "gone.exe"));
    QVERIFY(!contains(running, "gone.exe (deleted)"));
}

void TestPlatform::wineProgramNamedByItsExe_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("listed");
    QTest::newRow("bare name") << "wine64"
                               << "QvConverter.exe"
                               << "QvConverter.exe";
    QTest::newRow("windows path") << "wine64-preloader"
                                  << "C:\\Programme\\Qv\\QvConverter.exe"
                                  << "QvConverter.exe";
    QTest::newRow("unix path") << "wine"
                               << "/opt/qv/QvPlayer.exe"
                               << "QvPlayer.exe";
    QTest::newRow("not a loader") << "winecfg"
                                  << "C:\\x\\QvConverter.exe"
                                  << "winecfg";
}

// Wine runs a Windows program in its loader and names the program in argv[0]; the list names
// it as the Windows process list would, so the converter counts as running on Linux too.
void TestPlatform::wineProgramNamedByItsExe()
{
    QFETCH(QString, loader);
    QFETCH(QString, argv0);
    QFETCH(QString, listed);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(loader));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), dir.filePath(loader)));
    const QByteArray name = argv0.toUtf8();
    char *argv[] = {const_cast<char *>(name.constData()), const_cast<char *>("30"), nullptr};
    pid_t pid = 0;
    QCOMPARE(::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ),
             0); // returns after exec
    const auto running = platform::runningExecutables();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    QVERIFY2(contains(running, listed.toStdString()), qPrintable(listed));
}

// Our own process comes after init (PID 1) and every entry has a name.
void TestPlatform::processesInPidOrder()
{
    const auto running = platform::runningExecutables();
    QVERIFY(running.size() >= 2);
    QVERIFY(std::none_of(running.begin(), running.end(),
                         [](const std::string &s) { return s.empty(); }));
    QVERIFY(contains(running, "tst_platform"));
}

void TestPlatform::nameRule_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("ascii case ignored") << "KwZ.ExE"
                                        << "kwz.exe" << true;
    QTest::newRow("windows path") << "C:\\Tools\\KWZ.EXE"
                                  << "kwz.exe" << true;
    QTest::newRow("drive only") << "D:kwz.exe"
                                << "kwz.exe" << true;
    QTest::newRow("longer") << "kwz.exe2"
                            << "kwz.exe" << false;
    QTest::newRow("capital umlaut against small")
        << QString::fromUtf8("KÄSE.EXE") << QString::fromUtf8("käse.exe") << false;
    QTest::newRow("small umlaut against capital")
        << QString::fromUtf8("käse.exe") << QString::fromUtf8("KÄSE.EXE") << false;
    QTest::newRow("same umlaut, other letters")
        << QString::fromUtf8("KäSE.EXE") << QString::fromUtf8("käse.exe") << true;
}

void TestPlatform::nameRule()
{
    QFETCH(QString, executable);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(IsProcessRunning(std::vector<std::string>{executable.toStdString()}, name), matches);
}

// ---- protect ----

void TestPlatform::protectRoundTrip_data()
{
    QTest::addColumn<QByteArray>("clear");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("umlauts") << QString::fromUtf8("Passwört@:ß").toUtf8();
    QTest::newRow("binary") << QByteArray("a\0b\xff", 4);
}

void TestPlatform::protectRoundTrip()
{
    QFETCH(QByteArray, clear);
    const std::string text = clear.toStdString();
    const auto blob = platform::protectData(text);
    QVERIFY(blob);
    QVERIFY(blob->find(text) == std::string::npos || text.empty());
    QCOMPARE(platform::unprotectData(*blob), std::optional<std::string>(text));
}

void TestPlatform::protectKeyFileIsPrivate()
{
    QVERIFY(platform::protectData("x"));
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(keyFile(m_dataHome)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(st.st_size, off_t(32));
    QCOMPARE(::stat(QFile::encodeName(m_dataHome + "/camviewer").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestPlatform::protectFreshNonce()
{
    const auto a = platform::protectData("same");
    const auto b = platform::protectData("same");
    QVERIFY(a && b);
    QVERIFY(*a != *b);
}

void TestPlatform::unprotectRejects_data()
{
    QTest::addColumn<int>("flip"); // byte to flip in a good blob, -1: use `bytes`
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << -1 << QByteArray();
    QTest::newRow("clear password") << -1 << QByteArray("geheim");
    QTest::newRow("magic only") << -1 << QByteArray("CVSB\x01", 5);
    QTest::newRow("long garbage") << -1 << QByteArray(200, 'x');
    QTest::newRow("tampered magic") << 0 << QByteArray();
    QTest::newRow("tampered nonce") << 6 << QByteArray();
    QTest::newRow("tampered mac") << 30 << QByteArray();
    QTest::newRow("tampered text") << 1000 << QByteArray(); // the last byte
}

void TestPlatform::unprotectRejects()
{
    QFETCH(int, flip);
    QFETCH(QByteArray, bytes);
    std::string blob = bytes.toStdString();
    if (flip >= 0) {
        const auto good = platform::protectData("geheim");
        QVERIFY(good);
        blob = *good;
        blob[std::min<std::size_t>(std::size_t(flip), blob.size() - 1)] ^= 0x01;
    }
    QCOMPARE(platform::unprotectData(blob), std::nullopt);
}

void TestPlatform::keyFileOthersMayReadIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreignOwner");
    QTest::newRow("0644") << 0644 << false;
    QTest::newRow("0640") << 0640 << false;
    QTest::newRow("0602") << 0602 << false;
    QTest::newRow("other owner") << 0600 << true;
}

// A key others could read or replace protects nothing: neither direction may use it.
void TestPlatform::keyFileOthersMayReadIsRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, foreignOwner);
    if (foreignOwner && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const auto blob = platform::protectData("geheim");
    QVERIFY(blob);
    const QByteArray key = QFile::encodeName(keyFile(m_dataHome));
    QCOMPARE(::chmod(key.constData(), mode_t(mode)), 0);
    if (foreignOwner)
        QCOMPARE(::chown(key.constData(), 65534, 65534), 0);

    QCOMPARE(platform::protectData("geheim"), std::nullopt);
    QCOMPARE(platform::unprotectData(*blob), std::nullopt);

    if (foreignOwner)
        QCOMPARE(::chown(key.constData(), ::geteuid(), ::getegid()), 0);
    QCOMPARE(::chmod(key.constData(), 0600), 0);
    QCOMPARE(platform::unprotectData(*blob), std::optional<std::string>("geheim"));
}

void TestPlatform::anotherUsersKeyFails()
{
    const auto blob = platform::protectData("geheim");
    QVERIFY(blob);
    QTemporaryDir other;
    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    const auto lookedUp = platform::unprotectData(*blob);
    const bool keyCreatedByReading = QFile::exists(keyFile(other.path()));
    QVERIFY(platform::protectData("mine")); // the other user's own key now exists
    const auto withOwnKey = platform::unprotectData(*blob);
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());

    QCOMPARE(lookedUp, std::nullopt);
    QVERIFY(!keyCreatedByReading);
    QCOMPARE(withOwnKey, std::nullopt);
}

// ---- windows ----

void TestPlatform::windowsWithoutDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("unreachable") << QByteArray(":4711");
}

void TestPlatform::windowsWithoutDisplay()
{
    QFETCH(QByteArray, display);
    const QByteArray saved = qgetenv("DISPLAY");
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    const auto windows = platform::topLevelWindows();
    const auto found = platform::findWindow("x");
    const bool closed = platform::closeWindow(42);
    if (saved.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", saved);
    QVERIFY(windows.empty());
    QCOMPARE(found, platform::WindowHandle(0));
    QVERIFY(!closed);
}

// A private Xvfb with three client windows listed in _NET_CLIENT_LIST (what a window manager
// would do): titles from either property, visibility, the 255-character cut, exact search,
// and the polite close request.
void TestPlatform::windowsOfXServer()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        QSKIP("Xvfb not installed");
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    QVERIFY(server.waitForStarted());
    QSignalSpy ready(&server, &QProcess::readyReadStandardOutput);
    QVERIFY(ready.wait(10000));
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);

    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNo);
    QVERIFY(!xcb_connection_has_error(c));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [c](const char *name) {
        auto *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        free(r);
        return a;
    };
    const auto makeWindow = [&](bool map) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (map)
            xcb_map_window(c, w);
        return w;
    };
    const auto setText = [&](xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                             const std::string &s) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(s.size()),
                            s.data());
    };
    const xcb_atom_t utf8 = atom("UTF8_STRING");

    std::string longTitle;
    for (int i = 0; i < 300; ++i)
        longTitle += i % 2 ? "\xC3\xA4" : "x"; // alternating x and ä, so bytes != characters
    const std::string converterTitle = "Video format .264 conversion       ";

    const xcb_window_t shown = makeWindow(true);
    setText(shown, atom("_NET_WM_NAME"), utf8, longTitle);
    const xcb_window_t latin = makeWindow(true);
    setText(latin, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Gr\xFC\xDF"); // Latin-1 "Grüß"
    const xcb_window_t unmapped = makeWindow(false);
    setText(unmapped, atom("_NET_WM_NAME"), utf8, converterTitle);
    const xcb_window_t list[] = {shown, latin, unmapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, 3, list);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip: all applied

    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, latin, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip: all applied

    const auto windows = platform::topLevelWindows();
    const auto converter = platform::findWindow(converterTitle);
    const auto trimmed = platform::findWindow("Video format .264 conversion");
    const bool closeRefused =
        !platform::closeWindow(platform::WindowHandle(shown)); // no WM_DELETE_WINDOW
    const bool closeSent = platform::closeWindow(platform::WindowHandle(latin));
    bool closeArrived = false;
    pollfd xfd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (int waited = 0;
         !closeArrived && waited < 50;) { // the request comes over another connection
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            waited += ::poll(&xfd, 1, 100) == 0;
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
            closeArrived =
                m->window == latin && m->type == protocols && m->data.data32[0] == deleteWindow;
        }
        free(e);
    }
    xcb_disconnect(c);
    qputenv("DISPLAY", saved);
    server.kill();
    server.waitForFinished();

    QCOMPARE(windows.size(), std::size_t(3));
    QCOMPARE(windows[0].handle, platform::WindowHandle(shown));
    QVERIFY(windows[0].visible);
    const QString cut = QString::fromStdString(windows[0].title);
    QCOMPARE(cut.size(), 255);
    QCOMPARE(cut, QString::fromStdString(longTitle).left(255));
    QCOMPARE(QString::fromStdString(windows[1].title), QString::fromUtf8("Grüß"));
    QVERIFY(windows[1].visible);
    QVERIFY(!windows[2].visible);
    QCOMPARE(windows[2].title, converterTitle);
    QCOMPARE(converter, platform::WindowHandle(unmapped));
    QCOMPARE(trimmed, platform::WindowHandle(0));
    QVERIFY(closeRefused);
    QVERIFY(closeSent);
    QVERIFY(closeArrived);
}

// ---- programs ----

namespace
{
// A stand-in program in `dir` that writes its arguments, one a line, to the file `out`.
bool writeRecorder(const QString &dir, const QString &name, const QString &out)
{
    QFile f(dir + "/" + name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(out) +
            ".tmp\"\n/bin/mv \"" + QFile::encodeName(out) + ".tmp\" \"" + QFile::encodeName(out) +
            "\"\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits (bounded) until `file` appears in its folder and returns its content.
QByteArray waitForFile(const QString &dir, const QString &file)
{
    QFileSystemWatcher watcher({dir});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    for (int i = 0; i < 20 && !QFile::exists(file); ++i)
        changed.wait(500);
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool noChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Puts `dir` alone on PATH while it lives, so no real wine or xdg-open can be reached.
class PathGuard final
{
  public:
    explicit PathGuard(const QString &dir) : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(dir));
    }
    ~PathGuard() { qputenv("PATH", m_saved); }

  private:
    QByteArray m_saved;
};
} // namespace

// Blanks, semicolons and quotes reach the program as one argument: no shell in between.
void TestPlatform::startProgramWithoutShell()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("args");
    QVERIFY(writeRecorder(dir.path(), "tool", out));
    const std::string argument = "a b; touch 'x' $(id)";
    QVERIFY(platform::startProgram(dir.filePath("tool").toStdString(), argument,
                                   platform::ShowMode::Normal));
    QCOMPARE(waitForFile(dir.path(), out), QByteArray::fromStdString(argument + "\n"));
    QVERIFY(!QFile::exists(dir.filePath("x")));
    QVERIFY(noChildLeft());
}

void TestPlatform::startProgramExeGoesToWine()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("args");
    QVERIFY(writeRecorder(dir.path(), "wine", out));
    PathGuard path(dir.path());
    QVERIFY(platform::startProgram("QvConverter.EXE", "", platform::ShowMode::MinimizedNoActivate));
    QCOMPARE(waitForFile(dir.path(), out), QByteArray("QvConverter.EXE\n"));
}

void TestPlatform::exeRunnerFollowsWine()
{
    QTemporaryDir dir;
    {
        PathGuard path(dir.path());
        QCOMPARE(platform::exeRunner(), platform::ExeRunner::None);
        QVERIFY(writeRecorder(dir.path(), "wine", dir.filePath("args")));
        QCOMPARE(platform::exeRunner(), platform::ExeRunner::Wine);
    }
}

void TestPlatform::startProgramMissing()
{
    QTemporaryDir empty;
    PathGuard path(empty.path());
    QVERIFY(
        !platform::startProgram("QvConverter.exe", "", platform::ShowMode::MinimizedNoActivate));
    QVERIFY(!platform::startProgram(empty.filePath("nothing").toStdString(), "",
                                    platform::ShowMode::Normal));
    QVERIFY(!platform::startProgram("", "", platform::ShowMode::Normal));
    QVERIFY(!platform::shellOpen("http://127.0.0.1/"));
    QVERIFY(noChildLeft());
}

void TestPlatform::shellOpenUsesXdgOpen()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("args");
    QVERIFY(writeRecorder(dir.path(), "xdg-open", out));
    PathGuard path(dir.path());
    const std::string target = "http://admin:pw;x@127.0.0.1:8080/sd";
    QVERIFY(platform::shellOpen(target));
    QCOMPARE(waitForFile(dir.path(), out), QByteArray::fromStdString(target + "\n"));
    QVERIFY(noChildLeft());
}

void TestPlatform::shellOpenWatchedTellsHowTheOpenerEnded_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("opened") << 0;
    QTest::newRow("no program for it (xdg-open: 3)") << 3;
    QTest::newRow("action failed (xdg-open: 4)") << 4;
}

// xdg-open starts at once and learns only later whether a browser is there: its exit status
// comes back through the pipe.
void TestPlatform::shellOpenWatchedTellsHowTheOpenerEnded()
{
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QFile opener(dir.filePath("xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QByteArray("#!/bin/sh\nexit ") + QByteArray::number(exitCode) + "\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PathGuard path(dir.path());
    int fd = -1;
    QVERIFY(platform::shellOpenWatched("/run/user/1/page.html", platform::ShowMode::Normal, &fd));
    QVERIFY(fd >= 0);
    pollfd p{fd, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 10000), 1);
    int code = -1;
    QCOMPARE(::read(fd, &code, sizeof code), ssize_t(sizeof code));
    ::close(fd);
    QCOMPARE(code, exitCode);
    QVERIFY(noChildLeft());

    // No opener at all: false at once, nothing to watch.
    QTemporaryDir empty;
    PathGuard none(empty.path());
    fd = 7;
    QVERIFY(!platform::shellOpenWatched("/run/user/1/page.html", platform::ShowMode::Normal, &fd));
    QCOMPARE(fd, -1);
}

// Until it is published a pending file has no entry in its folder (and the final name keeps
// what it held); published, the name holds exactly its bytes, also over an existing file; a
// discarded file and a failed open leave nothing.
void TestPlatform::pendingFileShowsOnlyOncePublished()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const QString target = dir.filePath(QStringLiteral("bild.jpg"));
    const auto entries = [&dir] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    };
    QByteArray previous;
    for (const QByteArray &content : {QByteArray("erste Fassung"), QByteArray(200000, 'k')}) {
        platform::PendingFile file;
        QCOMPARE(file.open(folder, "bild.jpg"), 0);
        QCOMPARE(file.write(content.constData(), std::size_t(content.size())), 0);
        QCOMPARE(file.syncData(), 0);
        QCOMPARE(entries(), previous.isEmpty() ? QStringList() : QStringList{"bild.jpg"});
        QFile before(target);
        QCOMPARE(before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray(), previous);
        QCOMPARE(file.publish(), 0);
        QCOMPARE(entries(), QStringList{"bild.jpg"});
        QFile after(target);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), content);
        QCOMPARE(QFileInfo(target).permissions() & QFile::ReadOther, QFile::ReadOther);
        previous = content;
    }
    {
        platform::PendingFile file;
        QCOMPARE(file.open(folder, "weg.jpg"), 0);
        QCOMPARE(file.write("x", 1), 0);
    }
    QCOMPARE(entries(), QStringList{"bild.jpg"});
    platform::PendingFile missing;
    QCOMPARE(missing.open(folder + "/fehlt", "a.jpg"), ENOENT);
    QVERIFY(!platform::PendingFile::errorText(ENOENT).empty());
    QCOMPARE(missing.publish(), EBADF);
}

// A file written with seeks (as the .mp4 writer goes back to its header) and published without
// replacing: whatever has the name meanwhile, a file or a dangling symlink, stays, and the
// pending file leaves nothing; a free name gets exactly the bytes. With and without unnamed
// files.
void TestPlatform::pendingFileKeepsWhatHasTheName_data()
{
    QTest::addColumn<bool>("hiddenName");
    QTest::newRow("unnamed file") << false;
    QTest::newRow("hidden temporary name") << true;
}

void TestPlatform::pendingFileKeepsWhatHasTheName()
{
    QFETCH(bool, hiddenName);
    if (hiddenName)
        qputenv("CAMVIEWER_NO_TMPFILE", "1");
    const auto restore = qScopeGuard([] { qunsetenv("CAMVIEWER_NO_TMPFILE"); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const auto entries = [&dir] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    };
    const auto written = [&](const std::string &name) {
        auto file = std::make_unique<platform::PendingFile>();
        if (file->open(folder, name) != 0 || file->write("0123456789", 10) != 0 ||
            file->seek(2, SEEK_SET) != 2 || file->write("ab", 2) != 0 ||
            file->seek(0, SEEK_END) != 10 || file->write("!", 1) != 0 || file->size() != 11 ||
            file->syncData() != 0)
            return std::unique_ptr<platform::PendingFile>();
        return file;
    };
    QVERIFY(QFile(dir.filePath("da.mp4")).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(dir.filePath("nirgends"), dir.filePath("link.mp4")));
    QVERIFY(platform::nameTaken(folder + "/link.mp4"));
    QVERIFY(!platform::nameTaken(folder + "/frei.mp4"));
    for (const char *taken : {"da.mp4", "link.mp4"}) {
        auto file = written(taken);
        QVERIFY(file);
        QCOMPARE(file->publish(platform::PendingFile::Existing::Keep),
                 platform::PendingFile::kNameTaken);
        QCOMPARE(entries(), (QStringList{"da.mp4", "link.mp4"}));
    }
    QCOMPARE(QFileInfo(dir.filePath("da.mp4")).size(), 0);
    QVERIFY(QFileInfo(dir.filePath("link.mp4")).isSymLink());
    auto file = written("frei.mp4");
    QVERIFY(file);
    QCOMPARE(file->publish(platform::PendingFile::Existing::Keep), 0);
    QFile published(dir.filePath("frei.mp4"));
    QVERIFY(published.open(QIODevice::ReadOnly));
    QCOMPARE(published.readAll(), QByteArray("01ab456789!"));
    QCOMPARE(entries(), (QStringList{"da.mp4", "frei.mp4", "link.mp4"}));
}

// The readers' file: a regular file's bytes (an empty one too); a FIFO is refused at once
// instead of blocking, a folder as well, a missing file with the system's code.
void TestPlatform::mappedFileReadsRegularFilesOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    QFile f(dir.filePath("a.264"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(100000, 'v')) == 100000);
    f.close();
    QVERIFY(QFile(dir.filePath("leer.264")).open(QIODevice::WriteOnly));
    QCOMPARE(::mkfifo((folder + "/fifo.264").c_str(), 0600), 0);
    {
        platform::MappedFile m(folder + "/a.264");
        QVERIFY(m.ok());
        QCOMPARE(m.size(), std::size_t(100000));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(m.data()), 100000),
                 QByteArray(100000, 'v'));
        m.release(100000); // the pages go; the bytes stay readable
        QCOMPARE(m.data()[99999], std::uint8_t('v'));
    }
    platform::MappedFile empty(folder + "/leer.264");
    QVERIFY(empty.ok());
    QCOMPARE(empty.size(), std::size_t(0));
    for (const char *name : {"/fifo.264", ""}) {
        platform::MappedFile m(folder + name);
        QVERIFY(!m.ok());
        QVERIFY(m.notRegular());
    }
    platform::MappedFile missing(folder + "/fehlt.264");
    QVERIFY(!missing.ok() && !missing.notRegular());
    QCOMPARE(missing.error(), ENOENT);
}

// The waste basket's record tells where the file came from, URL-escaped, so that a name
// holding "%25", blanks, "#" or other letters comes back under its own name.
void TestPlatform::trashedNamesComeBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("percent escape") << QStringLiteral("a%25b.jpg");
    QTest::newRow("blanks and #") << QStringLiteral("Hof #2 morgens.jpg");
    QTest::newRow("non-ASCII") << QStringLiteral("Garten Süd – 東.jpg");
    QTest::newRow("line break") << QStringLiteral("a\nPath=b.jpg");
    QTest::newRow("longest name") << QString(255, QLatin1Char('x'));
}

void TestPlatform::trashedNamesComeBack()
{
    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        QSKIP("the Recycle Bin keeps no text record");
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString file = dir.filePath(name);
    for (int round = 0; round < 2; ++round) { // the second finds the name taken
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("picture");
        f.close();
        QVERIFY(platform::moveToTrash(QFile::encodeName(file).toStdString()));
        QVERIFY(!QFileInfo::exists(file));
    }
    qputenv("XDG_DATA_HOME", dataHome);
    const QDir info(data + QStringLiteral("/Trash/info"));
    const QStringList records = info.entryList(QDir::Files);
    QCOMPARE(records.size(), 2);
    for (const QString &record : records) {
        QFile r(info.filePath(record));
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = r.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
        QVERIFY(lines.value(1).startsWith("Path="));
        for (char c : lines.value(1).mid(5))
            QVERIFY2(QByteArray("%/-._~").contains(c) || QChar::isLetterOrNumber(uchar(c)), &c);
        QCOMPARE(QUrl::fromPercentEncoding(lines.value(1).mid(5)), file);
        QVERIFY(lines.value(2).startsWith("DeletionDate="));
        const QString kept = record.chopped(int(strlen(".trashinfo")));
        QVERIFY(QFileInfo(data + QStringLiteral("/Trash/files/") + kept).isFile());
        QVERIFY(QFile::encodeName(record).size() <= 255);
    }
}

// The first end request (here SIGHUP) reaches the function once, on a thread of its own; the
// signal's default action is back, so that a second request would end the program at once.
// Once per process: the signal is watched from the first call on.
void TestPlatform::endRequestIsPassedOnOnce()
{
    std::atomic<int> calls{0};
    std::atomic<bool> onOwnThread{false};
    std::binary_semaphore called{0};
    const std::thread::id test = std::this_thread::get_id();
    platform::watchEndRequests([&] {
        onOwnThread = std::this_thread::get_id() != test;
        ++calls;
        called.release();
    });
    QCOMPARE(::raise(SIGHUP), 0); // the program lives on
    QVERIFY(called.try_acquire_for(std::chrono::seconds(10)));
    QVERIFY(onOwnThread);
    struct sigaction now = {};
    QCOMPARE(::sigaction(SIGHUP, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_DFL);
    platform::watchEndRequests({});
    QCOMPARE(calls.load(), 1);
}

// A request that comes while no function is set waits for the next one; an empty function
// stops the calls.
void TestPlatform::endRequestWaitsForAFunction()
{
    int calls = 0;
    platform::RequestSlot slot;
    slot.fire();
    QCOMPARE(calls, 0);
    slot.set([&] { ++calls; });
    QCOMPARE(calls, 1); // the kept request
    slot.set([&] { ++calls; });
    QCOMPARE(calls, 1); // passed on once only
    slot.fire();
    QCOMPARE(calls, 2);
    slot.set({});
    slot.fire();
    QCOMPARE(calls, 2);
}

// The names a UTF-8 reading cannot give, byte for byte: stray and cut sequences, overlong
// forms, surrogates and code points past U+10FFFF; well-formed ones of every length are not.
void TestPlatform::namesNotInUtf8()
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::vector<std::string> good{"a.jpg", "\xC3\xA4.jpg", "\xE2\x82\xAC.jpg",
                                        "\xF0\x9F\x93\xB7.jpg"};
    const std::vector<std::string> bad{"b\xFF.jpg",         "c\xC3.jpg", "d\xC0\xAF.jpg",
                                       "e\xED\xA0\x80.jpg", "f\xE2\x82", "g\xF4\x90\x80\x80.jpg",
                                       "h\x80.jpg"};
    for (const std::string &name : good)
        ::close(::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string &name : bad)
        ::close(::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
    std::vector<std::string> found = platform::namesNotInUtf8(folder);
    std::vector<std::string> expected = bad;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    QVERIFY(found == expected);
    QVERIFY(platform::namesNotInUtf8(folder + "/gone").empty());
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
