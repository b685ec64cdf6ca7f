// The settings file without a window: the profile reader and writer, the key table's values,
// stored secrets, folders and the key messages.
#include "core/MyTools.h"
#include "core/protectedtext.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using settings::Id;

namespace
{

// Runs the settings code on literal texts, byte strings and files in temporary folders, and
// compares what comes back with exact expected values. Qt Test calls a slot ending in "_data"
// first to fill a table, then runs the slot of the same name once per row, where QFETCH picks the
// columns by name and type. The file tests parse bytes, change keys, serialize and often parse
// again, so they cover the reader and the writer together. No state passes between slots, as
// parsers and folders are local. The helper here tries a real protection call, so checks that need
// protected text can be left out where it yields nothing.
bool protectionAvailable()
{
    return protectText(QStringLiteral("probe")).has_value();
}
} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A new table slot must carry the name of its test plus "_data", otherwise Qt Test
// does not join the two.
class TestSettingsFile final : public QObject
{
    Q_OBJECT
  private slots:
    void parseInteger_data();
    void parseInteger();
    void normalizeTime_data();
    void normalizeTime();
    void flagsAndClamping_data();
    void flagsAndClamping();
    void iniLookup_data();
    void iniLookup();
    void iniKeepsOtherSections();
    void windows1252File_data();
    void windows1252File();
    void rewriteKeepsEveryLine_data();
    void rewriteKeepsEveryLine();
    void writeKeyChangesOneLine_data();
    void writeKeyChangesOneLine();
    void cameraDayChangesOneLine_data();
    void cameraDayChangesOneLine();
    void cameraDaysAreOnlyDays();
    void doubledMarkKeepsWrittenValues();
    void emptySectionNameKeepsItsHeader();
    void storedSecret_data();
    void storedSecret();
    void resolveFolder_data();
    void resolveFolder();
    void trailingSeparator_data();
    void trailingSeparator();
    void protectedTextGivesItsTextBack_data();
    void protectedTextGivesItsTextBack();
    void keyProblemMessage_data();
    void keyProblemMessage();
};

// The marker -999 stands for an empty result, so a row whose text really is "-999" would prove
// nothing here.
void TestSettingsFile::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -999 = no number
    QTest::newRow("decimal") << "42" << 42;
    QTest::newRow("blanks") << " 42 " << 42;
    QTest::newRow("negative") << "-8" << -8;
    QTest::newRow("hex") << "0x1F" << 31;
    // The prefix counts in lower case, while the digits after it may have either case, as the
    // 0xAbC row shows.
    QTest::newRow("upper-case X is no hex") << "0X391" << -999;
    QTest::newRow("bare 0x") << "0x" << -999;
    // This row and the two sign rows pin that plain hex digits must follow the prefix. Handing the
    // rest to Qt's base-16 conversion without a check would let a sign through.
    QTest::newRow("a second 0x") << "0x0x391" << -999;
    QTest::newRow("sign after 0x") << "0x-391" << -999;
    QTest::newRow("plus after 0x") << "0x+391" << -999;
    // 10 * 256 + 11 * 16 + 12 = 2748.
    QTest::newRow("hex, upper-case digits") << "0xAbC" << 2748;
    QTest::newRow("word") << "abc" << -999;
    QTest::newRow("trailing junk") << "12abc" << -999;
    QTest::newRow("empty") << "" << -999;
    // The value is above 2147483647, the largest int. It has to give no number, not a wrapped or
    // clamped one.
    QTest::newRow("overflow") << "99999999999" << -999;
}

void TestSettingsFile::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(settings::parseInteger(text).value_or(-999), expected);
}

void TestSettingsFile::normalizeTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty = invalid
    QTest::newRow("plain") << "08:00"
                           << "08:00";
    // The hour is padded to two digits, so equal times have equal text.
    QTest::newRow("one-digit hour") << "8:05"
                                    << "08:05";
    // Seconds are cut off, not rounded: 23:59:30 stays 23:59 and does not move on to midnight.
    QTest::newRow("seconds") << "23:59:30"
                             << "23:59";
    QTest::newRow("hour 25") << "25:00"
                             << "";
    QTest::newRow("minute 60") << "12:60"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("word") << "noon"
                          << "";
}

// An empty string can stand for "invalid" because a valid time has text. QCOMPARE treats a null
// and an empty QString as equal.
void TestSettingsFile::normalizeTime()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(settings::normalizeTime(text).value_or(QString()), expected);
}

