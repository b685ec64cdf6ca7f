#pragma once
// What a JPEG costs to decode, read from its markers before any decoder allocates for it. No
// Qt, so that the fuzz target builds it alone.
#include <cstddef>
#include <optional>

namespace activity
{

/// The frame header and the first scan of a JPEG.
struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false; // progressive frame (SOF2, 6, 10, 14)
    bool multiScan = false;   // the first scan leaves components to later scans
    /// The coefficients a decoder keeps for a picture of several scans (libjpeg holds all of
    /// them whatever the output scale), in bytes.
    long long coefficientBytes = 0;

    long long pixels() const { return (long long)width * height; }
    /// Several scans or four components (CMYK, YCCK): what makes a decode costly.
    bool costly() const { return progressive || multiScan || components == 4; }
};

/// The layout from the bytes up to the first scan; nullopt when they are no JPEG (or one of
/// no size, with sampling factors out of range).
std::optional<JpegLayout> probeJpeg(const unsigned char *data, std::size_t size);

/// The largest picture decoded, in pixels (a camera's are a few million); a larger header is
/// refused before a decoder allocates for it.
inline constexpr long long kMaxPixels = 40LL * 1000 * 1000;
/// The largest costly picture decoded for thumbnails and scores, in pixels (4K UHD fits): one of
/// several scans keeps 3 to 8 bytes per pixel however small the output.
inline constexpr long long kMaxCostlyPixels = 8'500'000;

/// Whether thumbnails and scores decode the picture at all.
bool worthDecoding(const JpegLayout &layout);
/// What decoding it takes at most beyond the file's bytes and the scaled output, in bytes.
long long decodeBytes(const JpegLayout &layout);

} // namespace activity
