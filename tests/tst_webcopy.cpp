// The download queue against the camera simulator: order of reports, refusals and their
// reasons, cut, stalled and trickling transfers, cancel, that nothing incomplete is ever left
// under a file's name, and that neither a request nor the credentials leave the camera.
#include "camsim_runner.h"

#include "camera/webcopy.h"
#include "core/camurl.h"
#include "core/downloadplan.h"
#include "core/listing.h"
#include "platform/pendingfile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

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

QList<WebCopyResult::Kind> kinds(const WebCopy &copy)
{
    QList<WebCopyResult::Kind> out;
    for (const WebCopyResult &r : copy.results())
        out << r.kind;
    return out;
}

// A server that answers nothing and records whatever reaches it.
class Witness : public QTcpServer
{
  public:
    Witness()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll(); });
            }
        });
    }
    int connections = 0;
    QByteArray received;
};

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
        copy.setCameraUrl(composeCamUrl(sim.address(), copy.ProxyUserID, copy.ProxyPassword));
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
        QTest::addColumn<int>("requests");   // how many requests the camera may see for a2
        QTest::addColumn<QString>("reason"); // empty: a broken connection, in Qt's own words
        QTest::newRow("404") << QStringList{QStringLiteral("--status"), QStringLiteral("a2=404")}
                             << QStringLiteral("pw") << 1 << QStringLiteral("404");
        QTest::newRow("500") << QStringList{QStringLiteral("--status"), QStringLiteral("a2=500")}
                             << QStringLiteral("pw") << 1 << QStringLiteral("500");
        QTest::newRow("redirect not followed")
            << QStringList{QStringLiteral("--redirect"),
                           QStringLiteral("a2=/sd/20261217/images000/a1.jpg")}
            << QStringLiteral("pw") << 1 << QStringLiteral("302");
        QTest::newRow("wrong password")
            << QStringList{} << QStringLiteral("nope") << 1 << QStringLiteral("401");
        QTest::newRow("cut after 1000 bytes")
            << QStringList{QStringLiteral("--drop-after"), QStringLiteral("1000"),
                           QStringLiteral("--fault-match"), QStringLiteral("a2")}
            << QStringLiteral("pw") << 1 << QString();
    }

    void refusedOrFailedWritesNothing()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, password);
        QFETCH(int, requests);
        QFETCH(QString, reason);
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
        QCOMPARE(copy.results().size(), 1);
        const WebCopyResult result = copy.results().at(0);
        QCOMPARE(result.name, QStringLiteral("a2.jpg"));
        if (reason.isEmpty())
            QVERIFY2(result.kind == WebCopyResult::Incomplete ||
                         result.kind == WebCopyResult::NetworkError,
                     qPrintable(result.reason()));
        else
            QCOMPARE(result.reason(), reason);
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
        // Long enough that a1 and a3 never stall on a loaded machine (sanitizer builds).
        copy.setStallTimeout(2000);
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
        QCOMPARE(copy.results().at(1).reason(), QStringLiteral("Zeitüberschreitung"));
    }

    void tricklingTransferFailsLikeAStalledOne()
    {
        // a2 arrives at 3 KB/s: bytes keep coming, so the stall time-out never fires.
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("3000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("a2")})));
        WebCopy copy;
        // a2 stays far below the floor; a1 and a3 pass it even on a loaded machine.
        copy.setRateFloor(10000, 1500);
        const QString dir =
            queue(copy, sim,
                  {QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg"), QStringLiteral("a3.jpg")});
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000)); // a2 whole would take 13 s
        QCOMPARE(kinds(copy),
                 (QList<WebCopyResult::Kind>{WebCopyResult::Stored, WebCopyResult::TooSlow,
                                             WebCopyResult::Stored}));
        QVERIFY(copy.results().at(1).reason().startsWith(QStringLiteral("Zeitüberschreitung")));
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("a1.jpg"), QStringLiteral("a3.jpg")}));
    }

    void largeFileArrivesWhole()
    {
        // Its write-back to disk starts while it arrives; the stored bytes are the card's.
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs()));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("big.264")});
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(kinds(copy), QList<WebCopyResult::Kind>{WebCopyResult::Stored});
        verifyStored(dir, QStringLiteral("big.264"));
    }

    void hostileLinksReachNoOtherServer()
    {
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--log-requests"), log})));
        Witness other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        const QString port = QString::number(other.serverPort());
        // Listing lines as a hostile camera page could give them; the URL is built from each
        // exactly as for any line.
        const QStringList lines{
            QStringLiteral("@127.000.000.001:") + port + QStringLiteral("/A26121706150000.jpg"),
            QStringLiteral("@127.0.0.1:") + port + QStringLiteral("/sd/20261217/images000/a1.jpg"),
            QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/A26121706150000.jpg"),
            QStringLiteral("http://127.0.0.2:") + QString::number(sim.port()) +
                QStringLiteral("/A26121706150000.jpg"),
            QStringLiteral("/sd/20261217/images000/a1.jpg")};
        WebCopy copy;
        queue(copy, sim, {});
        const QString dir = m_target.filePath(QStringLiteral("hostile"));
        for (const QString &line : lines) {
            WebCopyItem &item = copy.Items.Add();
            item.URL = downloadplan::fileUrl(sim.address(), line);
            item.TargetDir = dir;
        }
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        // Every item is reported: the refused ones like a refused file, the camera's own stored.
        QCOMPARE(ints(done), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(kinds(copy),
                 (QList<WebCopyResult::Kind>{WebCopyResult::Refused, WebCopyResult::Refused,
                                             WebCopyResult::Refused, WebCopyResult::Refused,
                                             WebCopyResult::Stored}));
        QVERIFY(copy.results().at(0).reason().startsWith(QStringLiteral("Abgelehnt")));
        verifyStored(dir, QStringLiteral("a1.jpg"));
        // The other server saw nothing at all, and the camera only its own file.
        QCoreApplication::processEvents(); // a connection already made would be counted now
        QCOMPARE(other.connections, 0);
        QVERIFY(!other.received.contains("Authorization"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("GET "), 1);
    }

    void foldersAreMadeForStoredFilesOnly_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("existedBefore");
        QTest::newRow("refused") << QStringList{QStringLiteral("--status"),
                                                QStringLiteral("a2=404")}
                                 << false;
        QTest::newRow("cut") << QStringList{QStringLiteral("--drop-after"), QStringLiteral("1000"),
                                            QStringLiteral("--fault-match"), QStringLiteral("a2")}
                             << false;
        QTest::newRow("an empty folder that was there stays")
            << QStringList{QStringLiteral("--status"), QStringLiteral("a2=404")} << true;
    }

    void foldersAreMadeForStoredFilesOnly()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, existedBefore);
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs(faults)));
        WebCopy copy;
        queue(copy, sim, {});
        const QString parent = m_target.filePath(QStringLiteral("made%1").arg(++m_runs));
        const QString day = parent + QStringLiteral("/20261217");
        if (existedBefore)
            QVERIFY(QDir().mkpath(day));
        copy.Items.Add() = {sim.url(kFolder + QStringLiteral("a2.jpg")), day, {}};
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(kinds(copy).size(), 1);
        QVERIFY(!copy.results().at(0).stored());
        QCOMPARE(QFileInfo::exists(day), existedBefore);
        QCOMPARE(QFileInfo::exists(parent), existedBefore);

        // A stored file keeps its folder.
        queue(copy, sim, {});
        copy.Items.Add() = {sim.url(kFolder + QStringLiteral("a1.jpg")), day, {}};
        copy.Items.Add() = {sim.url(kFolder + QStringLiteral("a2.jpg")), day, {}};
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(entries(day), QStringList{QStringLiteral("a1.jpg")});
    }

    void recentRate()
    {
        RecentRate rate(3000);
        QCOMPARE(rate.bytesPerSecond(0), 0.0);
        // 1000 B/s for ten seconds, then nothing.
        for (qint64 t = 0; t <= 10000; t += 250)
            rate.add(t, t);
        QCOMPARE(rate.bytesPerSecond(10000), 1000.0);
        for (qint64 t = 10250; t <= 14000; t += 250)
            rate.add(t, 10000);
        QCOMPARE(rate.bytesPerSecond(14000), 0.0); // the average of the run would be 714 B/s
        rate.add(14500, 16000);                    // a burst of 6000 B within half a second
        QCOMPARE(rate.bytesPerSecond(14500), 2000.0);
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
        QVERIFY2(copy.results().at(0).reason().startsWith(QStringLiteral("Schreibfehler: ")),
                 qPrintable(copy.results().at(0).reason()));
        verifyStored(dir, QStringLiteral("a2.jpg"));
    }

    // With several transfers open, a slow first file holds back the reports of the quick
    // ones behind it, never their transfers; a second item for the same target waits for
    // the first, so the file is written by one transfer at a time.
    void parallelTransfersReportInQueueOrder_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("2") << 2;
        QTest::newRow("4") << 4;
    }

    void parallelTransfersReportInQueueOrder()
    {
        QFETCH(int, connections);
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("3000000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big"),
                                   QStringLiteral("--latency"), QStringLiteral("20")})));
        WebCopy copy;
        copy.setConnections(connections);
        const QStringList names{QStringLiteral("big.264"),     QStringLiteral("a1.jpg"),
                                QStringLiteral("missing.jpg"), QStringLiteral("a2.jpg"),
                                QStringLiteral("a1.jpg"),      QStringLiteral("a3.jpg")};
        const QString dir = queue(copy, sim, names);
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy started(&copy, &WebCopy::fileStarted);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        int startedBeforeFirstReport = -1;
        connect(&copy, &WebCopy::OnFileDone, this, [&] {
            if (startedBeforeFirstReport < 0)
                startedBeforeFirstReport = int(started.count());
        });
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(30000));
        QCOMPARE(ints(done), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(ints(started), (QList<int>{0, 1, 2, 3, 4, 5}));
        // The big file takes a second; the others were fetched meanwhile.
        QCOMPARE(startedBeforeFirstReport, 6);
        QCOMPARE(kinds(copy),
                 (QList<WebCopyResult::Kind>{WebCopyResult::Stored, WebCopyResult::Stored,
                                             WebCopyResult::HttpError, WebCopyResult::Stored,
                                             WebCopyResult::Stored, WebCopyResult::Stored}));
        QStringList reported;
        for (const WebCopyResult &r : copy.results())
            reported << r.name;
        QCOMPARE(reported, names);
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg"),
                                            QStringLiteral("a3.jpg"), QStringLiteral("big.264")}));
        for (const char *n : {"a1.jpg", "a2.jpg", "a3.jpg", "big.264"})
            verifyStored(dir, QString::fromLatin1(n));
        QCOMPARE(copy.receivedBytes(), qint64(3000000 + 2 * 30000 + 40000 + 50000));
    }

    // A cancel drops every file under way and starts nothing more; what ended before it is
    // still reported, in queue order, and is on disk whole.
    void parallelCancelDropsEveryOpenTransfer()
    {
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("requests.log"));
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("500000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big"),
                                   QStringLiteral("--log-requests"), log})));
        WebCopy copy;
        copy.setConnections(3);
        QStringList names{QStringLiteral("a1.jpg"), QStringLiteral("big.264"),
                          QStringLiteral("a2.jpg"), QStringLiteral("a3.jpg")};
        // Enough of them that the queue is not through when the cancel comes.
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("big.264");
        const QString dir = queue(copy, sim, names);
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy started(&copy, &WebCopy::fileStarted);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        connect(&copy, &WebCopy::progress, this, [&](qint64 received, qint64) {
            if (received > 100000 && !copy.wasCancelled())
                copy.cancel();
        });
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(30000));
        QVERIFY(copy.wasCancelled());
        // Reported: a1, then, after the dropped big file, the pictures that ended before.
        const QList<int> reported = ints(done);
        QVERIFY2(!reported.isEmpty() && reported.first() == 0,
                 qPrintable(QString::number(reported.size())));
        QVERIFY(!reported.contains(1));
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
        QStringList stored;
        for (const WebCopyResult &r : copy.results()) {
            QCOMPARE(r.kind, WebCopyResult::Stored);
            stored << r.name;
        }
        stored.sort();
        // Nothing half-written, under its name or a temporary one.
        QCOMPARE(entries(dir), stored);
        for (const QString &n : std::as_const(stored))
            verifyStored(dir, n);
        // Nothing started after the cancel.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(int(f.readAll().count("GET ")) <= int(started.count()));
        QVERIFY(started.count() < names.size());
    }

    // The window closed during a download ends its WebCopy with several transfers open: each is
    // dropped once, and what is left in the folder is whole.
    void destroyedWithTransfersOpenLeavesOnlyWholeFiles()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("500000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big")})));
        auto copy = std::make_unique<WebCopy>();
        copy->setConnections(3);
        QStringList names{QStringLiteral("a1.jpg")};
        for (int i = 0; i < 6; ++i) {
            names << QStringLiteral("big%1.264").arg(i);
            addCardFile(names.last(), 1000000);
        }
        const QString dir = queue(*copy, sim, names);
        QSignalSpy started(copy.get(), &WebCopy::fileStarted);
        QVERIFY(copy->ThreadExecute());
        // Three big files under way at once.
        QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 4 && copy->receivedBytes() > 200000, 20000);
        copy.reset();
        const QStringList left = entries(dir);
        for (const QString &n : left) {
            QVERIFY2(names.contains(n), qPrintable(n));
            verifyStored(dir, n);
        }
    }

    // The next request waits behind a long transfer for the connection; its stall and rate
    // limits count from the moment it is sent, not while it waits.
    void aRequestWaitingForItsConnectionIsNotTimedOut()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("600000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big")})));
        WebCopy copy;
        copy.setStallTimeout(1500);
        copy.setRateFloor(20000, 1500);
        const QString dir = queue(copy, sim, {QStringLiteral("big.264"), QStringLiteral("a1.jpg")});
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(30000)); // big.264 takes 5 s
        QCOMPARE(kinds(copy),
                 (QList<WebCopyResult::Kind>{WebCopyResult::Stored, WebCopyResult::Stored}));
        verifyStored(dir, QStringLiteral("big.264"));
        verifyStored(dir, QStringLiteral("a1.jpg"));
    }

    // A run killed at any point leaves under a file's final name only the camera's bytes:
    // a name appears once its file is complete and flushed. WEBCOPY_KILLS sets the number of
    // kills (5 here; 100 by hand), each run going on where the killed one stopped.
    void killedRunsLeaveNoWrongFile()
    {
        QTemporaryDir card, target;
        QVERIFY(card.isValid() && target.isValid());
        CamSimRunner sim;
        QVERIFY(sim.start(
            {QStringLiteral("--root"), card.path(), QStringLiteral("--generate"),
             QStringLiteral("1"), QStringLiteral("--today"), kDay, QStringLiteral("--hours"),
             QStringLiteral("0-1"), QStringLiteral("--pictures-per-hour"), QStringLiteral("300"),
             QStringLiteral("--videos-per-hour"), QStringLiteral("2"),
             QStringLiteral("--video-bytes"), QStringLiteral("3000000"), QStringLiteral("--user"),
             QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("pw")}));
        // day/name -> the file on the card
        QMap<QString, QString> onCard;
        const QString listFile = target.filePath(QStringLiteral("urls.txt"));
        {
            QFile list(listFile);
            QVERIFY(list.open(QIODevice::WriteOnly));
            QDirIterator it(card.path(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (it.fileName().startsWith(QLatin1Char('.')))
                    continue;
                const QString rel = path.mid(card.path().size());
                onCard.insert(
                    rel.section(QLatin1Char('/'), 1, 1) + QLatin1Char('/') + it.fileName(), path);
                list.write(sim.url(rel).toUtf8() + '\n');
            }
        }
        QVERIFY(onCard.size() > 300);
        const QString into = target.filePath(QStringLiteral("pc"));
        const int kills = qEnvironmentVariableIntValue("WEBCOPY_KILLS") > 0
                              ? qEnvironmentVariableIntValue("WEBCOPY_KILLS")
                              : 5;
        // One whole run first: the kills fall anywhere inside a run of that length.
        qint64 wholeRunMs = 0;
        {
            QProcess child;
            QElapsedTimer clock;
            clock.start();
            child.start(QStringLiteral(WEBCOPY_FETCH_EXE),
                        {listFile, into, QStringLiteral("1"), QStringLiteral("admin"),
                         QStringLiteral("pw")});
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitCode(), 0);
            wholeRunMs = clock.elapsed();
            QCOMPARE(QDirIterator(into, QDir::Files, QDirIterator::Subdirectories).hasNext(), true);
            QVERIFY(QDir(into).removeRecursively());
        }
        int killed = 0, completed = 0, checked = 0, others = 0;
        while (killed < kills) {
            QProcess child;
            child.setProgram(QStringLiteral(WEBCOPY_FETCH_EXE));
            child.setArguments({listFile, into, QString::number(1 + killed % 4),
                                QStringLiteral("admin"), QStringLiteral("pw")});
            child.start();
            QVERIFY(child.waitForStarted(10000));
            const int delay = int(QRandomGenerator::global()->bounded(qint64(5), wholeRunMs + 6));
            if (child.waitForFinished(delay)) {
                QCOMPARE(child.exitStatus(), QProcess::NormalExit);
                QCOMPARE(child.exitCode(), 0);
                ++completed;
                QVERIFY(QDir(into).removeRecursively()); // the day again, from the start
                QVERIFY(completed < 10 * kills);         // the kills must land inside runs
                continue;
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            ++killed;
            QDirIterator it(into, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString rel = path.mid(into.size() + 1);
                if (!onCard.contains(rel)) {
                    ++others;
                    continue;
                }
                QFile stored(path), original(onCard.value(rel));
                QVERIFY(stored.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
                QVERIFY2(
                    stored.readAll() == original.readAll(),
                    qPrintable(QStringLiteral("%1 differs after kill %2").arg(rel).arg(killed)));
                ++checked;
            }
        }
        qInfo("%d kills in runs of up to %lld ms, %d runs completed between them, %d stored "
              "files compared after the kills, all equal; %d other files",
              killed, wholeRunMs, completed, checked, others);
        QCOMPARE(others, 0);
    }

    // The sizes the time left counts with. Items as "listed[ aAnnounced][ rReceived][ eBrought]",
    // e for an item that ended.
    void runSizes_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<qint64>("total");
        QTest::newRow("listed") << QStringList{"100", "200", "300"} << qint64(600);
        QTest::newRow("the answer's length beats the listing")
            << QStringList{"100", "200 a5000"} << qint64(5100);
        QTest::newRow("unknown at the mean of the known")
            << QStringList{"100", "-1", "-1", "300"} << qint64(800);
        QTest::newRow("an announced length is known too")
            << QStringList{"-1 a400", "-1"} << qint64(800);
        QTest::newRow("nothing known") << QStringList{"-1", "-1"} << qint64(-1);
        QTest::newRow("no items") << QStringList{} << qint64(0);
        // A failed item has nothing more to come, but its listing still counts for the mean.
        QTest::newRow("ended with what it brought")
            << QStringList{"100 e100", "3000 e0", "-1"} << qint64(100 + 0 + 1550);
        QTest::newRow("an answer without length, ended, is known")
            << QStringList{"-1 e1000", "-1"} << qint64(2000);
        QTest::newRow("under way past its listing")
            << QStringList{"100 r150", "-1 r700"} << qint64(150 + 700);
    }

    void runSizes()
    {
        QFETCH(QStringList, items);
        QFETCH(qint64, total);
        RunSizes sizes;
        for (const QString &spec : items)
            sizes.add(spec.section(' ', 0, 0).toLongLong());
        QCOMPARE(sizes.count(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            for (const QString &part : items[i].split(' ').mid(1)) {
                const qint64 n = part.mid(1).toLongLong();
                if (part.startsWith('a'))
                    sizes.setAnnounced(i, n);
                else if (part.startsWith('r'))
                    sizes.setReceived(i, n);
                else if (part.startsWith('e'))
                    sizes.setEnded(i, n);
            }
        }
        QCOMPARE(sizes.totalBytes(), total);
    }

    void runRateAndSecondsToGo()
    {
        // 1000 B in the first second, then three idle seconds with nothing left, then 3000 B
        // in the next second: the idle time is no part of the rate.
        RunRate rate;
        QCOMPARE(rate.bytesPerSecond(), 0.0);
        rate.add(0, 0, true);
        rate.add(1000, 1000, false);
        rate.add(4000, 1000, true);
        rate.add(5000, 4000, true);
        QCOMPARE(rate.bytesPerSecond(), 2000.0);
        QCOMPARE(secondsToGo(4001, 2000.0), qint64(3)); // a started second counts whole
        QCOMPARE(secondsToGo(4000, 2000.0), qint64(2));
        QCOMPARE(secondsToGo(-5, 2000.0), qint64(0));
        QCOMPARE(secondsToGo(4000, 0.0), qint64(-1));
    }

    // The run's sizes from the listing until the answers tell their lengths, and at the end
    // exactly what came: a wrong listing and a failed item leave no bytes "to come".
    void sizesFollowTheAnswers()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--rate"), QStringLiteral("1500000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big")})));
        WebCopy copy;
        const QStringList names{QStringLiteral("a1.jpg"), QStringLiteral("missing.jpg"),
                                QStringLiteral("big.264"), QStringLiteral("a2.jpg")};
        const QString dir = queue(copy, sim, names);
        const qint64 listed[] = {30720, 5000, 1000, 40960}; // big.264 listed far too small
        copy.Items.Clear();
        for (int i = 0; i < names.size(); ++i)
            copy.Items.Add() = {sim.url(kFolder + names[i]), dir, {}, listed[i]};
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QCOMPARE(copy.sizes().totalBytes(), qint64(30720 + 5000 + 1000 + 40960));
        qint64 whileBig = -1;
        connect(&copy, &WebCopy::itemProgress, this, [&](int idx, qint64 received, qint64) {
            if (idx == 2 && received > 500000 && whileBig < 0)
                whileBig = copy.sizes().totalBytes();
        });
        QVERIFY(finished.wait(20000));
        // Under way the big file counts with its announced length.
        QCOMPARE(whileBig, qint64(30000 + 0 + 3000000 + 40960));
        QCOMPARE(copy.sizes().totalBytes(), copy.receivedBytes());
        QCOMPARE(copy.receivedBytes(), qint64(30000 + 3000000 + 40000));
    }

    // A download pressed while the walk still runs holds its queue open: what the walk finds
    // later still starts, and the run ends once the walk says no more will come.
    void heldQueueTakesLaterItemsAndEndsWhenClosed()
    {
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs()));
        WebCopy copy;
        const QString dir = queue(copy, sim, {QStringLiteral("a1.jpg")});
        QSignalSpy done(&copy, &WebCopy::OnFileDone);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        copy.holdOpen();
        QVERIFY(copy.isHeld());
        QVERIFY(done.wait(20000));
        // The queue is drained; the run waits.
        QVERIFY(!finished.wait(500));
        QVERIFY(copy.isRunning());
        WebCopyItem later{sim.url(kFolder + QStringLiteral("a2.jpg")), dir, {}, 40960};
        QVERIFY(copy.append(later));
        QVERIFY(done.wait(20000));
        QCOMPARE(ints(done), (QList<int>{0, 1}));
        verifyStored(dir, QStringLiteral("a2.jpg"));
        QVERIFY(!finished.wait(300));
        copy.closeQueue();
        QVERIFY(!copy.isHeld());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!copy.append(later));
        // Closed before the queue is through, the run ends with its last item.
        const QString second = queue(copy, sim, {QStringLiteral("a3.jpg")});
        QSignalSpy again(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        copy.holdOpen();
        QVERIFY(copy.append({sim.url(kFolder + QStringLiteral("a1.jpg")), second, {}}));
        copy.closeQueue();
        QVERIFY(again.wait(20000));
        QCOMPARE(copy.results().size(), 2);
        QVERIFY(copy.results().at(1).stored());
        // A run that is not held ends with its queue, and takes nothing after.
        QSignalSpy plain(&copy, &WebCopy::runFinished);
        queue(copy, sim, {QStringLiteral("a3.jpg")});
        QVERIFY(copy.ThreadExecute());
        QVERIFY(plain.wait(20000));
        QVERIFY(!copy.append(later));
    }

    void cancelEndsAHeldIdleRunOnce()
    {
        WebCopy copy;
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QSignalSpy cancelled(&copy, &WebCopy::OnCopyCancel);
        QVERIFY(copy.ThreadExecute());
        copy.holdOpen();
        QVERIFY(!finished.wait(300)); // an empty held queue waits too
        copy.cancel();
        QVERIFY(finished.wait(5000));
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!copy.isRunning());
        copy.closeQueue(); // after the end: nothing more
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
    }

    // A server that sends a stray answer (the file it served last once more) just after the
    // next request arrives, then that one's own. On one connection the stray answer carries
    // the head of the answer before it on that connection: the file is asked for once more on
    // a fresh connection, and every file is stored whole with its own bytes, also when all
    // files have one size (which the listed sizes cannot tell apart). On two connections the
    // stray one may be another connection's file: it fails by its listed size. Nothing is ever
    // stored under another file's name. The sizes come from the folder page, as in a run.
    void strayAnswerAfterTheRequestStoresNoWrongFile_data()
    {
        QTest::addColumn<bool>("sameSize");
        QTest::newRow("sizes of their own") << false;
        QTest::newRow("one size for all") << true;
    }

    void strayAnswerAfterTheRequestStoresNoWrongFile()
    {
        QFETCH(bool, sameSize);
        QTemporaryDir card;
        QVERIFY(card.isValid());
        const QString folder = card.path() + kFolder;
        QVERIFY(QDir().mkpath(folder));
        QMap<QString, QByteArray> content;
        for (int i = 1; i <= 6; ++i) {
            const QString name = QStringLiteral("s%1.jpg").arg(i);
            content.insert(name, randomBytes(sameSize ? 20000 : 1000 + 4000 * i, quint32(i)));
            QFile f(folder + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content.value(name));
        }
        CamSimRunner sim;
        QVERIFY(sim.start({QStringLiteral("--root"), card.path(), QStringLiteral("--stray-answer"),
                           QStringLiteral("s3.jpg")}));
        WebCopy copy;
        copy.setCameraUrl(QStringLiteral("http://") + sim.address());
        // The folder page, fetched like a file.
        const QString pageDir = m_target.filePath(QStringLiteral("stray-page%1").arg(sameSize));
        copy.Items.Add() = {sim.url(kFolder), pageDir, QStringLiteral("page.html")};
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QFile pageFile(pageDir + QStringLiteral("/page.html"));
        QVERIFY(pageFile.open(QIODevice::ReadOnly));
        const QString page = QString::fromLatin1(pageFile.readAll());
        QList<listing::FileItem> files;
        for (const QString &name : content.keys())
            files << listing::FileItem{QStringLiteral("/sd") + kFolder + name};
        listing::addListedSizes(files, page);

        for (int run = 0; run < (sameSize ? 2 : 4); ++run) {
            const QString dir =
                m_target.filePath(QStringLiteral("stray-%1-%2").arg(sameSize).arg(run));
            copy.Items.Clear();
            for (const listing::FileItem &f : files) {
                QCOMPARE(f.bytesSlack, qint64(1023)); // the camera writes "5K", "9K", ...
                copy.Items.Add() = {sim.url(f.path.mid(3)), dir, {}, f.bytes, f.bytesSlack};
            }
            const int connections = sameSize ? 1 : 1 + run % 2;
            copy.setConnections(connections);
            QVERIFY(copy.ThreadExecute());
            QVERIFY(finished.wait(30000));
            QCOMPARE(copy.results().size(), 6);
            int stored = 0;
            for (const WebCopyResult &r : copy.results()) {
                QFile file(dir + QLatin1Char('/') + r.name);
                QCOMPARE(file.exists(), r.stored());
                if (r.stored()) {
                    ++stored;
                    QVERIFY(file.open(QIODevice::ReadOnly));
                    QVERIFY2(file.readAll() == content.value(r.name), qPrintable(r.name));
                } else {
                    QVERIFY2(connections > 1 && r.kind == WebCopyResult::WrongSize,
                             qPrintable(r.name + QStringLiteral(": ") + r.reason()));
                }
            }
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), stored);
        }
    }

    // Hidden pending files (the fallback without unnamed files) that a killed run left behind
    // go with the next run into that folder; one that another run still writes stays, and so
    // does every name our code does not make.
    void leftoversOfKilledRunsAreRemoved()
    {
        qputenv("CAMVIEWER_NO_TMPFILE", "1");
        const auto restore = qScopeGuard([] { qunsetenv("CAMVIEWER_NO_TMPFILE"); });
        CamSimRunner sim;
        QVERIFY(sim.start(simArgs({QStringLiteral("--stall-after"), QStringLiteral("100000"),
                                   QStringLiteral("--fault-match"), QStringLiteral("big")})));
        QTemporaryDir target;
        QVERIFY(target.isValid());
        const QString dir = target.filePath(kDay);
        QVERIFY(QDir().mkpath(dir));
        const auto hidden = [&dir] {
            return QDir(dir).entryList({QStringLiteral(".big.264.*")}, QDir::Files | QDir::Hidden);
        };
        // Three killed runs, each stopped inside the big file: each one takes away what the
        // one before left, and leaves its own.
        QFile list(target.filePath(QStringLiteral("urls.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(sim.url(kFolder + QStringLiteral("big.264")).toUtf8() + '\n');
        list.close();
        QStringList left;
        for (int kill = 0; kill < 3; ++kill) {
            QProcess child;
            child.start(QStringLiteral(WEBCOPY_FETCH_EXE),
                        {list.fileName(), target.path(), QStringLiteral("1"),
                         QStringLiteral("admin"), QStringLiteral("pw")});
            QVERIFY(child.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(hidden().size() == 1 && hidden() != left, 10000);
            left = hidden();
            child.kill();
            QVERIFY(child.waitForFinished(10000));
        }
        QCOMPARE(hidden(), left); // the last killed run's
        // One written by a run that is still going, and names that are not ours.
        platform::PendingFile writing;
        QCOMPARE(writing.open(QFile::encodeName(dir).toStdString(), "a2.jpg"), 0);
        const QStringList notOurs{QStringLiteral(".a1.jpg.abcde"),
                                  QStringLiteral(".a1.jpg.abcdefg"),
                                  QStringLiteral(".a1.jpg.abc-ef"), QStringLiteral("a1.jpg.abcdef"),
                                  QStringLiteral(".hidden")};
        for (const QString &n : notOurs) {
            QFile f(dir + QLatin1Char('/') + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QStringList before = entries(dir);
        QCOMPARE(before.size(), 1 + 1 + notOurs.size());

        WebCopy copy;
        queue(copy, sim, {QStringLiteral("a1.jpg")});
        copy.Items.Clear();
        copy.Items.Add() = {sim.url(kFolder + QStringLiteral("a1.jpg")), dir, {}};
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QVERIFY(copy.results().at(0).stored());
        verifyStored(dir, QStringLiteral("a1.jpg"));
        QCOMPARE(hidden(), QStringList());
        left = entries(dir);
        QVERIFY(left.removeOne(QStringLiteral("a1.jpg")));
        QCOMPARE(left.size(), 1 + notOurs.size()); // the one being written, and the others
        for (const QString &n : notOurs)
            QVERIFY2(left.contains(n), qPrintable(n));
        writing.discard();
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
