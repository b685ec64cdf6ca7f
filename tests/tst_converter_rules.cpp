// Numbering and filling in the converter's child windows, against a scripted window tree.
#include "converter/formfill.h"

#include <QTest>

#include <map>

using converter::FieldAction;
using platform::WindowHandle;

// Lets a FieldAction be stored in a test data column and fetched again. The macro has to stand at
// global scope, ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(FieldAction)

namespace
{

// A converter stand-in: child windows with class, text and check state; records the click.
struct FakeConverter {
    struct Child {
        std::string className;
        std::string text;
        int check = -1; // -1: never set
    };
    // find returns this value for the right title, so setting it to 0 turns the same fake into a
    // converter that is not running.
    WindowHandle main = 0x1000;
    // The order of creation, which is what children() hands out; the field numbers depend on it.
    // The map beside it serves for lookup by handle.
    std::vector<WindowHandle> order;
    std::map<WindowHandle, Child> children;
    std::vector<WindowHandle> clicks;
    bool restored = false;

    // Appends one child and returns its handle, so a test can name the windows it wants to check
    // later and ignore the rest.
    WindowHandle add(const std::string &className, const std::string &text = {})
    {
        // Computed before the push, so the first child gets 0x2000 and the third 0x2008. Nothing
        // is ever removed, so the handles stay unique.
        const WindowHandle h = WindowHandle(0x2000 + order.size() * 4);
        order.push_back(h);
        children[h] = {className, text};
        return h;
    }

    // Every function works on this object through a captured pointer, so the fake has to stay
    // alive and in place while the returned operations are in use.
    converter::WindowOps ops()
    {
        converter::WindowOps o;
        o.find = [this](const std::string &title) {
            return title == converter::converterTitle ? main : 0;
        };
        // Assigns and returns in one step: restored becomes true when the main window is passed,
        // and any other handle gives false for both.
        o.restore = [this](WindowHandle h) { return restored = h == main; };
        o.children = [this](WindowHandle h) {
            return h == main ? order : std::vector<WindowHandle>{};
        };
        // at() throws for a handle the fake did not create, so a wrong handle ends the test
        // instead of quietly adding a child.
        o.className = [this](WindowHandle h) { return children.at(h).className; };
        o.text = [this](WindowHandle h) { return children.at(h).text; };
        o.setText = [this](WindowHandle h, const std::string &t) {
            children.at(h).text = t;
            return true;
        };
        o.setCheck = [this](WindowHandle h, bool on) {
            children.at(h).check = on;
            return true;
        };
        o.click = [this](WindowHandle h) {
            clicks.push_back(h);
            return true;
        };
        return o;
    }
};

} // namespace

class TestConverterRules final : public QObject
{
    Q_OBJECT

  private slots:
    void numbering_data();
    void numbering();
    void fieldLineFormat_data();
    void fieldLineFormat();
    void walkFillsByNumber();
    void longShowDirLeavesFieldsAlone_data();
    void longShowDirLeavesFieldsAlone();
    void shortWalkKeepsSourceButton();
    void notFound();
    void converterListedExactly_data();
    void converterListedExactly();
};

