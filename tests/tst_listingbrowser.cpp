// The listing browser against a small local HTTP server with canned answers.
#include "camera/pageloader.h"
#include "widgets/listingbrowser.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace
{

/// Answers GET requests from a table of paths and records what it was asked.
class CannedServer final : public QObject
{
  public:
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
                s->setParent(this);
                connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    void route(const QByteArray &path, const Answer &answer) { m_routes[path] = answer; }
    QList<Request> requests;
    qint64 bodyBytesSent = 0; // over all answers
    int disconnects = 0;

  private:
    void onRead(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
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
        requests << req;
        buf.clear();
        const Answer a = m_routes.value(req.path, Answer{404, "<html>not found</html>", {}, false});
        if (a.stall)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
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
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 65536) {
                    s->write(QByteArray(16384, 'x'));
                    bodyBytesSent += 16384;
                }
            };
            connect(s, &QTcpSocket::bytesWritten, this, more);
            more();
            return;
        }
        s->disconnectFromHost();
    }

    void trickle(QTcpSocket *s, const QByteArray &body, int intervalMs)
    {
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

CannedServer::Answer page(const QByteArray &body, int status = 200)
{
    CannedServer::Answer a;
    a.status = status;
    a.body = body;
    return a;
}

CannedServer::Answer redirect(const QByteArray &location, int status = 302)
{
    CannedServer::Answer a = page("moved", status);
    a.headers << qMakePair(QByteArray("Location"), location);
    return a;
}

const QByteArray kBasicUP = "Basic " + QByteArray("u:secret").toBase64();

} // namespace

class TestListingBrowser final : public QObject
{
    Q_OBJECT
  private slots:
    void loadSendsBasicAuthAndReportsInOrder();
    void credentialsArePercentDecoded();
    void sourceIsOneCharacterPerByte();
    void errorStatusPageIsTheDocument_data();
    void errorStatusPageIsTheDocument();
    void boundedLoads_data();
    void boundedLoads();
    void limitsHoldAcrossRedirects();
    void redirects_data();
    void redirects();
    void redirectsAreBounded();
    void goBackReloadsThePreviousPage();
    void goBackWithoutEarlierPage();
    void linkClicks_data();
    void linkClicks();
    void unreachableServerGivesErrorPage();
    void otherSchemesAreNotFetched();
    void filesAreNotShownAsPages();
    void newLoadDropsTheRunningOne();
    void brokenAnswerIsNoPage();
    void fetcherTellsHowALoadEnded_data();
    void fetcherTellsHowALoadEnded();

  private:
    // Everything the browser reported or shows, to check that no password leaks.
    static void verifyNoSecret(const ListingBrowser &b, const QList<QSignalSpy *> &spies)
    {
        QVERIFY(!b.toPlainText().contains("secret"));
        QVERIFY(!b.toHtml().contains("secret"));
        QVERIFY(!b.currentUrl().toString().contains("secret"));
        for (QSignalSpy *spy : spies)
            for (const QList<QVariant> &args : *spy)
                for (const QVariant &arg : args)
                    QVERIFY2(!arg.toString().contains("secret"), qPrintable(arg.toString()));
    }
};

void TestListingBrowser::loadSendsBasicAuthAndReportsInOrder()
{
    CannedServer server;
    server.route("/sd", page("<html><body>Index of /sd/</body></html>"));
    QNetworkAccessManager nam;
    ListingBrowser b(nullptr, &nam);
    QStringList order;
    connect(&b, &ListingBrowser::navigateComplete, this,
            [&](const QString &u) { order << "nav " + u; });
    connect(&b, &ListingBrowser::documentComplete, this, [&](const QString &u) {
        order << "doc " + u;
        QVERIFY(b.hasDocument());
    });
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QVERIFY(!b.hasDocument());
    b.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    const QString url = "http://" + server.base() + "/sd";
    QCOMPARE(order, (QStringList{"nav " + url, "doc " + url}));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].path, QByteArray("/sd"));
    QCOMPARE(server.requests[0].headers.value("authorization"), kBasicUP);
    QCOMPARE(b.documentSource(), QStringLiteral("<html><body>Index of /sd/</body></html>"));
    QVERIFY(b.toPlainText().contains("Index of /sd/"));
    QCOMPARE(b.currentUrl().toString(), url);
    verifyNoSecret(b, {&done, &nav});
}

