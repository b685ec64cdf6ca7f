// The settings file through the main window: reading at creation, writing at close, the
// bound controls (the file and the key table alone: tst_settingsfile).
#include "app/controls.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "chaintestaccess.h"
#include "core/crawlchain.h"
#include "core/protectedtext.h"
#include "core/settings.h"

#include "app/cameragrid.h"
#include "core/MyTools.h"
#include "core/cameralist.h"
#include "widgets/checklist.h"
#include "widgets/thumbnailview.h"
#include <QAbstractSlider>
#include <QCheckBox>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

using settings::Id;

namespace
{

// The class of a control bound to a key.
enum class Kind { Check, Spin, Slider, Folder, Line };

// A program folder in a temporary directory, with the settings file beside it.
struct Sandbox {
    // The folder and everything in it are deleted when the Sandbox goes out of scope. The tests
    // therefore declare the Sandbox before the TForm1 that uses its paths, so that the window is
    // destroyed first.
    QTemporaryDir dir;

    // QTemporaryDir::path() ends without a slash, so one is added here. The folder fields are
    // compared with this exact text, trailing slash included.
    QString programDir() const { return dir.path() + QLatin1Char('/'); }
    QString iniPath() const { return dir.filePath(QStringLiteral("camviewer.ini")); }

    AppEnv env() const
    {
        // Every path of the environment lies in the sandbox, so a window built on it reads and
        // writes only there. Tests that need another location copy this value and change single
        // members before they create the window.
        AppEnv e;
        e.exeDir = programDir();
        e.settingsPath = iniPath();
        e.cameraListPath = dir.filePath(QStringLiteral("UrlData.dat"));
        e.dataDir = programDir();
        e.runLogPath = dir.filePath(QStringLiteral("downloads.log"));
        e.services.runningExecutables = [] { return std::vector<std::string>{}; };
        // A fixed clock makes the dates predictable: with noon on 2025-01-01, the day before is
        // 20241231, which is the SaveDate the tests expect after a window was created.
        e.services.now = [] { return QDateTime(QDate(2025, 1, 1), QTime(12, 0)); };
        return e;
    }

    // Replaces the whole content, since WriteOnly truncates. The file is closed when f goes out of
    // scope, so the text is on disk before the caller creates its window. The bytes are written as
    // given, line ends included.
    void writeIni(const QByteArray &content) const
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Returns the raw bytes without translating line ends, so that tests can tell \r\n from \n. A
    // file that is missing or cannot be opened gives an empty array, which then fails the caller's
    // comparison.
    QByteArray readIni() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The key=value lines of the written file, in file order.
    QList<std::pair<QString, QString>> writtenEntries() const
    {
        QList<std::pair<QString, QString>> out;
        const QStringList lines = QString::fromUtf8(readIni()).split(QLatin1Char('\n'));
        for (QString line : lines) {
            // The line end is stripped in either form, so a value compares equal whether the file
            // uses \r\n or \n.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // The split is at the first '=', so a value that holds further '=' signs stays whole.
            // Lines without one, such as section headers, are skipped, as are lines that start
            // with it. Sections are not told apart: a key of another section is listed too.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                out.append({line.left(eq), line.mid(eq + 1)});
        }
        return out;
    }

    // Compares names with their case, unlike the program's own reading, so a test can see which
    // spelling stands in the file. The marker at the end keeps an absent key apart from one stored
    // with an empty value.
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
    // The save and pc folders are made, the show folder is not. Its path must come back unchanged
    // all the same.
    QDir(box.dir.path()).mkpath(QStringLiteral("save"));
    QDir(box.dir.path()).mkpath(QStringLiteral("pc"));
    return {
        {"Top", "210"},
        {"left", "77"},
        {"width", "1111"},
        {"height", "666"},
        {"URL", "127.0.0.1:8080"},
        {"UserName", "viewer"},
        {"Version", "pw1"},
        {"Directory", box.dir.filePath("save/")},
        {"ShowDir", box.dir.filePath("show/")},
        {"PCDir", box.dir.filePath("pc/")},
        {"SaveDate", "20240101"},
        {"ClearAfter", "1"},
        {"AfterDay", "45"},
        {"Fini", "1"},
        {"AutoStart", "1"},
        {"NoVideos", "1"},
        {"JPG", "0"},
        {"Video", "0"},
        {"Step", "7"},
        {"TimeVon", "09:00"},
        {"TimeBis", "14:59"},
        {"Stepx", "9"},
        {"Connections", "3"},
    };
}

// Builds the file in the order of settings::writeOrder(), because the map itself is sorted by
// name. Keys the map does not hold are left out, so the window has to fall back on their defaults.
// A name in the map that the key table does not know would be dropped without notice.
QByteArray iniText(const QMap<QString, QString> &values)
{
    QByteArray out = "[IP_Cam]\r\n";
    for (const settings::Key &k : settings::writeOrder())
        if (values.contains(QLatin1String(k.name)))
            out += QByteArray(k.name) + '=' + values.value(QLatin1String(k.name)).toUtf8() + "\r\n";
    return out;
}

// Finds out by trying: protectText gives no value where protection cannot be had. Tests that need
// a protected password to come back skip themselves on that answer.
bool protectionAvailable()
{
    return protectText(QStringLiteral("probe")).has_value();
}

} // namespace

// Most tests share one pattern: write a file, create a window in an inner block, close it there,
// and look at the file after the block. What the window stores is on disk only after close(), so
// an assertion on the file placed before it would see the old content.
class TestSettings final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    // Runs before every test function and every data row, so a count of messages in a test covers
    // that row alone.
    void init() { Messages::shown().clear(); }

    // The pieces in camcore.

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
    void closeKeepsTheCamerasDays();
    void boundControlRoundTripsItsKey_data();
    void boundControlRoundTripsItsKey();
    void clearPasswordComesBackProtected();
    void foreignProtectedPasswordReadsEmpty_data();
    void foreignProtectedPasswordReadsEmpty();
    void writeIsAtomic();
    void unwritableLocationIsToldNotMade();
    void unreadableFileIsNotReplaced();
    void relativeFoldersLieInTheProgramFolder();
    void installedProgramUsesTheUsersFolders();
    void copyOfTheInstalledSettingsIsTheUsersToWrite();
    void firstCloseKeepsTheLinesOfTheSettingsBeside();
    void refusedKeyLosesNothing_data();
    void refusedKeyLosesNothing();
};

