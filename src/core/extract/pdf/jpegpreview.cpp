/*
 * Decodes a JPEG held in memory to a grey picture through libjpeg, which shrinks it while
 * decoding. The entry function sets up the decompressor and its error handlers, and an inner
 * function runs the library's steps in their required order. A fatal library error jumps back into
 * that inner function and ends as no value. Either way the decompressor is destroyed before the
 * result is handed out.
 */
#include "jpegpreview.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// The base comes first so that the library's err pointer can be cast back to the whole struct.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// The library's errors end the decoding here instead of ending the process.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->escape, 1);
}

// Replaces the library's printing to stderr; a warning leaves the decoding running.
void onMessage(j_common_ptr) {}

// What the decoding needs past the jump back, kept outside the function that jumps.
struct Decoding
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    GreyPicture picture;
};

bool decode(Decoding &d, const unsigned char *data, size_t size, int reduction, double maxPixels)
{
    if (setjmp(d.errors.escape))
        return false;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Tested on the header's size, before memory for the pixels is taken, and in double because
    // 65535 by 65535 overflows an int.
    if (double(d.info.image_width) * double(d.info.image_height) > maxPixels)
        return false;
    // Grey comes from the luminance alone; CMYK pictures have none.
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return false;
    d.info.out_color_space = JCS_GRAYSCALE;
    d.info.scale_num = 1;
    d.info.scale_denom = static_cast<unsigned int>(reduction);
    d.info.dct_method = JDCT_IFAST;
    d.info.do_fancy_upsampling = FALSE;
    // A progressive picture keeps its coefficients in memory while it decodes.
    d.info.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_start_decompress(&d.info);
    if (d.info.output_components != 1 || d.info.output_width == 0 || d.info.output_height == 0)
        return false;
    GreyPicture &p = d.picture;
    // The scaled size is set by the start of decompression and rounded up: 1001 columns reduced by
    // 8 give 126.
    p.width = int(d.info.output_width);
    p.height = int(d.info.output_height);
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = p.pixels.data() + size_t(d.info.output_scanline) * size_t(p.width);
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

std::optional<GreyPicture> decode_jpeg_grey(const unsigned char *data, size_t size, int reduction,
                                            double maxPixels)
{
    if (!data || size == 0 ||
        !(reduction == 1 || reduction == 2 || reduction == 4 || reduction == 8))
        return std::nullopt;
    Decoding d;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onError;
    d.errors.base.output_message = onMessage;
    jpeg_create_decompress(&d.info);
    const bool ok = decode(d, data, size, reduction, maxPixels);
    jpeg_destroy_decompress(&d.info);
    if (!ok)
        return std::nullopt;
    return std::move(d.picture);
}

GreyPicture transposed(const GreyPicture &picture)
{
    GreyPicture t;
    t.width = picture.height;
    t.height = picture.width;
    t.pixels.resize(picture.pixels.size());
    // Pixel (x, y) goes to row x, column y: in a picture 3 wide and 2 high, (2, 0) moves from
    // index 2 to 2 * 2 + 0 = 4.
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char *row = picture.pixels.data() + size_t(y) * size_t(picture.width);
        for (int x = 0; x < picture.width; ++x)
            t.pixels[size_t(x) * size_t(t.width) + size_t(y)] = row[x];
    }
    return t;
}
