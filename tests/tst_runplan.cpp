// The unattended run's rules as both drivers follow them, without a window: the card's days,
// the days to fetch, how far the stored days move, the hour window and the setup read from the
// settings, the failure notes, a day's outcome, the cameras of the list and their folders.
#include "core/runlog.h"
#include "core/runplan.h"
#include "core/settings.h"
#include "core/settingsfile.h"

#include <QDate>
#include <QDir>
#include <QTest>

namespace
{

// The day after stamp, YYYYMMDD.
QString nextDay(const QString &stamp)
{
    // Goes through QDate so that month and year ends roll over: 20261231 gives 20270101. A stamp
    // that is no real day gives an empty text.
    const QString f = QStringLiteral("yyyyMMdd");
    return QDate::fromString(stamp, f).addDays(1).toString(f);
}

// A card that holds every day from first through last.
QStringList cardFrom(const QString &first, const QString &last)
{
    // Stamps of eight digits sort as text in date order, so plain string comparison ends the loop;
    // first after last gives an empty list. first must be a real day, because the empty text
    // nextDay returns otherwise sorts before last and the loop would not end.
    QStringList days;
    for (QString day = first; day <= last; day = nextDay(day))
        days << day;
    return days;
}

// The settings an unattended run over all cameras reads and leaves: LastAutoDay and each
// camera's own day.
struct StoredDays {
    // The shared mark: a camera without a usable day of its own starts from here.
    QString lastAutoDay;
    // Keyed by folder name. A camera has no entry until its mark has moved once.
    QMap<QString, QString> cameraDays;
};

// One morning's run over cameras (by folder) as both drivers walk it: each camera's days from
// its own stored day, a camera of failing fails its first day, every other stores all of its
// days. What each camera fetched; stored takes the days the run leaves.
QList<QStringList> runMorning(StoredDays &stored, const QStringList &folders,
                              const QString &failing, const QStringList &card,
                              const QString &yesterday)
{
    // The plan is built afresh on each call, so one morning reaches the next only through stored.
    runplan::Plan plan;
    plan.catchUp = true;
    plan.lastDay = stored.lastAutoDay;
    // The address is the same for each camera here; the folder alone tells them apart, and it is
    // the key applyCameraDays looks up.
    for (const QString &folder : folders)
        plan.cameras.push_back({QStringLiteral("127.0.0.1"), {}, {}, folder});
    // Must come before the RunProgress is made, since its marks start at the cameras' own days.
    runplan::applyCameraDays(plan, stored.cameraDays);
    runplan::RunProgress progress(plan, yesterday);
    QList<QStringList> fetched;
    // The index c means the same camera in folders, plan.cameras, progress and fetched, so the
    // order must stay the same in all four.
    for (int c = 0; c < int(folders.size()); ++c) {
        // With a card of 20261201 to 20261213, a start day of 20261210 and yesterday 20261212,
        // this gives the 11th and the 12th. The 13th is today and stays out.
        const QStringList days = runplan::daysToFetch(card, runplan::startDay(plan, c), yesterday);
        fetched << days;
        // The held camera stores nothing, so its mark stays at the start day and the next morning
        // asks for the same days again plus one. An empty failing matches no folder, which makes a
        // morning without failures.
        if (folders[c] == failing) {
            progress.dayHeld(c);
            continue;
        }
        for (const QString &day : days)
            progress.dayStored(c, day);
        // Called even when days is empty: a camera with nothing left to fetch still has to count
        // as finished up to yesterday.
        progress.cameraDone(c);
    }
    // Only a mark that moved is written.
    stored.lastAutoDay = progress.through();
    // The plan still holds the start days as read, so comparing with startDay shows whether a mark
    // moved. An empty mark, as a held camera with a stored day ahead of the clock has, must not
    // overwrite the stored day.
    for (int c = 0; c < int(folders.size()); ++c)
        if (!progress.mark(c).isEmpty() && progress.mark(c) != runplan::startDay(plan, c))
            stored.cameraDays[folders[c]] = progress.mark(c);
    return fetched;
}

// One step of a RunProgress walk: "stored CAMERA DAY", "held CAMERA" or "done CAMERA".
using Steps = QStringList;

// Turns the step texts into calls without checking them, so that bad input reaches RunProgress
// itself: "done -1" passes camera -1, and "stored 0 2026121x" passes a text that is no day. A
// first word other than "stored" or "held" counts as "done".
void walk(runplan::RunProgress &progress, const Steps &steps)
{
    for (const QString &step : steps) {
        // value() gives an empty text past the end of the list, so the steps without a day need no
        // case of their own.
        const QStringList part = step.split(QLatin1Char(' '));
        const int camera = part.value(1).toInt();
        if (part[0] == QLatin1String("stored"))
            progress.dayStored(camera, part.value(2));
        else if (part[0] == QLatin1String("held"))
            progress.dayHeld(camera);
        else
            progress.cameraDone(camera);
    }
}

} // namespace