void TestSettings::initTestCase()
{
    // Static, so that the folder outlives this function and exists until the program ends. The
    // per-user key that protects passwords lies below XDG_DATA_HOME, and with this the tests make
    // and use their own key instead of the one of the user who runs them.
    static QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    Messages::setTestMode(true);
}

void TestSettings::firstStartGivesDefaults()
{
    Sandbox box;
    TForm1 w(box.env());
    // QRect takes left before top, so the defaults seen here are left=50, Top=150, width=1000 and
    // height=750.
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
    // The two step fields are easily mixed up: Step_SpinEdit belongs to the key Step, with 3 as
    // its default, and Step_AdvSpinEdit to Stepx, with 5.
    QCOMPARE(w.Step_SpinEdit->value(), 3);
    QCOMPARE(w.Step_AdvSpinEdit->value(), 5);
    QCOMPARE(w.chain()->state().TimeVon, QStringLiteral("08:00"));
    QCOMPARE(w.chain()->state().TimeBis, QStringLiteral("16:59"));
    QCOMPARE(w.AdvTimePickerDropDown1->time(), QTime(8, 0));
    QCOMPARE(w.AdvTimePickerDropDown2->time(), QTime(16, 59));
    QCOMPARE(w.Clear_AdvSpinEdit->value(), 30);
    QCOMPARE(w.chain()->state().SaveDate, QStringLiteral("20241231")); // replaced by FormCreate
}

void TestSettings::everyKeyRoundTrips()
{
    Sandbox box;
    const QMap<QString, QString> values = customValues(box);
    box.writeIni(iniText(values));
    {
        TForm1 w(box.env());
        // The file names Top first, but QRect wants the left edge first: Top=210 and left=77 give
        // QRect(77, 210, ...).
        QCOMPARE(w.frameGeometry(), QRect(77, 210, 1111, 666));
        QCOMPARE(w.PW_AdvEdit->text(), QStringLiteral("pw1"));
        QCOMPARE(w.AdvTimePickerDropDown1->time(), QTime(9, 0));
        QCOMPARE(w.AdvTimePickerDropDown2->time(), QTime(14, 59));
        w.close();
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QByteArray key = it.key().toLatin1();
        // These two keys do not come back as they were stored: the password is written protected
        // or not at all, and SaveDate is set anew at creation. Both are checked after the loop.
        if (key == "Version" || key == "SaveDate")
            continue;
        QCOMPARE(box.written(key.constData()), it.value());
    }
    QCOMPARE(box.written("SaveDate"), QStringLiteral("20241231")); // yesterday at creation
    QVERIFY(box.written("Version") != QLatin1String("pw1"));       // never in clear
}

void TestSettings::changesReachTheFile()
{
    Sandbox box;
    {
        TForm1 w(box.env());
        w.IPURL_AdvEdit->setText(QStringLiteral("127.0.0.1:9000"));
        w.Fini_AdvOfficeCheckBox->setChecked(true);
        w.Clear_AdvSpinEdit->setValue(12);
        // The value ends in :59 on purpose of the comparison below: reading raises the end time to
        // the last minute of its hour, so 12:59 comes back as it was, while 12:30 would return as
        // 12:59.
        chainState(w.chain()).TimeBis =
            QStringLiteral("12:59"); // written from the state, not the picker
        w.move(20, 30);
        w.resize(800, 600);
        w.close();
    }
    // A second window on the same folder reads what the first one wrote, so the checks below cover
    // writing and reading together.
    TForm1 w(box.env());
    QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1:9000"));
    QVERIFY(w.Fini_AdvOfficeCheckBox->isChecked());
    QCOMPARE(w.Clear_AdvSpinEdit->value(), 12);
    QCOMPARE(w.chain()->state().TimeBis, QStringLiteral("12:59"));
    QCOMPARE(w.frameGeometry(), QRect(20, 30, 800, 600));
}