void TestListingBrowser::credentialsArePercentDecoded()
{
    CannedServer server;
    server.route("/sd", page("x"));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://a%40b:p%3Aq%2F@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    QCOMPARE(server.requests[0].headers.value("authorization"),
             "Basic " + QByteArray("a@b:p:q/").toBase64());

    // Empty user and password: nothing to send.
    b.navigate("http://:@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    QVERIFY(!server.requests[1].headers.contains("authorization"));
}

void TestListingBrowser::sourceIsOneCharacterPerByte()
{
    CannedServer server;
    const QByteArray bytes = "<html>\xe4\xf6\xfc \xc3\xa4\r\nline2</html>";
    server.route("/p", page(bytes));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://" + server.base() + "/p");
    QVERIFY(done.wait(5000));
    QCOMPARE(b.documentSource(), QString::fromLatin1(bytes));
    QCOMPARE(b.documentSource().size(), bytes.size());
}

void TestListingBrowser::errorStatusPageIsTheDocument_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("banner");
    QTest::newRow("401 page") << 401 << QByteArray("text/html") << true;
    QTest::newRow("401 plain text") << 401 << QByteArray("text/plain") << true;
    QTest::newRow("403") << 403 << QByteArray("text/html") << false;
    QTest::newRow("404") << 404 << QByteArray("text/html") << false;
}

void TestListingBrowser::errorStatusPageIsTheDocument()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(bool, banner);
    CannedServer server;
    const QByteArray body = "<html><body>" + QByteArray::number(status) + " Denied</body></html>";
    CannedServer::Answer denied = page(body, status);
    denied.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"cam\""))
                   << qMakePair(QByteArray("Content-Type"), type);
    server.route("/sd", denied);
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(nav.size(), 1);
    QCOMPARE(error.size(), 1);
    QCOMPARE(error[0][1].toInt(), status);
    // The camera's page stays the source, with or without the note above it on screen.
    QCOMPARE(b.documentSource(), QString::fromLatin1(body));
    const QString shown = b.toPlainText();
    QCOMPARE(shown.startsWith(ListingBrowser::authRejectedText() + "\n"), banner);
    QVERIFY(shown.contains(QByteArray::number(status) + " Denied"));
    verifyNoSecret(b, {&done, &nav, &error});

    // The next page shows no note.
    server.route("/sd/ok", page("<html>fine</html>"));
    b.navigate("http://u:secret@" + server.base() + "/sd/ok");
    QVERIFY(done.wait(5000));
    QCOMPARE(b.toPlainText(), QStringLiteral("fine"));
}

void TestListingBrowser::boundedLoads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bytes");    // of the body
    QTest::addColumn<QString>("stopped"); // part of the error page's reason; empty: loads
    constexpr qint64 limit = 64 * 1024;
    QTest::newRow("without length, at the limit") << "nolength" << limit << QString();
    QTest::newRow("without length, one byte over") << "nolength" << limit + 1 << "größer";
    QTest::newRow("without length, without end") << "endless" << qint64(0) << "größer";
    QTest::newRow("with length, at the limit") << "length" << limit << QString();
    QTest::newRow("with length, one byte over") << "length" << limit + 1 << "größer";
    QTest::newRow("one byte per interval: the whole load's limit")
        << "trickle" << qint64(100000) << "nicht in 0.5 s";
    QTest::newRow("no byte at all: the no-progress limit") << "stall" << qint64(0) << "ohne Daten";
}

void TestListingBrowser::boundedLoads()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bytes);
    QFETCH(QString, stopped);
    CannedServer server;
    CannedServer::Answer a = page(QByteArray(bytes, 'a'));
    a.withLength = kind == "length";
    a.endless = kind == "endless";
    a.trickleMs = kind == "trickle" ? 10 : 0;
    a.stall = kind == "stall";
    server.route("/sd/20261217/images000", a);
    ListingBrowser b;
    ListingLimits limits;
    limits.maxPageBytes = 64 * 1024;
    limits.stallTimeoutMs = kind == "stall" ? 300 : 5000;
    limits.pageTimeoutMs = kind == "trickle" ? 500 : 10000;
    b.setLimits(limits);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate("http://" + server.base() + "/sd/20261217/images000");
    QVERIFY(done.wait(8000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(nav.size(), 1);
    QVERIFY(!b.isLoading());
    if (stopped.isEmpty()) {
        QCOMPARE(b.documentSource().size(), bytes);
        QCOMPARE(error.size(), 0);
        return;
    }
    // An error page, as for a camera that cannot be reached, so that a walk goes on.
    QCOMPARE(error.size(), 1);
    QCOMPARE(error[0][1].toInt(), 0);
    QVERIFY2(b.toPlainText().contains(stopped), qPrintable(b.toPlainText()));
    QVERIFY(!b.documentSource().contains("aaaa"));
    // The connection is closed: the server stops, after no more than the socket buffers took.
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnects, 1, 5000);
    QVERIFY2(server.bodyBytesSent < 64 * 1024 * 1024,
             qPrintable(QString::number(server.bodyBytesSent)));
    QCOMPARE(done.size(), 1);
}

