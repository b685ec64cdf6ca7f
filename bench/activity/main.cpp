// Activity: event recall and precision per kind of day beside ffmpeg's scene detection, on made
// days of pictures with known events, and the time to score them beside ffmpeg and the
// thumbnails.
//
//   bench_activity [--pictures N] [--seed N] [--vary] [--sizes 640x480,1920x1080]
//                  [--kinds cloud,shadow,...] [--threads N] [--sensitivity N] [--sweep]
//                  [--dir FOLDER [--reuse]]
//
// Every day is a textured still scene with sensor noise and the camera's clock in a corner, in
// which objects of person size enter, move for 2 to 5 pictures and leave. Each kind of day adds
// one phenomenon (the table below); a day is made from its seed alone, so --seed gives other
// days of the same kinds, and --vary draws the phenomena's strengths from wider ranges than
// the defaults.
#include "media/activity.h"
#include "media/thumbnailloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
#include <cstdlib>
#include <map>
#include <numeric>

namespace
{

enum class Phenomenon {
    None,
    Cloud,     // additive and multiplicative, darker and brighter, with clipping
    Shadow,    // a soft shadow sweeping across part of the picture
    Exposure,  // the camera's exposure steps and stays
    Infrared,  // the camera switches to infrared: grey, other brightness per material
    Clock,     // a large clock with seconds, changing every picture
    Jpeg,      // the compression's quality changes from picture to picture
    Small,     // objects a twentieth of the picture's width
    Short,     // events of two pictures
    Stops,     // an object arrives, stands still for a while and leaves
    Unreadable // pictures cut short, and the picture size changes during the day
};

struct KindRow {
    const char *name;
    Phenomenon what;
    int noise; // sensor noise, +- grey levels
};

// The kinds of day.
const KindRow kKinds[] = {
    {"plain", Phenomenon::None, 6},        {"noise-low", Phenomenon::None, 2},
    {"noise-high", Phenomenon::None, 20},  {"noise-extreme", Phenomenon::None, 36},
    {"cloud", Phenomenon::Cloud, 8},       {"shadow", Phenomenon::Shadow, 8},
    {"exposure", Phenomenon::Exposure, 8}, {"infrared", Phenomenon::Infrared, 8},
    {"clock", Phenomenon::Clock, 8},       {"jpeg-quality", Phenomenon::Jpeg, 8},
    {"small", Phenomenon::Small, 8},       {"short", Phenomenon::Short, 8},
    {"stops", Phenomenon::Stops, 8},       {"unreadable", Phenomenon::Unreadable, 8},
};

struct Truth {
    int first; // the object changes in pictures first..last; the picture after may show it gone
    int last;
};

struct Person {
    double x = 0, y = 0; // top left, share of the picture
    double w = 0, h = 0; // share of the picture's width and height
    quint32 look = 0;
};

struct Shot {
    QSize size;
    QVector<Person> people;
    double gain = 1, offset = 0; // the light over the whole picture
    double shadowEdge = -1;      // the shadow covers x < edge (share), -1: none
    double shadowTop = 0, shadowDepth = 0;
    double penumbra = 0.1; // the shadow's soft edge, share of the width
    double gamma = 1;      // the camera's tone curve
    bool infrared = false;
    int quality = 85;
    bool cut = false; // the file ends half way
};

struct Day {
    QString kind;
    QString dir;
    QSize size;
    QStringList files; // time order
    QVector<Truth> events;
    QVector<int> cut; // pictures cut short
};

QImage scene(QSize size, quint32 seed)
{
    const int w = size.width(), h = size.height();
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient ground(0, 0, 0, h);
    QRandomGenerator rng(seed);
    ground.setColorAt(0, QColor(150 + rng.bounded(60), 170 + rng.bounded(40), 210));
    ground.setColorAt(0.4, QColor(130 + rng.bounded(40), 150, 130 + rng.bounded(40)));
    ground.setColorAt(1, QColor(70 + rng.bounded(40), 90, 60 + rng.bounded(40)));
    p.fillRect(img.rect(), ground);
    p.setPen(Qt::NoPen);
    const double s = w / 1920.0;
    for (int i = 0; i < 400; ++i) { // bushes, stones, a fence: texture at every scale
        p.setBrush(QColor::fromHsv(rng.bounded(360), 30 + rng.bounded(150), 30 + rng.bounded(200)));
        const int bw = int((8 + rng.bounded(220)) * s) + 2;
        const int bh = int((8 + rng.bounded(160)) * s) + 2;
        const int x = rng.bounded(w), y = h * 3 / 10 + rng.bounded(h * 7 / 10);
        if (rng.bounded(2))
            p.drawRect(x, y, bw, bh);
        else
            p.drawEllipse(x, y, bw, bh);
    }
    // A house front with windows: straight edges and plain walls.
    p.setBrush(QColor(200, 190, 170));
    const QRect house(int(w * (0.55 + rng.bounded(30) / 100.0)), int(h * 0.15), w / 4, h / 3);
    p.drawRect(house);
    p.setBrush(QColor(60, 70, 90));
    for (int k = 0; k < 6; ++k)
        p.drawRect(house.x() + house.width() * (k % 3) / 3 + house.width() / 12,
                   house.y() + house.height() * (k / 3) / 2 + house.height() / 10,
                   house.width() / 6, house.height() / 4);
    p.end();
    return img;
}

// An object of person size with clothes of its own.
void drawPerson(QImage &img, const Person &person)
{
    const int w = img.width(), h = img.height();
    const QRectF r(person.x * w, person.y * h, person.w * w, person.h * h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(person.look);
    p.setPen(Qt::NoPen);
    const QColor shirt =
        QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(200), 30 + rng.bounded(220));
    const QColor trousers =
        QColor::fromHsv(rng.bounded(360), rng.bounded(120), 20 + rng.bounded(120));
    p.setBrush(QColor(200 + rng.bounded(40), 150 + rng.bounded(50), 120 + rng.bounded(50)));
    p.drawEllipse(QRectF(r.x() + r.width() * 0.25, r.y(), r.width() * 0.5, r.height() * 0.15));
    p.setBrush(shirt);
    p.drawRect(QRectF(r.x(), r.y() + r.height() * 0.15, r.width(), r.height() * 0.42));
    p.setBrush(trousers);
    p.drawRect(QRectF(r.x() + r.width() * 0.08, r.y() + r.height() * 0.57, r.width() * 0.36,
                      r.height() * 0.43));
    p.drawRect(QRectF(r.x() + r.width() * 0.56, r.y() + r.height() * 0.57, r.width() * 0.36,
                      r.height() * 0.43));
}

QString pictureName(int index, int every)
{
    const int t = 6 * 3600 + index * every;
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("A260510") + two(t / 3600) + two(t / 60 % 60) + two(t % 60) +
           QStringLiteral("00.jpg");
}

// The light, the sensor's noise and the camera's processing on every pixel.
void expose(QImage &img, const Shot &shot, int noise, quint32 seed)
{
    quint32 s = seed * 2654435761u + 1;
    const int w = img.width();
    int curve[256];
    for (int v = 0; v < 256; ++v)
        curve[v] = int(std::lround(255 * std::pow(v / 255.0, shot.gamma)));
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // about +-noise, peaked at 0
            const int n = noise ? int((s & 255) + ((s >> 8) & 255)) * noise / 255 - noise : 0;
            double light = shot.gain;
            if (shot.shadowEdge >= 0) { // all its edges equally soft
                const double d = (shot.shadowEdge - double(x) / w) / shot.penumbra;
                const double e = (double(y) / img.height() - shot.shadowTop) / shot.penumbra;
                light *= 1.0 - shot.shadowDepth * std::clamp(d + 0.5, 0.0, 1.0) *
                                   std::clamp(e + 0.5, 0.0, 1.0);
            }
            const QRgb c = line[x];
            int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (shot.infrared) // foliage bright, sky dark, colour gone
                r = g = b = std::clamp(int(0.25 * r + 0.85 * g - 0.25 * b + 25), 0, 255);
            auto ch = [&](int v) {
                return curve[std::clamp(int(v * light + shot.offset) + n, 0, 255)];
            };
            line[x] = qRgb(ch(r), ch(g), ch(b));
        }
    }
}