void TestSettings::maximisedWindowStoresItsBounds()
{
    Sandbox box;
    // The small stored size makes the change visible: as long as the frame is still 300 wide, the
    // window has not been maximised yet.
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1\r\nAutoStart=0\r\nwidth=300\r\nheight=200\r\n");
    QRect bounds;
    {
        TForm1 w(box.env());
        w.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Both conditions are needed, because the maximised state can be reported before the new
        // geometry has arrived. Taking the bounds too early would compare the file with a size the
        // window no longer has at close.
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
    // The start is kept as stored, the end is moved to the last minute of its hour: 16:30 becomes
    // 16:59. The value 23:59 in a later row already has that form and stays.
    QTest::newRow("working day") << "08:00"
                                 << "16:30"
                                 << "16:59";
    // An end that lies before the start is raised to the hour of the start: 08:00 is earlier than
    // 10:00, so the window ends at 10:59.
    QTest::newRow("end before start") << "10:00"
                                      << "08:00"
                                      << "10:59";
    QTest::newRow("whole day") << "00:00"
                               << "23:59"
                               << "23:59";
    // Equal times leave one full hour: an end of 00:00 is not before the start, and rounding to
    // the end of its hour gives 00:59.
    QTest::newRow("pickers already show it") << "00:00"
                                             << "00:00"
                                             << "00:59";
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
        QCOMPARE(w.chain()->state().TimeVon, von);
        QCOMPARE(w.chain()->state().TimeBis, shownBis);
        QCOMPARE(w.AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm")), von);
        QCOMPARE(w.AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm")), shownBis);
        // Reading again over pickers that already show the times changes nothing.
        w.RW_Ini(true);
        QCOMPARE(w.chain()->state().TimeBis, shownBis);
        w.close();
    }
    // Close writes the corrected end, not the text that was read: a file with 16:30 holds 16:59
    // afterwards.
    QCOMPARE(box.written("TimeVon"), von);
    QCOMPARE(box.written("TimeBis"), shownBis);
}

void TestSettings::badValueLeavesOtherKeysRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // the key's value as written at close
    // Text that is no number gives the key's default, here 1000, and that default is what close
    // writes back.
    QTest::newRow("width abc") << "width"
                               << "abc"
                               << "1000";
    // Hexadecimal numbers are accepted and written back in decimal: 0x20 is 2 * 16 = 32.
    QTest::newRow("Top hex") << "Top"
                             << "0x20"
                             << "32";
    // A flag counts as set for a number other than zero, as 2 shows, and is written back as 1.
    // Text that is no number gives the default, which is why the same word "yes" leads to 0 for
    // Fini and to 1 for JPG in the next two rows.
    QTest::newRow("Fini 2") << "Fini"
                            << "2"
                            << "1";
    QTest::newRow("Fini yes") << "Fini"
                              << "yes"
                              << "0";
    QTest::newRow("JPG yes") << "JPG"
                             << "yes"
                             << "1";
    // Numbers outside a key's range are moved to the nearer limit instead of being replaced by the
    // default: 500 becomes 200 for AfterDay, and Connections ends at 1 or 4 for 0 and 5.
    QTest::newRow("AfterDay 500") << "AfterDay"
                                  << "500"
                                  << "200";
    QTest::newRow("Stepx 0") << "Stepx"
                             << "0"
                             << "1";
    QTest::newRow("Connections 0") << "Connections"
                                   << "0"
                                   << "1";
    QTest::newRow("Connections 5") << "Connections"
                                   << "5"
                                   << "4";
    // A time that cannot be read, whether out of range, empty or malformed, gives the default of
    // its key: 08:00 for the start and 16:59 for the end.
    QTest::newRow("TimeVon 25:00") << "TimeVon"
                                   << "25:00"
                                   << "08:00";
    QTest::newRow("TimeVon empty") << "TimeVon"
                                   << ""
                                   << "08:00";
    QTest::newRow("TimeBis empty") << "TimeBis"
                                   << ""
                                   << "16:59";
    QTest::newRow("TimeBis 7:5x") << "TimeBis"
                                  << "7:5x"
                                  << "16:59";
    // A folder that does not exist is no bad value. The path is kept and written back as it
    // stands, so a drive that is absent for a while does not cost the user the setting.
    QTest::newRow("PCDir missing folder") << "PCDir"
                                          << "/no/such/folder/"
                                          << "/no/such/folder/";
}

void TestSettings::badValueLeavesOtherKeysRead()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    Sandbox box;
    QMap<QString, QString> values = customValues(box);
    // Only this one key is spoiled. The others keep values that differ from their defaults, so
    // reading that stopped at the bad line, or fell back to defaults for the rest, would show in
    // the loop at the end.
    values[key] = stored;
    box.writeIni(iniText(values));
    {
        TForm1 w(box.env());
        // The picker shows what the state holds, whatever the stored text was.
        QCOMPARE(w.AdvTimePickerDropDown1->time().toString(QStringLiteral("HH:mm")),
                 w.chain()->state().TimeVon);
        QCOMPARE(w.AdvTimePickerDropDown2->time().toString(QStringLiteral("HH:mm")),
                 w.chain()->state().TimeBis);
        w.close();
    }
    QCOMPARE(box.written(key.toLatin1().constData()), expected);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == key || it.key() == QLatin1String("Version") ||
            it.key() == QLatin1String("SaveDate"))
            continue;
        QCOMPARE(box.written(it.key().toLatin1().constData()), it.value());
    }
}

void TestSettings::keysFoundRegardlessOfCase()
{
    Sandbox box;
    // Section and key names differ in case from the names in the key table, and the lines end in
    // \n alone. Both must make no difference to reading.
    box.writeIni("[ip_cam]\nTOP=11\nLEFT=12\nurl=127.0.0.1\nusername=me\nnovideos=1\nstepX=4\n");
    TForm1 w(box.env());
    QCOMPARE(w.frameGeometry().topLeft(), QPoint(12, 11));
    QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("me"));
    QVERIFY(w.NoVideos_AdvOfficeCheckBox->isChecked());
    QCOMPARE(w.Step_AdvSpinEdit->value(), 4);
    w.close();
    QCOMPARE(box.written("TOP"), QStringLiteral("11")); // only values change, not the key's line
    QCOMPARE(box.written("Top"), QStringLiteral("<missing>"));
}

void TestSettings::writtenFileHoldsEveryKeyInOrder()
{
    Sandbox box;
    box.writeIni("[Other]\nA=1\n[IP_Cam]\nStepx=4\nUnknown=x\nTop=3\n");
    {
        TForm1 w(box.env());
        w.close();
    }
    // The lines stay where they stood, in their line ends; absent keys follow the section's
    // last line in the table's order.
    const QByteArray data = box.readIni();
    // The file must not begin with a UTF-8 byte order mark.
    QVERIFY(!data.startsWith("\xEF\xBB\xBF"));
    QVERIFY(data.startsWith("[Other]\nA=1\n[IP_Cam]\nStepx=4\nUnknown=x\nTop=3\nleft="));
    QVERIFY(data.endsWith("\n"));
    // The input used \n alone, so one \r would mean that the added lines did not follow the file's
    // own line ends. The double \n would show an empty line slipped in between the old lines and
    // the added ones.
    QVERIFY(!data.contains("\n\n") && !data.contains('\r'));
    QStringList keys;
    for (const auto &[k, v] : box.writtenEntries())
        keys << k;
    // The first four entries are the lines of the input in their old order, with A coming from the
    // section [Other], since writtenEntries() ignores sections. The 25 entries from left onwards
    // are the keys the file lacked.
    QCOMPARE(keys,
             (QStringList{"A",          "Stepx",       "Unknown",     "Top",        "left",
                          "width",      "height",      "URL",         "UserName",   "Version",
                          "Directory",  "ShowDir",     "PCDir",       "SaveDate",   "ClearAfter",
                          "AfterDay",   "Fini",        "AutoStart",   "NoVideos",   "JPG",
                          "Video",      "Step",        "TimeVon",     "TimeBis",    "CatchUp",
                          "AllCameras", "LastAutoDay", "Connections", "Sensitivity"}));
    QCOMPARE(box.written("Stepx"), QStringLiteral("4"));
}

