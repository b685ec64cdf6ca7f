// The unattended run of the window against the camera simulator: missed days are fetched
// oldest first and the stored day advances; a failed day holds it back; every camera of the
// list goes into a folder of its own.
#include "app/cameragrid.h"
#include "app/controls.h"
#include "camera/webcopy.h"
#include "camsim_runner.h"
#include "chaintestaccess.h"
#include "core/crawlchain.h"
#include "testutils.h"
#include "widgets/listingbrowser.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>

namespace
{

const QString kUser = QStringLiteral("admin");

QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 30));
}

QStringList cardArgs(const QString &card, const QString &password)
{
    return {QStringLiteral("--root"),     card,
            QStringLiteral("--generate"), QStringLiteral("4"),
            QStringLiteral("--today"),    QStringLiteral("20261217"),
            QStringLiteral("--hours"),    QStringLiteral("9-9"),
            QStringLiteral("--user"),     kUser,
            QStringLiteral("--password"), password};
}

// The day after stamp, YYYYMMDD.
QString nextDay(const QString &stamp)
{
    const QString f = QStringLiteral("yyyyMMdd");
    return QDate::fromString(stamp, f).addDays(1).toString(f);
}

// A card that holds every day from first through last.
QStringList cardFrom(const QString &first, const QString &last)
{
    QStringList days;
    for (QString day = first; day <= last; day = nextDay(day))
        days << day;
    return days;
}

// The settings an unattended run over all cameras reads and leaves: LastAutoDay and each
// camera's own day.
struct StoredDays {
    QString lastAutoDay;
    QMap<QString, QString> cameraDays;
};

// One morning's run over cameras (by folder) as both drivers walk it: each camera's days from
// its own stored day, a camera of failing fails its first day, every other stores all of its
// days. What each camera fetched; stored takes the days the run leaves.
QList<QStringList> runMorning(StoredDays &stored, const QStringList &folders,
                              const QString &failing, const QStringList &card,
                              const QString &yesterday)
{
    AutoRunPlan plan;
    plan.catchUp = true;
    plan.lastDay = stored.lastAutoDay;
    for (const QString &folder : folders)
        plan.cameras.push_back({QStringLiteral("127.0.0.1"), {}, {}, folder});
    autorun::applyCameraDays(plan, stored.cameraDays);
    autorun::RunProgress progress(plan, yesterday);
    QList<QStringList> fetched;
    for (int c = 0; c < int(folders.size()); ++c) {
        const QStringList days = autorun::daysToFetch(card, autorun::startDay(plan, c), yesterday);
        fetched << days;
        if (folders[c] == failing) {
            progress.dayHeld(c);
            continue;
        }
        for (const QString &day : days)
            progress.dayStored(c, day);
        progress.cameraDone(c);
    }
    // Only a mark that moved is written.
    stored.lastAutoDay = progress.through();
    for (int c = 0; c < int(folders.size()); ++c)
        if (!progress.mark(c).isEmpty() && progress.mark(c) != autorun::startDay(plan, c))
            stored.cameraDays[folders[c]] = progress.mark(c);
    return fetched;
}

// Names of the files below a folder, without the folders.
QStringList filesIn(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QFileInfo(it.next()).fileName();
    out.sort();
    return out;
}

} // namespace

