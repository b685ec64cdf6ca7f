// The SD-card crawl end to end: the main window against camsim on 127.0.0.1, from "Show SD"
// through the day listing and the folder walk to the selection list.
#include "app/cameragrid.h"
#include "app/controls.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "camera/webcopy.h"
#include "camsim_runner.h"
#include "chaintestaccess.h"
#include "core/cameralist.h"
#include "core/crawlchain.h"
#include "testutils.h"
#include "widgets/checklist.h"
#include "widgets/listingbrowser.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

/// The crawl settings of one case.
struct Settings {
    bool pictures = true;
    bool videos = true;
    // Both times are zero-padded "HH:mm" text: expectFromDisk compares them as strings and reads
    // the hour from the first two characters, so "8:00" would break both.
    QString von = QStringLiteral("08:00");
    QString bis = QStringLiteral("16:59");
    // Also the divisor in expectFromDisk, so it must be at least 1; 1 takes every file.
    int step = 1;
};

// Lets QTest::addColumn and QFETCH carry a Settings through a QVariant. The macro has to stand at
// global scope, which is why Settings is declared ahead of the unnamed namespace.
Q_DECLARE_METATYPE(Settings)

namespace
{

// The newest day on the generated card, handed to camsim as "--today"; testEnv sets the program's
// clock to the morning after it.
const QString kDay = QStringLiteral("20261217");
const QString kUser = QStringLiteral("U");
const QString kPassword = QStringLiteral("P");
// Milliseconds, and an upper limit only: the waits return as soon as their condition holds.
constexpr int kWalkTimeout = 60000;

// The environment points into dir, so dir has to outlive the window. The tests declare it before
// the TForm1, which is then destroyed first.
AppEnv testEnv(const QTemporaryDir &dir)
{
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.now = [] { return QDateTime(QDate(2026, 12, 18), QTime(9, 0)); };
    return env;
}

void apply(TForm1 &w, const Settings &s, const QString &address, const QString &password)
{
    w.IPURL_AdvEdit->setText(address);
    w.User_AdvEdit->setText(kUser);
    w.PW_AdvEdit->setText(password);
    w.Jpg_CheckBox->setChecked(s.pictures);
    w.Video_checkbox->setChecked(s.videos);
    w.Step_AdvSpinEdit->setValue(s.step);
    // The end first: the start picker is not compared with the end, so "von" may pass "bis".
    w.AdvTimePickerDropDown1->setTime(QTime(0, 0));
    // With the start at 00:00 no end lies before it, so the window has no reason to move the end.
    // That keeps a pair such as 09:00 and 08:59 as the row gives it.
    w.AdvTimePickerDropDown2->setTime(QTime::fromString(s.bis, "HH:mm"));
    w.AdvTimePickerDropDown1->setTime(QTime::fromString(s.von, "HH:mm"));
}

/// What the crawl should find on the card, worked out from the files on disk: a folder's hour
/// is its earliest file's, a folder page lists the parent link and then the files by name.
struct Expectation {
    // Holds every folder the walk should open, also those from which no file is taken.
    QStringList folders; // folder-list entries
    QStringList files;
    int jpg = 0;
    int video = 0;
};

// Repeats the crawl's selection in two stages: folders by kind and hour, then the files of each
// accepted folder by step and time. The results keep name order because the tests compare whole
// lists, order included.
Expectation expectFromDisk(const QString &root, const Settings &s, const QString &dayName = kDay)
{
    Expectation e;
    const int a = s.von.left(2).toInt();
    const int b = s.bis.left(2).toInt();
    const QDir day(root + "/" + dayName);
    for (const QString &folder : day.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The conditional binds looser than &&: an "images" folder depends on s.pictures alone,
        // any other needs both s.videos and the "record" prefix. Folders with neither prefix are
        // left out.
        const bool isPictures = folder.startsWith("images");
        if (!(isPictures ? s.pictures : s.videos && folder.startsWith("record")))
            continue;
        const QStringList files = QDir(day.filePath(folder)).entryList(QDir::Files, QDir::Name);
        // Pictures A YYMMDD HHMMSS NN, videos P YYMMDD _HHMMSS _HHMMSS.
        auto hourOf = [&](const QString &name) { return name.mid(isPictures ? 7 : 8, 2); };
        // Sorts after every two-digit hour, so a folder without files keeps 99, lies beyond the
        // end hour and is skipped.
        QString first = "99";
        for (const QString &f : files)
            first = qMin(first, hourOf(f));
        // The window opens one hour early, since a folder named by its earliest file may hold
        // later ones too. For 08:00 to 16:59 that accepts hours 7 to 16: 7 < 7 is false, so hour
        // 07 is opened, while 06 is not.
        if (first.toInt() < a - 1 || first.toInt() > b)
            continue;
        e.folders << "/sd/" + dayName + "/" + folder + "/";
        for (int k = 0; k < files.size(); ++k) {
            const int line = k + 1; // line 0 is the parent link
            const bool stepPasses = (line + 1) % s.step == 0;
            // The minutes of the file are dropped: one from 08:45 counts as "08:00", so it passes
            // a start of 08:00 but not one of 08:30. Equal-length text makes the string comparison
            // a time comparison.
            const QString hour = hourOf(files[k]) + ":00";
            if (stepPasses && hour >= s.von && hour <= s.bis) {
                e.files << "/sd/" + dayName + "/" + folder + "/" + files[k];
                ++(isPictures ? e.jpg : e.video);
            }
        }
    }
    return e;
}

QStringList items(const CheckList *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// True for an empty list as well, so the tests check the entries separately.
bool allTicked(const CheckList *list)
{
    for (int i = 0; i < list->count(); ++i)
        if (!list->isChecked(i))
            return false;
    return true;
}

// The walk has ended: every entry was opened, the last page parsed and the last tick done.
bool walkEnded(TForm1 &w)
{
    return w.chain()->state().FolderCursor == w.folderList().size() && !w.Timer1->isActive() &&
           !w.WebBrowser2->loader()->isLoading() && !w.WebBrowser1->loader()->isLoading();
}

// A log that can't be opened gives an empty list, the same as one without lines.
QStringList readLog(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCrawl final : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase() { QVERIFY2(m_camsim.stop(), qPrintable(m_camsim.verdict())); }
    void walk_data();
    void walk();
    void clickOnTheDayLink();
    void dayListingAsFirstPage();
    void autoRunFlags();
    void wrongPassword();
    void stoppedFolderPagesLetTheWalkGoOn();
    void redirectToAnotherPortIsNotFollowed();
    void timePickers_data();
    void timePickers();
    void walkShowsProgressAndNamesSkippedFolders();
    void stepThatLeavesTheDayEmptyIsTold();
    void downloadDuringTheWalk_data();
    void downloadDuringTheWalk();
    void refusedLoginKeepsTheStoredPassword();
    void rowThatNamesNoFolderIsNamed();

  private:
    QTemporaryDir m_cardDir;
    QString m_card;
    CamSimRunner m_camsim;
};

void TestCrawl::initTestCase()
{
    Messages::setTestMode(true);
    QVERIFY(m_cardDir.isValid());
    // Two days are generated, so the card also holds 20261216, the day that clickOnTheDayLink
    // opens.
    m_card = m_cardDir.filePath("card");
    // Two hours of recordings: four folders, so the 500 ms pace keeps the walk short.
    QVERIFY(m_camsim.start({"--generate", "2", "--today", kDay, "--root", m_card, "--hours", "7-8",
                            "--pictures-per-hour", "3", "--videos-per-hour", "1", "--user", kUser,
                            "--password", kPassword}));
}

void TestCrawl::walk_data()
{
    QTest::addColumn<Settings>("settings");
    // Folders of hour 07 are opened for 08:00, their files are not taken.
    QTest::newRow("defaults, every file") << Settings{};
    QTest::newRow("step 2") << Settings{true, true, "08:00", "16:59", 2};
    // Of three pictures in a folder only the second passes, as its line is 2 and 2 + 1 divides by
    // 3. A folder with a single file is opened and gives nothing.
    QTest::newRow("step 3, from 07:00") << Settings{true, true, "07:00", "16:59", 3};
    QTest::newRow("pictures only") << Settings{true, false, "07:00", "16:59", 1};
    QTest::newRow("videos only") << Settings{false, true, "07:00", "16:59", 1};
    // Start hour 9 and end hour 8 still accept a folder of hour 08, since 8 is neither below 9 - 1
    // nor above 8. Its files fail "08:00" >= "09:00", so folders are opened and the list stays
    // empty.
    QTest::newRow("TimeVon after TimeBis takes none") << Settings{true, true, "09:00", "08:59", 1};
    QTest::newRow("no folder in the window: ends at the first tick")
        << Settings{true, true, "20:00", "22:59", 1};
}

void TestCrawl::walk()
{
    QFETCH(Settings, settings);
    const Expectation expected = expectFromDisk(m_card, settings);
    QVERIFY(!QDir(m_card + "/" + kDay).isEmpty());

    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, settings, m_camsim.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    QSignalSpy ticks(w.Timer1, &QTimer::timeout);

    QTest::mouseClick(w.ShowSD_AdvGlowButton, Qt::LeftButton);
    QCOMPARE(w.chain()->state().CamUrl, "http://U:P@" + m_camsim.address() + "/sd");
    QVERIFY(index.wait(kWalkTimeout));
    // The card's root listing is shown but not parsed.
    QVERIFY(w.pageLines().value(0).contains("Index of /sd/"));
    QCOMPARE(w.folderList(), QStringList{".."});
    QVERIFY(!w.Timer1->isActive());

    // Open the day as a click on its link would.
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w), kWalkTimeout);

