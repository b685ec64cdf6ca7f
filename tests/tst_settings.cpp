// The settings file: the profile reader/writer, the key table, and the main window's
// reading at creation and writing at close.
#include "app/controls.h"
#include "app/messages.h"
#include "core/protectedtext.h"
#include "core/settings.h"
#include "app/tform1.h"

#include <QCheckBox>
#include "core/MyTools.h"
#include "app/cameragrid.h"
#include "core/cameralist.h"
#include "widgets/checklist.h"
#include "widgets/thumbnailview.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

using settings::Id;

namespace {

// A program folder in a temporary directory, with the settings file beside it.
struct Sandbox {
    QTemporaryDir dir;

    QString programDir() const { return dir.path() + QLatin1Char('/'); }
    QString iniPath() const { return dir.filePath(QStringLiteral("camviewer.ini")); }

    AppEnv env() const
    {
        AppEnv e;
        e.exeDir = programDir();
        e.settingsPath = iniPath();
        e.cameraListPath = dir.filePath(QStringLiteral("UrlData.dat"));
        e.dataDir = programDir();
        e.runLogPath = dir.filePath(QStringLiteral("downloads.log"));
        e.services.runningExecutables = [] { return std::vector<std::string>{}; };
        e.services.now = [] { return QDateTime(QDate(2025, 1, 1), QTime(12, 0)); };
        return e;
    }

    void writeIni(const QByteArray &content) const
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray readIni() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The key=value lines of the written file, in file order.
    QList<std::pair<QString, QString>> writtenEntries() const
    {
        QList<std::pair<QString, QString>> out;
        const QStringList lines = QString::fromUtf8(readIni()).split(QStringLiteral("\r\n"));
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                out.append({line.left(eq), line.mid(eq + 1)});
        }
        return out;
    }

    QString written(const char *key) const
    {
        for (const auto &[k, v] : writtenEntries())
            if (k == QLatin1String(key))
                return v;
        return QStringLiteral("<missing>");
    }
};

// Every key with a value other than its default; the password stored in clear.
QMap<QString, QString> customValues(const Sandbox &box)
{
    QDir(box.dir.path()).mkpath(QStringLiteral("save"));
    QDir(box.dir.path()).mkpath(QStringLiteral("pc"));
    return {
        {"Top", "210"},         {"left", "77"},       {"width", "1111"},
        {"height", "666"},      {"URL", "127.0.0.1:8080"}, {"UserName", "viewer"},
        {"Version", "pw1"},     {"Directory", box.dir.filePath("save/")},
        {"ShowDir", box.dir.filePath("show/")}, {"PCDir", box.dir.filePath("pc/")},
        {"SaveDate", "20240101"}, {"ClearAfter", "1"}, {"AfterDay", "45"},
        {"Fini", "1"},          {"AutoStart", "1"},   {"NoVideos", "1"},
        {"JPG", "0"},           {"Video", "0"},       {"Step", "7"},
        {"TimeVon", "09:00"},   {"TimeBis", "14:59"}, {"Stepx", "9"},
        {"Connections", "3"},
    };
}

QByteArray iniText(const QMap<QString, QString> &values)
{
    QByteArray out = "[IP_Cam]\r\n";
    for (const settings::Key &k : settings::writeOrder())
        if (values.contains(QLatin1String(k.name)))
            out += QByteArray(k.name) + '=' + values.value(QLatin1String(k.name)).toUtf8() + "\r\n";
    return out;
}

bool protectionAvailable() { return protectText(QStringLiteral("probe")).has_value(); }

} // namespace

class TestSettings final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { Messages::shown().clear(); }

    // The pieces in camcore.
    void parseInteger_data();
    void parseInteger();
    void normalizeTime_data();
    void normalizeTime();
    void flagsAndClamping_data();
    void flagsAndClamping();
    void iniLookup_data();
    void iniLookup();
    void iniKeepsOtherSections();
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

    // The main window.
    void firstStartGivesDefaults();
    void everyKeyRoundTrips();
    void changesReachTheFile();
    void maximisedWindowStoresItsBounds();
    void hourWindowFollowsTheFile_data();
    void hourWindowFollowsTheFile();
    void badValueLeavesOtherKeysRead_data();
    void badValueLeavesOtherKeysRead();
    void keysFoundRegardlessOfCase();
    void writtenFileHoldsEveryKeyInOrder();
    void boundControlRoundTripsItsKey_data();
    void boundControlRoundTripsItsKey();
    void clearPasswordComesBackProtected();
    void foreignProtectedPasswordReadsEmpty_data();
    void foreignProtectedPasswordReadsEmpty();
    void writeIsAtomic();
    void unwritableLocationIsSilent();
    void unreadableFileIsNotReplaced();
    void relativeFoldersLieInTheProgramFolder();
    void keyProblemMessage_data();
    void keyProblemMessage();
    void refusedKeyLosesNothing_data();
    void refusedKeyLosesNothing();
};

void TestSettings::initTestCase()
{
    static QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    Messages::setTestMode(true);
}

