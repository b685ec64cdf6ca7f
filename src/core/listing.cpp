#include "listing.h"

#include "MyTools.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

namespace listing
{

namespace
{

bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Where an item starts in a line: at its first "/sd/", or at the line's start without one.
qsizetype itemStart(const QString &line)
{
    const qsizetype at = line.indexOf(QLatin1String("/sd/"));
    return at < 0 ? 0 : at;
}

// Longest link value looked at: a closing quote further away ends no link.
constexpr qsizetype kMaxLinkLength = 2048;
// Characters after a link that are read for its size, at most.
constexpr qsizetype kMaxRowLength = 1024;

// The text with its character references replaced: the named ones listings use and numeric
// ones. A reference that is not one of them stays as written.
QString decodedEntities(QStringView text)
{
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype semi =
            c == QLatin1Char('&') ? text.mid(i + 1, 10).indexOf(QLatin1Char(';')) : -1;
        if (semi <= 0) {
            out += c;
            continue;
        }
        const QStringView name = text.mid(i + 1, semi);
        char32_t code = 0;
        if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = 0xA0;
        else if (name.size() > 1 && name[0] == QLatin1Char('#')) {
            const bool hex = name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X');
            bool ok = false;
            // At most 8 digits: a longer number names no character.
            const QStringView digits = name.mid(hex ? 2 : 1);
            const uint v = digits.size() <= 8 ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            if (ok && v > 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
                code = char32_t(v);
        }
        if (!code) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i += semi + 1;
    }
    return out;
}

// A link as the rows are matched by: references and %-escapes decoded, lower case, without
// query, scheme and address, leading "./", "../" and slashes, and the card's "sd/".
QString linkKey(QStringView link)
{
    QString key = decodedEntities(link);
    if (key.contains(QLatin1Char('%')))
        key = QString::fromUtf8(QByteArray::fromPercentEncoding(key.toUtf8()));
    key = std::move(key).toLower();
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == QLatin1Char('?') || key[i] == QLatin1Char('#')) {
            key.truncate(i);
            break;
        }
    }
    const qsizetype scheme = key.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype path = key.indexOf(QLatin1Char('/'), scheme + 3);
        key = path < 0 ? QString() : key.mid(path);
    }
    QStringView v(key);
    for (;;) {
        if (v.startsWith(QLatin1Char('/')))
            v = v.mid(1);
        else if (v.startsWith(QLatin1String("./")))
            v = v.mid(2);
        else if (v.startsWith(QLatin1String("../")))
            v = v.mid(3);
        else
            break;
    }
    if (v.startsWith(QLatin1String("sd/")))
        v = v.mid(3);
    return v.toString();
}

// The file name a key ends in; empty for a folder ("x/").
QStringView lastSegment(QStringView key)
{
    return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
}

// Whether two keys name the same file: equal, or the shorter one is the end of the longer one
// from a slash on (a relative link against an absolute one).
bool sameFile(const QString &a, const QString &b)
{
    if (a.size() == b.size())
        return a == b;
    const QString &longer = a.size() > b.size() ? a : b;
    const QString &shorter = a.size() > b.size() ? b : a;
    return longer.endsWith(shorter) &&
           longer.at(longer.size() - shorter.size() - 1) == QLatin1Char('/');
}

