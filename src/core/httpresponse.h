#pragma once
// Reads HTTP/1.x responses from the bytes of a connection, as they come, without a socket.
#include <QByteArray>
#include <QList>
#include <QPair>

/// One response of a kept-alive connection: its head, then its body framed by
/// Content-Length, by chunks or by the end of the connection. Fed in pieces of any size.
class HttpResponseParser final
{
  public:
    /// A head (or the trailers of a chunked body) larger than this is refused.
    static constexpr qsizetype kMaxHead = 64 * 1024;

    enum class State { Head, Body, Done, Failed };
    enum class Error {
        None,
        BadStatusLine, // not "HTTP/1.x NNN ..."
        BadHeader,     // a header line without a name or colon
        HeadTooLarge,  // no end of the head (or trailers) within kMaxHead
        BadLength,     // Content-Length not a number, or two different ones
        BadChunk,      // a chunk size line that is no hex number, or no line end after a chunk
        Incomplete,    // the connection ended before the response did
    };

    /// Takes bytes of the connection and appends the body bytes among them to body. Returns
    /// how many were used: after the end of the response (Done) or a failure, the rest is
    /// not this response's.
    qsizetype feed(const char *data, qsizetype size, QByteArray *body);
    qsizetype feed(const QByteArray &bytes, QByteArray *body)
    {
        return feed(bytes.constData(), bytes.size(), body);
    }
    /// The connection ended: a body that runs to the close is complete now; anything else
    /// unfinished fails as Incomplete.
    void endOfInput();
    /// Ready for the next response on the same connection.
    void reset() { *this = HttpResponseParser(); }

    State state() const { return m_state; }
    Error error() const { return m_error; }
    bool headDone() const { return m_state == State::Body || m_state == State::Done; }
    /// The final status (interim 1xx answers are skipped); 0 before the head is complete.
    int status() const { return m_status; }
    /// The announced body length; -1 for chunked or close-delimited bodies.
    qint64 contentLength() const { return m_length; }
    bool chunked() const { return m_framing == Framing::Chunked; }
    /// Whether the connection may carry another request once this response is done.
    bool keepAlive() const { return m_keepAlive; }
    /// Body bytes so far (without chunk framing).
    qint64 bodyBytes() const { return m_bodyBytes; }
    /// The value of a header of the final head (the first of that name), or a null array.
    QByteArray header(const QByteArray &lowerName) const;

  private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailers };

    qsizetype feedHead(const char *data, qsizetype size);
    qsizetype feedChunked(const char *data, qsizetype size, QByteArray *body);
    bool parseHead(const QByteArray &head);
    void fail(Error e)
    {
        m_state = State::Failed;
        m_error = e;
    }

    State m_state = State::Head;
    Error m_error = Error::None;
    QByteArray m_line;          // the head, a chunk size line or the trailers gathered so far
    qsizetype m_scanFrom = 0;   // where the search for the end of m_line goes on
    qsizetype m_extraBytes = 0; // blank lines before the head, or the trailers, so far
    int m_status = 0;
    qint64 m_length = -1;
    qint64 m_left = 0; // bytes of the body (or of the current chunk) still to come
    qint64 m_bodyBytes = 0;
    bool m_keepAlive = false;
    Framing m_framing = Framing::None;
    ChunkStep m_chunkStep = ChunkStep::Size;
    QList<QPair<QByteArray, QByteArray>> m_headers; // lower-case names
};
