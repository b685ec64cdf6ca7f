/*
 * Works out the target name, the result line and the default thread count for a conversion, from
 * the arguments and core count alone, without touching any file.
 */
#include "convert.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace video
{

QString mp4PathFor(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts no extension: ".264" becomes ".264.mp4", while "a.b.264" becomes
    // "a.b.mp4".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = path.left(path.size() - name.size());
    return dir + base + QStringLiteral(".mp4");
}

QString describe(const QString &source, const QString &target, const ConvertResult &r)
{
    const QString from = QDir::toNativeSeparators(source);
    const QString to = QDir::toNativeSeparators(target);
    switch (r.status) {
    case ConvertStatus::Converted:
        // One arg() call with all the strings fills the places in a single pass, so a "%2" inside
        // a file name stays as it is.
        return r.reason.isEmpty()
                   ? QStringLiteral("converted: %1 -> %2").arg(from, to)
                   : QStringLiteral("converted: %1 -> %2 (%3)").arg(from, to, r.reason);
    case ConvertStatus::Partial:
        return QStringLiteral("converted with losses: %1 -> %2 (%3)").arg(from, to, r.reason);
    case ConvertStatus::Exists:
        return QStringLiteral("skipped, exists: %1").arg(to);
    case ConvertStatus::Failed:
        break;
    }
    return QStringLiteral("failed: %1: %2").arg(from, r.reason);
}

int conversionWorkers(qsizetype files)
{
    // hardware_concurrency() may return 0, which would put clamp's upper bound below its lower
    // one.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // With 8 cores, 3 files give 3, 40 give 8 and none gives 1.
    return int(std::clamp<qsizetype>(files, 1, std::min(cores, 16)));
}

} // namespace video
