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

/// The rows of a cache file; lines that do not parse are skipped, a file of another format
/// gives none.
QVector<CacheEntry> parseCache(QByteArrayView bytes);
/// The file's text; rows whose names cannot stand in a line are left out.
QByteArray formatCache(const QVector<CacheEntry> &entries);

} // namespace activity
