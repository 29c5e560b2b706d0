// The lexical rules of XML 1.0 the scanner reads by.
#include "xmlsyntax.h"

namespace xmlsyntax {

// Among the control characters only tab, line feed and carriage return pass, so U+0000 is refused,
// as are the surrogates, U+FFFE and U+FFFF.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

long reference(const char *p, const char *end, char32_t *c, const char **why)
{
    // The caller must already have found '&' at p; it is stepped over without a check.
    const char *q = p + 1;
    if (q == end)
        return -1;
    if (*q == '#') {
        ++q;
        // Only a lower-case x marks hexadecimal: in "&#X41;" the X is taken as a bad digit and the
        // reference fails.
        const bool hex = q < end && *q == 'x';
        if (hex)
            ++q;
        const char *digits = q;
        char32_t value = 0;
        for (;; ++q) {
            if (q == end)
                return -1;
            int d = -1;
            if (*q >= '0' && *q <= '9')
                d = *q - '0';
            else if (hex && *q >= 'a' && *q <= 'f')
                d = *q - 'a' + 10;
            else if (hex && *q >= 'A' && *q <= 'F')
                d = *q - 'A' + 10;
            if (d < 0)
                break;
            // The value is held at 0x110000, one past the last code point, so a long run of digits
            // cannot wrap round to a valid character; isXmlChar then refuses it.
            value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
        }
        // The first test catches a reference without digits, "&#;" or "&#x;".
        if (q == digits || *q != ';') {
            *why = "not well-formed (invalid token)";
            return 0;
        }
        if (!isXmlChar(value)) {
            *why = "reference to invalid character number";
            return 0;
        }
        *c = value;
        return q + 1 - p;
    }
    if (!is(*q, kNameStart)) {
        *why = "not well-formed (invalid token)";
        return 0;
    }
    // Bytes from 0x80 up have no class bits, so a non-ASCII name stops here and fails the ';' test
    // below.
    while (q < end && is(*q, kName))
        ++q;
    if (q == end)
        return -1;
    if (*q != ';') {
        *why = "not well-formed (invalid token)";
        return 0;
    }
    static const struct
    {
        std::string_view name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    // For "&lt;" q - p is 3, so the name has 2 characters and the length returned is 4.
    const std::string_view name(p + 1, size_t(q - p - 1));
    for (const auto &e : kEntities) {
        if (e.name == name) {
            *c = char32_t(e.c);
            return q + 1 - p;
        }
    }
    *why = "undefined entity";
    return 0;
}

bool equalsAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only A to Z are folded; other bytes, UTF-8 sequences included, must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The pseudo-attributes of an XML declaration between "<?xml" and "?>": version first
// (required), then encoding and standalone, each optional. False when malformed.
bool parseXmlDecl(const char *p, const char *end, std::string_view *encoding)
{
    static const std::string_view kNames[] = {"version", "encoding", "standalone"};
    // Index in kNames of the first name still allowed.
    size_t next = 0;
    for (;;) {
        const char *spaceFrom = p;
        while (p < end && is(*p, kSpace))
            ++p;
        // Trailing space is accepted; next is above 0 only once version has been read.
        if (p == end)
            return next > 0;
        if (p == spaceFrom)
            return false;
        const char *name = p;
        while (p < end && *p >= 'a' && *p <= 'z')
            ++p;
        const std::string_view n(name, size_t(p - name));
        // Searching from next enforces the order and refuses repeats: after version (next 1),
        // standalone gives k = 2 and next becomes 3, so a later encoding finds nothing.
        size_t k = next;
        while (k < 3 && kNames[k] != n)
            ++k;
        if (k == 3 || (next == 0 && k != 0))
            return false;
        next = k;
        while (p < end && is(*p, kSpace))
            ++p;
        if (p == end || *p != '=')
            return false;
        ++p;
        while (p < end && is(*p, kSpace))
            ++p;
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        const char *value = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return false;
        // The view points into the caller's bytes, and so does *encoding, which is left untouched
        // when no encoding is declared.
        const std::string_view v(value, size_t(p - value));
        ++p;
        if (v.empty())
            return false;
        if (n == "version") {
            for (const char c : v) {
                // kName includes ':', which is allowed in names but not in these values.
                if (!is(c, kName) || c == ':')
                    return false;
            }
        } else if (n == "encoding") {
            if (!((v[0] >= 'a' && v[0] <= 'z') || (v[0] >= 'A' && v[0] <= 'Z')))
                return false;
            for (const char c : v) {
                if (!is(c, kName) || c == ':')
                    return false;
            }
            *encoding = v;
        } else if (v != "yes" && v != "no") {
            return false;
        }
        ++next;
    }
}

} // namespace xmlsyntax
