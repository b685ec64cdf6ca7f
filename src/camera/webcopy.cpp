#include "webcopy.h"

#include "camurl.h"
#include "downloadplan.h"
#include "platform/writeback.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace
{

// Bounds what the network layer buffers ahead of our writes.
constexpr qint64 kReadBuffer = 1 << 20;

// The file name the item is stored under: its own, or the URL's last path segment.
QString targetName(const WebCopyItem &item)
{
    if (!item.TargetFilename.isEmpty())
        return item.TargetFilename;
    QStringView path(item.URL);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == QLatin1Char('?') || path[i] == QLatin1Char('#')) {
            path = path.left(i);
            break;
        }
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

QString WebCopyResult::reason() const
{
    switch (kind) {
    case Stored:
        return {};
    case Refused:
        return QStringLiteral("Abgelehnt: ") +
               (detail.isEmpty() ? QStringLiteral("nicht die Adresse der Kamera") : detail);
    case HttpError:
        return QString::number(httpStatus);
    case Timeout:
        return QStringLiteral("Zeitüberschreitung");
    case TooSlow:
        return QStringLiteral("Zeitüberschreitung (zu langsam)");
    case Incomplete:
        return QStringLiteral("Unvollständig");
    case NetworkError:
        return QStringLiteral("Verbindungsfehler: ") + detail;
    case WriteError:
        return QStringLiteral("Schreibfehler: ") + detail;
    }
    return {};
}

bool isCameraFileUrl(const QUrl &url, const QUrl &camera)
{
    if (!url.isValid() || !camera.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // An "@" in the authority turns the camera's address into user information.
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return false;
    return scheme == camera.scheme() &&
           url.host().compare(camera.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(url) == effectivePort(camera);
}

void RecentRate::add(qint64 atMs, qint64 bytes)
{
    if (!m_samples.empty() && m_samples.back().first == atMs)
        m_samples.back().second = bytes;
    else
        m_samples.emplace_back(atMs, bytes);
    // One sample at or before the window's start stays as its base.
    while (m_samples.size() > 2 && m_samples[1].first <= atMs - m_windowMs)
        m_samples.pop_front();
}

double RecentRate::bytesPerSecond(qint64 nowMs) const
{
    if (m_samples.empty())
        return 0.0;
    // The base: the newest sample at or before the window's start, else the oldest one.
    auto base = m_samples.front();
    for (const auto &s : m_samples) {
        if (s.first <= nowMs - m_windowMs)
            base = s;
        else
            break;
    }
    const qint64 span = nowMs - base.first;
    if (span <= 0)
        return 0.0;
    return double(m_samples.back().second - base.second) * 1000.0 / double(span);
}

WebCopy::WebCopy(QObject *parent, QNetworkAccessManager *network)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)),
      m_stallTimer(new QTimer(this)), m_rateTimer(new QTimer(this))
{
    qRegisterMetaType<WebCopyResult>();
    m_commitPool.setMaxThreadCount(4);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &WebCopy::onStalled);
    connect(m_rateTimer, &QTimer::timeout, this, &WebCopy::onRateCheck);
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
    m_results.clear();
    m_createdDirs.clear();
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
    m_current = WebCopyResult();
    m_current.idx = m_index;
    m_current.name = targetName(item);
    m_failed = false;
    m_received = 0;
    m_total = -1;
    m_windowBytes = 0;
    m_writeBackFrom = 0;
    emit fileStarted(m_index, int(m_queue.size()), m_current.name);
    if (m_cancelled) {
        endQueue();
        return;
    }

    const QUrl url(item.URL);
    // A name from a listing can turn the camera's address into user information or name
    // another host: only the camera itself is asked, and only it gets the credentials.
    if (!isCameraFileUrl(url, m_camera)) {
        fail(WebCopyResult::Refused);
        endItem();
        return;
    }
    if (!isSafeSegment(m_current.name)) {
        fail(WebCopyResult::Refused, QStringLiteral("ungültiger Dateiname"));
        endItem();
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
    if (!ProxyUserID.isEmpty() && !ProxyPassword.isEmpty() && isCameraFileUrl(url, m_camera))
        request.setRawHeader("Authorization", basicAuthorization(ProxyUserID, ProxyPassword));
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kReadBuffer);
    connect(m_reply, &QNetworkReply::readyRead, this, &WebCopy::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &WebCopy::onFinished);
    m_stallTimer->start(m_stallMs);
    m_rateTimer->start(m_rateWindowMs);
}

void WebCopy::fail(WebCopyResult::Kind kind, const QString &detail)
{
    if (m_failed)
        return; // the first reason is the one that counts
    m_failed = true;
    m_current.kind = kind;
    m_current.detail = detail;
}

void WebCopy::onReadyRead()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_failed || status >= 300 || status < 200) {
        // Refused: nothing is written. The (short) answer is read to its end, which keeps
        // the connection reusable; the stall and rate limits still bound it.
        if (!m_failed) {
            fail(WebCopyResult::HttpError);
            m_current.httpStatus = status;
        }
        const qint64 n = m_reply->readAll().size();
        m_windowBytes += n;
        if (n > 0)
            m_stallTimer->start(m_stallMs);
        return;
    }
    if (!writeAvailable())
        m_reply->abort(); // onFinished ends the item
}