// The rows fix three rules of parseValue: a number out of range moves to the nearest limit, text
// that cannot be read gives the key's default, and so does an absent key.
void TestSettingsFile::flagsAndClamping_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text"); // "<absent>" = key missing
    QTest::addColumn<QVariant>("expected");
    // The id travels as an int and is cast back in the test. The expected value is a QVariant
    // because flags, numbers and texts share this one column.
    const auto row = [](const char *name, Id id, const char *text, QVariant v) {
        QTest::newRow(name) << int(id) << QString::fromLatin1(text) << v;
    };
    row("flag 1", Id::Fini, "1", true);
    // A number other than 0 switches a flag on, not just 1.
    row("flag 2", Id::Fini, "2", true);
    row("flag 0", Id::Fini, "0", false);
    // The same unreadable "yes" gives false here and true for Jpg below, which shows that it falls
    // back to the default of the key and not to a fixed value.
    row("flag yes -> default false", Id::Fini, "yes", false);
    row("flag yes -> default true", Id::Jpg, "yes", true);
    row("flag absent", Id::Video, "<absent>", true);
    // Clamped to the upper limit 200. The next row goes to the lower limit 1, not to a default.
    row("AfterDay 500", Id::AfterDay, "500", 200);
    row("AfterDay 0", Id::AfterDay, "0", 1);
    row("Stepx 99", Id::Stepx, "99", 50);
    row("Connections 9", Id::Connections, "9", 4);
    row("Connections absent", Id::Connections, "<absent>", 1);
    row("Step -3", Id::Step, "-3", 1);
    row("Step large", Id::Step, "100000", 100000);
    // 2147483 * 1000 = 2147483000 still fits into an int of milliseconds, while 2147484 * 1000
    // would exceed 2147483647. The limit therefore guards the multiplication.
    row("Step beyond the timer's milliseconds", Id::Step, "99999999", 2147483);
    row("width abc", Id::Width, "abc", 1000);
    // Negative positions are kept as they are, so this key must not get a lower limit of 0.
    row("Top negative", Id::Top, "-20", -20);
    // A key that is present without text counts as a stored empty value and does not bring the
    // default back.
    row("text empty stays empty", Id::Url, "", QString());
    row("time invalid", Id::TimeBis, "24:00", QStringLiteral("16:59"));
}

void TestSettingsFile::flagsAndClamping()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    // Absent and empty must stay apart: the marker becomes nullopt, while an empty row text stays
    // a present, empty value.
    const std::optional<QString> stored =
        text == QLatin1String("<absent>") ? std::nullopt : std::optional<QString>(text);
    QCOMPARE(settings::parseValue(settings::key(Id(id)), stored), expected);
}

void TestSettingsFile::iniLookup_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected"); // "<absent>" = not found
    QTest::newRow("LF") << QByteArray("[IP_Cam]\nURL=a\n") << "a";
    QTest::newRow("CR LF") << QByteArray("[IP_Cam]\r\nURL=a\r\n") << "a";
    // The mark must be dropped before the first header is looked at, or the section would not be
    // found. The last line has no line end and still counts.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[IP_Cam]\r\nURL=a") << "a";
    QTest::newRow("UTF-8 text") << QByteArray("[IP_Cam]\nURL=Kamera Süd\n") << "Kamera Süd";
    // The literal is split after \xFC because a hex escape takes in all hex digits that follow,
    // and "d" is one. The single byte FC is not valid UTF-8, so the reader has to fall back to a
    // one-byte encoding.
    QTest::newRow("Latin-1 file") << QByteArray("[IP_Cam]\nURL=S\xFC"
                                                "d\n")
                                  << "Süd";
    QTest::newRow("case of section and key") << QByteArray("[ip_cam]\nurl=a\n") << "a";
    // Blanks go around the section name, the key and the value, but the one inside "a b" stays.
    QTest::newRow("blanks around") << QByteArray(" [ IP_Cam ] \n URL = a b \n") << "a b";
    // With a key written twice the first line counts. The writer tests further down rely on the
    // same order.
    QTest::newRow("first of two") << QByteArray("[IP_Cam]\nURL=a\nURL=b\n") << "a";
    QTest::newRow("empty value") << QByteArray("[IP_Cam]\nURL=\n") << "";
    // The line is split at the first "=", so addresses with a query keep their later ones.
    QTest::newRow("value with =") << QByteArray("[IP_Cam]\nURL=a=b\n") << "a=b";
    QTest::newRow("comment") << QByteArray("[IP_Cam]\n;URL=a\n") << "<absent>";
    QTest::newRow("other section") << QByteArray("[Other]\nURL=a\n") << "<absent>";
    QTest::newRow("before any section") << QByteArray("URL=a\n[IP_Cam]\n") << "<absent>";
    QTest::newRow("mark written twice")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[IP_Cam]\r\nURL=a") << "a";
    // The encoder is made without the flag that writes a mark, so the bytes hold just the two
    // marks spelt out in the text.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 mark written twice")
        << QByteArray(utf16(QStringLiteral(u"\uFEFF\uFEFF[IP_Cam]\nURL=a"))) << "a";
}

