// Videos in the window: "Convert .264" without the vendor's converter, video thumbnails.
#include "app/controls.h"
#include "app/videoconvert.h"
#include "media/gallerymodel.h"
#include "media/thumbnailloader.h"
#include "video/firstframe.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include "testutils.h"
#include "videofixture.h"
#include <QFutureWatcher>
#include <QSignalSpy>

#include <QPushButton>
#include <QTemporaryDir>

using namespace videofixture;

namespace
{

// The strip filled as the window fills it.
bool fill(ThumbnailView &view, const QString &dir, galleryfiles::GalleryFill mode)
{
    const galleryfiles::StripFill filled = galleryfiles::stripFill(dir, mode);
    view.fillWith(filled.files);
    return filled.listed;
}

} // namespace

class TestVideoWindow final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Bytes m_camera;

    struct Started {
        QStringList programs;
    };

    // The last download folder holding two camera videos and one broken file.
    QString showDir(const QString &name)
    {
        const QString dir = m_dir.filePath(name);
        QDir().mkpath(dir);
        writeBytes(dir + "/P261217_090000_090030.264", m_camera);
        writeBytes(dir + "/P261217_100000_100030.264", m_camera);
        writeBytes(dir + "/P261217_110000_110030.264", Bytes{'x'});
        writeBytes(dir + "/A26121709000000.jpg", Bytes{0xff, 0xd8});
        return dir;
    }

  private slots:
    void initTestCase()
    {
        Messages::setTestMode(true);
        QVERIFY(m_dir.isValid());
        const QString video = cameraVideo(m_dir.filePath("card"));
        QVERIFY(!video.isEmpty());
        m_camera = readBytes(video);
    }
    void init()
    {
        Messages::setTestMode(true);
        Messages::shown().clear();
    }

    void summary()
    {
        video::ConvertResult ok;
        ok.status = video::ConvertStatus::Converted;
        video::ConvertResult partial = ok;
        partial.status = video::ConvertStatus::Partial;
        partial.frames = 40;
        partial.reason =
            "40 vollständige Bilder; 512 Bytes ab Position 4096 beschädigt, übersprungen";
        video::ConvertResult mended = ok;
        mended.reason = "Uhr der Kamera korrigiert";
        video::ConvertResult exists;
        exists.status = video::ConvertStatus::Exists;
        video::ConvertResult failed;
        failed.reason = "kein vollständiges Bild";
        const QList<ConvertOutcome> all{{"/d/a.264", "/d/a.mp4", ok},
                                        {"/d/b.264", "/d/b.mp4", partial},
                                        {"/d/m.264", "/d/m.mp4", mended},
                                        {"/d/c.264", "/d/c.mp4", exists},
                                        {"/d/e.264", "/d/e.mp4", failed}};
        QCOMPARE(conversionSummary(all, false),
                 QStringLiteral("Konvertierung beendet.\n3 umgewandelt, 1 übersprungen, 1 "
                                "fehlgeschlagen.\nb.264: unvollständig, 40 Bilder gerettet (40 "
                                "vollständige Bilder; 512 Bytes ab Position 4096 beschädigt, "
                                "übersprungen)\nm.264: Uhr der Kamera korrigiert\n"
                                "c.264: .mp4 schon vorhanden, übersprungen\n"
                                "e.264: kein vollständiges Bild"));
        QVERIFY(conversionSummary({}, true).startsWith("Konvertierung abgebrochen."));
    }

    // No converter in the program folder: the program offers to convert the videos of the
    // last download folder itself; a "No" keeps the old way (start the converter by name).
    void convertButtonWithoutConverter_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("accepted") << true;
        QTest::newRow("declined") << false;
    }

    void convertButtonWithoutConverter()
    {
        QFETCH(bool, yes);
        if (!video::available())
            QSKIP("built without video support");
        QTemporaryDir exeDir;
        QStringList started;
        AppEnv env = testutils::sandboxEnv(exeDir.path(), &started);
        // As on Linux with Wine: a converter missing from the program folder starts nothing.
        env.services.exeRunner = platform::ExeRunner::Wine;
        TForm1 form(env);
        const QString dir = showDir(yes ? "accepted" : "declined");
        form.state().ShowDir = dir;
        form.PC_DirectoryEdit->setText(dir); // the gallery shows that folder
        const int shownBefore = form.ImageEnMView1->count();
        Messages::queueAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);
        if (yes) { // the run goes on off the GUI thread; its summary ends it
            QVERIFY(Messages::shown().size() == 1);
            QTRY_COMPARE_WITH_TIMEOUT(Messages::shown().size(), 2, 60000);
            // The gallery shows the two new .mp4 files without a manual refill.
            QCOMPARE(form.ImageEnMView1->count(), shownBefore + 2);
        }

        QVERIFY(Messages::shown().value(0).contains("nicht im Programmordner"));
        QVERIFY(Messages::shown().value(0).contains("Sollen die 3 .264-Videos"));
        QCOMPARE(QFileInfo::exists(dir + "/P261217_090000_090030.mp4"), yes);
        QCOMPARE(QFileInfo::exists(dir + "/P261217_100000_100030.mp4"), yes);
        QVERIFY(!QFileInfo::exists(dir + "/P261217_110000_110030.mp4"));
        if (yes) {
            QVERIFY(started.isEmpty());
            QCOMPARE(Messages::shown().size(), 2);
            QVERIFY2(
                Messages::shown()[1].startsWith(
                    "Konvertierung beendet.\n2 umgewandelt, 0 übersprungen, 1 fehlgeschlagen."),
                qPrintable(Messages::shown()[1]));
            QVERIFY(Messages::shown()[1].contains("P261217_110000_110030.264: kein Kameravideo"));
        } else {
            QVERIFY(started.isEmpty());
            QVERIFY(Messages::shown().value(1).startsWith("Im Konverter"));
        }
    }

    // The first key frame of each kind of video, at full size and fitted into a bound; the
    // three containers of the same clip give the same picture.
    void firstFrames()
    {
        if (!video::available())
            QSKIP("built without video support");
        const QString dir = m_dir.filePath("frames");
        QDir().mkpath(dir);
        const QString cam = dir + "/P261217_090000_090030.264";
        QVERIFY(writeBytes(cam, m_camera));
        const QImage full = video::firstFrame(cam);
        QCOMPARE(full.size(), QSize(320, 180));
        QCOMPARE(video::firstFrame(cam, QSize(120, 100)).size(), QSize(120, 67));

        QVERIFY(video::convertToMp4(cam, dir + "/converted.mp4").status ==
                video::ConvertStatus::Converted);
        const QString avi = cameraVideo(m_dir.filePath("avicard"), "avi");
        for (const QString &other : {dir + "/converted.mp4", avi}) {
            const QImage img = video::firstFrame(other);
            QCOMPARE(img.size(), full.size());
            qint64 diff = 0;
            for (int y = 0; y < img.height(); y += 4)
                for (int x = 0; x < img.width(); x += 4)
                    diff += qAbs(qGray(img.pixel(x, y)) - qGray(full.pixel(x, y)));
            // The .mp4 holds the very same pictures; the .avi is the clip encoded once more.
            const qint64 limit = other.endsWith(".mp4") ? 0 : 8 * (320 / 4) * (180 / 4);
            QVERIFY2(diff <= limit, qPrintable(QString::number(diff)));
        }

        // A cut camera file still has its first picture; broken ones have none.
        const Bytes cut(m_camera.begin(), m_camera.begin() + std::ptrdiff_t(m_camera.size() / 3));
        QVERIFY(writeBytes(dir + "/cut.264", cut));
        QCOMPARE(video::firstFrame(dir + "/cut.264"), full);
        QVERIFY(writeBytes(dir + "/broken.264", Bytes(m_camera.begin(), m_camera.begin() + 200)));
        QVERIFY(video::firstFrame(dir + "/broken.264").isNull());
        QVERIFY(writeBytes(dir + "/broken.mp4", Bytes{'n', 'o'}));
        QVERIFY(video::firstFrame(dir + "/broken.mp4").isNull());
        QVERIFY(video::firstFrame(dir + "/missing.avi").isNull());
    }

    // The gallery shows the videos' first frames through the same lazy pipeline as pictures;
    // a video that cannot be decoded keeps its icon.
    void galleryThumbnails()
    {
        if (!video::available())
            QSKIP("built without video support");
        const QString dir = m_dir.filePath("gallery");
        QDir().mkpath(dir);
        QVERIFY(writeBytes(dir + "/a.264", m_camera));
        QVERIFY(writeBytes(dir + "/b.264", Bytes{'x'}));
        ThumbnailView view;
        view.resize(400, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        GalleryModel *model = view.galleryModel();
        QSignalSpy settled(model, &GalleryModel::thumbnailSettled);
        QVERIFY(fill(view, dir, galleryfiles::GalleryFill::GalleryMask));
        QCOMPARE(view.count(), 2);
        const QPixmap icon = model->data(model->index(1), Qt::DecorationRole).value<QPixmap>();
        view.repaint();
        while (settled.size() < 2)
            QVERIFY(settled.wait(20000));
        QVERIFY(model->data(model->index(0), GalleryModel::ThumbnailLoadedRole).toBool());
        const QPixmap thumb = model->data(model->index(0), Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(thumb.toImage(), video::firstFrame(dir + "/a.264", QSize(120, 100))
                                      .convertToFormat(thumb.toImage().format()));
        QVERIFY(model->loader()->failed(dir + "/b.264"));
        QCOMPARE(model->data(model->index(1), Qt::DecorationRole).value<QPixmap>().toImage(),
                 icon.toImage());
    }

    // A video selected in the strip shows its first picture in the big view; a file that
    // cannot be decoded shows its name as before.
    void selectedVideoShowsFirstPicture()
    {
        if (!video::available())
            QSKIP("built without video support");
        const QString dir = m_dir.filePath("selected");
        QDir().mkpath(dir);
        QVERIFY(writeBytes(dir + "/a.264", m_camera));
        QVERIFY(writeBytes(dir + "/b.264", Bytes{'x'}));
        PictureView view;
        QSignalSpy shown(&view, &PictureView::fileShown);
        view.showFile(dir + "/a.264");
        QVERIFY(shown.wait(20000));
        QCOMPARE(view.image(), video::firstFrame(dir + "/a.264", QSize(3840, 2400)));
        QCOMPARE(view.fileName(), dir + "/a.264");
        view.showFile(dir + "/b.264");
        QVERIFY(shown.wait(20000));
        QVERIFY(view.image().isNull());
        QCOMPARE(view.fileName(), dir + "/b.264");
    }

    // The camera file preview: the placeholder first, then the fetched video's first frame,
    // unless the view moved on to another file meanwhile.
    void previewFirstFrame()
    {
        if (!video::available())
            QSKIP("built without video support");
        const QString dir = m_dir.filePath("preview");
        QDir().mkpath(dir);
        const QString fetched = dir + "/Vizmora.avi"; // the preview's name for any video
        QVERIFY(writeBytes(fetched, m_camera));
        QImage jpeg(64, 48, QImage::Format_RGB32);
        jpeg.fill(Qt::red);
        QVERIFY(jpeg.save(dir + "/Vizmora.jpg"));
        QImage placeholder(200, 100, QImage::Format_RGB32);
        placeholder.fill(Qt::black);

        PictureView view;
        view.setImage(placeholder);
        QFutureWatcherBase *w = showFirstFrame(&view, fetched);
        QVERIFY(w);
        QSignalSpy done(w, &QFutureWatcherBase::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(view.image(), video::firstFrame(fetched));

        view.setImage(placeholder);
        w = showFirstFrame(&view, fetched);
        QSignalSpy done2(w, &QFutureWatcherBase::finished);
        QSignalSpy shown(&view, &PictureView::fileShown);
        view.showFile(dir + "/Vizmora.jpg"); // the next line of the list, a picture
        QVERIFY(done2.wait(20000));
        QVERIFY(shown.count() == 1 || shown.wait(20000));
        QCOMPARE(view.image().size(), QSize(64, 48));

        // Undecodable: the placeholder stays.
        QVERIFY(writeBytes(fetched, Bytes{'x'}));
        view.setImage(placeholder);
        w = showFirstFrame(&view, fetched);
        QSignalSpy done3(w, &QFutureWatcherBase::finished);
        QVERIFY(done3.wait(20000));
        QCOMPARE(view.image(), placeholder);
    }

    // The gallery converts the selected camera videos; pictures and other videos in the
    // selection are left alone.
    void convertSelection()
    {
        if (!video::available())
            QSKIP("built without video support");
        const QString dir = showDir("selection");
        QVERIFY(writeBytes(dir + "/P261217_120000_120030.264", m_camera));
        QTemporaryDir exeDir;
        TForm1 form(testutils::sandboxEnv(exeDir.path()));
        ThumbnailView *strip = form.ImageEnMView1;
        QVERIFY(fill(*strip, dir, galleryfiles::GalleryFill::GalleryMask));
        QCOMPARE(strip->count(), 5);
        QCOMPARE(strip->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(!convertSelectedVideos(&form, strip)); // nothing selected yet
        // The picture, the first video and the broken one.
        strip->selectionModel()->select(strip->model()->index(0, 0), QItemSelectionModel::Select);
        strip->selectionModel()->select(strip->model()->index(1, 0), QItemSelectionModel::Select);
        strip->selectionModel()->select(strip->model()->index(3, 0), QItemSelectionModel::Select);
        QCOMPARE(selectedCameraVideos(strip),
                 QStringList({strip->fileName(1), strip->fileName(3)}));
        QVERIFY(convertSelectedVideos(&form, strip));
        // It returned at once: the summary comes with the end of the run.
        QVERIFY(Messages::shown().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Messages::shown().size(), 1, 60000);
        QVERIFY(QFileInfo::exists(dir + "/P261217_090000_090030.mp4"));
        QVERIFY(!QFileInfo::exists(dir + "/P261217_100000_100030.mp4"));
        QVERIFY(!QFileInfo::exists(dir + "/P261217_120000_120030.mp4"));
        QVERIFY2(
            Messages::shown().value(0).contains("1 umgewandelt, 0 übersprungen, 1 fehlgeschlagen"),
            qPrintable(Messages::shown().value(0)));
    }

    // With the converter in the program folder nothing changes: it is started from there.
    void convertButtonWithConverter()
    {
        QTemporaryDir exeDir;
        QFile exe(exeDir.filePath("QvConverter.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();
        QStringList started;
        AppEnv env = testutils::sandboxEnv(exeDir.path(), &started);
        env.services.exeRunner = platform::ExeRunner::Native;
        TForm1 form(env);
        const QString dir = showDir("withConverter");
        form.state().ShowDir = dir;
        form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);
        QCOMPARE(started, QStringList{form.state().ExeDir + "QvConverter.exe "});
        QCOMPARE(Messages::shown().size(), 1);
        QVERIFY(Messages::shown()[0].startsWith("Im Konverter"));
        QVERIFY(!QFileInfo::exists(dir + "/P261217_090000_090030.mp4"));
    }
};

QTEST_MAIN(TestVideoWindow)
#include "tst_video_window.moc"