// Bytes per unit of a size's unit as listings write it; 0 for a word that is no unit.
qint64 unitBytes(QStringView unit)
{
    const auto is = [&unit](const char *word) {
        return unit.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    if (unit.isEmpty() || is("b") || is("byte") || is("bytes"))
        return 1;
    if (unit.size() > 3)
        return 0;
    static const char kSteps[] = "kmgt";
    for (int step = 0; step < 4; ++step) {
        const char s = kSteps[step];
        if (unit[0].toLower() != QLatin1Char(s))
            continue;
        const QStringView rest = unit.mid(1);
        if (rest.isEmpty() || rest.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0 ||
            rest.compare(QLatin1String("ib"), Qt::CaseInsensitive) == 0)
            return qint64(1) << (10 * (step + 1));
        return 0;
    }
    return 0;
}

// Reads a size: digits, maybe a fraction, maybe a unit of its own or as the next word. False
// for a word that is no size (a date, a time, a type); a size that cannot be believed reads
// as -1.
bool readSize(QStringView word, QStringView next, qint64 &bytes, qint64 &slack)
{
    qsizetype i = 0;
    qint64 whole = 0;
    bool tooLong = false;
    while (i < word.size() && word[i].isDigit() && word[i].unicode() < 128) {
        if (i >= 13)
            tooLong = true; // beyond kMaxListedBytes in any unit
        else
            whole = whole * 10 + (word[i].unicode() - '0');
        ++i;
    }
    if (i == 0)
        return false;
    qint64 fraction = 0;
    qint64 scale = 1;
    if (i + 1 < word.size() && (word[i] == QLatin1Char('.') || word[i] == QLatin1Char(',')) &&
        word[i + 1].isDigit()) {
        ++i;
        while (i < word.size() && word[i].isDigit() && word[i].unicode() < 128) {
            if (scale < 1000) {
                fraction = fraction * 10 + (word[i].unicode() - '0');
                scale *= 10;
            }
            ++i;
        }
    }
    QStringView unit = word.mid(i);
    if (unit.isEmpty() && !next.isEmpty() && unitBytes(next) > 1)
        unit = next; // "1.2 MB"
    const qint64 perUnit = unitBytes(unit);
    if (!perUnit)
        return false;
    if (tooLong || whole > kMaxListedBytes / perUnit) {
        bytes = -1;
        return true;
    }
    bytes = whole * perUnit + fraction * perUnit / scale;
    // One step of the last digit written, rounded up: the rounding stays within less than it.
    slack = (perUnit + scale - 1) / scale - 1;
    if (bytes > kMaxListedBytes)
        bytes = -1;
    return true;
}

// The size a row gives after its link: the first word that reads as one, past the link's own
// text and the tags; -1 when the row says "-" first or holds none. slack as readSize's.
qint64 rowSize(QStringView row, qint64 &slack)
{
    const qsizetype close = row.indexOf(QLatin1String("</a"), 0, Qt::CaseInsensitive);
    if (close >= 0)
        row = row.mid(close);
    else
        row = row.mid(row.indexOf(QLatin1Char('>')) + 1);
    QString plain;
    plain.reserve(row.size());
    bool inTag = false;
    for (QChar c : row) {
        if (c == QLatin1Char('<')) {
            inTag = true;
            plain += QLatin1Char(' ');
        } else if (c == QLatin1Char('>')) {
            inTag = false;
            plain += QLatin1Char(' ');
        } else if (!inTag) {
            plain += c;
        }
    }
    const QString text = decodedEntities(plain);
    QList<QStringView> words;
    qsizetype from = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && from >= 0) {
            words << QStringView(text).mid(from, i - from);
            from = -1;
        } else if (!space && from < 0) {
            from = i;
        }
    }
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (words[w] == QLatin1String("-"))
            return -1;
        qint64 bytes = -1;
        if (readSize(words[w], w + 1 < words.size() ? words[w + 1] : QStringView(), bytes, slack))
            return bytes;
    }
    return -1;
}

// One link of a page: where "href" starts and where its value lies.
struct PageLink {
    qsizetype at = 0;
    qsizetype valueFrom = 0;
    qsizetype valueTo = 0; // the closing quote, or the character after an unquoted value
};

// The links of a page in page order; a link whose value does not end within kMaxLinkLength is
// left out.
QVector<PageLink> pageLinks(QStringView page)
{
    QVector<PageLink> links;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = page.indexOf(QLatin1String("href"), pos, Qt::CaseInsensitive);
        if (at < 0)
            break;
        pos = at + 4;
        qsizetype i = pos;
        while (i < page.size() && page[i].isSpace())
            ++i;
        if (i >= page.size() || page[i] != QLatin1Char('='))
            continue;
        ++i;
        while (i < page.size() && page[i].isSpace())
            ++i;
        if (i >= page.size())
            break;
        const QChar quote = page[i];
        const bool quoted = quote == QLatin1Char('"') || quote == QLatin1Char('\'');
        const qsizetype from = quoted ? i + 1 : i;
        const QStringView window = page.mid(from, kMaxLinkLength);
        qsizetype length = -1;
        if (quoted) {
            length = window.indexOf(quote);
        } else {
            length = 0;
            while (length < window.size() && !window[length].isSpace() &&
                   window[length] != QLatin1Char('>'))
                ++length;
            if (length == window.size() && from + length < page.size())
                length = -1;
        }
        if (length < 0)
            continue;
        links.push_back({at, from, from + length});
        pos = from + length;
    }
    return links;
}

} // namespace

bool hasVideoExtension(const QString &line)
{
    return line.contains(QLatin1String(".264")) || line.contains(QLatin1String(".avi")) ||
           line.contains(QLatin1String(".mp4"));
}

bool isVideoLine(const QString &line)
{
    // A line with "jpg" anywhere in it is no video, even if a video extension occurs too. Letter
    // case matters.
    return !line.contains(QLatin1String("jpg")) && hasVideoExtension(line);
}

QStringList memoLines(const QString &text)
{
    return text.split(QStringLiteral("\r\n"));
}

int hourOf(const QString &time)
{
    // A one-digit hour such as "9:30" is cut to "9:", which is not all digits and gives 0.
    const QString two = time.left(2);
    return allDigits(two) ? two.toInt() : 0;
}

bool isDayListing(const QStringList &pageLines)
{
    const QString head = pageLines.isEmpty() ? QString() : pageLines.first().left(50);
    // The 2 is the first digit of a day folder, as in "/sd/20240105".
    return head.contains(QLatin1String("Index of /sd/2"));
}

