// Fetches one simulated card with WebCopy, with "wget -r -nc" and with curl's parallel run
// ("curl --parallel --parallel-max N" of the same file list, at each number of connections
// WebCopy is measured with) and prints wall time and peak memory side by side, the ratios of
// the wall times, and minimum and median over the runs.
//
//   bench_download [--pictures N] [--picture-bytes B] [--videos N] [--video-bytes B] [--runs N]
//                  [--full-day] [--latency MS] [--connections 1,2,4] [--flush-columns]
//                  [--dialog] [--crawl]
//
// --full-day serves the busiest day the camera records (24 hours of 400 pictures and 10
// videos, natural sizes); --latency delays every answer of the camera; --connections names the
// parallel transfers WebCopy is measured with; --flush-columns adds the runs without the flush
// and without the early write-back; --dialog shows the progress dialog (offscreen) as the
// program does; --crawl measures the unattended crawl of the card's day instead: its wall
// time beside the sum of the pauses between listings that the chain keeps on purpose.
//
// Each downloader runs as a child process under /usr/bin/time -v, which reports its peak
// resident memory; the wall time is taken around the child. WebCopy's child holds the
// downloader alone (bench_download_fetch), with --dialog this program with the widgets.
#include "camera/pageloader.h"
#include "camera/webcopy.h"
#include "core/MyTools.h"
#include "core/camurl.h"
#include "core/crawlchain.h"
#include "widgets/downloaddialog.h"

#include <QApplication>
#include <algorithm>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <unistd.h>

namespace
{

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("bench");

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Child mode: fetch every URL of the list into DIR/<day>/ with WebCopy.
int fetchWithWebCopy(const QString &listFile, const QString &targetRoot, int connections,
                     bool dialog)
{
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    WebCopy copy;
    copy.setConnections(connections);
    copy.ShowDialog = dialog;
    std::unique_ptr<QWidget> window;
    if (dialog) {
        window = std::make_unique<QWidget>();
        DownloadDialog::attach(&copy, window.get());
    }
    copy.ProxyUserID = kUser;
    copy.ProxyPassword = kPassword;
    const QString first = QString::fromUtf8(list.peek(4096)).section(QLatin1Char('\n'), 0, 0);
    copy.setCameraUrl(QUrl(first).adjusted(QUrl::RemovePath).toString());
    while (!list.atEnd()) {
        const QString url = QString::fromUtf8(list.readLine()).trimmed();
        if (url.isEmpty())
            continue;
        const QStringList parts = url.split(QLatin1Char('/'));
        WebCopyItem &item = copy.Items.Add();
        item.URL = url;
        item.TargetDir = targetRoot + QLatin1Char('/') + parts.value(parts.size() - 3);
    }
    int stored = 0;
    QObject::connect(&copy, &WebCopy::itemFinished, [&](int, bool ok) { stored += ok; });
    QObject::connect(&copy, &WebCopy::runFinished, qApp, [&] {
        QTextStream(stdout) << stored << " of " << copy.Items.count() << " stored\n";
        qApp->exit(stored == copy.Items.count() ? 0 : 1);
    });
    copy.ThreadExecute();
    return QCoreApplication::exec();
}

struct CrawlMeasure {
    double seconds = 0;
    double pauses = 0; // what the chain's own timers waited
    double loads = 0;  // from each page's request to the end of its handling
    int files = 0;
};

// The unattended chain as the run without a window wires it, from the start to the moment
// the day's download is due.
CrawlMeasure crawlOnce(const QString &address, const QString &day)
{
    CrawlMeasure m;
    QNetworkAccessManager network;
    PageLoader index(&network), folder(&network);
    const QDateTime now(QDate::fromString(day, QStringLiteral("yyyyMMdd")).addDays(1),
                        QTime(6, 30));
    CrawlChain chain(&index, &folder, [now] { return now; });
    ChainState &state = chain.state();
    state.TimeVon = QStringLiteral("00:00");
    state.TimeBis = QStringLiteral("23:59");
    chain.setOptions(runplan::CrawlOptions{true, true, 1});
    QObject::connect(&chain, &CrawlChain::filesFound,
                     [&m](const auto &files, int, int) { m.files += int(files.size()); });
    // Connected after the chain's own handlers: a tick has sent its request when this runs,
    // and a loaded page has been handled.
    QElapsedTimer load;
    for (QTimer *t : chain.findChildren<QTimer *>()) {
        QObject::connect(t, &QTimer::timeout, [&m, &load, t] {
            m.pauses += t->interval() / 1000.0;
            load.start();
        });
    }
    for (PageLoader *page : {&index, &folder}) {
        QObject::connect(page, &ListingPage::loaded, [&m, &load] {
            if (load.isValid())
                m.loads += double(load.nsecsElapsed()) / 1e9;
            load.invalidate();
        });
    }
    QEventLoop loop;
    QObject::connect(&chain, &CrawlChain::downloadDue, &loop, &QEventLoop::quit);
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    state.TodayStamp = DateStamp(now.date());
    state.SaveDate = DateStamp(now.date().addDays(-1));
    chain.beginAutoRun(runplan::Plan{{runplan::Camera{address, kUser, kPassword, {}}}, false, {}});
    load.start();
    chain.openCard(composeCamUrl(address, kUser, kPassword));
    loop.exec();
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    return m;
}

struct Measure {
    double seconds = 0;
    qint64 peakKb = 0;
    int exitCode = -1;
    int files = 0;
    qint64 bytes = 0;
};

void countFiles(const QString &dir, Measure &m)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName().toLower();
        if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".264"))) {
            ++m.files;
            m.bytes += it.fileInfo().size();
        }
    }
}

