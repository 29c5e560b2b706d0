// XLSX text extraction: workbook.xml gives the sheets' order and names through its
// relationships; the shared strings and the cell formats are read first, then each sheet
// is walked as it is streamed out of the zip.
#include "xlsxtotext.h"

#include "cellformat.h"
#include "markdownblocks.h"
#include "markdowntable.h"
#include "opcpackage.h"
#include "output.h"

#include <QSet>

#include <memory>

#include <string>
#include <vector>

using namespace std::string_view_literals;

namespace {

using namespace ooxml;
using zip::Package;

const QString kDefaultMainPart = QStringLiteral("xl/workbook.xml");
// A sheet's size: 16,384 columns of 1,048,576 rows.
constexpr int kMaxColumn = 16384;
constexpr int kMaxRow = 1048576;
// Far more distinct strings and cell formats than a workbook has; each costs memory before
// anything is written.
constexpr qint64 kMaxSharedStrings = qint64(1) << 24;
constexpr int kMaxCellFormats = 1 << 20;

// A cell's text stays on its row's line.
void flatten(QByteArray &text, int from)
{
    for (int i = from; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\t' || text[i] == '\r')
            text[i] = ' ';
    }
}

// The text of a string item (a shared string, an inline string): its t elements, rich runs
// joined, phonetic readings left out.
class StringItem
{
public:
    // Whether the element belongs to the item's text; call on every start and end inside it.
    void start(XmlReader &xml, const Name &name)
    {
        if (name.ns != Ns::Sheet)
            return;
        if (name.local == "rPh"sv)
            xml.skipCurrentElement();
        else if (name.local == "t"sv)
            m_inText = true;
    }
    void end(const Name &name)
    {
        if (name.ns == Ns::Sheet && name.local == "t"sv)
            m_inText = false;
    }
    bool inText() const { return m_inText; }

private:
    bool m_inText = false;
};

// The shared strings, held once in one buffer.
class SharedStrings : public XmlHandler
{
public:
    QByteArray at(qint64 index) const
    {
        if (index < 0 || index >= qint64(m_ends.size()))
            return QByteArray();
        const qint64 from = index == 0 ? 0 : m_ends[size_t(index - 1)];
        return QByteArray(m_text.data() + from, int(m_ends[size_t(index)] - from));
    }

    void start(XmlReader &xml, const Name &name, const char **) override
    {
        if (name.ns == Ns::Sheet && name.local == "si"sv) {
            if (qint64(m_ends.size()) >= kMaxSharedStrings)
                xml.raiseError(QStringLiteral("holds too many shared strings"));
            m_inItem = true;
        } else if (m_inItem) {
            m_item.start(xml, name);
        }
    }
    void end(XmlReader &, const Name &name) override
    {
        if (name.ns == Ns::Sheet && name.local == "si"sv) {
            m_inItem = false;
            m_ends.push_back(qint64(m_text.size()));
        } else {
            m_item.end(name);
        }
    }
    void text(XmlReader &xml, const char *s, int size) override
    {
        if (!m_inItem || !m_item.inText())
            return;
        if (m_text.size() + size_t(size) > size_t(docx::kMaxTextBytes)) {
            xml.raiseError(tooMuchTextReason());
            return;
        }
        const size_t from = m_text.size();
        m_text.append(s, size_t(size));
        for (size_t i = from; i < m_text.size(); ++i) {
            if (m_text[i] == '\n' || m_text[i] == '\t' || m_text[i] == '\r')
                m_text[i] = ' ';
        }
    }

private:
    std::string m_text;
    std::vector<qint64> m_ends;
    bool m_inItem = false;
    StringItem m_item;
};

// The number format of each cell format (cellXfs), and the workbook's own format codes.
class Styles : public XmlHandler
{
public:
    // The format code of a cell's style index; empty for General.
    QByteArray codeOf(int style) const
    {
        const int id = style >= 0 && style < m_formatIds.size() ? m_formatIds[style] : 0;
        const auto custom = m_codes.constFind(id);
        return custom != m_codes.constEnd() ? *custom : builtinFormatCode(id);
    }

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Sheet)
            return;
        if (name.local == "numFmt"sv && m_codes.size() < kMaxCellFormats) {
            const int id = toInt(attribute(a, "numFmtId"sv), -1);
            if (id >= 0 && !m_codes.contains(id))
                m_codes.insert(id, bytes(utf8Prefix(attribute(a, "formatCode"sv), 1000)));
        } else if (name.local == "cellXfs"sv) {
            m_inCellXfs = true;
        } else if (name.local == "xf"sv && m_inCellXfs) {
            if (m_formatIds.size() < kMaxCellFormats)
                m_formatIds.append(toInt(attribute(a, "numFmtId"sv), 0));
            xml.skipCurrentElement();
        } else if (name.local == "cellStyleXfs"sv || name.local == "fonts"sv ||
                   name.local == "fills"sv || name.local == "borders"sv || name.local == "dxfs"sv ||
                   name.local == "cellStyles"sv) {
            xml.skipCurrentElement();
        }
    }
    void end(XmlReader &, const Name &name) override
    {
        if (name.ns == Ns::Sheet && name.local == "cellXfs"sv)
            m_inCellXfs = false;
    }

