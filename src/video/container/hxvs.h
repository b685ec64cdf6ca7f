#pragma once
// The camera's video container (".264"): a 16-byte file header, then blocks of video NAL units
// and A-law audio, and at the end an index of key frames. Everything is little endian.
//
// The reader is a pure function over bytes: it checks every length against what is there, never
// reads past the end, skips a damaged stretch to the next block header it can trust and keeps
// the complete blocks before a cut (a file cut by a power loss has no index and may end inside
// a block). Cursor walks the blocks one at a time, so that a file of any size is read without
// an object per block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hxvs
{

inline constexpr std::size_t kFileHeaderBytes = 16;
inline constexpr std::size_t kBlockHeaderBytes = 16;
//! Audio payloads start with a pseudo header that carries no samples.
inline constexpr std::size_t kAudioPrefixBytes = 4;
//! The camera writes an index table of this many bytes, zero-filled after the last entry.
inline constexpr std::size_t kCameraIndexTableBytes = 200000;

enum class Codec { H264, H265 };
enum class BlockKind { Video, Audio };

//! How far the bytes could be read.
enum class State {
    Complete,     //!< every block whole and the index at the end
    NoIndex,      //!< every block whole, the file ends without an index (cut between blocks)
    Truncated,    //!< the file ends inside a block
    Damaged,      //!< the file ends in bytes that hold no block (unknown bytes, a block that
                  //!< cannot be)
    NotContainer, //!< no file header of this format
};

struct Block {
    BlockKind kind = BlockKind::Video;
    std::uint32_t timeMs = 0;
    std::uint32_t flags = 0;    //!< 1 on key-frame data (video)
    std::size_t offset = 0;     //!< where the block header starts in the file
    std::size_t dataOffset = 0; //!< media bytes (audio: after the pseudo header)
    std::size_t dataSize = 0;
    bool key() const { return flags == 1; }
};

//! A stretch of bytes that held no block and was skipped.
struct Damage {
    std::size_t offset = 0;
    std::size_t bytes = 0;
};

struct IndexEntry {
    std::uint32_t offset = 0; //!< file offset of a key frame's first block
    std::uint32_t timeMs = 0; //!< relative to the first video block
};

struct File {
    State state = State::NotContainer;
    Codec codec = Codec::H264;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Block> blocks; //!< the complete blocks, in file order
    bool hasIndex = false;
    std::uint32_t durationMs = 0; //!< from the index
    std::vector<IndexEntry> index;
    std::size_t goodBytes = 0;   //!< bytes up to the end of the last complete block (or index)
    std::string problem;         //!< why reading stopped early, empty when Complete or NoIndex
    std::vector<Damage> skipped; //!< damaged stretches inside the file, skipped
};

//! Walks a file's blocks in file order. Where a block should start but the bytes hold none,
//! it looks for the next block header whose length fits and whose payload starts as a block's
//! does, and goes on from there (the stretch counts as damage); with none left the rest of the
//! file is the damage and the walk ends.
class Cursor
{
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes);

    bool container() const { return m_container; }
    Codec codec() const { return m_codec; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

    //! The next complete block; false at the end (then state() says how the file ended).
    bool next(Block *block);
    //! Goes back to a block start an earlier walk reported.
    void seek(std::size_t offset) { m_pos = offset; }
    std::size_t position() const { return m_pos; }

    State state() const { return m_state; }
    std::size_t goodBytes() const { return m_good; }
    const std::string &problem() const { return m_problem; }
    //! The index at the end (only when state() is Complete or the index is cut).
    std::uint32_t durationMs() const { return m_duration; }
    std::span<const std::uint8_t> indexTable() const { return m_indexTable; }

    //! Damaged stretches skipped so far (without a damaged tail, which problem() names).
    std::size_t damagedStretches() const { return m_stretches; }
    std::size_t damagedBytes() const { return m_damagedBytes; }
    std::size_t firstDamage() const { return m_firstDamage; }
    //! Bytes at the end that hold no block (damage or a cut block), 0 when the walk ended cleanly.
    std::size_t lostTail() const { return m_lostTail; }
    //! Where the damaged or cut tail starts.
    std::size_t tailOffset() const { return m_tailAt; }
    //! Counts a stretch a walk over the blocks found unusable (a picture that cannot be whole)
    //! among the damaged ones.
    void markDamaged(std::size_t offset, std::size_t bytes);

  private:
    std::size_t resync(std::size_t from) const;
    bool end(State state, std::string problem);

    std::span<const std::uint8_t> m_bytes;
    bool m_container = false;
    Codec m_codec = Codec::H264;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::size_t m_pos = 0;
    std::size_t m_good = 0;
    State m_state = State::NotContainer;
    bool m_done = false;
    std::string m_problem;
    std::uint32_t m_duration = 0;
    std::span<const std::uint8_t> m_indexTable;
    std::size_t m_stretches = 0;
    std::size_t m_damagedBytes = 0;
    std::size_t m_firstDamage = 0;
    std::size_t m_lostTail = 0;
    std::size_t m_tailAt = 0;
    std::size_t m_lastDamageEnd = 0;

  public:
    //! Called for each damaged stretch skipped (read() collects them).
    std::vector<Damage> *collect = nullptr;
};

//! Reads a whole file's bytes.
File read(std::span<const std::uint8_t> bytes);

//! Whether the bytes start with this format's file header (HXVS or HXVT).
bool looksLikeContainer(std::span<const std::uint8_t> bytes);

//! H.264 NAL unit type of an Annex B payload (after its start code), -1 when there is none.
int h264NalType(std::span<const std::uint8_t> payload);

//! One coded picture (access unit): the video blocks from where the stream starts a picture to
//! where the next one starts, with audio blocks between them left out.
struct Picture {
    std::vector<std::size_t> blocks; //!< indices into File::blocks
    std::uint32_t timeMs = 0;
    bool key = false; //!< holds an IDR (H.265: IRAP) slice
};

//! The pictures that hold a slice, from the first key picture on (what a decoder can show), as
//! walkPictures() finds them in the bytes `file` was read from.
std::vector<Picture> pictures(const File &file, std::span<const std::uint8_t> bytes);

//! Kind of NAL unit of a video block.
enum class Nal { ParameterSet, Slice, KeySlice, Other };
Nal classify(Codec codec, std::span<const std::uint8_t> payload);

//! Finds where pictures start in a stream of video blocks, from the NAL units alone: an access
//! unit delimiter, parameter set or SEI after a slice, or a slice that is the first of its
//! picture (H.264: first_mb_in_slice 0; H.265: first_slice_segment_in_pic_flag).
class PictureSplitter
{
  public:
    explicit PictureSplitter(Codec codec) : m_codec(codec) {}
    //! Feeds the next video block; true when it starts a new picture after one that holds a
    //! slice. `kind` gets the block's kind of NAL unit.
    bool startsPicture(std::span<const std::uint8_t> payload, Nal *kind = nullptr);

  private:
    Codec m_codec;
    bool m_slice = false; // the current picture holds a slice
};

//! One coded picture as the byte range of its blocks in the file (sound blocks inside the range
//! are passed over): what a walk over a file of any size keeps per picture.
struct PictureSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t timeMs = 0;
    bool key = false;
};

