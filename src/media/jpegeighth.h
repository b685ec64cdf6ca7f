#pragma once
// A JPEG's luminance at 1/8 of its size, by libjpeg's scaled inverse DCT: each 8 x 8 block
// gives one pixel from its DC coefficient and the chroma planes are never transformed. No Qt,
// so that the fuzz target builds it alone.
#include "jpegprobe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace activity
{

/// Decodes the bytes into `pixels` (width x height, one byte each); false, with nothing
/// promised about the outputs, when they are no JPEG libjpeg can read through, when the data
/// ends early or is damaged (libjpeg would fill the rest with grey), and when the picture is
/// not worth decoding (jpegprobe.h: too large, or costly and above a few megapixels).
bool decodeJpegEighth(const unsigned char *data, std::size_t size, int &width, int &height,
                      std::vector<std::uint8_t> &pixels);

} // namespace activity
