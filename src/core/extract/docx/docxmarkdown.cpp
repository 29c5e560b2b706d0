// DOCX as Markdown. A walk of its own beside the plain text's, so that the plain text's
// walk keeps skipping run properties and pays nothing for what Markdown needs.
#include "docxmarkdown.h"

#include "docxpackage.h"
#include "forms/markdownblocks.h"
#include "lists.h"
#include "notes.h"
#include "output.h"
#include "relationships.h"
#include "wordtags.h"
#include "xmlreader.h"

#include <QChar>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace docx;
using namespace std::string_view_literals;
using ooxml::attribute;
using ooxml::bytes;
using ooxml::hasAttribute;
using ooxml::isOn;
using ooxml::Ns;
using ooxml::toInt;
using zip::Package;

constexpr int kMaxGridSpan = 63; // Word's limit on a table's columns
// A note reference inside a text box line waits between these until the line is written;
// neither byte can come from a part's XML.
constexpr char kRefOpen = '\x01';
constexpr char kRefClose = '\x02';

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

// The labels of the notes the body references, in order of first reference; footnotes
// and endnotes count together so that their labels stay apart.
struct NoteLabels
{
    std::array<QHash<QByteArray, QByteArray>, 2> byId;
    int count = 0;
};

// Where the Markdown goes, and whether it passed the limit on one text.
struct MarkdownOut
{
    QByteArray bytes;
    bool over = false;
};

MarkdownBlocks::Sink sinkInto(MarkdownOut &out)
{
    return [&out](const char *utf8, int size) {
        if (out.over || size > kMaxTextBytes - out.bytes.size()) {
            out.over = true;
            return;
        }
        out.bytes.append(utf8, size);
    };
}

class MarkdownWalker : public ooxml::XmlHandler
{
public:
    enum class Role { Main, HeaderFooter, Notes };

    MarkdownWalker(MarkdownBlocks &md, const MarkdownOut &out, Role role, Lists *lists,
                   StyleLooks *looks, NoteLabels *notes, const QHash<QByteArray, QByteArray> *links)
        : m_md(md), m_out(out), m_role(role), m_lists(lists && !lists->empty() ? lists : nullptr),
          m_defaultStyle(lists ? lists->defaultStyle : QByteArray()), m_looks(looks),
          m_notes(notes), m_links(links)
    {
    }

    QStringList headerIds;
    QStringList footerIds;

private:
    struct Frame
    {
        ParagraphNumbering numbering;
        int outline = -1;
        bool inPPr = false;
        bool pPrSeen = false;
        bool begun = false;
        size_t line = 0;  // a text box paragraph: its line in m_boxLines
        size_t lines = 0; // the text box lines that follow it start here
    };
    // A table of the part: its cell waits for its properties (the columns it spans).
    struct Table
    {
        bool structural = false; // false: inside a text box, only its text counts
        bool cellPending = false;
        int span = 1;
    };

    void start(XmlReader &xml, const Name &name, const char **a) override;
    void end(XmlReader &xml, const Name &name) override;
    void text(XmlReader &xml, const char *s, int size) override;

    Frame &top() { return m_frames[m_depth - 1]; }
    bool inBox() const { return m_depth > 1; }
    void paragraphStart();
    void paragraphEnd(XmlReader &xml);
    // Decides what block the paragraph is, once its properties are known.
    void begin();
    void openCell();
    void put(const char *s, int size);
    void runProperty(XmlReader &xml, Sv local, const char **a);
    void runPropertiesEnd();
    void noteReference(XmlReader &xml, const char **a, NoteKind kind);
    void noteStart(XmlReader &xml, const char **a, NoteKind kind);
    void writeBoxLine(const QByteArray &line);
    void symbol(const char **a);
    void fieldChar(Sv type);

    MarkdownBlocks &m_md;
    const MarkdownOut &m_out;
    const Role m_role;
    Lists *m_lists;
    const QByteArray m_defaultStyle;
    StyleLooks *m_looks;
    NoteLabels *m_notes;
    const QHash<QByteArray, QByteArray> *m_links;