    QCOMPARE(w.folderList(), expected.folders);
    QCOMPARE(items(w.HTMLCheckList1), expected.files);
    QVERIFY(allTicked(w.HTMLCheckList1));
    QCOMPARE(w.Download_AdvGlowButton->isEnabled(), !expected.files.isEmpty());
    QCOMPARE(ticks.size(), expected.folders.size() + 1);
    if (!expected.folders.isEmpty())
        QCOMPARE(w.Label1->text(),
                 QStringLiteral("JPGs=%1,      Videos=%2").arg(expected.jpg).arg(expected.video));
    // The index browser went back to the root listing, and that load was not parsed.
    QCOMPARE(index.size(), 3);
    QCOMPARE(w.WebBrowser1->loader()->currentUrl().path(), QStringLiteral("/sd"));
    QCOMPARE(w.chain()->state().FolderCursor, expected.folders.size());
}

void TestCrawl::clickOnTheDayLink()
{
    const QString earlier = QStringLiteral("20261216");
    const Expectation expected = expectFromDisk(m_card, Settings{}, earlier);
    // Without this check an empty expectation would match a crawl that found nothing.
    QVERIFY(!expected.files.isEmpty());
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, m_camsim.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    // The root listing links "../" first, then the days: the second link is the earlier day.
    QTest::keyClick(w.WebBrowser1, Qt::Key_Tab);
    QTest::keyClick(w.WebBrowser1, Qt::Key_Tab);
    QTest::keyClick(w.WebBrowser1, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w), kWalkTimeout);
    // The reported address ends in a slash and carries no login, although CamUrl contains one.
    QCOMPARE(index[1][0].toString(), "http://" + m_camsim.address() + "/sd/" + earlier + "/");
    QCOMPARE(items(w.HTMLCheckList1), expected.files);
    QCOMPARE(index.size(), 3);
}

