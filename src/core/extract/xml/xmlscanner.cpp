// The scanner: tokens found in the buffered bytes, each handed over once it is whole.
#include "xmlscanner.h"
#include "xmlsyntax.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace xmlsyntax;

// Judges the encoding from the first bytes alone. Unknown asks for more bytes and is returned only
// while complete is false: "<?xm" is Unknown at first, but Utf8 once it is known to be all there
// is.
XmlScanner::Encoding XmlScanner::encodingOf(const char *data, size_t size, bool complete)
{
    const char *p = data;
    const char *end = data + size;
    if (size >= 2 && ((uchar(p[0]) == 0xFE && uchar(p[1]) == 0xFF) ||
                      (uchar(p[0]) == 0xFF && uchar(p[1]) == 0xFE)))
        return Encoding::Other;
    // UTF-16 or UTF-32 without a mark: a NUL among the first bytes.
    if ((size >= 1 && p[0] == '\0') || (size >= 2 && p[1] == '\0'))
        return Encoding::Other;
    if (size < 2 && !complete)
        return Encoding::Unknown;
    if (startsWith(p, end, std::string_view(kBom, 3)))
        p += 3;
    else if (!complete && couldStart(p, end, std::string_view(kBom, 3)))
        return Encoding::Unknown;
    // Without a declaration the text is taken as UTF-8. The sixth byte matters: "<?xml-stylesheet"
    // begins with the same five but is an ordinary processing instruction.
    if (!startsWith(p, end, "<?xml") || (end - p > 5 && !is(p[5], kSpace)))
        return !complete && couldStart(p, end, "<?xml") ? Encoding::Unknown : Encoding::Utf8;
    if (end - p == 5)
        return complete ? Encoding::Utf8 : Encoding::Unknown;
    // A declaration longer than this is malformed anyway; the scanner says so.
    constexpr size_t kLongest = 1024;
    const char *close = std::search(p, std::min(end, p + kLongest), kPiEnd, kPiEnd + 2);
    if (close == std::min(end, p + kLongest))
        return !complete && size_t(end - p) < kLongest ? Encoding::Unknown : Encoding::Utf8;
    std::string_view encoding;
    // A malformed declaration also answers Utf8, which leaves the error to scanXmlDecl.
    if (!parseXmlDecl(p + 5, close, &encoding) || encoding.empty() ||
        equalsAscii(encoding, "UTF-8"))
        return Encoding::Utf8;
    return Encoding::Other;
}

XmlScanner::XmlScanner(Handler &handler) : m_handler(handler)
{
    // One byte is enough for the closing NUL, so there is a buffer to point into before any data
    // has come.
    m_buffer.bytes.reset(new char[1]);
    m_buffer.capacity = 1;
}

void XmlScanner::skipCurrentElement()
{
    // m_skipFrom is a depth, counted in open elements, and 0 means nothing is skipped. The name is
    // pushed before the handler's start call, so the size counts the current element. Its content
    // is then silent, but its end is still reported. A skip already under way is kept.
    if (m_skipFrom == 0)
        m_skipFrom = m_nameAt.size();
}

void XmlScanner::skipParentElement()
{
    // At depth 3 this sets 2: the current element's end is not reported, the parent's is. The root
    // has no parent, and a depth of 0 would mean no skip at all, so there the call does nothing.
    if (m_skipFrom == 0 && m_nameAt.size() > 1)
        m_skipFrom = m_nameAt.size() - 1;
}

// Adds a chunk to the unread tail and scans as far as whole tokens go. After a failure or a stop
// further calls return false. Pointers given to the handler lead into the buffer, which this
// function moves and reallocates, so they hold only during the callback.
bool XmlScanner::feed(const char *data, size_t size, bool last)
{
    if (m_failed || m_stopped)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        // m_waitFor is an offset into the buffer, so it shifts along with the bytes, down to 0 at
        // the least.
        m_waitFor -= std::min(m_waitFor, m_begin);
        m_begin = 0;
    }
    // The extra byte is for the NUL written at m_end. The scanning loops test no bound; they stop
    // at that NUL, which must therefore belong to none of the character classes, and compare with
    // end afterwards.
    if (m_buffer.capacity < m_end + size + 1) {
        const size_t capacity = std::max(m_end + size + 1, m_buffer.capacity * 2);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        std::memcpy(bytes.get(), m_buffer.data(), m_end);
        m_buffer.bytes = std::move(bytes);
        m_buffer.capacity = capacity;
    }
    if (size > 0)
        std::memcpy(m_buffer.data() + m_end, data, size);
    m_end += size;
    m_buffer.data()[m_end] = '\0';
    // Lines are counted in the raw bytes before scanning, because decoding in place changes them.
    for (const char *p = data, *end = data + size;
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) != nullptr; ++p)
        ++m_lines;
    // A token longer than a chunk is looked at again once the data has doubled, so that
    // it is not scanned anew for every chunk.
    if (!last && m_end < m_waitFor)
        return true;
    const Result r = scan(last);
    if (r == Result::Failed || m_stopped)
        return false;
    const size_t tail = m_end - m_begin;
    // With 100 KiB left over, the next scan waits until the tail has grown to 200 KiB; a tail of
    // up to 64 KiB is scanned again with the next chunk. The last chunk is scanned without
    // waiting.
    m_waitFor = r == Result::More && tail > 64 * 1024 ? m_end + tail : 0;
    return true;
}