Measure runTimed(const QString &program, const QStringList &args, const QString &outDir,
                 const QString &preload = {})
{
    Measure m;
    QProcess p;
    if (!preload.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
        p.setProcessEnvironment(env);
    }
    p.setProgram(QStringLiteral("/usr/bin/time"));
    p.setArguments(QStringList{QStringLiteral("-v"), program} + args);
    p.setStandardOutputFile(QProcess::nullDevice());
    // Every run starts on a quiet disk: what the run before left unwritten (a tool that does
    // not flush leaves all of its files so) and the removal of its files go to the disk now,
    // not during the next tool's run.
    ::sync();
    QElapsedTimer clock;
    clock.start();
    p.start();
    p.waitForFinished(-1);
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    m.exitCode = p.exitCode();
    const QString report = QString::fromLocal8Bit(p.readAllStandardError());
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
            .match(report);
    m.peakKb = peak.hasMatch() ? peak.captured(1).toLongLong() : -1;
    countFiles(outDir, m);
    return m;
}

// A curl config that fetches every URL of the list into DIR/<day>/<name>, as WebCopy stores them.
QString writeCurlConfig(const QString &listFile, const QString &targetRoot, const QString &config)
{
    QFile list(listFile);
    QFile out(config);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text) || !out.open(QIODevice::WriteOnly))
        return {};
    out.write(QStringLiteral("user = \"%1:%2\"\ncreate-dirs\nsilent\nfail\n")
                  .arg(kUser, kPassword)
                  .toUtf8());
    while (!list.atEnd()) {
        const QString url = QString::fromUtf8(list.readLine()).trimmed();
        if (url.isEmpty())
            continue;
        const QStringList parts = url.split(QLatin1Char('/'));
        out.write(QStringLiteral("url = \"%1\"\noutput = \"%2/%3/%4\"\n")
                      .arg(url, targetRoot, parts.value(parts.size() - 3), parts.last())
                      .toUtf8());
    }
    return config;
}

} // namespace

