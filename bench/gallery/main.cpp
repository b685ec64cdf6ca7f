// Gallery thumbnails: time to the first screen and thumbnails per second, beside vipsthumbnail
// and a bare QImageReader::setScaledSize loop on the same camera-sized JPEGs and thread count.
//
//   bench_gallery [--threads N] [--count N] [--dir FOLDER]
//
// The memory after browsing 10,000 files is taken twice, each in a process of its own: the strip
// alone, and the program's own window (TForm1) after "Show PC" on the folder.
//
// The pictures (1920 x 1080, about 110 KB) are generated once into FOLDER and kept.
#include "app/controls.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "media/gallerymodel.h"
#include "media/thumbnailloader.h"
#include "platform/heap.h"
#include "widgets/thumbnailview.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>

namespace
{

const QSize kBound(120, 100);
const QSize kStrip(150, 544);      // the strip at the window's design size
const QSize kTallStrip(150, 1400); // ... and in a maximized window on a tall screen

// Something like a camera frame: smooth light, some structure and sensor noise, so that
// JPEG lands near a real camera's file size.
QImage cameraFrame(int seed, int noise)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 1080);
    sky.setColorAt(0, QColor::fromHsv((seed * 7) % 360, 80, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 7 + 60) % 360, 120, 90));
    p.fillRect(img.rect(), sky);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(
            QColor::fromHsv(rng.bounded(360), 100 + rng.bounded(100), 60 + rng.bounded(160)));
        p.setPen(Qt::NoPen);
        p.drawRect(rng.bounded(1920), 540 + rng.bounded(540), 40 + rng.bounded(400),
                   20 + rng.bounded(300));
    }
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    p.drawText(40, 60,
               QStringLiteral("2026-05-10 12:%1:00  CAM1").arg(seed % 60, 2, 10, QLatin1Char('0')));
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(2 * noise + 1)) - noise;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return img;
}

QStringList ensurePictures(const QString &dir, int count)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << dir + QStringLiteral("/img%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    QStringList missing;
    for (const QString &p : paths)
        if (!QFileInfo::exists(p))
            missing << p;
    if (missing.isEmpty())
        return paths;
    std::printf("generating %lld pictures in %s ...\n", qlonglong(missing.size()), qPrintable(dir));
    std::fflush(stdout);
    // Pick the noise that gives about 110 KB at quality 85 once, then use it for all.
    int noise = 2;
    for (; noise < 12; ++noise) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        cameraFrame(1, noise).save(&buf, "JPG", 85);
        if (bytes.size() >= 110 * 1024)
            break;
    }
    QtConcurrent::blockingMap(missing, [noise](const QString &p) {
        const int seed = QFileInfo(p).baseName().mid(3).toInt();
        cameraFrame(seed, noise).save(p + QStringLiteral(".part"), "JPG", 85);
        QFile::rename(p + QStringLiteral(".part"), p);
    });
    return paths;
}

// From the fill until every row in view has its thumbnail.
double firstScreenMs(const QString &dir, int threads, QSize strip)
{
    ThumbnailView view;
    view.resize(strip);
    view.galleryModel()->loader()->setThreadCount(threads);
    view.show();
    QCoreApplication::processEvents();
    GalleryModel *model = view.galleryModel();
    QEventLoop loop;
    const auto screenDone = [&] {
        for (int r = 0; r < view.count(); ++r) {
            if (!view.visualRect(model->index(r)).intersects(view.viewport()->rect()))
                break;
            if (!model->data(model->index(r), GalleryModel::ThumbnailLoadedRole).toBool())
                return false;
        }
        return true;
    };
    QObject::connect(model, &GalleryModel::thumbnailSettled, &loop, [&] {
        if (screenDone())
            loop.quit();
    });
    QElapsedTimer t;
    t.start();
    view.fillWith(galleryfiles::stripFill(dir, galleryfiles::GalleryFill::PicturesAndVideos).files);
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

// The process's resident memory now and at its peak (VmRSS, VmHWM), in MB.
std::pair<double, double> residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double now = -1, peak = -1;
    if (!status.open(QIODevice::ReadOnly))
        return {now, peak};
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && f[0] == "VmRSS:")
            now = f[1].toDouble() / 1024.0;
        if (f.size() >= 2 && f[0] == "VmHWM:")
            peak = f[1].toDouble() / 1024.0;
    }
    return {now, peak};
}

