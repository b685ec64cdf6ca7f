#include "webcopy.h"

#include "core/camurl.h"
#include "core/downloadplan.h"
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

/// One transfer under way.
struct WebCopy::Transfer {
    int idx = -1;
    QString targetKey; // folder and name in lower case: one transfer per target
    WebCopyResult result;
    bool failed = false; // result says why
    QNetworkReply *reply = nullptr;
    QSaveFile *file = nullptr;
    qint64 received = 0;
    qint64 total = -1;
    qint64 windowBytes = 0;   // received since the last rate check
    qint64 writeBackFrom = 0; // first byte whose write-back has not been started
    QTimer stallTimer;
    QTimer rateTimer;

    void fail(WebCopyResult::Kind kind, const QString &detail = {})
    {
        if (failed)
            return; // the first reason is the one that counts
        failed = true;
        result.kind = kind;
        result.detail = detail;
    }
};

namespace
{

QString targetKey(const WebCopyItem &item, const QString &name)
{
    return QDir::cleanPath(item.TargetDir + QLatin1Char('/') + name).toLower();
}

} // namespace

WebCopy::WebCopy(QObject *parent, QNetworkAccessManager *network)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this))
{
    qRegisterMetaType<WebCopyResult>();
    m_commitPool.setMaxThreadCount(4);
}

WebCopy::~WebCopy()
{
    // Never leave a half-written file behind, also when the program ends mid-transfer.
    for (Transfer *t : m_active) {
        if (t->file)
            t->file->cancelWriting();
        delete t->file;
        t->file = nullptr;
        releaseTransfer(t);
    }
    qDeleteAll(m_retired);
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
    m_next = 0;
    m_runBytes = 0;
    m_queue.clear();
    m_results.clear();
    m_createdDirs.clear();
    m_outcomes.clear();
    m_firstOutcome = 0;
    m_runConnections = m_connections;
    m_queue.reserve(Items.count());
    for (int i = 0; i < Items.count(); ++i)
        m_queue.push_back(Items.at(i));
    m_startPending = true;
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
    // onFinished drops each file; the last one ends the run.
    const std::deque<Transfer *> active = m_active;
    for (Transfer *t : active) {
        if (t->reply)
            t->reply->abort();
    }
    // Between two items the pending start sees the flag and ends the run.
    if (m_active.empty() && !m_startPending && !m_queueDone)
        scheduleStart();
}

void WebCopy::scheduleStart()
{
    if (m_startPending)
        return;
    m_startPending = true;
    // From the event loop, so a handler of a report never runs inside the next start.
    QTimer::singleShot(0, this, &WebCopy::startNext);
}

void WebCopy::startNext()
{
    m_startPending = false;
    qDeleteAll(m_retired);
    m_retired.clear();
    if (!m_running || m_queueDone)
        return;
    while (!m_cancelled && m_next < m_queue.size() && int(m_active.size()) < m_runConnections) {
        const WebCopyItem &item = m_queue.at(m_next);
        const QString key = targetKey(item, targetName(item));
        // A second item for a file being fetched waits for it: two writers, one name.
        const bool busy = std::any_of(m_active.begin(), m_active.end(),
                                      [&key](const Transfer *t) { return t->targetKey == key; });
        if (busy)
            return; // its turn comes when that transfer ends
        if (!startItem(m_next++, key)) {
            scheduleStart(); // it ended at once and has been reported
            return;
        }
    }
    if (m_active.empty() && (m_cancelled || m_next >= m_queue.size()))
        endQueue();
}

