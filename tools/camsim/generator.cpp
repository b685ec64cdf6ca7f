#include "generator.h"

#include "camvideo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <mutex>

namespace camsim
{

namespace
{

constexpr int kFormatVersion = 2; // 2: .264 files in the camera's container

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString yymmdd(const QDate &d)
{
    return two(d.year() % 100) + two(d.month()) + two(d.day());
}

QString hhmmss(const QTime &t)
{
    return two(t.hour()) + two(t.minute()) + two(t.second());
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// Grows a JPEG to `target` bytes with comment segments right after SOI (exact unless fewer
// than four bytes are missing).
QByteArray padJpeg(QByteArray jpeg, qint64 target)
{
    qint64 missing = target - jpeg.size();
    if (jpeg.size() < 2 || missing < 4)
        return jpeg;
    QByteArray segments;
    segments.reserve(missing);
    while (missing >= 4) {
        qint64 payload = std::min<qint64>(missing - 4, 65533);
        const qint64 rest = missing - 4 - payload;
        if (rest > 0 && rest < 4)
            payload -= 4; // leave enough for one more segment
        const quint16 len = quint16(payload + 2);
        segments.append(char(0xFF));
        segments.append(char(0xFE));
        segments.append(char(len >> 8));
        segments.append(char(len & 0xFF));
        segments.append(QByteArray(payload, ' '));
        missing -= payload + 4;
    }
    jpeg.insert(2, segments);
    return jpeg;
}

struct Clip {
    QByteArray bytes;
    bool real = false;
    QList<AccessUnit> pictures; // .264: the stream that goes into the camera's container
    int width = 320;
    int height = 180;
    QByteArray packed; // .264: the file as written, made on first use
};

constexpr int kClipFps = 10;

} // namespace
} // namespace camsim

// Resources of a static library are registered by hand, outside any namespace.
static QByteArray shippedStream()
{
    Q_INIT_RESOURCE(camsim);
    QFile f(QStringLiteral(":/camsim/fallback.h264"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace camsim
{
namespace
{

// One short clip per container, made once per run by ffmpeg; without it, .264 files use the
// stream the simulator ships and the other containers get placeholder bytes.
Clip makeClip(const QString &ext, const QString &ffmpeg, QTemporaryDir &tmp, int slices)
{
    Clip clip;
    if (!ffmpeg.isEmpty() && tmp.isValid()) {
        const QString out = tmp.filePath(QStringLiteral("clip.") + ext);
        const QString format = ext == QLatin1String("264")   ? QStringLiteral("h264")
                               : ext == QLatin1String("avi") ? QStringLiteral("avi")
                                                             : QStringLiteral("mp4");
        const QStringList args{
            QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=320x180:rate=10"), QStringLiteral("-t"),
            QStringLiteral("2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            // A key frame every second and one slice per picture, as the
            // camera records (more when asked for).
            QStringLiteral("-g"), QStringLiteral("10"), QStringLiteral("-slices"),
            QString::number(slices), QStringLiteral("-threads"), QStringLiteral("1"),
            QStringLiteral("-f"), format, out};
        // A command-line tool preparing its data before it serves: blocking is fine here.
        if (QProcess::execute(ffmpeg, args) == 0) {
            QFile f(out);
            if (f.open(QIODevice::ReadOnly)) {
                clip.bytes = f.readAll();
                clip.real = !clip.bytes.isEmpty();
            }
        }
    }
    if (ext == QLatin1String("264")) {
        if (!clip.real) {
            clip.bytes = shippedStream();
            clip.width = 160;
            clip.height = 96;
        }
        clip.pictures = splitAnnexB(clip.bytes);
        clip.real = !clip.pictures.isEmpty();
    }
    if (!clip.real) {
        // Annex B start code and an access unit delimiter, then filler.
        clip.bytes = QByteArray("\x00\x00\x00\x01\x09\xf0", 6) + QByteArray(64 * 1024 - 6, '\0');
    }
    return clip;
}

bool writeVideo(const QString &path, Clip &clip, const QString &ext, qint64 target,
                ClockFault clock)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!clip.pictures.isEmpty()) {
        if (clip.packed.isEmpty())
            clip.packed =
                packCameraVideo(clip.pictures, clip.width, clip.height, kClipFps, target, clock);
        return f.write(clip.packed) == clip.packed.size() && f.commit();
    }
    const qint64 size = std::max<qint64>(target, clip.bytes.size());
    qint64 written = 0;
    // A raw H.264 stream stays playable when repeated; containers get zero padding.
    const bool repeat = ext == QLatin1String("264");
    const QByteArray zeros(1024 * 1024, '\0');
    f.write(clip.bytes);
    written = clip.bytes.size();
    while (written < size) {
        const QByteArray &chunk = repeat ? clip.bytes : zeros;
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        if (f.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return f.commit();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QString readMarker(const QString &dayPath)
{
    QFile f(dayPath + QLatin1Char('/') + QLatin1String(kDayMarker));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

QString pictureName(const QDateTime &stamp, int seq)
{
    return QLatin1Char('A') + yymmdd(stamp.date()) + hhmmss(stamp.time()) + two(seq % 100) +
           QStringLiteral(".jpg");
}

QString videoName(const QDateTime &start, const QDateTime &end, const QString &ext)
{
    return QLatin1Char('P') + yymmdd(start.date()) + QLatin1Char('_') + hhmmss(start.time()) +
           QLatin1Char('_') + hhmmss(end.time()) + QLatin1Char('.') + ext;
}

QList<PlannedFile> planDay(const CardOptions &o, const QDate &day)
{
    QList<PlannedFile> out;
    int pictureFolder = 0;
    int videoFolder = 0;
    for (int hour = o.firstHour; hour <= o.lastHour; ++hour) {
        const QDateTime hourStart(day, QTime(hour, 0));
        if (o.picturesPerHour > 0) {
            const QString folder =
                QStringLiteral("images%1").arg(pictureFolder++, 3, 10, QLatin1Char('0'));
            const int n = o.picturesPerHour;
            const int slot = std::max(1, 3600 / n);
            for (int i = 0; i < n; ++i) {
                // More pictures than seconds: the two digits count within a second.
                const int second = n <= 3600 ? i * slot + slot / 2 : int(qint64(i) * 3600 / n);
                const int seq = n <= 3600 ? 0 : i % 100;
                const QDateTime stamp = hourStart.addSecs(second);
                out << PlannedFile{folder, pictureName(stamp, seq), stamp, false};
            }
        }
        if (o.videosPerHour > 0 && !o.videoTypes.isEmpty()) {
            const QString folder =
                QStringLiteral("record%1").arg(videoFolder++, 3, 10, QLatin1Char('0'));
            const int n = std::min(o.videosPerHour, 3600);
            const int slot = 3600 / n;
            for (int i = 0; i < n; ++i) {
                const QDateTime start = hourStart.addSecs(i * slot + slot / 4);
                const int length = std::clamp(slot / 2, 1, 30);
                const QDateTime end = std::min(start.addSecs(length), hourStart.addSecs(3599));
                const QString ext = o.videoTypes.at(i % o.videoTypes.size());
                out << PlannedFile{folder, videoName(start, end, ext), start, true};
            }
        }
    }
    return out;
}

QString daySignature(const CardOptions &o)
{
    return QStringLiteral("camsim-card %1 hours=%2-%3 pictures=%4 videos=%5 types=%6 "
                          "picture-bytes=%7 video-bytes=%8 slices=%9 clock=%10")
        .arg(kFormatVersion)
        .arg(o.firstHour)
        .arg(o.lastHour)
        .arg(o.picturesPerHour)
        .arg(o.videosPerHour)
        .arg(o.videoTypes.join(QLatin1Char(',')))
        .arg(o.pictureBytes)
        .arg(o.videoBytes)
        .arg(o.videoSlices)
        .arg(int(o.videoClock));
}

QByteArray renderPicture(const QDateTime &stamp, const QString &name, qint64 targetBytes)
{
    QImage image(640, 360, QImage::Format_RGB32);
    {
        QPainter p(&image);
        // Colour follows the hour so that neighbouring hours look different at a glance.
        const int hue = (stamp.time().hour() * 15) % 360;
        QLinearGradient g(0, 0, 640, 360);
        g.setColorAt(0, QColor::fromHsv(hue, 160, 200));
        g.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 60));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPixelSize(48);
        big.setBold(true);
        p.setFont(big);
        p.drawText(QRect(0, 90, 640, 80), Qt::AlignCenter,
                   stamp.toString(QStringLiteral("dd.MM.yyyy")));
        p.drawText(QRect(0, 160, 640, 80), Qt::AlignCenter,
                   stamp.toString(QStringLiteral("HH:mm:ss")));
        QFont small(QStringLiteral("DejaVu Sans Mono"));
        small.setPixelSize(20);
        p.setFont(small);
        p.drawText(QRect(0, 300, 640, 40), Qt::AlignCenter, name);
    }
    QByteArray jpeg = encodeJpeg(image, 85);
    if (targetBytes > 0 && jpeg.size() > targetBytes) {
        for (int quality : {60, 40, 25, 10}) {
            jpeg = encodeJpeg(image, quality);
            if (jpeg.size() <= targetBytes)
                break;
        }
    }
    return targetBytes > 0 ? padJpeg(jpeg, targetBytes) : jpeg;
}

GenerateReport generateCard(const CardOptions &o)
{
    GenerateReport report;
    QDir root(o.root);
    if (!root.mkpath(QStringLiteral("."))) {
        report.error = QStringLiteral("cannot create %1").arg(o.root);
        return report;
    }
    const QString signature = daySignature(o);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QTemporaryDir tmp;
    QHash<QString, Clip> clips;

    for (int back = o.days - 1; back >= 0; --back) {
        const QDate day = o.today.addDays(-back);
        const QString dayName = day.toString(QStringLiteral("yyyyMMdd"));
        const QString dayPath = root.filePath(dayName);
        const QString marker = dayPath + QLatin1Char('/') + QLatin1String(kDayMarker);
        if (QFileInfo::exists(dayPath)) {
            if (!QFileInfo::exists(marker)) {
                report.warnings
                    << QStringLiteral("%1 holds no generated card; left as it is").arg(dayPath);
                continue;
            }
            if (readMarker(dayPath) == signature) {
                ++report.daysReused;
                continue;
            }
            QDir(dayPath).removeRecursively(); // ours, made with other options
        }
        // The marker goes first so that a run cut short is regenerated next time.
        if (!QDir().mkpath(dayPath) || !writeBytes(marker, QByteArray("incomplete\n"))) {
            report.error = QStringLiteral("cannot write %1").arg(dayPath);
            return report;
        }
        const QList<PlannedFile> plan = planDay(o, day);
        QList<PlannedFile> pictures;
        for (const PlannedFile &f : plan) {
            QDir(dayPath).mkpath(f.folder);
            if (f.video) {
                const QString ext = f.name.mid(f.name.lastIndexOf(QLatin1Char('.')) + 1);
                if (!clips.contains(ext))
                    clips.insert(ext, makeClip(ext, ffmpeg, tmp, o.videoSlices));
                Clip &clip = clips[ext];
                report.realVideo = report.realVideo || clip.real;
                if (!writeVideo(dayPath + QLatin1Char('/') + f.folder + QLatin1Char('/') + f.name,
                                clip, ext, o.videoBytes, o.videoClock)) {
                    report.error = QStringLiteral("cannot write %1").arg(f.name);
                    return report;
                }
            } else {
                pictures << f;
            }
        }
        std::atomic<bool> failed{false};
        QtConcurrent::blockingMap(pictures, [&](const PlannedFile &f) {
            const QByteArray jpeg = renderPicture(f.stamp, f.name, o.pictureBytes);
            if (!writeBytes(dayPath + QLatin1Char('/') + f.folder + QLatin1Char('/') + f.name,
                            jpeg))
                failed = true;
        });
        if (failed) {
            report.error = QStringLiteral("cannot write the pictures of %1").arg(dayName);
            return report;
        }
        if (!writeBytes(marker, signature.toUtf8() + '\n')) {
            report.error = QStringLiteral("cannot write %1").arg(marker);
            return report;
        }
        ++report.daysWritten;
    }
    return report;
}

} // namespace camsim
