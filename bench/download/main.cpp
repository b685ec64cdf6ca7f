// Fetches one simulated card with WebCopy, with "wget -r -nc" and with curl's parallel run
// ("curl --parallel --parallel-max N" of the same file list, at each number of connections
// WebCopy is measured with) and prints wall time and peak memory side by side, the ratios of
// the wall times, and minimum and median over the runs.
//
//   bench_download [--pictures N] [--picture-bytes B] [--videos N] [--video-bytes B] [--runs N]
//                  [--full-day] [--latency MS] [--connections 1,2,4] [--flush-columns]
//                  [--dialog] [--crawl] [--load N] [--pin CPU] [--stock-server]
//
// --full-day serves the busiest day the camera records (24 hours of 400 pictures and 10
// videos, natural sizes); --latency delays every answer of the camera; --connections names the
// parallel transfers WebCopy is measured with; --flush-columns adds the runs without the flush
// and without the early write-back; --dialog shows the progress dialog (offscreen) as the
// program does; --crawl measures the unattended crawl of the card's day instead: its wall
// time beside the sum of the pauses between listings that the chain keeps on purpose.
// --load N keeps N busy loops running during the runs (other work on the machine); --pin CPU
// runs WebCopy and curl on that one core (taskset); --stock-server serves a copy of the card
// with python's threaded http.server (HTTP/1.0, a connection per file) instead of camsim.
// Each row gives the machine's load average at its start, the CPU time (user + system) and
// the context switches of the whole process per file, beside curl's.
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
    chain.setHourWindow(QStringLiteral("00:00"), QStringLiteral("23:59"));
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
    chain.stampToday(now);
    chain.restoreSaveDate(DateStamp(now.date().addDays(-1)));
    chain.beginAutoRun(runplan::Plan{{runplan::Camera{address, kUser, kPassword, {}}}, false, {}});
    load.start();
    chain.openCard(composeCamUrl(address, kUser, kPassword));
    loop.exec();
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    return m;
}

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0; // user + system
    qint64 switches = 0;   // voluntary + involuntary
    double load = 0;       // the one-minute load average at the start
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

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().split(' ').value(0).toDouble() : -1;
}

double reported(const QString &report, const char *label)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(QLatin1String(label)) +
                           QStringLiteral(": ([0-9.]+)"))
            .match(report);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

