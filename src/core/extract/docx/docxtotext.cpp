// DOCX text extraction. The package is read with QuaZip and every part is streamed through
// an XML reader that hands over UTF-8 as it is in the part: the text stays UTF-8 from the
// archive to the output, no part is ever held whole in memory, and the inflated bytes are
// counted as they are read so that a decompression bomb fails early. The walk over a part
// uses explicit stacks, never recursion, so hostile nesting cannot overflow the call stack.
#include "docxtotext.h"
#include "xml/xmlscanner.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QVector>

#include <sys/mman.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <expat.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Sv = std::string_view;
using namespace std::string_view_literals;

// Both the transitional and the strict flavour of the vocabularies are accepted.
constexpr Sv kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"sv;
constexpr Sv kWordStrictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main"sv;
constexpr Sv kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"sv;
constexpr Sv kRelStrictNs = "http://purl.oclc.org/ooxml/officeDocument/relationships"sv;
constexpr Sv kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006"sv;

const QString kDefaultMainPart = QStringLiteral("word/document.xml");

// Real parts stay far inside these; bombs inflate hundreds of times to gigabytes.
constexpr qint64 kBombFloor = qint64(64) << 20;
constexpr qint64 kBombRatio = 100;
constexpr qint64 kPartCap = qint64(1) << 30; // past this no Qt 5 string could hold its text
// One text's length in bytes, so that its UTF-16 form stays under Qt 5's limit of 2^30.
constexpr int kMaxTextBytes = 1 << 29;
// QuaZip refuses longer names; such a name cannot be in the archive anyway.
constexpr int kMaxEntryName = QuaZip::MAX_FILE_NAME_LENGTH;
// The inflated bytes handed to the parser at a time.
constexpr int kChunk = 256 * 1024;
// Packages up to this size are read from memory.
constexpr qint64 kMapPackageUpTo = qint64(4) << 20;
// The size from which a part's finished lines are set aside.
constexpr int kOutputPiece = 1 << 20;
// Parts from this size on are inflated on a second thread while they are parsed.
constexpr qint64 kInflateAheadFrom = qint64(4) << 20;

// Note references wait in the text as kMarkOpen, their number, kMarkClose until the
// sections' note formats are known; neither byte can come from a part's XML.
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

// Bounds on the list and style definitions kept from hostile parts; real documents hold
// hundreds at most.
constexpr int kMaxDefinitions = 20000;
constexpr int kMaxLabelText = 64;
constexpr int kMaxGridSpan = 63; // Word's limit on a table's columns

enum class Ns : unsigned char { None, Word, Rel, Mc, Other };

struct Name
{
    Ns ns;
    Sv local;
};

Ns nsOfUri(Sv uri)
{
    if (uri == kWordNs || uri == kWordStrictNs)
        return Ns::Word;
    if (uri == kRelNs || uri == kRelStrictNs)
        return Ns::Rel;
    if (uri == kMcNs)
        return Ns::Mc;
    return Ns::Other;
}

// Whether a qualified name has this local part. Names are short: walked in place rather
// than through library calls.
bool hasLocalName(const char *name, Sv local)
{
    const char *p = name;
    while (*p && *p != ':')
        ++p;
    if (*p)
        name = p + 1;
    size_t i = 0;
    while (i < local.size() && name[i] == local[i])
        ++i;
    return i == local.size() && name[i] == '\0';
}

// An attribute by its local name; the word vocabulary always qualifies its attributes, and
// a producer that leaves the prefix off still means the same attribute.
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

QByteArray bytes(Sv s)
{
    return QByteArray(s.data(), int(s.size()));
}

// At most `size` bytes of UTF-8, never cutting a character.
Sv utf8Prefix(Sv s, size_t size)
{
    if (s.size() <= size)
        return s;
    while (size > 0 && (uchar(s[size]) & 0xC0) == 0x80)
        --size;
    return s.substr(0, size);
}

// A WordprocessingML on/off value: absent means on.
bool isOn(Sv value)
{
    return !(value == "0"sv || value == "false"sv || value == "off"sv);
}

// A decimal number clamped to a billion either way; `fallback` when there is none.
int toInt(Sv s, int fallback)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    if (i == s.size())
        return fallback;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return fallback;
        value = qMin<qint64>(value * 10 + (s[i] - '0'), 1000000000);
    }
    return int(negative ? -value : value);
}

bool isRelType(Sv type, Sv kind)
{
    for (const Sv base : {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"sv,
                          "http://purl.oclc.org/ooxml/officeDocument/relationships/"sv}) {
        if (type.size() == base.size() + kind.size() && type.substr(0, base.size()) == base &&
            type.substr(base.size()) == kind)
            return true;
    }
    return false;
}

// The folder of a part name ("" for a part at the root).
QString folderOf(const QString &partName)
{
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash);
}

// The relationships part that belongs to a part: word/document.xml ->
// word/_rels/document.xml.rels.
QString relationshipsPartOf(const QString &partName)
{
    const QString folder = folderOf(partName);
    const QString name = partName.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
           name + QStringLiteral(".rels");
}

// Resolves a relationship target against the source part's folder. Empty when the target
// names something outside the package: another scheme, or a path that climbs above the root.
QString resolveTarget(const QString &folder, const QString &target)
{
    if (target.isEmpty())
        return QString();
    const int colon = target.indexOf(QLatin1Char(':'));
    const int slash = target.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash))
        return QString();
    const bool absolute = target.startsWith(QLatin1Char('/'));
    const QString path = absolute || folder.isEmpty() ? target : folder + QLatin1Char('/') + target;
    QStringList segments;
    const QVector<QStringRef> parts = path.splitRef(QLatin1Char('/'));
    for (const QStringRef &segment : parts) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (segments.isEmpty())
                return QString();
            segments.removeLast();
            continue;
        }
        segments << segment.toString();
    }
    return segments.join(QLatin1Char('/'));
}

