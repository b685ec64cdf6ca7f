/*
 * Reads and writes scored items as lines of five tab-separated columns under a fixed first line.
 * Both directions apply the same tests to names and score, so a row that formatCache writes is one
 * that parseCache accepts.
 */
#include "activitycache.h"

#include <QList>

namespace activity
{

namespace
{

constexpr char kMagic[] = "camviewer-activity 1";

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
    // The first line must match to the byte; even a CR before the line feed makes the whole text
    // count as another format.
    if (lines.isEmpty() || lines.first() != kMagic)
        return entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        // The piece after the final line feed is empty, has one column and drops out here.
        if (cols.size() != 5 || cols[0].isEmpty())
            continue;
        bool okSize = false, okTime = false, okScore = false;
        CacheEntry e;
        e.name = QString::fromUtf8(cols[0]);
        e.size = cols[1].toLongLong(&okSize);
        e.modified = cols[2].toLongLong(&okTime);
        e.previous = QString::fromUtf8(cols[3]);
        e.score = cols[4].toDouble(&okScore);
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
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
        out += e.name.toUtf8() + '\t' + QByteArray::number(e.size) + '\t' +
               QByteArray::number(e.modified) + '\t' + e.previous.toUtf8() + '\t' +
               QByteArray::number(e.score, 'f', 4) + '\n';
    }
    return out;
}

} // namespace activity
