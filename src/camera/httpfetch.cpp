#include "httpfetch.h"

#include "core/httpresponse.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtNetwork/qtnetworkglobal.h>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace
{

constexpr qint64 kReadBuffer = 1 << 20;

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

QString originKey(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(defaultPort(url.scheme().toLower())));
}

bool hasLineBreak(const QByteArray &b)
{
    return b.contains('\r') || b.contains('\n');
}

QByteArray requestBytes(const HttpFetchRequest &req)
{
    const QUrl &url = req.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port >= 0 && port != defaultPort(url.scheme().toLower()))
        host += ':' + QByteArray::number(port);
    QByteArray out;
    out.reserve(256);
    out += "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &h : req.headers) {
        // A line break would start a header of its own.
        if (h.first.isEmpty() || hasLineBreak(h.first) || hasLineBreak(h.second))
            continue;
        out += h.first + ": " + h.second + "\r\n";
    }
    out += "\r\n";
    return out;
}

QString parserError(HttpResponseParser::Error e)
{
    switch (e) {
    case HttpResponseParser::Error::HeadTooLarge:
        return QStringLiteral("Antwortkopf zu groß");
    case HttpResponseParser::Error::BadLength:
        return QStringLiteral("ungültige Länge in der Antwort");
    case HttpResponseParser::Error::BadChunk:
        return QStringLiteral("ungültiger Block in der Antwort");
    default:
        return QStringLiteral("keine HTTP-Antwort");
    }
}

// Whether an accepted body of bytes fits the request's bounds.
bool fitsBounds(const HttpFetchRequest &req, qint64 bytes)
{
    return (req.minBody < 0 || bytes >= req.minBody) && (req.maxBody < 0 || bytes <= req.maxBody);
}

// "20480 Bytes statt 11265–13311" (or "mehr als 13311 Bytes ..." while the body still runs).
QString lengthDetail(const HttpFetchRequest &req, qint64 bytes, bool beyond)
{
    const QString wanted = req.minBody == req.maxBody ? QString::number(req.minBody)
                           : req.maxBody < 0          ? QStringLiteral("ab %1").arg(req.minBody)
                           : req.minBody < 0
                               ? QStringLiteral("bis %1").arg(req.maxBody)
                               : QStringLiteral("%1–%2").arg(req.minBody).arg(req.maxBody);
    return (beyond ? QStringLiteral("mehr als %1 Bytes statt %2")
                   : QStringLiteral("%1 Bytes statt %2"))
        .arg(bytes)
        .arg(wanted);
}

} // namespace

/// Lives on the fetch thread and owns every connection.
class HttpFetchWorker final : public QObject
{
  public:
    explicit HttpFetchWorker(HttpFetch *owner) : m_owner(owner)
    {
        m_gather.setSingleShot(true);
        m_gather.setTimerType(Qt::PreciseTimer);
        connect(&m_gather, &QTimer::timeout, this, [this] { m_owner->postGathered(); });
    }
    ~HttpFetchWorker() override
    {
        for (auto &c : m_conns)
            dropSocket(*c);
    }

    void setMaxConnections(int n)
    {
        m_max = qMax(1, n);
        dispatch();
    }

    void start(quint64 id, HttpFetchRequest req)
    {
        m_waiting.push_back({id, std::move(req)});
        dispatch();
    }

    void abort(quint64 id)
    {
        for (auto w = m_waiting.begin(); w != m_waiting.end(); ++w) {
            if (w->first == id) {
                m_waiting.erase(w);
                HttpFetchResult r;
                r.kind = HttpFetchResult::Aborted;
                report(id, r);
                return;
            }
        }
        for (auto &c : m_conns) {
            if (c->id == id) {
                HttpFetchResult r;
                r.kind = HttpFetchResult::Aborted;
                finish(*c, r, false);
                return;
            }
        }
    }

  private:
    struct Conn;

    // Starts waiting requests while fewer than the maximum are under way.
    void dispatch()
    {
        while (!m_waiting.empty()) {
            const int busy = int(std::count_if(m_conns.begin(), m_conns.end(),
                                               [](const auto &c) { return c->busy(); }));
            if (busy >= m_max)
                return;
            auto [id, req] = std::move(m_waiting.front());
            m_waiting.pop_front();
            startNow(id, std::move(req), false);
        }
    }

