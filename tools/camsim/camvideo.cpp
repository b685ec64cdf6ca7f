/*
 * Turns a raw H.264 stream into a camera file with sound, held in memory. splitAnnexB cuts the
 * stream into pictures, and packCameraVideo writes them through one hxvs::Writer, interleaved with
 * a tone from toneAlaw. The clip is repeated as a whole while another pass and its index entries
 * still fit the wanted size. Block times pass through the chosen clock fault, while the index
 * keeps the true times. The index is written last, when the key picture offsets are known.
 */
#include "camvideo.h"

#include "video/container/hxvs.h"

#include <cmath>
#include <numbers>
#include <span>

namespace camsim
{

namespace
{

// A view without ownership: the array must outlive its use. A temporary such as tone.mid(...)
// lasts until the end of the call it is passed to, which is enough here.
std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())};
}

// Start of the next start code at or after `from` (its first zero byte), or the size.
qsizetype nextStartCode(const QByteArray &s, qsizetype from, int *codeLength)
{
    for (qsizetype i = from; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // Looks back one byte for the long form, but not before from. For 00 00 00 01 at from
            // = 0 the match comes at i = 1, the byte before is zero, and the result is 0 with
            // length 4.
            const bool four = i > from && s[i - 1] == 0;
            *codeLength = four ? 4 : 3;
            return four ? i - 1 : i;
        }
    }
    *codeLength = 0;
    return s.size();
}

// A-law takes one byte per sample, so this is also the number of bytes per second; a block of 40
// ms holds 320 bytes.
constexpr int kAudioRate = 8000;
constexpr int kAudioBlockMs = 40;
constexpr std::uint32_t kFirstTimeMs = 5000; // the camera's clock does not start at zero

} // namespace

QList<AccessUnit> splitAnnexB(const QByteArray &stream)
{
    QList<AccessUnit> out;
    AccessUnit current;
    // A picture is closed only once it holds a slice, so parameter sets and SEI collect in front
    // of the picture they precede.
    bool sawSlice = false;
    int code = 0;
    qsizetype at = nextStartCode(stream, 0, &code);
    while (at < stream.size()) {
        const qsizetype body = at + code;
        int nextCode = 0;
        const qsizetype end = nextStartCode(stream, body, &nextCode);
        // Two start codes in a row enclose no bytes; such an empty unit is skipped, as it has no
        // type byte to read.
        if (body < end) {
            // The low five bits are the NAL unit type: 0x65 gives 5, an IDR slice, and 0x67 gives
            // 7, a parameter set. Types 1 to 5 carry slice data.
            const int type = quint8(stream[body]) & 0x1f;
            const bool slice = type >= 1 && type <= 5;
            // first_mb_in_slice == 0 (first bit set) starts a new picture; so does any
            // parameter set or SEI after a slice.
            const bool firstSlice = slice && body + 1 < end && (quint8(stream[body + 1]) & 0x80);
            if (sawSlice && (!slice || firstSlice)) {
                out << current;
                current = AccessUnit{};
                sawSlice = false;
            }
            // A delimiter (type 9) has already closed the picture before it, so it can be left out
            // here without losing the boundary.
            if (type != 9) {
                // Each unit gets a four-byte start code whatever it had in the stream. The length
                // is given because the literal contains zero bytes.
                current.nals << QByteArray("\x00\x00\x00\x01", 4) + stream.mid(body, end - body);
                current.key = current.key || type == 5;
            }
            sawSlice = sawSlice || slice;
        }
        at = end;
        code = nextCode;
    }
    // Units after the last slice that belong to no picture are dropped.
    if (sawSlice)
        out << current;
    return out;
}

quint8 alawFromLinear(qint16 sample)
{
    int v = sample >> 3; // A-law codes 13 bits
    // The mask sets the sign bit for positive values and inverts every other bit, as A-law
    // requires. Sample 0 gives 0xd5 and sample -1 gives 0x55.
    quint8 mask = 0xd5;
    if (v < 0) {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so both signs share one range of magnitudes.
        v = -v - 1;
    }
    int segment = 0;
    while (segment < 8 && v > (0x1f << segment))
        ++segment;
    if (segment >= 8)
        return quint8(0x7f ^ mask);
    const int mantissa = segment < 2 ? (v >> 1) & 0x0f : (v >> segment) & 0x0f;
    return quint8(((segment << 4) | mantissa) ^ mask);
}

QByteArray toneAlaw(int milliseconds)
{
    const int n = milliseconds * kAudioRate / 1000;
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        // Two notes a second apart, so that a player's position is audible.
        const double freq = (i / kAudioRate) % 2 ? 660.0 : 440.0;
        const double s = 8000.0 * std::sin(2.0 * std::numbers::pi * freq * i / kAudioRate);
        out[i] = char(alawFromLinear(qint16(s)));
    }
    return out;
}

