#include "listing.h"

namespace camsim
{

namespace
{

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString htmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

int headerLength(ListingKind kind)
{
    switch (kind) {
    case ListingKind::Root:
        return kRootHeaderLength;
    case ListingKind::Day:
        return kDayHeaderLength;
    case ListingKind::Folder:
        return kFolderHeaderLength;
    }
    return kFolderHeaderLength;
}

QString formatStamp(const QDateTime &stamp)
{
    const QDate d = stamp.date();
    const QTime t = stamp.time();
    if (!d.isValid())
        return QStringLiteral("01-Jan-2000 00:00");
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString formatSize(qint64 bytes, bool isDir)
{
    if (isDir)
        return QStringLiteral("-");
    if (bytes < 1024)
        return QString::number(bytes);
    if (bytes < 1024 * 1024)
        return QString::number((bytes + 1023) / 1024) + QLatin1Char('K');
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + QLatin1Char('M');
}

QString parentPath(const QString &folderUrlPath)
{
    QString p = folderUrlPath;
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : p.left(slash + 1);
}

QString entryLine(const QString &href, const QString &text, const QDateTime &stamp,
                  const QString &size)
{
    QString line = QStringLiteral("<a href=\"");
    const qsizetype markerEnd = line.size(); // the character after the marker is column 1
    line += htmlEscaped(href) + QStringLiteral("\">") + htmlEscaped(text) + QStringLiteral("</a>");
    const qsizetype used = line.size() - markerEnd;
    // The stamp starts at kStampColumn, so its hour lands on columns 67-68.
    line += QString(used < kStampColumn - 1 ? kStampColumn - 1 - used : 1, QLatin1Char(' '));
    line += formatStamp(stamp);
    line += QString(2, QLatin1Char(' ')) + size.rightJustified(19, QLatin1Char(' '));
    return line;
}

QByteArray renderListing(const QString &folderUrlPath, ListingKind kind,
                         const QList<ListingEntry> &entries, const QDateTime &folderStamp)
{
    const QString crlf = QStringLiteral("\r\n");
    const QString title = QStringLiteral("Index of ") + htmlEscaped(folderUrlPath);
    QString head = QStringLiteral("<html><head><title>") + title +
                   QStringLiteral("</title></head>") + crlf +
                   QStringLiteral("<body bgcolor=\"white\">") + crlf + QStringLiteral("<h1>") +
                   title + QStringLiteral("</h1>") + crlf;
    const QString headTail = QStringLiteral("<hr><pre>") + crlf;

    // Pad with a comment line so that the first link starts right after the header.
    const qsizetype want = headerLength(kind);
    const qsizetype have = head.size() + headTail.size();
    const QString open = QStringLiteral("<!--"), close = QStringLiteral("-->") + crlf;
    const qsizetype frame = open.size() + close.size();
    if (have + frame < want)
        head += open + QString(want - have - frame, QLatin1Char(' ')) + close;
    else if (have < want)
        head += QString(want - have, QLatin1Char(' ')); // not reached with camera paths
    head += headTail;

    QString page = head;
    page += entryLine(parentPath(folderUrlPath), QStringLiteral("../"), folderStamp,
                      QStringLiteral("-")) +
            crlf;
    for (const ListingEntry &e : entries) {
        const QString slash = e.isDir ? QStringLiteral("/") : QString();
        page += entryLine(folderUrlPath + e.name + slash, e.name + slash, e.stamp,
                          formatSize(e.size, e.isDir)) +
                crlf;
    }
    page += QStringLiteral("</pre><hr></body></html>") + crlf;
    return page.toLatin1();
}

} // namespace camsim
