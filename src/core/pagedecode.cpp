/*
 * Turns a fetched body and its Content-Type into display text, and decides which addresses the
 * browser fetches. Decoding falls through from the header's charset to the HTML's own hint to
 * Latin-1; links are resolved, stripped of user information and only then tested.
 */
#include "pagedecode.h"

#include <QStringDecoder>

namespace pagedecode
{

QByteArray charsetOf(const QString &contentType)
{
    const qsizetype at = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // 8 is the length of "charset=". From text/html; charset="utf-8"; x=1 this leaves utf-8.
    QString name = contentType.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
    name.remove(QLatin1Char('"'));
    return name.toLatin1();
}

QString decodeForDisplay(const QByteArray &body, const QString &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // An unknown charset name falls through to the HTML's hint; a known one is final, even if
        // bytes fail to decode.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    if (const auto encoding = QStringConverter::encodingForHtml(body)) {
        QStringDecoder decoder(*encoding);
        const QString text = decoder.decode(body);
        if (!decoder.hasError())
            return text;
    }
    return QString::fromLatin1(body);
}

bool showsAsHtml(const QString &contentType)
{
    return contentType.isEmpty() ||
           contentType.contains(QLatin1String("html"), Qt::CaseInsensitive);
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QUrl withoutUserInfo(QUrl url)
{
    url.setUserInfo(QString());
    return url;
}

QUrl linkTarget(const QUrl &base, const QUrl &link)
{
    const QUrl target = withoutUserInfo(base.resolved(link));
    return isWebUrl(target) ? target : QUrl();
}

} // namespace pagedecode
