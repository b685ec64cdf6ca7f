// The download queue against the camera simulator: order of reports, refusals, cut and stalled
// transfers, cancel, and that nothing incomplete is ever left under a file's name.
#include "camsim_runner.h"

#include "camera/webcopy.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString kDay = QStringLiteral("20261217");
const QString kFolder = QStringLiteral("/") + kDay + QStringLiteral("/images000/");

QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

QList<int> ints(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

} // namespace

class TestWebCopy : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir m_card;
    QTemporaryDir m_target;
    QMap<QString, QByteArray> m_files; // name -> content on the card

    void addCardFile(const QString &name, int size)
    {
        const QByteArray content = randomBytes(size, quint32(qHash(name)));
        QDir().mkpath(m_card.path() + kFolder);
        QFile f(m_card.path() + kFolder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        m_files.insert(name, content);
    }

    // Queues the names (served from kFolder) into a fresh target folder.
    QString queue(WebCopy &copy, const CamSimRunner &sim, const QStringList &names)
    {
        const QString dir = m_target.path() + QStringLiteral("/") + QString::number(++m_runs);
        copy.Items.Clear();
        for (const QString &n : names) {
            WebCopyItem &item = copy.Items.Add();
            item.URL = sim.url(kFolder + n);
            item.TargetDir = dir;
        }
        copy.ProxyUserID = QStringLiteral("admin");
        copy.ProxyPassword = QStringLiteral("pw");
        return dir;
    }

    QStringList simArgs(const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("--root"),     m_card.path(),
                           QStringLiteral("--user"),     QStringLiteral("admin"),
                           QStringLiteral("--password"), QStringLiteral("pw")} +
               extra;
    }

    // Names in a folder, temporary files of unfinished transfers included.
    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    void verifyStored(const QString &dir, const QString &name)
    {
        QFile f(dir + QStringLiteral("/") + name);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(f.readAll(), m_files.value(name));
    }

    int m_runs = 0;

  private slots:
    void initTestCase()
    {
        QVERIFY(m_card.isValid() && m_target.isValid());
        addCardFile(QStringLiteral("a1.jpg"), 30000);
        addCardFile(QStringLiteral("a2.jpg"), 40000);
        addCardFile(QStringLiteral("a3.jpg"), 50000);
        addCardFile(QStringLiteral("big.264"), 3000000);
    }

    void startsOnTheNextTurnAndReportsEveryItemInOrder()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs()));
        WebCopy copy;
        const QString dir = queue(copy, sim,
                                  {QStringLiteral("a1.jpg"), QStringLiteral("missing.jpg"),
                                   QStringLiteral("a2.jpg"), QStringLiteral("A3.JPG")});
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy stored(&copy, &WebCopy::itemFinished);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        // Nothing happens before the caller has returned to the event loop.
        QCOMPARE(done.count(), 0);
        QVERIFY(copy.isRunning());
        QVERIFY(finished.wait(20000));
        QCOMPARE(ints(done), (QList<int>{0, 1, 2, 3}));
        QList<bool> ok;
        for (const auto &args : stored)
            ok << args.at(1).toBool();
        QCOMPARE(ok, (QList<bool>{true, false, true, true}));
        QVERIFY(!copy.isRunning());
        QCOMPARE(finished.count(), 1);
        // The camera serves names in any case; the URL's last segment names the file.
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("A3.JPG"), QStringLiteral("a1.jpg"),
                                            QStringLiteral("a2.jpg")}));
        verifyStored(dir, QStringLiteral("a1.jpg"));
        verifyStored(dir, QStringLiteral("a2.jpg"));
    }

    void sendsCredentialsAsHeader()
    {
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--log-requests"), log})));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("a1.jpg")});
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        verifyStored(dir, QStringLiteral("a1.jpg"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray lines = f.readAll();
        QVERIFY2(lines.contains("GET /sd/20261217/images000/a1.jpg auth=yes"), lines.constData());
    }

    void refusedOrFailedWritesNothing_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("requests"); // how many requests the camera may see for a2
        QTest::newRow("404") << QStringList{QStringLiteral("--status"), QStringLiteral("a2=404")}
                             << QStringLiteral("pw") << 1;
        QTest::newRow("500") << QStringList{QStringLiteral("--status"), QStringLiteral("a2=500")}
                             << QStringLiteral("pw") << 1;
        QTest::newRow("redirect not followed")
            << QStringList{QStringLiteral("--redirect"),
                           QStringLiteral("a2=/sd/20261217/images000/a1.jpg")}
            << QStringLiteral("pw") << 1;
        QTest::newRow("wrong password") << QStringList{} << QStringLiteral("nope") << 1;
        QTest::newRow("cut after 1000 bytes")
            << QStringList{QStringLiteral("--drop-after"), QStringLiteral("1000"),
                           QStringLiteral("--fault-match"), QStringLiteral("a2")}
            << QStringLiteral("pw") << 1;
    }

    void refusedOrFailedWritesNothing()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, password);
        QFETCH(int, requests);
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs(faults + QStringList{QStringLiteral("--log-requests"), log})));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("a2.jpg")});
        copy.ProxyPassword = password;
        // An older file of that name stays as it was.
        QDir().mkpath(dir);
        QFile old(dir + QStringLiteral("/a2.jpg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QSignalSpy stored(&copy, &WebCopy::itemFinished);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(stored.count(), 1);
        QCOMPARE(stored.at(0).at(1).toBool(), false);
        QCOMPARE(entries(dir), QStringList{QStringLiteral("a2.jpg")});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("GET "), requests);
    }

    void stalledTransferIsGivenUp()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--stall-after"), QStringLiteral("2000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("a2")})));
        WebCopy copy;
        copy.setStallTimeout(300);
        const QString dir =
            queue(copy, sim,
                  {QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg"), QStringLiteral("a3.jpg")});
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(ints(done), (QList<int>{0, 1, 2}));
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("a1.jpg"), QStringLiteral("a3.jpg")}));
        verifyStored(dir, QStringLiteral("a3.jpg"));
    }

    void cancelKeepsFinishedFilesAndFetchesNoMore()
    {
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("500000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big"),
                                   QStringLiteral("--log-requests"), log})));
        WebCopy copy;
        const QString dir =
            queue(copy, sim,
                  {QStringLiteral("a1.jpg"), QStringLiteral("big.264"), QStringLiteral("a3.jpg")});
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy cancelled(&copy, &WebCopy::OnCopyCancel);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        bool sawPartial = false;
        connect(&copy, &WebCopy::progress, this, [&](qint64 received, qint64) {
            if (done.count() == 1 && received > 100000 && cancelled.isEmpty()) {
                // The unfinished file never shows under its own name.
                sawPartial = true;
                QVERIFY(!QFile::exists(dir + QStringLiteral("/big.264")));
                copy.cancel();
            }
        });
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(30000));
        QVERIFY(sawPartial);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(ints(done), QList<int>{0});
        QCOMPARE(entries(dir), QStringList{QStringLiteral("a1.jpg")});
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("a3.jpg"));
        // The next run starts afresh.
        QSignalSpy again(&copy, &WebCopy::runFinished);
        queue(copy, sim, {QStringLiteral("a3.jpg")});
        QVERIFY(copy.ThreadExecute());
        QVERIFY(again.wait(20000));
    }

    void secondRunIsRefusedWhileOneIsActive()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs()));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg")});
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        // Replacing the queue now changes nothing for the running run.
        copy.Items.Clear();
        copy.Items.Add().URL = sim.url(kFolder + QStringLiteral("a3.jpg"));
        QVERIFY(!copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ints(done), (QList<int>{0, 1}));
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg")}));
    }

    void targetThatCannotBeCreatedIsReportedAndTheRunGoesOn()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs()));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg")});
        // The first item's folder is a plain file, so nothing can be stored there.
        QFile blocker(m_target.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        WebCopyItems items;
        WebCopyItem &first = items.Add();
        first = copy.Items.at(0);
        first.TargetDir = blocker.fileName();
        items.Add() = copy.Items.at(1);
        copy.Items = items;
        QSignalSpy stored(&copy, &WebCopy::itemFinished);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(stored.count(), 2);
        QCOMPARE(stored.at(0).at(1).toBool(), false);
        QCOMPARE(stored.at(1).at(1).toBool(), true);
        verifyStored(dir, QStringLiteral("a2.jpg"));
    }

    void emptyQueueEndsAtOnce()
    {
        WebCopy copy;
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(5000));
        QCOMPARE(done.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWebCopy)
#include "tst_webcopy.moc"
