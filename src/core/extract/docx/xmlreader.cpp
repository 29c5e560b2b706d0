// The XML reader of OOXML parts.
#include "xmlreader.h"

#include <expat.h>

#include <cstring>

namespace ooxml {

using namespace std::string_view_literals;

namespace {

// Streams one part's XML out of the package and hands its elements and text to a handler, with
// namespace prefixes already resolved. readXml() drives it: the package pushes inflated chunks
// into the sink, which passes them to XmlReader::parse(), and the scanner or expat calls back into
// start(), end() and text(). Those callbacks share the element depth, the stack of declared
// prefixes and the skip count, so a handler can drop content from within its own start(). An error
// raised by a handler stays in m_error, apart from the parser's own complaint.
constexpr Sv kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"sv;
constexpr Sv kWordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main"sv;
constexpr Sv kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"sv;
constexpr Sv kRelStrictNs = "http://purl.oclc.org/ooxml/officeDocument/relationships"sv;
constexpr Sv kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006"sv;
constexpr Sv kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main"sv;
constexpr Sv kDrawingStrictNs = "http://purl.oclc.org/ooxml/drawingml/main"sv;
constexpr Sv kPresentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main"sv;
constexpr Sv kPresentationStrictNs = "http://purl.oclc.org/ooxml/presentationml/main"sv;
constexpr Sv kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"sv;
constexpr Sv kSheetStrictNs = "http://purl.oclc.org/ooxml/spreadsheetml/main"sv;
// Only the common start of these URIs; what follows it names the vocabulary and its version, and
// odfNsOf() matches that.
constexpr Sv kOdfNsStart = "urn:oasis:names:tc:opendocument:xmlns:"sv;

// Hands a part's bytes to the reader; malformed XML is told once the entry checked out.
class XmlSink : public zip::PartSink
{
public:
    explicit XmlSink(XmlReader &xml) : m_xml(xml) {}
    bool feed(const char *data, int size, bool last) override
    {
        // Also set when a handler raised an error, but abortReason() is then not empty and the
        // package fails the read itself, so readXml() acts on this flag for malformed XML alone.
        m_malformed = !m_xml.parse(data, size, last);
        return !m_malformed;
    }
    QString abortReason() const override { return m_xml.raisedError(); }
    bool malformed() const { return m_malformed; }

private:
    XmlReader &m_xml;
    bool m_malformed = false;
};

Ns odfNsOf(Sv rest)
{
    static constexpr std::pair<Sv, Ns> kOdf[] = {
        {"office:1.0"sv, Ns::OdfOffice},      {"style:1.0"sv, Ns::OdfStyle},
        {"text:1.0"sv, Ns::OdfText},          {"table:1.0"sv, Ns::OdfTable},
        {"drawing:1.0"sv, Ns::OdfDraw},       {"presentation:1.0"sv, Ns::OdfPresentation},
        {"svg-compatible:1.0"sv, Ns::OdfSvg}, {"xsl-fo-compatible:1.0"sv, Ns::OdfFo},
    };
    for (const auto &[tail, ns] : kOdf) {
        if (rest == tail)
            return ns;
    }
    return Ns::Other;
}

} // namespace

Ns nsOfUri(Sv uri)
{
    if (uri == kWordNs || uri == kWordStrictNs)
        return Ns::Word;
    if (uri == kRelNs || uri == kRelStrictNs)
        return Ns::Rel;
    if (uri == kMcNs)
        return Ns::Mc;
    if (uri == kDrawingNs || uri == kDrawingStrictNs)
        return Ns::Drawing;
    if (uri == kPresentationNs || uri == kPresentationStrictNs)
        return Ns::Presentation;
    if (uri == kSheetNs || uri == kSheetStrictNs)
        return Ns::Sheet;
    // substr() clamps its length, so a URI shorter than the start just compares unequal. For
    // "urn:oasis:names:tc:opendocument:xmlns:text:1.0" the rest is "text:1.0", which gives
    // OdfText.
    if (uri.substr(0, kOdfNsStart.size()) == kOdfNsStart)
        return odfNsOf(uri.substr(kOdfNsStart.size()));
    return Ns::Other;
}

// Names are short: walked in place rather than through library calls.
bool hasLocalName(const char *name, Sv local)
{
    const char *p = name;
    while (*p && *p != ':')
        ++p;
    if (*p)
        name = p + 1;
    // The terminator stops the walk when the name is the shorter one, and must be reached when it
    // is not: "w:numId" matches "numId" but not "num".
    size_t i = 0;
    while (i < local.size() && name[i] == local[i])
        ++i;
    return i == local.size() && name[i] == '\0';
}

// The array holds name and value pairs and ends with a null name. An empty view means either no
// such attribute or an empty value; hasAttribute() tells the two apart. The view points at the
// parser's own text, so copy what must outlast the callback.
Sv attribute(const char **attributes, Sv local)
{
    for (; *attributes; attributes += 2) {
        if (hasLocalName(*attributes, local))
            return Sv(attributes[1]);
    }
    return Sv();
}

bool hasAttribute(const char **attributes, Sv local)
{
    for (; *attributes; attributes += 2) {
        if (hasLocalName(*attributes, local))
            return true;
    }
    return false;
}

Sv utf8Prefix(Sv s, size_t size)
{
    if (s.size() <= size)
        return s;
    // s[size] is the first byte cut off. While it is a continuation byte the cut falls inside a
    // character, so it moves back to that character's lead byte: "é" (C3 A9) cut at 1 becomes
    // empty.
    while (size > 0 && (uchar(s[size]) & 0xC0) == 0x80)
        --size;
    return s.substr(0, size);
}

bool isOn(Sv value)
{
    return !(value == "0"sv || value == "false"sv || value == "off"sv);
}

int toInt(Sv s, int fallback)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    // An empty value and a lone sign both end here. Any other character that is not a digit gives
    // the fallback too, so "12pt" is not read as 12.
    if (i == s.size())
        return fallback;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return fallback;
        // Clamping at each digit keeps the product far inside 64 bits however long the number is:
        // "99999999999" reaches the limit at its tenth digit and stays there.
        value = qMin<qint64>(value * 10 + (s[i] - '0'), 1000000000);
    }
    return int(negative ? -value : value);
}

