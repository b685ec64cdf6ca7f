#pragma once
// Made pictures for the activity tests: a textured still scene, sensor noise, brightness and
// objects of a chosen size.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cmath>

namespace activityfixture
{

struct Shot {
    double gain = 1.0; // the whole picture's brightness
    int offset = 0;
    int noise = 0;      // +- per pixel
    int objectSide = 0; // a square object at objectX, 0: none
    int objectX = 40;
    quint32 noiseSeed = 1;
    int personWidth = 0; // a person (head, shirt, trousers) at personX, 0: none
    int personX = 40;
    double gamma = 1.0;       // the camera's tone curve
    double shadowEdge = -1;   // a shadow over x < edge (share of the width), -1: none
    double shadowDepth = 0.5; // how much light it takes
    double penumbra = 0.05;   // its edge's width, share of the width
    bool infrared = false;    // grey, other brightness per colour
};

/// A person seen from afar: head, shirt and trousers, about 2.5 times as tall as wide.
inline void drawPerson(QImage &img, int x, int width)
{
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    const int h = width * 5 / 2;
    const int y = img.height() - h - img.height() / 8;
    p.setBrush(QColor(220, 180, 150));
    p.drawEllipse(x + width / 4, y, width / 2, h / 6);
    p.fillRect(x, y + h / 6, width, h * 2 / 5, QColor(200, 40, 40));
    p.fillRect(x + width / 10, y + h * 17 / 30, width * 3 / 10, h * 13 / 30, QColor(40, 40, 70));
    p.fillRect(x + width * 6 / 10, y + h * 17 / 30, width * 3 / 10, h * 13 / 30,
               QColor(40, 40, 70));
}

inline QImage scene(int w, int h, quint32 seed = 7, bool textured = true)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(120, 130, 110));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    QRandomGenerator rng(seed);
    for (int i = 0; i < w * h / 400; ++i) {
        // One draw per statement: the order of a call's arguments differs between compilers,
        // and with it the scene.
        const int hue = rng.bounded(360);
        const int saturation = 60 + rng.bounded(120);
        const int value = 50 + rng.bounded(150);
        p.setBrush(QColor::fromHsv(hue, saturation, value));
        const int x = rng.bounded(w);
        const int y = rng.bounded(h);
        const int rw = 3 + rng.bounded(w / 8);
        const int rh = 3 + rng.bounded(h / 8);
        p.drawRect(x, y, rw, rh);
    }
    p.end();
    if (textured) // ground with a grain of its own (gravel, grass, pavement), in every block
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int grain = int(rng.bounded(25)) - 12;
                const QRgb c = line[x];
                line[x] =
                    qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                         std::clamp(qBlue(c) + grain, 0, 255));
            }
        }
    return img;
}

inline QImage shot(const QImage &base, const Shot &s)
{
    QImage img = base;
    if (s.objectSide > 0) {
        QPainter p(&img);
        p.fillRect(s.objectX, img.height() / 3, s.objectSide, s.objectSide, QColor(30, 30, 160));
        p.fillRect(s.objectX + s.objectSide / 4, img.height() / 3 + s.objectSide / 4,
                   s.objectSide / 2, s.objectSide / 2, QColor(230, 200, 60));
    }
    if (s.personWidth > 0)
        drawPerson(img, s.personX, s.personWidth);
    QRandomGenerator rng(s.noiseSeed);
    const double penumbra = std::max(0.5, s.penumbra * img.width());
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = s.noise ? int(rng.bounded(2 * s.noise + 1)) - s.noise : 0;
            double light = s.gain;
            if (s.shadowEdge >= 0)
                light *=
                    1 - s.shadowDepth *
                            std::clamp((s.shadowEdge * img.width() - x) / penumbra + 0.5, 0.0, 1.0);
            int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (s.infrared)
                r = g = b = std::clamp(int(0.25 * r + 0.85 * g - 0.25 * b + 25), 0, 255);
            auto ch = [&](int v) {
                const int lit = std::clamp(int(v * light) + s.offset + n, 0, 255);
                return int(std::lround(255 * std::pow(lit / 255.0, s.gamma)));
            };
            line[x] = qRgb(ch(r), ch(g), ch(b));
        }
    }
    return img;
}

/// A camera picture name at this second of 2026-05-10.
inline QString pictureName(int seconds)
{
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("a260510") + two(seconds / 3600) + two(seconds / 60 % 60) +
           two(seconds % 60) + QStringLiteral("00.jpg");
}

/// Writes a day of pictures every 5 minutes from 08:00; objects in the given pictures.
inline QStringList writeDay(const QString &dir, int count, const QList<int> &withObject,
                            QSize size = {640, 360})
{
    QDir().mkpath(dir);
    const QImage base = scene(size.width(), size.height());
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        Shot s;
        s.noise = 6;
        s.noiseSeed = quint32(i + 1);
        if (withObject.contains(i)) {
            s.objectSide = size.height() / 3;
            s.objectX = 20 + (i * 47) % (size.width() / 2);
        }
        const QString path = QDir(dir).filePath(pictureName(8 * 3600 + i * 300));
        shot(base, s).save(path, "JPG", 90);
        paths << path;
    }
    return paths;
}

} // namespace activityfixture
