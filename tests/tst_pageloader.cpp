// The one page loader (no view) against a small local HTTP server with canned answers:
// credentials, limits, redirects, history, and how each load ends.
#include "camera/pageloader.h"
#include "pageserver.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace pageserver;

namespace
{

// What a loader reported.
struct Reports {
    // The spies record only from here on, so a Reports has to exist before the navigate() call
    // whose signals it is to count.
    explicit Reports(PageLoader &loader)
        : nav(&loader, &PageLoader::navigateComplete), loaded(&loader, &ListingPage::loaded),
          failed(&loader, &ListingPage::failed), abandoned(&loader, &ListingPage::abandoned)
    {
    }
    // Abandoned loads are left out on purpose of this sum: a load that was replaced by a newer one
    // counts neither as loaded nor as failed.
    int ends() const { return int(loaded.size() + failed.size()); }
    /// Waits until count loads have ended (loaded or failed).
    bool waitEnds(int count, int ms = 5000)
    {
        // The count runs from the creation of the Reports, not from this call, so a test waits for
        // 1, then 2, then 3. Unlike QSignalSpy::wait() this returns at once if the number has
        // already been reached. More ends than asked for also satisfy it, which is why tests
        // compare ends() exactly afterwards.
        return QTest::qWaitFor([&] { return ends() >= count; }, ms);
    }
    // The members are initialised in this order, whatever the order in the constructor's list, so
    // keep the two alike.
    QSignalSpy nav, loaded, failed, abandoned;
};

// Everything the loader reported or holds, to check that no password leaks.
void verifyNoSecret(const PageLoader &loader, const Reports &reports)
{
    // A failed check leaves only this helper and not the calling test, but the test is marked as
    // failed all the same.
    QVERIFY(!loader.currentUrl().toString().contains("secret"));
    QVERIFY(!loader.lastLoad().url.contains("secret"));
    QVERIFY(!loader.documentSource().contains("secret"));
    for (const QSignalSpy *spy : {&reports.nav, &reports.loaded, &reports.failed})
        for (const QList<QVariant> &args : *spy)
            for (const QVariant &arg : args) {
                // toString() gives an empty string for a PageLoad, which would pass the check
                // without looking at anything. Its address and reason are therefore taken out and
                // checked as one text.
                const QString text = arg.canConvert<PageLoad>()
                                         ? arg.value<PageLoad>().url + arg.value<PageLoad>().reason
                                         : arg.toString();
                QVERIFY2(!text.contains("secret"), qPrintable(text));
            }
}

} // namespace

// The tests drive a loader by navigate(), followLink() or goBack(), wait in Reports for the load
// to end, and then compare three things: the signals, lastLoad() with documentSource(), and the
// requests the server recorded. Slots ending in _data supply the rows for the test of the same
// name. Each test has its own loader and servers.
class TestPageLoader final : public QObject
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
    void unreachableServerGivesErrorPage();
    void otherSchemesAreNotFetched();
    void filesAreNotShownAsPages();
    void newLoadDropsTheRunningOne();
    void loaderTellsHowALoadEnded_data();
    void loaderTellsHowALoadEnded();
};

void TestPageLoader::loadSendsBasicAuthAndReportsInOrder()
{
    CannedServer server;
    server.route("/sd", page("<html><body>Index of /sd/</body></html>"));
    // Declared before the loader so that it is destroyed after it. Most tests here pass no
    // manager, so both ways of creating a loader are covered.
    QNetworkAccessManager nam;
    PageLoader loader(&nam);
    QStringList order;
    connect(&loader, &PageLoader::navigateComplete, this,
            [&](const QString &u) { order << "nav " + u; });
    // Checks from inside the signal that the document is already there when the load is reported,
    // since a receiver may read it right away.
    connect(&loader, &ListingPage::loaded, this, [&](const PageLoad &load) {
        order << "loaded " + load.url;
        QVERIFY(loader.hasDocument());
    });
    // Created after the two connections above. Slots run in the order of connection, so once
    // waitEnds() sees the end, the list is complete.
    Reports reports(loader);
    QVERIFY(!loader.hasDocument());
    loader.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(reports.waitEnds(1));
    // Reports and currentUrl() give the address without user and password, although the request
    // has sent them.
    const QString url = "http://" + server.base() + "/sd";
    QCOMPARE(order, (QStringList{"nav " + url, "loaded " + url}));
    // A single request shows that the credentials went out with the first one, without waiting for
    // a 401 to ask for them.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].path, QByteArray("/sd"));
    QCOMPARE(server.requests[0].headers.value("authorization"), kBasicUP);
    QCOMPARE(loader.documentSource(), QStringLiteral("<html><body>Index of /sd/</body></html>"));
    QCOMPARE(loader.currentUrl().toString(), url);
    verifyNoSecret(loader, reports);
}