//! What one picture may hold. A camera's key picture at 1080p takes a few hundred KB (4K rarely
//! 2 MB), and cameras cut a picture into one to a few dozen slices (one per macroblock row at
//! the most: 68 at 1080p, 135 at 4K). A picture past either bound is damage: the decoder would
//! take memory by its bytes and, far more, by its slices.
struct PictureLimits {
    std::size_t bytes = 8u * 1024 * 1024; //!< from its first block's header to its last's end
    std::size_t slices = 4096;
};

//! No camera writes more pictures into one file: 30 a second for a whole day (cameras cut their
//! recordings into files of minutes up to an hour). Past it a file is refused.
inline constexpr std::size_t kMaxPictures = 30u * 60 * 60 * 24;
//! Nor a file longer than a day (on the mended clock).
inline constexpr std::int64_t kMaxDurationMs = 24ll * 60 * 60 * 1000;

//! Where a slice starts in its picture, from its header: H.264 first_mb_in_slice, H.265 0 for
//! the first slice segment and 1 for any other; -1 when the payload is no readable slice.
std::int64_t sliceStart(Codec codec, std::span<const std::uint8_t> payload);

namespace detail
{
// What a walk knows of the picture it is gathering.
struct Gathering {
    PictureSpan span;
    bool open = false;
    std::size_t slices = 0;
    std::uint64_t layout = 0; // where its slices start, hashed
    bool broken = false;      // damage lies between two of its blocks
    bool afterDamage = false; // damage lies just before it
    bool headless = false;    // its first slice is not the first of the picture
    std::size_t passed = 0;   // bytes inside it that are not its own: sound, damage
    void addSlice(std::int64_t at)
    {
        headless = headless || (slices == 0 && at != 0);
        ++slices;
        layout = (layout ^ std::uint64_t(at)) * 0x100000001b3ull;
    }
};
} // namespace detail