    void startNow(quint64 id, HttpFetchRequest req, bool retried)
    {
        const QString key = originKey(req.url);
        Conn *c = nullptr;
        while (!retried && !c) {
            // The most recently used connections sit at the end.
            Conn *kept = nullptr;
            for (auto k = m_conns.rbegin(); k != m_conns.rend(); ++k) {
                if (!(*k)->busy() && (*k)->key == key && (*k)->ready &&
                    (*k)->socket->state() == QAbstractSocket::ConnectedState) {
                    kept = k->get();
                    break;
                }
            }
            if (!kept)
                break;
            if (outOfStep(*kept))
                close(kept); // its bytes would be taken as the next answer
            else
                c = kept;
        }
        if (c) {
            c->reused = true;
        } else {
            c = open(key, req.url);
            if (!c) {
                HttpFetchResult r;
                r.kind = HttpFetchResult::NetworkError;
                r.detail = QStringLiteral("nicht unterstütztes Protokoll");
                report(id, r);
                dispatch();
                return;
            }
        }
        c->id = id;
        c->req = std::move(req);
        c->retried = retried;
        c->gotBytes = false;
        c->parser.reset();
        if (c->ready)
            send(*c);
    }

    struct Conn {
        QTcpSocket *socket = nullptr;
        QString key;
        bool ready = false;  // connected (and encrypted, for https)
        bool reused = false; // carried an earlier answer
        bool dead = false;
        quint64 id = 0; // the request under way; 0: idle
        HttpFetchRequest req;
        HttpResponseParser parser;
        bool retried = false;
        bool gotBytes = false;
        QByteArray body;
        QByteArray answerMark; // of the answer under way
        QByteArray lastMark;   // of the last accepted answer it carried
        bool busy() const { return id != 0; }
    };

    // What tells two answers apart without their bodies: the same mark as the answer before
    // on the same connection is most likely that answer sent again. Only an answer with a
    // validator (Last-Modified, ETag) has one: without, two files of one length would look
    // alike.
    static QByteArray markOf(const HttpResponseParser &p)
    {
        if (p.header(QByteArrayLiteral("last-modified")).isEmpty() &&
            p.header(QByteArrayLiteral("etag")).isEmpty())
            return {};
        QByteArray mark = QByteArray::number(p.status()) + ' ' +
                          QByteArray::number(p.contentLength()) + (p.chunked() ? " c" : "");
        for (const QByteArray &name :
             {QByteArrayLiteral("last-modified"), QByteArrayLiteral("etag"),
              QByteArrayLiteral("content-type")})
            mark += '\n' + p.header(name);
        return mark;
    }

    Conn *open(const QString &key, const QUrl &url)
    {
        const QString scheme = url.scheme().toLower();
        auto c = std::make_unique<Conn>();
        c->key = key;
        const quint16 port = quint16(url.port(defaultPort(scheme)));
        if (scheme == QLatin1String("http")) {
            c->socket =
                m_owner->m_socketFactory ? m_owner->m_socketFactory(this) : new QTcpSocket(this);
            connect(c->socket, &QTcpSocket::connected, this, [this, p = c.get()] { onReady(p); });
            c->socket->connectToHost(url.host(), port);
        } else {
#if QT_CONFIG(ssl)
            if (scheme != QLatin1String("https") || !QSslSocket::supportsSsl())
                return nullptr;
            auto *ssl = new QSslSocket(this);
            c->socket = ssl;
            connect(ssl, &QSslSocket::encrypted, this, [this, p = c.get()] { onReady(p); });
            ssl->connectToHostEncrypted(url.host(), port);
#else
            return nullptr;
#endif
        }
        ++m_owner->m_opened;
        Conn *p = c.get();
        // Bounds what is read ahead of the file's writes (the system's buffer holds more).
        p->socket->setReadBufferSize(kReadBuffer);
        connect(p->socket, &QTcpSocket::readyRead, this, [this, p] { onReadyRead(p); });
        connect(p->socket, &QTcpSocket::disconnected, this, [this, p] { onClosed(p); });
        connect(p->socket, &QAbstractSocket::errorOccurred, this, [this, p] { onClosed(p); });
        m_conns.push_back(std::move(c));
        return p;
    }

