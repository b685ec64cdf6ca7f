// The desktop notification of an unattended run over a session bus of its own: a fake
// notification service in this process takes what the program sends.
#include "app/notify.h"
#include "camsim_runner.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

/// Stands in for the desktop's notification service.
class FakeNotifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Each Notify call appends one entry to both lists, so the same index in summaries and bodies
    // belongs to the same notification.
    QStringList summaries;
    QStringList bodies;

  public slots:
    // Qt derives the D-Bus signature from these parameter types, here susssasa{sv}i. Changing one
    // of them makes a caller's Notify miss this slot, even though most of the arguments go unused.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        // The count after the append serves as the notification id: 1 for the first call, 2 for
        // the second, so the reply is never 0.
        return uint(summaries.size());
    }
};

class TestNotify : public QObject
{
    Q_OBJECT

    QProcess m_daemon;
    // Filled in initTestCase; unattendedRunNotifies uses it twice, for its own connection and for
    // the environment of the program, so both meet on one bus.
    QString m_address;

  private slots:
    void initTestCase()
    {
        // With --nofork the daemon stays the direct child of m_daemon, so terminate() in
        // cleanupTestCase reaches it. The address it prints on standard output is what the loop
        // below waits for.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        // A skip in initTestCase leaves out every test function of the class, also those that need
        // no bus.
        if (!m_daemon.waitForStarted(5000))
            QSKIP("no dbus-daemon");
        // Output may arrive in pieces, so this waits for a whole line; a daemon that ends or stays
        // silent for 10 seconds fails the test.
        while (!m_daemon.canReadLine())
            QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void noteTells_data()
    {
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("all stored") << 0 << "CamViewer: automatischer Download fertig"
                                    << "36 von 36 Dateien geladen";
        QTest::newRow("failures") << 2 << "CamViewer: automatischer Download mit Fehlern"
                                  << "36 von 36 Dateien geladen, 2 fehlgeschlagen: HTTP 503";
    }
    void noteTells()
    {
        QFETCH(int, failed);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        // Both rows pass the error text, so the row with 0 failures also checks that "HTTP 503"
        // stays out of the body.
        const desktopnotify::Note note = desktopnotify::runNote(36, 36, failed, "HTTP 503");
        QCOMPARE(note.summary, summary);
        QCOMPARE(note.body, body);
        desktopnotify::Note placed = note;
        desktopnotify::addPlace(placed, {"02.01.2027", "03.01.2027"}, {"http://127.0.0.1:81"},
                                "/home/u/Bilder/CamViewer/");
        QCOMPARE(placed.body, body + "\n02.01.2027, 03.01.2027, http://127.0.0.1:81, in "
                                     "/home/u/Bilder/CamViewer/");
        desktopnotify::Note bare = note;
        // With no days, cameras or folder the body must stay as it was, without even a trailing
        // line break.
        desktopnotify::addPlace(bare, {}, {}, {});
        QCOMPARE(bare.body, body);
    }

    // Without a bus nothing is sent and the end goes on at once.
    void noBusFailsNothing()
    {
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        bool done = false;
        // No event loop runs between this call and the check of done, so send has to invoke the
        // callback before it returns false.
        QVERIFY(!desktopnotify::send(none, {"s", "b"}, this, [&done] { done = true; }));
        QVERIFY(done);
    }

    // The run without a window sends its counts and then ends, also when the camera failed.
    void unattendedRunNotifies()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake"));
        QVERIFY(bus.isConnected());
        FakeNotifications service;
        // The object is registered before the service name, so a caller that finds the name also
        // finds Notify. ExportAllSlots is needed because the slot is not marked scriptable.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        QTemporaryDir root;
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start({"--root", card.path(), "--generate", "2", "--hours", "9-9", "--user",
                           "admin", "--password", "pw"}));
        const QString ini = root.filePath("camviewer.ini");
        {
            // The enclosing block closes the file, which flushes the settings to disk before the
            // program reads them.
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Version carries the password: its "pw" matches the --password given to the simulator
            // above.
            f.write(QStringLiteral("[IP_Cam]\nURL=127.0.0.1:%1\nUserName=admin\nVersion=pw\n"
                                   "Directory=%2\nTimeVon=00:00\nTimeBis=23:59\n")
                        .arg(sim.port())
                        .arg(root.filePath("save"))
                        .toUtf8());
        }
        QProcessEnvironment env = testutils::sandboxProcessEnvironment(root.path());
        // Sends the program's notification to the fake service instead of the desktop of whoever
        // runs the test.
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.remove("DISPLAY");
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral(CAMVIEWER_EXE), {"--autodl", "--settings", ini});
        // The service answers from this event loop, so wait with it running.
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 60000);
        QVERIFY2(run.exitCode() == 0, run.readAll().constData());
        // The process can be seen as ended before its call has been delivered here, so the count
        // is polled rather than checked once.
        QTRY_COMPARE(service.summaries.size(), 1);
        QCOMPARE(service.summaries.first(), "CamViewer: automatischer Download fertig");
        QVERIFY2(service.bodies.first().contains(" Dateien geladen"),
                 qPrintable(service.bodies.first()));
        // The day, the camera and the folder below the counts.
        const QString yesterday = QDate::currentDate().addDays(-1).toString("dd.MM.yyyy");
        QVERIFY2(service.bodies.first().contains(
                     QStringLiteral("\n%1, http://127.0.0.1:%2, in %3")
                         .arg(yesterday)
                         .arg(sim.port())
                         .arg(QDir::toNativeSeparators(root.filePath("save")))),
                 qPrintable(service.bodies.first()));
        // The connection is closed by the name given to connectToBus, not by its address.
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }
};

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