XmlScanner::Result XmlScanner::fail(const char *at, const char *why)
{
    m_failed = true;
    m_error = why;
    qint64 after = 0;
    const char *end = m_buffer.data() + m_end;
    // The bytes from `at` on are as they came: those before may have been decoded in place.
    for (const char *p = at; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))));
         ++p)
        ++after;
    m_errorLine = 1 + m_lines - after;
    return Result::Failed;
}

// A token cut off by the end of the data is an error only in the last chunk. Otherwise the caller
// returns with p still at the token's start, and the token is read again from there.
XmlScanner::Result XmlScanner::incomplete(const char *at, bool last)
{
    return last ? fail(at, "unclosed token") : Result::More;
}

// One stretch of text may arrive in several calls, since scanText hands over what it has when a
// chunk ends; the handler has to join the pieces.
void XmlScanner::emitText(const char *from, const char *to)
{
    if (to > from && m_skipFrom == 0)
        m_handler.text(from, int(to - from));
}

// Names are copied because the start tag's bytes are gone from the buffer by the time its end tag
// comes. They lie one after another, each with a NUL, and m_nameAt keeps offsets, which survive a
// resize. After "a" and "bc" the offsets are 0 and 2 and m_namesSize is 5.
void XmlScanner::pushName(const char *name, size_t size)
{
    if (m_namesSize + size + 1 > m_names.size())
        m_names.resize(std::max(m_names.size() * 2, m_namesSize + size + 1));
    m_nameAt.push_back(m_namesSize);
    std::memcpy(m_names.data() + m_namesSize, name, size);
    m_namesSize += size;
    m_names[m_namesSize++] = '\0';
}

void XmlScanner::popName()
{
    m_namesSize = m_nameAt.back();
    m_nameAt.pop_back();
}

XmlScanner::Result XmlScanner::scan(bool last)
{
    char *p = m_buffer.data() + m_begin;
    char *const end = m_buffer.data() + m_end;
    Result r = Result::Done;
    if (!m_started) {
        if (!m_bomSeen) {
            // Fewer than three bytes that could begin the mark are left until more arrive.
            if (!last && end - p < 3 && couldStart(p, end, std::string_view(kBom, 3)))
                return Result::More;
            if (startsWith(p, end, std::string_view(kBom, 3)))
                p += 3;
            // This records that the place for a mark has been passed, whether or not there was
            // one, so that a later call does not look for it again.
            m_bomSeen = true;
            m_begin = size_t(p - m_buffer.data());
        }
        // Six bytes are needed to tell the declaration from an instruction whose name merely
        // begins with xml.
        if (!last && end - p < 6 && couldStart(p, end, "<?xml")) {
            m_begin = size_t(p - m_buffer.data());
            return Result::More;
        }
        if (startsWith(p, end, "<?xml") && is(p[5], kSpace)) {
            r = scanXmlDecl(p, last);
            m_begin = size_t(p - m_buffer.data());
            if (r != Result::Done)
                return r;
        }
        m_started = true;
    }
    // Each pass takes the text or white space up to a '<' and then one piece of markup. A CDATA
    // section is read by scanText alone, and the pass after it goes on with ordinary text.
    while (!m_stopped) {
        if (m_inCdata) {
            r = scanText(p, last);
            if (r != Result::Done)
                break;
            continue;
        }
        if (m_where == Where::Content)
            r = scanText(p, last);
        else
            r = scanMisc(p, last);
        if (r != Result::Done || p == end || m_stopped)
            break;
        r = scanMarkup(p, last);
        if (r != Result::Done)
            break;
    }
    // Stores how far the scan came on leaving the loop, so that the next feed keeps just the
    // unread bytes. The checks below it apply only when the last chunk has been used up.
    m_begin = size_t(p - m_buffer.data());
    if (r != Result::Done || m_stopped || !last)
        return r;
    if (m_inCdata)
        return fail(p, "unclosed CDATA section");
    if (m_where == Where::Prolog)
        return fail(p, "no element found");
    if (m_where == Where::Content)
        return fail(p, "unclosed element");
    return Result::Done;
}

