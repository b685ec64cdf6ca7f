/*
 * Listens on a loopback port and plays back answers that the caller has stored by path. Each
 * connection's bytes are gathered until a request's header is complete; the request is then
 * recorded, its path looked up, and the answer written whole, byte by byte, without end or not at
 * all. The free functions build common answers to pass to route(). Everything runs from socket and
 * timer signals, so the thread that owns the server must keep its event loop turning while a
 * client waits.
 */
#pragma once
// A small local HTTP server with canned answers, for the page loader and the view on it.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace pageserver
{

/// Answers GET requests from a table of paths and records what it was asked.
class CannedServer final : public QObject
{
  public:
    // onRead() fills the first four fields by position for its 404 answer, so their order matters.
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool stall = false;     // never answer
        bool withLength = true; // send Content-Length
        bool endless = false;   // after the body, filler without end
        int trickleMs = 0;      // send the body one byte per interval
        qint64 announced = -1;  // Content-Length to send instead of the body's own
    };
    struct Request {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    CannedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Taken from m_server, the socket now lives as long as this object, so its pointer
                // stays a unique key in m_buffers even after a disconnect.
                s->setParent(this);
                connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
        // Port 0 lets the system pick a free port; port() reports which.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    void route(const QByteArray &path, const Answer &answer) { m_routes[path] = answer; }
    QList<Request> requests;
    // Counted when handed to the socket, not when the client receives it; header bytes are left
    // out.
    qint64 bodyBytesSent = 0; // over all answers
    int disconnects = 0;

  private:
    void onRead(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        // A request may arrive in pieces: until the blank line is there, the bytes wait in
        // m_buffers for the next readyRead.
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Request req;
        req.path = lines.value(0).split(' ').value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                req.headers[line.left(colon).toLower()] = line.mid(colon + 1).trimmed();
        }
        // Recorded before the lookup, so stalled and unknown paths are listed too.
        requests << req;
        buf.clear();
        const Answer a = m_routes.value(req.path, Answer{404, "<html>not found</html>", {}, false});
        if (a.stall)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
        // An announced length of 0 or more replaces the real one: 100 with a 10-byte body leaves
        // the client 90 bytes short at the close.
        if (a.withLength && !a.endless)
            out += "Content-Length: " +
                   QByteArray::number(a.announced >= 0 ? a.announced : a.body.size()) + "\r\n";
        out += "Connection: close\r\n";
        bool typed = false;
        for (const auto &[name, value] : a.headers) {
            out += name + ": " + value + "\r\n";
            typed = typed || name.toLower() == "content-type";
        }
        if (!typed)
            out += "Content-Type: text/html\r\n";
        out += "\r\n";
        if (a.trickleMs > 0) {
            s->write(out);
            trickle(s, a.body, a.trickleMs);
            return;
        }
        s->write(out + a.body);
        bodyBytesSent += a.body.size();
        if (a.endless) {
            // Keeps some data queued until the client goes away.
            auto more = [this, s] {
                // Tops the queue up to 64 KiB, four chunks from empty; bytesWritten calls this
                // again as the queue drains.
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 65536) {
                    s->write(QByteArray(16384, 'x'));
                    bodyBytesSent += 16384;
                }
            };
            connect(s, &QTcpSocket::bytesWritten, this, more);
            more();
            return;
        }
        // Queued bytes are still sent before the connection closes.
        s->disconnectFromHost();
    }

    void trickle(QTcpSocket *s, const QByteArray &body, int intervalMs)
    {
        // The socket owns the timer, so the two go together. With 3 bytes at 50 ms, the bytes
        // leave at about 50, 100 and 150 ms and the close follows at 200.
        auto *timer = new QTimer(s);
        connect(timer, &QTimer::timeout, this,
                [this, s, body, timer, next = qsizetype(0)]() mutable {
                    if (s->state() != QAbstractSocket::ConnectedState) {
                        timer->stop();
                        return;
                    }
                    if (next < body.size()) {
                        s->write(body.mid(next++, 1));
                        ++bodyBytesSent;
                        return;
                    }
                    timer->stop();
                    s->disconnectFromHost();
                });
        timer->start(intervalMs);
    }

    QTcpServer m_server;
    QMap<QByteArray, Answer> m_routes;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

inline CannedServer::Answer page(const QByteArray &body, int status = 200)
{
    CannedServer::Answer a;
    a.status = status;
    a.body = body;
    return a;
}

inline CannedServer::Answer redirect(const QByteArray &location, int status = 302)
{
    CannedServer::Answer a = page("moved", status);
    a.headers << qMakePair(QByteArray("Location"), location);
    return a;
}

// The page of an error answer with status, as a camera's login refusal gives it.
inline QByteArray deniedPage(int status)
{
    return "<html><body>" + QByteArray::number(status) + " Denied</body></html>";
}

inline CannedServer::Answer denied(int status, const QByteArray &contentType)
{
    // The content type given here keeps onRead() from adding its text/html default.
    CannedServer::Answer a = page(deniedPage(status), status);
    a.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"cam\""))
              << qMakePair(QByteArray("Content-Type"), contentType);
    return a;
}

// An address on 127.0.0.1 where nothing listens: a port that was free a moment ago.
inline QString closedBase()
{
    // The probe stops listening when it goes out of scope on return, after its port has been read.
    // An empty string means that no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return {};
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

inline const QByteArray kBasicUP = "Basic " + QByteArray("u:secret").toBase64();

} // namespace pageserver
