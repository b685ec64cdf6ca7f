// The day timelines in the window: the gallery's line with scores and events, "nur
// Ereignisse", clicks and keys, the sensitivity in the settings file, the SD view's line from
// the selection list; screenshots at 1024 x 768 and 1920 x 1080.
#include "activityfixture.h"
#include "app/activityview.h"
#include "app/controls.h"
#include "app/notify.h"
#include "media/gallerymodel.h"
#include "testutils.h"
#include "widgets/checklist.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"
#include "widgets/timeline.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QTimeEdit>

using namespace activityfixture;

class TestActivityWindow final : public QObject
{
    Q_OBJECT

    // 12 pictures from 08:00 every 5 minutes; an object in 3 and 4 (an event 3..5) and 9.
    static QStringList day(const QString &dir)
    {
        return writeDay(QDir(dir).filePath(QStringLiteral("20260510")), 12, {3, 4, 9});
    }

    static bool showScored(TForm1 &w, const QString &folder)
    {
        QSignalSpy shown(w.activityView(), &ActivityView::scoresShown);
        w.PC_DirectoryEdit->setText(folder);
        return shown.wait(30000);
    }

  private slots:
    // The notification after an unattended run names the events of its days.
    void notificationNamesTheEvents()
    {
        QTemporaryDir dir;
        const QStringList paths = day(dir.path());
        QThreadPool pool;
        const QVector<int> starts = activity::eventStarts(
            {QFileInfo(paths[0]).absolutePath(), dir.filePath(QStringLiteral("gone"))}, {},
            activity::kDefaultSensitivity, &pool);
        QCOMPARE(starts, (QVector<int>{8 * 3600 + 15 * 60, 8 * 3600 + 45 * 60}));
        desktopnotify::Note note = desktopnotify::runNote(12, 12, 0, {});
        desktopnotify::addEvents(note, starts);
        QCOMPARE(note.body,
                 QStringLiteral("12 von 12 Dateien geladen\n2 Ereignisse: 08:15, 08:45"));
        desktopnotify::Note one = desktopnotify::runNote(1, 1, 0, {});
        desktopnotify::addEvents(one, {7 * 3600 + 5 * 60});
        QVERIFY(one.body.endsWith(QStringLiteral("\n1 Ereignis: 07:05")));
        desktopnotify::Note none = desktopnotify::runNote(1, 1, 0, {});
        desktopnotify::addEvents(none, {});
        QCOMPARE(none.body, QStringLiteral("1 von 1 Dateien geladen"));
    }

    // The line shows the hours with recordings; a double click or "-" the whole day, "+" or
    // another double click the hours again.
    void timelineZoomsToTheRecordings()
    {
        Timeline line;
        line.resize(600, 40);
        QCOMPARE(line.shownSpan(), (QPair<int, int>{0, 24 * 3600})); // nothing recorded
        line.setMarks({{8 * 3600 + 1200, 8 * 3600 + 1200, 0.1, -1, 0, "a"},
                       {10 * 3600 + 300, 10 * 3600 + 330, 0.9, 0, 1, "b"}});
        QCOMPARE(line.shownSpan(), (QPair<int, int>{8 * 3600, 11 * 3600}));
        QVERIFY(line.xOf(8 * 3600) < 10); // the first hour at the left end
        QVERIFY(line.xOf(11 * 3600) > 590);
        QTest::mouseDClick(&line, Qt::LeftButton, {}, QPoint(300, 20));
        QCOMPARE(line.shownSpan(), (QPair<int, int>{0, 24 * 3600}));
        QTest::keyClick(&line, Qt::Key_Plus);
        QCOMPARE(line.shownSpan(), (QPair<int, int>{8 * 3600, 11 * 3600}));
        QTest::keyClick(&line, Qt::Key_Minus);
        QVERIFY(line.showsWholeDay());
        QTest::mouseDClick(&line, Qt::LeftButton, {}, QPoint(300, 20));
        QVERIFY(!line.showsWholeDay());
    }