// Outside the root element only white space may stand between markup, and it is dropped without a
// call to the handler.
XmlScanner::Result XmlScanner::scanMisc(char *&p, bool)
{
    while (is(*p, kSpace))
        ++p;
    const char *end = m_buffer.data() + m_end;
    if (p == end || *p == '<')
        return Result::Done;
    return fail(p, m_where == Where::Epilog ? "junk after document element"
                                            : "text before the root element");
}

// Text up to the next tag, or a CDATA section's up to its end; decoded in place, since
// what is handed over is never looked at again.
XmlScanner::Result XmlScanner::scanText(char *&p, bool last)
{
    char *const end = m_buffer.data() + m_end;
    char *const run = p;
    char *out = p; // decoded text goes here, never past p
    const uchar plain = m_inCdata ? kCdataPlain : kTextPlain;
    for (;;) {
        char *q = p;
        while (is(*q, plain))
            ++q;
        // Plain bytes need moving only after something has shrunk. In a&amp;b the reference takes
        // 5 bytes and leaves 1, so out is at 2 and p at 6; the b moves from 6 to 2 and the handler
        // gets the 3 bytes "a&b".
        if (out != p)
            std::memmove(out, p, size_t(q - p));
        out += q - p;
        p = q;
        const uchar c = uchar(*p);
        // The position is compared, not the byte, since a NUL in the data stops the loop above as
        // well; that one ends in the bad-character error.
        if (p == end) {
            emitText(run, out);
            return m_inCdata ? incomplete(p, last) : Result::Done;
        }
        if (c == '<') {
            break;
        } else if (c == '&') {
            char32_t ch = 0;
            const char *why = nullptr;
            // A negative result means the reference is cut off by the end of the data, 0 that it
            // is malformed, and anything else is its length in bytes. utf8Sequence is used in the
            // same way.
            const long n = reference(p, end, &ch, &why);
            if (n < 0) {
                emitText(run, out);
                return incomplete(p, last);
            }
            if (n == 0)
                return fail(p, why);
            out += encodeUtf8(ch, out);
            p += n;
        } else if (c == '\r') {
            // A carriage return at the end of a chunk waits for the next byte. Otherwise a CR LF
            // pair split between two chunks would become two line feeds instead of one.
            if (p + 1 == end && !last) {
                emitText(run, out);
                return Result::More;
            }
            *out++ = '\n';
            ++p;
            if (p < end && *p == '\n')
                ++p;
        } else if (c == ']') {
            // "]]>" ends a CDATA section and may not stand in text.
            if (!last && (p + 1 == end || (p[1] == ']' && p + 2 == end))) {
                // The brackets stay in the buffer and only the text before them is handed over, as
                // the next chunk may complete the end mark.
                emitText(run, out);
                return Result::More;
            }
            // In a section that ends with "a]]]>" the first bracket fails this test and is copied
            // as text; the second one matches, so the handler gets "a]".
            if (p + 2 < end && p[1] == ']' && p[2] == '>') {
                if (!m_inCdata)
                    return fail(p, "]]> in text");
                emitText(run, out);
                p += 3;
                m_inCdata = false;
                return Result::Done;
            }
            *out++ = *p++;
        } else if (c >= 0x80) {
            const int n = utf8Sequence(p, end);
            if (n < 0) {
                emitText(run, out);
                return incomplete(p, last);
            }
            if (n == 0)
                return fail(p, kBadSequence);
            std::memmove(out, p, size_t(n));
            out += n;
            p += n;
        } else {
            return fail(p, kBadCharacter);
        }
    }
    // The '<' is not consumed; scanMarkup starts on it.
    emitText(run, out);
    return Result::Done;
}

