// The file transfers' own HTTP client: the response parser fed in pieces of every size, and
// the client against small scripted servers on 127.0.0.1 (kept connections, a server that
// closes a kept one, chunked and cut bodies, a head over the bound), alone and under WebCopy.
#include "camera/httpfetch.h"
#include "camera/webcopy.h"
#include "core/camurl.h"
#include "core/httpresponse.h"
#include "faketcpsocket.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>

using Error = HttpResponseParser::Error;
using State = HttpResponseParser::State;

namespace
{

// A server that answers each request with whatever its script says: the bytes to send, and
// whether to close the connection afterwards (or instead, with an empty answer).
class ScriptServer : public QTcpServer
{
  public:
    // An Answer{} with no bytes and no close leaves the client waiting with the connection open,
    // which the abort test relies on; {{}, true} closes without a single byte.
    struct Answer {
        QByteArray bytes;
        bool close = false;
    };
    // (connection number from 0, request number on that connection from 0, request head)
    using Script = std::function<Answer(int, int, const QByteArray &)>;

    // Each accepted connection gets a number, a buffer for bytes not yet answered and a count of
    // the requests it has served. The script is called once per complete request head, on the
    // thread of the server object, and its answer is written straight back.
    explicit ScriptServer(Script script) : m_script(std::move(script))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them all.
            while (QTcpSocket *s = nextPendingConnection()) {
                const int conn = connections++;
                sockets << s;
                // Buffer and counter must outlast this lambda, since the readyRead handler uses
                // them on each call. They live on the heap and are freed when the socket is
                // destroyed.
                auto *buffer = new QByteArray;
                auto *served = new int(0);
                connect(s, &QObject::destroyed, [buffer, served] {
                    delete buffer;
                    delete served;
                });
                // The socket deletes itself after a disconnect, so the entries in sockets are
                // QPointers that turn null. As deleteLater waits for the event loop, buffer and
                // served are still there while a readyRead handler that closes the socket runs to
                // its end.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s, conn, buffer, served] {
                    *buffer += s->readAll();
                    qsizetype end;
                    // A read may bring half a head or several at once. Bytes without a blank line
                    // stay in the buffer for the next read, and each complete head is cut off with
                    // its four end bytes. Request bodies are not expected: whatever follows a head
                    // is taken as the next one.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray head = buffer->left(end + 4);
                        buffer->remove(0, end + 4);
                        requests << head;
                        const Answer a = m_script(conn, (*served)++, head);
                        s->write(a.bytes);
                        if (a.close) {
                            s->flush();
                            s->disconnectFromHost();
                            // Once the script closes the connection, further requests already in
                            // the buffer get no answer and are not recorded.
                            return;
                        }
                    }
                });
            }
        });
        // No port is given, so the system picks a free one and base() asks for it afterwards. That
        // way several servers can run side by side in one test.
        listen(QHostAddress::LocalHost);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    int connections = 0;
    // Heads in order of arrival over all connections, each with its closing blank line. A request
    // the client sends again shows up as a second entry.
    QList<QByteArray> requests;
    QList<QPointer<QTcpSocket>> sockets; // by connection number

  private:
    Script m_script;
};

// Builds a 200 answer whose Content-Length fits the body. The extra header lines go directly
// before the blank line, so each must bring its own line end, as in "Connection: close\r\n";
// without it the head would run into the body.
QByteArray withLength(const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extra + "\r\n" + body;
}

// Cuts the body into chunks of piece bytes, the last one shorter, with an extension on each size
// line and a trailer after the final zero chunk. 3000 bytes in pieces of 700 give four chunks
// headed "2bc" and one headed "c8" (200 bytes). The piece must be above zero, or the loop would
// not advance.
QByteArray chunked(const QByteArray &body, int piece)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype i = 0; i < body.size(); i += piece) {
        const QByteArray part = body.mid(i, piece);
        out += QByteArray::number(part.size(), 16) + ";ext=1\r\n" + part + "\r\n";
    }
    return out + "0\r\nX-Trailer: yes\r\n\r\n";
}

// The same n gives the same letters each time, so a test can rebuild the expected body instead of
// keeping it. The i / 13 part shifts the row by one letter every 13 bytes, which makes it repeat
// after 169 bytes rather than 26. A shorter pattern is the beginning of a longer one, so two of
// them differ by length alone.
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char('a' + (i * 7 + i / 13) % 26);
    return b;
}

// Holds the fetch thread in its first write until released: whatever reaches that thread
// meanwhile waits, as behind a busy moment.
class Blocking : public HttpBodySink
{
  public:
    bool write(const char *, qsizetype) override
    {
        // exchange() lets just the first write wait; later ones see true and pass. The test polls
        // entered to know the thread is held and must call release.release(), or the thread stays
        // here.
        if (!entered.exchange(true))
            release.acquire();
        return true;
    }
    std::atomic<bool> entered{false};
    std::binary_semaphore release{0};
};