void TestSettings::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -999 = no number
    QTest::newRow("decimal") << "42" << 42;
    QTest::newRow("blanks") << " 42 " << 42;
    QTest::newRow("negative") << "-8" << -8;
    QTest::newRow("hex") << "0x1F" << 31;
    QTest::newRow("hex upper X") << "0X1f" << 31;
    QTest::newRow("bare 0x") << "0x" << -999;
    QTest::newRow("word") << "abc" << -999;
    QTest::newRow("trailing junk") << "12abc" << -999;
    QTest::newRow("empty") << "" << -999;
    QTest::newRow("overflow") << "99999999999" << -999;
}

void TestSettings::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(settings::parseInteger(text).value_or(-999), expected);
}

void TestSettings::normalizeTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty = invalid
    QTest::newRow("plain") << "08:00" << "08:00";
    QTest::newRow("one-digit hour") << "8:05" << "08:05";
    QTest::newRow("seconds") << "23:59:30" << "23:59";
    QTest::newRow("hour 25") << "25:00" << "";
    QTest::newRow("minute 60") << "12:60" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("word") << "noon" << "";
}

void TestSettings::normalizeTime()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(settings::normalizeTime(text).value_or(QString()), expected);
}

void TestSettings::flagsAndClamping_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text"); // "<absent>" = key missing
    QTest::addColumn<QVariant>("expected");
    const auto row = [](const char *name, Id id, const char *text, QVariant v) {
        QTest::newRow(name) << int(id) << QString::fromLatin1(text) << v;
    };
    row("flag 1", Id::Fini, "1", true);
    row("flag 2", Id::Fini, "2", true);
    row("flag 0", Id::Fini, "0", false);
    row("flag yes -> default false", Id::Fini, "yes", false);
    row("flag yes -> default true", Id::Jpg, "yes", true);
    row("flag absent", Id::Video, "<absent>", true);
    row("AfterDay 500", Id::AfterDay, "500", 200);
    row("AfterDay 0", Id::AfterDay, "0", 1);
    row("Stepx 99", Id::Stepx, "99", 50);
    row("Connections 9", Id::Connections, "9", 4);
    row("Connections absent", Id::Connections, "<absent>", 1);
    row("Step -3", Id::Step, "-3", 1);
    row("Step large", Id::Step, "100000", 100000);
    row("width abc", Id::Width, "abc", 1000);
    row("Top negative", Id::Top, "-20", -20);
    row("text empty stays empty", Id::Url, "", QString());
    row("time invalid", Id::TimeBis, "24:00", QStringLiteral("16:59"));
}

void TestSettings::flagsAndClamping()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const std::optional<QString> stored =
        text == QLatin1String("<absent>") ? std::nullopt : std::optional<QString>(text);
    QCOMPARE(settings::parseValue(settings::key(Id(id)), stored), expected);
}

void TestSettings::iniLookup_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected"); // "<absent>" = not found
    QTest::newRow("LF") << QByteArray("[IP_Cam]\nURL=a\n") << "a";
    QTest::newRow("CR LF") << QByteArray("[IP_Cam]\r\nURL=a\r\n") << "a";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[IP_Cam]\r\nURL=a") << "a";
    QTest::newRow("UTF-8 text") << QByteArray("[IP_Cam]\nURL=Kamera Süd\n") << "Kamera Süd";
    QTest::newRow("Latin-1 file") << QByteArray("[IP_Cam]\nURL=S\xFC" "d\n") << "Süd";
    QTest::newRow("case of section and key") << QByteArray("[ip_cam]\nurl=a\n") << "a";
    QTest::newRow("blanks around") << QByteArray(" [ IP_Cam ] \n URL = a b \n") << "a b";
    QTest::newRow("first of two") << QByteArray("[IP_Cam]\nURL=a\nURL=b\n") << "a";
    QTest::newRow("empty value") << QByteArray("[IP_Cam]\nURL=\n") << "";
    QTest::newRow("value with =") << QByteArray("[IP_Cam]\nURL=a=b\n") << "a=b";
    QTest::newRow("comment") << QByteArray("[IP_Cam]\n;URL=a\n") << "<absent>";
    QTest::newRow("other section") << QByteArray("[Other]\nURL=a\n") << "<absent>";
    QTest::newRow("before any section") << QByteArray("URL=a\n[IP_Cam]\n") << "<absent>";
    QTest::newRow("mark written twice")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[IP_Cam]\r\nURL=a") << "a";
    QStringEncoder utf16(QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 mark written twice")
        << QByteArray(utf16(QStringLiteral(u"\uFEFF\uFEFF[IP_Cam]\nURL=a"))) << "a";
}

void TestSettings::iniLookup()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    IniFile ini;
    ini.parse(data);
    QCOMPARE(ini.value(u"IP_Cam", u"URL").value_or(QStringLiteral("<absent>")), expected);
}

void TestSettings::iniKeepsOtherSections()
{
    IniFile ini;
    ini.parse("; comment\n[Other]\nA=1\n\n[ip_cam]\nurl=old\nExtra=keep\n[Last]\nB=2\n");
    ini.setSection(QStringLiteral("IP_Cam"), {{"Top", "1"}, {"URL", "new\r\nTop=9"}});
    QCOMPARE(QString::fromUtf8(ini.serialize()),
             QStringLiteral("; comment\r\n[Other]\r\nA=1\r\n\r\n[ip_cam]\r\nTop=1\r\n"
                            "URL=new  Top=9\r\nExtra=keep\r\n\r\n[Last]\r\nB=2\r\n"));
}

