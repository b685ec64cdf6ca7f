#include "pageloader.h"

#include "core/camurl.h"
#include "core/pagedecode.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace
{

using camurl::sameOrigin;
using pagedecode::isWebUrl;
using pagedecode::withoutUserInfo;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

// What the page shows when no answer came: the browser's own error page.
QByteArray errorPage(const QString &reason)
{
    return QStringLiteral("<html><head><title>Fehler</title></head><body>"
                          "<h3>Die Seite kann nicht angezeigt werden.</h3><p>%1</p></body></html>")
        .arg(reason.toHtmlEscaped())
        .toUtf8();
}

} // namespace

bool PageLoader::Credentials::appliesTo(const QUrl &url, const QUrl &origin) const
{
    return !authorization.isEmpty() && sameOrigin(url, origin);
}

PageLoader::PageLoader(QNetworkAccessManager *network, QObject *parent)
    : ListingPage(parent), m_network(network)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, [this] {
        if (m_reply)
            fail(PageLoad::End::NoAnswer, 0,
                 QStringLiteral("Zeitüberschreitung: Die Seite kam nicht in %1 s.")
                     .arg(m_limits.pageTimeoutMs / 1000.0));
    });
}

PageLoader::~PageLoader()
{
    dropReply();
}

quint64 PageLoader::navigate(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    Page page;
    page.url = withoutUserInfo(parsed);
    page.origin = page.url;
    const QString user = parsed.userName();
    const QString password = parsed.password();
    if (!user.isEmpty() || !password.isEmpty())
        page.credentials.authorization = basicAuthorization(user, password);
    return start(page, true);
}

quint64 PageLoader::goBack()
{
    if (m_history.size() < 2)
        return 0;
    m_history.removeLast();
    return start(m_history.last(), false);
}

quint64 PageLoader::followLink(const QUrl &link)
{
    const QUrl target = pagedecode::linkTarget(m_current.url, link);
    if (target.isEmpty())
        return 0;
    // The page's credentials go along; they are only sent to their own origin.
    Page page{target, m_current.origin, m_current.credentials};
    if (!sameOrigin(target, page.origin))
        page.credentials = {};
    page.origin = target;
    return start(page, true);
}

quint64 PageLoader::start(const Page &page, bool addToHistory)
{
    dropReply();
    if (m_pending) {
        // The load under way ends as abandoned, told from the event loop so that no handler
        // runs inside the caller's navigation.
        PageLoad old;
        old.request = m_generation;
        old.url = m_loading.url.toString();
        old.reason = QStringLiteral("abgelöst");
        QMetaObject::invokeMethod(
            this, [this, old] { emit abandoned(old); }, Qt::QueuedConnection);
    }
    ++m_generation;
    m_pending = true;
    m_loading = page;
    m_addToHistory = addToHistory;
    m_redirects = 0;
    m_navigateReported = false;
    if (isWebUrl(page.url)) {
        m_pageTimer.start(m_limits.pageTimeoutMs);
        sendRequest(page.url);
        return m_generation;
    }
    // An address that cannot be fetched fails later, so that the caller's own steps run first.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                fail(PageLoad::End::NoAnswer, 0, QStringLiteral("Ungültige Adresse"));
        },
        Qt::QueuedConnection);
    return m_generation;
}

void PageLoader::sendRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, so that they stay on the page's origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_limits.stallTimeoutMs);
    if (m_loading.credentials.appliesTo(url, m_loading.origin))
        request.setRawHeader("Authorization", m_loading.credentials.authorization);
    m_body.clear();
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &PageLoader::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &PageLoader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &PageLoader::onFinished);
}

void PageLoader::dropReply()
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

void PageLoader::onMetaData()
{
    if (sender() != m_reply || m_navigateReported)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (isRedirect(status) && m_reply->hasRawHeader("Location")))
        return;
    if (!isText(m_reply)) {
        // A picture or video opened as a page is not read into memory and shown as text.
        fail(PageLoad::End::NoAnswer, status,
             QStringLiteral("Datei wird hier nicht angezeigt: %1").arg(m_loading.url.fileName()));
        return;
    }
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
        m_limits.maxPageBytes) {
        fail(PageLoad::End::NoAnswer, status, tooLargeReason(m_limits.maxPageBytes));
        return;
    }
    m_navigateReported = true;
    emit navigateComplete(m_loading.url.toString());
}