void TestPageLoader::credentialsArePercentDecoded()
{
    CannedServer server;
    server.route("/sd", page("x"));
    PageLoader loader;
    Reports reports(loader);
    // The escapes keep the address unambiguous: "a%40b" is the user a@b and "p%3Aq%2F" is the
    // password p:q/. The header must hold the decoded text "a@b:p:q/" in Base64, not the escaped
    // form.
    loader.navigate("http://a%40b:p%3Aq%2F@" + server.base() + "/sd");
    QVERIFY(reports.waitEnds(1));
    QCOMPARE(server.requests[0].headers.value("authorization"),
             "Basic " + QByteArray("a@b:p:q/").toBase64());

    // Empty user and password: nothing to send.
    loader.navigate("http://:@" + server.base() + "/sd");
    // The second load on the same loader, hence a total of two ends and index 1 in the server's
    // requests.
    QVERIFY(reports.waitEnds(2));
    QVERIFY(!server.requests[1].headers.contains("authorization"));
}

void TestPageLoader::sourceIsOneCharacterPerByte()
{
    CannedServer server;
    // The bytes are mixed deliberately. \xe4\xf6\xfc are single Latin-1 letters and not valid
    // UTF-8, while \xc3\xa4 would become one character if read as UTF-8. The line end \r\n must
    // not shrink to \n either.
    const QByteArray bytes = "<html>\xe4\xf6\xfc \xc3\xa4\r\nline2</html>";
    server.route("/p", page(bytes));
    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://" + server.base() + "/p");
    QVERIFY(reports.waitEnds(1));
    QCOMPARE(loader.documentSource(), QString::fromLatin1(bytes));
    // 26 bytes must give 26 characters, so that a position in the source is also a position in the
    // page as received.
    QCOMPARE(loader.documentSource().size(), bytes.size());
}

void TestPageLoader::errorStatusPageIsTheDocument_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("401 page") << 401 << QByteArray("text/html");
    QTest::newRow("401 plain text") << 401 << QByteArray("text/plain");
    QTest::newRow("403") << 403 << QByteArray("text/html");
    QTest::newRow("404") << 404 << QByteArray("text/html");
}

void TestPageLoader::errorStatusPageIsTheDocument()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    CannedServer server;
    const QByteArray body = deniedPage(status);
    server.route("/sd", denied(status, type));
    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(reports.waitEnds(1));
    // An error status counts as failed even though a page arrived. navigateComplete is still sent
    // once, as for a page that loaded.
    QCOMPARE(reports.failed.size(), 1);
    QCOMPARE(reports.nav.size(), 1);
    // HttpError means that the server answered, with the status kept beside it. A load that got no
    // usable answer ends as NoAnswer, as in boundedLoads.
    QCOMPARE(loader.lastLoad().end, PageLoad::End::HttpError);
    QCOMPARE(loader.lastLoad().status, status);
    QCOMPARE(loader.lastLoad().contentType, QString::fromLatin1(type));
    // The camera's page is the source.
    QCOMPARE(loader.documentSource(), QString::fromLatin1(body));
    verifyNoSecret(loader, reports);
}

