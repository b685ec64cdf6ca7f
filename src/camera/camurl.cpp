#include "camurl.h"

#include <QUrl>

namespace {
QString encodeUserInfo(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

QString composeCamUrl(const QString &address, const QString &user, const QString &password)
{
    const QString credentials = encodeUserInfo(user) + QLatin1Char(':') + encodeUserInfo(password) +
                                QLatin1Char('@');
    // Only A-Z are folded for the test; the address keeps its own letters.
    QString lower = address;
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
