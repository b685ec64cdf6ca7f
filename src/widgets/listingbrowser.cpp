#include "listingbrowser.h"

#include <QStringDecoder>
#include <QTextCursor>

namespace
{

// The charset named in a Content-Type header, empty without one.
QByteArray charsetOf(const QString &contentType)
{
    const qsizetype at = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString name = contentType.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
    name.remove(QLatin1Char('"'));
    return name.toLatin1();
}

QString decodeForDisplay(const QByteArray &body, const QString &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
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

} // namespace

ListingBrowser::ListingBrowser(QWidget *parent, QNetworkAccessManager *network)
    : QTextBrowser(parent), m_loader(new PageLoader(network, this))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, m_loader, &PageLoader::followLink);
    connect(m_loader, &PageLoader::navigateComplete, this, &ListingBrowser::navigateComplete);
    connect(m_loader, &ListingPage::loaded, this, &ListingBrowser::show);
    connect(m_loader, &ListingPage::failed, this, &ListingBrowser::show);
}

ListingBrowser::~ListingBrowser() = default;

QVariant ListingBrowser::loadResource(int, const QUrl &)
{
    // Listings are shown as text: no images or style sheets, and never a local file.
    return {};
}

void ListingBrowser::show(const PageLoad &load)
{
    const QString text = decodeForDisplay(load.body, load.contentType);
    if (load.contentType.isEmpty() ||
        load.contentType.contains(QLatin1String("html"), Qt::CaseInsensitive))
        setHtml(text);
    else
        setPlainText(text);
    if (load.status == 401) {
        // Shown only: the page source stays the camera's.
        QTextCursor cursor(document());
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertHtml(QStringLiteral("<p style=\"color:#b00000; font-weight:bold\">%1</p>")
                              .arg(authRejectedText().toHtmlEscaped()));
    }
    // Handlers of these signals may start the next load; the loader drops the old one then.
    const quint64 generation = m_loader->generation();
    const QString url = load.url; // the loader's value changes with a new load
    if (!load.loaded()) {
        emit navigateError(url, load.end == PageLoad::End::HttpError ? load.status : 0);
        if (generation != m_loader->generation())
            return; // the handler started another load
    }
    emit documentComplete(url);
}
