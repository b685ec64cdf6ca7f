// The local gallery: fills, stepping, opening, deleting and the slideshow controls.
#include "app/controls.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "core/desktopapps.h"
#include "core/galleryfiles.h"
#include "media/gallerymodel.h"
#include "media/slideshow.h"
#include "testutils.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace
{

// One recorded request to start a program. The show mode is dropped, so tests compare only what
// would run and with which argument.
struct Call {
    QString program;
    QString argument;
};

// The content is a single byte by default, enough where only a file's name or existence counts.
// QVERIFY here returns from this helper alone: a failed open marks the test as failed, but the
// caller still runs on.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// QImage::save picks the format from the suffix, so the path must end in one Qt can write. Tests
// that wait for a loaded image need these real pictures, not the one-byte files of writeFile().
void writePicture(const QString &path)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QVERIFY(img.save(path));
}

// Keeps the strip's own order, so comparing the result checks the sorting as well as which files
// were taken.
QStringList names(const ThumbnailView *view)
{
    QStringList out;
    for (int i = 0; i < view->count(); ++i)
        out << QFileInfo(view->fileName(i)).fileName();
    return out;
}

} // namespace

class TestGallery final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Shared by all tests. "mixed" is built once in initTestCase() and must stay as it is, because
    // several tests count its items; "ten" is written anew on demand.
    QTemporaryDir m_pics;
    // Destroyed in cleanup(), while the two lists its service lambdas write to still exist.
    std::unique_ptr<TForm1> m_form;
    QList<Call> m_started;
    QStringList m_opened;
    // Read only inside makeForm(), so a test must set it before building the form. It survives
    // from one data row to the next and has to be put back.
    platform::ExeRunner m_runner = platform::ExeRunner::Native;

    TForm1 &makeForm(const std::function<void(Services &)> &services = {})
    {
        m_started.clear();
        m_opened.clear();
        AppEnv env = testutils::sandboxEnv(m_home.path());
        env.services.shellOpen = [this](const QString &t, platform::ShowMode) {
            m_opened << t;
            return true;
        };
        env.services.startProgram = [this](const QString &p, const QString &a, platform::ShowMode) {
            m_started << Call{p, a};
            return true;
        };
        env.services.now = [] { return QDateTime(QDate(2026, 5, 10), QTime(12, 0)); };
        env.services.exeRunner = m_runner;
        if (services)
            services(env.services);
        m_form = std::make_unique<TForm1>(env);
        return *m_form;
    }

    // A folder of ten pictures p00.jpg ... p09.jpg.
    QString tenPictures()
    {
        // Every call writes all ten files again, which brings back pictures deleted by an earlier
        // test. That fails if a folder has taken a picture's name.
        const QString dir = m_pics.filePath(QStringLiteral("ten"));
        QDir().mkpath(dir);
        // The number is padded to two digits, so 3 gives p03.jpg. Name order then equals number
        // order, and row i of the strip is picture i.
        for (int i = 0; i < 10; ++i)
            writePicture(dir + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        return dir;
    }

    // Returns the row if exactly one is selected. Otherwise the result is far below any row and
    // carries the count: nothing selected gives -100, two rows give -102. A failed comparison thus
    // shows what was wrong.
    int selectedOnly(const ThumbnailView *view)
    {
        const QList<int> rows = view->selectedRows();
        return rows.size() == 1 ? rows.first() : -100 - int(rows.size());
    }

  private slots:
    // Runs once, before all tests. The names cover both letter cases, pictures, videos, a file
    // without a suffix, a dot file and a folder named like a picture, so each filter has something
    // to leave out.
    void initTestCase()
    {
        Messages::setTestMode(true);
        QVERIFY(m_home.isValid() && m_pics.isValid());
        const QString mixed = m_pics.filePath(QStringLiteral("mixed"));
        QDir().mkpath(mixed + QStringLiteral("/sub.jpg")); // a folder is no item
        writePicture(mixed + QStringLiteral("/a.jpg"));
        writePicture(mixed + QStringLiteral("/b.png"));
        writeFile(mixed + QStringLiteral("/c.mp4"));
        writeFile(mixed + QStringLiteral("/d.264"));
        writePicture(mixed + QStringLiteral("/E.JPG"));
        writeFile(mixed + QStringLiteral("/readme"));
        writePicture(mixed + QStringLiteral("/.hidden.jpg"));
    }

    // Runs after every test and every data row, failed ones included. Tests count the messages
    // shown from zero, so none may carry over from the one before.
    void cleanup()
    {
        m_form.reset();
        Messages::setTestMode(true);
    }

    // A folder change heeds the check box: ticked gives three pictures, unticked gives five
    // entries, with "readme" among them and b.png left out. "Show PC" ignores the box, so its two
    // rows expect the same list.
    void fills_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("noVideos");
        QTest::addColumn<QStringList>("expected");
        // Name order ignores letter case.
        QTest::newRow("folder change, no videos")
            << "change" << true << QStringList{"a.jpg", "b.png", "E.JPG"};
        QTest::newRow("folder change, with videos")
            << "change" << false << QStringList{"a.jpg", "c.mp4", "d.264", "E.JPG", "readme"};
        QTest::newRow("Show PC, no videos ticked")
            << "show" << true << QStringList{"a.jpg", "b.png", "c.mp4", "E.JPG"};
        QTest::newRow("Show PC, no videos unticked")
            << "show" << false << QStringList{"a.jpg", "b.png", "c.mp4", "E.JPG"};
    }

    void fills()
    {
        QFETCH(QString, action);
        QFETCH(bool, noVideos);
        QFETCH(QStringList, expected);
        TForm1 &w = makeForm();
        w.NoVideos_AdvOfficeCheckBox->setChecked(noVideos);
        w.PC_DirectoryEdit->setText(m_pics.filePath(QStringLiteral("mixed")));
        // Set after the text, because changing the text already refills the strip and resets the
        // position. No list here has seven items, so a 7 found later can only be this one.
        w.state().ViewIndex = 7;
        if (action == QLatin1String("show")) {
            w.Show_AdvGlowButtonClick(w.Show_AdvGlowButton);
            QCOMPARE(w.state().ViewIndex, 7); // "Show PC" leaves the position alone
            // isVisibleTo() asks whether the widget would show if the form did, so the form itself
            // need not be on screen.
            QVERIFY(w.ImageEnMView1->isVisibleTo(&w));
            QVERIFY(w.Next_Panel->isVisibleTo(&w));
            QCOMPARE(w.Step_SpinEdit->minimum(), 1);
        } else {
            // Called directly, so that a refill happens after the 7 was set even though the text
            // is unchanged.
            w.PC_DirectoryEditChange();
            // ViewIndex counts from 1 while rows count from 0: position 1 is row 0.
            QCOMPARE(w.state().ViewIndex, 1);
        }
        QCOMPARE(names(w.ImageEnMView1), expected);
        // Either way of filling selects the first item and hands it to the picture view.
        QCOMPARE(selectedOnly(w.ImageEnMView1), 0);
        QCOMPARE(w.ImageEnView1->fileName(), w.ImageEnMView1->fileName(0));
    }

    // The strip's fill of a folder that cannot be listed is empty and says why.
    void stripFillOfNoFolder()
    {
        const galleryfiles::StripFill none =
            galleryfiles::stripFill(QStringLiteral("  "), galleryfiles::GalleryFill::GalleryMask);
        QVERIFY(!none.listed && none.files.isEmpty());
        QCOMPARE(none.status, QStringLiteral("Kein Bilder-Verzeichnis gewählt"));
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("gone"));
        const galleryfiles::StripFill missing =
            galleryfiles::stripFill(gone, galleryfiles::GalleryFill::GalleryMask);
        QVERIFY(!missing.listed && missing.files.isEmpty());
        QCOMPARE(missing.status, QStringLiteral("Bilder-Verzeichnis nicht gefunden: ") +
                                     QDir::toNativeSeparators(gone));
        writeFile(dir.filePath(QStringLiteral("a.jpg")));
        const galleryfiles::StripFill listed =
            galleryfiles::stripFill(dir.path(), galleryfiles::GalleryFill::GalleryMask);
        QVERIFY(listed.listed && listed.status.isEmpty());
        QCOMPARE(listed.files, QStringList{dir.filePath(QStringLiteral("a.jpg"))});
    }

    // The Windows rows match a comparison of upper-cased names, the others one of lower-cased
    // names. "_" is 0x5F: above "Z" (0x5A), so last in the first case, but below "a" (0x61), so
    // first in the second. "~" is above both alphabets and stays last either way.
    void listingOrder_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // The characters between "Z" and "a" go after the letters on Windows, before elsewhere.
        const auto win = int(galleryfiles::ListingOrder::Windows);
        const auto other = int(galleryfiles::ListingOrder::CaseInsensitive);
        QTest::newRow("Windows, underscore")
            << win << QStringList{"a.jpg", "b.jpg", "Z.jpg", "_a.jpg"};
        QTest::newRow("elsewhere, underscore")
            << other << QStringList{"_a.jpg", "a.jpg", "b.jpg", "Z.jpg"};
        QTest::newRow("Windows, inside the name")
            << win << QStringList{"P1.jpg", "Pa.jpg", "PZ.jpg", "P[.jpg", "P_1.jpg", "P~.jpg"};
        QTest::newRow("elsewhere, inside the name")
            << other << QStringList{"P1.jpg", "P[.jpg", "P_1.jpg", "Pa.jpg", "PZ.jpg", "P~.jpg"};
        // Names equal but for case still need a fixed order: the capital goes first. "a.jpg"
        // precedes "ab.jpg" because the dot sorts below letters, and "Ä" lies beyond the plain
        // alphabet in both orders.
        QTest::newRow("Windows, same but for case")
            << win << QStringList{"A.jpg", "a.jpg", "ab.jpg", "Ä.jpg"};
        QTest::newRow("elsewhere, same but for case")
            << other << QStringList{"A.jpg", "a.jpg", "ab.jpg", "Ä.jpg"};
    }

    // The same order from the sort alone and from a folder holding those files.
    void listingOrder()
    {
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        // Reversing and then swapping the first two gives an input that is neither sorted nor
        // exactly backwards: a, b, Z, _a becomes Z, _a, b, a.
        QStringList shuffled = expected;
        std::reverse(shuffled.begin(), shuffled.end());
        std::swap(shuffled.first(), shuffled[1]);
        QStringList sorted = shuffled;
        galleryfiles::sortAsListed(sorted, galleryfiles::ListingOrder(order));
        QCOMPARE(sorted, expected);

        // The rows holding both A.jpg and a.jpg need a file system that tells letter case apart,
        // or the second file would overwrite the first.
        QTemporaryDir dir;
        for (const QString &name : shuffled)
            writeFile(dir.filePath(name));
        // The result is optional, so it is checked before use. All names end in .jpg, so the
        // picture filter drops none and only the order is tested.
        const std::optional<QStringList> listed = galleryfiles::listGallery(
            dir.path(), galleryfiles::GalleryFill::AllPictures, galleryfiles::ListingOrder(order));
        QVERIFY(listed.has_value());
        QStringList listedNames;
        for (const QString &p : *listed)
            listedNames << QFileInfo(p).fileName();
        QCOMPARE(listedNames, expected);
    }

    void noVideosClickRefills()
    {
        TForm1 &w = makeForm();
        w.NoVideos_AdvOfficeCheckBox->setChecked(true);
        w.PC_DirectoryEdit->setText(m_pics.filePath(QStringLiteral("mixed")));
        QCOMPARE(w.ImageEnMView1->count(), 3);
        // click() also emits clicked(), which setChecked() does not. The count goes from 3 to 5
        // with the folder text untouched, so the click alone must have refilled the strip.
        w.NoVideos_AdvOfficeCheckBox->click();
        QCOMPARE(w.ImageEnMView1->count(), 5);
    }

    void missingFolder_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::newRow("does not exist") << m_pics.filePath(QStringLiteral("gone"));
        QTest::newRow("empty text") << QString();
    }

    // The strip stays empty, the status line tells why, and the activation goes on.
    void missingFolder()
    {
        QFETCH(QString, dir);
        TForm1 &w = makeForm();
        // Filled first, so that the zero below proves the strip was emptied and not just never
        // filled.
        w.PC_DirectoryEdit->setText(m_pics.filePath(QStringLiteral("mixed")));
        QVERIFY(w.ImageEnMView1->count() > 0);
        w.PC_DirectoryEdit->setText(dir);
        QCOMPARE(w.ImageEnMView1->count(), 0);
        QVERIFY(!w.statusBar()->currentMessage().isEmpty());
        if (!dir.isEmpty())
            QVERIFY(w.statusBar()->currentMessage().contains(QDir::toNativeSeparators(dir)));
        // The folder problem goes to the status line only; no message box may interrupt typing a
        // path.
        QVERIFY(Messages::shown().isEmpty());

        // The cleanup after the refill still runs.
        QTemporaryDir save;
        // A day folder far older than the form's clock. Its removal shows that FormActivate() got
        // past the missing gallery folder to the later cleanup step.
        QDir(save.path()).mkdir(QStringLiteral("20200101"));
        w.Save_DirectoryEdit->setText(save.path());
        w.ClearAfter_AdvOfficeCheckBox->setChecked(true);
        w.FormActivate();
        QVERIFY(!QFileInfo::exists(save.filePath(QStringLiteral("20200101"))));

        // A folder that can be listed takes the old message away.
        w.PC_DirectoryEdit->setText(m_pics.filePath(QStringLiteral("mixed")));
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
    }

    void emptyRefillEmptiesPicture_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("showPC");
        const QString gone = m_pics.filePath(QStringLiteral("gone"));
        // Only the path is made here; the test creates this folder itself, while "gone" must never
        // exist.
        const QString empty = m_pics.filePath(QStringLiteral("empty"));
        QTest::newRow("missing folder") << gone << false;
        QTest::newRow("empty text") << QString() << false;
        QTest::newRow("empty folder") << empty << false;
        QTest::newRow("Show PC, missing folder") << gone << true;
        QTest::newRow("Show PC, empty folder") << empty << true;
    }

    // The picture of the folder shown before does not stay beside an empty strip.
    void emptyRefillEmptiesPicture()
    {
        QFETCH(QString, dir);
        QFETCH(bool, showPC);
        QDir().mkpath(m_pics.filePath(QStringLiteral("empty")));
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(m_pics.filePath(QStringLiteral("mixed")));
        QSignalSpy shown(w.ImageEnView1, &PictureView::fileShown);
        // The spy is attached after the text was set and still catches the signal, because the
        // picture is loaded later, from the event loop. Without this wait there would be no old
        // picture whose removal could be tested.
        QVERIFY(shown.wait());
        QVERIFY(!w.ImageEnView1->image().isNull());
        if (showPC) {
            // Without the blocker setText() would empty the strip by itself, and the button would
            // have nothing left to prove. It silences only the edit field and ends with this
            // block.
            const QSignalBlocker quiet(w.PC_DirectoryEdit); // no refill on the way
            w.PC_DirectoryEdit->setText(dir);
            w.Show_AdvGlowButtonClick(w.Show_AdvGlowButton);
        } else {
            w.PC_DirectoryEdit->setText(dir);
        }
        QCOMPARE(w.ImageEnMView1->count(), 0);
        QVERIFY(w.ImageEnView1->image().isNull());
        QVERIFY(w.ImageEnView1->fileName().isEmpty());
    }

    void stepsAfterFolderChange()
    {
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(tenPictures());
        QCOMPARE(selectedOnly(w.ImageEnMView1), 0);
        QSignalSpy shown(w.ImageEnView1, &PictureView::fileShown);
        w.Next_AdvGlowButton->click();
        QCOMPARE(selectedOnly(w.ImageEnMView1), 1);
        QCOMPARE(w.state().ViewIndex, 2);
        // The selection moves at once, the picture follows when loaded. The first picture may
        // still report in between, hence last() below.
        QVERIFY(shown.wait());
        QCOMPARE(shown.last().first().toString(), w.ImageEnMView1->fileName(1));
        QVERIFY(!w.ImageEnView1->image().isNull());
        // Eight steps, from row 1 to row 9.
        for (int i = 2; i < 10; ++i)
            w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QCOMPARE(selectedOnly(w.ImageEnMView1), 9);
        w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton); // after the last: the first again
        QCOMPARE(selectedOnly(w.ImageEnMView1), 0);
        QCOMPARE(w.state().ViewIndex, 1);
        w.ImageEnView1Click(); // a click on the picture steps too
        QCOMPARE(selectedOnly(w.ImageEnMView1), 1);
    }

    // A click by the user moves the position; selecting by program does not report itself.
    void stepsAfterClickOnThird()
    {
        TForm1 &w = makeForm();
        // The mouse events below need item rectangles from a real layout, so the window must be on
        // screen.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PC_DirectoryEdit->setText(tenPictures());
        ThumbnailView *view = w.ImageEnMView1;
        QSignalSpy selects(view, &ThumbnailView::imageSelect);
        // Adds row 5 to the selection without a signal. Otherwise the count of 1 after the mouse
        // click would not show that the click caused it.
        view->selectItem(5);
        QCOMPARE(selects.count(), 0);
        view->scrollItemToTop(0);
        const QRect third = view->visualRect(view->model()->index(2, 0));
        QVERIFY(view->viewport()->rect().contains(third.center()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(selects.count(), 1);
        QCOMPARE(w.state().ViewIndex, 3);
        QCOMPARE(w.ImageEnView1->fileName(), view->fileName(2));
        w.Next_AdvGlowButton->click();
        QVERIFY(view->selectedRows().contains(3));
        QVERIFY(!view->selectedRows().contains(2));
        QCOMPARE(w.ImageEnView1->fileName(), view->fileName(3));

        // A double-click opens the item clicked (the step scrolled the strip meanwhile).
        const QRect fifth = view->visualRect(view->model()->index(5, 0));
        QVERIFY(view->viewport()->rect().contains(fifth.center()));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, fifth.center());
        QCOMPARE(m_opened, QStringList{QDir::toNativeSeparators(view->fileName(5))});
    }

    void stepsAfterDeletingLastTwo()
    {
        TForm1 &w = makeForm();
        const QString dir = tenPictures();
        w.PC_DirectoryEdit->setText(dir);
        // Nine steps from row 0 end on row 9, which is position 10.
        for (int i = 0; i < 9; ++i)
            w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QCOMPARE(w.state().ViewIndex, 10);
        // selectItem() adds to the selection, so row 9 stays selected and both files are deleted.
        w.ImageEnMView1->selectItem(8);
        QCOMPARE(w.ImageEnMView1->selectedRows(), (QList<int>{8, 9}));
        // Queued before the click, because the question is asked and answered inside it.
        Messages::queueAnswer(QMessageBox::Yes);
        w.BitBtn1->click();
        QCOMPARE(Messages::shown(),
                 QStringList{"Sollen die selektierten Dateien jetzt gelöscht werden ?"});
        QCOMPARE(w.ImageEnMView1->count(), 8);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/p08.jpg")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/p09.jpg")));
        // Deleting leaves the position at 10 although only eight items remain. The next step finds
        // it past the end and wraps to row 0 instead of pointing at a missing item.
        QCOMPARE(w.state().ViewIndex, 10);
        w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QCOMPARE(selectedOnly(w.ImageEnMView1), 0);
        QCOMPARE(QFileInfo(w.ImageEnMView1->fileName(0)).fileName(), QStringLiteral("p00.jpg"));
        QDir(dir).removeRecursively();
    }

    void deleteAnsweredNoKeepsEverything()
    {
        TForm1 &w = makeForm();
        const QString dir = tenPictures();
        w.PC_DirectoryEdit->setText(dir);
        w.BitBtn1->click(); // nothing queued: the default button, which is No
        QCOMPARE(Messages::shown().size(), 1);
        QCOMPARE(w.ImageEnMView1->count(), 10);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/p00.jpg")));
        QDir(dir).removeRecursively();
    }

    // A file that cannot go keeps its item, and the user learns which one.
    void deleteFailureKeepsItem()
    {
        TForm1 &w = makeForm();
        const QString dir = tenPictures();
        w.PC_DirectoryEdit->setText(dir);
        // A folder in the file's place cannot be removed as a file, not even by root.
        const QString stuck = dir + QStringLiteral("/p01.jpg");
        // Swapped after the fill, so the strip still lists p01.jpg as a file in row 1.
        QVERIFY(QFile::remove(stuck));
        QVERIFY(QDir().mkpath(stuck + QStringLiteral("/inner")));
        // -1 clears the whole selection. The fill had selected row 0, and p00.jpg would otherwise
        // be deleted too.
        w.ImageEnMView1->deselectItem(-1);
        w.ImageEnMView1->selectItem(1);
        w.ImageEnMView1->selectItem(2);
        Messages::queueAnswer(QMessageBox::Yes);
        w.BitBtn1Click();
        // Two were selected and one could go: 10 - 1 = 9. The stuck item keeps row 1.
        QCOMPARE(w.ImageEnMView1->count(), 9);
        QCOMPARE(w.ImageEnMView1->fileName(1), stuck);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/p02.jpg")));
        // The first message is the question, the second names the failure. It must list only the
        // file that stayed, not p02.jpg.
        QCOMPARE(Messages::shown().size(), 2);
        QVERIFY(Messages::shown().last().contains(QDir::toNativeSeparators(stuck)));
        QVERIFY(!Messages::shown().last().contains(QStringLiteral("p02.jpg")));
        // Needed for the next tenPictures(), which could not write p01.jpg over a folder of that
        // name.
        QDir(dir).removeRecursively();
    }

    void emptyFolderSteps()
    {
        TForm1 &w = makeForm();
        const QString dir = m_pics.filePath(QStringLiteral("empty"));
        QDir().mkpath(dir);
        w.PC_DirectoryEdit->setText(dir);
        QCOMPARE(w.ImageEnMView1->count(), 0);
        // With no items there is nothing to wrap to; repeated steps must neither select a row nor
        // fail.
        for (int i = 0; i < 3; ++i)
            w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QVERIFY(w.ImageEnMView1->selectedRows().isEmpty());
        w.ImageEnMView1DblClick();
        QVERIFY(m_opened.isEmpty() && m_started.isEmpty());
    }

    // The player is used only for .264 files, and only if its file exists and something can run
    // it, natively or through Wine. All else goes to the system's own opener. The runner is passed
    // as int, which needs no meta type registration.
    void doubleClickOpens_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("player");
        QTest::addColumn<int>("runner");
        QTest::addColumn<bool>("viaPlayer");
        const int native = int(platform::ExeRunner::Native);
        const int wine = int(platform::ExeRunner::Wine);
        const int none = int(platform::ExeRunner::None);
        QTest::newRow(".264, player there") << "d.264" << true << native << true;
        QTest::newRow(".264, no player") << "d.264" << false << native << false;
        QTest::newRow(".264, player there, Wine") << "d.264" << true << wine << true;
        QTest::newRow(".264, no player, Wine") << "d.264" << false << wine << false;
        // A player that cannot run counts as absent.
        QTest::newRow(".264, player there, no Wine") << "d.264" << true << none << false;
        QTest::newRow(".mp4, player there") << "c.mp4" << true << native << false;
        QTest::newRow(".jpg") << "a.jpg" << true << native << false;
    }

    void doubleClickOpens()
    {
        QFETCH(QString, file);
        QFETCH(bool, player);
        QFETCH(int, runner);
        QFETCH(bool, viaPlayer);
        // The form is built on m_home, so the player is looked for there. One byte will do, since
        // starting it is only recorded.
        const QString playerFile = m_home.filePath(QStringLiteral("QvPlayer.exe"));
        if (player)
            writeFile(playerFile);
        // Set just for building the form and put back at once, so a check that fails further down
        // cannot leave it changed for later tests.
        m_runner = platform::ExeRunner(runner);
        TForm1 &w = makeForm();
        m_runner = platform::ExeRunner::Native;
        // Unticked, because d.264 and c.mp4 appear only in the list with videos.
        w.NoVideos_AdvOfficeCheckBox->setChecked(false);
        const QString dir = m_pics.filePath(QStringLiteral("mixed"));
        w.PC_DirectoryEdit->setText(dir);
        const int row = names(w.ImageEnMView1).indexOf(file);
        QVERIFY(row >= 0);
        // Takes the place of a user's click: selecting by program reports nothing, so the handler
        // is called to move the position to the row about to be opened.
        w.ImageEnMView1ImageSelect(row);
        w.ImageEnMView1DblClick();
        const QString full = QDir::toNativeSeparators(dir + QLatin1Char('/') + file);
        if (viaPlayer) {
            QCOMPARE(m_started.size(), 1);
            QCOMPARE(m_started.first().program, playerFile);
            QCOMPARE(m_started.first().argument, full);
            QVERIFY(m_opened.isEmpty());
        } else {
            QCOMPARE(m_opened, QStringList{full});
            QVERIFY(m_started.isEmpty());
        }
        // m_home is shared, and the rows without a player must not find this one.
        QFile::remove(playerFile);
    }

    void slideshowFollowsContinue()
    {
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(tenPictures());
        QVERIFY(!w.Cont_Timer->isActive());
        w.Step_SpinEdit->setValue(5);
        // The field holds seconds and the timer milliseconds: 5 becomes 5000.
        QCOMPARE(w.Cont_Timer->interval(), 5000);
        w.Cont_CheckBox->click();
        QVERIFY(w.Cont_Timer->isActive());
        w.Cont_CheckBox->click();
        QVERIFY(!w.Cont_Timer->isActive());

        // One second keeps the wait short; the 5000 below is only the upper limit.
        w.Step_SpinEdit->setValue(1);
        w.Cont_CheckBox->setChecked(true); // a change by the program counts too
        QVERIFY(w.Cont_Timer->isActive());
        QSignalSpy ticks(w.Cont_Timer, &QTimer::timeout);
        QVERIFY(ticks.wait(5000));
        // The first tick comes after a full interval and makes one step, from position 1 to 2.
        QCOMPARE(w.state().ViewIndex, 2);
        QCOMPARE(selectedOnly(w.ImageEnMView1), 1);

        w.Fini_AdvGlowButton->click();
        QVERIFY(!w.Cont_CheckBox->isChecked());
        QVERIFY(!w.Cont_Timer->isActive());
        QVERIFY(w.ImageEnView1->isVisibleTo(&w)); // gallery mode: the picture stays
    }

    void finiInCameraModeHidesPicture()
    {
        TForm1 &w = makeForm();
        // A hidden strip is what marks camera mode. Here the same button also hides the picture,
        // which gallery mode keeps.
        w.ImageEnMView1->hide();
        w.Cont_CheckBox->setChecked(true);
        w.Fini_AdvGlowButtonClick(w.Fini_AdvGlowButton);
        QVERIFY(!w.Cont_Timer->isActive());
        QVERIFY(!w.ImageEnView1->isVisibleTo(&w));
    }

    // With the strip hidden, "next" belongs to the camera preview and leaves the gallery alone.
    void nextWithStripHiddenIsNoGalleryStep()
    {
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(tenPictures());
        // Hidden only after the fill, so that position 1 and row 0 are real values the step could
        // have changed.
        w.ImageEnMView1->hide();
        w.Next_AdvGlowButtonClick(w.Next_AdvGlowButton);
        QCOMPARE(w.state().ViewIndex, 1);
        QCOMPARE(selectedOnly(w.ImageEnMView1), 0);
    }

    void stepMinimum_data()
    {
        QTest::addColumn<bool>("stripVisible");
        QTest::addColumn<int>("minimum");
        QTest::newRow("gallery mode") << true << 1;
        QTest::newRow("camera mode") << false << 2;
    }

    void stepMinimum()
    {
        QFETCH(bool, stripVisible);
        QFETCH(int, minimum);
        TForm1 &w = makeForm();
        w.ImageEnMView1->setVisible(stripVisible);
        // Starting from 1 makes the camera row show that the step itself raises the minimum to 2.
        // The value 3 lies above both minimums, so it is never clamped.
        w.Step_SpinEdit->setMinimum(1);
        w.Step_SpinEdit->setValue(4);
        w.Step_SpinEdit->stepBy(-1); // the down button
        QCOMPARE(w.Step_SpinEdit->value(), 3);
        QCOMPARE(w.Step_SpinEdit->minimum(), minimum);
        QCOMPARE(w.Cont_Timer->interval(), 3000);
    }

    // The strip follows its folder: it fills once the folder is made and again when files
    // come or go, and the missing folder's message goes.
    void followsItsFolder()
    {
        QTemporaryDir root;
        // Neither "save" nor the day folder exists yet, so the form has to notice a folder whose
        // parent is missing as well.
        const QString day = root.filePath(QStringLiteral("save/20261218"));
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(day);
        QCOMPARE(w.ImageEnMView1->count(), 0);
        QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("nicht gefunden")));
        QVERIFY(QDir().mkpath(day));
        writePicture(day + QStringLiteral("/a.jpg"));
        writePicture(day + QStringLiteral("/b.jpg"));
        // Notice of the change arrives through the event loop; QTRY_COMPARE keeps that running and
        // checks again until the count fits or time runs out.
        QTRY_COMPARE(w.ImageEnMView1->count(), 2);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        // The picture shown stays selected when others come.
        w.ImageEnMView1->deselectItem(-1);
        w.ImageEnMView1->selectItem(1);
        // "0.jpg" sorts to the front and pushes b.jpg from row 1 to row 2. The check therefore
        // goes by file name: keeping the row number would select a.jpg.
        writePicture(day + QStringLiteral("/0.jpg"));
        QTRY_COMPARE(w.ImageEnMView1->count(), 3);
        QCOMPARE(w.ImageEnMView1->fileName(selectedOnly(w.ImageEnMView1)),
                 day + QStringLiteral("/b.jpg"));
        QVERIFY(QFile::remove(day + QStringLiteral("/a.jpg")));
        QTRY_COMPARE(w.ImageEnMView1->count(), 2);
    }

    // The strip's menu opens the folder, another program for the one selected file, and
    // moves the selection to the waste basket; the strip follows at once.
    void contextMenu()
    {
        QTemporaryDir root;
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
        // On Linux desktops the waste basket lies under this folder, so the test's file lands in
        // the temporary one and not in the user's basket. The guard above restores the value on
        // every way out.
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
        const QString day = root.filePath(QStringLiteral("day"));
        QDir().mkpath(day);
        writePicture(day + QStringLiteral("/a.jpg"));
        writePicture(day + QStringLiteral("/b.jpg"));
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(day);
        QCOMPARE(w.ImageEnMView1->count(), 2);
        w.ImageEnMView1->deselectItem(-1);
        w.ImageEnMView1->selectItem(1);
        // The caller owns the menu. It is destroyed at the end of the test, before cleanup()
        // destroys the form.
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        // Finds an entry by its visible text and gives null if there is none, so all three are
        // checked before one is triggered.
        auto action = [&menu](const QString &text) -> QAction * {
            for (QAction *a : menu->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
        QVERIFY(action(QStringLiteral("Ordner öffnen")) && action(QStringLiteral("Öffnen mit …")) &&
                action(QStringLiteral("In den Papierkorb")));
        action(QStringLiteral("Ordner öffnen"))->trigger();
        QCOMPARE(m_opened, QStringList{QDir::toNativeSeparators(day)});
        action(QStringLiteral("Öffnen mit …"))->trigger();
        // trigger() returns while the dialog is still open, so it can be found by its object name.
        // Emitting fileSelected() then stands for the user's choice.
        auto *pick = w.findChild<QFileDialog *>(QStringLiteral("OpenWithDialog"));
        QVERIFY(pick && pick->isVisible());
        emit pick->fileSelected(QStringLiteral("/usr/bin/true"));
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started.first().program, QStringLiteral("/usr/bin/true"));
        QCOMPARE(m_started.first().argument, day + QStringLiteral("/b.jpg"));
        pick->close();
        action(QStringLiteral("In den Papierkorb"))->trigger();
        QVERIFY(!QFileInfo::exists(day + QStringLiteral("/b.jpg")));
        // A plain comparison, not a waiting one: the strip must drop the item during the action,
        // without help from the folder watch.
        QCOMPARE(w.ImageEnMView1->count(), 1);
    }

    // "Öffnen mit …" asks the system's chooser first; where none answers, the programs the
    // desktop names for the file come in a menu (one starts with the file as its argument),
    // and the file picker follows from there or where the desktop names none.
    void openWith_data()
    {
        QTest::addColumn<bool>("chooser");    // the system's chooser answers
        QTest::addColumn<bool>("programs");   // the desktop names programs for the file
        QTest::addColumn<QString>("offered"); // "menu", "picker" or "" (the chooser took it)
        QTest::newRow("the system's chooser") << true << true << "";
        QTest::newRow("no chooser: the desktop's programs") << false << true << "menu";
        QTest::newRow("no chooser, no programs: the picker") << false << false << "picker";
    }
    void openWith()
    {
        QFETCH(bool, chooser);
        QFETCH(bool, programs);
        QFETCH(QString, offered);
        const QString day = m_pics.filePath(QStringLiteral("openwith"));
        QDir().mkpath(day);
        writePicture(day + QStringLiteral("/a b.jpg"));
        QStringList asked;
        QList<QStringList> commands;
        TForm1 &w = makeForm([&](Services &s) {
            s.chooseProgram = [&asked, chooser](const QString &file, platform::WindowHandle,
                                                QObject *context,
                                                const std::function<void(bool)> &done) {
                asked << file;
                QTimer::singleShot(0, context, [done, chooser] { done(chooser); });
            };
            s.programsFor = [programs](const QString &) {
                return programs
                           ? QList<desktopapps::App>{{"eog.desktop", "Bildbetrachter", "eog %U"},
                                                     {"gimp.desktop", "GIMP", "gimp %f"}}
                           : QList<desktopapps::App>{};
            };
            s.startCommand = [&commands](const QStringList &c) {
                commands << c;
                return true;
            };
        });
        w.PC_DirectoryEdit->setText(day);
        QCOMPARE(w.ImageEnMView1->count(), 1);
        w.ImageEnMView1->selectItem(0);
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        const QString file = day + QStringLiteral("/a b.jpg");
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Öffnen mit …"))
                a->trigger();
        QCOMPARE(asked, QStringList{file});
        const auto shown = [&w](const char *name) {
            QWidget *widget = w.findChild<QWidget *>(QLatin1String(name));
            return widget && widget->isVisible();
        };
        if (offered.isEmpty()) {
            QTest::qWait(50);
            QVERIFY(!shown("OpenWithMenu") && !shown("OpenWithDialog"));
            return;
        }
        if (offered == QLatin1String("picker")) {
            QTRY_VERIFY(shown("OpenWithDialog"));
            QVERIFY(!shown("OpenWithMenu"));
            w.findChild<QFileDialog *>(QStringLiteral("OpenWithDialog"))->close();
            return;
        }
        QTRY_VERIFY(shown("OpenWithMenu"));
        auto *list = w.findChild<QMenu *>(QStringLiteral("OpenWithMenu"));
        QStringList texts;
        for (QAction *a : list->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Bildbetrachter", "GIMP", "", "Anderes Programm …"}));
        list->actions().at(1)->trigger();
        QCOMPARE(commands, QList<QStringList>{(QStringList{"gimp", file})});
        list->actions().at(3)->trigger();
        QTRY_VERIFY(shown("OpenWithDialog"));
        w.findChild<QFileDialog *>(QStringLiteral("OpenWithDialog"))->close();
        list->close();
    }

    // A move to the trash can be taken back ("Rückgängig", Ctrl+Z on the strip); the strip
    // keeps its place both times: the next item takes the trashed one's, the file comes back
    // selected, and the strip is not scrolled to its top.
    void trashUndo()
    {
        QTemporaryDir root;
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
        const QString day = root.filePath(QStringLiteral("day"));
        QDir().mkpath(day);
        for (int i = 0; i < 30; ++i)
            writePicture(day + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        TForm1 &w = makeForm();
        w.resize(1024, 728);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PC_DirectoryEdit->setText(day);
        w.Show_AdvGlowButton->click();
        w.ImageEnMView1->deselectItem(-1);
        w.ImageEnMView1->selectItem(20);
        w.ImageEnMView1ImageSelect(20);
        w.ImageEnMView1->scrollItemToTop(18);
        const int scroll = w.ImageEnMView1->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        auto action = [](QMenu *menu, const QString &text) -> QAction * {
            for (QAction *a : menu->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
        std::unique_ptr<QMenu> menu(w.buildGalleryMenu());
        QVERIFY(!action(menu.get(), QStringLiteral("Rückgängig"))->isEnabled());
        action(menu.get(), QStringLiteral("In den Papierkorb"))->trigger();
        const QString gone = day + QStringLiteral("/p20.jpg");
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(w.ImageEnMView1->count(), 29);
        QCOMPARE(w.ImageEnMView1->fileName(selectedOnly(w.ImageEnMView1)),
                 day + QStringLiteral("/p21.jpg"));
        QCOMPARE(w.ImageEnMView1->verticalScrollBar()->value(), scroll);
        QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("Rückgängig")));
        const QString records = root.filePath(QStringLiteral("data/Trash/info"));
        QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);

        menu.reset(w.buildGalleryMenu());
        QVERIFY(action(menu.get(), QStringLiteral("Rückgängig"))->isEnabled());
        w.ImageEnMView1->setFocus();
        QTest::keySequence(&w, QKeySequence::Undo);
        QVERIFY(QFileInfo::exists(gone));
        QCOMPARE(QDir(records).entryList(QDir::Files).size(), 0);
        QCOMPARE(w.ImageEnMView1->count(), 30);
        QCOMPARE(w.ImageEnMView1->fileName(selectedOnly(w.ImageEnMView1)), gone);
        QCOMPARE(w.ImageEnMView1->verticalScrollBar()->value(), scroll);
        // Taken back once: a second undo changes nothing.
        QTest::keySequence(&w, QKeySequence::Undo);
        QCOMPARE(w.ImageEnMView1->count(), 30);
        // A file that took the name meanwhile is never replaced.
        menu.reset(w.buildGalleryMenu());
        action(menu.get(), QStringLiteral("In den Papierkorb"))->trigger();
        writeFile(gone, "newer");
        w.undoTrash();
        QFile newer(gone);
        QVERIFY(newer.open(QIODevice::ReadOnly));
        QCOMPARE(newer.readAll(), QByteArray("newer"));
        QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Nicht zurückgeholt")));
    }

    // The gallery after the SD view: the card's panel is hidden, so the Tab walk never stops
    // inside it (its page's links lay under the strip) and Return there starts nothing.
    void galleryHidesCardPanel()
    {
        TForm1 &w = makeForm();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PC_DirectoryEdit->setText(tenPictures());
        // The left area as "Show SD" leaves it.
        w.ImageEnMView1->hide();
        w.ImageEnView1->hide();
        w.Panel1->show();
        w.Show_AdvGlowButton->click();
        QVERIFY(w.Panel1->isHidden());
        QVERIFY(w.ImageEnMView1->isVisible() && w.ImageEnView1->isVisible());
        w.Show_AdvGlowButton->setFocus();
        QSet<QWidget *> stops;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QVERIFY2(!w.Panel1->isAncestorOf(focus), qPrintable(focus->objectName()));
            QVERIFY2(focus->isVisible(), qPrintable(focus->objectName()));
            stops << focus;
        }
        QVERIFY(stops.contains(w.ImageEnMView1));
        QVERIFY(stops.contains(w.Next_AdvGlowButton));
    }

    // A file whose name is not UTF-8 cannot be shown; the status line names it.
    void nameNotInUtf8IsTold()
    {
        QTemporaryDir root;
        const QString day = root.filePath(QStringLiteral("day"));
        QDir().mkpath(day);
        writePicture(day + QStringLiteral("/a.jpg"));
        const std::string bytes = QFile::encodeName(day).toStdString() + "/b\xff.jpg";
        if (FILE *f = std::fopen(bytes.c_str(), "w"))
            std::fclose(f);
        TForm1 &w = makeForm();
        w.PC_DirectoryEdit->setText(day);
        QCOMPARE(w.ImageEnMView1->count(), 1);
        QCOMPARE(w.statusBar()->currentMessage(),
                 QStringLiteral("Nicht gezeigt, der Name ist kein UTF-8: b\uFFFD.jpg"));
    }

    // Return on the strip opens its item as a double click does.
    void returnOpensItem()
    {
        TForm1 &w = makeForm();
        w.NoVideos_AdvOfficeCheckBox->setChecked(false);
        const QString dir = m_pics.filePath(QStringLiteral("mixed"));
        w.PC_DirectoryEdit->setText(dir);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ImageEnMView1->setFocus();
        const int row = names(w.ImageEnMView1).indexOf(QStringLiteral("a.jpg"));
        QVERIFY(row >= 0);
        w.ImageEnMView1ImageSelect(row);
        QTest::keyClick(w.ImageEnMView1, Qt::Key_Return);
        QCOMPARE(m_opened, QStringList{QDir::toNativeSeparators(dir + QStringLiteral("/a.jpg"))});
        // Its menu opens from the keyboard as well.
        QTest::keyClick(w.ImageEnMView1, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(w.findChild<QMenu *>(QStringLiteral("GalleryMenu")) &&
                    w.findChild<QMenu *>(QStringLiteral("GalleryMenu"))->isVisible());
        w.findChild<QMenu *>(QStringLiteral("GalleryMenu"))->close();
    }

    void stepBack_data()
    {
        QTest::addColumn<int>("viewIndex");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("select");
        QTest::newRow("third to second") << 3 << 10 << 1;
        QTest::newRow("first wraps to last") << 1 << 10 << 9;
        QTest::newRow("past the end: last") << 11 << 10 << 9;
        QTest::newRow("nothing shown yet") << 0 << 10 << 9;
        QTest::newRow("one item") << 1 << 1 << 0;
    }

    void stepBack()
    {
        QFETCH(int, viewIndex);
        QFETCH(int, count);
        QFETCH(int, select);
        const GalleryStep step = galleryStepBack(viewIndex, count);
        QCOMPARE(step.deselect, -1);
        QCOMPARE(step.select, select);
        QCOMPARE(step.nextViewIndex, select + 1);
    }

    // On full screen only the picture is there, and the arrows, Space and the page keys step.
    void fullScreenKeysStep()
    {
        TForm1 &w = makeForm();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PC_DirectoryEdit->setText(tenPictures());
        w.Show_AdvGlowButton->click();
        QTest::keyClick(w.windowHandle(), Qt::Key_F11);
        QVERIFY(w.pictureFullScreen());
        QVERIFY(QTest::qWaitForWindowExposed(w.ImageEnView1));
        QVERIFY(!w.PC_DirectoryEdit->isVisible());
        QVERIFY(!w.Next_Panel->isVisible());
        const QList<std::pair<Qt::Key, int>> keys{
            {Qt::Key_Space, 1},    {Qt::Key_Right, 2},  {Qt::Key_Down, 3},
            {Qt::Key_PageDown, 4}, {Qt::Key_PageUp, 3}, {Qt::Key_Left, 2},
            {Qt::Key_Up, 1},       {Qt::Key_Up, 0},     {Qt::Key_Left, 9}};
        for (const auto &[key, shown] : keys) {
            QTest::keyClick(w.ImageEnView1->windowHandle(), key);
            QCOMPARE(selectedOnly(w.ImageEnMView1), shown);
            QCOMPARE(w.ImageEnView1->fileName(), w.ImageEnMView1->fileName(shown));
        }
        QTest::keyClick(w.ImageEnView1->windowHandle(), Qt::Key_Escape);
        QVERIFY(!w.pictureFullScreen());
        QVERIFY(w.PC_DirectoryEdit->isVisible() && w.Next_Panel->isVisible());
        // Twice more: the state left behind by the first time changes nothing.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(w.windowHandle(), Qt::Key_F11);
            QVERIFY(w.ImageEnView1->isFullScreen());
            QVERIFY(QTest::qWaitForWindowExposed(w.ImageEnView1));
            QTest::keyClick(w.ImageEnView1->windowHandle(), Qt::Key_F11);
            QVERIFY(!w.pictureFullScreen());
            QVERIFY(!w.ImageEnView1->isFullScreen());
        }
    }

    // F11 or a double click put the picture on the whole screen, Escape brings it back.
    void pictureFullScreen()
    {
        TForm1 &w = makeForm();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PC_DirectoryEdit->setText(tenPictures());
        w.Show_AdvGlowButton->click();
        const QRect inWindow = w.ImageEnView1->geometry();
        // Sent to the window rather than a widget, so the key takes the route of a real key press,
        // shortcuts included.
        QTest::keyClick(w.windowHandle(), Qt::Key_F11);
        QVERIFY(w.pictureFullScreen());
        QVERIFY(w.ImageEnView1->isFullScreen());
        // The picture is now a window of its own. It must be exposed before keys go to its handle,
        // and the main window's handle would no longer be the right target.
        QVERIFY(QTest::qWaitForWindowExposed(w.ImageEnView1));
        QTest::keyClick(w.ImageEnView1->windowHandle(), Qt::Key_Escape);
        QVERIFY(!w.pictureFullScreen());
        // Back in the form, the picture must take exactly its old place, not keep the size of the
        // screen.
        QCOMPARE(w.ImageEnView1->geometry(), inWindow);
        QVERIFY(w.ImageEnView1->isVisible());
        w.ImageEnView1DblClick();
        QVERIFY(w.pictureFullScreen());
        QVERIFY(QTest::qWaitForWindowExposed(w.ImageEnView1));
        // F11 works from the full-screen window too, so the same key leads in and out.
        QTest::keyClick(w.ImageEnView1->windowHandle(), Qt::Key_F11);
        QVERIFY(!w.pictureFullScreen());
    }
};

// Supplies main() with an application object, then runs the slots in the order declared. The moc
// file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
