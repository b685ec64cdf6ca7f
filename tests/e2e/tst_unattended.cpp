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

// The simulators and the window's camera settings share this name, as the login has to match on
// both sides.
const QString kUser = QStringLiteral("admin");

// A fixed clock makes yesterday 20261217, which is also the simulator's newest day. Moving one
// without the other leaves the runs asking for a day the card does not have.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 30));
}

// Every card in this suite is generated with the same days and hours, so two cards differ only in
// folder and password. The tests count on 20261215, 20261216 and 20261217 being there.
QStringList cardArgs(const QString &card, const QString &password)
{
    return {QStringLiteral("--root"),     card,
            QStringLiteral("--generate"), QStringLiteral("4"),
            QStringLiteral("--today"),    QStringLiteral("20261217"),
            QStringLiteral("--hours"),    QStringLiteral("9-9"),
            QStringLiteral("--user"),     kUser,
            QStringLiteral("--password"), password};
}

// Names of the files below a folder, without the folders.
QStringList filesIn(const QString &dir)
{
    // A folder that does not exist gives an empty list, just like an empty one, so callers use
    // this to check that nothing was stored.
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QFileInfo(it.next()).fileName();
    // Directory iteration has no fixed order; sorting makes two lists comparable.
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
        // Settings live under dir, so a second window built on the same folder reads what the
        // first one stored.
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.services.now = fixedNow;
        auto w = std::make_unique<TForm1>(env);
        w->IPURL_AdvEdit->setText(sim.address());
        w->User_AdvEdit->setText(kUser);
        w->PW_AdvEdit->setText(password);
        w->Save_DirectoryEdit->setText(dir.path() + QStringLiteral("/save"));
        w->Fini_AdvOfficeCheckBox->setChecked(false);
        // Off by default, so a run begins only when the test asks for it.
        w->AutoStart_CheckBox->setChecked(false);
        // The whole day with a step of 1 selects every file, which the comparisons with the card's
        // file counts depend on.
        w->AdvTimePickerDropDown1->setTime(QTime(0, 0));
        w->AdvTimePickerDropDown2->setTime(QTime(23, 59));
        w->Step_AdvSpinEdit->setValue(1);
        return w;
    }

    /// Starts the run as the start timer does and waits for its end; the day it reached.
    static QString runToTheEnd(TForm1 &w)
    {
        // The spy is set up before the tick, so the end signal is caught even if the run ends at
        // once.
        QSignalSpy finished(w.chain(), &CrawlChain::autoRunFinished);
        w.chain()->autoStartTick();
        if (!finished.wait(90000))
            return QStringLiteral("<not finished>");
        // The first argument of the signal is the day the run reached. After a timeout the marker
        // text above is returned instead; it equals no expected day, so the caller's comparison
        // fails and shows it.
        return finished.at(0).at(0).toString();
    }

  private slots:
    void initTestCase() { Messages::setTestMode(true); }

    void catchUpFetchesEveryMissedDayAndAdvances()
    {
        // Locals are destroyed in reverse order, so the simulator declared below ends before its
        // card folder is deleted.
        QTemporaryDir card, dir;
        CamSimRunner sim;
        QVERIFY(sim.start(cardArgs(card.path(), QStringLiteral("pw"))));
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->CatchUp_CheckBox->setChecked(true);
        // The stored day counts as done: with 20261215 stored and 20261217 as yesterday, the run
        // fetches the 16th and the 17th and leaves the 15th alone.
        w->state().LastAutoDay = QStringLiteral("20261215");
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261217"));
        QCOMPARE(w->state().LastAutoDay, QStringLiteral("20261217"));
        const QString save = dir.path() + QStringLiteral("/save/");
        QVERIFY(!QFileInfo::exists(save + QStringLiteral("20261215")));
        for (const QString &day : {QStringLiteral("20261216"), QStringLiteral("20261217")}) {
            const QStringList files = filesIn(save + day);
            QVERIFY2(!files.isEmpty(), qPrintable(day));
            // The same number of files must lie in the day's folder on the card and in the save
            // folder.
            QCOMPARE(filesIn(card.path() + QLatin1Char('/') + day).size(), files.size());
        }
        // Stored with the settings, read back by the next start.
        w->close();
        // The first window is gone before the second is built, so the day and the check box seen
        // below can only come from the stored settings.
        w.reset();
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.services.now = fixedNow;
        TForm1 again(env);
        QCOMPARE(again.state().LastAutoDay, QStringLiteral("20261217"));
        QVERIFY(again.CatchUp_CheckBox->isChecked());
        // Nothing is missed any more: the run ends without a day.
        QSignalSpy days(again.WebBrowser1, &ListingBrowser::documentComplete);
        // With nothing to fetch the run still signals its end and reports the stored day
        // unchanged.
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
        // Days 15 to 17 are due and the 16th is refused. The result is the 15th, the last day
        // before the gap, although the 17th is stored as well.
        QTest::newRow("stored day") << QStringLiteral("20261214") << QStringLiteral("20261215");
        // Without a stored day only yesterday is tried; when it fails there is no day to report,
        // so the value stays empty.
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
        // A failed day does not stop the run: the end signal still comes and carries the day that
        // was held.
        QCOMPARE(runToTheEnd(*w), expected);
        QCOMPARE(w->state().LastAutoDay, expected);
        if (!stored.isEmpty()) {
            // The days around the failed one are fetched all the same.
            const QString save = dir.path() + QStringLiteral("/save/");
            QVERIFY(!filesIn(save + QStringLiteral("20261215")).isEmpty());
            QVERIFY(filesIn(save + QStringLiteral("20261216")).isEmpty());
            // The 17th is fetched after the failure, yet the stored day stays at the 15th so that
            // a later catch-up tries the 16th again.
            QVERIFY(!filesIn(save + QStringLiteral("20261217")).isEmpty());
        }
    }

    void everyCameraIntoItsOwnFolder()
    {
        QTemporaryDir card1, card2, dir;
        CamSimRunner sim1, sim2;
        // Each camera has its own password, so using the first camera's login for the second would
        // leave the second folder empty.
        QVERIFY(sim1.start(cardArgs(card1.path(), QStringLiteral("one"))));
        QVERIFY(sim2.start(cardArgs(card2.path(), QStringLiteral("two"))));
        auto w = makeForm(dir, sim1, QStringLiteral("one"));
        w->AllCameras_CheckBox->setChecked(true);
        // The first row is the header and is not taken as a camera; the list therefore holds two.
        w->Url_view->setRows({{QStringLiteral("URL"), QStringLiteral("User"), QStringLiteral("PW")},
                              {sim1.address(), kUser, QStringLiteral("one")},
                              {sim2.address(), kUser, QStringLiteral("two")}});
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261217"));
        const QString save = dir.path() + QStringLiteral("/save/");
        // One card gives the expected count for both cameras, since both cards are generated with
        // the same arguments apart from the password.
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
        // Listening briefly and closing again yields a port number where nobody answers any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString gone = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        auto w = makeForm(dir, sim, QStringLiteral("pw"));
        w->AllCameras_CheckBox->setChecked(true);
        // The stored day must stay at the 16th: the second camera completes the 17th, but the
        // unreachable one does not, and the day waits for both.
        w->state().LastAutoDay = QStringLiteral("20261216");
        // The unreachable camera comes first, so files from the second one show that the run went
        // on after the failure.
        w->Url_view->setRows({{QStringLiteral("URL"), QStringLiteral("User"), QStringLiteral("PW")},
                              {gone, kUser, QStringLiteral("pw")},
                              {sim.address(), kUser, QStringLiteral("pw")}});
        QCOMPARE(runToTheEnd(*w), QStringLiteral("20261216"));
        const QString folder =
            dir.path() + QStringLiteral("/save/127.0.0.1_%1/20261217").arg(sim.port());
        QVERIFY(!filesIn(folder).isEmpty());
    }
};

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
