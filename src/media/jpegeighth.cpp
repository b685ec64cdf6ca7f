#include "jpegeighth.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace activity
{

namespace
{

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void silent(j_common_ptr, int) {}

// Everything that lives across setjmp is in here, so that a jump back finds it intact.
struct Decode {
    jpeg_decompress_struct info{};
    JpegError err{};
    std::vector<unsigned char> row;
};

bool run(Decode &d, const unsigned char *data, std::size_t size, int &width, int &height,
         std::vector<std::uint8_t> &pixels)
{
    jpeg_decompress_struct &info = d.info;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        (long long)info.image_width * info.image_height > kMaxPixels)
        return false;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    else
        info.out_color_space = JCS_RGB; // CMYK and others: averaged below
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width == 0 || info.output_height == 0)
        return false;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    const int channels = info.output_components;
    pixels.assign(std::size_t(width) * std::size_t(height), 0);
    d.row.assign(std::size_t(width) * std::size_t(channels), 0);
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        unsigned char *rows[1] = {channels == 1 ? pixels.data() + y * std::size_t(width)
                                                : d.row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            return false;
        if (channels != 1) {
            const int used = std::min(channels, 3);
            std::uint8_t *out = pixels.data() + y * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                for (int c = 0; c < used; ++c)
                    sum += d.row[std::size_t(x) * std::size_t(channels) + std::size_t(c)];
                out[x] = std::uint8_t(sum / used);
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

bool decodeJpegEighth(const unsigned char *data, std::size_t size, int &width, int &height,
                      std::vector<std::uint8_t> &pixels)
{
    if (!data || size == 0)
        return false;
    Decode d;
    d.info.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = fail;
    d.err.mgr.emit_message = silent;
    jpeg_create_decompress(&d.info);
    if (setjmp(d.err.jump) != 0) { // libjpeg gave up inside run()
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    const bool ok = run(d, data, size, width, height, pixels);
    jpeg_destroy_decompress(&d.info);
    return ok;
}

} // namespace activity
