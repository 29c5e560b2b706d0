/*
 * Turns conversion results and planned jobs into single lines of tab-separated text or JSON,
 * without a line ending. Every text taken from a result or job goes through escapeTsvField() or
 * jsonString(), except metadata values typed as numbers or booleans. Both escape the same control
 * and reordering characters, so a name holding a tab or newline can neither split a field nor
 * start a new row. They differ for name bytes that are not UTF-8: the first keeps the byte's
 * number, the second goes through filenames::displayName().
 */
#include "resultformat.h"

#include "filenames.h"
#include "formwriter.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// Characters that are not controls but change what a terminal or an editor shows around
// them: the bidirectional embeddings and overrides (U+202A to U+202E), the isolates
// (U+2066 to U+2069), and the line and paragraph separators.
bool reordersOrBreaks(char16_t u)
{
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 ||
           u == 0x2029;
}

QString hex(char16_t u, int digits)
{
    return QStringLiteral("%1").arg(uint(u), digits, 16, QLatin1Char('0'));
}

} // namespace

QString escapeTsvField(const QString &text)
{
    // The last range also matches the second half of some valid surrogate pairs. Such text takes
    // the slow path below, where the pair is kept as it is.
    const auto needsEscape = [](QChar c) {
        const char16_t u = c.unicode();
        return u == '\\' || isControl(u) || reordersOrBreaks(u) || (u >= 0xDC80 && u <= 0xDCFF);
    };
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    QChar previous;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A low surrogate right after a high one belongs to a real character: U+1F480 is D83D
        // DC80, and its DC80 must not be taken for a stray byte. Alone, DCE9 stands for the byte
        // E9 and becomes \xe9.
        const bool afterHigh = previous.isHighSurrogate();
        previous = c;
        switch (u) {
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case 0x1b:
            escaped += QLatin1String("\\e");
            break;
        // Doubled, so that a backslash followed by t in a name stays distinct from an escaped tab.
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        default:
            if (isControl(u))
                escaped += QLatin1String("\\x") + hex(u, 2);
            else if (reordersOrBreaks(u))
                escaped += QLatin1String("\\u") + hex(u, 4);
            // A byte of a name that is not UTF-8 is written as its number.
            else if (!afterHigh && u >= 0xDC80 && u <= 0xDCFF)
                escaped += QLatin1String("\\x") + hex(char16_t(u - 0xDC00), 2);
            else
                escaped += c;
        }
    }
    return escaped;
}

QString tsvLine(const ConversionResult &result, const QString &rowInput)
{
    QStringList fields = resultRow(result);
    // Replaced before the loop, so rowInput is escaped there with the other fields and has to come
    // in unescaped. The row must have at least one field.
    fields[0] = rowInput;
    // Escaping comes before the join: afterwards the separating tabs could not be told from tabs
    // inside a field.
    for (QString &field : fields)
        field = escapeTsvField(field);
    return fields.join(QLatin1Char('\t'));
}

QString jsonString(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    // JSON is UTF-8: a byte of a name that is not shows as U+FFFD.
    for (const QChar c : filenames::displayName(text)) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (u == '\n') {
            quoted += QLatin1String("\\n");
        } else if (u == '\t') {
            quoted += QLatin1String("\\t");
        } else if (u == '\r') {
            quoted += QLatin1String("\\r");
        } else if (isControl(u) || reordersOrBreaks(u)) {
            quoted += QLatin1String("\\u") + hex(u, 4);
        } else {
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

namespace {

QString jsonStringOrNull(const QString &text)
{
    // An empty text means there is no value, so a reader of the line sees null and never an empty
    // string.
    return text.isEmpty() ? QStringLiteral("null") : jsonString(text);
}

QString statusName(ConversionResult::Status status)
{
    switch (status) {
    case ConversionResult::Status::Created:
        return QStringLiteral("created");
    case ConversionResult::Status::Skipped:
        return QStringLiteral("skipped");
    case ConversionResult::Status::Failed:
        break;
    }
    // Outside the switch, so that a status without a case of its own also yields a name, and that
    // name is a failure.
    return QStringLiteral("failed");
}

// The metadata as the JSON object of a row: a document's own words are escaped as every
// other field of a row is, so that none reorders or breaks a line shown in a terminal.
QString jsonMetadata(const DocumentMetadata &metadata)
{
    QString object = QStringLiteral("{");
    for (const auto &entry : metadata) {
        // Longer than the opening brace means an entry is already there, so a comma goes before
        // this one.
        if (object.size() > 1)
            object += QLatin1Char(',');
        object += jsonString(entry.first) + QLatin1Char(':');
        switch (jsontext::valueType(entry.first, entry.second)) {
        case jsontext::ValueType::Number:
            // Parsed and printed again, which leaves a plain decimal integer whatever the spelling
            // of the stored text.
            object += QString::number(entry.second.toLongLong());
            break;
        case jsontext::ValueType::Boolean:
            // Goes in without quotes or escaping, so the line is valid JSON only if the stored
            // text is itself true or false.
            object += entry.second;
            break;
        case jsontext::ValueType::Text:
            object += jsonString(entry.second);
        }
    }
    return object + QLatin1Char('}');
}

} // namespace

QString jsonLine(const ConversionResult &result)
{
    // A failed conversion reports a null output even when outputPath is filled in.
    const bool hasOutput = result.status != ConversionResult::Status::Failed;
    // Each key is written in every row, with null for what is absent. A negative page count means
    // unknown and becomes null, while 0 stays 0. Seconds have three fixed decimals, so 1.5 is
    // written 1.500 and no exponent appears.
    return QStringLiteral("{\"input\":") + jsonString(result.inputPath) +
           QStringLiteral(",\"output\":") +
           (hasOutput ? jsonStringOrNull(result.outputPath) : QStringLiteral("null")) +
           QStringLiteral(",\"status\":\"") + statusName(result.status) +
           QStringLiteral("\",\"reason\":") + jsonStringOrNull(result.reason) +
           QStringLiteral(",\"note\":") + jsonStringOrNull(result.note) +
           QStringLiteral(",\"pages\":") +
           (result.pages >= 0 ? QString::number(result.pages) : QStringLiteral("null")) +
           QStringLiteral(",\"ocrPages\":") + QString::number(result.ocrPages) +
           QStringLiteral(",\"seconds\":") + QString::number(result.seconds, 'f', 3) +
           QStringLiteral(",\"metadata\":") + jsonMetadata(result.metadata) +
           QStringLiteral(",\"language\":") + jsonStringOrNull(result.language) + QLatin1Char('}');
}

QString plannedTsvLine(const ConversionJob &job)
{
    return escapeTsvField(job.inputPath) + QLatin1Char('\t') + escapeTsvField(job.outputPath);
}

QString plannedJsonLine(const ConversionJob &job)
{
    // The output goes through jsonString() directly, so an empty path gives "" here where
    // jsonLine() gives null.
    return QStringLiteral("{\"input\":") + jsonString(job.inputPath) +
           QStringLiteral(",\"output\":") + jsonString(job.outputPath) + QLatin1Char('}');
}
