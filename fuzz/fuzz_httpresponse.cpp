// A camera's answer to a file request as the file transfers read it: whatever pieces the
// connection delivers them in, the same answer comes out (every field the client reads: the
// framing that decides whether the connection is reused included), and never more body than
// bytes.
#include "fuzz_support.h"

#include "core/httpresponse.h"

namespace
{

struct Outcome {
    HttpResponseParser::State state;
    HttpResponseParser::Error error;
    int status;
    QByteArray body;
    qsizetype used;
    bool headDone;
    qint64 contentLength;
    bool chunked;
    bool keepAlive;
    qint64 bodyBytes;
    QList<QByteArray> headers;

    bool operator==(const Outcome &) const = default;
};

// The headers the program or a caller may look at.
const char *const kHeaders[] = {"content-length", "transfer-encoding", "connection",
                                "content-type",   "location",          "www-authenticate"};

Outcome run(const QByteArray &bytes, qsizetype piece)
{
    HttpResponseParser p;
    Outcome o{};
    for (qsizetype i = 0; i < bytes.size(); i += piece) {
        const qsizetype n = qMin(piece, bytes.size() - i);
        const qsizetype used = p.feed(bytes.constData() + i, n, &o.body);
        fuzz::check(used >= 0 && used <= n, "more bytes used than given");
        o.used += used;
        if (used < n) {
            fuzz::check(p.state() == HttpResponseParser::State::Done ||
                            p.state() == HttpResponseParser::State::Failed,
                        "bytes left over while the answer goes on");
            break;
        }
    }
    fuzz::check(o.body.size() <= o.used, "more body than bytes");
    fuzz::check(p.bodyBytes() == o.body.size(), "body count differs from the body");
    p.endOfInput();
    o.state = p.state();
    o.error = p.error();
    o.status = p.status();
    o.headDone = p.headDone();
    o.contentLength = p.contentLength();
    o.chunked = p.chunked();
    o.keepAlive = p.keepAlive();
    o.bodyBytes = p.bodyBytes();
    for (const char *name : kHeaders)
        o.headers.append(p.header(name));
    fuzz::check(o.contentLength < 0 || o.state != HttpResponseParser::State::Done ||
                    o.bodyBytes == o.contentLength,
                "a complete answer whose body is not its length");
    fuzz::check(o.state == HttpResponseParser::State::Done ||
                    o.state == HttpResponseParser::State::Failed,
                "still reading after the end of input");
    fuzz::check(o.state != HttpResponseParser::State::Done || (o.status >= 100 && o.status <= 999),
                "an answer without a status");
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the size of the pieces.
    const qsizetype piece = 1 + data[0] % 61;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    const Outcome whole = run(bytes, qMax<qsizetype>(1, bytes.size()));
    const Outcome split = run(bytes, piece);
    fuzz::check(whole.state == split.state && whole.error == split.error &&
                    whole.status == split.status && whole.used == split.used,
                "the pieces change the answer");
    fuzz::check(whole.body == split.body, "the pieces change the body");
    fuzz::check(whole.contentLength == split.contentLength && whole.chunked == split.chunked,
                "the pieces change the framing");
    fuzz::check(whole.keepAlive == split.keepAlive,
                "the pieces change whether the connection stays");
    fuzz::check(whole.headers == split.headers, "the pieces change a header");
    fuzz::check(whole == split, "the pieces change the answer's state");
    return 0;
}
