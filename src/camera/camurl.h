#pragma once
// The camera URL with user name and password as user information.
#include <QString>

/// "http://" + user + ":" + password + "@" + address. When the address already holds
/// "http://" or "https://" (any letter case), the credentials go right after that scheme.
/// User and password are percent-encoded, so that "@", ":" or "/" in them cannot change the host.
QString composeCamUrl(const QString &address, const QString &user, const QString &password);
