#include "jpegeighth.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <optional>
// after jpeglib.h, which it needs
#include <jerror.h>

namespace activity
{

namespace
{

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool damaged = false;
};

[[noreturn]] void fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// Warnings of data that ends early or is damaged: libjpeg goes on with grey or smeared blocks,
// which would score as a change of the whole picture.
void note(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HUFF_BAD_CODE:
        reinterpret_cast<JpegError *>(info->err)->damaged = true;
        break;
    default:
        break;
    }
}

// Everything that lives across setjmp is in here, so that a jump back finds it intact.
struct Decode {
    jpeg_decompress_struct info{};
    JpegError err{};
    std::vector<unsigned char> row;
};

bool run(Decode &d, const unsigned char *data, std::size_t size, int &width, int &height,
         std::vector<std::uint8_t> &pixels)
{
    const std::optional<JpegLayout> layout = probeJpeg(data, size);
    if (!layout || !worthDecoding(*layout))
        return false;
    jpeg_decompress_struct &info = d.info;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        (long long)info.image_width * info.image_height > layout->pixels())
        return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        info.out_color_space = JCS_CMYK; // libjpeg turns no CMYK into RGB: done below
    else
        info.out_color_space = JCS_RGB; // averaged below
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
        if (cmyk && channels == 4) {
            // Adobe's inverted CMYK, as cameras' and editors' files hold it: C, M and Y are
            // the light left of each ink, K scales them all.
            std::uint8_t *out = pixels.data() + y * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                const unsigned char *p = d.row.data() + std::size_t(x) * 4;
                out[x] = std::uint8_t((p[0] + p[1] + p[2]) / 3 * p[3] / 255);
            }
        } else if (channels != 1) {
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
    return !d.err.damaged;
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
    d.err.mgr.emit_message = note;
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