    std::deque<Frame> m_frames;
    size_t m_depth = 0;
    std::deque<QByteArray> m_boxLines;
    qint64 m_boxBytes = 0; // what they hold together
    std::vector<Table> m_tables;
    int m_textDepth = 0;
    std::vector<bool> m_fieldInCode;
    qint64 m_codeDepth = 0;
    std::vector<bool> m_placeholder;
    std::vector<bool> m_choiceTaken;
    std::vector<bool> m_linkOpen; // per open hyperlink: whether it made a link
    // The run being read in a paragraph of the part.
    bool m_inRun = false;
    bool m_inRPr = false;
    int m_strong = -1;
    int m_emphasis = -1;
    QByteArray m_runStyle;
    bool m_skipRunText = false; // a note's custom mark, which the reference stands for
    bool m_inNote = false;
    QByteArray m_lineText; // a run's text with its line feeds as spaces
};

void MarkdownWalker::start(XmlReader &xml, const Name &name, const char **a)
{
    if (name.ns == Ns::Mc) {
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
        return;
    }
    if (name.ns != Ns::Word)
        return;
    if (m_inRPr) {
        runProperty(xml, name.local, a);
        return;
    }
    const WordTag tag = wordTag(name.local);
    switch (tag) {
    case WordTag::P:
        paragraphStart();
        break;
    case WordTag::R:
        if (m_depth == 1) {
            m_inRun = true;
            m_strong = m_emphasis = -1;
            m_runStyle.clear();
            m_md.setMarks(false, false);
        }
        break;
    case WordTag::T:
        ++m_textDepth;
        break;
    case WordTag::Tab:
        put("\t", 1);
        break;
    case WordTag::Br:
        if (m_depth == 0 || m_codeDepth != 0)
            break;
        begin();
        if (inBox())
            put(" ", 1);
        else
            m_md.lineBreak();
        break;
    case WordTag::NoBreakHyphen:
        put("-", 1);
        break;
    case WordTag::Sym:
        symbol(a);
        break;
    case WordTag::Skipped:
        if (m_inRun && m_depth == 1 && name.local == "rPr"sv)
            m_inRPr = true;
        else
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
    case WordTag::Tbl: {
        Table t;
        t.structural = m_depth == 0;
        if (t.structural) {
            openCell();
            m_md.startTable();
        }
        m_tables.push_back(t);
        break;
    }
    case WordTag::Tr:
        if (!m_tables.empty() && m_tables.back().structural) {
            m_tables.back().cellPending = false;
            m_md.startRow();
        }
        break;
    case WordTag::Tc:
        if (!m_tables.empty() && m_tables.back().structural) {
            m_tables.back().cellPending = true;
            m_tables.back().span = 1;
        }
        break;
    case WordTag::GridSpan:
        if (!m_tables.empty() && m_tables.back().cellPending)
            m_tables.back().span = qBound(1, toInt(attribute(a, "val"sv), 1), kMaxGridSpan);
        break;
    case WordTag::GridBefore:
        // Cells left out at the start of a row keep their columns empty.
        if (!m_tables.empty() && m_tables.back().structural && m_depth == 0) {
            const int columns = qBound(0, toInt(attribute(a, "val"sv), 0), kMaxGridSpan);
            for (int i = 0; i < columns; ++i)
                m_md.startCell();
        }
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
    case WordTag::Other:
        if (name.local == "hyperlink"sv) {
            bool open = false;
            if (m_depth == 1 && m_links && m_codeDepth == 0) {
                const auto it = m_links->constFind(bytes(xml.relationshipId(a)));
                if (it != m_links->constEnd() && MarkdownBlocks::isUrl(*it)) {
                    begin();
                    m_md.startLink(*it);
                    open = true;
                }
            }
            m_linkOpen.push_back(open);
        } else if (name.local == "outlineLvl"sv && m_depth > 0 && top().inPPr) {
            top().outline = qBound(0, toInt(attribute(a, "val"sv), 9), 9);
        }
        break;
    default:
        break;
    }
}

