/*
 * Answers GET requests for a card folder over HTTP and misbehaves where the options ask for it.
 * After bind(), run() blocks until another thread calls stop(). handle() applies login, redirects,
 * status codes and page faults before it looks at the card, then sends a listing or hands a file
 * to serveFile(). Bodies come from content providers that httplib calls after handle() has
 * returned, so shared pointers keep their data alive. Workers run in parallel: m_mutex guards the
 * stop flag, the logs, the last file and the paths already cut, and pause() is a sleep that stop()
 * can end.
 */
#include "server.h"

#include <QDateTime>

#include <QFileInfo>

#include <QLocale>

#include <QFile>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace camsim
{

namespace
{

constexpr size_t kChunk = 64 * 1024;

// Encodes three bytes as four characters. The casts to unsigned char keep bytes above 0x7f from
// being sign-extended into their neighbours. The loop adds to i rather than subtracting from
// size(), which is unsigned and would wrap for short input.
std::string base64(const std::string &in)
{
    static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned n =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += table[n >> 18 & 63];
        out += table[n >> 12 & 63];
        out += table[n >> 6 & 63];
        out += table[n & 63];
    }
    // One byte is left over: M (77) gives the six-bit values 19 and 16, so TQ==. With two left, Ma
    // gives 19, 22 and 4, so TWE=.
    if (i + 1 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16;
        out += table[n >> 18 & 63];
        out += table[n >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += table[n >> 18 & 63];
        out += table[n >> 12 & 63];
        out += table[n >> 6 & 63];
        out += '=';
    }
    return out;
}

// Compares without leaking the position of the first difference through timing.
bool sameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= (unsigned char)a[i] ^ (unsigned char)b[i];
    return diff == 0;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string mimeType(const QString &name)
{
    const QString n = name.toLower();
    if (n.endsWith(QLatin1String(".jpg")) || n.endsWith(QLatin1String(".jpeg")))
        return "image/jpeg";
    if (n.endsWith(QLatin1String(".avi")))
        return "video/x-msvideo";
    if (n.endsWith(QLatin1String(".mp4")))
        return "video/mp4";
    if (n.endsWith(QLatin1String(".264")))
        return "video/h264";
    return "application/octet-stream";
}

std::string errorPage(int code, const std::string &text)
{
    return "<html><head><title>" + std::to_string(code) + " " + text +
           "</title></head>\r\n<body><h1>" + std::to_string(code) + " " + text +
           "</h1></body></html>\r\n";
}

// Request logs name the path as sent; control characters are not passed on.
std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s)
        out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    return out;
}

