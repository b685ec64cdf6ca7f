// The crawl chain on its own, without widgets, a network or a download: over pages that answer
// late, out of order, twice or not at all, every run must ask for each day once, find the same
// files, move the stored day as far and end.
#include "chaintestaccess.h"
#include "core/crawlchain.h"
#include "listing.h" // the simulator's listing layout

#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace
{

const QString kCamera = QStringLiteral("http://127.0.0.1:1");
const QString kYesterday = QStringLiteral("20261217");

QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 30));
}

QDateTime at(const QString &day, int hour, int minute = 0)
{
    return QDateTime(QDate::fromString(day, QStringLiteral("yyyyMMdd")), QTime(hour, minute));
}

// A card as the camera lists it: days, each with picture folders of one hour holding pictures.
struct Card {
    QStringList days;
    QStringList oddRows; // days whose listing holds, amid its folders, a row of another host
    QStringList missing; // days the card lists but answers with 404
    QStringList pictures{QStringLiteral("A"), QStringLiteral("B")}; // per folder
    int folders = 2;                                                // per day, hours 9, 10, ...

    QString folderName(int f) const { return QStringLiteral("images%1").arg(f, 3, 10, QChar('0')); }

    // The page at path, or a null text for a page the card does not have.
    QString page(const QString &path) const
    {
        QString p = path;
        if (!p.endsWith(QLatin1Char('/')))
            p += QLatin1Char('/');
        const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        using camsim::ListingEntry;
        QList<ListingEntry> entries;
        if (parts == QStringList{QStringLiteral("sd")}) {
            for (const QString &day : days)
                entries.push_back({day, true, at(day, 23), 0});
            return QString::fromLatin1(
                camsim::renderListing(p, camsim::ListingKind::Root, entries, at(days.first(), 0)));
        }
        if (parts.size() < 2 || !days.contains(parts[1]) || missing.contains(parts[1]))
            return {};
        const QString day = parts[1];
        if (parts.size() == 2) {
            for (int f = 0; f < folders; ++f) {
                entries.push_back({folderName(f), true, at(day, 9 + f), 0});
                if (f == 0 && oddRows.contains(day))
                    entries.push_back({QStringLiteral("images099"), true, at(day, 9), 0});
            }
            QString text = QString::fromLatin1(
                camsim::renderListing(p, camsim::ListingKind::Day, entries, at(day, 0)));
            // The odd row leads to another host once cut to the listing's width.
            text.replace(QStringLiteral("href=\"") + p + QStringLiteral("images099/\""),
                         QStringLiteral("href=\"//127.0.0.1:9") + p +
                             QStringLiteral("images099/\""));
            return text;
        }
        const int f = parts[2].mid(6).toInt();
        if (parts.size() != 3 || f >= folders)
            return {};
        for (int i = 0; i < pictures.size(); ++i)
            entries.push_back({QStringLiteral("A%1%2%300.jpg")
                                   .arg(day.mid(2))
                                   .arg(9 + f, 2, 10, QChar('0'))
                                   .arg(i * 100, 4, 10, QChar('0')),
                               false, at(day, 9 + f, i), 20000});
        return QString::fromLatin1(
            camsim::renderListing(p, camsim::ListingKind::Folder, entries, at(day, 9 + f)));
    }
};

// A page that answers from a card after a delay of the test's choosing; it can also answer a
// request that a newer one replaced (as a late reply would), answer twice, or never.
class FakePage final : public ListingPage
{
  public:
    explicit FakePage(const Card &card) : m_card(card) {}
    /// Pages below "/broken" come from this card instead.
    const Card *broken = nullptr;

    std::function<int(const QString &path)> delayMs = [](const QString &) { return 0; };
    bool answerAbandoned = false; // the answer to a replaced request still comes, late
    bool answerTwice = false;
    QStringList asked; // paths, in order

    quint64 navigate(const QString &url) override { return start(QUrl(url).path(), true); }
    quint64 goBack() override
    {
        if (m_history.size() < 2)
            return 0;
        m_history.removeLast();
        return start(m_history.last(), false);
    }
    bool hasDocument() const override { return m_hasDocument; }
    QString documentSource() const override { return m_source; }

