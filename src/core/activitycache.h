#pragma once
// The text of a day's activity cache file: one line per scored picture or video.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>

namespace activity
{

/// One row of a day's cache file.
struct CacheEntry {
    QString name;
    qint64 size = 0;
    qint64 modified = 0; // ms since the epoch
    QString previous;    // the item the score was taken against
    double score = 0;
    bool operator==(const CacheEntry &) const = default;
};

/// The largest cache file written, and so the largest read: the rows beyond it are left out
/// (their items are scored again on the next visit).
inline constexpr qsizetype kMaxCacheFileBytes = 4 * 1024 * 1024 - 1;

/// The rows of a cache file; lines that do not parse are skipped, a file of another format
/// gives none.
QVector<CacheEntry> parseCache(QByteArrayView bytes);
/// The file's text, at most kMaxCacheFileBytes; rows whose names cannot stand in a line are
/// left out, and so are the rows past the bound.
QByteArray formatCache(const QVector<CacheEntry> &entries);

/// The rows of the cache file at `path`, read as a file anybody may have put there: only a
/// regular file, not through a link, of at most kMaxCacheFileBytes. `usable` tells whether it
/// was such a file (a refused one reads as no rows, as a missing one).
QVector<CacheEntry> readCacheFile(const QString &path, bool *usable = nullptr);
/// Writes the rows to a new file that then takes the name `path`: whatever had the name (a link
/// too) is replaced, what it pointed to is never written. False when it could not be written.
bool writeCacheFile(const QString &path, const QVector<CacheEntry> &entries);

} // namespace activity
