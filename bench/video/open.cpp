// What the gallery and the player do with camera videos, without a window, for measuring the
// memory they take on a file by hand (/usr/bin/time -v): the first frames of all files at once
// on worker threads, as the gallery's thumbnails, then each file played to its end.
//
//   bench_video_open FILE...
//
// bench/video/hostile.py writes files shaped as a hostile camera may deliver them.
#include "video/firstframe.h"
#include "video/framesource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_video_open FILE...\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    QList<QFuture<QImage>> frames;
    for (const QString &f : files)
        frames << QtConcurrent::run([f] { return video::firstFrame(f, QSize(160, 120)); });
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QImage image = frames[i].result();
        std::printf(
            "first frame %s: %s (%.2f s)\n", qPrintable(files[i]),
            image.isNull()
                ? "none"
                : qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())),
            double(t.elapsed()) / 1000);
    }
    for (const QString &f : files) {
        t.restart();
        video::FrameSource source(f);
        if (!source.ok()) {
            std::printf("play %s: cannot be played (%.2f s)\n", qPrintable(f),
                        double(t.elapsed()) / 1000);
            continue;
        }
        const QByteArray sound = source.sound();
        QImage image;
        qint64 ms = 0;
        long pictures = 0;
        while (source.next(&image, &ms, QSize(640, 360)))
            ++pictures;
        std::printf("play %s: %ld pictures, %lld ms of %lld, %lld bytes of sound (%.2f s)\n",
                    qPrintable(f), pictures, ms, source.durationMs(), qint64(sound.size()),
                    double(t.elapsed()) / 1000);
    }
    return 0;
}
