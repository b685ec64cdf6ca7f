// Both drivers of the unattended run, the window and the run without a window, against the
// same card whose pages fail in every way a camera or a stock web server in front of it can:
// each row must give the same files, the same run-log lines and the same stored day on both,
// and end.
#include "app/controls.h"
#include "app/messages.h"
#include "camera/autorunner.h"
#include "camera/pageloader.h"
#include "camsim_runner.h"
#include "core/crawlchain.h"
#include "core/settings.h"
#include "testutils.h"
#include "widgets/listingbrowser.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

namespace
{

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("pw");
// The day before fixedNow(), and so the day a run without catch-up fetches. kStoredDay lies a week
// earlier, so a stored day that moved on cannot be mistaken for one that stayed.
const QString kDay = QStringLiteral("20261217");
const QString kStoredDay = QStringLiteral("20261210");

// Both drivers get this clock. With the real date they would ask for a day that the generated card
// does not hold.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 30));
}

// Short limits, so that the stalled and trickling rows end within seconds.
ListingLimits shortLimits()
{
    ListingLimits limits;
    // Both limits lie far below the 90 s that a driver is given to finish, so a page that does not
    // complete is ended by its own loader and not by the test's timeout.
    limits.stallTimeoutMs = 1500;
    limits.pageTimeoutMs = 4000;
    return limits;
}

// The files below a folder, as paths relative to it.
QStringList filesIn(const QString &dir)
{
    // A folder that does not exist gives an empty list, which is what a run that stored nothing is
    // expected to return.
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // QDirIterator promises no order, so the names are sorted before the lists of the two drivers
    // are compared.
    out.sort();
    return out;
}

// The run log without each line's time and the window's start of a hand-made run.
QStringList logLines(const QString &path)
{
    QFile f(path);
    QStringList out;
    // A missing log gives an empty list; the size checks in the tests then fail before first() is
    // called on it.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Fields are separated by tabs and the first one is dropped: "time, a, b" becomes "a, b".
    // SkipEmptyParts removes the empty piece after the last line break.
    for (const QString &line :
         QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.section(QLatin1Char('\t'), 1);
    return out;
}

// How a road is set up: the hour window, catch-up and the stored day.
struct Road {
    // The default window covers the whole day, so no file is left out because of its hour and the
    // expected count is simply the day's file count.
    QString timeVon = QStringLiteral("00:00");
    QString timeBis = QStringLiteral("23:59");
    bool catchUp = false;
    QString storedDay = kStoredDay;
    ListingLimits limits = shortLimits();
};

// What one driver left behind, filled by commandLine() and window() and then compared field by
// field. A default-made result has ended == false, so returning it early makes the calling test
// fail.
struct RoadResult {
    QStringList files;
    QStringList log;
    QString lastDay;
    RunTotals totals;
    int exitCode = -1; // the command line's only
    bool ended = false;
};

} // namespace

// Most tests here start a camera simulator, let commandLine() and window() run the same Road
// against it into separate folders, and compare the two RoadResults. initTestCase() must run
// first, as Qt Test ensures: it generates the shared card and fills m_folders and m_dayFiles, from
// which the expected file counts are worked out. pageFailureNotes() checks the wording of failures
// without a simulator, and runThatDoesNotMoveEnds() uses the AutoRunner alone.
class TestCrawlChain : public QObject
{
    Q_OBJECT

    QTemporaryDir m_card;
    // In name order. failedFolderPageHoldsTheDay() breaks the first one, so the walk has to get
    // past the failure to reach the others.
    QStringList m_folders; // the day's folder paths, "/sd/20261217/images000", ...
    int m_dayFiles = 0;

