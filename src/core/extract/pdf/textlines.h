// Whether a page picture shows lines of text, told cheaply from a small rendering before
// the page is recognised: a photograph, a drawing or noise has no row of letter-sized
// marks side by side on a common line, a scanned or photographed page of text has many.
#pragma once

struct TextLineCount
{
    // Marks the size of a letter at the resolution given.
    int letters = 0;
    // Of those, the marks that stand in a row of at least a few letters of like height,
    // side by side on one line.
    int inLines = 0;
    // The rows found, and the most letters in one.
    int lines = 0;
    int longest = 0;
};

// Counts the letter-sized marks of an 8-bit grey image (0 black, 255 white) rendered at
// dpi, and how many of them stand in rows. Work and memory grow with the pixel count.
TextLineCount count_text_lines(const unsigned char *pixels, int width, int height, int bytesPerLine,
                               int dpi);

// Whether the counts are those of a page that holds text worth recognising.
bool shows_text_lines(const TextLineCount &count);