void TestSettings::doubledMarkKeepsWrittenValues()
{
    // Written as UTF-8, a second mark would become the file's mark, and the next start would
    // find the old section first.
    IniFile ini;
    ini.parse("\xEF\xBB\xBF\xEF\xBB\xBF[IP_Cam]\r\nURL=old\r\n");
    ini.setSection(QStringLiteral("IP_Cam"), {{"URL", "new"}});
    IniFile next;
    next.parse(ini.serialize());
    QCOMPARE(next.value(u"IP_Cam", u"URL"), std::optional<QString>(QStringLiteral("new")));
}

void TestSettings::emptySectionNameKeepsItsHeader()
{
    // Without its header, the "[]" section's lines would join ours at the next close.
    IniFile ini;
    ini.parse("[IP_Cam]\nTop=1\n[]\nTop=7\n");
    ini.setSection(QStringLiteral("IP_Cam"), {{"Top", "2"}});
    IniFile next;
    next.parse(ini.serialize());
    next.setSection(QStringLiteral("IP_Cam"), {{"Top", "3"}});
    QCOMPARE(QString::fromUtf8(next.serialize()),
             QStringLiteral("[IP_Cam]\r\nTop=3\r\n\r\n[]\r\nTop=7\r\n"));
}

void TestSettings::storedSecret_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("clear");
    QTest::addColumn<bool>("wasProtected");
    QTest::addColumn<bool>("canProtect");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clear value gets protected") << "pw" << "pw" << "pw" << false << true << "P(pw)";
    QTest::newRow("unchanged protected kept") << "pw" << "enc1:X" << "pw" << true << true << "enc1:X";
    QTest::newRow("changed protected renewed") << "new" << "enc1:X" << "pw" << true << true << "P(new)";
    QTest::newRow("foreign value kept") << "" << "enc1:Y" << "" << true << true << "enc1:Y";
    QTest::newRow("no protection, was protected") << "new" << "enc1:X" << "pw" << true << false << "enc1:X";
    QTest::newRow("no protection, was clear") << "pw" << "pw" << "pw" << false << false << "pw";
    QTest::newRow("no protection, typed over clear") << "new" << "pw" << "pw" << false << false << "pw";
    QTest::newRow("no protection, typed, nothing stored") << "new" << "" << "" << false << false << "";
    QTest::newRow("empty password") << "" << "pw" << "pw" << false << true << "";
}

void TestSettings::storedSecret()
{
    QFETCH(QString, current);
    QFETCH(QString, stored);
    QFETCH(QString, clear);
    QFETCH(bool, wasProtected);
    QFETCH(bool, canProtect);
    QFETCH(QString, expected);
    const auto fake = [canProtect](const QString &s) -> std::optional<QString> {
        if (!canProtect)
            return std::nullopt;
        return QStringLiteral("P(%1)").arg(s);
    };
    QCOMPARE(settings::storedSecret(current, {stored, clear, wasProtected}, fake), expected);
}

void TestSettings::protectedTextGivesItsTextBack_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("plain") << "geheim";
    QTest::newRow("empty") << "";
    QTest::newRow("umlauts, comma, quote") << "Pässwort,\"ß\"";
    QTest::newRow("begins with U+FEFF") << QStringLiteral(u"\uFEFFpw");
    QTest::newRow("line break") << "a\r\nb";
}

void TestSettings::protectedTextGivesItsTextBack()
{
    QFETCH(QString, clear);
    if (!protectionAvailable())
        QSKIP("per-user data protection not available in this build");
    const std::optional<QString> stored = protectText(clear);
    QVERIFY(stored);
    bool wasProtected = false;
    QCOMPARE(unprotectText(*stored, &wasProtected), clear);
    QVERIFY(wasProtected);
}

void TestSettings::firstStartGivesDefaults()
{
    Sandbox box;
    TForm1 w(box.env());
    QCOMPARE(w.frameGeometry(), QRect(50, 150, 1000, 750));
    QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("192.168.0.100"));
    QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("admin"));
    QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("q5.8"));
    QCOMPARE(w.Save_DirectoryEdit->text(), box.programDir());
    QCOMPARE(w.state().ShowDir, box.programDir());
    QCOMPARE(w.PC_DirectoryEdit->text(), box.programDir());
    QVERIFY(!w.AutoStart_CheckBox->isChecked());
    QVERIFY(!w.Fini_AdvOfficeCheckBox->isChecked());
    QVERIFY(!w.NoVideos_AdvOfficeCheckBox->isChecked());
    QVERIFY(!w.ClearAfter_AdvOfficeCheckBox->isChecked());
    QVERIFY(w.Jpg_CheckBox->isChecked());
    QVERIFY(w.Video_checkbox->isChecked());
    QCOMPARE(w.Step_SpinEdit->value(), 3);
    QCOMPARE(w.Step_AdvSpinEdit->value(), 5);
    QCOMPARE(w.state().TimeVon, QStringLiteral("08:00"));
    QCOMPARE(w.state().TimeBis, QStringLiteral("16:59"));
    QCOMPARE(w.AdvTimePickerDropDown1->time(), QTime(8, 0));
    QCOMPARE(w.AdvTimePickerDropDown2->time(), QTime(16, 59));
    QCOMPARE(w.Clear_AdvSpinEdit->value(), 30);
    QCOMPARE(w.state().SaveDate, QStringLiteral("20241231")); // replaced by FormCreate
}

