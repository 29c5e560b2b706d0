// DOCX text extraction. The package is read with QuaZip and every part is streamed through
// QXmlStreamReader: no part is ever held whole in memory, and the inflated bytes are counted
// as they are read so that a decompression bomb fails early. The walk over a part uses
// explicit stacks, never recursion, so hostile nesting cannot overflow the call stack.
#include "docxtotext.h"

#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <vector>

namespace {

// Both the transitional and the strict flavour of the vocabularies are accepted.
const QLatin1String kWordNs("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QLatin1String kWordStrictNs("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QLatin1String kRelNs("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QLatin1String kRelStrictNs("http://purl.oclc.org/ooxml/officeDocument/relationships");
const QLatin1String kMcNs("http://schemas.openxmlformats.org/markup-compatibility/2006");

const QString kDefaultMainPart = QStringLiteral("word/document.xml");

// Real parts stay far inside these; bombs inflate hundreds of times to gigabytes.
constexpr qint64 kBombFloor = qint64(64) << 20;
constexpr qint64 kBombRatio = 100;
constexpr qint64 kPartCap = qint64(1) << 30; // past this no Qt 5 string could hold its text
// One string's length in characters, well under Qt 5's limit of about 2^30.
constexpr int kMaxTextChars = 1 << 29;
// QuaZip refuses longer names; such a name cannot be in the archive anyway.
constexpr int kMaxEntryName = QuaZip::MAX_FILE_NAME_LENGTH;

bool isWordNs(const QStringRef &ns)
{
    return ns == kWordNs || ns == kWordStrictNs;
}

bool isRelType(const QString &type, QLatin1String kind)
{
    const QLatin1String transitional(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    const QLatin1String strict("http://purl.oclc.org/ooxml/officeDocument/relationships/");
    for (const QLatin1String &base : {transitional, strict}) {
        if (type.size() == base.size() + kind.size() && type.startsWith(base) &&
            type.endsWith(kind))
            return true;
    }
    return false;
}

// An attribute by its local name; the word vocabulary always qualifies its attributes, and
// a producer that leaves the prefix off still means the same attribute.
QStringRef wordAttribute(const QXmlStreamReader &xml, QLatin1String name)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.name() == name)
            return a.value();
    }
    return QStringRef();
}

QStringRef relationshipId(const QXmlStreamReader &xml)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.name() == QLatin1String("id") &&
            (a.namespaceUri() == kRelNs || a.namespaceUri() == kRelStrictNs))
            return a.value();
    }
    return QStringRef();
}

