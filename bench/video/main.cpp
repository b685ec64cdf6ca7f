// Camera videos: conversion of a folder of .264 files beside `ffmpeg -c:v copy -c:a aac` of the
// same raw streams, and first-frame thumbnails per second beside `ffmpeg -frames:v 1` on the
// same .mp4 files, with the same number of files at a time.
//
//   bench_video [--count N] [--bytes N] [--threads N]
//
// The videos come from the camera simulator (a 320x180 clip repeated to --bytes) and are kept
// in the build folder; only the conversions and thumbnails are timed.
#include "video/container/hxvs.h"
#include "video/convert.h"
#include "video/firstframe.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// Has the simulator write at least `count` videos and returns the paths of the first `count`, in
// hour order. The simulator's exit code is not looked at: when it writes nothing, the list comes
// back empty, which main() reports.
QStringList cameraVideos(const QString &root, int count, qint64 bytes)
{
    // Both divisions round up, at about ten videos an hour: 40 gives 4 hours of 10, and 25 gives 3
    // hours of 9, which is 27 files, cut to 25 by mid() at the end. A count of 0 still asks for
    // one hour, so perHour never divides by zero.
    const int hours = std::max(1, (count + 9) / 10);
    const int perHour = (count + hours - 1) / hours;
    QProcess::execute(QStringLiteral(CAMSIM_EXE),
                      {"--generate", "1", "--generate-only", "--today", "20261217", "--root", root,
                       "--hours", QStringLiteral("0-%1").arg(hours - 1), "--pictures-per-hour", "0",
                       "--videos-per-hour", QString::number(perHour), "--video-bytes",
                       QString::number(bytes)});
    QStringList out;
    QDir day(root + "/20261217");
    for (const QString &hour : day.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString &f : QDir(day.filePath(hour)).entryList({"*.264"}, QDir::Files))
            out << day.filePath(hour) + "/" + f;
    return out.mid(0, count);
}

// The raw H.264 and A-law streams of a camera file, as ffmpeg 5.1 reads them.
bool splitRaw(const QString &path, const QString &h264, const QString &alaw)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The blocks give their data as offsets into the file, so these bytes must stay in memory
    // until the last block is written.
    const QByteArray b = in.readAll();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(b.data()),
                                              std::size_t(b.size()));
    const hxvs::File f = hxvs::read(bytes);
    QFile v(h264), a(alaw);
    if (!v.open(QIODevice::WriteOnly) || !a.open(QIODevice::WriteOnly))
        return false;
    // Only the data of each block is written, in the order of f.blocks, so the parts join into two
    // bare streams. A block of any kind but Video goes to the A-law file.
    for (const hxvs::Block &blk : f.blocks)
        (blk.kind == hxvs::BlockKind::Video ? v : a)
            .write(b.constData() + blk.dataOffset, qint64(blk.dataSize));
    return true;
}

