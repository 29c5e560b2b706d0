#include "resultformat.h"

#include "filenames.h"

#include <QStringList>

QString escapeTsvField(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    QChar previous;
    for (const QChar c : text) {
        const bool afterHigh = previous.isHighSurrogate();
        previous = c;
        switch (c.unicode()) {
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        default:
            // A byte of a name that is not UTF-8 is written as its number.
            if (!afterHigh && c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
                escaped +=
                    QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
            else
                escaped += c;
        }
    }
    return escaped;
}

QString tsvLine(const ConversionResult &result)
{
    QStringList fields = resultRow(result);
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
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (u == '\n') {
            quoted += QLatin1String("\\n");
        } else if (u == '\t') {
            quoted += QLatin1String("\\t");
        } else if (u == '\r') {
            quoted += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x7f) {
            quoted += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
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
    return QStringLiteral("failed");
}

} // namespace

QString jsonLine(const ConversionResult &result)
{
    const bool hasOutput = result.status != ConversionResult::Status::Failed;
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
           QLatin1Char('}');
}

QString plannedTsvLine(const ConversionJob &job)
{
    return escapeTsvField(job.inputPath) + QLatin1Char('\t') + escapeTsvField(job.outputPath);
}

QString plannedJsonLine(const ConversionJob &job)
{
    return QStringLiteral("{\"input\":") + jsonString(job.inputPath) +
           QStringLiteral(",\"output\":") + jsonString(job.outputPath) + QLatin1Char('}');
}