QString zipErrorText(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return QStringLiteral("CRC error");
    case Z_DATA_ERROR:
        return QStringLiteral("invalid compressed data");
    case UNZ_BADZIPFILE:
        return QStringLiteral("bad zip structure");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

// ---------------------------------------------------------------------------------------
// Numbers as lists and notes show them.

enum class NumberFormat : unsigned char {
    Decimal,
    DecimalZero,
    LowerLetter,
    UpperLetter,
    LowerRoman,
    UpperRoman,
    Chicago,
    Bullet,
    None,
};

// Formats Word has beyond these (ordinals, words, other scripts) fall back to decimal.
NumberFormat numberFormat(Sv name)
{
    if (name == "decimalZero"sv)
        return NumberFormat::DecimalZero;
    if (name == "lowerLetter"sv)
        return NumberFormat::LowerLetter;
    if (name == "upperLetter"sv)
        return NumberFormat::UpperLetter;
    if (name == "lowerRoman"sv)
        return NumberFormat::LowerRoman;
    if (name == "upperRoman"sv)
        return NumberFormat::UpperRoman;
    if (name == "chicago"sv)
        return NumberFormat::Chicago;
    if (name == "bullet"sv)
        return NumberFormat::Bullet;
    if (name == "none"sv)
        return NumberFormat::None;
    return NumberFormat::Decimal;
}

QByteArray formatNumber(int n, NumberFormat format)
{
    switch (format) {
    case NumberFormat::Decimal:
        break;
    case NumberFormat::DecimalZero:
        if (n >= 0 && n < 10)
            return '0' + QByteArray::number(n);
        break;
    case NumberFormat::LowerLetter:
    case NumberFormat::UpperLetter:
        // a..z, then aa..zz, aaa..: the letter repeats. Word stops at 780.
        if (n >= 1 && n <= 780)
            return QByteArray(
                (n - 1) / 26 + 1,
                char((format == NumberFormat::LowerLetter ? 'a' : 'A') + (n - 1) % 26));
        break;
    case NumberFormat::LowerRoman:
    case NumberFormat::UpperRoman:
        if (n >= 1 && n < 4000) {
            static const struct
            {
                int value;
                const char *digits;
            } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                          {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                          {5, "v"},    {4, "iv"},   {1, "i"}};
            QByteArray out;
            for (const auto &r : kRoman) {
                for (; n >= r.value; n -= r.value)
                    out += r.digits;
            }
            return format == NumberFormat::UpperRoman ? out.toUpper() : out;
        }
        break;
    case NumberFormat::Chicago:
        // *, dagger, double dagger, section sign, then doubled, tripled...
        if (n >= 1 && n <= 400) {
            static const char *const kSymbols[] = {"*", "\xE2\x80\xA0", "\xE2\x80\xA1", "\xC2\xA7"};
            QByteArray out;
            for (int i = 0; i < (n - 1) / 4 + 1; ++i)
                out += kSymbols[(n - 1) % 4];
            return out;
        }
        break;
    case NumberFormat::Bullet:
    case NumberFormat::None:
        return QByteArray();
    }
    return QByteArray::number(n);
}

// Symbol fonts put their glyphs at private-use codes that mean nothing outside the font:
// such a bullet is written as the plain bullet. UTF-8 of U+E000-U+F8FF: EE xx xx, or
// EF 80-A3 xx.
QByteArray plainBullets(const QByteArray &label)
{
    QByteArray out;
    out.reserve(label.size());
    for (int i = 0; i < label.size(); ++i) {
        const uchar c = uchar(label[i]);
        const uchar next = i + 1 < label.size() ? uchar(label[i + 1]) : 0;
        if (i + 2 < label.size() && (c == 0xEE || (c == 0xEF && next >= 0x80 && next <= 0xA3))) {
            out += "\xE2\x80\xA2";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The XML reader over a part's inflated bytes (the scanner for UTF-8, expat for other
// encodings), with the content of an element skipped on request and an error raised by the handler
// kept apart from malformed XML.

class XmlReader;

class XmlHandler
{
public:
    virtual ~XmlHandler() = default;
    virtual void start(XmlReader &xml, const Name &name, const char **attributes) = 0;
    virtual void end(XmlReader &, const Name &) {}
    virtual void text(XmlReader &, const char *, int) {}
};

class XmlReader : private XmlScanner::Handler
{
public:
    explicit XmlReader(XmlHandler &handler) : m_handler(handler) {}
    ~XmlReader() override
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    XmlReader(const XmlReader &) = delete;
    XmlReader &operator=(const XmlReader &) = delete;

    // False once the XML is malformed or the handler raised an error.
    bool parse(const char *data, int size, bool last)
    {
        if (m_scanner) {
            const bool ok = m_scanner->feed(data, size_t(size), last);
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
        case XmlScanner::Encoding::Unknown:
            return true;
        case XmlScanner::Encoding::Utf8:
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
        return parse(head.data(), int(head.size()), last);
    }

    // The rest of the element just started is not reported, its end included.
    void skipCurrentElement()
    {
        m_skip = 1;
        if (m_scanner)
            m_scanner->skipCurrentElement();
    }
    void raiseError(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        if (m_scanner)
            m_scanner->stop();
        else if (m_parser)
            XML_StopParser(m_parser, XML_FALSE);
    }
    const QString &raisedError() const { return m_error; }
    QString errorString() const
    {
        if (m_scanner)
            return m_scanner->errorString();
        return m_parser ? QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser)))
                        : QString();
    }
    qint64 lineNumber() const
    {
        if (m_scanner)
            return m_scanner->lineNumber();
        return m_parser ? qint64(XML_GetCurrentLineNumber(m_parser)) : 0;
    }

    // The vocabulary a prefix stands for where the parser is ("" for the default one).
    Ns resolve(Sv prefix)
    {
        // Prefixes are a letter or two: compared in place, not through a call.
        if (m_cached && prefix.size() == m_cachedPrefix.size()) {
            size_t i = 0;
            while (i < prefix.size() && prefix[i] == m_cachedPrefix[i])
                ++i;
            if (i == prefix.size())
                return m_cachedNs;
        }
        const auto it = m_bindings.find(std::string(prefix));
        const Ns ns = it != m_bindings.end() && !it->second.empty() ? it->second.back()
                      : prefix.empty()                              ? Ns::None
                                                                    : Ns::Other;
        m_cachedPrefix.assign(prefix.data(), prefix.size());
        m_cachedNs = ns;
        m_cached = true;
        return ns;
    }

    // The relationship id of an element (r:id).
    Sv relationshipId(const char **attributes)
    {
        for (; *attributes; attributes += 2) {
            const char *colon = std::strchr(*attributes, ':');
            if (colon && Sv(colon + 1) == "id"sv &&
                resolve(Sv(*attributes, size_t(colon - *attributes))) == Ns::Rel)
                return Sv(attributes[1]);
        }
        return Sv();
    }

private:
    bool createParser()
    {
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

    void start(const char *name, const char **attributes) override
    {
        if (m_skip > 0) {
            ++m_skip;
            return;
        }
        ++m_depth;
        // Namespaces are resolved here rather than by the parser, which would build every
        // qualified name anew: the prefixes a document declares are few.
        for (const char **a = attributes; *a; a += 2) {
            const char *n = *a;
            if (n[0] == 'x' && std::strncmp(n, "xmlns", 5) == 0 && (n[5] == '\0' || n[5] == ':'))
                declare(Sv(n[5] ? n + 6 : n + 5), nsOfUri(Sv(a[1])));
        }
        m_handler.start(*this, qualified(name), attributes);
    }
    void end(const char *name) override
    {
        if (m_skip > 0) {
            // Only the end of the skipped element itself goes on, unreported.
            if (--m_skip > 0)
                return;
        } else {
            m_handler.end(*this, qualified(name));
        }
        while (!m_declared.empty() && m_declared.back().second == m_depth) {
            m_bindings[m_declared.back().first].pop_back();
            m_declared.pop_back();
            m_cached = false;
        }
        --m_depth;
    }
    void text(const char *text, int size) override
    {
        if (m_skip == 0)
            m_handler.text(*this, text, size);
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<XmlReader *>(data)->start(name, attributes);
    }
    static void XMLCALL onEnd(void *data, const XML_Char *name)
    {
        static_cast<XmlReader *>(data)->end(name);
    }
    static void XMLCALL onText(void *data, const XML_Char *text, int size)
    {
        static_cast<XmlReader *>(data)->text(text, size);
    }
    static void XMLCALL onDoctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                                  int)
    {
        static_cast<XmlReader *>(data)->raiseError(QStringLiteral("contains a DTD"));
    }
    static void XMLCALL onEntity(void *data, const XML_Char *, int, const XML_Char *, int,
                                 const XML_Char *, const XML_Char *, const XML_Char *,
                                 const XML_Char *)
    {
        static_cast<XmlReader *>(data)->raiseError(QStringLiteral("contains a DTD"));
    }

    void declare(Sv prefix, Ns ns)
    {
        std::string key(prefix);
        m_bindings[key].push_back(ns);
        m_declared.emplace_back(std::move(key), m_depth);
        m_cached = false;
    }

    // Names are short: walked in place rather than through library calls.
    Name qualified(const char *name)
    {
        const char *p = name;
        while (*p && *p != ':')
            ++p;
        if (!*p)
            return {resolve(Sv()), Sv(name, size_t(p - name))};
        const char *local = p + 1;
        const char *end = local;
        while (*end)
            ++end;
        return {resolve(Sv(name, size_t(p - name))), Sv(local, size_t(end - local))};
    }

    XmlHandler &m_handler;
    std::unique_ptr<XmlScanner> m_scanner;
    XML_Parser m_parser = nullptr;
    std::string m_head; // the first bytes, until the encoding is known
    qint64 m_skip = 0;
    QString m_error;
    qint64 m_depth = 0;
    std::unordered_map<std::string, std::vector<Ns>> m_bindings;
    std::vector<std::pair<std::string, qint64>> m_declared; // prefix, element depth
    std::string m_cachedPrefix;
    Ns m_cachedNs = Ns::None;
    bool m_cached = false;
};

// Reads the inflated bytes of one part, counting them, and fails once the part looks like
// a decompression bomb.
class PartStream
{
public:
    PartStream(QuaZipFile *file, const QString &partName, qint64 compressedSize)
        : m_file(file), m_partName(partName), m_compressed(compressedSize)
    {
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }
    qint64 total() const { return m_total; }

    qint64 read(char *data, qint64 maxSize)
    {
        if (failed())
            return -1;
        const qint64 n = m_file->read(data, maxSize);
        if (n < 0)
            return fail(m_partName + QStringLiteral(" is damaged (") +
                        zipErrorText(m_file->getZipError()) + QLatin1Char(')'));
        m_total += n;
        if (m_total > kBombFloor && m_total / kBombRatio > m_compressed)
            return fail(m_partName + QStringLiteral(" looks like a decompression bomb"));
        if (m_total > kPartCap)
            return fail(m_partName + QStringLiteral(" is too large (over 1 GiB inflated)"));
        return n;
    }

    // Reads what the parser left unread, so the CRC can be checked over the whole entry.
    void drain()
    {
        char buffer[4096];
        while (!failed() && read(buffer, qint64(sizeof buffer)) > 0) {
        }
    }

private:
    qint64 fail(const QString &why)
    {
        m_error = why;
        return -1;
    }

    QuaZipFile *m_file;
    QString m_partName;
    qint64 m_compressed;
    qint64 m_total = 0;
    QString m_error;
};

// Inflates a large part on a second thread while the parser works on the chunks already
// inflated, so that reading a large document takes about as long as the slower of the two
// rather than both. Nothing is shared but the chunks.
class InflateAhead
{
public:
    explicit InflateAhead(PartStream &stream) : m_stream(stream)
    {
        for (auto &buffer : m_buffers) {
            buffer.resize(kChunk);
            m_free.push_back(&buffer);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~InflateAhead()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    InflateAhead(const InflateAhead &) = delete;
    InflateAhead &operator=(const InflateAhead &) = delete;

    // The next chunk's size (0 at the end, -1 once the stream failed); *data stays valid
    // until the next call.
    qint64 next(const char **data)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_current) {
            m_free.push_back(m_current);
            m_current = nullptr;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return !m_full.empty(); });
        const auto chunk = m_full.front();
        m_full.pop_front();
        m_current = chunk.first;
        *data = chunk.first->data();
        return chunk.second;
    }

private:
    void run()
    {
        for (;;) {
            std::vector<char> *buffer = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || !m_free.empty(); });
                if (m_stop)
                    return;
                buffer = m_free.back();
                m_free.pop_back();
            }
            const qint64 n = m_stream.read(buffer->data(), kChunk);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_full.emplace_back(buffer, n);
            }
            m_changed.notify_all();
            if (n <= 0)
                return;
        }
    }

    PartStream &m_stream;
    std::array<std::vector<char>, 4> m_buffers;
    std::vector<std::vector<char> *> m_free;
    std::deque<std::pair<std::vector<char> *, qint64>> m_full;
    std::vector<char> *m_current = nullptr;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------
// Lists: numbering definitions, paragraph styles and the counters Word keeps.

