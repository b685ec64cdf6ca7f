// The listing browser, a view of the page loader, against a small local HTTP server with
// canned answers: what it shows, what it reports, where a click goes (the loads themselves:
// tst_pageloader).
#include "camera/pageloader.h"
#include "pageserver.h"
#include "widgets/listingbrowser.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace pageserver;

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and builds
// a table, and the slot of the same name without it then runs once per row, reading the row with
// QFETCH. The tests build their own server and browser, so no state passes from one to the next.
class TestListingBrowser final : public QObject
{
    Q_OBJECT
  private slots:
    void loadIsShownAndReportedInOrder();
    void errorStatusPageIsShown_data();
    void errorStatusPageIsShown();
    void failedLoadShowsItsReason_data();
    void failedLoadShowsItsReason();
    void linkClicks_data();
    void linkClicks();

  private:
    // Everything the browser reported or shows, to check that no password leaks.
    static void verifyNoSecret(const ListingBrowser &b, const QList<QSignalSpy *> &spies)
    {
        // QVERIFY leaves only the function it stands in. A failure here marks the test as failed
        // and ends this helper, while the calling test goes on.
        QVERIFY(!b.toPlainText().contains("secret"));
        // The HTML is checked as well because a link target can hold a password that the plain
        // text does not show.
        QVERIFY(!b.toHtml().contains("secret"));
        QVERIFY(!b.loader()->currentUrl().toString().contains("secret"));
        for (QSignalSpy *spy : spies)
            for (const QList<QVariant> &args : *spy)
                for (const QVariant &arg : args)
                    QVERIFY2(!arg.toString().contains("secret"), qPrintable(arg.toString()));
    }
};

void TestListingBrowser::loadIsShownAndReportedInOrder()
{
    CannedServer server;
    server.route("/sd", page("<html><body>Index of /sd/</body></html>"));
    // Declared before the browser, so it is destroyed after it. The browser must not outlive the
    // manager it was given.
    QNetworkAccessManager nam;
    ListingBrowser b(nullptr, &nam);
    QStringList order;
    connect(&b, &ListingBrowser::navigateComplete, this,
            [&](const QString &u) { order << "nav " + u; });
    // Connected before the spy on the same signal. Slots run in the order of connection, so the
    // entry is in the list by the time the spy has counted the signal.
    connect(&b, &ListingBrowser::documentComplete, this, [&](const QString &u) {
        order << "doc " + u;
        QVERIFY(b.loader()->hasDocument());
    });
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.loader()->navigate("http://u:secret@" + server.base() + "/sd");
    // wait() counts only signals that arrive while it runs, so this also relies on navigate() not
    // reporting the end of the load before it returns.
    QVERIFY(done.wait(5000));
    // The expected address has no user or password: "u:secret@" goes into navigate() and must not
    // come out in the reports.
    const QString url = "http://" + server.base() + "/sd";
    QCOMPARE(order, (QStringList{"nav " + url, "doc " + url}));
    QVERIFY(error.isEmpty());
    QVERIFY(b.toPlainText().contains("Index of /sd/"));
    verifyNoSecret(b, {&done, &nav});
}

void TestListingBrowser::errorStatusPageIsShown_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("banner");
    // Only the 401 rows expect the note about rejected credentials. A 403 or 404 page is shown
    // without it.
    QTest::newRow("401 page") << 401 << QByteArray("text/html") << true;
    QTest::newRow("401 plain text") << 401 << QByteArray("text/plain") << true;
    QTest::newRow("403") << 403 << QByteArray("text/html") << false;
    QTest::newRow("404") << 404 << QByteArray("text/html") << false;
}