    // Runs the AutoRunner from a hand-filled Setup, with no window and no settings file. The
    // values must match what window() enters into its widgets, or the two results differ for
    // reasons that have nothing to do with the drivers.
    RoadResult commandLine(const CamSimRunner &sim, const QString &dir, const Road &road = {})
    {
        runplan::Setup setup;
        setup.plan.cameras = {runplan::Camera{sim.address(), kUser, kPassword, {}}};
        setup.plan.lastDay = road.storedDay;
        setup.plan.catchUp = road.catchUp;
        setup.saveDir = dir + QStringLiteral("/save/");
        setup.options = runplan::CrawlOptions{true, true, 1};
        setup.timeVon = road.timeVon;
        setup.timeBis = road.timeBis;
        setup.runLogPath = dir + QStringLiteral("/downloads.log");
        // Declared before the runner that is given its address: locals are destroyed in reverse
        // order, so the network manager outlives the runner.
        QNetworkAccessManager network;
        AutoRunner runner(setup, fixedNow, &network);
        // Set before start(), so that the very first page already loads under these limits.
        runner.indexPage()->setLimits(road.limits);
        runner.folderPage()->setLimits(road.limits);
        // The spy is made before start() so that it misses no emission. wait() returns true for a
        // signal that arrives while it waits, not for one recorded earlier.
        QSignalSpy finished(&runner, &AutoRunner::finished);
        runner.start();
        RoadResult r;
        r.ended = finished.wait(90000);
        // After a timeout the spy may be empty and first() would be invalid. The exit code then
        // stays -1 and ended stays false.
        if (r.ended) {
            const auto summary = finished.first().first().value<AutoRunSummary>();
            r.exitCode = AutoRunner::exitCode(summary);
            r.lastDay = summary.lastDay;
            r.totals = summary.totals;
        }
        // Read from disk and not from the summary, so the comparison covers what was really
        // written.
        r.files = filesIn(setup.saveDir);
        r.log = logLines(setup.runLogPath);
        return r;
    }

    // Enters the same plan through the window's widgets and starts the run by calling the chain's
    // tick. Files, log and settings are read back while the window still exists, so writing that
    // happened only at its close would show up as a difference.
    RoadResult window(const CamSimRunner &sim, const QString &dir, const Road &road = {})
    {
        AppEnv env = testutils::sandboxEnv(dir);
        env.services.now = fixedNow;
        // Made as the program makes it: the first screen, then the rest once it shows.
        TForm1 w(env, TForm1::Build::ShownFirst);
        w.show();
        // The browsers are created after the first screen shows, and the lines below dereference
        // them. If they do not appear within 5 s, the empty result fails the test instead of
        // crashing it.
        if (!QTest::qWaitFor([&w] { return w.WebBrowser1 != nullptr; }, 5000))
            return {};
        w.IPURL_AdvEdit->setText(sim.address());
        w.User_AdvEdit->setText(kUser);
        w.PW_AdvEdit->setText(kPassword);
        w.Save_DirectoryEdit->setText(dir + QStringLiteral("/save"));
        w.Fini_AdvOfficeCheckBox->setChecked(false);
        w.CatchUp_CheckBox->setChecked(road.catchUp);
        // Keeps the run to the one address entered above, matching the single camera in
        // commandLine().
        w.AllCameras_CheckBox->setChecked(false);
        // The end picker sets its minute to 59 and moves an end before the start to the start's
        // hour. The ranges used here, 00:00 to 23:59 and 20:00 to 22:59, pass through unchanged
        // and so equal the strings commandLine() hands over.
        w.AdvTimePickerDropDown1->setTime(QTime::fromString(road.timeVon, QStringLiteral("HH:mm")));
        w.AdvTimePickerDropDown2->setTime(QTime::fromString(road.timeBis, QStringLiteral("HH:mm")));
        w.Step_AdvSpinEdit->setValue(1);
        // The counterpart of plan.lastDay. It has to be in place before the tick below, which
        // begins the run.
        w.state().LastAutoDay = road.storedDay;
        w.WebBrowser1->loader()->setLimits(road.limits);
        w.WebBrowser2->loader()->setLimits(road.limits);
        QSignalSpy finished(w.chain(), &CrawlChain::autoRunFinished);
        w.chain()->autoStartTick(); // as the start timer does
        RoadResult r;
        // The wait for WebCopy1 that follows stands to the left of its &&, so it also takes place
        // when this wait has timed out.
        r.ended = finished.wait(90000);
        // The last day's download may still be reporting.
        r.ended = QTest::qWaitFor([&w] { return !w.WebCopy1->isRunning(); }, 20000) && r.ended;
        r.lastDay = w.state().LastAutoDay;
        r.totals = w.autoRunTotals();
        // The stored day is written as each day completes, not only at the close.
        const settings::ReadResult stored = settings::readFile(env.settingsPath, {});
        // When the day moved on but the settings file holds another value, the prefix makes
        // lastDay differ from the command line's, and the failed comparison prints the reason. A
        // day that did not move is not checked, since the test put it into the state only in
        // memory.
        if (r.lastDay != road.storedDay &&
            stored.values[int(settings::Id::LastAutoDay)].toString() != r.lastDay)
            r.lastDay = QStringLiteral("not written: ") + r.lastDay;
        r.files = filesIn(dir + QStringLiteral("/save"));
        r.log = logLines(env.runLogPath);
        return r;
    }

