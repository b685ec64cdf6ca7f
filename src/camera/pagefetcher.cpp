/*
 * Loads one page at a time over HTTP and holds its text and a bounded history. Both navigate() and
 * goBack() go through start(), which drops a running load and sends the next request; onFinished()
 * then judges the reply with loadOf(), stores text and history and emits the signals. A failed
 * load emits navigateError and then documentComplete, unless a handler has started another load.
 */
#include "pagefetcher.h"

#include "core/camurl.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

PageFetcher::PageFetcher(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network)
{
}

PageFetcher::~PageFetcher()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void PageFetcher::navigate(const QString &url)
{
    start(url, true);
}

bool PageFetcher::goBack()
{
    if (m_history.size() < 2)
        return false;
    // The history holds ended loads only: with A and B in it and C still loading, this goes back
    // to A, not B.
    m_history.removeLast();
    start(m_history.last(), false);
    return true;
}

void PageFetcher::start(const QString &url, bool addToHistory)
{
    ++m_generation;
    if (m_reply) {
        // A load still running is dropped without events.
        m_reply->disconnect(this);
        // Must follow the disconnect: abort() emits finished(), which would otherwise run
        // onFinished() for the dropped load.
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Keeps the user information, so that goBack() can send the credentials again.
    m_loading = url;
    m_addToHistory = addToHistory;
    m_tooLarge = false;
    QUrl target(url);
    const QString user = target.userName();
    const QString password = target.password();
    target.setUserInfo(QString());
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    if (!user.isEmpty() || !password.isEmpty())
        request.setRawHeader("Authorization", basicAuthorization(user, password));
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        // Nothing is read before the end, so bytesAvailable() counts the whole body so far.
        if (m_reply && m_reply->bytesAvailable() > kMaxPageBytes) {
            m_tooLarge = true;
            m_reply->abort(); // ends as a failed load
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &PageFetcher::onFinished);
}

PageLoad PageFetcher::loadOf(const QNetworkReply &reply) const
{
    PageLoad load;
    load.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge)
        load.error = QStringLiteral("Seite größer als %1 Bytes").arg(kMaxPageBytes);
    else if (load.status >= 400)
        load.error = QStringLiteral("HTTP %1").arg(load.status);
    else if (reply.error() != QNetworkReply::NoError || load.status == 0)
        load.error = reply.errorString();
    return load;
}

void PageFetcher::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    m_lastLoad = loadOf(*reply);
    // A 200 that broke off gives 0 and an empty body; a 404 keeps its status and its page; an
    // unfollowed 302 counts as loaded.
    const int status = m_lastLoad.loaded() || m_lastLoad.status >= 400 ? m_lastLoad.status : 0;
    // A page that broke off counts as not fetched, as one that never came: half a listing
    // would look like a day with fewer files.
    const QByteArray body = status > 0 ? reply->readAll().left(kMaxPageBytes) : QByteArray();
    // start() overwrites m_loading, so going on after a handler's new load would file this page
    // under the new address.
    const quint64 generation = m_generation;
    if (!m_lastLoad.loaded()) {
        emit navigateError(QUrl(m_loading).adjusted(QUrl::RemoveUserInfo).toString(), status);
        if (generation != m_generation)
            return; // the handler started another load
    }
    m_source = QString::fromLatin1(body);
    m_hasDocument = true;
    if (m_addToHistory || m_history.isEmpty())
        m_history.append(m_loading);
    else
        m_history.last() = m_loading;
    if (m_history.size() > kMaxHistory)
        m_history.removeFirst();
    emit documentComplete(QUrl(m_loading).adjusted(QUrl::RemoveUserInfo).toString());
}
