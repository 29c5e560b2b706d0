// A streaming walk over the flat XML: nothing but the text in hand is held, and the text
// as a whole is bounded.
#include "flatodf.h"

#include <QIODevice>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

// Elements are told apart by these namespace addresses and not by prefix, so a file that binds
// them to prefixes other than text: or table: is still read.
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString presentationNs =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:presentation:1.0");
const QString svgNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");

// Well inside what a Qt 5 byte array holds.
constexpr int maxText = 512 << 20;
// Repeats written out: the largest sheet LibreOffice makes has 16,384 columns.
constexpr int maxRepeat = 1 << 20;

// One forward pass over a reader that all the methods share. Unless the walk is cut short, a
// method called for an element starts just after its start tag and returns with its end tag
// consumed, as skipCurrentElement does; that pairing lets a loop take the next end tag for its
// own. A Walker serves one document, since nothing in it is reset.
class Walker
{
public:
    explicit Walker(QIODevice *xml) : m_reader(xml) {}

    std::optional<QByteArray> presentation(QString *reason)
    {
        walkPresentation(false);
        return finish(reason);
    }

    // Unlike the presentation walk, this one does not follow the nesting: it looks for tables at
    // whatever depth they stand and ignores end tags, since readSheet consumes a table whole.
    std::optional<QByteArray> spreadsheet(QString *reason)
    {
        while (!m_reader.atEnd() && !m_tooLarge) {
            if (m_reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (is(tableNs, "table"))
                readSheet();
            else if (is(officeNs, "annotation") || is(officeNs, "binary-data"))
                m_reader.skipCurrentElement();
        }
        return finish(reason);
    }

private:
    bool is(const QString &ns, const char *name) const
    {
        return m_reader.namespaceUri() == ns && m_reader.name() == QLatin1String(name);
    }

    // An absent attribute, a malformed number, zero or a negative one counts as 1; a large one is
    // cut at 1,048,576. Callers must ask before reading on, because the attributes are those of
    // the current start tag.
    int repeat(const char *attribute) const
    {
        bool ok = false;
        const int n = m_reader.attributes().value(tableNs, QLatin1String(attribute)).toInt(&ok);
        return ok && n > 1 ? std::min(n, maxRepeat) : 1;
    }

    std::optional<QByteArray> finish(QString *reason)
    {
        QString why;
        // Size is asked first: a walk stopped by the limit leaves the reader in mid-file without
        // an error, and the part gathered so far must not pass for the whole text.
        if (m_tooLarge)
            why = QStringLiteral("the text is larger than %1 MiB").arg(maxText >> 20);
        else if (m_reader.hasError())
            why = QStringLiteral("LibreOffice's rendering of it is not well-formed XML: %1")
                      .arg(m_reader.errorString());
        if (!why.isEmpty()) {
            if (reason)
                *reason = why;
            return std::nullopt;
        }
        return m_text;
    }

    void addLine(const QString &line)
    {
        const QByteArray utf8 = line.toUtf8();
        // Counted in 64 bits so that the sum cannot overflow an int, with one byte for the line
        // feed. A line that does not fit is dropped whole, and the flag ends the walk.
        if (qint64(m_text.size()) + utf8.size() + 1 > maxText) {
            m_tooLarge = true;
            return;
        }
        // A flag rather than a test for empty text: when the first line is itself empty, the
        // second must still get its line feed.
        if (!m_first)
            m_text += '\n';
        m_first = false;
        m_text += utf8;
    }

    // The text of the paragraph (or span) whose start was just read, up to its end.
    void paragraph(QString &out)
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                return;
            if (token == QXmlStreamReader::Characters) {
                // Line breaks in the XML are spaces in the text; text:line-break is one.
                QString chars = m_reader.text().toString();
                chars.replace(QLatin1Char('\n'), QLatin1Char(' '));
                chars.replace(QLatin1Char('\r'), QLatin1Char(' '));
                chars.replace(QLatin1Char('\t'), QLatin1Char(' '));
                out += chars;
            } else if (token == QXmlStreamReader::StartElement) {
                if (is(textNs, "s")) {
                    bool ok = false;
                    // A run of spaces is one element with a count, so c="3" gives three spaces;
                    // without a usable count it is one, and 1,000 is the most.
                    const int n =
                        m_reader.attributes().value(textNs, QLatin1String("c")).toInt(&ok);
                    out += QString(ok && n > 1 ? std::min(n, 1000) : 1, QLatin1Char(' '));
                    m_reader.skipCurrentElement();
                } else if (is(textNs, "tab")) {
                    out += QLatin1Char('\t');
                    m_reader.skipCurrentElement();
                } else if (is(textNs, "line-break")) {
                    out += QLatin1Char('\n');
                    m_reader.skipCurrentElement();
                } else if (is(officeNs, "annotation") || is(officeNs, "annotation-end") ||
                           is(textNs, "note") || is(svgNs, "title") || is(svgNs, "desc")) {
                    // Skipped whole, so that comments, footnotes and the descriptions of shapes do
                    // not run into the sentence around them.
                    m_reader.skipCurrentElement();
                } else {
                    // Spans, links and the like add to the same string, so "a", a span with "b",
                    // then "c" come out as "abc".
                    paragraph(out);
                }
            }
        }
    }

    // The text of a cell: its paragraphs joined by spaces.
    QString cell()
    {
        QStringList parts;
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (is(textNs, "p") || is(textNs, "h")) {
                QString text;
                paragraph(text);
                parts << text;
            } else if (is(officeNs, "annotation") || is(drawNs, "frame") ||
                       is(drawNs, "custom-shape")) {
                m_reader.skipCurrentElement();
            } else {
                // Lists and sections hold the cell's paragraphs deeper.
                const QString inner = cell();
                if (!inner.isEmpty())
                    parts << inner;
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    // A row whose start was just read: its cells tab-separated, empty ones at its end left
    // out.
    QString row()
    {
        QString line;
        // Tabs owed for empty cells, written only when a cell with text follows. After "A" and two
        // empty cells, "B" gets 2 + 1 tabs and lands in the fourth column; with nothing before the
        // empty cells it gets 2 and lands in the third.
        int pendingTabs = 0;
        bool any = false;
        while (!m_reader.atEnd() && !m_tooLarge) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            // Covered cells, hidden under a merged one, still count as columns, so the cells to
            // their right keep their place.
            if (!is(tableNs, "table-cell") && !is(tableNs, "covered-table-cell")) {
                m_reader.skipCurrentElement();
                continue;
            }
            const int times = repeat("number-columns-repeated");
            const QString text = cell();
            if (text.isEmpty()) {
                pendingTabs = std::min(pendingTabs + times, maxRepeat);
                continue;
            }
            // Checked before each copy, as a long text repeated a million times would fill memory.
            // The limit is 268,435,456 UTF-16 units, which take 512 MiB in a QString.
            for (int i = 0; i < times && line.size() < maxText / 2; ++i) {
                if (any || pendingTabs > 0)
                    line += QString(pendingTabs + (any ? 1 : 0), QLatin1Char('\t'));
                line += text;
                pendingTabs = 0;
                any = true;
            }
            if (line.size() >= maxText / 2)
                m_tooLarge = true;
        }
        return line;
    }

    // A table's rows, each written as many times as it repeats; empty rows only once a
    // row with text follows them.
    void rows(bool keepEmpty)
    {
        qint64 pendingEmpty = 0;
        // Counts the open row groups. Rows and skipped elements consume their own end tags, so
        // those seen here belong to groups or to the table: a group's end takes depth from 1 to 0,
        // and the next one, met at 0, is the table's.
        int depth = 0;
        while (!m_reader.atEnd() && !m_tooLarge) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (depth-- == 0)
                    return;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (is(tableNs, "table-row")) {
                const int times = repeat("number-rows-repeated");
                const QString line = row();
                if (line.isEmpty()) {
                    pendingEmpty = std::min<qint64>(pendingEmpty + times, maxRepeat);
                    continue;
                }
                // Three empty rows between two rows with text become three empty lines in a sheet
                // and none in a slide's table. Empty rows after the last text are never written,
                // however many the sheet declares.
                for (; keepEmpty && pendingEmpty > 0 && !m_tooLarge; --pendingEmpty)
                    addLine(QString());
                pendingEmpty = 0;
                for (int i = 0; i < times && !m_tooLarge; ++i)
                    addLine(line);
            } else if (is(tableNs, "table-header-rows") || is(tableNs, "table-rows") ||
                       is(tableNs, "table-row-group")) {
                ++depth;
            } else {
                m_reader.skipCurrentElement();
            }
        }
    }

    void readSheet()
    {
        addLine(m_reader.attributes().value(tableNs, QLatin1String("name")).toString());
        rows(true);
    }

    // The flag picks the list that paragraphs go to and is handed down to nested elements: a page
    // sets it off, notes set it on, and frames, lists or groups keep what they were given.
    void walkPresentation(bool inNotes)
    {
        while (!m_reader.atEnd() && !m_tooLarge) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::EndElement)
                return;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (is(textNs, "p") || is(textNs, "h")) {
                QString text;
                paragraph(text);
                if (!text.trimmed().isEmpty())
                    (inNotes ? m_notes : m_slide) << text;
            } else if (is(tableNs, "table")) {
                // Rows go straight out: a table on a slide has no notes within.
                flushSlide(false);
                // The paragraphs met before the table have been written by now, which keeps them
                // above it; the notes stay held until the page ends.
                rows(false);
            } else if (is(drawNs, "page")) {
                walkPresentation(false);
                flushSlide(true);
            } else if (is(presentationNs, "notes")) {
                walkPresentation(true);
            } else if (is(officeNs, "annotation") || is(officeNs, "binary-data") ||
                       is(officeNs, "master-styles") || is(svgNs, "title") || is(svgNs, "desc") ||
                       is(drawNs, "object")) {
                // Embedded objects (a chart and its data table) are left out, as are
                // the masters' placeholder texts.
                m_reader.skipCurrentElement();
            } else {
                walkPresentation(inNotes);
            }
        }
    }

    // Writes the slide's lines so far, and its notes once the slide has ended.
    void flushSlide(bool withNotes)
    {
        for (const QString &line : qAsConst(m_slide))
            addLine(line);
        m_slide.clear();
        if (!withNotes)
            return;
        for (const QString &line : qAsConst(m_notes))
            addLine(line);
        m_notes.clear();
    }

    QXmlStreamReader m_reader;
    QByteArray m_text;
    bool m_first = true;
    bool m_tooLarge = false;
    QStringList m_slide;
    QStringList m_notes;
};

} // namespace

std::optional<QByteArray> flat_presentation_text(QIODevice *xml, QString *reason)
{
    return Walker(xml).presentation(reason);
}

std::optional<QByteArray> flat_spreadsheet_text(QIODevice *xml, QString *reason)
{
    return Walker(xml).spreadsheet(reason);
}