struct Level
{
    bool defined = false;
    bool legal = false; // isLgl: every number of the label in decimal
    NumberFormat format = NumberFormat::Decimal;
    char suffix = '\t'; // '\0' for nothing
    int start = 0;      // the schema's default when w:start is absent
    int restart = -1;   // lvlRestart; -1 when absent
    QByteArray text;    // lvlText, %1..%9 standing for the levels' numbers
    QByteArray style;   // the paragraph style this level belongs to
};

struct AbstractNum
{
    std::array<Level, 9> levels;
    QByteArray styleLink; // numStyleLink: the definition lives behind a numbering style
};

struct Num
{
    int abstractId = -1;
    std::array<int, 9> startOverride{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<bool, 9> overrideApplied{};
    std::vector<std::pair<int, Level>> levels; // whole levels replaced for this list
};

struct Style
{
    QByteArray basedOn;
    int numId = -1; // -1: not set here
    int ilvl = -1;
};

struct Counters
{
    std::array<int, 9> value{};
    std::array<bool, 9> started{};
};

// What a paragraph says about its numbering: directly, and through its style.
struct ParagraphNumbering
{
    QByteArray style;
    bool hasStyle = false;
    int numId = -1;
    int ilvl = -1;
};

class Lists
{
public:
    QHash<int, AbstractNum> abstracts;
    QHash<int, Num> nums;
    QHash<QByteArray, Style> styles;
    QByteArray defaultStyle;

    bool empty() const { return nums.isEmpty(); }

    // The label with its separator, or nothing; advances the list's counters.
    QByteArray label(const ParagraphNumbering &p)
    {
        const QByteArray styleId = p.hasStyle ? p.style : defaultStyle;
        int numId = p.numId;
        int ilvl = p.ilvl;
        QByteArray numberedStyle = styleId;
        if (numId < 0 || ilvl < 0) {
            QByteArray id = styleId;
            for (int hops = 0; hops < 32 && !id.isEmpty(); ++hops) {
                const auto it = styles.constFind(id);
                if (it == styles.constEnd())
                    break;
                if (numId < 0 && it->numId >= 0) {
                    numId = it->numId;
                    numberedStyle = id;
                }
                if (ilvl < 0 && it->ilvl >= 0)
                    ilvl = it->ilvl;
                if (numId >= 0 && ilvl >= 0)
                    break;
                id = it->basedOn;
            }
        }
        if (numId <= 0)
            return QByteArray();
        const auto numIt = nums.find(numId);
        if (numIt == nums.end())
            return QByteArray();
        Num &num = *numIt;
        const int abstractId = resolveAbstract(num.abstractId);
        const auto absIt = abstracts.constFind(abstractId);
        if (absIt == abstracts.constEnd())
            return QByteArray();
        const AbstractNum &abs = *absIt;
        if (ilvl < 0) {
            // Headings numbered through their styles: the level names the style.
            ilvl = levelOfStyle(abs, styleId);
            if (ilvl < 0)
                ilvl = qMax(0, levelOfStyle(abs, numberedStyle));
        }
        if (ilvl > 8)
            return QByteArray();
        const Level &level = levelOf(num, abs, ilvl);
        if (!level.defined)
            return QByteArray();

        Counters &c = m_counters[abstractId];
        const size_t l = size_t(ilvl);
        // A list that begins below its first level counts the levels above as begun, as
        // LibreOffice does: the next item one level up is the second.
        for (size_t k = 0; k < l; ++k) {
            if (!c.started[k]) {
                c.value[k] = levelOf(num, abs, int(k)).start;
                c.started[k] = true;
            }
        }
        if (num.startOverride[l] >= 0 && !num.overrideApplied[l]) {
            // A list that restarts: its first paragraph at this level takes the new start.
            num.overrideApplied[l] = true;
            c.value[l] = num.startOverride[l];
            c.started[l] = true;
        } else if (!c.started[l]) {
            c.value[l] = level.start;
            c.started[l] = true;
        } else {
            c.value[l] = c.value[l] < 1000000000 ? c.value[l] + 1 : c.value[l];
        }
        for (int k = ilvl + 1; k < 9; ++k) {
            const int restart = levelOf(num, abs, k).restart;
            if (restart < 0 || (restart > 0 && ilvl < restart))
                c.started[size_t(k)] = false;
        }

        QByteArray text;
        for (int i = 0; i < level.text.size(); ++i) {
            const char ch = level.text[i];
            if (ch == '%' && i + 1 < level.text.size() && level.text[i + 1] >= '1' &&
                level.text[i + 1] <= '9') {
                const int k = level.text[++i] - '1';
                const Level &other = levelOf(num, abs, k);
                const int value = c.started[size_t(k)] ? c.value[size_t(k)] : other.start;
                const NumberFormat format = level.legal && other.format != NumberFormat::None
                                                ? NumberFormat::Decimal
                                                : other.format;
                text += formatNumber(value, format);
            } else {
                text += ch;
            }
        }
        text = plainBullets(text);
        if (!text.isEmpty() && level.suffix)
            text += level.suffix;
        return text;
    }

private:
    static int levelOfStyle(const AbstractNum &abs, const QByteArray &style)
    {
        for (int i = 0; i < 9 && !style.isEmpty(); ++i) {
            if (abs.levels[size_t(i)].style == style)
                return i;
        }
        return -1;
    }

    const Level &levelOf(const Num &num, const AbstractNum &abs, int ilvl) const
    {
        for (const auto &override : num.levels) {
            if (override.first == ilvl)
                return override.second;
        }
        return abs.levels[size_t(ilvl)];
    }

    // An abstract definition that only links to a numbering style stands for the
    // definition that style's list uses.
    int resolveAbstract(int abstractId) const
    {
        for (int hops = 0; hops < 8; ++hops) {
            const auto it = abstracts.constFind(abstractId);
            if (it == abstracts.constEnd() || it->styleLink.isEmpty())
                break;
            const auto style = styles.constFind(it->styleLink);
            if (style == styles.constEnd() || style->numId <= 0)
                break;
            const auto num = nums.constFind(style->numId);
            if (num == nums.constEnd() || num->abstractId == abstractId)
                break;
            abstractId = num->abstractId;
        }
        return abstractId;
    }

    // Lists that share a definition share its counters, as in Word.
    QHash<int, Counters> m_counters;
};

// word/numbering.xml
class NumberingReader : public XmlHandler
{
public:
    explicit NumberingReader(Lists &lists) : m_lists(lists) {}

    void start(XmlReader &, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Word)
            return;
        const Sv n = name.local;
        if (n == "abstractNum"sv) {
            m_num = nullptr;
            m_abstract = nullptr;
            if (m_lists.abstracts.size() < kMaxDefinitions)
                m_abstract = &m_lists.abstracts[toInt(attribute(a, "abstractNumId"sv), -1)];
        } else if (n == "num"sv) {
            m_abstract = nullptr;
            m_num = nullptr;
            if (m_lists.nums.size() < kMaxDefinitions)
                m_num = &m_lists.nums[toInt(attribute(a, "numId"sv), -1)];
        } else if (n == "lvl"sv) {
            const int ilvl = toInt(attribute(a, "ilvl"sv), -1);
            m_level = nullptr;
            if (ilvl < 0 || ilvl > 8)
                return;
            if (m_abstract && !m_num) {
                m_level = &m_abstract->levels[size_t(ilvl)];
            } else if (m_num && m_override >= 0) {
                m_num->levels.emplace_back(m_override, Level());
                m_level = &m_num->levels.back().second;
            }
            if (m_level) {
                *m_level = Level();
                m_level->defined = true;
            }
        } else if (n == "lvlOverride"sv) {
            const int ilvl = toInt(attribute(a, "ilvl"sv), -1);
            m_override = ilvl >= 0 && ilvl <= 8 ? ilvl : -1;
        } else if (n == "startOverride"sv) {
            if (m_num && m_override >= 0)
                m_num->startOverride[size_t(m_override)] = qMax(0, toInt(attribute(a, "val"sv), 0));
        } else if (n == "abstractNumId"sv) {
            if (m_num)
                m_num->abstractId = toInt(attribute(a, "val"sv), -1);
        } else if (n == "numStyleLink"sv) {
            if (m_abstract)
                m_abstract->styleLink = bytes(attribute(a, "val"sv));
        } else if (m_level) {
            const Sv val = attribute(a, "val"sv);
            if (n == "start"sv)
                m_level->start = qMax(0, toInt(val, 0));
            else if (n == "numFmt"sv)
                m_level->format = numberFormat(val);
            else if (n == "lvlText"sv)
                m_level->text = bytes(utf8Prefix(val, kMaxLabelText));
            else if (n == "lvlRestart"sv)
                m_level->restart = toInt(val, -1);
            else if (n == "isLgl"sv)
                m_level->legal = isOn(val);
            else if (n == "suff"sv)
                m_level->suffix = val == "space"sv ? ' ' : val == "nothing"sv ? '\0' : '\t';
            else if (n == "pStyle"sv)
                m_level->style = bytes(val);
        }
    }

    void end(XmlReader &, const Name &name) override
    {
        if (name.ns != Ns::Word)
            return;
        if (name.local == "lvl"sv)
            m_level = nullptr;
        else if (name.local == "lvlOverride"sv)
            m_override = -1;
        else if (name.local == "abstractNum"sv)
            m_abstract = nullptr;
        else if (name.local == "num"sv)
            m_num = nullptr;
    }

private:
    Lists &m_lists;
    AbstractNum *m_abstract = nullptr;
    Num *m_num = nullptr;
    Level *m_level = nullptr;
    int m_override = -1;
};

