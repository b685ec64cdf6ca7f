#include "webcopy.h"

#include "core/camurl.h"
#include "core/downloadplan.h"
#include "httpfetch.h"
#include "platform/pendingfile.h"
#include "platform/writeback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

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

void RunSizes::add(qint64 expectedBytes)
{
    m_items.push_back({expectedBytes < 0 ? -1 : expectedBytes, -1, 0, false});
}

void RunSizes::setAnnounced(int idx, qint64 bytes)
{
    if (idx >= 0 && idx < count() && bytes >= 0)
        m_items[size_t(idx)].announced = bytes;
}

void RunSizes::setReceived(int idx, qint64 bytes)
{
    if (idx >= 0 && idx < count())
        m_items[size_t(idx)].received = bytes;
}

void RunSizes::setEnded(int idx, qint64 bytes)
{
    if (idx < 0 || idx >= count())
        return;
    m_items[size_t(idx)].received = bytes;
    m_items[size_t(idx)].ended = true;
}

qint64 RunSizes::itemBytes(int idx) const
{
    if (idx < 0 || idx >= count())
        return -1;
    const Item &item = m_items[size_t(idx)];
    return item.announced >= 0 ? item.announced : item.expected;
}

qint64 RunSizes::totalBytes() const
{
    // The sizes known: announced or listed, or what an item without either brought in all.
    qint64 known = 0;
    qint64 knownCount = 0;
    for (const Item &item : m_items) {
        const qint64 size = item.announced >= 0               ? item.announced
                            : item.expected >= 0              ? item.expected
                            : item.ended && item.received > 0 ? item.received
                                                              : -1;
        if (size >= 0) {
            known += size;
            ++knownCount;
        }
    }
    qint64 total = 0;
    for (const Item &item : m_items) {
        if (item.ended) {
            total += item.received;
            continue;
        }
        qint64 size = item.announced >= 0 ? item.announced : item.expected;
        if (size < 0) {
            if (!knownCount)
                return -1;
            size = known / knownCount;
        }
        total += qMax(size, item.received);
    }
    return total;
}

qint64 secondsToGo(qint64 bytesLeft, double bytesPerSecond)
{
    if (bytesPerSecond <= 0.0)
        return -1;
    return qint64(std::ceil(double(qMax<qint64>(0, bytesLeft)) / bytesPerSecond));
}

void RunRate::add(qint64 atMs, qint64 bytes, bool busy)
{
    if (m_lastMs >= 0 && m_busy && atMs > m_lastMs)
        m_busyMs += atMs - m_lastMs;
    m_lastMs = qMax(m_lastMs, atMs);
    m_busy = busy;
    m_bytes = bytes;
}

double RunRate::bytesPerSecond() const
{
    return m_busyMs > 0 ? double(m_bytes) * 1000.0 / double(m_busyMs) : 0.0;
}

namespace
{

std::string nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString errorText(int code)
{
    return QString::fromLocal8Bit(platform::PendingFile::errorText(code));
}

} // namespace

/// Writes the bodies of the transfers into their files on a thread of its own, in the order
/// they arrive, so that the fetch thread goes on reading from the network while the disk takes
/// the bytes. At most kMaxQueued bytes wait; beyond that the fetch thread waits for the disk.
class WebCopy::BodyWriter final
{
  public:
    static constexpr qint64 kMaxQueued = 4 << 20;

    BodyWriter() : m_thread([this] { run(); }) {}
    ~BodyWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_tasks.clear(); // files that never end are dropped by their owners
            m_queued = 0;
        }
        m_wake.notify_all();
        m_room.notify_all();
        m_thread.join();
    }

    /// Runs task on the writer thread after every earlier one; bytes counts against the bound.
    void push(std::function<void()> task, qint64 bytes)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock,
                    [&] { return m_stop || m_queued == 0 || m_queued + bytes <= kMaxQueued; });
        if (m_stop)
            return;
        m_tasks.push_back({std::move(task), bytes});
        m_queued += bytes;
        lock.unlock();
        m_wake.notify_one();
    }

  private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop)
                return;
            auto [task, bytes] = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // its sink may go with it, outside the lock
            lock.lock();
            m_queued -= bytes;
            m_room.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::deque<std::pair<std::function<void()>, qint64>> m_tasks;
    qint64 m_queued = 0;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the rest is there
};