void TestPageLoader::boundedLoads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bytes");    // of the body
    QTest::addColumn<QString>("stopped"); // part of the error page's reason; empty: loads
    // The limit is inclusive: 65536 bytes still load and 65537 fail. Both cases run with and
    // without an announced length, because without one the excess shows only while the body is
    // being read.
    constexpr qint64 limit = 64 * 1024;
    QTest::newRow("without length, at the limit") << "nolength" << limit << QString();
    QTest::newRow("without length, one byte over") << "nolength" << limit + 1 << "größer";
    // The number of bytes plays no part here, since the endless answer is what exceeds the limit.
    QTest::newRow("without length, without end") << "endless" << qint64(0) << "größer";
    QTest::newRow("with length, at the limit") << "length" << limit << QString();
    QTest::newRow("with length, one byte over") << "length" << limit + 1 << "größer";
    // At one byte every 10 ms the body would take 1000 seconds. Bytes keep coming, so the
    // no-progress limit does not apply and only the limit on the whole load can stop it.
    QTest::newRow("one byte per interval: the whole load's limit")
        << "trickle" << qint64(100000) << "nicht in 0.5 s";
    QTest::newRow("no byte at all: the no-progress limit") << "stall" << qint64(0) << "ohne Daten";
}

void TestPageLoader::boundedLoads()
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
    PageLoader loader;
    ListingLimits limits;
    limits.maxPageBytes = 64 * 1024;
    // Each row shortens only the limit it is about and leaves the other one long, so that the
    // reason found below can come from that limit alone.
    limits.stallTimeoutMs = kind == "stall" ? 300 : 5000;
    limits.pageTimeoutMs = kind == "trickle" ? 500 : 10000;
    loader.setLimits(limits);
    Reports reports(loader);
    loader.navigate("http://" + server.base() + "/sd/20261217/images000");
    // Ends before the long page limit of 10 seconds, so a load that hangs until then fails the
    // test.
    QVERIFY(reports.waitEnds(1, 8000));
    QCOMPARE(reports.ends(), 1);
    QCOMPARE(reports.nav.size(), 1);
    QVERIFY(!loader.isLoading());
    if (stopped.isEmpty()) {
        // A page exactly at the limit must arrive whole, not cut off.
        QCOMPARE(loader.documentSource().size(), bytes);
        QCOMPARE(reports.failed.size(), 0);
        return;
    }
    // An error page that names the reason, as for a camera that cannot be reached, so that a
    // walk goes on.
    QCOMPARE(reports.failed.size(), 1);
    QCOMPARE(loader.lastLoad().end, PageLoad::End::NoAnswer);
    QVERIFY2(loader.lastLoad().reason.contains(stopped), qPrintable(loader.lastLoad().reason));
    // The error page is handed out the same way as a page from a server: the body in lastLoad()
    // and the document source are the same text.
    QCOMPARE(loader.documentSource(), QString::fromLatin1(loader.lastLoad().body));
    // What had arrived before the limit struck must not end up in the error page.
    QVERIFY(!loader.documentSource().contains("aaaa"));
    // The connection is closed: the server stops, after no more than the socket buffers took.
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnects, 1, 5000);
    // The server can write more than the loader accepts, because the system buffers data on both
    // sides. The bound is therefore generous and only tells a closed connection from one that is
    // read on and on.
    QVERIFY2(server.bodyBytesSent < 64 * 1024 * 1024,
             qPrintable(QString::number(server.bodyBytesSent)));
    // Checked again after the disconnect, as closing the connection must not report a second end
    // for the same load.
    QCOMPARE(reports.ends(), 1);
}

void TestPageLoader::limitsHoldAcrossRedirects()
{
    // Each hop answers in time, the load as a whole does not.
    CannedServer server;
    // Eight hops, each with a body of one byte that comes after 100 ms, take about 800 ms in all.
    // A limit of 400 ms that started anew at each hop would never strike. One that covers the
    // whole load strikes about halfway.
    for (int i = 0; i < 8; ++i) {
        CannedServer::Answer hop = redirect("/hop" + QByteArray::number(i + 1));
        hop.body = "m";
        hop.trickleMs = 100;
        server.route("/hop" + QByteArray::number(i), hop);
    }
    PageLoader loader;
    ListingLimits limits;
    limits.pageTimeoutMs = 400;
    loader.setLimits(limits);
    Reports reports(loader);
    loader.navigate("http://" + server.base() + "/hop0");
    QVERIFY(reports.waitEnds(1));
    QVERIFY2(loader.lastLoad().reason.contains("nicht in 0.4 s"),
             qPrintable(loader.lastLoad().reason));
    // Fewer than eight requests show that the chain was cut off and not just reported as late at
    // its end.
    QVERIFY(server.requests.size() < 8);
}

