#include "formwriter.h"

namespace jsontext {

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

QByteArray escapedLine(const QByteArray &line)
{
    int start = 0;
    while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
        ++start;
    int end = line.size();
    while (end > start && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t'))
        --end;
    QByteArray out;
    out.reserve(end - start + 8);
    // A number and a dot or parenthesis would start an ordered list.
    int digits = start;
    while (digits < end && digits - start < 10 && line.at(digits) >= '0' && line.at(digits) <= '9')
        ++digits;
    const int listMark =
        digits > start && digits < end && (line.at(digits) == '.' || line.at(digits) == ')')
            ? digits
            : -1;
    for (int i = start; i < end; ++i) {
        const char c = line.at(i);
        bool escape = escapesInline(line.constData(), end, i);
        switch (c) {
        case '#':
        case '>':
        case '+':
        case '-':
        case '=':
            escape = escape || i == start;
            break;
        default:
            escape = escape || i == listMark;
        }
        if (escape)
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray paragraphs(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    bool inParagraph = false;
    int from = 0;
    while (from <= text.size()) {
        int end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArray line = escapedLine(text.mid(from, end - from));
        if (line.isEmpty()) {
            if (inParagraph)
                out += '\n';
            inParagraph = false;
        } else {
            out += line;
            out += '\n';
            inParagraph = true;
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
        m_line.append(utf8 + from, i - from);
        line(m_line);
        m_line.clear();
        from = i + 1;
    }
    m_line.append(utf8 + from, size - from);
    if (!m_buffer.isEmpty())
        m_out(m_buffer.constData(), m_buffer.size());
}

// Each line of the plain text is a paragraph of its own, as the readers give them.
void FormWriter::line(const QByteArray &text)
{
    const QByteArray escaped = markdowntext::escapedLine(text);
    if (escaped.isEmpty())
        return;
    if (m_started)
        m_buffer += '\n';
    m_started = true;
    m_buffer += escaped;
    m_buffer += '\n';
}

void FormWriter::finish()
{
    m_buffer.clear();
    if (m_form == OutputForm::Json) {
        if (!m_started)
            m_buffer += "\"kind\":" + jsontext::quoted(m_kind) + ",\"text\":\"";
        m_buffer += '"';
        m_started = true;
    } else if (m_form == OutputForm::Markdown) {
        line(m_line);
        m_line.clear();
    }
    if (!m_buffer.isEmpty())
        m_out(m_buffer.constData(), m_buffer.size());
}
