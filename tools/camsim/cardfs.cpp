#include "cardfs.h"

#include <QDir>
#include <QFileInfo>

namespace camsim
{

namespace
{

bool allDigits(const QString &s, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (i >= s.size() || !s.at(i).isDigit())
            return false;
    }
    return true;
}

int num(const QString &s, qsizetype from, qsizetype count)
{
    return s.mid(from, count).toInt();
}

std::optional<QDateTime> makeStamp(int yy, int mo, int dd, int hh, int mi, int ss)
{
    const QDate d(2000 + yy, mo, dd);
    const QTime t(hh, mi, ss);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

bool isVisibleName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

} // namespace

std::optional<QDateTime> stampFromName(const QString &name)
{
    const QString lower = name.toLower();
    // Picture: A YYMMDD HHMMSS NN .jpg
    if (name.size() == 19 && lower.endsWith(QLatin1String(".jpg")) && name.at(0).isLetter() &&
        allDigits(name, 1, 14))
        return makeStamp(num(name, 1, 2), num(name, 3, 2), num(name, 5, 2), num(name, 7, 2),
                         num(name, 9, 2), num(name, 11, 2));
    // Video: P YYMMDD _ HHMMSS _ HHMMSS .ext
    if (name.size() == 25 && name.at(0).isLetter() && allDigits(name, 1, 6) &&
        name.at(7) == QLatin1Char('_') && allDigits(name, 8, 6) &&
        name.at(14) == QLatin1Char('_') && allDigits(name, 15, 6) &&
        name.at(21) == QLatin1Char('.'))
        return makeStamp(num(name, 1, 2), num(name, 3, 2), num(name, 5, 2), num(name, 8, 2),
                         num(name, 10, 2), num(name, 12, 2));
    // Day folder: YYYYMMDD
    if (name.size() == 8 && allDigits(name, 0, 8)) {
        const QDate d(num(name, 0, 4), num(name, 4, 2), num(name, 6, 2));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return std::nullopt;
}

CardFs::CardFs(const QString &root, bool caseSensitive)
    : m_root(QDir(root).absolutePath()), m_caseSensitive(caseSensitive)
{
}

QString CardFs::caseInsensitiveEntry(const QString &dir, const QString &name) const
{
    // Listing a folder of a busy hour for every request would cost more than serving the
    // file: the names are kept while the folder stays as it was. A name not found is looked
    // up afresh, since a change within the resolution of the folder's time shows no new time.
    const QString lower = name.toLower();
    const QDateTime modified = QFileInfo(dir).lastModified();
    std::lock_guard lock(m_folderLock);
    Folder &folder = m_folders[dir];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 || folder.modified != modified || folder.byLowerName.isEmpty()) {
            folder.modified = modified;
            folder.byLowerName.clear();
            const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
            // Of names that differ in case only, the first listed answers, as it always did.
            for (const QString &n : names) {
                const QString key = n.toLower();
                if (!folder.byLowerName.contains(key))
                    folder.byLowerName.insert(key, n);
            }
        }
        const auto it = folder.byLowerName.constFind(lower);
        if (it != folder.byLowerName.constEnd())
            return it.value();
    }
    return {};
}

ListingKind CardFs::kindForDepth(int depth)
{
    if (depth == 0)
        return ListingKind::Root;
    return depth == 1 ? ListingKind::Day : ListingKind::Folder;
}

std::optional<ResolvedPath> CardFs::resolve(const QString &subPath) const
{
    ResolvedPath out;
    QString current = m_root;
    const QStringList parts = subPath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const bool edge = (i == 0 || i == parts.size() - 1);
        if (part.isEmpty()) {
            if (edge)
                continue; // leading slash, closing slash
            return std::nullopt;
        }
        if (part == QLatin1String(".") || part == QLatin1String("..") || !isVisibleName(part))
            return std::nullopt;
        // Exact name first; the viewer asks in lower case, the card may hold capitals.
        QString found;
        if (QFileInfo::exists(current + QLatin1Char('/') + part)) {
            found = part;
        } else if (!m_caseSensitive) {
            found = caseInsensitiveEntry(current, part);
        }
        if (found.isEmpty())
            return std::nullopt;
        current += QLatin1Char('/') + found;
        out.segments << found;
    }
    const QFileInfo info(current);
    if (!info.exists())
        return std::nullopt;
    // Links inside the card must not lead out of it.
    const QString canonical = info.canonicalFilePath();
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return std::nullopt;
    out.fsPath = current;
    out.isDir = info.isDir();
    return out;
}

QList<ListingEntry> CardFs::entries(const QString &dirPath) const
{
    QList<ListingEntry> out;
    const QFileInfoList infos =
        QDir(dirPath).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        if (!isVisibleName(info.fileName()))
            continue;
        ListingEntry e;
        e.name = info.fileName();
        e.isDir = info.isDir();
        e.size = e.isDir ? 0 : info.size();
        e.stamp = stampOf(info.filePath(), e.isDir);
        out << e;
    }
    return out;
}

QDateTime CardFs::stampOf(const QString &path, bool isDir) const
{
    const QFileInfo info(path);
    if (auto s = stampFromName(info.fileName()); s && !isDir)
        return *s;
    // A folder shows the time of its earliest recording, as on the card.
    if (isDir) {
        if (auto s = earliestNamed(path, 2))
            return *s;
        if (auto s = stampFromName(info.fileName()))
            return *s;
    }
    return info.lastModified();
}

std::optional<QDateTime> CardFs::earliestNamed(const QString &dirPath, int depthLeft) const
{
    std::optional<QDateTime> earliest;
    const QFileInfoList infos =
        QDir(dirPath).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &child : infos) {
        if (!isVisibleName(child.fileName()))
            continue;
        std::optional<QDateTime> s;
        if (!child.isDir())
            s = stampFromName(child.fileName());
        else if (depthLeft > 1)
            s = earliestNamed(child.filePath(), depthLeft - 1);
        if (s && (!earliest || *s < *earliest))
            earliest = s;
    }
    return earliest;
}

} // namespace camsim