namespace
{

/// Takes an accepted answer for the item's temporary file: the fetch thread hands the bytes
/// over, the writer thread writes them. The folder and the file are made with the first byte,
/// so that a refused run leaves no empty day folder behind.
class FileSink final : public HttpBodySink, public std::enable_shared_from_this<FileSink>
{
  public:
    FileSink(const QString &dir, const QString &name, WebCopy::BodyWriter *writer)
        : m_dir(dir), m_name(name), m_file(std::make_unique<platform::PendingFile>()),
          m_writer(writer)
    {
    }

    bool write(const char *data, qsizetype size) override
    {
        return writeBytes(QByteArray(data, size));
    }

    // On the fetch thread.
    bool writeBytes(const QByteArray &bytes) override
    {
        if (m_failed)
            return false; // the writer found an error; it says which
        m_received += bytes.size();
        m_writer->push([self = shared_from_this(), bytes] { self->writeNow(bytes); }, bytes.size());
        return true;
    }

    // On the fetch thread: the answer is complete.
    void end() override
    {
        m_writer->push([self = shared_from_this()] { self->endNow(); }, 0);
    }

    /// True when every byte of the ended answer is written already; else then runs on the
    /// writer thread once they are (not after discard()).
    bool whenWritten(std::function<void()> then)
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended)
            m_whenWritten = std::move(then);
        return m_ended;
    }
    /// A byte could not be written (error() says why), or the file was dropped.
    bool failed() const { return m_failed; }

    /// Opens the temporary file ahead of the answer when the folder exists already; a
    /// temporary file has no name that anybody sees, so nothing shows until the answer is in.
    /// Making a file can take longer than a small file's transfer.
    void prepare()
    {
        std::lock_guard lock(m_mutex);
        if (m_file && !m_file->isOpen() && QFileInfo(m_dir).isDir())
            openLocked();
    }

    /// Makes the missing folder levels and opens the temporary file.
    bool open()
    {
        std::lock_guard lock(m_mutex);
        return m_file && (m_file->isOpen() || openLocked());
    }

    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_file && m_file->isOpen();
    }
    /// Bytes handed over by the fetch thread.
    qint64 received() const { return m_received; }
    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    QStringList createdDirs() const
    {
        std::lock_guard lock(m_mutex);
        return m_createdDirs;
    }
    platform::PendingFile *takeFile()
    {
        std::lock_guard lock(m_mutex);
        return m_file.release();
    }
    /// Nothing of an unfinished file stays behind; bytes still on their way are dropped.
    void discard()
    {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_whenWritten = nullptr;
        m_file.reset(); // an unpublished file leaves nothing behind
    }
    ~FileSink() override { discard(); }

  private:
    // On the writer thread.
    void writeNow(const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        if (m_failed || !m_file || (!m_file->isOpen() && !openLocked())) {
            m_failed = true;
            return;
        }
        if (const int error = m_file->write(bytes.constData(), std::size_t(bytes.size()))) {
            m_error = errorText(error);
            m_failed = true;
            return;
        }
        m_written += bytes.size();
        if (m_written - m_writeBackFrom >= WebCopy::kWriteBackChunk) {
            // The disk works on this part while the rest arrives; the flush before the file
            // gets its name then has little left to do.
            platform::startWriteBack(m_file->descriptor(), m_writeBackFrom,
                                     m_written - m_writeBackFrom);
            m_writeBackFrom = m_written;
        }
    }

    // On the writer thread, after the answer's last bytes.
    void endNow()
    {
        std::function<void()> then;
        {
            std::lock_guard lock(m_mutex);
            if (m_file && m_file->isOpen() && !m_failed) {
                // The disk starts on the rest now; the flush of the group commit then mostly
                // waits for it.
                platform::startWriteBack(m_file->descriptor(), m_writeBackFrom,
                                         m_written - m_writeBackFrom);
                m_writeBackFrom = m_written;
            }
            m_ended = true;
            then = std::move(m_whenWritten);
            m_whenWritten = nullptr;
        }
        if (then)
            then();
    }

    bool openLocked()
    {
        if (!QFileInfo(m_dir).isDir()) {
            // The levels made here are removed again at the end of the run if they stay empty.
            QStringList missing;
            QString path = QDir::cleanPath(QDir(m_dir).absolutePath());
            while (!QFileInfo::exists(path)) {
                missing << path;
                const QString parent = QFileInfo(path).absolutePath();
                if (parent == path)
                    break;
                path = parent;
            }
            if (!QDir().mkpath(m_dir)) {
                m_error = QStringLiteral("Ordner %1 kann nicht angelegt werden")
                              .arg(QDir::toNativeSeparators(m_dir));
                return false;
            }
            m_createdDirs += missing;
        }
        if (const int error = m_file->open(nativePath(m_dir), nativePath(m_name))) {
            m_error = errorText(error);
            return false;
        }
        return true;
    }

    // The fetch thread hands bytes over, the writer writes, a helper may open ahead, and
    // this object's owner looks at the outcome.
    mutable std::mutex m_mutex;
    QString m_dir;
    QString m_name;
    std::unique_ptr<platform::PendingFile> m_file;
    WebCopy::BodyWriter *m_writer;
    std::atomic<bool> m_failed{false}; // nothing more is written
    std::atomic<qint64> m_received{0};
    qint64 m_written = 0;
    qint64 m_writeBackFrom = 0; // first byte whose write-back has not been started
    bool m_ended = false;       // the ended answer's bytes are all written (or dropped)
    std::function<void()> m_whenWritten;
    QString m_error;
    QStringList m_createdDirs;
};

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
    while (!m_cancelled && m_next < m_queue.size() && fetching() < kLookahead * m_runConnections) {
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
    if (!isCameraFileUrl(url, m_camera))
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
    if (!ProxyUserID.isEmpty() && !ProxyPassword.isEmpty() && isCameraFileUrl(url, m_camera))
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
        m_openPool.start([dir] { platform::PendingFile::removeLeftovers(nativePath(dir)); });
    }
    std::shared_ptr<FileSink> sink = t->sink;
    m_openPool.start([sink] { sink->prepare(); });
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

namespace
{

struct CommitJob {
    int idx;
    platform::PendingFile *file;
    int syncError = 0;
    bool stored = false;
    QString error;
};

// Flushes every file of the batch side by side, then gives the durable ones their names in
// queue order. Runs on a thread of its own; a name appears only once its bytes are on disk.
void commitJobs(std::vector<CommitJob> &jobs, QThreadPool *syncPool)
{
    QtConcurrent::blockingMap(syncPool, jobs,
                              [](CommitJob &job) { job.syncError = job.file->syncData(); });
    for (CommitJob &job : jobs) {
        if (job.syncError) {
            job.error = errorText(job.syncError);
            job.file->discard();
        } else if (const int error = job.file->publish()) {
            job.error = errorText(error);
        } else {
            job.stored = true;
        }
    }
}

} // namespace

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
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, jobs] {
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
        watcher->deleteLater();
        m_committing = false;
        commitBatch();
        reportOutcomes();
    });
    QThreadPool *syncPool = &m_syncPool;
    watcher->setFuture(
        QtConcurrent::run(&m_batchPool, [jobs, syncPool] { commitJobs(*jobs, syncPool); }));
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