  private:
    quint64 start(const QString &path, bool addToHistory)
    {
        if (m_pending) {
            PageLoad old;
            old.request = m_pending;
            QTimer::singleShot(0, this, [this, old] { emit abandoned(old); });
        }
        const quint64 id = ++m_ids;
        m_pending = id;
        if (addToHistory)
            m_history << path;
        asked << path;
        const int delay = delayMs(path);
        if (delay >= 0)
            QTimer::singleShot(delay, this, [this, id, path] { answer(id, path); });
        return id;
    }

    void answer(quint64 id, const QString &path)
    {
        if (id != m_pending && !answerAbandoned)
            return;
        if (id == m_pending)
            m_pending = 0;
        const QString page = broken && path.startsWith(QLatin1String("/broken/"))
                                 ? broken->page(path.mid(7))
                                 : m_card.page(path);
        PageLoad load;
        load.request = id;
        load.url = path;
        m_hasDocument = true;
        m_source = page.isNull() ? QStringLiteral("<html>404 Not Found</html>") : page;
        load.end = page.isNull() ? PageLoad::End::HttpError : PageLoad::End::Loaded;
        load.status = page.isNull() ? 404 : 200;
        for (int n = answerTwice ? 2 : 1; n > 0; --n) {
            if (load.loaded())
                emit loaded(load);
            else
                emit failed(load);
        }
    }

    const Card &m_card;
    quint64 m_ids = 0;
    quint64 m_pending = 0;
    QStringList m_history;
    QString m_source;
    bool m_hasDocument = false;
};

// What a run did: the files each day's download found, the reports, the stored day.
struct RunResult {
    QMap<QString, QStringList> files; // day -> camera paths
    QStringList reports;              // day: note
    QStringList skipped;
    QString lastDay;
    QMap<QString, QString> cameraDays;
    bool ended = false;
    bool operator==(const RunResult &o) const
    {
        return files == o.files && reports == o.reports && lastDay == o.lastDay &&
               cameraDays == o.cameraDays && ended == o.ended && skipped == o.skipped;
    }
};

QString describe(const RunResult &r)
{
    QStringList parts;
    for (auto it = r.files.begin(); it != r.files.end(); ++it)
        parts << it.key() + QStringLiteral(": ") + QString::number(it.value().size());
    return QStringLiteral("files {%1} reports {%2} last %3 ended %4")
        .arg(parts.join(QStringLiteral(", ")), r.reports.join(QStringLiteral("; ")), r.lastDay)
        .arg(r.ended);
}

// Runs the unattended chain as a driver would, with a download that stores every file found.
// The chain's pauses are shortened so that a run takes milliseconds.
RunResult runChain(FakePage &index, FakePage &folder, const runplan::Plan &plan, int stallMs = 3000)
{
    CrawlChain chain(&index, &folder, fixedNow);
    chain.setOptions(runplan::CrawlOptions{true, true, 1});
    chain.setHourWindow(QStringLiteral("00:00"), QStringLiteral("23:59"));
    chain.setStallLimit(stallMs);
    chainTimer(chain.folderTimer())->setInterval(5);
    chainTimer(chain.dayTimer())->setInterval(10);
    RunResult r;
    QStringList found;
    QObject::connect(&chain, &CrawlChain::dayListingFound, [&] { found.clear(); });
    QObject::connect(&chain, &CrawlChain::filesFound,
                     [&](const QList<listing::FileItem> &files, int, int) {
                         for (const auto &f : files)
                             found << f.path;
                     });
    QObject::connect(&chain, &CrawlChain::runReport, [&](const RunReport &report) {
        r.reports << report.day + QStringLiteral(": ") + report.note;
    });
    QObject::connect(&chain, &CrawlChain::downloadDue, [&] {
        const DownloadTake take = chain.takeDownload();
        QVERIFY(take.chainDay);
        const RunReport report = chain.dayReport();
        r.files[chain.currentDay()] += found;
        r.skipped += report.skipped;
        chain.dayDone(report.failures.isEmpty() ? runplan::DayOutcome::Stored
                                                : runplan::DayOutcome::Failed);
    });
    QObject::connect(&chain, &CrawlChain::cameraDue, [&] {
        const runplan::Camera camera = chain.currentCamera();
        chain.openCard(camera.address);
    });
    QObject::connect(&chain, &CrawlChain::cameraDayAdvanced,
                     [&](const QString &f, const QString &day) { r.cameraDays[f] = day; });
    QSignalSpy finished(&chain, &CrawlChain::autoRunFinished);
    chain.stampToday(fixedNow());
    chain.beginAutoRun(plan);
    chain.openCard(chain.currentCamera().address);
    r.ended = finished.wait(stallMs + 20000);
    if (r.ended)
        r.lastDay = finished.first().first().toString();
    return r;
}

