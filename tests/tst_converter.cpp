// "Convert .264" and the form filling, with fakes in place of the processes and windows.
#include "testutils.h"

#include "converter/formfill.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace
{

// A stand-in for the converter's window and its children, as the window functions see them.
struct FakeConverter {
    struct Child {
        std::string cls;
        std::string text;
        // Starts at -1 because setCheck stores 0 or 1, so a test can tell a box that was unticked
        // from one that was left alone.
        int check = -1;
    };
    // Kept as a field so that a test can change it before the search; windowNotFound does so to
    // make find come back with 0.
    std::string title = converter::converterTitle;
    // QMap keeps its keys in ascending order, which makes the child order, and with it the field
    // numbers, follow the handles.
    QMap<platform::WindowHandle, Child> children;
    QList<platform::WindowHandle> clicked;
    QList<platform::WindowHandle> closed;

    FakeConverter()
    {
        // The position in this array decides the field number the tests expect. The first entry
        // gets handle 201 and counts as field 1, so the handle is 200 plus the field: 203 and 205
        // are buttons, 204 and 206 edits, 212 and 214 the boxes to untick and tick. Inserting an
        // entry shifts all checks after it.
        const char *classes[] = {"Static", "Edit",   "Button", "Edit",   "Button",
                                 "Edit",   "Static", "Button", "Button", "Button",
                                 "Button", "Button", "Button", "Button", "Button"};
        platform::WindowHandle h = 201;
        for (const char *cls : classes) {
            children.insert(h, {cls, "t" + std::to_string(h), -1});
            ++h;
        }
        children.insert(150, {"msctls_progress32", "p", -1}); // not counted
    }

    // The functions capture this object by pointer, so the fake has to outlive the form that calls
    // them and must not be copied after the call. The tests declare it before the form for that
    // reason.
    converter::WindowOps ops()
    {
        converter::WindowOps o;
        // Compares the whole title, blanks included, and returns 0 for no match; 77 is the handle
        // the tests look for in ConverterWnd.
        o.find = [this](const std::string &t) {
            return t == title ? platform::WindowHandle(77) : 0;
        };
        o.restore = [](platform::WindowHandle) { return true; };
        o.children = [this](platform::WindowHandle) {
            // The progress bar comes first on purpose: if it were counted, handle 201 would become
            // field 2 and the later numbers would move too.
            std::vector<platform::WindowHandle> v{150};
            for (auto h : children.keys())
                if (h != 150)
                    v.push_back(h);
            return v;
        };
        // value() gives an empty child for an unknown handle and adds nothing, while the setters
        // below use operator[], which would insert one.
        o.className = [this](platform::WindowHandle h) { return children.value(h).cls; };
        o.text = [this](platform::WindowHandle h) { return children.value(h).text; };
        o.setText = [this](platform::WindowHandle h, const std::string &t) {
            children[h].text = t;
            return true;
        };
        o.setCheck = [this](platform::WindowHandle h, bool on) {
            children[h].check = on;
            return true;
        };
        o.click = [this](platform::WindowHandle h) {
            clicked << h;
            return true;
        };
        return o;
    }
};

// What the replaced startProgram was asked to run; the second argument of the call is dropped, as
// no check depends on it.
struct Started {
    QString program;
    platform::ShowMode mode;
};

} // namespace

class TestConverter : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this before every data row. The rows compare the complete list from
    // Messages::shown(), so a text left over from an earlier row would fail them.
    void init() { Messages::setTestMode(true); }
    void alreadyRunning_data();
    void alreadyRunning();
    void outsideDeveloperMode();
    void startsOnlyWhatCanRun_data();
    void startsOnlyWhatCanRun();
    void developerModeFillsTheWindow();
    void closeQuestion_data();
    void closeQuestion();
    void windowNotFound();
    void linuxSeesOnlyTheTitle();
};

