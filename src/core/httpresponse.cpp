/*
 * Turns the bytes of one HTTP/1.x response, cut at any point, into status, headers and body. feed
 * drives a state machine: feedHead gathers the head in m_line up to its blank line, parseHead
 * checks it and picks the framing, and the body is then copied by length, by chunks or up to the
 * close. m_line, m_left and m_extraBytes are reused from step to step, so each step has to leave
 * them as the next one expects. The owner calls endOfInput when the connection closes and reset
 * before the next response.
 */
#include "httpresponse.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstring>

namespace
{

// A chunk size line (with its extensions) longer than this is no camera's.
constexpr qsizetype kMaxChunkLine = 4096;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isSpace(v[b]))
        ++b;
    while (e > b && isSpace(v[e - 1]))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127)
        return false;
    return !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

// The comma-separated elements of every header of that name.
QList<QByteArray> listValues(const QList<QPair<QByteArray, QByteArray>> &headers,
                             const QByteArray &name)
{
    QList<QByteArray> out;
    for (const auto &h : headers) {
        if (h.first != name)
            continue;
        // "Keep-Alive, Upgrade" gives "keep-alive" and "upgrade". Empty elements are kept, which
        // lets parseHead refuse an empty Content-Length.
        for (const QByteArray &part : h.second.split(','))
            out << trimmed(part).toLower();
    }
    return out;
}

} // namespace

QByteArray HttpResponseParser::header(const QByteArray &lowerName) const
{
    // A header with an empty value must not come back null: parseHead takes null to mean that the
    // header is absent.
    for (const auto &h : m_headers)
        if (h.first == lowerName)
            return h.second.isNull() ? QByteArray("") : h.second;
    return {};
}

qsizetype HttpResponseParser::feed(const char *data, qsizetype size, QByteArray *body)
{
    qsizetype used = 0;
    // Goes round again after the head, as the same piece may already hold body bytes. It stops at
    // Done or Failed so that the remaining bytes stay with the caller.
    while (used < size && (m_state == State::Head || m_state == State::Body)) {
        const char *p = data + used;
        const qsizetype n = size - used;
        if (m_state == State::Head) {
            used += feedHead(p, n);
            continue;
        }
        switch (m_framing) {
        case Framing::Length: {
            // Compared as qint64, since a body can be longer than qsizetype can hold on a 32-bit
            // system.
            const qsizetype take = qsizetype(std::min<qint64>(m_left, n));
            body->append(p, take);
            m_left -= take;
            m_bodyBytes += take;
            used += take;
            if (m_left == 0)
                m_state = State::Done;
            break;
        }
        case Framing::UntilClose:
            body->append(p, n);
            m_bodyBytes += n;
            used += n;
            break;
        case Framing::Chunked:
            used += feedChunked(p, n, body);
            break;
        case Framing::None:
            m_state = State::Done;
            break;
        }
    }
    return used;
}