XmlScanner::Result XmlScanner::scanMarkup(char *&p, bool last)
{
    const char *end = m_buffer.data() + m_end;
    if (p + 1 >= end)
        return incomplete(p, last);
    switch (p[1]) {
    case '/':
        return scanEndTag(p, last);
    case '?':
        return scanPi(p, last);
    case '!':
        break;
    default:
        return scanStartTag(p, last);
    }
    if (startsWith(p, end, "<!--"))
        return scanComment(p, last);
    if (m_where == Where::Content && startsWith(p, end, "<![CDATA[")) {
        // Only the state changes here. The section's content is read by scanText on the next pass
        // of scan, or in a later feed if the chunk ends.
        p += 9;
        m_inCdata = true;
        return Result::Done;
    }
    if (m_where == Where::Prolog && startsWith(p, end, "<!DOCTYPE")) {
        // A document type is refused as soon as its keyword is read, and the flag lets this case
        // be told from other errors.
        m_doctype = true;
        return fail(p, "contains a DTD");
    }
    // Nine bytes is the length of the longer two openings. "<!DOC" at the end of a chunk waits for
    // more, while "<!X" fails at once.
    if (end - p < 9 && (couldStart(p, end, "<!--") || couldStart(p, end, "<![CDATA[") ||
                        couldStart(p, end, "<!DOCTYPE")))
        return incomplete(p, last);
    return fail(p, "not well-formed (invalid token)");
}

