#pragma once
// GET requests on a thread of their own, over connections kept alive between them.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTcpSocket;
class QThread;
class HttpFetchWorker;

/// Where the body of an accepted answer (status 200) goes; called on the fetch thread, never
/// again once the request's result has been reported.
class HttpBodySink
{
  public:
    virtual ~HttpBodySink() = default;
    /// false stops the transfer (the sink knows why).
    virtual bool write(const char *data, qsizetype size) = 0;
    /// The same for bytes the sink may keep without a copy.
    virtual bool writeBytes(const QByteArray &bytes)
    {
        return write(bytes.constData(), bytes.size());
    }
    /// The whole body of an accepted answer has been written; called before its result is
    /// reported.
    virtual void end() {}
};

/// Counters of one request that the fetch thread keeps up to date; any thread may read them.
struct HttpFetchProgress {
    std::atomic<qint64> wireBytes{0}; // bytes of the connection for this request, head included
    std::atomic<qint64> bodyBytes{0}; // bytes of the body, whatever the status
    std::atomic<qint64> length{-1};   // the announced length, once the head is in
    std::atomic<int> status{0};       // once the head is in
    std::atomic<bool> sent{false};    // the request is on a connection (not waiting for one)
};

struct HttpFetchRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // sent as given, after Host
    std::shared_ptr<HttpBodySink> sink;           // may be null: the body is read and dropped
    std::shared_ptr<HttpFetchProgress> progress;  // may be null
    /// The body length an accepted answer (200) must have, both ends included; -1: no bound.
    /// An answer outside ends as WrongLength, as soon as its Content-Length or its body shows
    /// it, before a byte beyond the bound reaches the sink; its connection is closed.
    qint64 minBody = -1;
    qint64 maxBody = -1;
};

/// How one request ended.
struct HttpFetchResult {
    enum Kind {
        Done,         // a whole answer arrived (any status)
        Aborted,      // abort() was called
        NetworkError, // no connection, or it broke off before the answer's head was in
        BadResponse,  // the bytes were no HTTP answer, or its head was too large
        Incomplete,   // the connection ended inside the body
        SinkFailed,   // the sink refused a write
        Cut,          // an answer other than 200 whose body ran past kMaxErrorBody
        WrongLength,  // an accepted answer whose length lies outside minBody..maxBody
    };
    Kind kind = Done;
    int status = 0;
    qint64 length = -1;
    qint64 bodyBytes = 0;
    QString detail; // for network errors, bad answers and wrong lengths
};
Q_DECLARE_METATYPE(HttpFetchResult)

/// Fetches by GET on a worker thread. Each request has a connection of its own while it runs;
/// a connection whose answer was complete and that the server keeps open carries the next
/// request to the same origin (one request at a time on it: no pipelining). A kept connection
/// that has bytes nobody asked for is out of step and is closed, never used again; so is one whose
/// answer's length did not fit its request (a stray answer that came after the request went out
/// shows only so). A request sent on such a kept connection that the server had closed meanwhile
/// is sent once more on a fresh one.
/// The worker reads whatever the socket holds at once and wakes this object's thread only to report
/// a result.
class HttpFetch final : public QObject
{
    Q_OBJECT
  public:
    /// Results that end within this many milliseconds of the last hand-over wait for the next
    /// one, so that the owner's thread is woken once for the files of a few milliseconds
    /// rather than once per file.
    static constexpr int kGatherMs = 1;
    /// Kept connections waiting for a request, at most; older ones are closed.
    static constexpr int kMaxIdle = 4;
    /// Bytes of the body of an answer other than 200 that are read, at most: such a body is
    /// dropped, and one without end would be read for ever. The connection is closed then.
    static constexpr qint64 kMaxErrorBody = 64 * 1024;

    /// Requests under way at once, at most; the others wait, in order, for one to end, so
    /// that the next one goes out the moment a connection is free.
    void setMaxConnections(int n);

    explicit HttpFetch(QObject *parent = nullptr);
    /// Ends the thread; requests still running end without a report.
    ~HttpFetch() override;

    /// Starts a request (http, or https where the build supports it) and returns its id;
    /// finished() tells how it ended.
    quint64 get(HttpFetchRequest request);
    /// Ends a request; it reports Aborted unless it had ended already. Its connection is closed.
    void abort(quint64 id);

    /// Makes the socket of each new http connection, on the fetch thread, with the given parent;
    /// without one, a QTcpSocket. For tests that play the server; set before the first get().
    using SocketFactory = std::function<QTcpSocket *(QObject *parent)>;
    void setSocketFactory(SocketFactory factory) { m_socketFactory = std::move(factory); }

    /// Connections opened so far (for tests and benchmarks).
    int connectionsOpened() const { return m_opened.load(); }

  signals:
    void finished(quint64 id, const HttpFetchResult &result);

  private:
    void ensureThread();
    /// From the fetch thread: one wake-up carries every result that ended meanwhile; true
    /// when the hand-over waits for the worker's gather timer (kGatherMs after the last one).
    bool post(quint64 id, const HttpFetchResult &result);
    /// From the fetch thread, when the gather timer is due: hands over what waits.
    void postGathered();
    void deliver();

    QThread *m_thread = nullptr;
    HttpFetchWorker *m_worker = nullptr;
    quint64 m_nextId = 1;
    int m_maxConnections = kMaxIdle;
    std::atomic<int> m_opened{0};
    SocketFactory m_socketFactory;
    std::mutex m_newMutex; // guards the two below: requests on their way to the worker, in order
    std::vector<std::pair<quint64, HttpFetchRequest>> m_new;
    bool m_newPosted = false;
    std::mutex m_doneMutex; // guards the two below
    std::vector<std::pair<quint64, HttpFetchResult>> m_done;
    bool m_deliveryPosted = false;
    qint64 m_lastPostNs = -1; // on the fetch thread's steady clock
    friend class HttpFetchWorker;
};