void TestSettingsFile::iniLookup()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    IniFile ini;
    ini.parse(data);
    QCOMPARE(ini.value(u"IP_Cam", u"URL").value_or(QStringLiteral("<absent>")), expected);
}

// The section and its url line are found despite the other case and keep their spelling. Extra is
// not in the list and stays, and Top, which had no line, goes to the end of the section although
// it is listed first.
void TestSettingsFile::iniKeepsOtherSections()
{
    IniFile ini;
    ini.parse("; comment\n[Other]\nA=1\n\n[ip_cam]\nurl=old\nExtra=keep\n[Last]\nB=2\n");
    // The value carries a line break and what looks like another key. CR and LF each become a
    // blank, hence the two blanks in "new  Top=9"; written as they are, they would add a second
    // Top line to the file.
    ini.setSection(QStringLiteral("IP_Cam"), {{"Top", "1"}, {"URL", "new\r\nTop=9"}});
    QCOMPARE(ini.serialize(), QByteArray("; comment\n[Other]\nA=1\n\n[ip_cam]\nurl=new  Top=9\n"
                                         "Extra=keep\nTop=1\n[Last]\nB=2\n"));
}

void TestSettingsFile::windows1252File_data()
{
    // The Windows version wrote its settings in the Windows code page, without a mark.
    static const char16_t page[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QTest::addColumn<QByteArray>("byte");
    QTest::addColumn<QString>("character");
    // One row for each of the 32 bytes, named after it, so a failure names the byte at once.
    for (int b = 0x80; b <= 0x9F; ++b)
        QTest::addRow("0x%X", b) << QByteArray(1, char(b)) << QString(QChar(page[b - 0x80]));
}

// Plays a start and a close on a file in the old encoding: parse, read the values, change one,
// store, serialize, then parse the result again.
void TestSettingsFile::windows1252File()
{
    QFETCH(QByteArray, byte);
    QFETCH(QString, character);
    // Kept in a variable of its own because these exact bytes are searched for after the rewrite.
    const QByteArray dirLine = "Directory=C:\\Bilder " + byte + "\\";
    const QByteArray data = "[IP_Cam]\r\nURL=cam" + byte + "1\r\n" + dirLine + "\r\nVersion=pa" +
                            byte + "ss\r\n; S\xFC" + byte + "d\r\n";
    IniFile ini;
    ini.parse(data);
    settings::ReadResult read = settings::readValues(ini, QStringLiteral("/opt/cam"));
    QCOMPARE(read.values[int(Id::Url)].toString(), QStringLiteral("cam") + character + u'1');
    QCOMPARE(read.values[int(Id::Version)].toString(),
             QStringLiteral("pa") + character + QStringLiteral("ss"));

    // A close changes the address: the lines it does not change keep their bytes, and the
    // password reads back as it was typed.
    read.values[int(Id::Url)] = QStringLiteral("neu") + character;
    // The secret from the reading goes back in with the values. From it the writer can tell
    // whether the password was changed and what text stood in the file.
    settings::storeValues(ini, read.values, read.secret);
    const QByteArray written = ini.serialize();
    QVERIFY2(written.contains("\r\n" + dirLine + "\r\n"), written.constData());
    QVERIFY(written.contains("\r\n; S\xFC" + byte + "d\r\n"));
    // The changed line is written in UTF-8 while the comment below still holds its old bytes. The
    // file now mixes two encodings, so the second parse cannot settle on one for the whole file
    // and must decide in smaller pieces.
    QVERIFY(written.contains("URL=neu" + character.toUtf8() + "\r\n"));
    IniFile again;
    again.parse(written);
    const settings::ReadResult back = settings::readValues(again, QStringLiteral("/opt/cam"));
    QCOMPARE(back.values[int(Id::Url)].toString(), QStringLiteral("neu") + character);
    QCOMPARE(back.values[int(Id::Directory)].toString(),
             QStringLiteral("C:\\Bilder ") + character + u'\\');
    QCOMPARE(back.values[int(Id::Version)].toString(),
             QStringLiteral("pa") + character + QStringLiteral("ss"));
    // The clear password is replaced at the first close even though nobody changed it. Without
    // protection it stays in clear, so the check would fail there.
    if (protectionAvailable())
        QVERIFY(!written.contains("Version=pa"));
}

void TestSettingsFile::rewriteKeepsEveryLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // what setting Top=7 and Fini=1 leaves
    // The new Fini line goes after the last line of the section that is not blank, here the
    // indented comment, so the blank line still parts it from [Other]. "Top = 7" keeps its blanks,
    // and Top=2 in the other section is not touched.
    QTest::newRow("comments, blanks and unknown keys stay where they stood")
        << QByteArray("\xEF\xBB\xBF; mine\r\n[IP_Cam]\r\n; window\r\nTop = 1\r\n\r\n"
                      "Extra=x\r\nleft=5\r\n  ; end\r\n\r\n[Other]\r\nTop=2\r\n")
        << QByteArray("\xEF\xBB\xBF; mine\r\n[IP_Cam]\r\n; window\r\nTop = 7\r\n\r\n"
                      "Extra=x\r\nleft=5\r\n  ; end\r\nFini=1\r\n\r\n[Other]\r\nTop=2\r\n");
    // The comparison is by text, not by number: "01" and "1" differ, so that line is rewritten,
    // while top=7 stays as it stands.
    QTest::newRow("LF file, key spelt otherwise, value already so")
        << QByteArray("[ip_cam]\ntop=7\nfini=01\n") << QByteArray("[ip_cam]\ntop=7\nfini=1\n");
    // The open last line must be ended before another is added, or the two would run together. The
    // line end is the one the file already uses.
    QTest::newRow("last line without an end")
        << QByteArray("[IP_Cam]\nTop=1") << QByteArray("[IP_Cam]\nTop=7\nFini=1\n");
    // The unfinished line is closed first, then a blank line sets the new section apart.
    QTest::newRow("absent section goes to the end")
        << QByteArray("[Other]\r\nA=1")
        << QByteArray("[Other]\r\nA=1\r\n\r\n[IP_Cam]\r\nTop=7\r\nFini=1\r\n");
    QTest::newRow("empty section") << QByteArray("[IP_Cam]\r\n\r\n[B]\r\n")
                                   << QByteArray("[IP_Cam]\r\nTop=7\r\nFini=1\r\n\r\n[B]\r\n");
    // With no line to copy the ending from, the writer uses CR LF and puts no mark in front.
    QTest::newRow("new file") << QByteArray() << QByteArray("[IP_Cam]\r\nTop=7\r\nFini=1\r\n");
    // Writes the mark as well, since the parser needs it to recognise the encoding.
    const auto utf16 = [](const QString &text) {
        return QByteArray(
            QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text));
    };
    QTest::newRow("UTF-16 stays UTF-16")
        << utf16(QStringLiteral(u"[IP_Cam]\r\n; S\u00FCd\r\nTop=1\r\n"))
        << (utf16(QStringLiteral(u"[IP_Cam]\r\n; S\u00FCd\r\nTop=7\r\nFini=1\r\n")));
}

