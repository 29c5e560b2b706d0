/*
 * Describes the OLE2-based Office formats to the registry as one static record that carries their
 * names, extensions and the functions matches and read. A request handed to read becomes a single
 * convert_legacy_office call. The plain-text sample, if one was asked for, goes to its callback
 * first, then the converted text goes to the sink.
 */
#include "legacykind.h"

#include "legacytotext.h"
#include "textlanguage.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_ole2(probe.head());
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    ReadSummary summary;
    QByteArray plain;
    LegacyOfficeRead how;
    how.metadata = &summary.metadata;
    if (request.form == OutputForm::Markdown) {
        how.markdown = true;
        // The plain text only tells the text's language, from its beginning.
        if (request.plainText) {
            how.plainText = &plain;
            how.plainTextLimit = LanguageSample::sampleSize;
        }
    }
    const std::optional<QByteArray> text =
        convert_legacy_office(request.path, LegacyOfficeOptions(), how, reason);
    // The whole text is in hand before the callback or the sink is called, so a failed conversion
    // passes nothing on.
    if (!text)
        return std::nullopt;
    if (how.markdown && request.plainText)
        request.plainText(plain.constData(), plain.size());
    documentkinds::passOn(*text, sink);
    return summary;
}

} // namespace

const DocumentKind &legacyOfficeKind()
{
    static const DocumentKind kind = {
        QStringLiteral("Legacy Office"),
        {QStringLiteral(".doc"), QStringLiteral(".xls"), QStringLiteral(".ppt")},
        QStringLiteral("Office 97-2003 Documents (*.doc *.xls *.ppt *.DOC *.XLS *.PPT)"),
        matches,
        read,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