void TestPageLoader::redirects_data()
{
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<int>("status");
    QTest::newRow("same origin, 302") << false << 302;
    QTest::newRow("same origin, 307") << false << 307;
    QTest::newRow("other port, 301") << true << 301;
    QTest::newRow("other port, 302") << true << 302;
    QTest::newRow("other port, 308") << true << 308;
}

void TestPageLoader::redirects()
{
    QFETCH(bool, otherPort);
    QFETCH(int, status);
    CannedServer first;
    CannedServer second;
    // A reference, so that in the rows for the same origin the target is the first server itself
    // and its request list holds both requests.
    CannedServer &target = otherPort ? second : first;
    // The redirect within the origin uses a bare path, so those rows also check that it is
    // resolved against the address of the request.
    const QByteArray location =
        otherPort ? "http://" + second.base().toLatin1() + "/moved" : QByteArray("/moved");
    first.route("/sd", redirect(location, status));
    target.route("/moved", page("<html>moved here</html>"));
    // Back to the first origin: its own credentials apply again.
    second.route("/back", redirect("http://" + first.base().toLatin1() + "/home"));
    first.route("/home", page("home"));

    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://u:secret@" + first.base() + "/sd");
    QVERIFY(reports.waitEnds(1));
    QCOMPARE(reports.ends(), 1);
    // A followed redirect is part of the same load: one end and one navigateComplete, not one for
    // each request.
    QCOMPARE(reports.nav.size(), 1);
    if (!otherPort) {
        QCOMPARE(loader.documentSource(), QStringLiteral("<html>moved here</html>"));
        // The address moves on to the target of the redirect, so links on that page resolve
        // against where it really came from.
        QCOMPARE(loader.currentUrl().toString(), "http://" + target.base() + "/moved");
        QCOMPARE(target.requests.last().path, QByteArray("/moved"));
        QVERIFY(target.requests.last().headers.contains("authorization"));
        QVERIFY(reports.failed.isEmpty());
    } else {
        // Another origin is not followed: the load fails with the redirect's status.
        QVERIFY(second.requests.isEmpty());
        QCOMPARE(reports.failed.size(), 1);
        QCOMPARE(loader.lastLoad().status, status);
        QVERIFY(loader.lastLoad().reason.contains("Weiterleitung"));
        // A link to another origin is followed, without the page's credentials.
        QVERIFY(loader.followLink(QUrl("http://" + second.base() + "/moved")) != 0);
        QVERIFY(reports.waitEnds(2));
        QCOMPARE(loader.documentSource(), QStringLiteral("<html>moved here</html>"));
        // The one request is the followed link, which confirms that the redirect itself never got
        // there.
        QCOMPARE(second.requests.size(), 1);
        QVERIFY(!second.requests.last().headers.contains("authorization"));
    }
    verifyNoSecret(loader, reports);
}

void TestPageLoader::redirectsAreBounded()
{
    CannedServer server;
    server.route("/loop", redirect("/loop"));
    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://" + server.base() + "/loop");
    QVERIFY(reports.waitEnds(1, 10000));
    // The eleventh answer is a redirect too, but it is not followed.
    QCOMPARE(server.requests.size(), 11); // the request and ten redirects followed
    // The body of that last redirect becomes the document, so the load ends with a page and not
    // with nothing.
    QCOMPARE(loader.documentSource(), QStringLiteral("moved"));
    QTest::qWait(300); // and no further loads
    QCOMPARE(reports.ends(), 1);
    QCOMPARE(server.requests.size(), 11);
}