  private slots:
    // The day's line names the page loader's own reason where the status would hide it.
    void pageFailureNotes_data()
    {
        QTest::addColumn<bool>("httpError");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("unusable");
        // Expected back word for word: "Kamera meldet 302" would hide where the redirect leads.
        const QString away = QStringLiteral(
            "Weiterleitung auf eine andere Adresse nicht gefolgt: http://127.0.0.2/sd/");
        QTest::newRow("404 day") << true << 404 << "HTTP 404" << false
                                 << "kein Ordner für diesen Tag" << false;
        // unusable is true for a refused login and for no answer at all. The rows with 404, 500, a
        // redirect or a wrong page leave it false.
        QTest::newRow("401") << true << 401 << "HTTP 401" << false << "Anmeldung abgelehnt (401)"
                             << true;
        QTest::newRow("500") << true << 500 << "HTTP 500" << false << "Kamera meldet 500" << false;
        QTest::newRow("redirect away") << true << 302 << away << false << away << false;
        // Status 200 without an HTTP error says nothing about the failure, so the loader's reason
        // follows a prefix. The prefix depends on the card column: "keine Tagesliste" for a day,
        // "keine Kartenliste" for the card.
        QTest::newRow("no page, a picture's type")
            << false << 200 << "Datei wird hier nicht angezeigt: 20270103" << false
            << "keine Tagesliste: Datei wird hier nicht angezeigt: 20270103" << false;
        QTest::newRow("card too large")
            << false << 200 << "Die Seite ist größer als 4096 KB." << true
            << "keine Kartenliste: Die Seite ist größer als 4096 KB." << false;
        QTest::newRow("no answer") << false << 0 << "Verbindung abgelehnt" << false
                                   << "Kamera nicht erreichbar (Verbindung abgelehnt)" << true;
    }