// Gathers a body in memory. The writes come from the fetch thread while the test reads on its own,
// hence the mutex around both.
class Collect : public HttpBodySink
{
  public:
    bool write(const char *data, qsizetype size) override
    {
        std::lock_guard lock(m_mutex);
        m_bytes.append(data, size);
        return true;
    }
    QByteArray bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

  private:
    std::mutex m_mutex;
    QByteArray m_bytes;
};

// A server played on fake sockets: each GET is answered at once with its path as the body
// ("/one" -> "one"); after the first answer, what the test sets is left where the client finds
// it only when it looks (stray bytes, the server's close).
struct Played {
    std::mutex lock; // the sockets live on the fetch thread
    int sockets = 0;
    QList<QByteArray> paths;
    // This and closeAfterFirst are set before the first request and take effect once, behind the
    // first answer counted over all sockets. The fresh connection that follows is therefore a
    // well-behaved one.
    QByteArray strayAfterFirst;
    bool closeAfterFirst = false;
};

class PlayedSocket final : public FakeTcpSocket
{
  public:
    // The constructor is where a connection is counted, so sockets tells how often the client
    // asked the factory for a new one.
    PlayedSocket(Played &played, QObject *parent) : FakeTcpSocket(parent), m_played(played)
    {
        const std::lock_guard hold(m_played.lock);
        ++m_played.sockets;
    }

  protected:
    // Takes what the client writes, which may come in parts, and answers each complete request
    // head through later().
    void heard(const char *data, qint64 size) override
    {
        m_request.append(data, size);
        for (qsizetype end; (end = m_request.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = m_request.left(end);
            m_request.remove(0, end + 4);
            // The second word of the request line is the path: "GET /one HTTP/1.1" gives "/one".
            const QByteArray path = head.split(' ').value(1);
            bool first = false;
            {
                // The lock covers just the bookkeeping and is let go before later(), whose
                // function takes the same mutex itself; std::mutex must not be locked twice by one
                // thread.
                const std::lock_guard hold(m_played.lock);
                m_played.paths << path;
                first = m_played.paths.size() == 1;
            }
            // Path and first are captured by value, because the loop's variables are gone when the
            // function runs later.
            later([this, path, first] {
                deliver(withLength(path.mid(1)));
                if (!first)
                    return;
                const std::lock_guard hold(m_played.lock);
                // Set after deliver(), so the stray bytes and the close stand behind the complete
                // first answer and cannot be mixed into it.
                m_system = m_played.strayAfterFirst;
                m_closeInSystem = m_played.closeAfterFirst;
            });
        }
    }

  private:
    // A reference, so the Played object must outlive the sockets; the test declares it before the
    // HttpFetch that owns them.
    Played &m_played;
    QByteArray m_request;
};

struct Parsed {
    State state;
    Error error;
    int status;
    qint64 length;
    bool keepAlive;
    QByteArray body;
    qsizetype used;
};

// Feeds the bytes in pieces of the given size (0: all at once), then the end of input if
// asked.
Parsed parse(const QByteArray &bytes, int piece, bool end)
{
    HttpResponseParser p;
    Parsed r{};
    // Kept at one or more, so that the step cannot be zero for empty input.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        const qsizetype n = qMin(step, bytes.size() - i);
        const qsizetype used = p.feed(bytes.constData() + i, n, &r.body);
        r.used += used;
        // The parser took less than it was given, so it has reached the end of the answer or
        // failed. The rest is not fed to it again.
        if (used < n)
            break;
    }
    // Only rows that stand for a closed connection tell the parser so. The others must reach their
    // state from the bytes alone.
    if (end)
        p.endOfInput();
    r.state = p.state();
    r.error = p.error();
    r.status = p.status();
    r.length = p.contentLength();
    r.keepAlive = p.keepAlive();
    return r;
}

} // namespace

class TestHttpFetch : public QObject
{
    Q_OBJECT

  private:
    // Shared by all tests of the object and removed with it, so each run must use a folder name of
    // its own.
    QTemporaryDir m_target;

    // A WebCopy queue of names under /sd/x/ of the server, into a fresh folder.
    QString queue(WebCopy &copy, const ScriptServer &server, const QStringList &names)
    {
        // The counter lives across calls, so every run gets a new folder name ("1", "2" and so
        // on). The folder itself is not made here, which lets a test check that a failed run
        // leaves none behind.
        static int runs = 0;
        const QString dir = m_target.filePath(QString::number(++runs));
        copy.Items.Clear();
        for (const QString &n : names)
            copy.Items.Add() = {server.base() + QStringLiteral("/sd/x/") + n, dir, {}};
        copy.ProxyUserID = QStringLiteral("admin");
        copy.ProxyPassword = QStringLiteral("pw");
        copy.setCameraUrl(composeCamUrl(server.base(), copy.ProxyUserID, copy.ProxyPassword));
        return dir;
    }

