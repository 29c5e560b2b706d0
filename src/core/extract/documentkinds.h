// The registry of document kinds: which kinds Vellumark reads, how each is recognised and
// which reader reads it. A kind is a folder under extract/ that defines one DocumentKind,
// and one line in documentkinds.cpp that lists it.
//
// Where a document is opened (in a reader process), its kind is decided by its content
// first (kindOfDocument); where files are only gathered (the folder scan, the open
// dialogs), by the name alone (kindOfName), so that no document is opened there.
#pragma once

#include "forms/outputform.h"
#include "forms/textlanguage.h"
#include "ocr.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What a kind's test may look at: the file's first bytes and, for a zip, its entries.
// Each is read once, when first asked for.
class DocumentProbe
{
public:
    explicit DocumentProbe(const QString &path);
    ~DocumentProbe();
    DocumentProbe(const DocumentProbe &) = delete;
    DocumentProbe &operator=(const DocumentProbe &) = delete;

    const QString &path() const { return m_path; }
    // False when the file cannot be opened; error() says why.
    bool readable() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // The first headSize bytes (fewer in a shorter file).
    static constexpr int headSize = 1024;
    const QByteArray &head() const { return m_head; }
    // The file starts as a zip archive does.
    bool isZip() const;
    // The names of the zip's entries, as stored; empty when it is no zip or a damaged one.
    const QStringList &zipEntries();
    // Up to maxBytes of an entry's content (the `mimetype` of OpenDocument and EPUB
    // packages); empty when there is no such entry.
    QByteArray zipEntryStart(const QString &name, int maxBytes = 256);

private:
    QString m_path;
    QString m_error;
    QByteArray m_head;
    bool m_listed = false;
    QStringList m_entries;
};

// Which file a reader read: a document read in several requests must be the same file
// in each, not one renamed over it meanwhile.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool known() const { return size >= 0; }
    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

// Why a later request of a document was refused.
QString changedWhileReadReason();

// One request to a reader: a document, or a range of its pages.
struct ReadRequest
{
    QString path;
    // The file an earlier request of this document read, when there was one: a reader of
    // pages fails rather than read another.
    FileIdentity identity;
    // Pages [firstPage, firstPage + pageLimit); pageLimit 0: to the end. Kinds without
    // pages read the whole document whatever these say.
    int firstPage = 0;
    int pageLimit = 0;
    OcrMode ocr = OcrMode::Off;
    QString ocrLanguages = QStringLiteral("eng");
    // A reader of pages tells here, now and then, how many pages of the request it has read
    // and how many the document has; may be empty.
    std::function<void(int pagesDone, int pages)> progress;
    // The form the text is wanted in. A reader whose kind lists the form in writesForms
    // writes it itself; for any other, the reader process turns its plain text into it.
    OutputForm form = OutputForm::Text;
    // A reader that writes a form itself hands its plain text here too (the language of
    // the text is told from it); may be empty.
    std::function<void(const char *utf8, int size)> plainText;
};

// What a reader found, besides the text.
struct ReadSummary
{
    // The document's page count, -1 for kinds without pages; how many pages this request
    // read, and of those how many had no text or were recognised.
    int pages = -1;
    int pagesRead = 0;
    int emptyPages = 0;
    int ocrPages = 0;
    // What the reader could not do on some parts (a page it could not render).
    QStringList notes;
    // The file it read, when it reads in ranges.
    FileIdentity identity;
    // What the document says of itself, told by the request of its first page.
    DocumentMetadata metadata;
};

// Receives the text as the reader makes it, in UTF-8 slices, in order.
using TextSink = std::function<void(const char *utf8, int size)>;

struct DocumentKind
{
    // A short name ("PDF", "DOCX").
    QString name;
    // Its extensions in lower case, dot included; the first is the usual one. A name
    // matches in any letter case.
    QStringList extensions;
    // The open dialog's filter for it, as the dialog shows it.
    QString dialogFilter;
    // Whether the content is of this kind.
    bool (*matches)(DocumentProbe &probe) = nullptr;
    // Reads the document; no value with the reason when it cannot. Runs only in a reader
    // process (or a benchmark): it may keep what it opened for the next request.
    std::optional<ReadSummary> (*read)(const ReadRequest &request, const TextSink &text,
                                       QString *reason) = nullptr;
    // Lets go of what read keeps, before the process exits; may be null.
    void (*release)() = nullptr;
    // The forms besides plain text that read writes itself (bits 1 << int(OutputForm)).
    unsigned writesForms = 0;
};