bool WebCopy::startItem(int idx, const QString &key)
{
    const WebCopyItem &item = m_queue.at(idx);
    auto *t = new Transfer;
    t->idx = idx;
    t->targetKey = key;
    t->result.idx = idx;
    t->result.name = targetName(item);
    m_outcomes.push_back(Outcome{t->result});
    emit fileStarted(idx, int(m_queue.size()), t->result.name);
    if (m_cancelled) {
        outcome(idx).dropped = true;
        delete t;
        return true; // the loop sees the flag
    }

    const QUrl url(item.URL);
    // A name from a listing can turn the camera's address into user information or name
    // another host: only the camera itself is asked, and only it gets the credentials.
    if (!isCameraFileUrl(url, m_camera))
        t->fail(WebCopyResult::Refused);
    else if (!isSafeSegment(t->result.name))
        t->fail(WebCopyResult::Refused, QStringLiteral("ungültiger Dateiname"));
    if (t->failed) {
        Outcome &o = outcome(idx);
        o.result = t->result;
        o.ready = true;
        delete t;
        reportOutcomes();
        return false;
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
    m_active.push_back(t);
    t->reply = m_network->get(request);
    t->reply->setReadBufferSize(kReadBuffer);
    connect(t->reply, &QNetworkReply::readyRead, this, [this, t] { onReadyRead(t); });
    connect(t->reply, &QNetworkReply::finished, this, [this, t] { onFinished(t); });
    t->stallTimer.setSingleShot(true);
    connect(&t->stallTimer, &QTimer::timeout, this, [this, t] { onStalled(t); });
    connect(&t->rateTimer, &QTimer::timeout, this, [this, t] { onRateCheck(t); });
    t->stallTimer.start(m_stallMs);
    t->rateTimer.start(m_rateWindowMs);
    return true;
}

WebCopy::Outcome &WebCopy::outcome(int idx)
{
    return m_outcomes[size_t(idx - m_firstOutcome)];
}

void WebCopy::onReadyRead(Transfer *t)
{
    if (!t->reply)
        return;
    const int status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (t->failed || status >= 300 || status < 200) {
        // Refused: nothing is written. The (short) answer is read to its end, which keeps
        // the connection reusable; the stall and rate limits still bound it.
        if (!t->failed) {
            t->fail(WebCopyResult::HttpError);
            t->result.httpStatus = status;
        }
        const qint64 n = t->reply->readAll().size();
        t->windowBytes += n;
        if (n > 0)
            t->stallTimer.start(m_stallMs);
        return;
    }
    // A handler of the progress may have cancelled the run and so ended this transfer.
    if (!writeAvailable(t) && t->reply)
        t->reply->abort(); // onFinished ends the item
}

bool WebCopy::openTarget(Transfer *t)
{
    const QString dir = m_queue.at(t->idx).TargetDir;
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
            t->fail(WebCopyResult::WriteError,
                    QStringLiteral("Ordner %1 kann nicht angelegt werden")
                        .arg(QDir::toNativeSeparators(dir)));
            return false;
        }
        m_createdDirs += missing;
    }
    t->file = new QSaveFile(QDir(dir).filePath(t->result.name));
    t->file->setDirectWriteFallback(false);
    if (!t->file->open(QIODevice::WriteOnly)) {
        t->fail(WebCopyResult::WriteError, t->file->errorString());
        delete t->file;
        t->file = nullptr;
        return false;
    }
    return true;
}

bool WebCopy::writeAvailable(Transfer *t)
{
    const QByteArray chunk = t->reply->readAll();
    if (chunk.isEmpty())
        return true;
    t->stallTimer.start(m_stallMs);
    t->windowBytes += chunk.size();
    // The folder and the file are made with the first byte of an accepted answer, so that a
    // refused run leaves no empty day folder behind.
    if (!t->file && !openTarget(t))
        return false;
    if (t->file->write(chunk) != chunk.size()) {
        t->fail(WebCopyResult::WriteError, t->file->errorString());
        return false;
    }
    t->received += chunk.size();
    m_runBytes += chunk.size();
    if (t->received - t->writeBackFrom >= kWriteBackChunk && t->file->flush()) {
        // The disk works on this part while the rest arrives; the flush before the file
        // gets its name then has little left to do.
        platform::startWriteBack(t->file->handle(), t->writeBackFrom,
                                 t->received - t->writeBackFrom);
        t->writeBackFrom = t->received;
    }
    const QVariant length = t->reply->header(QNetworkRequest::ContentLengthHeader);
    t->total = length.isValid() ? length.toLongLong() : -1;
    if (t == m_active.back())
        emit progress(t->received, t->total);
    return true;
}

