#include "services.h"

#include "platform/processes.h"
#include "platform/shell.h"

#include <QSysInfo>

Services Services::real()
{
    Services s;
    s.runningExecutables = [] { return platform::runningExecutables(); };
    s.topLevelWindows = [] { return platform::topLevelWindows(); };
    s.shellOpen = [](const QString &target, platform::ShowMode mode) {
        return platform::shellOpen(target.toStdString(), mode);
    };
    s.startProgram = [](const QString &program, const QString &argument, platform::ShowMode mode) {
        return platform::startProgram(program.toStdString(), argument.toStdString(), mode);
    };
    s.closeWindow = [](platform::WindowHandle window) { return platform::closeWindow(window); };
    s.childWindowsReachable = QSysInfo::productType() == QLatin1String("windows");
    s.exeRunner = platform::exeRunner();
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}
