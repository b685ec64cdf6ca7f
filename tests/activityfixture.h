#pragma once
// Made pictures for the activity tests: a textured still scene, sensor noise, brightness and
// objects of a chosen size.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

namespace activityfixture
{

struct Shot {
    double gain = 1.0; // the whole picture's brightness
    int offset = 0;
    int noise = 0;      // +- per pixel
    int objectSide = 0; // a square object at objectX, 0: none
    int objectX = 40;
    quint32 noiseSeed = 1;
};

inline QImage scene(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(120, 130, 110));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    QRandomGenerator rng(7);
    for (int i = 0; i < w * h / 400; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(120), 50 + rng.bounded(150)));
        p.drawRect(rng.bounded(w), rng.bounded(h), 3 + rng.bounded(w / 8), 3 + rng.bounded(h / 8));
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
    QRandomGenerator rng(s.noiseSeed);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = s.noise ? int(rng.bounded(2 * s.noise + 1)) - s.noise : 0;
            auto ch = [&](int v) { return std::clamp(int(v * s.gain) + s.offset + n, 0, 255); };
            line[x] = qRgb(ch(qRed(line[x])), ch(qGreen(line[x])), ch(qBlue(line[x])));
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