//! Walks the cursor's blocks once: `onPicture(const PictureSpan &)` for each picture that holds
//! a slice, from the first key picture on; `onAudio(const Block &)` for each sound block.
//! Either returns false to stop. `onBlock(const Block &)` first sees every block.
//!
//! Pictures that cannot be whole are left out and counted as damage (Cursor::markDamaged):
//! one past `limits`; one with a damaged stretch between its blocks; one right after damage
//! whose first slice is not the picture's first; and one whose end meets damage or the end of a
//! file without its index, when it has fewer slices than the picture before it or as many
//! starting elsewhere (the camera cuts every picture the same way, so the slices it lacks were
//! lost). After a key picture left out, the pictures up to the next key picture are too.
template <typename OnPicture, typename OnAudio, typename OnBlock>
void walkPictures(Cursor &c, std::span<const std::uint8_t> bytes, OnPicture onPicture,
                  OnAudio onAudio, OnBlock onBlock, const PictureLimits &limits = {})
{
    PictureSplitter split(c.codec());
    detail::Gathering current;
    std::size_t lastSlices = 0;
    std::uint64_t lastLayout = 0;
    bool last = false; // a picture was gathered before, with lastSlices and lastLayout
    bool keySeen = false, go = true, damage = false;
    const auto close = [&](bool endsAtDamage) {
        const detail::Gathering p = current;
        current = detail::Gathering{};
        if (!p.open || p.slices == 0)
            return;
        const bool tooLarge = p.span.end - p.span.start > limits.bytes || p.slices > limits.slices;
        const bool shortened =
            endsAtDamage && last &&
            (p.slices < lastSlices || (p.slices == lastSlices && p.layout != lastLayout));
        if (tooLarge || p.broken || (p.afterDamage && p.headless) || shortened) {
            c.markDamaged(p.span.start, p.span.end - p.span.start - p.passed);
            keySeen = keySeen && !p.span.key;
            return;
        }
        last = true;
        lastSlices = p.slices;
        lastLayout = p.layout;
        if (keySeen || p.span.key) {
            keySeen = true;
            go = onPicture(p.span);
        }
    };
    Block b;
    std::size_t between = 0; // bytes since the last video block: sound, damage
    while (go) {
        const std::size_t stretches = c.damagedStretches(), before = c.damagedBytes();
        if (!c.next(&b))
            break;
        damage = damage || c.damagedStretches() != stretches;
        between += c.damagedBytes() - before;
        onBlock(b);
        if (b.kind == BlockKind::Audio) {
            between += b.dataOffset + b.dataSize - b.offset;
            go = onAudio(b);
            continue;
        }
        const std::span<const std::uint8_t> payload = bytes.subspan(b.dataOffset, b.dataSize);
        Nal kind = Nal::Other;
        if (split.startsPicture(payload, &kind)) {
            close(damage);
        } else if (current.open) {
            current.broken = current.broken || damage;
            current.passed += between;
        }
        if (!go)
            return;
        if (!current.open) {
            current.open = true;
            current.afterDamage = damage;
            current.span.start = b.offset;
            current.span.timeMs = b.timeMs;
        }
        damage = false;
        between = 0;
        current.span.end = b.dataOffset + b.dataSize;
        if (kind == Nal::Slice || kind == Nal::KeySlice) {
            // Past the bound the picture is lost anyway: its slices need not be read.
            if (current.slices <= limits.slices)
                current.addSlice(sliceStart(c.codec(), payload));
            else
                ++current.slices;
        }
        current.span.key = current.span.key || kind == Nal::KeySlice;
    }
    if (go)
        close(damage || c.state() != State::Complete);
}

template <typename OnPicture, typename OnAudio>
void walkPictures(Cursor &c, std::span<const std::uint8_t> bytes, OnPicture onPicture,
                  OnAudio onAudio)
{
    walkPictures(c, bytes, onPicture, onAudio, [](const Block &) {});
}

//! The video blocks of one picture, one after another.
template <typename Each>
void eachVideoBlock(std::span<const std::uint8_t> bytes, const PictureSpan &p, Each each)
{
    Cursor c(bytes);
    c.seek(p.start);
    Block b;
    while (c.position() < p.end && c.next(&b)) {
        if (b.kind == BlockKind::Video)
            each(b);
    }
}

//! Width and height from a sequence parameter set (H.264 SPS or H.265 SPS, with start code),
//! after the cropping it names; false when the bytes are no SPS that can be read.
bool spsSize(Codec codec, std::span<const std::uint8_t> payload, std::uint32_t *width,
             std::uint32_t *height);