// A WordprocessingML on/off value: absent means on.
bool isOn(const QStringRef &value)
{
    return !(value == QLatin1String("0") || value == QLatin1String("false") ||
             value == QLatin1String("off"));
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

// Passes the inflated bytes of one part through, counting them, and fails the read once
// the part looks like a decompression bomb. QXmlStreamReader only reports a failing device
// as a premature end of the document, so the device keeps its own reason.
class PartDevice : public QIODevice
{
public:
    PartDevice(QuaZipFile *file, const QString &partName, qint64 compressedSize)
        : m_file(file), m_partName(partName), m_compressed(compressedSize)
    {
    }

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    qint64 total() const { return m_total; }

    // Reads what the XML reader left unread, so the CRC can be checked over the whole entry.
    void drain()
    {
        char buffer[64 * 1024];
        while (!m_failed && readData(buffer, sizeof buffer) > 0) {
        }
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_failed)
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

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 fail(const QString &why)
    {
        m_failed = true;
        setErrorString(why);
        return -1;
    }

    QuaZipFile *m_file;
    QString m_partName;
    qint64 m_compressed;
    qint64 m_total = 0;
    bool m_failed = false;
};

// The lines of one stretch of output: paragraphs joined with line feeds.
struct Output
{
    QString text;
    bool hasLines = false;
};

enum class WordTag {
    Other,
    P,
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
};

WordTag wordTag(const QStringRef &name)
{
    switch (name.size()) {
    case 1:
        if (name == QLatin1String("t"))
            return WordTag::T;
        if (name == QLatin1String("p"))
            return WordTag::P;
        break;
    case 2:
        if (name == QLatin1String("br") || name == QLatin1String("cr"))
            return WordTag::Br;
        break;
    case 3:
        if (name == QLatin1String("tab"))
            return WordTag::Tab;
        if (name == QLatin1String("sym"))
            return WordTag::Sym;
        if (name == QLatin1String("sdt"))
            return WordTag::Sdt;
        if (name == QLatin1String("del"))
            return WordTag::Skipped;
        break;
    case 4:
        if (name == QLatin1String("ptab"))
            return WordTag::Tab;
        // Tab stops in paragraph properties, not tab characters.
        if (name == QLatin1String("tabs"))
            return WordTag::Skipped;
        break;
    case 7:
        if (name == QLatin1String("fldChar"))
            return WordTag::FldChar;
        if (name == QLatin1String("delText"))
            return WordTag::Skipped;
        if (name == QLatin1String("endnote"))
            return WordTag::Note;
        break;
    case 8:
        if (name == QLatin1String("moveFrom"))
            return WordTag::Skipped;
        if (name == QLatin1String("footnote"))
            return WordTag::Note;
        break;
    case 9:
        if (name == QLatin1String("instrText"))
            return WordTag::Skipped;
        break;
    case 10:
        if (name == QLatin1String("sdtContent"))
            return WordTag::SdtContent;
        break;
    case 13:
        if (name == QLatin1String("noBreakHyphen"))
            return WordTag::NoBreakHyphen;
        if (name == QLatin1String("showingPlcHdr"))
            return WordTag::ShowingPlcHdr;
        break;
    case 15:
        if (name == QLatin1String("headerReference"))
            return WordTag::HeaderReference;
        if (name == QLatin1String("footerReference"))
            return WordTag::FooterReference;
        break;
    default:
        break;
    }
    return WordTag::Other;
}

// Walks one WordprocessingML part (main document, header, footer, notes) and appends its
// paragraphs to an Output.
class PartWalker
{
public:
    PartWalker(Output &out, bool collectSectionParts) : m_out(out), m_main(collectSectionParts) {}

    void walk(QXmlStreamReader &xml)
    {
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                startElement(xml);
                break;
            case QXmlStreamReader::EndElement:
                endElement(xml);
                break;
            case QXmlStreamReader::Characters:
                if (m_textDepth > 0)
                    emitRunText(xml, xml.text());
                break;
            case QXmlStreamReader::DTD:
                xml.raiseError(QStringLiteral("contains a DTD"));
                break;
            default:
                break;
            }
        }
    }

    // Relationship ids of the headers and footers the sections reference, in order.
    QStringList headerIds;
    QStringList footerIds;

