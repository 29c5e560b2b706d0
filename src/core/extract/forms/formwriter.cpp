/*
 * Turns a document's plain text and metadata into JSON or Markdown. The jsontext functions escape
 * strings and build the metadata object, while the markdowntext ones put backslashes before
 * characters that would act as markup. FormWriter applies both to text that arrives in chunks and
 * hands the result to its sink: add() takes each chunk, then one finish() closes the JSON string
 * or flushes the last Markdown line. Between calls m_started remembers, for JSON, that the opening
 * is written and, for Markdown, that a paragraph is.
 */
#include "formwriter.h"

#include <cstring>

namespace jsontext {

// Bytes from 0x80 up pass through unchanged, so a UTF-8 sequence split between two calls is whole
// again once the outputs are joined. `plain` marks the start of the run not yet copied.
void appendEscaped(QByteArray *out, const char *utf8, int size)
{
    static const char hex[] = "0123456789abcdef";
    int plain = 0;
    for (int i = 0; i < size; ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out->append(utf8 + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out->append("\\\"", 2);
            break;
        case '\\':
            out->append("\\\\", 2);
            break;
        case '\n':
            out->append("\\n", 2);
            break;
        case '\t':
            out->append("\\t", 2);
            break;
        case '\r':
            out->append("\\r", 2);
            break;
        case '\f':
            out->append("\\f", 2);
            break;
        default: {
            const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out->append(u, 6);
        }
        }
    }
    out->append(utf8 + plain, size - plain);
}

QByteArray quoted(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    appendEscaped(&out, utf8.constData(), utf8.size());
    out += '"';
    return out;
}

ValueType valueType(const QString &key, const QString &value)
{
    if (key == QLatin1String("encrypted") &&
        (value == QLatin1String("true") || value == QLatin1String("false")))
        return ValueType::Boolean;
    if (key == QLatin1String("pages") || key == QLatin1String("words") ||
        key == QLatin1String("characters")) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // Fifteen digits stay below 2^53, so a JSON reader that holds numbers as doubles keeps
        // them exact; longer values are written as text.
        if (ok && n >= 0 && value.size() <= 15 && !value.startsWith(QLatin1Char('+')))
            return ValueType::Number;
    }
    return ValueType::Text;
}

QByteArray metadataObject(const DocumentMetadata &metadata)
{
    QByteArray out = "{";
    for (const auto &entry : metadata) {
        if (out.size() > 1)
            out += ',';
        out += quoted(entry.first) + ':';
        switch (valueType(entry.first, entry.second)) {
        case ValueType::Number:
            // Written from the parsed value because JSON allows no leading zeros: "007" comes out
            // as 7.
            out += QByteArray::number(entry.second.toLongLong());
            break;
        case ValueType::Boolean:
            out += entry.second.toLatin1();
            break;
        case ValueType::Text:
            out += quoted(entry.second);
        }
    }
    out += '}';
    return out;
}

} // namespace jsontext

namespace markdowntext {

// Besides the plain markup characters, this catches the colon before two slashes and the dot after
// "www" in either letter case, since some Markdown renderers turn bare addresses into links.
bool escapesInline(const char *text, int size, int i)
{
    switch (text[i]) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '[':
    case ']':
    case '<':
    case '&':
    case '|':
    case '~':
    case '@':
        return true;
    case ':':
        return i + 2 < size && text[i + 1] == '/' && text[i + 2] == '/';
    case '.':
        return i >= 3 && (text[i - 1] | 0x20) == 'w' && (text[i - 2] | 0x20) == 'w' &&
               (text[i - 3] | 0x20) == 'w';
    default:
        return false;
    }
}