void TestCrawl::dayListingAsFirstPage()
{
    // An address naming the day folder: the day listing is the first page, there is no page to
    // go back to and so no page load to skip. The folder URLs then hold the day twice, which the
    // camera answers with an error page: no files, and the walk still ends.
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, m_camsim.address() + "/sd/" + kDay, kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    QSignalSpy folders(w.WebBrowser2, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(index.size() == 1 && !w.folderList().isEmpty() &&
                                 w.folderList() != QStringList{".."} && walkEnded(w),
                             kWalkTimeout);
    QCOMPARE(folders.size(), w.folderList().size());
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    QVERIFY(!index.wait(600));
    QCOMPARE(index.size(), 1);
}

void TestCrawl::autoRunFlags()
{
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, m_camsim.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);

    // Called by the automatic run (another sender): the flags stay, and the root listing's load
    // arms Timer2.
    w.AutoSave_AdvGlowButtonClick(w.AutoSave_AdvGlowButton);
    QVERIFY(w.chain()->state().AutoSavePending && w.chain()->state().AutoDownload);
    QVERIFY(index.wait(kWalkTimeout));
    QVERIFY(w.Timer2->isActive());
    chainTimer(w.Timer2)->stop();

    // The button itself clears both flags.
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(!w.chain()->state().AutoSavePending);
    QVERIFY(!w.chain()->state().AutoDownload);
    QVERIFY(index.wait(kWalkTimeout));
    QVERIFY(!w.Timer2->isActive());
}

