#include "notify.h"

#ifdef CAMVIEWER_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif
#include <QDir>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace desktopnotify
{

Note runNote(int stored, int queued, int failed, const QString &firstReason)
{
    Note note;
    note.summary = failed == 0 ? QStringLiteral("CamViewer: automatischer Download fertig")
                               : QStringLiteral("CamViewer: automatischer Download mit Fehlern");
    note.body = QStringLiteral("%1 von %2 Dateien geladen").arg(stored).arg(queued);
    if (failed > 0) {
        note.body += QStringLiteral(", %1 fehlgeschlagen").arg(failed);
        if (!firstReason.isEmpty())
            note.body += QStringLiteral(": ") + firstReason;
    }
    return note;
}

void addEvents(Note &note, const QVector<int> &starts)
{
    if (starts.isEmpty())
        return;
    constexpr int kNamed = 10;
    QStringList times;
    for (int i = 0; i < starts.size() && i < kNamed; ++i)
        times << QStringLiteral("%1:%2")
                     .arg(starts[i] / 3600, 2, 10, QLatin1Char('0'))
                     .arg(starts[i] / 60 % 60, 2, 10, QLatin1Char('0'));
    if (starts.size() > kNamed)
        times << QStringLiteral("…");
    note.body +=
        QStringLiteral("\n%1 %2: %3")
            .arg(starts.size())
            .arg(starts.size() == 1 ? QStringLiteral("Ereignis") : QStringLiteral("Ereignisse"))
            .arg(times.join(QStringLiteral(", ")));
}

void addPlace(Note &note, const QStringList &days, const QStringList &cameras,
              const QString &folder)
{
    QStringList parts;
    if (!days.isEmpty())
        parts << days.join(QStringLiteral(", "));
    if (!cameras.isEmpty())
        parts << cameras.join(QStringLiteral(", "));
    if (!folder.isEmpty())
        parts << QStringLiteral("in %1").arg(QDir::toNativeSeparators(folder));
    if (!parts.isEmpty())
        note.body += QLatin1Char('\n') + parts.join(QStringLiteral(", "));
}

#ifdef CAMVIEWER_DBUS
bool send(const QDBusConnection &bus, const Note &note, QObject *context,
          const std::function<void()> &done)
{
    // A service that does not answer does not hold the end of the program for longer.
    constexpr int kAnswerMs = 3000;
    if (!bus.isConnected()) {
        if (done)
            done();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("CamViewer") << uint(0) << QStringLiteral("camviewer") << note.summary
         << note.body << QStringList() << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), context);
    // Once, whichever comes first: the answer (or its error) or the time-out.
    auto once = std::make_shared<std::function<void()>>(done);
    auto finish = [watcher, once] {
        if (*once)
            std::exchange(*once, nullptr)();
        watcher->deleteLater();
    };
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, finish);
    QTimer::singleShot(kAnswerMs + 500, watcher, finish);
    return true;
}

bool send(const Note &note, QObject *context, const std::function<void()> &done)
{
    return send(QDBusConnection::sessionBus(), note, context, done);
}
#else
bool send(const Note &, QObject *, const std::function<void()> &done)
{
    if (done)
        done(); // a build without the bus shows nothing
    return false;
}
#endif

} // namespace desktopnotify
