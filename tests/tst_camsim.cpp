// Black-box tests of the camera simulator: the listing layout the viewer's parsers cut at fixed
// positions, login, file serving, card generation and the injected faults.

#include "camsim_runner.h"
#include "testenv.h"
#include "video/container/hxvs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace
{

// The constants are shared by the simulator's command line and the expectations, so a change here
// moves both. The exception is the file paths spelled out in the data rows, whose folder numbers
// and times assume these hours and counts.
const QString kUser = QStringLiteral("admin");
// The colon inside the password is deliberate: in Basic credentials the first colon ends the user
// name, and later ones belong to the password. A server that split at the last colon would refuse
// the good login.
const QString kPassword = QStringLiteral("pw:Secret");
// Day folders are named yyyyMMdd. The newest day is passed as --today, so the expectations do not
// depend on the clock of the machine.
const QString kToday = QStringLiteral("20260507");
const QString kYesterday = QStringLiteral("20260506");
// Hour folders count from 0, so folder 000 holds hour 6 and folder 011 holds hour 17, the last of
// the 12.
constexpr int kFirstHour = 6;
constexpr int kHours = 12; // default --hours 6-17
constexpr int kPicturesPerHour = 3;
constexpr int kVideosPerHour = 3;

//! Camera path of a picture of the newest day: /sd/DAY/FOLDER/aYYMMDDHHMMSS00.jpg
QString picturePath(const QString &folder, const QString &hhmmss, const QString &letter = "a")
{
    // mid(2) drops the century: images000 with 061000 gives
    // /sd/20260507/images000/a26050706100000.jpg, 42 characters. The default letter is lower case
    // although the listing shows a capital, so requests built this way also rely on the server
    // ignoring case.
    return QStringLiteral("/sd/") + kToday + '/' + folder + '/' + letter + kToday.mid(2) + hhmmss +
           QStringLiteral("00.jpg");
}

//! Camera path of a video of the newest day: /sd/DAY/FOLDER/pYYMMDD_HHMMSS_HHMMSS.EXT
QString videoPath(const QString &folder, const QString &times, const QString &letter = "p")
{
    // The times argument carries the extension too: record000 with 060500_060530.264 gives
    // /sd/20260507/record000/p260507_060500_060530.264, 48 characters.
    return QStringLiteral("/sd/") + kToday + '/' + folder + '/' + letter + kToday.mid(2) + '_' +
           times;
}

QByteArray basicAuth(const QString &user, const QString &password)
{
    // The result is the complete header value. requestLog() cuts its first 6 characters, "Basic ",
    // to search for the encoded part alone.
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

/// "http://127.0.0.1:PORT" of a running simulator, followed by path.
QUrl urlOf(const CamSimRunner &sim, const QString &path)
{
    // The path is filled in last, because a percent sequence in it, such as %2e, would otherwise
    // be taken for the place marker %2 by a later arg().
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(sim.port()).arg(path));
}

// Result of one fetch(). The status stays 0 when no HTTP status line arrived, and the body holds
// whatever came before an error, which the tests of cut and stalled transfers count.
struct Fetched {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // fetch() stores the names in lower case, so the lookup works however the server spells them.
    // A header that was not sent gives an empty value.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// Good and Wrong both send an Authorization header with the first request, without waiting for a
// challenge. The tables carry the value as int and cast it back.
enum class Auth { None, Good, Wrong };

// What the server sent for one GET on a connection of its own, read until it closed. No HTTP
// client in between: Qt's may ask again, unseen, when a connection ends before it read the
// answer.
struct RawAnswer {
    QByteArray head; // status line and headers
    QByteArray body;
};

// Sends no credentials, so it suits only a simulator started without a login. If the connection
// fails or no blank line arrives, both parts of the answer stay empty and the caller's check of
// the status line fails.
RawAnswer rawGet(int port, const QString &path)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    RawAnswer answer;
    if (!socket.waitForConnected(10000))
        return answer;
    // "Connection: close" makes the server end the connection after the answer. The read loop
    // depends on that, since it does not look at Content-Length.
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                 "Connection: close\r\n\r\n");
    QByteArray all;
    // The 10 seconds apply to each wait for more data, not to the whole transfer. The loop ends
    // when the peer closes or stays silent that long.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        all += socket.readAll();
    // Bytes that arrived together with the close are still buffered when the loop ends. Without
    // this read the tail of the answer could be missing and the size check in dropOnce() would be
    // off.
    all += socket.readAll();
    // The first blank line separates head and body, and its 4 characters belong to neither. The
    // head therefore has no closing CR LF, but each header line in it still has one in front,
    // which the pattern in dropOnce() uses.
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end >= 0) {
        answer.head = all.left(end);
        answer.body = all.mid(end + 4);
    }
    return answer;
}

