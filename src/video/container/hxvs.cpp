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

bool PictureSplitter::startsPicture(std::span<const std::uint8_t> payload, Nal *kind)
{
    std::size_t i = 0;
    while (i < payload.size() && i < 4 && payload[i] == 0)
        ++i;
    const bool valid = i >= 2 && i + 1 < payload.size() && payload[i] == 1;
    if (kind)
        *kind = classify(m_codec, payload);
    if (!valid)
        return false;
    const std::size_t header = i + 1;
    bool slice = false;
    bool first = false;
    bool boundary = false;
    if (m_codec == Codec::H264) {
        const int t = payload[header] & 0x1f;
        slice = t >= 1 && t <= 5;
        // first_mb_in_slice is ue(v): its first bit is set exactly when it is 0.
        first = slice && header + 1 < payload.size() && (payload[header + 1] & 0x80);
        boundary = (t >= 6 && t <= 9) || (t >= 14 && t <= 18);
    } else {
        const int t = (payload[header] >> 1) & 0x3f;
        slice = t < 32;
        first = slice && header + 2 < payload.size() && (payload[header + 2] & 0x80);
        boundary = (t >= 32 && t <= 35) || t == 39 || (t >= 41 && t <= 44) || (t >= 48 && t <= 55);
    }
    if (slice) {
        const bool starts = m_slice && first;
        m_slice = true;
        return starts;
    }
    if (boundary) {
        const bool starts = m_slice;
        m_slice = false;
        return starts;
    }
    return false;
}

std::vector<Picture> pictures(const File &file, std::span<const std::uint8_t> bytes)
{
    std::vector<Picture> out;
    Cursor c(bytes);
    walkPictures(
        c, bytes,
        [&](const PictureSpan &p) {
            Picture picture;
            picture.timeMs = p.timeMs;
            picture.key = p.key;
            auto it = std::lower_bound(file.blocks.begin(), file.blocks.end(), p.start,
                                       [](const Block &x, std::size_t o) { return x.offset < o; });
            for (; it != file.blocks.end() && it->offset < p.end; ++it)
                if (it->kind == BlockKind::Video)
                    picture.blocks.push_back(std::size_t(it - file.blocks.begin()));
            out.push_back(std::move(picture));
            return true;
        },
        [](const Block &) { return true; });
    return out;
}