XmlReader::~XmlReader()
{
    if (m_parser)
        XML_ParserFree(m_parser);
}

bool XmlReader::parse(const char *data, int size, bool last)
{
    if (m_scanner) {
        const bool ok = m_scanner->feed(data, size_t(size), last);
        // raiseError() keeps the first error, so one a handler raised before this is not
        // overwritten.
        if (!ok && m_scanner->sawDoctype())
            raiseError(QStringLiteral("contains a DTD"));
        return ok && m_error.isEmpty();
    }
    if (m_parser)
        return XML_Parse(m_parser, data, size, last) == XML_STATUS_OK && m_error.isEmpty();
    // UTF-8, nearly every part, is read by the scanner; a part in another encoding by
    // expat. Which one is settled on the first bytes, before anything is reported.
    m_head.append(data, size_t(size));
    switch (XmlScanner::encodingOf(m_head.data(), m_head.size(), last)) {
    // Too few bytes to tell: they stay in m_head, and the next call appends to them.
    case XmlScanner::Encoding::Unknown:
        return true;
    case XmlScanner::Encoding::Utf8:
        // The handler base is private, so the conversion has to be made here, inside the class;
        // make_unique could not make it.
        m_scanner = std::make_unique<XmlScanner>(static_cast<XmlScanner::Handler &>(*this));
        break;
    case XmlScanner::Encoding::Other:
        if (!createParser()) {
            m_error = QStringLiteral("out of memory");
            return false;
        }
        break;
    }
    std::string head;
    head.swap(m_head);
    // The buffered bytes already include this call's data. A scanner or parser now exists, so this
    // second call takes one of the branches above and goes no deeper.
    return parse(head.data(), int(head.size()), last);
}