private:
    // The paragraphs of a text box come after the paragraph that anchors it: a paragraph
    // that opens inside another one collects its line into the outer one's `after`.
    struct Frame
    {
        QString text;
        QString after;
    };

    void startElement(QXmlStreamReader &xml)
    {
        const QStringRef ns = xml.namespaceUri();
        if (isWordNs(ns)) {
            switch (wordTag(xml.name())) {
            case WordTag::P:
                paragraphStart(xml);
                break;
            case WordTag::T:
                ++m_textDepth;
                break;
            case WordTag::Tab:
                emitText(xml, QStringLiteral("\t"));
                break;
            case WordTag::Br:
                emitText(xml, QStringLiteral("\n"));
                break;
            case WordTag::NoBreakHyphen:
                emitText(xml, QStringLiteral("-"));
                break;
            case WordTag::Sym:
                symbol(xml);
                break;
            case WordTag::Skipped:
                xml.skipCurrentElement();
                break;
            case WordTag::FldChar:
                fieldChar(xml);
                break;
            case WordTag::Sdt:
                m_placeholder.push_back(false);
                break;
            case WordTag::ShowingPlcHdr:
                if (!m_placeholder.empty())
                    m_placeholder.back() = isOn(wordAttribute(xml, QLatin1String("val")));
                break;
            case WordTag::SdtContent:
                if (!m_placeholder.empty() && m_placeholder.back())
                    xml.skipCurrentElement();
                break;
            case WordTag::HeaderReference:
            case WordTag::FooterReference:
                if (m_main) {
                    const QString id = relationshipId(xml).toString();
                    if (!id.isEmpty())
                        (wordTag(xml.name()) == WordTag::HeaderReference ? headerIds : footerIds)
                            << id;
                }
                break;
            case WordTag::Note: {
                const QStringRef type = wordAttribute(xml, QLatin1String("type"));
                if (type == QLatin1String("separator") ||
                    type == QLatin1String("continuationSeparator") ||
                    type == QLatin1String("continuationNotice"))
                    xml.skipCurrentElement();
                break;
            }
            case WordTag::Other:
                break;
            }
        } else if (ns == kMcNs) {
            // Only the first choice is read, so content given in several forms counts once.
            const QStringRef name = xml.name();
            if (name == QLatin1String("AlternateContent")) {
                m_choiceTaken.push_back(false);
            } else if (name == QLatin1String("Choice")) {
                if (!m_choiceTaken.empty()) {
                    if (m_choiceTaken.back())
                        xml.skipCurrentElement();
                    else
                        m_choiceTaken.back() = true;
                }
            } else if (name == QLatin1String("Fallback")) {
                xml.skipCurrentElement();
            }
        }
    }

    void endElement(QXmlStreamReader &xml)
    {
        const QStringRef ns = xml.namespaceUri();
        if (isWordNs(ns)) {
            switch (wordTag(xml.name())) {
            case WordTag::P:
                paragraphEnd(xml);
                break;
            case WordTag::T:
                if (m_textDepth > 0)
                    --m_textDepth;
                break;
            case WordTag::Sdt:
                if (!m_placeholder.empty())
                    m_placeholder.pop_back();
                break;
            default:
                break;
            }
        } else if (ns == kMcNs && xml.name() == QLatin1String("AlternateContent")) {
            if (!m_choiceTaken.empty())
                m_choiceTaken.pop_back();
        }
    }

    void paragraphStart(QXmlStreamReader &xml)
    {
        if (m_depth == 0) {
            if (m_out.hasLines && !append(xml, m_out.text, QStringLiteral("\n")))
                return;
            m_out.hasLines = true;
            m_sink = &m_out.text;
        }
        if (m_frames.size() <= m_depth)
            m_frames.emplace_back();
        Frame &frame = m_frames[m_depth];
        frame.after.resize(0); // keeps the buffer for the next paragraph at this depth
        if (m_depth > 0) {
            frame.text.resize(0);
            m_sink = &frame.text;
        }
        ++m_depth;
    }

    void paragraphEnd(QXmlStreamReader &xml)
    {
        if (m_depth == 0)
            return;
        --m_depth;
        const Frame &frame = m_frames[m_depth];
        if (m_depth == 0) {
            append(xml, m_out.text, frame.after);
            m_sink = nullptr;
            return;
        }
        Frame &outer = m_frames[m_depth - 1];
        if (append(xml, outer.after, QStringLiteral("\n")) && append(xml, outer.after, frame.text))
            append(xml, outer.after, frame.after);
        m_sink = m_depth == 1 ? &m_out.text : &outer.text;
    }

    void symbol(QXmlStreamReader &xml)
    {
        bool ok = false;
        const uint code = wordAttribute(xml, QLatin1String("char")).toUInt(&ok, 16);
        // Symbol fonts put their glyphs at private-use codes (F000-F0FF) that mean nothing
        // outside the font; isPrint also rejects controls, surrogates and unassigned codes.
        if (!ok || code > 0x10FFFF || !QChar::isPrint(code))
            return;
        if (QChar::requiresSurrogates(code)) {
            const QChar pair[2] = {QChar(QChar::highSurrogate(code)),
                                   QChar(QChar::lowSurrogate(code))};
            emitText(xml, QString(pair, 2));
        } else {
            emitText(xml, QString(QChar(code)));
        }
    }

    // A complex field's code (begin to separate) is left out and its result kept. Fields
    // nest: a field inside another's code is part of that code.
    void fieldChar(QXmlStreamReader &xml)
    {
        const QStringRef type = wordAttribute(xml, QLatin1String("fldCharType"));
        if (type == QLatin1String("begin")) {
            m_fieldInCode.push_back(true);
            ++m_codeDepth;
        } else if (type == QLatin1String("separate")) {
            if (!m_fieldInCode.empty() && m_fieldInCode.back()) {
                m_fieldInCode.back() = false;
                --m_codeDepth;
            }
        } else if (type == QLatin1String("end")) {
            if (!m_fieldInCode.empty()) {
                if (m_fieldInCode.back())
                    --m_codeDepth;
                m_fieldInCode.pop_back();
            }
        }
    }

    // Line breaks are elements of their own; a line feed inside the text of a run is
    // whitespace (some producers wrap their text), and a paragraph stays one line.
    void emitRunText(QXmlStreamReader &xml, const QStringRef &text)
    {
        if (!m_sink || m_codeDepth != 0)
            return;
        const int from = m_sink->size();
        if (!append(xml, *m_sink, text) || !text.contains(QLatin1Char('\n')))
            return;
        QChar *c = m_sink->data() + from;
        for (QChar *end = m_sink->data() + m_sink->size(); c != end; ++c) {
            if (*c == QLatin1Char('\n'))
                *c = QLatin1Char(' ');
        }
    }

    template <typename Text> void emitText(QXmlStreamReader &xml, const Text &text)
    {
        if (m_sink && m_codeDepth == 0)
            append(xml, *m_sink, text);
    }

    template <typename Text> bool append(QXmlStreamReader &xml, QString &to, const Text &text)
    {
        if (text.size() > kMaxTextChars - to.size()) {
            xml.raiseError(QStringLiteral("holds more text than can be converted"));
            return false;
        }
        to.append(text);
        return true;
    }

    Output &m_out;
    const bool m_main;
    std::vector<Frame> m_frames;
    size_t m_depth = 0;
    QString *m_sink = nullptr; // where run text goes; none outside paragraphs
    int m_textDepth = 0;
    std::vector<bool> m_fieldInCode;
    qint64 m_codeDepth = 0;
    std::vector<bool> m_placeholder; // per open content control
    std::vector<bool> m_choiceTaken; // per open alternate-content block
};

