/*
 * Turns the scored items of one day into tab-separated lines and back. Writing runs from
 * formatCache into a pending file that is published under the final name; reading runs from a
 * size-limited regular file into parseCache. Both directions put names and scores to the same
 * tests, so a bad row costs only itself.
 */
#include "activitycache.h"

#include "platform/pendingfile.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace activity
{

namespace
{

constexpr char kMagic[] = "camviewer-activity 1";

// Tab and line feed separate the columns and rows, so a name holding one would shift or split its
// row.
bool fitsField(const QString &text)
{
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\r'));
}

} // namespace

QVector<CacheEntry> parseCache(QByteArrayView bytes)
{
    QVector<CacheEntry> entries;
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    // The whole first line must match: a file saved with CR LF line ends gives no rows.
    if (lines.isEmpty() || lines.first() != kMagic)
        return entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        // Also drops the empty piece that split leaves after the final line feed.
        if (cols.size() != 5 || cols[0].isEmpty())
            continue;
        bool okSize = false, okTime = false, okScore = false;
        CacheEntry e;
        e.name = QString::fromUtf8(cols[0]);
        e.size = cols[1].toLongLong(&okSize);
        e.modified = cols[2].toLongLong(&okTime);
        e.previous = QString::fromUtf8(cols[3]);
        e.score = cols[4].toDouble(&okScore);
        // The negated range test refuses NaN too, which compares false with both bounds.
        if (!okSize || !okTime || !okScore || !(e.score >= 0 && e.score <= 1) ||
            !fitsField(e.name) || !fitsField(e.previous))
            continue;
        entries.append(e);
    }
    return entries;
}

QByteArray formatCache(const QVector<CacheEntry> &entries)
{
    QByteArray out(kMagic);
    out += '\n';
    for (const CacheEntry &e : entries) {
        if (e.name.isEmpty() || !fitsField(e.name) || !fitsField(e.previous) ||
            !(e.score >= 0 && e.score <= 1))
            continue;
        // The score keeps four decimals: 0.123456 is stored as 0.1235, so an entry read back may
        // differ slightly from the one written.
        const QByteArray row = e.name.toUtf8() + '\t' + QByteArray::number(e.size) + '\t' +
                               QByteArray::number(e.modified) + '\t' + e.previous.toUtf8() + '\t' +
                               QByteArray::number(e.score, 'f', 4) + '\n';
        // Stops at the first row that does not fit, even if a shorter one follows.
        if (out.size() + row.size() > kMaxCacheFileBytes)
            break;
        out += row;
    }
    return out;
}

QVector<CacheEntry> readCacheFile(const QString &path, bool *usable)
{
    std::string bytes;
    const platform::ReadOutcome outcome = platform::readRegularFile(
        QFile::encodeName(path).toStdString(), std::size_t(kMaxCacheFileBytes), bytes);
    if (usable)
        *usable = outcome == platform::ReadOutcome::Read;
    if (outcome != platform::ReadOutcome::Read)
        return {};
    return parseCache(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

bool writeCacheFile(const QString &path, const QVector<CacheEntry> &entries)
{
    const QFileInfo info(path);
    const QByteArray text = formatCache(entries);
    platform::PendingFile file;
    // The chain stops at the first step that fails, so publish runs only after a complete write.
    return file.open(QFile::encodeName(info.absolutePath()).toStdString(),
                     QFile::encodeName(info.fileName()).toStdString()) == 0 &&
           file.write(text.constData(), std::size_t(text.size())) == 0 && file.publish() == 0;
}

} // namespace activity