void XmlReader::skipCurrentElement()
{
    // One for the element's own end. Nested starts raise the count and their ends lower it, so it
    // reaches zero at the right end tag.
    m_skip = 1;
    if (m_scanner)
        m_scanner->skipCurrentElement();
}

// Inline: end() runs for every element of a part.
inline void XmlReader::leave()
{
    // m_declared is in order of depth, so the prefixes of the element being left are all at its
    // back. Popping a binding uncovers the outer one of the same prefix, and the cached answer may
    // no longer hold.
    while (!m_declared.empty() && m_declared.back().second == m_depth) {
        m_bindings[m_declared.back().first].pop_back();
        m_declared.pop_back();
        m_cached = false;
    }
    --m_depth;
}

void XmlReader::skipParentElement()
{
    // At depth 2 the parent is the root, which is not skipped this way. If a skip is already under
    // way, its count must not be replaced.
    if (m_skip > 0 || m_depth < 3)
        return;
    // The element just started is left now. Expat goes on reporting every event, counted
    // down to the parent's end; the scanner reports the parent's end alone.
    leave();
    m_skip = m_scanner ? 1 : 2;
    if (m_scanner)
        m_scanner->skipParentElement();
}

void XmlReader::raiseError(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
    if (m_scanner)
        m_scanner->stop();
    else if (m_parser)
        XML_StopParser(m_parser, XML_FALSE);
}

QString XmlReader::errorString() const
{
    if (m_scanner)
        return m_scanner->errorString();
    return m_parser ? QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))) : QString();
}

qint64 XmlReader::lineNumber() const
{
    if (m_scanner)
        return m_scanner->lineNumber();
    return m_parser ? qint64(XML_GetCurrentLineNumber(m_parser)) : 0;
}

Ns XmlReader::resolve(Sv prefix)
{
    // Prefixes are a letter or two: compared in place, not through a call.
    if (m_cached && prefix.size() == m_cachedPrefix.size()) {
        size_t i = 0;
        while (i < prefix.size() && prefix[i] == m_cachedPrefix[i])
            ++i;
        if (i == prefix.size())
            return m_cachedNs;
    }
    // A prefix whose declarations have all gone out of scope keeps an empty vector here, so
    // finding the key is not enough. The last entry is the innermost declaration.
    const auto it = m_bindings.find(std::string(prefix));
    const Ns ns = it != m_bindings.end() && !it->second.empty() ? it->second.back()
                  : prefix.empty()                              ? Ns::None
                                                                : Ns::Other;
    m_cachedPrefix.assign(prefix.data(), prefix.size());
    m_cachedNs = ns;
    m_cached = true;
    return ns;
}

Sv XmlReader::relationshipId(const char **attributes)
{
    for (; *attributes; attributes += 2) {
        const char *colon = std::strchr(*attributes, ':');
        // The cheap test of the local name comes first, so few attributes need a lookup. An "id"
        // without a prefix, or one whose prefix stands for another vocabulary, is passed over.
        if (colon && Sv(colon + 1) == "id"sv &&
            resolve(Sv(*attributes, size_t(colon - *attributes))) == Ns::Rel)
            return Sv(attributes[1]);
    }
    return Sv();
}

bool XmlReader::createParser()
{
    // Not the namespace-aware variant: names arrive as written, such as "w:p", which is what
    // qualified() splits. Without a given encoding, expat settles it from the data.
    m_parser = XML_ParserCreate(nullptr);
    if (!m_parser)
        return false;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XmlReader::onStart, &XmlReader::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmlReader::onText);
    // No DTD at all: real parts have none, and without one no entity can be declared,
    // so none is ever expanded and no external one is ever read.
    XML_SetStartDoctypeDeclHandler(m_parser, &XmlReader::onDoctype);
    XML_SetEntityDeclHandler(m_parser, &XmlReader::onEntity);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
}

