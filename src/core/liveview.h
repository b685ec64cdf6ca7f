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

/// The folder for the pages: the user's runtime folder (XDG_RUNTIME_DIR); without one the
/// folder "live" in the per-user data folder, made (or set) to mode 0700, never a folder that
/// other users share. Empty when no such folder can be had.
QString privateFolder();
/// The same with the data folder given (tests).
QString privateFolder(const QString &runtimeDir, const QString &dataDir);

/// Removes the pages in folder older than their lifetime: those of a run that ended without
/// removing them. Younger ones may belong to another program still running.
void removeStalePages(const QString &folder);

/// Writes the page for url into a new file in folder that only the user may read or write
/// (mode 0600, created so), and returns its path; empty, with *error set, when that fails.
/// Stale pages there are removed first.
QString writePrivatePage(const QString &folder, const QString &url, QString *error);

} // namespace liveview