// A generated .264 is a whole camera file: H.264 pictures starting with a key frame, A-law
// sound, and the index naming the key frames.
void checkCameraVideo(const QString &path)
{
    // A failing check returns from this function only. The failure is still recorded, and the
    // caller's loop goes on to the next file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The parser gets a view of the bytes, and the offsets it reports count from the start of the
    // file. The array must stay alive and unchanged, as the picture data is looked up in it again
    // below.
    const hxvs::File f = hxvs::read(
        {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())});
    QVERIFY2(f.state == hxvs::State::Complete, f.problem.c_str());
    QVERIFY(f.width > 0 && f.height > 0);
    QVERIFY(!f.blocks.empty());
    QCOMPARE(f.blocks.front().kind, hxvs::BlockKind::Audio); // sound from the first moment
    // The first block is sound, so the first picture has to be searched for. The check for end()
    // must come before the iterator is used.
    const auto firstVideo =
        std::find_if(f.blocks.begin(), f.blocks.end(),
                     [](const hxvs::Block &b) { return b.kind == hxvs::BlockKind::Video; });
    QVERIFY(firstVideo != f.blocks.end() && firstVideo->key());
    // NAL unit type 7 in H.264 is the sequence parameter set. A decoder needs it before it can
    // decode the key frame, so the first picture data must begin with it.
    QCOMPARE(hxvs::h264NalType({reinterpret_cast<const std::uint8_t *>(bytes.constData()) +
                                    firstVideo->dataOffset,
                                firstVideo->dataSize}),
             7);
    // Two entries at least, so the video has a second key frame to jump to besides its start.
    QVERIFY(f.index.size() >= 2);
    // The index names the start of the block (offset), not the start of the picture data inside it
    // (dataOffset).
    QCOMPARE(f.index.front().offset, std::uint32_t(firstVideo->offset));
    QVERIFY(f.durationMs >= 2000);
}

} // namespace

// initTestCase() starts one simulator with a login, which generates the card in a temporary
// folder. The listing, login and file tests query that simulator, while the tests of faults,
// timing and logging start one of their own on the same card without generating it again. The
// QVERIFY macros return only from the function they stand in, so a test that calls a checking
// helper asks currentTestFailed() before it uses the result.
class TestCamsim final : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void listing_data();
    void listing();
    void login_data();
    void login();
    void credentialsInUrl();
    void files_data();
    void files();
    void faults_data();
    void faults();
    void dropOnce();
    void stall();
    void rate();
    void latency();
    void requestLog();
    void generatedSizes();
    void reuseCard();
    void terminatesCleanly();

  private:
    // The helpers return void and hand results out through pointers, because QVERIFY and QCOMPARE
    // expand to a plain return.
    void startSim(const QStringList &args, CamSimRunner *sim);
    // A transferTimeoutMs of 0 sets no transfer timeout. The 20 second limit inside fetch()
    // applies in either case.
    void fetch(const QUrl &url, Auth auth, Fetched *out, int transferTimeoutMs = 0);
    void checkFolderPage(const QString &folderPath, int hour);
    void runGenerator(const QStringList &args, QString *stderrText);

    // Declared first and so destroyed last: the folder outlives the simulator that serves files
    // from it.
    QTemporaryDir m_dir;
    // Card root on disk, without a closing slash. The URL prefix /sd/ corresponds to this folder.
    QString m_card;
    CamSimRunner m_sim;
    // Shared by all calls of fetch(), so connections may stay open between requests;
    // terminatesCleanly() makes use of this.
    QNetworkAccessManager m_nam;
};

void TestCamsim::startSim(const QStringList &args, CamSimRunner *sim)
{
    sim->setQuiet(false); // what camsim prints is under test too
    // Because this check only leaves startSim(), a test must stop by itself before it asks the
    // simulator for its port.
    QVERIFY2(sim->start(args), "camsim did not start or named no port");
}

void TestCamsim::fetch(const QUrl &url, Auth auth, Fetched *out, int transferTimeoutMs)
{
    // Redirects are not followed, so the tests see a 302 and its Location header themselves. A
    // listing that redirected to the address with a closing slash would also show up as a wrong
    // status.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    // The header is set by hand, so a wrong password goes out once and the plain 401 comes back,
    // with no credentials taken from the URL or a dialog.
    if (auth != Auth::None)
        request.setRawHeader(
            "Authorization",
            basicAuth(kUser, auth == Auth::Good ? kPassword : QStringLiteral("x")));
    std::unique_ptr<QNetworkReply> reply(m_nam.get(request));
    // Collected as it comes: an aborted reply drops what it still holds.
    out->body.clear();
    // Connected before the event loop runs again, so no data can arrive unnoticed. The lambda
    // refers to the local reply and to out, both of which live until this function returns.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] { out->body += reply->readAll(); });
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // wait() also returns false if the signal came before the wait began, hence the second
    // condition. On a real timeout the function leaves here, and status, error and headers keep
    // their earlier values.
    QVERIFY(finished.wait(20000) || reply->isFinished());
    out->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out->error = reply->error();
    // An aborted reply may already be closed, and reading a closed device only gives a warning.
    if (reply->isOpen())
        out->body += reply->readAll();
    out->headers.clear();
    // If a name occurs twice, the later value replaces the earlier one.
    for (const auto &pair : reply->rawHeaderPairs())
        out->headers.insert(pair.first.toLower(), pair.second);
}