void TestSettingsFile::rewriteKeepsEveryLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    IniFile ini;
    ini.parse(before);
    ini.setSection(QStringLiteral("IP_Cam"), {{"Top", "7"}, {"Fini", "1"}});
    QCOMPARE(ini.serialize(), after);

    // The whole close: every key of a complete file written as read changes no byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camviewer.ini"));
    // The file does not exist yet, so reading it gives the defaults, and writing these makes a
    // file that holds the keys written by a close.
    QVERIFY(settings::writeFile(path, settings::readFile(path, dir.path()).values, {}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The byte 80 is not valid UTF-8 by itself. It sits in a section that storing does not touch
    // and must come out as the same byte.
    const QByteArray full = "; top\r\n" + file.readAll() + "\r\n[Other]\r\nA=\x80\r\n";
    file.close();
    IniFile complete;
    complete.parse(full);
    const settings::ReadResult read = settings::readValues(complete, dir.path());
    settings::storeValues(complete, read.values, read.secret);
    QCOMPARE(complete.serialize(), full);
}

void TestSettingsFile::writeKeyChangesOneLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // "<unchanged>": the file as before
    // Bytes that are not UTF-8 stand behind a UTF-8 mark here. Decoding the whole file and
    // encoding it again would change them, which the byte comparison would show.
    const QByteArray head = "\xEF\xBB\xBF; Kamera S\xFC\x80"
                            "d\r\n[IP_Cam]\r\nURL=cam\x93\r\n"
                            "Mine=1\r\n\r\n; note\r\n";
    // The same key in a later section must not be taken for ours. The leading line break ends
    // whatever line the row puts before it.
    const QByteArray tail = "\r\n\r\n[Other]\r\nLastAutoDay=x\r\n";
    QTest::newRow("present") << head + "lastautoday = 20261101" + tail
                             << head + "lastautoday = 20261218" + tail;
    // The end of the section is the last line with content, after Top=1 and not after the first
    // blank line, which lies inside the section.
    QTest::newRow("absent: at the end of the section")
        << head + "Top=1" + tail << head + "Top=1\r\nLastAutoDay=20261218" + tail;
    QTest::newRow("LF file") << QByteArray("[IP_Cam]\nURL=a\n")
                             << QByteArray("[IP_Cam]\nURL=a\nLastAutoDay=20261218\n");
    QTest::newRow("missing file") << QByteArray("<missing>")
                                  << QByteArray("[IP_Cam]\r\nLastAutoDay=20261218\r\n");
}

