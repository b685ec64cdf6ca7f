// The listing parsers over small hand-written pages laid out like the camera's.
#include "core/MyTools.h"
#include "core/listing.h"

#include <QTest>

using listing::FileFilter;
using listing::FileItem;
using listing::FolderFilter;

namespace
{

// Stands ahead of each link. The piece helpers below leave it out; dayPage and folderPage put it
// in front of each piece.
const QString kMarker = QStringLiteral("href=\"");

// Pads at the end up to n characters; a longer text is returned as it is and not cut.
QString padTo(QString s, int n, QChar fill = QLatin1Char(' '))
{
    while (s.size() < n)
        s += fill;
    return s;
}

// A folder link piece as a day listing holds it: the path, the link text, and the folder's
// time stamp with its hour at characters 67-68.
QString folderPiece(const QString &folder, const QString &hour, const QString &day = "20261217")
{
    // With a folder name of 9 characters and an 8-digit day the path takes 23 characters, the
    // quote and bracket 2, the link text 10 and the closing tag 4: 39 in all. Padding to 54 and
    // the 12 characters of the date put the hour at offset 66.
    QString p = "/sd/" + day + "/" + folder + "/\">" + folder + "/</a>";
    p = padTo(p, 54) + "17-Dec-2026 ";
    return p + hour + ":03    -\r\n";
}

// A day listing: "Index of" on its first line, padded to 349 characters, then the links.
QString dayPage(const QStringList &pieces, int preamble = listing::kDaySkip)
{
    // The preamble is the length of everything ahead of the first link. Passing one less than
    // kDaySkip moves the first character of the link marker into the skipped part.
    QString page = padTo("<html><head><title>Index of /sd/20261217/</title></head>\r\n<body>",
                         preamble, QLatin1Char('.'));
    for (const QString &piece : pieces)
        page += kMarker + piece;
    return page;
}

// A picture path of 42 characters, its hour at characters 31-32.
QString picture(const QString &hour, const QString &seq = "00")
{
    // The folder part has 23 characters and the name has 7 before the hour, so the hour is at
    // offset 30. The sequence number follows the hour and four more digits, at offset 36, where
    // the step tests read it back.
    const QString name = "P261217" + hour + "3015" + seq + ".jpg"; // 19 characters
    return "/sd/20261217/images000/" + name;
}

// A video path of 48 characters, its hour at characters 32-33.
QString video(const QString &hour, const QString &ext = ".264", const QString &seq = "00")
{
    // The name has 8 characters before the hour, one more than a picture's, so the hour is at
    // offset 31. The extension must have four characters, dot included, to keep the path at 48.
    const QString name = "A2612170" + hour + "1500_0000" + seq + ext; // 25 characters
    return "/sd/20261217/record000/" + name;
}

// A file link piece: path, link text, more.
QString filePiece(const QString &path)
{
    // Offset 23 is where the file name starts behind the folder part, for pictures and videos
    // alike.
    return path + "\">" + path.mid(23) + "</a>   17-Dec-2026 08:30   12345\r\n";
}

// Ahead is text behind the skipped characters and before the first link, so unlike the padding it
// is seen by the parser.
QString folderPage(const QStringList &pieces, const QString &ahead = QString())
{
    QString page = padTo("<html><head><title>Index of /sd/20261217/images000/</title>",
                         listing::kFolderSkip, QLatin1Char('.'));
    page += ahead;
    for (const QString &piece : pieces)
        page += kMarker + piece;
    return page;
}

// Folder pages as the servers wrote them for the same folder (rows copied from their answers).
// A folder of the card holds more rows than these few, so the rows lie beyond the part of the
// page the crawl skips: the head is padded with a comment, as the camera's is.
QString pastTheSkip(const QString &head, const QString &rows)
{
    return head + "<!--" + QString(listing::kFolderSkip, QLatin1Char(' ')) + "-->\r\n" + rows;
}

// The simulator (the camera's layout): absolute links, sizes in K and M rounded up.
const QString kCamsimPictures = pastTheSkip(
    "<html><head><title>Index of /sd/20261217/images000/</title></head>\r\n",
    "<hr><pre>\r\n"
    "<a href=\"/sd/20261217/\">../</a>                                17-Dec-2026 08:10       "
    "             -\r\n"
    "<a href=\"/sd/20261217/images000/A26121708100000.jpg\">A26121708100000.jpg</a> 17-Dec-2026 "
    "08:10                  18K\r\n"
    "<a href=\"/sd/20261217/images000/A26121708300000.jpg\">A26121708300000.jpg</a> 17-Dec-2026 "
    "08:30                 999\r\n"
    "</pre><hr></body></html>\r\n");
const QString kCamsimVideos = pastTheSkip(
    "<html><head><title>Index of /sd/20261217/record000/</title></head>\r\n",
    "<hr><pre>\r\n"
    "<a href=\"/sd/20261217/\">../</a>                                17-Dec-2026 08:07       "
    "             -\r\n"
    "<a href=\"/sd/20261217/record000/P261217_080730_080800.264\">P261217_080730_080800.264</a> "
    "17-Dec-2026 08:07                 291K\r\n"
    "<a href=\"/sd/20261217/record000/P261217_083730_083800.264\">P261217_083730_083800.264</a> "
    "17-Dec-2026 08:37                   3M\r\n"
    "</pre><hr></body></html>\r\n");

// nginx, "autoindex on;": relative links, %-escaped, sizes in bytes.
const QString kNginxHead = "<html>\n<head><title>Index of /sd/20240101/images000/</title></head>\n"
                           "<body>\n";
const QString kNginxExact = pastTheSkip(
    kNginxHead,
    "<h1>Index of /sd/20240101/images000/</h1><hr><pre><a href=\"../\">../</a>\n"
    "<a href=\"A24010108%20%26x.jpg\">A24010108 &amp;x.jpg</a>                                   "
    "04-Jan-2027 14:21               10239\n"
    "<a href=\"A24010108000100.jpg\">A24010108000100.jpg</a>                                "
    "04-Jan-2027 14:21                 500\n"
    "<a href=\"sub/\">sub/</a>                                               04-Jan-2027 14:21   "
    "                -\n"
    "<a href=\"P240101_080001_080101.264\">P240101_080001_080101.264</a>                          "
    "04-Jan-2027 14:21             3145729\n"
    "</pre><hr></body>\n</html>\n");
// nginx with "autoindex_exact_size off;": K and M, rounded to the nearest.
const QString kNginxHuman = pastTheSkip(
    kNginxHead,
    "<h1>Index of /sd/20240101/images000/</h1><hr><pre><a href=\"../\">../</a>\n"
    "<a href=\"A24010108%20%26x.jpg\">A24010108 &amp;x.jpg</a>                                   "
    "04-Jan-2027 14:21     10K\n"
    "<a href=\"A24010108000100.jpg\">A24010108000100.jpg</a>                                "
    "04-Jan-2027 14:21     500\n"
    "<a href=\"sub/\">sub/</a>                                               04-Jan-2027 14:21   "
    "    -\n"
    "<a href=\"P240101_080001_080101.264\">P240101_080001_080101.264</a>                          "
    "04-Jan-2027 14:21      3M\n"
    "</pre><hr></body>\n</html>\n");
// lighttpd's dir-listing: a table, sizes with one decimal, "-" for folders.
const QString kLighttpd = pastTheSkip(
    "<!DOCTYPE html>\n<html>\n<head>\n<title>Index of /sd/20240101/images000/</title>\n",
    "</head>\n<body>\n<h2>Index of /sd/20240101/images000/</h2>\n<div class=\"list\">\n"
    "<table summary=\"Directory Listing\" cellpadding=\"0\" cellspacing=\"0\">\n"
    "<thead><tr><th class=\"n\">Name</th><th class=\"m\">Last Modified</th><th "
    "class=\"s\">Size</th><th class=\"t\">Type</th></tr></thead>\n<tbody>\n"
    "<tr class=\"d\"><td class=\"n\"><a href=\"../\">..</a>/</td><td "
    "class=\"m\">&nbsp;</td><td class=\"s\">- &nbsp;</td><td class=\"t\">Directory</td></tr>\n"
    "<tr class=\"d\"><td class=\"n\"><a href=\"sub/\">sub</a>/</td><td class=\"m\">2027-Jan-04 "
    "14:21:55</td><td class=\"s\">- &nbsp;</td><td class=\"t\">Directory</td></tr>\n"
    "<tr><td class=\"n\"><a href=\"A24010108%20%26x.jpg\">A24010108 &#x26;x.jpg</a></td><td "
    "class=\"m\">2027-Jan-04 14:21:55</td><td class=\"s\">9.9K</td><td "
    "class=\"t\">application/octet-stream</td></tr>\n"
    "<tr><td class=\"n\"><a href=\"A24010108000100.jpg\">A24010108000100.jpg</a></td><td "
    "class=\"m\">2027-Jan-04 14:21:55</td><td class=\"s\">0.5K</td><td "
    "class=\"t\">application/octet-stream</td></tr>\n"
    "<tr><td class=\"n\"><a href=\"P240101_080001_080101.264\">P240101_080001_080101.264</a></td>"
    "<td class=\"m\">2027-Jan-04 14:21:55</td><td class=\"s\">1.4M</td><td "
    "class=\"t\">application/octet-stream</td></tr>\n"
    "</tbody>\n</table>\n</div>\n<div class=\"foot\">lighttpd/1.4.69</div>\n"
    // Its sorting script links "#" through setAttribute, which is no link of the page.
    "<script type=\"text/javascript\">\n link.setAttribute(\"href\", \"#\");\n</script>\n"
    "</body>\n</html>\n");
// python3 -m http.server: a list of links, no sizes.
const QString kPython =
    pastTheSkip("<!DOCTYPE HTML>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<title>Directory listing for /sd/20240101/images000/</title>\n</head>\n",
                "<body>\n<h1>Directory listing for /sd/20240101/images000/</h1>\n<hr>\n<ul>\n"
                "<li><a href=\"A24010108%20%26x.jpg\">A24010108 &amp;x.jpg</a></li>\n"
                "<li><a href=\"A24010108000100.jpg\">A24010108000100.jpg</a></li>\n"
                "<li><a href=\"P240101_080001_080101.264\">P240101_080001_080101.264</a></li>\n"
                "<li><a href=\"sub/\">sub/</a></li>\n</ul>\n<hr>\n</body>\n</html>\n");

// What the crawl takes from a page and the sizes it then has: "link=bytes" in page order, the
// link as the item holds it up to its closing quote.
QStringList crawledSizes(const QString &page)
{
    FileFilter all;
    all.timeVon = QString();
    all.timeBis = QString(QChar(0xFFFF));
    all.step = 1;
    QList<FileItem> files = listing::selectFiles(listing::folderPageLines(page), all).files;
    listing::addListedSizes(files, page);
    QStringList out;
    for (const FileItem &f : files)
        out << f.path.section(QLatin1Char('"'), 0, 0) + "=" + QString::number(f.bytes);
    return out;
}

} // namespace

