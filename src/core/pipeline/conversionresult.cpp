/*
 * Builds the display strings of a result row; the typed overload handles skipped inputs itself and
 * passes the rest on.
 */
#include "conversionresult.h"

#include "fileio.h"

QStringList resultRow(const QString &inputPath, const QString &outputPath, bool created)
{
    if (!created)
        return {FileIO::lastComponent(inputPath), QStringLiteral("-"), QStringLiteral("Failed")};
    return {FileIO::lastComponent(inputPath), FileIO::lastComponent(outputPath),
            QStringLiteral("Created")};
}

QStringList resultRow(const ConversionResult &result)
{
    // Tested first, because created() is false for a skipped input and its row would read Failed.
    if (result.status == ConversionResult::Status::Skipped)
        return {FileIO::lastComponent(result.inputPath), FileIO::lastComponent(result.outputPath),
                QStringLiteral("Skipped")};
    return resultRow(result.inputPath, result.outputPath, result.created());
}