void TestSettingsFile::writeKeyChangesOneLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camviewer.ini"));
    // In the marked row no file is created, so writeKey has to start one by itself.
    if (before != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(settings::writeKey(path, Id::LastAutoDay, QStringLiteral("20261218")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    QCOMPARE(settings::readFile(path, dir.path()).values[int(Id::LastAutoDay)].toString(),
             QStringLiteral("20261218"));
    // A file that cannot be read is not replaced.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!settings::writeKey(folder, Id::LastAutoDay, QStringLiteral("1")));
}

void TestSettingsFile::cameraDayChangesOneLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The general LastAutoDay and the day of another camera begin like the key that is written.
    // Keys must be compared as a whole, or one of these lines would be overwritten.
    const QByteArray head = "\xEF\xBB\xBF; Kamera S\xFC\x80"
                            "d\r\n[IP_Cam]\r\nURL=cam\x93\r\nLastAutoDay=20261210\r\n"
                            "LastAutoDay_cam_82=20261213\r\nMine=1\r\n\r\n; note\r\n";
    // This is the very key that gets written, but in another section, so it must neither be
    // changed nor read back as a camera's day.
    const QByteArray tail = "\r\n\r\n[Other]\r\nLastAutoDay_127.0.0.1_81=x\r\n";
    QTest::newRow("present, spelt otherwise")
        << head + "lastautoday_127.0.0.1_81 = 20261211" + tail
        << head + "lastautoday_127.0.0.1_81 = 20261218" + tail;
    QTest::newRow("absent: at the end of the section")
        << head + "Top=1" + tail << head + "Top=1\r\nLastAutoDay_127.0.0.1_81=20261218" + tail;
    QTest::newRow("LF file") << QByteArray("[IP_Cam]\nLastAutoDay=20261210\n")
                             << QByteArray("[IP_Cam]\nLastAutoDay=20261210\n"
                                           "LastAutoDay_127.0.0.1_81=20261218\n");
    const auto utf16 = [](const QString &text) {
        return QByteArray(
            QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text));
    };
    QTest::newRow("UTF-16 stays UTF-16")
        << utf16(QStringLiteral(u"[IP_Cam]\r\n; S\u00FCd\r\nLastAutoDay=20261210\r\n"))
        << utf16(QStringLiteral(u"[IP_Cam]\r\n; S\u00FCd\r\nLastAutoDay=20261210\r\n"
                                u"LastAutoDay_127.0.0.1_81=20261218\r\n"));
    QTest::newRow("missing file") << QByteArray("<missing>")
                                  << QByteArray(
                                         "[IP_Cam]\r\nLastAutoDay_127.0.0.1_81=20261218\r\n");
}