runplan::Plan catchUpPlan(const QString &lastDay)
{
    runplan::Plan plan;
    plan.cameras = {runplan::Camera{kCamera, {}, {}, {}}};
    plan.catchUp = true;
    plan.lastDay = lastDay;
    return plan;
}

} // namespace

class TestChainRun : public QObject
{
    Q_OBJECT

    Card m_card;

  private slots:
    void initTestCase()
    {
        m_card.days = {QStringLiteral("20261214"), QStringLiteral("20261215"),
                       QStringLiteral("20261216"), kYesterday, QStringLiteral("20261218")};
    }

    void answersBelongToTheirRequests_data()
    {
        QTest::addColumn<QStringList>("delays"); // "PATH=MS": the page at exactly PATH
        QTest::addColumn<bool>("answerAbandoned");
        QTest::addColumn<bool>("answerTwice");
        QTest::newRow("prompt") << QStringList{} << false << false;
        // The go-back to the card is still loading when the next day is asked for.
        QTest::newRow("card late") << QStringList{"/sd=40"} << false << false;
        QTest::newRow("card late, its late answers still come")
            << QStringList{"/sd=40"} << true << false;
        // The late go-back's answer arrives while the next day's listing is still on its way.
        QTest::newRow("card late, days later still")
            << QStringList{"/sd=100", "/sd/20261215=200", "/sd/20261216=200", "/sd/20261217=200"}
            << true << false;
        QTest::newRow("every page twice") << QStringList{} << false << true;
        QTest::newRow("card late and twice") << QStringList{"/sd=40"} << true << true;
        QTest::newRow("a folder late, a day's listing after it")
            << QStringList{"/sd/20261215/images001=30"} << true << false;
    }

    void answersBelongToTheirRequests()
    {
        QFETCH(QStringList, delays);
        QFETCH(bool, answerAbandoned);
        QFETCH(bool, answerTwice);
        FakePage promptIndex(m_card), promptFolder(m_card);
        const RunResult expected = runChain(promptIndex, promptFolder, catchUpPlan("20261213"));
        QVERIFY(expected.ended);
        QCOMPARE(expected.lastDay, kYesterday);
        QCOMPARE(expected.files.size(), 4);
        QCOMPARE(expected.files.value(kYesterday).size(), 4);

        FakePage index(m_card), folder(m_card);
        for (FakePage *page : {&index, &folder}) {
            page->delayMs = [delays](const QString &path) {
                for (const QString &d : delays)
                    if (d.section(QLatin1Char('='), 0, 0) == path)
                        return d.section(QLatin1Char('='), 1).toInt();
                return 0;
            };
            page->answerAbandoned = answerAbandoned;
            page->answerTwice = answerTwice;
        }
        const RunResult r = runChain(index, folder, catchUpPlan("20261213"));
        QVERIFY2(r == expected, qPrintable(describe(r) + " / " + describe(expected)));
        for (const QString &day : expected.files.keys())
            QCOMPARE(index.asked.count(QStringLiteral("/sd/") + day), 1);
    }

