// Activity: event recall and precision beside ffmpeg's scene detection on made days of
// pictures with known events, and the time to score a day beside ffmpeg and the thumbnails.
//
//   bench_activity [--days N] [--pictures N] [--threads N] [--dir FOLDER] [--keep]
//
// Each day is a textured still scene with sensor noise, a slow brightness drift, a camera clock
// in the corner, a passing cloud that darkens the whole picture for a few pictures, and events:
// an object of person size that enters and moves for 2 to 5 pictures, then leaves.
#include "media/activity.h"
#include "media/thumbnailloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{

constexpr int kW = 1920;
constexpr int kH = 1080;

struct Truth {
    int first; // the object is in pictures first..last; the picture after it shows it gone
    int last;
};

struct Day {
    QString dir;
    QStringList files; // time order
    QVector<Truth> events;
    QVector<int> cloudy; // pictures under the cloud
};

QImage scene(quint32 seed)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient ground(0, 0, 0, kH);
    ground.setColorAt(0, QColor(170, 190, 210));
    ground.setColorAt(0.45, QColor(150, 160, 150));
    ground.setColorAt(1, QColor(90, 100, 80));
    p.fillRect(img.rect(), ground);
    QRandomGenerator rng(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) { // bushes, stones, a fence: texture at every scale
        p.setBrush(QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(120), 40 + rng.bounded(180)));
        const int w = 8 + rng.bounded(220);
        const int h = 8 + rng.bounded(160);
        if (rng.bounded(2))
            p.drawRect(rng.bounded(kW), 300 + rng.bounded(kH - 300), w, h);
        else
            p.drawEllipse(rng.bounded(kW), 300 + rng.bounded(kH - 300), w, h);
    }
    p.end();
    return img;
}

// An object of person size with texture of its own (clothes), at x.
void drawPerson(QImage &img, int x, int y, quint32 seed)
{
    QPainter p(&img);
    QRandomGenerator rng(seed);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(rng.bounded(360), 160, 60 + rng.bounded(120)));
    p.drawRect(x, y + 70, 110, 200); // body
    p.setBrush(QColor(60 + rng.bounded(60), 50, 40));
    p.drawRect(x + 15, y + 270, 35, 140); // legs
    p.drawRect(x + 60, y + 270, 35, 140);
    p.setBrush(QColor(220, 180, 150));
    p.drawEllipse(x + 30, y, 50, 65); // head
}

// Brightness drift, cloud gain and sensor noise on every pixel.
void expose(QImage &img, double gain, quint32 seed)
{
    quint32 s = seed * 2654435761u + 1;
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const int n = int(s & 15) + int((s >> 4) & 15) - 15; // about +-15, peaked at 0
            auto ch = [&](int v) { return std::clamp(int(v * gain) + n, 0, 255); };
            const QRgb c = line[x];
            line[x] = qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
        }
    }
}

QString pictureName(int index)
{
    const int t = 6 * 3600 + index * 120; // every two minutes from 06:00
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("A260510") + two(t / 3600) + two(t / 60 % 60) + two(t % 60) +
           QStringLiteral("00.jpg");
}

Day makeDay(const QString &dir, int dayIndex, int pictures, int events)
{
    Day day;
    day.dir = dir;
    QDir().mkpath(dir);
    QRandomGenerator rng(1000 + dayIndex);
    // Events spread over the day, a free gap between them; clouds in the gaps.
    const int slot = pictures / events;
    QVector<int> personAt(pictures, -1); // event number per picture
    QVector<int> personStep(pictures, 0);
    for (int e = 0; e < events; ++e) {
        const int len = 2 + rng.bounded(4); // 2 to 5 pictures
        const int first = e * slot + 2 + rng.bounded(std::max(1, slot - len - 6));
        day.events.append({first, first + len - 1});
        for (int i = first; i < first + len; ++i) {
            personAt[i] = e;
            personStep[i] = i - first;
        }
    }
    QVector<double> cloud(pictures, 1.0);
    for (int e = 0; e + 1 < events; e += 4) { // a cloud every fourth gap
        const int start = day.events[e].last + 2;
        const int len = 2 + rng.bounded(3);
        for (int i = start; i < std::min(start + len, day.events[e + 1].first - 1); ++i) {
            cloud[i] = 0.55;
            day.cloudy.append(i);
        }
    }
    const QImage base = scene(77 + dayIndex);
    QVector<int> indices(pictures);
    std::iota(indices.begin(), indices.end(), 0);
    for (int i = 0; i < pictures; ++i)
        day.files << QDir(dir).filePath(pictureName(i));
    QtConcurrent::blockingMap(indices, [&](int i) {
        QImage img = base;
        if (personAt[i] >= 0) {
            const int e = personAt[i];
            const int x0 = 200 + (e * 379) % 1200;
            drawPerson(img, x0 + personStep[i] * 140, 480 + (e * 53) % 120, quint32(e));
        }
        {
            QPainter p(&img); // the camera's clock
            p.setPen(Qt::white);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
            p.drawText(30, 50,
                       QStringLiteral("2026-05-10 ") + pictureName(i)
                                                           .mid(7, 6)
                                                           .insert(4, QLatin1Char(':'))
                                                           .insert(2, QLatin1Char(':')));
        }
        const double drift = 0.85 + 0.25 * std::sin(double(i) / pictures * 3.14159);
        expose(img, drift * cloud[i], quint32(dayIndex * 100000 + i));
        img.save(day.files[i], "JPG", 85);
    });
    return day;
}