void TestCrawl::wrongPassword()
{
    const QString wrong = QStringLiteral("Falsch-9q");
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, m_camsim.address(), wrong);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    QSignalSpy errors(w.WebBrowser1, &ListingBrowser::navigateError);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QVERIFY(index.wait(kWalkTimeout));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[1][1].toInt(), 401);
    // The note shows above the camera's page; the page lines stay the camera's own.
    QVERIFY(w.WebBrowser1->toPlainText().startsWith(ListingBrowser::authRejectedText()));
    QCOMPARE(w.pageLines(), w.WebBrowser1->loader()->documentSource().split("\r\n"));
    QVERIFY(
        !w.WebBrowser1->loader()->documentSource().contains(ListingBrowser::authRejectedText()));
    // No day listing: nothing collected, no walk.
    QCOMPARE(w.folderList(), QStringList{".."});
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    QVERIFY(!w.Timer1->isActive());
    // The password shows nowhere.
    for (const QString &shown :
         {w.windowTitle(), w.Memo1->toPlainText(), w.pageLines().join('\n'),
          w.WebBrowser1->toPlainText(), w.WebBrowser1->loader()->currentUrl().toString(),
          w.Label1->text(), errors[0][0].toString(), errors[1][0].toString(),
          index[1][0].toString()})
        QVERIFY2(!shown.contains(wrong), qPrintable(shown));
}

void TestCrawl::stoppedFolderPagesLetTheWalkGoOn()
{
    // Every folder page is larger than the folder browser takes: each one ends in the error
    // page, and the walk still opens every folder and ends.
    const Expectation expected = expectFromDisk(m_card, Settings{});
    QVERIFY(expected.folders.size() >= 2);
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, m_camsim.address(), kPassword);
    ListingLimits limits;
    limits.maxPageBytes = 440;
    w.WebBrowser2->loader()->setLimits(limits);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    QSignalSpy folders(w.WebBrowser2, &ListingBrowser::documentComplete);
    QSignalSpy errors(w.WebBrowser2, &ListingBrowser::navigateError);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w), kWalkTimeout);
    QCOMPARE(w.folderList(), expected.folders);
    QCOMPARE(folders.size(), expected.folders.size());
    QCOMPARE(errors.size(), expected.folders.size());
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    QVERIFY(w.WebBrowser2->toPlainText().contains("größer"));
}