class TestListing final : public QObject
{
    Q_OBJECT
  private slots:
    void layoutOfTheFixtures();
    void splitAt_data();
    void splitAt();
    void memoLines_data();
    void memoLines();
    void dayListingMark_data();
    void dayListingMark();
    void dayFolders_data();
    void dayFolders();
    void folderPath_data();
    void folderPath();
    void folderPageLines_data();
    void folderPageLines();
    void selectFiles_data();
    void selectFiles();
    void stepRule_data();
    void stepRule();
    void stepRuleFromTheFirstLine_data();
    void stepRuleFromTheFirstLine();
    void lastItemHour();
    void videoLines_data();
    void videoLines();
    void listedSizesOfEachServer_data();
    void listedSizesOfEachServer();
    void listedSizeRows_data();
    void listedSizeRows();
    void listedSizePrecision_data();
    void listedSizePrecision();
    void listedSizeWindowHoldsTheTrueSize();
};

void TestListing::layoutOfTheFixtures()
{
    // The fixtures themselves must follow the camera's layout, or the tables prove nothing.
    QCOMPARE(picture("08").size(), listing::kPicturePathLength);
    // Offsets count from 0 and the layout comments from 1: offset 30 is character 31.
    QCOMPARE(picture("08").mid(30, 2), QStringLiteral("08"));
    QCOMPARE(video("09").size(), listing::kVideoPathLength);
    QCOMPARE(video("09").mid(31, 2), QStringLiteral("09"));
    QCOMPARE(folderPiece("images000", "07").mid(66, 2), QStringLiteral("07"));
    // Without pieces the page is nothing but the preamble, which must be exactly as long as the
    // part the parser skips.
    QCOMPARE(dayPage({}).size(), listing::kDaySkip);
    QCOMPARE(folderPage({}).size(), listing::kFolderSkip);
}

