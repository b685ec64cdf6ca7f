#pragma once
// The operating-system services the main window uses, as replaceable functions so that tests
// can put fakes in their place.
#include "core/desktopapps.h"
#include "platform/shell.h"
#include "platform/windows.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Services {
    std::function<std::vector<std::string>()> runningExecutables;
    std::function<std::vector<platform::TopLevelWindow>()> topLevelWindows;
    /// Opens a URL or document with its registered program. False when nothing could be started.
    std::function<bool(const QString &target, platform::ShowMode mode)> shellOpen;
    /// Called when an opening that shellOpen started turns out later to have failed (Linux:
    /// xdg-open found no program for the target). The window puts its handler in here.
    std::shared_ptr<std::function<void(const QString &target)>> openFailedLater =
        std::make_shared<std::function<void(const QString &target)>>();
    /// The live view goes to the browser as a private page instead of the URL with the
    /// credentials (Linux: a command line is readable by every local user; not so on Windows).
    bool liveViewAsPage = false;
    /// Starts a program with one argument.
    std::function<bool(const QString &program, const QString &argument, platform::ShowMode mode)>
        startProgram;
    /// Lets the user choose a program for a file in the system's own chooser, which opens the
    /// file with it (Windows: the open-with dialog, modal to `parent`; Linux: the desktop
    /// portal's). done(false) when there is none, and the window offers its own list; done
    /// runs once, from context's thread.
    std::function<void(const QString &file, platform::WindowHandle parent, QObject *context,
                       const std::function<void(bool shown)> &done)>
        chooseProgram;
    /// The programs the desktop's MIME database names for a file, the default ones first.
    std::function<QList<desktopapps::App>(const QString &file)> programsFor;
    /// Starts a program with its arguments (the program first), without a shell.
    std::function<bool(const QStringList &command)> startCommand;
    /// Asks another program's window to close.
    std::function<bool(platform::WindowHandle window)> closeWindow;
    /// Whether another program's controls can be reached (not from a Linux program).
    bool childWindowsReachable = true;
    /// How the vendor's Windows programs can be run here.
    platform::ExeRunner exeRunner = platform::ExeRunner::Native;
    /// The current local date and time.
    std::function<QDateTime()> now;

    /// The real services of this machine.
    static Services real();
};
