#pragma once
// The camera's video container (".264"): a 16-byte file header, then blocks of video NAL units
// and A-law audio, and at the end an index of key frames. Everything is little endian.
//
// The reader is a pure function over bytes: it checks every length against what is there, never
// reads past the end, and keeps the complete blocks before the first damage (a file cut by a
// power loss has no index and may end inside a block).
#include <cstddef>
#include <cstdint>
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
    Damaged,      //!< unknown bytes where a block should start, or a block that cannot be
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
    std::size_t goodBytes = 0; //!< bytes up to the end of the last complete block (or index)
    std::string problem;       //!< why reading stopped early, empty when Complete or NoIndex
};

//! Reads a whole file's bytes.
File read(std::span<const std::uint8_t> bytes);

//! Whether the bytes start with this format's file header (HXVS or HXVT).
bool looksLikeContainer(std::span<const std::uint8_t> bytes);

//! H.264 NAL unit type of an Annex B payload (after its start code), -1 when there is none.
int h264NalType(std::span<const std::uint8_t> payload);

//! One coded picture: consecutive video blocks of the same time stamp (parameter sets and
//! slices), with audio blocks between them left out.
struct Picture {
    std::vector<std::size_t> blocks; //!< indices into File::blocks
    std::uint32_t timeMs = 0;
    bool key = false; //!< holds an IDR (H.265: IRAP) slice
};

//! The pictures that hold a slice, from the first key picture on (what a decoder can show).
std::vector<Picture> pictures(const File &file, std::span<const std::uint8_t> bytes);

//! Kind of NAL unit of a video block.
enum class Nal { ParameterSet, Slice, KeySlice, Other };
Nal classify(Codec codec, std::span<const std::uint8_t> payload);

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
