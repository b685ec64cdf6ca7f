// The selection list: the check-list control and the main window's handlers for ticks, Shift
// ranges and "Sel/Desel. all", driven by real mouse presses and keys.
#include "app/messages.h"
#include "app/tform1.h"
#include "testutils.h"
#include "widgets/checklist.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

namespace
{

AppEnv testEnv(const QTemporaryDir &dir)
{
    AppEnv env = testutils::sandboxEnv(dir.path());
    env.services.now = [] { return QDateTime(QDate(2026, 12, 18), QTime(9, 0)); };
    return env;
}

QPoint textPoint(CheckList *list, int row)
{
    const QRect r = list->visualRowRect(row);
    return QPoint(r.right() - 8, r.center().y());
}

QPoint checkBoxPoint(CheckList *list, int row)
{
    QStyleOptionViewItem opt;
    opt.initFrom(list->viewport());
    opt.rect = list->visualRowRect(row);
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = list->itemText(row);
    return list->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list)
        .center();
}

QString ticks(CheckList *list)
{
    QString out;
    for (int i = 0; i < list->count(); ++i)
        out += list->isChecked(i) ? QLatin1Char('x') : QLatin1Char('.');
    return out;
}

} // namespace

class TestCheckList final : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { Messages::setTestMode(true); }
    void controlBasics();
    void selection_data();
    void selection();
    void pressWithoutCurrentItem();
    void selectAllOnEmptyList();
};

void TestCheckList::controlBasics()
{
    CheckList list;
    QSignalSpy clicks(&list, &CheckList::checkClick);
    QCOMPARE(list.Add("a"), 0);
    QCOMPARE(list.Add("b"), 1);
    QCOMPARE(list.itemText(1), QStringLiteral("b"));
    QVERIFY(!list.isChecked(0));
    list.setChecked(1, true); // from code: no event
    QVERIFY(list.isChecked(1));
    list.setChecked(7, true); // no such item: nothing
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(list.currentIndex(), -1);
    list.Clear();
    QCOMPARE(list.count(), 0);
}

void TestCheckList::selection_data()
{
    // Steps: tN = press on the text of item N, TN = the same with Shift, cN / CN = on its check
    // box, rN / RN = right press on its text without / with Shift, kN = Space on item N (made
    // current first), s = Space, a = click "Sel/Desel. all", AN = RangeAnchor := N (a left-over of
    // a longer list).
    QTest::addColumn<QString>("start"); // ticks at start, 'x' ticked
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("listCursor");
    QTest::addColumn<int>("rangeAnchor");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("show");

    const QString none = "..........";
    QTest::newRow("plain 5, Shift 2")
        << none << QStringList{"t5", "T2"} << "..xxxx...." << 2 << 2 << false << false;
    QTest::newRow("plain 2, Shift 6")
        << none << QStringList{"t2", "T6"} << "..xxxxx..." << 6 << 6 << false << false;
    QTest::newRow("first Shift press ranges from 0")
        << none << QStringList{"T3"} << "xxxx......" << 3 << 3 << false << false;
    QTest::newRow("range only sets ticks")
        << "x.x.x.x.x." << QStringList{"t1", "T4"} << "xxxxx.x.x." << 4 << 4 << false << false;
    QTest::newRow("item 0 with Shift is inert")
        << none << QStringList{"t4", "T0"} << none << 0 << 4 << false << false;
    QTest::newRow("item 0 plain is inert")
        << "xx........" << QStringList{"t0"} << "xx........" << 0 << 0 << false << false;
    QTest::newRow("Shift on the same item ticks it")
        << none << QStringList{"t3", "T3"} << "...x......" << 3 << 3 << false << false;
    QTest::newRow("check box tick enables both buttons")
        << none << QStringList{"c3"} << "...x......" << 3 << 3 << true << true;
    QTest::newRow("unticking the last tick disables Download only")
        << none << QStringList{"c3", "c3"} << none << 3 << 3 << false << true;
    QTest::newRow("check box of item 0 toggles, anchor stays")
        << none << QStringList{"c0"} << "x........." << 0 << 0 << true << true;
    QTest::newRow("Shift on a check box: the control toggles it back")
        << none << QStringList{"t5", "C2"} << "...xxx...." << 2 << 2 << true << true;
    QTest::newRow("range, then a check box: Download follows the box")
        << none << QStringList{"T3", "c1"} << "x.xx......" << 1 << 1 << true << true;
    QTest::newRow("Space toggles the current item")
        << none << QStringList{"k4"} << "....x....." << 4 << 4 << true << true;
    QTest::newRow("Sel/Desel. all off, then on; Download keeps its state")
        << "x.x......." << QStringList{"a", "a"} << "xxxxxxxxxx" << 0 << 0 << false << false;
    QTest::newRow("Sel/Desel. all off")
        << "xxxxxxxxxx" << QStringList{"a"} << none << 0 << 0 << false << false;
    QTest::newRow("anchor past the end is cut at the last item")
        << none << QStringList{"A25", "T6"} << "......xxxx" << 6 << 6 << false << false;
    QTest::newRow("right press takes the current item, which it does not move")
        << none << QStringList{"t2", "r7"} << none << 2 << 2 << false << false;
    QTest::newRow("Shift+right ranges from the item of the last left press")
        << none << QStringList{"t2", "r7", "R8"} << "..x......." << 2 << 2 << false << false;
    const QString twenty(20, QLatin1Char('.'));
    QTest::newRow("left 13, right 14, Shift+right 16: only 13")
        << twenty << QStringList{"t13", "r14", "R16"} << QString(twenty).replace(13, 1, 'x') << 13
        << 13 << false << false;
    QTest::newRow("right presses alone pick no item")
        << none << QStringList{"r4", "R6"} << none << -1 << 0 << false << false;
    QTest::newRow("Space after a right press toggles the left-pressed item")
        << none << QStringList{"t3", "r6", "s"} << "...x......" << 3 << 3 << true << true;
}