qsizetype HttpResponseParser::feedHead(const char *data, qsizetype size)
{
    qsizetype used = 0;
    // Empty lines before a status line are tolerated, within the head's bound.
    while (m_line.isEmpty() && used < size && (data[used] == '\r' || data[used] == '\n')) {
        ++used;
        if (++m_extraBytes > kMaxHead) {
            fail(Error::HeadTooLarge);
            return used;
        }
    }
    if (used == size)
        return used;
    const qsizetype before = m_line.size();
    // Never more than the bound plus the blank line that would end the head.
    const qsizetype take = std::min(size - used, kMaxHead + 3 - before);
    m_line.append(data + used, take);
    // The head ends at the first empty line: "\n\n" or "\n\r\n".
    qsizetype end = -1;
    for (qsizetype i = m_scanFrom; i < m_line.size(); ++i) {
        const void *nl = std::memchr(m_line.constData() + i, '\n', size_t(m_line.size() - i));
        if (!nl)
            break;
        i = static_cast<const char *>(nl) - m_line.constData();
        if (i + 1 < m_line.size() && m_line[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < m_line.size() && m_line[i + 1] == '\r' && m_line[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    if (end < 0) {
        if (m_line.size() > kMaxHead) {
            fail(Error::HeadTooLarge);
            return used + take;
        }
        // The last two bytes are searched again because the end may be split: with "\n\r" at the
        // tail, a "\n" opening the next piece completes it.
        m_scanFrom = std::max<qsizetype>(0, m_line.size() - 2);
        return used + take;
    }
    if (end > kMaxHead) {
        fail(Error::HeadTooLarge);
        return used + take;
    }
    // Only the head's share counts as used; bytes m_line took beyond it are read again by feed as
    // body. With 20 bytes gathered before and the end at 24, this piece gave 4.
    used += end - before;
    const QByteArray head = m_line.left(end);
    m_line.clear();
    m_scanFrom = 0;
    // parseHead stores the status before it checks Content-Length, so a refused head can leave one
    // behind.
    if (!parseHead(head)) {
        m_status = 0; // no answer that counts
        return used;
    }
    // 101 counts as final, since the connection leaves HTTP after it. For the others m_state stays
    // Head, and the next bytes start a new head with a full allowance.
    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        // An interim answer ("100 Continue"): the final one follows.
        m_status = 0;
        m_headers.clear();
        m_extraBytes = 0;
        return used;
    }
    m_state = State::Body;
    // feed acts only on bytes, and after a response without a body none need come, so it has to be
    // Done here already.
    if (m_framing == Framing::None || (m_framing == Framing::Length && m_left == 0))
        m_state = State::Done;
    return used;
}

bool HttpResponseParser::parseHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // "HTTP/1.x NNN reason"; the reason may be missing.
    const QByteArray &status = lines.first();
    // In "HTTP/1.1 200 OK" index 7 is the minor version, 8 a space, 9 to 11 the code and 12 a
    // space; without a reason 12 characters remain.
    if (status.size() < 12 || !status.startsWith("HTTP/1.") || status[7] < '0' || status[7] > '9' ||
        status[8] != ' ' || (status.size() > 12 && status[12] != ' ')) {
        fail(Error::BadStatusLine);
        return false;
    }
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        if (status[i] < '0' || status[i] > '9') {
            fail(Error::BadStatusLine);
            return false;
        }
        code = code * 10 + (status[i] - '0');
    }
    if (code < 100) {
        fail(Error::BadStatusLine);
        return false;
    }
    const bool http10 = status[7] == '0';
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        if (isSpace(line[0])) {
            // An old-style folded line continues the header before it.
            if (m_headers.isEmpty()) {
                fail(Error::BadHeader);
                return false;
            }
            m_headers.last().second += ' ' + trimmed(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(Error::BadHeader);
            return false;
        }
        // This also refuses a space between name and colon, as in "Content-Length : 5".
        for (qsizetype c = 0; c < colon; ++c) {
            if (!isTokenChar(line[c])) {
                fail(Error::BadHeader);
                return false;
            }
        }
        m_headers.append(
            {line.left(colon).toLower(), trimmed(QByteArrayView(line).sliced(colon + 1))});
    }
    m_status = code;

    const QList<QByteArray> connection = listValues(m_headers, "connection");
    // HTTP/1.0 closes unless told to keep the connection; later minor versions keep it unless told
    // to close.
    m_keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    m_length = -1;
    m_framing = Framing::UntilClose;
    // These answers have no body whatever their headers announce, so Content-Length is not looked
    // at and m_length stays -1.
    if (code < 200 || code == 204 || code == 304) {
        m_framing = Framing::None;
        if (code == 101)
            m_keepAlive = false; // the connection speaks something else now
        return true;
    }
    QList<QByteArray> codings = listValues(m_headers, "transfer-encoding");
    // The empty element after the comma in "chunked," must not pass for the last coding.
    codings.removeAll(QByteArray());
    const bool hasLength = !header("content-length").isNull();
    if (!codings.isEmpty()) {
        // The last coding frames the body; a length beside it does not count.
        if (codings.last() == "chunked")
            m_framing = Framing::Chunked;
        else
            m_keepAlive = false;
        if (hasLength)
            m_keepAlive = false; // the framing is in doubt: this connection carries no more
        return true;
    }
    if (hasLength) {
        qint64 length = -1;
        for (const QByteArray &v : listValues(m_headers, "content-length")) {
            // Eighteen digits always fit a qint64. "42, 42" is taken as 42, while "42, 43" fails
            // as BadLength.
            bool ok = !v.isEmpty() && v.size() <= 18 &&
                      std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 n = ok ? v.toLongLong(&ok) : -1;
            if (!ok || (length >= 0 && n != length)) {
                fail(Error::BadLength);
                return false;
            }
            length = n;
        }
        m_framing = Framing::Length;
        m_length = length;
        m_left = length;
        return true;
    }
    m_keepAlive = false; // the body runs to the end of the connection
    return true;
}

qsizetype HttpResponseParser::feedChunked(const char *data, qsizetype size, QByteArray *body)
{
    qsizetype used = 0;
    // With "5\r\nhello\r\n0\r\n\r\n", Size reads 5, Data copies "hello", DataEnd takes the line
    // end, Size reads 0 and Trailers meets the empty line. m_chunkStep, m_left and m_line carry
    // the position over to the next call.
    while (used < size && m_state == State::Body) {
        const char c = data[used];
        switch (m_chunkStep) {
        case ChunkStep::Size: {
            ++used;
            if (c != '\n') {
                if (m_line.size() >= kMaxChunkLine) {
                    fail(Error::BadChunk);
                    return used;
                }
                m_line += c;
                break;
            }
            QByteArray line = m_line;
            m_line.clear();
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype semi = line.indexOf(';');
            if (semi >= 0)
                line.truncate(semi);
            line = trimmed(line);
            // Fifteen hex digits are 60 bits, so the size can neither overflow nor turn negative.
            if (line.isEmpty() || line.size() > 15 ||
                !std::all_of(line.begin(), line.end(), [](char h) {
                    return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                           (h >= 'A' && h <= 'F');
                })) {
                fail(Error::BadChunk);
                return used;
            }
            m_left = line.toLongLong(nullptr, 16);
            m_chunkStep = m_left == 0 ? ChunkStep::Trailers : ChunkStep::Data;
            // The count may still hold blank lines from before the head; the trailers start from
            // zero.
            m_extraBytes = 0;
            break;
        }
        case ChunkStep::Data: {
            const qsizetype take = qsizetype(std::min<qint64>(m_left, size - used));
            body->append(data + used, take);
            m_bodyBytes += take;
            m_left -= take;
            used += take;
            if (m_left == 0)
                m_chunkStep = ChunkStep::DataEnd;
            break;
        }
        case ChunkStep::DataEnd:
            ++used;
            // The "\r" is kept in m_line so that a second one is refused, even when it comes in
            // the next piece. A bare "\n" is accepted too.
            if (c == '\r' && m_line.isEmpty()) {
                m_line += c;
            } else if (c == '\n') {
                m_line.clear();
                m_chunkStep = ChunkStep::Size;
            } else {
                fail(Error::BadChunk);
                return used;
            }
            break;
        case ChunkStep::Trailers:
            ++used;
            if (++m_extraBytes > kMaxHead) {
                fail(Error::HeadTooLarge);
                return used;
            }
            if (c != '\n') {
                m_line += c;
                break;
            }
            // Trailers are read past; an empty line ends the body.
            if (m_line.isEmpty() || m_line == "\r")
                m_state = State::Done;
            m_line.clear();
            break;
        }
    }
    return used;
}

void HttpResponseParser::endOfInput()
{
    // A close is a proper end only for a body without length or chunks. Done and Failed are left
    // as they are, so an earlier error is kept.
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        m_state = State::Done;
    else if (m_state == State::Head || m_state == State::Body)
        fail(Error::Incomplete);
}