// The cameras' own days are no keys of the window: its close must keep them, also one that a
// run stored while the window was open.
void TestSettings::closeKeepsTheCamerasDays()
{
    Sandbox box;
    const QByteArray before = "; Kameras\r\n[IP_Cam]\r\nLastAutoDay=20261210\r\n"
                              "LastAutoDay_cam_81=20261214\r\nMine=x\r\n";
    box.writeIni(before);
    {
        TForm1 w(box.env());
        // Stores a day directly in the file while the window is open, as another run would. A
        // close that wrote back the lines as read at creation would lose it, so the window has to
        // merge its values into the file as it stands at that moment.
        QVERIFY(settings::writeCameraDay(box.iniPath(), QStringLiteral("cam_82"),
                                         QStringLiteral("20261213")));
        w.close();
    }
    const QByteArray data = box.readIni();
    // The day of cam_82 had no line yet and was put after the section's last line, Mine=x. The
    // keys the window adds at close then follow it, beginning with Top.
    QVERIFY2(data.startsWith(before + "LastAutoDay_cam_82=20261213\r\nTop="), data.constData());
    QVERIFY(!data.contains("\n\n") && !data.contains("\r\r"));
    // The plain LastAutoDay is not reported as a camera's day. Only the names with a suffix count,
    // and the suffix is the key of the returned map.
    QCOMPARE(settings::readCameraDays(box.iniPath()),
             (QMap<QString, QString>{{"cam_81", "20261214"}, {"cam_82", "20261213"}}));
    QCOMPARE(box.written("LastAutoDay"), QStringLiteral("20261210"));
}

void TestSettings::boundControlRoundTripsItsKey_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("kind");
    // Written out here, not taken from the window's table: a pair lost or crossed there must
    // show as a failing row. The kind is the control's class, read and set through that
    // class's own calls below, so that a fault in the window's dispatch over the classes shows.
    using settings::Id;
    struct Row {
        Id key;
        const char *name;
        Kind kind;
    };
    const QList<Row> rows = {
        {Id::Url, "IPURL_AdvEdit", Kind::Line},
        {Id::UserName, "User_AdvEdit", Kind::Line},
        {Id::Version, "PW_AdvEdit", Kind::Line},
        {Id::Directory, "Save_DirectoryEdit", Kind::Folder},
        {Id::PcDir, "PC_DirectoryEdit", Kind::Folder},
        {Id::ClearAfter, "ClearAfter_AdvOfficeCheckBox", Kind::Check},
        {Id::AfterDay, "Clear_AdvSpinEdit", Kind::Spin},
        {Id::Fini, "Fini_AdvOfficeCheckBox", Kind::Check},
        {Id::AutoStart, "AutoStart_CheckBox", Kind::Check},
        {Id::NoVideos, "NoVideos_AdvOfficeCheckBox", Kind::Check},
        {Id::Jpg, "Jpg_CheckBox", Kind::Check},
        {Id::Video, "Video_checkbox", Kind::Check},
        {Id::Step, "Step_SpinEdit", Kind::Spin},
        {Id::Stepx, "Step_AdvSpinEdit", Kind::Spin},
        {Id::CatchUp, "CatchUp_CheckBox", Kind::Check},
        {Id::AllCameras, "AllCameras_CheckBox", Kind::Check},
        {Id::Sensitivity, "Sensitivity_Slider", Kind::Slider},
        {Id::Connections, "Connections_SpinEdit", Kind::Spin},
    };
    // Ties this list to the window's table: a control bound there without a row here makes the
    // counts differ and fails, instead of going untested.
    QCOMPARE(int(settingControls().size()), int(rows.size()));
    for (const Row &row : rows)
        QTest::newRow(row.name) << int(row.key) << QString::fromLatin1(row.name) << int(row.kind);
}

