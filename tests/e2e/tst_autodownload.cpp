// The real program, started with AutoDL and Fini ticked against the camera simulator: it
// fetches yesterday's files by itself, writes its run log and ends; a cut transfer is fetched
// on the next start; a wrong password or refused files write nothing, not even a day folder.
#include "camsim_runner.h"
#include "testenv.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace
{

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret");

QString yesterday()
{
    return QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
}

// name (lower case) -> size of the files of one card day.
QMap<QString, qint64> filesOf(const QString &dir, bool lowerCase)
{
    QMap<QString, qint64> out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            continue;
        out.insert(lowerCase ? it.fileName().toLower() : it.fileName(), it.fileInfo().size());
    }
    return out;
}

int countGets(const QString &log, const QString &needle)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("GET ") &&
            QString::fromLatin1(line).contains(needle, Qt::CaseInsensitive))
            ++n;
    return n;
}

} // namespace

class TestAutoDownload : public QObject
{
    Q_OBJECT

  private:
    // A program folder holding a copy of the program and its prepared settings.
    struct Install {
        QTemporaryDir root;
        QString program;
        QString saveDir;
    };

    static void install(Install &in, int port, const QString &password)
    {
        QVERIFY(in.root.isValid());
        const QString prog = in.root.filePath(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(prog));
        QDir().mkpath(in.root.filePath(QStringLiteral("home")));
        in.program = prog + QStringLiteral("/camviewer");
        QVERIFY(QFile::copy(QStringLiteral(CAMVIEWER_EXE), in.program));
        in.saveDir = in.root.filePath(QStringLiteral("save")) + QLatin1Char('/');
        QFile ini(prog + QStringLiteral("/camviewer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        ini.write(QStringLiteral("[IP_Cam]\nURL=127.0.0.1:%1\nUserName=%2\nVersion=%3\n"
                                 "Directory=%4\nAutoStart=1\nFini=1\nClearAfter=0\nJPG=1\n"
                                 "Video=1\nTimeVon=00:00\nTimeBis=23:59\nStepx=1\n")
                      .arg(port)
                      .arg(kUser, password, in.saveDir)
                      .toUtf8());
    }

