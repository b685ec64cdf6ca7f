// The day as a film beside ffmpeg: the same pictures, the same encoder (libx264, its default
// preset and quality), yuv420p, High profile, the index in front, all cores for both.
//
//   bench_timelapse [--pictures N] [--fps N] [--runs N] [--dir FOLDER] [--keep]
//
// The pictures are 1920 x 1080 JPEGs of a textured scene with sensor noise and an object that
// moves through it, named as the camera names them, one a minute.
#include "media/timelapseplan.h"
#include "video/timelapse.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace
{

constexpr int kW = 1920;
constexpr int kH = 1080;

// The fixed seed gives the same scene at every start, so timings from separate starts compare like
// with like. Ellipse centres fall in the lower two thirds, y from 360 to 1079, and leave the sky
// part of the gradient plain.
QImage scene()
{
    QImage img(kW, kH, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient ground(0, 0, 0, kH);
    ground.setColorAt(0, QColor(170, 190, 210));
    ground.setColorAt(0.45, QColor(150, 160, 150));
    ground.setColorAt(1, QColor(90, 100, 80));
    p.fillRect(img.rect(), ground);
    QRandomGenerator rng(7);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(120), 40 + rng.bounded(180)));
        const int x = rng.bounded(kW), y = kH / 3 + rng.bounded(kH * 2 / 3);
        p.drawEllipse(QPoint(x, y), 5 + rng.bounded(60), 5 + rng.bounded(40));
    }
    return img;
}

// Counts minutes from 06:00: index 0 gives A26121706000000.jpg, index 75 gives
// A26121707150000.jpg. The hour wraps at midnight, so names are distinct for indices 0 to 1439
// only and sort in index order up to 1079.
QString cameraName(int i)
{
    const int s = 6 * 3600 + i * 60;
    return QStringLiteral("A261217%1%2")
               .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
               .arg(s / 60 % 60, 2, 10, QLatin1Char('0')) +
           QStringLiteral("0000.jpg");
}