void TestSettings::everyKeyRoundTrips()
{
    Sandbox box;
    const QMap<QString, QString> values = customValues(box);
    box.writeIni(iniText(values));
    {
        TForm1 w(box.env());
        QCOMPARE(w.frameGeometry(), QRect(77, 210, 1111, 666));
        QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("pw1"));
        QCOMPARE(w.AdvTimePickerDropDown1->time(), QTime(9, 0));
        QCOMPARE(w.AdvTimePickerDropDown2->time(), QTime(14, 59));
        w.close();
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QByteArray key = it.key().toLatin1();
        if (key == "Version" || key == "SaveDate")
            continue;
        QCOMPARE(box.written(key.constData()), it.value());
    }
    QCOMPARE(box.written("SaveDate"), QStringLiteral("20241231")); // yesterday at creation
    QVERIFY(box.written("Version") != QLatin1String("pw1"));     // never in clear
}

void TestSettings::changesReachTheFile()
{
    Sandbox box;
    {
        TForm1 w(box.env());
        w.IPURL_AdvEdit->setText(QStringLiteral("127.0.0.1:9000"));
        w.Fini_AdvOfficeCheckBox->setChecked(true);
        w.Clear_AdvSpinEdit->setValue(12);
        w.state().TimeBis = QStringLiteral("12:59"); // written from the state, not the picker
        w.move(20, 30);
        w.resize(800, 600);
        w.close();
    }
    TForm1 w(box.env());
    QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1:9000"));
    QVERIFY(w.Fini_AdvOfficeCheckBox->isChecked());
    QCOMPARE(w.Clear_AdvSpinEdit->value(), 12);
    QCOMPARE(w.state().TimeBis, QStringLiteral("12:59"));
    QCOMPARE(w.frameGeometry(), QRect(20, 30, 800, 600));
}

void TestSettings::maximisedWindowStoresItsBounds()
{
    Sandbox box;
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1\r\nAutoStart=0\r\nwidth=300\r\nheight=200\r\n");
    QRect bounds;
    {
        TForm1 w(box.env());
        w.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (!QTest::qWaitFor([&w] { return w.isMaximized() && w.frameGeometry().width() != 300; }))
            QSKIP("the window system does not maximise windows (no window manager)");
        bounds = w.frameGeometry();
        w.close();
    }
    QCOMPARE(box.written("Top").toInt(), bounds.top());
    QCOMPARE(box.written("left").toInt(), bounds.left());
    QCOMPARE(box.written("width").toInt(), bounds.width());
    QCOMPARE(box.written("height").toInt(), bounds.height());
}

void TestSettings::hourWindowFollowsTheFile_data()
{
    QTest::addColumn<QString>("von");
    QTest::addColumn<QString>("bis");
    QTest::addColumn<QString>("shownBis"); // the end picker, TimeBis and the file after close
    QTest::newRow("working day") << "08:00" << "16:30" << "16:59";
    QTest::newRow("end before start") << "10:00" << "08:00" << "10:59";
    QTest::newRow("whole day") << "00:00" << "23:59" << "23:59";
    QTest::newRow("pickers already show it") << "00:00" << "00:00" << "00:59";
}

void TestSettings::hourWindowFollowsTheFile()
{
    QFETCH(QString, von);
    QFETCH(QString, bis);
    QFETCH(QString, shownBis);
    Sandbox box;
    box.writeIni(("[IP_Cam]\r\nTimeVon=" + von + "\r\nTimeBis=" + bis + "\r\n").toLatin1());
    {
        TForm1 w(box.env());
        QCOMPARE(w.state().TimeVon, von);
        QCOMPARE(w.state().TimeBis, shownBis);
        QCOMPARE(w.AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm")), von);
        QCOMPARE(w.AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm")), shownBis);
        // Reading again over pickers that already show the times changes nothing.
        w.RW_Ini(true);
        QCOMPARE(w.state().TimeBis, shownBis);
        w.close();
    }
    QCOMPARE(box.written("TimeVon"), von);
    QCOMPARE(box.written("TimeBis"), shownBis);
}

void TestSettings::badValueLeavesOtherKeysRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // the key's value as written at close
    QTest::newRow("width abc") << "width" << "abc" << "1000";
    QTest::newRow("Top hex") << "Top" << "0x20" << "32";
    QTest::newRow("Fini 2") << "Fini" << "2" << "1";
    QTest::newRow("Fini yes") << "Fini" << "yes" << "0";
    QTest::newRow("JPG yes") << "JPG" << "yes" << "1";
    QTest::newRow("AfterDay 500") << "AfterDay" << "500" << "200";
    QTest::newRow("Stepx 0") << "Stepx" << "0" << "1";
    QTest::newRow("Connections 0") << "Connections" << "0" << "1";
    QTest::newRow("Connections 5") << "Connections" << "5" << "4";
    QTest::newRow("TimeVon 25:00") << "TimeVon" << "25:00" << "08:00";
    QTest::newRow("TimeVon empty") << "TimeVon" << "" << "08:00";
    QTest::newRow("TimeBis empty") << "TimeBis" << "" << "16:59";
    QTest::newRow("TimeBis 7:5x") << "TimeBis" << "7:5x" << "16:59";
    QTest::newRow("PCDir missing folder") << "PCDir" << "/no/such/folder/" << "/no/such/folder/";
}

void TestSettings::badValueLeavesOtherKeysRead()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    Sandbox box;
    QMap<QString, QString> values = customValues(box);
    values[key] = stored;
    box.writeIni(iniText(values));
    {
        TForm1 w(box.env());
        // The picker shows what the state holds, whatever the stored text was.
        QCOMPARE(w.AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm")), w.state().TimeVon);
        QCOMPARE(w.AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm")), w.state().TimeBis);
        w.close();
    }
    QCOMPARE(box.written(key.toLatin1().constData()), expected);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == key || it.key() == QLatin1String("Version") || it.key() == QLatin1String("SaveDate"))
            continue;
        QCOMPARE(box.written(it.key().toLatin1().constData()), it.value());
    }
}