private:
    QVector<int> m_formatIds;
    QHash<int, QByteArray> m_codes;
    bool m_inCellXfs = false;
};

struct Sheet
{
    QByteArray name;
    QString id;
};

class WorkbookReader : public XmlHandler
{
public:
    std::vector<Sheet> sheets;
    bool date1904 = false;

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Sheet)
            return;
        if (name.local == "workbookPr"sv) {
            const Sv value = attribute(a, "date1904"sv);
            date1904 = value == "1"sv || value == "true"sv;
        } else if (name.local == "sheet"sv) {
            Sheet sheet{bytes(utf8Prefix(attribute(a, "name"sv), 1000)),
                        QString::fromUtf8(bytes(xml.relationshipId(a)))};
            flatten(sheet.name, 0);
            sheets.push_back(std::move(sheet));
        } else if (name.local == "definedNames"sv || name.local == "bookViews"sv ||
                   name.local == "calcPr"sv || name.local == "externalReferences"sv) {
            xml.skipCurrentElement();
        }
    }
};

// A cell reference's column (A1 -> 1) and row: 0 for a part that is absent, the limit plus
// one for a part out of range.
void parseReference(Sv ref, int *column, int *row)
{
    size_t i = 0;
    qint64 c = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'));
         ++i)
        c = qMin<qint64>(c * 26 + ((ref[i] | 0x20) - 'a' + 1), kMaxColumn + 1);
    qint64 r = 0;
    const size_t digits = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
        r = qMin<qint64>(r * 10 + (ref[i] - '0'), kMaxRow + 1);
    *column = int(c);
    *row = i > digits && i == ref.size() ? int(r) : 0;
}

// The rows of one worksheet. Cells are written as they come: a gap of columns is a run
// of tabs, a gap of rows a run of empty lines, so nothing is ever allocated by a cell's
// position. With md, each row with text is also a row of the sheet's Markdown table.
class SheetWalker : public XmlHandler
{
public:
    SheetWalker(TextOut &out, const SharedStrings &strings, const Styles &styles, bool date1904,
                MarkdownTable *md)
        : m_out(out), m_strings(strings), m_styles(styles), m_date1904(date1904), m_md(md)
    {
    }

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Sheet)
            return;
        if (m_inCell) {
            if (name.local == "v"sv) {
                m_inValue = true;
            } else if (name.local == "is"sv) {
                m_inInline = true;
            } else if (name.local == "f"sv) {
                xml.skipCurrentElement(); // the formula: its cached value is in v
            } else if (m_inInline) {
                m_item.start(xml, name);
            }
            return;
        }
        if (name.local == "row"sv) {
            // Rows without a number, or out of order, follow the one before.
            const int row = toRow(attribute(a, "r"sv));
            m_row = row > m_row ? row : m_row + 1;
            m_line.clear();
            m_column = 0;
            m_lineColumns = 0;
        } else if (name.local == "c"sv) {
            int column = 0, row = 0;
            parseReference(attribute(a, "r"sv), &column, &row);
            m_cellColumn = column > m_column ? column : m_column + 1;
            m_type = attribute(a, "t"sv) == "s"sv           ? Type::Shared
                     : attribute(a, "t"sv) == "inlineStr"sv ? Type::Inline
                     : attribute(a, "t"sv) == "b"sv         ? Type::Boolean
                     : attribute(a, "t"sv) == "str"sv || attribute(a, "t"sv) == "e"sv ||
                             attribute(a, "t"sv) == "d"sv
                         ? Type::Text
                         : Type::Number;
            m_style = toInt(attribute(a, "s"sv), 0);
            m_value.clear();
            m_inCell = true;
        } else if (name.local == "sheetData"sv) {
            m_row = 0;
            m_lastWritten = 0;
        } else if (name.local != "worksheet"sv && name.local != "dialogsheet"sv) {
            xml.skipCurrentElement(); // views, formats, merged cells, drawings...
        }
    }

    void end(XmlReader &xml, const Name &name) override
    {
        if (name.ns != Ns::Sheet)
            return;
        if (m_inCell) {
            if (name.local == "v"sv)
                m_inValue = false;
            else if (name.local == "is"sv)
                m_inInline = false;
            else if (name.local == "c"sv)
                cellEnd(xml);
            else if (m_inInline)
                m_item.end(name);
            return;
        }
        if (name.local == "row"sv)
            rowEnd(xml);
    }

    void text(XmlReader &xml, const char *s, int size) override
    {
        const bool wanted = m_inValue || (m_inInline && m_item.inText());
        if (!wanted)
            return;
        if (m_value.size() + qint64(size) > kMaxCellText) {
            xml.raiseError(tooMuchTextReason());
            return;
        }
        m_value.append(s, size);
    }