struct Quality {
    int matchedTruth = 0;
    int truth = 0;
    int detected = 0;
    int trueDetections = 0;
    int cloudEvents = 0; // detections that touch a cloudy picture and no true event
};

Quality judge(const QVector<activity::Event> &found, const Day &day)
{
    Quality q;
    q.truth = int(day.events.size());
    q.detected = int(found.size());
    auto overlaps = [](const activity::Event &f, const Truth &t) {
        return f.first <= t.last + 1 && f.last >= t.first; // the picture after shows it leave
    };
    for (const Truth &t : day.events)
        for (const activity::Event &f : found)
            if (overlaps(f, t)) {
                ++q.matchedTruth;
                break;
            }
    for (const activity::Event &f : found) {
        bool real = false;
        for (const Truth &t : day.events)
            real = real || overlaps(f, t);
        q.trueDetections += real ? 1 : 0;
        if (!real)
            for (int c : day.cloudy)
                if (c >= f.first && c <= f.last + 1) {
                    ++q.cloudEvents;
                    break;
                }
    }
    return q;
}

void add(Quality &sum, const Quality &q)
{
    sum.matchedTruth += q.matchedTruth;
    sum.truth += q.truth;
    sum.detected += q.detected;
    sum.trueDetections += q.trueDetections;
    sum.cloudEvents += q.cloudEvents;
}

void print(const char *who, const Quality &q)
{
    std::printf("%-34s recall %.3f (%d/%d)  precision %.3f (%d/%d)  cloud/drift events %d\n", who,
                q.truth ? double(q.matchedTruth) / q.truth : 0.0, q.matchedTruth, q.truth,
                q.detected ? double(q.trueDetections) / q.detected : 0.0, q.trueDetections,
                q.detected, q.cloudEvents);
}

// ffmpeg's scene score of every picture (the first is 0).
QVector<double> ffmpegScenes(const Day &day, double *seconds)
{
    QProcess ff;
    QElapsedTimer t;
    t.start();
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
              QStringLiteral("-framerate"), QStringLiteral("1"), QStringLiteral("-pattern_type"),
              QStringLiteral("glob"), QStringLiteral("-i"), QDir(day.dir).filePath("*.jpg"),
              QStringLiteral("-vf"), QStringLiteral("select='gte(scene,0)',metadata=print:file=-"),
              QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"),
              QStringLiteral("-")});
    ff.waitForFinished(-1);
    *seconds = t.elapsed() / 1000.0;
    QVector<double> scores(day.files.size(), 0.0);
    const QString out = QString::fromUtf8(ff.readAllStandardOutput());
    static const QRegularExpression frame(QStringLiteral("pts:(\\d+)"));
    static const QRegularExpression score(QStringLiteral("lavfi.scene_score=([0-9.]+)"));
    int at = -1;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (const auto m = frame.match(line); m.hasMatch())
            at = m.captured(1).toInt();
        else if (const auto s = score.match(line); s.hasMatch() && at >= 0 && at < scores.size())
            scores[at] = s.captured(1).toDouble();
    }
    return scores;
}