void TestListingBrowser::errorStatusPageIsShown()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(bool, banner);
    CannedServer server;
    const QByteArray body = deniedPage(status);
    server.route("/sd", denied(status, type));
    ListingBrowser b;
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.loader()->navigate("http://u:secret@" + server.base() + "/sd");
    QVERIFY(done.wait(5000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(nav.size(), 1);
    QCOMPARE(error.size(), 1);
    // The second argument of navigateError is the status, here the one the server answered with.
    QCOMPARE(error[0][1].toInt(), status);
    // The camera's page stays the source, with or without the note above it on screen.
    QCOMPARE(b.loader()->documentSource(), QString::fromLatin1(body));
    const QString shown = b.toPlainText();
    // Comparing with the flag checks both directions: the note must be the first line for 401, and
    // must not be there for 403 and 404.
    QCOMPARE(shown.startsWith(ListingBrowser::authRejectedText() + "\n"), banner);
    QVERIFY(shown.contains(QByteArray::number(status) + " Denied"));
    verifyNoSecret(b, {&done, &nav, &error});

    // The next page shows no note.
    server.route("/sd/ok", page("<html>fine</html>"));
    // The same browser is used again, so a note left over from the first page would show up in the
    // exact comparison below.
    b.loader()->navigate("http://u:secret@" + server.base() + "/sd/ok");
    QVERIFY(done.wait(5000));
    QCOMPARE(b.toPlainText(), QStringLiteral("fine"));
}

// A load that got no page (a limit, no server) is an error page on screen that names the
// reason, reported as status 0 before the document, so that a walk goes on.
void TestListingBrowser::failedLoadShowsItsReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("too large") << "large"
                               << "größer";
    QTest::newRow("no byte at all") << "stall"
                                    << "ohne Daten";
    // Every string contains the empty one, so this row accepts whatever text is shown and rests on
    // the status and the signal counts.
    QTest::newRow("no server") << "closed"
                               << "";
}

void TestListingBrowser::failedLoadShowsItsReason()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    CannedServer server;
    // The body has 65537 bytes, one more than the limit of 65536 set below. The other two rows
    // never get that far: one server sends nothing, the other does not exist.
    CannedServer::Answer a = page(QByteArray(64 * 1024 + 1, 'a'));
    a.stall = kind == "stall";
    server.route("/sd", a);
    const QString base = kind == "closed" ? closedBase() : server.base();
    QVERIFY(!base.isEmpty());
    ListingBrowser b;
    ListingLimits limits;
    limits.maxPageBytes = 64 * 1024;
    // Far below the 10 seconds waited for the end, so the stalled load ends by this limit and not
    // by the test's own timeout.
    limits.stallTimeoutMs = 300;
    b.loader()->setLimits(limits);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    QSignalSpy nav(&b, &ListingBrowser::navigateComplete);
    QSignalSpy error(&b, &ListingBrowser::navigateError);
    b.loader()->navigate("http://u:secret@" + base + "/sd");
    QVERIFY(done.wait(10000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(nav.size(), 1);
    QCOMPARE(error.size(), 1);
    QCOMPARE(error[0][1].toInt(), 0);
    QVERIFY2(b.toPlainText().contains(shown), qPrintable(b.toPlainText()));
    // The body is nothing but this letter, so a run of four would mean that part of the refused
    // page got on screen.
    QVERIFY(!b.toPlainText().contains("aaaa"));
    verifyNoSecret(b, {&done, &nav, &error});
}

void TestListingBrowser::linkClicks_data()
{
    QTest::addColumn<QString>("href");    // %1 = the other server's address
    QTest::addColumn<QByteArray>("path"); // what is requested
    QTest::addColumn<bool>("onOther");    // requested from the other server
    QTest::addColumn<bool>("withAuth");
    // Clicks within the origin carry the credentials of the page they start from. A different port
    // makes a different origin, so the last row expects none.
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
    // arg() warns when the string has no place marker, so it is called only for the row that has
    // one.
    const QString link = href.contains("%1") ? href.arg(other.base()) : href;
    // The trailing slash matters for the relative row: "20261217/" resolves against "/sd/" to
    // "/sd/20261217/", but against "/sd" it would become "/20261217/".
    server.route("/sd/",
                 page("<html><body><a href=\"" + link.toLatin1() + "\">day</a></body></html>"));
    (onOther ? other : server).route(path, page("clicked"));
    ListingBrowser b;
    b.resize(300, 200);
    QSignalSpy done(&b, &ListingBrowser::documentComplete);
    b.loader()->navigate("http://u:secret@" + server.base() + "/sd/");
    QVERIFY(done.wait(5000));
    // Keyboard: Tab onto the link, Return follows it, as a click would.
    QTest::keyClick(&b, Qt::Key_Tab);
    QTest::keyClick(&b, Qt::Key_Return);
    QVERIFY(done.wait(5000));
    QCOMPARE(b.loader()->documentSource(), QStringLiteral("clicked"));
    // The comparison above has shown that the page came from this server, so its request list is
    // not empty and last() has an entry to return.
    const CannedServer::Request req = (onOther ? other : server).requests.last();
    QCOMPARE(req.path, path);
    QCOMPARE(req.headers.contains("authorization"), withAuth);
    if (withAuth)
        QCOMPARE(req.headers.value("authorization"), kBasicUP);
    verifyNoSecret(b, {&done});
}

// Creates the application object that widgets need. The moc include below is required because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestListingBrowser)
#include "tst_listingbrowser.moc"