void TestSettingsFile::cameraDayChangesOneLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camviewer.ini"));
    if (before != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // The general day and the map of camera days are taken before the write, as the reference for
    // the comparison afterwards. For the missing file they are the default and an empty map.
    const QString stored =
        settings::readFile(path, dir.path()).values[int(Id::LastAutoDay)].toString();
    QMap<QString, QString> days = settings::readCameraDays(path);
    QVERIFY(
        settings::writeCameraDay(path, QStringLiteral("127.0.0.1_81"), QStringLiteral("20261218")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    // Read back: this camera's day is new, every other day as it was.
    days[QStringLiteral("127.0.0.1_81")] = QStringLiteral("20261218");
    QCOMPARE(settings::readCameraDays(path), days);
    QCOMPARE(settings::readFile(path, dir.path()).values[int(Id::LastAutoDay)].toString(), stored);
    // A file that cannot be read is not replaced.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!settings::writeCameraDay(folder, QStringLiteral("cam"), QStringLiteral("20261218")));
    // The reader has no error result: a file that cannot be opened looks like one without any
    // days.
    QVERIFY(settings::readCameraDays(folder).isEmpty());
}

// A line counts when a usable folder name follows the underscore and the value is eight digits
// that form a real date. The writer must refuse whatever this reader would skip, or a day would be
// stored and lost at the next start.
void TestSettingsFile::cameraDaysAreOnlyDays()
{
    const QByteArray data = "[Other]\nLastAutoDay_elsewhere=20261201\n"
                            "[IP_Cam]\nLastAutoDay=20261210\n"
                            "LastAutoDay_cam_81=20261214\n"
                            "lastautoday_Cam-82.local = 20261213\n"
                            "LastAutoDay_cam-82.local=20261215\n" // the first line counts
                            "LastAutoDay_short=2026121\n"
                            "LastAutoDay_month13=20261301\n"
                            "LastAutoDay_signed=+2026121\n"
                            "LastAutoDay_word=gestern\n"
                            "LastAutoDay_empty=\n"
                            "LastAutoDay_a/b=20261214\n"
                            "LastAutoDay_=20261214\n"
                            "; LastAutoDay_comment=20261214\n";
    IniFile ini;
    ini.parse(data);
    QCOMPARE(settings::cameraDays(ini),
             (QMap<QString, QString>{{"cam_81", "20261214"}, {"Cam-82.local", "20261213"}}));

    // Neither a folder nor a day that could not be read back is written.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camviewer.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Three pairs have a bad folder name (slash, empty, blank) and three a bad day (too short,
    // empty, day 32). Each is tried on the file and on the parsed text.
    for (const auto &[folder, day] : QList<std::pair<QString, QString>>{{"a/b", "20261218"},
                                                                        {"", "20261218"},
                                                                        {"cam_81", "2026121"},
                                                                        {"cam_81", ""},
                                                                        {"cam_81", "20261232"},
                                                                        {"cam 81", "20261218"}}) {
        QVERIFY2(!settings::writeCameraDay(path, folder, day), qPrintable(folder + '=' + day));
        QVERIFY(!settings::storeCameraDay(ini, folder, day));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A refusal must come before any change, so both copies still equal the first bytes, the
    // skipped lines included.
    QCOMPARE(file.readAll(), data);
    QCOMPARE(ini.serialize(), data);
}

void TestSettingsFile::doubledMarkKeepsWrittenValues()
{
    // Written as UTF-8, a second mark would become the file's mark, and the next start would
    // find the old section first.
    IniFile ini;
    // If one mark were left in the text, the header would not be recognised and setSection would
    // add a new section behind the old one. The next parse, free of that mark, would then return
    // "old".
    ini.parse("\xEF\xBB\xBF\xEF\xBB\xBF[IP_Cam]\r\nURL=old\r\n");
    ini.setSection(QStringLiteral("IP_Cam"), {{"URL", "new"}});
    IniFile next;
    next.parse(ini.serialize());
    QCOMPARE(next.value(u"IP_Cam", u"URL"), std::optional<QString>(QStringLiteral("new")));
}

void TestSettingsFile::emptySectionNameKeepsItsHeader()
{
    // Without its header, the "[]" section's lines would join ours at the next close.
    IniFile ini;
    ini.parse("[IP_Cam]\nTop=1\n[]\nTop=7\n");
    ini.setSection(QStringLiteral("IP_Cam"), {{"Top", "2"}});
    // One round is not enough: a lost header shows when the written text is parsed again, because
    // Top=7 would by then belong to IP_Cam.
    IniFile next;
    next.parse(ini.serialize());
    next.setSection(QStringLiteral("IP_Cam"), {{"Top", "3"}});
    QCOMPARE(QString::fromUtf8(next.serialize()), QStringLiteral("[IP_Cam]\nTop=3\n[]\nTop=7\n"));
}

void TestSettingsFile::storedSecret_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("clear");
    QTest::addColumn<bool>("wasProtected");
    QTest::addColumn<bool>("canProtect");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clear value gets protected") << "pw"
                                                << "pw"
                                                << "pw" << false << true << "P(pw)";
    // Unchanged text is kept and not protected afresh, which would alter the file at each close if
    // protecting gave a new text every time.
    QTest::newRow("unchanged protected kept") << "pw"
                                              << "enc1:X"
                                              << "pw" << true << true << "enc1:X";
    QTest::newRow("changed protected renewed") << "new"
                                               << "enc1:X"
                                               << "pw" << true << true << "P(new)";
    // The value could not be read, so the password appears empty. As current and clear are both
    // empty it counts as unchanged, and the text that another key may still open survives.
    QTest::newRow("foreign value kept") << ""
                                        << "enc1:Y"
                                        << "" << true << true << "enc1:Y";
    // A new password that cannot be protected is not written at all. The old one stays, as it does
    // in the two rows below for a clear or an empty value.
    QTest::newRow("no protection, was protected") << "new"
                                                  << "enc1:X"
                                                  << "pw" << true << false << "enc1:X";
    QTest::newRow("no protection, was clear") << "pw"
                                              << "pw"
                                              << "pw" << false << false << "pw";
    QTest::newRow("no protection, typed over clear") << "new"
                                                     << "pw"
                                                     << "pw" << false << false << "pw";
    QTest::newRow("no protection, typed, nothing stored") << "new"
                                                          << ""
                                                          << "" << false << false << "";
    // An emptied password is stored as empty text and not as protected emptiness, so "P()" would
    // be wrong.
    QTest::newRow("empty password") << ""
                                    << "pw"
                                    << "pw" << false << true << "";
}

void TestSettingsFile::storedSecret()
{
    QFETCH(QString, current);
    QFETCH(QString, stored);
    QFETCH(QString, clear);
    QFETCH(bool, wasProtected);
    QFETCH(bool, canProtect);
    QFETCH(QString, expected);
    // Replaces the real protection so that its result is predictable, and lets a row choose
    // failure on any machine.
    const auto fake = [canProtect](const QString &s) -> std::optional<QString> {
        if (!canProtect)
            return std::nullopt;
        return QStringLiteral("P(%1)").arg(s);
    };
    QCOMPARE(settings::storedSecret(current, {stored, clear, wasProtected}, fake), expected);
}

void TestSettingsFile::protectedTextGivesItsTextBack_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("plain") << "geheim";
    QTest::newRow("empty") << "";
    QTest::newRow("umlauts, comma, quote") << "Pässwort,\"ß\"";
    // A decoder may take a leading U+FEFF for a byte order mark and drop it, which would shorten
    // the password by one character.
    QTest::newRow("begins with U+FEFF") << QStringLiteral(u"\uFEFFpw");
    QTest::newRow("line break") << "a\r\nb";
}

void TestSettingsFile::protectedTextGivesItsTextBack()
{
    QFETCH(QString, clear);
    if (!protectionAvailable())
        QSKIP("per-user data protection not available in this build");
    const std::optional<QString> stored = protectText(clear);
    QVERIFY(stored);
    // Starts as false, so the check at the end passes only if unprotectText set it. An unmarked
    // clear text would also read back unchanged, but without the flag.
    bool wasProtected = false;
    QCOMPARE(unprotectText(*stored, &wasProtected), clear);
    QVERIFY(wasProtected);
}

void TestSettingsFile::resolveFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "bilder"
                              << "/prog/bilder";
    QTest::newRow("relative with separator") << "bilder/"
                                             << "/prog/bilder/";
    QTest::newRow("deeper") << "a/b"
                            << "/prog/a/b";
    // No home folder is put in for the tilde, as a shell would do.
    QTest::newRow("tilde is a folder name") << "~"
                                            << "/prog/~";
    QTest::newRow("absolute") << "/data/cam/"
                              << "/data/cam/";
    QTest::newRow("empty") << ""
                           << "";
    // Text of blanks alone is handed back like empty text. Joined to the program folder it would
    // name a folder made of blanks.
    QTest::newRow("blanks") << "  "
                            << "  ";
}