void PageLoader::onReadyRead()
{
    if (sender() == m_reply)
        takeArrived();
}

bool PageLoader::takeArrived()
{
    // Counted as it arrives: a page without Content-Length, or with a false one, is stopped
    // at the limit instead of growing without bound.
    // Only what has arrived is asked for: read() makes room for as much as it is asked.
    if (m_reply->isReadable()) {
        const qint64 n =
            qMin(m_reply->bytesAvailable(), m_limits.maxPageBytes + 1 - qint64(m_body.size()));
        if (n > 0)
            m_body += m_reply->read(n);
    }
    if (m_body.size() <= m_limits.maxPageBytes)
        return true;
    fail(PageLoad::End::NoAnswer, 0, tooLargeReason(m_limits.maxPageBytes));
    return false;
}

void PageLoader::onFinished()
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

    if (isRedirect(status) && reply->hasRawHeader("Location")) {
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        const QUrl target = withoutUserInfo(reply->url().resolved(location));
        if (!isWebUrl(target) || !sameOrigin(target, m_loading.origin)) {
            // The credentials and the walk stay with the camera.
            fail(PageLoad::End::HttpError, status,
                 QStringLiteral("Weiterleitung auf eine andere Adresse nicht gefolgt: %1")
                     .arg(target.toDisplayString()),
                 body, contentType);
            return;
        }
        if (m_redirects >= kMaxRedirects) {
            fail(PageLoad::End::HttpError, status,
                 QStringLiteral("Mehr als %1 Weiterleitungen").arg(kMaxRedirects), body,
                 contentType);
            return;
        }
        ++m_redirects;
        m_loading.url = target;
        sendRequest(target);
        return;
    }

    // An answer that broke off counts as none: half a listing would look like a day with fewer
    // files.
    if (status == 0 || (status < 400 && reply->error() != QNetworkReply::NoError)) {
        // Our own aborts disconnect first, so a cancelled reply is one that stalled.
        const bool stalled = reply->error() == QNetworkReply::OperationCanceledError ||
                             reply->error() == QNetworkReply::TimeoutError;
        fail(PageLoad::End::NoAnswer, 0,
             stalled ? QStringLiteral("Zeitüberschreitung: %1 s ohne Daten.")
                           .arg(m_limits.stallTimeoutMs / 1000.0)
                     : reply->errorString());
        return;
    }
    if (status >= 400) {
        fail(PageLoad::End::HttpError, status, QStringLiteral("HTTP %1").arg(status), body,
             contentType);
        return;
    }
    PageLoad load;
    load.end = PageLoad::End::Loaded;
    load.status = status;
    load.body = body;
    load.contentType = contentType;
    finish(std::move(load));
}

void PageLoader::fail(PageLoad::End end, int status, const QString &reason, const QByteArray &body,
                      const QString &contentType)
{
    dropReply();
    PageLoad load;
    load.end = end;
    load.status = status;
    load.reason = reason;
    if (end == PageLoad::End::HttpError) {
        load.body = body;
        load.contentType = contentType;
    } else {
        load.body = errorPage(reason);
        load.contentType = QStringLiteral("text/html");
    }
    finish(std::move(load));
}

void PageLoader::finish(PageLoad load)
{
    m_pageTimer.stop();
    load.request = m_generation;
    load.url = m_loading.url.toString();
    // The page shown is the answer, or the error page when none came.
    m_source = QString::fromLatin1(load.body);
    m_hasDocument = true;
    m_current = m_loading;
    if (m_addToHistory || m_history.isEmpty())
        m_history.append(m_current);
    else
        m_history.last() = m_current;
    if (m_history.size() > kMaxHistory)
        m_history.removeFirst();
    m_lastLoad = load;

    const quint64 generation = m_generation;
    if (!m_navigateReported) {
        m_navigateReported = true;
        emit navigateComplete(load.url);
        if (generation != m_generation)
            return; // the handler started another load, which abandoned this one
    }
    m_pending = false;
    if (load.loaded())
        emit loaded(load);
    else
        emit failed(load);
}
