#include "hxvs.h"

#include <algorithm>
#include <cstring>

namespace hxvs
{

namespace
{

// No camera writes a single NAL unit or audio chunk this large; a length beyond it is damage,
// not a file that was cut.
constexpr std::uint32_t kMaxBlockBytes = 32u * 1024 * 1024;

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool isTag(const std::uint8_t *p, const char *fourcc)
{
    return std::memcmp(p, fourcc, 4) == 0;
}

// Whether the few bytes left could be the start of a block (then the file was cut).
bool couldStartBlock(std::span<const std::uint8_t> rest)
{
    for (const char *tag : {"HXVF", "HXAF", "HXFI"}) {
        if (std::memcmp(rest.data(), tag, std::min<std::size_t>(rest.size(), 4)) == 0)
            return true;
    }
    return false;
}

std::string at(std::size_t offset)
{
    return " at offset " + std::to_string(offset);
}

} // namespace

bool looksLikeContainer(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && (isTag(bytes.data(), "HXVS") || isTag(bytes.data(), "HXVT"));
}

int h264NalType(std::span<const std::uint8_t> payload)
{
    std::size_t i = 0;
    while (i < payload.size() && i < 4 && payload[i] == 0)
        ++i;
    if (i < 2 || i >= payload.size() || payload[i] != 1 || i + 1 >= payload.size())
        return -1;
    return payload[i + 1] & 0x1f;
}

Nal classify(Codec codec, std::span<const std::uint8_t> payload)
{
    if (codec == Codec::H264) {
        const int t = h264NalType(payload);
        if (t == 5)
            return Nal::KeySlice;
        if (t >= 1 && t <= 4)
            return Nal::Slice;
        return t == 7 || t == 8 ? Nal::ParameterSet : Nal::Other;
    }
    // H.265: the type sits in bits 1-6 of the first header byte.
    std::size_t i = 0;
    while (i < payload.size() && i < 4 && payload[i] == 0)
        ++i;
    if (i < 2 || i + 1 >= payload.size() || payload[i] != 1)
        return Nal::Other;
    const int t = (payload[i + 1] >> 1) & 0x3f;
    if (t >= 16 && t <= 23)
        return Nal::KeySlice;
    if (t < 32)
        return Nal::Slice;
    return t >= 32 && t <= 34 ? Nal::ParameterSet : Nal::Other;
}

std::vector<Picture> pictures(const File &file, std::span<const std::uint8_t> bytes)
{
    std::vector<Picture> out;
    Picture current;
    bool open = false;
    bool hasSlice = false;
    bool keySeen = false;
    const auto close = [&] {
        if (open && hasSlice && (keySeen || current.key)) {
            keySeen = true;
            out.push_back(std::move(current));
        }
        current = Picture{};
        open = hasSlice = false;
    };
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
        const Block &b = file.blocks[i];
        if (b.kind != BlockKind::Video || b.dataOffset + b.dataSize > bytes.size())
            continue;
        if (open && b.timeMs != current.timeMs)
            close();
        if (!open) {
            open = true;
            current.timeMs = b.timeMs;
        }
        const Nal kind = classify(file.codec, bytes.subspan(b.dataOffset, b.dataSize));
        hasSlice = hasSlice || kind == Nal::Slice || kind == Nal::KeySlice;
        current.key = current.key || kind == Nal::KeySlice;
        current.blocks.push_back(i);
    }
    close();
    return out;
}

std::int16_t alawToLinear(std::uint8_t a)
{
    a ^= 0x55;
    const int segment = (a >> 4) & 0x07;
    int v = (a & 0x0f) << 4;
    v += segment == 0 ? 8 : 0x108;
    if (segment > 1)
        v <<= segment - 1;
    return std::int16_t((a & 0x80) ? v : -v);
}