void TestCrawl::redirectToAnotherPortIsNotFollowed()
{
    QTemporaryDir dir;
    const QString logA = dir.filePath("a.log");
    const QString logB = dir.filePath("b.log");
    CamSimRunner other; // no login asked
    QVERIFY(other.start({"--generate", "1", "--today", kDay, "--root", dir.filePath("cardB"),
                         "--hours", "8-8", "--log-requests", logB}));
    CamSimRunner camera;
    QVERIFY(camera.start({"--root", m_card, "--user", kUser, "--password", kPassword, "--redirect",
                          kDay + "=http://" + other.address() + "/sd/" + kDay, "--log-requests",
                          logA}));

    TForm1 w(testEnv(dir));
    apply(w, Settings{}, camera.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    QSignalSpy failed(w.WebBrowser1, &ListingBrowser::navigateError);
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QVERIFY(failed.wait(kWalkTimeout));

    // The walk stays with the camera: nothing went to the other server, nothing was parsed.
    QCOMPARE(failed.first().at(1).toInt(), 302);
    QVERIFY(w.WebBrowser1->toPlainText().isEmpty() ||
            !w.WebBrowser1->toPlainText().contains("Index of"));
    QTest::qWait(700);
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    const QStringList a = readLog(logA);
    QVERIFY(!a.isEmpty());
    for (const QString &line : a)
        QVERIFY2(line.endsWith("auth=yes"), qPrintable(line));
    QVERIFY(readLog(logB).isEmpty());
}

void TestCrawl::timePickers_data()
{
    QTest::addColumn<QTime>("von");
    QTest::addColumn<QTime>("bis");
    QTest::addColumn<QString>("timeVon");
    QTest::addColumn<QString>("timeBis");
    QTest::addColumn<QTime>("bisShown");
    QTest::newRow("defaults") << QTime(8, 0) << QTime(16, 59) << "08:00"
                              << "16:59" << QTime(16, 59);
    QTest::newRow("end gets minute 59") << QTime(8, 30) << QTime(12, 10) << "08:30"
                                        << "12:59" << QTime(12, 59);
    QTest::newRow("end before start moves to the start hour")
        << QTime(10, 20) << QTime(9, 0) << "10:20"
        << "10:59" << QTime(10, 59);
}

void TestCrawl::timePickers()
{
    QFETCH(QTime, von);
    QFETCH(QTime, bis);
    QFETCH(QString, timeVon);
    QFETCH(QString, timeBis);
    QFETCH(QTime, bisShown);
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    // Differs from the end time of every row, so setting bis below is a real change even where the
    // row repeats the picker's default.
    w.AdvTimePickerDropDown2->setTime(QTime(23, 59));
    w.AdvTimePickerDropDown1->setTime(von);
    w.AdvTimePickerDropDown2->setTime(bis);
    // The corrected end has to reach both the crawl state and the picker: 12:10 is stored as
    // "12:59" and shown as 12:59.
    QCOMPARE(w.chain()->state().TimeVon, timeVon);
    QCOMPARE(w.chain()->state().TimeBis, timeBis);
    QCOMPARE(w.AdvTimePickerDropDown2->time(), bisShown);
}

void TestCrawl::walkShowsProgressAndNamesSkippedFolders()
{
    QTemporaryDir card;
    CamSimRunner sim;
    QVERIFY(sim.start({"--generate", "1", "--today", kDay, "--root", card.path(), "--hours", "8-8",
                       "--user", kUser, "--password", kPassword, "--status", "record=503"}));
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, sim.address(), kPassword);
    QStringList messages;
    QList<bool> busy;
    connect(w.statusBar(), &QStatusBar::messageChanged, &w, [&](const QString &text) {
        messages << text;
        busy << (w.HTMLCheckList1->cursor().shape() == Qt::BusyCursor);
    });
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w) && !w.chain()->walking(),
                             kWalkTimeout);
    const int folders = int(w.folderList().size());
    QVERIFY(folders >= 2);
    const QString first = QStringLiteral("Suche in Ordner 1 von %1 …").arg(folders);
    const QString last = QStringLiteral("Suche in Ordner %1 von %1 …").arg(folders);
    QVERIFY2(messages.contains(first) && messages.contains(last), qPrintable(messages.join('|')));
    QVERIFY(busy.at(messages.indexOf(last)));
    QVERIFY(!w.HTMLCheckList1->testAttribute(Qt::WA_SetCursor));
    // The pictures came; the video folder that failed is named, in the status line and the log.
    QVERIFY(w.HTMLCheckList1->count() > 0);
    const QString status = w.statusBar()->currentMessage();
    QVERIFY2(status.contains("Ordner nicht lesbar") && status.contains("/sd/" + kDay + "/record") &&
                 status.contains("HTTP 503"),
             qPrintable(status));
    const QStringList log = readLog(dir.filePath("downloads.log"));
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains("Ordner nicht lesbar") &&
                 log.first().contains("/sd/" + kDay + "/record"),
             qPrintable(log.first()));
}