private:
    enum class Type { Number, Shared, Inline, Boolean, Text };
    // Longer than the 32,767 characters a cell holds.
    static constexpr qint64 kMaxCellText = qint64(1) << 24;

    static int toRow(Sv r)
    {
        qint64 row = 0;
        for (const char c : r) {
            if (c < '0' || c > '9')
                return 0;
            row = qMin<qint64>(row * 10 + (c - '0'), kMaxRow + 1);
        }
        return row >= 1 && row <= kMaxRow ? int(row) : 0;
    }

    void cellEnd(XmlReader &xml)
    {
        m_inCell = m_inValue = m_inInline = false;
        QByteArray shown;
        switch (m_type) {
        case Type::Shared:
            shown = m_strings.at(m_value.trimmed().toLongLong());
            break;
        case Type::Inline:
        case Type::Text:
            shown = m_value;
            break;
        case Type::Boolean:
            shown = m_value.trimmed().isEmpty() ? QByteArray()
                    : m_value.trimmed() == "0"  ? QByteArray("FALSE")
                                                : QByteArray("TRUE");
            break;
        case Type::Number:
            shown = m_value.isEmpty()
                        ? QByteArray()
                        : formatNumber(Sv(m_value.constData(), size_t(m_value.size())),
                                       m_styles.codeOf(m_style), m_date1904);
            break;
        }
        // A cell past the last column of a sheet is none.
        if (m_cellColumn > kMaxColumn)
            return;
        m_column = m_cellColumn;
        if (shown.isEmpty())
            return;
        flatten(shown, 0);
        // The tabs before this cell, one for each cell before it since the last written.
        const int tabs = m_column - qMax(m_lineColumns, 1);
        if (m_line.size() + qint64(tabs) + shown.size() > docx::kMaxTextBytes) {
            xml.raiseError(tooMuchTextReason());
            return;
        }
        m_line.append(QByteArray(tabs, '\t'));
        m_line.append(shown);
        m_lineColumns = m_column;
    }

    void rowEnd(XmlReader &xml)
    {
        // An empty row is a line only where a row with text follows.
        if (!m_line.isEmpty()) {
            for (int row = m_lastWritten + 1; row < m_row; ++row) {
                if (!m_out.line(xml, QByteArray()))
                    return;
                // The first row with text is the table's header: none goes before it.
                if (m_md && m_lastWritten > 0)
                    m_md->startRow();
            }
            m_out.line(xml, m_line);
            m_lastWritten = m_row;
            if (m_md) {
                // The line's cells are apart by tabs, which no cell's text holds.
                m_md->tabRow(m_line.constData(), m_line.size());
                if (m_md->size() > docx::kMaxTextBytes)
                    xml.raiseError(tooMuchTextReason());
            }
        }
        m_line.clear();
        m_lineColumns = 0;
        m_column = 0;
    }

    TextOut &m_out;
    const SharedStrings &m_strings;
    const Styles &m_styles;
    const bool m_date1904;
    MarkdownTable *m_md;
    StringItem m_item;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    Type m_type = Type::Number;
    int m_style = 0;
    QByteArray m_value;
    int m_row = 0;         // the row being read
    int m_column = 0;      // the last cell's column
    int m_cellColumn = 0;  // the cell being read
    int m_lineColumns = 0; // the column of the last cell written to the line
    QByteArray m_line;
    int m_lastWritten = 0; // the last row written to the text
};