    void randomDelaysEndAlike()
    {
        // Any answer may come up to 40 ms late, against pauses of 5 and 10 ms between the
        // chain's steps: whatever order the pages end in, every run ends as the prompt one.
        FakePage promptIndex(m_card), promptFolder(m_card);
        const RunResult expected = runChain(promptIndex, promptFolder, catchUpPlan("20261213"));
        QVERIFY(expected.ended);
        for (quint32 seed = 1; seed <= 40; ++seed) {
            auto random = std::make_shared<QRandomGenerator>(seed);
            FakePage index(m_card), folder(m_card);
            for (FakePage *page : {&index, &folder})
                page->delayMs = [random](const QString &) { return int(random->bounded(41)); };
            const RunResult r = runChain(index, folder, catchUpPlan("20261213"));
            QVERIFY2(r == expected,
                     qPrintable(QStringLiteral("seed %1: ").arg(seed) + describe(r)));
        }
    }

    void pageThatNeverAnswersEndsTheRun()
    {
        FakePage index(m_card), folder(m_card);
        folder.delayMs = [](const QString &path) {
            return path.endsWith(QLatin1String("images001")) ? -1 : 0;
        };
        const RunResult r = runChain(index, folder, catchUpPlan("20261216"), 300);
        QVERIFY(r.ended);
        QCOMPARE(r.lastDay, QStringLiteral("20261216"));
        QCOMPARE(r.reports.size(), 1);
        QVERIFY2(r.reports.first().contains(QStringLiteral("keine Antwort")),
                 qPrintable(r.reports.first()));
    }

    void rowThatNamesNoFolderIsSkipped()
    {
        Card card = m_card;
        card.oddRows = {kYesterday};
        FakePage index(card), folder(card);
        const RunResult r = runChain(index, folder, catchUpPlan("20261216"));
        QVERIFY(r.ended);
        // The folders after the row are walked and the download follows; the day is whole.
        QCOMPARE(r.files.value(kYesterday).size(), 4);
        QCOMPARE(r.lastDay, kYesterday);
        QCOMPARE(r.skipped.size(), 1);
        QVERIFY2(r.skipped.first().startsWith(QStringLiteral("//127.0.0.1:9/sd/")),
                 qPrintable(r.skipped.first()));
    }

    void storedDayAfterYesterdayFetchesYesterday()
    {
        // A clock once set ahead: the stored day lies in the future.
        FakePage index(m_card), folder(m_card);
        const RunResult r = runChain(index, folder, catchUpPlan("20270105"));
        QVERIFY(r.ended);
        QCOMPARE(r.files.keys(), QStringList{kYesterday});
        QCOMPARE(r.lastDay, kYesterday);
        QCOMPARE(r.reports.size(), 1);
        QVERIFY2(r.reports.first().startsWith(QStringLiteral("20270105: gespeicherter Tag")),
                 qPrintable(r.reports.first()));
    }

    void failingCameraHoldsBackOnlyItself()
    {
        // Three cameras of their own folders; the second one's last two days answer 404.
        Card broken = m_card;
        broken.missing = {QStringLiteral("20261216"), kYesterday};
        FakePage index(m_card), folder(m_card);
        index.broken = folder.broken = &broken;
        runplan::Plan plan = catchUpPlan(QStringLiteral("20261214"));
        plan.cameras = {
            runplan::Camera{kCamera, {}, {}, QStringLiteral("a")},
            runplan::Camera{kCamera + QStringLiteral("/broken"), {}, {}, QStringLiteral("b")},
            runplan::Camera{kCamera, {}, {}, QStringLiteral("c")}};
        plan.cameras[2].lastDay = QStringLiteral("20261216"); // its own mark, ahead of the rest
        const RunResult r = runChain(index, folder, plan);
        QVERIFY(r.ended);
        QCOMPARE(r.cameraDays.value(QStringLiteral("a")), kYesterday);
        QCOMPARE(r.cameraDays.value(QStringLiteral("b")), QStringLiteral("20261215"));
        QCOMPARE(r.cameraDays.value(QStringLiteral("c")), kYesterday);
        // Camera c fetched only the day after its own mark.
        QCOMPARE(index.asked.count(QStringLiteral("/sd/") + kYesterday), 2);
        QCOMPARE(index.asked.count(QStringLiteral("/sd/20261216")), 1);
        // The stored day of all stays the least mark, as older versions read it.
        QCOMPARE(r.lastDay, QStringLiteral("20261215"));
    }
};

QTEST_GUILESS_MAIN(TestChainRun)
#include "tst_chainrun.moc"