double uniform(QRandomGenerator &rng, double lo, double hi)
{
    return lo + (hi - lo) * rng.generateDouble();
}

// A person entering at a random place and walking for `steps` pictures.
QVector<Person> walk(QRandomGenerator &rng, const KindRow &kind, QSize size, int steps, bool vary)
{
    Person p;
    const double aspect = double(size.width()) / size.height();
    if (kind.what == Phenomenon::Small) {
        p.w = vary ? uniform(rng, 1 / 28.0, 1 / 16.0) : 1 / 20.0;
        p.h = std::min(0.5, p.w * aspect * 2.4);
    } else {
        p.h = uniform(rng, 0.25, 0.42);
        p.w = p.h / aspect / 2.6;
    }
    p.y = uniform(rng, 0.3, 0.98 - p.h);
    const bool right = rng.bounded(2);
    p.x = right ? uniform(rng, 0.0, 0.3) : uniform(rng, 0.5, 0.9);
    p.look = rng.generate();
    QVector<Person> path;
    for (int i = 0; i < steps; ++i) {
        path.append(p);
        p.x += (right ? 1 : -1) * p.w * uniform(rng, 0.5, 1.6);
        p.y = std::clamp(p.y + uniform(rng, -0.03, 0.03), 0.3, 0.98 - p.h);
    }
    return path;
}