// The table pairs each field number with counted and uncounted classes. Fields 3 to 6 act on one
// class each and are merely listed for others, while 12 and 14 act whatever the counted class is.
void TestConverterRules::numbering_data()
{
    QTest::addColumn<int>("fieldNo");
    QTest::addColumn<QString>("className");
    QTest::addColumn<FieldAction>("action");

    QTest::newRow("1 Static") << 1 << "Static" << FieldAction::ListOnly;
    QTest::newRow("2 Edit") << 2 << "Edit" << FieldAction::ListOnly;
    QTest::newRow("3 Button") << 3 << "Button" << FieldAction::SourceText;
    QTest::newRow("3 Edit") << 3 << "Edit" << FieldAction::ListOnly;
    QTest::newRow("4 Edit") << 4 << "Edit" << FieldAction::ShowDirText;
    QTest::newRow("4 Static keeps text") << 4 << "Static" << FieldAction::ListOnly;
    QTest::newRow("4 Button") << 4 << "Button" << FieldAction::ListOnly;
    QTest::newRow("5 Button") << 5 << "Button" << FieldAction::TargetText;
    QTest::newRow("5 Edit keeps text") << 5 << "Edit" << FieldAction::ListOnly;
    QTest::newRow("6 Edit") << 6 << "Edit" << FieldAction::ShowDirText;
    QTest::newRow("6 Button") << 6 << "Button" << FieldAction::ListOnly;
    QTest::newRow("7 Edit") << 7 << "Edit" << FieldAction::ListOnly;
    QTest::newRow("12 Button") << 12 << "Button" << FieldAction::Untick;
    // The same number with another counted class gives the same action, unlike field 4, where a
    // Static is just listed.
    QTest::newRow("12 Static") << 12 << "Static" << FieldAction::Untick;
    QTest::newRow("13 Button") << 13 << "Button" << FieldAction::ListOnly;
    QTest::newRow("14 Edit") << 14 << "Edit" << FieldAction::Tick;
    QTest::newRow("15 Button") << 15 << "Button" << FieldAction::ListOnly;
    QTest::newRow("other class") << 3 << "ComboBox" << FieldAction::NotCounted;
    QTest::newRow("case differs") << 4 << "edit" << FieldAction::NotCounted;
    QTest::newRow("prefix only") << 3 << "ButtonEx" << FieldAction::NotCounted;
    // Number 12 would mean Untick, so this row shows that the class is decided before the number.
    // The rows above it show that the class name must match fully, case included.
    QTest::newRow("empty class") << 12 << "" << FieldAction::NotCounted;
}

void TestConverterRules::numbering()
{
    QFETCH(int, fieldNo);
    QFETCH(QString, className);
    QFETCH(FieldAction, action);
    QCOMPARE(converter::fieldActionFor(fieldNo, className.toStdString()), action);
}

void TestConverterRules::fieldLineFormat_data()
{
    QTest::addColumn<int>("fieldNo");
    // A signed 64-bit column, so that a negative handle can be among the rows.
    QTest::addColumn<qlonglong>("handle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    QTest::newRow("9") << 9 << 132456LL << "Quelle"
                       << "Edit gefunden! Feld: 9, Handle: 132456, Inhalt: Quelle";
    QTest::newRow("A") << 10 << 1LL << ""
                       << "Edit gefunden! Feld: A, Handle: 1, Inhalt: ";
    QTest::newRow("C") << 12 << 2LL << "mp4"
                       << "Edit gefunden! Feld: C, Handle: 2, Inhalt: mp4";
    // The field number is printed in hexadecimal with capital letters and no padding: 10 gives A,
    // 12 gives C and 16 gives 10. The handle beside it stays decimal.
    QTest::newRow("10") << 16 << 3LL << "x"
                        << "Edit gefunden! Feld: 10, Handle: 3, Inhalt: x";
    QTest::newRow("negative handle")
        << 1 << -5LL << QString::fromUtf8("Grüße")
        << QString::fromUtf8("Edit gefunden! Feld: 1, Handle: -5, Inhalt: Grüße");
}

// The text goes in as UTF-8 and the line is read back as UTF-8, so the umlaut row would fail if
// either side used another encoding.
void TestConverterRules::fieldLineFormat()
{
    QFETCH(int, fieldNo);
    QFETCH(qlonglong, handle);
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdString(
                 converter::fieldLine(fieldNo, WindowHandle(handle), text.toStdString())),
             line);
}

