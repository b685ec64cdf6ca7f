#include "services.h"

#include "core/portal.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/traits.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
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
    s.chooseProgram = [](const QString &file, platform::WindowHandle parent, QObject *context,
                         const std::function<void(bool)> &done) {
        // UTF-8, as the Windows half takes every path (QFile::encodeName is the ANSI code page
        // there).
        switch (platform::openWithChooser(file.toStdString(), parent)) {
        case platform::OpenWithResult::Opened:
        case platform::OpenWithResult::Cancelled:
            QTimer::singleShot(0, context, [done] { done(true); });
            return;
        case platform::OpenWithResult::Unavailable:
            portal::openFileAsking(file, context, done);
            return;
        }
    };
    s.programsFor = [](const QString &file) {
        // The file's type by its name and content, then the types it is a kind of.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
        QStringList types{type.name()};
        types << type.aliases() << type.allAncestors();
        types.removeAll(QStringLiteral("application/octet-stream")); // names every program
        return desktopapps::appsFor(types, desktopapps::systemFolders(), QLocale::system().name());
    };
    s.startCommand = [](const QStringList &command) {
        return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
    };
    s.closeWindow = [](platform::WindowHandle window) { return platform::closeWindow(window); };
    s.childWindowsReachable = platform::kChildWindowsReachable;
    s.exeRunner = platform::exeRunner();
    s.liveViewAsPage = platform::kCommandLinesPublic;
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}