// Runs on several threads at once. Each call only reads the shared base, draws on its own deep
// copy and seeds its noise from the index, so a picture comes out the same whichever thread makes
// it.
void makePicture(const QImage &base, const QString &dir, int i)
{
    QImage img = base.copy();
    QRandomGenerator rng(quint32(i) + 1);
    // Sensor noise on every row, a slow drift of the light, a visitor crossing.
    for (int y = 0; y < kH; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        // Rises by one every six pictures, from 0 to 9, and drops back to 0 at each sixtieth.
        const int drift = (i % 60) / 6;
        for (int x = 0; x < kW; ++x) {
            // Between -4 and 13, and added alike to red, green and blue, so the noise changes
            // brightness. Without the clamp a channel would wrap: 250 + 13 would be stored as 7.
            const int n = int(rng.bounded(9)) - 4 + drift;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    QPainter p(&img);
    p.setBrush(QColor(200, 40, 40));
    // Moves 37 pixels a picture and starts again at the left: x is 1887 for index 51 and 4 for
    // index 52. Near the right edge the image cuts it off.
    p.drawRect((i * 37) % kW, kH / 2, 120, 300);
    p.end();
    img.save(QDir(dir).filePath(cameraName(i)), "JPEG", 90);
}

// The high-water mark of this process since its start, in kilobytes on Linux. Child processes such
// as ffmpeg are not in it, but making the pictures is, if this start made them.
qint64 peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Has ffprobe decode the whole film and count, rather than trust the header. Without usable output
// the result is 0.
int frames(const QString &film)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", film});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toInt();
}

// Sorts its own copy. The list must not be empty; with an even number of values the upper of the
// middle two is taken, index 2 of 4.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{"pictures", "pictures in the day", "N", "300"},
                    {"fps", "pictures per second", "N", "10"},
                    {"runs", "runs of each, the median counts", "N", "3"},
                    {"dir", "folder of a day to use (made when empty)", "FOLDER"},
                    {"keep", "keep the made pictures and films"}});
    cli.addHelpOption();
    cli.process(app);
    const int count = cli.value("pictures").toInt();
    const int fps = cli.value("fps").toInt();
    // At least one run, because median() indexes into the lists.
    const int runs = std::max(1, cli.value("runs").toInt());

    QTemporaryDir tmp;
    tmp.setAutoRemove(!cli.isSet("keep"));
    const QString day = cli.isSet("dir") ? cli.value("dir") : tmp.filePath("20261217");
    QDir().mkpath(day);
    // A folder that already holds JPEGs is used as it stands, and --pictures then makes nothing.
    if (QDir(day).entryList({"*.jpg"}, QDir::Files).isEmpty()) {
        std::printf("making %d pictures of %d x %d in %s\n", count, kW, kH, qPrintable(day));
        const QImage base = scene();
        QVector<int> indices(count);
        std::iota(indices.begin(), indices.end(), 0);
        // Returns only when every picture is written, so none of this work falls into the timings.
        QtConcurrent::blockingMap(indices, [&](int i) { makePicture(base, day, i); });
    }
    QString why;
    if (!timelapse::available(&why)) {
        std::printf("no film: %s\n", qPrintable(why));
        return 1;
    }

    QVector<double> ours, theirs, planning;
    int ourFrames = 0, theirFrames = 0;
    qint64 ourBytes = 0, theirBytes = 0;
    for (int run = 0; run < runs; ++run) {
        const QString mine = tmp.filePath(QStringLiteral("ours%1.mp4").arg(run));
        QElapsedTimer t;
        t.start();
        timelapse::DayRequest request;
        request.dir = day;
        request.fps = fps;
        // A new pool for each run, so starting its threads counts in every measurement.
        QThreadPool pool;
        const timelapse::Plan plan = timelapse::planDay(request, &pool);
        // The timer runs on: this is a share of the total taken after writeFilm, not a separate
        // measurement.
        planning << t.elapsed() / 1000.0;
        const timelapse::Result r = timelapse::writeFilm(plan, {fps, false}, mine);
        ours << t.elapsed() / 1000.0;
        if (r.status != timelapse::Result::Status::Written) {
            std::printf("film failed: %s\n", qPrintable(r.reason));
            return 1;
        }
        // A new name for each run, as ffmpeg without -y does not simply overwrite an existing
        // film.
        const QString peer = tmp.filePath(QStringLiteral("ffmpeg%1.mp4").arg(run));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        t.restart();
        p.start("ffmpeg", {"-v", "error", "-framerate", QString::number(fps), "-pattern_type",
                           "glob", "-i", QDir(day).filePath("*.jpg"), "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", "-profile:v", "high", "-movflags", "+faststart", peer});
        p.waitForFinished(-1);
        theirs << t.elapsed() / 1000.0;
        if (p.exitCode() != 0) {
            std::printf("ffmpeg failed\n");
            return 1;
        }
        // Both times are already taken here, so the slow frame count does not affect them.
        if (run == 0) {
            ourFrames = frames(mine);
            theirFrames = frames(peer);
            ourBytes = QFileInfo(mine).size();
            theirBytes = QFileInfo(peer).size();
        }
    }
    const double a = median(ours), b = median(theirs);
    std::printf("%d pictures %d x %d at %d/s, %d cores, median of %d runs\n", count, kW, kH, fps,
                QThread::idealThreadCount(), runs);
    std::printf("camviewer  %7.2f s  %d frames  %lld bytes  peak %lld MB\n", a, ourFrames,
                static_cast<long long>(ourBytes), static_cast<long long>(peakKb() / 1024));
    // A median of its own, which may come from another run than the total above.
    std::printf("  of which planning (names, sizes) %.2f s\n", median(planning));
    std::printf("ffmpeg     %7.2f s  %d frames  %lld bytes\n", b, theirFrames,
                static_cast<long long>(theirBytes));
    std::printf("ratio camviewer / ffmpeg: %.2f\n", a / b);
    return 0;
}
