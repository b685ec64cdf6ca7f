#include "portal.h"

#include <QObject>
#include <QTimer>

#ifdef CAMVIEWER_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QVariantMap>

#include <utility>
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
namespace
{

// One request to the portal, until it has told how it went: the call's answer (an error: no
// portal), then the request's Response signal (2: the portal could not offer a choice).
class Request final : public QObject
{
    Q_OBJECT
  public:
    Request(const QDBusConnection &bus, const std::function<void(bool)> &done, QObject *parent)
        : QObject(parent), m_bus(bus), m_done(done)
    {
    }

    // Listens on the request object the portal makes for this token, before the call, so that
    // no answer comes before anyone listens.
    QString listen(const QString &token)
    {
        QString sender = m_bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        watch(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
        return m_path;
    }

    void watch(const QString &path)
    {
        if (path == m_path)
            return;
        if (!m_path.isEmpty())
            m_bus.disconnect(kPortal, m_path, kRequest, kResponse, this,
                             SLOT(response(uint, QVariantMap)));
        m_path = path;
        m_bus.connect(kPortal, m_path, kRequest, kResponse, this,
                      SLOT(response(uint, QVariantMap)));
    }

    void finish(bool taken)
    {
        if (!m_done)
            return;
        std::exchange(m_done, nullptr)(taken);
        m_bus.disconnect(kPortal, m_path, kRequest, kResponse, this,
                         SLOT(response(uint, QVariantMap)));
        deleteLater();
    }

    static inline const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
    static inline const QString kResponse = QStringLiteral("Response");

  public slots:
    // 0: a program was chosen, 1: the user closed the chooser, 2: the portal could not ask.
    void response(uint code, const QVariantMap &) { finish(code != 2); }

  private:
    QDBusConnection m_bus;
    std::function<void(bool)> m_done;
    QString m_path;
};

} // namespace

void openFileAsking(const QDBusConnection &bus, const QString &path, QObject *context,
                    const std::function<void(bool taken)> &done)
{
    // A portal that is there answers the call in a moment (its chooser shows after the
    // answer); one that is being started may take a little; more is not waited for.
    constexpr int kAnswerMs = 5000;
    if (!bus.isConnected())
        return answerLater(context, done, false);
    // The portal gets the open file, not its name: it opens what this program may read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return answerLater(context, done, false);
    static int requests = 0;
    const QString token = QStringLiteral("camviewer%1").arg(++requests);
    auto *request = new Request(bus, done, context);
    request->listen(token);
    QDBusMessage call = QDBusMessage::createMethodCall(
        Request::kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file.handle()))
         << QVariantMap{{QStringLiteral("ask"), true}, {QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [watcher, request] {
        const QDBusMessage reply = watcher->reply();
        watcher->deleteLater();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            request->finish(false);
            return;
        }
        // An older portal ignores the token and names its request object here.
        request->watch(qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path());
    });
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

#ifdef CAMVIEWER_DBUS
#include "portal.moc"
#endif
