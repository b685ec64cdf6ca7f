// The SD view's timeline end to end: "Show SD" against camsim on 127.0.0.1, a day opened and
// walked; the line shows every listed file at its recording time before anything is fetched.
#include "app/controls.h"
#include "camsim_runner.h"
#include "testutils.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"
#include "widgets/timeline.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

// Compares three views of one recorded day: the files on the simulator's card, the rows of the
// check list and the marks on the SD timeline. The card is counted on disk first, which gives the
// number the other two must reach.
class TestSdTimeline final : public QObject
{
    Q_OBJECT

  private slots:
    void walkedDayShowsOnTheLine()
    {
        Messages::setTestMode(true);
        QTemporaryDir dir;
        const QString card = dir.filePath(QStringLiteral("card"));
        CamSimRunner camsim;
        QVERIFY(camsim.start({"--generate", "1", "--today", "20261217", "--root", card, "--hours",
                              "9-10", "--pictures-per-hour", "6", "--videos-per-hour", "1",
                              "--user", "U", "--password", "P"}));
        // Only .jpg and .264 files count, at any depth below the day's folder; other files there
        // would not be listed as recordings.
        int onCard = 0;
        for (QDirIterator it(QDir(card).filePath(QStringLiteral("20261217")), QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString name = it.next();
            onCard += name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".264"))
                          ? 1
                          : 0;
        }
        // An empty card would let the later comparisons pass as 0 against 0.
        QVERIFY(onCard > 0);

        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.IPURL_AdvEdit->setText(camsim.address());
        w.User_AdvEdit->setText(QStringLiteral("U"));
        w.PW_AdvEdit->setText(QStringLiteral("P"));
        w.AdvTimePickerDropDown1->setTime(QTime(0, 0));
        w.AdvTimePickerDropDown2->setTime(QTime(23, 59));
        // The range ends up as 09:00 to 23:59, which takes in both generated hours, 9 and 10.
        w.AdvTimePickerDropDown1->setTime(QTime(9, 0));
        w.Step_AdvSpinEdit->setValue(1); // every file
        w.resize(1024, 728);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The spy exists before the click, so a fast answer cannot be missed.
        QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
        w.ShowSD_AdvGlowButton->click();
        QVERIFY(index.wait(20000));
        QTest::keyClick(w.WebBrowser1, Qt::Key_Tab); // "../"
        QTest::keyClick(w.WebBrowser1, Qt::Key_Tab); // the day
        QTest::keyClick(w.WebBrowser1, Qt::Key_Return);
        // The rows appear while the day's folders are walked over the network, hence the long
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(w.HTMLCheckList1->count(), onCard, 60000);
        QTRY_COMPARE(w.SDTimeline->marks().size(), onCard);
        for (const Timeline::Mark &m : w.SDTimeline->marks()) {
            // Mark times are seconds since midnight: 9 * 3600 = 32400 is 09:00 and 11 * 3600 =
            // 39600 is 11:00, the end of the last generated hour.
            QVERIFY2(m.start >= 9 * 3600 && m.end < 11 * 3600, qPrintable(m.name));
            // A mark's row is its index in the check list, so the text found there has to end with
            // the same file name.
            QCOMPARE(w.HTMLCheckList1->itemText(m.row).endsWith(m.name), true);
        }
        // The two timelines take turns: in the SD view its own shows and the one for stored days
        // is hidden.
        QVERIFY(w.SDTimeline->isVisibleTo(&w));
        QVERIFY(!w.DayTimeline->isVisibleTo(&w));
        const QString shot =
            testutils::buildDir() + QStringLiteral("/screenshots/sd-view-timeline.png");
        // Saving an image does not create missing folders, so the folder is made first.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        QVERIFY(w.grab().save(shot));
    }
};

QTEST_MAIN(TestSdTimeline)
#include "tst_sdtimeline.moc"