double ffmpegSelectSeconds(const Day &day, double threshold)
{
    QProcess ff;
    QElapsedTimer t;
    t.start();
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
              QStringLiteral("-framerate"), QStringLiteral("1"), QStringLiteral("-pattern_type"),
              QStringLiteral("glob"), QStringLiteral("-i"), QDir(day.dir).filePath("*.jpg"),
              QStringLiteral("-vf"), QStringLiteral("select='gt(scene,%1)'").arg(threshold),
              QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"),
              QStringLiteral("-")});
    ff.waitForFinished(-1);
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts for the camera clock; no display needed (as the program's own --activity).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{"days", "days of pictures", "N", "2"},
         {"pictures", "pictures per day", "N", "240"},
         {"threads", "decoding threads", "N", QString::number(QThread::idealThreadCount())},
         {"dir", "folder for the pictures (kept)", "FOLDER"},
         {"sensitivity", "1 to 10", "N", QString::number(activity::kDefaultSensitivity)}});
    parser.process(app);
    const int days = parser.value("days").toInt();
    const int pictures = parser.value("pictures").toInt();
    const int threads = parser.value("threads").toInt();
    const double threshold = activity::thresholdFor(parser.value("sensitivity").toInt());
    QTemporaryDir temp;
    const QString root = parser.isSet("dir") ? parser.value("dir") : temp.path();

    std::printf("making %d days of %d pictures %dx%d with 8 events each...\n", days, pictures, kW,
                kH);
    std::fflush(stdout);
    QVector<Day> made;
    for (int d = 0; d < days; ++d)
        made.append(makeDay(QDir(root).filePath(QStringLiteral("day%1").arg(d)), d, pictures, 8));

    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    Quality ours;
    const QVector<double> ffThresholds{0.001, 0.002, 0.005, 0.01, 0.05, 0.1, 0.3};
    QVector<Quality> ff(ffThresholds.size());
    double oursSeconds = 0, oursOneSeconds = 0, ffSeconds = 0, ffSelectSeconds = 0,
           thumbSeconds = 0, thumbOneSeconds = 0;
    QThreadPool one;
    one.setMaxThreadCount(1);
    double worstQuiet = 0, lowestEvent = 1;
    for (const Day &day : made) {
        QVector<activity::Item> items = activity::itemsFor(day.files);
        QElapsedTimer t;
        t.start();
        activity::scoreItems(items, &pool);
        oursSeconds += t.elapsed() / 1000.0;
        QVector<double> scores;
        for (const activity::Item &item : items)
            scores << item.score;
        add(ours, judge(activity::findEvents(scores, threshold), day));
        for (int i = 1; i < scores.size(); ++i) {
            bool near = false;
            for (const Truth &e : day.events)
                near = near || (i >= e.first && i <= e.last + 1);
            if (near)
                lowestEvent = std::min(lowestEvent, scores[i]);
            else
                worstQuiet = std::max(worstQuiet, scores[i]);
        }

        double seconds = 0;
        const QVector<double> scenes = ffmpegScenes(day, &seconds);
        ffSeconds += seconds;
        for (int k = 0; k < ffThresholds.size(); ++k)
            add(ff[k], judge(activity::findEvents(scenes, ffThresholds[k]), day));
        ffSelectSeconds += ffmpegSelectSeconds(day, 0.3);

        t.restart();
        QtConcurrent::blockingMap(
            &pool, day.files, [](const QString &path) { decodeThumbnail(path, QSize(120, 100)); });
        thumbSeconds += t.elapsed() / 1000.0;

        QVector<activity::Item> again = activity::itemsFor(day.files);
        t.restart();
        activity::scoreItems(again, &one);
        oursOneSeconds += t.elapsed() / 1000.0;
        t.restart();
        QtConcurrent::blockingMap(
            &one, day.files, [](const QString &path) { decodeThumbnail(path, QSize(120, 100)); });
        thumbOneSeconds += t.elapsed() / 1000.0;
    }
    std::printf("\nevents over %d days (%d events), sensitivity %s (threshold %.2f)\n", days,
                ours.truth, qPrintable(parser.value("sensitivity")), threshold);
    print("ours", ours);
    std::printf("  lowest score in or after an event %.3f, highest elsewhere %.3f\n", lowestEvent,
                worstQuiet);
    for (int k = 0; k < ffThresholds.size(); ++k)
        print(qPrintable(QStringLiteral("ffmpeg select='gt(scene,%1)'").arg(ffThresholds[k])),
              ff[k]);
    const int total = days * pictures;
    std::printf("\nspeed, %d pictures %dx%d, %d threads\n", total, kW, kH, threads);
    std::printf("%-34s %7.3f s  %8.0f pictures/s\n", "ours (1/8 DCT, luminance)", oursSeconds,
                total / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.1f x ours)\n", "ffmpeg select='gt(scene,0.3)'",
                ffSelectSeconds, total / ffSelectSeconds, ffSelectSeconds / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.1f x ours)\n", "ffmpeg scene scores printed",
                ffSeconds, total / ffSeconds, ffSeconds / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.2f x ours)\n", "gallery thumbnails 120x100",
                thumbSeconds, total / thumbSeconds, thumbSeconds / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (ffmpeg %.1f x, thumbnails %.2f x)\n",
                "ours, 1 thread", oursOneSeconds, total / oursOneSeconds,
                ffSelectSeconds / oursOneSeconds, thumbOneSeconds / oursOneSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s\n", "gallery thumbnails, 1 thread",
                thumbOneSeconds, total / thumbOneSeconds);
    std::printf("(ffmpeg decoded and scored on one core here: 99 %% CPU under /usr/bin/time)\n");
    return 0;
}