void TestListing::splitAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("pieces"); // the heads of repeated calls until Text is empty
    // Without a delimiter the whole text becomes the head and nothing remains, which ends the loop
    // in splitAt().
    QTest::newRow("no delimiter") << "abc"
                                  << "|" << QStringList{"abc"};
    QTest::newRow("in the middle") << "a|b"
                                   << "|" << QStringList{"a", "b"};
    QTest::newRow("at the start") << "|a"
                                  << "|" << QStringList{"", "a"};
    // After "a" the remaining text is empty, the same state as after a text without delimiter, so
    // callers that loop until empty see no last empty piece.
    QTest::newRow("at the end: no empty last piece") << "a|"
                                                     << "|" << QStringList{"a"};
    QTest::newRow("two in a row") << "a||b"
                                  << "|" << QStringList{"a", "", "b"};
    // One call is made because the text is not empty; it gives an empty head and leaves nothing.
    QTest::newRow("only the delimiter") << "|"
                                        << "|" << QStringList{""};
    QTest::newRow("empty text: no call") << ""
                                         << "|" << QStringList{};
    // The search goes from the left and takes whole delimiters: "aaaaa" leaves "aaa", then "a", in
    // which "aa" no longer occurs.
    QTest::newRow("overlapping occurrences") << "aaaaa"
                                             << "aa" << QStringList{"", "", "a"};
    QTest::newRow("link marker") << "ahead href=\"/sd/a\">a</a> href=\"/sd/b\">b</a>"
                                 << "href=\""
                                 << QStringList{"ahead ", "/sd/a\">a</a> ", "/sd/b\">b</a>"};
    // A delimiter counts only when complete, so the href at the end is plain text.
    QTest::newRow("marker cut short at the end") << "x href=\"y href"
                                                 << "href=\"" << QStringList{"x ", "y href"};
    QTest::newRow("case counts") << "aHREF=\"b"
                                 << "href=\"" << QStringList{"aHREF=\"b"};
}

void TestListing::splitAt()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, pieces);

    QStringList got;
    // This is how callers are meant to use SplitAt: it takes the head and its delimiter off the
    // front of rest. The loop ends because a call on a text that is not empty shortens it.
    for (QString rest = text; !rest.isEmpty();) {
        QString head;
        SplitAt(rest, delimiter, head);
        got << head;
    }
    QCOMPARE(got, pieces);

    // The view form yields the same pieces, each a view into the text itself.
    QStringList viewed;
    // Same loop on a view: only the view moves forward, the text itself stays unchanged.
    for (QStringView rest(text); !rest.isEmpty();) {
        QStringView head;
        SplitAt(rest, delimiter, head);
        // Checks that the head points into the text and is no copy elsewhere. An empty head may
        // point anywhere, so its address is not looked at.
        QVERIFY(head.isEmpty() || (head.data() >= text.constData() &&
                                   head.data() + head.size() <= text.constData() + text.size()));
        viewed << head.toString();
    }
    QCOMPARE(viewed, pieces);
}

void TestListing::memoLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF breaks") << "a\r\nb" << QStringList{"a", "b"};
    QTest::newRow("lone LF stays") << "a\nb" << QStringList{"a\nb"};
    QTest::newRow("lone CR stays") << "a\rb" << QStringList{"a\rb"};
    // Unlike SplitAt in a loop, this keeps the empty line after a closing break.
    QTest::newRow("trailing CR LF leaves an empty line") << "a\r\n" << QStringList{"a", ""};
    // The result has one entry even for an empty text.
    QTest::newRow("empty text is one empty line") << "" << QStringList{""};
}

void TestListing::memoLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(listing::memoLines(text), lines);
}

void TestListing::dayListingMark_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("isDay");
    QTest::newRow("day listing") << dayPage({}) << true;
    // The card's root has no day after /sd/, so the mark ends before the digit that a day's name
    // starts with.
    QTest::newRow("card root") << "<html><title>Index of /sd/</title>\r\n" << false;
    // A folder below a day has the same beginning in its title, so this test alone does not tell
    // the two apart.
    QTest::newRow("below a day folder")
        << "<title>Index of /sd/20261217/images000/</title>" << true;
    // The mark here has 14 characters, so 36 ahead of it make it end at 50, the last place that
    // counts; the next row moves it one further.
    QTest::newRow("mark ends at character 50") << padTo("", 36, 'x') + "Index of /sd/2" << true;
    QTest::newRow("mark ends at character 51") << padTo("", 37, 'x') + "Index of /sd/2" << false;
    // Only the first line is looked at, and lines end at CR LF; the next row has a lone LF, which
    // does not end one.
    QTest::newRow("on the second line") << "<html>\r\nIndex of /sd/20261217" << false;
    QTest::newRow("after a lone LF, still the first line")
        << "<html>\nIndex of /sd/20261217" << true;
    QTest::newRow("letter case counts") << "<title>index of /sd/20261217</title>" << false;
    QTest::newRow("empty page") << "" << false;
}

void TestListing::dayListingMark()
{
    QFETCH(QString, source);
    QFETCH(bool, isDay);
    QCOMPARE(listing::isDayListing(listing::memoLines(source)), isDay);
    // A list without any line must not be read from. memoLines gives at least one line, so no row
    // above covers this.
    QVERIFY(!listing::isDayListing(QStringList{}));
}