QStringList dayFolders(const QString &source, const FolderFilter &filter)
{
    QStringList entries;
    // Views over the one source: each cut is as cheap as the piece it yields.
    QStringView text = QStringView(source).mid(kDaySkip);
    const QString marker = linkMarker();
    int hour = 0;
    while (!text.isEmpty()) {
        QStringView piece;
        SplitAt(text, marker, piece);
        const QStringView window = piece.left(kFolderWindow);
        // A piece without a number there (the text ahead of the first link, another kind of
        // link) keeps the hour of the piece before it.
        if (window.size() >= 67) {
            const QStringView digits = window.mid(66, 2);
            if (allDigits(digits))
                hour = digits.toInt();
        }
        const bool wanted = (filter.pictures && window.contains(QLatin1String("images"))) ||
                            (filter.videos && window.contains(QLatin1String("record")));
        if (!wanted)
            continue;
        // The hour before hourFrom still passes: a filter of 10 to 12 lets hours 9 to 12 through.
        if (hour < filter.hourFrom - 1 || hour > filter.hourTo)
            continue;
        if (!window.contains(QLatin1String("/sd")))
            continue;
        entries << window.left(kEntryLength).toString();
    }
    return entries;
}

QString folderPath(const QString &entry)
{
    if (!entry.contains(QLatin1String("images")) && !entry.contains(QLatin1String("record")))
        return {};
    const qsizetype sd = entry.indexOf(QLatin1String("/sd/"));
    // The slash that ends "/sd/" starts the path.
    const qsizetype from = sd < 0 ? 0 : sd + 3;
    // Nineteen characters cover day and folder: "/sd/20240105/record000/" gives
    // "/20240105/record000".
    return entry.mid(from, 19);
}

QStringList folderPageLines(const QString &source)
{
    QStringList lines;
    QStringView text = QStringView(source).mid(kFolderSkip);
    const QString marker = linkMarker();
    while (!text.isEmpty()) {
        QStringView head;
        SplitAt(text, marker, head);
        const QStringView line = head.left(kFileWindow);
        if (line.size() > 10)
            lines += memoLines(line.toString());
    }
    return lines;
}

FileScan selectFiles(const QStringList &lines, const FileFilter &filter)
{
    FileScan scan;
    const int n = filter.step < 1 ? 1 : filter.step;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const bool stepPasses = i == 0 || (i + 1) % n == 0;
        FileItem item;
        if (filter.pictures && line.contains(QLatin1String("jpg"))) {
            item.kind = FileItem::Picture;
            item.path = line.mid(itemStart(line), kPicturePathLength);
            scan.lastItemHour = item.path.mid(30, 2) + QLatin1String(":00");
        } else if (filter.videos && hasVideoExtension(line)) {
            item.kind = FileItem::Video;
            item.path = line.mid(itemStart(line), kVideoPathLength);
            scan.lastItemHour = item.path.mid(31, 2) + QLatin1String(":00");
        } else {
            continue;
        }
        const QString &hour = scan.lastItemHour;
        if (hour >= filter.timeVon && hour <= filter.timeBis) {
            if (stepPasses)
                scan.files << item;
            else
                ++scan.leftByStep;
        }
    }
    return scan;
}

void addListedSizes(QList<FileItem> &files, const QString &folderPageSource)
{
    if (files.isEmpty())
        return;
    struct Row {
        QString key;
        qint64 bytes;
        qint64 slack;
    };
    // The rows that give a size, by the file name their link ends in.
    QVector<Row> rows;
    QHash<QString, QVector<qsizetype>> byName;
    const QStringView page(folderPageSource);
    const QVector<PageLink> links = pageLinks(page);
    for (qsizetype l = 0; l < links.size(); ++l) {
        const PageLink &link = links.at(l);
        // A row runs from its link to the line's end or the next link.
        qsizetype end = l + 1 < links.size() ? links.at(l + 1).at : page.size();
        end = qMin(end, link.valueTo + kMaxRowLength);
        for (qsizetype i = link.valueTo; i < end; ++i) {
            if (page[i] == QLatin1Char('\n') || page[i] == QLatin1Char('\r')) {
                end = i;
                break;
            }
        }
        const qsizetype rowFrom = qMin(link.valueTo + 1, end);
        qint64 slack = -1;
        const qint64 bytes = rowSize(page.mid(rowFrom, end - rowFrom), slack);
        if (bytes < 0)
            continue;
        QString key = linkKey(page.mid(link.valueFrom, link.valueTo - link.valueFrom));
        const QString name = lastSegment(key).toString();
        if (name.isEmpty())
            continue;
        byName[name].push_back(rows.size());
        rows.push_back({std::move(key), bytes, slack});
    }
    for (FileItem &file : files) {
        // An item's path is cut from the text behind the link marker: its link ends at the
        // quote, if the cut reached it.
        QStringView path(file.path);
        const qsizetype quote = path.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            path = path.left(quote);
        const QString key = linkKey(path);
        file.bytes = -1;
        file.bytesSlack = -1;
        const auto it = byName.constFind(lastSegment(key).toString());
        if (it == byName.constEnd())
            continue;
        for (const qsizetype r : *it) {
            if (sameFile(rows.at(r).key, key)) {
                file.bytes = rows.at(r).bytes;
                file.bytesSlack = rows.at(r).slack;
                break;
            }
        }
    }
}

} // namespace listing
