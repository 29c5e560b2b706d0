// The RTF reader: one pass over the bytes with an explicit stack of group states (never
// recursion, so hostile nesting cannot overflow the call stack). Destinations that hold no
// text are skipped by counting braces only, so nesting inside them costs nothing. Bytes
// above ASCII go through the code page of the current font (or the document's), Unicode
// escapes are written as they are, and the text is built as UTF-8 from the start.
#include "rtfreader.h"

#include "formwriter.h"
#include "markdownblocks.h"
#include "rtfcodepage.h"
#include "rtfkeywords.h"
#include "rtftotext.h"

#include <QTextCodec>

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rtf {
namespace {

using Sv = std::string_view;

// Real documents nest a few dozen groups; the state of each costs a few bytes, so the bound
// only stops hostile input from taking memory without end.
constexpr int kMaxDepth = 1000;
// As for DOCX: far above any real text, and well inside what a Qt 5 string can hold.
constexpr int kMaxTextBytes = 1 << 29;
// A font table of more entries than this is hostile; later entries are read as the default.
constexpr size_t kMaxFonts = 4096;
constexpr int kMaxWordLength = 32;

enum class Dest : unsigned char {
    Body, // text to the main output
    FontTable,
    Note,      // a footnote or endnote: after the body
    Footer,    // after the notes
    ListText,  // a list label as the writer rendered it: its tab is a space
    Header,    // in place; ends its own paragraph
    FieldInst, // a field's instruction (Markdown: a link's target)
};

struct State
{
    Dest dest = Dest::Body;
    bool hidden = false;  // \v or \deleted: not shown
    bool inTable = false; // \intbl: paragraphs of a cell are joined by spaces
    short uc = 1;         // bytes of fallback text after each \u
    int codepage = 1252;
    // Read for Markdown only: marks, the paragraph's outline and list level, its indents,
    // whether the group is a link's shown text.
    bool bold = false;
    bool italic = false;
    bool link = false;
    signed char outline = -1;
    signed char listLevel = 0;
    int leftIndent = 0;
    int firstIndent = 0;
};

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader
{
public:
    Reader(const char *data, qint64 size) : m_p(data), m_end(data + size) {}

    // Markdown rather than plain text: headings from outline levels, list items from their
    // labels, tables, bold and italic, links and notes.
    std::optional<QByteArray> runMarkdown(QString *reason)
    {
        QByteArray markdown;
        MarkdownBlocks blocks(
            [&markdown](const char *utf8, int size) { markdown.append(utf8, size); });
        m_blocks = &blocks;
        if (!readAll(reason))
            return std::nullopt;
        endTable();
        blocks.finish();
        if (blocks.failed() || markdown.size() > kMaxTextBytes) {
            *reason = QStringLiteral("the text is too large (over 512 MiB)");
            return std::nullopt;
        }
        trimLineEnds(m_footers);
        if (!m_footers.isEmpty()) {
            trimLineEnds(markdown);
            if (!markdown.isEmpty())
                markdown.append("\n\n");
            markdown.append(markdowntext::paragraphs(m_footers));
        }
        trimLineEnds(markdown);
        if (!markdown.isEmpty())
            markdown.append('\n');
        return markdown;
    }

    std::optional<QByteArray> run(QString *reason)
    {
        if (!readAll(reason))
            return std::nullopt;
        QByteArray text = std::move(m_main);
        for (QByteArray *part : {&m_notes, &m_footers}) {
            trimLineEnds(text);
            trimLineEnds(*part);
            if (!part->isEmpty()) {
                if (!text.isEmpty())
                    text.append('\n');
                text.append(*part);
            }
        }
        trimLineEnds(text);
        return text;
    }

private:
    // The whole document, from its first group.
    bool readAll(QString *reason)
    {
        if (!looks_like_rtf(QByteArray::fromRawData(m_p, int(qMin<qint64>(m_end - m_p, 64))))) {
            *reason = QStringLiteral("not an RTF document");
            return false;
        }
        while (m_p < m_end && *m_p != '{')
            ++m_p;
        m_states.reserve(64);
        if (!parse(reason))
            return false;
        flushBytes();
        return true;
    }

    bool parse(QString *reason)
    {
        while (m_p < m_end) {
            if (m_main.size() + m_notes.size() + m_footers.size() + m_text.size() > kMaxTextBytes ||
                (m_blocks && m_blocks->failed())) {
                *reason = QStringLiteral("the text is too large (over 512 MiB)");
                return false;
            }
            const char c = *m_p;
            if (c == '{') {
                ++m_p;
                m_skipChars = 0;
                if (m_skip > 0) {
                    ++m_skip;
                    continue;
                }
                m_ignorable = false;
                flushBytes();
                if (int(m_states.size()) >= kMaxDepth) {
                    *reason = QStringLiteral("groups nested deeper than %1").arg(kMaxDepth);
                    return false;
                }
                m_states.push_back(m_states.empty() ? State{} : m_states.back());
                continue;
            }
            if (c == '}') {
                ++m_p;
                m_skipChars = 0;
                m_ignorable = false;
                if (m_skip > 0 && --m_skip > 0)
                    continue;
                flushBytes();
                if (!closeGroup())
                    return true; // the document's group is closed: what follows is not read
                continue;
            }
            if (m_states.empty()) {
                // Only before the first group (nothing: the sniff checked it).
                ++m_p;
                continue;
            }
            if (c == '\\') {
                controlWord();
                continue;
            }
            // Line ends in the file are not text; neither is a NUL, which no writer puts in.
            if (c == '\r' || c == '\n' || c == '\0') {
                ++m_p;
                continue;
            }
            if (m_skip > 0 || !shown()) {
                // Pictures and object data are long runs of hex: passed over at once.
                ++m_p;
                while (m_p < m_end && *m_p != '\\' && *m_p != '{' && *m_p != '}')
                    ++m_p;
                continue;
            }
            if (m_skipChars > 0) {
                --m_skipChars;
                ++m_p;
                continue;
            }
            if (c == '\t') {
                ++m_p;
                tab();
                continue;
            }
            // A run of plain text at once.
            const char *from = m_p;
            while (m_p < m_end) {
                const char d = *m_p;
                if (d == '\\' || d == '{' || d == '}' || d == '\r' || d == '\n' || d == '\t' ||
                    d == '\0')
                    break;
                ++m_p;
            }
            textBytes(from, m_p - from);
        }
        if (!m_states.empty() || m_skip > 0) {
            *reason = QStringLiteral("the RTF document ends early (a group is left open)");
            return false;
        }
        return true;
    }

    // False once the document's outermost group is closed.
    bool closeGroup()
    {
        if (m_states.empty())
            return false;
        const State closed = m_states.back();
        m_states.pop_back();
        if (m_states.empty())
            return false;
        State &now = m_states.back();
        if (closed.dest == Dest::FontTable && now.dest != Dest::FontTable)
            now.codepage = fontCodepage(m_defaultFont);
        if (m_blocks) {
            closeMarkdownGroup(closed, now);
            return true;
        }
        // A header, footer or note is a paragraph of its own even without a closing \par.
        if (closed.dest != now.dest && (closed.dest == Dest::Header ||
                                        closed.dest == Dest::Footer || closed.dest == Dest::Note))
            endLineIfOpen(outputFor(closed.dest));
        return true;
    }

    void controlWord()
    {
        ++m_p; // the backslash
        if (m_p >= m_end)
            return;
        const char c = *m_p;
        if (!isLetter(c)) {
            ++m_p;
            controlSymbol(c);
            return;
        }
        const char *word = m_p;
        while (m_p < m_end && isLetter(*m_p))
            ++m_p;
        const Sv name(word, size_t(m_p - word));
        bool hasValue = false;
        bool negative = false;
        qint64 value = 0;
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9') {
            negative = true;
            ++m_p;
        }
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            hasValue = true;
            value = qMin<qint64>(value * 10 + (*m_p - '0'), qint64(1) << 40);
            ++m_p;
        }
        if (negative)
            value = -value;
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        const int param = int(qBound<qint64>(-2147483647, value, 2147483647));

        const bool ignorable = m_ignorable;
        m_ignorable = false;

        // \bin's data is skipped wherever it stands, so that its bytes are never read as
        // markup.
        if (name == "bin") {
            if (hasValue && value > 0)
                m_p += qMin<qint64>(value, m_end - m_p);
            if (m_skipChars > 0)
                --m_skipChars;
            return;
        }
        if (m_skip > 0)
            return;
        // A writer that leaves out the fallback of one \u before the next loses nothing.
        if (m_skipChars > 0 && !(name == "u" && hasValue)) {
            --m_skipChars;
            return;
        }
        m_skipChars = 0;
        if (name.size() > size_t(kMaxWordLength)) {
            if (ignorable)
                m_skip = 1;
            return;
        }
        if (m_blocks && fieldWord(name))
            return;
        const auto &table = keywords();
        const auto found = table.find(name);
        if (found == table.end()) {
            // An unknown destination marked \* is one the reader may pass over.
            if (ignorable)
                m_skip = 1;
            return;
        }
        const Keyword kw = found->second;
        State &s = m_states.back();
        switch (kw.kind) {
        case Kw::Skip:
            m_skip = 1;
            return;
        case Kw::FontTable:
            flushBytes();
            s.dest = Dest::FontTable;
            return;
        case Kw::Note:
            flushBytes();
            if (m_blocks && s.dest != Dest::Note)
                startNote();
            s.dest = Dest::Note;
            s.hidden = false;
            s.inTable = false;
            endLineIfOpen(m_notes);
            return;
        case Kw::Header:
        case Kw::Footer:
            flushBytes();
            m_blockOpen = false;
            s.dest = kw.kind == Kw::Header ? Dest::Header : Dest::Footer;
            s.inTable = false;
            endLineIfOpen(outputFor(s.dest));
            return;
        case Kw::ListText:
            if (s.dest == Dest::Body)
                s.dest = Dest::ListText;
            return;
        case Kw::Walk:
            return;
        default:
            break;
        }
        if (s.dest == Dest::FontTable) {
            fontTableWord(kw.kind, hasValue, param);
            return;
        }
        switch (kw.kind) {
        case Kw::Par:
            paragraphEnd();
            break;
        case Kw::Sect:
            if (m_blocks && usesBlocks()) {
                paragraphEnd();
            } else if (shown()) {
                flushBytes();
                if (s.inTable)
                    cellSpace();
                else
                    endLineIfOpen(out());
            }
            break;
        case Kw::Line:
            if (shown() && m_blocks && usesBlocks()) {
                flushBytes();
                openBlock();
                m_blocks->lineBreak();
            } else if (shown()) {
                flushBytes();
                if (s.inTable)
                    cellSpace();
                else
                    out().append('\n');
            }
            break;
        case Kw::Tab:
            tab();
            break;
        case Kw::Cell:
            if (shown() && m_blocks && usesBlocks()) {
                flushBytes();
                endCell();
            } else if (shown()) {
                flushBytes();
                QByteArray &o = out();
                if (o.endsWith(' '))
                    o.chop(1);
                o.append('\t');
            }
            break;
        case Kw::Row:
            if (shown() && m_blocks && usesBlocks()) {
                flushBytes();
                m_rowOpen = false;
                m_cellOpen = false;
                m_blockOpen = false;
            } else if (shown()) {
                flushBytes();
                QByteArray &o = out();
                if (o.endsWith('\t'))
                    o.chop(1);
                o.append('\n');
            }
            break;
        case Kw::NestCell:
        case Kw::NestRow:
            // A nested table is flattened into its cell, as the DOCX reader does.
            if (shown() && m_blocks) {
                flushBytes();
                out().append(' ');
            } else if (shown()) {
                flushBytes();
                cellSpace();
            }
            break;
        case Kw::Char:
            if (shown()) {
                flushBytes();
                appendUtf8(out(), kw.value);
                m_afterNoteMark = false;
            }
            break;
        case Kw::NoteMark:
            if (shown() && m_blocks) {
                flushBytes();
                // A note's own mark is its definition's label, written by the builder.
                if (s.dest != Dest::Note && usesBlocks()) {
                    openBlock();
                    m_blocks->noteReference(QByteArray::number(++m_noteNumber));
                }
                m_afterNoteMark = s.dest == Dest::Note;
            } else if (shown()) {
                flushBytes();
                if (s.dest != Dest::Note)
                    ++m_noteNumber;
                QByteArray &o = out();
                o.append('[');
                o.append(QByteArray::number(qMax(m_noteNumber, 1)));
                o.append(']');
                m_afterNoteMark = s.dest == Dest::Note;
            }
            break;
        case Kw::U:
            if (hasValue) {
                if (shown())
                    unicode(value);
                m_skipChars = s.uc;
            }
            break;
        case Kw::Uc:
            s.uc = short(qBound(0, param, 16));
            break;
        case Kw::AnsiCpg:
            if (param > 0) {
                m_codepage = param;
                s.codepage = param;
            }
            break;
        case Kw::Ansi:
            m_codepage = s.codepage = 1252;
            break;
        case Kw::Mac:
            m_codepage = s.codepage = 10000;
            break;
        case Kw::Pc:
            m_codepage = s.codepage = 437;
            break;
        case Kw::Pca:
            m_codepage = s.codepage = 850;
            break;
        case Kw::Font:
            s.codepage = fontCodepage(param);
            break;
        case Kw::DefaultFont:
            m_defaultFont = param;
            break;
        case Kw::Plain:
            flushBytes();
            s.hidden = false;
            s.codepage = fontCodepage(m_defaultFont);
            s.bold = s.italic = false;
            break;
        case Kw::Pard:
            s.inTable = false;
            s.outline = -1;
            s.listLevel = 0;
            s.leftIndent = s.firstIndent = 0;
            break;
        case Kw::Bold:
        case Kw::Italic:
            flushBytes();
            (kw.kind == Kw::Bold ? s.bold : s.italic) = !hasValue || param != 0;
            break;
        case Kw::OutlineLevel:
            s.outline = static_cast<signed char>(hasValue && param >= 0 && param < 9 ? param : -1);
            break;
        case Kw::ListLevel:
            s.listLevel = static_cast<signed char>(qBound(0, param, 8));
            break;
        case Kw::LeftIndent:
            s.leftIndent = param;
            break;
        case Kw::FirstIndent:
            s.firstIndent = param;
            break;
        case Kw::InTable:
            s.inTable = true;
            break;
        case Kw::Itap:
            s.inTable = param > 0;
            break;
        case Kw::Hidden:
        case Kw::Deleted:
            s.hidden = !hasValue || param != 0;
            break;
        default:
            break;
        }
    }

    void fontTableWord(Kw kind, bool hasValue, int param)
    {
        switch (kind) {
        case Kw::Font:
            m_fontEntry = param;
            break;
        case Kw::FontCharset:
            if (hasValue)
                setFontCodepage(codepageOfCharset(param));
            break;
        case Kw::FontCpg:
            if (hasValue && param > 0)
                setFontCodepage(param);
            break;
        default:
            break;
        }
    }

    void setFontCodepage(int codepage)
    {
        if (m_fonts.size() >= kMaxFonts && m_fonts.find(m_fontEntry) == m_fonts.end())
            return;
        m_fonts[m_fontEntry] = codepage;
    }

    int fontCodepage(int font) const
    {
        const auto found = m_fonts.find(font);
        if (found == m_fonts.end() || found->second == 0)
            return m_codepage;
        return found->second;
    }

    void controlSymbol(char c)
    {
        if (c == '*') {
            m_ignorable = true;
            return;
        }
        if (c == '\'') {
            int byte = -1;
            if (m_end - m_p >= 2) {
                const int hi = hexValue(m_p[0]);
                const int lo = hexValue(m_p[1]);
                if (hi >= 0 && lo >= 0) {
                    byte = hi * 16 + lo;
                    m_p += 2;
                }
            }
            if (m_skip > 0 || byte <= 0)
                return;
            if (m_skipChars > 0) {
                --m_skipChars;
                return;
            }
            if (shown()) {
                const char b = char(byte);
                textBytes(&b, 1);
            }
            return;
        }
        if (m_skip > 0)
            return;
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        if (!shown())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textBytes(&c, 1);
            break;
        case '~':
            flushBytes();
            appendUtf8(out(), 0xA0);
            break;
        case '_':
            flushBytes();
            out().append('-');
            break;
        case '\r':
        case '\n':
            paragraphEnd();
            break;
        case '\t':
            tab();
            break;
        default:
            break; // \- (optional hyphen), \: and the like show nothing
        }
    }

    bool shown() const
    {
        const State &s = m_states.back();
        return !s.hidden && s.dest != Dest::FontTable;
    }

    QByteArray &outputFor(Dest dest)
    {
        if (m_blocks) {
            switch (dest) {
            case Dest::Footer:
                return m_footers;
            case Dest::ListText:
                return m_label;
            case Dest::FieldInst:
                return m_fieldInst;
            default:
                return m_text;
            }
        }
        switch (dest) {
        case Dest::Note:
            return m_notes;
        case Dest::Footer:
            return m_footers;
        default:
            return m_main;
        }
    }
    QByteArray &out() { return outputFor(m_states.back().dest); }

    static void endLineIfOpen(QByteArray &o)
    {
        if (!o.isEmpty() && !o.endsWith('\n'))
            o.append('\n');
    }

    static void trimLineEnds(QByteArray &o)
    {
        int n = o.size();
        while (n > 0 && o.at(n - 1) == '\n')
            --n;
        o.truncate(n);
    }

    // A break inside a table cell: the cell stays on its row's line.
    void cellSpace()
    {
        QByteArray &o = out();
        if (!o.isEmpty() && !o.endsWith('\t') && !o.endsWith('\n') && !o.endsWith(' '))
            o.append(' ');
    }

    void paragraphEnd()
    {
        if (!shown())
            return;
        flushBytes();
        if (m_blocks && usesBlocks()) {
            if (!m_text.isEmpty())
                flushText(true);
            m_blockOpen = false;
            m_label.clear();
            m_afterNoteMark = false;
            return;
        }
        if (m_states.back().inTable)
            cellSpace();
        else
            out().append('\n');
        m_afterNoteMark = false;
    }

    void tab()
    {
        if (!shown())
            return;
        flushBytes();
        const State &s = m_states.back();
        if (m_blocks) {
            markdownTab(s);
            return;
        }
        // A list label's tab and the one after a note's mark stand for a space, as do tabs
        // inside a table's cell.
        if (s.inTable || s.dest == Dest::ListText || m_afterNoteMark)
            out().append(' ');
        else
            out().append('\t');
        m_afterNoteMark = false;
    }

    void textBytes(const char *data, qint64 size)
    {
        m_afterNoteMark = false;
        const int codepage = m_states.back().codepage;
        if (m_pending.isEmpty()) {
            // ASCII is the same in every code page the reader uses, UTF-8 included.
            qint64 ascii = 0;
            while (ascii < size && uchar(data[ascii]) < 0x80)
                ++ascii;
            out().append(data, int(ascii));
            data += ascii;
            size -= ascii;
            if (size == 0)
                return;
        } else if (codepage != m_pendingCodepage) {
            flushBytes();
        }
        m_pendingCodepage = codepage;
        m_pending.append(data, int(size));
    }

    // Bytes of one code page are decoded together, so that a double-byte character split
    // over two \'hh escapes is read whole.
    void flushBytes()
    {
        if (m_pending.isEmpty()) {
            if (m_blocks && !m_text.isEmpty())
                flushText(false);
            return;
        }
        QByteArray &o = out();
        if (m_pendingCodepage == 42) {
            // The Symbol font's bullet is the one character of it that lists use.
            for (char b : qAsConst(m_pending))
                appendUtf8(o, uchar(b) == 0xB7 ? 0x2022 : uchar(b) < 0x80 ? uchar(b) : 0xFFFD);
        } else {
            QTextCodec *codec = codec_(m_pendingCodepage);
            if (!codec)
                codec = codec_(1252);
            o.append(codec ? codec->toUnicode(m_pending).toUtf8()
                           : QString::fromLatin1(m_pending).toUtf8());
        }
        m_pending.clear();
        if (m_blocks && !m_text.isEmpty())
            flushText(false);
    }

    // --- Markdown ----------------------------------------------------------------------
    // Text reaches the builder a run at a time (m_text, with the marks of the group it was
    // read in); a paragraph's block is chosen when its first text arrives, by then its
    // properties are all read.

    // A label written as text before a tab, under a hanging indent, is this long at most.
    static constexpr int kMaxLabel = 12;

    // Text that flows into blocks: the body, a note, a header.
    bool usesBlocks() const
    {
        const Dest d = m_states.back().dest;
        return d == Dest::Body || d == Dest::Note || d == Dest::Header;
    }

    void flushText(bool force)
    {
        const State &s = m_states.back();
        // The start of a paragraph under a hanging indent may be its label: held until
        // its tab shows it is one, or until it is plainly text.
        if (!force && !m_blockOpen && m_label.isEmpty() && !s.inTable && s.firstIndent < 0 &&
            m_text.size() <= kMaxLabel && !m_text.contains(' '))
            return;
        openBlock();
        m_blocks->setMarks(!m_heading && s.bold, !m_heading && s.italic);
        if (m_linkPending) {
            m_blocks->startLink(m_linkTarget);
            m_linkPending = false;
            m_linkOpen = true;
        }
        m_blocks->text(m_text);
        m_text.clear();
    }

    void markdownTab(const State &s)
    {
        if (s.dest == Dest::ListText)
            return; // the end of a label
        if (m_afterNoteMark) {
            m_afterNoteMark = false;
            out().append(' ');
            return;
        }
        if (usesBlocks() && !m_blockOpen && m_label.isEmpty() && !s.inTable && s.firstIndent < 0 &&
            !m_text.isEmpty() && m_text.size() <= kMaxLabel) {
            m_label = std::exchange(m_text, QByteArray());
            m_labelByIndent = true;
            return;
        }
        out().append(s.dest == Dest::Footer ? '\t' : ' ');
    }

    void openBlock()
    {
        if (m_blockOpen)
            return;
        m_blockOpen = true;
        const State &s = m_states.back();
        m_heading = false;
        if (s.inTable) {
            openRow();
            if (!m_cellOpen) {
                m_blocks->startCell();
                m_cellOpen = true;
            } else {
                m_blocks->paragraph(); // a further paragraph of the cell: a line of its own
            }
            m_label.clear();
            return;
        }
        endTable();
        const QByteArray label = std::exchange(m_label, QByteArray()).trimmed();
        if (!label.isEmpty()) {
            listItem(label, m_labelByIndent ? indentDepth(s.leftIndent) : s.listLevel);
            m_labelByIndent = false;
            return;
        }
        m_labelByIndent = false;
        m_indents.clear();
        if (s.outline >= 0) {
            m_blocks->heading(s.outline + 1);
            m_heading = true;
            return;
        }
        m_blocks->paragraph();
    }

    // The depth of an item by its left indent among the items above it.
    int indentDepth(int indent)
    {
        size_t depth = 0;
        while (depth < m_indents.size() && m_indents[depth] < indent)
            ++depth;
        m_indents.resize(depth);
        m_indents.push_back(indent);
        return int(depth);
    }

    void listItem(const QByteArray &label, int depth)
    {
        // One character that is no letter or digit is a bullet.
        const QString text = QString::fromUtf8(label);
        if (text.size() <= 2 && text.toUcs4().size() == 1 && !text.at(0).isLetterOrNumber()) {
            m_blocks->bulletItem(depth);
            return;
        }
        int digits = 0;
        while (digits < label.size() && digits < 9 && label.at(digits) >= '0' &&
               label.at(digits) <= '9')
            ++digits;
        if (digits > 0 && digits + 1 == label.size() &&
            (label.at(digits) == '.' || label.at(digits) == ')')) {
            m_blocks->numberedItem(depth, label.left(digits).toInt());
            return;
        }
        m_blocks->labelledItem(depth, label);
    }

    // The table and the row a cell goes into, started when they are not yet.
    void openRow()
    {
        if (!m_tableOpen) {
            m_blocks->startTable();
            m_tableOpen = true;
        }
        if (!m_rowOpen) {
            m_blocks->startRow();
            m_rowOpen = true;
        }
    }

    void endCell()
    {
        if (!m_cellOpen) {
            // A cell without text still takes its place in the row.
            openRow();
            m_blocks->startCell();
        }
        m_cellOpen = false;
        m_blockOpen = false;
    }

    void endTable()
    {
        if (!m_tableOpen)
            return;
        m_blocks->endTable();
        m_tableOpen = m_rowOpen = m_cellOpen = false;
        m_blockOpen = false;
    }

    // A note's definition is read where its reference stands; what the body had in hand
    // waits until it ends.
    struct Held
    {
        bool blockOpen = false;
        bool tableOpen = false;
        bool rowOpen = false;
        bool cellOpen = false;
        bool heading = false;
        QByteArray label;
        std::vector<int> indents;
    };

    void startNote()
    {
        m_beforeNote = Held{m_blockOpen,         m_tableOpen, m_rowOpen,
                            m_cellOpen,          m_heading,   std::exchange(m_label, QByteArray()),
                            std::move(m_indents)};
        m_indents.clear();
        m_blockOpen = m_tableOpen = m_rowOpen = m_cellOpen = m_heading = false;
        m_blocks->startNote(QByteArray::number(qMax(m_noteNumber, 1)));
    }

    void closeMarkdownGroup(const State &closed, const State &now)
    {
        if (closed.link && !now.link) {
            if (m_linkOpen)
                m_blocks->endLink();
            m_linkOpen = m_linkPending = false;
            m_linkTarget.clear();
        }
        if (closed.dest == now.dest)
            return;
        if (closed.dest == Dest::Note) {
            endTable();
            m_blocks->endNote();
            Held held = std::move(m_beforeNote);
            m_blockOpen = held.blockOpen;
            m_tableOpen = held.tableOpen;
            m_rowOpen = held.rowOpen;
            m_cellOpen = held.cellOpen;
            m_heading = held.heading;
            m_label = std::move(held.label);
            m_indents = std::move(held.indents);
        } else if (closed.dest == Dest::FieldInst) {
            m_linkTarget = linkTarget(m_fieldInst);
            m_fieldInst.clear();
        } else if (closed.dest == Dest::Header) {
            m_blockOpen = false;
        } else if (closed.dest == Dest::Footer) {
            endLineIfOpen(m_footers);
        }
    }

    // A field's instruction and result: a HYPERLINK's result is its link's text.
    bool fieldWord(Sv name)
    {
        State &s = m_states.back();
        if (name == "fldinst") {
            flushBytes();
            s.dest = Dest::FieldInst;
            m_fieldInst.clear();
            return true;
        }
        if (name == "fldrslt") {
            flushBytes();
            if (!m_linkTarget.isEmpty() && usesBlocks()) {
                s.link = true;
                m_linkPending = true;
            }
            return true;
        }
        return false;
    }

    static QByteArray linkTarget(const QByteArray &instruction)
    {
        const QByteArray inst = instruction.trimmed();
        if (!inst.startsWith("HYPERLINK"))
            return QByteArray();
        const int open = inst.indexOf('"');
        const int close = open >= 0 ? inst.indexOf('"', open + 1) : -1;
        const QByteArray target = close > open ? inst.mid(open + 1, close - open - 1)
                                               : inst.mid(9).trimmed().split(' ').value(0);
        return MarkdownBlocks::isUrl(target) ? target : QByteArray();
    }

    QTextCodec *codec_(int codepage)
    {
        const auto found = m_codecs.find(codepage);
        if (found != m_codecs.end())
            return found->second;
        QTextCodec *codec = codecFor(codepage);
        m_codecs.emplace(codepage, codec);
        return codec;
    }

    void unicode(qint64 value)
    {
        flushBytes();
        m_afterNoteMark = false;
        if (value < -32768 || value > 0xFFFF)
            return;
        char32_t unit = char32_t(value < 0 ? value + 0x10000 : value);
        QByteArray &o = out();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_highSurrogate)
                appendUtf8(o, 0xFFFD);
            m_highSurrogate = unit;
            m_highAt = &o;
            m_highSize = o.size();
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A pair is only joined when nothing came between its halves.
            if (m_highSurrogate && m_highAt == &o && m_highSize == o.size())
                appendUtf8(o, 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            else
                appendUtf8(o, 0xFFFD);
            m_highSurrogate = 0;
            return;
        }
        if (m_highSurrogate && m_highAt == &o && m_highSize == o.size())
            appendUtf8(o, 0xFFFD);
        m_highSurrogate = 0;
        if (unit == 0)
            return;
        appendUtf8(o, unit);
    }

    const char *m_p;
    const char *m_end;
    std::vector<State> m_states;
    int m_skip = 0;      // > 0: inside a skipped destination, this many groups deep
    int m_skipChars = 0; // fallback characters still to skip after \u
    bool m_ignorable = false;
    bool m_afterNoteMark = false;
    int m_codepage = 1252;
    int m_defaultFont = 0;
    int m_fontEntry = 0;
    int m_noteNumber = 0;
    std::unordered_map<int, int> m_fonts; // font number to code page
    std::unordered_map<int, QTextCodec *> m_codecs;
    QByteArray m_pending;
    int m_pendingCodepage = 1252;
    char32_t m_highSurrogate = 0;
    const QByteArray *m_highAt = nullptr;
    int m_highSize = 0;
    QByteArray m_main;
    QByteArray m_notes;
    QByteArray m_footers;
    // Markdown only.
    MarkdownBlocks *m_blocks = nullptr;
    QByteArray m_text;
    QByteArray m_label;
    QByteArray m_fieldInst;
    QByteArray m_linkTarget;
    std::vector<int> m_indents;
    Held m_beforeNote;
    bool m_blockOpen = false;
    bool m_labelByIndent = false;
    bool m_heading = false;
    bool m_tableOpen = false;
    bool m_rowOpen = false;
    bool m_cellOpen = false;
    bool m_linkPending = false;
    bool m_linkOpen = false;
};

} // namespace

std::optional<QByteArray> readText(const char *data, qint64 size, QString *reason)
{
    return Reader(data, size).run(reason);
}

std::optional<QByteArray> readMarkdown(const char *data, qint64 size, QString *reason)
{
    return Reader(data, size).runMarkdown(reason);
}

} // namespace rtf
