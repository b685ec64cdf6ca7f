// Videos in the window: "Convert .264" without the vendor's converter, video thumbnails.
#include "app/videoconvert.h"
#include "testutils.h"
#include "videofixture.h"

#include <QPushButton>
#include <QTemporaryDir>

using namespace videofixture;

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
        video::ConvertResult cut = ok;
        cut.cut = true;
        cut.frames = 13;
        video::ConvertResult exists;
        exists.status = video::ConvertStatus::Exists;
        video::ConvertResult failed;
        failed.reason = "no complete frame";
        const QList<ConvertOutcome> all{{"/d/a.264", "/d/a.mp4", ok},
                                        {"/d/b.264", "/d/b.mp4", cut},
                                        {"/d/c.264", "/d/c.mp4", exists},
                                        {"/d/e.264", "/d/e.mp4", failed}};
        QCOMPARE(conversionSummary(all, false),
                 QStringLiteral("Konvertierung beendet.\n2 umgewandelt, 1 übersprungen, 1 "
                                "fehlgeschlagen.\nb.264: unvollständig, 13 Bilder gerettet\n"
                                "c.264: .mp4 schon vorhanden, übersprungen\n"
                                "e.264: no complete frame"));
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
        TForm1 form(env);
        const QString dir = showDir(yes ? "accepted" : "declined");
        form.state().ShowDir = dir;
        Messages::queueAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);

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
            QVERIFY(Messages::shown()[1].contains("P261217_110000_110030.264: not a camera video"));
        } else {
            QCOMPARE(started, QStringList{"QvConverter.exe "});
            QVERIFY(Messages::shown().value(1).startsWith("Im Konverter"));
        }
    }

    // With the converter in the program folder nothing changes: it is started from there.
    void convertButtonWithConverter()
    {
        QTemporaryDir exeDir;
        QFile exe(exeDir.filePath("QvConverter.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();
        QStringList started;
        TForm1 form(testutils::sandboxEnv(exeDir.path(), &started));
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