// Sixteen counted windows among others: the numbers skip the other classes, the lines show
// the text from before the change, and the source button is clicked after the walk.
void TestConverterRules::walkFillsByNumber()
{
    FakeConverter conv;
    conv.add("Static", "Konverter");                               // 1
    conv.add("ComboBox", "mp4");                                   // not counted
    conv.add("Edit", "frei");                                      // 2
    const WindowHandle source = conv.add("Button", "Source...");   // 3
    const WindowHandle dir1 = conv.add("Edit", "C:\\alt\\quelle"); // 4
    conv.add("msctls_progress32");                                 // not counted
    const WindowHandle target = conv.add("Button", "Target...");   // 5
    const WindowHandle dir2 = conv.add("Edit", "C:\\alt\\ziel");   // 6
    // Five fillers bring the count from 6 to 11, so the next button is number 12.
    for (int i = 7; i <= 11; ++i)
        conv.add("Static", "s" + std::to_string(i));
    const WindowHandle untick = conv.add("Button", "avi"); // 12
    conv.add("Button", "mp4");                             // 13
    const WindowHandle tick = conv.add("Button", "alle");  // 14
    conv.add("Edit", "e15");                               // 15
    conv.add("Button", "Start");                           // 16

    const std::string showDir = "C:\\Kamera\\Bilder\\20240315\\";
    // The 0 says that no source button is known from an earlier walk, so the handle returned below
    // must come from this one.
    const auto fill = converter::fillConverterWindow(showDir, 0, conv.ops());

    QCOMPARE(fill.converterWnd, conv.main);
    QVERIFY(conv.restored);
    QCOMPARE(fill.sourceButtonWnd, source);
    // The whole list is compared, which rules out a second click and a click on any other button.
    QCOMPARE(conv.clicks, std::vector<WindowHandle>{source});
    QCOMPARE(conv.children[source].text, std::string("Quelle"));
    QCOMPARE(conv.children[dir1].text, showDir);
    QCOMPARE(conv.children[target].text, std::string("Ziel"));
    QCOMPARE(conv.children[dir2].text, showDir);
    QCOMPARE(conv.children[untick].check, 0);
    QCOMPARE(conv.children[tick].check, 1);

    // Eighteen children were added, two of them of classes that are not counted.
    QCOMPARE(fill.lines.size(), std::size_t(16));
    const auto line = [&](int i) { return QString::fromStdString(fill.lines[std::size_t(i)]); };
    QCOMPARE(line(0),
             QString("Edit gefunden! Feld: 1, Handle: %1, Inhalt: Konverter").arg(conv.order[0]));
    // By now the button reads "Quelle", yet its line shows "Source...", which proves that the text
    // was read before it was replaced.
    QCOMPARE(line(2), QString("Edit gefunden! Feld: 3, Handle: %1, Inhalt: Source...").arg(source));
    QCOMPARE(line(3),
             QString("Edit gefunden! Feld: 4, Handle: %1, Inhalt: C:\\alt\\quelle").arg(dir1));
    // Index 11 is field 12, hence the C.
    QCOMPARE(line(11), QString("Edit gefunden! Feld: C, Handle: %1, Inhalt: avi").arg(untick));
    QCOMPARE(line(15),
             QString("Edit gefunden! Feld: 10, Handle: %1, Inhalt: Start").arg(conv.order.back()));
}

void TestConverterRules::longShowDirLeavesFieldsAlone_data()
{
    QTest::addColumn<QString>("showDir");
    QTest::addColumn<bool>("fits");
    QTest::newRow("255") << QString(255, 'x') << true;
    QTest::newRow("256") << QString(256, 'x') << false;
    // These 255 characters take 510 bytes in UTF-8 and still fit, so the limit must not be
    // measured in bytes.
    QTest::newRow("255 umlauts") << QString(255, QChar(0xE4)) << true;
    // The camera sign lies outside the basic plane and takes two UTF-16 units: 253 + 2 = 255 fits,
    // while in the next row 254 + 2 = 256 does not.
    QTest::newRow("253 and a pair")
        << QString(253, 'x') + QString::fromUtf8("\xF0\x9F\x93\xB7") << true;
    QTest::newRow("254 and a pair")
        << QString(254, 'x') + QString::fromUtf8("\xF0\x9F\x93\xB7") << false;
}