void MarkdownWalker::end(XmlReader &xml, const Name &name)
{
    if (name.ns == Ns::Mc) {
        if (name.local == "AlternateContent"sv && !m_choiceTaken.empty())
            m_choiceTaken.pop_back();
        return;
    }
    if (name.ns != Ns::Word)
        return;
    if (m_inRPr) {
        if (name.local == "rPr"sv)
            runPropertiesEnd();
        return;
    }
    switch (wordTag(name.local)) {
    case WordTag::P:
        paragraphEnd(xml);
        break;
    case WordTag::R:
        if (m_depth == 1)
            m_inRun = false;
        m_skipRunText = false;
        break;
    case WordTag::T:
        if (m_textDepth > 0)
            --m_textDepth;
        break;
    case WordTag::Sdt:
        if (!m_placeholder.empty())
            m_placeholder.pop_back();
        break;
    case WordTag::Tbl:
        if (!m_tables.empty()) {
            if (m_tables.back().structural) {
                openCell();
                m_md.endTable();
            }
            m_tables.pop_back();
        }
        break;
    case WordTag::Tc:
        openCell();
        break;
    case WordTag::PPr:
        if (m_depth > 0 && top().inPPr) {
            top().inPPr = false;
            begin();
        }
        break;
    case WordTag::Note:
        if (m_inNote) {
            m_md.endNote();
            m_inNote = false;
        }
        break;
    case WordTag::Other:
        if (name.local == "hyperlink"sv) {
            if (!m_linkOpen.empty()) {
                if (m_linkOpen.back())
                    m_md.endLink();
                m_linkOpen.pop_back();
            }
        } else if (name.local == "tcPr"sv) {
            openCell();
        }
        break;
    default:
        break;
    }
}

// Line breaks are elements of their own; a line feed inside the text of a run is
// whitespace (some producers wrap their text).
void MarkdownWalker::text(XmlReader &xml, const char *s, int size)
{
    if (m_textDepth == 0 || m_depth == 0 || m_codeDepth != 0 || m_skipRunText)
        return;
    if (!std::memchr(s, '\n', size_t(size))) {
        put(s, size);
    } else {
        m_lineText = QByteArray(s, size);
        m_lineText.replace('\n', ' ');
        put(m_lineText.constData(), m_lineText.size());
    }
    // A paragraph of a part's whole text, escaped, could pass what one array holds.
    if (m_md.failed() || m_boxBytes > kMaxTextBytes)
        xml.raiseError(QStringLiteral("holds more text than can be converted"));
}

// The cell in hand opens once its properties are read, or when its content starts.
void MarkdownWalker::openCell()
{
    if (m_tables.empty() || !m_tables.back().cellPending)
        return;
    m_tables.back().cellPending = false;
    m_md.startCell(m_tables.back().span);
}

void MarkdownWalker::paragraphStart()
{
    if (m_depth == 0)
        openCell();
    if (m_frames.size() <= m_depth)
        m_frames.emplace_back();
    Frame &f = m_frames[m_depth];
    f = Frame();
    f.lines = m_boxLines.size();
    if (m_depth > 0) {
        // A paragraph of a text box: a line of its own, written after the paragraph of
        // the part that anchors it.
        m_boxLines.emplace_back();
        f.line = m_boxLines.size() - 1;
    }
    ++m_depth;
}

void MarkdownWalker::begin()
{
    if (m_depth == 0)
        return;
    Frame &f = top();
    if (f.begun)
        return;
    f.begun = true;
    LabelParts parts;
    QByteArray label = m_lists ? m_lists->label(f.numbering, &parts) : QByteArray();
    if (inBox()) {
        if (!label.isEmpty()) {
            if (label.endsWith('\t'))
                label[label.size() - 1] = ' ';
            m_boxLines[f.line].prepend(label);
        }
        return;
    }
    int level = 0;
    if (f.outline >= 0)
        level = f.outline < 9 ? f.outline + 1 : 0;
    else if (m_looks)
        level = m_looks->headingLevel(f.numbering.hasStyle ? f.numbering.style : m_defaultStyle);
    if (level > 0) {
        m_md.heading(level);
        if (!label.isEmpty())
            m_md.text(label.trimmed() + ' ');
    } else if (label.isEmpty()) {
        m_md.paragraph();
    } else if (parts.format == NumberFormat::Bullet) {
        m_md.bulletItem(parts.ilvl);
    } else if (parts.plainNumber) {
        m_md.numberedItem(parts.ilvl, parts.number);
    } else {
        m_md.labelledItem(parts.ilvl, label.trimmed());
    }
}

