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

} // namespace

class TestListing final : public QObject
{
    Q_OBJECT
  private slots:
    // Declared first and so run first: a fixture with a wrong layout shows up here before the
    // tables that build on it.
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
    // Must not divide by zero or drop everything, so it gives the same list as the first row.
    QTest::newRow("n = 0 counts as 1") << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void TestListing::stepRule()
{
    QFETCH(int, n);
    QFETCH(QList<int>, seqs);
    // The CR LF inside makes two lines of this one link, which moves all files one line further
    // down.
    QStringList pieces{"/sd/20261217/\">Parent</a>\r\nDirectory"};
    for (int i = 0; i <= 10; ++i)
        pieces << filePiece(picture("09", QString::number(i).rightJustified(2, '0')));
    // This text has no line break and more than 10 characters, so it adds exactly one line, number
    // 0.
    const QString page = folderPage(pieces, "<pre>Name          Size");
    const QStringList lines = listing::folderPageLines(page);
    // One line ahead, two from the parent link and eleven files. If this number changes, the line
    // numbers worked out in stepRule_data no longer hold.
    QCOMPARE(lines.size(), 14); // the step counts these, file or not
    // Only the step is set; the defaults of the other fields let these pictures of hour 09
    // through.
    FileFilter filter;
    filter.step = n;
    QList<int> got;
    // Reads the sequence number back out of the path, at offset 36 of a picture path.
    for (const FileItem &f : listing::selectFiles(lines, filter).files)
        got << f.path.mid(36, 2).toInt();
    QCOMPARE(got, seqs);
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
    // Built without folderPage(), so that no text ahead and no parent link stand before the first
    // file.
    for (int i = 0; i < 7; ++i)
        lines << filePiece(picture("09", QString::number(i).rightJustified(2, '0'))).left(48);
    FileFilter filter;
    filter.step = n;
    QList<int> got;
    for (const FileItem &f : listing::selectFiles(lines, filter).files)
        got << f.path.mid(36, 2).toInt();
    QCOMPARE(got, seqs);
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

// The parsers work on strings alone and need neither an event loop nor an application object.
QTEST_APPLESS_MAIN(TestListing)
#include "tst_listing.moc"