void TestSettingsFile::resolveFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The program folder may come with or without its final slash. Both must give the same path,
    // with one separator between the parts.
    QCOMPARE(settings::resolveFolder(typed, QStringLiteral("/prog/")), expected);
    QCOMPARE(settings::resolveFolder(typed, QStringLiteral("/prog")), expected);
}

void TestSettingsFile::trailingSeparator_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows folder") << "C:\\Cam\\bilder"
                                    << "\\"
                                    << "C:\\Cam\\bilder\\";
    QTest::newRow("Linux folder") << "/home/u/bilder"
                                  << "/"
                                  << "/home/u/bilder/";
    // Either kind of slash counts as an ending, whatever separator is asked for, so no mixed pair
    // such as "/\" comes about.
    QTest::newRow("ends in slash") << "C:/Cam/"
                                   << "\\"
                                   << "C:/Cam/";
    QTest::newRow("ends in backslash") << "/x\\"
                                       << "/"
                                       << "/x\\";
    // An empty folder still gets the separator, so a caller that means "no folder" has to test for
    // it beforehand.
    QTest::newRow("empty") << ""
                           << "\\"
                           << "\\";
}

void TestSettingsFile::trailingSeparator()
{
    QFETCH(QString, dir);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(withTrailingSeparator(dir, separator.at(0)), expected);
    // Without a separator given, the platform's own.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        QCOMPARE(withTrailingSeparator(dir), dir + QDir::separator());
}

