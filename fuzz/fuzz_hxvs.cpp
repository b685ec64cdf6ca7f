// Fuzzes the camera video reader: it must stay inside the bytes whatever they hold, every block
// it keeps must lie within the part it calls good, and pictures name only its video blocks.
// The walk over the pictures runs with small bounds (from the input's last byte) so that the
// fuzzer reaches them: every picture it gives lies inside the bytes, after the one before,
// within the bounds, and what it counts as damage is no more than the file holds.
#include "video/container/hxvs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const hxvs::File f = hxvs::read({data, size});
    if (f.goodBytes > size)
        std::abort();
    std::size_t end = 0;
    for (const hxvs::Block &b : f.blocks) {
        if (b.offset < end || b.dataOffset + b.dataSize > f.goodBytes)
            std::abort();
        end = b.dataOffset + b.dataSize;
        // Touch the payload so that a sanitizer sees any read beyond it.
        volatile std::uint8_t sink = b.dataSize ? data[b.dataOffset + b.dataSize - 1] : 0;
        (void)sink;
        if (b.kind == hxvs::BlockKind::Video)
            (void)hxvs::h264NalType({data + b.dataOffset, b.dataSize});
    }
    // Skipped stretches lie inside the bytes, in order, and end where a kept block or the
    // index starts.
    std::size_t after = 0;
    for (const hxvs::Damage &d : f.skipped) {
        if (d.bytes == 0 || d.offset < after || d.offset + d.bytes > size)
            std::abort();
        after = d.offset + d.bytes;
        if (std::none_of(f.blocks.begin(), f.blocks.end(),
                         [&](const hxvs::Block &b) { return b.offset == after; }) &&
            !(after + 4 <= size && std::memcmp(data + after, "HXFI", 4) == 0))
            std::abort();
    }
    // Grouping into pictures names only blocks that exist.
    for (const hxvs::Picture &p : hxvs::pictures(f, {data, size})) {
        if (p.blocks.empty())
            std::abort();
        for (std::size_t i : p.blocks)
            if (i >= f.blocks.size() || f.blocks[i].kind != hxvs::BlockKind::Video)
                std::abort();
    }
    // The first-frame grouping: pictures in order, each within the bounds.
    const std::uint8_t knob = size ? data[size - 1] : 0;
    hxvs::PictureLimits limits;
    limits.bytes = 64 + std::size_t(knob & 0x0f) * 64;
    limits.slices = 1 + (knob >> 4);
    const std::span<const std::uint8_t> bytes(data, size);
    hxvs::Cursor c(bytes);
    std::size_t previousEnd = 0, count = 0;
    hxvs::walkPictures(
        c, bytes,
        [&](const hxvs::PictureSpan &p) {
            if (p.start < previousEnd || p.end <= p.start || p.end > size ||
                p.end - p.start > limits.bytes || (count++ == 0 && !p.key))
                std::abort();
            previousEnd = p.end;
            std::size_t slices = 0;
            hxvs::eachVideoBlock(bytes, p, [&](const hxvs::Block &b) {
                const hxvs::Nal n =
                    hxvs::classify(c.codec(), bytes.subspan(b.dataOffset, b.dataSize));
                slices += n == hxvs::Nal::Slice || n == hxvs::Nal::KeySlice;
            });
            if (slices == 0 || slices > limits.slices)
                std::abort();
            return true;
        },
        [](const hxvs::Block &) { return true; }, [](const hxvs::Block &) {}, limits);
    if (c.damagedBytes() + c.lostTail() > size || (c.damagedStretches() && c.firstDamage() >= size))
        std::abort();
    return 0;
}