// Works in two passes. The first only reads, and leaves p in place so that a tag cut off by the
// chunk can be scanned again. The second, once the '>' is found, writes terminators and decoded
// values into the buffer and calls the handler.
XmlScanner::Result XmlScanner::scanStartTag(char *&p, bool last)
{
    char *const end = m_buffer.data() + m_end;
    char *q = p + 1;
    long n = scanName(q, end);
    if (n < 0)
        return incomplete(p, last);
    if (n == 0)
        return fail(q, "not well-formed (invalid token)");
    char *const nameEnd = q + n;
    q = nameEnd;
    m_attributes.clear();
    bool empty = false;
    for (;;) {
        const char *spaceFrom = q;
        while (is(*q, kSpace))
            ++q;
        if (q == end)
            return incomplete(p, last);
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return incomplete(p, last);
            if (q[1] != '>')
                return fail(q, "not well-formed (invalid token)");
            q += 2;
            empty = true;
            break;
        }
        // Attributes must be separated by white space: in a="1"b="2" the b is refused. A '>' or
        // "/>" may follow directly, which is why those are tested first.
        if (q == spaceFrom)
            return fail(q, "not well-formed (invalid token)");
        Attribute a;
        a.name = q;
        n = scanName(q, end);
        if (n < 0)
            return incomplete(p, last);
        if (n == 0)
            return fail(q, "not well-formed (invalid token)");
        a.nameEnd = q + n;
        q = a.nameEnd;
        while (is(*q, kSpace))
            ++q;
        if (q == end)
            return incomplete(p, last);
        if (*q != '=')
            return fail(q, "not well-formed (invalid token)");
        ++q;
        while (is(*q, kSpace))
            ++q;
        if (q == end)
            return incomplete(p, last);
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            return fail(q, "not well-formed (invalid token)");
        a.value = ++q;
        a.decode = false;
        for (;;) {
            while (is(*q, kAttrPlain))
                ++q;
            const uchar c = uchar(*q);
            if (c == uchar(quote))
                break;
            if (q == end)
                return incomplete(p, last);
            // The quote that does not delimit the value is ordinary data inside it.
            if (c == '"' || c == '\'') {
                ++q;
            } else if (c == '&') {
                char32_t ch = 0;
                const char *why = nullptr;
                n = reference(q, end, &ch, &why);
                if (n < 0)
                    return incomplete(p, last);
                if (n == 0)
                    return fail(q, why);
                q += n;
                a.decode = true;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                ++q;
                a.decode = true;
            } else if (c == '<') {
                return fail(q, "'<' in an attribute value");
            } else if (c >= 0x80) {
                const int len = utf8Sequence(q, end);
                if (len < 0)
                    return incomplete(p, last);
                if (len == 0)
                    return fail(q, kBadSequence);
                q += len;
            } else {
                return fail(q, kBadCharacter);
            }
        }
        // valueEnd points at the closing quote, which has been read and can be overwritten by the
        // NUL later.
        a.valueEnd = q++;
        m_attributes.push_back(a);
    }

    // The whole tag is here: its names and values are ended and decoded in place.
    const size_t count = m_attributes.size();
    if (count > 1) {
        auto name = [this](size_t i) {
            return std::string_view(m_attributes[i].name,
                                    size_t(m_attributes[i].nameEnd - m_attributes[i].name));
        };
        // Up to 32 attributes are compared pairwise, at most 496 comparisons, with no extra
        // storage.
        if (count <= 32) {
            for (size_t i = 1; i < count; ++i) {
                const std::string_view a = name(i);
                for (size_t j = 0; j < i; ++j) {
                    // Names of one tag mostly differ in length or in their last letter.
                    const std::string_view b = name(j);
                    if (a.size() == b.size() && a.back() == b.back() && a == b)
                        return fail(m_attributes[i].name, "duplicate attribute");
                }
            }
        } else {
            // Sorted rather than hashed: the names are the document's to choose, and an
            // unsalted hash of them can be made to collide every time.
            m_order.resize(count);
            for (size_t i = 0; i < count; ++i)
                m_order[i] = i;
            // Equal names are ordered by position, so in each equal pair of neighbours the second
            // is the later attribute. For the names b a b a the order is 1 3 0 2, the repeats are
            // 3 and 2, and the smaller, 2, is reported.
            std::sort(m_order.begin(), m_order.end(), [&name](size_t a, size_t b) {
                const int c = name(a).compare(name(b));
                return c < 0 || (c == 0 && a < b);
            });
            // The error is where expat sees it: the first attribute whose name came before.
            size_t first = count;
            for (size_t k = 1; k < count; ++k) {
                if (name(m_order[k]) == name(m_order[k - 1]))
                    first = std::min(first, m_order[k]);
            }
            if (first < count)
                return fail(m_attributes[first].name, "duplicate attribute");
        }
    }
    // A second root element is refused only after its start tag has been read whole, so an error
    // inside the tag is reported first.
    if (m_where == Where::Epilog)
        return fail(p, "junk after document element");
    m_where = Where::Content;
    const char *name = p + 1;
    // The name goes on the stack before the handler is called, which lets skipCurrentElement and
    // skipParentElement work from inside start.
    pushName(name, size_t(nameEnd - name));
    p = q;
    // Inside an element being skipped nothing is reported, so nothing is ended or decoded.
    if (m_skipFrom == 0) {
        *nameEnd = '\0';
        m_attributePointers.clear();
        for (Attribute &a : m_attributes) {
            *a.nameEnd = '\0';
            if (a.decode) {
                char *out = a.value;
                for (const char *r = a.value; r < a.valueEnd;) {
                    const char c = *r;
                    if (c == '&') {
                        char32_t ch = 0;
                        const char *why = nullptr;
                        // The first pass has already accepted this reference, so its result is
                        // used without a check.
                        const long len = reference(r, a.valueEnd, &ch, &why);
                        out += encodeUtf8(ch, out);
                        r += len;
                    } else if (c == '\t' || c == '\n' || c == '\r') {
                        *out++ = ' ';
                        ++r;
                        // A CR LF pair becomes one space, as a lone tab or line break does. A line
                        // feed written as &#10; takes the branch above and stays a line feed.
                        if (c == '\r' && r < a.valueEnd && *r == '\n')
                            ++r;
                    } else {
                        *out++ = *r++;
                    }
                }
                *out = '\0';
            } else {
                *a.valueEnd = '\0';
            }
            m_attributePointers.push_back(a.name);
            m_attributePointers.push_back(a.value);
        }
        // The handler gets names and values in turn, closed by a null pointer; with no attributes
        // the array holds only that null.
        m_attributePointers.push_back(nullptr);
        m_handler.start(name, m_attributePointers.data());
        if (m_stopped)
            return Result::Done;
    }
    // An empty tag such as <a/> gives a start and then an end, unless the handler stopped the scan
    // in start.
    if (empty)
        endElement();
    return Result::Done;
}

void XmlScanner::endElement()
{
    // During a skip only the element at the skipped depth reports its end. The depth is cleared
    // before the callback, because a skipParentElement called from end would otherwise find a skip
    // under way and do nothing.
    if (m_skipFrom == 0 || m_nameAt.size() == m_skipFrom) {
        m_skipFrom = 0;
        m_handler.end(m_names.data() + m_nameAt.back());
    }
    // The name is popped after the callback, since the handler is given a pointer to it on the
    // stack.
    popName();
    if (m_nameAt.empty())
        m_where = Where::Epilog;
}