void TestListing::dayFolders_data()
{
    // a and b are the hours of the filter. An entry is the first 23 characters of a piece, enough
    // for a complete folder path of the camera.
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("pictures");
    QTest::addColumn<bool>("videos");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QStringList>("entries");

    const QString img = "/sd/20261217/images000/";
    const QString rec = "/sd/20261217/record000/";
    // With a = 8 and b = 16 the hours 7 to 16 pass, so 07 and 16 are taken and 06 and 17 are not.
    // Both entries have the same text; their number is what the row checks.
    const QStringList hours{folderPiece("images000", "06"), folderPiece("images000", "07"),
                            folderPiece("images000", "16"), folderPiece("images000", "17")};
    QTest::newRow("window a-1 to b")
        << dayPage(hours) << true << true << 8 << 16 << QStringList{img, img};
    // The lower limit is then -1, which hour 0 passes.
    QTest::newRow("a of 0 takes hour 0")
        << dayPage({folderPiece("images000", "00")}) << true << true << 0 << 23 << QStringList{img};

    const QStringList both{folderPiece("images000", "09"), folderPiece("record000", "09")};
    QTest::newRow("both kinds") << dayPage(both) << true << true << 8 << 16
                                << QStringList{img, rec};
    QTest::newRow("videos only") << dayPage(both) << false << true << 8 << 16 << QStringList{rec};
    QTest::newRow("pictures only") << dayPage(both) << true << false << 8 << 16 << QStringList{img};
    QTest::newRow("neither") << dayPage(both) << false << false << 8 << 16 << QStringList{};
    QTest::newRow("kind is case-sensitive")
        << dayPage({folderPiece("IMAGES000", "09"), folderPiece("Record000", "09")}) << true << true
        << 8 << 16 << QStringList{};

    // The two links differ only in their hour, and both entries are returned; the list is not made
    // unique here.
    QTest::newRow("duplicates stay")
        << dayPage({folderPiece("images000", "09"), folderPiece("images000", "10")}) << true << true
        << 8 << 16 << QStringList{img, img};

    // The first 349 characters are skipped: a link there is not seen.
    QTest::newRow("link at character 350 is seen")
        << dayPage({folderPiece("images000", "09")}, listing::kDaySkip) << true << true << 8 << 16
        << QStringList{img};
    // The skip swallows the h of the marker, so the rest starts with ref=" and is handled as text
    // ahead of the first link. Five characters of shift put the 20 of the year at characters
    // 67-68, which is read as hour 20 and fails b = 16.
    QTest::newRow("link at character 349 is cut")
        << dayPage({folderPiece("images000", "09")}, listing::kDaySkip - 1) << true << true << 8
        << 16 << QStringList{};

    // The kind must show within the 71 characters read (no hour there: a of 0 lets hour 0 by).
    const QString start = "/sd/20261217/xyz000000/\">";
    // Characters 67-68 are letters here, so the hour stays at its starting value 0; the kind ends
    // exactly at character 71.
    QTest::newRow("kind at characters 66-71 is seen")
        << dayPage({padTo(start, 65) + "images"}) << true << true << 0 << 16
        << QStringList{"/sd/20261217/xyz000000/"};
    // One character further, only "image" is left within the 71, which is no kind.
    QTest::newRow("kind from character 67 on is not seen")
        << dayPage({padTo(start, 66) + "images"}) << true << true << 0 << 16 << QStringList{};

    // The path with its quote, bracket and two blanks has 27 characters, so 39 more put a valid
    // hour 09 at 67-68. Kind and hour both pass, and only the missing /sd keeps the piece out.
    QTest::newRow("no /sd in the window")
        << dayPage({"/xx/20261217/images000/\">  " + padTo("", 39) + "09:00"}) << true << true << 8
        << 16 << QStringList{};

    // A piece without a number at 67-68 keeps the hour of the piece before it.
    const QString shortImg = "/sd/20261217/images001/\">images001/</a>\r\n";
    QTest::newRow("short piece keeps a passing hour")
        << dayPage({folderPiece("images000", "09"), shortImg}) << true << true << 8 << 16
        << QStringList{img, "/sd/20261217/images001/"};
    // The kept hour 20 is past b, so the short piece fails together with the one before it.
    QTest::newRow("short piece keeps a failing hour")
        << dayPage({folderPiece("images000", "20"), shortImg}) << true << true << 8 << 16
        << QStringList{};
    // Before any hour has been read it counts as 0, which passes because a = 1 lets hour 0 in.
    QTest::newRow("short piece first: hour 0")
        << dayPage({shortImg}) << true << true << 1 << 16 << QStringList{"/sd/20261217/images001/"};
    // b is 9, so the second piece passes only with the 09 it keeps from the first.
    QTest::newRow("non-digits at 67-68 keep the hour")
        << dayPage({folderPiece("images000", "09"), folderPiece("images002", "xx")}) << true << true
        << 8 << 9 << QStringList{img, "/sd/20261217/images002/"};
    // The window holds just the first digit of the hour. It reads as 9 and replaces the failing 20
    // of the piece before, so this one is taken.
    QString exactly67 = padTo("/sd/20261217/images000/\">", 66) + "9";
    QTest::newRow("window of exactly 67: one digit")
        << dayPage({folderPiece("images003", "20"), exactly67}) << true << true << 8 << 16
        << QStringList{img};

    // The text ahead of the first link goes through the same tests.
    QString ahead = padTo("<pre>/sd/20261217/images009/", 66) + "10";
    // The hour 10 and the kind are found in the whole window, but the entry is cut from the start
    // of the piece, so the tag takes up room and the folder name ends at "image".
    QTest::newRow("text ahead of the first link counts")
        << padTo("Index of /sd/20261217", listing::kDaySkip, '.') + ahead << true << true << 8 << 16
        << QStringList{"<pre>/sd/20261217/image"};
}

void TestListing::dayFolders()
{
    QFETCH(QString, source);
    QFETCH(bool, pictures);
    QFETCH(bool, videos);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QStringList, entries);
    // The filter's hours are plain numbers here; the file filter further down takes times as text.
    FolderFilter filter;
    filter.pictures = pictures;
    filter.videos = videos;
    filter.hourFrom = a;
    filter.hourTo = b;
    QCOMPARE(listing::dayFolders(source, filter), entries);
}