void TestCamsim::runGenerator(const QStringList &args, QString *stderrText)
{
    QProcess p;
    // With --generate-only the program ends by itself after writing the card, so waiting for
    // finished is enough and no port is needed.
    p.start(QStringLiteral(CAMSIM_EXE), args + QStringList{QStringLiteral("--generate-only")});
    QSignalSpy done(&p, &QProcess::finished);
    // A program that cannot be started emits no finished signal, so that case too ends here, after
    // 60 seconds.
    QVERIFY(done.wait(60000));
    *stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(*stderrText));
}

void TestCamsim::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_card = m_dir.filePath(QStringLiteral("card"));
    // Two days ending at kToday give kYesterday and kToday. With 3 videos per hour and 3 types,
    // each hour gets one of each: files_data() expects .264 at minute 05, .avi at 25 and .mp4 at
    // 45.
    startSim({QStringLiteral("--generate"), QStringLiteral("2"), QStringLiteral("--today"), kToday,
              QStringLiteral("--pictures-per-hour"), QString::number(kPicturesPerHour),
              QStringLiteral("--videos-per-hour"), QString::number(kVideosPerHour),
              QStringLiteral("--video-types"), QStringLiteral("264,avi,mp4"),
              QStringLiteral("--root"), m_card, QStringLiteral("--user"), kUser,
              QStringLiteral("--password"), kPassword},
             &m_sim);
}

void TestCamsim::cleanupTestCase()
{
    // Stopping is a check too: the run fails if the shared simulator did not end as stop()
    // demands.
    QVERIFY2(m_sim.stop(), qPrintable(m_sim.verdict()));
}

void TestCamsim::listing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("day"); // empty: the card root

    QTest::newRow("card root") << QStringLiteral("/sd") << QString();
    QTest::newRow("card root, closing slash") << QStringLiteral("/sd/") << QString();
    // The viewer's form without the closing slash must deliver the page itself, as listing()
    // expects 200 and fetch() follows no redirect.
    QTest::newRow("day, no closing slash") << QStringLiteral("/sd/") + kToday << kToday;
    QTest::newRow("day, closing slash") << QStringLiteral("/sd/") + kToday + '/' << kToday;
    QTest::newRow("older day") << QStringLiteral("/sd/") + kYesterday << kYesterday;
}