void MarkdownWalker::paragraphEnd(XmlReader &xml)
{
    if (m_depth == 0)
        return;
    begin();
    Frame &f = top();
    if (!inBox()) {
        // The lines of its text boxes follow it.
        for (size_t i = f.lines; i < m_boxLines.size(); ++i)
            writeBoxLine(m_boxLines[i]);
        m_boxLines.clear();
        m_boxBytes = 0;
        m_md.setMarks(false, false);
        m_skipRunText = false;
    }
    --m_depth;
    if (m_out.over || m_md.failed())
        xml.raiseError(QStringLiteral("holds more text than can be converted"));
}

void MarkdownWalker::writeBoxLine(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    m_md.paragraph();
    m_md.setMarks(false, false);
    int from = 0;
    while (from < line.size()) {
        const int open = line.indexOf(kRefOpen, from);
        if (open < 0) {
            m_md.text(line.constData() + from, line.size() - from);
            break;
        }
        m_md.text(line.constData() + from, open - from);
        const int close = line.indexOf(kRefClose, open);
        if (close < 0)
            break;
        m_md.noteReference(line.mid(open + 1, close - open - 1));
        from = close + 1;
    }
}

void MarkdownWalker::put(const char *s, int size)
{
    if (m_depth == 0 || m_codeDepth != 0)
        return;
    begin();
    if (!inBox()) {
        m_md.text(s, size);
        return;
    }
    m_boxBytes += size;
    if (m_boxBytes <= kMaxTextBytes)
        m_boxLines[top().line].append(s, size);
}

// Run properties come in the schema's order: the style, the fonts, bold, then italic, each
// with its complex-script twin (which some producers write first). What follows them
// (sizes, colours, languages: most of a run's markup) is not read.
void MarkdownWalker::runProperty(XmlReader &xml, Sv local, const char **a)
{
    if (local == "b"sv)
        m_strong = isOn(attribute(a, "val"sv)) ? 1 : 0;
    else if (local == "i"sv)
        m_emphasis = isOn(attribute(a, "val"sv)) ? 1 : 0;
    else if (local == "rStyle"sv)
        m_runStyle = bytes(attribute(a, "val"sv));
    else if (local != "rFonts"sv && local != "bCs"sv && local != "iCs"sv) {
        xml.skipParentElement();
        runPropertiesEnd();
    }
}

void MarkdownWalker::runPropertiesEnd()
{
    m_inRPr = false;
    bool strong = false;
    bool emphasis = false;
    if (m_looks && !m_runStyle.isEmpty())
        m_looks->marks(m_runStyle, &strong, &emphasis);
    if (m_strong >= 0)
        strong = m_strong > 0;
    if (m_emphasis >= 0)
        emphasis = m_emphasis > 0;
    m_md.setMarks(strong, emphasis);
}

void MarkdownWalker::noteReference(XmlReader &, const char **a, NoteKind kind)
{
    if (m_role != Role::Main || !m_notes || m_depth == 0 || m_codeDepth != 0)
        return;
    const QByteArray id = bytes(attribute(a, "id"sv));
    auto &labels = m_notes->byId[size_t(kind)];
    auto it = labels.constFind(id);
    if (it == labels.constEnd())
        it = labels.insert(id, QByteArray::number(++m_notes->count));
    // A custom mark is the text that follows in the run: the reference stands for it.
    if (isOn(attribute(a, "customMarkFollows"sv)) && hasAttribute(a, "customMarkFollows"sv))
        m_skipRunText = true;
    begin();
    if (inBox()) {
        QByteArray &line = m_boxLines[top().line];
        line += kRefOpen + *it + kRefClose;
    } else {
        m_md.noteReference(*it);
    }
}

void MarkdownWalker::noteStart(XmlReader &xml, const char **a, NoteKind kind)
{
    const Sv type = attribute(a, "type"sv);
    if (type == "separator"sv || type == "continuationSeparator"sv ||
        type == "continuationNotice"sv) {
        xml.skipCurrentElement();
        return;
    }
    if (m_role != Role::Notes || !m_notes)
        return;
    const auto &labels = m_notes->byId[size_t(kind)];
    const auto it = labels.constFind(bytes(attribute(a, "id"sv)));
    // A note the body never references stays in the text as paragraphs of its own.
    if (it == labels.constEnd() || m_inNote)
        return;
    m_md.startNote(*it);
    m_inNote = true;
}

