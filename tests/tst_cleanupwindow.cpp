// The retention cleanup's check box in the window: its question and its report.
#include "app/controls.h"
#include "app/messages.h"
#include "app/tform1.h"
#include "cleanupfixture.h"
#include "core/cleanup.h"
#include "testutils.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cleanupfixture;

// Drives the check box handler of a real TForm1 against the worked example's folders, with message
// boxes recorded and answered from a queue. Who is passed as the sender decides the course: the
// check box itself means the user clicked and is asked first, any other sender stands for
// activation and deletes without a word. Each case then compares the recorded messages, the
// folders left on disk and the stored ClearDate.
class TestCleanupWindow final : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { Messages::setTestMode(true); }
    void init() { Messages::setTestMode(true); }

    void checkBox_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("deletes");
        const QString question =
            QStringLiteral("Sollen Dateien die älter als 2 Tage sind jetzt gelöscht werden?");
        const QString report = QStringLiteral("Alle 5 Dateien, älter als 2 Tage, wurden gelöscht!");
        QTest::newRow("user, Yes")
            << true << true << int(QMessageBox::Yes) << QStringList{question, report} << true;
        QTest::newRow("user, No") << true << true << int(QMessageBox::No) << QStringList{question}
                                  << false;
        // An answer of -1 queues nothing, so the box gives its default, which must not delete.
        QTest::newRow("user, default answer")
            << true << true << -1 << QStringList{question} << false;
        QTest::newRow("activation") << true << false << -1 << QStringList{} << true;
        QTest::newRow("unticked, activation") << false << false << -1 << QStringList{} << false;
        // The queued Yes must have no effect: with the box unticked no question is put.
        QTest::newRow("unticked by user")
            << false << true << int(QMessageBox::Yes) << QStringList{} << false;
    }

    void checkBox()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, byUser);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, deletes);
        QTemporaryDir home;
        QTemporaryDir save;
        workedExample(save.path());
        TForm1 w(makeEnv(home.path()));
        Messages::setTestMode(true);
        w.Save_DirectoryEdit->setText(save.path());
        w.Clear_AdvSpinEdit->setValue(2);
        // setChecked() does not emit clicked(), so the handler is called directly below.
        w.ClearAfter_AdvOfficeCheckBox->setChecked(ticked);
        if (answer >= 0)
            Messages::queueAnswer(QMessageBox::StandardButton(answer));
        const QString cwd = QDir::currentPath();
        if (byUser)
            w.ClearAfter_AdvOfficeCheckBoxClick(w.ClearAfter_AdvOfficeCheckBox);
        else
            w.ClearAfter_AdvOfficeCheckBoxClick(&w);
        QCOMPARE(QDir::currentPath(), cwd);
        // The whole record is compared, in order: a message too many fails as surely as a missing
        // one.
        QCOMPARE(Messages::shown(), messages);
        QCOMPARE(!exists(save.path(), "20260505"), deletes);
        QVERIFY(exists(save.path(), "20260508/f.jpg"));
        if (deletes) {
            // ClearDate holds the cut-off, the last day deleted, and not the day of the run. The
            // directory edit was set without a closing separator and has one after the run.
            QCOMPARE(w.state().ClearDate, QStringLiteral("20260507"));
            QVERIFY(w.Save_DirectoryEdit->text().endsWith(QDir::separator()));
        }
    }

    // The sender matters here too: a missing save folder is passed over at activation, but a user
    // who clicks gets one message naming the folder. In neither case is ClearDate set, since
    // nothing ran.
    void checkBoxWithoutSaveFolder()
    {
        QTemporaryDir home;
        TForm1 w(makeEnv(home.path()));
        Messages::setTestMode(true);
        w.Save_DirectoryEdit->setText(home.filePath("missing"));
        w.ClearAfter_AdvOfficeCheckBox->setChecked(true);
        w.ClearAfter_AdvOfficeCheckBoxClick(&w);
        QVERIFY(Messages::shown().isEmpty()); // silent at activation
        w.ClearAfter_AdvOfficeCheckBoxClick(w.ClearAfter_AdvOfficeCheckBox);
        QCOMPARE(Messages::shown().size(), 1); // told, not asked
        QVERIFY(
            Messages::shown().first().contains(QDir::toNativeSeparators(home.filePath("missing"))));
        QVERIFY(w.state().ClearDate.isEmpty());
    }

  private:
    static AppEnv makeEnv(const QString &home)
    {
        AppEnv env = testutils::sandboxEnv(home);
        // A fixed clock keeps the cut-off at 7 May whatever day the tests run on.
        env.services.now = [] { return QDateTime(kToday, QTime(9, 30)); };
        return env;
    }
};

QTEST_MAIN(TestCleanupWindow)
#include "tst_cleanupwindow.moc"
