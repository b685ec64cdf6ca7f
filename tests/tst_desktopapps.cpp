// "Öffnen mit …" below the window: the desktop's entries read into program choices, an entry's
// command line made for one file without a shell, the MIME database's order over a fixture of
// folders, and the desktop portal asked over a session bus of its own (none there, and a fake).
#include "core/desktopapps.h"
#include "core/portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

using desktopapps::App;

namespace
{
// Outside the classes: moc reads "struct stat" as a declaration of its own.
quint64 inodeOf(int fd)
{
    struct stat st = {};
    return fstat(fd, &st) == 0 ? quint64(st.st_ino) : 0;
}
quint64 inodeOf(const QString &path)
{
    struct stat st = {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 1;
}
} // namespace

/// Stands in for the desktop portal: takes OpenFile, says which file and options it got, and
/// answers on its request object as the portal does once its chooser is answered.
class FakePortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
  public:
    explicit FakePortal(const QDBusConnection &bus) : m_bus(bus) {}
    quint64 inode = 0; // of the file it got
    QVariantMap options;
    int calls = 0;
    int response = -1; // the Response it sends; -1: none (the chooser still shows)

  public slots:
    QDBusObjectPath OpenFile(const QString &, const QDBusUnixFileDescriptor &fd,
                             const QVariantMap &opts)
    {
        ++calls;
        options = opts;
        inode = inodeOf(fd.fileDescriptor());
        // The caller is on this same connection in the test.
        QString sender = m_bus.baseService().mid(1);
        sender.replace('.', '_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, opts.value("handle_token").toString());
        if (response >= 0)
            QTimer::singleShot(10, this, [this, path] {
                QDBusMessage answer =
                    QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
                answer << uint(response) << QVariantMap();
                m_bus.send(answer);
            });
        return QDBusObjectPath(path);
    }

  private:
    QDBusConnection m_bus;
};

class TestDesktopApps final : public QObject
{
    Q_OBJECT

    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