struct Relationship
{
    QString type;
    QString target; // resolved part name
    QString id;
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

    // Streams one part through `walk`. A part that is absent gives Missing; a damaged,
    // malformed or oversized one gives Failed with the reason.
    template <typename Walk> Status readXml(const QString &partName, Walk &&walk, QString *reason)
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
        PartDevice device(&file, partName, compressed);
        device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QXmlStreamReader xml(&device);
        walk(xml);

        if (device.failed()) {
            *reason = device.errorString();
            return Status::Failed;
        }
        if (xml.error() == QXmlStreamReader::CustomError) {
            *reason = partName + QLatin1Char(' ') + xml.errorString();
            return Status::Failed;
        }
        // The whole entry is read before anything else is judged: a damaged entry says
        // so, rather than passing for malformed XML or for a complete part.
        device.drain();
        if (device.failed()) {
            *reason = device.errorString();
            return Status::Failed;
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            return damaged(partName, file.getZipError(), reason);
        if (quint64(device.total()) != info.uncompressedSize) {
            *reason = partName + QStringLiteral(" is damaged (its data ends early)");
            return Status::Failed;
        }
        if (xml.hasError()) {
            *reason = QStringLiteral("malformed XML in %1 at line %2: %3")
                          .arg(partName)
                          .arg(xml.lineNumber())
                          .arg(xml.errorString());
            return Status::Failed;
        }
        return Status::Read;
    }

