/*
 * Picks folders and files out of a camera's index pages by text search and fixed positions. Both
 * page readers skip the top of the source, cut the rest at linkMarker with SplitAt and look at a
 * window at the start of each piece. dayFolders yields entries of the kind folderPath shortens to
 * a path; folderPageLines yields lines that selectFiles can filter into items. No state is kept
 * between calls.
 */
#include "listing.h"

#include "MyTools.h"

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
            // In "/sd/20240105/images000/A24010512300500.jpg" the hour "12" stands at 30; a video
            // name has an underscore after the date, which moves it to 31. It is set before the
            // time and step tests, so items they drop count too.
            scan.lastItemHour = item.path.mid(30, 2) + QLatin1String(":00");
        } else if (filter.videos && hasVideoExtension(line)) {
            item.kind = FileItem::Video;
            item.path = line.mid(itemStart(line), kVideoPathLength);
            scan.lastItemHour = item.path.mid(31, 2) + QLatin1String(":00");
        } else {
            continue;
        }
        const QString &hour = scan.lastItemHour;
        // Comparing as text follows the clock as long as both sides are written hh:mm with leading
        // zeros.
        if (hour >= filter.timeVon && hour <= filter.timeBis && stepPasses)
            scan.files << item;
    }
    return scan;
}

} // namespace listing