// Cuts the pages the way the viewer does and checks every position it relies on.
void TestCamsim::listing()
{
    QFETCH(QString, path);
    QFETCH(QString, day);
    Fetched page;
    fetch(urlOf(m_sim, path), Auth::Good, &page);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(page.status, 200);
    const QString text = QString::fromLatin1(page.body);

    // Finds a line feed whose preceding character is not a carriage return. The fixed positions
    // below count both characters, so a bare line feed would shift them.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))), "lines end in CR LF");
    // Only the first 50 characters of the first line count, so the title must stand that early.
    const QString head = text.left(text.indexOf(QStringLiteral("\r\n"))).left(50);
    const qsizetype firstLink = text.indexOf(QStringLiteral("href=\""));
    // The page is cut at character 349 below; a link that began earlier would be lost or damaged.
    QVERIFY(firstLink >= 349);

    if (day.isEmpty()) {
        // Root and day pages are told apart by the "2" that starts a year: "Index of /sd/20260507"
        // contains the longer text, the root page must not.
        QVERIFY2(!head.contains(QStringLiteral("Index of /sd/2")), qPrintable(head));
        QVERIFY(head.contains(QStringLiteral("Index of /sd/")));
        for (const QString &d : {kYesterday, kToday})
            QVERIFY(text.contains(QStringLiteral("href=\"/sd/%1/\"").arg(d)));
        return;
    }

    QVERIFY2(head.contains(QStringLiteral("Index of /sd/2")), qPrintable(head));
    // After the split, piece 0 is the text before the first link, piece 1 starts with the parent
    // link's target, and each later piece starts with the target of an entry.
    const QStringList pieces = text.mid(349).split(QStringLiteral("href=\""));
    QVERIFY(pieces.size() > 2);
    QVERIFY2(pieces.at(1).startsWith(QStringLiteral("/sd/\">")), "parent link above the entries");
    int pictureFolders = 0;
    int videoFolders = 0;
    for (const QString &piece : pieces.mid(1)) {
        // Positions in the window for /sd/20260507/images000/ are: day at 4 to 11, slash at 12,
        // folder name at 13 to 21, slash at 22. The hour of the entry's time stands at 66 and 67.
        const QString window = piece.left(71);
        const bool pictures = window.contains(QStringLiteral("images"));
        // A window that names neither kind, such as the parent link's, is not an hour folder.
        if (!pictures && !window.contains(QStringLiteral("record")))
            continue;
        const QString name = window.mid(13, 9);
        QCOMPARE(window.mid(0, 4), QStringLiteral("/sd/"));
        QCOMPARE(window.mid(4, 8), day);
        QCOMPARE(window.at(12), QLatin1Char('/'));
        QCOMPARE(window.at(22), QLatin1Char('/'));
        QVERIFY2(name.contains(pictures ? QStringLiteral("images") : QStringLiteral("record")),
                 qPrintable(name));
        // Folders are numbered per kind in hour order, one per hour.
        const int index = name.right(3).toInt();
        (pictures ? pictureFolders : videoFolders)++;
        // Example: images011 has index 11, and 6 + 11 = 17, so "17" must stand at position 66. An
        // early hour is padded, 6 becoming "06".
        const int hour = kFirstHour + index;
        QCOMPARE(window.mid(66, 2), QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
        // The hour folder is opened without its closing slash.
        checkFolderPage(window.left(22), hour);
        if (QTest::currentTestFailed())
            return;
    }
    // Counted after the loop, because the checks inside it say nothing about folders that are
    // absent.
    QCOMPARE(pictureFolders, kHours);
    QCOMPARE(videoFolders, kHours);
}

void TestCamsim::checkFolderPage(const QString &folderPath, int hour)
{
    // Called by listing() for each hour folder. The path comes without a closing slash and is 22
    // characters long, which the offsets below rely on.
    Fetched page;
    fetch(urlOf(m_sim, folderPath), Auth::Good, &page);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(page.status, 200);
    const QString text = QString::fromLatin1(page.body);
    // Together with the cut below, this pins the first link to characters 434 to 444. Earlier
    // fails here; later leaves more than 10 characters of leading text, which would become the
    // first line and fail the parent link check.
    QVERIFY(text.indexOf(QStringLiteral("href=\"")) >= 434);
    QVERIFY(text.left(50).contains(QStringLiteral("Index of /sd/2")));

    QStringList lines;
    for (const QString &piece : text.mid(434).split(QStringLiteral("href=\""))) {
        if (piece.left(48).size() > 10)
            lines << piece.left(48);
    }
    QVERIFY(!lines.isEmpty());
    // The first 13 characters of the folder path, such as /sd/20260507/, are the day folder, which
    // the parent link must name.
    QVERIFY2(lines.first().startsWith(folderPath.left(13) + QStringLiteral("\">")),
             qPrintable(lines.first()));
    const bool pictures = folderPath.contains(QStringLiteral("images"));
    const QString hh = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    int files = 0;
    for (const QString &line : lines.mid(1)) {
        ++files;
        // Picture paths take 42 characters and video paths 48. Cutting at these lengths must give
        // the whole name with its extension, or the patterns below, anchored at both ends, do not
        // match.
        const QString item = line.left(pictures ? 42 : 48);
        QCOMPARE(item.left(23), folderPath + QLatin1Char('/'));
        if (pictures) {
            QCOMPARE(line.at(42), QLatin1Char('"')); // the path is exactly 42 characters
            QVERIFY2(QRegularExpression(QStringLiteral("^A\\d{14}\\.jpg$"))
                         .match(item.mid(23))
                         .hasMatch(),
                     qPrintable(item));
            // The name starts at 23 with the letter, followed by six digits of date, so the hour
            // is at 30 and 31.
            QCOMPARE(item.mid(30, 2), hh);
        } else {
            QVERIFY2(QRegularExpression(QStringLiteral("^P\\d{6}_\\d{6}_\\d{6}\\.(264|avi|mp4)$"))
                         .match(item.mid(23))
                         .hasMatch(),
                     qPrintable(item));
            // One further than in a picture name, because an underscore separates date and start
            // time.
            QCOMPARE(item.mid(31, 2), hh);
        }
        QCOMPARE(item.mid(4, 8), folderPath.mid(4, 8));
    }
    QCOMPARE(files, pictures ? kPicturesPerHour : kVideosPerHour);
}

void TestCamsim::login_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<int>("status");
    QTest::newRow("no credentials") << int(Auth::None) << 401;
    QTest::newRow("wrong password") << int(Auth::Wrong) << 401;
    QTest::newRow("right password") << int(Auth::Good) << 200;
}