void TestPageLoader::goBackReloadsThePreviousPage()
{
    CannedServer server;
    server.route("/sd", page("root"));
    server.route("/sd/20261217", page("day"));
    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(reports.waitEnds(1));
    loader.navigate("http://u:secret@" + server.base() + "/sd/20261217");
    QVERIFY(reports.waitEnds(2));
    QCOMPARE(loader.documentSource(), QStringLiteral("day"));

    // goBack() only starts the load and returns true. The page is requested again from the server,
    // so its end has to be awaited like any other.
    QVERIFY(loader.goBack());
    QVERIFY(reports.waitEnds(3));
    QCOMPARE(loader.lastLoad().url, "http://" + server.base() + "/sd");
    QCOMPARE(loader.documentSource(), QStringLiteral("root"));
    QCOMPARE(server.requests.last().path, QByteArray("/sd"));
    // The credentials are sent again although the reported addresses do not contain them, so the
    // history has to keep them in some other way.
    QCOMPARE(server.requests.last().headers.value("authorization"), kBasicUP);
    // The first page has nothing before it.
    QVERIFY(!loader.goBack());
    // Gives a load started by mistake time to show up in the count.
    QTest::qWait(200);
    QCOMPARE(reports.ends(), 3);
}

void TestPageLoader::goBackWithoutEarlierPage()
{
    CannedServer server;
    server.route("/sd/20261217", page("day"));
    PageLoader loader;
    QVERIFY(!loader.goBack()); // nothing loaded at all
    Reports reports(loader);
    loader.navigate("http://" + server.base() + "/sd/20261217");
    QVERIFY(reports.waitEnds(1));
    // One loaded page is the current one and not an earlier one, so there is still nowhere to go.
    QVERIFY(!loader.goBack());
    QTest::qWait(200);
    QCOMPARE(reports.ends(), 1);
    // Neither refused call has sent a request or replaced the page.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(loader.documentSource(), QStringLiteral("day"));
}

void TestPageLoader::unreachableServerGivesErrorPage()
{
    const QString base = closedBase();
    QVERIFY(!base.isEmpty());
    PageLoader loader;
    Reports reports(loader);
    loader.navigate("http://u:secret@" + base + "/sd");
    // Waits longer than usual, as it depends on the system how soon a refused connection is
    // reported.
    QVERIFY(reports.waitEnds(1, 10000));
    QCOMPARE(reports.failed.size(), 1);
    // Status 0 stands for no HTTP answer at all. The load is still reported like others and leaves
    // a document, the error page, so a caller need not treat it as a special case.
    QCOMPARE(loader.lastLoad().status, 0);
    QCOMPARE(reports.nav.size(), 1);
    QVERIFY(loader.hasDocument());
    QVERIFY(!loader.documentSource().contains("Index of"));
    verifyNoSecret(loader, reports);
}

void TestPageLoader::otherSchemesAreNotFetched()
{
    PageLoader loader;
    Reports reports(loader);
    loader.navigate(QStringLiteral("file:///etc/hostname"));
    // Works because no event loop runs between the two lines: an end counted here could only have
    // been sent from within the call. A caller can thus store the returned request number before
    // the report comes.
    QCOMPARE(reports.ends(), 0); // reported later, not inside navigate()
    QVERIFY(reports.waitEnds(1));
    QCOMPARE(reports.failed.size(), 1);
    QVERIFY(!loader.documentSource().isEmpty());
    // The file does not exist on every system. Where it cannot be opened this last check is
    // skipped, and the failed load above remains as the proof.
    QFile hostname("/etc/hostname");
    if (hostname.open(QIODevice::ReadOnly))
        QVERIFY(
            !loader.documentSource().contains(QString::fromLatin1(hostname.readAll().trimmed())));
}

void TestPageLoader::filesAreNotShownAsPages()
{
    CannedServer server;
    // Status 200 with a type that is not text. The byte 0x01 does not occur in a normal page, so
    // finding it in the document would mean that the file's content was taken over.
    server.route(
        "/sd/20261217/record000/p.264",
        CannedServer::Answer{
            200, QByteArray(4096, '\x01'), {{"Content-Type", "application/octet-stream"}}, false});
    PageLoader loader;
    Reports reports(loader);
    loader.navigate(QStringLiteral("http://%1/sd/20261217/record000/p.264").arg(server.base()));
    QTRY_COMPARE(reports.ends(), 1);
    // The document names the file in place of showing its content.
    QVERIFY(loader.documentSource().contains(QStringLiteral("p.264")));
    QVERIFY(!loader.documentSource().contains(QChar(1)));
}

