// One program per settings file: a second start beside a running program ends within a few
// seconds and leaves the settings and the camera list as they are; a program that crashed or was
// killed holds no lock, and whatever lies at the lock's path (an empty or garbled file, a FIFO, a
// link) neither blocks nor hangs a start. Ended from outside (shutdown, logout), the window
// closes as the user would close it.
#include "camsim_runner.h"
#include "core/singleinstance.h"
#include "platform/filelock.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A program folder holding a copy of the program, its settings pointing at the simulator and a
// camera list of three cameras.
struct Install {
    QTemporaryDir root;
    QString prog;
    QString program;
    QString ini;
    QString list;
    QString lock;
};

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files of a folder with their bytes and modification times.
QMap<QString, std::pair<QByteArray, QDateTime>> snapshot(const QString &dir)
{
    QMap<QString, std::pair<QByteArray, QDateTime>> out;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
        out.insert(info.fileName(), {contentOf(info.filePath()), info.lastModified()});
    return out;
}

qint64 lockOwner(const QString &lock)
{
    return contentOf(lock).split('\n').value(0).toLongLong();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What may lie at the lock's path after a crash, a power loss or a mistake, made there.
enum class Odd { Empty, Garbage, LivingProcess, Fifo, Symlink, DanglingSymlink, HardLink };

// Lays down an odd lock; other is the file a link points to (it must keep its bytes).
bool makeOddLock(Odd kind, const QString &lock, const QString &other)
{
    QFile::remove(lock);
    QFile::remove(other);
    const QByteArray lockPath = QFile::encodeName(lock);
    const QByteArray otherPath = QFile::encodeName(other);
    switch (kind) {
    case Odd::Empty:
        return writeFile(lock, {});
    case Odd::Garbage:
        return writeFile(lock, QByteArray("\xff\xfe\0\x01 not a lock\n", 17));
    case Odd::LivingProcess:
        // A running process's id, as after a restart gave the crashed program's id to another.
        return writeFile(lock, QByteArray::number(QCoreApplication::applicationPid()) +
                                   "\ncamviewer\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    case Odd::Fifo:
        return ::mkfifo(lockPath.constData(), 0600) == 0;
    case Odd::Symlink:
        return writeFile(other, "precious\n") && QFile::link(other, lock);
    case Odd::DanglingSymlink:
        return QFile::link(other, lock);
    case Odd::HardLink:
        return writeFile(other, "precious\n") &&
               ::link(otherPath.constData(), lockPath.constData()) == 0;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Odd)

class TestSingleInstance : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir m_card;
    CamSimRunner m_sim; // stopped before its card goes

    void install(Install &in)
    {
        QVERIFY(in.root.isValid());
        in.prog = in.root.filePath(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(in.prog));
        QVERIFY(QDir().mkpath(in.root.filePath(QStringLiteral("home"))));
        in.program = in.prog + QStringLiteral("/camviewer");
        QVERIFY(QFile::copy(QStringLiteral(CAMVIEWER_EXE), in.program));
        in.ini = in.prog + QStringLiteral("/camviewer.ini");
        in.list = in.prog + QStringLiteral("/UrlData.dat");
        in.lock = in.ini + QStringLiteral(".lock");
        QFile ini(in.ini);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[IP_Cam]\r\nURL=%1\r\nUserName=admin\r\nVersion=pw\r\n"
                                 "Directory=%2/save/\r\nAutoStart=0\r\nFini=0\r\nClearAfter=0\r\n"
                                 "AfterDay=45\r\nTimeVon=10:00\r\nTimeBis=12:59\r\n")
                      .arg(m_sim.address(), in.root.path())
                      .toUtf8());
        QFile list(in.list);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(
            "\xEF\xBB\xBF" +
            QStringLiteral("Cam Url/IP,User,PW\r\n%1,admin,\"\"\r\n127.0.0.1:2,admin,\"\"\r\n"
                           "127.0.0.1:3,admin,\"\"\r\n")
                .arg(m_sim.address())
                .toUtf8());
    }

    static void start(QProcess &p, const Install &in,
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(in.root.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(channels);
        p.start(in.program, {});
        QVERIFY(p.waitForStarted(10000));
    }

    // Killed, as after a crash: the socket it leaves in the temporary folder is removed here.
    static void stop(QProcess &p, const Install &in)
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
        for (const QString &name : SingleInstance::serverNames(in.ini))
            QLocalServer::removeServer(name);
    }

    // "--autodl" on the install's settings; -1 when it did not end within a minute.
    static int runAutoDl(const Install &in, QString *output)
    {
        QProcess p;
        p.setProcessEnvironment(testutils::sandboxProcessEnvironment(in.root.path()));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(in.program, {QStringLiteral("--autodl"), QStringLiteral("--settings"), in.ini});
        const bool ended = p.waitForFinished(60000);
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        *output = QString::fromUtf8(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // A start beside the running program: it ends soon, handed over, and writes nothing.
    static void secondStartEndsAndWritesNothing(const Install &in)
    {
        const auto before = snapshot(in.prog);
        QVERIFY(before.contains(QStringLiteral("camviewer.ini")));
        QVERIFY(before.contains(QStringLiteral("UrlData.dat")));
        QProcess second;
        QElapsedTimer clock;
        clock.start();
        start(second, in);
        QVERIFY2(second.waitForFinished(10000), "the second start did not end");
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0); // the running program answered
        QCOMPARE(snapshot(in.prog), before);
    }

  private slots:
    // The simulator of the whole suite ends cleanly, checked while a test function still runs.
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }

    void initTestCase()
    {
        QVERIFY(m_card.isValid());
        QVERIFY(m_sim.start({QStringLiteral("--root"), m_card.filePath(QStringLiteral("sd")),
                             QStringLiteral("--generate"), QStringLiteral("1"),
                             QStringLiteral("--user"), QStringLiteral("admin"),
                             QStringLiteral("--password"), QStringLiteral("pw")}));
    }

    void serverNamesNameTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))));
        const QStringList names =
            SingleInstance::serverNames(dir.filePath(QStringLiteral("a/camviewer.ini")));
        QCOMPARE(names.size(), 2);
        QCOMPARE(names.first(), QFileInfo(dir.path()).canonicalFilePath() +
                                    QStringLiteral("/a/camviewer.ini.sock"));
        QCOMPARE(SingleInstance::serverNames(dir.filePath(QStringLiteral("a/../a/camviewer.ini"))),
                 names);
        QCOMPARE(SingleInstance::serverNames(dir.filePath(QStringLiteral("b/camviewer.ini"))),
                 names);
        QVERIFY(SingleInstance::serverNames(dir.filePath(QStringLiteral("a/other.ini"))).last() !=
                names.last());
        // A folder too deep for a socket file beside the lock has only the temporary one.
        const QString deep = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
        QCOMPARE(SingleInstance::serverNames(deep + QStringLiteral("/camviewer.ini")).size(), 1);
    }

    void socketInTheTemporaryFolderWhereNoneFitsBeside()
    {
        // The second start finds the running program on the temporary name as well.
        QTemporaryDir dir;
        const QString deep = dir.filePath(QString(120, QLatin1Char('d')));
        QVERIFY(QDir().mkpath(deep));
        const QString ini = deep + QStringLiteral("/camviewer.ini");
        SingleInstance first(ini);
        QCOMPARE(first.start(), SingleInstance::Role::First);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        SingleInstance second(ini);
        QCOMPARE(second.start(), SingleInstance::Role::Second);
        QSignalSpy finished(&second, &SingleInstance::finished);
        second.askRunningToShow(3000);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(shown.count(), 1);
    }

    void handOverWithinOneProcess()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("camviewer.ini"));
        auto first = std::make_unique<SingleInstance>(ini);
        QCOMPARE(first->start(), SingleInstance::Role::First);
        QVERIFY(QFile::exists(first->lockPath()));
        QSignalSpy shown(first.get(), &SingleInstance::showRequested);

        SingleInstance second(ini);
        QCOMPARE(second.start(), SingleInstance::Role::Second);
        QCOMPARE(second.runningPid(), QCoreApplication::applicationPid());
        QSignalSpy finished(&second, &SingleInstance::finished);
        second.askRunningToShow(3000);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(shown.count(), 1);
        QVERIFY(!QFile::exists(ini)); // nobody wrote the settings

        // Once the first has ended, nobody answers, and the next start is the first again.
        first.reset();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("camviewer.ini.lock"))));
        SingleInstance late(ini);
        QSignalSpy unanswered(&late, &SingleInstance::finished);
        late.askRunningToShow(300);
        QVERIFY(unanswered.wait(5000));
        QCOMPARE(unanswered.at(0).at(0).toBool(), false);
        SingleInstance next(ini);
        QCOMPARE(next.start(), SingleInstance::Role::First);
    }

    void secondStartHandsOverToTheRunningOne()
    {
        Install in;
        install(in);
        QProcess first;
        start(first, in);
        // The lock names the running program once it has started.
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), first.processId(), 20000);
        secondStartEndsAndWritesNothing(in);
        secondStartEndsAndWritesNothing(in);
        QCOMPARE(first.state(), QProcess::Running);
        stop(first, in);
    }

    void twoStartsAtOnceLeaveOneProgram()
    {
        Install in;
        install(in);
        const auto before = snapshot(in.prog);
        QProcess a;
        QProcess b;
        start(a, in);
        start(b, in);
        QTRY_VERIFY_WITH_TIMEOUT(
            a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 10000);
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = &ended == &a ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), running.processId(), 10000);
        QCOMPARE(running.state(), QProcess::Running);
        auto after = snapshot(in.prog);
        after.remove(QStringLiteral("camviewer.ini.lock"));
        QCOMPARE(after, before);
        stop(running, in);
    }

    void lockOfACrashedProgramIsTakenOver()
    {
        Install in;
        install(in);
        QProcess crashed;
        start(crashed, in);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), crashed.processId(), 20000);
        crashed.kill(); // SIGKILL: no chance to remove its lock file or its socket
        QVERIFY(crashed.waitForFinished(10000));
        QVERIFY(QFile::exists(in.lock));

        QProcess next;
        start(next, in);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), next.processId(), 20000);
        QCOMPARE(next.state(), QProcess::Running);
        // And it is the one a further start hands over to.
        secondStartEndsAndWritesNothing(in);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next, in);
    }

    void oddLockFileNeitherBlocksNorHangs_data()
    {
        QTest::addColumn<Odd>("kind");
        QTest::newRow("empty (power loss after the lock was made)") << Odd::Empty;
        QTest::newRow("garbage") << Odd::Garbage;
        QTest::newRow("the id of a running process") << Odd::LivingProcess;
        QTest::newRow("FIFO") << Odd::Fifo;
        QTest::newRow("symbolic link to a file") << Odd::Symlink;
        QTest::newRow("symbolic link to nothing") << Odd::DanglingSymlink;
        QTest::newRow("second name of another file") << Odd::HardLink;
    }

    void oddLockFileNeitherBlocksNorHangs()
    {
        QFETCH(Odd, kind);
        Install in;
        install(in);
        const QString other = in.root.filePath(QStringLiteral("other"));
        const bool linked = kind == Odd::Symlink || kind == Odd::HardLink;

        // The unattended run starts, downloads and ends.
        QVERIFY(makeOddLock(kind, in.lock, other));
        QString out;
        const int code = runAutoDl(in, &out);
        QVERIFY2(code == 0, qPrintable(QString::number(code) + QLatin1Char(' ') + out));
        QVERIFY2(!out.contains(QStringLiteral("läuft bereits")), qPrintable(out));
        QVERIFY(QFileInfo(in.ini).isFile());
        QVERIFY2(!QFileInfo::exists(in.lock) && !QFileInfo(in.lock).isSymLink(),
                 "the lock file outlived the run");
        if (linked)
            QCOMPARE(contentOf(other), QByteArray("precious\n")); // never written through
        else
            QVERIFY(!QFileInfo::exists(other));

        // Within one process: the first takes it over as a plain file of its own, and a second
        // start beside it is still refused and learns who runs.
        QVERIFY(makeOddLock(kind, in.lock, other));
        SingleInstance first(in.ini);
        QCOMPARE(first.start(), SingleInstance::Role::First);
        const QFileInfo lock(in.lock);
        QVERIFY(lock.isFile() && !lock.isSymLink());
        QCOMPARE(lockOwner(in.lock), QCoreApplication::applicationPid());
        SingleInstance second(in.ini);
        QCOMPARE(second.start(), SingleInstance::Role::Second);
        QCOMPARE(second.runningPid(), QCoreApplication::applicationPid());
        if (linked)
            QCOMPARE(contentOf(other), QByteArray("precious\n"));
    }

    // A program the window starts (the converter, a player) may outlive it: it must not take
    // the lock along. Here a process takes the lock, starts a program and ends as in a crash,
    // without letting the lock go or removing the file.
    void childProcessDoesNotKeepTheLock()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("camviewer.ini"));
        const std::string lockPath = QFile::encodeName(ini + QStringLiteral(".lock")).toStdString();
        // The pipe ends once the holder has ended and the program it started runs (its end goes
        // at the exec, as the lock file's must).
        int pipeEnds[2];
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const pid_t holder = ::fork();
        QVERIFY(holder >= 0);
        if (holder == 0) {
            platform::FileLock lock;
            if (lock.tryLock(lockPath, "x\n") != platform::FileLock::Result::Locked)
                ::_exit(2);
            const pid_t child = ::fork();
            if (child == 0) {
                ::execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
                ::_exit(127);
            }
            ::write(pipeEnds[1], &child, sizeof child);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        pid_t child = -1;
        const bool told = ::read(pipeEnds[0], &child, sizeof child) == sizeof child;
        char rest = 0;
        while (::read(pipeEnds[0], &rest, 1) > 0) {
        }
        ::close(pipeEnds[0]);
        int status = -1;
        ::waitpid(holder, &status, 0);
        QVERIFY2(told && WIFEXITED(status) && WEXITSTATUS(status) == 0, "no lock taken");
        QVERIFY(QFile::exists(ini + QStringLiteral(".lock")));
        SingleInstance next(ini);
        const SingleInstance::Role role = next.start();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCOMPARE(role, SingleInstance::Role::First);
    }

    void endRequestClosesTheWindow_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM (shutdown, logout)") << int(SIGTERM);
        QTest::newRow("SIGINT (terminal)") << int(SIGINT);
        QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    }

    void endRequestClosesTheWindow()
    {
        QFETCH(int, sig);
        Install in;
        install(in);
        const QByteArray iniBefore = contentOf(in.ini);
        QProcess p;
        start(p, in);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), p.processId(), 20000);
        secondStartEndsAndWritesNothing(in); // its event loop runs
        QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
        QVERIFY2(p.waitForFinished(20000), "the window did not close");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Closed as by the user: the settings are written (the window adds the keys it keeps),
        // the camera list is kept, and the lock is gone.
        const QByteArray iniAfter = contentOf(in.ini);
        QVERIFY(iniAfter != iniBefore);
        QVERIFY(iniAfter.contains("AfterDay=45"));
        QVERIFY(contentOf(in.list).contains("127.0.0.1:3,admin"));
        QVERIFY(!QFile::exists(in.lock));
    }

    // A camera list that cannot be written (a folder in its place) is told on the error output:
    // a message box would wait for nobody at a shutdown.
    void endRequestWithAnUnsavableCameraListStillCloses()
    {
        Install in;
        install(in);
        QVERIFY(QFile::remove(in.list));
        QVERIFY(QDir().mkpath(in.list));
        QProcess p;
        start(p, in, QProcess::MergedChannels);
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(in.lock), p.processId(), 20000);
        // The lock is taken before the window watches for end requests: a second start that
        // the running program answers shows its event loop runs.
        QProcess second;
        start(second, in);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        const bool ended = p.waitForFinished(20000);
        stop(p, in);
        QVERIFY2(ended, "the window waited at a shutdown");
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAll().contains("Kameraliste konnte nicht gespeichert werden"),
                 "the failed save was not told");
        QVERIFY(contentOf(in.ini).contains("AfterDay=45"));
        QVERIFY(!QFile::exists(in.lock));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