void TestCamsim::login()
{
    QFETCH(int, auth);
    QFETCH(int, status);
    // Card root, day page and file are each tried, so a login that guarded only some of them would
    // fail.
    for (const QString &path : {QStringLiteral("/sd"), QStringLiteral("/sd/") + kToday,
                                picturePath("images000", "061000")}) {
        Fetched r;
        fetch(urlOf(m_sim, path), Auth(auth), &r);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.status, status);
        // A 401 has to name the Basic scheme, otherwise a client does not know how to answer the
        // challenge.
        if (status == 401)
            QVERIFY2(r.header("WWW-Authenticate").startsWith("Basic realm="),
                     r.header("WWW-Authenticate").constData());
    }
}

// The viewer puts user name and password into the URL and answers the challenge with them.
void TestCamsim::credentialsInUrl()
{
    // A separate manager, so that credentials Qt remembers from this URL do not affect requests
    // made through m_nam.
    QNetworkAccessManager nam;
    QUrl url = urlOf(m_sim, QStringLiteral("/sd/") + kToday);
    url.setUserName(kUser);
    url.setPassword(kPassword);
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->readAll().contains("Index of /sd/" + kToday.toLatin1()));
}

void TestCamsim::files_data()
{
    QTest::addColumn<QString>("path");   // as requested
    QTest::addColumn<QString>("onDisk"); // below the card root
    QTest::addColumn<QByteArray>("type");
    // Drops "/sd/", which stands for the card root in URLs and does not exist on disk.
    const auto onDisk = [](const QString &path) { return path.mid(4); };
    // The files on disk have capital letters. The rows that request toLower() therefore need a
    // server that finds names regardless of case.
    const QString pic0 = picturePath("images000", "061000", "A");
    const QString pic11 = picturePath("images011", "175000", "A");
    const QString v264 = videoPath("record000", "060500_060530.264", "P");
    const QString vAvi = videoPath("record000", "062500_062530.avi", "P");
    const QString vMp4 = videoPath("record000", "064500_064530.mp4", "P");
    QTest::newRow("picture, lower case")
        << pic0.toLower() << onDisk(pic0) << QByteArray("image/jpeg");
    QTest::newRow("picture, as listed") << pic11 << onDisk(pic11) << QByteArray("image/jpeg");
    QTest::newRow(".264 video, lower case")
        << v264.toLower() << onDisk(v264) << QByteArray("video/h264");
    QTest::newRow(".avi video") << vAvi.toLower() << onDisk(vAvi) << QByteArray("video/x-msvideo");
    QTest::newRow(".mp4 video") << vMp4.toLower() << onDisk(vMp4) << QByteArray("video/mp4");
    // A row without a path on disk expects 404, and files() skips the comparison of content. The
    // two rows after it, a path with encoded dots and the marker name, must look just like a
    // missing file.
    QTest::newRow("missing file") << picturePath("images000", "000000") << QString()
                                  << QByteArray();
    QTest::newRow("out of the card")
        << QStringLiteral("/sd/%2e%2e/%2e%2e/etc/passwd") << QString() << QByteArray();
    QTest::newRow("marker file") << QStringLiteral("/sd/") + kToday + QStringLiteral("/.camsim-day")
                                 << QString() << QByteArray();
}

void TestCamsim::files()
{
    QFETCH(QString, path);
    QFETCH(QString, onDisk);
    QFETCH(QByteArray, type);
    Fetched r;
    // Parsed in strict mode, because urlOf() uses QUrl's tolerant mode, which tries to correct odd
    // input before it is sent.
    fetch(QUrl(urlOf(m_sim, QString()).toString() + path, QUrl::StrictMode), Auth::Good, &r);
    if (QTest::currentTestFailed())
        return;
    if (onDisk.isEmpty()) {
        QCOMPARE(r.status, 404);
        return;
    }
    QCOMPARE(r.status, 200);
    QFile file(m_card + QLatin1Char('/') + onDisk);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    // The announced length is compared with the file on disk, not with the received body, so a
    // file served short with a matching header is noticed.
    QCOMPARE(r.header("Content-Length"), QByteArray::number(expected.size()));
    QCOMPARE(r.header("Content-Type"), type);
    // A plain comparison, so a mismatch does not print binary data.
    QVERIFY(r.body == expected);
    // No picture size option is given in initTestCase(), so this is the simulator's default size.
    if (type == "image/jpeg")
        QCOMPARE(QImage::fromData(r.body).size(), QSize(640, 360));
}

