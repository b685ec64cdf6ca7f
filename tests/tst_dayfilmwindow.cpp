// The day as a film from the window: "Tagesfilm …" with its dialog, "Ereignis als Film" in the
// strip's and the day line's menus, the progress dialog and the summary.
#include "activityfixture.h"
#include "app/activityview.h"
#include "app/controls.h"
#include "app/messages.h"
#include "testutils.h"
#include "video/timelapse.h"
#include "widgets/thumbnailview.h"
#include "widgets/timeline.h"

#include <QCheckBox>
#include <QDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace activityfixture;

namespace
{

// Lets ffprobe decode the film and count the frames it really holds, rather than trust a number in
// the header. The output format leaves the bare number; if ffprobe is absent or fails, toInt()
// turns the empty text into 0, so the comparison fails.
int frameCount(const QString &film)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", film});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed().toInt();
}

// Matches the full text and looks only at the menu's own entries, not into submenus. Returns null
// if there is none.
QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The summary box that ends a film (the boxes are recorded in test mode).
bool waitForSummary(const QString &start)
{
    return QTest::qWaitFor(
        [&] { return !Messages::shown().isEmpty() && Messages::shown().last().startsWith(start); },
        60000);
}

} // namespace

// Makes films through the window as a user would: write a day of pictures, show it, wait for its
// scores, trigger a menu entry and wait for the closing summary box. The pictures lie 5 minutes
// apart from 08:00, so an index gives a time and a number of pictures gives the frames expected in
// the film. Scores must be there before a menu is built, because the events come from them. Films
// land beside the day folder, and their names tell the kind.
class TestDayFilmWindow final : public QObject
{
    Q_OBJECT

    static bool showScored(TForm1 &w, const QString &folder)
    {
        // Setting the directory text starts the loading, so the spy is connected first. The result
        // is false if no scores arrive within 30 seconds.
        QSignalSpy shown(w.activityView(), &ActivityView::scoresShown);
        w.PC_DirectoryEdit->setText(folder);
        return shown.wait(30000);
    }

  private slots:
    void init()
    {
        Messages::setTestMode(true);
        // The record is shared by the whole process, and waitForSummary looks at its last entry: a
        // summary from the test before would satisfy it at once.
        Messages::shown().clear();
    }

