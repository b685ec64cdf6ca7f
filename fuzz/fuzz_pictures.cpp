// Fuzzes the picture grouping and the mending of the camera clock. The input spells a stream
// of NAL units with time stamps; the whole file written from it must come back as exactly the
// pictures the stream starts (none split, none merged, none lost from the first key picture
// on), whatever the times, and the mended times must rise. The bytes are also taken as raw
// 32-bit times for the mending alone.
#include "fuzz_support.h"
#include "video/container/hxvs.h"

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes nal(std::initializer_list<std::uint8_t> body)
{
    Bytes b{0, 0, 0, 1};
    b.insert(b.end(), body);
    return b;
}

void checkMended(const std::vector<std::uint32_t> &raw)
{
    bool mended = false;
    const std::vector<std::int64_t> out = hxvs::mendTimes(raw, &mended);
    fuzz::check(out.size() == raw.size(), "every time kept");
    for (std::size_t i = 1; i < out.size(); ++i)
        fuzz::check(out[i] > out[i - 1], "mended times rise");
    fuzz::check(out.empty() || out[0] == 0, "mended times start at 0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool h265 = data[0] & 1;
    hxvs::Writer w(320, 180, h265 ? hxvs::Codec::H265 : hxvs::Codec::H264);
    std::uint32_t time = data[0] * 0x01010101u;
    // What the stream says: blocks per picture, from the first key picture on.
    std::vector<std::size_t> expected;
    std::size_t blocks = 0;
    bool slice = false, key = false, keySeen = false;
    const auto close = [&] {
        if (slice && (keySeen || key)) {
            keySeen = true;
            expected.push_back(blocks);
        }
        blocks = 0;
        slice = key = false;
    };
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t kind = data[i] % 8;
        // Steps of any size either way, so that the clock stalls, steps back and wraps.
        time += std::uint32_t(std::int32_t(std::int8_t(data[i + 1])) * (data[i] >> 3));
        Bytes n;
        bool startsSlice = false, isSlice = false, isBoundary = false, isKey = false;
        switch (kind) {
        case 0: // parameter set
            n = h265 ? nal({0x42, 0x01, 0x01}) : nal({0x67, 0x42, 0x00, 0x1e});
            isBoundary = true;
            break;
        case 1: // access unit delimiter
            n = h265 ? nal({0x46, 0x01, 0x50}) : nal({0x09, 0xf0});
            isBoundary = true;
            break;
        case 2: // first slice of a key picture
            n = h265 ? nal({0x26, 0x01, 0xaf}) : nal({0x65, 0x88, 0x84});
            isSlice = startsSlice = isKey = true;
            break;
        case 3: // a later slice of a key picture
            n = h265 ? nal({0x26, 0x01, 0x2f}) : nal({0x65, 0x20, 0x84});
            isSlice = isKey = true;
            break;
        case 4: // first slice of another picture
            n = h265 ? nal({0x02, 0x01, 0xd0}) : nal({0x41, 0x9a, 0x02});
            isSlice = startsSlice = true;
            break;
        case 5: // a later slice of another picture
            n = h265 ? nal({0x02, 0x01, 0x50}) : nal({0x41, 0x20, 0x02});
            isSlice = true;
            break;
        case 6: // end of sequence: belongs to the picture before it
            n = h265 ? nal({0x48, 0x01}) : nal({0x0a});
            break;
        default: {
            const Bytes alaw(8, 0xd5);
            w.audio(time, alaw);
            continue;
        }
        }
        if (slice && ((isSlice && startsSlice) || isBoundary))
            close();
        w.video(time, isKey, n);
        ++blocks;
        slice = slice || isSlice;
        key = key || isKey;
    }
    close();
    // A whole file, with its index: the end of a file cut short drops a last picture that
    // lacks slices, which the model above does not know.
    w.finish(0, {});

    const std::vector<std::uint8_t> &file = w.bytes();
    const hxvs::File f = hxvs::read(file);
    const std::vector<hxvs::Picture> pics = hxvs::pictures(f, file);
    fuzz::check(pics.size() == expected.size(), "every picture kept, none split");
    std::vector<std::uint32_t> times;
    for (std::size_t k = 0; k < pics.size(); ++k) {
        fuzz::check(pics[k].blocks.size() == expected[k], "a picture's blocks stay together");
        times.push_back(pics[k].timeMs);
    }
    // The walk over the file without a block list finds the same pictures.
    hxvs::Cursor c(file);
    std::size_t walked = 0;
    hxvs::walkPictures(
        c, file,
        [&](const hxvs::PictureSpan &p) {
            fuzz::check(walked < pics.size(), "the walk finds no extra picture");
            fuzz::check(p.start == f.blocks[pics[walked].blocks.front()].offset,
                        "the walk starts each picture where the list does");
            fuzz::check(p.timeMs == pics[walked].timeMs, "the walk keeps the picture's time");
            std::size_t n = 0;
            hxvs::eachVideoBlock(file, p, [&](const hxvs::Block &) { ++n; });
            fuzz::check(n == pics[walked].blocks.size(), "the walk's picture has its blocks");
            ++walked;
            return true;
        },
        [](const hxvs::Block &) { return true; });
    fuzz::check(walked == pics.size(), "the walk finds every picture");
    checkMended(times);

    std::vector<std::uint32_t> raw(size / 4);
    if (!raw.empty())
        std::memcpy(raw.data(), data, raw.size() * 4);
    checkMended(raw);
    return 0;
}