void TestPageLoader::newLoadDropsTheRunningOne()
{
    CannedServer server;
    CannedServer::Answer stall;
    stall.stall = true;
    server.route("/slow", stall);
    server.route("/fast", page("fast"));
    PageLoader loader;
    Reports reports(loader);
    // navigate() returns the number of the request, which is compared below with the one in the
    // abandoned report.
    const quint64 slow = loader.navigate("http://" + server.base() + "/slow");
    // The first request must have reached the server before the second load starts. Otherwise the
    // test might replace a load that was never under way.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 5000);
    loader.navigate("http://" + server.base() + "/fast");
    QVERIFY(reports.waitEnds(1));
    // Leaves time for a late end of the dropped load, which would raise the count to two.
    QTest::qWait(300);
    QCOMPARE(reports.ends(), 1);
    QCOMPARE(reports.failed.size(), 0);
    QCOMPARE(loader.documentSource(), QStringLiteral("fast"));
    // The dropped load is reported as abandoned, once, and not as failed, so a receiver can tell
    // it from a camera that gave no answer.
    QCOMPARE(reports.abandoned.size(), 1);
    QCOMPARE(reports.abandoned[0][0].value<PageLoad>().request, slow);
}

void TestPageLoader::loaderTellsHowALoadEnded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");    // as lastLoad() reports it
    QTest::addColumn<bool>("loaded");   // loaded, not failed; the page is the document
    QTest::addColumn<QString>("error"); // part of lastLoad().reason; empty: none
    // The status and the reason separate the cases: a whole page has no reason, an error status
    // keeps its number, and a load without a complete answer has status 0 with a reason.
    QTest::newRow("whole page") << "page" << 200 << true << QString();
    QTest::newRow("error status") << "404" << 404 << false << "404";
    // An empty text is contained in any reason, so this row and the last one only ask that there
    // is a reason, whatever its wording.
    QTest::newRow("cut short: half a listing is no listing") << "short" << 0 << false << "";
    QTest::newRow("too large") << "endless" << 0 << false << "größer";
    QTest::newRow("no server") << "closed" << 0 << false << "";
}

void TestPageLoader::loaderTellsHowALoadEnded()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(bool, loaded);
    QFETCH(QString, error);
    CannedServer server;
    // The body has 35 bytes. In the "short" row the server announces 135, so the loader can tell
    // from the missing 100 bytes that the page is incomplete.
    const QByteArray body = "<html>Index of /sd/20261217/</html>";
    CannedServer::Answer answer = page(body);
    if (kind == "404")
        answer = page("<html>not here</html>", 404);
    else if (kind == "short")
        answer.announced = body.size() + 100; // the connection closes before the rest
    else if (kind == "endless")
        answer.endless = true;
    server.route("/sd", answer);
    const QString base = kind == "closed" ? closedBase() : server.base();
    QVERIFY(!base.isEmpty());
    QNetworkAccessManager nam;
    PageLoader loader(&nam);
    Reports reports(loader);
    loader.navigate("http://u:secret@" + base + "/sd");
    // No limits are set in this test, so the endless answer is stopped by the loader's defaults.
    // The long wait leaves room for that.
    QVERIFY(reports.waitEnds(1, 20000));
    QCOMPARE(reports.ends(), 1);
    // lastLoad() and the signals must agree: loaded() is true exactly when no failure was reported
    // and the reason is empty.
    QCOMPARE(loader.lastLoad().loaded(), loaded);
    QCOMPARE(reports.failed.isEmpty(), loaded);
    QCOMPARE(loader.lastLoad().status, status);
    QCOMPARE(loader.lastLoad().reason.isEmpty(), loaded);
    QVERIFY2(loader.lastLoad().reason.contains(error), qPrintable(loader.lastLoad().reason));
    if (loaded)
        QCOMPARE(loader.documentSource(), QString::fromLatin1(body));
    else // nothing of a broken page is parsed
        QVERIFY(!loader.documentSource().contains(QLatin1String("Index of")));
}

// Runs with a core application and no GUI, which is enough because the loader has no view.
QTEST_GUILESS_MAIN(TestPageLoader)
#include "tst_pageloader.moc"