    void dayFilmFromTheDialog()
    {
        if (!timelapse::available())
            QSKIP("no H.264 encoder");
        QTemporaryDir dir;
        // 12 pictures from 08:00 every 5 minutes, an object in 3 and 4 (an event 3..5).
        const QString day = QDir(dir.path()).filePath(QStringLiteral("20260510"));
        writeDay(day, 12, {3, 4});
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.show();
        QVERIFY(showScored(w, day));
        w.ImageEnMView1->deselectItem(-1);
        w.ImageEnMView1->selectItem(0);
        // The caller owns the menu, hence the unique_ptr; it must outlive the actions taken from
        // it.
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        QAction *dayFilm = action(menu.get(), QStringLiteral("Tagesfilm …"));
        QVERIFY(dayFilm && dayFilm->isEnabled());
        // No event at the first picture.
        QVERIFY(!action(menu.get(), QStringLiteral("Ereignis als Film"))->isEnabled());
        // The dialog has to open without blocking, as the test finds and operates it after
        // trigger() has returned.
        dayFilm->trigger();
        auto *dialog = w.findChild<QDialog *>(QStringLiteral("DayFilmDialog"));
        QVERIFY(dialog && dialog->isVisible());
        // The settings' hour window is offered and chosen.
        QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("DayFilmWindow"))->isChecked());
        dialog->findChild<QSpinBox *>(QStringLiteral("DayFilmFps"))->setValue(4);
        dialog->findChild<QCheckBox *>(QStringLiteral("DayFilmClock"))->setChecked(true);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QString shot =
            testutils::buildDir() + QStringLiteral("/screenshots/dayfilm-dialog.png");
        // save() does not create missing folders.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        QVERIFY(dialog->grab().save(shot));
        dialog->accept();
        QVERIFY(waitForSummary(QStringLiteral("Film geschrieben")));
        const QString film = QDir(dir.path()).filePath(QStringLiteral("20260510.mp4"));
        QVERIFY2(Messages::shown().last().contains(QDir::toNativeSeparators(film)),
                 qPrintable(Messages::shown().last()));
        // One frame for each picture: the 4 frames per second set above change the film's length,
        // not its count.
        QCOMPARE(frameCount(film), 12);
        // QFile::copy() refuses to overwrite, so the copy of an earlier run has to go first.
        QFile::remove(testutils::buildDir() + QStringLiteral("/screenshots/dayfilm.mp4"));
        QFile::copy(film, testutils::buildDir() + QStringLiteral("/screenshots/dayfilm.mp4"));
        QVERIFY(!w.findChild<QWidget *>(QStringLiteral("DayFilmProgress")));

        // Again, events only: the film takes a new name beside the first.
        std::unique_ptr<QMenu> again(w.buildGalleryMenu());
        action(again.get(), QStringLiteral("Tagesfilm …"))->trigger();
        dialog = w.findChild<QDialog *>(QStringLiteral("DayFilmDialog"));
        QVERIFY(dialog);
        dialog->findChild<QRadioButton *>(QStringLiteral("DayFilmEvents"))->setChecked(true);
        // What to show and which hours are separate choices: ticking the whole day must not untick
        // the events chosen just before.
        dialog->findChild<QRadioButton *>(QStringLiteral("DayFilmWholeDay"))->setChecked(true);
        dialog->accept();
        QVERIFY(waitForSummary(QStringLiteral("Film geschrieben")));
        const QString events = QDir(dir.path()).filePath(QStringLiteral("20260510_ereignisse.mp4"));
        // Pictures 3, 4 and 5, the one event of the day.
        QCOMPARE(frameCount(events), 3);
        QCOMPARE(frameCount(film), 12);
    }

    void cancelLeavesNothing()
    {
        if (!timelapse::available())
            QSKIP("no H.264 encoder");
        QTemporaryDir dir;
        const QString day = QDir(dir.path()).filePath(QStringLiteral("20260510"));
        writeDay(day, 30, {});
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.show();
        QVERIFY(showScored(w, day));
        // Taken after the scoring, so files made while the day was loaded do not count as left
        // over. Hidden entries are included to catch a temporary file too.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        action(menu.get(), QStringLiteral("Tagesfilm …"))->trigger();
        auto *dialog = w.findChild<QDialog *>(QStringLiteral("DayFilmDialog"));
        QVERIFY(dialog);
        dialog->accept();
        // Looked up straight after accept(), with no waiting: the progress dialog must already be
        // up when accept() returns.
        auto *progress = w.findChild<QProgressDialog *>(QStringLiteral("DayFilmProgress"));
        QVERIFY(progress && progress->isVisible());
        auto *button = progress->findChild<QPushButton *>();
        QVERIFY(button && button->text() == QStringLiteral("Abbrechen"));
        button->click();
        QVERIFY(waitForSummary(QStringLiteral("Film abgebrochen.")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    }

    void eventAsFilm()
    {
        if (!timelapse::available())
            QSKIP("no H.264 encoder");
        QTemporaryDir dir;
        const QString day = QDir(dir.path()).filePath(QStringLiteral("20260510"));
        // Objects in 3, 4 and 9 give two events, each running one picture past its last object: 3
        // to 5 and 9 to 10.
        writeDay(day, 12, {3, 4, 9});
        TForm1 w(testutils::sandboxEnv(dir.path()));
        // The day line's menu takes a whole pixel, so the wider the line, the less the cut to int
        // shifts the time asked for.
        w.resize(1900, 800);
        w.show();
        QVERIFY(showScored(w, day));

        // From the strip: the selected picture's event, 08:15 to 08:25.
        w.ImageEnMView1->deselectItem(-1);
        // Picture 4 is 08:20, in the middle of the event. The film still covers all of it and is
        // named after its start, 0815.
        w.ImageEnMView1->selectItem(4);
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        QAction *clip = action(menu.get(), QStringLiteral("Ereignis als Film"));
        QVERIFY(clip && clip->isEnabled());
        clip->trigger();
        QVERIFY(waitForSummary(QStringLiteral("Film geschrieben")));
        QCOMPARE(
            frameCount(QDir(dir.path()).filePath(QStringLiteral("20260510_ereignis_0815.mp4"))), 3);

        // From the day line: the event under the pointer, 08:45 to 08:50.
        std::unique_ptr<QMenu> line(
            w.buildTimelineMenu(int(w.DayTimeline->xOf(8 * 3600 + 46 * 60))));
        QAction *lineClip = action(line.get(), QStringLiteral("Ereignis als Film"));
        QVERIFY(lineClip && lineClip->isEnabled());
        lineClip->trigger();
        QVERIFY(waitForSummary(QStringLiteral("Film geschrieben")));
        // Pictures 9 and 10. The pointer was at 08:46, between the two, so it need not hit a
        // picture to find the event, and the name again carries the start, 0845.
        QCOMPARE(
            frameCount(QDir(dir.path()).filePath(QStringLiteral("20260510_ereignis_0845.mp4"))), 2);
        // Between the events, nothing to make.
        std::unique_ptr<QMenu> quiet(
            w.buildTimelineMenu(int(w.DayTimeline->xOf(8 * 3600 + 35 * 60))));
        // 08:35 lies after the first event's end at 08:25 and before the second's start at 08:45.
        // The entry must still be in the menu, only disabled.
        QVERIFY(!action(quiet.get(), QStringLiteral("Ereignis als Film"))->isEnabled());
    }
};

QTEST_MAIN(TestDayFilmWindow)
#include "tst_dayfilmwindow.moc"