// word/styles.xml: what paragraph and numbering styles say about numbering.
class StylesReader : public XmlHandler
{
public:
    explicit StylesReader(Lists &lists) : m_lists(lists) {}

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        ++m_depth;
        if (name.ns != Ns::Word)
            return;
        const Sv n = name.local;
        if (n == "style"sv) {
            m_style = nullptr;
            const Sv type = attribute(a, "type"sv);
            const QByteArray id = bytes(attribute(a, "styleId"sv));
            if (type == "paragraph"sv && isOn(attribute(a, "default"sv)) &&
                hasAttribute(a, "default"sv))
                m_lists.defaultStyle = id;
            if (m_lists.styles.size() < kMaxDefinitions &&
                (type == "paragraph"sv || type == "numbering"sv)) {
                m_style = &m_lists.styles[id];
                m_styleDepth = m_depth;
            }
        } else if (!m_style) {
            return;
        } else if (n == "basedOn"sv && m_depth == m_styleDepth + 1) {
            m_style->basedOn = bytes(attribute(a, "val"sv));
        } else if (n == "pPr"sv && m_depth == m_styleDepth + 1) {
            m_inPPr = true;
        } else if (n == "numId"sv && m_inPPr) {
            m_style->numId = qMax(0, toInt(attribute(a, "val"sv), 0));
        } else if (n == "ilvl"sv && m_inPPr) {
            m_style->ilvl = qBound(0, toInt(attribute(a, "val"sv), 0), 9);
        } else if (n == "pPrChange"sv || n == "rPr"sv || n == "tblPr"sv || n == "tblStylePr"sv) {
            xml.skipCurrentElement();
            --m_depth;
        }
    }

    void end(XmlReader &, const Name &name) override
    {
        if (name.ns == Ns::Word) {
            if (name.local == "pPr"sv && m_depth == m_styleDepth + 1)
                m_inPPr = false;
            else if (name.local == "style"sv)
                m_style = nullptr;
        }
        --m_depth;
    }

private:
    Lists &m_lists;
    Style *m_style = nullptr;
    int m_depth = 0;
    int m_styleDepth = 0;
    bool m_inPPr = false;
};

// ---------------------------------------------------------------------------------------
// Notes: their marks, numbered in order of reference.

enum NoteKind { Footnote = 0, Endnote = 1 };

struct NoteProperties
{
    bool hasFormat = false;
    NumberFormat format = NumberFormat::Decimal;
    int start = -1;
    int restart = -1; // 0 continuous, 1 each section, 2 each page
};

struct SectionNotes
{
    std::array<NoteProperties, 2> kinds;
};

void readNoteProperty(NoteProperties &p, Sv element, Sv value)
{
    if (element == "numFmt"sv) {
        p.hasFormat = true;
        p.format = numberFormat(value);
    } else if (element == "numStart"sv) {
        p.start = qMax(0, toInt(value, 1));
    } else if (element == "numRestart"sv) {
        p.restart = value == "eachSect"sv ? 1 : value == "eachPage"sv ? 2 : 0;
    }
}

// word/settings.xml: the document's note properties.
class SettingsReader : public XmlHandler
{
public:
    explicit SettingsReader(SectionNotes &notes) : m_notes(notes) {}

    void start(XmlReader &, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Word)
            return;
        if (name.local == "footnotePr"sv)
            m_kind = Footnote;
        else if (name.local == "endnotePr"sv)
            m_kind = Endnote;
        else if (m_kind >= 0)
            readNoteProperty(m_notes.kinds[size_t(m_kind)], name.local, attribute(a, "val"sv));
    }
    void end(XmlReader &, const Name &name) override
    {
        if (name.ns == Ns::Word && (name.local == "footnotePr"sv || name.local == "endnotePr"sv))
            m_kind = -1;
    }

private:
    SectionNotes &m_notes;
    int m_kind = -1;
};

// What the body says about notes, for the notes parts and the marks in the body.
struct NoteReferences
{
    struct Reference
    {
        NoteKind kind;
        int section;
        QByteArray id;
    };
    std::vector<Reference> numbered; // the marks waiting in the text, in order
    std::vector<SectionNotes> sections{SectionNotes()};
    std::array<QHash<QByteArray, QByteArray>, 2> marks; // note id -> its mark
    std::array<QSet<QByteArray>, 2> custom;             // notes whose mark is typed in
};

// ---------------------------------------------------------------------------------------
// The walk over a WordprocessingML part.

// A finished piece of text in pages of its own, given back to the system the moment it is
// let go: memory the allocator kept for reuse would count twice while the pieces are put
// together.
class Piece
{
public:
    explicit Piece(const QByteArray &text) : m_size(size_t(text.size()))
    {
        void *data =
            mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<char *>(data);
        std::memcpy(m_data, text.constData(), m_size);
    }
    Piece(Piece &&other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
    }
    Piece(const Piece &) = delete;
    Piece &operator=(const Piece &) = delete;
    Piece &operator=(Piece &&) = delete;
    ~Piece() { release(); }

    Sv view() const { return Sv(m_data, m_size); }
    void release()
    {
        if (m_data)
            munmap(m_data, m_size);
        m_data = nullptr;
    }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
};

// The lines of one or more parts. Finished lines are set aside a piece at a time rather
// than kept in one array that doubles, so that the text is held about once, neither twice
// while it grows nor while the note marks are placed.
struct Output
{
    std::vector<Piece> pieces; // finished lines
    qint64 piecesSize = 0;
    QByteArray text; // the lines still being written
    bool hasLines = false;

    qint64 size() const { return piecesSize + text.size(); }
};

enum class WordTag {
    Other,
    P,
    R,
    T,
    Tab,
    Br,
    NoBreakHyphen,
    Sym,
    Skipped,
    FldChar,
    Sdt,
    SdtContent,
    ShowingPlcHdr,
    HeaderReference,
    FooterReference,
    Note,
    Tbl,
    Tr,
    Tc,
    GridSpan,
    GridBefore,
    PPr,
    PStyle,
    NumId,
    Ilvl,
    FootnoteReference,
    EndnoteReference,
    FootnoteRef,
    EndnoteRef,
    SectPr,
    NotePr,
    NoteProperty,
};

// A name against a literal: with the length known, a few instructions rather than a call.
template <size_t N> bool same(Sv s, const char (&literal)[N])
{
    return s.size() == N - 1 && std::memcmp(s.data(), literal, N - 1) == 0;
}

WordTag wordTag(Sv name)
{
    switch (name.size()) {
    case 1:
        if (same(name, "t"))
            return WordTag::T;
        if (same(name, "p"))
            return WordTag::P;
        if (same(name, "r"))
            return WordTag::R;
        break;
    case 2:
        if (same(name, "tr"))
            return WordTag::Tr;
        if (same(name, "tc"))
            return WordTag::Tc;
        if (same(name, "br") || same(name, "cr"))
            return WordTag::Br;
        break;
    case 3:
        if (same(name, "tab"))
            return WordTag::Tab;
        if (same(name, "pPr"))
            return WordTag::PPr;
        if (same(name, "tbl"))
            return WordTag::Tbl;
        if (same(name, "sym"))
            return WordTag::Sym;
        if (same(name, "sdt"))
            return WordTag::Sdt;
        // Deleted text, and run properties: nothing shown, and a large share of the markup.
        if (same(name, "del") || same(name, "rPr"))
            return WordTag::Skipped;
        break;
    case 4:
        if (same(name, "ilvl"))
            return WordTag::Ilvl;
        if (same(name, "ptab"))
            return WordTag::Tab;
        // Tab stops in paragraph properties, not tab characters.
        if (same(name, "tabs"))
            return WordTag::Skipped;
        break;
    case 5:
        if (same(name, "numId"))
            return WordTag::NumId;
        break;
    case 6:
        if (same(name, "pStyle"))
            return WordTag::PStyle;
        if (same(name, "sectPr"))
            return WordTag::SectPr;
        if (same(name, "numFmt"))
            return WordTag::NoteProperty;
        break;
    case 7:
        if (same(name, "fldChar"))
            return WordTag::FldChar;
        if (same(name, "delText"))
            return WordTag::Skipped;
        if (same(name, "endnote"))
            return WordTag::Note;
        break;
    case 8:
        if (same(name, "gridSpan"))
            return WordTag::GridSpan;
        if (same(name, "numStart"))
            return WordTag::NoteProperty;
        if (same(name, "moveFrom"))
            return WordTag::Skipped;
        if (same(name, "footnote"))
            return WordTag::Note;
        break;
    case 9:
        if (same(name, "instrText"))
            return WordTag::Skipped;
        // Properties as they were before a tracked change: nothing shown.
        if (same(name, "pPrChange") || same(name, "rPrChange") || same(name, "tcPrChange") ||
            same(name, "trPrChange"))
            return WordTag::Skipped;
        if (same(name, "endnotePr"))
            return WordTag::NotePr;
        break;
    case 10:
        if (same(name, "sdtContent"))
            return WordTag::SdtContent;
        if (same(name, "gridBefore"))
            return WordTag::GridBefore;
        if (same(name, "numRestart"))
            return WordTag::NoteProperty;
        if (same(name, "tblPrChange"))
            return WordTag::Skipped;
        if (same(name, "endnoteRef"))
            return WordTag::EndnoteRef;
        if (same(name, "footnotePr"))
            return WordTag::NotePr;
        break;
    case 11:
        if (same(name, "footnoteRef"))
            return WordTag::FootnoteRef;
        break;
    case 12:
        if (same(name, "sectPrChange"))
            return WordTag::Skipped;
        break;
    case 13:
        if (same(name, "noBreakHyphen"))
            return WordTag::NoBreakHyphen;
        if (same(name, "showingPlcHdr"))
            return WordTag::ShowingPlcHdr;
        if (same(name, "tblGridChange"))
            return WordTag::Skipped;
        break;
    case 15:
        if (same(name, "headerReference"))
            return WordTag::HeaderReference;
        if (same(name, "footerReference"))
            return WordTag::FooterReference;
        if (same(name, "numberingChange"))
            return WordTag::Skipped;
        break;
    case 16:
        if (same(name, "endnoteReference"))
            return WordTag::EndnoteReference;
        break;
    case 17:
        if (same(name, "footnoteReference"))
            return WordTag::FootnoteReference;
        break;
    default:
        break;
    }
    return WordTag::Other;
}

