// The lexical rules of XML 1.0 the scanner reads by: which byte may stand where, UTF-8
// sequences and the characters XML allows, names, references, and the XML declaration.
// The small ones are inline: they run for nearly every byte of a part.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace xmlsyntax {

using uchar = unsigned char;

// What a byte is where; the loops run while a byte needs no attention.
enum : uchar {
    kTextPlain = 1,  // content text
    kAttrPlain = 2,  // an attribute value
    kCdataPlain = 4, // a CDATA section
    kMarkPlain = 8,  // a comment or a processing instruction
    kNameStart = 16,
    kName = 32,
    kSpace = 64,
};

constexpr std::array<uchar, 256> makeClasses()
{
    std::array<uchar, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) {
        t[size_t(c)] = kTextPlain | kAttrPlain | kCdataPlain | kMarkPlain;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':')
            t[size_t(c)] |= kNameStart | kName;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            t[size_t(c)] |= kName;
    }
    for (const char c : {'\t', '\n'})
        t[uchar(c)] |= kTextPlain | kCdataPlain | kMarkPlain;
    t['\r'] |= kMarkPlain;
    for (const char c : {'<', '&', ']'})
        t[uchar(c)] &= uchar(~kTextPlain);
    for (const char c : {'<', '&', '"', '\''})
        t[uchar(c)] &= uchar(~kAttrPlain);
    t[']'] &= uchar(~kCdataPlain);
    for (const char c : {'-', '?'})
        t[uchar(c)] &= uchar(~kMarkPlain);
    for (const char c : {' ', '\t', '\n', '\r'})
        t[uchar(c)] |= kSpace;
    return t;
}

inline constexpr std::array<uchar, 256> kClass = makeClasses();

inline bool is(char c, uchar what)
{
    return (kClass[uchar(c)] & what) != 0;
}

// The reasons for a byte that no character of XML can start with, met in text,
// attribute values and comments alike.
inline constexpr const char *kBadSequence = "invalid UTF-8 or a character not allowed in XML";
inline constexpr const char *kBadCharacter = "a character not allowed in XML";

// The length of the UTF-8 sequence at p: 0 when it is not a character XML allows (an
// overlong form, a surrogate, U+FFFE, U+FFFF, past U+10FFFF), -1 when it is cut by `end`.
inline int utf8Sequence(const char *p, const char *end)
{
    const uchar c = uchar(p[0]);
    int n = 0;
    char32_t cp = 0;
    if (c < 0xC2)
        return 0;
    if (c < 0xE0) {
        n = 2;
        cp = c & 0x1F;
    } else if (c < 0xF0) {
        n = 3;
        cp = c & 0x0F;
    } else if (c < 0xF5) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (p + i >= end)
            return -1;
        if ((uchar(p[i]) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (uchar(p[i]) & 0x3F);
    }
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE))
        return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        return 0;
    return n;
}

bool isXmlChar(char32_t c);

inline int encodeUtf8(char32_t c, char *out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The reference at p ('&'): its length through ';' with its character in *c, 0 when it is
// not one this reader accepts (*why says why), -1 when it is cut by `end`. A reference is
// never shorter than its character's UTF-8, so it can be decoded in place.
long reference(const char *p, const char *end, char32_t *c, const char **why);

// The length of the name at p: 0 when none starts there, -1 when it may go on past `end`.
inline long scanName(const char *p, const char *end)
{
    const char *q = p;
    if (is(*q, kNameStart))
        ++q;
    for (;;) {
        while (is(*q, kName))
            ++q;
        if (uchar(*q) < 0x80)
            break;
        const int n = utf8Sequence(q, end);
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        q += n;
    }
    if (q == end)
        return -1;
    // A name may not start with a digit, '.' or '-'.
    return q == p || (!is(*p, kNameStart) && uchar(*p) < 0x80) ? 0 : q - p;
}

inline bool startsWith(const char *p, const char *end, std::string_view literal)
{
    return size_t(end - p) >= literal.size() && std::memcmp(p, literal.data(), literal.size()) == 0;
}

// Whether the bytes from p to `end` could be the start of `literal`.
inline bool couldStart(const char *p, const char *end, std::string_view literal)
{
    const size_t n = std::min(size_t(end - p), literal.size());
    return std::memcmp(p, literal.data(), n) == 0;
}

// Whether two names are equal, ASCII letters in either case.
bool equalsAscii(std::string_view a, std::string_view b);

// The pseudo-attributes of an XML declaration between "<?xml" and "?>": version first
// (required), then encoding and standalone, each optional. False when malformed.
bool parseXmlDecl(const char *p, const char *end, std::string_view *encoding);

inline constexpr char kBom[] = "\xEF\xBB\xBF";
inline constexpr char kPiEnd[] = "?>";

} // namespace xmlsyntax