int main(int argc, char *argv[])
{
    // The child with --dialog needs widgets; it draws offscreen.
    bool wantsDialog = false;
    for (int i = 1; i < argc; ++i)
        wantsDialog = wantsDialog || qstrcmp(argv[i], "--dialog") == 0;
    if (wantsDialog)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> appHolder(wantsDialog ? new QApplication(argc, argv)
                                                            : new QCoreApplication(argc, argv));
    QCoreApplication &app = *appHolder;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("WebCopy against wget -r -nc on camsim."));
    parser.addHelpOption();
    const QCommandLineOption fetch(QStringLiteral("fetch"), QStringLiteral("child mode"),
                                   QStringLiteral("LIST"));
    const QCommandLineOption into(QStringLiteral("into"), QStringLiteral("child mode"),
                                  QStringLiteral("DIR"));
    const QCommandLineOption pictures(QStringLiteral("pictures"), QStringLiteral("pictures"),
                                      QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption pictureBytes(QStringLiteral("picture-bytes"),
                                          QStringLiteral("bytes per picture"), QStringLiteral("B"),
                                          QStringLiteral("30000"));
    const QCommandLineOption videos(QStringLiteral("videos"), QStringLiteral("videos"),
                                    QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption videoBytes(QStringLiteral("video-bytes"),
                                        QStringLiteral("bytes per video"), QStringLiteral("B"),
                                        QStringLiteral("20000000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("runs of each tool"),
                                  QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption fullDay(QStringLiteral("full-day"),
                                     QStringLiteral("24 hours of 400 pictures and 10 videos"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("delay of every answer"), QStringLiteral("MS"),
                                     QStringLiteral("0"));
    const QCommandLineOption connections(QStringLiteral("connections"),
                                         QStringLiteral("parallel transfers, comma-separated"),
                                         QStringLiteral("LIST"), QStringLiteral("1"));
    const QCommandLineOption flushColumns(QStringLiteral("flush-columns"),
                                          QStringLiteral("also without flush and write-back"));
    const QCommandLineOption dialog(QStringLiteral("dialog"),
                                    QStringLiteral("show the progress dialog (offscreen)"));
    const QCommandLineOption crawl(QStringLiteral("crawl"),
                                   QStringLiteral("the unattended crawl of the day instead"));
    parser.addOptions({fetch, into, pictures, pictureBytes, videos, videoBytes, runs, fullDay,
                       latency, connections, flushColumns, dialog, crawl});
    parser.process(app);
    QList<int> connectionCounts;
    for (const QString &c : parser.value(connections).split(QLatin1Char(','), Qt::SkipEmptyParts))
        connectionCounts << qBound(1, c.toInt(), WebCopy::kMaxConnections);
    if (connectionCounts.isEmpty())
        connectionCounts << 1;
    if (parser.isSet(fetch))
        return fetchWithWebCopy(parser.value(fetch), parser.value(into), connectionCounts.first(),
                                parser.isSet(dialog));

    // One day with 20 hours (or the full day's 24); pictures and videos spread evenly.
    const bool full = parser.isSet(fullDay);
    const int hours = full ? 24 : 20;
    const int nPictures = full ? 24 * 400 : parser.value(pictures).toInt();
    const int nVideos = full ? 24 * 10 : parser.value(videos).toInt();
    QTemporaryDir work;
    const QString card = work.filePath(QStringLiteral("card"));
    const QString day = QStringLiteral("20261217");
    QProcess sim;
    sim.setProgram(QStringLiteral(CAMSIM_EXE));
    sim.setArguments({QStringLiteral("--root"),
                      card,
                      QStringLiteral("--generate"),
                      QStringLiteral("1"),
                      QStringLiteral("--today"),
                      day,
                      QStringLiteral("--hours"),
                      QStringLiteral("0-%1").arg(hours - 1),
                      QStringLiteral("--pictures-per-hour"),
                      QString::number(nPictures / hours),
                      QStringLiteral("--videos-per-hour"),
                      QString::number(nVideos / hours),
                      QStringLiteral("--latency"),
                      parser.value(latency),
                      QStringLiteral("--user"),
                      kUser,
                      QStringLiteral("--password"),
                      kPassword,
                      QStringLiteral("--port"),
                      QStringLiteral("0"),
                      QStringLiteral("--quiet")});
    if (!full)
        sim.setArguments(sim.arguments() +
                         QStringList{QStringLiteral("--picture-bytes"), parser.value(pictureBytes),
                                     QStringLiteral("--video-bytes"), parser.value(videoBytes)});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForStarted() || !sim.waitForReadyRead(120000)) {
        out() << "camsim did not start\n";
        return 1;
    }
    const int port = QString::fromLatin1(sim.readLine()).trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1/sd").arg(port);
    const int nRuns = qMax(1, parser.value(runs).toInt());

    if (parser.isSet(crawl)) {
        QVector<double> walls, extra;
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(QStringLiteral("run"), 3)
                     .arg(QStringLiteral("crawl s"), 9)
                     .arg(QStringLiteral("pauses s"), 9)
                     .arg(QStringLiteral("added s"), 9)
                     .arg(QStringLiteral("loads s"), 9)
                     .arg(QStringLiteral("files"), 7);
        bool ok = true;
        for (int i = 0; i < nRuns; ++i) {
            const CrawlMeasure m = crawlOnce(QStringLiteral("127.0.0.1:%1").arg(port), day);
            walls << m.seconds;
            extra << m.seconds - m.pauses;
            ok = ok && m.files == nPictures + nVideos;
            out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                         .arg(i + 1, 3)
                         .arg(m.seconds, 9, 'f', 2)
                         .arg(m.pauses, 9, 'f', 2)
                         .arg(m.seconds - m.pauses, 9, 'f', 2)
                         .arg(m.loads, 9, 'f', 2)
                         .arg(m.files, 7);
        }
        std::sort(walls.begin(), walls.end());
        std::sort(extra.begin(), extra.end());
        out() << QStringLiteral("crawl min %1 s, median %2 s; added to the pauses: min %3 s, "
                                "median %4 s\n")
                     .arg(walls.first(), 0, 'f', 2)
                     .arg(walls[walls.size() / 2], 0, 'f', 2)
                     .arg(extra.first(), 0, 'f', 2)
                     .arg(extra[extra.size() / 2], 0, 'f', 2);
        out() << "crawl: from the start to the day's download due; pauses: the chain's timer "
                 "intervals that passed; added: crawl - pauses; loads: each page from its "
                 "request to the end of its handling\n";
        out().flush();
        sim.terminate();
        sim.waitForFinished();
        return ok ? 0 : 1;
    }

    // The WebCopy side gets the file list as the crawl would have found it.
    const QString listFile = work.filePath(QStringLiteral("urls.txt"));
    {
        QFile list(listFile);
        list.open(QIODevice::WriteOnly | QIODevice::Text);
        QDirIterator it(card, QDir::Files, QDirIterator::Subdirectories);
        QStringList urls;
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1Char('.')))
                continue;
            urls << (base + path.mid(card.size())).toLower();
        }
        urls.sort();
        for (const QString &u : urls)
            list.write(u.toUtf8() + '\n');
    }

    // The tools take turns, so that a change in the disk's state affects both alike.
    struct Column {
        QString name;
        int connections;
        QString preload;
        QVector<Measure> runs;
    };
    QVector<Column> columns;
    for (int c : std::as_const(connectionCounts))
        columns.push_back({QStringLiteral("WebCopy x%1").arg(c), c, {}, {}});
    if (parser.isSet(flushColumns)) {
        columns.push_back(
            {QStringLiteral("WebCopy*"), connectionCounts.first(), QStringLiteral(NOSYNC_LIB), {}});
        columns.push_back({QString::fromUtf8("WebCopy°"),
                           connectionCounts.first(),
                           QStringLiteral(NOWRITEBACK_LIB),
                           {}});
    }
    QVector<Column> curlColumns;
    for (int c : std::as_const(connectionCounts))
        curlColumns.push_back({QStringLiteral("curl x%1").arg(c), c, {}, {}});
    QVector<Measure> wgetRuns;
    for (int i = 0; i < nRuns; ++i) {
        for (Column &col : columns) {
            const QString dir = work.filePath(QStringLiteral("webcopy%1").arg(i));
            QDir().mkpath(dir);
            // Without the dialog: the downloader alone in its process (its peak memory is the
            // download's); with it, this program with the widgets, as the window runs it.
            QString program = QStringLiteral(FETCH_EXE);
            QStringList args{listFile, dir, QString::number(col.connections), kUser, kPassword};
            if (parser.isSet(dialog)) {
                program = QCoreApplication::applicationFilePath();
                args =
                    QStringList{QStringLiteral("--fetch"),       listFile,
                                QStringLiteral("--into"),        dir,
                                QStringLiteral("--connections"), QString::number(col.connections),
                                QStringLiteral("--dialog")};
            }
            col.runs.push_back(runTimed(program, args, dir, col.preload));
            QDir(dir).removeRecursively();
        }
        for (Column &col : curlColumns) {
            const QString dir = work.filePath(QStringLiteral("curl%1").arg(i));
            QDir().mkpath(dir);
            const QString config =
                writeCurlConfig(listFile, dir, work.filePath(QStringLiteral("curl%1.conf").arg(i)));
            col.runs.push_back(
                runTimed(QStringLiteral("curl"),
                         {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                          QString::number(col.connections), QStringLiteral("-K"), config},
                         dir));
            QDir(dir).removeRecursively();
            QFile::remove(config);
        }
        const QString wgetDir = work.filePath(QStringLiteral("wget%1").arg(i));
        QDir().mkpath(wgetDir);
        wgetRuns.push_back(
            runTimed(QStringLiteral("wget"),
                     {QStringLiteral("-r"), QStringLiteral("-nc"), QStringLiteral("-np"),
                      QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("robots=off"),
                      QStringLiteral("--user"), kUser, QStringLiteral("--password"), kPassword,
                      QStringLiteral("-P"), wgetDir, base + QLatin1Char('/')},
                     wgetDir));
        QDir(wgetDir).removeRecursively();
    }
    sim.terminate();
    sim.waitForFinished();

    out() << QStringLiteral("card: %1 pictures, %2 videos (%3) on 127.0.0.1, latency %4 ms%5\n")
                 .arg(nPictures)
                 .arg(nVideos)
                 .arg(full ? QStringLiteral("full day, natural sizes")
                           : QStringLiteral("%1 B and %2 B")
                                 .arg(parser.value(pictureBytes), parser.value(videoBytes)))
                 .arg(parser.value(latency))
                 .arg(parser.isSet(dialog) ? QStringLiteral(", progress dialog shown") : QString());
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("run"), 3)
                 .arg(QStringLiteral("tool"), -12)
                 .arg(QStringLiteral("wall s"), 9)
                 .arg(QStringLiteral("peak MB"), 9)
                 .arg(QStringLiteral("files"), 7)
                 .arg(QStringLiteral("exit"), 5);
    auto row = [](int run, const QString &name, const Measure &m) {
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(run, 3)
                     .arg(name, -12)
                     .arg(m.seconds, 9, 'f', 2)
                     .arg(double(m.peakKb) / 1024.0, 9, 'f', 1)
                     .arg(m.files, 7)
                     .arg(m.exitCode, 5);
    };
    bool ok = true;
    for (int i = 0; i < nRuns; ++i) {
        for (const Column &col : std::as_const(columns)) {
            row(i + 1, col.name, col.runs[i]);
            ok = ok && col.runs[i].exitCode == 0 && col.runs[i].files == nPictures + nVideos;
        }
        for (const Column &col : std::as_const(curlColumns))
            row(i + 1, col.name, col.runs[i]);
        row(i + 1, QStringLiteral("wget -r"), wgetRuns[i]);
    }
    auto seconds = [](const QVector<Measure> &runs) {
        QVector<double> s;
        for (const Measure &m : runs)
            s << m.seconds;
        std::sort(s.begin(), s.end());
        return s;
    };
    auto median = [](const QVector<double> &s) {
        const int n = int(s.size());
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    };
    const QVector<double> wget = seconds(wgetRuns);
    out() << QStringLiteral("\n%1 %2 %3   %4\n")
                 .arg(QStringLiteral("tool"), -12)
                 .arg(QStringLiteral("min s"), 8)
                 .arg(QStringLiteral("median s"), 9)
                 .arg(QStringLiteral("wget / tool (min, median)"));
    for (const Column &col : std::as_const(columns)) {
        const QVector<double> t = seconds(col.runs);
        out() << QStringLiteral("%1 %2 %3   %4, %5\n")
                     .arg(col.name, -12)
                     .arg(t.first(), 8, 'f', 2)
                     .arg(median(t), 9, 'f', 2)
                     .arg(wget.first() / t.first(), 0, 'f', 2)
                     .arg(median(wget) / median(t), 0, 'f', 2);
    }
    for (const Column &col : std::as_const(curlColumns)) {
        const QVector<double> t = seconds(col.runs);
        out() << QStringLiteral("%1 %2 %3   %4, %5\n")
                     .arg(col.name, -12)
                     .arg(t.first(), 8, 'f', 2)
                     .arg(median(t), 9, 'f', 2)
                     .arg(wget.first() / t.first(), 0, 'f', 2)
                     .arg(median(wget) / median(t), 0, 'f', 2);
    }
    out() << QStringLiteral("%1 %2 %3\n")
                 .arg(QStringLiteral("wget -r"), -12)
                 .arg(wget.first(), 8, 'f', 2)
                 .arg(median(wget), 9, 'f', 2);
    // The same number of transfers side by side: ours over curl's, per run and overall.
    out() << QStringLiteral("\n%1 %2 %3 %4   %5\n")
                 .arg(QStringLiteral("transfers"), -10)
                 .arg(QStringLiteral("min"), 6)
                 .arg(QStringLiteral("median"), 7)
                 .arg(QStringLiteral("worst"), 6)
                 .arg(QStringLiteral("WebCopy / curl (runs taken in turns)"));
    for (int c = 0; c < connectionCounts.size(); ++c) {
        const QVector<double> ours = seconds(columns[c].runs);
        const QVector<double> theirs = seconds(curlColumns[c].runs);
        double worst = 0;
        for (int i = 0; i < nRuns; ++i)
            worst = qMax(worst, columns[c].runs[i].seconds / curlColumns[c].runs[i].seconds);
        out() << QStringLiteral("%1 %2 %3 %4\n")
                     .arg(connectionCounts[c], -10)
                     .arg(ours.first() / theirs.first(), 6, 'f', 2)
                     .arg(median(ours) / median(theirs), 7, 'f', 2)
                     .arg(worst, 6, 'f', 2);
    }
    // The same per run against wget, and how many runs stay within 1.1 of it.
    {
        const QVector<Measure> &first = columns.first().runs;
        int within = 0;
        for (int i = 0; i < nRuns; ++i)
            within += first[i].seconds <= 1.1 * wgetRuns[i].seconds;
        out() << QStringLiteral("%1: %2 of %3 runs within 1.1 x wget's time of the same turn\n")
                     .arg(columns.first().name)
                     .arg(within)
                     .arg(nRuns);
    }
    out() << "WebCopy xN: the download phase with N transfers open (the file list given, as the "
             "crawl finds it), every file flushed to disk before it gets its name; curl xN: "
             "curl --parallel --parallel-max N of the same list in one process, no flush; "
             "wget -r: its whole run, its own crawl included, no flush\n";
    if (parser.isSet(flushColumns)) {
        out() << "* the same run with the flush of each file to disk turned off, as wget does not "
                 "flush\n";
        out() << QString::fromUtf8("° the same run without the early write-back (flush at the "
                                   "end of each file only)\n");
    }
    out().flush();
    return ok ? 0 : 1;
}
