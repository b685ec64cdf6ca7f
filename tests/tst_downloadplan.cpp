// Download planning without a window: the file URL, which ticked lines are fetched and where,
// the queue, the run report and the run log.
#include "core/MyTools.h"
#include "core/downloadplan.h"
#include "core/listing.h"
#include "core/runlog.h"
#include "core/transfer.h"
#include "downloadfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace downloadfixture;

class TestDownloadPlan final : public QObject
{
    Q_OBJECT
  private slots:
    void fileUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        // The path keeps the listing's capitals: a stock web server knows no other case.
        QTest::newRow("plain") << QStringLiteral("127.0.0.1:81")
                               << QStringLiteral("http://127.0.0.1:81") + kPic1;
        QTest::newRow("scheme in capitals gets no second one")
            << QStringLiteral("HTTP://Cam.Local:81")
            << QStringLiteral("HTTP://Cam.Local:81") + kPic1;
        QTest::newRow("https kept")
            << QStringLiteral("HTTPS://cam") << QStringLiteral("HTTPS://cam") + kPic1;
    }

    void fileUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(downloadplan::fileUrl(address, kPic1), url);
    }

    void lineSlices()
    {
        QCOMPARE(downloadplan::dayFolderOf(kPic1), kDay);
        QCOMPARE(downloadplan::fileNameOf(kPic1), QStringLiteral("A26121710000001.jpg"));
        QCOMPARE(downloadplan::fileNameOf(kVideo), QStringLiteral("P261217_100000_100100.264"));
        QVERIFY(!listing::isVideoLine(kPic1));
        QVERIFY(listing::isVideoLine(kVideo));
        // The native separator is added; one already there, either way round, is kept.
        QCOMPARE(withTrailingSeparator(QStringLiteral("/x")),
                 QStringLiteral("/x") + QDir::separator());
        QCOMPARE(withTrailingSeparator(QStringLiteral("/x/")), QStringLiteral("/x/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x\\"));
        QCOMPARE(withTrailingSeparator(QString()), QString(QDir::separator()));
    }

    void unsafeLinesAreSkipped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("dot-dot day")
            << QStringLiteral("/sd/../../../images000/A26121710000001.jpg");
        QTest::newRow("dot-dot name") << QStringLiteral("/sd/20261217/images000/../../../../etc");
        QTest::newRow("slash in name") << QStringLiteral("/sd/20261217/images000/a/b.jpg");
        QTest::newRow("backslash day") << QStringLiteral("/sd/2026\\217/images000/A2612171000.jpg");
        QTest::newRow("colon in name") << QStringLiteral("/sd/20261217/images000/C:x.jpg");
        QTest::newRow("no name") << QStringLiteral("/sd/20261217/images000/");
        QTest::newRow("short line") << QStringLiteral("/sd/");
    }

    void unsafeLinesAreSkipped()
    {
        QFETCH(QString, line);
        const downloadplan::DownloadPlan plan = downloadplan::planDownload(
            {{line, true}}, QStringLiteral("/save/"), QStringLiteral("cam"),
            [](const QString &) { return QSet<QString>{}; });
        QVERIFY(plan.files.isEmpty());
        QVERIFY(plan.anyTicked);
        QVERIFY(plan.lastDayFolder.isEmpty());
    }

    void planSkipsUntickedAndPresentFiles()
    {
        const QString other = QStringLiteral("/sd/20261218/images000/A26121810000001.jpg");
        int listings = 0;
        auto listDir = [&](const QString &dir) {
            ++listings;
            // Present in other letter case, as a case-sensitive file system may hold it.
            if (dir == QStringLiteral("/save/20261218"))
                return QSet<QString>{QStringLiteral("a26121810000001.jpg")};
            return QSet<QString>{};
        };
        const downloadplan::DownloadPlan plan = downloadplan::planDownload(
            {{kPic1, true}, {kPic2, false}, {kVideo, true}, {other, true}},
            QStringLiteral("/save/"), QStringLiteral("cam"), listDir);
        QCOMPARE(plan.files.size(), 2);
        QCOMPARE(plan.files[0].line, 0);
        QCOMPARE(plan.files[1].line, 2);
        QCOMPARE(plan.files[1].targetDir, QStringLiteral("/save/20261217"));
        QCOMPARE(plan.files[1].fileName, QStringLiteral("p261217_100000_100100.264"));
        QCOMPARE(plan.files[1].url, QStringLiteral("http://cam") + kVideo);
        // A skipped present file still gives its day.
        QCOMPARE(plan.lastDayFolder, QStringLiteral("20261218"));
        QCOMPARE(listings, 2); // each day folder listed once
    }

    void eachTargetIsQueuedOnce()
    {
        // The same file listed twice, and once more from another hour folder in capitals.
        const QString again = QStringLiteral("/sd/20261217/images001/a26121710000001.JPG");
        const downloadplan::DownloadPlan plan = downloadplan::planDownload(
            {{kPic1, true}, {kPic2, true}, {kPic1, true}, {again, true}}, QStringLiteral("/save/"),
            QStringLiteral("cam"), [](const QString &) { return QSet<QString>{}; });
        QCOMPARE(plan.files.size(), 2);
        QCOMPARE(plan.files[0].line, 0);
        QCOMPARE(plan.files[1].line, 1);
    }

    void queueFollowsThePlan_data()
    {
        // Plan files as "day/target folder" pairs.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("lastDayFolder");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("showDir");
        QTest::newRow("nothing to fetch: the plan's day")
            << QStringList{} << kDay << kDay << QString();
        QTest::newRow("nothing ticked") << QStringList{} << QString() << QString() << QString();
        QTest::newRow("one day") << QStringList{"20261217/20261217", "20261217/20261217"} << kDay
                                 << kDay << "/save/20261217";
        QTest::newRow("days in queue order, each once")
            << QStringList{"20261217/20261217", "20261218/cam/20261218", "20261217/20261217"}
            << kDay << "20261217,20261218"
            << "/save/20261217";
    }

    void queueFollowsThePlan()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, lastDayFolder);
        QFETCH(QString, days);
        QFETCH(QString, showDir);
        downloadplan::DownloadPlan plan;
        plan.lastDayFolder = lastDayFolder;
        for (const QString &f : files) {
            downloadplan::PlannedFile file;
            file.dayFolder = f.section(QLatin1Char('/'), 0, 0);
            file.targetDir = QStringLiteral("/save/") + f.section(QLatin1Char('/'), 1);
            file.url = QStringLiteral("http://cam/sd/A%1.JPG").arg(plan.files.size());
            file.fileName = QStringLiteral("a%1.jpg").arg(plan.files.size());
            plan.files.push_back(file);
        }
        const downloadplan::DownloadQueue queue = downloadplan::queueOf(plan);
        QCOMPARE(queue.days, days);
        QCOMPARE(queue.showDir, showDir);
        QCOMPARE(queue.items.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(queue.items[i].URL, plan.files[i].url);
            QCOMPARE(queue.items[i].TargetDir, plan.files[i].targetDir);
            // Stored under the lower-case name, whatever case the URL asks in.
            QCOMPARE(queue.items[i].TargetFilename, plan.files[i].fileName);
        }
    }

    void sizesTravelWithTheirLines()
    {
        // Skipped lines between them (unticked, present, named twice, unsafe) must not shift a
        // size onto another file.
        const QString present = QStringLiteral("/sd/20261217/images000/A26121710000009.jpg");
        const QString unsafe = QStringLiteral("/sd/20261217/images000/..");
        const downloadplan::DownloadPlan plan = downloadplan::planDownload(
            {{kPic1, false, 1, 10},
             {present, true, 2, 20},
             {kPic2, true, 3, 30},
             {kPic2, true, 4, 40},
             {unsafe, true, 5, 50},
             {kVideo, true, -1, 60},
             {kPic1, true, 7, 0}},
            QStringLiteral("/save/"), QStringLiteral("cam"),
            [](const QString &) { return QSet<QString>{QStringLiteral("a26121710000009.jpg")}; });
        const downloadplan::DownloadQueue queue = downloadplan::queueOf(plan);
        QList<qint64> sizes, slacks;
        for (const WebCopyItem &item : queue.items) {
            sizes << item.expectedBytes;
            slacks << item.expectedSlack;
        }
        QCOMPARE(sizes, (QList<qint64>{3, -1, 7}));
        // A slack without a size means nothing: the download checks no length then.
        QCOMPARE(slacks, (QList<qint64>{30, -1, 0}));
        QCOMPARE(queue.items.last().URL, QStringLiteral("http://cam") + kPic1);
    }

    void cameraFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("target");
        QTest::newRow("the camera of the fields") << QString() << "/save/";
        QTest::newRow("a camera of the list") << "cam_81"
                                              << "/save/cam_81/";
    }

    void cameraFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, target);
        QCOMPARE(QDir::fromNativeSeparators(
                     downloadplan::cameraFolder(QStringLiteral("/save/"), folder)),
                 target);
    }

    void runReportTexts()
    {
        RunReport r;
        r.day = kDay;
        r.queued = 40;
        r.stored = 37;
        r.failures = {{QStringLiteral("a.jpg"), QStringLiteral("404")},
                      {QStringLiteral("b.264"), QStringLiteral("Zeitüberschreitung")}};
        QCOMPARE(autoStatusText(r),
                 QStringLiteral("Automatischer Download 17.12.2026: 37 Dateien geladen, 2 "
                                "fehlgeschlagen"));
        QCOMPARE(failureMessage(r), QStringLiteral("37 Dateien geladen, 2 fehlgeschlagen.\n\n"
                                                   "a.jpg: 404\nb.264: Zeitüberschreitung"));
        // A folder page that failed is named, not counted as a file.
        RunReport folder = r;
        folder.failures.push_back(
            {QStringLiteral("Ordner /sd/20261217/images001"), QStringLiteral("HTTP 500")});
        QCOMPARE(autoStatusText(folder),
                 QStringLiteral("Automatischer Download 17.12.2026: 37 Dateien geladen, 2 "
                                "fehlgeschlagen, Ordner nicht lesbar: /sd/20261217/images001"));
        folder.failures.removeFirst();
        folder.failures.removeFirst();
        QCOMPARE(autoStatusText(folder),
                 QStringLiteral("Automatischer Download 17.12.2026: 37 Dateien geladen, Ordner "
                                "nicht lesbar: /sd/20261217/images001"));
        for (int i = 0; i < 6; ++i)
            r.failures.push_back({QStringLiteral("c%1.jpg").arg(i), QStringLiteral("401")});
        QVERIFY(failureMessage(r).endsWith(QStringLiteral("c2.jpg: 401\n… und 3 weitere")));
        r.stored = 1;
        r.failures.clear();
        QCOMPARE(failureMessage(r), QString()); // everything stored: no message
        QCOMPARE(autoStatusText(r),
                 QStringLiteral("Automatischer Download 17.12.2026: 1 Datei geladen"));
        r.queued = 0;
        QCOMPARE(autoStatusText(r),
                 QStringLiteral("Automatischer Download 17.12.2026: keine neuen Dateien"));
        r.note = QStringLiteral("Kamera nicht erreichbar");
        QCOMPARE(autoStatusText(r),
                 QStringLiteral("Automatischer Download 17.12.2026: Kamera nicht erreichbar"));
        QCOMPARE(displayDay(QStringLiteral("2026121")), QStringLiteral("2026121"));
        QCOMPARE(cameraWithoutCredentials(QStringLiteral("http://admin:s%40cret@cam:81/sd")),
                 QStringLiteral("http://cam:81/sd"));
    }

    void runLogLineHoldsTheRun()
    {
        RunReport r;
        r.when = fixedNow();
        r.camera = QStringLiteral("http://127.0.0.1:81");
        r.day = kDay;
        r.automatic = true;
        r.queued = 3;
        r.stored = 2;
        r.failures = {{QStringLiteral("a.jpg"), QStringLiteral("Schreibfehler: kein\nPlatz\t!")}};
        const QString line = runLogLine(r);
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QCOMPARE(line.split(QLatin1Char('\t')),
                 (QStringList{QStringLiteral("2026-12-18T07:30:00"), QStringLiteral("automatisch"),
                              QStringLiteral("http://127.0.0.1:81"), QStringLiteral("Tag 20261217"),
                              QStringLiteral("eingereiht 3"), QStringLiteral("geladen 2"),
                              QStringLiteral("fehlgeschlagen 1"),
                              QStringLiteral("a.jpg: Schreibfehler: kein Platz !")}));
    }

    void runLogStaysBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deeper/downloads.log"));
        for (int i = 0; i < 400; ++i)
            QVERIFY(
                appendRunLog(path, QStringLiteral("run %1 ").arg(i, 4) + QString(40, 'x'), 4096));
        const QStringList lines = logLines(path);
        QVERIFY(QFileInfo(path).size() <= 4096);
        QVERIFY(lines.size() > 30); // about half the limit is kept
        QVERIFY(lines.last().startsWith(QStringLiteral("run  399 ")));
        for (const QString &l : lines) // whole lines only
            QVERIFY2(l.startsWith(QStringLiteral("run ")) && l.endsWith(QString(40, 'x')),
                     qPrintable(l));
    }

    void presentFileFoundWhateverItsCase()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + QStringLiteral("/20261217"));
        QFile f(dir.path() + QStringLiteral("/20261217/A26121710000001.JPG"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const downloadplan::DownloadPlan plan = downloadplan::planDownload(
            {{kPic1, true}}, dir.path() + QLatin1Char('/'), QStringLiteral("cam"));
        QVERIFY(plan.files.isEmpty());
    }
};

QTEST_MAIN(TestDownloadPlan)
#include "tst_downloadplan.moc"