// Appends `text` to `to` unless that would pass the limit on one text.
bool appendLimited(XmlReader &xml, QByteArray &to, const char *text, int size)
{
    if (size > kMaxTextBytes - to.size()) {
        xml.raiseError(QStringLiteral("holds more text than can be converted"));
        return false;
    }
    to.append(text, size);
    return true;
}

bool appendLimited(XmlReader &xml, QByteArray &to, const QByteArray &text)
{
    return appendLimited(xml, to, text.constData(), text.size());
}

// Walks one WordprocessingML part (main document, header, footer, notes) and appends its
// paragraphs to an Output.
class PartWalker : public XmlHandler
{
public:
    enum class Role { Main, HeaderFooter, Notes };

    PartWalker(Output &out, Role role, Lists *lists, NoteReferences *notes)
        : m_out(out), m_role(role), m_lists(lists && !lists->empty() ? lists : nullptr),
          m_notes(notes)
    {
        m_stories.push_back(Story());
    }

    // Relationship ids of the headers and footers the sections reference, in order.
    QStringList headerIds;
    QStringList footerIds;

private:
    // A paragraph. Its text goes straight to the line it belongs to.
    struct Frame
    {
        QByteArray *sink = nullptr;
        int start = 0;     // where its own text begins in *sink
        int joinAt = 0;    // before the space that joins it to a cell's earlier text
        int cellStart = 0; // where the cell it joins begins in *sink
        size_t lines = 0;  // the text-box lines that come after it start here in m_lines
        bool inCell = false;
        bool inPart = false; // a paragraph of the part, not of a text box
        bool flat = false;   // in a table cell: tabs and breaks are spaces, the row stays whole
        bool inPPr = false;
        bool pPrSeen = false;
        bool labelled = false;
        ParagraphNumbering numbering;
    };

