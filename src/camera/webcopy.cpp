#include "webcopy.h"

#include "camurl.h"
#include "downloadplan.h"

#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// Bounds what the network layer buffers ahead of our writes.
constexpr qint64 kReadBuffer = 1 << 20;

// The file name the item is stored under: its own, or the URL's last path segment.
QString targetName(const WebCopyItem &item)
{
    if (!item.TargetFilename.isEmpty())
        return item.TargetFilename;
    QString path = item.URL;
    const int cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

WebCopy::WebCopy(QObject *parent, QNetworkAccessManager *network)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)),
      m_stallTimer(new QTimer(this))
{
    m_commitPool.setMaxThreadCount(4);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &WebCopy::onStalled);
}

WebCopy::~WebCopy()
{
    // Never leave a half-written file behind, also when the program ends mid-transfer.
    if (m_file)
        m_file->cancelWriting();
    dropReply();
    delete m_file;
    m_commitPool.waitForDone();
    for (const Outcome &o : m_outcomes)
        delete o.file;
}

bool WebCopy::ThreadExecute()
{
    if (m_running)
        return false; // one queue: a second run would replace it under the running transfer
    m_running = true;
    m_cancelled = false;
    m_queueDone = false;
    m_index = -1;
    m_queue.clear();
    for (int i = 0; i < Items.count(); ++i)
        m_queue.push_back(Items.at(i));
    QTimer::singleShot(0, this, [this] {
        emit runStarted(int(m_queue.size()));
        startNext();
    });
    return true;
}

void WebCopy::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    emit OnCopyCancel();
    if (m_reply)
        m_reply->abort(); // onFinished drops the file and ends the run
    // Between two items the pending start sees the flag and ends the run.
}

void WebCopy::startNext()
{
    if (m_cancelled || ++m_index >= m_queue.size()) {
        endQueue();
        return;
    }
    const WebCopyItem &item = m_queue.at(m_index);
    const QString name = targetName(item);
    m_failed = false;
    m_received = 0;
    m_total = -1;
    emit fileStarted(m_index, int(m_queue.size()), name);
    if (m_cancelled) {
        endQueue();
        return;
    }

    const QUrl url(item.URL);
    const bool http = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                      url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!http || !url.isValid() || !isSafeSegment(name)) {
        endItem(false);
        return;
    }
    QDir().mkpath(item.TargetDir); // missing folders of the target path are made here
    m_file = new QSaveFile(QDir(item.TargetDir).filePath(name));
    m_file->setDirectWriteFallback(false);
    if (!m_file->open(QIODevice::WriteOnly)) {
        endItem(false);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, Agent);
    // Redirects are not followed: the credentials must not travel to another host, and any
    // status of 300 or above counts as a refusal.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (!ProxyUserID.isEmpty() && !ProxyPassword.isEmpty())
        request.setRawHeader("Authorization", basicAuthorization(ProxyUserID, ProxyPassword));
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kReadBuffer);
    connect(m_reply, &QNetworkReply::readyRead, this, &WebCopy::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &WebCopy::onFinished);
    m_stallTimer->start(m_stallMs);
}

void WebCopy::onReadyRead()
{
    if (!m_reply || m_failed)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 || status < 200) {
        // Refused: nothing is written. The (short) answer is read to its end, which keeps
        // the connection reusable; the stall time-out still bounds it.
        m_failed = true;
        m_reply->readAll();
        return;
    }
    if (!writeAvailable()) {
        m_failed = true;
        m_reply->abort(); // onFinished ends the item
    }
}

bool WebCopy::writeAvailable()
{
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return true;
    m_stallTimer->start(m_stallMs);
    if (m_file->write(chunk) != chunk.size())
        return false;
    m_received += chunk.size();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_total = length.isValid() ? length.toLongLong() : -1;
    emit progress(m_received, m_total);
    return true;
}

void WebCopy::onFinished()
{
    if (!m_reply || sender() != m_reply)
        return;
    m_stallTimer->stop();
    if (m_cancelled) {
        m_file->cancelWriting();
        dropReply();
        delete m_file;
        m_file = nullptr;
        endQueue();
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok =
        !m_failed && m_reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (ok)
        ok = writeAvailable(); // whatever is still buffered
    const bool complete = !length.isValid() || m_received == length.toLongLong();
    ok = ok && complete;
    dropReply();
    endItem(ok);
}

void WebCopy::onStalled()
{
    if (!m_reply)
        return;
    m_failed = true;
    m_reply->abort();
}

void WebCopy::endItem(bool stored)
{
    Outcome outcome{m_index, nullptr, true, false};
    if (m_file) {
        if (stored) {
            // Flushing to disk and renaming run beside the next transfer; one worker keeps
            // them in queue order.
            QSaveFile *file = m_file;
            outcome.file = file;
            outcome.ready = false;
            auto *watcher = new QFutureWatcher<bool>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file] {
                for (Outcome &o : m_outcomes) {
                    if (o.file == file) {
                        o.ready = true;
                        o.stored = watcher->result();
                    }
                }
                watcher->deleteLater();
                reportOutcomes();
            });
            watcher->setFuture(QtConcurrent::run(&m_commitPool, [file] { return file->commit(); }));
        } else {
            m_file->cancelWriting();
            delete m_file;
        }
        m_file = nullptr;
    }
    m_outcomes.push_back(outcome);
    reportOutcomes();
    // The next item starts from the event loop, so a handler above never runs inside
    // the following transfer's start.
    QTimer::singleShot(0, this, &WebCopy::startNext);
}

void WebCopy::reportOutcomes()
{
    while (!m_outcomes.empty() && m_outcomes.front().ready) {
        const Outcome o = m_outcomes.front();
        m_outcomes.pop_front();
        delete o.file;
        emit itemFinished(o.idx, o.stored);
        emit OnFileDone(o.idx);
    }
    if (m_queueDone && m_outcomes.empty())
        finishRun();
}

void WebCopy::endQueue()
{
    m_queueDone = true;
    reportOutcomes(); // ends the run once every finished file has its name
}

void WebCopy::finishRun()
{
    if (!m_running)
        return;
    m_running = false;
    m_queueDone = false;
    m_queue.clear();
    emit runFinished();
}

void WebCopy::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}
