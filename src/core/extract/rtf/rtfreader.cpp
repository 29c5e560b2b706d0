// The RTF reader: one pass over the bytes with an explicit stack of group states (never
// recursion, so hostile nesting cannot overflow the call stack). Destinations that hold no
// text are skipped by counting braces only, so nesting inside them costs nothing. Bytes
// above ASCII go through the code page of the current font (or the document's), Unicode
// escapes are written as they are, and the text is built as UTF-8 from the start.
#include "rtfreader.h"

#include "markdownblocks.h"
#include "rtfcodepage.h"
#include "rtfstate.h"
#include "rtftotext.h"

#include <QTextCodec>

#include <utility>

namespace rtf {
namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for anything but a hex digit, which lets controlSymbol leave a malformed escape's bytes
// unread.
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

} // namespace

// Each part loses its trailing line ends before the next is joined with a single one, so body
// "A\n" and notes "[1] n\n" give "A\n[1] n".
std::optional<QByteArray> Reader::run(QString *reason)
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

// Shared by run and runMarkdown, which differ in where the text goes. The sniff sees at most 64
// bytes, through a view that copies nothing.
bool Reader::readAll(QString *reason)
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

bool Reader::parse(QString *reason)
{
    while (m_p < m_end) {
        // Tested once per token, so the total may pass the bound by what one token adds.
        if (m_main.size() + m_notes.size() + m_footers.size() + m_text.size() > kMaxTextBytes ||
            (m_blocks && m_blocks->failed())) {
            *reason = QStringLiteral("the text is too large (over 512 MiB)");
            return false;
        }
        const char c = *m_p;
        if (c == '{') {
            ++m_p;
            m_skipChars = 0;
            // Inside a skipped destination a brace only changes the count and no state is pushed,
            // so kMaxDepth does not apply there.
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
            // The new group starts with a copy of its parent's state; what it changes is forgotten
            // when it closes.
            m_states.push_back(m_states.empty() ? State{} : m_states.back());
            continue;
        }
        if (c == '}') {
            ++m_p;
            m_skipChars = 0;
            m_ignorable = false;
            // In {\*\foo a{b}c} with \foo unknown, m_skip goes 1, 2, 1, 0. The brace that brings
            // it to 0 belongs to the group whose state is on the stack, so it falls through to
            // closeGroup.
            if (m_skip > 0 && --m_skip > 0)
                continue;
            // Must come before the pop: the output and the marks of the waiting text are those of
            // the group being closed.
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
        // Backslashes are read in skipped groups too. Otherwise \{ and \} would be counted as
        // braces, and the data of \bin would be taken for markup.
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
        // The first byte has passed all the tests above, so a run holds at least one byte and the
        // outer loop moves on.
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

// Returning false is how parse learns of the normal end of the document. In Markdown the work of
// ending links, notes and fields is handed to closeMarkdownGroup, which compares the two states.
bool Reader::closeGroup()
{
    if (m_states.empty())
        return false;
    const State closed = m_states.back();
    m_states.pop_back();
    if (m_states.empty())
        return false;
    State &now = m_states.back();
    // The enclosing group took its code page before the fonts were known. With m_defaultFont 0 and
    // m_fonts[0] now 1251, its code page changes here from 1252 to 1251.
    if (closed.dest == Dest::FontTable && now.dest != Dest::FontTable)
        now.codepage = fontCodepage(m_defaultFont);
    if (m_blocks) {
        closeMarkdownGroup(closed, now);
        return true;
    }
    // A header, footer or note is a paragraph of its own even without a closing \par.
    if (closed.dest != now.dest &&
        (closed.dest == Dest::Header || closed.dest == Dest::Footer || closed.dest == Dest::Note))
        endLineIfOpen(outputFor(closed.dest));
    return true;
}

void Reader::controlWord()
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
    // A minus sign belongs to the word only when a digit follows; otherwise it is left to be read
    // as text.
    if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9') {
        negative = true;
        ++m_p;
    }
    while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
        hasValue = true;
        // Capped at every digit, so that a number of any length cannot overflow the multiplication
        // by ten.
        value = qMin<qint64>(value * 10 + (*m_p - '0'), qint64(1) << 40);
        ++m_p;
    }
    if (negative)
        value = -value;
    // One space ends the word and is not text; a second one is.
    if (m_p < m_end && *m_p == ' ')
        ++m_p;
    const int param = int(qBound<qint64>(-2147483647, value, 2147483647));

    // The mark \* applies to the next control word only, so it is taken and cleared here whatever
    // that word turns out to be.
    const bool ignorable = m_ignorable;
    m_ignorable = false;

    // \bin's data is skipped wherever it stands, so that its bytes are never read as
    // markup.
    if (name == "bin") {
        // Limited to the bytes that are left, so m_p cannot pass m_end.
        if (hasValue && value > 0)
            m_p += qMin<qint64>(value, m_end - m_p);
        // The word and its data together count as one fallback character.
        if (m_skipChars > 0)
            --m_skipChars;
        return;
    }
    if (m_skip > 0)
        return;
    // A writer that leaves out the fallback of one \u before the next loses nothing.
    if (m_skipChars > 0 && !(name == "u" && hasValue)) {
        // Any other word standing in the fallback text counts as one character and is not acted
        // on.
        --m_skipChars;
        return;
    }
    m_skipChars = 0;
    // Too long for the lookup, and treated like an unknown word.
    if (name.size() > size_t(kMaxWordLength)) {
        if (ignorable)
            m_skip = 1;
        return;
    }
    // Markdown needs field instructions for link targets, so these words are caught before the
    // table, and before a \* could cause their group to be skipped. Plain text leaves them to the
    // table.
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
    // Words that choose a destination are settled first and return. The second switch is reached
    // by the others, and only outside the font table.
    switch (kw.kind) {
    case Kw::Skip:
        // Skips from here to the brace that closes the current group.
        m_skip = 1;
        return;
    case Kw::FontTable:
        flushBytes();
        s.dest = Dest::FontTable;
        return;
    case Kw::Note:
        flushBytes();
        // m_beforeNote has room for one interrupted body, so a note word inside a note must not
        // start another and overwrite it.
        if (m_blocks && s.dest != Dest::Note)
            startNote();
        // The group inherited the state at its reference. Clearing hidden and inTable keeps the
        // note visible and lets its paragraphs end lines, even when the reference stands in hidden
        // text or a table cell.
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
        // In plain text a header is written into the body where it stands, so an unfinished line
        // is ended first.
        endLineIfOpen(outputFor(s.dest));
        return;
    case Kw::ListText:
        // In a note, header or footer the label keeps that destination; as ListText it would go to
        // the body's output, or in Markdown to m_label.
        if (s.dest == Dest::Body)
            s.dest = Dest::ListText;
        return;
    case Kw::Walk:
        return;
    default:
        break;
    }
    // Here \f names the entry being defined instead of choosing a font, and words with no meaning
    // for a font entry must not touch the state.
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
            // Opened first, so that a break at the very start of a paragraph has a block to stand
            // in.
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
            // A paragraph end inside the cell may have left a joining space: "a b " becomes "a b"
            // and a tab.
            if (o.endsWith(' '))
                o.chop(1);
            o.append('\t');
        }
        break;
    case Kw::Row:
        if (shown() && m_blocks && usesBlocks()) {
            // The table stays open, so the next cell starts a new row in the same table.
            flushBytes();
            m_rowOpen = false;
            m_cellOpen = false;
            m_blockOpen = false;
        } else if (shown()) {
            flushBytes();
            QByteArray &o = out();
            // The last cell's tab gives way to the line end. Only one is removed, so an empty last
            // cell still shows as a tab.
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
            // Only a reference raises the number. The mark inside the note repeats it, so both
            // read [1] for the first note; qMax covers a note with no reference before it.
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
            // m_codepage serves fonts that name no code page of their own; s.codepage serves the
            // text that follows in this group. Both have to change.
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
        // No flush is needed: waiting bytes remember their own code page, and textBytes decodes
        // them when it sees a different one.
        s.codepage = fontCodepage(param);
        break;
    case Kw::DefaultFont:
        // Only noted here; it takes effect when the font table closes and at each \plain.
        m_defaultFont = param;
        break;
    case Kw::Plain:
        flushBytes();
        s.hidden = false;
        s.codepage = fontCodepage(m_defaultFont);
        s.bold = s.italic = false;
        break;
    case Kw::Pard:
        // Resets paragraph properties only. Marks, font and hidden text are left to \plain.
        s.inTable = false;
        s.outline = -1;
        s.listLevel = 0;
        s.leftIndent = s.firstIndent = 0;
        break;
    case Kw::Bold:
    case Kw::Italic:
        // Text already read must reach the builder with the old marks. The word alone or with a
        // nonzero number turns the mark on, and 0 turns it off.
        flushBytes();
        (kw.kind == Kw::Bold ? s.bold : s.italic) = !hasValue || param != 0;
        break;
    case Kw::OutlineLevel:
        // Levels 0 to 8 become headings 1 to 9 in openBlock; anything else, or no number, means
        // body text.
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

// The entry number comes first and is kept in m_fontEntry; the charset and code page words after
// it apply to that entry, and the later of them wins.
void Reader::fontTableWord(Kw kind, bool hasValue, int param)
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

void Reader::setFontCodepage(int codepage)
{
    // A full table takes no new entries, but those it has can still be changed.
    if (m_fonts.size() >= kMaxFonts && m_fonts.find(m_fontEntry) == m_fonts.end())
        return;
    m_fonts[m_fontEntry] = codepage;
}

int Reader::fontCodepage(int font) const
{
    const auto found = m_fonts.find(font);
    // An entry holding 0 counts as having no code page, like a font that is not in the table.
    if (found == m_fonts.end() || found->second == 0)
        return m_codepage;
    return found->second;
}

// Called with m_p already past the symbol.
void Reader::controlSymbol(char c)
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
            // The digits are consumed only when both are valid: \'41 gives 4 * 16 + 1 = 65, the
            // letter A.
            if (hi >= 0 && lo >= 0) {
                byte = hi * 16 + lo;
                m_p += 2;
            }
        }
        if (m_skip > 0 || byte <= 0)
            return;
        // The whole escape counts as one fallback character, though it takes four bytes in the
        // file.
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
        // Waiting bytes come earlier in the text, so they are decoded before anything is written
        // straight to the output.
        flushBytes();
        appendUtf8(out(), 0xA0);
        break;
    case '_':
        flushBytes();
        out().append('-');
        break;
    case '\r':
    case '\n':
        // A backslash before a line end means the same as \par. After CR the LF of a pair is
        // dropped by parse, so it does not end a second paragraph.
        paragraphEnd();
        break;
    case '\t':
        tab();
        break;
    default:
        break; // \- (optional hyphen), \: and the like show nothing
    }
}