void TestSettings::keysFoundRegardlessOfCase()
{
    Sandbox box;
    box.writeIni("[ip_cam]\nTOP=11\nLEFT=12\nurl=127.0.0.1\nusername=me\nnovideos=1\nstepX=4\n");
    TForm1 w(box.env());
    QCOMPARE(w.frameGeometry().topLeft(), QPoint(12, 11));
    QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("me"));
    QVERIFY(w.NoVideos_AdvOfficeCheckBox->isChecked());
    QCOMPARE(w.Step_AdvSpinEdit->value(), 4);
    w.close();
    QCOMPARE(box.written("Top"), QStringLiteral("11")); // rewritten in the program's spelling
    QCOMPARE(box.written("TOP"), QStringLiteral("<missing>"));
}

void TestSettings::writtenFileHoldsEveryKeyInOrder()
{
    Sandbox box;
    box.writeIni("[Other]\nA=1\n[IP_Cam]\nStepx=4\nUnknown=x\nTop=3\n");
    {
        TForm1 w(box.env());
        w.close();
    }
    const QByteArray data = box.readIni();
    QVERIFY(!data.startsWith("\xEF\xBB\xBF"));
    QVERIFY(data.endsWith("\r\n"));
    QVERIFY(!data.contains("\n\n") && data.count('\n') == data.count("\r\n"));
    QStringList keys;
    for (const auto &[k, v] : box.writtenEntries())
        keys << k;
    QCOMPARE(keys, (QStringList{"A", "Top", "left", "width", "height", "URL", "UserName",
                                "Version", "Directory", "ShowDir", "PCDir", "SaveDate",
                                "ClearAfter", "AfterDay", "Fini", "AutoStart", "NoVideos", "JPG",
                                "Video", "Step", "TimeVon", "TimeBis", "Stepx", "CatchUp",
                                "AllCameras", "LastAutoDay", "Connections", "Unknown"}));
    QVERIFY(data.startsWith("[Other]\r\nA=1\r\n"));
    QCOMPARE(box.written("Stepx"), QStringLiteral("4"));
}

void TestSettings::boundControlRoundTripsItsKey_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("objectName");
    for (const SettingControl &c : settingControls())
        QTest::newRow(c.objectName) << int(c.key) << QString::fromLatin1(c.objectName);
}

namespace
{

// The value a plain control shows, as the settings hold it.
QVariant shownValue(QWidget *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        return box->isChecked();
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    if (auto *folder = qobject_cast<DirectoryEdit *>(control))
        return folder->text();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    return {};
}

void typeInto(QWidget *control, const QVariant &value)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        box->setChecked(value.toBool());
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(value.toInt());
    else if (auto *folder = qobject_cast<DirectoryEdit *>(control))
        folder->setText(value.toString());
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(value.toString());
}

bool holdsType(QWidget *control, settings::Type type)
{
    switch (type) {
    case settings::Type::Flag:
        return qobject_cast<QCheckBox *>(control);
    case settings::Type::Integer:
        return qobject_cast<QSpinBox *>(control);
    case settings::Type::Text:
    case settings::Type::Secret:
        return qobject_cast<DirectoryEdit *>(control) || qobject_cast<QLineEdit *>(control);
    case settings::Type::Time:
        break;
    }
    return false;
}

} // namespace