void TestSettingsFile::keyProblemMessage_data()
{
    using platform::KeyProblem;
    QTest::addColumn<int>("problem");
    QTest::addColumn<bool>("storedUnreadable");
    QTest::addColumn<QString>("expected"); // a part of the message; empty = no message
    const std::string file = "/home/u/.local/share/camviewer/protect.key";
    QTest::newRow("fine") << int(KeyProblem::None) << false << "";
    // A missing key file is normal as long as no stored value needs it. The row "deleted" has the
    // same problem with an unreadable value and does expect a message.
    QTest::newRow("first start") << int(KeyProblem::Missing) << false << "";
    QTest::newRow("others may read")
        << int(KeyProblem::OthersMayRead) << false
        << "Schlüsseldatei abgelehnt, andere Benutzer haben Zugriff. Abhilfe: chmod 600 "
           "/home/u/.local/share/camviewer/protect.key (gespeicherte Passwörter bleiben "
           "unverändert)";
    QTest::newRow("unreadable") << int(KeyProblem::Unreadable) << true
                                << "Abhilfe: chmod 600 /home/u/.local/share/camviewer/protect.key";
    QTest::newRow("not owned") << int(KeyProblem::NotOwned) << false << "chown $USER";
    QTest::newRow("damaged") << int(KeyProblem::Damaged) << false << "Schlüsseldatei beschädigt";
    QTest::newRow("deleted") << int(KeyProblem::Missing) << true
                             << "Schlüsseldatei fehlt: /home/u/";
    // The key file itself is fine, so the unreadable value alone brings up the message.
    QTest::newRow("another user's values") << int(KeyProblem::None) << true << "anderen Schlüssel";
}

void TestSettingsFile::keyProblemMessage()
{
    QFETCH(int, problem);
    QFETCH(bool, storedUnreadable);
    QFETCH(QString, expected);
    const platform::KeyStatus status{platform::KeyProblem(problem),
                                     "/home/u/.local/share/camviewer/protect.key"};
    // The leading "::" is needed because this slot has the same name and would hide the free
    // function.
    const QString message = ::keyProblemMessage(status, storedUnreadable);
    // Every string contains the empty one, so "no message" needs an exact comparison; contains()
    // would pass with any text.
    if (expected.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.contains(expected), qPrintable(message));
    // The short form for the status line tells the same mend, the path under the home folder
    // from "~".
    const QString brief =
        ::keyProblemShortText(status, storedUnreadable, QStringLiteral("/home/u"));
    // Both forms must agree on whether there is anything to report, or the status line would warn
    // without a message behind it, or the other way round.
    QCOMPARE(brief.isEmpty(), expected.isEmpty());
    if (message.contains(QStringLiteral("chmod 600 /home/u/")))
        QVERIFY2(brief.contains(QStringLiteral("chmod 600 ~/.local/share/camviewer/protect.key")),
                 qPrintable(brief));
    // A path with blanks is quoted for the shell.
    const platform::KeyStatus blanks{platform::KeyProblem::OthersMayRead, "/home/a b/k"};
    QVERIFY(
        ::keyProblemMessage(blanks, false).contains(QStringLiteral("chmod 600 '/home/a b/k' (")));
}

// Supplies main(), which sets up the application object and runs the slots. The moc include after
// it is needed because the class with Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
