// Fetches one simulated card with WebCopy and with "wget -r -nc" and prints wall time and peak
// memory of both side by side, and the ratio of the wall times, for several runs.
//
//   bench_download [--pictures N] [--picture-bytes B] [--videos N] [--video-bytes B] [--runs N]
//
// Each downloader runs as a child process under /usr/bin/time -v, which reports its peak
// resident memory; the wall time is taken around the child.
#include "camera/webcopy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QVector>

namespace
{

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("bench");

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Child mode: fetch every URL of the list into DIR/<day>/ with WebCopy, one after another.
int fetchWithWebCopy(const QString &listFile, const QString &targetRoot)
{
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    WebCopy copy;
    copy.ShowDialog = false;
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
    parser.addOptions({fetch, into, pictures, pictureBytes, videos, videoBytes, runs});
    parser.process(app);
    if (parser.isSet(fetch))
        return fetchWithWebCopy(parser.value(fetch), parser.value(into));

    // One day with 20 hours; pictures and videos spread evenly over them.
    const int hours = 20;
    const int nPictures = parser.value(pictures).toInt();
    const int nVideos = parser.value(videos).toInt();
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
                      QStringLiteral("--picture-bytes"),
                      parser.value(pictureBytes),
                      QStringLiteral("--video-bytes"),
                      parser.value(videoBytes),
                      QStringLiteral("--user"),
                      kUser,
                      QStringLiteral("--password"),
                      kPassword,
                      QStringLiteral("--port"),
                      QStringLiteral("0"),
                      QStringLiteral("--quiet")});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForStarted() || !sim.waitForReadyRead(120000)) {
        out() << "camsim did not start\n";
        return 1;
    }
    const int port = QString::fromLatin1(sim.readLine()).trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1/sd").arg(port);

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
    struct Run {
        Measure ours, wget, noFlush, noWriteBack;
    };
    QVector<Run> results;
    const int nRuns = qMax(1, parser.value(runs).toInt());
    for (int i = 0; i < nRuns; ++i) {
        const QString webcopyDir = work.filePath(QStringLiteral("webcopy%1").arg(i));
        const QString wgetDir = work.filePath(QStringLiteral("wget%1").arg(i));
        const QString noFlushDir = work.filePath(QStringLiteral("webcopy-noflush%1").arg(i));
        const QString noWriteBackDir = work.filePath(QStringLiteral("webcopy-nowb%1").arg(i));
        for (const QString &d : {webcopyDir, wgetDir, noFlushDir, noWriteBackDir})
            QDir().mkpath(d);
        Run r;
        r.ours =
            runTimed(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--fetch"), listFile, QStringLiteral("--into"), webcopyDir},
                     webcopyDir);
        r.wget = runTimed(QStringLiteral("wget"),
                          {QStringLiteral("-r"), QStringLiteral("-nc"), QStringLiteral("-np"),
                           QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("robots=off"),
                           QStringLiteral("--user"), kUser, QStringLiteral("--password"), kPassword,
                           QStringLiteral("-P"), wgetDir, base + QLatin1Char('/')},
                          wgetDir);
        r.noFlush =
            runTimed(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--fetch"), listFile, QStringLiteral("--into"), noFlushDir},
                     noFlushDir, QStringLiteral(NOSYNC_LIB));
        r.noWriteBack = runTimed(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--fetch"), listFile, QStringLiteral("--into"), noWriteBackDir},
            noWriteBackDir, QStringLiteral(NOWRITEBACK_LIB));
        results.push_back(r);
        for (const QString &d : {webcopyDir, wgetDir, noFlushDir, noWriteBackDir})
            QDir(d).removeRecursively();
    }
    sim.terminate();
    sim.waitForFinished();

    out() << QStringLiteral("card: %1 pictures of %2 B, %3 videos of %4 B on 127.0.0.1\n")
                 .arg(nPictures)
                 .arg(parser.value(pictureBytes))
                 .arg(nVideos)
                 .arg(parser.value(videoBytes));
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("run"), 3)
                 .arg(QStringLiteral("tool"), -10)
                 .arg(QStringLiteral("wall s"), 9)
                 .arg(QStringLiteral("peak MB"), 9)
                 .arg(QStringLiteral("files"), 7)
                 .arg(QStringLiteral("exit"), 5);
    auto row = [](int run, const char *name, const Measure &m) {
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(run, 3)
                     .arg(QString::fromUtf8(name), -10)
                     .arg(m.seconds, 9, 'f', 2)
                     .arg(double(m.peakKb) / 1024.0, 9, 'f', 1)
                     .arg(m.files, 7)
                     .arg(m.exitCode, 5);
    };
    bool ok = true;
    QStringList ratios;
    double worst = 0;
    for (int i = 0; i < results.size(); ++i) {
        const Run &r = results[i];
        row(i + 1, "WebCopy", r.ours);
        row(i + 1, "wget -r", r.wget);
        row(i + 1, "WebCopy*", r.noFlush);
        row(i + 1, "WebCopy°", r.noWriteBack);
        const double ratio = r.wget.seconds > 0 ? r.ours.seconds / r.wget.seconds : 0;
        worst = qMax(worst, ratio);
        ratios << QString::number(ratio, 'f', 2);
        ok = ok && r.ours.exitCode == 0 && r.ours.files == nPictures + nVideos;
    }
    out() << "* the same run with the flush of each file to disk turned off, as wget does not "
             "flush\n";
    out() << QString::fromUtf8("° the same run without the early write-back (flush at the end "
                               "of each file only)\n");
    out() << "WebCopy / wget per run: " << ratios.join(QStringLiteral(", "))
          << QStringLiteral("; worst %1\n").arg(worst, 0, 'f', 2);
    out().flush();
    return ok ? 0 : 1;
}