namespace
{

// The value the control of kind shows, as the settings hold it; invalid when it is not of
// that kind.
QVariant shownValue(QWidget *control, Kind kind)
{
    switch (kind) {
    case Kind::Check:
        // qobject_cast gives null for a control of another class. The case then falls through to
        // the invalid QVariant at the end, which the caller tests with isValid() to find a row
        // whose kind is wrong.
        if (auto *box = qobject_cast<QCheckBox *>(control))
            return box->isChecked();
        break;
    case Kind::Spin:
        if (auto *spin = qobject_cast<QSpinBox *>(control))
            return spin->value();
        break;
    case Kind::Slider:
        if (auto *slider = qobject_cast<QSlider *>(control))
            return slider->value();
        break;
    case Kind::Folder:
        if (auto *folder = qobject_cast<DirectoryEdit *>(control))
            return folder->text();
        break;
    case Kind::Line:
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        break;
    }
    return {};
}

// Gives the control of kind a value as the user would: a click, keys or a typed text.
void typeInto(QWidget *control, Kind kind, const QVariant &value)
{
    // The casts below are used unchecked, so the control must be of the given kind. The caller
    // makes sure of it by comparing shownValue() for the same control and kind first.
    switch (kind) {
    case Kind::Check: {
        auto *box = qobject_cast<QCheckBox *>(control);
        // A click toggles the box, so it is sent only when the state has to change.
        if (box->isChecked() != value.toBool())
            box->click();
        break;
    }
    case Kind::Spin: {
        auto *spin = qobject_cast<QSpinBox *>(control);
        // With the old number selected, the typed digits replace it instead of being added to it.
        // Enter makes the spin box take over the typed text.
        spin->selectAll();
        QTest::keyClicks(spin, value.toString());
        QTest::keyClick(spin, Qt::Key_Enter);
        break;
    }
    case Kind::Slider: {
        auto *slider = qobject_cast<QSlider *>(control);
        const Qt::Key key = value.toInt() > slider->value() ? Qt::Key_Right : Qt::Key_Left;
        // Steps with the arrow key until the value is met exactly, so the target must lie in the
        // slider's range and on one of its steps. The caller clamps it to the key's limits.
        while (slider->value() != value.toInt())
            QTest::keyClick(slider, key);
        break;
    }
    case Kind::Folder:
        qobject_cast<DirectoryEdit *>(control)->setText(value.toString());
        break;
    case Kind::Line: {
        auto *edit = qobject_cast<QLineEdit *>(control);
        edit->clear();
        QTest::keyClicks(edit, value.toString());
        break;
    }
    }
}

// Tells which kinds may be bound to a key of a type. Times are refused for every kind: the hour
// window is shown by the two time pickers and written from the chain's state, so a Time key in the
// binding table would be an error.
bool holdsType(Kind kind, settings::Type type)
{
    switch (type) {
    case settings::Type::Flag:
        return kind == Kind::Check;
    case settings::Type::Integer:
        return kind == Kind::Spin || kind == Kind::Slider;
    case settings::Type::Text:
    case settings::Type::Secret:
        return kind == Kind::Folder || kind == Kind::Line;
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
    QFETCH(int, kind);
    const Kind is = Kind(kind);
    const settings::Key &key = settings::key(Id(id));
    // Without protection the password is written as an empty text, so it could not come back and
    // the row would prove nothing.
    if (key.type == settings::Type::Secret && !protectionAvailable())
        QSKIP("per-user data protection not available in this build");
    Sandbox box;
    const QByteArray safeUrl = "[IP_Cam]\r\nURL=127.0.0.1\r\n";
    box.writeIni(safeUrl);

    // Two values other than the default, of the kind the control holds.
    QVariant stored, typed;
    {
        TForm1 w(box.env());
        // Searches for all children of that name, because findChild() would return the first one
        // and hide a second control with the same name.
        const QList<QWidget *> named = w.findChildren<QWidget *>(objectName);
        QCOMPARE(named.size(), 1);
        QVERIFY2(shownValue(named.first(), is).isValid(), key.name); // of the row's kind
        QVERIFY2(holdsType(is, key.type), key.name);
        const int def = QString::fromLatin1(key.def).toInt();
        // A flag has just two values, so the stored one is the opposite of the default and the
        // typed one is the default itself. For JPG, whose default is 1, the file starts with false
        // and the click brings true.
        if (key.type == settings::Type::Flag) {
            stored = def == 0;
            typed = def != 0;
        } else if (key.type == settings::Type::Integer) {
            // Two neighbours above the default, kept within the key's limits: Stepx with its
            // default 5 gets 7 in the file and 6 by typing. Where the limit leaves no room both
            // could come out equal, which the check after this chain reports.
            stored = std::clamp(def + 2, key.min, key.max);
            typed = std::clamp(def + 1, key.min, key.max);
        } else if (is == Kind::Folder) {
            QVERIFY(QDir(box.dir.path()).mkpath(QStringLiteral("a")));
            QVERIFY(QDir(box.dir.path()).mkpath(QStringLiteral("b")));
            stored = box.dir.filePath(QStringLiteral("a/"));
            typed = box.dir.filePath(QStringLiteral("b/"));
        } else {
            stored = QStringLiteral("127.0.0.1:81");
            typed = QStringLiteral("127.0.0.1:82");
        }
        // Guards the test itself. The stored value must differ from what a fresh window shows, or
        // reading would not be proved, and the typed one must differ from the stored one, or
        // writing would not be.
        QVERIFY(stored != shownValue(named.first(), is) && typed != stored);
    }

    const QByteArray entry =
        QByteArray(key.name) + '=' + settings::formatValue(key, stored).toUtf8() + "\r\n";
    // For the URL key the entry stands alone, since putting it behind safeUrl would give the file
    // two URL lines.
    box.writeIni(key.id == Id::Url ? "[IP_Cam]\r\n" + entry : safeUrl + entry);
    {
        TForm1 w(box.env());
        auto *control = w.findChild<QWidget *>(objectName);
        QCOMPARE(shownValue(control, is), stored);
        typeInto(control, is, typed);
        QCOMPARE(shownValue(control, is), typed);
        w.close();
    }
    // Compares the value as read back through the settings code rather than the text in the file,
    // so the protected password can be checked against the typed one in clear.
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
    // Searches the raw bytes of the whole file, so the password would also be found outside its
    // own line.
    QVERIFY(!box.readIni().contains("geheim"));
    if (!protectionAvailable()) {
        QCOMPARE(stored, QString()); // nothing stored in clear
        QSKIP("per-user data protection not available in this build");
    }
    QVERIFY(stored.startsWith(QLatin1String("enc1:")));
    bool wasProtected = false;
    // The flag tells a text that was really unprotected from one that was only passed through as
    // clear text.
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
        // Set back before the result is looked at, because QSKIP leaves the function at once and
        // the following tests would otherwise work with a folder that no longer exists.
        qputenv("XDG_DATA_HOME", ownHome);
        if (!p)
            QSKIP("per-user data protection not available in this build");
        foreign = *p;
    } else {
        // 72 is a multiple of 3, so the Base64 text has 96 characters and no padding. With the
        // prefix in front it looks like a protected password in form, but it was never made with a
        // key.
        QByteArray blob(72, Qt::Uninitialized);
        for (char &c : blob)
            c = char(QRandomGenerator::global()->bounded(256));
        foreign = QStringLiteral("enc1:") + QString::fromLatin1(blob.toBase64());
    }
    Sandbox box;
    // Stepx stands after the password, so its value 7 in the window shows that reading went on
    // past the text that could not be unprotected.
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
    // Hidden files are listed as well, so a temporary file left over from writing is found even if
    // its name begins with a dot. Only the settings and the camera list may remain.
    const QStringList files = QDir(box.dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &f : files)
        QVERIFY2(f == QLatin1String("camviewer.ini") || f == QLatin1String("UrlData.dat"),
                 qPrintable(f));
    QCOMPARE(box.written("URL"), QStringLiteral("127.0.0.1"));
}

void TestSettings::unwritableLocationIsToldNotMade()
{
    Sandbox box;
    AppEnv env = box.env();
    // Only the settings path points into a folder that does not exist. The camera list still lies
    // in the sandbox, which is why UrlData.dat is accepted at the end.
    env.settingsPath = box.dir.filePath(QStringLiteral("no/such/folder/camviewer.ini"));
    {
        TForm1 w(env);
        QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("192.168.0.100"));
        w.close();
    }
    QVERIFY(!QFile::exists(env.settingsPath));
    // Checks the topmost missing folder, so no part of the path may have been made on the way to
    // the failed write.
    QVERIFY(!QDir(box.dir.filePath(QStringLiteral("no"))).exists());
    QCOMPARE(Messages::shown().size(), 1);
    QVERIFY2(Messages::shown().first().contains(QStringLiteral("nicht geschrieben")),
             qPrintable(Messages::shown().first()));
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
    // Some users, such as root, can read the file in spite of its permissions. The refusal this
    // part needs cannot be produced for them, so it is skipped.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    {
        TForm1 w(locked.env());
        QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("admin"));
        w.close();
    }
    // Reading is allowed again before the comparison, because readIni() would otherwise return an
    // empty array and fail for the wrong reason.
    QFile::setPermissions(locked.iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(locked.readIni(), QByteArray("[IP_Cam]\r\nUserName=me\r\n"));
}

