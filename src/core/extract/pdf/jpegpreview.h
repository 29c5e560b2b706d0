// A JPEG picture decoded small and in grey, for a quick look at what it shows: the JPEG
// library scales while it decodes, and no colour is managed, so that a look at a page's
// photograph costs a fraction of rendering the page.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

struct GreyPicture
{
    std::vector<unsigned char> pixels; // rows of width bytes, 0 black, 255 white
    int width = 0;
    int height = 0;
};

// The picture of the JPEG data reduced by 1, 2, 4 or 8 (reduction), in grey. No value for
// data the library cannot decode in grey (a CMYK picture among them), or for a picture of
// more than maxPixels before reduction.
std::optional<GreyPicture> decode_jpeg_grey(const unsigned char *data, size_t size, int reduction,
                                            double maxPixels);

// The same picture turned a quarter: rows become columns.
GreyPicture transposed(const GreyPicture &picture);
