// What the presentation and workbook readers share.
#include "opcpackage.h"

#include "markdownblocks.h"
#include "output.h"

#include <QBuffer>
#include <QFile>

namespace ooxml {

namespace {

// Packages up to this size are read from memory.
constexpr qint64 kMapPackageUpTo = qint64(4) << 20;

// Lets a caller fail in one return statement; a null `reason` just drops the message.
std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

// `extract` is handed the local `why`, not `reason`, so it may write through its pointer even when
// the caller passed null.
std::optional<QByteArray> readPackageDevice(QIODevice *device, const Extract &extract,
                                            QString *reason)
{
    if (!device)
        return failWith(reason, QStringLiteral("no document to read"));
    if (device->isSequential())
        return failWith(reason, QStringLiteral("a package must be read from a seekable device"));
    // Remembered so that a device the caller had already open is still open afterwards.
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return failWith(reason, device->errorString());
    QString why;
    std::optional<QByteArray> text;
    {
        // The inner scope destroys the package, which reads through `device`, before the device is
        // closed.
        zip::Package package(device);
        if (package.open(&why))
            text = extract(package, &why);
    }
    if (openedHere)
        device->close();
    // On success `*reason` is left as it was, even if something was written to `why`.
    if (!text && reason)
        *reason = why.isEmpty() ? QStringLiteral("cannot be read") : why;
    return text;
}

std::optional<QByteArray> readPackageFile(const QString &path, const Extract &extract,
                                          QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // The zip reader seeks back to the central directory for every part: a package of
    // common size is read from memory instead.
    if (file.size() <= kMapPackageUpTo) {
        // The buffer uses the mapped bytes without copying them, so `file` must outlive it; it
        // does, being declared first. The int cast cannot truncate, as the size is at most 4 MiB
        // here.
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return readPackageDevice(&buffer, extract, reason);
        }
    }
    // Reached by larger files and when mapping fails. The file is already open, so the call leaves
    // closing it to the QFile destructor.
    return readPackageDevice(&file, extract, reason);
}

std::optional<QByteArray> readPackageMarkdown(const PackageSource &source,
                                              const ExtractMarkdown &extract, QString *reason,
                                              QByteArray *plainText)
{
    QByteArray markdown;
    const auto withMarkdown = [&](zip::Package &package, QString *why) {
        MarkdownBlocks md([&markdown](const char *utf8, int size) { markdown.append(utf8, size); });
        std::optional<QByteArray> text = extract(package, md, markdown, why);
        // Text that was read successfully is still discarded when its Markdown failed or is too
        // large, so the caller never gets one without the other.
        if (text && (md.failed() || markdown.size() > docx::kMaxTextBytes)) {
            *why = tooMuchTextReason();
            return std::optional<QByteArray>();
        }
        return text;
    };
    // A path wins over a device if both are set.
    std::optional<QByteArray> text = source.path
                                         ? readPackageFile(*source.path, withMarkdown, reason)
                                         : readPackageDevice(source.device, withMarkdown, reason);
    if (!text)
        return std::nullopt;
    if (plainText)
        *plainText = std::move(*text);
    return markdown;
}

// Only a failed read gives false, with `*part` untouched; a missing relationships part ends in
// `fallback`.
bool findMainPart(zip::Package &package, const QString &fallback, QString *part, QString *reason)
{
    using namespace std::string_view_literals;
    QVector<Relationship> rels;
    if (readRelationships(package, QString(), {"officeDocument"sv}, &rels, reason) ==
        zip::Package::Status::Failed)
        return false;
    *part = rels.isEmpty() ? fallback : rels.first().target;
    return true;
}

QString PartRelationships::first(const QString &type) const
{
    for (const Relationship &r : inOrder) {
        if (r.type == type)
            return r.target;
    }
    return QString();
}

bool readPartRelationships(zip::Package &package, const QString &partName,
                           std::initializer_list<Sv> kinds, PartRelationships *out, QString *reason)
{
    if (readRelationships(package, partName, kinds, &out->inOrder, reason) ==
        zip::Package::Status::Failed)
        return false;
    for (const Relationship &r : qAsConst(out->inOrder)) {
        // With rId1 listed for a and then for b, `byId` keeps a while `inOrder` holds both.
        if (!out->byId.contains(r.id))
            out->byId.insert(r.id, r.target);
    }
    return true;
}

bool TextOut::line(const char *data, int size)
{
    // Tested before appending, so the line that crosses the mark stays whole: with 10 to keep and
    // 8 held, a 20-byte line makes 29, and later lines are dropped. Dropping returns true so that
    // the walk goes on.
    if (m_keep >= 0 && m_text.size() >= m_keep)
        return true;
    const int extra = m_hasLines ? 1 : 0;
    // Subtracting from the limit avoids a sum that could overflow; `extra` is the joining line
    // feed.
    if (size > docx::kMaxTextBytes - extra - m_text.size())
        return false;
    // A flag, not a test for empty text, because a first line may be empty: "" then "a" gives
    // "\na".
    if (m_hasLines)
        m_text.append('\n');
    m_text.append(data, size);
    m_hasLines = true;
    return true;
}

QString tooMuchTextReason()
{
    return QStringLiteral("holds more text than can be converted");
}

} // namespace ooxml