// Looks at the innermost group, so one must be open.
bool Reader::shown() const
{
    const State &s = m_states.back();
    return !s.hidden && s.dest != Dest::FontTable;
}

QByteArray &Reader::outputFor(Dest dest)
{
    // In Markdown the body, notes and headers share m_text, since the builder has been told which
    // of them it is in.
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

void Reader::endLineIfOpen(QByteArray &o)
{
    if (!o.isEmpty() && !o.endsWith('\n'))
        o.append('\n');
}

void Reader::trimLineEnds(QByteArray &o)
{
    int n = o.size();
    while (n > 0 && o.at(n - 1) == '\n')
        --n;
    o.truncate(n);
}

void Reader::cellSpace()
{
    QByteArray &o = out();
    if (!o.isEmpty() && !o.endsWith('\t') && !o.endsWith('\n') && !o.endsWith(' '))
        o.append(' ');
}

void Reader::paragraphEnd()
{
    if (!shown())
        return;
    flushBytes();
    if (m_blocks && usesBlocks()) {
        // Text still here was held back as a possible label. No tab came, so it is written as
        // ordinary text; a label with no text after it is dropped below.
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

void Reader::tab()
{
    if (!shown())
        return;
    // Decodes first, so that markdownTab sees the complete text when it decides whether this tab
    // ends a label.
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

void Reader::textBytes(const char *data, qint64 size)
{
    m_afterNoteMark = false;
    const int codepage = m_states.back().codepage;
    // The shortcut is open only while nothing waits, because a waiting byte may be the first half
    // of a character whose second half is ASCII. In code page 932 the bytes 0x83 0x41 are one
    // character.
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

// To be called before the destination or marks change and before writing directly to the output;
// otherwise text lands in the wrong place or out of order.
void Reader::flushBytes()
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
        // An unknown code page falls back to 1252, and failing that to Latin-1, so the bytes still
        // yield text.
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

QTextCodec *Reader::codec_(int codepage)
{
    const auto found = m_codecs.find(codepage);
    if (found != m_codecs.end())
        return found->second;
    QTextCodec *codec = codecFor(codepage);
    // A null result is stored as well, so an unknown code page is looked up once.
    m_codecs.emplace(codepage, codec);
    return codec;
}

void Reader::unicode(qint64 value)
{
    flushBytes();
    m_afterNoteMark = false;
    if (value < -32768 || value > 0xFFFF)
        return;
    // Values above 32767 are written as negative numbers: -3913 stands for 65536 - 3913 = 61623,
    // or 0xF0B7.
    char32_t unit = char32_t(value < 0 ? value + 0x10000 : value);
    QByteArray &o = out();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Two first halves in a row: the earlier one can no longer be completed.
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
    // An ordinary character after a lone first half: the half is replaced before the character is
    // written.
    if (m_highSurrogate && m_highAt == &o && m_highSize == o.size())
        appendUtf8(o, 0xFFFD);
    m_highSurrogate = 0;
    if (unit == 0)
        return;
    appendUtf8(o, unit);
}

// A Reader moves through its input once and keeps only pointers to it, so each call makes its own
// and data must stay valid until it returns.
std::optional<QByteArray> readText(const char *data, qint64 size, QString *reason)
{
    return Reader(data, size).run(reason);
}

std::optional<QByteArray> readMarkdown(const char *data, qint64 size, QString *reason)
{
    return Reader(data, size).runMarkdown(reason);
}

} // namespace rtf