void TestSettings::relativeFoldersLieInTheProgramFolder()
{
    // Relative save and gallery folders name folders inside the program folder, wherever the
    // program was started from; the settings file keeps them as typed.
    Sandbox box;
    const QDir prog(box.dir.path());
    // Two day folders for the cleanup: with the clock at 2025-01-01 and AfterDay=30, 20241231 is
    // one day old and stays, while 20200101 is years past the limit and goes.
    QVERIFY(prog.mkpath(QStringLiteral("bilder/20241231")));
    QVERIFY(prog.mkpath(QStringLiteral("bilder/20200101")));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(prog.filePath(QStringLiteral("bilder/a.jpg")), "JPG"));
    // The local name is in small letters and lies directly in the day folder, while the camera's
    // list gives /sd/20241231/images000/A24123110000001.jpg. The download has to map the one to
    // the other to see that the file is there.
    const QString present = QStringLiteral("bilder/20241231/a24123110000001.jpg");
    // Creates an empty file. Its presence alone is what the download goes by in this test.
    QFile(prog.filePath(present)).open(QIODevice::WriteOnly);
    box.writeIni("[IP_Cam]\r\nURL=127.0.0.1:1\r\nDirectory=bilder\r\nPCDir=bilder\r\n"
                 "ClearAfter=1\r\nAfterDay=30\r\n");
    {
        TForm1 w(box.env());
        w.PC_DirectoryEditChange();            // as when the window first becomes active
        QCOMPARE(w.ImageEnMView1->count(), 1); // the gallery filled from the program folder
        QCOMPARE(w.resolvedFolder(w.PC_DirectoryEdit->text()),
                 prog.filePath(QStringLiteral("bilder")));

        // The download finds the day's file present below the program folder.
        w.HTMLCheckList1->Clear();
        // Add() returns the index of the new entry, which is ticked at once. Being the only entry,
        // and already present on disk, it leaves nothing to fetch, and the message below is the
        // expected result.
        w.HTMLCheckList1->setChecked(
            w.HTMLCheckList1->Add(QStringLiteral("/sd/20241231/images000/A24123110000001.jpg")),
            true);
        w.Download_AdvGlowButtonClick(w.Download_AdvGlowButton);
        QCOMPARE(Messages::shown(),
                 QStringList{QStringLiteral("Keine neuen Dateien in dieser Zeit!")});
        QCOMPARE(w.Save_DirectoryEdit->text(), QStringLiteral("bilder") + QDir::separator());

        // The silent cleanup removes the old day folder there.
        w.ClearAfter_AdvOfficeCheckBoxClick(&w);
        QVERIFY(!prog.exists(QStringLiteral("bilder/20200101")));
        QVERIFY(prog.exists(present));
        w.close();
    }
    // The save folder has gained a separator at its end while the window ran, the gallery folder
    // has not. Neither was turned into an absolute path.
    QCOMPARE(box.written("Directory"), QStringLiteral("bilder") + QDir::separator());
    QCOMPARE(box.written("PCDir"), QStringLiteral("bilder"));
}

void TestSettings::refusedKeyLosesNothing_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("told"); // a part of the status line
    QTest::newRow("others may read") << "0644"
                                     << "Abhilfe: chmod 600 ";
    QTest::newRow("unreadable") << "0000"
                                << "Abhilfe: chmod 600 ";
    QTest::newRow("deleted") << "gone"
                             << "Schlüsseldatei fehlt";
}

