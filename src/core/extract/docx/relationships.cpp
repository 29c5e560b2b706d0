// The relationships of an OOXML package.
#include "relationships.h"

#include <QStringList>

#include <vector>

namespace ooxml {

using namespace std::string_view_literals;

namespace {

// Gathers what a part's _rels file names, through two XML handlers split by target mode: one keeps
// internal targets of the wanted kinds, the other external hyperlinks. Each read function derives
// the _rels name from the part's own name and hands a handler to readXml, which feeds it the
// elements. Internal targets pass through resolveTarget before they are stored, while hyperlink
// targets stay as raw bytes. Both handlers write straight into the caller's container, so entries
// found before a failed read remain there.
class RelationshipsReader : public XmlHandler
{
public:
    RelationshipsReader(const QString &folder, std::initializer_list<Sv> kinds,
                        QVector<Relationship> *out)
        : m_folder(folder), m_kinds(kinds), m_out(out)
    {
    }

    void start(XmlReader &, const Name &name, const char **a) override
    {
        // A missing TargetMode counts as internal; only the exact value External excludes an
        // entry.
        if (name.local != "Relationship"sv || attribute(a, "TargetMode"sv) == "External"sv)
            return;
        const Sv type = attribute(a, "Type"sv);
        for (const Sv kind : m_kinds) {
            if (!isRelType(type, kind))
                continue;
            const QString target =
                resolveTarget(m_folder, QString::fromUtf8(bytes(attribute(a, "Target"sv))));
            // The short kind is stored, not the full type, so both flavours of a header
            // relationship yield "header". Targets that resolve to nothing are dropped.
            if (!target.isEmpty())
                m_out->append({QString::fromUtf8(bytes(kind)), target,
                               QString::fromUtf8(bytes(attribute(a, "Id"sv)))});
            break;
        }
    }

private:
    QString m_folder;
    std::vector<Sv> m_kinds;
    QVector<Relationship> *m_out;
};

class HyperlinksReader : public XmlHandler
{
public:
    explicit HyperlinksReader(QHash<QByteArray, QByteArray> *links) : m_links(links) {}
    void start(XmlReader &, const Name &name, const char **a) override
    {
        if (name.local != "Relationship"sv || attribute(a, "TargetMode"sv) != "External"sv ||
            !isRelType(attribute(a, "Type"sv), "hyperlink"sv) || m_links->size() >= kMaxLinks)
            return;
        const QByteArray id = bytes(attribute(a, "Id"sv));
        // QHash::insert would replace the value, so this test is what lets the first entry of an
        // id win.
        if (!m_links->contains(id))
            m_links->insert(id, bytes(attribute(a, "Target"sv)));
    }

private:
    static constexpr int kMaxLinks = 100000;
    QHash<QByteArray, QByteArray> *m_links;
};

} // namespace

bool isRelType(Sv type, Sv kind)
{
    for (const Sv base : {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"sv,
                          "http://purl.oclc.org/ooxml/officeDocument/relationships/"sv}) {
        // The size test comes first: it rules out longer types and keeps substr(base.size())
        // within range, where it would otherwise throw.
        if (type.size() == base.size() + kind.size() && type.substr(0, base.size()) == base &&
            type.substr(base.size()) == kind)
            return true;
    }
    return false;
}

QString folderOf(const QString &partName)
{
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash);
}

QString relationshipsPartOf(const QString &partName)
{
    const QString folder = folderOf(partName);
    // For word/document.xml the folder has 4 characters, so the name starts at 5. An empty part
    // name yields _rels/.rels, the package's own relationships.
    const QString name = partName.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
           name + QStringLiteral(".rels");
}

QString resolveTarget(const QString &folder, const QString &target)
{
    if (target.isEmpty())
        return QString();
    const int colon = target.indexOf(QLatin1Char(':'));
    const int slash = target.indexOf(QLatin1Char('/'));
    // A colon before the first slash marks a scheme, as in mailto:x; in a/b:c it is part of a
    // segment.
    if (colon >= 0 && (slash < 0 || colon < slash))
        return QString();
    const bool absolute = target.startsWith(QLatin1Char('/'));
    const QString path = absolute || folder.isEmpty() ? target : folder + QLatin1Char('/') + target;
    QStringList segments;
    const QVector<QStringRef> parts = path.splitRef(QLatin1Char('/'));
    for (const QStringRef &segment : parts) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // From folder word, ../media/a.png removes word and gives media/a.png; ../../a.png
            // finds nothing left to remove and is refused.
            if (segments.isEmpty())
                return QString();
            segments.removeLast();
            continue;
        }
        segments << segment.toString();
    }
    return segments.join(QLatin1Char('/'));
}

zip::Package::Status readRelationships(zip::Package &package, const QString &partName,
                                       std::initializer_list<Sv> kinds, QVector<Relationship> *out,
                                       QString *reason)
{
    // Results are appended: unlike readHyperlinks, this leaves existing entries of out in place.
    RelationshipsReader reader(folderOf(partName), kinds, out);
    return readXml(package, relationshipsPartOf(partName), reader, reason);
}

zip::Package::Status readHyperlinks(zip::Package &package, const QString &partName,
                                    QHash<QByteArray, QByteArray> *links, QString *reason)
{
    // Leftover ids would win over those of this part and count towards the limit.
    links->clear();
    HyperlinksReader reader(links);
    return readXml(package, relationshipsPartOf(partName), reader, reason);
}

} // namespace ooxml