void TestListingBrowser::limitsHoldAcrossRedirects()
{
    // Each hop answers in time, the load as a whole does not.
    CannedServer server;
    for (int i = 0; i < 8; ++i) {
        CannedServer::Answer hop = redirect("/hop" + QByteArray::number(i + 1));
        hop.body = "m";
        hop.trickleMs = 100;
        server.route("/hop" + QByteArray::number(i), hop);
    }
    ListingBrowser b;
    ListingLimits limits;
    limits.pageTimeoutMs = 400;
    b.setLimits(limits);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://" + server.base() + "/hop0");
    QVERIFY(done.wait(5000));
    QVERIFY2(b.toPlainText().contains("nicht in 0.4 s"), qPrintable(b.toPlainText()));
    QVERIFY(server.requests.size() < 8);
}

void TestListingBrowser::redirects_data()
{
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<int>("status");
    QTest::newRow("same origin, 302") << false << 302;
    QTest::newRow("same origin, 307") << false << 307;
    QTest::newRow("other port, 301") << true << 301;
    QTest::newRow("other port, 302") << true << 302;
    QTest::newRow("other port, 308") << true << 308;
}

void TestListingBrowser::redirects()
{
    QFETCH(bool, otherPort);
    QFETCH(int, status);
    CannedServer first;
    CannedServer second;
    CannedServer &target = otherPort ? second : first;
    const QByteArray location =
        otherPort ? "http://" + second.base().toLatin1() + "/moved" : QByteArray("/moved");
    first.route("/sd", redirect(location, status));
    target.route("/moved", page("<html>moved here</html>"));
    // Back to the first origin: its own credentials apply again.
    second.route("/back", redirect("http://" + first.base().toLatin1() + "/home"));
    first.route("/home", page("home"));

    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate("http://u:secret@" + first.base() + "/sd");
    QVERIFY(done.wait(5000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(nav.size(), 1);
    if (!otherPort) {
        QCOMPARE(b.documentSource(), QStringLiteral("<html>moved here</html>"));
        QCOMPARE(b.currentUrl().toString(), "http://" + target.base() + "/moved");
        QCOMPARE(target.requests.last().path, QByteArray("/moved"));
        QVERIFY(target.requests.last().headers.contains("authorization"));
        QVERIFY(error.isEmpty());
    } else {
        // Another origin is not followed: the load fails with the redirect's status.
        QVERIFY(second.requests.isEmpty());
        QCOMPARE(error.size(), 1);
        QCOMPARE(error.first().at(1).toInt(), status);
        QVERIFY(b.loader()->lastLoad().reason.contains("Weiterleitung"));
        // A link to another origin is followed, without the page's credentials.
        emit b.anchorClicked(QUrl("http://" + second.base() + "/moved"));
        QVERIFY(done.wait(5000));
        QCOMPARE(b.documentSource(), QStringLiteral("<html>moved here</html>"));
        QCOMPARE(second.requests.size(), 1);
        QVERIFY(!second.requests.last().headers.contains("authorization"));
    }
    verifyNoSecret(b, {&done, &nav});
}

void TestListingBrowser::redirectsAreBounded()
{
    CannedServer server;
    server.route("/loop", redirect("/loop"));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://" + server.base() + "/loop");
    QVERIFY(done.wait(10000));
    QCOMPARE(server.requests.size(), ListingBrowser::kMaxRedirects + 1);
    QCOMPARE(b.documentSource(), QStringLiteral("moved"));
    QVERIFY(!done.wait(300)); // and no further loads
    QCOMPARE(done.size(), 1);
}

void TestListingBrowser::goBackReloadsThePreviousPage()
{
    CannedServer server;
    server.route("/sd", page("root"));
    server.route("/sd/20261217", page("day"));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    b.navigate("http://u:secret@" + server.base() + "/sd/20261217");
    QVERIFY(done.wait(5000));
    QCOMPARE(b.documentSource(), QStringLiteral("day"));

    QVERIFY(b.goBack());
    QVERIFY(done.wait(5000));
    QCOMPARE(done.last().at(0).toString(), "http://" + server.base() + "/sd");
    QCOMPARE(b.documentSource(), QStringLiteral("root"));
    QCOMPARE(server.requests.last().path, QByteArray("/sd"));
    QCOMPARE(server.requests.last().headers.value("authorization"), kBasicUP);
    // The first page has nothing before it.
    QVERIFY(!b.goBack());
    QVERIFY(!done.wait(200));
    QCOMPARE(done.size(), 3);
}

void TestListingBrowser::goBackWithoutEarlierPage()
{
    CannedServer server;
    server.route("/sd/20261217", page("day"));
    ListingBrowser b;
    QVERIFY(!b.goBack()); // nothing loaded at all
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://" + server.base() + "/sd/20261217");
    QVERIFY(done.wait(5000));
    QVERIFY(!b.goBack());
    QVERIFY(!done.wait(200));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(b.documentSource(), QStringLiteral("day"));
}

void TestListingBrowser::linkClicks_data()
{
    QTest::addColumn<QString>("href");    // %1 = the other server's address
    QTest::addColumn<QByteArray>("path"); // what is requested
    QTest::addColumn<bool>("onOther");    // requested from the other server
    QTest::addColumn<bool>("withAuth");
    QTest::newRow("absolute path") << "/sd/20261217" << QByteArray("/sd/20261217") << false << true;
    QTest::newRow("relative path") << "20261217/" << QByteArray("/sd/20261217/") << false << true;
    QTest::newRow("other port") << "http://%1/sd/x" << QByteArray("/sd/x") << true << false;
}

void TestListingBrowser::linkClicks()
{
    QFETCH(QString, href);
    QFETCH(QByteArray, path);
    QFETCH(bool, onOther);
    QFETCH(bool, withAuth);
    CannedServer server;
    CannedServer other;
    const QString link = href.contains("%1") ? href.arg(other.base()) : href;
    server.route("/sd/",
                 page("<html><body><a href=\"" + link.toLatin1() + "\">day</a></body></html>"));
    (onOther ? other : server).route(path, page("clicked"));
    ListingBrowser b;
    b.resize(300, 200);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://u:secret@" + server.base() + "/sd/");
    QVERIFY(done.wait(5000));
    // Keyboard: Tab onto the link, Return follows it, as a click would.
    QTest::keyClick(&b, Qt::Key_Tab);
    QTest::keyClick(&b, Qt::Key_Return);
    QVERIFY(done.wait(5000));
    QCOMPARE(b.documentSource(), QStringLiteral("clicked"));
    const CannedServer::Request req = (onOther ? other : server).requests.last();
    QCOMPARE(req.path, path);
    QCOMPARE(req.headers.contains("authorization"), withAuth);
    if (withAuth)
        QCOMPARE(req.headers.value("authorization"), kBasicUP);
    verifyNoSecret(b, {&done});
}

void TestListingBrowser::unreachableServerGivesErrorPage()
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate(QStringLiteral("http://u:secret@127.0.0.1:%1/sd").arg(port));
    QVERIFY(done.wait(10000));
    QCOMPARE(error.size(), 1);
    QCOMPARE(error[0][1].toInt(), 0);
    QCOMPARE(nav.size(), 1);
    QVERIFY(b.hasDocument());
    QVERIFY(!b.documentSource().contains("Index of"));
    verifyNoSecret(b, {&done, &nav, &error});
}

void TestListingBrowser::otherSchemesAreNotFetched()
{
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate(QStringLiteral("file:///etc/hostname"));
    QCOMPARE(done.size(), 0); // reported later, not inside navigate()
    QVERIFY(done.wait(5000));
    QCOMPARE(error.size(), 1);
    QVERIFY(!b.documentSource().isEmpty());
    QFile hostname("/etc/hostname");
    if (hostname.open(QIODevice::ReadOnly))
        QVERIFY(!b.documentSource().contains(QString::fromLatin1(hostname.readAll().trimmed())));
}

void TestListingBrowser::filesAreNotShownAsPages()
{
    CannedServer server;
    server.route(
        "/sd/20261217/record000/p.264",
        CannedServer::Answer{
            200, QByteArray(4096, '\x01'), {{"Content-Type", "application/octet-stream"}}, false});
    ListingBrowser browser;
    QSignalSpy done(&browser, &ListingBrowser::documentComplete);
    browser.navigate(QStringLiteral("http://%1/sd/20261217/record000/p.264").arg(server.base()));
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(browser.documentSource().contains(QStringLiteral("p.264")));
    QVERIFY(!browser.documentSource().contains(QChar(1)));
}

void TestListingBrowser::newLoadDropsTheRunningOne()
{
    CannedServer server;
    CannedServer::Answer stall;
    stall.stall = true;
    server.route("/slow", stall);
    server.route("/fast", page("fast"));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.navigate("http://" + server.base() + "/slow");
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 5000);
    b.navigate("http://" + server.base() + "/fast");
    QVERIFY(done.wait(5000));
    QVERIFY(!done.wait(300));
    QCOMPARE(done.size(), 1);
    QCOMPARE(error.size(), 0);
    QCOMPARE(b.documentSource(), QStringLiteral("fast"));
}

