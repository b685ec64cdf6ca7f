#pragma once
// How the listing browser turns a fetched page into what it shows and which links it follows:
// plain functions, so that the camera's bytes reach them without a window.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pagedecode
{

/// The charset named in a Content-Type header, empty without one.
QByteArray charsetOf(const QString &contentType);

/// The page's text for display: the charset of the Content-Type, else the one the HTML names
/// (a byte order mark or a meta tag) where it decodes without error, else Latin-1.
QString decodeForDisplay(const QByteArray &body, const QString &contentType);

/// Whether a page of this Content-Type is shown as HTML (no type counts as HTML) rather than as
/// plain text.
bool showsAsHtml(const QString &contentType);

/// Whether the browser fetches this address itself: http or https with a host.
bool isWebUrl(const QUrl &url);

/// The address without user name and password.
QUrl withoutUserInfo(QUrl url);

/// Where a link of the page at base leads, without user information; an empty URL for a link
/// the browser does not follow (not http or https, or no host).
QUrl linkTarget(const QUrl &base, const QUrl &link);

} // namespace pagedecode