// Appends one line without its outer blanks, which Markdown could take for an indented code block
// or a hard break. A blank line returns false and leaves `out` untouched; paragraphs() and
// FormWriter::line() use that to tell text from gaps.
bool appendEscapedLine(QByteArray &out, const char *line, int size)
{
    int start = 0;
    while (start < size && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    int end = size;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (start == end)
        return false;
    // A number and a dot or parenthesis would start an ordered list.
    int digits = start;
    while (digits < end && digits - start < 10 && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    // For "12. May" this is the index of the dot, giving "12\. May"; for "12 May" it is -1, which
    // no index equals.
    const int listMark =
        digits > start && digits < end && (line[digits] == '.' || line[digits] == ')') ? digits
                                                                                       : -1;
    // Runs of characters that need nothing are copied whole.
    int plain = start;
    for (int i = start; i < end; ++i) {
        bool escape = escapesInline(line, end, i);
        if (!escape) {
            switch (line[i]) {
            case '#':
            case '>':
            case '+':
            case '-':
            case '=':
                escape = i == start;
                break;
            default:
                escape = i == listMark;
            }
        }
        if (!escape)
            continue;
        out.append(line + plain, i - plain);
        out += '\\';
        // The escaped character itself opens the next run, so it is copied right after its
        // backslash.
        plain = i;
    }
    out.append(line + plain, end - plain);
    return true;
}

QByteArray headingText(const QByteArray &text)
{
    const QByteArray line = text.trimmed();
    QByteArray out;
    out.reserve(line.size() + 8);
    int hashes = 0;
    while (hashes < line.size() && line.at(line.size() - 1 - hashes) == '#')
        ++hashes;
    for (int i = 0; i < line.size(); ++i) {
        // Markdown may drop a closing run of # from a heading, so the first of the run is escaped:
        // "C#" has size 2 and one hash, and at i == 1 it becomes "C\#".
        if (escapesInline(line.constData(), line.size(), i) || i == line.size() - hashes)
            out += '\\';
        out += line.at(i);
    }
    return out;
}

QByteArray escapedLine(const QByteArray &line)
{
    QByteArray out;
    appendEscapedLine(out, line.constData(), line.size());
    return out;
}

// Adjacent lines stay in one paragraph, and a run of blank lines closes it only once: "a\n\n\nb"
// gives "a\n\nb\n\n".
QByteArray paragraphs(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    bool inParagraph = false;
    const char *data = text.constData();
    int from = 0;
    while (from <= text.size()) {
        const void *newline = std::memchr(data + from, '\n', size_t(text.size() - from));
        const int end = newline ? int(static_cast<const char *>(newline) - data) : text.size();
        if (appendEscapedLine(out, data + from, end - from)) {
            out += '\n';
            inParagraph = true;
        } else {
            if (inParagraph)
                out += '\n';
            inParagraph = false;
        }
        from = end + 1;
    }
    if (inParagraph)
        out += '\n';
    return out;
}

} // namespace markdowntext

FormWriter::FormWriter(OutputForm form, const QString &kindName, Sink out)
    : m_form(form), m_kind(kindName), m_out(std::move(out))
{
}

void FormWriter::add(const char *utf8, int size)
{
    if (m_form == OutputForm::Json) {
        m_buffer.clear();
        if (!m_started) {
            // Only the members are written, here and in finish(), not the braces around them.
            m_buffer += "\"kind\":" + jsontext::quoted(m_kind) + ",\"text\":\"";
            m_started = true;
        }
        jsontext::appendEscaped(&m_buffer, utf8, size);
        m_out(m_buffer.constData(), m_buffer.size());
        return;
    }
    if (m_form != OutputForm::Markdown) {
        m_out(utf8, size);
        return;
    }
    m_buffer.clear();
    int from = 0;
    for (int i = 0; i < size; ++i) {
        if (utf8[i] != '\n' && utf8[i] != '\f')
            continue;
        if (m_line.isEmpty()) {
            line(utf8 + from, i - from);
        } else {
            m_line.append(utf8 + from, i - from);
            line(m_line.constData(), m_line.size());
            m_line.clear();
        }
        from = i + 1;
    }
    // Escaping depends on the whole line, so an unfinished tail waits: "ab\ncd" writes ab now and
    // keeps cd until a later line end or finish().
    m_line.append(utf8 + from, size - from);
    if (!m_buffer.isEmpty())
        m_out(m_buffer.constData(), m_buffer.size());
}

// Each line of the plain text is a paragraph of its own, as the readers give them.
void FormWriter::line(const char *text, int size)
{
    const int before = m_buffer.size();
    if (m_started)
        m_buffer += '\n';
    if (!markdowntext::appendEscapedLine(m_buffer, text, size)) {
        // Takes back the separator added above, so blank lines leave no extra gap: the lines "a",
        // "" and "b" give "a\n\nb\n".
        m_buffer.truncate(before);
        return;
    }
    m_started = true;
    m_buffer += '\n';
}

void FormWriter::finish()
{
    m_buffer.clear();
    if (m_form == OutputForm::Json) {
        // Without any earlier add() the opening is still due, so an empty document gets a
        // complete, empty text member.
        if (!m_started)
            m_buffer += "\"kind\":" + jsontext::quoted(m_kind) + ",\"text\":\"";
        m_buffer += '"';
        m_started = true;
    } else if (m_form == OutputForm::Markdown) {
        line(m_line.constData(), m_line.size());
        m_line.clear();
    }
    if (!m_buffer.isEmpty())
        m_out(m_buffer.constData(), m_buffer.size());
}