// Wall-clock seconds that one call of `f` takes. Work handed to other threads or processes counts
// only if `f` waits for it, which is why the callers use blockingMap() and waitForFinished().
template <typename F> double seconds(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

// Builds the videos and their raw streams untimed, then runs three comparisons: conversion, the
// command line, thumbnails. The order matters, as the thumbnails are read from the .mp4 files that
// the first comparison leaves at mp4PathFor().
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions(
        {{"count", "videos", "N", "40"},
         {"bytes", "bytes per video", "N", "2000000"},
         {"threads", "files at a time", "N", QString::number(QThread::idealThreadCount())}});
    p.addHelpOption();
    p.process(app);
    const int count = p.value("count").toInt();
    const int threads = std::max(1, p.value("threads").toInt());
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "bench_video: needs ffmpeg\n");
        return 1;
    }
    const QString root = QStringLiteral(BENCH_VIDEO_DIR);
    // Whatever an earlier run left goes first. QFile::copy() below refuses to overwrite, so old
    // files in one/ and many/ would otherwise stay in place of the new ones.
    QDir(root).removeRecursively();
    const QStringList videos = cameraVideos(root + "/card", count, p.value("bytes").toLongLong());
    if (videos.isEmpty()) {
        std::fprintf(stderr, "bench_video: no videos generated\n");
        return 1;
    }
    QDir().mkpath(root + "/raw");
    QDir().mkpath(root + "/peer");
    qint64 total = 0;
    for (int i = 0; i < videos.size(); ++i) {
        total += QFileInfo(videos[i]).size();
        splitRaw(videos[i], QStringLiteral("%1/raw/%2.h264").arg(root).arg(i),
                 QStringLiteral("%1/raw/%2.alaw").arg(root).arg(i));
    }
    std::printf("%lld camera videos, %.1f MB in all, %d at a time\n\n", qlonglong(videos.size()),
                double(total) / 1e6, threads);
    // blockingMap() draws on the global pool, so this one limit holds for our conversions, the
    // ffmpeg calls and the thumbnails. Each ffmpeg call keeps its thread waiting until the process
    // ends; threads that ffmpeg starts itself are not counted.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    QList<int> indices;
    for (int i = 0; i < videos.size(); ++i)
        indices << i;

    // Conversion, one file per thread.
    std::atomic<int> converted{0};
    const double ours = seconds([&] {
        QtConcurrent::blockingMap(indices, [&](int i) {
            // Several threads raise the count at once, hence the atomic. A video that ends with
            // another status still costs time but is missing from the printed number.
            if (video::convertToMp4(videos[i], video::mp4PathFor(videos[i])).status ==
                video::ConvertStatus::Converted)
                ++converted;
        });
    });
    const double peer = seconds([&] {
        QtConcurrent::blockingMap(indices, [&](int i) {
            // A raw stream has no container that states its timing, so the picture rate, sample
            // rate and channel count are given before each input. -y and -nostdin keep ffmpeg from
            // asking or reading the terminal.
            QProcess::execute(ffmpeg, {"-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-nostdin",
                                       "-y",
                                       "-f",
                                       "h264",
                                       "-framerate",
                                       "10",
                                       "-i",
                                       QStringLiteral("%1/raw/%2.h264").arg(root).arg(i),
                                       "-f",
                                       "alaw",
                                       "-ar",
                                       "8000",
                                       "-ac",
                                       "1",
                                       "-i",
                                       QStringLiteral("%1/raw/%2.alaw").arg(root).arg(i),
                                       "-c:v",
                                       "copy",
                                       "-c:a",
                                       "aac",
                                       "-b:a",
                                       "24k",
                                       QStringLiteral("%1/peer/%2.mp4").arg(root).arg(i)});
        });
    });
    std::printf("conversion .264 -> .mp4 (pictures copied, A-law -> AAC)\n");
    std::printf("  ours:   %6.3f s  %6.1f files/s  (%d converted)\n", ours, videos.size() / ours,
                int(converted));
    std::printf("  ffmpeg: %6.3f s  %6.1f files/s  (-c:v copy -c:a aac of the raw streams)\n\n",
                peer, videos.size() / peer);

    // The command line: one call converting 16 files beside 16 calls of one file started at
    // once, each on its own copy of the files.
    const qsizetype batch = std::min<qsizetype>(16, videos.size());
    const auto copies = [&](const QString &name) {
        QStringList out;
        QDir().mkpath(root + "/" + name);
        for (qsizetype i = 0; i < batch; ++i) {
            out << QStringLiteral("%1/%2/%3.264").arg(root, name).arg(i);
            QFile::copy(videos[i], out.last());
        }
        return out;
    };
    const QStringList oneCall = copies("one"), manyCalls = copies("many");
    const double inOne = seconds([&] {
        QProcess one;
        one.setStandardOutputFile(QProcess::nullDevice());
        one.start(QStringLiteral(CAMVIEWER_EXE), QStringList{"--convert"} + oneCall);
        // -1 waits without a limit; the default would give up after 30 seconds and cut the
        // measured time short.
        one.waitForFinished(-1);
    });
    const double atOnce = seconds([&] {
        std::vector<std::unique_ptr<QProcess>> procs;
        // All processes are started before the first wait, so they run side by side, and the
        // thread limit above does not apply to them. Waiting in turn is enough, as the time ends
        // with the slowest one.
        for (const QString &f : manyCalls) {
            procs.push_back(std::make_unique<QProcess>());
            procs.back()->setStandardOutputFile(QProcess::nullDevice());
            procs.back()->start(QStringLiteral(CAMVIEWER_EXE), {"--convert", f});
        }
        for (auto &proc : procs)
            proc->waitForFinished(-1);
    });
    std::printf("camviewer --convert of %lld files\n", qlonglong(batch));
    std::printf("  one call:          %6.3f s  (%.2fx the calls at once; target <= 1.2x)\n", inOne,
                inOne / atOnce);
    std::printf("  %2lld calls at once: %6.3f s\n\n", qlonglong(batch), atOnce);

    // Thumbnails of the same .mp4 files; ours also straight from the camera files.
    QStringList mp4s;
    for (const QString &v : videos)
        mp4s << video::mp4PathFor(v);
    std::atomic<int> decoded{0};
    // Each call sets the shared counter back to zero, so `decoded` has to be copied out before the
    // next call. Only a non-null image counts.
    const auto thumbs = [&](const QStringList &files) {
        decoded = 0;
        return seconds([&] {
            QtConcurrent::blockingMap(files, [&](const QString &f) {
                if (!video::firstFrame(f, QSize(120, 100)).isNull())
                    ++decoded;
            });
        });
    };
    const double oursMp4 = thumbs(mp4s);
    const int decodedMp4 = decoded;
    const double oursCam = thumbs(videos);
    const int decodedCam = decoded;
    QDir().mkpath(root + "/thumbs");
    // Each call here also pays for starting a process and writing a PNG. scale=120:-2 sets the
    // width and rounds the height to an even number: 320x180 becomes 120x68.
    const double peerThumbs = seconds([&] {
        QtConcurrent::blockingMap(indices, [&](int i) {
            QProcess::execute(ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                                       mp4s[i], "-frames:v", "1", "-vf", "scale=120:-2",
                                       QStringLiteral("%1/thumbs/%2.png").arg(root).arg(i)});
        });
    });
    std::printf("first-frame thumbnails (120x100 bound)\n");
    std::printf("  ours, .mp4:   %8.1f thumbnails/s  (%d decoded)\n", mp4s.size() / oursMp4,
                decodedMp4);
    std::printf("  ours, .264:   %8.1f thumbnails/s  (%d decoded)\n", videos.size() / oursCam,
                decodedCam);
    std::printf("  ffmpeg, .mp4: %8.1f thumbnails/s  (-frames:v 1, one process per file)\n",
                mp4s.size() / peerThumbs);
    return 0;
}