    /// Points the installed program's settings at another camera port.
    static void pointAt(const Install &in, int port)
    {
        QFile ini(QFileInfo(in.program).absolutePath() + QStringLiteral("/camviewer.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(ini.readAll());
        ini.close();
        static const QRegularExpression url(QStringLiteral("(^|\\n)URL=[^\\r\\n]*"));
        text.replace(url, QStringLiteral("\\1URL=127.0.0.1:%1").arg(port));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    }

    static void startProgram(QProcess &p, const Install &in)
    {
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(in.root.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(in.program, {});
        QVERIFY(p.waitForStarted(10000));
    }

    /// The lines of the run log in the sandbox's per-user data folder.
    static QStringList runLog(const Install &in)
    {
        QFile f(in.root.filePath(QStringLiteral("home/.local/camviewer/downloads.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static void stopProgram(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.kill();
        p.waitForFinished(10000);
    }

    static QStringList cardArgs(const QString &card, const QString &log)
    {
        return {QStringLiteral("--root"),         card,
                QStringLiteral("--generate"),     QStringLiteral("2"),
                QStringLiteral("--hours"),        QStringLiteral("9-10"),
                QStringLiteral("--video-types"),  QStringLiteral("264,avi,mp4"),
                QStringLiteral("--user"),         kUser,
                QStringLiteral("--password"),     kPassword,
                QStringLiteral("--log-requests"), log};
    }

  private slots:
    void fetchesYesterdayAndEnds_thenNothingNew()
    {
        QTemporaryDir card;
        const QString log = card.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.filePath(QStringLiteral("sd")), log)));
        const QMap<QString, qint64> expected =
            filesOf(card.filePath(QStringLiteral("sd/")) + yesterday(), true);
        QVERIFY(!expected.isEmpty());
        Install in;
        install(in, sim.port(), kPassword);

        QProcess first;
        startProgram(first, in);
        QVERIFY2(first.waitForFinished(120000), "the program did not end by itself");
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        const QString day = in.saveDir + yesterday();
        QCOMPARE(filesOf(day, false), expected);
        const int gets = countGets(log, QStringLiteral("/sd/"));
        QStringList lines = runLog(in);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("\tautomatisch\thttp://127.0.0.1:%1\tTag %2\t"
                                                  "eingereiht %3\tgeladen %3\tfehlgeschlagen 0")
                                       .arg(sim.port())
                                       .arg(yesterday())
                                       .arg(expected.size())),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains(kPassword));

        // Started again: every file is present, nothing is fetched, nothing is reported, so
        // the window stays open.
        QProcess second;
        startProgram(second, in);
        const int listings = countGets(log, QStringLiteral("record001"));
        QTRY_VERIFY_WITH_TIMEOUT(countGets(log, QStringLiteral("record001")) > listings, 60000);
        QVERIFY(!second.waitForFinished(3000));
        stopProgram(second);
        QCOMPARE(filesOf(day, false), expected);
        lines = runLog(in);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].contains(QStringLiteral("\teingereiht 0\tgeladen 0\tfehlgeschlagen 0")),
                 qPrintable(lines[1]));
        // Only listings were asked for the second time: no file of the day.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(countGets(log, it.key()), 1);
        QVERIFY(countGets(log, QStringLiteral("/sd/")) > gets);
    }

    void cutTransferIsFetchedOnTheNextStart()
    {
        QTemporaryDir card;
        const QString log = card.filePath(QStringLiteral("requests.log"));
        const QString sd = card.filePath(QStringLiteral("sd"));
        // Generate first to learn the names, then serve with one video cut once.
        QProcess gen;
        gen.start(QStringLiteral(CAMSIM_EXE),
                  cardArgs(sd, log) + QStringList{QStringLiteral("--generate-only")});
        QVERIFY(gen.waitForFinished(60000));
        const QMap<QString, qint64> expected = filesOf(sd + QLatin1Char('/') + yesterday(), true);
        QString victim;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (it.value() > 2000 && !it.key().endsWith(QLatin1String(".jpg")))
                victim = it.key();
        QVERIFY(!victim.isEmpty());
        // The first run meets a camera that cuts that file every time (Qt may resend a cut GET
        // by itself, so a cut-once camera could serve it whole within the same run).
        CamSimRunner cutting;
        QVERIFY(cutting.start(cardArgs(sd, log) +
                              QStringList{QStringLiteral("--drop-after"), QStringLiteral("1000"),
                                          QStringLiteral("--drop-mode"), QStringLiteral("always"),
                                          QStringLiteral("--fault-match"), victim}));
        Install in;
        install(in, cutting.port(), kPassword);
        const QString day = in.saveDir + yesterday();

        QProcess first;
        startProgram(first, in);
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QMap<QString, qint64> withoutVictim = expected;
        withoutVictim.remove(victim);
        QCOMPARE(filesOf(day, false), withoutVictim);
        // Nothing unfinished is left in the folder under any name.
        QCOMPARE(QDir(day).entryList(QDir::Files | QDir::Hidden).size(), withoutVictim.size());
        QVERIFY2(cutting.stop(), qPrintable(cutting.verdict()));

        // The next start meets the camera whole again and fetches only what is missing.
        CamSimRunner healthy;
        QVERIFY(healthy.start(cardArgs(sd, log)));
        pointAt(in, healthy.port());

        QProcess second;
        startProgram(second, in);
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(filesOf(day, false), expected);
        QVERIFY(countGets(log, victim) >= 2);
        QCOMPARE(countGets(log, withoutVictim.firstKey()), 1);
    }

    void wrongPasswordWritesNothing()
    {
        QTemporaryDir card;
        const QString log = card.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.filePath(QStringLiteral("sd")), log)));
        Install in;
        install(in, sim.port(), QStringLiteral("wrong"));
        QProcess p;
        startProgram(p, in);
        // The chain asks for the card, is refused, and stops there.
        QTRY_VERIFY_WITH_TIMEOUT(countGets(log, QStringLiteral("GET /sd ")) > 0, 60000);
        QVERIFY(!p.waitForFinished(3000));
        QCOMPARE(countGets(log, QStringLiteral("/sd/") + yesterday()), 0);
        QCOMPARE(p.state(), QProcess::Running); // still alive: nothing crashed
        stopProgram(p);
        QVERIFY(!QFileInfo::exists(in.saveDir + yesterday()));
    }

    void refusedFilesLeaveNoFolderAndAreLogged()
    {
        // The listings are served, every file is refused.
        QTemporaryDir card;
        const QString log = card.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QStringList refuse;
        for (const char *type : {".jpg", ".264", ".avi", ".mp4"})
            refuse << QStringLiteral("--status")
                   << QString::fromLatin1(type) + QStringLiteral("=404");
        QVERIFY(sim.start(cardArgs(card.filePath(QStringLiteral("sd")), log) + refuse));
        const int files = filesOf(card.filePath(QStringLiteral("sd/")) + yesterday(), true).size();
        QVERIFY(files > 0);
        Install in;
        install(in, sim.port(), kPassword);
        QProcess p;
        startProgram(p, in);
        // Every item was reported (failed), so "Fini" closes the program as after any run.
        QVERIFY2(p.waitForFinished(120000), "the program did not end by itself");
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(in.saveDir + yesterday()));
        const QStringList lines = runLog(in);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(
                     QStringLiteral("\teingereiht %1\tgeladen 0\tfehlgeschlagen %1\t").arg(files)),
                 qPrintable(lines[0]));
        QCOMPARE(lines[0].count(QStringLiteral(": 404")), qMin(files, 20));
    }

    // Ended from outside (a shutdown) in the middle of the run: the window closes, the pictures
    // already stored stay, the video under way leaves nothing, and the run log has the day as
    // cancelled, once.
    void endedMidRunLogsTheDayAsCancelled()
    {
        QTemporaryDir card;
        const QString log = card.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.filePath(QStringLiteral("sd")), log) +
                          QStringList{QStringLiteral("--rate"), QStringLiteral("20000"),
                                      QStringLiteral("--fault-match"), QStringLiteral("p2")}));
        const QMap<QString, qint64> all =
            filesOf(card.filePath(QStringLiteral("sd/")) + yesterday(), true);
        QMap<QString, qint64> pictures;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.key().endsWith(QLatin1String(".jpg")))
                pictures.insert(it.key(), it.value());
        QVERIFY(!pictures.isEmpty() && pictures.size() < all.size());
        Install in;
        install(in, sim.port(), kPassword);
        QProcess p;
        startProgram(p, in);
        const QString day = in.saveDir + yesterday();
        QTRY_COMPARE_WITH_TIMEOUT(filesOf(day, false), pictures, 60000);
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        const bool ended = p.waitForFinished(20000);
        stopProgram(p);
        QVERIFY2(ended, "the window did not close");
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(filesOf(day, false), pictures);
        const QStringList lines = runLog(in);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("\tautomatisch\t")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QStringLiteral("\teingereiht %1\tgeladen %2\t")
                                       .arg(all.size())
                                       .arg(pictures.size())),
                 qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QStringLiteral("\tabgebrochen")), qPrintable(lines[0]));
    }
};

QTEST_GUILESS_MAIN(TestAutoDownload)
#include "tst_autodownload.moc"
