#include "downloadplan.h"

#include <QDir>
#include <QHash>

bool isSafeSegment(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':')) &&
           !name.contains(QLatin1String(".."));
}

namespace downloadplan
{

QString dayFolderOf(const QString &line)
{
    return line.mid(4, 8);
}

QString fileNameOf(const QString &line)
{
    return line.mid(23);
}

QString fileUrl(const QString &address, const QString &line)
{
    // The path is asked for as the camera's listing links it. A camera answers in any letter
    // case, but a web server serving a copy of the card from a Linux disk knows only the
    // listed one. The stored name is the lower-case one all the same (PlannedFile::fileName).
    const QString url = address + line;
    const QString lower = url.toLower();
    // An address typed with https:// keeps its scheme instead of getting a second one.
    if (lower.contains(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return url;
    return QStringLiteral("http://") + url;
}

QString cameraFolder(const QString &saveDir, const QString &folder)
{
    if (folder.isEmpty())
        return saveDir;
    return withTrailingSeparator(QDir(saveDir).filePath(folder));
}

QSet<QString> lowerCaseFileNames(const QString &dir)
{
    QSet<QString> names;
    const QStringList entries =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        names.insert(e.toLower());
    return names;
}

DownloadPlan planDownload(const QVector<PlanLine> &lines, const QString &saveDir,
                          const QString &address,
                          const std::function<QSet<QString>(const QString &dir)> &listDir)
{
    DownloadPlan plan;
    QHash<QString, QSet<QString>> present; // per day folder, listed once
    QSet<QString> queued;                  // target paths, lower case: a file is queued once
    for (int i = 0; i < lines.size(); ++i) {
        const PlanLine &l = lines.at(i);
        if (!l.ticked)
            continue;
        plan.anyTicked = true;
        const QString day = dayFolderOf(l.text);
        const QString name = fileNameOf(l.text);
        // Names from the camera must never lead outside the save directory.
        if (!isSafeSegment(day) || !isSafeSegment(name))
            continue;
        plan.lastDayFolder = day;
        const QString dir = saveDir + day;
        auto it = present.find(dir);
        if (it == present.end())
            it = present.insert(dir, listDir(dir));
        if (it->contains(name.toLower()))
            continue;
        const QString target = dir + QLatin1Char('/') + name.toLower();
        if (queued.contains(target))
            continue; // a listing that names a file twice fetches it once
        queued.insert(target);
        PlannedFile f;
        f.line = i;
        f.url = fileUrl(address, l.text);
        f.dayFolder = day;
        f.targetDir = dir;
        f.fileName = name.toLower();
        f.bytes = l.bytes;
        f.bytesSlack = l.bytes >= 0 ? l.bytesSlack : -1;
        plan.files.push_back(f);
    }
    return plan;
}

DownloadQueue queueOf(const DownloadPlan &plan)
{
    DownloadQueue queue;
    QStringList days;
    for (const PlannedFile &f : plan.files) {
        queue.items.push_back({f.url, f.targetDir, f.fileName, f.bytes, f.bytesSlack});
        queue.showDir = f.targetDir;
        if (!days.contains(f.dayFolder))
            days << f.dayFolder;
    }
    queue.days = days.isEmpty() ? plan.lastDayFolder : days.join(QLatin1Char(','));
    return queue;
}

} // namespace downloadplan
