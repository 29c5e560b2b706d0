#include "odfkind.h"

#include "odftotext.h"
#include "packagemetadata.h"
#include "textlanguage.h"

#include <QFile>

namespace {

// The root's start tag of a flat file lists every namespace first: its media type can lie
// kilobytes in.
constexpr int kFlatHead = 64 * 1024;

bool matches(DocumentProbe &probe)
{
    if (probe.isZip()) {
        const QStringList &entries = probe.zipEntries();
        // A package whose directory cannot be read is a damaged one of whichever zip kind
        // its name says: the reader tells what is wrong with it.
        if (entries.isEmpty())
            return true;
        if (entries.contains(QStringLiteral("mimetype")))
            return is_odf_media_type(probe.zipEntryStart(QStringLiteral("mimetype")));
        // Some writers leave the media type out.
        return entries.contains(QStringLiteral("content.xml")) &&
               entries.contains(QStringLiteral("META-INF/manifest.xml"));
    }
    if (!probe.head().contains("document"))
        return false;
    if (looks_like_flat_odf(probe.head()))
        return true;
    QFile file(probe.path());
    return file.open(QIODevice::ReadOnly) && looks_like_flat_odf(file.read(kFlatHead));
}

// Markdown is made from the document's structure, in the same reading as its plain text.
std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return documentkinds::readWhole<convert_odf_to_utf8, packagemetadata::describeOpenDocument>(
            request, sink, reason);
    QByteArray plain;
    // The plain text only tells the text's language, from its beginning.
    const std::optional<QByteArray> markdown = convert_odf_to_markdown(
        request.path, reason, request.plainText ? &plain : nullptr, LanguageSample::sampleSize);
    if (!markdown)
        return std::nullopt;
    if (request.plainText)
        request.plainText(plain.constData(), plain.size());
    documentkinds::passOn(*markdown, sink);
    ReadSummary summary;
    packagemetadata::describeOpenDocument(request.path, &summary.metadata);
    return summary;
}

} // namespace

const DocumentKind &odfKind()
{
    static const DocumentKind kind = {
        QStringLiteral("OpenDocument"),
        {QStringLiteral(".odt"), QStringLiteral(".ods"), QStringLiteral(".odp"),
         QStringLiteral(".ott"), QStringLiteral(".ots"), QStringLiteral(".otp"),
         QStringLiteral(".fodt"), QStringLiteral(".fods"), QStringLiteral(".fodp")},
        QStringLiteral("OpenDocument Files (*.odt *.ods *.odp *.ott *.ots *.otp *.fodt *.fods "
                       "*.fodp *.ODT *.ODS *.ODP *.OTT *.OTS *.OTP *.FODT *.FODS *.FODP)"),
        matches,
        read,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
