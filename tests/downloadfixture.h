#pragma once
// Camera lines and a fixed clock for the download planner and window tests.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

namespace downloadfixture
{

inline const QString kDay = QStringLiteral("20261217");
// Camera paths as the listing gives them: 42 characters for a picture, 48 for a video.
inline const QString kPic1 = QStringLiteral("/sd/20261217/images000/A26121710000001.jpg");
inline const QString kPic2 = QStringLiteral("/sd/20261217/images000/A26121710000002.jpg");
inline const QString kPic3 = QStringLiteral("/sd/20261217/images000/A26121710000003.jpg");
inline const QString kVideo = QStringLiteral("/sd/20261217/record000/P261217_100000_100100.264");

inline QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 18), QTime(7, 30));
}

// The lines of a run log.
inline QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace downloadfixture
