#include "cleanup.h"

#include "MyTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <type_traits>

namespace
{

bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

// A name whose bytes are no text in the file system's encoding has no QString that names it
// again: Qt lists it by another name and cannot delete it, and its folder would stay for ever.
// Such files go by their bytes. (Where names are UTF-16, as on Windows, every name is a QString.)
void removeByBytes(const QString &dayPath, cleanup::CleanupResult &result)
{
    namespace fs = std::filesystem;
    if (!std::is_same_v<fs::path::value_type, char>)
        return;
    std::error_code ec;
    const fs::path dir(QFile::encodeName(dayPath).toStdString());
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const QByteArray name = QByteArray::fromStdString(it->path().filename().string());
        if (QFile::encodeName(QFile::decodeName(name)) == name || name.startsWith('.'))
            continue; // Qt's own pass has dealt with it
        const QString shown = QDir(dayPath).filePath(QFile::decodeName(name));
        std::error_code typeError;
        if (it->is_symlink(typeError)) {
            result.skippedLinks << shown;
            continue;
        }
        if (!it->is_regular_file(typeError))
            continue; // subfolders are not entered
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++result.deleted;
        else
            result.failedFiles << shown;
    }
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
            if (!f.exists() && !isLink(f))
                continue; // a name that is no text: removeByBytes below
            if (isLink(f)) {
                result.skippedLinks << f.absoluteFilePath();
                continue;
            }
            if (remove(f.absoluteFilePath()))
                ++result.deleted;
            else
                result.failedFiles << f.absoluteFilePath();
        }
        removeByBytes(day.absoluteFilePath(), result);
        // Fails while anything is left inside; that folder then simply stays.
        if (root.rmdir(day.fileName()))
            result.removedFolders << day.absoluteFilePath();
    }
    return result;
}

} // namespace cleanup