Day makeDay(const QString &dir, const KindRow &kind, QSize size, quint32 seed, int pictures,
            bool vary, bool reuse)
{
    Day day;
    day.kind = QString::fromLatin1(kind.name);
    day.dir = dir;
    day.size = size;
    QDir().mkpath(dir);
    QRandomGenerator rng(seed);
    QVector<Shot> shots(pictures);
    for (Shot &s : shots)
        s.size = size;
    // Events spread over the day with quiet pictures between them.
    const int eventCount = std::max(1, pictures / 12);
    const int slot = (pictures - 2) / eventCount;
    for (int e = 0; e < eventCount; ++e) {
        const int base = 2 + e * slot;
        if (kind.what == Phenomenon::Stops) {
            const int stay = 3 + rng.bounded(5);
            const int first = base + rng.bounded(std::max(1, slot - stay - 5));
            QVector<Person> path = walk(rng, kind, size, 2, vary);
            for (int k = 0; k < 2 + stay; ++k)
                shots[first + k].people.append(path[std::min(k, 1)]);
            day.events.append({first, first + 1});                   // arrives
            day.events.append({first + 1 + stay, first + 1 + stay}); // leaves after this one
            continue;
        }
        const int len = kind.what == Phenomenon::Short ? 2 : 2 + rng.bounded(4);
        const int first = base + rng.bounded(std::max(1, slot - len - 3));
        const QVector<Person> path = walk(rng, kind, size, len, vary);
        for (int k = 0; k < len; ++k)
            shots[first + k].people.append(path[k]);
        day.events.append({first, first + len - 1});
    }
    // The day's slow light.
    const double phase = uniform(rng, 0, 6.28);
    for (int i = 0; i < pictures; ++i)
        shots[i].gain = 0.9 + 0.12 * std::sin(phase + double(i) / pictures * 3.14159);
    switch (kind.what) {
    case Phenomenon::Cloud:
        // Clouds darken or brighten, by gain and offset, the whole picture or a part of it
        // behind a wide soft edge; dark and bright parts clip.
        for (int c = 0; c < std::max(2, pictures / 8); ++c) {
            const int start = rng.bounded(pictures - 4);
            const int len = 1 + rng.bounded(4);
            const bool darker = rng.bounded(3) != 0;
            const double gain = darker ? uniform(rng, vary ? 0.25 : 0.35, 0.8)
                                       : uniform(rng, 1.2, vary ? 2.0 : 1.7);
            const double offset = uniform(rng, vary ? -70 : -50, vary ? 70 : 50);
            const bool part = rng.bounded(2);
            const double edge = uniform(rng, 0.3, 0.8), soft = uniform(rng, 0.2, 0.5);
            for (int i = start; i < start + len; ++i) {
                if (part) {
                    shots[i].shadowEdge = edge;
                    shots[i].penumbra = soft;
                    shots[i].shadowDepth = 1 - gain;
                } else {
                    shots[i].gain *= gain;
                }
                shots[i].offset += offset;
            }
        }
        break;
    case Phenomenon::Shadow:
        // A house's or a tree's shadow sweeps across the lower part, a step each picture.
        for (int sweep = 0; sweep < 3; ++sweep) {
            const int steps = vary ? 5 + rng.bounded(10) : 6 + rng.bounded(6);
            const int start = rng.bounded(std::max(1, pictures - steps));
            const double top = uniform(rng, 0.2, 0.6);
            const double depth = uniform(rng, vary ? 0.25 : 0.35, vary ? 0.8 : 0.65);
            const double soft = vary ? uniform(rng, 0.015, 0.12) : uniform(rng, 0.03, 0.08);
            for (int k = 0; k < steps; ++k) {
                Shot &s = shots[start + k];
                s.shadowEdge = -0.05 + 1.1 * (k + 1) / steps;
                s.shadowTop = top;
                s.shadowDepth = depth;
                s.penumbra = soft;
            }
        }
        break;
    case Phenomenon::Exposure: {
        // The exposure steps (gain and tone curve) and stays until the next step.
        double level = 1, gamma = 1;
        for (int i = 0; i < pictures; ++i) {
            if (rng.bounded(pictures) < 6) {
                level = uniform(rng, vary ? 0.5 : 0.6, vary ? 1.8 : 1.5);
                gamma = uniform(rng, vary ? 0.7 : 0.8, vary ? 1.4 : 1.25);
            }
            shots[i].gain *= level;
            shots[i].gamma = gamma;
            shots[i].offset += (level - 1) * 20;
        }
        break;
    }
    case Phenomenon::Infrared: {
        // Dusk: the camera switches to infrared, and back at dawn.
        const int on = pictures / 4 + rng.bounded(pictures / 4);
        const int off = on + pictures / 4 + rng.bounded(pictures / 4);
        for (int i = on; i < off; ++i) {
            shots[i].infrared = true;
            shots[i].gain *= uniform(rng, 1.05, 1.15);
        }
        break;
    }
    case Phenomenon::Jpeg:
        for (Shot &s : shots)
            s.quality = vary ? 8 + rng.bounded(90) : 15 + rng.bounded(81);
        break;
    case Phenomenon::Unreadable: {
        for (int c = 0; c < 3; ++c)
            shots[2 + rng.bounded(pictures - 2)].cut = true;
        const int from = pictures / 2 + rng.bounded(pictures / 3);
        for (int i = from; i < pictures; ++i)
            shots[i].size = size.width() > 1000 ? QSize(1280, 720) : QSize(800, 600);
        break;
    }
    default:
        break;
    }
    for (int i = 0; i < pictures; ++i)
        if (shots[i].cut)
            day.cut.append(i);
    const QImage base = scene(size, rng.generate());
    const int every = 120;
    const quint32 noiseSeed = rng.generate();
    for (int i = 0; i < pictures; ++i)
        day.files << QDir(dir).filePath(pictureName(i, every));
    QVector<int> indices(pictures);
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&](int i) {
        if (reuse && QFileInfo::exists(day.files[i]))
            return; // made by an earlier run of the same seed
        const Shot &s = shots[i];
        QImage img = base;
        for (const Person &p : s.people)
            drawPerson(img, p);
        int noise = kind.noise + (s.infrared ? 6 : 0);
        expose(img, s, noise, noiseSeed + quint32(i));
        if (s.size != img.size())
            img = img.scaled(s.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        {
            QPainter p(&img); // the camera's clock, seconds and all
            const int t = 6 * 3600 + i * every + (i * 7) % 60;
            const QString clock = QStringLiteral("2026-05-10 %1:%2:%3")
                                      .arg(t / 3600, 2, 10, QLatin1Char('0'))
                                      .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(t % 60, 2, 10, QLatin1Char('0'));
            const bool large = kind.what == Phenomenon::Clock;
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(std::max(10, img.height() / (large ? 14 : 40)));
            p.setFont(font);
            const QRect box = p.fontMetrics().boundingRect(clock).adjusted(-4, -2, 4, 2);
            const QPoint at = large ? QPoint(img.width() - box.width() - 10, img.height() - 12)
                                    : QPoint(10, box.height());
            if (large)
                p.fillRect(box.translated(at), QColor(0, 0, 0, 140));
            p.setPen(Qt::white);
            p.drawText(at, clock);
        }
        img.save(day.files[i], "JPG", s.quality);
        if (s.cut) {
            QFile f(day.files[i]);
            f.resize(f.size() / 2);
        }
    });
    return day;
}