  private slots:
    void desktopEntry_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name"); // empty: no application
        QTest::addColumn<QString>("exec");
        const QByteArray head = "# comment\n[Desktop Entry]\nType=Application\n";
        QTest::newRow("German name") << head + "Name=Viewer\nName[de]=Betrachter\nExec=eog %U\n"
                                     << "Betrachter"
                                     << "eog %U";
        QTest::newRow("the exact locale first")
            << head + "Name[de]=B\nName[de_DE]=Bildbetrachter\nName=V\nExec=x\n"
            << "Bildbetrachter"
            << "x";
        QTest::newRow("no name: the id") << head + "Exec=x\n"
                                         << "viewer.desktop"
                                         << "x";
        QTest::newRow("escapes undone") << head + "Name=A\\sB\nExec=prog\\s%f\n"
                                        << "A B"
                                        << "prog %f";
        QTest::newRow("other groups do not count")
            << head + "Name=V\nExec=v %f\n[Desktop Action new]\nName=Neu\nExec=v --new\n"
            << "V"
            << "v %f";
        QTest::newRow("NoDisplay still opens files") << head + "Name=V\nNoDisplay=true\nExec=v\n"
                                                     << "V"
                                                     << "v";
        QTest::newRow("hidden") << head + "Name=V\nHidden=true\nExec=v\n"
                                << ""
                                << "";
        QTest::newRow("a link") << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=x\n") << ""
                                << "";
        QTest::newRow("no command") << head + "Name=V\nExec=\n"
                                    << ""
                                    << "";
        QTest::newRow("no entry group") << QByteArray("Type=Application\nExec=v\n") << ""
                                        << "";
    }
    void desktopEntry()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QString, exec);
        const std::optional<App> app =
            desktopapps::parseDesktopEntry(text, "viewer.desktop", "de_DE");
        QCOMPARE(app.has_value(), !name.isEmpty());
        if (app) {
            QCOMPARE(app->name, name);
            QCOMPARE(app->exec, exec);
        }
    }

    void execArguments_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("command"); // with FILE and URL for the file
        QTest::newRow("%f") << "gimp-2.10 %f" << QStringList{"gimp-2.10", "FILE"};
        QTest::newRow("%U") << "eog %U" << QStringList{"eog", "URL"};
        QTest::newRow("no code: the file last") << "feh -F" << QStringList{"feh", "-F", "FILE"};
        QTest::newRow("one file for two codes") << "v %f %U" << QStringList{"v", "FILE"};
        QTest::newRow("quoted program with blanks")
            << "\"/opt/Mein Programm/bin/v\" --x %F"
            << QStringList{"/opt/Mein Programm/bin/v", "--x", "FILE"};
        QTest::newRow("a code inside quotes stays text")
            << "sh -c \"echo %f\"" << QStringList{"sh", "-c", "echo %f", "FILE"};
        QTest::newRow("escapes inside quotes")
            << "v \"a \\\"b\\\" \\$c \\\\d\"" << QStringList{"v", "a \"b\" $c \\d", "FILE"};
        QTest::newRow("%% %i %c and old codes")
            << "v --title=%c 100%% %i %k %m %f" << QStringList{"v", "--title=", "100%", "FILE"};
        QTest::newRow("%c whole") << "v %c %f" << QStringList{"v", "Bildbetrachter", "FILE"};
        QTest::newRow("blanks between") << "  v \t %f  " << QStringList{"v", "FILE"};
        QTest::newRow("unclosed quote") << "v \"a %f" << QStringList{};
        QTest::newRow("nothing to start") << "%f" << QStringList{};
    }
    void execArguments()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, command);
        // A name a shell would take apart stays one argument.
        const QString path = QStringLiteral("/tmp/Bilder; rm -rf ~/$(id) 'ä'.jpg");
        const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
        QVERIFY(url.startsWith("file:///tmp/Bilder;%20rm"));
        for (QString &arg : command)
            arg = arg == "FILE" ? path : arg == "URL" ? url : arg;
        QCOMPARE(desktopapps::execArguments(exec, path, "Bildbetrachter"), command);
    }

    // The order the desktop gives: the default applications, the added associations, then the
    // folders' entries (the cache, or the entries where a folder has none), an id of an earlier
    // folder hiding the later one; removed, hidden, missing and uninstalled ones are left out.
    void lookupOrder()
    {
        QTemporaryDir root;
        const QString user = root.filePath("home/applications");
        const QString system = root.filePath("usr/applications");
        const QByteArray head = "[Desktop Entry]\nType=Application\n";
        write(user + "/viewer.desktop", head + "Name=Mein Betrachter\nExec=myview %f\n");
        write(user + "/local.desktop", head + "Name=Lokal\nExec=l\nMimeType=image/jpeg;\n");
        write(user + "/tools/crop.desktop",
              head + "Name=Zuschnitt\nExec=crop\nMimeType=image/png;image/jpeg;\n");
        write(system + "/viewer.desktop", head + "Name=Betrachter\nExec=eog %U\n");
        write(system + "/editor.desktop", head + "Name=Editor\nExec=gimp %f\n");
        write(system + "/extra.desktop", head + "Name=Extra\nExec=extra\n");
        write(system + "/hidden.desktop", head + "Name=Weg\nHidden=true\nExec=h\n");
        write(system + "/gone.desktop",
              head + "Name=Fehlt\nTryExec=/nonexistent/prog\nExec=/nonexistent/prog\n");
        write(system + "/video.desktop", head + "Name=Film\nExec=mpv\n");
        write(system + "/mimeinfo.cache",
              "[MIME Cache]\nimage/jpeg=viewer.desktop;editor.desktop;hidden.desktop;"
              "missing.desktop;gone.desktop;\nvideo/mp4=video.desktop;\n");
        const QString config = root.filePath("config/mimeapps.list");
        write(config, "[Default Applications]\nimage/jpeg=editor.desktop;missing.desktop\n"
                      "[Added Associations]\nimage/jpeg=extra.desktop;\n"
                      "[Removed Associations]\nimage/jpeg=local.desktop;\n");
        const desktopapps::Folders folders{{user, system},
                                           {config, root.filePath("nonexistent/mimeapps.list")}};

        QStringList names;
        for (const App &app : desktopapps::appsFor({"image/jpeg"}, folders, "de_DE"))
            names << app.name;
        QCOMPARE(names, (QStringList{"Editor", "Extra", "Zuschnitt", "Mein Betrachter"}));
        const QList<App> video = desktopapps::appsFor({"video/mp4"}, folders, "de_DE");
        QCOMPARE(video, (QList<App>{{"video.desktop", "Film", "mpv"}}));
        QVERIFY(desktopapps::appsFor({"text/plain"}, folders, "de_DE").isEmpty());
    }

    // Without a portal on the bus the answer comes from the bus at once, not after a wait: the
    // window then offers its own list. A portal gets the open file and is asked to ask.
    void portal()
    {
        bool answered = false;
        bool taken = true;
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        portal::openFileAsking(none, QCoreApplication::applicationFilePath(), this, [&](bool t) {
            answered = true;
            taken = t;
        });
        QVERIFY(!answered); // never within the call
        QTRY_VERIFY(answered);
        QVERIFY(!taken);

        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(5000))
            QSKIP("no dbus-daemon");
        const auto stop = qScopeGuard([&daemon] {
            daemon.terminate();
            daemon.waitForFinished(5000);
        });
        while (!daemon.canReadLine())
            QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());

        QTemporaryDir dir;
        const QString file = dir.filePath("Größe 1.jpg");
        write(file, "jpeg");
        // Nobody owns the portal's name: the bus says so in well under the call's time-out.
        answered = false;
        taken = true;
        portal::openFileAsking(bus, file, this, [&](bool t) {
            answered = true;
            taken = t;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 4000);
        QVERIFY(!taken);

        FakePortal fake(bus);
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // Chosen, closed, could not ask (the caller offers its own list then).
        for (const auto &[response, expected] : {std::pair{0, true}, {1, true}, {2, false}}) {
            fake.response = response;
            answered = false;
            taken = !expected;
            portal::openFileAsking(bus, file, this, [&](bool t) {
                answered = true;
                taken = t;
            });
            QTRY_VERIFY(answered);
            QCOMPARE(taken, expected);
        }
        QCOMPARE(fake.calls, 3);
        QCOMPARE(fake.options.value("ask"), QVariant(true));
        QCOMPARE(fake.inode, inodeOf(file));
        // While the chooser shows, nothing is said and nothing is offered.
        fake.response = -1;
        answered = false;
        portal::openFileAsking(bus, file, this, [&](bool) { answered = true; });
        QTRY_COMPARE(fake.calls, 4);
        QTest::qWait(100);
        QVERIFY(!answered);
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopApps)
#include "tst_desktopapps.moc"
