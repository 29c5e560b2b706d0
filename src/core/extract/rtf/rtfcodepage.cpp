// Code page and character set numbers of RTF documents mapped to Qt's codecs.
#include "rtfcodepage.h"

#include <QTextCodec>

namespace rtf {

// Turns the character set and code page numbers found in RTF into Qt codecs, and writes decoded
// code points as UTF-8. A font's character set first becomes a code page number here, which
// codecFor then turns into a codec: 204 gives 1251, which gives "windows-1251". The functions keep
// no state, and appendUtf8 works on its own for characters known by code point.
int codepageOfCharset(int charset)
{
    switch (charset) {
    case 2:
        return 42; // Symbol: decoded by the reader itself (its bullet)
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// The code pages RTF writers use; any other number is read as Windows-1252 rather than
// looked up (a lookup that fails is slow and warns).
QTextCodec *codecFor(int codepage)
{
    // Qt owns the codecs returned, so callers must not delete them.
    switch (codepage) {
    case 10000:
        return QTextCodec::codecForName("macintosh");
    case 65001:
        return QTextCodec::codecForName("UTF-8");
    case 932:
        return QTextCodec::codecForName("Shift_JIS");
    case 936:
        return QTextCodec::codecForName("GBK");
    case 949:
        return QTextCodec::codecForName("windows-949");
    case 950:
        return QTextCodec::codecForName("Big5");
    case 874:
        return QTextCodec::codecForName("windows-874");
    case 20866:
        return QTextCodec::codecForName("KOI8-R");
    case 437:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
        return QTextCodec::codecForName("IBM" + QByteArray::number(codepage));
    default:
        break;
    }
    if (codepage >= 1250 && codepage <= 1258)
        return QTextCodec::codecForName("windows-" + QByteArray::number(codepage));
    // The part of ISO 8859 is the number less 28590, so 28592 gives ISO-8859-2; the numbers for
    // parts 12 and 14 fall through to null.
    if (codepage >= 28591 && codepage <= 28605 && codepage != 28602 && codepage != 28604)
        return QTextCodec::codecForName("ISO-8859-" + QByteArray::number(codepage - 28590));
    return nullptr;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    // Expects a whole code point: surrogate halves passed one by one would come out as three bytes
    // each. U+2014 takes the three-byte branch and gives E2 80 94.
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        const char b[] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        // The length is passed because the array has no terminating zero.
        out.append(b, 2);
    } else if (c < 0x10000) {
        const char b[] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                          char(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                          char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

} // namespace rtf
