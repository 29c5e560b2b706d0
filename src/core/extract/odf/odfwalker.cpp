// The elements of an OpenDocument file's XML as the walker meets them: paragraphs,
// lists, tables, notes, frames, slides and sheets.
#include "odfwalker.h"

#include <algorithm>

using namespace std::string_view_literals;

namespace odf {

// Routes character data by the innermost open element: a note citation collects it in m_citation,
// an element pushed as textual passes it to emitText, and elsewhere it is dropped. White space
// between the tags of lists, rows or cells therefore never becomes text.
void Walker::text(XmlReader &xml, const char *s, int size)
{
    if (m_open.empty())
        return;
    if (m_open.back().kind == El::NoteCitation) {
        // The length is tested before the append, so the citation can grow to at most 255 + 256 =
        // 511 bytes.
        if (m_citation.size() < 256)
            m_citation.append(s, qMin(size, 256));
        return;
    }
    if (m_open.back().textual)
        emitText(xml, s, size);
}

// Opens a list and works out which counters it numbers with. Lists nested in one another share the
// counters of the outermost one, found through ListCtx::top, an index into m_lists; the counters
// member of a nested entry is not the one labels are made from.
void Walker::listStart(const char **a)
{
    ListCtx list;
    const Sv style = attribute(a, "style-name"sv);
    // The test is on the direct parent, so a list in a table cell or text box inside a list item
    // starts afresh as an outermost list, although m_lists is not empty.
    if (parent() == El::ListItem && !m_lists.empty()) {
        const ListCtx &outer = m_lists.back();
        list.top = outer.top;
        // An eleventh nested list stays at level 10, because levels index arrays of kLevels
        // entries.
        list.level = qMin(outer.level + 1, kLevels);
        list.style = style.empty() ? outer.style : bytes(style);
    } else {
        // This is the index the entry gets from the push_back below, so an outermost list names
        // itself as its top. listEnd relies on that to recognise it.
        list.top = m_lists.size();
        list.style = bytes(style);
        list.id = bytes(ooxml::utf8Prefix(attribute(a, "id"sv), 256));
        // A continue-list that names a known list wins. Otherwise continue-numbering takes up the
        // last finished list of the same style; if there was none, value() returns default
        // counters and numbering starts afresh.
        const QByteArray continues = bytes(attribute(a, "continue-list"sv));
        if (!continues.isEmpty() && m_listsById.contains(continues))
            list.counters = m_listsById.value(continues);
        else if (attribute(a, "continue-numbering"sv) == "true"sv)
            list.counters = m_lastOfStyle.value(list.style);
    }
    m_lists.push_back(list);
    push(El::List);
}

// Closes a list and, for an outermost one, keeps its final counters by style and by id, so that
// listStart can continue them later.
void Walker::listEnd()
{
    const ListCtx list = m_lists.back();
    m_lists.pop_back();
    // After the pop, m_lists.size() is the index this list had. An outer list at 0 has top 0 and
    // passes; a list nested in it sat at 1 with top 0, so it returns without saving anything.
    if (list.top != m_lists.size())
        return;
    // Once the table is full, new styles are ignored, but a style already in it is still updated;
    // otherwise a later list would continue from an outdated number.
    if (m_lastOfStyle.size() < kMaxNamed || m_lastOfStyle.contains(list.style))
        m_lastOfStyle.insert(list.style, list.counters);
    if (!list.id.isEmpty() && (m_listsById.size() < kMaxNamed || m_listsById.contains(list.id)))
        m_listsById.insert(list.id, list.counters);
}

// Starts a paragraph or heading: makes its label, opens the matching Markdown block, charges the
// label against the text limit and only then pushes the Para. The Markdown block must be open
// before any text is forwarded to it.
void Walker::paragraphStart(XmlReader &xml, const Name &name, const char **a)
{
    if (m_sinks.empty()) {
        xml.skipCurrentElement();
        return;
    }
    // Only blocks directly in a text document's body count for master pages. One open sink rules
    // out cells, notes and boxes; m_bodies rules out header and footer paragraphs, which also have
    // a single sink but are read before the body.
    if (m_mode == Mode::Text && m_sinks.size() == 1 && m_bodies > 0)
        markMaster(a);
    Para p;
    p.flat = m_sinks.back().flat;
    p.after.flat = p.flat;
    // The number of open sinks identifies the sink this paragraph writes to. A text box compares
    // it with m_sinks.size() to tell whether this paragraph is its anchor.
    p.sinks = m_sinks.size();
    p.markdown = m_md && m_sinks.back().markdown;
    // Only the first paragraph of an item takes the label. A list header's item is created as
    // already labelled, so its paragraphs get none. A heading that comes first in an item is
    // labelled as the item, not from the outline.
    if (parent() == El::ListItem && !m_items.empty() && !m_items.back().labelled &&
        !m_lists.empty()) {
        Item &item = m_items.back();
        item.labelled = true;
        ListCtx &list = m_lists.back();
        p.text =
            label(listStyle(list.style), m_lists[list.top].counters, list.level, item.startValue);
        if (p.markdown)
            mdItem(listStyle(list.style), m_lists[list.top].counters, list.level, p.text);
    } else if (name.local == "h"sv && parent() != El::ListItem &&
               attribute(a, "is-list-header"sv) != "true"sv) {
        // -1 means that no restart is asked for, so a real start value is kept at 0 or above. With
        // restart-numbering and no start-value, the start is 1.
        const int start = attribute(a, "restart-numbering"sv) == "true"sv
                              ? qMax(0, toInt(attribute(a, "start-value"sv), 1))
                              : -1;
        const int level = toInt(attribute(a, "outline-level"sv), 1);
        p.text = label(listStyle(kOutlineStyle), m_outline, level, start);
        if (p.markdown) {
            md()->heading(level);
            // A chapter number stays, as text before the heading's own.
            const QByteArray number = p.text.simplified();
            if (!number.isEmpty())
                md()->text(number + ' ');
        }
    } else if (p.markdown) {
        Sink &sink = m_sinks.back();
        // The paragraphs of a slide's title make one heading: the first opens it and later ones
        // add a space, so "Annual" and "Report" become the heading "Annual Report".
        if (sink.title) {
            if (sink.titleStarted) {
                md()->text(" ", 1);
            } else {
                md()->heading(1);
                sink.titleStarted = true;
            }
        } else if (parent() == El::ListItem && !m_lists.empty())
            md()->itemParagraph(m_lists.back().level - 1);
        else
            md()->paragraph();
    }
    // In a cell's text a tab would read as a column separator, and a label's followedBy is a tab
    // by default.
    if (p.flat)
        p.text.replace('\t', ' ');
    if (!charge(xml, p.text.size()))
        return;
    // Marks where the label ends and the paragraph's own text begins, so that paragraphEnd can
    // judge the text without the label.
    p.labelEnd = p.text.size();
    m_paras.push_back(std::move(p));
    push(El::Paragraph, true);
}

// Hands the finished paragraph to its sink: first its line, then the text boxes anchored in it,
// which were held back in p.after so that they could not split the line.
void Walker::paragraphEnd(XmlReader &xml)
{
    Para p = std::move(m_paras.back());
    m_paras.pop_back();
    Sink &to = m_sinks.back();
    // The blank test leaves the label out, so a slide's paragraph that holds only a bullet or
    // number is dropped as empty.
    const Sv own(p.text.constData() + p.labelEnd, size_t(p.text.size() - p.labelEnd));
    if (!(to.dropEmpty && isBlank(own)))
        addLine(xml, to, Sv(p.text.constData(), size_t(p.text.size())));
    addBlock(xml, to, p.after);
    if (p.markdown && p.after.has)
        mdLines(p.after.text);
}

// Opens a table, either as a sheet, which is a table directly in a spreadsheet's body, or as a
// table within text. The name of a sheet becomes a line of its own before the rows, and its
// Markdown goes through m_mdTable; other tables stream their Markdown cell by cell.
void Walker::tableStart(XmlReader &xml, const char **a)
{
    if (m_sinks.empty()) {
        // Outside any text: in a style, or after the body.
        xml.skipCurrentElement();
        return;
    }
    Table t;
    t.sheet = m_mode == Mode::Spreadsheet && parent() == El::Body;
    t.flat = m_sinks.back().flat;
    if (t.sheet) {
        const Sv sheetName = ooxml::utf8Prefix(attribute(a, "name"sv), 4096);
        if (!charge(xml, qint64(sheetName.size())))
            return;
        addLine(xml, m_sinks.back(), sheetName);
        if (m_md) {
            md()->heading(1);
            md()->text(sheetName.data(), int(sheetName.size()));
            // The heading is written: the sheet's table follows it.
            md()->paragraph();
            m_mdTable = std::make_unique<MarkdownTable>(m_markdown);
            t.mdSheet = true;
        }
    } else if (m_mode == Mode::Text && m_sinks.size() == 1 && m_bodies > 0) {
        markMaster(a);
    }
    // The enclosing sink decides, so a table in a header or text box, whose sink has no Markdown
    // of its own, does not stream any.
    t.markdown = m_md && !t.sheet && m_sinks.back().markdown;
    if (t.markdown)
        md()->startTable();
    m_tables.push_back(t);
    push(El::Table);
}

// Adds the finished cell to its row's line. Empty cells are only counted in row.owed, and their
// tabs are written when a cell with text follows. For "A", an empty cell repeated twice, then "B":
// owed becomes 1 + 2 - 1 = 2, "B" adds its own separator to make 3, and the line is "A\t\t\tB".
void Walker::cellEnd(XmlReader &xml)
{
    Sink cell = std::move(m_sinks.back());
    m_sinks.pop_back();
    const Cell c = m_cells.back();
    m_cells.pop_back();
    Row &row = m_rows.back();
    const bool flat = m_tables.back().flat;
    // Paragraphs win over the value attribute, so a sheet shows a number as it was formatted. The
    // value serves only when the cell produced no text of its own.
    QByteArray text = cell.has ? cell.text : c.value;
    if (m_tables.back().markdown && c.repeat > 1) {
        // The cell was written once as it was read; its repeats as its text. Empty ones
        // only before a cell that follows, so that a row ends at its last cell.
        if (text.isEmpty()) {
            // start() has already written the cell once, so only repeat - 1 are owed. The cap
            // keeps huge repeats of empty cells from being written out one by one.
            row.mdOwed = qMin(row.mdOwed + c.repeat - 1, kMdColumns);
        } else {
            for (qint64 i = 1; i < qMin(c.repeat, kMdColumns); ++i) {
                md()->startCell();
                md()->text(text);
            }
        }
    }
    // start() stores the value without charging it, so it is charged here when it is used.
    if (!cell.has && !c.value.isEmpty() && !charge(xml, c.value.size()))
        return;
    // One separator stands before each cell except the row's first; it is worked out before
    // row.cells takes in this cell.
    const qint64 before = row.cells > 0 ? 1 : 0;
    row.cells += c.repeat;
    if (text.isEmpty()) {
        row.owed += before + c.repeat - 1;
        return;
    }
    if (flat) {
        // A table inside a cell: its cells are words of the outer cell.
        if (!charge(xml, c.repeat * (text.size() + 1)))
            return;
        for (qint64 i = 0; i < c.repeat; ++i) {
            if (!row.line.isEmpty())
                row.line += ' ';
            row.line += text;
        }
        return;
    }
    const qint64 owed = row.owed + before;
    // The charge comes before the line is built, so a repeat of up to 1 << 30 is refused before
    // memory is taken for it.
    if (!charge(xml, owed + c.repeat * (text.size() + 1)))
        return;
    row.line.append(int(owed), '\t');
    row.owed = 0;
    for (qint64 i = 0; i < c.repeat; ++i) {
        if (i > 0)
            row.line += '\t';
        row.line += text;
    }
}

// Writes the finished row to the table's sink. Empty rows are held in t.pendingRows and written
// only when a row with text follows, so those at a table's end vanish with the table.
void Walker::rowEnd(XmlReader &xml)
{
    Row row = std::move(m_rows.back());
    m_rows.pop_back();
    Table &t = m_tables.back();
    if (t.mdSheet)
        mdSheetRow(xml, row);
    // This has to run before the trailing tabs are added below, so that the repeated rows do not
    // gain empty cells at their end. Outside a flat table "A\t\tB" splits into three cells, the
    // middle one empty.
    if (t.markdown && row.repeat > 1 && !row.line.isEmpty()) {
        // The row was written once as it was read; its repeats from its text.
        const QList<QByteArray> cells = row.line.split(t.flat ? ' ' : '\t');
        for (qint64 r = 1; r < qMin(row.repeat, kMdRepeats); ++r) {
            md()->startRow();
            for (const QByteArray &text : cells) {
                md()->startCell();
                md()->text(text);
            }
        }
    }
    // A text table keeps its empty last cells: "A" and two empty cells give "A\t\t". Past
    // kMaxKeptColumns none of them are kept. Sheets drop them, since their rows often end in a
    // huge repeated empty cell.
    if (!t.sheet && !t.flat && row.owed > 0 && row.owed <= kMaxKeptColumns) {
        if (!charge(xml, row.owed))
            return;
        row.line.append(int(row.owed), '\t');
    }
    if (row.line.isEmpty()) {
        // The cap of 1 << 40 keeps the sum from overflowing however many repeated empty rows
        // follow one another.
        t.pendingRows = qMin<qint64>(t.pendingRows + row.repeat, qint64(1) << 40);
        return;
    }
    Sink &to = m_sinks.back();
    // A table inside a cell adds each row once to the outer cell's text, without its repeats or
    // the empty rows before it.
    if (t.flat) {
        addLine(xml, to, Sv(row.line.constData(), size_t(row.line.size())));
        return;
    }
    addEmptyLines(xml, to, t.pendingRows);
    t.pendingRows = 0;
    // As with cells, all the repeats are charged before the first one is written.
    if (!charge(xml, row.repeat * (row.line.size() + 1)))
        return;
    for (qint64 i = 0; i < row.repeat; ++i)
        addLine(xml, to, Sv(row.line.constData(), size_t(row.line.size())));
}

// Closes a slide: sorts its shapes by height, writes them and then the notes to the body's plain
// text, and joins the Markdown each shape gathered on its own. Shapes have to wait for this
// because their order in the XML need not be their order on the slide.
void Walker::pageEnd(XmlReader &xml)
{
    Page page = std::move(m_pages.back());
    m_pages.pop_back();
    // Top to bottom; shapes at one height in the order they are written.
    std::stable_sort(page.shapes.begin(), page.shapes.end(),
                     [](const Shape &a, const Shape &b) { return a.y < b.y; });
    for (const Shape &shape : page.shapes) {
        Sink block;
        block.text = shape.text;
        block.has = true;
        addBlock(xml, m_sinks.back(), block);
    }
    addBlock(xml, m_sinks.back(), page.notes);
    if (m_md) {
        // The slide's title first, then its other shapes top to bottom, then its notes.
        const auto add = [this](const QByteArray &markdown) {
            if (markdown.isEmpty())
                return;
            if (!m_markdown.isEmpty())
                m_markdown += '\n';
            m_markdown += markdown;
        };
        // The search runs after the sort, so it finds the topmost title. With a text at 5 mm and
        // the title at 10 mm, the plain text keeps that order while the Markdown puts the title
        // first. A second title stays among the other shapes.
        const auto title = std::find_if(page.shapes.begin(), page.shapes.end(),
                                        [](const Shape &shape) { return shape.title; });
        if (title != page.shapes.end())
            add(title->markdown);
        for (auto it = page.shapes.begin(); it != page.shapes.end(); ++it) {
            if (it != title)
                add(it->markdown);
        }
        add(page.notesMarkdown);
    }
}

// Decides by namespace and local name what an element means. A branch either pushes one entry on
// m_open or skips the whole element and pushes nothing. end() pops one entry for each call, so a
// new branch that did both, or neither, would put the stacks out of step.
void Walker::start(XmlReader &xml, const Name &name, const char **a)
{
    if (m_open.size() >= kMaxDepth) {
        xml.raiseError(QStringLiteral("nests elements more than %1 deep").arg(kMaxDepth));
        return;
    }
    // The body counts as a sink too. The test comes before the push, so a seventeenth sink can
    // still open, but an element inside it is refused.
    if (m_sinks.size() > kMaxStories) {
        xml.raiseError(
            QStringLiteral("nests text boxes, notes or tables more than %1 deep").arg(kMaxStories));
        return;
    }
    // Children of a text style are skipped whole, text-properties too once its attributes are
    // read, so nothing opens inside a TextStyle.
    if (parent() == El::TextStyle) {
        if (name.ns == Ns::OdfStyle && name.local == "text-properties"sv && m_textStyle)
            mdTextStyle(a);
        xml.skipCurrentElement();
        return;
    }
    const Sv local = name.local;
    // Read before anything is pushed, so it describes the parent. Passing it to push() lets
    // unknown elements inside a paragraph keep their text.
    const bool inText = textual();
    switch (name.ns) {
    case Ns::OdfText:
        if (local == "p"sv || local == "h"sv) {
            paragraphStart(xml, name, a);
        } else if (local == "s"sv) {
            if (inText && !m_paras.empty()) {
                // A missing count, zero or a negative one gives a single space; c="3" gives three.
                const int n = qBound(1, toInt(attribute(a, "c"sv), 1), kMaxSpaces);
                if (charge(xml, n)) {
                    m_paras.back().text.append(n, ' ');
                    // The offset points at the spaces just appended, so only these go to the
                    // Markdown.
                    mdForward(m_paras.back(), m_paras.back().text.size() - n);
                }
                m_paras.back().lastSpace = true;
            }
            xml.skipCurrentElement();
        } else if (local == "tab"sv || local == "line-break"sv) {
            if (inText && !m_paras.empty() && charge(xml, 1)) {
                Para &p = m_paras.back();
                p.text += p.flat ? ' ' : local == "tab"sv ? '\t' : '\n';
                p.lastSpace = true;
                if (p.markdown && local == "line-break"sv)
                    md()->lineBreak();
                else
                    mdForward(p, p.text.size() - 1);
            }
            xml.skipCurrentElement();
        } else if (local == "list"sv) {
            listStart(a);
        } else if (local == "list-item"sv || local == "list-header"sv) {
            Item item;
            item.labelled = local == "list-header"sv;
            // The range starts at 0 because Item uses -1 for no start value given.
            if (ooxml::hasAttribute(a, "start-value"sv))
                item.startValue = qBound(0, toInt(attribute(a, "start-value"sv), 1), 1000000000);
            m_items.push_back(item);
            push(El::ListItem);
        } else if (local == "note"sv) {
            // The class indexes m_notes, 0 for footnotes and 1 for endnotes. The mark is cleared
            // so that a note without a citation does not take over the previous note's mark.
            m_noteClass = attribute(a, "note-class"sv) == "endnote"sv ? 1 : 0;
            m_mark.clear();
            push(El::Note);
        } else if (local == "note-citation"sv) {
            m_citation.clear();
            m_noteLabel = bytes(ooxml::utf8Prefix(attribute(a, "label"sv), 256));
            push(El::NoteCitation);
        } else if (local == "note-body"sv) {
            Sink sink;
            // The label is set when the citation ends, and only if a reference went into the
            // Markdown, so the citation has to come before the body. The exchange empties it,
            // which gives each reference one definition. The fresh m_marks entry keeps bold or
            // italic around the citation out of the note.
            if (!m_mdNoteLabel.isEmpty()) {
                // The note's definition goes after the document's last block.
                sink.markdown = true;
                sink.mdNote = true;
                ++m_mdNotes;
                md()->startNote(std::exchange(m_mdNoteLabel, QByteArray()));
                m_marks.emplace_back();
            }
            m_sinks.push_back(std::move(sink));
            push(El::NoteBody);
        } else if (local == "tracked-changes"sv || local == "number"sv || local == "ruby-text"sv ||
                   local == "sequence-decls"sv ||
                   (local.size() > 7 && local.substr(local.size() - 7) == "-source"sv) ||
                   (local == "section"sv && attribute(a, "display"sv) == "none"sv) ||
                   ((local == "hidden-text"sv || local == "hidden-paragraph"sv) &&
                    attribute(a, "is-hidden"sv) == "true"sv)) {
            // Deleted text lives in the tracked changes; a cached number would double the
            // label; index sources hold templates, not text.
            xml.skipCurrentElement();
        } else if (local == "list-style"sv || local == "outline-style"sv ||
                   local.substr(0, 11) == "list-level-"sv || local == "outline-level-style"sv) {
            // ODF keeps list and outline styles in its text namespace, so they reach styleElement
            // from here as well as from the style namespace below.
            styleElement(xml, name, a);
        } else if (local == "span"sv && inText && mdInline()) {
            m_marks.push_back(mdMarks(bytes(ooxml::utf8Prefix(attribute(a, "style-name"sv), 256)),
                                      m_marks.empty() ? Marks() : m_marks.back()));
            // setMarks takes the complete state, so the span's marks are merged with those of the
            // enclosing span first; end() sets the outer state again.
            md()->setMarks(m_marks.back().strong, m_marks.back().emphasis);
            push(El::Span, true);
        } else if (local == "a"sv && inText && mdInline()) {
            md()->startLink(bytes(attribute(a, "href"sv)));
            push(El::Link, true);
        } else {
            push(El::Other, inText);
        }
        return;
    case Ns::OdfTable:
        if (local == "table"sv) {
            tableStart(xml, a);
        } else if (local == "table-row"sv && !m_tables.empty()) {
            Row row;
            row.repeat = qBound(1, toInt(attribute(a, "number-rows-repeated"sv), 1), 1 << 30);
            m_rows.push_back(std::move(row));
            if (m_tables.back().markdown)
                md()->startRow();
            push(El::Row);
        } else if ((local == "table-cell"sv || local == "covered-table-cell"sv) &&
                   !m_rows.empty()) {
            Cell cell;
            cell.repeat = qBound(1, toInt(attribute(a, "number-columns-repeated"sv), 1), 1 << 30);
            if (m_tables.back().sheet && local == "table-cell"sv) {
                // The first of these attributes that is not empty becomes the fallback, used by
                // cellEnd when the cell has no paragraphs.
                for (const Sv key : {"string-value"sv, "value"sv, "date-value"sv, "time-value"sv,
                                     "boolean-value"sv}) {
                    const Sv v = attribute(a, key);
                    if (!v.empty()) {
                        cell.value = bytes(ooxml::utf8Prefix(v, 4096));
                        break;
                    }
                }
            }
            m_cells.push_back(cell);
            Sink sink;
            sink.flat = true;
            if (m_tables.back().markdown) {
                Row &row = m_rows.back();
                // Empty cells put off by cellEnd are written now that another cell follows them.
                for (qint64 i = 0; i < row.mdOwed; ++i)
                    md()->startCell();
                row.mdOwed = 0;
                // A covered cell is empty: the cell that spans it holds the text.
                md()->startCell();
                sink.markdown = local == "table-cell"sv;
            }
            m_sinks.push_back(std::move(sink));
            push(El::Cell);
        } else if (local == "table-header-rows"sv || local == "table-rows"sv ||
                   local == "table-row-group"sv || local == "table-body"sv) {
            // Row groups leave no trace in the output; their rows find the table through m_tables,
            // not through parent().
            push(El::Other);
        } else {
            // Columns, shapes on sheets, named ranges, validation messages: no cell text.
            xml.skipCurrentElement();
        }
        return;
    case Ns::OdfDraw:
        if (m_mode == Mode::Spreadsheet && m_bodies > 0) {
            xml.skipCurrentElement();
        } else if (local == "object"sv || local == "object-ole"sv || local == "image"sv ||
                   local == "page-thumbnail"sv || local == "applet"sv || local == "plugin"sv ||
                   local == "floating-frame"sv) {
            xml.skipCurrentElement();
        } else if (local == "page"sv && m_mode == Mode::Presentation && !m_sinks.empty()) {
            m_pages.emplace_back();
            push(El::Page);
        } else if (local == "g"sv) {
            // A group opens no sink: its shapes join the slide one by one, each ordered by its own
            // position.
            push(El::Group);
        } else if (m_mode == Mode::Presentation && !m_pages.empty() &&
                   (parent() == El::Page || parent() == El::Group)) {
            // A shape of the slide: its place on the slide orders it.
            const Sv y = ooxml::hasAttribute(a, "y"sv) ? attribute(a, "y"sv) : attribute(a, "y1"sv);
            // m_shapeY and m_shapeTitle are stacks kept in step with the Shape entries of m_open;
            // end() pops both.
            m_shapeY.push_back(lengthMm(y));
            m_shapeTitle.push_back(attribute(a, "class"sv) == "title"sv);
            Sink sink;
            sink.dropEmpty = true;
            if (m_md) {
                pushShapeMarkdown(sink);
                sink.title = m_shapeTitle.back();
            }
            m_sinks.push_back(std::move(sink));
            push(El::Shape);
        } else if (m_mode == Mode::Text && local != "frame"sv && local != "a"sv &&
                   local != "enhanced-geometry"sv && !m_sinks.empty()) {
            // A text box, or a shape with text: its paragraphs follow their anchor.
            Sink sink;
            // When the innermost paragraph writes to the current sink, it is the box's anchor and
            // its flatness applies. Otherwise that paragraph lies further out, and the sink
            // decides.
            sink.flat = !m_paras.empty() && m_paras.back().sinks == m_sinks.size()
                            ? m_paras.back().flat
                            : m_sinks.back().flat;
            m_sinks.push_back(std::move(sink));
            push(El::Box);
        } else {
            push(El::Other);
        }
        return;
    case Ns::OdfPresentation:
        if (local == "notes"sv && !m_pages.empty()) {
            Sink sink;
            sink.dropEmpty = true;
            if (m_md)
                pushShapeMarkdown(sink);
            m_sinks.push_back(std::move(sink));
            push(El::SlideNotes);
        } else if (local == "settings"sv) {
            xml.skipCurrentElement();
        } else {
            push(El::Other, inText);
        }
        return;
    case Ns::OdfOffice:
        if (local == "annotation"sv || local == "annotation-end"sv || local == "binary-data"sv ||
            local == "forms"sv || local == "scripts"sv || local == "event-listeners"sv ||
            local == "settings"sv || local == "meta"sv) {
            xml.skipCurrentElement();
        } else if (local == "automatic-styles"sv) {
            m_inAutomatic = true;
            push(El::AutomaticStyles);
        } else if (m_bodies == 0 &&
                   (local == "text"sv || local == "spreadsheet"sv || local == "presentation"sv ||
                    local == "drawing"sv) &&
                   parent() == El::Other && !m_open.empty()) {
            // A drawing is walked as a presentation, since both hold pages of shapes.
            m_mode = local == "text"sv          ? Mode::Text
                     : local == "spreadsheet"sv ? Mode::Spreadsheet
                                                : Mode::Presentation;
            // m_bodies is not lowered when the body ends, so a later body is skipped as well.
            ++m_bodies;
            m_sinks.emplace_back();
            m_sinks.back().markdown = m_md && m_mode == Mode::Text;
            m_sinks.back().top = true;
            push(El::Body);
        } else if (local == "text"sv || local == "spreadsheet"sv || local == "presentation"sv ||
                   local == "drawing"sv) {
            // A second body is no part of a document.
            xml.skipCurrentElement();
        } else {
            push(El::Other);
        }
        return;
    case Ns::OdfStyle:
        if (local == "master-page"sv) {
            const QByteArray masterName = bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256));
            // The first definition of a name wins. Master pages are taken only while no sink is
            // open, so a header's or footer's sink is the only one during its text.
            if (m_masters.size() >= size_t(kMaxNamed) || m_masterIndex.contains(masterName) ||
                !m_sinks.empty()) {
                xml.skipCurrentElement();
                return;
            }
            m_master = int(m_masters.size());
            m_masterIndex.insert(masterName, m_master);
            if (m_firstMaster.isEmpty())
                m_firstMaster = masterName;
            MasterPage page;
            page.next = bytes(ooxml::utf8Prefix(attribute(a, "next-style-name"sv), 256));
            m_masters.push_back(std::move(page));
            push(El::MasterPage);
        } else if (parent() == El::MasterPage) {
            // The prefix test also takes variants such as header-left and footer-first, whose text
            // is added to the same header or footer.
            const bool header = local.substr(0, 6) == "header"sv;
            const bool footer = local.substr(0, 6) == "footer"sv;
            if ((!header && !footer) || local.find("-style"sv) != Sv::npos ||
                attribute(a, "display"sv) == "false"sv) {
                // The page layout's settings, a presentation master's placeholders.
                xml.skipCurrentElement();
                return;
            }
            m_headerFooter = header ? 1 : 2;
            m_sinks.emplace_back();
            push(El::HeaderFooter);
        } else {
            styleElement(xml, name, a);
        }
        return;
    case Ns::OdfSvg:
        if (local == "title"sv || local == "desc"sv)
            xml.skipCurrentElement();
        else
            push(El::Other);
        return;
    default:
        // Other vocabularies inside a paragraph (a field of another producer) keep their
        // text.
        push(El::Other, inText);
        return;
    }
}