    void timelineShowsScoresAndEvents()
    {
        QTemporaryDir dir;
        const QStringList paths = day(dir.path());
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.resize(1900, 800); // a pixel of the line is under a minute
        w.show();
        QVERIFY(showScored(w, QFileInfo(paths[0]).absolutePath()));
        const QVector<Timeline::Mark> &marks = w.DayTimeline->marks();
        QCOMPARE(marks.size(), 12);
        QCOMPARE(marks[3].start, 8 * 3600 + 15 * 60);
        QVector<int> events;
        for (const Timeline::Mark &m : marks) {
            QVERIFY(m.score >= 0);
            events << m.event;
        }
        QCOMPARE(events, (QVector<int>{-1, -1, -1, 0, 0, 0, -1, -1, -1, 1, 1, -1}));
        QVERIFY(w.DayTimeline->isVisibleTo(&w));

        // Click on the line: the strip and the picture view go to the nearest item.
        QTest::mouseClick(w.DayTimeline, Qt::LeftButton, {},
                          QPoint(int(w.DayTimeline->xOf(8 * 3600 + 44 * 60)), 20));
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{9}); // 08:45 is nearest
        QCOMPARE(w.state().ViewIndex, 10);
        QCOMPARE(w.DayTimeline->currentMark(), 9);
        QVERIFY(w.DayTimeline->accessibleDescription().startsWith(QFileInfo(paths[9]).fileName()));
        QVERIFY(w.DayTimeline->accessibleDescription().contains(QStringLiteral("Ereignis 2")));
        QVERIFY(!w.DayTimeline->accessibleName().isEmpty());