void WebCopy::onFinished(Transfer *t)
{
    if (!t->reply)
        return;
    t->stallTimer.stop();
    t->rateTimer.stop();
    QNetworkReply *reply = t->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!m_cancelled && !t->failed) {
        if (status >= 300) {
            t->fail(WebCopyResult::HttpError);
            t->result.httpStatus = status;
        } else if (reply->error() != QNetworkReply::NoError) {
            t->fail(WebCopyResult::NetworkError, reply->errorString());
        } else if (status < 200) {
            t->fail(WebCopyResult::NetworkError, QStringLiteral("keine HTTP-Antwort"));
        } else if (writeAvailable(t)) { // whatever is still buffered
            if (length.isValid() && t->received != length.toLongLong())
                t->fail(WebCopyResult::Incomplete);
            else if (!t->file)
                openTarget(t); // an empty file is a file too
        }
    }
    if (!t->reply)
        return; // a handler of the last progress cancelled the run, and this transfer with it
    if (m_cancelled) {
        // The file being fetched is dropped and never reported.
        if (t->file)
            t->file->cancelWriting();
        delete t->file;
        t->file = nullptr;
        outcome(t->idx).dropped = true;
        releaseTransfer(t);
        if (m_active.empty())
            endQueue();
        return;
    }
    endItem(t);
}

void WebCopy::onStalled(Transfer *t)
{
    if (!t->reply)
        return;
    t->fail(WebCopyResult::Timeout);
    t->reply->abort();
}

void WebCopy::onRateCheck(Transfer *t)
{
    if (!t->reply)
        return;
    if (t->windowBytes * 1000 < m_minRate * qint64(m_rateWindowMs)) {
        t->fail(WebCopyResult::TooSlow);
        t->reply->abort();
        return;
    }
    t->windowBytes = 0;
}

void WebCopy::endItem(Transfer *t)
{
    Outcome &o = outcome(t->idx);
    o.result = t->result;
    o.ready = true;
    if (t->failed) {
        if (t->file) {
            t->file->cancelWriting();
            delete t->file;
        }
    } else if (t->file) {
        // Flushing to disk and renaming run beside the next transfer; the outcomes are
        // reported in queue order all the same.
        QSaveFile *file = t->file;
        // The disk starts on the rest now; the flush on the worker then mostly waits for it.
        if (file->flush())
            platform::startWriteBack(file->handle(), t->writeBackFrom,
                                     t->received - t->writeBackFrom);
        o.file = file;
        o.ready = false;
        const int idx = t->idx;
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file, idx] {
            if (idx >= m_firstOutcome && idx - m_firstOutcome < int(m_outcomes.size())) {
                Outcome &done = outcome(idx);
                if (done.file == file) {
                    done.ready = true;
                    if (!watcher->result()) {
                        done.result.kind = WebCopyResult::WriteError;
                        done.result.detail = file->errorString();
                    }
                }
            }
            watcher->deleteLater();
            reportOutcomes();
        });
        watcher->setFuture(QtConcurrent::run(&m_commitPool, [file] { return file->commit(); }));
    } else {
        o.result.kind = WebCopyResult::WriteError; // cannot happen: stored needs a file
    }
    t->file = nullptr;
    releaseTransfer(t);
    reportOutcomes();
    scheduleStart();
}

void WebCopy::releaseTransfer(Transfer *t)
{
    t->stallTimer.stop();
    t->rateTimer.stop();
    m_active.erase(std::remove(m_active.begin(), m_active.end(), t), m_active.end());
    if (QNetworkReply *reply = t->reply) {
        t->reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    // Freed on the next start: the caller may still be inside one of its handlers.
    m_retired.push_back(t);
}

void WebCopy::reportOutcomes()
{
    while (!m_outcomes.empty() && (m_outcomes.front().ready || m_outcomes.front().dropped)) {
        const Outcome o = m_outcomes.front();
        m_outcomes.pop_front();
        ++m_firstOutcome;
        delete o.file;
        if (o.dropped)
            continue;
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
