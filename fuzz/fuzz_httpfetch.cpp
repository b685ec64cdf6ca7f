// The HTTP client's connections against a played server: the input decides, request by request,
// how the server answers (length, chunks, to the close, cut off, an error status), whether it
// closes the connection after, in pieces of which size, and which stray bytes (garbage or a
// repeated answer) follow. With listed sizes, the server may also answer a request first with
// the answer before it once more (a stray answer that comes after the request went out) or with
// a length that does not fit. Every request ends exactly once, is sent at most twice and never
// while another is under way on its connection, and no body ever reaches another request that
// succeeds; with sizes listed, a request that succeeds has a length that fits.
// With the first byte's high bit the client is also cut short, as the download does it: a
// request is abandoned while it waits for a connection or after some of its body came in, an
// answer stalls (the client then gives up on it as on a timeout), and a connection the server
// kept open is closed while the next request waits. An abandoned request ends once, as
// Aborted or as it had ended before, no body byte reaches its sink after its end, and its
// connection never carries another request.
#include "fuzz_support.h"

#include "camera/httpfetch.h"
#include "faketcpsocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

/// The input, read as the server needs decisions; zeros once it is used up.
struct Script {
    QByteArray bytes;
    qsizetype at = 0;
    uint8_t next() { return at < bytes.size() ? uint8_t(bytes[at++]) : 0; }
};

/// Each request's body is one byte repeated, different for each request; stray garbage is
/// plain ASCII, so a byte in the wrong sink shows.
char bodyByte(int request)
{
    return char(0x80 + request);
}

// Listed sizes lie far enough apart that no slack lets one request's answer fit another's.
constexpr int kListedStep = 64;
constexpr int kListedBase = 20;
constexpr int kMaxSlack = 15;

int listedLength(int request)
{
    return kListedStep * request + kListedBase;
}

struct Server {
    Script script;
    bool cuts = false;   // answers may stall, idle connections close (the high bit of byte 0)
    bool listed = false; // each request knows its size: kListedStep * request + kListedBase
    qint64 slack = 0;
    std::map<int, int> received; // request -> how often it came in
    int sockets = 0;
};

class FakeSocket final : public FakeTcpSocket
{
  public:
    FakeSocket(Server &server, QObject *parent) : FakeTcpSocket(parent), m_server(server)
    {
        ++m_server.sockets;
    }