void XmlReader::start(const char *name, const char **attributes)
{
    if (m_skip > 0) {
        ++m_skip;
        return;
    }
    // Raised before the declarations are read, so that they are recorded at this element's depth,
    // and those come before qualified() because an element's own xmlns applies to its own name.
    ++m_depth;
    // Namespaces are resolved here rather than by the parser, which would build every
    // qualified name anew: the prefixes a document declares are few.
    for (const char **a = attributes; *a; a += 2) {
        const char *n = *a;
        // "xmlns:w" declares "w" and plain "xmlns" the default prefix "".
        if (n[0] == 'x' && std::strncmp(n, "xmlns", 5) == 0 && (n[5] == '\0' || n[5] == ':'))
            declare(Sv(n[5] ? n + 6 : n + 5), nsOfUri(Sv(a[1])));
    }
    m_handler.start(*this, qualified(name), attributes);
}

void XmlReader::end(const char *name)
{
    if (m_skip > 0) {
        // Only the end of the skipped element itself goes on, unreported.
        if (--m_skip > 0)
            return;
    } else {
        // Reported before leave(), while the prefixes this element declared still resolve.
        m_handler.end(*this, qualified(name));
    }
    leave();
}

void XmlReader::text(const char *text, int size)
{
    if (m_skip == 0)
        m_handler.text(*this, text, size);
}

void XMLCALL XmlReader::onStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    static_cast<XmlReader *>(data)->start(name, attributes);
}

void XMLCALL XmlReader::onEnd(void *data, const XML_Char *name)
{
    static_cast<XmlReader *>(data)->end(name);
}

void XMLCALL XmlReader::onText(void *data, const XML_Char *text, int size)
{
    static_cast<XmlReader *>(data)->text(text, size);
}

void XMLCALL XmlReader::onDoctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                                  int)
{
    static_cast<XmlReader *>(data)->raiseError(QStringLiteral("contains a DTD"));
}

void XMLCALL XmlReader::onEntity(void *data, const XML_Char *, int, const XML_Char *, int,
                                 const XML_Char *, const XML_Char *, const XML_Char *,
                                 const XML_Char *)
{
    static_cast<XmlReader *>(data)->raiseError(QStringLiteral("contains a DTD"));
}

void XmlReader::declare(Sv prefix, Ns ns)
{
    std::string key(prefix);
    // Pushed rather than assigned, so that a nested redeclaration hides the outer one only until
    // its element ends.
    m_bindings[key].push_back(ns);
    m_declared.emplace_back(std::move(key), m_depth);
    m_cached = false;
}

// Names are short: walked in place rather than through library calls.
Name XmlReader::qualified(const char *name)
{
    const char *p = name;
    while (*p && *p != ':')
        ++p;
    // A name without a prefix belongs to the default namespace. Both results view the parser's
    // text and last no longer than the callback.
    if (!*p)
        return {resolve(Sv()), Sv(name, size_t(p - name))};
    const char *local = p + 1;
    const char *end = local;
    while (*end)
        ++end;
    return {resolve(Sv(name, size_t(p - name))), Sv(local, size_t(end - local))};
}

zip::Package::Status readXml(zip::Package &package, const QString &partName, XmlHandler &handler,
                             QString *reason)
{
    XmlReader xml(handler);
    XmlSink sink(xml);
    const zip::Package::Status status = package.read(partName, sink, reason);
    // Read means the whole entry checked out, so the XML itself is at fault; damaged data has
    // already failed with its own reason.
    if (status == zip::Package::Status::Read && sink.malformed()) {
        *reason = QStringLiteral("malformed XML in %1 at line %2: %3")
                      .arg(partName)
                      .arg(xml.lineNumber())
                      .arg(xml.errorString());
        return zip::Package::Status::Failed;
    }
    return status;
}

} // namespace ooxml