// Each control of the binding table exists once under its name, is of a kind that holds its
// key's type, shows the stored value after reading and gives its own value to that key at close.
void TestSettings::boundControlRoundTripsItsKey()
{
    QFETCH(int, id);
    QFETCH(QString, objectName);
    const settings::Key &key = settings::key(Id(id));
    if (key.type == settings::Type::Secret && !protectionAvailable())
        QSKIP("per-user data protection not available in this build");
    Sandbox box;
    const QByteArray safeUrl = "[IP_Cam]\r\nURL=127.0.0.1\r\n";
    box.writeIni(safeUrl);

    // Two values other than the default, of the kind the control holds.
    QVariant stored, typed;
    {
        TForm1 w(box.env());
        const QList<QWidget *> named = w.findChildren<QWidget *>(objectName);
        QCOMPARE(named.size(), 1);
        QVERIFY2(holdsType(named.first(), key.type), key.name);
        const int def = QString::fromLatin1(key.def).toInt();
        if (key.type == settings::Type::Flag) {
            stored = def == 0;
            typed = def != 0;
        } else if (key.type == settings::Type::Integer) {
            stored = std::clamp(def + 2, key.min, key.max);
            typed = std::clamp(def + 1, key.min, key.max);
        } else if (qobject_cast<DirectoryEdit *>(named.first())) {
            QVERIFY(QDir(box.dir.path()).mkpath(QStringLiteral("a")));
            QVERIFY(QDir(box.dir.path()).mkpath(QStringLiteral("b")));
            stored = box.dir.filePath(QStringLiteral("a/"));
            typed = box.dir.filePath(QStringLiteral("b/"));
        } else {
            stored = QStringLiteral("127.0.0.1:81");
            typed = QStringLiteral("127.0.0.1:82");
        }
        QVERIFY(stored != shownValue(named.first()) && typed != stored);
    }

    const QByteArray entry =
        QByteArray(key.name) + '=' + settings::formatValue(key, stored).toUtf8() + "\r\n";
    box.writeIni(key.id == Id::Url ? "[IP_Cam]\r\n" + entry : safeUrl + entry);
    {
        TForm1 w(box.env());
        auto *control = w.findChild<QWidget *>(objectName);
        QCOMPARE(shownValue(control), stored);
        typeInto(control, typed);
        w.close();
    }
    QCOMPARE(settings::readFile(box.iniPath(), box.programDir()).values[id], typed);
}

void TestSettings::clearPasswordComesBackProtected()
{
    Sandbox box;
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1\r\nVersion=geheim 1\r\n");
    {
        TForm1 w(box.env());
        QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("geheim 1"));
        w.close();
    }
    const QString stored = box.written("Version");
    QVERIFY(!box.readIni().contains("geheim"));
    if (!protectionAvailable()) {
        QCOMPARE(stored, QString()); // nothing stored in clear
        QSKIP("per-user data protection not available in this build");
    }
    QVERIFY(stored.startsWith(QLatin1String("enc1:")));
    bool wasProtected = false;
    QCOMPARE(unprotectText(stored, &wasProtected), QStringLiteral("geheim 1"));
    QVERIFY(wasProtected);

    // The next start reads it back, and an unchanged password keeps its stored text.
    {
        TForm1 w(box.env());
        QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("geheim 1"));
        w.close();
    }
    QCOMPARE(box.written("Version"), stored);
}

void TestSettings::foreignProtectedPasswordReadsEmpty_data()
{
    QTest::addColumn<bool>("otherUsersKey"); // else random bytes in the protected form
    QTest::newRow("random bytes") << false;
    QTest::newRow("another user's key") << true;
}

void TestSettings::foreignProtectedPasswordReadsEmpty()
{
    QFETCH(bool, otherUsersKey);
    QString foreign;
    if (otherUsersKey) {
        // Protected under another data folder, so with another per-user key.
        const QByteArray ownHome = qgetenv("XDG_DATA_HOME");
        QTemporaryDir otherHome;
        qputenv("XDG_DATA_HOME", otherHome.path().toUtf8());
        const std::optional<QString> p = protectText(QStringLiteral("fremd"));
        qputenv("XDG_DATA_HOME", ownHome);
        if (!p)
            QSKIP("per-user data protection not available in this build");
        foreign = *p;
    } else {
        QByteArray blob(72, Qt::Uninitialized);
        for (char &c : blob)
            c = char(QRandomGenerator::global()->bounded(256));
        foreign = QStringLiteral("enc1:") + QString::fromLatin1(blob.toBase64());
    }
    Sandbox box;
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1\r\nVersion=" + foreign.toLatin1() + "\r\nStepx=7\r\n");
    {
        TForm1 w(box.env());
        QCOMPARE(w.PW_AdvEdit->text(), QString());
        QCOMPARE(w.Step_AdvSpinEdit->value(), 7);
        w.close();
    }
    QCOMPARE(box.written("Version"), foreign); // not replaced by a protected empty password
    QVERIFY(Messages::shown().isEmpty());
}

void TestSettings::writeIsAtomic()
{
    Sandbox box;
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1\r\n");
    {
        TForm1 w(box.env());
        w.close();
    }
    const QStringList files = QDir(box.dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &f : files)
        QVERIFY2(f == QLatin1String("camviewer.ini") || f == QLatin1String("UrlData.dat"), qPrintable(f));
    QCOMPARE(box.written("URL"), QStringLiteral("127.0.0.1"));
}

