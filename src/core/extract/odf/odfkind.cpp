#include "odfkind.h"

#include "odftotext.h"
#include "packagemetadata.h"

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
        documentkinds::readWholeOrMarkdownWithText<convert_odf_to_utf8, convert_odf_to_markdown,
                                                   packagemetadata::describeOpenDocument>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