XmlScanner::Result XmlScanner::scanEndTag(char *&p, bool last)
{
    const char *end = m_buffer.data() + m_end;
    const char *q = p + 2;
    const long n = scanName(q, end);
    if (n < 0)
        return incomplete(p, last);
    if (n == 0)
        return fail(q, "not well-formed (invalid token)");
    const char *name = q;
    q += n;
    while (is(*q, kSpace))
        ++q;
    if (q == end)
        return incomplete(p, last);
    if (*q != '>')
        return fail(q, "not well-formed (invalid token)");
    // This must come before the look at m_nameAt.back(): outside the root element the stack is
    // empty.
    if (m_where != Where::Content)
        return fail(p, "an end tag outside the root element");
    const size_t at = m_nameAt.back();
    // The length of the open name leaves out its NUL: with "a" and "bc" on the stack, 5 - 1 - 2
    // gives 2. Lengths are compared first, so memcmp stays within the name.
    if (size_t(n) != m_namesSize - 1 - at || std::memcmp(m_names.data() + at, name, size_t(n)))
        return fail(p, "mismatched tag");
    p += q + 1 - p;
    endElement();
    return Result::Done;
}

XmlScanner::Result XmlScanner::scanComment(char *&p, bool last)
{
    // Starts behind the four bytes of "<!--", so that their dashes do not count towards the end.
    return skipTo(p, p + 4, '-', last);
}

XmlScanner::Result XmlScanner::scanPi(char *&p, bool last)
{
    const char *end = m_buffer.data() + m_end;
    const char *q = p + 2;
    const long n = scanName(q, end);
    if (n < 0)
        return incomplete(p, last);
    if (n == 0)
        return fail(q, "not well-formed (invalid token)");
    // The declaration is read by scan at the very start only; one that comes later, even after a
    // single space, ends up here as an error.
    if (equalsAscii(std::string_view(q, size_t(n)), "xml"))
        return fail(p, "XML or text declaration not at start of entity");
    q += n;
    if (q + 1 >= end)
        return incomplete(p, last);
    // An instruction with nothing but a name, such as <?a?>, ends here; any other needs white
    // space after the name.
    if (q[0] == '?' && q[1] == '>') {
        p += q + 2 - p;
        return Result::Done;
    }
    if (!is(*q, kSpace))
        return fail(q, "not well-formed (invalid token)");
    return skipTo(p, q, '?', last);
}

// The rest of a comment ("--" ends it, and must be followed by '>') or of a processing
// instruction (up to "?>"), from q on; the token began at p.
XmlScanner::Result XmlScanner::skipTo(char *&p, const char *q, char stop, bool last)
{
    const char *end = m_buffer.data() + m_end;
    for (;;) {
        // Of '-' and '?', the one that cannot end this token is passed over like plain text.
        while (is(*q, kMarkPlain) || ((*q == '-' || *q == '?') && *q != stop))
            ++q;
        const uchar c = uchar(*q);
        if (q == end)
            return incomplete(p, last);
        if (c == uchar(stop)) {
            const bool twice = stop == '-';
            // The end mark may be cut by the chunk: one stop byte, or the two dashes of a comment,
            // at the very end of the data must wait for what follows.
            if (q + 1 == end || (twice && q[1] == '-' && q + 2 == end))
                return incomplete(p, last);
            if (!twice && q[1] == '>') {
                p += q + 2 - p;
                return Result::Done;
            }
            if (twice && q[1] == '-') {
                if (q[2] != '>')
                    return fail(q, "'--' in a comment");
                p += q + 3 - p;
                return Result::Done;
            }
            ++q;
        } else if (c >= 0x80) {
            const int n = utf8Sequence(q, end);
            if (n < 0)
                return incomplete(p, last);
            if (n == 0)
                return fail(q, kBadSequence);
            q += n;
        } else {
            return fail(q, kBadCharacter);
        }
    }
}

XmlScanner::Result XmlScanner::scanXmlDecl(char *&p, bool last)
{
    const char *end = m_buffer.data() + m_end;
    // The whole declaration has to be in the buffer before it is parsed; until then p stays at its
    // start.
    const char *close = std::search(static_cast<const char *>(p), end, kPiEnd, kPiEnd + 2);
    if (close == end)
        return incomplete(p, last);
    std::string_view encoding;
    if (!parseXmlDecl(p + 5, close, &encoding))
        return fail(p, "XML declaration not well-formed");
    // A declaration that names no encoding is accepted and read as UTF-8.
    if (!encoding.empty() && !equalsAscii(encoding, "UTF-8"))
        return fail(p, "an encoding this reader does not read");
    p += close + 2 - p;
    return Result::Done;
}
