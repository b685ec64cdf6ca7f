#include "webcopy.h"

#include "core/camurl.h"
#include "core/downloadplan.h"
#include "httpfetch.h"
#include "platform/pendingfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace
{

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

} // namespace

/// One transfer under way.
struct WebCopy::Transfer {
    int idx = -1;
    QString targetKey; // folder and name in lower case: one transfer per target
    WebCopyResult result;
    bool failed = false; // result says why
    quint64 fetchId = 0; // the request under way; 0 once it has ended
    std::shared_ptr<FileSink> sink;
    std::shared_ptr<HttpFetchProgress> counters;
    qint64 stallSeen = 0; // bytes of the connection at the last stall check
    QElapsedTimer sinceByte;
    qint64 rateFrom = 0; // body bytes when the current rate window began
    bool rateArmed = false;
    qint64 told = -1; // bytes last told by progress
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

// A line break in a header value would start a header of its own.
QByteArray headerValue(const QString &text)
{
    QByteArray v = text.toUtf8();
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

} // namespace

WebCopy::WebCopy(QObject *parent)
    : QObject(parent), m_fetch(new HttpFetch(this)), m_writer(std::make_unique<BodyWriter>())
{
    qRegisterMetaType<WebCopyResult>();
    m_syncPool.setMaxThreadCount(kSyncThreads);
    m_batchPool.setMaxThreadCount(1);
    m_openPool.setMaxThreadCount(kOpenThreads);
    connect(m_fetch, &HttpFetch::finished, this, &WebCopy::onFetched);
    m_progressTimer.setInterval(kProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &WebCopy::tellProgress);
}

WebCopy::~WebCopy()
{
    // The fetch thread ends first: after it nothing writes into the files any more. An
    // unfinished file is dropped with its sink, also when the program ends mid-transfer.
    delete m_fetch;
    m_fetch = nullptr;
    m_writer.reset(); // after the fetch thread: it may wait for room in the writer's queue
    // Each release takes its transfer out of m_active.
    while (!m_active.empty()) {
        Transfer *t = m_active.back();
        t->fetchId = 0;
        releaseTransfer(t);
    }
    qDeleteAll(m_retired);
    m_openPool.waitForDone();
    m_batchPool.waitForDone();
    for (const Outcome &o : m_outcomes)
        delete o.file; // a file never committed leaves no name behind
}

bool WebCopy::ThreadExecute()
{
    if (m_running)
        return false; // one queue: a second run would replace it under the running transfer
    m_running = true;
    m_cancelled = false;
    m_queueDone = false;
    m_held = false;
    m_next = 0;
    m_runBytes = 0;
    m_queue.clear();
    m_sizes.clear();
    m_results.clear();
    m_createdDirs.clear();
    m_sweptDirs.clear();
    m_outcomes.clear();
    m_firstOutcome = 0;
    m_runConnections = m_connections;
    m_fetch->setMaxConnections(m_runConnections);
    m_queue.reserve(Items.count());
    for (int i = 0; i < Items.count(); ++i) {
        m_queue.push_back(Items.at(i));
        m_sizes.add(Items.at(i).expectedBytes);
    }
    m_startPending = true;
    QTimer::singleShot(0, this, [this] {
        emit runStarted(int(m_queue.size()));
        m_progressTimer.start();
        startNext();
    });
    return true;
}

qint64 WebCopy::bytesSoFar() const
{
    qint64 bytes = m_runBytes;
    for (const Transfer *t : m_active)
        if (t->fetchId && t->counters->status == 200)
            bytes += t->counters->bodyBytes;
    return bytes;
}

bool WebCopy::append(const WebCopyItem &item)
{
    if (!m_running || m_cancelled || m_queueDone)
        return false;
    m_queue.push_back(item);
    m_sizes.add(item.expectedBytes);
    Items.Add() = item;
    emit queueGrown(int(m_queue.size()));
    if (!m_startPending)
        scheduleStart();
    return true;
}

void WebCopy::holdOpen()
{
    if (m_running && !m_cancelled && !m_queueDone)
        m_held = true;
}

void WebCopy::closeQueue()
{
    if (!std::exchange(m_held, false) || !m_running || m_cancelled)
        return;
    // The next start sees the queue done and ends the run, or the last item's end does.
    scheduleStart();
}

void WebCopy::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    emit OnCopyCancel();
    // Each transfer reports its end once the fetch thread has closed it; the last one ends
    // the run. The ones still waiting for a connection go first: closing one under way frees
    // its connection, and a request still waiting would go out on it.
    for (auto t = m_active.rbegin(); t != m_active.rend(); ++t) {
        if ((*t)->fetchId)
            m_fetch->abort((*t)->fetchId);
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
    startItems();
    prepareFiles();
}

void WebCopy::prepareFiles()
{
    // The files of the requests just started are opened in a few hand-offs, not one each.
    const size_t tasks =
        std::min((m_toPrepare.size() + kOpenBatch - 1) / kOpenBatch, size_t(kOpenThreads));
    for (size_t i = 0; i < tasks; ++i) {
        std::vector<std::shared_ptr<FileSink>> share;
        for (size_t k = i; k < m_toPrepare.size(); k += tasks)
            share.push_back(m_toPrepare[k]);
        m_openPool.start([share = std::move(share)] {
            for (const auto &sink : share)
                sink->prepare();
        });
    }
    m_toPrepare.clear();
}

void WebCopy::startItems()
{
    m_startPending = false;
    qDeleteAll(m_retired);
    m_retired.clear();
    if (!m_running || m_queueDone)
        return;
    // A few requests per connection wait behind the one under way (kLookahead), so that the
    // next goes out the moment an answer is in, without a turn through this thread.
    // Transfers whose answer is in and that wait for the writer hold no place.
    const auto fetching = [this] {
        return int(std::count_if(m_active.begin(), m_active.end(),
                                 [](const Transfer *t) { return t->fetchId != 0; }));
    };
    const int inFlight = fetching();
    const int capacity = kLookahead * m_runConnections + kRefill;
    if (inFlight > 0 && capacity - inFlight < kRefill)
        return; // the next ones go together, once a few more have left
    while (!m_cancelled && m_next < m_queue.size() && fetching() < capacity) {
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
    // A held queue waits for the items still to come.
    if (m_active.empty() && (m_cancelled || (m_next >= m_queue.size() && !m_held)))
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
    if (!camurl::isCameraFileUrl(url, m_camera))
        t->fail(WebCopyResult::Refused);
    else if (!isSafeSegment(t->result.name))
        t->fail(WebCopyResult::Refused, QStringLiteral("ungültiger Dateiname"));
    if (t->failed) {
        m_sizes.setEnded(idx, 0);
        Outcome &o = outcome(idx);
        o.result = t->result;
        o.ready = true;
        delete t;
        reportOutcomes();
        return false;
    }

    HttpFetchRequest request;
    request.url = url;
    // Redirects are not followed: the credentials must not travel to another host, and any
    // status but 200 counts as a refusal.
    request.headers.append({"User-Agent", headerValue(Agent)});
    if (!ProxyUserID.isEmpty() && !ProxyPassword.isEmpty() &&
        camurl::isCameraFileUrl(url, m_camera))
        request.headers.append({"Authorization", basicAuthorization(ProxyUserID, ProxyPassword)});
    t->sink = std::make_shared<FileSink>(item.TargetDir, t->result.name, m_writer.get());
    t->counters = std::make_shared<HttpFetchProgress>();
    request.sink = t->sink;
    request.progress = t->counters;
    if (item.expectedBytes >= 0 && item.expectedSlack >= 0) {
        // An answer of another length belongs to another file (a stray answer on a kept
        // connection): it must not end up under this one's name.
        request.minBody = qMax<qint64>(0, item.expectedBytes - item.expectedSlack);
        request.maxBody = item.expectedBytes + item.expectedSlack;
    }
    m_active.push_back(t);
    t->fetchId = m_fetch->get(std::move(request));
    const QString dir = QDir::cleanPath(QDir(item.TargetDir).absolutePath());
    if (!m_sweptDirs.contains(dir)) {
        // The hidden files a killed run left in this folder go with the first file of this
        // run that is headed there; the ones another run writes are locked and stay.
        m_sweptDirs.insert(dir);
        m_openPool.start([dir] { platform::PendingFile::removeLeftovers(pendingFilePath(dir)); });
    }
    m_toPrepare.push_back(t->sink);
    // The fetch thread counts the bytes; the checks look at the counts now and then. The
    // limits count from the moment the request is on a connection.
    t->sinceByte.start();
    connect(&t->stallTimer, &QTimer::timeout, this, [this, t] { onStallCheck(t); });
    connect(&t->rateTimer, &QTimer::timeout, this, [this, t] { onRateCheck(t); });
    t->stallTimer.start(qMax(1, qMin(m_stallMs, m_rateWindowMs) / 8));
    return true;
}

WebCopy::Outcome &WebCopy::outcome(int idx)
{
    return m_outcomes[size_t(idx - m_firstOutcome)];
}

void WebCopy::onFetched(quint64 id, const HttpFetchResult &r)
{
    for (Transfer *t : m_active) {
        if (t->fetchId == id) {
            onFinished(t, r);
            return;
        }
    }
}

WebCopy::Transfer *WebCopy::newestSent() const
{
    for (auto t = m_active.rbegin(); t != m_active.rend(); ++t)
        if ((*t)->counters->sent)
            return *t;
    return nullptr;
}

void WebCopy::tellProgress()
{
    for (const Transfer *a : m_active) {
        if (a->fetchId && a->counters->status == 200) {
            m_sizes.setAnnounced(a->idx, a->counters->length);
            m_sizes.setReceived(a->idx, a->counters->bodyBytes);
        }
    }
    Transfer *t = newestSent();
    if (!t)
        return;
    const int status = t->counters->status;
    const qint64 bytes = t->counters->bodyBytes;
    if (status != 200 || bytes == t->told)
        return;
    t->told = bytes;
    emit progress(bytes, t->counters->length);
    emit itemProgress(t->idx, bytes, t->counters->length);
}

void WebCopy::onFinished(Transfer *t, const HttpFetchResult &r)
{
    t->fetchId = 0;
    t->stallTimer.stop();
    t->rateTimer.stop();
    m_runBytes += t->sink->received(); // no longer counted as under way
    if (r.status == 200)
        m_sizes.setAnnounced(t->idx, r.length);
    m_sizes.setEnded(t->idx, t->sink->received());
    // A complete answer is judged once the writer has all its bytes in the file.
    if (!m_cancelled && r.kind == HttpFetchResult::Done && r.status == 200 &&
        !t->sink->whenWritten([this, t, r] {
            QMetaObject::invokeMethod(
                this, [this, t, r] { onWritten(t, r); }, Qt::QueuedConnection);
        })) {
        scheduleStart(); // its place goes to the next request meanwhile
        return;
    }
    onWritten(t, r);
}

void WebCopy::onWritten(Transfer *t, const HttpFetchResult &r)
{
    FileSink &sink = *t->sink;
    const bool accepted = r.status == 200;
    if (accepted && t == newestSent() && sink.received() != t->told) {
        t->told = sink.received();
        emit progress(sink.received(), r.length);
        emit itemProgress(t->idx, sink.received(), r.length);
    }
    if (!m_cancelled && !t->failed) {
        if (r.kind == HttpFetchResult::SinkFailed || (r.status == 200 && sink.failed())) {
            t->fail(WebCopyResult::WriteError, sink.error());
        } else if (r.status > 200) {
            // Only 200 brings the file: a 204 or 206 would store an empty or partial file that
            // counts as downloaded from then on.
            t->fail(WebCopyResult::HttpError);
            t->result.httpStatus = r.status;
        } else if (r.kind == HttpFetchResult::Incomplete) {
            t->fail(WebCopyResult::Incomplete);
        } else if (r.kind == HttpFetchResult::WrongLength) {
            t->fail(WebCopyResult::WrongSize, r.detail);
        } else if (r.kind != HttpFetchResult::Done) {
            t->fail(WebCopyResult::NetworkError,
                    r.detail.isEmpty() ? QStringLiteral("abgebrochen") : r.detail);
        } else if (r.status < 200) {
            t->fail(WebCopyResult::NetworkError, QStringLiteral("keine HTTP-Antwort"));
        } else if (r.length >= 0 && sink.received() != r.length) {
            t->fail(WebCopyResult::Incomplete);
        } else if (!sink.isOpen() && !sink.open()) { // an empty file is a file too
            t->fail(WebCopyResult::WriteError, sink.error());
        }
    }
    m_createdDirs += sink.createdDirs();
    if (m_cancelled) {
        // The file being fetched is dropped and never reported.
        sink.discard();
        outcome(t->idx).dropped = true;
        releaseTransfer(t);
        if (m_active.empty())
            endQueue();
        return;
    }
    endItem(t);
}

void WebCopy::onStallCheck(Transfer *t)
{
    if (!t->fetchId)
        return;
    if (!t->counters->sent) {
        t->sinceByte.start(); // waiting for a connection
        return;
    }
    if (!t->rateArmed) {
        t->rateArmed = true;
        t->rateTimer.start(m_rateWindowMs);
    }
    const qint64 bytes = t->counters->wireBytes;
    if (bytes != t->stallSeen) {
        t->stallSeen = bytes;
        t->sinceByte.start();
        return;
    }
    if (t->sinceByte.elapsed() < m_stallMs)
        return;
    t->stallTimer.stop();
    t->fail(WebCopyResult::Timeout);
    m_fetch->abort(t->fetchId);
}

void WebCopy::onRateCheck(Transfer *t)
{
    if (!t->fetchId)
        return;
    const qint64 bytes = t->counters->bodyBytes;
    if ((bytes - t->rateFrom) * 1000 < m_minRate * qint64(m_rateWindowMs)) {
        t->rateTimer.stop();
        t->fail(WebCopyResult::TooSlow);
        m_fetch->abort(t->fetchId);
        return;
    }
    t->rateFrom = bytes;
}

void WebCopy::endItem(Transfer *t)
{
    Outcome &o = outcome(t->idx);
    o.result = t->result;
    o.ready = true;
    if (!t->failed && t->sink->isOpen()) {
        // Flushing to disk and renaming run beside the next transfer; the outcomes are
        // reported in queue order all the same.
        platform::PendingFile *file = t->sink->takeFile();
        o.file = file;
        o.ready = false;
        m_toCommit.emplace_back(t->idx, file);
    } else if (!t->failed) {
        o.result.kind = WebCopyResult::WriteError; // cannot happen: stored needs a file
    }
    t->sink->discard(); // a failed item's temporary file, at once
    releaseTransfer(t);
    commitBatch();
    reportOutcomes();
    scheduleStart();
}

void WebCopy::commitBatch()
{
    if (m_committing || m_toCommit.empty())
        return;
    // The files that end while this batch is flushed wait for the next one, so that a flush's
    // cost is paid once per batch rather than once per file.
    m_committing = true;
    auto jobs = std::make_shared<std::vector<CommitJob>>();
    jobs->reserve(m_toCommit.size());
    for (const auto &[idx, file] : m_toCommit)
        jobs->push_back(CommitJob{idx, file, 0, false, {}});
    m_toCommit.clear();
    // One wake-up of this thread per batch when it is done (a posted call to a WebCopy that
    // is gone by then is dropped with it; its destructor waits for the batch).
    const auto batchDone = [this, jobs] {
        for (const CommitJob &job : *jobs) {
            if (job.idx < m_firstOutcome || job.idx - m_firstOutcome >= int(m_outcomes.size()))
                continue;
            Outcome &done = outcome(job.idx);
            if (done.file != job.file)
                continue;
            done.ready = true;
            if (!job.stored) {
                done.result.kind = WebCopyResult::WriteError;
                done.result.detail = job.error;
            }
        }
        m_committing = false;
        commitBatch();
        reportOutcomes();
    };
    QThreadPool *syncPool = &m_syncPool;
    m_batchPool.start([this, jobs, syncPool, batchDone] {
        commitJobs(*jobs, syncPool);
        QMetaObject::invokeMethod(this, batchDone, Qt::QueuedConnection);
    });
}

void WebCopy::releaseTransfer(Transfer *t)
{
    t->stallTimer.stop();
    t->rateTimer.stop();
    m_active.erase(std::remove(m_active.begin(), m_active.end(), t), m_active.end());
    if (t->fetchId && m_fetch)
        m_fetch->abort(t->fetchId);
    t->fetchId = 0;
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
    m_held = false;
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