//! The usual step between time stamps: the median of the rising steps up to 10 s.
class StepCounter
{
  public:
    void add(std::uint32_t timeMs);
    //! The median step, `fallback` when no step rose.
    std::uint32_t median(std::uint32_t fallback) const;

  private:
    static constexpr std::size_t kBins = 10001;
    std::vector<std::uint32_t> m_counts = std::vector<std::uint32_t>(kBins, 0);
    std::uint64_t m_total = 0;
    std::uint32_t m_last = 0;
    bool m_any = false;
};

//! Mends a camera clock: times (ms, 32 bits, allowed to wrap) in, rising times from 0 out.
//! Where the clock rises plausibly its steps are kept; a run of equal times is spread over the
//! step to the next time; where it steps back, leaps far ahead or stands still at the end, the
//! times go on by the usual step. Holds no more than the length of the current run.
class TimeMender
{
  public:
    explicit TimeMender(std::uint32_t stepMs) : m_step(stepMs ? stepMs : 1) {}
    //! The next time; `out(std::int64_t)` gets the mended times that are known now, in order.
    template <typename Emit> void push(std::uint32_t timeMs, Emit out)
    {
        if (m_run && timeMs == m_runTime && m_run < kMaxRun) {
            ++m_run;
            return;
        }
        if (m_run) {
            const std::int32_t step = std::int32_t(timeMs - m_runTime);
            m_mended = m_mended || (step > 0 && timeMs < m_runTime); // the counter ran over
            resolve(step, out);
        }
        m_runTime = timeMs;
        m_run = 1;
    }
    //! The times still held.
    template <typename Emit> void finish(Emit out)
    {
        if (m_run)
            resolve(std::nullopt, out);
        m_run = 0;
    }
    //! Whether any time had to be changed.
    bool mended() const { return m_mended; }
    //! Times still held (the current run).
    std::size_t held() const { return m_run; }
    static constexpr std::size_t kMaxRun = 4096;
    //! A leap ahead beyond the run's usual length plus this is a clock step, not lost pictures.
    static constexpr std::int64_t kMaxGapMs = 2000;

  private:
    template <typename Emit> void resolve(std::optional<std::int32_t> step, Emit out)
    {
        const std::int64_t n = std::int64_t(m_run);
        const std::int64_t usual = n * m_step;
        const bool plausible =
            step && *step >= std::max<std::int64_t>(n, usual / 2) && *step <= usual + kMaxGapMs;
        const std::int64_t span = plausible ? *step : usual;
        for (std::int64_t i = 0; i < n; ++i)
            out(m_start + span * i / n);
        // A single last time is taken as it is; a run of equal times is a stalled clock.
        m_mended = m_mended || n > 1 || (step && !plausible);
        m_start += span;
    }

    std::int64_t m_step;
    std::int64_t m_start = 0; // mended time of the run's first entry
    std::uint32_t m_runTime = 0;
    std::size_t m_run = 0;
    bool m_mended = false;
};

//! The step assumed when a file shows none (25 pictures a second).
inline constexpr std::uint32_t kFallbackStepMs = 40;

//! The mended times of a whole list (tests, fuzzing and the player use it).
std::vector<std::int64_t> mendTimes(std::span<const std::uint32_t> times, bool *mended = nullptr);

//! 16-bit sample of one G.711 A-law byte.
std::int16_t alawToLinear(std::uint8_t a);

//! Builds files in this format (the simulator and tests write with it).
class Writer
{
  public:
    explicit Writer(std::uint32_t width, std::uint32_t height, Codec codec = Codec::H264);
    //! Appends one NAL unit with its start code; returns the block's offset.
    std::size_t video(std::uint32_t timeMs, bool key, std::span<const std::uint8_t> nal);
    //! Appends A-law samples (the pseudo header is added).
    std::size_t audio(std::uint32_t timeMs, std::span<const std::uint8_t> alaw);
    //! Appends the index; tableBytes (at least the entries and their terminator) zero-fills it.
    void finish(std::uint32_t durationMs, const std::vector<IndexEntry> &entries,
                std::size_t tableBytes = 0);
    //! Index bytes that finish() needs at the least for this many entries.
    static std::size_t indexBytes(std::size_t entries)
    {
        return kBlockHeaderBytes + entries * 8 + 8;
    }
    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

  private:
    void u32(std::uint32_t v);
    void tag(const char *fourcc);
    std::vector<std::uint8_t> m_bytes;
};

} // namespace hxvs