// Pages go out as they are: the camera compresses nothing, and the viewer counts characters.
void sendPage(httplib::Response &res, std::string page)
{
    // The provider runs after this function has returned, so the lambda shares ownership of the
    // text. The status stays as the caller set it.
    auto body = std::make_shared<std::string>(std::move(page));
    res.set_content_provider(body->size(), "text/html",
                             [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

// One file transfer: reads the file chunk by chunk as the client takes it.
struct Transfer {
    std::ifstream in;
    qint64 size = 0;
    qint64 cutAt = -1;
    qint64 stallAt = -1;
    qint64 rate = 0;
    std::chrono::steady_clock::time_point start;
    std::vector<char> buffer;
};

} // namespace

// m_card is built from m_options, not from the moved parameter, so m_options has to be declared
// before m_card in the class.
Server::Server(ServerOptions options)
    : m_options(std::move(options)), m_card(m_options.root, m_options.caseSensitive),
      m_http(std::make_unique<httplib::Server>())
{
    if (!m_options.user.isEmpty())
        m_expectedAuth =
            base64((m_options.user + QLatin1Char(':') + m_options.password).toUtf8().toStdString());
    if (!m_options.requestLog.isEmpty())
        m_requestLog.open(QFile::encodeName(m_options.requestLog).toStdString(), std::ios::app);

    // Each connection holds a worker while it is kept alive or stalled.
    m_http->new_task_queue = [] { return new httplib::ThreadPool(64); };
    m_http->set_tcp_nodelay(true); // headers and body go out in separate writes
    m_http->set_keep_alive_max_count(100000);
    m_http->set_keep_alive_timeout(5);
    m_http->set_write_timeout(30);
    // Runs before routing, so the request log has its line even when the answer later stalls;
    // Unhandled lets the request go on to handle(). The logger below runs after the answer.
    m_http->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        logRequest(req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_http->set_logger(
        [this](const httplib::Request &req, const httplib::Response &res) { logResult(req, res); });
    m_http->Get(".*",
                [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
}

Server::~Server() = default;

// Has to succeed before run(). Returns the port in use, which for port 0 is the one the system
// picked, or a value below 1 on failure.
int Server::bind()
{
    if (m_options.port == 0)
        return m_http->bind_to_any_port("127.0.0.1");
    return m_http->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
}

bool Server::run()
{
    return m_http->listen_after_bind();
}

void Server::stop()
{
    {
        // The flag is set under the mutex so that a worker between testing it and falling asleep
        // cannot miss the wake-up. Paused workers are woken first because run() returns only after
        // the workers have finished.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_http->stop();
}

// Returns true when the time ran out and false as soon as the server stops; after stop() it
// returns false at once. The mutex is released while waiting, so other workers can go on.
bool Server::pause(long long ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void Server::logRequest(const httplib::Request &req)
{
    if (!m_requestLog.is_open())
        return;
    // Whether credentials came along, never what they were.
    const std::string line = req.method + " " + printable(req.path) +
                             " auth=" + (req.has_header("Authorization") ? "yes" : "no") + "\n";
    std::lock_guard lock(m_mutex);
    m_requestLog << line << std::flush;
}

void Server::logResult(const httplib::Request &req, const httplib::Response &res)
{
    if (m_options.quiet)
        return;
    const std::string line =
        req.method + " " + printable(req.path) + " " + std::to_string(res.status) + "\n";
    std::lock_guard lock(m_mutex);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

bool Server::authorised(const httplib::Request &req) const
{
    if (m_options.refuseAuth)
        return false;
    if (m_options.user.isEmpty())
        return true;
    const std::string header = req.get_header_value("Authorization");
    if (header.size() < 6 || lower(header.substr(0, 6)) != "basic ")
        return false;
    std::string token = header.substr(6);
    token.erase(0, token.find_first_not_of(' '));
    return sameText(token, m_expectedAuth);
}

void Server::handle(const httplib::Request &req, httplib::Response &res)
{
    // A small camera's server takes its time before it answers at all.
    if (m_options.latencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.latencyMs));
    if (!authorised(req)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"IP Camera\"");
        sendPage(res, errorPage(401, "Unauthorized"));
        return;
    }
    // The lowered copy is for comparing; req.path keeps its letter case for the card lookup and
    // the slash redirect.
    const std::string path = lower(req.path);
    const QString qpath = QString::fromStdString(path);
    // The first matching entry in command-line order answers, and redirects win over statuses,
    // statuses over page faults. The card is not consulted yet, so these also work for names it
    // does not hold.
    for (const auto &[text, url] : m_options.redirects) {
        if (qpath.contains(text)) {
            res.set_redirect(url.toStdString(), 302);
            sendPage(res, errorPage(302, "Found"));
            return;
        }
    }
    for (const auto &[text, code] : m_options.statuses) {
        if (qpath.contains(text)) {
            res.status = code;
            sendPage(res, errorPage(code, "Simulated"));
            return;
        }
    }
    // An odd row needs the real listing, so it is only noted here and added once the page has been
    // made.
    bool oddRow = false;
    for (const auto &[where, kind] : m_options.pageFaults) {
        if (qpath == where && kind == QLatin1String("odd-row")) {
            oddRow = true;
        } else if (qpath == where) {
            failPage(kind, res);
            return;
        }
    }
    if (path == "/") {
        sendPage(res, "<html><head><title>IP Camera</title></head>\r\n<body>"
                      "<a href=\"/sd/\">SD card</a></body></html>\r\n");
        return;
    }
    if (path != "/sd" && path.rfind("/sd/", 0) != 0) {
        res.status = 404;
        sendPage(res, errorPage(404, "Not Found"));
        return;
    }
    // Drops the leading /sd: /sd/20260507/ is looked up as /20260507/ and /sd as an empty path.
    // The test above guarantees those three characters.
    const auto found = m_card.resolve(QString::fromStdString(req.path.substr(3)));
    if (!found) {
        res.status = 404;
        sendPage(res, errorPage(404, "Not Found"));
        return;
    }
    if (!found->isDir) {
        serveFile(*found, path, res);
        return;
    }
    if (m_options.slashRedirect && !req.path.empty() && req.path.back() != '/') {
        res.set_redirect(req.path + "/", 301);
        sendPage(res, errorPage(301, "Moved Permanently"));
        return;
    }
    // renderListing() needs a closing slash, so the path is rebuilt from the resolved segments:
    // 20260507 and images000 give /sd/20260507/images000/ even if the request ended without one.
    QString urlPath = QStringLiteral("/sd/");
    for (const QString &s : found->segments)
        urlPath += s + QLatin1Char('/');
    QByteArray page =
        renderListing(urlPath, CardFs::kindForDepth(int(found->segments.size())),
                      m_card.entries(found->fsPath), m_card.stampOf(found->fsPath, true));
    if (oddRow) {
        // After the real rows, one that leads to another host once cut to the listing's
        // width: it names no folder of this card.
        const QString row = entryLine(
            QStringLiteral("//127.0.0.1:9") + urlPath + QStringLiteral("images099/"),
            QStringLiteral("images099/"), m_card.stampOf(found->fsPath, true), QStringLiteral("-"));
        page.replace("</pre>", (row + QStringLiteral("\r\n</pre>")).toLatin1());
    }
    sendPage(res, page.toStdString());
}

// A number and busy give complete pages; for the other kinds the full length is announced and the
// provider decides how much of it is sent. odd-row does not come here, as handle() deals with it.
void Server::failPage(const QString &kind, httplib::Response &res)
{
    bool isCode = false;
    const int code = kind.toInt(&isCode);
    if (isCode) {
        res.status = code;
        sendPage(res, errorPage(code, "Simulated"));
        return;
    }
    if (kind == QLatin1String("busy")) {
        sendPage(res, "<html><head><title>Busy</title></head>\r\n<body>Busy, try again later."
                      "</body></html>\r\n");
        return;
    }
    // A listing-sized page that breaks off, stops, or comes one byte a second.
    auto body =
        std::make_shared<std::string>("<html><head><title>Index of /sd/</title></head>\r\n" +
                                      std::string(2000, ' ') + "</html>\r\n");
    res.set_content_provider(
        body->size(), "text/html",
        [this, body, kind](size_t offset, size_t length, httplib::DataSink &sink) {
            const size_t half = body->size() / 2;
            if (kind == QLatin1String("trickle")) {
                if (offset > 0 && !pause(1000))
                    return false;
                return sink.write(body->data() + offset, 1);
            }
            if (offset >= half) {
                if (kind == QLatin1String("stall"))
                    while (pause(60 * 60 * 1000)) {
                    }
                return false; // closes the connection halfway
            }
            // Ends the write exactly at half, 1029 of the 2058 bytes, so that the next call lands
            // in the branch above.
            return sink.write(body->data() + offset, std::min(length, half - offset));
        });
}

namespace
{

// A file's Last-Modified value, as web servers send it: the time the camera recorded it
// (from its name), as the listing shows it.
std::string httpDate(const QDateTime &stamp)
{
    // The C locale gives English day and month names whatever the system language. GMT is literal
    // text in the pattern, so the time is converted to UTC first: 07:15 in a zone two hours ahead
    // becomes 05:15:00.
    return QLocale::c()
        .toString(stamp.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

} // namespace

// Sends the previously requested file as this request's body, then the requested file as a second
// complete HTTP answer beyond the announced length. before is empty when no file was asked for
// earlier, and a short text then takes its place.
void Server::serveAfterStray(const QString &fsPath, const QString &before, httplib::Response &res)
{
    const auto readAll = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    const std::string own = readAll(fsPath);
    auto stray =
        std::make_shared<std::string>(before.isEmpty() ? std::string("stray\n") : readAll(before));
    // The file's own answer follows the stray one on the same connection, as raw bytes: the
    // client has sent its next request by then.
    auto after = std::make_shared<std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: " + mimeType(fsPath) +
        "\r\nLast-Modified: " + httpDate(m_card.stampOf(fsPath, false)) +
        "\r\nContent-Length: " + std::to_string(own.size()) + "\r\n\r\n" + own);
    if (!before.isEmpty())
        res.set_header("Last-Modified", httpDate(m_card.stampOf(before, false)));
    // Offset and length are ignored because the whole stray body goes out in the first call, which
    // takes httplib past the announced size and ends its loop.
    res.set_content_provider(stray->size(), before.isEmpty() ? "text/plain" : mimeType(before),
                             [this, stray, after](size_t, size_t, httplib::DataSink &sink) {
                                 if (!sink.write(stray->data(), stray->size()))
                                     return false;
                                 return pause(50) && sink.write(after->data(), after->size());
                             });
}

void Server::serveFile(const ResolvedPath &file, const std::string &lowerPath,
                       httplib::Response &res)
{
    const QString qpath = QString::fromStdString(lowerPath);
    QString before;
    {
        // Reading the previous file and recording this one is a single locked step, so parallel
        // requests cannot mix them up. The block ends the lock because the drop-once test below
        // takes the same mutex.
        std::lock_guard lock(m_mutex);
        before = std::exchange(m_lastFile, file.fsPath);
    }
    // A stray answer skips the drop, stall and rate faults below.
    for (const QString &text : m_options.strayAnswers) {
        if (qpath.contains(text)) {
            serveAfterStray(file.fsPath, before, res);
            return;
        }
    }

    auto t = std::make_shared<Transfer>();
    t->in.open(QFile::encodeName(file.fsPath).toStdString(), std::ios::binary);
    if (!t->in) {
        res.status = 403;
        sendPage(res, errorPage(403, "Forbidden"));
        return;
    }
    t->in.seekg(0, std::ios::end);
    t->size = qint64(t->in.tellg());
    t->in.seekg(0);
    t->buffer.resize(kChunk);

    const bool faulty = m_options.faultMatch.isEmpty() || qpath.contains(m_options.faultMatch);
    if (faulty) {
        t->rate = m_options.rate;
        t->stallAt = m_options.stallAfter;
        // A file no longer than the limit is sent whole: 1000 cuts a file of 1001 bytes but not
        // one of 1000.
        if (m_options.dropAfter >= 0 && m_options.dropAfter < t->size) {
            bool cut = true;
            if (m_options.dropMode == DropMode::Once) {
                std::lock_guard lock(m_mutex);
                // Test and insert share one lock, so of two simultaneous requests for a path just
                // one is cut.
                cut = !m_cutOnce.contains(qpath);
                m_cutOnce.insert(qpath);
            }
            if (cut)
                t->cutAt = m_options.dropAfter;
        }
    }
    t->start = std::chrono::steady_clock::now();

    res.set_header("Last-Modified", httpDate(m_card.stampOf(file.fsPath, false)));
    res.set_content_provider(
        size_t(t->size), mimeType(file.fsPath),
        [this, t](size_t offset, size_t length, httplib::DataSink &sink) {
            const qint64 at = qint64(offset);
            // Checked before the cut, so the stall wins when both sit at the same offset;
            // otherwise the lower offset is reached first.
            if (t->stallAt >= 0 && at >= t->stallAt) {
                // Keep the connection open and silent until the server stops.
                while (pause(60 * 60 * 1000)) {
                }
                return false;
            }
            if (t->cutAt >= 0 && at >= t->cutAt)
                return false; // closes the connection mid-file
            qint64 n = std::min<qint64>(qint64(length), kChunk);
            // Shortens the piece to end exactly at the fault. The checks above have returned for
            // offsets at or past it, so n stays positive.
            if (t->stallAt >= 0)
                n = std::min(n, t->stallAt - at);
            if (t->cutAt >= 0)
                n = std::min(n, t->cutAt - at);
            if (t->rate > 0) {
                // About 20 pieces a second: a rate of 1000 gives 50 bytes per piece, and the lower
                // bound of 1 keeps rates under 20 moving.
                n = std::min<qint64>(n, std::max<qint64>(1, t->rate / 20));
                // Counted from the start of the transfer, not from the last piece, so small delays
                // do not add up: byte 500 at a rate of 1000 is due after half a second. The extra
                // millisecond below makes up for the cast rounding down.
                const auto due = t->start + std::chrono::microseconds(at * 1000000 / t->rate);
                const auto now = std::chrono::steady_clock::now();
                if (due > now &&
                    !pause(
                        std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() +
                        1))
                    return false;
            }
            // Pieces normally follow one another; a seek is needed when httplib asks for another
            // offset, as it does for a range request.
            if (qint64(t->in.tellg()) != at)
                t->in.seekg(at);
            t->in.read(t->buffer.data(), n);
            const std::streamsize got = t->in.gcount();
            if (got <= 0)
                return false;
            return sink.write(t->buffer.data(), size_t(got));
        });
}

} // namespace camsim