// The text buffer holds 255 characters; a longer folder would arrive cut, naming another
// folder, so the edit fields keep their text and the line says why.
void TestConverterRules::longShowDirLeavesFieldsAlone()
{
    QFETCH(QString, showDir);
    QFETCH(bool, fits);
    FakeConverter conv;
    // Even indexes become buttons and odd ones edits, so fields 3 and 5 are buttons and fields 4
    // and 6 edits, the classes for which the numbering has an action.
    for (int i = 0; i < 6; ++i)
        conv.add(i % 2 ? "Edit" : "Button", "alt");
    const auto fill = converter::fillConverterWindow(showDir.toStdString(), 0, conv.ops());

    QCOMPARE(conv.children[conv.order[3]].text, fits ? showDir.toStdString() : std::string("alt"));
    QCOMPARE(conv.children[conv.order[5]].text, fits ? showDir.toStdString() : std::string("alt"));
    QCOMPARE(conv.children[conv.order[2]].text, std::string("Quelle")); // the rest goes on
    const std::string note = converter::showDirTooLongNote;
    const std::string line4 = fill.lines[3];
    // Tests whether the line ends with the note. The size is compared first because the
    // subtraction is unsigned and would wrap on a shorter line, making compare throw.
    QCOMPARE(line4.size() >= note.size() &&
                 line4.compare(line4.size() - note.size(), note.size(), note) == 0,
             !fits);
    // Even with a folder that is too long, the walk runs to its end and clicks the source button
    // once.
    QCOMPARE(conv.clicks.size(), std::size_t(1));
}

// Fewer than three counted windows: the source button of the earlier walk stays and is clicked.
void TestConverterRules::shortWalkKeepsSourceButton()
{
    FakeConverter conv;
    conv.add("Static", "a");
    conv.add("Button", "b");
    // The second argument is the handle from an earlier walk. With two counted windows the walk
    // does not reach field 3, so nothing replaces it.
    const auto fill = converter::fillConverterWindow("C:\\x", 0x4242, conv.ops());
    QCOMPARE(fill.sourceButtonWnd, WindowHandle(0x4242));
    QCOMPARE(conv.clicks, std::vector<WindowHandle>{0x4242});
    QCOMPARE(fill.lines.size(), std::size_t(2));
}

// Without a main window the result is the one message line. The old source handle is handed back
// unchanged but not clicked, and the button added below gets no line.
void TestConverterRules::notFound()
{
    FakeConverter conv;
    conv.main = 0;
    conv.add("Button", "x");
    const auto fill = converter::fillConverterWindow("C:\\x", 0x77, conv.ops());
    QCOMPARE(fill.converterWnd, WindowHandle(0));
    QCOMPARE(fill.sourceButtonWnd, WindowHandle(0x77));
    QCOMPARE(fill.lines, std::vector<std::string>{"Programm \"QvConverter.exe\" nicht gefunden!"});
    QVERIFY(conv.clicks.empty());
    QVERIFY(!conv.restored);
}

// The name must equal a whole entry: neither another case nor a longer name that merely begins
// with it counts, and an empty list gives false.
void TestConverterRules::converterListedExactly_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("listed");
    QTest::newRow("exact") << QStringList{"chrome.exe", "QvConverter.exe"} << true;
    QTest::newRow("lower case") << QStringList{"qvconverter.exe"} << false;
    QTest::newRow("other extension")
        << QStringList{"QvConverter.exe.bak", "QvConverter.com"} << false;
    QTest::newRow("empty") << QStringList{} << false;
}

void TestConverterRules::converterListedExactly()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, listed);
    std::vector<std::string> list;
    for (const QString &l : lines)
        list.push_back(l.toStdString());
    QCOMPARE(converter::converterListed(list), listed);
}

// The rules work on plain strings and handles, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestConverterRules)
#include "tst_converter_rules.moc"