void TestCamsim::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Only looked at for status 200, since faults() returns earlier for any other. The 0 in those
    // rows is just a filler.
    QTest::addColumn<int>("bytes"); // -1: the whole file
    QTest::addColumn<QByteArray>("location");
    const QString file = picturePath("images000", "061000");
    QTest::newRow("refused login")
        << QStringList{QStringLiteral("--refuse-auth")} << file << 401 << 0 << QByteArray();
    QTest::newRow("cut mid-file") << QStringList{QStringLiteral("--drop-after"),
                                                 QStringLiteral("1000")}
                                  << file << 200 << 1000 << QByteArray();
    // The fault is limited to paths containing "record". The requested file lies in images000, so
    // it must arrive whole.
    QTest::newRow("cut only where matched")
        << QStringList{QStringLiteral("--drop-after"), QStringLiteral("1000"),
                       QStringLiteral("--fault-match"), QStringLiteral("record")}
        << file << 200 << -1 << QByteArray();
    QTest::newRow("listings are not cut")
        << QStringList{QStringLiteral("--drop-after"), QStringLiteral("10")}
        << QStringLiteral("/sd/") + kToday << 200 << -1 << QByteArray();
    QTest::newRow("status on a file")
        << QStringList{QStringLiteral("--status"), QStringLiteral("images000=503")} << file << 503
        << 0 << QByteArray();
    // Two rules at once: the path contains /record001 but not images001, so the answer must be 404
    // and not 500.
    QTest::newRow("status on a folder")
        << QStringList{QStringLiteral("--status"), QStringLiteral("/record001=404"),
                       QStringLiteral("--status"), QStringLiteral("images001=500")}
        << QStringLiteral("/sd/") + kToday + QStringLiteral("/record001") << 404 << 0
        << QByteArray();
    QTest::newRow("status elsewhere")
        << QStringList{QStringLiteral("--status"), QStringLiteral("images001=500")} << file << 200
        << -1 << QByteArray();
    // The pattern is a260507, the start of the requested file name. Nothing needs to listen at the
    // target address, because fetch() does not follow it.
    QTest::newRow("redirect") << QStringList{QStringLiteral("--redirect"),
                                             QStringLiteral("a") + kToday.mid(2) +
                                                 QStringLiteral("=http://127.0.0.1:9/x")}
                              << file << 302 << 0 << QByteArray("http://127.0.0.1:9/x");
}

void TestCamsim::faults()
{
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, bytes);
    QFETCH(QByteArray, location);
    // A new simulator for each row, as the faults are set by command line options. Without
    // --generate it serves the existing card.
    CamSimRunner sim;
    startSim(args + QStringList{QStringLiteral("--root"), m_card, QStringLiteral("--user"), kUser,
                                QStringLiteral("--password"), kPassword},
             &sim);
    if (QTest::currentTestFailed())
        return;
    Fetched r;
    fetch(urlOf(sim, path), Auth::Good, &r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.status, status);
    if (!location.isEmpty())
        QCOMPARE(r.header("Location"), location);
    if (status != 200)
        return;
    // For an uncut answer the length header must agree with what arrived. This also covers the
    // listing row, which has no file to compare with.
    if (bytes < 0) {
        QCOMPARE(r.error, QNetworkReply::NoError);
        QCOMPARE(r.header("Content-Length"), QByteArray::number(r.body.size()));
    } else {
        // A cut must look like a broken transfer: the client reports an error, exactly the
        // requested number of bytes arrived, and the header announced more.
        QVERIFY(r.error != QNetworkReply::NoError);
        QCOMPARE(r.body.size(), bytes);
        QVERIFY(r.header("Content-Length").toLongLong() > bytes);
    }
}

void TestCamsim::dropOnce()
{
    CamSimRunner sim;
    // Started without a login, since rawGet() sends no credentials.
    startSim({QStringLiteral("--root"), m_card, QStringLiteral("--drop-after"),
              QStringLiteral("500"), QStringLiteral("--drop-mode"), QStringLiteral("once")},
             &sim);
    if (QTest::currentTestFailed())
        return;
    const QString first = picturePath("images000", "061000");
    const QString second = picturePath("images000", "063000");
    // The first request of each file is cut after 500 bytes of the announced length, the later
    // ones get it whole.
    const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    // The order matters. The third request, the first for the second file, must be cut again,
    // which shows that "once" counts per file and not per run.
    for (const auto &[path, cut] : {std::pair{first, true}, std::pair{first, false},
                                    std::pair{second, true}, std::pair{second, false}}) {
        const RawAnswer r = rawGet(sim.port(), path);
        QVERIFY2(r.head.startsWith("HTTP/1.1 200"), r.head.constData());
        const QRegularExpressionMatch announced = length.match(QString::fromLatin1(r.head));
        QVERIFY2(announced.hasMatch(), r.head.constData());
        // The file must be longer than the cut, otherwise a cut answer and a whole one would look
        // the same.
        QVERIFY(announced.captured(1).toLongLong() > 500);
        QCOMPARE(r.body.size(), cut ? 500 : announced.captured(1).toLongLong());
    }
}