    // Whether an idle connection holds bytes that nobody asked for (a stray answer) or has
    // been closed by the server, also where its notice has not been handled yet. Looks at what
    // the system holds without waiting; the socket's signals stay quiet meanwhile.
    static bool outOfStep(Conn &c)
    {
        const QSignalBlocker quiet(c.socket);
        if (c.socket->bytesAvailable() == 0)
            c.socket->waitForReadyRead(0);
        return c.socket->bytesAvailable() > 0 ||
               c.socket->state() != QAbstractSocket::ConnectedState;
    }

    void onReady(Conn *c)
    {
        c->ready = true;
        c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (c->busy())
            send(*c);
    }

    void send(Conn &c)
    {
        if (c.req.progress)
            c.req.progress->sent = true;
        c.socket->write(requestBytes(c.req));
        c.socket->flush();
    }

    void onReadyRead(Conn *c)
    {
        if (c->dead)
            return;
        const QByteArray data = c->socket->readAll();
        if (data.isEmpty())
            return;
        if (!c->busy()) {
            close(c); // bytes nobody asked for: this connection is out of step
            return;
        }
        consume(*c, data);
    }

    // Feeds the bytes of the connection to the request under way; may end it.
    void consume(Conn &c, const QByteArray &data)
    {
        c.gotBytes = true;
        HttpFetchProgress *progress = c.req.progress.get();
        if (progress)
            progress->wireBytes += data.size();
        const bool hadHead = c.parser.headDone();
        const qsizetype used = c.parser.feed(data, &c.body);
        if (!hadHead && c.parser.headDone() && progress) {
            progress->length = c.parser.contentLength();
            progress->status = c.parser.status();
        }
        const bool accepted = c.parser.status() == 200;
        if (accepted && !hadHead && c.parser.headDone()) {
            c.answerMark = markOf(c.parser);
            if (c.reused && !c.retried && !c.answerMark.isEmpty() && c.answerMark == c.lastMark) {
                // The very answer this connection carried last, again, ahead of this request's
                // own (a stray answer that came after the request went out): nothing of it is
                // taken, and the request goes once more on a fresh connection.
                const quint64 id = c.id;
                HttpFetchRequest req = std::move(c.req);
                c.id = 0;
                c.body.clear();
                close(&c);
                startNow(id, std::move(req), true);
                return;
            }
        }
        if (accepted) {
            // An answer that does not fit the request is another one's (a stray answer ahead
            // of this one's): it fails before a byte of it reaches the sink, and the connection
            // goes with it, since every answer after it on it is out of step.
            const qint64 length = c.parser.contentLength();
            const bool badHead = !hadHead && length >= 0 && !fitsBounds(c.req, length);
            const bool beyond = c.req.maxBody >= 0 && c.parser.bodyBytes() > c.req.maxBody;
            if (badHead || beyond) {
                c.body.clear();
                HttpFetchResult r;
                r.kind = HttpFetchResult::WrongLength;
                r.detail = lengthDetail(c.req, badHead ? length : c.req.maxBody, !badHead);
                finish(c, r, false);
                return;
            }
        }
        if (c.parser.state() == HttpResponseParser::State::Done) {
            // The connection takes the next request before this answer's last bytes go to
            // their sink: the server works on the next answer while the disk takes this one.
            // More bytes than the answer holds, or a body that is too short: this connection
            // carries no further request.
            const bool keep = c.parser.keepAlive() && used == data.size() &&
                              (!accepted || fitsBounds(c.req, c.parser.bodyBytes()));
            c.lastMark = accepted ? c.answerMark : QByteArray();
            HttpFetchResult r;
            Ended ended = detach(c, r);
            release(c, keep);
            deliver(ended, r);
            return;
        }
        if (!c.body.isEmpty()) {
            if (accepted && c.req.sink && !c.req.sink->writeBytes(c.body)) {
                c.body.clear();
                HttpFetchResult r;
                r.kind = HttpFetchResult::SinkFailed;
                finish(c, r, false);
                return;
            }
            if (progress)
                progress->bodyBytes += c.body.size();
            c.body.clear();
        }
        if (!accepted && c.parser.headDone() && c.parser.bodyBytes() >= HttpFetch::kMaxErrorBody) {
            HttpFetchResult r;
            r.kind = HttpFetchResult::Cut;
            finish(c, r, false);
        } else if (c.parser.state() == HttpResponseParser::State::Failed) {
            HttpFetchResult r;
            r.kind = HttpFetchResult::BadResponse;
            r.detail = parserError(c.parser.error());
            finish(c, r, false);
        }
    }

