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
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_loading = url;
    m_addToHistory = addToHistory;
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
        if (m_reply && m_reply->bytesAvailable() > kMaxPageBytes)
            m_reply->abort(); // ends as a failed load
    });
    connect(m_reply, &QNetworkReply::finished, this, &PageFetcher::onFinished);
}

void PageFetcher::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = status > 0 ? reply->readAll().left(kMaxPageBytes) : QByteArray();
    const quint64 generation = m_generation;
    if (status == 0 || status >= 400) {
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