// Closes the innermost element by its recorded kind, not by its name. The entry is popped first,
// so parent() already gives the enclosing element while the handlers run.
void Walker::end(XmlReader &xml, const Name &)
{
    if (m_open.empty())
        return;
    const El kind = m_open.back().kind;
    m_open.pop_back();
    switch (kind) {
    case El::Other:
    case El::Group:
        break;
    case El::Paragraph:
        paragraphEnd(xml);
        break;
    case El::List:
        listEnd();
        break;
    case El::ListItem:
        m_items.pop_back();
        break;
    case El::Table:
        if (m_tables.back().markdown)
            md()->endTable();
        if (m_tables.back().mdSheet) {
            m_mdTable->finish();
            m_mdTable.reset();
        }
        m_tables.pop_back();
        break;
    case El::Row:
        rowEnd(xml);
        break;
    case El::Cell:
        cellEnd(xml);
        break;
    case El::Note:
        break;
    case El::NoteCitation: {
        // An explicit label wins over the citation's collected text.
        QByteArray mark = m_noteLabel.isEmpty() ? m_citation.simplified() : m_noteLabel;
        m_mark = mark;
        m_mdNoteLabel.clear();
        // Notes are numbered in the order they are cited: a footnote's and an endnote's
        // citations can be alike.
        if (mdInline() && m_mdNotes == 0) {
            m_mdNoteLabel = QByteArray::number(++m_notesSeen);
            md()->noteReference(m_mdNoteLabel);
        }
        if (!m_paras.empty() && charge(xml, mark.size() + 2)) {
            // The bracketed mark goes into the plain text only; the Markdown already has its
            // reference.
            m_paras.back().text += '[' + mark + ']';
            m_paras.back().lastSpace = false;
        }
        break;
    }
    case El::NoteBody: {
        Sink body = std::move(m_sinks.back());
        m_sinks.pop_back();
        if (body.mdNote) {
            md()->endNote();
            --m_mdNotes;
            m_marks.pop_back();
        }
        // The mark leads the note's first line: mark "1" and text "See above" give "[1] See
        // above", and a note without text is just "[1]".
        const QByteArray lead = '[' + m_mark + (body.has ? "] " : "]");
        if (!charge(xml, lead.size()))
            break;
        body.text.prepend(lead);
        body.has = true;
        addBlock(xml, m_notes[size_t(m_noteClass)], body);
        break;
    }
    case El::Box: {
        Sink box = std::move(m_sinks.back());
        m_sinks.pop_back();
        // The box's sink is popped first, so the count again matches the one taken when the anchor
        // paragraph started. A box with no such paragraph goes straight to the enclosing sink.
        if (!m_paras.empty() && m_paras.back().sinks == m_sinks.size()) {
            addBlock(xml, m_paras.back().after, box);
        } else if (!m_sinks.empty()) {
            addBlock(xml, m_sinks.back(), box);
            if (m_sinks.back().markdown && box.has)
                mdLines(box.text);
        }
        break;
    }
    case El::Shape: {
        Sink shape = std::move(m_sinks.back());
        m_sinks.pop_back();
        const double y = m_shapeY.back();
        m_shapeY.pop_back();
        const bool title = m_shapeTitle.back();
        m_shapeTitle.pop_back();
        // Popped even when the shape turns out empty, because start() pushed an entry for each
        // shape and md() would otherwise keep writing to this one.
        const QByteArray markdown = m_md ? popShapeMarkdown() : QByteArray();
        if (shape.has && !m_pages.empty())
            m_pages.back().shapes.push_back({y, std::move(shape.text), title, markdown});
        break;
    }
    case El::Page:
        pageEnd(xml);
        break;
    case El::SlideNotes:
        if (m_md)
            m_pages.back().notesMarkdown = popShapeMarkdown();
        m_pages.back().notes = std::move(m_sinks.back());
        m_sinks.pop_back();
        break;
    case El::MasterPage:
        m_master = -1;
        break;
    case El::HeaderFooter: {
        Sink part = std::move(m_sinks.back());
        m_sinks.pop_back();
        // m_master is valid here: HeaderFooter opens only directly inside a MasterPage, which set
        // it.
        MasterPage &page = m_masters[size_t(m_master)];
        addBlock(xml, m_headerFooter == 1 ? page.header : page.footer, part);
        break;
    }
    case El::Body:
        m_body = std::move(m_sinks.back());
        m_sinks.pop_back();
        break;
    case El::AutomaticStyles:
        m_inAutomatic = false;
        break;
    case El::ListStyle:
        m_listStyle = nullptr;
        break;
    case El::ListLevel:
        m_level = nullptr;
        break;
    case El::TextStyle:
        m_textStyle = nullptr;
        break;
    case El::Span:
        m_marks.pop_back();
        // With no outer span or note left on the stack, the text goes back to plain.
        md()->setMarks(!m_marks.empty() && m_marks.back().strong,
                       !m_marks.empty() && m_marks.back().emphasis);
        break;
    case El::Link:
        md()->endLink();
        break;
    }
}

} // namespace odf
