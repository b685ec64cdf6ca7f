/*
 * Builds and checks the URLs a camera is reached by, and looks for a running browser.
 * composeCamUrl puts credentials into an address, whereas isCameraFileUrl refuses a link that
 * carries its own and then leaves the comparison of scheme, host and port to sameOrigin.
 */
#include "camurl.h"

#include <QUrl>

namespace
{
// The encoded form is pure ASCII, so fromLatin1 loses nothing; "p@ss" becomes "p%40ss".
QString encodeUserInfo(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

bool camurl::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

bool camurl::isCameraFileUrl(const QUrl &url, const QUrl &camera)
{
    if (!url.isValid() || !camera.isValid() || url.host().isEmpty())
        return false;
    // QUrl holds the scheme in lower case, so exact comparison is enough.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return false;
    return sameOrigin(url, camera);
}

QByteArray basicAuthorization(const QString &user, const QString &password)
{
    // Takes the plain texts: percent-encoding belongs to the URL form only.
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QString composeCamUrl(const QString &address, const QString &user, const QString &password)
{
    const QString credentials =
        encodeUserInfo(user) + QLatin1Char(':') + encodeUserInfo(password) + QLatin1Char('@');
    // Only A-Z are folded for the test; the address keeps its own letters.
    QString lower = address;
    // Each letter is replaced by one letter, so positions found in lower are valid in address.
    for (QChar &c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    const qsizetype http = lower.indexOf(QLatin1String("http://"));
    const qsizetype https = lower.indexOf(QLatin1String("https://"));
    qsizetype insertAt = -1;
    if (https >= 0 && (http < 0 || https < http))
        insertAt = https + 8;
    else if (http >= 0)
        insertAt = http + 7;
    if (insertAt < 0)
        return QStringLiteral("http://") + credentials + address;
    return address.left(insertAt) + credentials + address.mid(insertAt);
}

bool browserRunning(const QStringList &toolProcesses, const std::vector<std::string> &executables)
{
    static const QStringList windowsNames{
        QStringLiteral("chrome.exe"), QStringLiteral("msedge.exe"), QStringLiteral("firefox.exe")};
    // The comparison respects letter case: "Chrome.exe" does not count.
    for (const QString &line : toolProcesses)
        if (windowsNames.contains(line))
            return true;
    // The tool list only holds names with a ".": Linux browsers run without an extension.
    static const char *const linuxNames[] = {"firefox",       "firefox-esr",   "chromium",
                                             "chrome",        "google-chrome", "msedge",
                                             "microsoft-edge"};
    for (const std::string &exe : executables) {
        // Without a "/" find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
        // name.
        const std::string name = exe.substr(exe.find_last_of('/') + 1); // a full path's file name
        for (const char *browser : linuxNames)
            if (name == browser)
                return true;
    }
    return false;
}