// A folder of 10,000 entries (links to the pictures): the first screen, and the longest the GUI
// thread is busy with one jump of the scroll position plus its repaint.
void bigFolder(const QStringList &paths, const QString &dir, int threads, double *firstMs,
               double *worstScrollMs, double *listMs)
{
    QDir().mkpath(dir);
    for (int i = 0; i < 10000; ++i) {
        const QString link = dir + QStringLiteral("/big%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFileInfo(link).isSymLink())
            QFile::link(paths[i % paths.size()], link);
    }
    *listMs = 1e9;
    QElapsedTimer lt;
    for (int i = 0; i < 3; ++i) {
        lt.start();
        galleryfiles::listGallery(dir, galleryfiles::GalleryFill::PicturesAndVideos);
        *listMs = std::min(*listMs, lt.nsecsElapsed() / 1e6);
    }
    *firstMs = 1e9;
    for (int i = 0; i < 3; ++i)
        *firstMs = std::min(*firstMs, firstScreenMs(dir, threads, kStrip));

    ThumbnailView view;
    view.resize(kStrip);
    view.galleryModel()->loader()->setThreadCount(threads);
    view.show();
    view.fillWith(galleryfiles::stripFill(dir, galleryfiles::GalleryFill::PicturesAndVideos).files);
    QCoreApplication::processEvents();
    *worstScrollMs = 0;
    QElapsedTimer t;
    for (int row = 0; row < view.count(); row += 97) {
        t.start();
        view.scrollItemToTop(row);
        view.repaint();
        *worstScrollMs = std::max(*worstScrollMs, t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(); // let finished thumbnails in, as the event loop would
    }
}

// The gallery's memory after browsing all of a 10,000-file folder screen by screen, every
// screen's thumbnails decoded, as someone paging through the whole folder.
void browseView(ThumbnailView &view, double *afterMb, double *peakMb, double *screens);

void browseWholeFolder(const QString &dir, int threads, double *beforeMb, double *afterMb,
                       double *peakMb, double *screens)
{
    *beforeMb = residentMb().first;
    ThumbnailView view;
    view.resize(kStrip);
    ThumbnailLoader *loader = view.galleryModel()->loader();
    loader->setThreadCount(threads);
    view.show();
    view.fillWith(galleryfiles::stripFill(dir, galleryfiles::GalleryFill::PicturesAndVideos).files);
    QCoreApplication::processEvents();
    browseView(view, afterMb, peakMb, screens);
}

// The same in the program's own window: "Show PC" on the folder, the strip paged through,
// and what the window does beside it (the day's activity scores for the timeline).
void browseInWindow(const QString &dir, double *beforeMb, double *afterMb, double *peakMb,
                    double *screens)
{
    QTemporaryDir home;
    Messages::setTestMode(true); // no modal question waits for an answer
    AppEnv env;
    env.exeDir = home.path() + QLatin1Char('/');
    env.settingsPath = env.exeDir + QStringLiteral("camviewer.ini");
    env.cameraListPath = env.exeDir + QStringLiteral("UrlData.dat");
    env.dataDir = env.exeDir;
    env.runLogPath = env.exeDir + QStringLiteral("downloads.log");
    env.runtimeDir = env.exeDir;
    env.cacheDir = env.exeDir + QStringLiteral("cache");
    env.services.runningExecutables = [] { return std::vector<std::string>{}; };
    env.services.topLevelWindows = [] { return std::vector<platform::TopLevelWindow>{}; };
    env.services.shellOpen = [](const QString &, platform::ShowMode) { return true; };
    env.services.startProgram = [](const QString &, const QString &, platform::ShowMode) {
        return true;
    };
    // The camera address points at a port nobody listens on; nothing here asks it.
    QFile ini(env.settingsPath);
    ini.open(QIODevice::WriteOnly);
    ini.write("[IP_Cam]\nURL=127.0.0.1:9\n");
    ini.close();
    TForm1 w(env);
    w.show();
    QCoreApplication::processEvents();
    *beforeMb = residentMb().first;
    w.PC_DirectoryEdit->setText(dir);
    w.Show_AdvGlowButtonClick(w.Show_AdvGlowButton);
    QCoreApplication::processEvents();
    browseView(*w.ImageEnMView1, afterMb, peakMb, screens);
    // The activity scores of the day go on off the GUI thread; a few seconds of the event loop.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto [now, peak] = residentMb();
    *afterMb = now;
    *peakMb = peak;
}

void browseView(ThumbnailView &view, double *afterMb, double *peakMb, double *screens)
{
    ThumbnailLoader *loader = view.galleryModel()->loader();
    *screens = 0;
    int row = 0;
    while (row < view.count()) {
        view.scrollItemToTop(row);
        view.repaint(); // asks for the rows in view
        loader->waitForIdle();
        QCoreApplication::processEvents();
        view.repaint();
        ++*screens;
        // The next screen begins with the first row not shown yet.
        const QModelIndex below =
            view.indexAt(QPoint(view.viewport()->width() / 2, view.viewport()->height() - 1));
        row = std::max(row + 1, below.isValid() ? below.row() : row + 1);
    }
    loader->waitForIdle();
    QCoreApplication::processEvents();
    const auto [now, peak] = residentMb();
    *afterMb = now;
    *peakMb = peak;
}

// All files through the loader, fed as the gallery feeds it (a window of requests at a time).
double loaderPerSecond(const QStringList &paths, int threads)
{
    ThumbnailLoader loader(kBound);
    loader.setThreadCount(threads);
    QEventLoop loop;
    int next = 0, done = 0;
    const auto feed = [&] {
        while (next < paths.size() && next - done < 4 * threads)
            loader.request(paths[next++]);
    };
    const auto settle = [&] {
        if (++done == paths.size())
            loop.quit();
        feed();
    };
    QObject::connect(&loader, &ThumbnailLoader::ready, &loop, settle);
    QObject::connect(&loader, &ThumbnailLoader::failedToLoad, &loop, settle);
    QElapsedTimer t;
    t.start();
    feed();
    loop.exec();
    return paths.size() / (t.nsecsElapsed() / 1e9);
}

double bareLoopPerSecond(const QStringList &paths, int threads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const QSize scaled = QSize(1920, 1080).scaled(kBound, Qt::KeepAspectRatio);
    QElapsedTimer t;
    t.start();
    QtConcurrent::blockingMap(&pool, paths, [scaled](const QString &p) {
        QImageReader r(p);
        r.setScaledSize(scaled);
        const QImage img = r.read();
        Q_UNUSED(img);
    });
    return paths.size() / (t.nsecsElapsed() / 1e9);
}

// The gallery's decode function alone, without the loader's queue and signals.
double decodePerSecond(const QStringList &paths, int threads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QElapsedTimer t;
    t.start();
    QtConcurrent::blockingMap(&pool, paths, [](const QString &p) { decodeThumbnail(p, kBound); });
    return paths.size() / (t.nsecsElapsed() / 1e9);
}

// vipsthumbnail, one single-threaded process per thread, each with its share of the files.
double vipsPerSecond(const QStringList &paths, int threads)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (exe.isEmpty())
        return -1;
    QTemporaryDir out;
    QList<QProcess *> procs;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < threads; ++k) {
        QStringList args{QStringLiteral("--size"), QStringLiteral("120x100"),
                         QStringLiteral("--vips-concurrency=1"), QStringLiteral("-o"),
                         out.path() + QStringLiteral("/%s.jpg")};
        for (int i = k; i < paths.size(); i += threads)
            args << paths[i];
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(exe, args);
        procs << p;
    }
    for (QProcess *p : procs) {
        p->waitForFinished(-1);
        delete p;
    }
    const double secs = t.nsecsElapsed() / 1e9;
    const int made = int(QDir(out.path()).entryList(QDir::Files).size());
    if (made != paths.size())
        std::printf("warning: vipsthumbnail wrote %d of %lld thumbnails\n", made,
                    qlonglong(paths.size()));
    return paths.size() / secs;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does first thing: the heap's arenas are part of what browsing costs.
    // BENCH_ARENAS=0 leaves glibc's default.
    if (const int arenas = qEnvironmentVariableIntValue("BENCH_ARENAS");
        arenas > 0 || !qEnvironmentVariableIsSet("BENCH_ARENAS"))
        platform::limitHeapArenas(arenas > 0 ? arenas : 2);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({QStringLiteral("threads"), QStringLiteral("decoding threads"),
                   QStringLiteral("n"), QString::number(QThread::idealThreadCount())});
    cli.addOption({QStringLiteral("count"), QStringLiteral("pictures"), QStringLiteral("n"),
                   QStringLiteral("2000")});
    cli.addOption({QStringLiteral("dir"), QStringLiteral("picture folder"),
                   QStringLiteral("folder"), QStringLiteral(BENCH_PICTURE_DIR)});
    cli.addOption({QStringLiteral("browse"),
                   QStringLiteral("only browse this folder and print the memory (child mode)"),
                   QStringLiteral("folder")});
    cli.addOption({QStringLiteral("browse-window"),
                   QStringLiteral("browse this folder in the program's window (child mode)"),
                   QStringLiteral("folder")});
    cli.process(app);
    if (cli.isSet(QStringLiteral("browse-window"))) {
        double before = 0, after = 0, peak = 0, screens = 0;
        browseInWindow(cli.value(QStringLiteral("browse-window")), &before, &after, &peak,
                       &screens);
        std::printf("%.0f %.1f %.1f %.1f\n", screens, before, after, peak);
        return 0;
    }
    if (cli.isSet(QStringLiteral("browse"))) {
        double before = 0, after = 0, peak = 0, screens = 0;
        browseWholeFolder(cli.value(QStringLiteral("browse")),
                          std::max(1, cli.value(QStringLiteral("threads")).toInt()), &before,
                          &after, &peak, &screens);
        std::printf("%.0f %.1f %.1f %.1f\n", screens, before, after, peak);
        return 0;
    }
    const int threads = std::max(1, cli.value(QStringLiteral("threads")).toInt());
    const int count = std::max(1, cli.value(QStringLiteral("count")).toInt());
    const QString dir = cli.value(QStringLiteral("dir"));

    const QStringList paths = ensurePictures(dir, count);
    qint64 bytes = 0;
    for (const QString &p : paths)
        bytes += QFileInfo(p).size();
    std::printf("%d pictures 1920x1080, %.0f KB average, %d threads\n", count,
                bytes / 1024.0 / count, threads);

    // Warm the page cache so that every contender reads from memory.
    bareLoopPerSecond(paths, threads);

    double first = 1e9, firstTall = 1e9;
    for (int i = 0; i < 5; ++i) {
        first = std::min(first, firstScreenMs(dir, threads, kStrip));
        firstTall = std::min(firstTall, firstScreenMs(dir, threads, kTallStrip));
    }
    double bigFirst = 0, worstScroll = 0, bigList = 0;
    bigFolder(paths, dir + QStringLiteral("-10000"), threads, &bigFirst, &worstScroll, &bigList);
    // In a fresh process, so that the figures are the gallery's and not this run's earlier work.
    double rssBefore = -1, rssAfter = -1, rssPeak = -1, screens = 0;
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--threads"), QString::number(threads),
                     QStringLiteral("--browse"), dir + QStringLiteral("-10000")});
        child.waitForFinished(-1);
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 4) {
            screens = f[0].toDouble();
            rssBefore = f[1].toDouble();
            rssAfter = f[2].toDouble();
            rssPeak = f[3].toDouble();
        }
    }

    double winBefore = -1, winAfter = -1, winPeak = -1, winScreens = 0;
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--threads"), QString::number(threads),
                     QStringLiteral("--browse-window"), dir + QStringLiteral("-10000")});
        child.waitForFinished(-1);
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 4) {
            winScreens = f[0].toDouble();
            winBefore = f[1].toDouble();
            winAfter = f[2].toDouble();
            winPeak = f[3].toDouble();
        }
    }

    // Best of three rounds, taken in turn, so that a busy moment of the machine hits all alike.
    double ours = 0, bare = 0, vips = 0, decodeOnly = 0;
    for (int round = 0; round < 3; ++round) {
        ours = std::max(ours, loaderPerSecond(paths, threads));
        bare = std::max(bare, bareLoopPerSecond(paths, threads));
        vips = std::max(vips, vipsPerSecond(paths, threads));
        decodeOnly = std::max(decodeOnly, decodePerSecond(paths, threads));
    }

    std::printf("\n%-34s %12s %14s\n", "", "first screen", "thumbnails/s");
    std::printf("%-34s %9.1f ms %14.0f\n", "gallery (ThumbnailLoader)", first, ours);
    std::printf("%-34s %9.1f ms %14s\n", "  first screen, 1400 px tall strip", firstTall, "");
    std::printf("%-34s %9.1f ms %14s\n", "  first screen, 10,000 files", bigFirst, "");
    std::printf("%-34s %9.1f ms %14s\n", "  of which listing 10,000 files", bigList, "");
    std::printf("%-34s %9.1f ms %14s\n", "  longest scroll jump, 10,000 files", worstScroll, "");
    std::printf("%-34s %12s %14.0f\n", "  its decode function alone", "-", decodeOnly);
    std::printf("memory, 10,000 files browsed in %.0f screens (own process): %.0f MB before the "
                "folder, %.0f MB after, peak %.0f MB (target 150 MB)\n",
                screens, rssBefore, rssAfter, rssPeak);
    std::printf("memory, the same in the program's window (Show PC, then 5 s of its activity "
                "scoring), %.0f screens: %.0f MB with the window shown, %.0f MB after, peak %.0f "
                "MB (target 150 MB; BENCH_ARENAS=0: glibc's own arenas)\n",
                winScreens, winBefore, winAfter, winPeak);
    std::printf("%-34s %12s %14.0f\n", "bare QImageReader::setScaledSize", "-", bare);
    if (vips > 0)
        std::printf("%-34s %12s %14.0f\n", "vipsthumbnail", "-", vips);
    else
        std::printf("%-34s %12s %14s\n", "vipsthumbnail", "-", "not installed");
    std::printf("\nfirst screen %s 200 ms; gallery = %.0f %% of the bare loop",
                std::max({first, firstTall, bigFirst}) < 200 ? "under" : "OVER", 100 * ours / bare);
    if (vips > 0)
        std::printf(", %.1fx vipsthumbnail", ours / vips);
    std::printf("\n");
    return 0;
}