// Qt Test calls the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name, which then runs once per row; the names in QFETCH must match the column names
// and types. The class has no fields, so no test depends on another having run.
class TestRunPlan : public QObject
{
    Q_OBJECT

  private slots:
    void cameraFolderName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("folder");
        QTest::newRow("address and port") << "192.168.0.100:8080"
                                          << "192.168.0.100_8080";
        // Scheme, user, password and path all drop out; the host and port remain, with the colon
        // turned into an underscore.
        QTest::newRow("scheme, user and path") << "http://u:p@cam.local:81/sd"
                                               << "cam.local_81";
        // A folder called ".." would be the parent of the save folder, so the dots are replaced.
        QTest::newRow("no way up") << ".."
                                   << "__";
        // Of two dots in a row the first stays and the second becomes an underscore; single dots,
        // as in the addresses above, are kept.
        QTest::newRow("no run of dots") << "cam..local:81"
                                        << "cam._local_81";
        // The host ends at the slash, so the backslash behind it never reaches the name and the
        // result is a single path component.
        QTest::newRow("only the host") << "a/b\\c"
                                       << "a";
        // A host with characters outside ASCII appears in its Punycode form, as in international
        // domain names, followed by the port.
        QTest::newRow("odd characters") << "käm:8"
                                        << "xn--km-via_8";
    }

    void cameraFolderName()
    {
        QFETCH(QString, address);
        QFETCH(QString, folder);
        QCOMPARE(runplan::cameraFolderName(address), folder);
    }

    // The window and the run without a window read the camera list the same way.
    void camerasOfTheList_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("firstUser");
        // Each table begins with this header row, and no expected list contains it.
        const QStringList head{"Cam Url/IP", "User", "PW"};
        QTest::newRow("header only") << QList<QStringList>{head} << QStringList{} << QString();
        // An empty address cell drops the row even when user and password are filled in. Blanks
        // around an address are trimmed, and a cell of blanks counts as empty.
        QTest::newRow("blank rows skipped") << QList<QStringList>{head,
                                                                  {"", "x", "p"},
                                                                  {" 127.0.0.1:81 ", "u", "p"},
                                                                  {"  ", "", ""}}
                                            << QStringList{"127.0.0.1:81"} << QStringLiteral("u");
        // The addresses differ as text but name the same camera once the scheme is gone. The first
        // row wins: user "a" stays and "b" is dropped.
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
        const QList<runplan::Camera> cameras = runplan::listedCameras(rows);
        QStringList got;
        for (const runplan::Camera &c : cameras) {
            got << c.address;
            // The stored days are looked up by folder, so a folder named by another rule would cut
            // a camera off from its own day.
            QCOMPARE(c.folder, runplan::cameraFolderName(c.address));
        }
        QCOMPARE(got, addresses);
        // first() must not be called on an empty list, hence the check for the row with the header
        // alone.
        QCOMPARE(cameras.isEmpty() ? QString() : cameras.first().user, firstUser);
    }

    void cardDays_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("days");
        // The links come unsorted and the result is sorted. The parent link, the stamp with a
        // letter and the one with month 13 are left out.
        QTest::newRow("oldest first, no dates that are none")
            << QStringLiteral(
                   "<a href=\"/sd/\">../</a>\r\n<a href=\"/sd/20261217/\">20261217/</a>\r\n"
                   "<a href=\"/sd/20261215/\">20261215/</a>\r\n<a href=\"/sd/2026121x/\">x</a>\r\n"
                   "<a href=\"/sd/20261399/\">bad</a>\r\n<a "
                   "href=\"/sd/20261216/\">20261216/</a>\r\n")
            << QStringList{"20261215", "20261216", "20261217"};
        // The path prefix and the closing slash are both optional in a link, and the two spellings
        // give one day.
        QTest::newRow("a day linked twice, with and without /sd")
            << QStringLiteral("<a href=\"/20261216/\">a</a><a href=\"/sd/20261216\">b</a>")
            << QStringList{"20261216"};
        QTest::newRow("no day folders")
            << QStringLiteral("<a href=\"/sd/file.jpg\">x</a>") << QStringList{};
    }

    void cardDays()
    {
        QFETCH(QString, root);
        QFETCH(QStringList, days);
        QCOMPARE(runplan::cardDays(root), days);
    }

    void daysToFetch_data()
    {
        QTest::addColumn<QString>("lastDay");
        QTest::addColumn<QStringList>("days");
        // The card holds the 15th through the 17th; yesterday is the 17th.
        QTest::newRow("the days after the stored one")
            << "20261215" << QStringList{"20261216", "20261217"};
        // Fetching starts on the day after the stored one, which here is already past yesterday.
        QTest::newRow("stored yesterday: nothing") << "20261217" << QStringList{};
        // The days from the 2nd to the 14th are no longer on the card and are simply not asked
        // for; the list is picked from the card, not counted up from the stored day.
        QTest::newRow("before the card: all of it")
            << "20261201" << QStringList{"20261215", "20261216", "20261217"};
        // Without a stored day there is nothing to catch up from, so the 15th and 16th stay out
        // although the card has them.
        QTest::newRow("none: yesterday only") << "" << QStringList{"20261217"};
        QTest::newRow("no day: yesterday only") << "garbage" << QStringList{"20261217"};
    }

    void daysToFetch()
    {
        QFETCH(QString, lastDay);
        QFETCH(QStringList, days);
        // The 18th is today and not over yet; it is on the card to show that no row fetches it.
        const QStringList card{"20261215", "20261216", "20261217", "20261218"};
        QCOMPARE(runplan::daysToFetch(card, lastDay, QStringLiteral("20261217")), days);
    }

    // The stored day moves with each completed day, stops at the first that did not complete,
    // never goes back, and with several cameras waits for the last of them.
    void runProgress_data()
    {
        QTest::addColumn<QString>("lastDay");
        QTest::addColumn<int>("cameras");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("through");
        QTest::newRow("a stored day moves it")
            << "20261214" << 1 << Steps{"stored 0 20261215"} << "20261215";
        // The 16th was held, so storing the 17th afterwards must not move the mark: the next run
        // would start after the 17th and the 16th would be lost.
        QTest::newRow("a held day stops it")
            << "20261214" << 1
            << Steps{"stored 0 20261215", "held 0", "stored 0 20261217", "done 0"} << "20261215";
        // Storing an older day leaves the mark alone; going back would fetch the 16th a second
        // time.
        QTest::newRow("never back") << "20261216" << 1 << Steps{"stored 0 20261215"} << "20261216";
        QTest::newRow("none, held: still none") << "" << 1 << Steps{"held 0", "done 0"} << "";
        // With no stored day, finishing without a held day sets the mark to yesterday, so the next
        // run has a day to start from.
        QTest::newRow("none, done: yesterday") << "" << 1 << Steps{"done 0"} << "20261217";
        // Camera 1 is still at the 14th, and the lowest mark counts.
        QTest::newRow("one camera of two done") << "20261214" << 2 << Steps{"done 0"} << "20261214";
        // Camera 0 is done and stands at the 17th, camera 1 at the 16th; the lower of the two is
        // the result.
        QTest::newRow("the last camera moves it")
            << "20261214" << 2 << Steps{"done 0", "stored 1 20261216"} << "20261216";
        // With one camera only index 0 exists; 5 and -1 are ignored instead of reaching into the
        // list.
        QTest::newRow("no such camera")
            << "20261214" << 1 << Steps{"stored 5 20261216", "done -1"} << "20261214";
        QTest::newRow("a stored text that is no day")
            << "20261214" << 1 << Steps{"stored 0 2026121x"} << "20261214";
    }

    void runProgress()
    {
        QFETCH(QString, lastDay);
        QFETCH(int, cameras);
        QFETCH(Steps, steps);
        QFETCH(QString, through);
        // This constructor starts each camera at the same day; the one taking a plan starts each
        // at its own.
        runplan::RunProgress progress(lastDay, QStringLiteral("20261217"), cameras);
        walk(progress, steps);
        QCOMPARE(progress.through(), through);
    }

    // A stored day after yesterday (the clock was once set ahead) must not stop every later
    // run: yesterday is fetched, and once it is stored the marks come back to it.
    void storedDayAheadOfTheClock_data()
    {
        QTest::addColumn<QString>("lastDay");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QStringList>("days");
        const QString yesterday = QStringLiteral("20261217");
        // Today is already a fault, since a run stores days up to yesterday at the latest.
        QTest::newRow("today") << "20261218" << true << QStringList{yesterday};
        QTest::newRow("tomorrow") << "20261219" << true << QStringList{yesterday};
        QTest::newRow("far ahead") << "20270110" << true << QStringList{yesterday};
        QTest::newRow("yesterday") << yesterday << false << QStringList{};
        QTest::newRow("the day before") << "20261216" << false << QStringList{yesterday};
        QTest::newRow("none") << "" << false << QStringList{yesterday};
        // As text 20261399 sorts after yesterday, but it is no date: it counts as no stored day,
        // not as a clock fault.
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
        QCOMPARE(runplan::clockFault(lastDay, yesterday), fault);
        QCOMPARE(runplan::daysToFetch(card, lastDay, yesterday), days);

        // The stored day of the plan and a camera's own day follow the same rule.
        runplan::Plan own;
        // Differs from lastDay in each row. Where lastDay is empty or no date, startDay falls back
        // to this 15th, and the run fetches the 16th and 17th.
        own.lastDay = QStringLiteral("20261215");
        own.cameras.push_back({QStringLiteral("127.0.0.1"), {}, {}, QStringLiteral("cam")});
        own.cameras[0].lastDay = lastDay;
        // The same day is tried both ways, as the shared stored day and as a camera's own, each
        // with the start day its run would use.
        const QList<std::pair<runplan::RunProgress, QString>> runs{
            {runplan::RunProgress(lastDay, yesterday, 1), lastDay},
            {runplan::RunProgress(own, yesterday), runplan::startDay(own, 0)}};
        // Copies the pair on purpose: the list is const and the walk changes progress.
        for (auto [progress, start] : runs) {
            for (const QString &day : runplan::daysToFetch(card, start, yesterday))
                progress.dayStored(0, day);
            // In the row "yesterday" no day was fetched, and this call alone has to leave the mark
            // at yesterday.
            progress.cameraDone(0);
            QCOMPARE(progress.mark(0), yesterday);
            QCOMPARE(progress.through(), yesterday);
        }
        // Failed, the day read stays: nothing of it is lost, the next run tries again.
        runplan::RunProgress failed(lastDay, yesterday, 1);
        // The hold comes first, so the cameraDone after it must not move the mark to yesterday.
        failed.dayHeld(0);
        failed.cameraDone(0);
        // The text comes back just as it was read, even when it is empty or no date.
        QCOMPARE(failed.through(), lastDay);
        // With a clock fault the mark stays empty until a run succeeds, which tells the caller to
        // leave the camera's stored day as it is.
        if (fault)
            QVERIFY(failed.mark(0).isEmpty());
    }

    // Each camera catches up from its own stored day: one camera that fails every morning holds
    // back only itself, while LastAutoDay stays the least of all for older versions.
    void failingCameraHoldsBackOnlyItself()
    {
        const QStringList folders{QStringLiteral("cam_81"), QStringLiteral("cam_82"),
                                  QStringLiteral("cam_83")};
        const QString failing = folders[1];
        const QString start = QStringLiteral("20261210");
        // No camera has its own day yet, so on the first morning all three start from the 10th.
        StoredDays stored{start, {}};
        QString yesterday = QStringLiteral("20261212");
        // The four mornings have the 12th to the 15th as yesterday. The step also runs after the
        // last one, so the recovery run below has the 16th.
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
            // Without an entry the camera falls back to lastAutoDay, so that day must stay at the
            // 10th or the failed days would be skipped.
            QVERIFY(!stored.cameraDays.contains(failing));
            QCOMPARE(stored.lastAutoDay, start);
        }
        // Once the camera answers again, it catches up and LastAutoDay follows.
        const QList<QStringList> fetched =
            runMorning(stored, folders, {}, cardFrom(start, yesterday), yesterday);
        // Six days, the 11th to the 16th, in one run. The others had stored up to the 15th and
        // fetch the 16th alone.
        QCOMPARE(fetched[1], cardFrom(nextDay(start), yesterday));
        QCOMPARE(fetched[0], QStringList{yesterday});
        QCOMPARE(stored.lastAutoDay, yesterday);
        QCOMPARE(stored.cameraDays.value(failing), yesterday);
    }

    void cameraDaysFromTheSettings()
    {
        runplan::Plan plan;
        plan.lastDay = QStringLiteral("20261210");
        // The fourth camera has no folder, so no stored day can be looked up for it.
        plan.cameras = {{"a:81", {}, {}, "a_81"},
                        {"a:82", {}, {}, "a_82"},
                        {"a:83", {}, {}, "a_83"},
                        {"typed", {}, {}, {}}};
        plan.cameras[2].lastDay = QStringLiteral("20261201"); // from an earlier plan
        plan.cameras[3].lastDay = QStringLiteral("20261205");
        // An old day does not survive for a camera that has a folder but no entry: camera 2 drops
        // the 1st and starts at the plan's 10th. Camera 3 has no folder and keeps its 5th.
        runplan::applyCameraDays(plan, {{"a_81", "20261214"}, {"A_82", "20261213"}});
        QCOMPARE(runplan::startDay(plan, 0), QStringLiteral("20261214"));
        QCOMPARE(runplan::startDay(plan, 1), QStringLiteral("20261213")); // keys ignore case
        QCOMPARE(runplan::startDay(plan, 2), plan.lastDay);
        QCOMPARE(runplan::startDay(plan, 3), QStringLiteral("20261205"));
        // An own day that is no date counts as none, and the plan's day applies.
        plan.cameras[0].lastDay = QStringLiteral("garbage");
        QCOMPARE(runplan::startDay(plan, 0), plan.lastDay);

        // Each mark starts at the camera's own day; LastAutoDay is the least, never below the
        // day read.
        plan.cameras[3].lastDay.clear();
        // The marks now start at the 14th, 8th, 10th and 10th; the entry also replaces the garbage
        // in camera 0.
        runplan::applyCameraDays(plan, {{"a_81", "20261214"}, {"a_82", "20261208"}});
        runplan::RunProgress progress(plan, QStringLiteral("20261217"));
        QCOMPARE(progress.mark(0), QStringLiteral("20261214"));
        QCOMPARE(progress.mark(1), QStringLiteral("20261208"));
        QCOMPARE(progress.mark(2), plan.lastDay);
        // The lowest mark is the 8th, but the result stays at the 10th that was read.
        QCOMPARE(progress.through(), plan.lastDay);
        progress.dayStored(1, QStringLiteral("20261209"));
        progress.dayStored(2, QStringLiteral("20261212"));
        progress.dayStored(3, QStringLiteral("20261216"));
        QCOMPARE(progress.mark(1), QStringLiteral("20261209"));
        // The marks are now the 14th, 9th, 12th and 16th. The 9th still lies below the 10th, so
        // nothing moves.
        QCOMPARE(progress.through(), plan.lastDay);
        progress.dayStored(1, QStringLiteral("20261211"));
        // Camera 1 has passed the 10th, and its 11th is the lowest of the four marks.
        QCOMPARE(progress.through(), QStringLiteral("20261211"));
        QCOMPARE(progress.mark(4), QString()); // no such camera
    }

    void hourWindow_data()
    {
        QTest::addColumn<QString>("von");
        QTest::addColumn<QString>("bis");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The end hour counts in full, so 16:30 becomes 16:59, while the start keeps its minutes,
        // as 07:15 below shows.
        QTest::newRow("working day") << "08:00"
                                     << "16:30"
                                     << "08:00"
                                     << "16:59";
        // An end before the start is replaced by the end of the start's own hour, so the window is
        // never turned round.
        QTest::newRow("end before start") << "10:00"
                                          << "08:00"
                                          << "10:00"
                                          << "10:59";
        QTest::newRow("whole day") << "00:00"
                                   << "23:59"
                                   << "00:00"
                                   << "23:59";
        QTest::newRow("one hour") << "00:00"
                                  << "00:00"
                                  << "00:00"
                                  << "00:59";
        QTest::newRow("seconds dropped") << "07:15:30"
                                         << "09:05:10"
                                         << "07:15"
                                         << "09:59";
    }

    void hourWindow()
    {
        QFETCH(QString, von);
        QFETCH(QString, bis);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const auto window = runplan::hourWindow(von, bis);
        QCOMPARE(window.first, start);
        QCOMPARE(window.second, end);
    }

    void setupFromSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("saveDir");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("videos");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("timeVon");
        QTest::addColumn<QString>("timeBis");
        QTest::addColumn<bool>("catchUp");
        QTest::addColumn<QString>("lastDay");
        // TimeBis lies before TimeVon on purpose: 08:10 against 09:00 must come out as 09:59,
        // which shows that the setup applies the hour window rule. The folder gains a closing
        // slash.
        QTest::newRow("every key") << QByteArray("[IP_Cam]\r\nDirectory=/save/here\r\nJPG=0\r\n"
                                                 "Video=1\r\nStepx=3\r\nConnections=4\r\n"
                                                 "TimeVon=09:00\r\nTimeBis=08:10\r\nCatchUp=1\r\n"
                                                 "LastAutoDay=20261214\r\n")
                                   << "/save/here/" << false << true << 3 << 4 << "09:00"
                                   << "09:59" << true << "20261214";
        // The keys left out take their defaults: pictures and videos on, step 5, one connection,
        // 08:00 to 16:59, no catch-up and no stored day.
        QTest::newRow("a typed folder lies in the program folder")
            << QByteArray("[IP_Cam]\r\nDirectory=bilder\r\n") << "/prog/bilder/" << true << true
            << 5 << 1 << "08:00"
            << "16:59" << false << "";
        QTest::newRow("nothing stored: the program folder")
            << QByteArray() << "/prog/" << true << true << 5 << 1 << "08:00"
            << "16:59" << false << "";
    }

    void setupFromSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, saveDir);
        QFETCH(bool, pictures);
        QFETCH(bool, videos);
        QFETCH(int, step);
        QFETCH(int, connections);
        QFETCH(QString, timeVon);
        QFETCH(QString, timeBis);
        QFETCH(bool, catchUp);
        QFETCH(QString, lastDay);
        IniFile file;
        file.parse(ini);
        const settings::ReadResult read = settings::readValues(file, QStringLiteral("/prog"));
        const runplan::Setup setup =
            runplan::setupFromSettings(read.values, QStringLiteral("/prog"));
        // saveDir may use the platform's own separators, so it is brought to forward slashes
        // before comparing.
        QCOMPARE(QDir::fromNativeSeparators(setup.saveDir), saveDir);
        QCOMPARE(setup.options.pictures, pictures);
        QCOMPARE(setup.options.videos, videos);
        QCOMPARE(setup.options.step, step);
        QCOMPARE(setup.connections, connections);
        QCOMPARE(setup.timeVon, timeVon);
        QCOMPARE(setup.timeBis, timeBis);
        QCOMPARE(setup.plan.catchUp, catchUp);
        QCOMPARE(setup.plan.lastDay, lastDay);
        QVERIFY(setup.plan.cameras.isEmpty()); // the caller's
    }

    void failureNotes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("unusable");
        // Status 0 stands for no HTTP answer at all. It and the refused login are the two rows
        // that make the whole camera unusable.
        QTest::newRow("no answer") << 0 << "Kamera nicht erreichbar"
                                   << "Kamera nicht erreichbar" << true;
        QTest::newRow("login refused") << 401 << "Anmeldung abgelehnt (401)"
                                       << "Anmeldung abgelehnt (401)" << true;
        // The one status here with two texts: for a day it means that the day has no folder, for
        // the card that the list itself is missing.
        QTest::newRow("no such folder") << 404 << "kein Ordner für diesen Tag"
                                        << "keine Kartenliste (404)" << false;
        QTest::newRow("server error") << 503 << "Kamera meldet 503"
                                      << "Kamera meldet 503" << false;
    }

    void failureNotes()
    {
        QFETCH(int, status);
        QFETCH(QString, day);
        QFETCH(QString, card);
        QFETCH(bool, unusable);
        QCOMPARE(runplan::indexFailureNote(status), day);
        QCOMPARE(runplan::cardFailureNote(status), card);
        QCOMPARE(runplan::cameraUnusable(status), unusable);
    }

    void clockFaultNoteNamesTheDay()
    {
        const QString note = runplan::clockFaultNote(QStringLiteral("20270110"));
        // Looks for the date in German order within the note, so the wording around it may change.
        // On failure the full note is printed.
        QVERIFY2(note.contains(QStringLiteral("10.01.2027")), qPrintable(note));
        QVERIFY(note.contains(QStringLiteral("gestern")));
    }

    void dayOutcomeOf_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("failure");
        // The enum travels as int, so the table needs no meta type for it.
        QTest::addColumn<int>("outcome");
        using runplan::DayOutcome;
        QTest::newRow("all stored") << false << 3 << 3 << false << int(runplan::DayOutcome::Stored);
        // Zero of zero counts as stored, so a day without files does not hold the mark back.
        QTest::newRow("nothing queued")
            << false << 0 << 0 << false << int(runplan::DayOutcome::Stored);
        // A missing file is enough to fail the day even without a listed failure, and in the next
        // row a listed failure is enough although the count is full.
        QTest::newRow("one short") << false << 3 << 2 << false << int(runplan::DayOutcome::Failed);
        QTest::newRow("a failure") << false << 3 << 3 << true << int(runplan::DayOutcome::Failed);
        // Cancelling outranks both other outcomes: neither a full count nor a failure changes it.
        QTest::newRow("cancelled, all stored")
            << true << 3 << 3 << false << int(runplan::DayOutcome::Cancelled);
        QTest::newRow("cancelled, failed")
            << true << 3 << 1 << true << int(runplan::DayOutcome::Cancelled);
    }

    void dayOutcomeOf()
    {
        QFETCH(bool, cancelled);
        QFETCH(int, queued);
        QFETCH(int, stored);
        QFETCH(bool, failure);
        QFETCH(int, outcome);
        RunReport report;
        report.cancelled = cancelled;
        report.queued = queued;
        report.stored = stored;
        // One entry will do, as the rows vary only whether the list is empty.
        if (failure)
            report.failures.push_back({QStringLiteral("P0917.jpg"), QStringLiteral("HTTP 503")});
        QCOMPARE(int(runplan::dayOutcomeOf(report)), outcome);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRunPlan)
#include "tst_runplan.moc"
