#pragma once
// The desktop portal's chooser of a program for a file (org.freedesktop.portal.OpenURI on the
// session bus), which desktops in sandboxes and out of them offer alike.
#include <QString>

#include <functional>

class QDBusConnection;
class QObject;

namespace portal
{

/// Asks the portal to let the user choose a program for the file and open it there (OpenFile
/// with "ask"). done(true) once the portal's chooser has been answered (a program chosen, which
/// the portal starts with the file, or the chooser closed). done(false) where the bus or the
/// portal is not there (at once), when the portal refuses the call or has not answered it within
/// a few seconds, or when it says it could not offer a choice: the caller offers its own then.
/// done runs at most once, from context's thread, never within this call.
void openFileAsking(const QDBusConnection &bus, const QString &path, QObject *context,
                    const std::function<void(bool taken)> &done);
/// The same over the session bus; without D-Bus in this build, done(false).
void openFileAsking(const QString &path, QObject *context,
                    const std::function<void(bool taken)> &done);

} // namespace portal