void TestListing::folderPath_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("pictures") << "/sd/20261217/images000/"
                              << "/20261217/images000";
    QTest::newRow("videos") << "/sd/20261217/record001/"
                            << "/20261217/record001";
    // An empty path tells that the entry is no picture or video folder.
    QTest::newRow("neither kind") << "/sd/20261217/other0000/"
                                  << "";
    // This is the entry that the last row of dayFolders_data produces: it passed there with its
    // full window, but the kind is no longer complete in 23 characters.
    QTest::newRow("kind cut off by the 23 characters") << "<pre>/sd/20261217/image"
                                                       << "";
    // Everything up to and including /sd goes, not only a fixed number of characters.
    QTest::newRow("text before /sd/") << "<p>/sd/20261217/images"
                                      << "/20261217/images";
    // With no /sd/ to cut at, the entry comes back unchanged.
    QTest::newRow("kind but no /sd/") << "xx/images000/"
                                      << "xx/images000/";
}

void TestListing::folderPath()
{
    QFETCH(QString, entry);
    QFETCH(QString, path);
    QCOMPARE(listing::folderPath(entry), path);
}

void TestListing::folderPageLines_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("lines");
    const QString p = picture("08");
    // 48 is the length of a video path. A picture path has 42, so its line also carries the first
    // six characters that follow it.
    QTest::newRow("48 characters of each piece")
        << folderPage({filePiece(p)}) << QStringList{filePiece(p).left(48)};
    // The CR LF at the end of this text leaves an empty line behind, and it stays in the list,
    // where the step rule counts it.
    QTest::newRow("text ahead of the first link is a line")
        << folderPage({filePiece(p)}, "<pre><hr>Name   Size\r\n")
        << QStringList{"<pre><hr>Name   Size", "", filePiece(p).left(48)};
    // The length is tested on the piece before it is broken into lines; otherwise the empty line
    // in the row above would be gone too.
    QTest::newRow("10 characters or fewer are dropped")
        << folderPage({"abcdefghij", "abcdefghijk"}) << QStringList{"abcdefghijk"};
    // The piece has 41 characters in all, so nothing is cut and both lines come out whole.
    QTest::newRow("CR LF within the 48 makes two lines")
        << folderPage({"/sd/20261217/\">Parent</a>\r\nmore text here"})
        << QStringList{"/sd/20261217/\">Parent</a>", "more text here"};
    QTest::newRow("lone LF stays in the line") << folderPage({"/sd/20261217/\">Parent</a>\nmore"})
                                               << QStringList{"/sd/20261217/\">Parent</a>\nmore"};
    // One character is missing from the skipped part, so it swallows the h of the marker. What
    // remains is no link marker and becomes part of the text, and the 48 characters count from
    // there.
    QTest::newRow("first 434 characters are skipped")
        << folderPage({}).left(listing::kFolderSkip - 1) + kMarker + filePiece(p)
        << QStringList{("ref=\"" + filePiece(p)).left(48)};
    QTest::newRow("empty page") << QString() << QStringList{};
}

void TestListing::folderPageLines()
{
    QFETCH(QString, source);
    QFETCH(QStringList, lines);
    QCOMPARE(listing::folderPageLines(source), lines);
}

void TestListing::selectFiles_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("pictures");
    QTest::addColumn<bool>("videos");
    QTest::addColumn<QString>("von");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QList<int>>("kinds"); // FileItem::Kind of each taken file

    // Brings the paths into the form folderPageLines() delivers, so a picture line has some of the
    // link's text behind its path, and the path must be cut out again.
    auto lines = [](const QStringList &paths) {
        QStringList out;
        for (const QString &p : paths)
            out << filePiece(p).left(48);
        return out;
    };
    // Plain int, to fit the QList<int> column.
    const int P = FileItem::Picture;
    const int V = FileItem::Video;

    const QStringList hours{picture("07"), picture("08"), picture("16"), picture("17")};
    // A file's time is its hour with ":00" behind it: 16:00 is not after 16:59 and passes, 17:00
    // does not.
    QTest::newRow("hours 08 to 16")
        << lines(hours) << true << true << "08:00"
        << "16:59" << QStringList{picture("08"), picture("16")} << QList<int>{P, P};
    // 08:00 is before 08:30, so the files of hour 08 go, whatever their own minutes are.
    QTest::newRow("minutes in TimeVon drop its own hour")
        << lines(hours) << true << true << "08:30"
        << "16:59" << QStringList{picture("16")} << QList<int>{P};
    QTest::newRow("TimeVon after TimeBis takes none") << lines(hours) << true << true << "17:00"
                                                      << "08:59" << QStringList{} << QList<int>{};

    // Of the five only .mov is no known type, so it is left out in all three rows that use this
    // list.
    const QStringList kinds{video("09", ".264"), video("09", ".avi"), video("09", ".mp4"),
                            video("09", ".mov"), picture("09")};
    QTest::newRow("video types") << lines(kinds) << true << true << "08:00"
                                 << "16:59"
                                 << QStringList{video("09", ".264"), video("09", ".avi"),
                                                video("09", ".mp4"), picture("09")}
                                 << QList<int>{V, V, V, P};
    QTest::newRow("videos only") << lines(kinds) << false << true << "08:00"
                                 << "16:59"
                                 << QStringList{video("09", ".264"), video("09", ".avi"),
                                                video("09", ".mp4")}
                                 << QList<int>{V, V, V};
    QTest::newRow("pictures only") << lines(kinds) << true << false << "08:00"
                                   << "16:59" << QStringList{picture("09")} << QList<int>{P};
    // Neither capital spelling is recognised, so the lines are of no kind at all.
    QTest::newRow("case-sensitive types")
        << lines({picture("09").replace(".jpg", ".JPG"), video("09", ".AVI")}) << true << true
        << "08:00"
        << "16:59" << QStringList{} << QList<int>{};

    // A line holding both marks is a picture (hour 12 at 31-32); as a video its hour would be
    // 21 (32-33).
    const QString both = "/sd/20261217/record000/A261217121500_jpg0000.avi";
    // The row's reasoning rests on fixed character positions, so a changed text must fail here
    // first.
    QVERIFY(both.size() == 48);
    // Taken as a picture, it is also cut to a picture's 42 characters.
    QTest::newRow("picture before video") << QStringList{both} << true << true << "08:00"
                                          << "16:59" << QStringList{both.left(42)} << QList<int>{P};
    // Hour 12 fails as a picture. Hour 21 would pass as a video, but the kind has been decided by
    // then.
    QTest::newRow("picture failing the hour is not tried as video")
        << QStringList{both} << true << true << "20:00"
        << "23:59" << QStringList{} << QList<int>{};
    // Now the line goes to the video test with hour 21 and keeps all 48 characters.
    QTest::newRow("with pictures off it is a video")
        << QStringList{both} << false << true << "20:00"
        << "23:59" << QStringList{both} << QList<int>{V};

    // The hour is counted from the start of the item, not of the line: in the line itself
    // characters 31-32 would be "61", which no time range here lets through.
    QTest::newRow("item starts at the first /sd/")
        << QStringList{"<pre>" + picture("09")} << true << true << "08:00"
        << "16:59" << QStringList{picture("09")} << QList<int>{P};
    // The line is five characters longer than the path, so this also shows the cut to 42 without
    // an /sd/ to start from.
    QTest::newRow("no /sd/: item from the start")
        << QStringList{"/xx/" + picture("09").mid(4) + "\">P26"} << true << true << "08:00"
        << "16:59" << QStringList{"/xx/" + picture("09").mid(4)} << QList<int>{P};
}

