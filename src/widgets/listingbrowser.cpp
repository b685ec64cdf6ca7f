#include "listingbrowser.h"

#include "core/camurl.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextCursor>

#include <utility>

namespace
{

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

QUrl withoutUserInfo(QUrl url)
{
    url.setUserInfo(QString());
    return url;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

// Pages are text; anything else stays on the camera.
bool isText(const QNetworkReply *reply)
{
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    return type.isEmpty() || type.startsWith(QLatin1String("text/"), Qt::CaseInsensitive);
}

QString tooLargeReason(qint64 maxBytes)
{
    return QStringLiteral("Die Seite ist größer als %1 KB.").arg(maxBytes / 1024);
}

QByteArray errorPage(const QString &reason)
{
    return QStringLiteral("<html><head><title>Fehler</title></head><body>"
                          "<h3>Die Seite kann nicht angezeigt werden.</h3><p>%1</p></body></html>")
        .arg(reason.toHtmlEscaped())
        .toUtf8();
}

} // namespace

bool ListingBrowser::Credentials::appliesTo(const QUrl &url) const
{
    return !authorization.isEmpty() && url.scheme() == scheme &&
           url.host().compare(host, Qt::CaseInsensitive) == 0 && effectivePort(url) == port;
}

ListingBrowser::ListingBrowser(QWidget *parent, QNetworkAccessManager *network)
    : QTextBrowser(parent), m_network(network)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, [this] {
        if (m_reply)
            stopPage(QStringLiteral("Zeitüberschreitung: Die Seite kam nicht in %1 s.")
                         .arg(m_limits.pageTimeoutMs / 1000.0));
    });
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &ListingBrowser::onAnchorClicked);
}

ListingBrowser::~ListingBrowser()
{
    dropReply();
}

void ListingBrowser::setNetworkAccessManager(QNetworkAccessManager *network)
{
    if (network)
        m_network = network;
}

void ListingBrowser::navigate(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    Page page;
    page.url = withoutUserInfo(parsed);
    const QString user = parsed.userName();
    const QString password = parsed.password();
    if (!user.isEmpty() || !password.isEmpty()) {
        page.credentials.authorization = basicAuthorization(user, password);
        page.credentials.scheme = parsed.scheme();
        page.credentials.host = parsed.host();
        page.credentials.port = effectivePort(parsed);
    }
    start(page, true);
}

bool ListingBrowser::goBack()
{
    if (m_history.size() < 2)
        return false;
    m_history.removeLast();
    start(m_history.last(), false);
    return true;
}

QVariant ListingBrowser::loadResource(int, const QUrl &)
{
    // Listings are shown as text: no images or style sheets, and never a local file.
    return {};
}

void ListingBrowser::start(const Page &page, bool addToHistory)
{
    dropReply();
    ++m_generation;
    m_loading = page;
    m_addToHistory = addToHistory;
    m_redirects = 0;
    m_navigateReported = false;
    if (isWebUrl(page.url)) {
        m_pageTimer.start(m_limits.pageTimeoutMs);
        sendRequest(page.url);
        return;
    }
    // Like a real browser, an address it cannot fetch ends in an error page, reported later so
    // that the caller's own steps run first.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation)
                return;
            emit navigateError(m_loading.url.toString(), 0);
            if (generation == m_generation)
                finishLoad(errorPage(QStringLiteral("Ungültige Adresse")),
                           QStringLiteral("text/html"));
        },
        Qt::QueuedConnection);
}

void ListingBrowser::sendRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, so that the credentials never reach another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_limits.stallTimeoutMs);
    if (m_loading.credentials.appliesTo(url))
        request.setRawHeader("Authorization", m_loading.credentials.authorization);
    m_body.clear();
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ListingBrowser::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &ListingBrowser::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ListingBrowser::onFinished);
}

void ListingBrowser::dropReply()
{
    m_body.clear();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void ListingBrowser::onMetaData()
{
    if (sender() != m_reply || m_navigateReported)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (isRedirect(status) && m_reply->hasRawHeader("Location")))
        return;
    if (!isText(m_reply)) {
        // A picture or video opened in the browser is not read into memory and shown as text.
        const QString name = m_loading.url.fileName();
        dropReply();
        finishLoad(errorPage(QStringLiteral("Datei wird hier nicht angezeigt: %1").arg(name)),
                   QStringLiteral("text/html"));
        return;
    }
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
        m_limits.maxPageBytes) {
        stopPage(tooLargeReason(m_limits.maxPageBytes));
        return;
    }
    m_navigateReported = true;
    emit navigateComplete(m_loading.url.toString());
}