    void pageFailureNotes()
    {
        QFETCH(bool, httpError);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, card);
        QFETCH(QString, note);
        QFETCH(bool, unusable);
        const runplan::PageFailure f = runplan::pageFailure(httpError, status, reason, card);
        QCOMPARE(f.note, note);
        QCOMPARE(f.unusable, unusable);
    }

    void initTestCase()
    {
        Messages::setTestMode(true);
        // QSignalSpy stores signal arguments as QVariants, for which the summary's type has to be
        // registered.
        qRegisterMetaType<AutoRunSummary>();
        // The card: two days, one hour with a few pictures and videos.
        QProcess gen;
        // Two days ending at 20261218 give 20261217 and 20261218, so the card holds kDay and the
        // current day of fixedNow(). With --generate-only the process exits by itself, which
        // waitForFinished() relies on.
        gen.start(QStringLiteral(CAMSIM_EXE),
                  {QStringLiteral("--root"), m_card.path(), QStringLiteral("--generate"),
                   QStringLiteral("2"), QStringLiteral("--today"), QStringLiteral("20261218"),
                   QStringLiteral("--hours"), QStringLiteral("9-9"),
                   QStringLiteral("--generate-only")});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        const QDir day(m_card.filePath(kDay));
        for (const QString &folder : day.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            m_folders << QStringLiteral("/sd/%1/%2").arg(kDay, folder);
        // With a single folder, failedFolderPageHoldsTheDay() would have no other folder whose
        // files must still arrive.
        QVERIFY(m_folders.size() >= 2);
        m_dayFiles = int(filesIn(day.path()).size());
        QVERIFY(m_dayFiles > 2);
    }

    void bothRoadsEndAlike_data()
    {
        QTest::addColumn<QStringList>("faults"); // camsim arguments
        // In these rows 0 is a run without failure, 1 a day that could not be fetched properly, 2
        // a camera that could not be reached and 4 a refused login.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("dayStored"); // the stored day moves on
        QTest::addColumn<int>("missing");    // files of the day not stored; -1: all
        QTest::addColumn<QString>("note");   // in the day's log line

        const QString day = QStringLiteral("/sd/") + kDay;
        // For example, the day's path and "busy" give the two arguments "--page-fault" and
        // "/sd/20261217=busy".
        auto fault = [](const QString &path, const QString &kind) {
            return QStringList{QStringLiteral("--page-fault"), path + QLatin1Char('=') + kind};
        };
        QTest::newRow("listing") << QStringList{} << 0 << true << 0 << QString();
        QTest::newRow("301 to the slash, then the listing")
            << QStringList{QStringLiteral("--slash-redirect")} << 0 << true << 0 << QString();
        // The simulator answers only to the exact spelling, so both drivers must request the names
        // as the listing gives them, even if they store them under another letter case.
        QTest::newRow("names served only in the card's letter case")
            << QStringList{QStringLiteral("--case-sensitive")} << 0 << true << 0 << QString();
        QTest::newRow("302 to another origin")
            << QStringList{QStringLiteral("--redirect"),
                           day + QStringLiteral("=http://127.0.0.1:9/sd/") + kDay}
            << 1 << false << -1
            << QStringLiteral("Weiterleitung auf eine andere Adresse nicht gefolgt");
        QTest::newRow("200 that is no listing") << fault(day, QStringLiteral("busy")) << 1 << false
                                                << -1 << QStringLiteral("keine Tagesliste");
        // A missing day folder is not an error of the run, hence exit code 0, yet the stored day
        // stays at 20261210. The next row shows the same status on the card's own listing counting
        // as a failure with exit code 1.
        QTest::newRow("404: no folder that day") << fault(day, QStringLiteral("404")) << 0 << false
                                                 << -1 << QStringLiteral("kein Ordner");
        QTest::newRow("404 for the card itself")
            << fault(QStringLiteral("/sd"), QStringLiteral("404")) << 1 << false << -1
            << QStringLiteral("keine Kartenliste (404)");
        QTest::newRow("401") << fault(day, QStringLiteral("401")) << 4 << false << -1
                             << QStringLiteral("Anmeldung abgelehnt");
        QTest::newRow("500") << fault(day, QStringLiteral("500")) << 1 << false << -1
                             << QStringLiteral("Kamera meldet 500");
        // This row and the next two end differently at the connection but must be reported alike:
        // exit code 2 and "nicht erreichbar".
        QTest::newRow("cut") << fault(day, QStringLiteral("cut")) << 2 << false << -1
                             << QStringLiteral("nicht erreichbar");
        QTest::newRow("stalled") << fault(day, QStringLiteral("stall")) << 2 << false << -1
                                 << QStringLiteral("nicht erreichbar");
        QTest::newRow("trickling") << fault(day, QStringLiteral("trickle")) << 2 << false << -1
                                   << QStringLiteral("nicht erreichbar");
        // Such a row does not hold the day back: all files arrive and the stored day moves on,
        // while the log line names the skipped address.
        QTest::newRow("a row that names a folder on another host")
            << fault(day, QStringLiteral("odd-row")) << 0 << true << 0
            << QStringLiteral("ohne Ordner übersprungen: //127.0.0.1:9/sd/");
        // Following the redirect on the card's listing must not change how the failing day page is
        // judged afterwards.
        QTest::newRow("card 301 to the slash and a busy day")
            << QStringList{QStringLiteral("--slash-redirect")} + fault(day, QStringLiteral("busy"))
            << 1 << false << -1 << QStringLiteral("keine Tagesliste");
    }

    void bothRoadsEndAlike()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, exitCode);
        QFETCH(bool, dayStored);
        QFETCH(int, missing);
        QFETCH(QString, note);
        CamSimRunner sim;
        QVERIFY(
            sim.start(QStringList{QStringLiteral("--root"), m_card.path(), QStringLiteral("--user"),
                                  kUser, QStringLiteral("--password"), kPassword} +
                      faults));
        // Separate folders, so the second driver cannot find files, settings or log lines of the
        // first.
        QTemporaryDir cliDir, windowDir;
        // The drivers run one after the other against the same simulator. Its address is therefore
        // the same in both logs, and the lines can be compared without removing the camera.
        const RoadResult cli = commandLine(sim, cliDir.path());
        const RoadResult win = window(sim, windowDir.path());
        QVERIFY(cli.ended);
        QVERIFY(win.ended);
        QCOMPARE(cli.exitCode, exitCode);
        QCOMPARE(cli.lastDay, dayStored ? kDay : kStoredDay);
        QCOMPARE(win.lastDay, cli.lastDay);
        QCOMPARE(win.files, cli.files);
        // With missing at -1 no file may be stored. Otherwise the count is the day's files less
        // the missing ones, so 0 demands the complete day.
        QCOMPARE(int(cli.files.size()), missing < 0 ? 0 : m_dayFiles - missing);
        QCOMPARE(win.log, cli.log);
        QCOMPARE(cli.log.size(), 1); // one line for the day
        // A row with an empty note passes this check with any text, so for those rows the line is
        // judged by the comparison of both logs and by its counts.
        QVERIFY2(cli.log.first().contains(note), qPrintable(cli.log.first()));
        compareTotals(win.totals, cli.totals, cli.log.first());
    }

    // Both drivers count alike, and as the day's log line does.
    static void compareTotals(const RunTotals &win, const RunTotals &cli, const QString &logLine)
    {
        // Qt Test runs only slots without parameters, so this helper is not taken for a test
        // although it stands among them. A failed check returns from here and marks the running
        // test as failed, but the caller carries on.
        QCOMPARE(win.queued, cli.queued);
        QCOMPARE(win.stored, cli.stored);
        QCOMPARE(win.failed, cli.failed);
        QCOMPARE(win.noCamera, cli.noCamera);
        QCOMPARE(win.loginRefused, cli.loginRefused);
        QCOMPARE(win.firstFailure, cli.firstFailure);
        QVERIFY2(logLine.contains(QStringLiteral("\tfehlgeschlagen %1").arg(cli.failed)),
                 qPrintable(logLine));
        QVERIFY2(logLine.contains(QStringLiteral("\tgeladen %1").arg(cli.stored)),
                 qPrintable(logLine));
    }

    void slowCameraCatchesUpEveryDay()
    {
        // A camera that answers every request 2.5 s late, an evening window on a card that
        // records by day: the go-back to the card is still loading when the next day is due.
        QTemporaryDir card;
        QProcess gen;
        gen.start(QStringLiteral(CAMSIM_EXE),
                  {QStringLiteral("--root"), card.path(), QStringLiteral("--generate"),
                   QStringLiteral("5"), QStringLiteral("--today"), QStringLiteral("20261218"),
                   QStringLiteral("--hours"), QStringLiteral("9-9"),
                   QStringLiteral("--generate-only")});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        const QStringList days{QStringLiteral("20261214"), QStringLiteral("20261215"),
                               QStringLiteral("20261216"), kDay};
        Road road;
        // The card's recordings are from hour 9, so this window takes no file. The days still
        // count as complete, and the run moves from one to the next with hardly any work in
        // between.
        road.timeVon = QStringLiteral("20:00");
        road.timeBis = QStringLiteral("22:59");
        road.catchUp = true;
        // With catch-up, the run covers the days after this one up to the day before fixedNow():
        // 20261214 to 20261217, the four in the list above.
        road.storedDay = QStringLiteral("20261213");
        // Under shortLimits() the stall limit of 1500 ms would end a page before its answer
        // arrives after 2500 ms.
        road.limits = ListingLimits{}; // the pages' own limits are far above the delay
        QTemporaryDir dir;
        RoadResult results[2];
        for (int driver = 0; driver < 2; ++driver) {
            const QString log = dir.filePath(QStringLiteral("requests%1.log").arg(driver));
            CamSimRunner sim;
            QVERIFY(
                sim.start({QStringLiteral("--root"), card.path(), QStringLiteral("--user"), kUser,
                           QStringLiteral("--password"), kPassword, QStringLiteral("--latency"),
                           QStringLiteral("2500"), QStringLiteral("--log-requests"), log}));
            const QString out = dir.filePath(QString::number(driver));
            results[driver] = driver == 0 ? commandLine(sim, out, road) : window(sim, out, road);
            QVERIFY(results[driver].ended);
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString requests = QString::fromLatin1(f.readAll());
            // The blank after the day ends the path, so requests for folders below the day are not
            // counted. Exactly one hit shows that the day was neither skipped nor asked for twice.
            for (const QString &day : days)
                QVERIFY2(requests.count(QStringLiteral("GET /sd/") + day + QLatin1Char(' ')) == 1,
                         qPrintable(requests));
            QCOMPARE(results[driver].lastDay, kDay);
            QVERIFY(results[driver].files.isEmpty());
            QCOMPARE(results[driver].log.size(), days.size());
        }
        QCOMPARE(results[0].exitCode, 0);
        // Each driver had a simulator of its own: the lines differ only in the camera's port.
        auto withoutCamera = [](QStringList lines) {
            // Keeps the first field and everything from the third on: "a, b, c" becomes "ac". The
            // lost tab does not matter, as both logs are treated alike. The list is passed by
            // value, so the results themselves stay unchanged.
            for (QString &line : lines)
                line = line.section(QLatin1Char('\t'), 0, 0) + line.section(QLatin1Char('\t'), 2);
            return lines;
        };
        QCOMPARE(withoutCamera(results[1].log), withoutCamera(results[0].log));
        // The totals cover four days but are held against the first day's line. That fits because
        // no day stored a file, so the run's count and the day's count are both 0.
        compareTotals(results[1].totals, results[0].totals, results[0].log.first());
    }

    void failedFolderPageHoldsTheDay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("500") << QStringLiteral("500") << QStringLiteral("HTTP 500");
        QTest::newRow("no listing")
            << QStringLiteral("busy") << QStringLiteral("keine Ordnerliste");
        // No particular reason is demanded for a cut page; that the log line names the folder is
        // still checked.
        QTest::newRow("cut") << QStringLiteral("cut") << QString();
    }

    void failedFolderPageHoldsTheDay()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString folder = m_folders.first();
        CamSimRunner sim;
        QVERIFY(sim.start({QStringLiteral("--root"), m_card.path(), QStringLiteral("--user"), kUser,
                           QStringLiteral("--password"), kPassword, QStringLiteral("--page-fault"),
                           folder + QLatin1Char('=') + kind}));
        QTemporaryDir cliDir, windowDir;
        const RoadResult cli = commandLine(sim, cliDir.path());
        const RoadResult win = window(sim, windowDir.path());
        QVERIFY(cli.ended && win.ended);
        // The other folders' files are stored; the day is not complete and says which folder.
        QCOMPARE(cli.exitCode, 1);
        // mid(3) cuts off "/sd", so "/sd/20261217/images000" becomes "/20261217/images000", which
        // is the folder's place below the card's root.
        const int inFolder = int(filesIn(m_card.path() + folder.mid(3)).size());
        QCOMPARE(int(cli.files.size()), m_dayFiles - inFolder);
        QCOMPARE(win.files, cli.files);
        // One unread folder is enough to keep the stored day back, although the files of the other
        // folders are already on disk.
        QCOMPARE(cli.lastDay, kStoredDay);
        QCOMPARE(win.lastDay, kStoredDay);
        QCOMPARE(win.log, cli.log);
        QVERIFY2(cli.log.first().contains(QStringLiteral("Ordner ") + folder),
                 qPrintable(cli.log.first()));
        QVERIFY2(cli.log.first().contains(reason), qPrintable(cli.log.first()));
    }

    void runThatDoesNotMoveEnds()
    {
        // Every page of the day stalls longer than the run's own limit.
        CamSimRunner sim;
        QVERIFY(sim.start({QStringLiteral("--root"), m_card.path(), QStringLiteral("--page-fault"),
                           QStringLiteral("/sd/") + kDay + QStringLiteral("=stall")}));
        QTemporaryDir dir;
        runplan::Setup setup;
        // The simulator above was started without a user and password, so the camera carries none
        // either.
        setup.plan.cameras = {runplan::Camera{sim.address(), {}, {}, {}}};
        setup.saveDir = dir.path() + QStringLiteral("/");
        QNetworkAccessManager network;
        AutoRunner runner(setup, fixedNow, &network);
        // Lowers the limit of the chain itself, which watches over the run as a whole. The page
        // limits are left alone so that they cannot end the run first.
        runner.chain()->setStallLimit(1500); // the page's own limit stays at 30 s
        QSignalSpy lines(&runner, &AutoRunner::line);
        QSignalSpy finished(&runner, &AutoRunner::finished);
        runner.start();
        // 20 s is less than the page's 30 s, so if the chain's limit did not work, this wait would
        // fail instead of passing thanks to the page loader.
        QVERIFY(finished.wait(20000));
        // Exit code 2 also stands for an unreachable camera, so this tells that the chain's own
        // limit ended the run.
        QVERIFY(runner.chain()->stalledOut());
        QCOMPARE(AutoRunner::exitCode(finished.first().first().value<AutoRunSummary>()), 2);
        QVERIFY(lines.first().first().toString().contains(QStringLiteral("keine Antwort")));
    }
};

// Creates the application object that the widgets of window() need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCrawlChain)
#include "tst_crawlchain.moc"