    void onClosed(Conn *c)
    {
        if (c->dead)
            return;
        const QString why = c->socket->errorString();
        if (c->busy() && c->socket->bytesAvailable() > 0)
            consume(*c, c->socket->readAll());
        if (c->dead)
            return; // the last bytes ended the request, and the connection with it
        if (!c->busy()) {
            close(c);
            return;
        }
        if (c->reused && !c->gotBytes && !c->retried) {
            // The server had closed the kept connection before it saw this request; a GET
            // may go once more, on a fresh connection.
            const quint64 id = c->id;
            HttpFetchRequest req = std::move(c->req);
            c->id = 0;
            close(c);
            startNow(id, std::move(req), true);
            return;
        }
        const bool hadHead = c->parser.headDone();
        c->parser.endOfInput();
        HttpFetchResult r;
        if (c->parser.state() == HttpResponseParser::State::Done) {
            r.kind = HttpFetchResult::Done;
        } else if (hadHead) {
            r.kind = HttpFetchResult::Incomplete;
        } else {
            r.kind = HttpFetchResult::NetworkError;
            r.detail = why;
        }
        finish(*c, r, false);
    }

    // The request that c carried, taken off it.
    struct Ended {
        quint64 id = 0;
        HttpFetchRequest req;
        QByteArray body; // body bytes not yet given to the sink
    };

    // Takes the request off c and fills in what the parser knows of its answer.
    Ended detach(Conn &c, HttpFetchResult &r)
    {
        r.status = c.parser.status();
        r.length = c.parser.contentLength();
        r.bodyBytes = c.parser.bodyBytes();
        Ended e{c.id, std::move(c.req), std::move(c.body)};
        c.id = 0;
        c.req = HttpFetchRequest();
        c.body.clear();
        return e;
    }

    // Gives an ended request's last body bytes to its sink, tells the sink of a complete
    // accepted body, and reports the request.
    void deliver(Ended &ended, HttpFetchResult &r)
    {
        const bool accepted = r.status == 200;
        if (accepted && r.kind == HttpFetchResult::Done && !fitsBounds(ended.req, r.bodyBytes)) {
            // Too short (the bounds stopped a longer one on its way): not this request's.
            r.kind = HttpFetchResult::WrongLength;
            r.detail = lengthDetail(ended.req, r.bodyBytes, false);
            ended.body.clear();
        }
        if (!ended.body.isEmpty()) {
            if (accepted && ended.req.sink && !ended.req.sink->writeBytes(ended.body))
                r.kind = HttpFetchResult::SinkFailed;
            if (ended.req.progress)
                ended.req.progress->bodyBytes += ended.body.size();
        }
        if (accepted && ended.req.sink && r.kind == HttpFetchResult::Done)
            ended.req.sink->end();
        ended.req = HttpFetchRequest(); // the sink is the caller's again
        report(ended.id, r);
    }

    // Reports the request of c and keeps c for the next one or closes it.
    void finish(Conn &c, HttpFetchResult r, bool keep)
    {
        Ended ended = detach(c, r);
        deliver(ended, r);
        release(c, keep);
    }

    // Keeps the idle connection c for the next request or closes it, then starts what waits.
    void release(Conn &c, bool keep)
    {
        if (!keep) {
            close(&c);
            dispatch();
            return;
        }
        // The connection moves to the end: the newest idle one is taken first.
        auto it = std::find_if(m_conns.begin(), m_conns.end(),
                               [&c](const auto &k) { return k.get() == &c; });
        std::rotate(it, it + 1, m_conns.end());
        int idle = 0;
        for (auto k = m_conns.rbegin(); k != m_conns.rend(); ++k) {
            if (!(*k)->busy() && ++idle > HttpFetch::kMaxIdle) {
                close(k->get());
                break;
            }
        }
        dispatch();
    }

