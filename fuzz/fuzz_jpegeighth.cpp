// A picture file from the card, decoded at 1/8 for the activity scores: libjpeg's errors must
// come back as a failure, and a success must fill exactly the size it reports.
#include "media/jpegeighth.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int width = -1;
    int height = -1;
    std::vector<std::uint8_t> pixels;
    if (activity::decodeJpegEighth(data, size, width, height, pixels)) {
        if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
            std::abort();
        volatile unsigned sum = 0; // read every pixel, so that a sanitizer sees a bad one
        for (std::uint8_t p : pixels)
            sum += p;
    }
    return 0;
}