void TestCheckList::selection()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    QFETCH(int, listCursor);
    QFETCH(int, rangeAnchor);
    QFETCH(bool, download);
    QFETCH(bool, show);

    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CheckList *list = w.HTMLCheckList1;
    for (int i = 0; i < start.size(); ++i) {
        list->Add(QStringLiteral("/sd/20261217/images000/P26121709301%1.jpg").arg(i));
        list->setChecked(i, start[i] == QLatin1Char('x'));
    }
    w.Download_AdvGlowButton->setEnabled(false);
    w.Show_AdvGlowButton->setEnabled(false);
    w.AdvOfficeCheckBox1->setChecked(start.contains(QLatin1Char('x')));
    QCOMPARE(w.state().RangeAnchor, 0);

    QWidget *vp = list->viewport();
    for (const QString &step : steps) {
        const QChar op = step[0];
        const int n = step.mid(1).toInt();
        if (op == 't' || op == 'T')
            QTest::mouseClick(vp, Qt::LeftButton, op == 'T' ? Qt::ShiftModifier : Qt::NoModifier,
                              textPoint(list, n));
        else if (op == 'c' || op == 'C')
            QTest::mouseClick(vp, Qt::LeftButton, op == 'C' ? Qt::ShiftModifier : Qt::NoModifier,
                              checkBoxPoint(list, n));
        else if (op == 'r' || op == 'R')
            QTest::mouseClick(vp, Qt::RightButton, op == 'R' ? Qt::ShiftModifier : Qt::NoModifier,
                              textPoint(list, n));
        else if (op == 's')
            QTest::keyClick(list, Qt::Key_Space);
        else if (op == 'k') {
            QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, textPoint(list, n));
            QTest::keyClick(list, Qt::Key_Space);
        } else if (op == 'a')
            QTest::mouseClick(w.AdvOfficeCheckBox1, Qt::LeftButton);
        else if (op == 'A')
            w.state().RangeAnchor = n;
    }
    QCOMPARE(ticks(list), result);
    QCOMPARE(w.state().ListCursor, listCursor);
    QCOMPARE(w.state().RangeAnchor, rangeAnchor);
    QCOMPARE(w.Download_AdvGlowButton->isEnabled(), download);
    QCOMPARE(w.Show_AdvGlowButton->isEnabled(), show);
}

void TestCheckList::pressWithoutCurrentItem()
{
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.state().RangeAnchor = 3;
    QTest::mouseClick(w.HTMLCheckList1->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(20, 20));
    QCOMPARE(w.state().ListCursor, -1);
    QCOMPARE(w.state().RangeAnchor, 3);
}

void TestCheckList::selectAllOnEmptyList()
{
    QTemporaryDir dir;
    TForm1 w(testEnv(dir));
    QSignalSpy clicks(w.HTMLCheckList1, &CheckList::checkClick);
    w.AdvOfficeCheckBox1->setChecked(false);
    w.AdvOfficeCheckBox1Click();
    QCOMPARE(w.HTMLCheckList1->count(), 0);
    QCOMPARE(clicks.size(), 0);
}

QTEST_MAIN(TestCheckList)
#include "tst_checklist.moc"
