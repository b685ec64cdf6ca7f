#include "cleanup.h"

#include "MyTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

} // namespace

namespace cleanup
{

QDate cleanupCutoff(const QDate &today, int days)
{
    return today.addDays(-qint64(days) - 1);
}

bool isDayFolderName(const QString &name)
{
    if (name.size() != 8)
        return false;
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

CleanupResult cleanOldDayFolders(const QString &saveDir, int days, const QDate &today,
                                 const std::function<bool(const QString &)> &removeFile)
{
    CleanupResult result;
    const QDate cut = cleanupCutoff(today, days);
    result.cutoff = DateStamp(cut);
    // An empty text would mean the drive's root on Windows and the current folder elsewhere;
    // neither is a save directory.
    if (saveDir.trimmed().isEmpty())
        return result;
    const QFileInfo rootInfo(saveDir);
    if (!rootInfo.isAbsolute() || !rootInfo.isDir())
        return result;
    result.ran = true;
    const auto remove = removeFile ? removeFile : [](const QString &p) { return QFile::remove(p); };

    const QDir root(rootInfo.absoluteFilePath());
    // Plain directories only: no hidden or system entries; a symlinked day folder is never entered.
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &day : entries) {
        if (!isDayFolderName(day.fileName()) || day.fileName() > result.cutoff)
            continue;
        if (isLink(day)) {
            result.skippedLinks << day.absoluteFilePath();
            continue;
        }
        const QDir dayDir(day.absoluteFilePath());
        const QFileInfoList files = dayDir.entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &f : files) {
            if (f.fileName().startsWith(QLatin1Char('.')))
                continue; // .thumbs and the like stay, and so does the folder
            if (isLink(f)) {
                result.skippedLinks << f.absoluteFilePath();
                continue;
            }
            if (remove(f.absoluteFilePath()))
                ++result.deleted;
            else
                result.failedFiles << f.absoluteFilePath();
        }
        // Fails while anything is left inside; that folder then simply stays.
        if (root.rmdir(day.fileName()))
            result.removedFolders << day.absoluteFilePath();
    }
    return result;
}

} // namespace cleanup