void TestConverter::alreadyRunning_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("running");
    QTest::newRow("exact name") << "QvConverter.exe" << true;
    QTest::newRow("lower case does not count") << "qvconverter.exe" << false;
    QTest::newRow("other program") << "chrome.exe" << false;
}

// Each row reports one running process and presses the button. The exact name must give the
// message and no start; a different name, even one that differs just in case, must lead to one
// start.
void TestConverter::alreadyRunning()
{
    QFETCH(QString, process);
    QFETCH(bool, running);
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    QList<Started> started;
    env.services.runningExecutables = [process] {
        return std::vector<std::string>{process.toStdString()};
    };
    env.services.exeRunner = platform::ExeRunner::Native;
    // Records the request and reports success, so no process is launched. It writes to started by
    // reference, so that list has to live as long as the form may call it.
    env.services.startProgram = [&](const QString &p, const QString &, platform::ShowMode m) {
        started << Started{p, m};
        return true;
    };
    TForm1 form(env);
    // Ticked beforehand so that the two checks after the click show that the handler unticks the
    // box and stops its timer in both cases, whether or not the converter runs.
    form.Cont_CheckBox->setChecked(true);
    form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);
    QVERIFY(!form.Cont_CheckBox->isChecked());
    QVERIFY(!form.Cont_Timer->isActive());
    // value(0) yields an empty string if nothing was shown, so the comparison gives a plain bool
    // that must equal the row's expectation instead of failing on a missing entry.
    QCOMPARE(Messages::shown().value(0) == QStringLiteral("Der Converter läuft bereits!"), running);
    QCOMPARE(started.size(), running ? 0 : 1);
}

// The process list has no kwz.exe, the name the window filling tests report, so the button may
// start the converter and show the instructions but must not touch its window. A second click then
// covers the converter lying in the program folder.
void TestConverter::outsideDeveloperMode()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    QList<Started> started;
    env.services.runningExecutables = [] {
        return std::vector<std::string>{"chrome.exe", "init", "firefox.exe"};
    };
    env.services.exeRunner = platform::ExeRunner::Native;
    env.services.startProgram = [&](const QString &p, const QString &, platform::ShowMode m) {
        started << Started{p, m};
        return true;
    };
    FakeConverter fake;
    // The fake window could be found and filled here; that ConverterWnd stays 0 and nothing is
    // clicked shows the handler did not try.
    env.windowOps = fake.ops();
    TForm1 form(env);
    form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);

    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0].program, QStringLiteral("QvConverter.exe"));
    QCOMPARE(started[0].mode, platform::ShowMode::MinimizedNoActivate);
    // The lines of the message are parted by a lone carriage return, not a line feed, and the
    // comparison is exact.
    const QChar cr(13);
    QCOMPARE(Messages::shown(),
             QStringList{QStringLiteral("Im Konverter voreingetragenes Quellverzeichniss,") + cr +
                         QStringLiteral("mit \"Quelle\" Button in \"Ordner suchen\" auswählen,") +
                         cr + QStringLiteral("Ziel genauso und Video Format wählen !!!")});
    // Three processes were reported, but "init" is left out and the two .exe names keep their
    // order.
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.ListBox1->item(0)->text(), QStringLiteral("chrome.exe"));
    QCOMPARE(form.ListBox1->item(1)->text(), QStringLiteral("firefox.exe"));
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(0));
    QVERIFY(fake.clicked.isEmpty());

    // A converter in the program folder is started from there.
    QFile exe(dir.filePath(QStringLiteral("QvConverter.exe")));
    // Opening for writing creates the file; an empty one is enough.
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.close();
    form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);
    // The list now holds two starts, hence last(). ExeDir is joined without a separator, so it
    // must already end in one.
    QCOMPARE(started.last().program, form.state().ExeDir + QStringLiteral("QvConverter.exe"));
}