void MarkdownWalker::symbol(const char **a)
{
    bool ok = false;
    const uint c = QString::fromUtf8(bytes(attribute(a, "char"sv))).toUInt(&ok, 16);
    // Symbol fonts put their glyphs at private-use codes (F000-F0FF) that mean nothing
    // outside the font; isPrint also rejects controls, surrogates and unassigned codes.
    if (!ok || c > 0x10FFFF || !QChar::isPrint(c))
        return;
    const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
    put(utf8.constData(), utf8.size());
}

// A complex field's code (begin to separate) is left out and its result kept. Fields
// nest: a field inside another's code is part of that code.
void MarkdownWalker::fieldChar(Sv type)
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

std::optional<QByteArray> extract(Package &package, QString *reason)
{
    PackageParts parts;
    if (!findParts(package, &parts, reason))
        return std::nullopt;
    QSet<int> seen{package.find(parts.mainPart)};
    auto read = [&](const QString &partName, ooxml::XmlHandler &handler) {
        const int entry = package.find(partName);
        if (entry >= 0 && seen.contains(entry))
            return true;
        seen.insert(entry);
        return ooxml::readXml(package, partName, handler, reason) != Package::Status::Failed;
    };

    Lists lists;
    StyleLooks looks;
    StylesReader styles(lists, &looks);
    NumberingReader numbering(lists);
    if (!read(parts.partOf(QStringLiteral("styles")), styles) ||
        !read(parts.partOf(QStringLiteral("numbering")), numbering))
        return std::nullopt;

    // Each part's hyperlinks are in its own relationships.
    QHash<QByteArray, QByteArray> links;
    auto readLinks = [&](const QString &partName) {
        return ooxml::readHyperlinks(package, partName, &links, reason) != Package::Status::Failed;
    };

    MarkdownOut body;
    MarkdownBlocks bodyMd(sinkInto(body));
    NoteLabels notes;
    if (!readLinks(parts.mainPart))
        return std::nullopt;
    MarkdownWalker mainWalker(bodyMd, body, MarkdownWalker::Role::Main, &lists, &looks, &notes,
                              &links);
    switch (ooxml::readXml(package, parts.mainPart, mainWalker, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the main part %1 is missing").arg(parts.mainPart));
    case Package::Status::Read:
        break;
    }

    auto readPart = [&](const QString &partName, MarkdownBlocks &md, const MarkdownOut &out,
                        MarkdownWalker::Role role) {
        const int entry = package.find(partName);
        if (entry < 0 || seen.contains(entry))
            return true;
        if (!readLinks(partName))
            return false;
        MarkdownWalker walker(md, out, role, &lists, &looks, &notes, &links);
        return read(partName, walker);
    };
    MarkdownOut header;
    MarkdownBlocks headerMd(sinkInto(header));
    for (const QString &id : qAsConst(mainWalker.headerIds)) {
        const QString part = parts.headers.value(id);
        if (!part.isEmpty() &&
            !readPart(part, headerMd, header, MarkdownWalker::Role::HeaderFooter))
            return std::nullopt;
    }
    headerMd.finish();
    if (!readPart(parts.partOf(QStringLiteral("footnotes")), bodyMd, body,
                  MarkdownWalker::Role::Notes) ||
        !readPart(parts.partOf(QStringLiteral("endnotes")), bodyMd, body,
                  MarkdownWalker::Role::Notes))
        return std::nullopt;
    for (const QString &id : qAsConst(mainWalker.footerIds)) {
        const QString part = parts.footers.value(id);
        if (!part.isEmpty() && !readPart(part, bodyMd, body, MarkdownWalker::Role::HeaderFooter))
            return std::nullopt;
    }
    bodyMd.finish();

    if (header.over || body.over || headerMd.failed() || bodyMd.failed() ||
        header.bytes.size() + 1 > kMaxTextBytes - body.bytes.size())
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    // The headers go before the body, moved within the body's memory when it has room.
    if (!header.bytes.isEmpty() && !body.bytes.isEmpty())
        header.bytes += '\n';
    body.bytes.prepend(header.bytes);
    return std::move(body.bytes);
}

} // namespace

std::optional<QByteArray> convert_docx_device_to_markdown(QIODevice *package, QString *reason)
{
    return readPackage(package, extract, reason);
}

std::optional<QByteArray> convert_docx_to_markdown(const QString &path, QString *reason)
{
    return readPackage(path, extract, reason);
}