  protected:
    void heard(const char *data, qint64 size) override
    {
        fuzz::check(!isClosed(), "a request written on a closed connection");
        m_request.append(data, size);
        for (qsizetype end; (end = m_request.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = m_request.left(end);
            m_request.remove(0, end + 4);
            fuzz::check(!m_busy, "a second request while one is under way on the connection");
            const qsizetype path = head.indexOf("GET /f/");
            fuzz::check(path == 0, "not a GET of the requested file");
            const int request = head.mid(7, head.indexOf(' ', 7) - 7).toInt();
            fuzz::check(++m_server.received[request] <= 2, "a request sent more than twice");
            m_busy = true;
            m_generation++;
            answer(request);
        }
    }

  private:
    void answer(int request)
    {
        Script &s = m_server.script;
        const uint8_t how = s.next();
        // Only with cuts: the answer stops after a part and the connection stays open; or the
        // kept connection is closed a few turns after an answer that ends by itself.
        const uint8_t cut = m_server.cuts ? s.next() : 0;
        const bool stall = cut & 0x01;
        const int idleCloseTurns = (cut & 0x02) ? 1 + (cut >> 2) % 8 : 0;
        int length = s.next() % 48;
        if (m_server.listed) // its listed size, or one that does not fit it
            length = listedLength(request) + (how & 0x80 ? kMaxSlack + 1 + length % 16 : 0);
        const QByteArray body(length, bodyByte(request));
        const bool error = how & 0x08;
        const QByteArray status = error ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
        const bool closeAfter = how & 0x10;
        const bool saysClose = how & 0x20;
        const QByteArray connection = saysClose ? "Connection: close\r\n" : "";
        QByteArray bytes;
        bool close = closeAfter;
        switch (how % 8) {
        case 0:
        case 1:
        default:
            bytes = status + connection + "Content-Length: " + QByteArray::number(length) +
                    "\r\n\r\n" + body;
            break;
        case 2: {
            bytes = status + connection + "Transfer-Encoding: chunked\r\n\r\n";
            const int chunk = 1 + s.next() % 16;
            for (int i = 0; i < length; i += chunk) {
                const int n = qMin(chunk, length - i);
                bytes += QByteArray::number(n, 16) + "\r\n" + body.mid(i, n) + "\r\n";
            }
            bytes += "0\r\n\r\n";
            break;
        }
        case 3:
            bytes = status + "Connection: close\r\n\r\n" + body;
            close = true;
            break;
        case 4: // closed without a word: a kept connection the server had dropped
            bytes.clear();
            close = true;
            break;
        case 5: { // cut off inside the answer
            const QByteArray whole =
                status + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
            bytes = whole.left(s.next() % qMax<qsizetype>(1, whole.size()));
            close = true;
            break;
        }
        }
        if (stall) {
            // A server that stops answering: the request ends only when the client gives up.
            later([this, part = bytes.left(s.next() % qMax<qsizetype>(1, bytes.size()))] {
                deliver(part);
            });
            return;
        }
        // The answer before this one once more, ahead of this one's: a stray answer that came
        // after the request went out, which only its length can tell.
        const QByteArray own = bytes;
        if (m_server.listed && (how & 0x40))
            bytes = m_lastAnswer + bytes;
        // Only an accepted answer comes again: a stray error answer fits any request (no length
        // is checked on it), so the client would take it and send its next request while the
        // server still sends the real answer, which no client can tell.
        m_lastAnswer = close || error ? QByteArray() : own;
        // Stray bytes: after the answer in the same delivery, or once the connection is idle.
        // Only after an answer that ends by itself: before a close, they would be its body.
        QByteArray stray;
        const uint8_t strayKind = close ? 0 : s.next() % 4;
        if (strayKind == 1) {
            stray = bytes; // the answer once more
        } else if (strayKind >= 2) {
            const int n = 1 + s.next() % 32;
            for (int i = 0; i < n; ++i)
                stray += char(s.next() & 0x7F);
        }
        // Where stray bytes go: read with the answer's end; in the system with it (read only
        // when the client looks or later); or only once the connection is idle.
        const uint8_t strayWhere = s.next() % 3;
        const bool strayLater = strayWhere == 2;
        const int piece = 1 + s.next() % 64;
        // With a close, the last piece may still sit unread when the close is seen; a close
        // after a whole answer may be in the system with its end.
        const bool lastWithClose = close && (s.next() & 1);
        const bool closeWithEnd = closeAfter && (s.next() & 1);
        const quint64 generation = m_generation;
        QByteArray held;
        for (qsizetype i = 0; i < bytes.size(); i += piece) {
            // With its last piece the answer is out: the next request may come.
            const bool last = i + piece >= bytes.size();
            QByteArray part = bytes.mid(i, piece);
            if (last && strayWhere == 0)
                part += stray;
            if (last && lastWithClose) {
                held = part;
                break;
            }
            const QByteArray inSystem = last && strayWhere == 1 ? stray : QByteArray();
            later([this, part, last, inSystem, closeWithEnd] {
                if (last) {
                    m_busy = false;
                    m_system += inSystem;
                    m_closeInSystem = closeWithEnd;
                }
                deliver(part);
            });
        }
        if (strayWhere == 1 && !stray.isEmpty()) {
            // They reach the client at last even where a request went out meanwhile: it could
            // have seen them before it sent one.
            later([this] { deliver(std::exchange(m_system, QByteArray())); });
        }
        if (strayLater && !stray.isEmpty()) {
            later([this, stray, generation] {
                // Only while no further request is on the way: otherwise they would be an
                // answer to that one, and the client could not know.
                if (generation == m_generation && !m_busy)
                    deliver(stray);
            });
        }
        if (close)
            later([this, held] { remoteClose(held); });
        else if (idleCloseTurns > 0)
            closeAfterTurns(idleCloseTurns, m_generation);
    }

    // Closes the connection some event-loop turns from now, unless a further request came on
    // it meanwhile (that one would be cut, which other cases play).
    void closeAfterTurns(int turns, quint64 generation)
    {
        later([this, turns, generation] {
            if (generation != m_generation || m_busy)
                return;
            if (turns > 1)
                closeAfterTurns(turns - 1, generation);
            else
                remoteClose(QByteArray());
        });
    }

    Server &m_server;
    QByteArray m_request;
    QByteArray m_lastAnswer; // the last one that ended by itself
    bool m_busy = false;
    quint64 m_generation = 0;
};

class Sink final : public HttpBodySink
{
  public:
    /// Once `bytes` of body have come, onBytes runs on the fetch thread (once).
    Sink(qsizetype bytes = -1, std::function<void()> onBytes = {})
        : m_abortAt(bytes), m_onBytes(std::move(onBytes))
    {
    }
    bool write(const char *data, qsizetype size) override
    {
        std::lock_guard lock(m_mutex);
        fuzz::check(!m_ended, "a body byte reached the sink after its request ended");
        m_bytes.append(data, size);
        if (m_abortAt >= 0 && m_bytes.size() >= m_abortAt && m_onBytes)
            std::exchange(m_onBytes, {})();
        return true;
    }
    QByteArray bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    void ended()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }

  private:
    std::mutex m_mutex;
    QByteArray m_bytes;
    qsizetype m_abortAt;
    std::function<void()> m_onBytes;
    bool m_ended = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_httpfetch";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int requests = 1 + data[0] % 6;
    const int connections = 1 + data[1] % 4;
    Server server;
    server.cuts = data[0] & 0x80;
    // With cuts, one byte per request says when the client abandons it: never, at once (while
    // it waits for a connection), or after some bytes of its body.
    std::vector<uint8_t> abandon(size_t(requests), 0);
    size_t at = 2;
    if (server.cuts)
        for (int i = 0; i < requests && at < size; ++i)
            abandon[size_t(i)] = data[at++];
    server.script.bytes = fuzz::bytes(data + at, size - at);
    server.listed = data[1] & 0x80;
    server.slack = (data[1] >> 2) % (kMaxSlack + 1);