// The text; with md, the Markdown too into *markdown (md's output): each sheet's name a
// heading over its rows as a table.
std::optional<QByteArray> extract(Package &package, QString *reason, MarkdownBlocks *md,
                                  QByteArray *markdown, int plainTextLimit = -1)
{
    QString mainPart;
    if (!findMainPart(package, kDefaultMainPart, &mainPart, reason))
        return std::nullopt;
    WorkbookReader workbook;
    switch (readXml(package, mainPart, workbook, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        *reason = QStringLiteral("the main part %1 is missing").arg(mainPart);
        return std::nullopt;
    case Package::Status::Read:
        break;
    }
    PartRelationships rels;
    if (!readPartRelationships(package, mainPart, {"worksheet"sv, "sharedStrings"sv, "styles"sv},
                               &rels, reason))
        return std::nullopt;
    QSet<int> seen{package.find(mainPart)};
    auto firstTime = [&](const QString &part) {
        const int entry = package.find(part);
        if (entry < 0 || seen.contains(entry))
            return false;
        seen.insert(entry);
        return true;
    };

    SharedStrings strings;
    const QString stringsPart = rels.first(QStringLiteral("sharedStrings"));
    if (!stringsPart.isEmpty() && firstTime(stringsPart) &&
        readXml(package, stringsPart, strings, reason) == Package::Status::Failed)
        return std::nullopt;
    Styles styles;
    const QString stylesPart = rels.first(QStringLiteral("styles"));
    if (!stylesPart.isEmpty() && firstTime(stylesPart) &&
        readXml(package, stylesPart, styles, reason) == Package::Status::Failed)
        return std::nullopt;

    QHash<QString, QString> worksheets;
    for (const Relationship &r : qAsConst(rels.inOrder)) {
        if (r.type == QLatin1String("worksheet") && !worksheets.contains(r.id))
            worksheets.insert(r.id, r.target);
    }
    TextOut out;
    out.keepOnly(plainTextLimit);
    for (const Sheet &sheet : workbook.sheets) {
        const QString part = worksheets.value(sheet.id);
        if (part.isEmpty() || !firstTime(part))
            continue;
        if (!out.line(sheet.name.constData(), sheet.name.size())) {
            *reason = tooMuchTextReason();
            return std::nullopt;
        }
        std::unique_ptr<MarkdownTable> table;
        if (md) {
            md->heading(1);
            md->text(sheet.name);
            // The heading is written: the sheet's table follows it.
            md->paragraph();
            table = std::make_unique<MarkdownTable>(*markdown);
        }
        SheetWalker walker(out, strings, styles, workbook.date1904, table.get());
        if (readXml(package, part, walker, reason) == Package::Status::Failed)
            return std::nullopt;
        if (table)
            table->finish();
    }
    return out.take();
}

std::optional<QByteArray> extractText(Package &package, QString *reason)
{
    return extract(package, reason, nullptr, nullptr);
}

} // namespace

std::optional<QByteArray> convert_xlsx_device_to_utf8(QIODevice *package, QString *reason)
{
    return readPackageDevice(package, extractText, reason);
}

std::optional<QByteArray> convert_xlsx_to_utf8(const QString &path, QString *reason)
{
    return readPackageFile(path, extractText, reason);
}

namespace {

// The walk that gives the Markdown beside the plain text.
ExtractMarkdown markdownWalk(int plainTextLimit)
{
    return
        [plainTextLimit](Package &package, MarkdownBlocks &md, QByteArray &markdown, QString *why) {
            std::optional<QByteArray> text = extract(package, why, &md, &markdown, plainTextLimit);
            if (text)
                md.finish();
            return text;
        };
}

} // namespace

std::optional<QByteArray> convert_xlsx_to_markdown(const QString &path, QString *reason,
                                                   QByteArray *plainText, int plainTextLimit)
{
    return readPackageMarkdown({&path, nullptr}, markdownWalk(plainTextLimit), reason, plainText);
}

std::optional<QByteArray> convert_xlsx_device_to_markdown(QIODevice *package, QString *reason,
                                                          QByteArray *plainText, int plainTextLimit)
{
    return readPackageMarkdown({nullptr, package}, markdownWalk(plainTextLimit), reason, plainText);
}