bool WebCopy::openTarget()
{
    const QString dir = m_queue.at(m_index).TargetDir;
    if (!QFileInfo(dir).isDir()) {
        // The levels made here are removed again at the end of the run if they stay empty.
        QStringList missing;
        QString path = QDir::cleanPath(QDir(dir).absolutePath());
        while (!QFileInfo::exists(path)) {
            missing << path;
            const QString parent = QFileInfo(path).absolutePath();
            if (parent == path)
                break;
            path = parent;
        }
        if (!QDir().mkpath(dir)) {
            fail(WebCopyResult::WriteError, QStringLiteral("Ordner %1 kann nicht angelegt werden")
                                                .arg(QDir::toNativeSeparators(dir)));
            return false;
        }
        m_createdDirs += missing;
    }
    m_file = new QSaveFile(QDir(dir).filePath(m_current.name));
    m_file->setDirectWriteFallback(false);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(WebCopyResult::WriteError, m_file->errorString());
        delete m_file;
        m_file = nullptr;
        return false;
    }
    return true;
}

bool WebCopy::writeAvailable()
{
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return true;
    m_stallTimer->start(m_stallMs);
    m_windowBytes += chunk.size();
    // The folder and the file are made with the first byte of an accepted answer, so that a
    // refused run leaves no empty day folder behind.
    if (!m_file && !openTarget())
        return false;
    if (m_file->write(chunk) != chunk.size()) {
        fail(WebCopyResult::WriteError, m_file->errorString());
        return false;
    }
    m_received += chunk.size();
    if (m_received - m_writeBackFrom >= kWriteBackChunk && m_file->flush()) {
        // The disk works on this part while the rest arrives; the flush before the file
        // gets its name then has little left to do.
        platform::startWriteBack(m_file->handle(), m_writeBackFrom, m_received - m_writeBackFrom);
        m_writeBackFrom = m_received;
    }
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
    m_rateTimer->stop();
    if (m_cancelled) {
        if (m_file)
            m_file->cancelWriting();
        dropReply();
        delete m_file;
        m_file = nullptr;
        endQueue();
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!m_failed && status >= 300) {
        fail(WebCopyResult::HttpError);
        m_current.httpStatus = status;
    } else if (!m_failed && m_reply->error() != QNetworkReply::NoError) {
        fail(WebCopyResult::NetworkError, m_reply->errorString());
    } else if (!m_failed && (status < 200 || status >= 300)) {
        fail(WebCopyResult::NetworkError, QStringLiteral("keine HTTP-Antwort"));
    } else if (!m_failed && writeAvailable()) { // whatever is still buffered
        if (length.isValid() && m_received != length.toLongLong())
            fail(WebCopyResult::Incomplete);
        else if (!m_file)
            openTarget(); // an empty file is a file too
    }
    dropReply();
    endItem();
}

void WebCopy::onStalled()
{
    if (!m_reply)
        return;
    fail(WebCopyResult::Timeout);
    m_reply->abort();
}

void WebCopy::onRateCheck()
{
    if (!m_reply)
        return;
    if (m_windowBytes * 1000 < m_minRate * qint64(m_rateWindowMs)) {
        fail(WebCopyResult::TooSlow);
        m_reply->abort();
        return;
    }
    m_windowBytes = 0;
}

void WebCopy::endItem()
{
    m_stallTimer->stop();
    m_rateTimer->stop();
    Outcome outcome{m_current, nullptr, true};
    if (m_failed) {
        if (m_file) {
            m_file->cancelWriting();
            delete m_file;
        }
    } else if (m_file) {
        // Flushing to disk and renaming run beside the next transfer; the outcomes are
        // reported in queue order all the same.
        QSaveFile *file = m_file;
        // The disk starts on the rest now; the flush on the worker then mostly waits for it.
        if (file->flush())
            platform::startWriteBack(file->handle(), m_writeBackFrom, m_received - m_writeBackFrom);
        outcome.file = file;
        outcome.ready = false;
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file] {
            for (Outcome &o : m_outcomes) {
                if (o.file == file) {
                    o.ready = true;
                    if (!watcher->result()) {
                        o.result.kind = WebCopyResult::WriteError;
                        o.result.detail = file->errorString();
                    }
                }
            }
            watcher->deleteLater();
            reportOutcomes();
        });
        watcher->setFuture(QtConcurrent::run(&m_commitPool, [file] { return file->commit(); }));
    } else {
        outcome.result.kind = WebCopyResult::WriteError; // cannot happen: stored needs a file
    }
    m_file = nullptr;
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
        m_results.push_back(o.result);
        emit itemFinished(o.result.idx, o.result.stored());
        emit itemResult(o.result);
        emit OnFileDone(o.result.idx);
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
    removeEmptyCreatedDirs();
    emit runFinished();
}

void WebCopy::removeEmptyCreatedDirs()
{
    // Deepest first; rmdir leaves every folder alone that holds anything.
    std::sort(m_createdDirs.begin(), m_createdDirs.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &dir : std::as_const(m_createdDirs))
        QDir().rmdir(dir);
    m_createdDirs.clear();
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