void TestListingBrowser::brokenAnswerIsNoPage()
{
    CannedServer server;
    CannedServer::Answer cut = page("<html>Index of /sd/20261217/</html>");
    cut.announced = cut.body.size() + 100; // the connection closes before the rest
    server.route("/sd", cut);
    QNetworkAccessManager nam;
    ListingBrowser b(nullptr, &nam);
    QSignalSpy failed(&b, &ListingBrowser::navigateError);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.navigate("http://" + server.base() + "/sd");
    QVERIFY(done.wait(10000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(1).toInt(), 0);
    QVERIFY(!b.documentSource().contains("Index of"));
}

void TestListingBrowser::fetcherTellsHowALoadEnded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");    // as lastLoad() reports it
    QTest::addColumn<bool>("loaded");   // loaded, not failed; the page is the document
    QTest::addColumn<QString>("error"); // part of lastLoad().reason; empty: none
    QTest::newRow("whole page") << "page" << 200 << true << QString();
    QTest::newRow("error status") << "404" << 404 << false << "404";
    QTest::newRow("cut short: half a listing is no listing") << "short" << 0 << false << "";
    QTest::newRow("too large") << "endless" << 0 << false << "größer";
    QTest::newRow("no server") << "closed" << 0 << false << "";
}

void TestListingBrowser::fetcherTellsHowALoadEnded()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(bool, loaded);
    QFETCH(QString, error);
    CannedServer server;
    const QByteArray body = "<html>Index of /sd/20261217/</html>";
    CannedServer::Answer answer = page(body);
    if (kind == "404")
        answer = page("<html>not here</html>", 404);
    else if (kind == "short")
        answer.announced = body.size() + 100;
    else if (kind == "endless")
        answer.endless = true;
    server.route("/sd", answer);
    QString base = server.base();
    if (kind == "closed") {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        base = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }
    QNetworkAccessManager nam;
    PageLoader fetcher(&nam);
    QSignalSpy failed(&fetcher, &ListingPage::failed);
    QSignalSpy done(&fetcher, &ListingPage::loaded);
    fetcher.navigate("http://u:secret@" + base + "/sd");
    QTRY_VERIFY_WITH_TIMEOUT(done.size() + failed.size() == 1, 20000);
    QCOMPARE(fetcher.lastLoad().loaded(), loaded);
    QCOMPARE(failed.isEmpty(), loaded);
    QCOMPARE(fetcher.lastLoad().status, status);
    QCOMPARE(fetcher.lastLoad().reason.isEmpty(), loaded);
    QVERIFY2(fetcher.lastLoad().reason.contains(error), qPrintable(fetcher.lastLoad().reason));
    if (loaded)
        QCOMPARE(fetcher.documentSource(), QString::fromLatin1(body));
    else // nothing of a broken page is parsed
        QVERIFY(!fetcher.documentSource().contains(QLatin1String("Index of")));
}

QTEST_MAIN(TestListingBrowser)
#include "tst_listingbrowser.moc"
