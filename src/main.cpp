// Program start: one program per settings file, application, visual style, main window, event
// loop.
#include "app/activitycli.h"
#include "app/autodl.h"
#include "app/commandline.h"
#include "app/endrequest.h"
#include "app/style.h"
#include "app/tform1.h"
#include "app/timelapsecli.h"
#include "core/consoleout.h"
#include "core/singleinstance.h"
#include "core/translations.h"
#include "platform/console.h"
#include "platform/endprocess.h"
#include "platform/endrequests.h"
#include "platform/fontwarmup.h"
#include "platform/foreground.h"
#include "platform/heap.h"
#include "platform/traits.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTextStream>
#include <QTimer>

#include <cstring>

namespace
{

// How long a second start waits for the running program to answer.
constexpr int kHandOverMs = 3000;

// A second start reads and writes nothing: it brings the running window to the front and ends.
int handOver(QApplication &app, SingleInstance &instance, const QString &settingsPath)
{
    platform::allowForeground(instance.runningPid());
    QTextStream(consoleout::standardError())
        << QStringLiteral("Das Programm läuft bereits mit %1; sein Fenster wird "
                          "nach vorn geholt.")
               .arg(QDir::toNativeSeparators(settingsPath))
        << Qt::endl;
    int code = 0;
    QObject::connect(&instance, &SingleInstance::finished, &app, [&app, &code](bool reached) {
        code = reached ? 0 : 3;
        app.quit();
    });
    instance.askRunningToShow(kHandOverMs);
    app.exec();
    if (code != 0)
        QTextStream(consoleout::standardError())
            << QStringLiteral("Das laufende Programm hat nicht geantwortet.") << Qt::endl;
    return code;
}

// The modes that run without a window and print their results.
bool printingMode(int argc, char *argv[])
{
    if (autodl::requested(argc, argv) || activitycli::requested(argc, argv) ||
        timelapsecli::requested(argc, argv))
        return true;
    if (argc < 2)
        return false;
    for (const char *mode : {"--help", "-h", "--convert"})
        if (!std::strcmp(argv[1], mode))
            return true;
    return false;
}

int run(int argc, char *argv[])
{
    // The window never attaches: a console closed under it would end the program.
    if (printingMode(argc, argv))
        platform::attachParentConsole();
    if (autodl::requested(argc, argv))
        return autodl::run(argc, argv); // no window, no display
    if (activitycli::requested(argc, argv))
        return activitycli::run(argc, argv); // no window, no display
    if (timelapsecli::requested(argc, argv))
        return timelapsecli::run(argc, argv); // no window, no display
    if (const auto done = runCommandLine(argc, argv))
        return *done;
    platform::FontWarmUp fonts; // beside the display connection
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("camviewer"));
    if (platform::kDesktopEntries)
        QGuiApplication::setDesktopFileName(QStringLiteral(CAMVIEWER_APP_ID));
    AppEnv env = AppEnv::forExecutable(QCoreApplication::applicationFilePath());

    SingleInstance instance(env.settingsPath);
    const SingleInstance::Role role = instance.start();
    if (role == SingleInstance::Role::Second)
        return handOver(app, instance, env.settingsPath);
    if (role == SingleInstance::Role::Unguarded)
        QTextStream(consoleout::standardError())
            << QStringLiteral("Keine Sperrdatei möglich: %1")
                   .arg(QDir::toNativeSeparators(instance.lockPath()))
            << Qt::endl;
    // A shutdown or logout (SIGTERM) closes the window as the user would, even while it is being
    // made: the request waits for the event loop.
    platform::watchEndRequests({});
    installQtGermanTranslations();
    QString styleError;
    if (!applyAmethystKamri(app, &styleError))
        QTextStream(consoleout::standardError()) << styleError << Qt::endl;
    // The first screen shows first; the hidden panels follow once the event loop runs.
    TForm1 form(std::move(env), TForm1::Build::ShownFirst);
    QObject::connect(&instance, &SingleInstance::showRequested, &form, [&form] {
        if (form.isMinimized())
            form.showNormal();
        form.show();
        form.raise();
        form.activateWindow();
    });
    onEndRequest(&form, [&form] {
        form.CloseFromOutside();   // saves the settings and the camera list
        QCoreApplication::exit(0); // also ends a dialog's loop the window may be showing
    });
    // Windows ends the session by quitting the application, not by closing its windows, and
    // ends the process as soon as the quit is handled: the window closes before that.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form,
                     [&form] { form.CloseFromOutside(); });
    if (!styleError.isEmpty())
        form.ShowStyleFailure(styleError);
    form.show();
    // The theme's icon index takes a while to read: the window shows first.
    if (platform::kDesktopEntries)
        QTimer::singleShot(0, &form, [] {
            QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("camviewer")));
        });
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Two parts of the heap for all threads: the window's, the download's and the thumbnails'
    // threads would otherwise keep one each of what they once allocated.
    platform::limitHeapArenas(2);
    // Every object of the run is gone when run() returns.
    platform::endProcess(run(argc, argv));
}