    std::vector<std::shared_ptr<Sink>> sinks;
    std::map<quint64, int> requestOf;
    std::map<int, std::vector<HttpFetchResult>> results;
    std::map<int, quint64> idOf;
    std::vector<bool> abandoned(size_t(requests), false);
    std::vector<std::shared_ptr<HttpFetchProgress>> progress;
    {
        HttpFetch fetch;
        fetch.setMaxConnections(connections);
        fetch.setSocketFactory(
            [&server](QObject *parent) { return new FakeSocket(server, parent); });
        QEventLoop loop;
        int open = requests;
        QObject::connect(&fetch, &HttpFetch::finished, &loop,
                         [&](quint64 id, const HttpFetchResult &r) {
                             fuzz::check(requestOf.count(id) == 1, "a result for no request");
                             sinks[size_t(requestOf[id])]->ended();
                             results[requestOf[id]].push_back(r);
                             if (--open == 0)
                                 loop.quit();
                         });
        auto giveUp = [&](int i) {
            abandoned[size_t(i)] = true;
            fetch.abort(idOf[i]);
        };
        for (int i = 0; i < requests; ++i) {
            const uint8_t when = abandon[size_t(i)];
            if (when % 4 == 2) // after some of its body: the sink tells the main thread
                sinks.push_back(std::make_shared<Sink>(when >> 2, [&loop, &giveUp, i] {
                    QMetaObject::invokeMethod(
                        &loop, [&giveUp, i] { giveUp(i); }, Qt::QueuedConnection);
                }));
            else
                sinks.push_back(std::make_shared<Sink>());
            progress.push_back(std::make_shared<HttpFetchProgress>());
            HttpFetchRequest req;
            req.url = QUrl(QStringLiteral("http://127.0.0.1:9/f/%1").arg(i));
            req.sink = sinks.back();
            req.progress = progress.back();
            if (server.listed) {
                req.minBody = listedLength(i) - server.slack;
                req.maxBody = listedLength(i) + server.slack;
            }
            idOf[i] = fetch.get(std::move(req));
            requestOf[idOf[i]] = i;
            if (when % 4 == 1) // before it could be sent: it waits for a connection
                giveUp(i);
        }
        // The download's stall timeout: a request on a connection whose bytes stand still for
        // a check is given up (the played server answers within a few turns of the loop).
        QTimer stallCheck;
        std::vector<qint64> seen(size_t(requests), -1);
        if (server.cuts) {
            QObject::connect(&stallCheck, &QTimer::timeout, &loop, [&] {
                for (int i = 0; i < requests; ++i) {
                    const qint64 bytes = progress[size_t(i)]->wireBytes.load();
                    if (results.count(i) || abandoned[size_t(i)] || !progress[size_t(i)]->sent)
                        continue;
                    if (bytes == seen[size_t(i)])
                        giveUp(i);
                    seen[size_t(i)] = bytes;
                }
            });
            stallCheck.start(20);
        }
        bool hung = false;
        QTimer::singleShot(5000, &loop, [&] {
            hung = true;
            loop.quit();
        });
        loop.exec();
        fuzz::check(!hung, "a request never ended");
        // Results that would come late would show here.
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < requests; ++i) {
        fuzz::check(results[i].size() == 1, "a request ended more than once");
        const HttpFetchResult &r = results[i].front();
        fuzz::check(r.kind != HttpFetchResult::Aborted || abandoned[size_t(i)],
                    "a request nobody abandoned ended as aborted");
        const QByteArray got = sinks[size_t(i)]->bytes();
        // With stray answers after the request, a failed request's sink may hold what came
        // before the failure showed; its caller drops it.
        const bool succeeded = r.kind == HttpFetchResult::Done && r.status == 200;
        if (!server.listed || succeeded)
            fuzz::check(got.count(bodyByte(i)) == got.size(), "a body reached another request");
        if (server.listed && succeeded)
            fuzz::check(qAbs(r.bodyBytes - listedLength(i)) <= server.slack,
                        "an answer whose length does not fit was taken");
        fuzz::check(server.received[i] >= 1 || r.kind == HttpFetchResult::NetworkError ||
                        r.kind == HttpFetchResult::Aborted,
                    "an answer to a request the server never saw");
        if (r.kind == HttpFetchResult::Done) {
            fuzz::check(r.status == 200 || r.status == 404, "a status the server never sent");
            if (r.status == 200)
                fuzz::check(got.size() == r.bodyBytes, "the sink lost body bytes");
            else
                fuzz::check(got.isEmpty(), "the body of an error reached the sink");
        }
    }
    return 0;
}