        // A drag follows the pointer.
        const int y = 20;
        QTest::mousePress(w.DayTimeline, Qt::LeftButton, {},
                          QPoint(int(w.DayTimeline->xOf(8 * 3600)), y));
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{0});
        QTest::mouseMove(w.DayTimeline, QPoint(int(w.DayTimeline->xOf(8 * 3600 + 31 * 60)), y));
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{6});
        QTest::mouseMove(w.DayTimeline, QPoint(int(w.DayTimeline->xOf(8 * 3600 + 44 * 60)), y));
        QTest::mouseRelease(w.DayTimeline, Qt::LeftButton, {},
                            QPoint(int(w.DayTimeline->xOf(8 * 3600 + 44 * 60)), y));
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{9});

        // Keys: next item, previous event, next event.
        QTest::keyClick(w.DayTimeline, Qt::Key_Right);
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{10});
        QTest::keyClick(w.DayTimeline, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(w.DayTimeline->currentMark(), 9); // the start of its own event
        QTest::keyClick(w.DayTimeline, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(w.DayTimeline->currentMark(), 3);
        QTest::keyClick(w.DayTimeline, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(w.DayTimeline->currentMark(), 9);
        QCOMPARE(w.ImageEnMView1->selectedRows(), QList<int>{9});

        // "next" in the strip moves the cursor on the line.
        w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QCOMPARE(w.DayTimeline->currentMark(), 10);

        // SD mode hides the gallery's line with the strip.
        w.ImageEnMView1->hide();
        QVERIFY(!w.DayTimeline->isVisibleTo(&w));
        QVERIFY(!w.EventsOnly_CheckBox->isVisibleTo(&w));
        w.ImageEnMView1->show();
        QVERIFY(w.DayTimeline->isVisibleTo(&w));
    }

    void eventsOnlyNarrowsStripAndSlideshow()
    {
        QTemporaryDir dir;
        const QStringList paths = day(dir.path());
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.resize(1900, 800); // a pixel of the line is under a minute
        w.show();
        QVERIFY(showScored(w, QFileInfo(paths[0]).absolutePath()));
        w.EventsOnly_CheckBox->setChecked(true);
        QCOMPARE(w.ImageEnMView1->count(), 5);
        QCOMPARE(w.ImageEnMView1->fileName(0), paths[3]);
        QCOMPARE(w.ImageEnMView1->fileName(3), paths[9]);
        // The slideshow steps through the event items only, and around again.
        QStringList shown;
        for (int i = 0; i < 6; ++i) {
            w.Cont_TimerTimer();
            shown << w.ImageEnMView1->fileName(w.ImageEnMView1->selectedRows().value(0));
        }
        QCOMPARE(shown, (QStringList{paths[4], paths[5], paths[9], paths[10], paths[3], paths[4]}));
        // A click beside an event lands on the nearest item still in the strip.
        QTest::mouseClick(w.DayTimeline, Qt::LeftButton, {},
                          QPoint(int(w.DayTimeline->xOf(8 * 3600 + 38 * 60)), 20));
        QCOMPARE(w.ImageEnMView1->fileName(w.ImageEnMView1->selectedRows().value(0)), paths[9]);

        // A lower sensitivity drops the small events; unticked, the whole folder is back.
        w.Sensitivity_Slider->setValue(1);
        QVERIFY(w.ImageEnMView1->count() <= 5);
        w.EventsOnly_CheckBox->setChecked(false);
        QCOMPARE(w.ImageEnMView1->count(), 12);
    }

    // Ticked while the scores are on their way: the whole folder until they are in.
    void eventsOnlyWaitsForTheScores()
    {
        QTemporaryDir dir;
        const QStringList paths = day(dir.path());
        TForm1 w(testutils::sandboxEnv(dir.path()));
        QSignalSpy shown(w.activityView(), &ActivityView::scoresShown);
        w.PC_DirectoryEdit->setText(QFileInfo(paths[0]).absolutePath());
        w.EventsOnly_CheckBox->setChecked(true);
        QCOMPARE(w.ImageEnMView1->count(), 12);
        QVERIFY(shown.wait(30000));
        QCOMPARE(w.ImageEnMView1->count(), 5);
        QCOMPARE(w.ImageEnView1->fileName(), paths[3]);
    }

    void sensitivityStoredInSettings()
    {
        QTemporaryDir dir;
        {
            TForm1 w(testutils::sandboxEnv(dir.path()));
            QCOMPARE(w.Sensitivity_Slider->value(), 5);
            w.Sensitivity_Slider->setValue(8);
            w.close();
        }
        QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\r\nSensitivity=8\r\n"));
        TForm1 again(testutils::sandboxEnv(dir.path()));
        QCOMPARE(again.Sensitivity_Slider->value(), 8);
    }

    // The SD view's line comes from the selection list alone, before any download.
    void sdLineFromTheList()
    {
        QTemporaryDir dir;
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.HTMLCheckList1->Add(QStringList{"/sd/20260510/images000/A26051009301500.jpg",
                                          "/sd/20260510/images000/A26051009000000.jpg",
                                          "/sd/20260510/record000/P260510_091000_091500.264",
                                          "/sd/20260510/images000/notes.txt"},
                              true);
        QTRY_COMPARE(w.SDTimeline->marks().size(), 3);
        const QVector<Timeline::Mark> &marks = w.SDTimeline->marks();
        QCOMPARE(marks[0].row, 1); // 09:00 first
        QCOMPARE(marks[1].start, 9 * 3600 + 600);
        QCOMPARE(marks[1].end, 9 * 3600 + 900);
        QCOMPARE(marks[2].row, 0);
        QTest::mouseClick(w.SDTimeline, Qt::LeftButton, {},
                          QPoint(int(w.SDTimeline->xOf(9 * 3600 + 12 * 60)), 20));
        QCOMPARE(w.HTMLCheckList1->currentIndex(), 2);
        QVERIFY(w.HTMLCheckList1->isChecked(2)); // a jump changes no tick
        w.resize(1024, 728);
        w.ImageEnMView1->hide();
        w.ImageEnView1->hide();
        w.Panel1->show();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString shot = testutils::buildDir() + QStringLiteral("/screenshots/sd-timeline.png");
        QDir().mkpath(QFileInfo(shot).absolutePath());
        QVERIFY(w.grab().save(shot));
        w.HTMLCheckList1->Clear();
        QTRY_COMPARE(w.SDTimeline->marks().size(), 0);
    }

    void dense_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bin");
        QTest::newRow("narrow: per hour") << 600 << 3600;
        QTest::newRow("wide: per minute") << 1800 << 60;
    }

    // A busy stretch turns into bars of whatever bin fits the width; sparse marks stay single.
    void dense()
    {
        QFETCH(int, width);
        QFETCH(int, bin);
        Timeline t;
        t.resize(width, 44);
        QVector<Timeline::Mark> marks;
        for (int i = 0; i < 600; ++i) // 06:00 to 09:20, every 20 s
            marks.append({6 * 3600 + i * 20, 6 * 3600 + i * 20, 0.01, -1, i, {}});
        for (int h = 14; h < 20; ++h) // one an hour in the afternoon
            marks.append({h * 3600, h * 3600, 0.01, -1, int(marks.size()), {}});
        t.setMarks(marks);
        QCOMPARE(t.binSeconds(), bin);
        QVERIFY(t.denseAt(7 * 3600));
        QVERIFY(!t.denseAt(15 * 3600));
        marks.remove(0, 600);
        t.setMarks(marks);
        QCOMPARE(t.binSeconds(), 0);
        QVERIFY(!t.denseAt(15 * 3600));
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        QTemporaryDir dir;
        // A cloudy day: four events, and clouds that darken and brighten the whole picture,
        // and a shadow sweeping across, none of which is an event.
        const QString day = dir.filePath(QStringLiteral("20260510"));
        QDir().mkpath(day);
        const QImage base = scene(640, 360);
        QStringList paths;
        for (int i = 0; i < 120; ++i) {
            Shot s;
            s.noise = 6;
            s.noiseSeed = quint32(i + 1);
            if (QList<int>{10, 11, 12, 40, 41, 70, 71, 72, 73, 100}.contains(i)) {
                s.objectSide = 120;
                s.objectX = 20 + (i * 47) % 320;
            }
            if (i >= 20 && i < 24) {
                s.gain = 0.5;
                s.offset = -10;
            } else if (i >= 55 && i < 58) {
                s.gain = 1.4;
                s.offset = 30;
            } else if (i >= 85 && i < 93) {
                s.shadowEdge = (i - 84) / 8.0;
            }
            paths << QDir(day).filePath(pictureName(8 * 3600 + i * 300));
            QVERIFY(shot(base, s).save(paths.last(), "JPG", 90));
        }
        TForm1 w(testutils::sandboxEnv(dir.path()));
        w.AdvTimePickerDropDown1->setTime(QTime(8, 0));
        w.AdvTimePickerDropDown2->setTime(QTime(14, 59));
        w.resize(size - QSize(0, 40));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(showScored(w, QFileInfo(paths[0]).absolutePath()));
        QTest::mouseClick(w.DayTimeline, Qt::LeftButton, {},
                          QPoint(int(w.DayTimeline->xOf(8 * 3600 + 41 * 5 * 60)), 20));
        const QModelIndex shown = w.ImageEnMView1->currentIndex();
        QCOMPARE(shown.row(), 41);
        for (int row = 41; row < 44; ++row) // the shown item and those below it
            QTRY_VERIFY_WITH_TIMEOUT(
                shown.siblingAtRow(row).data(GalleryModel::ThumbnailLoadedRole).toBool(), 20000);
        const QString path =
            testutils::buildDir() + QStringLiteral("/screenshots/timeline-cloudy-%1x%2.png")
                                        .arg(size.width())
                                        .arg(size.height());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(w.grab().save(path));
        int events = 0;
        for (const Timeline::Mark &m : w.DayTimeline->marks())
            events = std::max(events, m.event + 1);
        QCOMPARE(events, 4);
    }
};

QTEST_MAIN(TestActivityWindow)
#include "tst_activitywindow.moc"