Measure runTimed(const QString &program, const QStringList &args, const QString &outDir,
                 const QString &preload = {}, int pin = -1)
{
    Measure m;
    QProcess p;
    QStringList command{program};
    if (pin >= 0)
        command = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), QString::number(pin),
                              program};
    if (!preload.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
        p.setProcessEnvironment(env);
    }
    p.setProgram(QStringLiteral("/usr/bin/time"));
    p.setArguments(QStringList{QStringLiteral("-v")} + command + args);
    p.setStandardOutputFile(QProcess::nullDevice());
    // Every run starts on a quiet disk: what the run before left unwritten (a tool that does
    // not flush leaves all of its files so) and the removal of its files go to the disk now,
    // not during the next tool's run.
    ::sync();
    m.load = loadAverage();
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
    m.cpuSeconds =
        reported(report, "User time (seconds)") + reported(report, "System time (seconds)");
    m.switches = qint64(reported(report, "Voluntary context switches") +
                        reported(report, "Involuntary context switches"));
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
    const QCommandLineOption load(QStringLiteral("load"),
                                  QStringLiteral("busy loops running beside the runs"),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption pin(QStringLiteral("pin"),
                                 QStringLiteral("run WebCopy and curl on this one core"),
                                 QStringLiteral("CPU"), QStringLiteral("-1"));
    const QCommandLineOption stockServer(
        QStringLiteral("stock-server"),
        QStringLiteral("serve a copy of the card with python3 -m http.server"));
    parser.addOptions({fetch, into, pictures, pictureBytes, videos, videoBytes, runs, fullDay,
                       latency, connections, flushColumns, dialog, crawl, load, pin, stockServer});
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
    QString base = QStringLiteral("http://127.0.0.1:%1/sd").arg(port);
    // A threaded stock server over a copy of the card, the files in the letter case of the
    // disk; the generated card is all camsim was needed for.
    const bool stock = parser.isSet(stockServer);
    QProcess stockSim;
    if (stock) {
        sim.terminate();
        sim.waitForFinished();
        const QString www = work.filePath(QStringLiteral("www"));
        QDir().mkpath(www);
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), card, www + QStringLiteral("/sd")});
        stockSim.setProgram(QStringLiteral("python3"));
        stockSim.setArguments({QStringLiteral("-u"), QStringLiteral("-m"),
                               QStringLiteral("http.server"), QStringLiteral("--bind"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), www,
                               QStringLiteral("0")});
        // It logs every request on stderr, which nobody reads while a run goes on: a full pipe
        // would stop the server.
        stockSim.setStandardErrorFile(QProcess::nullDevice());
        stockSim.start();
        if (!stockSim.waitForStarted() || !stockSim.waitForReadyRead(20000)) {
            out() << "python3 -m http.server did not start\n";
            return 1;
        }
        // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("port (\\d+)"))
                                              .match(QString::fromLatin1(stockSim.readLine()));
        base = QStringLiteral("http://127.0.0.1:%1/sd").arg(m.captured(1));
    }
    // Busy loops on the machine, as other programs would keep it busy.
    std::vector<std::unique_ptr<QProcess>> loops;
    for (int i = 0; i < parser.value(load).toInt(); ++i) {
        loops.push_back(std::make_unique<QProcess>());
        loops.back()->start(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    }
    const int pinCpu = parser.value(pin).toInt();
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
            const QString url = base + path.mid(card.size());
            urls << (stock ? url : url.toLower());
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
            // BENCH_FETCH_EXE: another build of the downloader, for a before and after.
            QString program = qEnvironmentVariable("BENCH_FETCH_EXE", QStringLiteral(FETCH_EXE));
            QStringList args{listFile, dir, QString::number(col.connections), kUser, kPassword};
            if (parser.isSet(dialog)) {
                program = QCoreApplication::applicationFilePath();
                args =
                    QStringList{QStringLiteral("--fetch"),       listFile,
                                QStringLiteral("--into"),        dir,
                                QStringLiteral("--connections"), QString::number(col.connections),
                                QStringLiteral("--dialog")};
            }
            col.runs.push_back(runTimed(program, args, dir, col.preload, pinCpu));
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
                         dir, {}, pinCpu));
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
    stockSim.terminate();
    stockSim.waitForFinished();
    for (auto &l : loops) {
        l->kill();
        l->waitForFinished();
    }

    out() << QStringLiteral("card: %1 pictures, %2 videos (%3) on 127.0.0.1, latency %4 ms%5\n")
                 .arg(nPictures)
                 .arg(nVideos)
                 .arg(full ? QStringLiteral("full day, natural sizes")
                           : QStringLiteral("%1 B and %2 B")
                                 .arg(parser.value(pictureBytes), parser.value(videoBytes)))
                 .arg(parser.value(latency))
                 .arg(parser.isSet(dialog) ? QStringLiteral(", progress dialog shown") : QString());
    out() << QStringLiteral("server: %1; %2 busy loops beside; %3\n")
                 .arg(stock ? QStringLiteral("python3 -m http.server (threaded, HTTP/1.0)")
                            : QStringLiteral("camsim"))
                 .arg(parser.value(load))
                 .arg(pinCpu >= 0 ? QStringLiteral("WebCopy and curl pinned to CPU %1").arg(pinCpu)
                                  : QStringLiteral("not pinned"));
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                 .arg(QStringLiteral("run"), 3)
                 .arg(QStringLiteral("tool"), -12)
                 .arg(QStringLiteral("load"), 5)
                 .arg(QStringLiteral("wall s"), 7)
                 .arg(QStringLiteral("ms/file"), 7)
                 .arg(QStringLiteral("CPU ms/file"), 11)
                 .arg(QStringLiteral("csw/file"), 8)
                 .arg(QStringLiteral("peak MB"), 7)
                 .arg(QStringLiteral("files"), 6)
                 .arg(QStringLiteral("exit"), 4);
    auto row = [](int run, const QString &name, const Measure &m) {
        const double files = qMax(1, m.files);
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                     .arg(run, 3)
                     .arg(name, -12)
                     .arg(m.load, 5, 'f', 1)
                     .arg(m.seconds, 7, 'f', 2)
                     .arg(m.seconds * 1000 / files, 7, 'f', 3)
                     .arg(m.cpuSeconds * 1000 / files, 11, 'f', 3)
                     .arg(double(m.switches) / files, 8, 'f', 2)
                     .arg(double(m.peakKb) / 1024.0, 7, 'f', 1)
                     .arg(m.files, 6)
                     .arg(m.exitCode, 4);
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
    // The same number of transfers side by side: ours over curl's, per run and overall,
    // the time beside its target (0.9 x on a quiet machine, 1.0 x loaded or pinned) and the CPU
    // per file beside its own (1.5 x curl's: the margin is the flush of every file).
    auto cpu = [](const QVector<Measure> &runs) {
        QVector<double> s;
        for (const Measure &m : runs)
            s << m.cpuSeconds / qMax(1, m.files);
        std::sort(s.begin(), s.end());
        return s;
    };
    const bool busy = parser.value(load).toInt() > 0 || pinCpu >= 0;
    const double timeTarget = busy ? 1.0 : 0.9;
    out() << QStringLiteral("\n%1 %2 %3 %4 %5 %6 %7   %8\n")
                 .arg(QStringLiteral("transfers"), -10)
                 .arg(QStringLiteral("min"), 6)
                 .arg(QStringLiteral("median"), 7)
                 .arg(QStringLiteral("worst"), 6)
                 .arg(QStringLiteral("target"), 7)
                 .arg(QStringLiteral("CPU med"), 8)
                 .arg(QStringLiteral("target"), 7)
                 .arg(QStringLiteral("WebCopy / curl (runs taken in turns): time, CPU per file"));
    for (int c = 0; c < connectionCounts.size(); ++c) {
        const QVector<double> ours = seconds(columns[c].runs);
        const QVector<double> theirs = seconds(curlColumns[c].runs);
        double worst = 0;
        for (int i = 0; i < nRuns; ++i)
            worst = qMax(worst, columns[c].runs[i].seconds / curlColumns[c].runs[i].seconds);
        const double cpuRatio = median(cpu(columns[c].runs)) / median(cpu(curlColumns[c].runs));
        const double timeRatio = median(ours) / median(theirs);
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                     .arg(connectionCounts[c], -10)
                     .arg(ours.first() / theirs.first(), 6, 'f', 2)
                     .arg(timeRatio, 7, 'f', 2)
                     .arg(worst, 6, 'f', 2)
                     .arg(QStringLiteral("%1 %2")
                              .arg(timeTarget, 0, 'f', 1)
                              .arg(timeRatio <= timeTarget ? QStringLiteral("met")
                                                           : QStringLiteral("not")),
                          7)
                     .arg(cpuRatio, 8, 'f', 2)
                     .arg(cpuRatio <= 1.5 ? QStringLiteral("1.5 met") : QStringLiteral("1.5 not"),
                          7);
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