void TestSettings::unwritableLocationIsSilent()
{
    Sandbox box;
    AppEnv env = box.env();
    env.settingsPath = box.dir.filePath(QStringLiteral("no/such/folder/camviewer.ini"));
    {
        TForm1 w(env);
        QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("192.168.0.100"));
        w.close();
    }
    QVERIFY(!QFile::exists(env.settingsPath));
    QVERIFY(!QDir(box.dir.filePath(QStringLiteral("no"))).exists());
    const QStringList left = QDir(box.dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty() || left == QStringList{"UrlData.dat"}, qPrintable(left.join(',')));
}

void TestSettings::unreadableFileIsNotReplaced()
{
    // A settings path that cannot be read as a file (here a folder; for a user without root
    // rights also a file without read permission) gives the defaults and is left alone at close.
    Sandbox box;
    QVERIFY(QDir(box.dir.path()).mkdir(QStringLiteral("camviewer.ini")));
    {
        TForm1 w(box.env());
        QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("admin"));
        w.close();
    }
    QVERIFY(QFileInfo(box.iniPath()).isDir());

    Sandbox locked;
    locked.writeIni("[IP_Cam]\r\nUserName=me\r\n");
    QFile::setPermissions(locked.iniPath(), QFileDevice::WriteOwner);
    QFile probe(locked.iniPath());
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    {
        TForm1 w(locked.env());
        QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("admin"));
        w.close();
    }
    QFile::setPermissions(locked.iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(locked.readIni(), QByteArray("[IP_Cam]\r\nUserName=me\r\n"));
}

void TestSettings::resolveFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "bilder" << "/prog/bilder";
    QTest::newRow("relative with separator") << "bilder/" << "/prog/bilder/";
    QTest::newRow("deeper") << "a/b" << "/prog/a/b";
    QTest::newRow("tilde is a folder name") << "~" << "/prog/~";
    QTest::newRow("absolute") << "/data/cam/" << "/data/cam/";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "  " << "  ";
}

void TestSettings::resolveFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(settings::resolveFolder(typed, QStringLiteral("/prog/")), expected);
    QCOMPARE(settings::resolveFolder(typed, QStringLiteral("/prog")), expected);
}

void TestSettings::trailingSeparator_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows folder") << "C:\\Cam\\bilder" << "\\" << "C:\\Cam\\bilder\\";
    QTest::newRow("Linux folder") << "/home/u/bilder" << "/" << "/home/u/bilder/";
    QTest::newRow("ends in slash") << "C:/Cam/" << "\\" << "C:/Cam/";
    QTest::newRow("ends in backslash") << "/x\\" << "/" << "/x\\";
    QTest::newRow("empty") << "" << "\\" << "\\";
}

void TestSettings::trailingSeparator()
{
    QFETCH(QString, dir);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(withTrailingSeparator(dir, separator.at(0)), expected);
    // Without a separator given, the platform's own.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        QCOMPARE(withTrailingSeparator(dir), dir + QDir::separator());
}

void TestSettings::relativeFoldersLieInTheProgramFolder()
{
    // Relative save and gallery folders name folders inside the program folder, wherever the
    // program was started from; the settings file keeps them as typed.
    Sandbox box;
    const QDir prog(box.dir.path());
    QVERIFY(prog.mkpath(QStringLiteral("bilder/20241231")));
    QVERIFY(prog.mkpath(QStringLiteral("bilder/20200101")));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(prog.filePath(QStringLiteral("bilder/a.jpg")), "JPG"));
    const QString present = QStringLiteral("bilder/20241231/a24123110000001.jpg");
    QFile(prog.filePath(present)).open(QIODevice::WriteOnly);
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1:1\r\nDirectory=bilder\r\nPCDir=bilder\r\n"
                 "ClearAfter=1\r\nAfterDay=30\r\n");
    {
        TForm1 w(box.env());
        QCOMPARE(w.ImageEnMView1->count(), 1); // the gallery filled from the program folder
        QCOMPARE(w.resolvedFolder(w.PC_DirectoryEdit->text()), prog.filePath(QStringLiteral("bilder")));

        // The download finds the day's file present below the program folder.
        w.HTMLCheckList1->Clear();
        w.HTMLCheckList1->setChecked(
            w.HTMLCheckList1->Add(QStringLiteral("/sd/20241231/images000/A24123110000001.jpg")), true);
        w.Download_AdvGlowButtonClick(w.Download_AdvGlowButton);
        QCOMPARE(Messages::shown(), QStringList{QStringLiteral("Keine neuen Dateien in dieser Zeit!")});
        QCOMPARE(w.Save_DirectoryEdit->text(), QStringLiteral("bilder") + QDir::separator());

        // The silent cleanup removes the old day folder there.
        w.ClearAfter_AdvOfficeCheckBoxClick(&w);
        QVERIFY(!prog.exists(QStringLiteral("bilder/20200101")));
        QVERIFY(prog.exists(present));
        w.close();
    }
    QCOMPARE(box.written("Directory"), QStringLiteral("bilder") + QDir::separator());
    QCOMPARE(box.written("PCDir"), QStringLiteral("bilder"));
}