void TestCamsim::stall()
{
    CamSimRunner sim;
    startSim(
        {QStringLiteral("--root"), m_card, QStringLiteral("--stall-after"), QStringLiteral("2000")},
        &sim);
    if (QTest::currentTestFailed())
        return;
    Fetched r;
    // The transfer timeout ends the wait once no byte has come for a while.
    fetch(urlOf(sim, videoPath("record000", "060500_060530.264")), Auth::None, &r, 700);
    // Qt reports an expired transfer timeout as a cancelled operation. A server that closed the
    // connection instead of stalling would give a different error.
    QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
    // These bytes were collected through readyRead while the transfer ran, as the aborted reply no
    // longer holds them.
    QCOMPARE(r.body.size(), 2000);
}

void TestCamsim::rate()
{
    CamSimRunner sim;
    startSim({QStringLiteral("--root"), m_card, QStringLiteral("--rate"), QStringLiteral("100000")},
             &sim);
    if (QTest::currentTestFailed())
        return;
    const QString path = videoPath("record000", "060500_060530.264");
    QElapsedTimer clock;
    clock.start();
    Fetched r;
    fetch(urlOf(sim, path), Auth::None, &r);
    // The bound is 80 percent of the time the rate implies. A body of 200000 bytes at 100000 bytes
    // per second takes 2000 ms, so at least 1600 ms must have passed.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(r.error, QNetworkReply::NoError);
    // A throttle can only make it slower: the lower bound holds on any machine.
    QVERIFY2(elapsed >= r.body.size() * 1000 / 100000 * 8 / 10,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(r.body.size()).arg(elapsed)));
}

// Every answer waits, the 401 and the page as well as a file; a delay can only be longer.
void TestCamsim::latency()
{
    CamSimRunner sim;
    startSim({QStringLiteral("--root"), m_card, QStringLiteral("--user"), kUser,
              QStringLiteral("--password"), kPassword, QStringLiteral("--latency"),
              QStringLiteral("300")},
             &sim);
    if (QTest::currentTestFailed())
        return;
    const QString path = videoPath("record000", "060500_060530.264");
    // One case each for a file, a listing and a refused login, so a delay applied only to file
    // transfers is noticed.
    const struct {
        QString path;
        Auth auth;
        int status;
    } cases[] = {
        {path, Auth::Good, 200}, {QStringLiteral("/sd"), Auth::Good, 200}, {path, Auth::None, 401}};
    for (const auto &c : cases) {
        QElapsedTimer clock;
        clock.start();
        Fetched r;
        fetch(urlOf(sim, c.path), c.auth, &r);
        QCOMPARE(r.status, c.status);
        // The limit is 10 ms below the 300 ms asked for, to allow for the coarseness of timers.
        QVERIFY2(
            clock.elapsed() >= 290,
            qPrintable(QStringLiteral("%1 answered in %2 ms").arg(c.path).arg(clock.elapsed())));
    }
}

// The log says whether credentials came along and never shows them.
void TestCamsim::requestLog()
{
    const QString logPath = m_dir.filePath(QStringLiteral("requests.log"));
    CamSimRunner sim;
    startSim({QStringLiteral("--root"), m_card, QStringLiteral("--user"), kUser,
              QStringLiteral("--password"), kPassword, QStringLiteral("--log-requests"), logPath},
             &sim);
    if (QTest::currentTestFailed())
        return;
    Fetched r;
    // One request without and one with credentials, in this order, because the log is compared as
    // a whole.
    fetch(urlOf(sim, QStringLiteral("/sd")), Auth::None, &r);
    fetch(urlOf(sim, QStringLiteral("/sd/") + kToday), Auth::Good, &r);
    // Stopped before the log and the output are read, so that both are complete.
    QVERIFY2(sim.stop(), qPrintable(sim.verdict()));
    const QByteArray out = sim.output();
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Comparing the whole text also rules out extra lines and extra fields, so neither the
    // password nor its encoded form can stand in the log.
    QCOMPARE(text, QByteArray("GET /sd auth=no\nGET /sd/" + kToday.toLatin1() + " auth=yes\n"));
    QVERIFY(!out.contains(kPassword.toUtf8()));
    // Searches for the encoded credentials as well, since the plain password would not be found in
    // a printed Authorization header.
    QVERIFY(!out.contains(basicAuth(kUser, kPassword).mid(6)));
}