namespace
{

// Reads the bits of a NAL unit's payload with its emulation prevention bytes taken out.
class Bits
{
  public:
    Bits(std::span<const std::uint8_t> nal, std::size_t from)
    {
        // A parameter set is small; what lies beyond this is not needed for the size.
        int zeros = 0;
        for (std::size_t i = from; i < nal.size() && m_rbsp.size() < 512; ++i) {
            if (zeros >= 2 && nal[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = nal[i] == 0 ? zeros + 1 : 0;
            m_rbsp.push_back(nal[i]);
        }
    }
    bool ok() const { return m_ok; }
    std::uint32_t u(int n)
    {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v = v << 1 | bit();
        return v;
    }
    void skip(int n)
    {
        for (int k = 0; k < n; ++k)
            bit();
    }
    std::uint32_t ue()
    {
        int zeros = 0;
        while (m_ok && bit() == 0) {
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return zeros ? ((1u << zeros) - 1 + u(zeros)) : 0;
    }
    std::int32_t se()
    {
        const std::uint32_t k = ue();
        return k & 1 ? std::int32_t((k + 1) / 2) : -std::int32_t(k / 2);
    }

  private:
    std::uint32_t bit()
    {
        if (m_pos >= m_rbsp.size() * 8) {
            m_ok = false;
            return 0;
        }
        const std::uint32_t b = (m_rbsp[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    std::vector<std::uint8_t> m_rbsp;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

bool h264Size(Bits &r, std::uint32_t *width, std::uint32_t *height)
{
    const std::uint32_t profile = r.u(8);
    r.skip(16); // constraint flags, level
    r.ue();     // seq_parameter_set_id
    std::uint32_t chroma = 1;
    bool separate = false;
    static constexpr std::uint32_t kHigh[] = {100, 110, 122, 244, 44,  83, 86,
                                              118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
        chroma = r.ue();
        if (chroma > 3)
            return false;
        if (chroma == 3)
            separate = r.u(1);
        r.ue();
        r.ue();
        r.skip(1);
        if (r.u(1)) { // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && r.ok(); ++i) {
                if (!r.u(1))
                    continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && r.ok(); ++j) {
                    if (next != 0)
                        next = (last + r.se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    r.ue(); // log2_max_frame_num_minus4
    const std::uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const std::uint32_t n = r.ue();
        if (n > 255)
            return false;
        for (std::uint32_t i = 0; i < n && r.ok(); ++i)
            r.se();
    } else if (pocType > 2) {
        return false;
    }
    r.ue();    // max_num_ref_frames
    r.skip(1); // gaps_in_frame_num_allowed
    const std::uint64_t mbWidth = std::uint64_t(r.ue()) + 1;
    const std::uint64_t mapHeight = std::uint64_t(r.ue()) + 1;
    const std::uint32_t frameMbsOnly = r.u(1);
    if (!frameMbsOnly)
        r.skip(1);
    r.skip(1); // direct_8x8_inference
    std::uint64_t w = mbWidth * 16;
    std::uint64_t h = (2 - frameMbsOnly) * mapHeight * 16;
    if (r.u(1)) {
        const std::uint64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        const std::uint32_t type = separate ? 0 : chroma;
        const std::uint64_t cx = type == 1 || type == 2 ? 2 : 1;
        const std::uint64_t cy = (type == 1 ? 2 : 1) * (2 - frameMbsOnly);
        if (cx * (left + right) >= w || cy * (top + bottom) >= h)
            return false;
        w -= cx * (left + right);
        h -= cy * (top + bottom);
    }
    if (!r.ok() || w == 0 || h == 0 || w > 16384 || h > 16384)
        return false;
    *width = std::uint32_t(w);
    *height = std::uint32_t(h);
    return true;
}

bool h265Size(Bits &r, std::uint32_t *width, std::uint32_t *height)
{
    r.skip(4);
    const std::uint32_t subLayers = r.u(3);
    r.skip(1);
    r.skip(88 + 8); // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        profile[i] = r.u(1);
        level[i] = r.u(1);
    }
    if (subLayers > 0)
        r.skip(int(2 * (8 - subLayers)));
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if (profile[i])
            r.skip(88);
        if (level[i])
            r.skip(8);
    }
    r.ue(); // sps_seq_parameter_set_id
    const std::uint32_t chroma = r.ue();
    if (chroma > 3)
        return false;
    bool separate = false;
    if (chroma == 3)
        separate = r.u(1);
    std::uint64_t w = r.ue();
    std::uint64_t h = r.ue();
    if (r.u(1)) {
        const std::uint64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        const std::uint32_t type = separate ? 0 : chroma;
        const std::uint64_t cx = type == 1 || type == 2 ? 2 : 1;
        const std::uint64_t cy = type == 1 ? 2 : 1;
        if (cx * (left + right) >= w || cy * (top + bottom) >= h)
            return false;
        w -= cx * (left + right);
        h -= cy * (top + bottom);
    }
    if (!r.ok() || w == 0 || h == 0 || w > 16384 || h > 16384)
        return false;
    *width = std::uint32_t(w);
    *height = std::uint32_t(h);
    return true;
}

} // namespace

bool spsSize(Codec codec, std::span<const std::uint8_t> payload, std::uint32_t *width,
             std::uint32_t *height)
{
    std::size_t i = 0;
    while (i < payload.size() && i < 4 && payload[i] == 0)
        ++i;
    if (i < 2 || i + 2 >= payload.size() || payload[i] != 1)
        return false;
    const std::size_t header = i + 1;
    if (codec == Codec::H264) {
        if ((payload[header] & 0x1f) != 7)
            return false;
        Bits r(payload, header + 1);
        return h264Size(r, width, height);
    }
    if (((payload[header] >> 1) & 0x3f) != 33)
        return false;
    Bits r(payload, header + 2);
    return h265Size(r, width, height);
}

std::int64_t sliceStart(Codec codec, std::span<const std::uint8_t> payload)
{
    std::size_t i = 0;
    while (i < payload.size() && i < 4 && payload[i] == 0)
        ++i;
    if (i < 2 || i + 2 >= payload.size() || payload[i] != 1)
        return -1;
    const std::size_t header = i + 1;
    if (codec == Codec::H265) {
        if (header + 2 >= payload.size())
            return -1;
        return payload[header + 2] & 0x80 ? 0 : 1;
    }
    // first_mb_in_slice comes first and takes a few bytes at the most.
    Bits r(payload.first(std::min(payload.size(), header + 1 + 16)), header + 1);
    const std::uint32_t first = r.ue();
    return r.ok() ? std::int64_t(first) : -1;
}

void StepCounter::add(std::uint32_t timeMs)
{
    if (m_any) {
        const std::int32_t d = std::int32_t(timeMs - m_last);
        if (d > 0 && std::size_t(d) < kBins) {
            ++m_counts[std::size_t(d)];
            ++m_total;
        }
    }
    m_last = timeMs;
    m_any = true;
}

std::uint32_t StepCounter::median(std::uint32_t fallback) const
{
    if (m_total == 0)
        return fallback;
    std::uint64_t seen = 0;
    for (std::size_t d = 1; d < kBins; ++d) {
        seen += m_counts[d];
        if (seen * 2 >= m_total)
            return std::uint32_t(d);
    }
    return fallback;
}

std::vector<std::int64_t> mendTimes(std::span<const std::uint32_t> times, bool *mended)
{
    StepCounter steps;
    for (std::uint32_t t : times)
        steps.add(t);
    TimeMender mender(steps.median(kFallbackStepMs));
    std::vector<std::int64_t> out;
    out.reserve(times.size());
    const auto keep = [&out](std::int64_t t) { out.push_back(t); };
    for (std::uint32_t t : times)
        mender.push(t, keep);
    mender.finish(keep);
    if (mended)
        *mended = mender.mended();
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

Cursor::Cursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes)
{
    m_container = looksLikeContainer(bytes);
    if (!m_container) {
        m_done = true;
        m_problem = "not a camera video (no HXVS header)";
        return;
    }
    m_codec = isTag(bytes.data(), "HXVT") ? Codec::H265 : Codec::H264;
    if (bytes.size() < kFileHeaderBytes) {
        m_done = true;
        m_state = State::Truncated;
        m_problem = "the file ends inside its header";
        m_lostTail = bytes.size();
        return;
    }
    m_width = le32(bytes.data() + 4);
    m_height = le32(bytes.data() + 8);
    m_pos = m_good = kFileHeaderBytes;
}

void Cursor::markDamaged(std::size_t offset, std::size_t bytes)
{
    if (m_stretches == 0 || offset < m_firstDamage)
        m_firstDamage = offset;
    ++m_stretches;
    m_damagedBytes += bytes;
}

bool Cursor::end(State state, std::string problem)
{
    m_state = state;
    m_problem = std::move(problem);
    m_done = true;
    return false;
}

std::size_t Cursor::resync(std::size_t from) const
{
    const std::size_t size = m_bytes.size();
    const std::uint8_t *data = m_bytes.data();
    for (std::size_t q = from; q + 4 <= size; ++q) {
        const void *hit = std::memchr(data + q, 'H', size - q);
        if (!hit)
            break;
        q = std::size_t(static_cast<const std::uint8_t *>(hit) - data);
        if (q + kBlockHeaderBytes > size)
            break;
        const std::uint8_t *h = data + q;
        if (isTag(h, "HXFI"))
            return q;
        const bool video = isTag(h, "HXVF");
        if (!video && !isTag(h, "HXAF"))
            continue;
        const std::uint32_t length = le32(h + 4);
        if (length < 4 || length > kMaxBlockBytes || length > size - q - kBlockHeaderBytes)
            continue;
        // A video block holds a NAL unit with its start code.
        const std::uint8_t *p = h + kBlockHeaderBytes;
        if (video && !(p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1))))
            continue;
        return q;
    }
    return size;
}

bool Cursor::next(Block *block)
{
    const std::size_t size = m_bytes.size();
    while (!m_done) {
        const std::size_t pos = m_pos;
        const std::size_t left = size - pos;
        if (left == 0)
            return end(State::NoIndex, {});
        const std::span<const std::uint8_t> rest = m_bytes.subspan(pos);
        const std::uint8_t *h = rest.data();
        std::string why;
        State tail = State::Damaged;
        if (left < kBlockHeaderBytes) {
            tail = couldStartBlock(rest) ? State::Truncated : State::Damaged;
            why = (tail == State::Truncated ? "the file ends inside a block header"
                                            : "unknown bytes") +
                  at(pos);
            m_lostTail = left;
            m_tailAt = pos;
            return end(tail, why);
        }
        const std::uint32_t length = le32(h + 4);
        const std::size_t room = left - kBlockHeaderBytes;
        const bool video = isTag(h, "HXVF");
        if (video || isTag(h, "HXAF")) {
            if (length > kMaxBlockBytes || length < 4) {
                why = "impossible block length " + std::to_string(length) + at(pos);
            } else if (length > room) {
                why = "the file ends inside a block" + at(pos);
                tail = State::Truncated;
            } else {
                block->kind = video ? BlockKind::Video : BlockKind::Audio;
                block->timeMs = le32(h + 8);
                block->flags = le32(h + 12);
                block->offset = pos;
                block->dataOffset = pos + kBlockHeaderBytes + (video ? 0 : kAudioPrefixBytes);
                block->dataSize = length - (video ? 0 : kAudioPrefixBytes);
                m_pos = m_good = pos + kBlockHeaderBytes + length;
                return true;
            }
        } else if (isTag(h, "HXFI")) {
            m_duration = le32(h + 8);
            m_indexTable = rest.subspan(kBlockHeaderBytes, std::min<std::size_t>(length, room));
            if (length > room) {
                m_lostTail = left;
                m_tailAt = pos;
                return end(State::Truncated, "the file ends inside its index" + at(pos));
            }
            m_good = pos + kBlockHeaderBytes + length;
            return end(State::Complete, {});
        } else {
            why = "unknown bytes" + at(pos);
        }
        // No block here: go on at the next header that can be trusted, if there is one.
        const std::size_t q = resync(pos + 1);
        if (q >= size) {
            m_lostTail = left;
            m_tailAt = pos;
            return end(tail, why);
        }
        if (m_stretches == 0)
            m_firstDamage = pos;
        ++m_stretches;
        m_damagedBytes += q - pos;
        if (collect)
            collect->push_back({pos, q - pos});
        m_pos = q;
    }
    return false;
}

File read(std::span<const std::uint8_t> bytes)
{
    File f;
    Cursor c(bytes);
    f.codec = c.codec();
    f.width = c.width();
    f.height = c.height();
    c.collect = &f.skipped;
    Block b;
    while (c.next(&b))
        f.blocks.push_back(b);
    f.state = c.state();
    f.problem = c.problem();
    f.goodBytes = c.container() ? c.goodBytes() : 0;
    f.durationMs = c.durationMs();
    const std::span<const std::uint8_t> table = c.indexTable();
    for (std::size_t i = 0; i + 8 <= table.size(); i += 8) {
        const IndexEntry e{le32(table.data() + i), le32(table.data() + i + 4)};
        if (e.offset == 0)
            break;
        // Only entries that name a video block of this file are of use.
        const auto it =
            std::lower_bound(f.blocks.begin(), f.blocks.end(), std::size_t(e.offset),
                             [](const Block &x, std::size_t o) { return x.offset < o; });
        if (it != f.blocks.end() && it->offset == e.offset && it->kind == BlockKind::Video)
            f.index.push_back(e);
    }
    f.hasIndex = f.state == State::Complete;
    if (!f.skipped.empty() && f.problem.empty())
        f.problem = std::to_string(f.skipped.size()) + " damaged stretch(es) skipped, the first" +
                    at(f.skipped.front().offset);
    return f;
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