void TestListing::selectFiles()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, pictures);
    QFETCH(bool, videos);
    QFETCH(QString, von);
    QFETCH(QString, bis);
    QFETCH(QStringList, taken);
    QFETCH(QList<int>, kinds);
    FileFilter filter;
    filter.pictures = pictures;
    filter.videos = videos;
    filter.timeVon = von;
    filter.timeBis = bis;
    // A step of 1 passes all lines, so only kind and time decide in this table.
    filter.step = 1;
    const listing::FileScan scan = listing::selectFiles(lines, filter);
    QStringList paths;
    QList<int> gotKinds;
    for (const FileItem &f : scan.files) {
        paths << f.path;
        gotKinds << f.kind;
    }
    QCOMPARE(paths, taken);
    QCOMPARE(gotKinds, kinds);
}

void TestListing::stepRule_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("seqs"); // sequence numbers of the files taken

    QTest::newRow("n = 1: every file") << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Lines: 0 = text ahead, 1 and 2 = the parent link broken at its CR LF, 3.. = files 0..
    // n = 2 passes lines 0, 1, 3, 5, 7, 9, 11, 13: files 0, 2, 4, 6, 8, 10.
    QTest::newRow("n = 2") << 2 << QList<int>{0, 2, 4, 6, 8, 10};
    // n = 3 passes lines 0, 2, 5, 8, 11: files 2, 5, 8.
    QTest::newRow("n = 3") << 3 << QList<int>{2, 5, 8};
    QTest::newRow("n = 0 counts as 1") << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The 11 files counted: those the step left out are told (a folder of few files may give
    // none at all).
    QTest::newRow("n = 20: none") << 20 << QList<int>{};
}

void TestListing::stepRule()
{
    QFETCH(int, n);
    QFETCH(QList<int>, seqs);
    QStringList pieces{"/sd/20261217/\">Parent</a>\r\nDirectory"};
    for (int i = 0; i <= 10; ++i)
        pieces << filePiece(picture("09", QString::number(i).rightJustified(2, '0')));
    const QString page = folderPage(pieces, "<pre>Name          Size");
    const QStringList lines = listing::folderPageLines(page);
    QCOMPARE(lines.size(), 14); // the step counts these, file or not
    FileFilter filter;
    filter.step = n;
    QList<int> got;
    const listing::FileScan scan = listing::selectFiles(lines, filter);
    for (const FileItem &f : scan.files)
        got << f.path.mid(36, 2).toInt();
    QCOMPARE(got, seqs);
    QCOMPARE(scan.leftByStep, 11 - int(seqs.size()));
}

void TestListing::stepRuleFromTheFirstLine_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("seqs");
    QTest::newRow("n = 2") << 2 << QList<int>{0, 1, 3, 5};
    QTest::newRow("n = 3") << 3 << QList<int>{0, 2, 5};
}

void TestListing::stepRuleFromTheFirstLine()
{
    // A file on line 0 always passes the step test.
    QFETCH(int, n);
    QFETCH(QList<int>, seqs);
    QStringList lines;
    for (int i = 0; i < 7; ++i)
        lines << filePiece(picture("09", QString::number(i).rightJustified(2, '0'))).left(48);
    FileFilter filter;
    filter.step = n;
    QList<int> got;
    const listing::FileScan scan = listing::selectFiles(lines, filter);
    for (const FileItem &f : scan.files)
        got << f.path.mid(36, 2).toInt();
    QCOMPARE(got, seqs);
    QCOMPARE(scan.leftByStep, 7 - int(seqs.size()));
}

void TestListing::lastItemHour()
{
    FileFilter filter;
    filter.step = 1;
    // The hour of the last line tested as a file, taken or not; lines of no kind leave it.
    const QStringList lines{filePiece(picture("09")).left(48), filePiece(video("20")).left(48),
                            "some other text here"};
    // The video is the last line of a kind, and the text after it does not overwrite its hour.
    QCOMPARE(listing::selectFiles(lines, filter).lastItemHour, QStringLiteral("20:00"));
    // When no line was tested as a file there is no hour to report, and the text stays empty.
    QCOMPARE(listing::selectFiles({"some other text here"}, filter).lastItemHour, QString());
}

