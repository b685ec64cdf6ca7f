#pragma once
// The camera URL with user name and password as user information, and the look for a browser
// that may already show the live view.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

/// "http://" + user + ":" + password + "@" + address. When the address already holds
/// "http://" or "https://" (any letter case), the credentials go right after that scheme.
/// User and password are percent-encoded, so that "@", ":" or "/" in them cannot change the host.
QString composeCamUrl(const QString &address, const QString &user, const QString &password);

namespace camurl
{

/// Whether two URLs name one origin: the same scheme, host (in any letter case) and port (the
/// scheme's own when none is given: 80 for http, 443 for https). User information does not
/// count.
bool sameOrigin(const QUrl &a, const QUrl &b);

/// Whether url may be asked for as a file of the camera: http(s), no user information (an "@"
/// in the authority would turn the camera's address into it), and the origin of the camera URL
/// (whose own user information does not count).
bool isCameraFileUrl(const QUrl &url, const QUrl &camera);

} // namespace camurl

/// The value of an HTTP Basic "Authorization" header for these credentials.
QByteArray basicAuthorization(const QString &user, const QString &password);

/// Whether a web browser seems to run already (the live view may be open in it): a line of the
/// tool-process list that is exactly "chrome.exe", "msedge.exe" or "firefox.exe", or a running
/// executable with the exact name of a Linux browser ("firefox", "chromium", ...).
bool browserRunning(const QStringList &toolProcesses, const std::vector<std::string> &executables);