void TestConverter::startsOnlyWhatCanRun_data()
{
    // The runner travels as an int, which needs no meta type registration, and is cast back in the
    // test.
    QTest::addColumn<int>("runner");
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<QString>("expected"); // "local", the bare name, or nothing
    const int native = int(platform::ExeRunner::Native);
    const int wine = int(platform::ExeRunner::Wine);
    const int none = int(platform::ExeRunner::None);
    // "local" stands for the full path, which is unknown here because each row makes its own
    // temporary folder.
    QTest::newRow("Windows, in the program folder") << native << true << "local";
    QTest::newRow("Windows, elsewhere: the shell looks") << native << false << "QvConverter.exe";
    QTest::newRow("Wine, in the program folder") << wine << true << "local";
    QTest::newRow("Wine, missing") << wine << false << "";
    QTest::newRow("no Wine, in the program folder") << none << true << "";
    QTest::newRow("no Wine, missing") << none << false << "";
}

// Under Wine a bare name would make Wine set up a prefix and its windows before failing, so
// only a converter in the program folder is started; the instructions follow in every case.
void TestConverter::startsOnlyWhatCanRun()
{
    QFETCH(int, runner);
    QFETCH(bool, inFolder);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    if (inFolder) {
        QFile exe(dir.filePath(QStringLiteral("QvConverter.exe")));
        QVERIFY(exe.open(QIODevice::WriteOnly));
    } else {
        // A folder of that name is no program.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("QvConverter.exe")));
    }
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.exeRunner = platform::ExeRunner(runner);
    QList<Started> started;
    env.services.startProgram = [&](const QString &p, const QString &, platform::ShowMode m) {
        started << Started{p, m};
        return true;
    };
    TForm1 form(env);
    form.Convert_AdvGlowButtonClick(form.Convert_AdvGlowButton);
    // An empty expectation means that startProgram must not be called at all, not that it is
    // called with an empty name.
    if (expected.isEmpty()) {
        QVERIFY(started.isEmpty());
    } else {
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, expected == QLatin1String("local")
                                         ? form.state().ExeDir + QStringLiteral("QvConverter.exe")
                                         : expected);
        QCOMPARE(started[0].mode, platform::ShowMode::MinimizedNoActivate);
    }
    QCOMPARE(Messages::shown().size(), 1);
    QVERIFY(Messages::shown()[0].startsWith(QStringLiteral("Im Konverter")));
}

// Walks the fake's fifteen counted children and checks three results together: the lines in the
// list box, the texts and check marks written to the children, and the handles remembered in the
// form's state.
void TestConverter::developerModeFillsTheWindow()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.runningExecutables = [] { return std::vector<std::string>{"kwz.exe"}; };
    // Two windows are reported, but the list below has a line just for "Editor"; the one flagged
    // false is left out.
    env.services.topLevelWindows = [] {
        return std::vector<platform::TopLevelWindow>{{5, true, "Editor"}, {6, false, "Hidden"}};
    };
    env.services.childWindowsReachable = true;
    FakeConverter fake;
    env.windowOps = fake.ops();
    TForm1 form(env);
    // Set before the double click, because this is the text that fields 4 and 6 receive.
    form.state().ShowDir = QStringLiteral("/home/u/Bilder/20260507");
    // A double click on the picture view fills the window without starting anything.
    form.ImageEnView1DblClick();

    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines << form.ListBox1->item(i)->text();
    QCOMPARE(lines.value(0), QStringLiteral("Handle: 5 - Title: Editor"));
    QCOMPARE(lines.value(1), QString(35, QLatin1Char('-')));
    // One line for the listed window, one of dashes and fifteen for the fields. Field n is
    // therefore at index 2 + n - 1, so field 10, printed as A, is at 2 + 9.
    QCOMPARE(lines.size(), 2 + 15);
    QCOMPARE(lines.value(2), QStringLiteral("Edit gefunden! Feld: 1, Handle: 201, Inhalt: t201"));
    QVERIFY(lines.value(2 + 9).startsWith(QStringLiteral("Edit gefunden! Feld: A, Handle: 210")));
    QVERIFY(lines.value(2 + 11).startsWith(QStringLiteral("Edit gefunden! Feld: C, Handle: 212")));
    QCOMPARE(fake.children[203].text, std::string("Quelle"));
    QCOMPARE(fake.children[204].text, std::string("/home/u/Bilder/20260507"));
    QCOMPARE(fake.children[205].text, std::string("Ziel"));
    QCOMPARE(fake.children[206].text, std::string("/home/u/Bilder/20260507"));
    QCOMPARE(fake.children[212].check, 0);
    QCOMPARE(fake.children[214].check, 1);
    // One click in total, on field 3, although several children are buttons.
    QCOMPARE(fake.clicked, QList<platform::WindowHandle>{203});
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(77));
    QCOMPARE(form.state().SourceButtonWnd, std::intptr_t(203));
}