class TestUnattended : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> makeForm(const QTemporaryDir &dir, const CamSimRunner &sim,
                                     const QString &password)
    {
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.services.now = fixedNow;
        auto w = std::make_unique<TForm1>(env);
        w->IPURL_AdvEdit->setText(sim.address());
        w->User_AdvEdit->setText(kUser);
        w->PW_AdvEdit->setText(password);
        w->Save_DirectoryEdit->setText(dir.path() + QStringLiteral("/save"));
        w->Fini_AdvOfficeCheckBox->setChecked(false);
        w->AutoStart_CheckBox->setChecked(false);
        w->AdvTimePickerDropDown1->setTime(QTime(0, 0));
        w->AdvTimePickerDropDown2->setTime(QTime(23, 59));
        w->Step_AdvSpinEdit->setValue(1);
        return w;
    }

    /// Starts the run as the start timer does and waits for its end; the day it reached.
    static QString runToTheEnd(TForm1 &w)
    {
        QSignalSpy finished(w.chain(), &CrawlChain::autoRunFinished);
        w.chain()->autoStartTick();
        if (!finished.wait(90000))
            return QStringLiteral("<not finished>");
        return finished.at(0).at(0).toString();
    }

  private slots:
    void initTestCase() { Messages::setTestMode(true); }

    void catchUpFetchesEveryMissedDayAndAdvances()
    {
        QTemporaryDir card, dir;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path(), QStringLiteral("pw"))));
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->CatchUp_CheckBox->setChecked(true);
        w->state().LastAutoDay = QStringLiteral("20261215");
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261217"));
        QCOMPARE(w->state().LastAutoDay, QStringLiteral("20261217"));
        const QString save = dir.path() + QStringLiteral("/save/");
        QVERIFY(!QFileInfo::exists(save + QStringLiteral("20261215")));
        for (const QString &day : {QStringLiteral("20261216"), QStringLiteral("20261217")}) {
            const QStringList files = filesIn(save + day);
            QVERIFY2(!files.isEmpty(), qPrintable(day));
            QCOMPARE(filesIn(card.path() + QLatin1Char('/') + day).size(), files.size());
        }
        // Stored with the settings, read back by the next start.
        w->close();
        w.reset();
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.services.now = fixedNow;
        TForm1 again(env);
        QCOMPARE(again.state().LastAutoDay, QStringLiteral("20261217"));
        QVERIFY(again.CatchUp_CheckBox->isChecked());
        // Nothing is missed any more: the run ends without a day.
        QSignalSpy days(again.WebBrowser1, &ListingBrowser::documentComplete);
        QCOMPARE(runToTheEnd(again), QStringLiteral("20261217"));
        QCOMPARE(days.size(), 1); // the card's root listing only
    }

    void activationsDuringTheRunCrawlEachDayOnce()
    {
        QTemporaryDir card, dir;
        const QString log = dir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path(), QStringLiteral("pw")) +
                          QStringList{QStringLiteral("--log-requests"), log}));
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->CatchUp_CheckBox->setChecked(true);
        w->AutoStart_CheckBox->setChecked(true);
        w->state().LastAutoDay = QStringLiteral("20261214");
        // Under a window manager the focus comes back to the window whenever a day's progress
        // dialog shows and goes: each is an activation while the run goes on.
        connect(w->WebCopy1, &WebCopy::runStarted, w.get(), [&w] { w->FormActivate(); });
        connect(w->WebCopy1, &WebCopy::runFinished, w.get(), [&w] { w->FormActivate(); });
        w->FormActivate();
        QSignalSpy finished(w->chain(), &CrawlChain::autoRunFinished);
        QVERIFY(finished.wait(90000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("20261217"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString requests = QString::fromLatin1(f.readAll());
        // The card once at the start and once for each day the index page goes back to: the
        // run was never begun anew.
        QCOMPARE(requests.count(QStringLiteral("GET /sd ")), 1 + 3);
        for (const QString &day :
             {QStringLiteral("20261215"), QStringLiteral("20261216"), QStringLiteral("20261217")})
            QCOMPARE(requests.count(QStringLiteral("GET /sd/") + day + QStringLiteral(" ")), 1);
        chainTimer(w->AutoStart_Timer)->stop();
    }

    void failedDayDoesNotAdvance_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored day") << QStringLiteral("20261214") << QStringLiteral("20261215");
        QTest::newRow("no stored day: yesterday only") << QString() << QString();
    }

    void failedDayDoesNotAdvance()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir card, dir;
        CamSimRunner sim;
        // Every request of one day is refused, its listing too: the 16th in a catch-up,
        // yesterday without one.
        const QString refused =
            stored.isEmpty() ? QStringLiteral("261217") : QStringLiteral("261216");
        QVERIFY(
            sim.start(cardArgs(card.path(), QStringLiteral("pw")) +
                      QStringList{QStringLiteral("--status"), refused + QStringLiteral("=404")}));
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->CatchUp_CheckBox->setChecked(true);
        w->state().LastAutoDay = stored;
        QCOMPARE(runToTheEnd(*w), expected);
        QCOMPARE(w->state().LastAutoDay, expected);
        if (!stored.isEmpty()) {
            // The days around the failed one are fetched all the same.
            const QString save = dir.path() + QStringLiteral("/save/");
            QVERIFY(!filesIn(save + QStringLiteral("20261215")).isEmpty());
            QVERIFY(filesIn(save + QStringLiteral("20261216")).isEmpty());
            QVERIFY(!filesIn(save + QStringLiteral("20261217")).isEmpty());
        }
    }

    void everyCameraIntoItsOwnFolder()
    {
        QTemporaryDir card1, card2, dir;
        CamSimRunner sim1, sim2;
        QVERIFY(sim1.start(cardArgs(card1.path(), QStringLiteral("one"))));
        QVERIFY(sim2.start(cardArgs(card2.path(), QStringLiteral("two"))));
        auto w = makeForm(dir, sim1, QStringLiteral("one"));
        w->AllCameras_CheckBox->setChecked(true);
        w->Url_view->setRows({{QStringLiteral("URL"), QStringLiteral("User"), QStringLiteral("PW")},
                              {sim1.address(), kUser, QStringLiteral("one")},
                              {sim2.address(), kUser, QStringLiteral("two")}});
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261217"));
        const QString save = dir.path() + QStringLiteral("/save/");
        const QStringList expected = filesIn(card1.path() + QStringLiteral("/20261217"));
        QVERIFY(!expected.isEmpty());
        for (const CamSimRunner *sim : {&sim1, &sim2}) {
            const QString folder = save + QStringLiteral("127.0.0.1_%1/20261217").arg(sim->port());
            QCOMPARE(filesIn(folder).size(), expected.size());
        }
        // Nothing lands in the save folder's own day folder.
        QVERIFY(!QFileInfo::exists(save + QStringLiteral("20261217")));
    }

    void unreachableCameraIsSkippedAndHoldsTheDayBack()
    {
        QTemporaryDir card, dir;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path(), QStringLiteral("pw"))));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString gone = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->AllCameras_CheckBox->setChecked(true);
        w->state().LastAutoDay = QStringLiteral("20261216");
        w->Url_view->setRows({{QStringLiteral("URL"), QStringLiteral("User"), QStringLiteral("PW")},
                              {gone, kUser, QStringLiteral("pw")},
                              {sim.address(), kUser, QStringLiteral("pw")}});
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261216"));
        const QString folder =
            dir.path() + QStringLiteral("/save/127.0.0.1_%1/20261217").arg(sim.port());
        QVERIFY(!filesIn(folder).isEmpty());
    }

    void helpers_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("folder");
        QTest::newRow("address and port") << "192.168.0.100:8080"
                                          << "192.168.0.100_8080";
        QTest::newRow("scheme, user and path") << "http://u:p@cam.local:81/sd"
                                               << "cam.local_81";
        QTest::newRow("no way up") << ".."
                                   << "__";
        QTest::newRow("no run of dots") << "cam..local:81"
                                        << "cam._local_81";
        QTest::newRow("only the host") << "a/b\\c"
                                       << "a";
        QTest::newRow("odd characters") << "käm:8"
                                        << "xn--km-via_8";
    }

    void helpers()
    {
        QFETCH(QString, address);
        QFETCH(QString, folder);
        QCOMPARE(autorun::cameraFolderName(address), folder);
    }

    // The window and the run without a window read the camera list the same way.
    void camerasOfTheList_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("firstUser");
        const QStringList head{"Cam Url/IP", "User", "PW"};
        QTest::newRow("header only") << QList<QStringList>{head} << QStringList{} << QString();
        QTest::newRow("blank rows skipped") << QList<QStringList>{head,
                                                                  {"", "x", "p"},
                                                                  {" 127.0.0.1:81 ", "u", "p"},
                                                                  {"  ", "", ""}}
                                            << QStringList{"127.0.0.1:81"} << QStringLiteral("u");
        QTest::newRow("the same camera twice")
            << QList<QStringList>{head,
                                  {"127.0.0.1:81", "a", "1"},
                                  {"http://127.0.0.1:81", "b", "2"},
                                  {"127.0.0.1:82", "c", "3"}}
            << QStringList{"127.0.0.1:81", "127.0.0.1:82"} << QStringLiteral("a");
    }

    void camerasOfTheList()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, addresses);
        QFETCH(QString, firstUser);
        const QList<AutoCamera> cameras = autorun::listedCameras(rows);
        QStringList got;
        for (const AutoCamera &c : cameras) {
            got << c.address;
            QCOMPARE(c.folder, autorun::cameraFolderName(c.address));
        }
        QCOMPARE(got, addresses);
        QCOMPARE(cameras.isEmpty() ? QString() : cameras.first().user, firstUser);
    }

    void daysFromTheRootListing()
    {
        const QString root = QStringLiteral(
            "<a href=\"/sd/\">../</a>\r\n<a href=\"/sd/20261217/\">20261217/</a>\r\n"
            "<a href=\"/sd/20261215/\">20261215/</a>\r\n<a href=\"/sd/2026121x/\">x</a>\r\n"
            "<a href=\"/sd/20261399/\">bad</a>\r\n<a href=\"/sd/20261216/\">20261216/</a>\r\n");
        const QStringList days = autorun::cardDays(root);
        QCOMPARE(days, (QStringList{"20261215", "20261216", "20261217"}));
        QCOMPARE(autorun::daysToFetch(days, "20261215", "20261217"),
                 (QStringList{"20261216", "20261217"}));
        QCOMPARE(autorun::daysToFetch(days, "20261217", "20261217"), QStringList{});
        QCOMPARE(autorun::daysToFetch(days, "", "20261217"), QStringList{"20261217"});
        QCOMPARE(autorun::daysToFetch(days, "garbage", "20261217"), QStringList{"20261217"});
        // The stored day moves with each completed day, stops at the first that did not
        // complete, never goes back, and with several cameras waits for the last of them.
        autorun::RunProgress p("20261214", "20261217", 1);
        p.dayStored(0, "20261215");
        QCOMPARE(p.through(), QStringLiteral("20261215"));
        p.dayHeld(0);
        p.dayStored(0, "20261217");
        p.cameraDone(0);
        QCOMPARE(p.through(), QStringLiteral("20261215"));
        autorun::RunProgress back("20261216", "20261217", 1);
        back.dayStored(0, "20261215");
        QCOMPARE(back.through(), QStringLiteral("20261216"));
        autorun::RunProgress none("", "20261217", 1);
        none.dayHeld(0);
        none.cameraDone(0);
        QCOMPARE(none.through(), QString());
        autorun::RunProgress done("", "20261217", 1);
        done.cameraDone(0);
        QCOMPARE(done.through(), QStringLiteral("20261217"));
        autorun::RunProgress two("20261214", "20261217", 2);
        two.cameraDone(0);
        QCOMPARE(two.through(), QStringLiteral("20261214"));
        two.dayStored(1, "20261216");
        QCOMPARE(two.through(), QStringLiteral("20261216"));
    }

    // A stored day after yesterday (the clock was once set ahead) must not stop every later
    // run: yesterday is fetched, and once it is stored the marks come back to it.
    void storedDayAheadOfTheClock_data()
    {
        QTest::addColumn<QString>("lastDay");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QStringList>("days");
        const QString yesterday = QStringLiteral("20261217");
        QTest::newRow("today") << "20261218" << true << QStringList{yesterday};
        QTest::newRow("tomorrow") << "20261219" << true << QStringList{yesterday};
        QTest::newRow("far ahead") << "20270110" << true << QStringList{yesterday};
        QTest::newRow("yesterday") << yesterday << false << QStringList{};
        QTest::newRow("the day before") << "20261216" << false << QStringList{yesterday};
        QTest::newRow("none") << "" << false << QStringList{yesterday};
        QTest::newRow("no day") << "20261399" << false << QStringList{yesterday};
    }

    void storedDayAheadOfTheClock()
    {
        QFETCH(QString, lastDay);
        QFETCH(bool, fault);
        QFETCH(QStringList, days);
        const QString yesterday = QStringLiteral("20261217");
        // The card holds days on both sides of the stored one.
        const QStringList card = cardFrom(QStringLiteral("20261210"), QStringLiteral("20270115"));
        QCOMPARE(autorun::clockFault(lastDay, yesterday), fault);
        QCOMPARE(autorun::daysToFetch(card, lastDay, yesterday), days);

        // The stored day of the plan and a camera's own day follow the same rule.
        AutoRunPlan own;
        own.lastDay = QStringLiteral("20261215");
        own.cameras.push_back({QStringLiteral("127.0.0.1"), {}, {}, QStringLiteral("cam")});
        own.cameras[0].lastDay = lastDay;
        const QList<std::pair<autorun::RunProgress, QString>> runs{
            {autorun::RunProgress(lastDay, yesterday, 1), lastDay},
            {autorun::RunProgress(own, yesterday), autorun::startDay(own, 0)}};
        for (auto [progress, start] : runs) {
            for (const QString &day : autorun::daysToFetch(card, start, yesterday))
                progress.dayStored(0, day);
            progress.cameraDone(0);
            QCOMPARE(progress.mark(0), yesterday);
            QCOMPARE(progress.through(), yesterday);
        }
        // Failed, the day read stays: nothing of it is lost, the next run tries again.
        autorun::RunProgress failed(lastDay, yesterday, 1);
        failed.dayHeld(0);
        failed.cameraDone(0);
        QCOMPARE(failed.through(), lastDay);
        if (fault)
            QVERIFY(failed.mark(0).isEmpty());
    }

    void clockFaultNoteNamesTheDay()
    {
        const QString note = autorun::clockFaultNote(QStringLiteral("20270110"));
        QVERIFY2(note.contains(QStringLiteral("10.01.2027")), qPrintable(note));
        QVERIFY(note.contains(QStringLiteral("gestern")));
    }

    // Each camera catches up from its own stored day: one camera that fails every morning holds
    // back only itself, while LastAutoDay stays the least of all for older versions.
    void failingCameraHoldsBackOnlyItself()
    {
        const QStringList folders{QStringLiteral("cam_81"), QStringLiteral("cam_82"),
                                  QStringLiteral("cam_83")};
        const QString failing = folders[1];
        const QString start = QStringLiteral("20261210");
        StoredDays stored{start, {}};
        QString yesterday = QStringLiteral("20261212");
        for (int morning = 0; morning < 4; ++morning, yesterday = nextDay(yesterday)) {
            const QStringList card = cardFrom(QStringLiteral("20261201"), nextDay(yesterday));
            const QList<QStringList> fetched =
                runMorning(stored, folders, failing, card, yesterday);
            // The failing camera's catch-up grows by a day each morning; the others fetch
            // from their own day, which after the first morning is yesterday alone.
            QCOMPARE(fetched[1], cardFrom(nextDay(start), yesterday));
            const QStringList others =
                morning == 0 ? cardFrom(nextDay(start), yesterday) : QStringList{yesterday};
            QCOMPARE(fetched[0], others);
            QCOMPARE(fetched[2], others);
            QCOMPARE(stored.cameraDays.value(folders[0]), yesterday);
            QCOMPARE(stored.cameraDays.value(folders[2]), yesterday);
            QVERIFY(!stored.cameraDays.contains(failing));
            QCOMPARE(stored.lastAutoDay, start);
        }
        // Once the camera answers again, it catches up and LastAutoDay follows.
        const QList<QStringList> fetched =
            runMorning(stored, folders, {}, cardFrom(start, yesterday), yesterday);
        QCOMPARE(fetched[1], cardFrom(nextDay(start), yesterday));
        QCOMPARE(fetched[0], QStringList{yesterday});
        QCOMPARE(stored.lastAutoDay, yesterday);
        QCOMPARE(stored.cameraDays.value(failing), yesterday);
    }

    void cameraDaysFromTheSettings()
    {
        AutoRunPlan plan;
        plan.lastDay = QStringLiteral("20261210");
        plan.cameras = {{"a:81", {}, {}, "a_81"},
                        {"a:82", {}, {}, "a_82"},
                        {"a:83", {}, {}, "a_83"},
                        {"typed", {}, {}, {}}};
        plan.cameras[2].lastDay = QStringLiteral("20261201"); // from an earlier plan
        plan.cameras[3].lastDay = QStringLiteral("20261205");
        autorun::applyCameraDays(plan, {{"a_81", "20261214"}, {"A_82", "20261213"}});
        QCOMPARE(autorun::startDay(plan, 0), QStringLiteral("20261214"));
        QCOMPARE(autorun::startDay(plan, 1), QStringLiteral("20261213")); // keys ignore case
        QCOMPARE(autorun::startDay(plan, 2), plan.lastDay);
        QCOMPARE(autorun::startDay(plan, 3), QStringLiteral("20261205"));
        plan.cameras[0].lastDay = QStringLiteral("garbage");
        QCOMPARE(autorun::startDay(plan, 0), plan.lastDay);

        // Each mark starts at the camera's own day; LastAutoDay is the least, never below the
        // day read.
        plan.cameras[3].lastDay.clear();
        autorun::applyCameraDays(plan, {{"a_81", "20261214"}, {"a_82", "20261208"}});
        autorun::RunProgress progress(plan, QStringLiteral("20261217"));
        QCOMPARE(progress.mark(0), QStringLiteral("20261214"));
        QCOMPARE(progress.mark(1), QStringLiteral("20261208"));
        QCOMPARE(progress.mark(2), plan.lastDay);
        QCOMPARE(progress.through(), plan.lastDay);
        progress.dayStored(1, QStringLiteral("20261209"));
        progress.dayStored(2, QStringLiteral("20261212"));
        progress.dayStored(3, QStringLiteral("20261216"));
        QCOMPARE(progress.mark(1), QStringLiteral("20261209"));
        QCOMPARE(progress.through(), plan.lastDay);
        progress.dayStored(1, QStringLiteral("20261211"));
        QCOMPARE(progress.through(), QStringLiteral("20261211"));
        QCOMPARE(progress.mark(4), QString()); // no such camera
    }
};

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