void TestCamsim::generatedSizes()
{
    const QString root = m_dir.filePath(QStringLiteral("sized"));
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QString err;
    runGenerator({QStringLiteral("--generate"), QStringLiteral("1"), QStringLiteral("--root"), root,
                  QStringLiteral("--hours"), QStringLiteral("9-10"),
                  QStringLiteral("--pictures-per-hour"), QStringLiteral("4"),
                  QStringLiteral("--videos-per-hour"), QStringLiteral("2"),
                  QStringLiteral("--picture-bytes"), QStringLiteral("30000"),
                  QStringLiteral("--video-bytes"), QStringLiteral("200000")},
                 &err);
    if (QTest::currentTestFailed())
        return;
    // Without --today the day is today (taken before and after, in case midnight passed).
    const QStringList days = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(days.size(), 1);
    QVERIFY(days.first() == before || days.first() == QDate::currentDate().toString("yyyyMMdd"));
    QDir dayDir(root + QLatin1Char('/') + days.first());
    // Two hours, 9 and 10, give folders 000 and 001 of each kind: numbering starts at the first
    // chosen hour. entryList() sorts by name, so the order is fixed.
    QCOMPARE(dayDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("images000"), QStringLiteral("images001"),
                          QStringLiteral("record000"), QStringLiteral("record001")}));
    for (const QString &folder : dayDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfoList files = QDir(dayDir.filePath(folder)).entryInfoList(QDir::Files);
        QCOMPARE(files.size(), folder.startsWith(QLatin1String("images")) ? 4 : 2);
        for (const QFileInfo &f : files) {
            // The sizes must be met to the byte, and the files must still be readable, which the
            // checks below establish.
            QCOMPARE(f.size(), folder.startsWith(QLatin1String("images")) ? 30000 : 200000);
            if (f.suffix() == QLatin1String("jpg"))
                QVERIFY2(!QImage(f.filePath()).isNull(), qPrintable(f.fileName()));
            if (f.suffix() == QLatin1String("264"))
                checkCameraVideo(f.filePath());
        }
    }
}

void TestCamsim::reuseCard()
{
    const QString root = m_dir.filePath(QStringLiteral("reused"));
    // The range 8-8 includes both ends and so means a single hour, with images000 as its only
    // picture folder.
    const QStringList base{QStringLiteral("--generate"), QStringLiteral("2"),
                           QStringLiteral("--today"),    kToday,
                           QStringLiteral("--root"),     root,
                           QStringLiteral("--hours"),    QStringLiteral("8-8")};
    // A day folder the simulator did not make stays as it is.
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + kYesterday + QStringLiteral("/own")));
    QString err;
    runGenerator(base, &err);
    // Two days were asked for, but the folder for kYesterday already exists, so only kToday is
    // written. The foreign day is counted neither as written nor as reused.
    QVERIFY2(err.contains(QStringLiteral("1 day(s) written, 0 reused")), qPrintable(err));
    QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + kYesterday + QStringLiteral("/own")));
    QVERIFY(
        !QFileInfo::exists(root + QLatin1Char('/') + kYesterday + QStringLiteral("/images000")));

    // The same options again: the day from the first run is recognised and kept.
    runGenerator(base, &err);
    QVERIFY2(err.contains(QStringLiteral("0 day(s) written, 1 reused")), qPrintable(err));

    // A changed option must cause the day to be written anew. The exact count of 5 would also
    // reveal extra pictures left over from the earlier run.
    runGenerator(base + QStringList{QStringLiteral("--pictures-per-hour"), QStringLiteral("5")},
                 &err);
    QVERIFY2(err.contains(QStringLiteral("1 day(s) written, 0 reused")), qPrintable(err));
    QCOMPARE(QDir(root + QLatin1Char('/') + kToday + QStringLiteral("/images000"))
                 .entryList(QDir::Files)
                 .size(),
             5);
}

void TestCamsim::terminatesCleanly()
{
    CamSimRunner sim;
    startSim({QStringLiteral("--root"), m_card}, &sim);
    if (QTest::currentTestFailed())
        return;
    Fetched r;
    fetch(urlOf(sim, QStringLiteral("/sd")), Auth::None, &r); // leaves a kept-alive connection
    QCOMPARE(r.status, 200);
    // The manager may still hold its connection open at this point, and the simulator has to end
    // in spite of it.
    QVERIFY2(sim.stop(), qPrintable(sim.verdict()));
}

// Runs without a GUI application object, so no display is needed; reading pictures with QImage
// works without one.
QTEST_GUILESS_MAIN(TestCamsim)
#include "tst_camsim.moc"
