#include "services.h"

#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/traits.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace
{

// How long an opener's answer is waited for: one that keeps running (xdg-open waits for some
// browsers until they close) has found its program.
constexpr int kOpenerAnswerMs = 15000;

// Reads the opener's exit status when it comes, without waiting for it.
void watchOpener(int fd, const QString &target,
                 const std::shared_ptr<std::function<void(const QString &)>> &failed)
{
    auto *notifier =
        new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, QCoreApplication::instance());
    auto finished = std::make_shared<bool>(false);
    auto end = [notifier, fd, finished](bool read) {
        if (*finished)
            return -1;
        *finished = true;
        notifier->setEnabled(false);
        notifier->deleteLater();
        return platform::takeOpenerStatus(fd, read);
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [=] {
        const int code = end(true);
        if (code > 0 && *failed)
            (*failed)(target);
    });
    QTimer::singleShot(kOpenerAnswerMs, notifier, [end] { end(false); });
}

} // namespace

Services Services::real()
{
    Services s;
    s.runningExecutables = [] { return platform::runningExecutables(); };
    s.topLevelWindows = [] { return platform::topLevelWindows(); };
    s.shellOpen = [failed = s.openFailedLater](const QString &target, platform::ShowMode mode) {
        int statusFd = -1;
        if (!platform::shellOpenWatched(target.toStdString(), mode, &statusFd))
            return false;
        if (statusFd >= 0)
            watchOpener(statusFd, target, failed);
        return true;
    };
    s.startProgram = [](const QString &program, const QString &argument, platform::ShowMode mode) {
        return platform::startProgram(program.toStdString(), argument.toStdString(), mode);
    };
    s.closeWindow = [](platform::WindowHandle window) { return platform::closeWindow(window); };
    s.childWindowsReachable = platform::kChildWindowsReachable;
    s.exeRunner = platform::exeRunner();
    s.liveViewAsPage = platform::kCommandLinesPublic;
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}
