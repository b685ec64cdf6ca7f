#pragma once
// Small helpers shared by the window tests.
#include "app/messages.h"
#include "app/tform1.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace testutils
{

/// An AppEnv whose program folder is the given temporary folder, with services that touch
/// nothing outside it: no processes, no windows, a shell that only records what it was asked.
inline AppEnv sandboxEnv(const QString &dir, QStringList *opened = nullptr)
{
    AppEnv env;
    env.exeDir = QDir(dir).absolutePath() + QLatin1Char('/');
    env.settingsPath = env.exeDir + QStringLiteral("camviewer.ini");
    env.cameraListPath = env.exeDir + QStringLiteral("UrlData.dat");
    env.dataDir = env.exeDir;
    env.runLogPath = env.exeDir + QStringLiteral("downloads.log");
    env.runtimeDir = env.exeDir; // the live-view page, too, stays in the sandbox
    env.cacheDir = env.exeDir + QStringLiteral("cache");
    env.services.runningExecutables = [] { return std::vector<std::string>{}; };
    env.services.topLevelWindows = [] { return std::vector<platform::TopLevelWindow>{}; };
    env.services.shellOpen = [opened](const QString &target, platform::ShowMode) {
        if (opened)
            *opened << target;
        return true;
    };
    env.services.startProgram = [opened](const QString &program, const QString &arg,
                                         platform::ShowMode) {
        if (opened)
            *opened << program + QLatin1Char(' ') + arg;
        return true;
    };
    // No system chooser and no desktop's programs: "Öffnen mit …" goes to the file picker.
    env.services.chooseProgram = nullptr;
    env.services.programsFor = nullptr;
    env.services.startCommand = [opened](const QStringList &command) {
        if (opened)
            *opened << command.join(QLatin1Char(' '));
        return true;
    };
    return env;
}

} // namespace testutils