// Step 5 over folders of three files takes none of a day that has files: the status line says
// so instead of leaving it to look like a day without recordings.
void TestCrawl::stepThatLeavesTheDayEmptyIsTold()
{
    QTemporaryDir card;
    CamSimRunner sim;
    QVERIFY(sim.start({"--generate", "1", "--today", kDay, "--root", card.path(), "--hours", "8-9",
                       "--user", kUser, "--password", kPassword}));
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    Settings s;
    s.step = 5;
    apply(w, s, sim.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w) && !w.chain()->walking(),
                             kWalkTimeout);
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    const QString status = w.statusBar()->currentMessage();
    QVERIFY2(status.startsWith("Keine Datei genommen: Step 5 ließ alle 6 Dateien des Tages aus"),
             qPrintable(status));
}

void TestCrawl::downloadDuringTheWalk_data()
{
    QTest::addColumn<bool>("slow");
    // Slow files: the run still works when the walk adds its later files, and takes them.
    QTest::newRow("run outlasts the walk") << true;
    // Quick files: the run has fetched what it had before the next folder page, and waits for
    // the walk's later files all the same.
    QTest::newRow("queue done before the walk") << false;
}

void TestCrawl::downloadDuringTheWalk()
{
    QFETCH(bool, slow);
    QTemporaryDir card;
    CamSimRunner sim;
    QStringList args{"--generate",
                     "1",
                     "--today",
                     kDay,
                     "--root",
                     card.path(),
                     "--hours",
                     "8-9",
                     "--user",
                     kUser,
                     "--password",
                     kPassword,
                     "--pictures-per-hour",
                     "3",
                     "--picture-bytes",
                     "20000",
                     "--video-bytes",
                     "20000"};
    if (slow)
        args << "--rate"
             << "15000";
    QVERIFY(sim.start(args));
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{true, true, "08:00", "09:59", 1}, sim.address(), kPassword);
    w.Save_DirectoryEdit->setText(dir.filePath("save"));
    int takenAtPress = 0;
    connect(w.chain(), &CrawlChain::filesFound, &w, [&] {
        if (takenAtPress == 0 && w.HTMLCheckList1->count() > 0) {
            takenAtPress = w.HTMLCheckList1->count();
            w.Download_AdvGlowButton->click();
        }
    });
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w) && !w.chain()->walking() &&
                                 !w.WebCopy1->isRunning(),
                             kWalkTimeout);
    const int listed = w.HTMLCheckList1->count();
    QVERIFY(takenAtPress > 0 && listed > takenAtPress);
    const int stored = int(
        QDir(dir.filePath("save/" + kDay)).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    QCOMPARE(stored, listed);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("%1 Dateien geladen").arg(listed));
    // Each queued file came with the size its folder page gives (in whole KB), for the time
    // left.
    QCOMPARE(w.WebCopy1->Items.count(), listed);
    for (int i = 0; i < w.WebCopy1->Items.count(); ++i) {
        const WebCopyItem &item = w.WebCopy1->Items.at(i);
        const qint64 size =
            QFileInfo(dir.filePath("save/" + kDay + "/" + item.URL.section('/', -1).toLower()))
                .size();
        QVERIFY2(item.expectedBytes >= size && item.expectedBytes - size < 1024,
                 qPrintable(item.URL + QStringLiteral(": listed %1").arg(item.expectedBytes)));
        QCOMPARE(item.expectedSlack, qint64(1023)); // what "96K" leaves open, checked on arrival
    }
}

