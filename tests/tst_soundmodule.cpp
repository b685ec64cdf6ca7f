// The player's sound module: this build's copy loads from the program's folder and its output
// starts and stops with or without an audio device; a folder without it, or with a file of its
// name that does not load, gives an error instead of a crash, and the next folder is still tried.
#include "platform/sound.h"
#include "testenv.h"
#include "widgets/soundout.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSoundModule final : public QObject
{
    Q_OBJECT

  private slots:
    void loads_data()
    {
        // Folders by role: the build's program folder, an empty one, one with a broken module.
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("error"); // what the error names; empty: the module loads
        QTest::newRow("the program's folder") << QStringList{"program"} << QString();
        QTest::newRow("no module") << QStringList{"empty"} << video::soundModuleName();
        QTest::newRow("a broken module") << QStringList{"broken"} << QStringLiteral("broken/");
        QTest::newRow("a broken module, then the program's")
            << QStringList{"broken", "empty", "program"} << QString();
    }

    void loads()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, error);
        const QString name = video::soundModuleName();
        if (name.isEmpty())
            QSKIP("built without Qt Multimedia: no sound module");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("empty") && QDir(dir.path()).mkpath("broken"));
        QFile broken(dir.filePath("broken/" + name));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a shared object") > 0);
        broken.close();
        for (QString &f : folders)
            f = f == "program" ? testutils::buildDir() : dir.filePath(f);

        QString why;
        const video::SoundOutCreate create = video::loadSoundModule(folders, &why);
        if (!error.isEmpty()) {
            QVERIFY(!create);
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QVERIFY2(create, qPrintable(why));

        // The output plays 1 s of silence if this machine has a device; either way it starts
        // nothing past the end, stops twice, and goes with its owner while it plays.
        auto *owner = new QObject;
        video::SoundOut *out = create(owner);
        QVERIFY(out);
        QCOMPARE(out->parent(), owner);
        const QByteArray pcm(8000 * 2, '\0');
        QVERIFY(!out->start(&pcm, 8000, pcm.size()));
        out->start(&pcm, 8000, 0);
        out->stop();
        out->stop();
        out->start(&pcm, 8000, pcm.size() / 2);
        delete owner;
    }

    // A build without the module (Windows) plays through the system's own output: it starts
    // on the default device (under Wine the test run gives it ALSA's null device), refuses
    // what lies past the end, and goes with its owner while it plays.
    void systemOutput()
    {
        if (!video::soundModuleName().isEmpty())
            QSKIP("this build plays through its module");
        auto *owner = new QObject;
        video::SoundOut *out = video::createSoundOut(owner);
        if (!platform::PcmOutput::exists()) {
            QVERIFY(!out);
            delete owner;
            return;
        }
        QVERIFY(out);
        QCOMPARE(out->parent(), owner);
        const QByteArray pcm(8000 * 2, '\0');
        QVERIFY(!out->start(&pcm, 8000, pcm.size()));
        QVERIFY(!out->start(&pcm, 8000, -2));
        QVERIFY(out->start(&pcm, 8000, 0));
        out->stop();
        QVERIFY(out->start(&pcm, 8000, pcm.size() / 2));
        delete owner;
    }
};

QTEST_MAIN(TestSoundModule)
#include "tst_soundmodule.moc"