namespace documentkinds {

// Every kind read, in the registry's order.
const std::vector<const DocumentKind *> &all();
// The kind a file's name says (its extension, any letter case); null for none.
const DocumentKind *kindOfName(const QString &path);
// The kind of the document at path: the kind whose test its content passes, the one its
// name says where several do; null when none does (or the file cannot be read: then
// probe.error() says why).
const DocumentKind *kindOfDocument(DocumentProbe &probe);
// Why a file of no kind is not read.
QString notADocumentReason();
// The dialog filter of the kind with that extension (".pdf", as the kind lists it); empty
// for none.
QString dialogFilter(const QString &extension);
// Lets every kind go of what its reader keeps.
void releaseAll();
// Hands a whole text to the sink in slices, as a reader that makes it piece by piece
// would: for the kinds whose reader gives the text at once.
void passOn(const QByteArray &text, const TextSink &sink);

// A kind's read for a reader that takes a path and gives the whole text at once.
using WholeTextReader = std::optional<QByteArray> (*)(const QString &path, QString *reason);
// What a document of a kind says of itself, read apart from its text.
using MetadataReader = void (*)(const QString &path, DocumentMetadata *metadata);
inline void describeNothing(const QString &, DocumentMetadata *) {}
template <WholeTextReader reader, MetadataReader describe = describeNothing>
std::optional<ReadSummary> readWhole(const ReadRequest &request, const TextSink &sink,
                                     QString *reason)
{
    const std::optional<QByteArray> text = reader(request.path, reason);
    if (!text)
        return std::nullopt;
    passOn(*text, sink);
    ReadSummary summary;
    if (request.firstPage == 0)
        describe(request.path, &summary.metadata);
    return summary;
}

// A whole document's Markdown to the sink, with the text its language is told from and its
// metadata.
template <MetadataReader describe>
ReadSummary passOnMarkdown(const ReadRequest &request, const QByteArray &markdown,
                           const QByteArray &languageText, const TextSink &sink)
{
    if (request.plainText)
        request.plainText(languageText.constData(), languageText.size());
    passOn(markdown, sink);
    ReadSummary summary;
    if (request.firstPage == 0)
        describe(request.path, &summary.metadata);
    return summary;
}

// A kind's read whose reader also makes Markdown from the document's own structure: the
// Markdown form from markdownReader, whose output tells the language too; the other forms
// from textReader.
template <WholeTextReader textReader, WholeTextReader markdownReader,
          MetadataReader describe = describeNothing>
std::optional<ReadSummary> readWholeOrMarkdown(const ReadRequest &request, const TextSink &sink,
                                               QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return readWhole<textReader, describe>(request, sink, reason);
    const std::optional<QByteArray> markdown = markdownReader(request.path, reason);
    if (!markdown)
        return std::nullopt;
    return passOnMarkdown<describe>(request, *markdown, *markdown, sink);
}

// The same for a reader that gives the plain text beside its Markdown, from one reading:
// the plain text, up to what tells the language, is what the language is told from.
using MarkdownAndTextReader = std::optional<QByteArray> (*)(const QString &path, QString *reason,
                                                            QByteArray *plainText,
                                                            int plainTextLimit);
template <WholeTextReader textReader, MarkdownAndTextReader markdownReader,
          MetadataReader describe = describeNothing>
std::optional<ReadSummary> readWholeOrMarkdownWithText(const ReadRequest &request,
                                                       const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return readWhole<textReader, describe>(request, sink, reason);
    QByteArray plain;
    const std::optional<QByteArray> markdown = markdownReader(
        request.path, reason, request.plainText ? &plain : nullptr, LanguageSample::sampleSize);
    if (!markdown)
        return std::nullopt;
    return passOnMarkdown<describe>(request, *markdown, plain, sink);
}

} // namespace documentkinds
