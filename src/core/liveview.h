#pragma once
// The live view handed to the browser as a private page: the camera URL with the credentials
// then stands in no command line, where every local user could read it.
#include <QByteArray>
#include <QString>

namespace liveview
{

/// How long the page stays before it is removed: time for the browser to start and read it.
constexpr int kPageLifetimeMs = 30000;

/// An HTML page that sends the browser on to url at once (script, with a refresh as fallback).
QByteArray redirectPage(const QString &url);

/// The user's runtime folder (XDG_RUNTIME_DIR, else Qt's private fallback with mode 0700).
QString privateFolder();

/// Writes the page for url into a new file in folder that only the user may read or write
/// (mode 0600, created so), and returns its path; empty, with *error set, when that fails.
/// Pages left behind there by an earlier run (older than the lifetime) are removed first.
QString writePrivatePage(const QString &folder, const QString &url, QString *error);

} // namespace liveview