void TestListing::videoLines_data()
{
    // The kind the file filter gives a line: -1 none, else FileItem::Kind.
    QTest::addColumn<QString>("line");
    // The two video columns differ in one row only, "jpg and 264": the extension is a video's, but
    // the line counts as a picture.
    QTest::addColumn<bool>("videoExtension");
    QTest::addColumn<bool>("videoLine");
    QTest::addColumn<int>("withPictures");
    QTest::addColumn<int>("videosOnly");
    const int none = -1;
    const int P = FileItem::Picture;
    const int V = FileItem::Video;
    QTest::newRow("camera video") << "/sd/20261217/record000/P261217_100000_100100.264" << true
                                  << true << V << V;
    QTest::newRow("avi") << "/sd/20261217/record000/P261217_100000_100100.avi" << true << true << V
                         << V;
    QTest::newRow("mp4") << "/sd/20261217/record000/P261217_100000_100100.mp4" << true << true << V
                         << V;
    QTest::newRow("picture") << "/sd/20261217/images000/A26121710000001.jpg" << false << false << P
                             << none;
    // Both marks: the filter's picture test comes first, unless pictures are not wanted.
    QTest::newRow("jpg and 264") << "/sd/20261217/images000/A26121710000001.jpg.264" << true
                                 << false << P << V;
    // Capitals match neither the extension nor the filter's marks, so the line is of no kind with
    // pictures on or off.
    QTest::newRow("capital extension")
        << "/sd/20261217/record000/P261217_100000_100100.AVI" << false << false << none << none;
    QTest::newRow("empty") << "" << false << false << none << none;
}

void TestListing::videoLines()
{
    QFETCH(QString, line);
    QFETCH(bool, videoExtension);
    QFETCH(bool, videoLine);
    QFETCH(int, withPictures);
    QFETCH(int, videosOnly);
    QCOMPARE(listing::hasVideoExtension(line), videoExtension);
    QCOMPARE(listing::isVideoLine(line), videoLine);
    // Runs the real filter on the single line and returns the kind it gave, or -1 if it took
    // nothing, as in the table.
    const auto kindOf = [&line](bool pictures) {
        FileFilter filter;
        filter.pictures = pictures;
        // The times are compared as text: an empty one sorts before every hour and the character
        // FFFF after every digit. So the hour cannot drop a line, and the kind alone decides.
        filter.timeVon = QString(); // every hour
        filter.timeBis = QString(QChar(0xFFFF));
        filter.step = 1;
        const listing::FileScan scan = listing::selectFiles({line}, filter);
        return scan.files.isEmpty() ? -1 : int(scan.files.first().kind);
    };
    QCOMPARE(kindOf(true), withPictures);
    QCOMPARE(kindOf(false), videosOnly);
    // A line in the selection list is a video exactly when the filter took it as one.
    QCOMPARE(listing::isVideoLine(line), withPictures == FileItem::Video);
}

void TestListing::listedSizesOfEachServer_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("sizes");
    QTest::newRow("camsim pictures")
        << kCamsimPictures
        << QStringList{"/sd/20261217/images000/A26121708100000.jpg=18432",
                       "/sd/20261217/images000/A26121708300000.jpg=999"};
    QTest::newRow("camsim videos")
        << kCamsimVideos
        << QStringList{"/sd/20261217/record000/P261217_080730_080800.264=297984",
                       "/sd/20261217/record000/P261217_083730_083800.264=3145728"};
    // Relative links: the item is the link up to its quote (and whatever follows within the
    // cut); the folder row's "-" gives no size to anything.
    QTest::newRow("nginx in bytes")
        << kNginxExact
        << QStringList{"A24010108%20%26x.jpg=10239", "A24010108000100.jpg=500",
                       "P240101_080001_080101.264=3145729"};
    QTest::newRow("nginx in K and M")
        << kNginxHuman
        << QStringList{"A24010108%20%26x.jpg=10240", "A24010108000100.jpg=500",
                       "P240101_080001_080101.264=3145728"};
    // 9.9K = 9 x 1024 + 9 x 102.4; 1.4M = 1024 x 1024 x 1.4.
    QTest::newRow("lighttpd") << kLighttpd
                              << QStringList{"A24010108%20%26x.jpg=10137",
                                             "A24010108000100.jpg=512",
                                             "P240101_080001_080101.264=1468006"};
    QTest::newRow("python: none") << kPython
                                  << QStringList{"A24010108%20%26x.jpg=-1",
                                                 "A24010108000100.jpg=-1",
                                                 "P240101_080001_080101.264=-1"};
}

void TestListing::listedSizesOfEachServer()
{
    QFETCH(QString, page);
    QFETCH(QStringList, sizes);
    QCOMPARE(crawledSizes(page), sizes);
}

void TestListing::listedSizeRows_data()
{
    // One row of a page and the item it is asked for; the row's path is the picture's unless
    // it says otherwise.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("item");
    QTest::addColumn<qint64>("bytes");
    const QString p = picture("08");
    const QString tail = "</a>   17-Dec-2026 08:30  ";
    auto row = [&](const QString &link, const QString &size) {
        return "<a href=\"" + link + "\">" + p.mid(23) + tail + size + "\r\n";
    };
    QTest::newRow("bytes") << row(p, "12345") << p << qint64(12345);
    QTest::newRow("unit apart") << row(p, "1.2 MB") << p << qint64(1258291);
    QTest::newRow("unit with B and i") << row(p, "2KiB") << p << qint64(2048);
    QTest::newRow("decimal comma") << row(p, "1,5K") << p << qint64(1536);
    QTest::newRow("more decimals than read") << row(p, "12.34567K") << p << qint64(12641);
    QTest::newRow("a terabyte is believed") << row(p, "1T") << p << (qint64(1) << 40);
    QTest::newRow("above it is not") << row(p, "1.5T") << p << qint64(-1);
    QTest::newRow("endless digits") << row(p, QString(400, '9')) << p << qint64(-1);
    QTest::newRow("digits of a unit too large") << row(p, "9999999999999M") << p << qint64(-1);
    QTest::newRow("folder mark") << row(p, "-") << p << qint64(-1);
    QTest::newRow("no size") << row(p, "") << p << qint64(-1);
    QTest::newRow("a word is none") << row(p, "12pictures") << p << qint64(-1);
    // The file's name in digits is the link's text, not its size.
    QTest::newRow("link text") << "<a href=\"" + p + "\">12345</a> 17-Dec-2026 08:30 -\r\n"
                               << p << qint64(-1);
    QTest::newRow("link in capitals") << row(p.toUpper(), "7K") << p << qint64(7168);
    QTest::newRow("link with the address")
        << row("http://127.0.0.1:81" + p, "7K") << p << qint64(7168);
    QTest::newRow("link without /sd") << row(p.mid(3), "7K") << p << qint64(7168);
    QTest::newRow("link up a folder")
        << row("../images000/" + p.mid(23), "7K") << p << qint64(7168);
    QTest::newRow("item without /sd") << row(p, "7K") << p.mid(3) << qint64(7168);
    QTest::newRow("entity and escape")
        << row("/sd/20261217/images000/A&amp;B%20C.jpg", "7K")
        << "/sd/20261217/images000/A&#38;B C.jpg\">A&amp;B" << qint64(7168);
    QTest::newRow("same name in another folder")
        << row("/sd/20261217/images001/" + p.mid(23), "7K") << p << qint64(-1);
    QTest::newRow("a longer name") << row(p + ".264", "7K") << p << qint64(-1);
    QTest::newRow("not linked") << row(picture("09"), "7K") << p << qint64(-1);
    // Fancy listings link a file twice: its icon and its name; the size is on the name's row.
    QTest::newRow("icon link first")
        << "<tr><td><a href=\"" + p +
               "\"><img src=\"/icons/image2.gif\" alt=\"[IMG]\"></a></td>"
               "<td><a href=\"" +
               p + "\">" + p.mid(23) +
               "</a></td><td align=\"right\">2026-12-17 08:30  </td><td align=\"right\"> 12K</td>"
               "<td>&nbsp;</td></tr>\r\n"
        << p << qint64(12288);
    QTest::newRow("single quotes") << "<a href='" + p + "'>x</a> 17-Dec-2026 08:30  7K\r\n"
                                   << p << qint64(7168);
    QTest::newRow("quote never closed")
        << "<a href=\"" + p + QString(5000, 'x') + " 7K" << p << qint64(-1);
    QTest::newRow("tag never closed") << row(p, "<b 7K") << p << qint64(-1);
}