void TestCrawl::refusedLoginKeepsTheStoredPassword()
{
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    const QString address = m_camsim.address();
    // An absent row gives nullopt, which stays distinct from a row whose password is empty. The
    // first row with the address counts.
    auto passwordOf = [&w](const QString &addr) -> std::optional<QString> {
        for (const QStringList &row : w.Url_view->rows())
            if (row.value(cameralist::kAddressColumn) == addr)
                return row.value(cameralist::kPasswordColumn);
        return std::nullopt;
    };
    // The rows are edited in a local variable and handed back with setRows, which puts the known
    // good password in place before the refused login.
    CameraRows rows = w.Url_view->rows();
    cameralist::recordCamera(rows, address, kUser, kPassword);
    w.Url_view->setRows(rows);

    // 401: the working password stays.
    apply(w, Settings{}, address, QStringLiteral("vertippt"));
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    QCOMPARE(passwordOf(address), std::optional<QString>(kPassword));

    // Nobody listens: nothing is recorded for the new address.
    const QString closed = QStringLiteral("127.0.0.1:1");
    apply(w, Settings{}, closed, kPassword);
    w.ShowSD_AdvGlowButton->click();
    // A refused connection also ends in a completed document, so this wait returns without any
    // answer from a camera.
    QVERIFY(index.wait(kWalkTimeout));
    QCOMPARE(passwordOf(closed), std::nullopt);

    // A new address that answers is added, once it answered.
    rows = w.Url_view->rows();
    // Removes the row recorded at the start, so the camera that answered before counts as new
    // again.
    rows.removeIf([&](const QStringList &row) { return row.value(0) == address; });
    w.Url_view->setRows(rows);
    apply(w, Settings{}, address, kPassword);
    w.ShowSD_AdvGlowButton->click();
    // Checked before the event loop runs again, so no answer can have been handled yet: the click
    // alone must not add the row.
    QCOMPARE(passwordOf(address), std::nullopt);
    QVERIFY(index.wait(kWalkTimeout));
    QCOMPARE(passwordOf(address), std::optional<QString>(kPassword));
}

// The tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(TestCrawl)
#include "tst_crawl.moc"

void TestCrawl::rowThatNamesNoFolderIsNamed()
{
    // A day listing with, after its folders, a row that leads to another host: the walk still
    // lists every file, and names the row in the status line and the run log.
    QTemporaryDir card;
    CamSimRunner sim;
    QVERIFY(sim.start({"--generate", "1", "--today", kDay, "--root", card.path(), "--hours", "8-8",
                       "--user", kUser, "--password", kPassword, "--page-fault",
                       "/sd/" + kDay + "=odd-row"}));
    const Expectation expected = expectFromDisk(card.path(), Settings{});
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    apply(w, Settings{}, sim.address(), kPassword);
    QSignalSpy index(w.WebBrowser1, &ListingBrowser::documentComplete);
    w.ShowSD_AdvGlowButton->click();
    QVERIFY(index.wait(kWalkTimeout));
    w.WebBrowser1->loader()->navigate(w.chain()->state().CamUrl + "/" + kDay);
    QTRY_VERIFY_WITH_TIMEOUT(index.size() >= 2 && walkEnded(w), kWalkTimeout);
    QCOMPARE(items(w.HTMLCheckList1), expected.files);
    const QString status = w.statusBar()->currentMessage();
    QVERIFY2(status.contains("Zeilen ohne Ordner übersprungen: //127.0.0.1:9/sd/"),
             qPrintable(status));
    QFile log(w.env().runLogPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll());
    QVERIFY2(line.contains("\tTag " + kDay + "\t") && line.contains("//127.0.0.1:9/sd/"),
             qPrintable(line));
}