struct Quality {
    int matchedTruth = 0;
    int truth = 0;
    int detected = 0;
    int trueDetections = 0;
    double recall() const { return truth ? double(matchedTruth) / truth : 1.0; }
    double precision() const { return detected ? double(trueDetections) / detected : 1.0; }
    void add(const Quality &q)
    {
        matchedTruth += q.matchedTruth;
        truth += q.truth;
        detected += q.detected;
        trueDetections += q.trueDetections;
    }
};

// Whether a found event is this true one.
bool overlaps(const activity::Event &f, const Truth &t, const Day &day)
{
    // The picture after shows it leave; after a picture cut short, the next one.
    int after = t.last + 1;
    while (day.cut.contains(after))
        ++after;
    return f.first <= after && f.last >= t.first;
}

Quality judge(const QVector<activity::Event> &found, const Day &day)
{
    Quality q;
    q.truth = int(day.events.size());
    q.detected = int(found.size());
    for (const Truth &t : day.events)
        for (const activity::Event &f : found)
            if (overlaps(f, t, day)) {
                ++q.matchedTruth;
                break;
            }
    for (const activity::Event &f : found) {
        bool real = false;
        for (const Truth &t : day.events)
            real = real || overlaps(f, t, day);
        q.trueDetections += real ? 1 : 0;
    }
    return q;
}