File read(std::span<const std::uint8_t> bytes)
{
    File f;
    if (!looksLikeContainer(bytes)) {
        f.problem = "not a camera video (no HXVS header)";
        return f;
    }
    f.codec = isTag(bytes.data(), "HXVT") ? Codec::H265 : Codec::H264;
    if (bytes.size() < kFileHeaderBytes) {
        f.state = State::Truncated;
        f.problem = "the file ends inside its header";
        return f;
    }
    f.width = le32(bytes.data() + 4);
    f.height = le32(bytes.data() + 8);
    std::size_t pos = kFileHeaderBytes;
    f.goodBytes = pos;
    const std::size_t size = bytes.size();
    for (;;) {
        const std::size_t left = size - pos;
        if (left == 0) {
            f.state = State::NoIndex;
            return f;
        }
        const std::span<const std::uint8_t> rest = bytes.subspan(pos);
        if (left < kBlockHeaderBytes) {
            f.state = couldStartBlock(rest) ? State::Truncated : State::Damaged;
            f.problem = (f.state == State::Truncated ? "the file ends inside a block header"
                                                     : "unknown bytes") +
                        at(pos);
            return f;
        }
        const std::uint8_t *h = rest.data();
        const std::uint32_t length = le32(h + 4);
        const std::uint32_t time = le32(h + 8);
        const std::uint32_t flags = le32(h + 12);
        const std::size_t room = left - kBlockHeaderBytes;
        const bool video = isTag(h, "HXVF");
        if (video || isTag(h, "HXAF")) {
            if (length > kMaxBlockBytes || length < 4) {
                f.state = State::Damaged;
                f.problem = "impossible block length " + std::to_string(length) + at(pos);
                return f;
            }
            if (length > room) {
                f.state = State::Truncated;
                f.problem = "the file ends inside a block" + at(pos);
                return f;
            }
            Block b;
            b.kind = video ? BlockKind::Video : BlockKind::Audio;
            b.timeMs = time;
            b.flags = flags;
            b.offset = pos;
            b.dataOffset = pos + kBlockHeaderBytes + (video ? 0 : kAudioPrefixBytes);
            b.dataSize = length - (video ? 0 : kAudioPrefixBytes);
            f.blocks.push_back(b);
            pos += kBlockHeaderBytes + length;
            f.goodBytes = pos;
            continue;
        }
        if (isTag(h, "HXFI")) {
            f.durationMs = time;
            const std::size_t table = std::min<std::size_t>(length, room);
            const std::uint8_t *t = h + kBlockHeaderBytes;
            for (std::size_t i = 0; i + 8 <= table; i += 8) {
                const IndexEntry e{le32(t + i), le32(t + i + 4)};
                if (e.offset == 0)
                    break;
                // Only entries that name a video block of this file are of use.
                const auto it =
                    std::lower_bound(f.blocks.begin(), f.blocks.end(), std::size_t(e.offset),
                                     [](const Block &b, std::size_t o) { return b.offset < o; });
                if (it != f.blocks.end() && it->offset == e.offset && it->kind == BlockKind::Video)
                    f.index.push_back(e);
            }
            if (length > room) {
                f.state = State::Truncated;
                f.problem = "the file ends inside its index" + at(pos);
                return f;
            }
            f.hasIndex = true;
            f.state = State::Complete;
            f.goodBytes = pos + kBlockHeaderBytes + length;
            return f;
        }
        f.state = State::Damaged;
        f.problem = "unknown bytes" + at(pos);
        return f;
    }
}

Writer::Writer(std::uint32_t width, std::uint32_t height, Codec codec)
{
    tag(codec == Codec::H265 ? "HXVT" : "HXVS");
    u32(width);
    u32(height);
    u32(0);
}

void Writer::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(std::uint8_t(v >> (8 * i)));
}

void Writer::tag(const char *fourcc)
{
    m_bytes.insert(m_bytes.end(), fourcc, fourcc + 4);
}

std::size_t Writer::video(std::uint32_t timeMs, bool key, std::span<const std::uint8_t> nal)
{
    const std::size_t at = m_bytes.size();
    tag("HXVF");
    u32(std::uint32_t(nal.size()));
    u32(timeMs);
    u32(key ? 1 : 0);
    m_bytes.insert(m_bytes.end(), nal.begin(), nal.end());
    return at;
}

std::size_t Writer::audio(std::uint32_t timeMs, std::span<const std::uint8_t> alaw)
{
    const std::size_t at = m_bytes.size();
    tag("HXAF");
    u32(std::uint32_t(alaw.size() + kAudioPrefixBytes));
    u32(timeMs);
    u32(0);
    // The camera puts a fake start code and type in front of the samples.
    for (std::uint8_t b : {0x00, 0x01, 0x01, 0x00})
        m_bytes.push_back(b);
    m_bytes.insert(m_bytes.end(), alaw.begin(), alaw.end());
    return at;
}

void Writer::finish(std::uint32_t durationMs, const std::vector<IndexEntry> &entries,
                    std::size_t tableBytes)
{
    const std::size_t table = std::max(tableBytes, entries.size() * 8 + 8);
    tag("HXFI");
    u32(std::uint32_t(table));
    u32(durationMs);
    u32(0);
    const std::size_t start = m_bytes.size();
    for (const IndexEntry &e : entries) {
        u32(e.offset);
        u32(e.timeMs);
    }
    m_bytes.resize(start + table, 0);
}

} // namespace hxvs