  private slots:
    // Each row gives raw bytes and the outcome expected. The keepAlive column is compared just for
    // rows that end in Done; for a failed row it has no effect.
    void parser_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("endOfInput");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");
        const QByteArray body = pattern(3000);
        // The enum values go into the table as int, and parser() casts the parser's own values the
        // same way to compare them.
        const int done = int(State::Done), failed = int(State::Failed);
        const int none = int(Error::None);
        QTest::newRow("length") << withLength(body) << false << done << none << 200 << body << true;
        QTest::newRow("length, bare line feeds")
            << ("HTTP/1.1 200 OK\nContent-Length: 3000\n\n" + body) << false << done << none << 200
            << body << true;
        QTest::newRow("chunked with extensions and trailers")
            << chunked(body, 700) << false << done << none << 200 << body << true;
        // The length of 5 must not cut the body: all 3000 bytes are expected from the three
        // chunks. An answer with both framings is still accepted, but its connection may not be
        // used again.
        QTest::newRow("chunked wins over a length, and ends the connection")
            << chunked(body, 1000).replace("chunked\r\n", "chunked\r\nContent-Length: 5\r\n")
            << false << done << none << 200 << body << false;
        // With neither length nor chunks the body ends where the connection does, so this row
        // needs the end of input to be Done and can never be kept alive.
        QTest::newRow("until close")
            << ("HTTP/1.1 200 OK\r\n\r\n" + body) << true << done << none << 200 << body << false;
        QTest::newRow("interim 100 skipped") << ("HTTP/1.1 100 Continue\r\n\r\n" + withLength(body))
                                             << false << done << none << 200 << body << true;
        QTest::newRow("blank lines before the status line")
            << ("\r\n\r\n" + withLength(body)) << false << done << none << 200 << body << true;
        // Done is expected at the blank line without an end of input. If the missing length were
        // read as "until close", the parser would go on waiting here.
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                         << done << none << 204 << QByteArray() << true;
        QTest::newRow("404 with its page")
            << withLength("nope").replace("200 OK", "404 Not Found") << false << done << none << 404
            << QByteArray("nope") << true;
        QTest::newRow("HTTP/1.0 closes unless asked")
            << withLength(body).replace("HTTP/1.1", "HTTP/1.0") << false << done << none << 200
            << body << false;
        QTest::newRow("HTTP/1.0 keep-alive")
            << withLength(body, "Connection: Keep-Alive\r\n").replace("HTTP/1.1", "HTTP/1.0")
            << false << done << none << 200 << body << true;
        QTest::newRow("Connection: close") << withLength(body, "Connection: close\r\n") << false
                                           << done << none << 200 << body << false;
        // Repeating the same value does no harm; the row "two lengths" has 3000 and 7, and there
        // nobody can tell which is right.
        QTest::newRow("same length twice") << withLength(body, "Content-Length: 3000\r\n") << false
                                           << done << none << 200 << body << true;
        // The head takes 41 bytes, so 1959 of the promised 3000 body bytes arrive before the end
        // of input.
        QTest::newRow("cut body") << withLength(body).left(2000) << true << failed
                                  << int(Error::Incomplete) << 200 << QByteArray() << true;
        // After 47 bytes of head and two chunks of 713 bytes with their framing, the cut falls 16
        // bytes into the data of the third chunk.
        QTest::newRow("cut chunked body") << chunked(body, 700).left(1500) << true << failed
                                          << int(Error::Incomplete) << 200 << QByteArray() << true;
        QTest::newRow("cut head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << true << failed
                                  << int(Error::Incomplete) << 0 << QByteArray() << false;
        QTest::newRow("no HTTP") << QByteArray("<html>hello</html>\r\n\r\n") << false << failed
                                 << int(Error::BadStatusLine) << 0 << QByteArray() << false;
        QTest::newRow("HTTP/2 status line")
            << QByteArray("HTTP/2 200\r\n\r\n") << false << failed << int(Error::BadStatusLine) << 0
            << QByteArray() << false;
        // The status line is good, yet status 0 is expected: in these rows a head that fails gives
        // no status at all, while the chunk errors further down come after an accepted head and
        // keep their 200.
        QTest::newRow("header without colon")
            << QByteArray("HTTP/1.1 200 OK\r\nBroken\r\n\r\n") << false << failed
            << int(Error::BadHeader) << 0 << QByteArray() << false;
        QTest::newRow("two lengths") << withLength(body, "Content-Length: 7\r\n") << false << failed
                                     << int(Error::BadLength) << 0 << QByteArray() << false;
        QTest::newRow("negative length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << failed
            << int(Error::BadLength) << 0 << QByteArray() << false;
        QTest::newRow("chunk size no number")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false
            << failed << int(Error::BadChunk) << 200 << QByteArray() << true;
        // The two data bytes are followed by "XY" where the line end belongs, so the size no
        // longer fits the data. "ab" may have been handed on before that shows.
        QTest::newRow("chunk without its line end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY") << false
            << failed << int(Error::BadChunk) << 200 << QByteArray("ab") << true;
        QTest::newRow("head over 64 KB")
            << ("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(HttpResponseParser::kMaxHead, 'x') +
                "\r\n\r\n")
            << false << failed << int(Error::HeadTooLarge) << 0 << QByteArray() << false;
        // Blank lines ahead of the status line are skipped but still count towards the bound.
        // Otherwise a server sending nothing else would keep the parser busy without end.
        QTest::newRow("endless blank lines")
            << QByteArray(HttpResponseParser::kMaxHead + 10, '\n') << false << failed
            << int(Error::HeadTooLarge) << 0 << QByteArray() << false;
    }

    // Whatever the pieces the connection delivers, the result is the same.
    void parser()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, endOfInput);
        QFETCH(int, state);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);
        // Piece 0 feeds everything in one call, 1 splits every line end and chunk size, and the
        // larger sizes put the borders in ever other places. The message names the size that
        // failed.
        for (int piece : {0, 1, 2, 3, 7, 64, 1000}) {
            const Parsed r = parse(bytes, piece, endOfInput);
            const QByteArray where = "piece " + QByteArray::number(piece);
            QVERIFY2(int(r.state) == state, where);
            QVERIFY2(int(r.error) == error, where);
            QVERIFY2(r.status == status, where);
            if (state == int(State::Done)) {
                QVERIFY2(r.body == body, where);
                QVERIFY2(r.keepAlive == keepAlive, where);
            } else {
                // Part of a body may have been handed on before the failure, and how much depends
                // on the pieces. So just the first body.size() bytes are compared, as a beginning
                // of the expected body: for "ab", an empty result, "a" and "ab" all pass.
                QVERIFY2(body.startsWith(r.body.left(body.size())), where);
            }
        }
    }

    void parserLeavesTheNextResponseAlone()
    {
        // Bytes after a complete answer are not its own.
        const QByteArray first = withLength("abc");
        const QByteArray bytes = first + withLength("next");
        HttpResponseParser p;
        QByteArray body;
        // The return value tells the caller where the next answer starts: here 41 of the 83 bytes
        // are used, and the rest is left for a parser that was reset.
        QCOMPARE(p.feed(bytes, &body), first.size());
        QCOMPARE(p.state(), State::Done);
        QCOMPARE(body, QByteArray("abc"));
        // Header names are found whatever their case; the server wrote "Content-Length".
        QCOMPARE(p.header("content-length"), QByteArray("3"));
        p.reset();
        // feed() appends to the body it is given and reset() does not know that buffer, so the
        // caller empties it.
        body.clear();
        QCOMPARE(p.feed(bytes.mid(first.size()), &body), bytes.size() - first.size());
        QCOMPARE(body, QByteArray("next"));
    }

    // Three GETs one after another share one connection; each gets its own body.
    void keptConnectionCarriesTheNextRequests()
    {
        // The body's length follows the request's number on its own connection. A new connection
        // would start again at 1000 bytes, so the body check below would notice it as well.
        ScriptServer server([](int, int n, const QByteArray &) {
            return ScriptServer::Answer{withLength(pattern(1000 + n))};
        });
        HttpFetch fetch;
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        for (int i = 0; i < 3; ++i) {
            auto sink = std::make_shared<Collect>();
            fetch.get(
                {QUrl(server.base() + QStringLiteral("/f")), {{"User-Agent", "t"}}, sink, {}});
            QVERIFY(finished.wait(10000));
            // The signal carries the request's id first and the result second. Taking the entry
            // out leaves the spy empty for the next round.
            const auto r = finished.takeFirst().at(1).value<HttpFetchResult>();
            QCOMPARE(r.kind, HttpFetchResult::Done);
            QCOMPARE(r.status, 200);
            QCOMPARE(sink->bytes(), pattern(1000 + i));
        }
        QCOMPARE(server.connections, 1);
        QCOMPARE(fetch.connectionsOpened(), 1);
        QCOMPARE(server.requests.size(), 3);
        QVERIFY(server.requests[0].startsWith("GET /f HTTP/1.1\r\nHost: 127.0.0.1:"));
        QVERIFY(server.requests[0].contains("\r\nUser-Agent: t\r\n"));
    }

    // A request sent on a kept connection that the server closes without answering goes once
    // more on a fresh connection; on a fresh one the same close is a failure.
    void closedKeptConnectionIsRetriedOnce()
    {
        // Connection 0 answers its first request and drops its second; every other connection
        // answers normally and puts its number into the body.
        ScriptServer server([](int conn, int n, const QByteArray &) {
            if (conn == 0 && n == 1)
                return ScriptServer::Answer{{}, true}; // gone before any byte of the answer
            return ScriptServer::Answer{withLength("ok" + QByteArray::number(conn))};
        });
        HttpFetch fetch;
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        auto first = std::make_shared<Collect>(), second = std::make_shared<Collect>();
        fetch.get({QUrl(server.base() + QStringLiteral("/a")), {}, first, {}});
        QVERIFY(finished.wait(10000));
        fetch.get({QUrl(server.base() + QStringLiteral("/b")), {}, second, {}});
        // wait() looks for a signal still to come, so one that has already arrived is checked for
        // first; otherwise the wait would run into its time limit.
        QVERIFY(finished.count() == 2 || finished.wait(10000));
        QCOMPARE(finished.at(1).at(1).value<HttpFetchResult>().kind, HttpFetchResult::Done);
        // "ok1" shows that the answer came from the second connection.
        QCOMPARE(second->bytes(), QByteArray("ok1"));
        QCOMPARE(server.connections, 2);
        // The requests are /a, then /b on the kept connection, then /b again on the fresh one.
        QCOMPARE(server.requests.size(), 3);

        // This server has a port of its own, so the kept connection above cannot serve it and the
        // request starts on a fresh one. A single recorded request shows that it was not sent
        // again.
        ScriptServer closing([](int, int, const QByteArray &) {
            return ScriptServer::Answer{{}, true};
        });
        fetch.get({QUrl(closing.base() + QStringLiteral("/c")), {}, {}, {}});
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(2).at(1).value<HttpFetchResult>().kind, HttpFetchResult::NetworkError);
        QCOMPARE(closing.requests.size(), 1);
    }

    // An answer nobody asked for that reaches a kept connection before the next request goes
    // out is never taken as that request's answer: the connection is closed instead.
    void strayAnswerOnAKeptConnection()
    {
        ScriptServer server([](int, int, const QByteArray &head) {
            return ScriptServer::Answer{withLength(head.mid(5, 3))}; // "/one" -> "one"
        });
        ScriptServer other([](int, int, const QByteArray &) {
            return ScriptServer::Answer{withLength(pattern(1000))};
        });
        HttpFetch fetch;
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        auto one = std::make_shared<Collect>();
        fetch.get({QUrl(server.base() + QStringLiteral("/one")), {}, one, {}});
        QVERIFY(finished.wait(10000));
        QCOMPARE(one->bytes(), QByteArray("one"));

        // The fetch thread is busy while the stray answer arrives and the next request is given.
        auto blocking = std::make_shared<Blocking>();
        // The busy request goes to another server, so it leaves the kept connection to the first
        // one idle while it holds the thread.
        fetch.get({QUrl(other.base() + QStringLiteral("/busy")), {}, blocking, {}});
        QTRY_VERIFY(blocking->entered);
        QTcpSocket *kept = server.sockets.at(0);
        QVERIFY(kept);
        kept->write(withLength("fake"));
        // Waits until the stray answer has left this side's buffer before the next request is
        // given, so that it is ahead of the request.
        QTRY_COMPARE(kept->bytesToWrite(), 0);
        auto two = std::make_shared<Collect>();
        const quint64 id = fetch.get({QUrl(server.base() + QStringLiteral("/two")), {}, two, {}});
        blocking->release.release();
        // The busy transfer finishes too, and its signal may come first, so the right one is
        // looked up by its id.
        QTRY_VERIFY(std::any_of(finished.begin(), finished.end(), [&](const QList<QVariant> &f) {
            return f.at(0).toULongLong() == id;
        }));
        QCOMPARE(two->bytes(), QByteArray("two"));
        QCOMPARE(server.connections, 2);
    }

    // An idle kept connection that holds what nobody asked for, or whose close has come but
    // was not told yet, takes no request: the next one goes on a fresh connection and gets its
    // own answer.
    void keptConnectionOutOfStepIsNotUsed_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QTest::addColumn<bool>("close");
        QTest::newRow("a stray answer") << withLength("fake") << false;
        QTest::newRow("a few stray bytes") << QByteArray("xy") << false;
        QTest::newRow("the server's close") << QByteArray() << true;
    }

    void keptConnectionOutOfStepIsNotUsed()
    {
        QFETCH(QByteArray, stray);
        QFETCH(bool, close);
        Played played;
        played.strayAfterFirst = stray;
        played.closeAfterFirst = close;
        HttpFetch fetch;
        // The factory has to be in place before the first get(), since that is what opens a
        // connection. Each socket it makes reports to the same Played.
        fetch.setSocketFactory(
            [&played](QObject *parent) { return new PlayedSocket(played, parent); });
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        auto one = std::make_shared<Collect>(), two = std::make_shared<Collect>();
        fetch.get({QUrl(QStringLiteral("http://127.0.0.1:9/one")), {}, one, {}});
        QVERIFY(finished.wait(10000));
        fetch.get({QUrl(QStringLiteral("http://127.0.0.1:9/two")), {}, two, {}});
        QVERIFY(finished.count() == 2 || finished.wait(10000));
        for (const QList<QVariant> &f : finished)
            QCOMPARE(f.at(1).value<HttpFetchResult>().kind, HttpFetchResult::Done);
        QCOMPARE(one->bytes(), QByteArray("one"));
        QCOMPARE(two->bytes(), QByteArray("two"));
        QCOMPARE(fetch.connectionsOpened(), 2);
        // The sockets write these fields on the fetch thread. The guard is released before fetch
        // is destroyed, because it was declared later.
        const std::lock_guard hold(played.lock);
        QCOMPARE(played.sockets, 2);
        QCOMPARE(played.paths, (QList<QByteArray>{"/one", "/two"})); // each asked once
    }

    // The body of an error answer is read only so far: one without end would keep the transfer
    // busy for ever above any rate floor.
    void endlessErrorBodyIsCut()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> peer;
        QTimer pour;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] {
                peer->readAll();
                // There is no length and the server never closes by itself, so the client alone
                // can bring this body to an end.
                peer->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
                pour.start(1);
            });
        });
        connect(&pour, &QTimer::timeout, this, [&] {
            // Tops up on each tick while less than 64 KB are waiting. The backlog stays under
            // 65536 + 8192 bytes even if the client stops reading.
            if (peer && peer->state() == QAbstractSocket::ConnectedState &&
                peer->bytesToWrite() < 65536)
                peer->write(QByteArray(8192, 'e'));
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        HttpFetch fetch;
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        auto sink = std::make_shared<Collect>();
        fetch.get({QUrl(base + QStringLiteral("/sd/x/a.jpg")), {}, sink, {}});
        QVERIFY(finished.wait(10000));
        const auto r = finished.at(0).at(1).value<HttpFetchResult>();
        QCOMPARE(r.kind, HttpFetchResult::Cut);
        QCOMPARE(r.status, 404);
        // At least the bound, not exactly: the count may pass it by what the last read brought.
        QVERIFY(r.bodyBytes >= HttpFetch::kMaxErrorBody);
        // The page of an error answer is counted but not handed to the sink, which would otherwise
        // store it as the file.
        QVERIFY(sink->bytes().isEmpty());
        // The server's side sees the close on its next read. Under Wine, a socket whose writes
        // wait for room is not always told of the close by itself, so it is asked.
        pour.stop();
        // The comma expression waits up to 20 ms for its effect on the socket and then yields
        // false, so the macro tries again until the peer is gone or no longer connected.
        QTRY_VERIFY(!peer || peer->state() != QAbstractSocket::ConnectedState ||
                    (peer->waitForReadyRead(20), false));

        // Under WebCopy the file fails with its status and leaves nothing.
        peer = nullptr;
        WebCopy copy;
        copy.Items.Clear();
        const QString dir = m_target.filePath(QStringLiteral("endless"));
        copy.Items.Add() = {base + QStringLiteral("/sd/x/a.jpg"), dir, {}};
        copy.ProxyUserID = QStringLiteral("admin");
        copy.ProxyPassword = QStringLiteral("pw");
        copy.setCameraUrl(composeCamUrl(base, copy.ProxyUserID, copy.ProxyPassword));
        QSignalSpy ran(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(ran.wait(20000));
        QCOMPARE(copy.results().size(), 1);
        QVERIFY(!copy.results().at(0).stored());
        QCOMPARE(copy.results().at(0).reason(), QStringLiteral("404"));
        QVERIFY(!QFileInfo::exists(dir));
    }

    void abortEndsARequestThatGetsNoAnswer()
    {
        ScriptServer silent([](int, int, const QByteArray &) { return ScriptServer::Answer{}; });
        HttpFetch fetch;
        QSignalSpy finished(&fetch, &HttpFetch::finished);
        const quint64 id = fetch.get({QUrl(silent.base() + QStringLiteral("/s")), {}, {}, {}});
        // Aborts only once the server has seen the request, so that a request in flight is tested
        // and not one still waiting to be sent.
        QTRY_COMPARE(silent.requests.size(), 1);
        fetch.abort(id);
        // An aborted request reports through finished like any other, under the id that get()
        // returned.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toULongLong(), id);
        QCOMPARE(finished.at(0).at(1).value<HttpFetchResult>().kind, HttpFetchResult::Aborted);
    }

    // Under WebCopy: what each kind of answer leaves on disk and how it is reported.
    void webCopyAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("reason");
        const QByteArray body = pattern(200000);
        QTest::newRow("chunked") << chunked(body, 30000) << false << true << QString();
        QTest::newRow("until close")
            << ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body) << true << true << QString();
        QTest::newRow("cut chunked body") << chunked(body, 30000).left(100000) << true << false
                                          << QStringLiteral("Unvollständig");
        QTest::newRow("cut body") << withLength(body).left(100000) << true << false
                                  << QStringLiteral("Unvollständig");
        // The row relies on 70000 bytes in one header being more than kMaxHead. The body behind it
        // is complete, but must not be stored.
        QTest::newRow("head over the bound")
            << ("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70000, 'x') + "\r\n\r\n" + body) << false
            << false << QStringLiteral("Verbindungsfehler: Antwortkopf zu groß");
        QTest::newRow("bad length")
            << withLength(body, "Content-Length: x\r\n") << false << false
            << QStringLiteral("Verbindungsfehler: ungültige Länge in der Antwort");
        // A redirect is not followed; it fails the file with its own status.
        QTest::newRow("redirect") << QByteArray(
                                         "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.2/\r\n"
                                         "Content-Length: 0\r\n\r\n")
                                  << false << false << QStringLiteral("301");
        // Only 200 brings the file: an empty or partial one would count as downloaded.
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false
                             << QStringLiteral("204");
        QTest::newRow("205") << QByteArray(
                                    "HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\n\r\n")
                             << false << false << QStringLiteral("205");
        QTest::newRow("206")
            << ("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/200000\r\n"
                "Content-Length: 100\r\n\r\n" +
                body.left(100))
            << false << false << QStringLiteral("206");
    }

    void webCopyAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(bool, stored);
        QFETCH(QString, reason);
        ScriptServer server([&](int, int, const QByteArray &) {
            return ScriptServer::Answer{answer, closeAfter};
        });
        WebCopy copy;
        const QString dir = queue(copy, server, {QStringLiteral("a.jpg")});
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(copy.results().size(), 1);
        const WebCopyResult r = copy.results().at(0);
        QCOMPARE(r.stored(), stored);
        QCOMPARE(r.reason(), reason);
        QFile f(dir + QStringLiteral("/a.jpg"));
        QCOMPARE(f.exists(), stored);
        if (stored) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), pattern(200000));
        } else {
            QVERIFY(!QFileInfo::exists(dir)); // the folder made for it is gone again
        }
        // Checked on the very first request: the credentials go out at once and not in reply to a
        // 401.
        QVERIFY(server.requests.at(0).contains("\r\nAuthorization: Basic "));
        QVERIFY(server.requests.at(0).contains("\r\nUser-Agent: WebCopy\r\n"));
    }

    // A whole queue goes over one connection, also when the server closes it now and then.
    void webCopyKeepsOneConnection()
    {
        // Sends each request's path back as the body, so a file that got another one's answer is
        // noticed. For "GET /sd/x/f0.jpg HTTP/1.1" the text between position 4 and the next blank
        // is "/sd/x/f0.jpg".
        ScriptServer server([](int, int n, const QByteArray &head) {
            const QByteArray name = head.mid(4, head.indexOf(' ', 4) - 4);
            // Every fifth answer says it is the connection's last.
            return ScriptServer::Answer{
                withLength(name, n % 5 == 4 ? "Connection: close\r\n" : QByteArray()), n % 5 == 4};
        });
        WebCopy copy;
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("f%1.jpg").arg(i);
        const QString dir = queue(copy, server, names);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(copy.results().size(), 12);
        for (const WebCopyResult &r : copy.results()) {
            QVERIFY2(r.stored(), qPrintable(r.reason()));
            QFile f(dir + QLatin1Char('/') + r.name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("/sd/x/") + r.name.toLatin1());
        }
        // Twelve files at five per connection make 5 + 5 + 2, so three connections. The closes are
        // announced, so no request is lost and sent again: exactly twelve arrive.
        QCOMPARE(server.connections, 3);
        QCOMPARE(server.requests.size(), 12);
    }
    // An answer whose length does not fit the size its folder page gives is another file's:
    // the item fails with the reason and leaves nothing, its connection is closed, and the next
    // item goes on a fresh one and gets its own bytes. A size of unknown precision checks
    // nothing.
    void answerOutsideTheListedSize_data()
    {
        QTest::addColumn<QString>("framing"); // length, chunked or close
        QTest::addColumn<int>("size");        // of the body sent
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<qint64>("slack");
        QTest::addColumn<QString>("reason"); // empty: stored
        const QString wrong = QStringLiteral("Größe passt nicht zur Liste: ");
        const QString k20 = QStringLiteral(" Bytes statt 19457–21503");
        QTest::newRow("exact") << "length" << 20000 << qint64(20000) << qint64(0) << QString();
        QTest::newRow("exact, one more") << "length" << 20001 << qint64(20000) << qint64(0)
                                         << wrong + QStringLiteral("20001 Bytes statt 20000");
        QTest::newRow("20K, lowest")
            << "length" << 19457 << qint64(20480) << qint64(1023) << QString();
        QTest::newRow("20K, highest")
            << "chunked" << 21503 << qint64(20480) << qint64(1023) << QString();
        QTest::newRow("20K, one below")
            << "length" << 19456 << qint64(20480) << qint64(1023) << wrong + "19456" + k20;
        QTest::newRow("20K, one above")
            << "length" << 21504 << qint64(20480) << qint64(1023) << wrong + "21504" + k20;
        // Without a length the total is unknown until the body ends, so the transfer can stop as
        // soon as 21503 is passed and the text says "mehr als". A body that is too short ends by
        // itself, and its exact size is reported.
        QTest::newRow("chunked, too long") << "chunked" << 60000 << qint64(20480) << qint64(1023)
                                           << wrong + QStringLiteral("mehr als 21503") + k20;
        QTest::newRow("chunked, too short")
            << "chunked" << 9000 << qint64(20480) << qint64(1023) << wrong + "9000" + k20;
        QTest::newRow("to the close, too short")
            << "close" << 9000 << qint64(20480) << qint64(1023) << wrong + "9000" + k20;
        QTest::newRow("to the close, too long") << "close" << 60000 << qint64(20480) << qint64(1023)
                                                << wrong + QStringLiteral("mehr als 21503") + k20;
        // 60000 bytes against a listed 20480 would fail under any slack used above; with -1 the
        // file is stored.
        QTest::newRow("precision unknown")
            << "length" << 60000 << qint64(20480) << qint64(-1) << QString();
    }

    void answerOutsideTheListedSize()
    {
        QFETCH(QString, framing);
        QFETCH(int, size);
        QFETCH(qint64, listed);
        QFETCH(qint64, slack);
        QFETCH(QString, reason);
        const QByteArray body = pattern(size);
        ScriptServer server([&](int, int, const QByteArray &head) {
            // The blank after the name makes the whole path match. Any other request, here the one
            // for b.jpg, gets 5000 bytes with a length, whatever the row is about.
            if (!head.startsWith("GET /sd/x/a.jpg "))
                return ScriptServer::Answer{withLength(pattern(5000))};
            if (framing == QLatin1String("chunked"))
                return ScriptServer::Answer{chunked(body, 4096)};
            if (framing == QLatin1String("close"))
                return ScriptServer::Answer{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
                                            true};
            return ScriptServer::Answer{withLength(body)};
        });
        WebCopy copy;
        // The row's tag makes the folder unique, so files of one row cannot be counted in another.
        const QString dir = m_target.filePath(QStringLiteral("listed-") + QTest::currentDataTag());
        copy.Items.Clear();
        copy.Items.Add() = {server.base() + QStringLiteral("/sd/x/a.jpg"), dir, {}, listed, slack};
        // The second item lists its exact size with no slack, so it would fail too if it were
        // given the remains of the first answer.
        copy.Items.Add() = {server.base() + QStringLiteral("/sd/x/b.jpg"), dir, {}, 5000, 0};
        copy.setCameraUrl(composeCamUrl(server.base(), {}, {}));
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        QVERIFY(copy.ThreadExecute());
        QVERIFY(finished.wait(20000));
        QCOMPARE(copy.results().size(), 2);
        const WebCopyResult a = copy.results().at(0);
        QCOMPARE(a.reason(), reason);
        QCOMPARE(a.stored(), reason.isEmpty());
        QCOMPARE(a.kind, reason.isEmpty() ? WebCopyResult::Stored : WebCopyResult::WrongSize);
        QFile fa(dir + QStringLiteral("/a.jpg"));
        QCOMPARE(fa.exists(), a.stored());
        if (a.stored()) {
            QVERIFY(fa.open(QIODevice::ReadOnly));
            QCOMPARE(fa.readAll(), body);
        }
        QVERIFY2(copy.results().at(1).stored(), qPrintable(copy.results().at(1).reason()));
        QFile fb(dir + QStringLiteral("/b.jpg"));
        QVERIFY(fb.open(QIODevice::ReadOnly));
        QCOMPARE(fb.readAll(), pattern(5000));
        // Hidden files are counted as well, so a partial file left under a dotted name would show
        // up.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), a.stored() ? 2 : 1);
        // A connection whose answer did not fit carries nothing more.
        const bool keptAlive = a.stored() && framing != QLatin1String("close");
        QCOMPARE(server.connections, keptAlive ? 1 : 2);
    }
};

// Supplies a main() with an event loop but no GUI, so the test needs no display. The .moc include
// below is needed because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
