// The tool process list and the window list, over given snapshots.
#include "testutils.h"

#include "core/processlist.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

// Feeds made-up process and window snapshots to the listing functions, so the results do not
// depend on what runs on the machine. The last case goes through the main window instead.
class TestProcessList : public QObject
{
    Q_OBJECT

  private slots:
    void toolProcesses_data();
    void toolProcesses();
    void windowTitles();
    void progNamesAppends();
};

void TestProcessList::toolProcesses_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("listed");
    // "init" carries no marker and drops out, while both chrome.exe entries stay: the filter
    // neither sorts nor merges.
    QTest::newRow("duplicates kept in order")
        << QStringList{"chrome.exe", "init", "QvConverter.exe", "chrome.exe"}
        << QStringList{"chrome.exe", "QvConverter.exe", "chrome.exe"};
    // "qvconverter.exe" is dropped here although "QvConverter.exe" passes in the row above.
    QTest::newRow("case-sensitive markers")
        << QStringList{"Chrome.exe", "firefox.exe", "qvconverter.exe", "MSEDGE.EXE", "msedge.exe"}
        << QStringList{"firefox.exe", "msedge.exe"};
    // The marker may stand inside a longer name, and a full path comes back uncut.
    QTest::newRow("marker anywhere") << QStringList{"mychrome.exe", "C:\\x\\firefox.bin"}
                                     << QStringList{"mychrome.exe", "C:\\x\\firefox.bin"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestProcessList::toolProcesses()
{
    QFETCH(QStringList, running);
    QFETCH(QStringList, listed);
    std::vector<std::string> exes;
    for (const QString &r : running)
        exes.push_back(r.toStdString());
    QCOMPARE(ListToolProcesses(exes), listed);
}

void TestProcessList::windowTitles()
{
    const std::string longTitle(300, 'x');
    // Five windows give three lines: handle 2 has no title and handle 3 is not visible. The
    // negative handle must print with its sign.
    const std::vector<platform::TopLevelWindow> windows{{-5, true, "Negativ"},
                                                        {2, true, ""},
                                                        {3, false, "Unsichtbar"},
                                                        {4, true, longTitle},
                                                        {5, true, "Größe"}};
    const QStringList lines = ListWindowTitles(windows);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Handle: -5 - Title: Negativ"));
    // The title of 300 characters is cut to 255.
    QCOMPARE(lines[1], QStringLiteral("Handle: 4 - Title: ") + QString(255, QLatin1Char('x')));
    QCOMPARE(lines[2], QStringLiteral("Handle: 5 - Title: Größe"));
}

void TestProcessList::progNamesAppends()
{
    QTemporaryDir dir;
    AppEnv env = testutils::sandboxEnv(dir.path());
    // Replaces the window query, so exactly one known window is found.
    env.services.topLevelWindows = [] {
        return std::vector<platform::TopLevelWindow>{{9, true, "Kamera"}};
    };
    TForm1 form(env);
    // This earlier entry must survive, giving a count of 2, whereas the memo's text is cleared.
    form.ListBox1->addItem(QStringLiteral("vorher"));
    form.Memo1->setPlainText(QStringLiteral("Quelltext"));
    form.ProgNames(&form);
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.ListBox1->item(1)->text(), QStringLiteral("Handle: 9 - Title: Kamera"));
}

QTEST_MAIN(TestProcessList)
#include "tst_processlist.moc"
