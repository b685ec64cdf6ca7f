#pragma once
// The camera URL with user name and password as user information, and the look for a browser
// that may already show the live view.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

/// "http://" + user + ":" + password + "@" + address. When the address already holds
/// "http://" or "https://" (any letter case), the credentials go right after that scheme.
/// User and password are percent-encoded, so that "@", ":" or "/" in them cannot change the host.
QString composeCamUrl(const QString &address, const QString &user, const QString &password);

/// The value of an HTTP Basic "Authorization" header for these credentials.
QByteArray basicAuthorization(const QString &user, const QString &password);

/// Whether a web browser seems to run already (the live view may be open in it): a line of the
/// tool-process list that is exactly "chrome.exe", "msedge.exe" or "firefox.exe", or a running
/// executable with the exact name of a Linux browser ("firefox", "chromium", ...).
bool browserRunning(const QStringList &toolProcesses, const std::vector<std::string> &executables);