QString figures(const Quality &q)
{
    return QStringLiteral("%1 %2 (%3/%4, %5/%6)")
        .arg(q.recall(), 5, 'f', 2)
        .arg(q.precision(), 5, 'f', 2)
        .arg(q.matchedTruth)
        .arg(q.truth)
        .arg(q.trueDetections)
        .arg(q.detected);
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
    // Fonts for the camera's clock; no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{"pictures", "pictures per day", "N", "60"},
         {"seed", "seed of the days", "N", "1"},
         {"vary", "phenomena's strengths from wider ranges"},
         {"sizes", "picture sizes", "LIST", "640x480,1920x1080"},
         {"kinds", "kinds of day (default all)", "LIST"},
         {"threads", "decoding threads", "N", QString::number(QThread::idealThreadCount())},
         {"dir", "folder for the pictures (kept)", "FOLDER"},
         {"sweep", "figures for every sensitivity"},
         {"explain", "name every false and every missed event"},
         {"reuse", "keep the pictures an earlier run of the same options left in --dir"},
         {"no-speed", "leave out the single-thread and thumbnail timings"},
         {"sensitivity", "1 to 10", "N", QString::number(activity::kDefaultSensitivity)}});
    parser.process(app);
    const int pictures = std::max(24, parser.value("pictures").toInt());
    const quint32 seed = parser.value("seed").toUInt();
    const bool vary = parser.isSet("vary");
    const int threads = parser.value("threads").toInt();
    const int sensitivity = parser.value("sensitivity").toInt();
    QTemporaryDir temp;
    const QString root = parser.isSet("dir") ? parser.value("dir") : temp.path();
    QVector<QSize> sizes;
    for (const QString &s : parser.value("sizes").split(QLatin1Char(','))) {
        const QStringList wh = s.split(QLatin1Char('x'));
        if (wh.size() == 2)
            sizes.append(QSize(wh[0].toInt(), wh[1].toInt()));
    }
    const QStringList onlyKinds =
        parser.isSet("kinds") ? parser.value("kinds").split(QLatin1Char(',')) : QStringList();

    std::printf("making days of %d pictures, seed %u%s...\n", pictures, seed,
                vary ? ", varied strengths" : "");
    std::fflush(stdout);
    QVector<Day> made;
    int k = 0;
    for (const KindRow &kind : kKinds) {
        ++k;
        if (!onlyKinds.isEmpty() && !onlyKinds.contains(QLatin1String(kind.name)))
            continue;
        for (const QSize size : sizes)
            made.append(makeDay(QDir(root).filePath(QStringLiteral("%1-%2x%3")
                                                        .arg(QLatin1String(kind.name))
                                                        .arg(size.width())
                                                        .arg(size.height())),
                                kind, size, seed * 7919u + quint32(k * 131 + size.width()),
                                pictures, vary, parser.isSet("reuse")));
    }

    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QThreadPool one;
    one.setMaxThreadCount(1);
    const QVector<double> ffThresholds{0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.3};
    double oursSeconds = 0, oursOneSeconds = 0, ffSeconds = 0, ffSelectSeconds = 0,
           thumbSeconds = 0, thumbOneSeconds = 0;
    int total = 0;
    QVector<QVector<double>> ourScores, ffScores;
    for (const Day &day : made) {
        QVector<activity::Item> items = activity::itemsFor(day.files);
        QElapsedTimer t;
        t.start();
        activity::scoreItems(items, &pool);
        oursSeconds += t.elapsed() / 1000.0;
        total += int(items.size());
        QVector<double> scores;
        for (const activity::Item &item : items)
            scores << std::max(0.0, item.score);
        ourScores.append(scores);

        double seconds = 0;
        ffScores.append(ffmpegScenes(day, &seconds));
        ffSeconds += seconds;
        ffSelectSeconds += ffmpegSelectSeconds(day, 0.3);
        if (parser.isSet("no-speed"))
            continue;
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

    // Per kind and overall, at a threshold of ours and of ffmpeg.
    auto table = [&](const QVector<QVector<double>> &scores, double threshold,
                     std::map<QString, Quality> *perKind) {
        Quality all;
        for (int d = 0; d < made.size(); ++d) {
            const Quality q = judge(activity::findEvents(scores[d], threshold), made[d]);
            all.add(q);
            if (perKind)
                (*perKind)[made[d].kind].add(q);
        }
        return all;
    };
    const double threshold = activity::thresholdFor(sensitivity);
    std::map<QString, Quality> ours;
    const Quality oursAll = table(ourScores, threshold, &ours);
    // ffmpeg at its best threshold overall (by the lesser of recall and precision).
    double ffBest = ffThresholds.front();
    double ffBestFigure = -1;
    for (double t : ffThresholds) {
        const Quality q = table(ffScores, t, nullptr);
        if (std::min(q.recall(), q.precision()) > ffBestFigure) {
            ffBestFigure = std::min(q.recall(), q.precision());
            ffBest = t;
        }
    }
    std::map<QString, Quality> ff;
    const Quality ffAll = table(ffScores, ffBest, &ff);
    std::printf("\nevents per kind of day (%d days, sizes %s), sensitivity %d (threshold %.3f)\n",
                int(made.size()), qPrintable(parser.value("sizes")), sensitivity, threshold);
    std::printf("%-14s  %-30s  %s\n", "kind", "ours: recall precision",
                qPrintable(QStringLiteral("ffmpeg scene > %1: recall precision").arg(ffBest)));
    double worstRecall = 1, worstPrecision = 1;
    for (const KindRow &kind : kKinds) {
        const QString name = QString::fromLatin1(kind.name);
        if (!ours.count(name))
            continue;
        worstRecall = std::min(worstRecall, ours[name].recall());
        worstPrecision = std::min(worstPrecision, ours[name].precision());
        std::printf("%-14s  %-30s  %s\n", kind.name, qPrintable(figures(ours[name])),
                    qPrintable(figures(ff[name])));
    }
    std::printf("%-14s  %-30s  %s\n", "overall", qPrintable(figures(oursAll)),
                qPrintable(figures(ffAll)));
    std::printf("lowest of a kind: recall %.2f, precision %.2f\n", worstRecall, worstPrecision);
    {
        // How far apart the events and the rest lie on the score.
        std::vector<double> inEvents, elsewhere;
        for (int d = 0; d < made.size(); ++d) {
            const QVector<double> &sc = ourScores[d];
            std::vector<char> near(std::size_t(sc.size()), 0);
            for (const Truth &t : made[d].events) {
                double best = 0;
                for (int i = t.first; i < sc.size(); ++i) {
                    if (!overlaps({i, i}, t, made[d]))
                        break;
                    best = std::max(best, sc[i]);
                    near[std::size_t(i)] = 1;
                }
                inEvents.push_back(best);
            }
            for (int i = 1; i < sc.size(); ++i)
                if (!near[std::size_t(i)])
                    elsewhere.push_back(sc[i]);
        }
        std::sort(inEvents.begin(), inEvents.end());
        std::sort(elsewhere.begin(), elsewhere.end());
        auto at = [](const std::vector<double> &v, double q) {
            return v.empty() ? 0.0 : v[std::size_t(double(v.size() - 1) * q)];
        };
        std::printf("score of the events: lowest %.3f, 5 %% %.3f, median %.3f; elsewhere: 99 %% "
                    "%.3f, highest %.3f\n",
                    at(inEvents, 0), at(inEvents, 0.05), at(inEvents, 0.5), at(elsewhere, 0.99),
                    at(elsewhere, 1));
    }
    std::printf("ffmpeg over its thresholds (overall recall precision):");
    for (double t : ffThresholds) {
        const Quality q = table(ffScores, t, nullptr);
        std::printf("  %g: %.2f %.2f", t, q.recall(), q.precision());
    }
    std::printf("\n");
    if (parser.isSet("explain")) { // what went wrong, picture by picture
        for (int d = 0; d < made.size(); ++d) {
            const QVector<activity::Event> found = activity::findEvents(ourScores[d], threshold);
            for (const activity::Event &f : found) {
                bool real = false;
                for (const Truth &t : made[d].events)
                    real = real || overlaps(f, t, made[d]);
                if (!real)
                    std::printf("false  %s %d-%d max %.3f\n", qPrintable(made[d].dir), f.first,
                                f.last,
                                *std::max_element(ourScores[d].begin() + f.first,
                                                  ourScores[d].begin() + f.last + 1));
            }
            QString truths;
            for (const Truth &t : made[d].events)
                truths += QStringLiteral(" %1-%2").arg(t.first).arg(t.last);
            std::printf("day    %s truth%s\n", qPrintable(made[d].dir), qPrintable(truths));
            for (const Truth &t : made[d].events) {
                bool hit = false;
                for (const activity::Event &f : found)
                    hit = hit || overlaps(f, t, made[d]);
                if (!hit)
                    std::printf(
                        "missed %s %d-%d max %.3f\n", qPrintable(made[d].dir), t.first, t.last,
                        *std::max_element(ourScores[d].begin() + t.first,
                                          ourScores[d].begin() +
                                              std::min<int>(t.last + 2, ourScores[d].size())));
            }
        }
    }
    if (parser.isSet("sweep")) {
        std::printf("\nsensitivity  threshold  recall precision (overall)  lowest of a kind\n");
        for (int s = 1; s <= 10; ++s) {
            std::map<QString, Quality> per;
            const Quality q = table(ourScores, activity::thresholdFor(s), &per);
            double lr = 1, lp = 1;
            for (const auto &[name, kq] : per) {
                lr = std::min(lr, kq.recall());
                lp = std::min(lp, kq.precision());
            }
            std::printf("%11d  %9.3f  %6.2f %9.2f %16.2f %.2f\n", s, activity::thresholdFor(s),
                        q.recall(), q.precision(), lr, lp);
        }
    }

    std::printf("\nspeed, %d pictures, %d threads\n", total, threads);
    std::printf("%-34s %7.3f s  %8.0f pictures/s\n", "ours (1/8 DCT, luminance)", oursSeconds,
                total / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.1f x ours)\n", "ffmpeg select='gt(scene,0.3)'",
                ffSelectSeconds, total / ffSelectSeconds, ffSelectSeconds / oursSeconds);
    std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.1f x ours)\n", "ffmpeg scene scores printed",
                ffSeconds, total / ffSeconds, ffSeconds / oursSeconds);
    if (!parser.isSet("no-speed")) {
        std::printf("%-34s %7.3f s  %8.0f pictures/s  (%.2f x ours)\n",
                    "gallery thumbnails 120x100", thumbSeconds, total / thumbSeconds,
                    thumbSeconds / oursSeconds);
        std::printf("%-34s %7.3f s  %8.0f pictures/s  (ffmpeg %.1f x, thumbnails %.2f x)\n",
                    "ours, 1 thread", oursOneSeconds, total / oursOneSeconds,
                    ffSelectSeconds / oursOneSeconds, thumbOneSeconds / oursOneSeconds);
        std::printf("%-34s %7.3f s  %8.0f pictures/s\n", "gallery thumbnails, 1 thread",
                    thumbOneSeconds, total / thumbOneSeconds);
    }
    std::printf("(ffmpeg decodes and scores on one core)\n");
    return 0;
}
