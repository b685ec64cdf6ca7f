// Playback: pictures in order at their times, seeking to key frames, the player in the picture
// view and the slideshow waiting for it.
#include "app/controls.h"
#include "app/videoconvert.h"
#include "testutils.h"
#include "video/firstframe.h"
#include "videofixture.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#ifdef CAMVIEWER_VIDEO
#include "video/framesource.h"
#include "widgets/videoplayer.h"
#endif

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

using namespace videofixture;

class TestVideoPlayer final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_camera; // a 2 s camera file, key frames at 0 and 1000 ms
    QString m_mp4;

  private slots:
    void initTestCase()
    {
        if (!video::available())
            QSKIP("built without video support");
        Messages::setTestMode(true);
        QVERIFY(m_dir.isValid());
        m_camera = cameraVideo(m_dir.filePath("card"));
        QVERIFY(!m_camera.isEmpty());
        m_mp4 = m_dir.filePath("clip.mp4");
        QCOMPARE(video::convertToMp4(m_camera, m_mp4).status, video::ConvertStatus::Converted);
    }

#ifdef CAMVIEWER_VIDEO
    void frames_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("camera file") << true;
        QTest::newRow(".mp4") << false;
    }

    void frames()
    {
        QFETCH(bool, camera);
        video::FrameSource source(camera ? m_camera : m_mp4);
        QVERIFY(source.ok());
        QVERIFY(source.durationMs() >= 1900 && source.durationMs() <= 2100);
        QList<qint64> times;
        QImage image;
        qint64 ms = 0;
        while (source.next(&image, &ms, QSize(1920, 1080))) {
            QCOMPARE(image.size(), QSize(320, 180));
            times << ms;
        }
        QCOMPARE(times.size(), 20);
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(times[i], qint64(i) * 100);

        // The camera file's sound, decoded for the audio output: 2 s of 16-bit samples.
        const QByteArray sound = source.sound();
        if (camera) {
            QCOMPARE(sound.size(), 2 * 8000 * 2);
            const Bytes bytes = readBytes(m_camera);
            const hxvs::File f = hxvs::read(bytes);
            const auto audio =
                std::find_if(f.blocks.begin(), f.blocks.end(),
                             [](const hxvs::Block &b) { return b.kind == hxvs::BlockKind::Audio; });
            const auto *pcm = reinterpret_cast<const std::int16_t *>(sound.constData());
            QCOMPARE(pcm[1], hxvs::alawToLinear(bytes[audio->dataOffset + 1]));
            QVERIFY(std::any_of(pcm, pcm + 320, [](std::int16_t v) { return qAbs(v) > 1000; }));
        } else {
            QVERIFY(sound.isEmpty());
        }

        // A seek lands on the key frame before the wanted time.
        source.seek(1500);
        QVERIFY(source.next(&image, &ms, QSize(1920, 1080)));
        QCOMPARE(ms, 1000);
        source.seek(0);
        QVERIFY(source.next(&image, &ms, QSize(1920, 1080)));
        QCOMPARE(ms, 0);
        QCOMPARE(image, video::firstFrame(m_camera));
    }

    void unreadable()
    {
        const QString path = m_dir.filePath("broken.264");
        QVERIFY(writeBytes(path, Bytes(16, 'x')));
        QVERIFY(!video::FrameSource(path).ok());
        video::VideoPlayer player;
        QVERIFY(!player.play(path));
        QVERIFY(!player.isPlaying());
    }

    // Files shaped as a hostile camera delivers them: a first picture of 200,000 tiny slices is
    // left out (and the pictures that need it), the rest plays; a file of more pictures than a
    // camera writes does not open, and the player says it cannot play it.
    void hostileFiles_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<int>("pictures"); // -1: it does not open
        const Bytes clip = readBytes(m_camera);
        QTest::newRow("first picture of 200,000 slices")
            << hostileFile(clip, 200000, 0, true) << 10;
        QTest::newRow("more pictures than a camera writes")
            << hostileFile(clip, 0, hxvs::kMaxPictures) << -1;
    }

    void hostileFiles()
    {
        QFETCH(Bytes, bytes);
        QFETCH(int, pictures);
        const QString path = m_dir.filePath(QStringLiteral("%1.264").arg(QTest::currentDataTag()));
        QVERIFY(writeBytes(path, bytes));
        video::FrameSource source(path);
        QCOMPARE(source.ok(), pictures >= 0);
        if (pictures < 0) {
            video::VideoPlayer player;
            QVERIFY(!player.play(path));
            return;
        }
        QImage image;
        qint64 ms = 0, last = -1;
        int got = 0;
        while (source.next(&image, &ms, QSize(1920, 1080))) {
            QCOMPARE(image.size(), QSize(320, 180));
            QVERIFY(ms > last);
            last = ms;
            ++got;
        }
        QCOMPARE(got, pictures);
        QVERIFY(source.durationMs() >= last);
    }

    // Every picture comes in order, the last one stays, pause and resume hold the clock.
    void plays()
    {
        video::VideoPlayer player;
        player.resize(320, 240);
        QSignalSpy shown(&player, &video::VideoPlayer::frameShown);
        QSignalSpy finished(&player, &video::VideoPlayer::finished);
        QVERIFY(player.play(m_camera));
        QVERIFY(player.isPlaying());
        QVERIFY(shown.wait(10000));
        player.pause();
        QVERIFY(!player.isPlaying());
        auto *button = player.findChild<QPushButton *>("PlayPause");
        QCOMPARE(button->text(), QStringLiteral("Abspielen"));
        const qint64 held = player.positionMs();
        QCOMPARE(player.positionMs(), held);
        button->click();
        QVERIFY(player.isPlaying());
        QVERIFY(finished.wait(10000));
        QVERIFY(!player.isPlaying());
        qint64 last = -1;
        for (const QList<QVariant> &args : shown) {
            QVERIFY(args.at(0).toLongLong() > last);
            last = args.at(0).toLongLong();
        }
        QCOMPARE(last, 1900);
        QCOMPARE(player.currentFrame().size(), QSize(320, 180));
        // At the end the button plays the video again from its first picture.
        QCOMPARE(button->text(), QStringLiteral("Abspielen"));
        shown.clear();
        button->click();
        QVERIFY(player.isPlaying());
        QVERIFY(shown.wait(10000));
        QVERIFY2(shown.first().at(0).toLongLong() < 1000,
                 qPrintable(shown.first().at(0).toString()));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 2);
    }

    // Paused, a seek shows the picture at the new place; a click on the slider seeks there.
    void seekWhilePausedAndSliderClick()
    {
        video::VideoPlayer player;
        player.resize(400, 300);
        player.show();
        QSignalSpy shown(&player, &video::VideoPlayer::frameShown);
        QVERIFY(player.play(m_camera));
        QVERIFY(shown.wait(10000));
        player.pause();
        shown.clear();
        player.seek(1500);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
        QVERIFY2(shown.last().at(0).toLongLong() >= 1500,
                 qPrintable(shown.last().at(0).toString()));
        QVERIFY(!player.isPlaying());

        auto *slider = player.findChild<QSlider *>("Position");
        QVERIFY(slider);
        shown.clear();
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(slider->width() / 4, slider->height() / 2));
        const qint64 quarter = player.durationMs() / 4;
        QVERIFY2(std::abs(player.positionMs() - quarter) < player.durationMs() / 8,
                 qPrintable(QString::number(player.positionMs())));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
    }

    // Without the vendor's player a double-click plays the camera video in the picture view;
    // the slideshow steps on only after it has ended.
    void galleryPlaysAndSlideshowWaits()
    {
        const QString dir = m_dir.filePath("gallery");
        QDir().mkpath(dir);
        QVERIFY(QFile::copy(m_camera, dir + "/P261217_090000_090030.264"));
        QImage(8, 8, QImage::Format_RGB32).save(dir + "/Q.jpg");
        QTemporaryDir exeDir;
        QStringList opened;
        TForm1 form(testutils::sandboxEnv(exeDir.path(), &opened));
        form.NoVideos_AdvOfficeCheckBox->setChecked(false);
        form.PC_DirectoryEdit->setText(dir);
        QCOMPARE(form.ImageEnMView1->count(), 2);
        form.ImageEnMView1ImageSelect(0);
        form.ImageEnMView1DblClick();
        QVERIFY(opened.isEmpty());
        auto *player = form.ImageEnView1->findChild<video::VideoPlayer *>();
        QVERIFY(player);
        QVERIFY(videoPlaying(form.ImageEnView1));
        // The stepping panel stays above the video: "fini" is what a click there reaches.
        form.Next_Panel->show();
        playInView(form.ImageEnView1, dir + "/P261217_090000_090030.264");
        const QPoint fini = form.Fini_AdvGlowButton->mapTo(
            form.ImageEnView1, form.Fini_AdvGlowButton->rect().center());
        QCOMPARE(form.ImageEnView1->childAt(fini), form.Fini_AdvGlowButton);
        // A click on the position slider seeks; it does not reach the picture view, which
        // would step on to the next file.
        auto *slider = player->findChild<QSlider *>("Position");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy viewClicked(form.ImageEnView1, &PictureView::clicked);
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(slider->width() / 2, slider->height() / 2));
        QCOMPARE(viewClicked.size(), 0);
        QCOMPARE(form.state().ViewIndex, 1);
        QVERIFY(videoPlaying(form.ImageEnView1));
        player->seek(0);

        form.Cont_TimerTimer(); // a tick while it plays
        QCOMPARE(form.state().ViewIndex, 1);
        QSignalSpy finished(player, &video::VideoPlayer::finished);
        QVERIFY(finished.wait(10000));
        QVERIFY(!videoPlaying(form.ImageEnView1));
        form.Cont_TimerTimer();
        QCOMPARE(form.state().ViewIndex, 2);

        // A converted .mp4 plays in the picture view too.
        const QString mp4 = dir + "/P261217_100000_100030.mp4";
        QVERIFY(QFile::copy(m_mp4, mp4));
        form.PC_DirectoryEditChange();
        int row = 0;
        while (row < form.ImageEnMView1->count() && form.ImageEnMView1->fileName(row) != mp4)
            ++row;
        QVERIFY(row < form.ImageEnMView1->count());
        form.ImageEnMView1ImageSelect(row);
        form.ImageEnMView1DblClick();
        QVERIFY(opened.isEmpty());
        QVERIFY(videoPlaying(form.ImageEnView1));
        QCOMPARE(player->fileName(), mp4);
    }
#endif
};

QTEST_MAIN(TestVideoPlayer)
#include "tst_video_player.moc"
