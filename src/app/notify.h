#pragma once
// The desktop notification at the end of an unattended run, over the freedesktop notification
// service on the session bus. Where no bus or no service is, nothing is shown and nothing fails.
#include <QString>
#include <QVector>

#include <functional>

class QDBusConnection;
class QObject;

namespace desktopnotify
{

struct Note {
    QString summary;
    QString body;
};

/// What a run tells: its counts and, when something failed, the first reason.
Note runNote(int stored, int queued, int failed, const QString &firstReason);
/// Adds the days, the cameras and the folder the files went to, as a line below the counts.
void addPlace(Note &note, const QStringList &days, const QStringList &cameras,
              const QString &folder);

/// Adds the events to the note: "3 Ereignisse: 08:18, 08:50, 09:14" (times in seconds since
/// midnight, the first ten named).
void addEvents(Note &note, const QVector<int> &starts);

/// Sends note over bus without waiting; done (if set) runs once the service has answered,
/// could not be reached or kept silent for a few seconds, from context's thread. False when
/// the bus is not there (done has run then).
bool send(const QDBusConnection &bus, const Note &note, QObject *context,
          const std::function<void()> &done = {});
/// The same over the session bus.
bool send(const Note &note, QObject *context, const std::function<void()> &done = {});

} // namespace desktopnotify