    void report(quint64 id, const HttpFetchResult &r)
    {
        if (m_owner->post(id, r) && !m_gather.isActive())
            m_gather.start(HttpFetch::kGatherMs);
    }

    void dropSocket(Conn &c)
    {
        c.dead = true;
        if (!c.socket)
            return;
        c.socket->disconnect(this);
        c.socket->abort();
        c.socket->deleteLater();
        c.socket = nullptr;
    }

    void close(Conn *c)
    {
        dropSocket(*c);
        auto it = std::find_if(m_conns.begin(), m_conns.end(),
                               [c](const auto &k) { return k.get() == c; });
        if (it != m_conns.end()) {
            // Freed later: a handler of this connection may still be running.
            m_closed.push_back(std::move(*it));
            m_conns.erase(it);
        }
        QMetaObject::invokeMethod(
            this, [this] { m_closed.clear(); }, Qt::QueuedConnection);
    }

    HttpFetch *m_owner;
    QTimer m_gather{this}; // hands over the results that ended soon after the last hand-over
    int m_max = HttpFetch::kMaxIdle;
    std::deque<std::pair<quint64, HttpFetchRequest>> m_waiting;
    std::vector<std::unique_ptr<Conn>> m_conns; // oldest first
    std::vector<std::unique_ptr<Conn>> m_closed;
};

HttpFetch::HttpFetch(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<HttpFetchResult>();
}

HttpFetch::~HttpFetch()
{
    if (!m_thread)
        return;
    HttpFetchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool HttpFetch::post(quint64 id, const HttpFetchResult &result)
{
    std::lock_guard lock(m_doneMutex);
    m_done.emplace_back(id, result);
    if (m_deliveryPosted)
        return false;
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (m_lastPostNs >= 0 && now - m_lastPostNs < qint64(kGatherMs) * 1000000)
        return true; // the gather timer hands it over with the ones that follow
    m_lastPostNs = now;
    m_deliveryPosted = true;
    // Dropped unreported when this object is gone by then.
    QMetaObject::invokeMethod(this, &HttpFetch::deliver, Qt::QueuedConnection);
    return false;
}

void HttpFetch::postGathered()
{
    std::lock_guard lock(m_doneMutex);
    if (m_deliveryPosted || m_done.empty())
        return;
    m_lastPostNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &HttpFetch::deliver, Qt::QueuedConnection);
}

void HttpFetch::deliver()
{
    std::vector<std::pair<quint64, HttpFetchResult>> done;
    {
        std::lock_guard lock(m_doneMutex);
        done.swap(m_done);
        m_deliveryPosted = false;
    }
    const QPointer<HttpFetch> self(this); // a handler may end its owner
    for (const auto &[id, result] : done) {
        if (!self)
            return;
        emit finished(id, result);
    }
}

void HttpFetch::ensureThread()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("HttpFetch"));
    m_worker = new HttpFetchWorker(this);
    m_worker->setMaxConnections(m_maxConnections);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

quint64 HttpFetch::get(HttpFetchRequest request)
{
    ensureThread();
    const quint64 id = m_nextId++;
    std::lock_guard lock(m_newMutex);
    m_new.emplace_back(id, std::move(request));
    if (m_newPosted)
        return id; // goes with the hand-over already on its way
    m_newPosted = true;
    HttpFetchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker] {
            std::vector<std::pair<quint64, HttpFetchRequest>> requests;
            {
                std::lock_guard lock(m_newMutex);
                requests.swap(m_new);
                m_newPosted = false;
            }
            for (auto &[id, r] : requests)
                worker->start(id, std::move(r));
        },
        Qt::QueuedConnection);
    return id;
}

void HttpFetch::setMaxConnections(int n)
{
    m_maxConnections = qMax(1, n);
    if (!m_worker)
        return;
    HttpFetchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, n] { worker->setMaxConnections(n); }, Qt::QueuedConnection);
}

void HttpFetch::abort(quint64 id)
{
    if (!m_worker)
        return;
    HttpFetchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->abort(id); }, Qt::QueuedConnection);
}
