// "camviewer --autodl" without a window or a display against the camera simulator: its lines,
// its exit codes, the stored day and the lock shared with the window.
#include "camsim_runner.h"
#include "core/singleinstance.h"
#include "testenv.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace
{

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret");

// Counts back from the current local date. On 10 May 2026 dayStamp(0) gives 20260510 and
// dayStamp(1) gives 20260509, the form used for the day folders on the card, the day folders in
// the save directory and the LastAutoDay key.
QString dayStamp(int back)
{
    return QDate::currentDate().addDays(-back).toString(QStringLiteral("yyyyMMdd"));
}

// Counts through the subfolders as well, so the card's nested day and the flat stored day can be
// compared by number. A folder that does not exist counts as 0, which lets a test poll it before
// the run has made it.
int filesIn(const QString &dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

// Runs the real program as a child process and judges it by exit code, output and the files it
// leaves. A typical test generates a card, starts the simulator on it, writes settings with the
// simulator's port, runs the program and compares the save directory and LastAutoDay with the
// card. The tests share one temporary root: init() clears the save directory and the settings file
// there, while other things, such as the run log under home, stay unless a test removes them.
class TestAutoDlCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    QString settingsPath() const { return m_root.filePath(QStringLiteral("camviewer.ini")); }
    QString saveDir() const { return m_root.filePath(QStringLiteral("save")); }

    // Writes a complete [IP_Cam] section. The extra text lands at its end, so it has to be whole
    // lines with their own line feed, such as "LastAutoDay=20260507\n". A failed QVERIFY in here
    // leaves this helper but not the test that called it, which goes on already marked as failed.
    void writeSettings(int port, const QString &password, const QString &extra = {})
    {
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        // The port fills %1 first. The four strings then go in with one call, which replaces %2 to
        // %5 in a single pass, so a percent sign inside a password or a path is not taken for a
        // placeholder.
        ini.write(QStringLiteral("[IP_Cam]\nURL=127.0.0.1:%1\nUserName=%2\nVersion=%3\n"
                                 "Directory=%4\nJPG=1\nVideo=1\nTimeVon=00:00\nTimeBis=23:59\n"
                                 "Stepx=1\n%5")
                      .arg(port)
                      .arg(kUser, password, saveDir(), extra)
                      .toUtf8());
    }

    // The code is the program's exit code, or -2 after a crash, or -1 when it did not start or did
    // not end in time. No test expects a negative code, so both cases fail the comparison. The
    // output holds standard output and error output together.
    struct Run {
        int code = -1;
        QString out;
    };

    // isolated: in a network namespace of its own (unshare), where no address answers: a run
    // that must send nothing cannot reach a camera even when it goes wrong.
    Run runCli(const QStringList &args, bool isolated = false, const QString &program = {})
    {
        QProcess p;
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(m_root.path());
        env.remove(QStringLiteral("DISPLAY")); // no display is needed
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A platform chosen in the environment, such as offscreen, would let a program that needs
        // a window system start all the same and hide the mistake.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString exe = program.isEmpty() ? QStringLiteral(CAMVIEWER_EXE) : program;
        // With -r the user becomes root inside a user namespace of its own, which is what permits
        // an ordinary user to make the network namespace asked for by -n. The "--" ends unshare's
        // own options, so those that follow belong to the program.
        if (isolated)
            p.start(QStringLiteral("unshare"),
                    QStringList{QStringLiteral("-rn"), QStringLiteral("--"), exe} + args);
        else
            p.start(exe, args);
        Run run;
        // Two minutes bound a run that hangs. The second wait collects the killed process before
        // QProcess is destroyed, and the result goes back with its code still at -1 and no output.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return run;
        }
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        run.out = QString::fromUtf8(p.readAll());
        return run;
    }

    // The login is the one writeSettings() stores when given kPassword, so the two belong
    // together. Tests append further simulator options, such as faults, to this list.
    QStringList cardArgs(const QString &card) const
    {
        return {QStringLiteral("--root"),     card,
                QStringLiteral("--generate"), QStringLiteral("3"),
                QStringLiteral("--hours"),    QStringLiteral("9-9"),
                QStringLiteral("--user"),     kUser,
                QStringLiteral("--password"), kPassword};
    }

    QString stored(const QString &key) const { return storedIn(settingsPath(), key); }

    // Looks at the raw lines instead of parsing the file, so sections are ignored and the first
    // line starting with "key=" wins. For "LastAutoDay=20260509\r" the key has 11 characters, the
    // value starts at index 12, and trimming drops the carriage return. A missing file and a
    // missing key both give an empty string.
    static QString storedIn(const QString &path, const QString &key)
    {
        QFile ini(path);
        if (!ini.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : ini.readAll().split('\n'))
            if (line.startsWith(key.toLatin1() + '='))
                return QString::fromLatin1(line.mid(key.size() + 1)).trimmed();
        return {};
    }

  private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the settings or the stored files of the one before. Tests that expect no save directory
    // at all depend on it.
    void init()
    {
        QDir(saveDir()).removeRecursively();
        QFile::remove(settingsPath());
    }

    // Without a display: a mistyped option is told and refused, the window never opens.
    void optionsWithoutWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("mistyped autodl") << QStringList{QStringLiteral("--autodll")} << 3
                                         << QStringLiteral("unbekannte Option: --autodll");
        // The valid option and its value come first: they have to be passed over without ending
        // the search for unknown options, and the usage line must still appear.
        QTest::newRow("unknown after a Qt option")
            << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-x")}
            << 3 << QStringLiteral("Aufruf: camviewer");
        // Code 0 here shows that the program does start without a display, so the 3 in the other
        // rows comes from the option and not from the missing display.
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("camviewer 1.1");
    }
    void optionsWithoutWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        const Run run = runCli(args);
        QVERIFY2(run.code == code, qPrintable(run.out));
        QVERIFY2(run.out.contains(says), qPrintable(run.out));
    }

    void storesEveryMissedDayAndExitsZero()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path())));
        // With the last stored day three days back, --catch-up has two days to fetch: the day
        // before yesterday and yesterday. Today is left out, as checked below by its missing
        // folder, and LastAutoDay ends at yesterday.
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(3)));
        const Run run = runCli({QStringLiteral("--autodl"), QStringLiteral("--catch-up"),
                                QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 0, qPrintable(run.out));
        for (int back : {2, 1}) {
            const int expected = filesIn(card.filePath(dayStamp(back)));
            // Without this an empty day on the card would match an empty save directory, 0 against
            // 0, and the test would pass with nothing fetched.
            QVERIFY(expected > 0);
            QCOMPARE(filesIn(saveDir() + QLatin1Char('/') + dayStamp(back)), expected);
        }
        QVERIFY(!QFileInfo::exists(saveDir() + QLatin1Char('/') + dayStamp(0)));
        QCOMPARE(stored(QStringLiteral("LastAutoDay")), dayStamp(1));
        QVERIFY2(run.out.contains(QStringLiteral("Zusammenfassung: eingereiht")),
                 qPrintable(run.out));
        // The output may end up in a service's log, so the camera password must not appear in it.
        QVERIFY(!run.out.contains(kPassword));
        // One line per day, then the summary.
        QCOMPARE(run.out.count(QStringLiteral("http://127.0.0.1:%1: eingereiht").arg(sim.port())),
                 2);
    }

    void stockServerAnswersEnd_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line"); // in the day's line
        const QString day = QStringLiteral("/sd/") + dayStamp(1);
        QTest::newRow("folders asked without their slash are redirected")
            << QStringList{QStringLiteral("--slash-redirect")} << 0 << QString();
        // The fault hits the listing of yesterday's folder itself. Without that list the run
        // cannot know which files exist, so it must end with 1 and say so in the day's line.
        QTest::newRow("the day page is busy")
            << QStringList{QStringLiteral("--slash-redirect"), QStringLiteral("--page-fault"),
                           day + QStringLiteral("=busy")}
            << 1 << QStringLiteral("(keine Tagesliste)");
    }

    void stockServerAnswersEnd()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, code);
        QFETCH(QString, line);
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path()) + faults));
        // Four days are missed here, but the run gets no --catch-up, so yesterday alone is
        // expected.
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(5)));
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == code, qPrintable(run.out));
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("Zusammenfassung")), qPrintable(run.out));
        const int expected = code == 0 ? filesIn(card.filePath(dayStamp(1))) : 0;
        // Counts the whole save directory and not just yesterday's folder, so a file stored for
        // another day would show up as well.
        QCOMPARE(filesIn(saveDir()), expected);
        // A success moves the stored day from five days back straight to yesterday. A failure has
        // to leave it at five days back, or the day would count as fetched.
        QCOMPARE(stored(QStringLiteral("LastAutoDay")), code == 0 ? dayStamp(1) : dayStamp(5));
    }

    // A copy of the card served by a stock web server (python's http.server: no login, folders
    // answer with a redirect to their slash, names only in the card's letter case): yesterday is
    // stored as from the camera, under the names in lower case.
    void stockServerServesACopyOfTheCard()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
        QVERIFY2(!python.isEmpty() && !wget.isEmpty(), "python3 and wget (scripts/setup)");
        QTemporaryDir card, copy;
        {
            CamSimRunner sim;
            // No user and password are given to the simulator, so wget can mirror the card without
            // a login.
            QVERIFY(sim.start({QStringLiteral("--root"), card.path(), QStringLiteral("--generate"),
                               QStringLiteral("3"), QStringLiteral("--hours"),
                               QStringLiteral("9-10")}));
            QProcess mirror;
            mirror.setWorkingDirectory(copy.path());
            // Without a folder named after the host (-nH) the mirror starts with sd directly below
            // the copy, so the server below answers under the same /sd paths as the camera. With
            // -np wget does not climb above the starting folder.
            mirror.start(wget, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-np"),
                                QStringLiteral("-nH"), sim.url(QStringLiteral("/"))});
            QVERIFY(mirror.waitForFinished(60000));
            QCOMPARE(mirror.exitCode(), 0);
            // Stopped here, before the program runs, so the files can come from the copy alone.
            QVERIFY(sim.stop());
        }
        const QString day = card.filePath(dayStamp(1));
        const int expected = filesIn(day);
        QVERIFY(expected > 0);
        // At least two subfolders make sure that the run has to follow several folder links of the
        // day page, each of them answered with a redirect.
        QVERIFY(QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 2);

        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free port, which the server then prints. With -u Python
        // does not buffer its output, so that line arrives through the pipe at once.
        server.start(python,
                     {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                      QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("-d"), copy.path()});
        QVERIFY(server.waitForStarted(10000));
        QByteArray said;
        const QRegularExpression portIn(QStringLiteral("port (\\d+)"));
        // The comma expression adds what has newly arrived and then searches everything said so
        // far, because the line with the port may come in pieces over several polls.
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += server.readAll(), portIn.match(QString::fromLatin1(said)).hasMatch()), 10000);
        const int port = portIn.match(QString::fromLatin1(said)).captured(1).toInt();
        writeSettings(port, QString(), QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(3)));
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        // Ended before the checks, since a failed check returns from the test at once.
        server.terminate();
        server.waitForFinished(10000);
        QVERIFY2(run.code == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("geladen %1, fehlgeschlagen 0").arg(expected)),
                 qPrintable(run.out));
        const QString stored = saveDir() + QLatin1Char('/') + dayStamp(1);
        QCOMPARE(filesIn(stored), expected);
        QDirIterator it(day, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            QFile theirs(it.filePath());
            // The stored day is flat: a file from a subfolder of the card is looked for directly
            // in the day's folder, under its name in lower case. Together with the equal count
            // above, the byte comparison shows that nothing is missing, added or cut short.
            QFile ours(stored + QLatin1Char('/') + it.fileName().toLower());
            QVERIFY2(ours.open(QIODevice::ReadOnly), qPrintable(ours.fileName()));
            QVERIFY(theirs.open(QIODevice::ReadOnly));
            QVERIFY2(ours.readAll() == theirs.readAll(), qPrintable(ours.fileName()));
        }
    }

    void onlyTheStoredDayChanges()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path())));
        // Written by another version: CR LF, a comment, an unknown key, a blank line, and
        // keys the program would write otherwise.
        const QByteArray before =
            QStringLiteral("; written by hand\r\n[IP_Cam]\r\nURL=127.0.0.1:%1\r\n"
                           "UserName=%2\r\nVersion=%3\r\nDirectory=%4\r\n\r\nUnknown = x\r\n"
                           "Stepx=1\r\nTimeVon=00:00\r\nTimeBis=23:59\r\nLastAutoDay=%5\r\n"
                           "[Other]\r\nkeep=1\r\n")
                .arg(sim.port())
                .arg(kUser, kPassword, saveDir(), dayStamp(5))
                .toUtf8();
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(before);
        // Closing writes the buffered bytes out before the program reads the file, and allows the
        // same object to be opened again for reading afterwards.
        ini.close();
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 0, qPrintable(run.out));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The expectation is the old content with just the date replaced. Both opens are without
        // text mode, so the comparison covers the CR LF line ends, the comment, the blank line and
        // the other section byte for byte.
        QByteArray expected = before;
        expected.replace("LastAutoDay=" + dayStamp(5).toLatin1(),
                         "LastAutoDay=" + dayStamp(1).toLatin1());
        QCOMPARE(ini.readAll(), expected);
    }

    void refusedFileExitsOne()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        // The simulator answers the pictures with 404, while the folder pages still work. So the
        // day is known but incomplete, which must give exit code 1 and keep LastAutoDay where it
        // was.
        QVERIFY(sim.start(cardArgs(card.path()) +
                          QStringList{QStringLiteral("--status"), QStringLiteral(".jpg=404")}));
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(2)));
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 1, qPrintable(run.out));
        QCOMPARE(stored(QStringLiteral("LastAutoDay")), dayStamp(2)); // not advanced
    }

    void refusedLoginExitsFour()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path())));
        writeSettings(sim.port(), QStringLiteral("wrong"));
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 4, qPrintable(run.out)); // not the 2 the service tries again
        QVERIFY2(run.out.contains(QStringLiteral("401")), qPrintable(run.out));
        // The refusal has to come before any folder is made: not even an empty save directory may
        // be left.
        QVERIFY(!QFileInfo::exists(saveDir()));
    }

    void badArgumentsOrSettingsExitThree_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withSettings");
        QTest::newRow("unknown option") << QStringList{"--autodl", "--bogus"} << true;
        QTest::newRow("stray argument") << QStringList{"--autodl", "extra"} << true;
        // Each option is valid alone, but they contradict each other, so the run must refuse
        // instead of choosing one.
        QTest::newRow("camera and all cameras")
            << QStringList{"--autodl", "--camera", "127.0.0.1:9", "--all-cameras"} << true;
        QTest::newRow("no settings file") << QStringList{"--autodl"} << false;
    }

    void badArgumentsOrSettingsExitThree()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withSettings);
        if (withSettings)
            writeSettings(9, kPassword); // never contacted
        // The path is passed in every row. In the row without settings it names a file that init()
        // has removed, so the missing file is what gets refused there.
        const Run run = runCli(args + QStringList{QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 3, qPrintable(run.out));
    }

    // A service stop (SIGTERM) in the middle of a file: only whole files stay, the day is
    // reported and logged as stopped and is not moved on, and the lock goes with the program.
    void stopFromOutsideKeepsWholeFilesAndTheDay()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        // The rate limit applies to names matching .264, so the pictures arrive at full speed and
        // the video is slow enough to be still under way when the signal comes.
        QVERIFY(sim.start(cardArgs(card.path()) +
                          QStringList{QStringLiteral("--rate"), QStringLiteral("20000"),
                                      QStringLiteral("--fault-match"), QStringLiteral(".264")}));
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(2)));
        const QString day = card.filePath(dayStamp(1));
        int pictures = 0;
        QDirIterator it(day, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next())
            ++pictures;
        QVERIFY(pictures > 0 && pictures < filesIn(day)); // a slow video comes after them

        // Started by hand and not through runCli(), which returns after the end of the process.
        // Here the test needs the process id while the run is still going on.
        QProcess p;
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(m_root.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CAMVIEWER_EXE),
                {QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        const QString kept = saveDir() + QLatin1Char('/') + dayStamp(1);
        // Waits until the stored files equal the card's pictures in number. From then on the run
        // is at the slow video, so the signal meets it in the middle of a file.
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(kept), pictures, 30000);
        // Seen here during the run, the lock's absence at the end proves that it was removed and
        // not that it was never made.
        QVERIFY(QFileInfo::exists(settingsPath() + QStringLiteral(".lock")));
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY2(p.waitForFinished(20000), "the run did not end");
        const QString out = QString::fromUtf8(p.readAll());
        // A normal exit means that the program handled SIGTERM and ended by itself. Death by the
        // signal would count as a crash exit and could have left a partial file or the lock
        // behind.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 1, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("(abgebrochen)")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("von außen beendet")), qPrintable(out));
        // The pictures, whole, and nothing else: no part of the video under any name.
        QCOMPARE(filesIn(saveDir()), pictures);
        QDirIterator keptFiles(kept, QDir::Files);
        while (keptFiles.hasNext()) {
            keptFiles.next();
            QVERIFY2(keptFiles.fileName().endsWith(QLatin1String(".jpg")),
                     qPrintable(keptFiles.fileName()));
        }
        QCOMPARE(stored(QStringLiteral("LastAutoDay")), dayStamp(2));
        QVERIFY(!QFileInfo::exists(settingsPath() + QStringLiteral(".lock")));
        QFile log(m_root.filePath(QStringLiteral("home/.local/camviewer/downloads.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("abgebrochen"));
    }

    // Without a camera address of its own the run would go to the factory default address, a
    // camera nobody set up: it is refused before any request, whatever else the file holds.
    void noStoredAddressRefusesWithoutARequest_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        // Everything else a run needs is there, including a stored day that leaves days to fetch,
        // so the address is the one reason to refuse.
        const QByteArray rest =
            "UserName=admin\nVersion=pw\nDirectory=" + saveDir().toUtf8() +
            "\nTimeVon=00:00\nTimeBis=23:59\nLastAutoDay=" + dayStamp(3).toLatin1() + "\n";
        const QString noUrl = QStringLiteral("keine Kamera-Adresse (URL)");
        QTest::newRow("no URL key") << "[IP_Cam]\n" + rest << QStringList{} << noUrl;
        QTest::newRow("URL empty") << "[IP_Cam]\nURL= \n" + rest << QStringList{} << noUrl;
        QTest::newRow("URL outside the section")
            << "[Other]\nURL=127.0.0.1:9\n[IP_Cam]\n" + rest << QStringList{} << noUrl;
        // The first bytes read as a UTF-16 byte-order mark: nothing else reads as a key.
        const QString none = QStringLiteral("keinen lesbaren Eintrag");
        // The escape \xfe ends at the bracket because that is no hexadecimal digit. A letter from
        // a to f right behind it would be read as part of the number.
        const QByteArray wide = "\xff\xfe[IP_Cam]\nURL=127.0.0.1:9\n" + rest;
        QTest::newRow("bytes of another encoding") << wide << QStringList{} << none;
        QTest::newRow("another encoding, all cameras")
            << wide << QStringList{QStringLiteral("--all-cameras")} << none;
        // Even with the address given on the command line, a settings file without a readable
        // entry must stop the run.
        QTest::newRow("another encoding, one camera named")
            << wide << QStringList{QStringLiteral("--camera"), QStringLiteral("127.0.0.1:9")}
            << none;
    }

    void noStoredAddressRefusesWithoutARequest()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Tries the namespace with a harmless call first, so a system that does not allow it is
        // reported as such and not as a wrong exit code of the run.
        const Run probe = runCli({QStringLiteral("--version")}, true);
        QVERIFY2(probe.code == 0, "unshare -rn cannot make a network namespace here");
        {
            QFile ini(settingsPath());
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(content);
            QFile list(m_root.filePath(QStringLiteral("UrlData.dat")));
            QVERIFY(list.open(QIODevice::WriteOnly));
            // The camera list next to the settings does offer an address. The run must not fall
            // back on it when the settings have none.
            list.write("Cam Url/IP,User,PW\r\n127.0.0.1:9,admin,\"\"\r\n");
        }
        // init() does not remove this list, so the guard does, also when a check below fails and
        // returns early. Otherwise later tests would find a camera list beside their settings.
        const auto cleanup =
            qScopeGuard([this] { QFile::remove(m_root.filePath(QStringLiteral("UrlData.dat"))); });
        const Run run = runCli(
            QStringList{QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()} +
                args,
            true);
        // A run that went out would end with 2 (no camera reached) and name the address.
        QVERIFY2(run.code == 3, qPrintable(run.out));
        QVERIFY2(run.out.contains(says), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("192.168.0.100")), qPrintable(run.out));
        QVERIFY(!run.out.contains(QStringLiteral("Zusammenfassung")));
        QVERIFY(!QFileInfo::exists(saveDir()));
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // A refused run must leave the file as it was, with no defaults written into it.
        QCOMPARE(ini.readAll(), content);
    }

    // Installed in a folder the user cannot write, with a settings file there that is read-only
    // for everyone: the run copies it into the user's folder as the user's own file, and the
    // stored day moves there. Needs a user whom read-only folders refuse (unprivileged.sh).
    void readOnlyCopyBecomesTheUsersOwn()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path())));
        const QString prog = m_root.filePath(QStringLiteral("readonly-prog"));
        QVERIFY(QDir().mkpath(prog));
        // Set up before the folder loses its write permission, so it runs on every way out. The
        // permission has to come back first, because files cannot be removed from a folder that is
        // not writable. The user's copy under home/.config goes too, as init() would leave it for
        // later tests.
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(prog).removeRecursively();
            QDir(m_root.filePath(QStringLiteral("home/.config"))).removeRecursively();
        });
        const QString program = prog + QStringLiteral("/camviewer");
        QVERIFY(QFile::copy(QStringLiteral(CAMVIEWER_EXE), program));
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(3)));
        const QString beside = prog + QStringLiteral("/camviewer.ini");
        QVERIFY(QFile::copy(settingsPath(), beside));
        // Leaves the copy beside the program as the one settings file, so the run has to start
        // from it.
        QFile::remove(settingsPath());
        const QFileDevice::Permissions readOnly =
            QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(beside, readOnly));
        // The folder keeps its execute permission, without which nothing inside it could be opened
        // or started. This comes after the copies, since no file can be added from here on.
        QVERIFY(QFile::setPermissions(prog, readOnly | QFile::ExeOwner | QFile::ExeUser |
                                                QFile::ExeGroup | QFile::ExeOther));
        if (QFileInfo(prog).isWritable())
            QSKIP("this user writes into read-only folders");

        // Called without --settings, so the program has to find the file beside itself and choose
        // the user's folder on its own.
        const Run run = runCli({QStringLiteral("--autodl")}, false, program);
        QVERIFY2(run.code == 0, qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("Einstellungen")), qPrintable(run.out));
        const QString own = m_root.filePath(QStringLiteral("home/.config/camviewer/camviewer.ini"));
        // Qt also reports what the current user may do, in the two User flags, and these are
        // masked out. The rest must be exactly read and write for the owner: the file holds the
        // camera password, so group and others get nothing, although the original was readable for
        // them.
        QCOMPARE(QFile::permissions(own) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(storedIn(own, QStringLiteral("LastAutoDay")), dayStamp(1));
        // The original still says three days back, so the new day was written to the user's copy
        // and not to the read-only file.
        QCOMPARE(storedIn(beside, QStringLiteral("LastAutoDay")), dayStamp(3));
        QCOMPARE(filesIn(saveDir()), filesIn(card.filePath(dayStamp(1))));
    }

    // A settings file the run cannot write: the day is fetched all the same, and the run says,
    // on the error output and in the run log, that it will be fetched again.
    void unwritableSettingsAreTold()
    {
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path())));
        writeSettings(sim.port(), kPassword, QStringLiteral("LastAutoDay=%1\n").arg(dayStamp(2)));
        QVERIFY(QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::ReadUser));
        // Gives the write permission back on every way out, including the skip below and a failed
        // check.
        const auto writable = qScopeGuard(
            [&] { QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::WriteOwner); });
        if (QFileInfo(settingsPath()).isWritable())
            QSKIP("this user writes into read-only files");
        const QString logPath =
            m_root.filePath(QStringLiteral("home/.local/camviewer/downloads.log"));
        // The log lies under the home folder shared by the tests of this class. Removing it makes
        // sure that the message found below was written by this run.
        QFile::remove(logPath);
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 0, qPrintable(run.out));
        const QString told = QStringLiteral("der nächste Lauf lädt ihn noch einmal");
        QVERIFY2(run.out.contains(told) && run.out.contains(settingsPath()), qPrintable(run.out));
        QCOMPARE(run.out.count(told), 1);
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(told));
        // The day was fetched, yet the stored day is still two days back, which is why the message
        // announces another download.
        QCOMPARE(stored(QStringLiteral("LastAutoDay")), dayStamp(2));
    }

    void refusedWhileTheWindowHoldsTheSettings()
    {
        writeSettings(9, kPassword);
        // The test process itself plays the window and holds the instance for this settings path
        // while the program starts. The program must see that from another process and refuse with
        // 3 before it contacts the camera.
        SingleInstance window(settingsPath());
        QCOMPARE(window.start(), SingleInstance::Role::First);
        const Run run =
            runCli({QStringLiteral("--autodl"), QStringLiteral("--settings"), settingsPath()});
        QVERIFY2(run.code == 3, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("läuft bereits")), qPrintable(run.out));
    }
};

// Uses a main function without a GUI application, so the test too runs where there is no display.
QTEST_GUILESS_MAIN(TestAutoDlCli)
#include "tst_autodl_cli.moc"
