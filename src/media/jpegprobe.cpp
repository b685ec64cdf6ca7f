#include "jpegprobe.h"

#include <algorithm>

namespace activity
{

namespace
{

int be16(const unsigned char *p)
{
    return (p[0] << 8) | p[1];
}

bool isFrameHeader(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

long long roundUp(long long value, long long step)
{
    return (value + step - 1) / step * step;
}

} // namespace

std::optional<JpegLayout> probeJpeg(const unsigned char *data, std::size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    JpegLayout layout;
    bool haveFrame = false;
    int hMax = 1, vMax = 1;
    int sampling[4][2] = {};
    std::size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF)
            return std::nullopt; // markers follow each other up to the first scan
        while (pos < size && data[pos] == 0xFF)
            ++pos; // fill bytes
        if (pos >= size)
            return std::nullopt;
        const int marker = data[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no length
        if (marker == 0xD9 || pos + 2 > size)
            return std::nullopt;
        const std::size_t length = std::size_t(be16(data + pos));
        if (length < 2 || pos + length > size)
            return std::nullopt;
        const unsigned char *seg = data + pos + 2;
        const std::size_t segSize = length - 2;
        if (isFrameHeader(marker)) {
            if (haveFrame || segSize < 6)
                return std::nullopt;
            layout.height = be16(seg + 1);
            layout.width = be16(seg + 3);
            layout.components = seg[5];
            if (layout.width == 0 || layout.height == 0 || layout.components < 1 ||
                layout.components > 4 || segSize < 6 + 3 * std::size_t(layout.components))
                return std::nullopt;
            for (int c = 0; c < layout.components; ++c) {
                const int h = seg[6 + 3 * c + 1] >> 4, v = seg[6 + 3 * c + 1] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return std::nullopt;
                sampling[c][0] = h;
                sampling[c][1] = v;
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
            layout.progressive = (marker & 3) == 2;
            haveFrame = true;
        } else if (marker == 0xDA) {
            if (!haveFrame || segSize < 1)
                return std::nullopt;
            layout.multiScan = layout.progressive || seg[0] < layout.components;
            // As libjpeg lays out its whole-picture coefficient arrays: each component's
            // blocks, padded to its sampling factors, 64 coefficients of 2 bytes per block.
            for (int c = 0; c < layout.components; ++c) {
                const int h = sampling[c][0], v = sampling[c][1];
                const long long across =
                    (layout.width * (long long)h + 8LL * hMax - 1) / (8LL * hMax);
                const long long down =
                    (layout.height * (long long)v + 8LL * vMax - 1) / (8LL * vMax);
                layout.coefficientBytes += roundUp(across, h) * roundUp(down, v) * 128;
            }
            return layout;
        }
        pos += length;
    }
    return std::nullopt;
}

bool worthDecoding(const JpegLayout &layout)
{
    return layout.pixels() <= kMaxPixels &&
           (!layout.costly() || layout.pixels() <= kMaxCostlyPixels);
}

long long decodeBytes(const JpegLayout &layout)
{
    // A single scan is decoded a row of blocks at a time; the rows are small beside the rest.
    return layout.multiScan ? layout.coefficientBytes : 0;
}

} // namespace activity
