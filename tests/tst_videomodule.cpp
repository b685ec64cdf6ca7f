// The video module: this build's copy loads from the program's folder and its entries decode
// and convert a camera video; a folder without it, or with a file of its name that does not
// load, gives an error, and the next folder is still tried. The program without its module
// behaves as a build without video support and says why.
#include "testenv.h"
#include "video/convert.h"
#include "video/firstframe.h"
#include "video/module.h"
#include "videofixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestVideoModule final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        if (video::videoModuleName().isEmpty())
            QSKIP("built without FFmpeg: no video module");
        QVERIFY(m_dir.isValid());
        m_camera = videofixture::cameraVideo(m_dir.filePath("card"));
        QVERIFY(!m_camera.isEmpty());
    }

    void loads_data()
    {
        // Folders by role: the build's program folder, an empty one, one with a broken module.
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("error"); // what the error names; empty: the module loads
        QTest::newRow("the program's folder") << QStringList{"program"} << QString();
        QTest::newRow("no module") << QStringList{"empty"} << video::videoModuleName();
        QTest::newRow("a broken module") << QStringList{"broken"} << QStringLiteral("broken/");
        QTest::newRow("a broken module, then the program's")
            << QStringList{"broken", "empty", "program"} << QString();
    }

    void loads()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("empty") && QDir(dir.path()).mkpath("broken"));
        QFile broken(dir.filePath("broken/" + video::videoModuleName()));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a shared object") > 0);
        broken.close();
        for (QString &f : folders)
            f = f == "program" ? testutils::buildDir() : dir.filePath(f);

        QString why;
        const video::VideoModule *m = video::loadVideoModule(folders, &why);
        if (!error.isEmpty()) {
            QVERIFY(!m);
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QVERIFY2(m, qPrintable(why));
        QCOMPARE(m->size, sizeof(video::VideoModule));

        // The module's own entries, not the ones linked into this test.
        const auto first = CAMVIEWER_VIDEO_ENTRY(m, firstFrame);
        QVERIFY(first);
        QCOMPARE(first(m_camera, {}), video::firstFrame(m_camera));
        const auto open = CAMVIEWER_VIDEO_ENTRY(m, openFrames);
        QVERIFY(open);
        std::unique_ptr<video::FrameDecoder> frames(open(m_camera));
        QVERIFY(frames->ok());
        QImage image;
        qint64 ms = -1;
        QVERIFY(frames->next(&image, &ms, {}));
        QCOMPARE(image, video::firstFrame(m_camera));
        const auto each = CAMVIEWER_VIDEO_ENTRY(m, convertEach);
        QVERIFY(each);
        const QString target = video::mp4PathFor(m_camera);
        QFile::remove(target);
        QList<video::ConvertStatus> got;
        each({m_camera}, 1, nullptr,
             [&](qsizetype, const QString &t, const video::ConvertResult &r) {
                 QCOMPARE(t, target);
                 got << r.status;
             });
        QCOMPARE(got, QList<video::ConvertStatus>{video::ConvertStatus::Converted});
        QVERIFY(QFileInfo(target).size() > 0);
    }

    // An older module's table ends before later entries: they read as missing.
    void olderTable()
    {
        video::VideoModule m;
        m.size = offsetof(video::VideoModule, firstFrame) + sizeof m.firstFrame;
        m.firstFrame = [](const QString &, const QSize &) { return QImage(); };
        m.openFrames = [](const QString &) -> video::FrameDecoder * { return nullptr; };
        QVERIFY(CAMVIEWER_VIDEO_ENTRY(&m, firstFrame));
        QVERIFY(!CAMVIEWER_VIDEO_ENTRY(&m, openFrames));
        QVERIFY(
            !CAMVIEWER_VIDEO_ENTRY(static_cast<const video::VideoModule *>(nullptr), convertEach));
    }

    // The program copied without its module converts nothing, says why, and exits 1.
    void programWithoutModule()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(QFileInfo(QStringLiteral(CAMVIEWER_EXE)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(CAMVIEWER_EXE), exe));
        QProcess p;
        p.start(exe, {"--convert", m_camera});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith("failed: " + m_camera + ": die eigene Videounterstützung fehlt (" +
                                video::videoModuleName() + " not found in "),
                 qPrintable(out));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("no video support"));
    }

  private:
    QTemporaryDir m_dir;
    QString m_camera;
};

QTEST_GUILESS_MAIN(TestVideoModule)
#include "tst_videomodule.moc"