void ListingBrowser::onReadyRead()
{
    if (sender() == m_reply)
        takeArrived();
}

bool ListingBrowser::takeArrived()
{
    // Counted as it arrives: a page without Content-Length, or with a false one, is stopped
    // at the limit instead of growing without bound.
    if (m_reply->isReadable())
        m_body += m_reply->read(m_limits.maxPageBytes + 1 - m_body.size());
    if (m_body.size() <= m_limits.maxPageBytes)
        return true;
    stopPage(tooLargeReason(m_limits.maxPageBytes));
    return false;
}

void ListingBrowser::stopPage(const QString &reason)
{
    dropReply();
    m_pageTimer.stop();
    const quint64 generation = m_generation;
    emit navigateError(m_loading.url.toString(), 0);
    if (generation == m_generation)
        finishLoad(errorPage(reason), QStringLiteral("text/html"));
}

void ListingBrowser::onFinished()
{
    if (sender() != m_reply)
        return;
    if (!takeArrived()) // whatever is still buffered
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = std::exchange(m_body, QByteArray());
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();

    if (isRedirect(status) && reply->hasRawHeader("Location") && m_redirects < kMaxRedirects) {
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        const QUrl target = withoutUserInfo(reply->url().resolved(location));
        if (isWebUrl(target)) {
            ++m_redirects;
            m_loading.url = target;
            sendRequest(target);
            return;
        }
    }

    const quint64 generation = m_generation;
    // An answer that broke off counts as none: half a listing would look like a day with fewer
    // files.
    if (status == 0 || (status < 400 && reply->error() != QNetworkReply::NoError)) {
        // No answer from the server: the browser's own error page becomes the document. Our
        // own aborts disconnect first, so a cancelled reply is one that stalled.
        const bool stalled = reply->error() == QNetworkReply::OperationCanceledError ||
                             reply->error() == QNetworkReply::TimeoutError;
        emit navigateError(m_loading.url.toString(), 0);
        if (generation == m_generation)
            finishLoad(errorPage(stalled ? QStringLiteral("Zeitüberschreitung: %1 s ohne Daten.")
                                               .arg(m_limits.stallTimeoutMs / 1000.0)
                                         : reply->errorString()),
                       QStringLiteral("text/html"));
        return;
    }
    if (status >= 400) {
        emit navigateError(m_loading.url.toString(), status);
        if (generation != m_generation)
            return;
    }
    finishLoad(body, contentType, status);
}

void ListingBrowser::finishLoad(const QByteArray &body, const QString &contentType, int status)
{
    m_pageTimer.stop();
    m_source = QString::fromLatin1(body);
    m_hasDocument = true;
    m_current = m_loading;
    if (m_addToHistory || m_history.isEmpty())
        m_history.append(m_current);
    else
        m_history.last() = m_current;
    if (m_history.size() > kMaxHistory)
        m_history.removeFirst();
    showPage(body, contentType, status);

    const quint64 generation = m_generation;
    const QString url = m_current.url.toString();
    if (!m_navigateReported) {
        m_navigateReported = true;
        emit navigateComplete(url);
        if (generation != m_generation)
            return; // the handler started another load
    }
    emit documentComplete(url);
}

void ListingBrowser::showPage(const QByteArray &body, const QString &contentType, int status)
{
    const QString text = decodeForDisplay(body, contentType);
    if (contentType.isEmpty() || contentType.contains(QLatin1String("html"), Qt::CaseInsensitive))
        setHtml(text);
    else
        setPlainText(text);
    if (status == 401) {
        // Shown only: the page source stays the camera's.
        QTextCursor cursor(document());
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertHtml(QStringLiteral("<p style=\"color:#b00000; font-weight:bold\">%1</p>")
                              .arg(authRejectedText().toHtmlEscaped()));
    }
}

void ListingBrowser::onAnchorClicked(const QUrl &link)
{
    const QUrl target = withoutUserInfo(m_current.url.resolved(link));
    if (!isWebUrl(target))
        return;
    // The page's credentials go along; they are only sent to their own origin.
    start(Page{target, m_current.credentials}, true);
}
