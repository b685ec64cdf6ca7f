#include "services.h"

#include "platform/processes.h"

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
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}
