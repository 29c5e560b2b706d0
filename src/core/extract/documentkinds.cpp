/*
 * Finds the kind that reads a document by running the registered kinds' content tests over one
 * probe, with the file's name settling ties. The probe reads the head when constructed and lists
 * zip entries on first request, so the tests share that work. Lookups by name or extension walk
 * the same list without opening a document.
 */
#include "documentkinds.h"

#include "docxkind.h"
#include "epub/epubkind.h"
#include "fileio.h"
#include "html/htmlkind.h"
#include "image/imagekind.h"
#include "legacy/legacykind.h"
#include "odf/odfkind.h"
#include "ooxml/ooxmlkinds.h"
#include "pdfkind.h"
#include "rtf/rtfkind.h"

#include <QFile>

#include <algorithm>

#include <quazip.h>
#include <quazipfile.h>

const std::vector<const DocumentKind *> &documentkinds::all()
{
    // One line per kind. Where two kinds' tests could both pass, the name decides, so
    // the order here matters only among kinds that share an extension.
    static const std::vector<const DocumentKind *> kinds = {
        &pdfKind(),          &docxKind(),  &epubKind(), &rtfKind(),  &htmlKind(),
        &legacyOfficeKind(), &imageKind(), &odfKind(),  &pptxKind(), &xlsxKind(),
    };
    return kinds;
}

DocumentProbe::DocumentProbe(const QString &path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A non-empty m_error is what makes readable() false, and kindOfDocument then runs no
        // test.
        m_error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return;
    }
    m_head = file.read(headSize);
}

DocumentProbe::~DocumentProbe() = default;

bool DocumentProbe::isZip() const
{
    // A local file header, or the end record of an empty archive.
    return m_head.startsWith("PK\x03\x04") || m_head.startsWith("PK\x05\x06");
}

const QStringList &DocumentProbe::zipEntries()
{
    if (!m_listed && isZip()) {
        // Set before the archive is opened, so a damaged one is tried once and later calls get the
        // same empty list.
        m_listed = true;
        QuaZip zip(m_path);
        if (zip.open(QuaZip::mdUnzip))
            m_entries = zip.getFileNameList();
    }
    return m_entries;
}

QByteArray DocumentProbe::zipEntryStart(const QString &name, int maxBytes)
{
    // Going through zipEntries() means a file that is no zip has no names to match and is not
    // opened as an archive here.
    if (!zipEntries().contains(name))
        return QByteArray();
    QuaZipFile entry(m_path, name);
    if (!entry.open(QIODevice::ReadOnly))
        return QByteArray();
    return entry.read(maxBytes);
}

const DocumentKind *documentkinds::kindOfName(const QString &path)
{
    const QString ext = FileIO::extension(path).toLower();
    if (ext.isEmpty())
        return nullptr;
    for (const DocumentKind *kind : all()) {
        if (kind->extensions.contains(ext))
            return kind;
    }
    return nullptr;
}

const DocumentKind *documentkinds::kindOfDocument(DocumentProbe &probe)
{
    if (!probe.readable())
        return nullptr;
    const DocumentKind *byName = kindOfName(probe.path());
    const DocumentKind *found = nullptr;
    for (const DocumentKind *kind : all()) {
        if (!kind->matches(probe))
            continue;
        // The kind the name says wins as soon as its test passes, even after an earlier match. A
        // zip whose entries cannot be listed passes the DOCX test whatever it is called; if the
        // kind its name says accepts it too, that kind is returned.
        if (kind == byName)
            return kind;
        // Kept as the fallback for a missing or misleading extension: the first match in registry
        // order.
        if (!found)
            found = kind;
    }
    return found;
}

QString changedWhileReadReason()
{
    return QStringLiteral("the file changed while it was read");
}

QString documentkinds::notADocumentReason()
{
    return QStringLiteral("not a document type Vellumark reads");
}

QString documentkinds::dialogFilter(const QString &extension)
{
    for (const DocumentKind *kind : all()) {
        if (kind->extensions.contains(extension))
            return kind->dialogFilter;
    }
    return QString();
}

void documentkinds::passOn(const QByteArray &text, const TextSink &sink)
{
    // A text of 2.5 MiB reaches the sink as 1 MiB, 1 MiB and 0.5 MiB; an empty text makes no call
    // at all.
    constexpr int slice = 1 << 20;
    for (int pos = 0; pos < text.size(); pos += slice)
        sink(text.constData() + pos, std::min(slice, text.size() - pos));
}

void documentkinds::releaseAll()
{
    for (const DocumentKind *kind : all()) {
        if (kind->release)
            kind->release();
    }
}