    // A run of lines: the part itself, or the text boxes anchored in one paragraph. Only
    // its outermost table gives rows and columns; a nested one is flattened into its cell.
    struct Story
    {
        int anchor = -1; // the frame that anchors the text boxes; -1: the part
        int tables = 0;
        bool rowOpen = false;
        QByteArray *row = nullptr;
        int column = 0;
        int span = 1;
        int cellStart = 0;
    };

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (name.ns == Ns::Word) {
            const WordTag tag = wordTag(name.local);
            switch (tag) {
            case WordTag::P:
                paragraphStart(xml);
                break;
            case WordTag::R:
                break;
            case WordTag::T:
                ++m_textDepth;
                break;
            case WordTag::Tab:
                emitText(xml, m_flat ? " " : "\t", 1, true);
                break;
            case WordTag::Br:
                emitText(xml, m_flat ? " " : "\n", 1);
                break;
            case WordTag::NoBreakHyphen:
                emitText(xml, "-", 1);
                break;
            case WordTag::Sym:
                symbol(xml, a);
                break;
            case WordTag::Skipped:
                xml.skipCurrentElement();
                break;
            case WordTag::FldChar:
                fieldChar(attribute(a, "fldCharType"sv));
                break;
            case WordTag::Sdt:
                m_placeholder.push_back(false);
                break;
            case WordTag::ShowingPlcHdr:
                if (!m_placeholder.empty())
                    m_placeholder.back() = isOn(attribute(a, "val"sv));
                break;
            case WordTag::SdtContent:
                if (!m_placeholder.empty() && m_placeholder.back())
                    xml.skipCurrentElement();
                break;
            case WordTag::HeaderReference:
            case WordTag::FooterReference:
                if (m_role == Role::Main) {
                    const QString id = QString::fromUtf8(bytes(xml.relationshipId(a)));
                    if (!id.isEmpty())
                        (tag == WordTag::HeaderReference ? headerIds : footerIds) << id;
                }
                break;
            case WordTag::Note:
                noteStart(xml, a, name.local == "footnote"sv ? Footnote : Endnote);
                break;
            case WordTag::Tbl:
                ++story().tables;
                break;
            case WordTag::Tr:
                rowStart(xml);
                break;
            case WordTag::Tc:
                cellStart(xml);
                break;
            case WordTag::GridSpan: {
                Story &s = story();
                if (s.tables == 1 && s.rowOpen)
                    s.span = qBound(1, toInt(attribute(a, "val"sv), 1), kMaxGridSpan);
                break;
            }
            case WordTag::GridBefore:
                gridBefore(xml, qBound(0, toInt(attribute(a, "val"sv), 0), kMaxGridSpan));
                break;
            case WordTag::PPr:
                if (m_depth > 0 && !top().pPrSeen) {
                    top().pPrSeen = true;
                    top().inPPr = true;
                }
                break;
            case WordTag::PStyle:
                if (m_depth > 0 && top().inPPr) {
                    top().numbering.style = bytes(attribute(a, "val"sv));
                    top().numbering.hasStyle = true;
                }
                break;
            case WordTag::NumId:
                if (m_depth > 0 && top().inPPr)
                    top().numbering.numId = qMax(0, toInt(attribute(a, "val"sv), 0));
                break;
            case WordTag::Ilvl:
                if (m_depth > 0 && top().inPPr)
                    top().numbering.ilvl = qBound(0, toInt(attribute(a, "val"sv), 0), 9);
                break;
            case WordTag::FootnoteReference:
            case WordTag::EndnoteReference:
                noteReference(xml, a, tag == WordTag::FootnoteReference ? Footnote : Endnote);
                break;
            case WordTag::FootnoteRef:
            case WordTag::EndnoteRef:
                if (m_noteMarkPending && m_sink && m_codeDepth == 0) {
                    writeNoteMark(xml);
                    m_eatSpace = true;
                }
                break;
            case WordTag::SectPr:
                ++m_sectPrDepth;
                break;
            case WordTag::NotePr:
                if (m_sectPrDepth > 0)
                    m_notePr = name.local == "footnotePr"sv ? Footnote : Endnote;
                break;
            case WordTag::NoteProperty:
                if (m_notePr >= 0 && m_notes && m_role == Role::Main)
                    readNoteProperty(m_notes->sections.back().kinds[size_t(m_notePr)], name.local,
                                     attribute(a, "val"sv));
                break;
            case WordTag::Other:
                break;
            }
        } else if (name.ns == Ns::Mc) {
            // Only the first choice is read, so content given in several forms counts once.
            if (name.local == "AlternateContent"sv) {
                m_choiceTaken.push_back(false);
            } else if (name.local == "Choice"sv) {
                if (!m_choiceTaken.empty()) {
                    if (m_choiceTaken.back())
                        xml.skipCurrentElement();
                    else
                        m_choiceTaken.back() = true;
                }
            } else if (name.local == "Fallback"sv) {
                xml.skipCurrentElement();
            }
        }
    }

    void end(XmlReader &xml, const Name &name) override
    {
        if (name.ns == Ns::Word) {
            switch (wordTag(name.local)) {
            case WordTag::P:
                paragraphEnd(xml);
                break;
            case WordTag::R:
                if (m_customMark && m_sink && m_sink->size() > m_customMarkAt)
                    closeCustomMark(xml);
                break;
            case WordTag::T:
                if (m_textDepth > 0)
                    --m_textDepth;
                break;
            case WordTag::Sdt:
                if (!m_placeholder.empty())
                    m_placeholder.pop_back();
                break;
            case WordTag::Tbl: {
                Story &s = story();
                if (s.tables > 0 && --s.tables == 0)
                    s.rowOpen = false;
                break;
            }
            case WordTag::Tr: {
                Story &s = story();
                if (s.tables == 1)
                    s.rowOpen = false;
                break;
            }
            case WordTag::Tc:
                cellEnd(xml);
                break;
            case WordTag::PPr:
                if (m_depth > 0 && top().inPPr) {
                    top().inPPr = false;
                    label(xml, top());
                }
                break;
            case WordTag::SectPr:
                if (m_sectPrDepth > 0 && --m_sectPrDepth == 0 && m_notes && m_role == Role::Main) {
                    // A section ends with the paragraph whose properties hold its sectPr.
                    if (m_depth > 0)
                        m_sectionEnds = true;
                    else
                        m_notes->sections.emplace_back();
                }
                break;
            case WordTag::NotePr:
                m_notePr = -1;
                break;
            default:
                break;
            }
        } else if (name.ns == Ns::Mc && name.local == "AlternateContent"sv) {
            if (!m_choiceTaken.empty())
                m_choiceTaken.pop_back();
        }
    }

    // Line breaks are elements of their own; a line feed inside the text of a run is
    // whitespace (some producers wrap their text), and a paragraph stays one line.
    void text(XmlReader &xml, const char *s, int size) override
    {
        if (m_textDepth == 0 || !m_sink || m_codeDepth != 0)
            return;
        if (m_noteMarkPending)
            startNote(xml);
        if (!m_eatMark.isEmpty() || m_eatSpace) {
            eat(s, size);
            if (size == 0)
                return;
        }
        const int from = m_sink->size();
        if (!appendLimited(xml, *m_sink, s, size) || !std::memchr(s, '\n', size_t(size)))
            return;
        for (char *c = m_sink->data() + from, *end = m_sink->data() + m_sink->size(); c != end;
             ++c) {
            if (*c == '\n')
                *c = ' ';
        }
    }

    Frame &top() { return m_frames[m_depth - 1]; }

    // The story that takes what starts now: the text boxes of the innermost open
    // paragraph, or the part.
    Story &story()
    {
        const int anchor = int(m_depth) - 1;
        if (m_stories.back().anchor != anchor) {
            Story s;
            s.anchor = anchor;
            m_stories.push_back(s);
        }
        return m_stories.back();
    }

    // A new line of the story. Text boxes, however deeply nested, begin their lines in
    // the order they come and wait in m_lines until the paragraph of the part that anchors
    // them ends: each line is copied once.
    QByteArray &startLine(XmlReader &xml, const Story &s)
    {
        if (s.anchor >= 0) {
            m_lines.emplace_back();
            return m_lines.back();
        }
        // Nothing still being written points into the part's own lines here: a new line of
        // the part starts outside every paragraph and every row.
        if (m_out.text.size() >= kOutputPiece) {
            if (m_out.size() > kMaxTextBytes)
                xml.raiseError(QStringLiteral("holds more text than can be converted"));
            m_out.pieces.emplace_back(m_out.text);
            m_out.piecesSize += m_out.text.size();
            m_out.text.reserve(m_out.text.capacity()); // kept for the next piece
            m_out.text.resize(0);
        }
        if (m_out.hasLines)
            appendLimited(xml, m_out.text, "\n", 1);
        m_out.hasLines = true;
        return m_out.text;
    }

    void rowStart(XmlReader &xml)
    {
        Story &s = story();
        if (s.tables != 1)
            return;
        s.row = &startLine(xml, s);
        s.rowOpen = true;
        s.column = 0;
        s.span = 1;
        s.cellStart = s.row->size();
    }

    void gridBefore(XmlReader &xml, int columns)
    {
        // Cells left out at the start of a row keep their columns empty.
        Story &s = story();
        if (s.tables != 1 || !s.rowOpen || columns == 0 || s.column > 0)
            return;
        appendLimited(xml, *s.row, QByteArray(columns - 1, '\t'));
        s.column = columns;
    }

    void cellStart(XmlReader &xml)
    {
        Story &s = story();
        if (s.tables != 1 || !s.rowOpen)
            return;
        if (s.column > 0)
            appendLimited(xml, *s.row, "\t", 1);
        s.span = 1;
        s.cellStart = s.row->size();
    }

    void cellEnd(XmlReader &xml)
    {
        // A cell spanning several columns of the grid leaves the others empty.
        Story &s = story();
        if (s.tables != 1 || !s.rowOpen)
            return;
        s.column += s.span;
        if (s.span > 1)
            appendLimited(xml, *s.row, QByteArray(s.span - 1, '\t'));
        s.span = 1;
    }

    void paragraphStart(XmlReader &xml)
    {
        Story &s = story();
        const bool anchorFlat = s.anchor >= 0 && m_frames[size_t(s.anchor)].flat;
        if (m_frames.size() <= m_depth)
            m_frames.emplace_back();
        Frame &f = m_frames[m_depth];
        f.inPPr = f.pPrSeen = f.labelled = false;
        f.numbering = ParagraphNumbering();
        f.inPart = s.anchor < 0;
        f.inCell = s.tables > 0 && s.rowOpen;
        if (f.inCell) {
            // Paragraphs of a cell, and everything in a nested table, join with spaces.
            QByteArray &d = *s.row;
            f.flat = true;
            f.cellStart = s.cellStart;
            f.joinAt = d.size();
            if (d.size() > s.cellStart)
                appendLimited(xml, d, " ", 1);
            f.sink = &d;
        } else {
            f.flat = anchorFlat;
            f.sink = &startLine(xml, s);
        }
        f.start = f.sink->size();
        f.lines = m_lines.size();
        ++m_depth;
        m_sink = f.sink;
        m_flat = f.flat;
    }

    void paragraphEnd(XmlReader &xml)
    {
        if (m_depth == 0)
            return;
        // The text boxes anchored here end with it.
        while (m_stories.size() > 1 && m_stories.back().anchor >= int(m_depth) - 1)
            m_stories.pop_back();
        if (m_customMark)
            closeCustomMark(xml);
        Frame &f = top();
        if (!f.labelled)
            label(xml, f);
        QByteArray &d = *f.sink;
        if (f.inCell && d.size() == f.start)
            d.truncate(f.joinAt);
        if (f.inPart) {
            // The lines of its text boxes follow; in a cell they stay in the cell.
            for (size_t i = f.lines; i < m_lines.size(); ++i) {
                const QByteArray &line = m_lines[i];
                if (!f.inCell)
                    appendLimited(xml, d, "\n", 1);
                else if (line.isEmpty())
                    continue;
                else if (d.size() > f.cellStart)
                    appendLimited(xml, d, " ", 1);
                appendLimited(xml, d, line);
            }
            while (m_lines.size() > f.lines)
                m_lines.pop_back();
        }
        --m_depth;
        m_sink = m_depth > 0 ? top().sink : nullptr;
        m_flat = m_depth > 0 && top().flat;
        m_eatSpace = false;
        m_eatMark.clear();
        if (m_depth == 0 && m_sectionEnds) {
            m_sectionEnds = false;
            m_notes->sections.emplace_back();
        }
    }

    // The list label goes before the paragraph's text, once its properties are known.
    void label(XmlReader &xml, Frame &f)
    {
        f.labelled = true;
        if (!m_lists)
            return;
        QByteArray text = m_lists->label(f.numbering);
        if (text.isEmpty())
            return;
        if (f.flat && text.endsWith('\t'))
            text[text.size() - 1] = ' ';
        if (text.size() > kMaxTextBytes - f.sink->size()) {
            xml.raiseError(QStringLiteral("holds more text than can be converted"));
            return;
        }
        f.sink->insert(f.start, text);
    }

    void symbol(XmlReader &xml, const char **a)
    {
        bool ok = false;
        const uint c = QString::fromUtf8(bytes(attribute(a, "char"sv))).toUInt(&ok, 16);
        // Symbol fonts put their glyphs at private-use codes (F000-F0FF) that mean nothing
        // outside the font; isPrint also rejects controls, surrogates and unassigned codes.
        if (!ok || c > 0x10FFFF || !QChar::isPrint(c))
            return;
        char utf8[4];
        int n = 0;
        if (c < 0x80) {
            utf8[n++] = char(c);
        } else if (c < 0x800) {
            utf8[n++] = char(0xC0 | (c >> 6));
            utf8[n++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[n++] = char(0xE0 | (c >> 12));
            utf8[n++] = char(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = char(0x80 | (c & 0x3F));
        } else {
            utf8[n++] = char(0xF0 | (c >> 18));
            utf8[n++] = char(0x80 | ((c >> 12) & 0x3F));
            utf8[n++] = char(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = char(0x80 | (c & 0x3F));
        }
        emitText(xml, utf8, n);
    }

    // A complex field's code (begin to separate) is left out and its result kept. Fields
    // nest: a field inside another's code is part of that code.
    void fieldChar(Sv type)
    {
        if (type == "begin"sv) {
            m_fieldInCode.push_back(true);
            ++m_codeDepth;
        } else if (type == "separate"sv) {
            if (!m_fieldInCode.empty() && m_fieldInCode.back()) {
                m_fieldInCode.back() = false;
                --m_codeDepth;
            }
        } else if (type == "end"sv) {
            if (!m_fieldInCode.empty()) {
                if (m_fieldInCode.back())
                    --m_codeDepth;
                m_fieldInCode.pop_back();
            }
        }
    }

    // A note of a notes part: its mark comes first, before its text.
    void noteStart(XmlReader &xml, const char **a, NoteKind kind)
    {
        const Sv type = attribute(a, "type"sv);
        if (type == "separator"sv || type == "continuationSeparator"sv ||
            type == "continuationNotice"sv) {
            xml.skipCurrentElement();
            return;
        }
        m_noteMarkPending = false;
        m_noteMark.clear();
        m_eatSpace = false;
        m_eatMark.clear();
        if (m_role != Role::Notes || !m_notes)
            return;
        const auto &marks = m_notes->marks[size_t(kind)];
        const auto it = marks.constFind(bytes(attribute(a, "id"sv)));
        if (it == marks.constEnd())
            return;
        m_noteMark = *it;
        m_noteMarkPending = true;
        m_noteCustom = m_notes->custom[size_t(kind)].contains(it.key());
    }

    void writeNoteMark(XmlReader &xml)
    {
        m_noteMarkPending = false;
        appendLimited(xml, *m_sink, '[' + m_noteMark + "] ");
    }

    // The first text of a note: its mark goes before it. A custom mark is also typed
    // into the note's text; it is written once.
    void startNote(XmlReader &xml)
    {
        writeNoteMark(xml);
        if (m_noteCustom)
            m_eatMark = m_noteMark;
        m_eatSpace = true;
    }

    // Drops the note's own mark and the space after it from the start of its text.
    void eat(const char *&s, int &size)
    {
        if (!m_eatMark.isEmpty()) {
            int matched = 0;
            while (matched < size && matched < m_eatMark.size() && s[matched] == m_eatMark[matched])
                ++matched;
            if (matched == size || matched == m_eatMark.size()) {
                m_eatMark.remove(0, matched);
                s += matched;
                size -= matched;
            } else {
                m_eatMark.clear(); // not the mark after all: the text stays whole
                m_eatSpace = false;
                return;
            }
            if (!m_eatMark.isEmpty())
                return;
        }
        while (m_eatSpace && size > 0 && (*s == ' ' || *s == '\t')) {
            ++s;
            --size;
        }
        if (size > 0)
            m_eatSpace = false;
    }

    // A reference to a note: its mark in brackets. Numbered marks wait as placeholders
    // until the note formats of every section are known; a custom mark is the text that
    // follows the reference.
    void noteReference(XmlReader &xml, const char **a, NoteKind kind)
    {
        if (m_role != Role::Main || !m_notes || !m_sink || m_codeDepth != 0)
            return;
        const QByteArray id = bytes(attribute(a, "id"sv));
        if (isOn(attribute(a, "customMarkFollows"sv)) && hasAttribute(a, "customMarkFollows"sv)) {
            if (!appendLimited(xml, *m_sink, "[", 1))
                return;
            m_customMark = true;
            m_customKind = kind;
            m_customId = id;
            m_customMarkAt = m_sink->size();
            return;
        }
        const int index = int(m_notes->numbered.size());
        m_notes->numbered.push_back({kind, int(m_notes->sections.size()) - 1, id});
        appendLimited(xml, *m_sink, kMarkOpen + QByteArray::number(index) + kMarkClose);
    }

    void closeCustomMark(XmlReader &xml)
    {
        m_customMark = false;
        if (m_customMarkAt > m_sink->size())
            return;
        const QByteArray mark = m_sink->mid(m_customMarkAt);
        auto &marks = m_notes->marks[size_t(m_customKind)];
        if (!marks.contains(m_customId)) {
            marks.insert(m_customId, mark);
            m_notes->custom[size_t(m_customKind)].insert(m_customId);
        }
        appendLimited(xml, *m_sink, "]", 1);
    }

    void emitText(XmlReader &xml, const char *text, int size, bool isSpace = false)
    {
        if (!m_sink || m_codeDepth != 0)
            return;
        if (m_noteMarkPending)
            startNote(xml);
        if (isSpace && m_eatSpace && m_eatMark.isEmpty())
            return;
        m_eatSpace = false;
        m_eatMark.clear();
        appendLimited(xml, *m_sink, text, size);
    }

    Output &m_out;
    const Role m_role;
    Lists *m_lists;
    NoteReferences *m_notes;
    std::deque<Frame> m_frames;
    std::deque<QByteArray> m_lines; // stable addresses: paragraphs write into them
    size_t m_depth = 0;
    std::vector<Story> m_stories;
    QByteArray *m_sink = nullptr; // where run text goes; none outside paragraphs
    bool m_flat = false;
    int m_textDepth = 0;
    std::vector<bool> m_fieldInCode;
    qint64 m_codeDepth = 0;
    std::vector<bool> m_placeholder; // per open content control
    std::vector<bool> m_choiceTaken; // per open alternate-content block
    // Note properties of the section being read.
    int m_sectPrDepth = 0;
    int m_notePr = -1;
    bool m_sectionEnds = false;
    // The mark of the note being read, until its text starts.
    bool m_noteMarkPending = false;
    bool m_noteCustom = false;
    QByteArray m_noteMark;
    bool m_eatSpace = false;
    QByteArray m_eatMark;
    // A custom mark being read in the body.
    bool m_customMark = false;
    NoteKind m_customKind = Footnote;
    QByteArray m_customId;
    int m_customMarkAt = 0;
};

// Gives every numbered note its mark, in order of reference: footnotes 1, 2, 3 and
// endnotes i, ii, iii unless the document or the section says otherwise.
std::vector<QByteArray> numberNotes(NoteReferences &notes, const SectionNotes &settings)
{
    std::vector<QByteArray> marks;
    marks.reserve(notes.numbered.size());
    std::array<int, 2> count{};
    std::array<int, 2> section{-1, -1};
    for (const NoteReferences::Reference &r : notes.numbered) {
        const size_t k = size_t(r.kind);
        const NoteProperties &own = notes.sections[size_t(r.section)].kinds[k];
        const NoteProperties &document = settings.kinds[k];
        const NumberFormat format = own.hasFormat        ? own.format
                                    : document.hasFormat ? document.format
                                    : r.kind == Footnote ? NumberFormat::Decimal
                                                         : NumberFormat::LowerRoman;
        const int start = own.start >= 0 ? own.start : document.start >= 0 ? document.start : 1;
        const int restart = own.restart >= 0 ? own.restart : document.restart;
        if (restart == 1 && r.section != section[k])
            count[k] = 0;
        section[k] = r.section;
        const QByteArray mark = formatNumber(start + count[k]++, format);
        marks.push_back(mark);
        if (!notes.marks[k].contains(r.id))
            notes.marks[k].insert(r.id, mark);
    }
    return marks;
}

// Appends `text` with the numbered marks in place of their placeholders.
void appendWithMarks(QByteArray &to, Sv text, const std::vector<QByteArray> &marks)
{
    while (!text.empty()) {
        const char *open =
            static_cast<const char *>(std::memchr(text.data(), kMarkOpen, text.size()));
        if (!open) {
            to.append(text.data(), int(text.size()));
            return;
        }
        to.append(text.data(), int(open - text.data()));
        text.remove_prefix(size_t(open - text.data()));
        const size_t close = text.find(kMarkClose);
        if (close == Sv::npos)
            return;
        const size_t index = size_t(toInt(text.substr(1, close - 1), -1));
        if (index < marks.size())
            to += '[' + marks[index] + ']';
        text.remove_prefix(close + 1);
    }
}

struct Relationship
{
    QString type;
    QString target; // resolved part name
    QString id;
};

// The relationships of a part whose types are among `kinds`, in document order.
class RelationshipsReader : public XmlHandler
{
public:
    RelationshipsReader(const QString &folder, std::initializer_list<Sv> kinds,
                        QVector<Relationship> *out)
        : m_folder(folder), m_kinds(kinds), m_out(out)
    {
    }

    void start(XmlReader &, const Name &name, const char **a) override
    {
        if (name.local != "Relationship"sv || attribute(a, "TargetMode"sv) == "External"sv)
            return;
        const Sv type = attribute(a, "Type"sv);
        for (const Sv kind : m_kinds) {
            if (!isRelType(type, kind))
                continue;
            const QString target =
                resolveTarget(m_folder, QString::fromUtf8(bytes(attribute(a, "Target"sv))));
            if (!target.isEmpty())
                m_out->append({QString::fromUtf8(bytes(kind)), target,
                               QString::fromUtf8(bytes(attribute(a, "Id"sv)))});
            break;
        }
    }

private:
    QString m_folder;
    std::vector<Sv> m_kinds;
    QVector<Relationship> *m_out;
};

// The zip package and the reading of its XML parts.
class Package
{
public:
    enum class Status { Read, Missing, Failed };

    explicit Package(QIODevice *device) : m_device(device), m_zip(device)
    {
        m_zip.setAutoClose(false); // the device belongs to the caller
    }

    bool open(QString *reason)
    {
        if (!m_zip.open(QuaZip::mdUnzip)) {
            *reason = QStringLiteral("not a zip archive, or the archive is damaged");
            return false;
        }
        return true;
    }

    // Streams one part through `handler`. A part that is absent gives Missing; a damaged,
    // malformed or oversized one gives Failed with the reason.
    Status readXml(const QString &partName, XmlHandler &handler, QString *reason)
    {
        if (partName.isEmpty() || partName.size() > kMaxEntryName)
            return Status::Missing;
        if (!m_zip.setCurrentFile(partName, QuaZip::csInsensitive)) {
            if (m_zip.getZipError() == UNZ_OK)
                return Status::Missing;
            return damaged(partName, m_zip.getZipError(), reason);
        }
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            return damaged(partName, m_zip.getZipError(), reason);
        if (info.flags & 1) {
            *reason = partName + QStringLiteral(" is encrypted");
            return Status::Failed;
        }
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return damaged(partName, file.getZipError(), reason);
        // The recorded compressed size is the archive's claim; the device bounds it.
        const qint64 compressed =
            qint64(qMin<quint64>(info.compressedSize, quint64(qMax<qint64>(m_device->size(), 0))));
        // An archive that declares a bomb fails before a byte is inflated; one whose
        // declared sizes lie is still caught by the count as it is read.
        if (info.uncompressedSize > quint64(kBombFloor) &&
            info.uncompressedSize / quint64(kBombRatio) > quint64(compressed)) {
            *reason = partName + QStringLiteral(" looks like a decompression bomb");
            return Status::Failed;
        }
        m_partSize = qint64(qMin<quint64>(info.uncompressedSize, quint64(kPartCap)));
        PartStream stream(&file, partName, compressed);
        XmlReader xml(handler);
        bool malformed = false;
        std::unique_ptr<InflateAhead> ahead;
        if (m_partSize >= kInflateAheadFrom) {
            try {
                ahead = std::make_unique<InflateAhead>(stream);
            } catch (const std::system_error &) {
                // No thread to be had (a tight memory limit): inflate as it is parsed.
            }
        }
        if (ahead) {
            for (;;) {
                const char *data = nullptr;
                const qint64 n = ahead->next(&data);
                if (n < 0)
                    break;
                // Malformed XML is reported once the whole entry has been read and its CRC
                // checked; a raised error ends the reading at once.
                if (!malformed && !xml.parse(data, int(n), n == 0)) {
                    malformed = true;
                    if (!xml.raisedError().isEmpty())
                        break;
                }
                if (n == 0)
                    break;
            }
            ahead.reset(); // the thread is done with the stream
        } else {
            // A part's size, up to a chunk: most parts are small.
            const qint64 size = qBound<qint64>(4096, m_partSize, kChunk);
            const std::unique_ptr<char[]> buffer(new char[size_t(size)]);
            for (;;) {
                const qint64 n = stream.read(buffer.get(), size);
                if (n < 0)
                    break;
                if (!xml.parse(buffer.get(), int(n), n == 0)) {
                    malformed = true;
                    break;
                }
                if (n == 0)
                    break;
            }
        }

        if (stream.failed()) {
            *reason = stream.errorString();
            return Status::Failed;
        }
        if (!xml.raisedError().isEmpty()) {
            *reason = partName + QLatin1Char(' ') + xml.raisedError();
            return Status::Failed;
        }
        // The whole entry is read before anything else is judged: a damaged entry says
        // so, rather than passing for malformed XML or for a complete part.
        stream.drain();
        if (stream.failed()) {
            *reason = stream.errorString();
            return Status::Failed;
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            return damaged(partName, file.getZipError(), reason);
        if (quint64(stream.total()) != info.uncompressedSize) {
            *reason = partName + QStringLiteral(" is damaged (its data ends early)");
            return Status::Failed;
        }
        if (malformed) {
            *reason = QStringLiteral("malformed XML in %1 at line %2: %3")
                          .arg(partName)
                          .arg(xml.lineNumber())
                          .arg(xml.errorString());
            return Status::Failed;
        }
        return Status::Read;
    }

    Status relationships(const QString &partName, std::initializer_list<Sv> kinds,
                         QVector<Relationship> *out, QString *reason)
    {
        RelationshipsReader reader(folderOf(partName), kinds, out);
        return readXml(relationshipsPartOf(partName), reader, reason);
    }

    // The recorded inflated size of the part being read, for sizing buffers.
    qint64 partSize() const { return m_partSize; }

private:
    static Status damaged(const QString &partName, int code, QString *reason)
    {
        *reason =
            partName + QStringLiteral(" is damaged (") + zipErrorText(code) + QLatin1Char(')');
        return Status::Failed;
    }

    QIODevice *m_device;
    QuaZip m_zip;
    qint64 m_partSize = 0;
};

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<QByteArray> extract(Package &package, QString *reason)
{
    // The main part: the package relationships name it; the usual name otherwise.
    QString mainPart = kDefaultMainPart;
    {
        QVector<Relationship> rels;
        if (package.relationships(QString(), {"officeDocument"sv}, &rels, reason) ==
            Package::Status::Failed)
            return std::nullopt;
        if (!rels.isEmpty())
            mainPart = rels.first().target;
    }

    QVector<Relationship> rels;
    if (package.relationships(mainPart,
                              {"header"sv, "footer"sv, "footnotes"sv, "endnotes"sv, "numbering"sv,
                               "styles"sv, "settings"sv},
                              &rels, reason) == Package::Status::Failed)
        return std::nullopt;
    auto target = [&](const QString &id, const QString &kind) {
        for (const Relationship &r : qAsConst(rels)) {
            if (r.id == id && r.type == kind)
                return r.target;
        }
        return QString();
    };
    auto partOf = [&](const QString &kind) {
        for (const Relationship &r : qAsConst(rels)) {
            if (r.type == kind)
                return r.target;
        }
        return QString(QStringLiteral("word/") + kind + QStringLiteral(".xml"));
    };
    // Every part is read at most once, whatever references it.
    QSet<QString> seen{mainPart.toLower()};
    auto read = [&](const QString &partName, XmlHandler &handler) {
        if (seen.contains(partName.toLower()))
            return true;
        seen.insert(partName.toLower());
        return package.readXml(partName, handler, reason) != Package::Status::Failed;
    };

    Lists lists;
    StylesReader styles(lists);
    NumberingReader numbering(lists);
    SectionNotes settings;
    SettingsReader settingsReader(settings);
    if (!read(partOf(QStringLiteral("styles")), styles) ||
        !read(partOf(QStringLiteral("numbering")), numbering) ||
        !read(partOf(QStringLiteral("settings")), settingsReader))
        return std::nullopt;

    Output body;
    NoteReferences notes;
    PartWalker mainWalker(body, PartWalker::Role::Main, &lists, &notes);
    switch (package.readXml(mainPart, mainWalker, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the main part %1 is missing").arg(mainPart));
    case Package::Status::Read:
        break;
    }
    const std::vector<QByteArray> marks = numberNotes(notes, settings);

    auto readPart = [&](const QString &partName, Output &out, PartWalker::Role role) {
        PartWalker walker(out, role, &lists, &notes);
        return read(partName, walker);
    };
    Output headers;
    for (const QString &id : qAsConst(mainWalker.headerIds)) {
        const QString part = target(id, QStringLiteral("header"));
        if (!part.isEmpty() && !readPart(part, headers, PartWalker::Role::HeaderFooter))
            return std::nullopt;
    }
    if (!readPart(partOf(QStringLiteral("footnotes")), body, PartWalker::Role::Notes) ||
        !readPart(partOf(QStringLiteral("endnotes")), body, PartWalker::Role::Notes))
        return std::nullopt;
    for (const QString &id : qAsConst(mainWalker.footerIds)) {
        const QString part = target(id, QStringLiteral("footer"));
        if (!part.isEmpty() && !readPart(part, body, PartWalker::Role::HeaderFooter))
            return std::nullopt;
    }

    const bool both = headers.hasLines && body.hasLines;
    const qint64 size = headers.size() + (both ? 1 : 0) + body.size();
    if (size > kMaxTextBytes)
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    // Only the main part has placeholders. Every piece is let go once it is copied.
    qint64 marksSize = 0;
    for (const QByteArray &mark : marks)
        marksSize += mark.size() + 2;
    QByteArray text;
    text.reserve(int(qMin<qint64>(size + marksSize, kMaxTextBytes)));
    for (Output *out : {&headers, &body}) {
        if (out == &body && both)
            text += '\n';
        for (Piece &piece : out->pieces) {
            appendWithMarks(text, piece.view(), marks);
            piece.release();
        }
        appendWithMarks(text, Sv(out->text.constData(), size_t(out->text.size())), marks);
        out->text = QByteArray();
    }
    return text;
}

// The text as UTF-16, converted a slice at a time from the end while the UTF-8 shrinks,
// so that the two forms of a large text are never held whole side by side.
QString toQString(QByteArray utf8)
{
    // The reader's UTF-8 is valid (the XML reader checks it): a unit per sequence, two for the
    // four-byte ones.
    qint64 units = 0;
    for (const char c : qAsConst(utf8)) {
        const uchar u = uchar(c);
        units += (u & 0xC0) == 0x80 ? 0 : u >= 0xF0 ? 2 : 1;
    }
    if (units > kMaxTextBytes)
        return QString::fromUtf8(utf8);
    QString text(int(units), Qt::Uninitialized);
    constexpr int kSlice = 1 << 20;
    int end = text.size();
    while (!utf8.isEmpty()) {
        int from = qMax(0, utf8.size() - kSlice);
        while (from > 0 && (uchar(utf8[from]) & 0xC0) == 0x80)
            --from;
        const QString part = QString::fromUtf8(utf8.constData() + from, utf8.size() - from);
        const int n = qMin(part.size(), end);
        end -= n;
        std::memcpy(text.data() + end, part.constData() + part.size() - n, size_t(n) * 2);
        utf8.truncate(from);
        utf8.squeeze();
    }
    return end == 0 ? text : text.mid(end);
}

} // namespace

std::optional<QByteArray> convert_docx_device_to_utf8(QIODevice *package, QString *reason)
{
    if (!package)
        return failWith(reason, QStringLiteral("no document to read"));
    if (package->isSequential())
        return failWith(reason,
                        QStringLiteral("a DOCX package must be read from a seekable device"));
    const bool openedHere = !package->isOpen();
    if (openedHere && !package->open(QIODevice::ReadOnly))
        return failWith(reason, package->errorString());
    QString why;
    std::optional<QByteArray> text;
    {
        Package docx(package);
        if (docx.open(&why))
            text = extract(docx, &why);
    }
    if (openedHere)
        package->close();
    if (!text && reason)
        *reason = why;
    return text;
}

std::optional<QByteArray> convert_docx_to_utf8(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // The zip reader seeks back to the central directory and reads it again for every part,
    // a few system calls each time: a package of common size is read from memory instead.
    // A large one is not, so that its pages do not add to the memory the text needs.
    if (file.size() <= kMapPackageUpTo) {
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return convert_docx_device_to_utf8(&buffer, reason);
        }
    }
    return convert_docx_device_to_utf8(&file, reason);
}

std::optional<QString> convert_docx_device_to_txt(QIODevice *package, QString *reason)
{
    std::optional<QByteArray> text = convert_docx_device_to_utf8(package, reason);
    if (!text)
        return std::nullopt;
    return toQString(std::move(*text));
}

std::optional<QString> convert_docx_to_txt(const QString &path, QString *reason)
{
    std::optional<QByteArray> text = convert_docx_to_utf8(path, reason);
    if (!text)
        return std::nullopt;
    return toQString(std::move(*text));
}