void TestSettings::refusedKeyLosesNothing()
{
    QFETCH(QString, problem);
    QFETCH(QString, told);
    // A key of this case's own.
    const QByteArray ownHome = qgetenv("XDG_DATA_HOME");
    // Runs on every way out, including QSKIP and a failed check, so the later tests find the
    // shared data folder again.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownHome); });
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The first call makes the key file in the new folder. These texts must therefore be made
    // before the key is spoiled further down, or there would be nothing valid to lose.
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
    // The first row is the header and the last one is empty, so the two cameras are rows 1 and 2
    // of four. The third column holds the protected password.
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
        QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
    else
        QVERIFY(QFile::setPermissions(key, {}));
    // Declared after home, so it runs before that folder is deleted. When the key was removed
    // there is no file to change and the call has no effect.
    const auto mend = qScopeGuard(
        [&] { QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    if (problem == QLatin1String("0000") && QFile(key).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");

    {
        TForm1 w(box.env());
        QCOMPARE(w.PW_AdvEdit->text(), QString());
        // Cells are addressed by row and then column, and row 0 is the header, so this is the
        // password of the first camera. It is shown empty because the key was refused.
        QCOMPARE(w.Url_view->cell(1, 2), QString());
        // At the default width the status line shows the mend in full; the whole text is its
        // tooltip and stands in the run log.
        // (The window is not shown: the offscreen screen is narrower than 1000 px.)
        QCOMPARE(w.width(), 1000);
        const QString shown = w.statusBar()->currentMessage();
        QVERIFY2(shown.contains(told), qPrintable(shown));
        constexpr int kRoom = 1000 - 40; // the status line's margins and its size grip
        QVERIFY2(w.statusBar()->fontMetrics().horizontalAdvance(shown) <= kRoom, qPrintable(shown));
        const QString message = w.statusBar()->toolTip();
        QVERIFY2(message.contains(told) && message.contains(key), qPrintable(message));
        QVERIFY(Messages::shown().isEmpty()); // nothing waits for an answer
        QFile log(box.env().runLogPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(message));
        // Another message must take the old tooltip with it, or the status line would explain a
        // problem it no longer shows.
        w.statusBar()->showMessage(QStringLiteral("anderes"));
        QCOMPARE(w.statusBar()->toolTip(), QString());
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
    // The unreadable passwords are compared in their stored form: they must be written back
    // exactly as they were, although the window could show only empty fields for them.
    QCOMPARE(rows->at(2).at(2), *cam1);
    QCOMPARE(rows->at(3).at(2), *cam2);
    if (problem == QLatin1String("gone"))
        return; // a new key protects what was typed; the old values wait for the old key
    // With the key still present but refused, the typed password could not be protected. The file
    // keeps the old protected text for the window's own password, and the new camera is stored
    // with an empty one.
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

// Installed, the program's folder takes no files: the folders default to the user's pictures,
// and the files a read-only program carries are read until the user has own ones.
void TestSettings::installedProgramUsesTheUsersFolders()
{
    QTemporaryDir home;
    const QByteArray ownHome = qgetenv("HOME");
    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    // Both variables decide where the program looks for the user's folders. They are put back on
    // every way out, since the tests share one process.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", ownHome);
        qputenv("XDG_CONFIG_HOME", ownConfig);
    });
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QDir(home.path()).mkpath(QStringLiteral("bin"));
    const QString bin = home.filePath(QStringLiteral("bin/"));
    {
        QFile ini(bin + QStringLiteral("camviewer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[IP_Cam]\r\nURL=127.0.0.1:8123\r\nUserName=beside\r\n");
        QFile list(bin + QStringLiteral("UrlData.dat"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(cameralist::encodeFile(
            cameralist::toStored({{QStringLiteral("127.0.0.1:8124"), QStringLiteral("u"), {}}})));
    }
    // Without the write right for the owner, no file can be made in the folder. The execute right
    // stays, because files in a folder cannot be opened without it.
    QFile::setPermissions(bin,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Gives the write right back before home is destroyed, as guards run in reverse order of
    // declaration. Without it the files in bin could not be deleted with the temporary folder.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (QFileInfo(bin).isWritable())
        QSKIP("this user writes into read-only folders");

    // Comes after the variables and the folder rights are set, because the paths it returns follow
    // from them.
    AppEnv env = AppEnv::forExecutable(bin + QStringLiteral("camviewer"));
    const QString pictures = home.filePath(QStringLiteral("Pictures/CamViewer/"));
    QCOMPARE(env.defaultFolder(), pictures);
    QVERIFY(!QFileInfo::exists(pictures)); // made by the first download, not at start
    QCOMPARE(env.settingsToRead(), bin + QStringLiteral("camviewer.ini"));
    Sandbox box;
    // Takes the paths under test from env but keeps the sandbox's fixed clock, empty process list
    // and run log, so the window depends on nothing else of the machine.
    AppEnv sandboxed = box.env();
    sandboxed.exeDir = env.exeDir;
    sandboxed.settingsPath = env.settingsPath;
    sandboxed.cameraListPath = env.cameraListPath;
    sandboxed.settingsBesideProgram = env.settingsBesideProgram;
    sandboxed.cameraListBesideProgram = env.cameraListBesideProgram;
    sandboxed.folderDefault = env.folderDefault;
    {
        TForm1 w(sandboxed);
        QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1:8123"));
        QCOMPARE(w.User_AdvEdit->text(), QStringLiteral("beside"));
        QCOMPARE(w.Save_DirectoryEdit->text(), QDir::toNativeSeparators(pictures));
        QCOMPARE(w.PC_DirectoryEdit->text(), QDir::toNativeSeparators(pictures));
        QVERIFY(!w.statusBar()->currentMessage().contains(QStringLiteral("nicht gefunden")));
        // rows() starts with the first camera, without the header row. value() gives an empty
        // result for an index that is out of range, so an empty list fails the comparison and does
        // not end the program.
        QCOMPARE(w.Url_view->rows().value(0).value(0), QStringLiteral("127.0.0.1:8124"));
        w.User_AdvEdit->setText(QStringLiteral("own"));
        w.close();
    }
    // The writes went to the user's folder; from now on that file is read.
    QVERIFY(QFileInfo::exists(env.settingsPath));
    QVERIFY(QFileInfo::exists(env.cameraListPath));
    // The same environment object now names another file: the choice is made at each call, by
    // whether the user's own file exists.
    QCOMPARE(sandboxed.settingsToRead(), env.settingsPath);
    TForm1 again(sandboxed);
    QCOMPARE(again.User_AdvEdit->text(), QStringLiteral("own"));
    // The address was never changed by the user. It came from the file beside the program and was
    // carried over into the user's own file by the first close.
    QCOMPARE(again.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1:8123"));
}

// The window's first close starts the user's file as a copy of the one beside the program, as
// --autodl does: its comments and the keys the window does not know stay.
void TestSettings::firstCloseKeepsTheLinesOfTheSettingsBeside()
{
    // Two folders stand for the two places: program holds the installed file, user is where the
    // window writes. The user's folder has no settings file at first, which is checked before the
    // window is created.
    Sandbox program;
    Sandbox user;
    program.writeIni("; as installed\r\n[IP_Cam]\r\nURL=127.0.0.1:8124\r\nUserName=beside\r\n"
                     "Unknown=kept\r\n; a closing remark\r\n");
    AppEnv env = user.env();
    env.settingsBesideProgram = program.iniPath();
    QVERIFY(!QFileInfo::exists(env.settingsPath));
    {
        TForm1 w(env);
        QCOMPARE(w.IPURL_AdvEdit->text(), QStringLiteral("127.0.0.1:8124"));
        w.User_AdvEdit->setText(QStringLiteral("own"));
        QVERIFY(w.close());
    }
    QFile own(env.settingsPath);
    QVERIFY(own.open(QIODevice::ReadOnly));
    const QByteArray text = own.readAll();
    // The two comments and the unknown key could come only from a copy of the installed file,
    // while UserName=own shows that the window's values were then written into that copy.
    QVERIFY2(text.contains("; as installed") && text.contains("Unknown=kept") &&
                 text.contains("; a closing remark") && text.contains("UserName=own"),
             text.constData());
}

// The settings beside an installed program are read-only for everyone; the user's copy of them
// is the user's own to write, from the first stored day on, and keeps the lines the window does
// not know. One the user cannot write is told, in the status line and the run log while the
// window runs, in a box at the close. Needs a user whom read-only files refuse.
void TestSettings::copyOfTheInstalledSettingsIsTheUsersToWrite()
{
    QTemporaryDir home;
    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", ownConfig); });
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QDir(home.path()).mkpath(QStringLiteral("bin"));
    const QString bin = home.filePath(QStringLiteral("bin/"));
    const QByteArray besideText = "; as installed\r\n[IP_Cam]\r\nURL=127.0.0.1:8123\r\n"
                                  "UserName=beside\r\nLastAutoDay_cam1=20240101\r\n";
    {
        QFile ini(bin + QStringLiteral("camviewer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(besideText);
    }
    const QFileDevice::Permissions readOnly =
        QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("camviewer.ini"), readOnly));
    QVERIFY(QFile::setPermissions(bin, readOnly | QFile::ExeOwner | QFile::ExeOther));
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (QFileInfo(bin).isWritable())
        QSKIP("this user writes into read-only folders");

    const AppEnv installed = AppEnv::forExecutable(bin + QStringLiteral("camviewer"));
    Sandbox box;
    AppEnv env = box.env();
    env.exeDir = installed.exeDir;
    env.settingsPath = installed.settingsPath;
    env.settingsBesideProgram = installed.settingsBesideProgram;
    // Opens the file anew on each call, so it can be compared before and after a close. It needs
    // the owner's right to read, which the file keeps throughout this test.
    const auto readOwn = [&env] {
        QFile f(env.settingsPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Gives null while there is no such label, which is how the test sees that nothing is reported
    // as unsaved.
    const auto unsavedLabel = [](TForm1 &w) {
        return w.statusBar()->findChild<QLabel *>(QStringLiteral("SettingsUnsaved"));
    };
    {
        TForm1 w(env);
        // Sends the chain's signal directly, so that the window stores a day without a download
        // having run.
        emit w.chain()->lastDayAdvanced(QStringLiteral("20241230")); // a completed day
        // Qt reports the rights of the current user in addition to those of the owner, so these
        // bits are masked out. What remains must be read and write for the owner alone: the copy
        // must not inherit the read-only rights of the installed file.
        QCOMPARE(QFile::permissions(env.settingsPath) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(readOwn().contains("LastAutoDay=20241230"));
        QVERIFY(!unsavedLabel(w));
        w.User_AdvEdit->setText(QStringLiteral("own"));
        w.close();
    }
    QVERIFY(Messages::shown().isEmpty());
    const QByteArray closed = readOwn();
    // The day of cam1 is a line the window does not write itself. It can be here only because the
    // user's file began as a copy of the installed one.
    QVERIFY(closed.contains("UserName=own") && closed.contains("LastAutoDay_cam1=20240101"));
    QFile beside(bin + QStringLiteral("camviewer.ini"));
    QVERIFY(beside.open(QIODevice::ReadOnly));
    QCOMPARE(beside.readAll(), besideText);

    // Made read-only by the user: nothing is written, and it is told.
    QVERIFY(QFile::setPermissions(env.settingsPath, QFile::ReadOwner));
    {
        TForm1 w(env);
        emit w.chain()->lastDayAdvanced(QStringLiteral("20241231"));
        QLabel *label = unsavedLabel(w);
        QVERIFY(label);
        QVERIFY2(label->text().contains(QStringLiteral("schreibgeschützt")),
                 qPrintable(label->text()));
        QFile log(env.runLogPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(label->text()));
        w.User_AdvEdit->setText(QStringLiteral("lost"));
        w.close();
    }
    QCOMPARE(Messages::shown().size(), 1);
    QVERIFY2(Messages::shown().first().contains(QDir::toNativeSeparators(env.settingsPath)),
             qPrintable(Messages::shown().first()));
    // Byte for byte the state of the first close: neither the day 20241231 nor the user name
    // "lost" has reached the file.
    QCOMPARE(readOwn(), closed);
}

// Starts the GUI application the windows need and then runs the private slots as tests. The
// include after it is required because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