void TestListing::listedSizeRows()
{
    QFETCH(QString, row);
    QFETCH(QString, item);
    QFETCH(qint64, bytes);
    QList<FileItem> files{{item, FileItem::Picture, 12}};
    listing::addListedSizes(files, folderPage({}) + row);
    QCOMPARE(files.first().bytes, bytes);
    // The size is what the page said, not a part of which file it is.
    QVERIFY(files.first() == (FileItem{item, FileItem::Picture}));
}

void TestListing::listedSizePrecision_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("slack");
    QTest::newRow("bytes are exact") << "20000" << qint64(20000) << qint64(0);
    QTest::newRow("whole K") << "20K" << qint64(20480) << qint64(1023);
    QTest::newRow("whole M") << "3M" << qint64(3 << 20) << qint64((1 << 20) - 1);
    QTest::newRow("a tenth of K") << "12.3K" << qint64(12595) << qint64(102);
    QTest::newRow("a tenth of MB, apart") << "1.2 MB" << qint64(1258291) << qint64(104857);
    QTest::newRow("thousandths") << "12.34567K" << qint64(12641) << qint64(1);
    QTest::newRow("no size") << "-" << qint64(-1) << qint64(-1);
}

void TestListing::listedSizePrecision()
{
    QFETCH(QString, size);
    QFETCH(qint64, bytes);
    QFETCH(qint64, slack);
    const QString p = picture("08");
    QList<FileItem> files{{p, FileItem::Picture, 12, 5}};
    listing::addListedSizes(files, folderPage({}) + "<a href=\"" + p + "\">" + p.mid(23) +
                                       "</a>   17-Dec-2026 08:30  " + size + "\r\n");
    QCOMPARE(files.first().bytes, bytes);
    QCOMPARE(files.first().bytesSlack, slack);
}

// Whichever way a server rounds, the true size lies inside the window the listing gives:
// the camera (and camsim) round up to whole K or M, nginx without exact sizes to the nearest,
// lighttpd cuts its one decimal off. The download refuses answers outside that window.
void TestListing::listedSizeWindowHoldsTheTrueSize()
{
    const auto camera = [](qint64 n) {
        if (n < 1024)
            return QString::number(n);
        if (n < 1024 * 1024)
            return QString::number((n + 1023) / 1024) + 'K';
        return QString::number((n + (1 << 20) - 1) >> 20) + 'M';
    };
    const auto nginx = [](qint64 n) {
        const auto nearest = [n](qint64 unit, char c) {
            return QString::number(n / unit + (n % unit > unit / 2 - 1 ? 1 : 0)) + c;
        };
        if (n > (1 << 30) - 1)
            return nearest(1 << 30, 'G');
        if (n > (1 << 20) - 1)
            return nearest(1 << 20, 'M');
        if (n > 9999)
            return nearest(1024, 'K');
        return QString::number(n);
    };
    const auto lighttpd = [](qint64 n) {
        if (n > 0 && n < 100)
            n += 99;
        int unit = -1;
        qint64 remain = 0;
        do {
            remain = n & 1023;
            n >>= 10;
            ++unit;
        } while (n & ~qint64(1023));
        remain = qMin<qint64>(remain / 100, 9);
        return QString::number(n) + '.' + QString::number(remain) + "KMGT"[unit];
    };
    const QString p = picture("08");
    int checked = 0;
    for (qint64 n = 1; n < (qint64(3) << 30); n += 1 + n / 97) {
        for (const QString &size : {camera(n), nginx(n), lighttpd(n)}) {
            QList<FileItem> files{{p, FileItem::Picture}};
            listing::addListedSizes(files, folderPage({}) + "<a href=\"" + p + "\">x</a>   " +
                                               size + "\r\n");
            const FileItem &f = files.first();
            QVERIFY2(f.bytes >= 0 && qAbs(f.bytes - n) <= f.bytesSlack,
                     qPrintable(QStringLiteral("%1 bytes listed as %2: %3 ± %4")
                                    .arg(n)
                                    .arg(size)
                                    .arg(f.bytes)
                                    .arg(f.bytesSlack)));
            ++checked;
        }
    }
    QVERIFY(checked > 1000);
}

// The parsers work on strings alone and need neither an event loop nor an application object.
QTEST_APPLESS_MAIN(TestListing)
#include "tst_listing.moc"
