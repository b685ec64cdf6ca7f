// Fuzzes the camera video reader: it must stay inside the bytes whatever they hold, every block
// it keeps must lie within the part it calls good, and pictures name only its video blocks.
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
    return 0;
}