void TestSettings::keyProblemMessage_data()
{
    using platform::KeyProblem;
    QTest::addColumn<int>("problem");
    QTest::addColumn<bool>("storedUnreadable");
    QTest::addColumn<QString>("expected"); // a part of the message; empty = no message
    const std::string file = "/home/u/.local/share/camviewer/protect.key";
    QTest::newRow("fine") << int(KeyProblem::None) << false << "";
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
    QTest::newRow("deleted") << int(KeyProblem::Missing) << true << "Schlüsseldatei fehlt: /home/u/";
    QTest::newRow("another user's values") << int(KeyProblem::None) << true << "anderen Schlüssel";
}

void TestSettings::keyProblemMessage()
{
    QFETCH(int, problem);
    QFETCH(bool, storedUnreadable);
    QFETCH(QString, expected);
    const platform::KeyStatus status{platform::KeyProblem(problem),
                                     "/home/u/.local/share/camviewer/protect.key"};
    const QString message = ::keyProblemMessage(status, storedUnreadable);
    if (expected.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.contains(expected), qPrintable(message));
    // A path with blanks is quoted for the shell.
    const platform::KeyStatus blanks{platform::KeyProblem::OthersMayRead, "/home/a b/k"};
    QVERIFY(::keyProblemMessage(blanks, false).contains(QStringLiteral("chmod 600 '/home/a b/k' (")));
}

void TestSettings::refusedKeyLosesNothing_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("told"); // a part of the status line
    QTest::newRow("others may read") << "0644" << "Abhilfe: chmod 600 ";
    QTest::newRow("unreadable") << "0000" << "Abhilfe: chmod 600 ";
    QTest::newRow("deleted") << "gone" << "Schlüsseldatei fehlt: ";
}

void TestSettings::refusedKeyLosesNothing()
{
    QFETCH(QString, problem);
    QFETCH(QString, told);
    // A key of this case's own.
    const QByteArray ownHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownHome); });
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const std::optional<QString> pw = protectText(QStringLiteral("geheim"));
    const std::optional<QString> cam1 = protectText(QStringLiteral("eins"));
    const std::optional<QString> cam2 = protectText(QStringLiteral("zwei"));
    if (!pw || !cam1 || !cam2)
        QSKIP("per-user data protection not available in this build");
    const QString key = home.filePath(QStringLiteral("camviewer/protect.key"));
    QVERIFY(QFile::exists(key));

    Sandbox box;
    const QByteArray ini = "[IP_Cam]\r\nURL=127.0.0.1:1\r\nVersion=" + pw->toLatin1() + "\r\n";
    box.writeIni(ini);
    const QString listPath = box.dir.filePath(QStringLiteral("UrlData.dat"));
    const QByteArray list = cameralist::encodeFile({{"Cam Url/IP", "User", "PW"},
                                                    {"127.0.0.1:1", "admin", *cam1},
                                                    {"127.0.0.1:2", "admin", *cam2},
                                                    {"", "", ""}});
    {
        QFile f(listPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(list);
    }
    if (problem == QLatin1String("gone"))
        QVERIFY(QFile::remove(key));
    else if (problem == QLatin1String("0644"))
        QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    else
        QVERIFY(QFile::setPermissions(key, {}));
    const auto mend = qScopeGuard([&] {
        QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    if (problem == QLatin1String("0000") && QFile(key).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");

    {
        TForm1 w(box.env());
        QCOMPARE(w.PW_AdvEdit->text(), QString());
        QCOMPARE(w.Url_view->cell(1, 2), QString());
        const QString message = w.statusBar()->currentMessage();
        QVERIFY2(message.contains(told) && message.contains(key), qPrintable(message));
        QVERIFY(Messages::shown().isEmpty()); // nothing waits for an answer
        QFile log(box.env().runLogPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(message));
        // Typed in this run: used now, never written in clear.
        w.PW_AdvEdit->setText(QStringLiteral("neu-getippt"));
        w.IPURL_AdvEdit->setText(QStringLiteral("127.0.0.1:3"));
        w.UserData();
        QCOMPARE(w.Url_view->cell(1, 2), QStringLiteral("neu-getippt"));
        w.close();
    }
    const QByteArray iniAfter = box.readIni();
    QFile listFile(listPath);
    QVERIFY(listFile.open(QIODevice::ReadOnly));
    const QByteArray listAfter = listFile.readAll();
    QVERIFY(!iniAfter.contains("neu-getippt") && !listAfter.contains("neu-getippt"));
    const std::optional<CameraRows> rows = cameralist::decodeFile(listAfter);
    QVERIFY(rows && rows->size() == 5);
    QCOMPARE(rows->at(2).at(2), *cam1);
    QCOMPARE(rows->at(3).at(2), *cam2);
    if (problem == QLatin1String("gone"))
        return; // a new key protects what was typed; the old values wait for the old key
    QCOMPARE(box.written("Version"), *pw);
    QCOMPARE(rows->at(1).at(2), QString());

    // With the key mended, everything stored comes back.
    QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Messages::shown().clear();
    TForm1 w(box.env());
    QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("geheim"));
    QCOMPARE(w.Url_view->cell(2, 2), QStringLiteral("eins"));
    QCOMPARE(w.Url_view->cell(3, 2), QStringLiteral("zwei"));
    QCOMPARE(w.statusBar()->currentMessage(), QString());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
