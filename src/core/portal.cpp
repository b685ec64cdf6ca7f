#include "portal.h"

#include <QObject>
#include <QTimer>

#ifdef CAMVIEWER_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QVariantMap>

#include <memory>
#endif

namespace portal
{

namespace
{

// Later, from the event loop: the caller's state is set up before its answer comes.
void answerLater(QObject *context, const std::function<void(bool)> &done, bool taken)
{
    QTimer::singleShot(0, context, [done, taken] { done(taken); });
}

} // namespace

#ifdef CAMVIEWER_DBUS
void openFileAsking(const QDBusConnection &bus, const QString &path, QObject *context,
                    const std::function<void(bool taken)> &done)
{
    // A portal that is there answers in a moment (it shows its chooser after the answer); one
    // that is being started may take a little; more is not waited for.
    constexpr int kAnswerMs = 5000;
    if (!bus.isConnected())
        return answerLater(context, done, false);
    // The portal gets the open file, not its name: it opens what this program may read.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return answerLater(context, done, false);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file->handle()))
         << QVariantMap{{QStringLiteral("ask"), true}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), context);
    // The descriptor was copied into the message: the file may close now.
    file->close();
    auto once = std::make_shared<std::function<void(bool)>>(done);
    auto finish = [watcher, once](bool taken) {
        if (*once)
            std::exchange(*once, nullptr)(taken);
        watcher->deleteLater();
    };
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, finish] { finish(!watcher->isError()); });
    QTimer::singleShot(kAnswerMs + 500, watcher, [finish] { finish(false); });
}

void openFileAsking(const QString &path, QObject *context,
                    const std::function<void(bool taken)> &done)
{
    openFileAsking(QDBusConnection::sessionBus(), path, context, done);
}
#else
void openFileAsking(const QString &, QObject *context, const std::function<void(bool taken)> &done)
{
    answerLater(context, done, false); // a build without the bus has no portal to ask
}
#endif

} // namespace portal