void TestConverter::closeQuestion_data()
{
    // The button code is passed as an int; 0 is free to mean "nothing asked" because neither Yes
    // nor No has that value.
    QTest::addColumn<int>("answer"); // 0: nothing asked
    QTest::addColumn<bool>("closed");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    QTest::newRow("ended from outside: nobody to ask") << 0 << false;
}

void TestConverter::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    QList<platform::WindowHandle> closedWindows;
    env.services.closeWindow = [&](platform::WindowHandle h) {
        closedWindows << h;
        return true;
    };
    TForm1 form(env);
    // Puts a handle in place as an earlier search would have left it, which is what makes closing
    // the form ask.
    form.state().ConverterWnd = 77;
    if (answer) {
        // Queued before close(), since the question is asked and answered within that call.
        Messages::queueAnswer(QMessageBox::StandardButton(answer));
        form.close();
    } else {
        form.CloseFromOutside();
    }
    form.close(); // a second close asks nothing more
    QCOMPARE(Messages::shown(),
             answer ? QStringList{QStringLiteral("Konverter ist noch geöffnet, soll dieser jetzt "
                                                 "auch geschlossen werden ?")}
                    : QStringList{});
    // Also shows that the second close did not send another request: one "yes" gives one entry for
    // 77.
    QCOMPARE(closedWindows,
             closed ? QList<platform::WindowHandle>{77} : QList<platform::WindowHandle>{});
}

void TestConverter::windowNotFound()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.runningExecutables = [] { return std::vector<std::string>{"kwz.exe"}; };
    env.services.childWindowsReachable = true;
    FakeConverter fake;
    fake.title = "Video format .264 conversion"; // the seven trailing blanks missing
    env.windowOps = fake.ops();
    TForm1 form(env);
    // A leftover from an earlier search. The failed one has to reset it to 0, otherwise closing
    // would ask about a window that is gone.
    form.state().ConverterWnd = 99;
    form.ImageEnView1DblClick();
    QCOMPARE(form.ListBox1->item(form.ListBox1->count() - 1)->text(),
             QStringLiteral("Programm \"QvConverter.exe\" nicht gefunden!"));
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(0));
    form.close();
    QVERIFY(Messages::shown().isEmpty()); // nothing found, nothing to ask at close
}

void TestConverter::linuxSeesOnlyTheTitle()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.runningExecutables = [] { return std::vector<std::string>{"kwz.exe"}; };
    // The same fake still offers all its children, so the untouched text and the empty click list
    // come from this flag alone. The window handle is remembered all the same.
    env.services.childWindowsReachable = false;
    FakeConverter fake;
    env.windowOps = fake.ops();
    TForm1 form(env);
    form.ImageEnView1DblClick();
    QVERIFY(
        form.ListBox1->item(form.ListBox1->count() - 1)->text().contains(QStringLiteral("Linux")));
    QCOMPARE(form.state().ConverterWnd, std::intptr_t(77));
    QVERIFY(fake.clicked.isEmpty());
    QCOMPARE(fake.children[203].text, std::string("t203"));
}

// Creates the application object that the form's widgets need before any slot runs. The include
// after it supplies the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestConverter)
#include "tst_converter.moc"