QByteArray packCameraVideo(const QList<AccessUnit> &pictures, int width, int height, int fps,
                           qint64 targetBytes, ClockFault clock)
{
    hxvs::Writer w{std::uint32_t(width), std::uint32_t(height)};
    // Whole milliseconds: 25 fps gives 40, 30 fps gives 33. The guard avoids a division by zero.
    const int frameMs = 1000 / std::max(1, fps);
    const int passMs = int(pictures.size()) * frameMs;
    const QByteArray tone = toneAlaw(passMs);
    const int audioBlockBytes = kAudioRate * kAudioBlockMs / 1000;
    const std::uint32_t half = std::uint32_t(passMs / 2);
    // The camera's clock at a true time (ms from the first picture).
    const auto stamp = [&](std::uint32_t t) -> std::uint32_t {
        switch (clock) {
        case ClockFault::Steady:
            break;
        case ClockFault::Stalls: {
            // At 40 ms a picture, the window is 400 ms. Pictures 4 to 7 (160 to 280 ms) are all
            // stamped 120 ms like picture 3, and picture 8 has its right time of 320 ms again.
            const std::uint32_t window = std::uint32_t(10 * frameMs);
            const std::uint32_t phase = t % window;
            if (phase > std::uint32_t(3 * frameMs) && phase < std::uint32_t(8 * frameMs))
                t = t - phase + std::uint32_t(3 * frameMs);
            break;
        }
        case ClockFault::StepsBack:
            // With half at 1000 ms, the stamp just before it is near 6000 and the one at it 4500.
            // Later times stay 1500 ms behind, in repeated passes too.
            return kFirstTimeMs + t - (t >= half ? 1500u : 0u);
        case ClockFault::Wraps:
            return t - half; // 0 at half-time: just below 2^32 before it
        }
        return kFirstTimeMs + t;
    };
    std::vector<hxvs::IndexEntry> index;
    qint64 passBytes = 0;
    int passes = 0;
    for (int pass = 0;; ++pass) {
        ++passes;
        const std::size_t before = w.bytes().size();
        const std::size_t keysBefore = index.size();
        const std::uint32_t passStart = std::uint32_t(pass * passMs);
        int audioAt = 0;
        for (int i = 0; i < pictures.size(); ++i) {
            const std::uint32_t t = passStart + std::uint32_t(i * frameMs);
            // Sound that belongs before this picture goes first, as the camera interleaves.
            while (audioAt < tone.size() &&
                   passStart + std::uint32_t(audioAt * 1000 / kAudioRate) <= t) {
                w.audio(stamp(passStart + std::uint32_t(audioAt * 1000 / kAudioRate)),
                        bytesOf(tone.mid(audioAt, audioBlockBytes)));
                audioAt += audioBlockBytes;
            }
            const AccessUnit &p = pictures.at(i);
            bool first = true;
            for (const QByteArray &nal : p.nals) {
                const std::size_t at = w.video(stamp(t), p.key, bytesOf(nal));
                // Only the first unit of a key picture is indexed, so a seek lands on parameter
                // sets placed before the IDR slice.
                if (first && p.key)
                    index.push_back({std::uint32_t(at), t});
                first = false;
            }
        }
        // Writes the sound that starts after the last picture, so each pass carries the whole
        // tone.
        while (audioAt < tone.size()) {
            w.audio(stamp(passStart + std::uint32_t(audioAt * 1000 / kAudioRate)),
                    bytesOf(tone.mid(audioAt, audioBlockBytes)));
            audioAt += audioBlockBytes;
        }
        passBytes = qint64(w.bytes().size() - before);
        const std::size_t keysPerPass = index.size() - keysBefore;
        // The size if one more pass were added: what is there, a pass as long as this one, and an
        // index grown by as many key pictures.
        const qint64 next = qint64(w.bytes().size()) + passBytes +
                            qint64(hxvs::Writer::indexBytes(index.size() + keysPerPass));
        // Without pictures a pass adds nothing and the size would not reach the target, so the
        // loop has to end here.
        if (targetBytes <= 0 || next > targetBytes || pictures.isEmpty())
            break;
    }
    const std::uint32_t duration = std::uint32_t(passMs) * std::uint32_t(passes);
    std::size_t table = hxvs::kCameraIndexTableBytes;
    if (targetBytes > 0) {
        // What the target leaves for the index table once its block header is taken off. It
        // becomes 0 when the first pass alone is already too big.
        const qint64 room =
            targetBytes - qint64(w.bytes().size()) - qint64(hxvs::kBlockHeaderBytes);
        table = std::size_t(std::max<qint64>(room, 0));
    }
    w.finish(duration, index, table);
    const std::vector<std::uint8_t> &b = w.bytes();
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

} // namespace camsim