    // The relationships of a part whose types are among `kinds`, in document order.
    Status relationships(const QString &partName, std::initializer_list<QLatin1String> kinds,
                         QVector<Relationship> *out, QString *reason)
    {
        const QString folder = folderOf(partName);
        auto walk = [&](QXmlStreamReader &xml) {
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::DTD) {
                    xml.raiseError(QStringLiteral("contains a DTD"));
                } else if (token == QXmlStreamReader::StartElement &&
                           xml.name() == QLatin1String("Relationship")) {
                    const QXmlStreamAttributes a = xml.attributes();
                    if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                        continue;
                    const QString type = a.value(QLatin1String("Type")).toString();
                    for (const QLatin1String &kind : kinds) {
                        if (!isRelType(type, kind))
                            continue;
                        const QString target =
                            resolveTarget(folder, a.value(QLatin1String("Target")).toString());
                        if (!target.isEmpty())
                            out->append(
                                {QString(kind), target, a.value(QLatin1String("Id")).toString()});
                        break;
                    }
                }
            }
        };
        return readXml(relationshipsPartOf(partName), walk, reason);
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

std::optional<QString> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<QString> extract(Package &package, QString *reason)
{
    // The main part: the package relationships name it; the usual name otherwise.
    QString mainPart = kDefaultMainPart;
    {
        QVector<Relationship> rels;
        if (package.relationships(QString(), {QLatin1String("officeDocument")}, &rels, reason) ==
            Package::Status::Failed)
            return std::nullopt;
        if (!rels.isEmpty())
            mainPart = rels.first().target;
    }

    QVector<Relationship> rels;
    if (package.relationships(mainPart,
                              {QLatin1String("header"), QLatin1String("footer"),
                               QLatin1String("footnotes"), QLatin1String("endnotes")},
                              &rels, reason) == Package::Status::Failed)
        return std::nullopt;

    Output body;
    PartWalker mainWalker(body, true);
    auto walkMain = [&](QXmlStreamReader &xml) {
        // Text is about a fifth of the markup; a modest start saves the first regrowths
        // without trusting the archive's claim too far.
        body.text.reserve(int(qMin<qint64>(package.partSize() / 8, 1 << 24)));
        mainWalker.walk(xml);
    };
    switch (package.readXml(mainPart, walkMain, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the main part %1 is missing").arg(mainPart));
    case Package::Status::Read:
        break;
    }

    // Every part is read at most once, whatever references it.
    QSet<QString> seen{mainPart.toLower()};
    auto readPart = [&](const QString &partName, Output &out) {
        if (seen.contains(partName.toLower()))
            return true;
        seen.insert(partName.toLower());
        PartWalker walker(out, false);
        return package.readXml(
                   partName, [&](QXmlStreamReader &xml) { walker.walk(xml); }, reason) !=
               Package::Status::Failed;
    };
    auto target = [&](const QString &id, QLatin1String kind) {
        for (const Relationship &r : qAsConst(rels)) {
            if (r.id == id && r.type == kind)
                return r.target;
        }
        return QString();
    };
    auto notesPart = [&](QLatin1String kind, const QString &fallback) {
        for (const Relationship &r : qAsConst(rels)) {
            if (r.type == kind)
                return r.target;
        }
        return fallback;
    };

    Output headers;
    for (const QString &id : qAsConst(mainWalker.headerIds)) {
        const QString part = target(id, QLatin1String("header"));
        if (!part.isEmpty() && !readPart(part, headers))
            return std::nullopt;
    }
    if (!readPart(notesPart(QLatin1String("footnotes"), QStringLiteral("word/footnotes.xml")),
                  body) ||
        !readPart(notesPart(QLatin1String("endnotes"), QStringLiteral("word/endnotes.xml")), body))
        return std::nullopt;
    for (const QString &id : qAsConst(mainWalker.footerIds)) {
        const QString part = target(id, QLatin1String("footer"));
        if (!part.isEmpty() && !readPart(part, body))
            return std::nullopt;
    }

    if (!headers.hasLines)
        return std::move(body.text);
    if (!body.hasLines)
        return std::move(headers.text);
    if (headers.text.size() >= kMaxTextChars - body.text.size())
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    headers.text.append(QLatin1Char('\n'));
    return body.text.prepend(headers.text);
}

} // namespace

std::optional<QString> convert_docx_device_to_txt(QIODevice *package, QString *reason)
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
    std::optional<QString> text;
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

std::optional<QString> convert_docx_to_txt(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    return convert_docx_device_to_txt(&file, reason);
}
