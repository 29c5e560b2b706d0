/*
 * Fills a DocumentMetadata from the title and meta elements that come before a page's body. A path
 * is read up to the bound and cut at the body tag; its bytes then take the same way as bytes
 * already in memory: the charset is settled, libxml2 builds a tree, and a depth-first walk hands
 * over what it finds in document order. No failure is reported: the metadata is then left as it
 * was.
 */
#include "htmlmetadata.h"

#include "htmlcharset.h"

#include <QFile>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace {

// The head of any page ends well before this; the rest is not parsed.
constexpr qint64 kMaxHead = 1 << 20;

QString text(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

QString attribute(xmlNode *node, const char *name)
{
    // xmlGetProp returns a copy that the caller frees, or null for a missing attribute, which
    // text() turns into a null QString.
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    const QString result = text(value);
    xmlFree(value);
    return result;
}

// The metadata key of a meta element's name, or empty for one not kept.
QString keyOf(const QString &name)
{
    const QString n = name.trimmed().toLower();
    static const std::pair<const char *, const char *> keys[] = {
        {"author", "author"},           {"dc.creator", "author"},
        {"dcterms.creator", "author"},  {"description", "subject"},
        {"dc.description", "subject"},  {"dc.subject", "subject"},
        {"keywords", "keywords"},       {"generator", "creator"},
        {"dc.title", "title"},          {"dcterms.title", "title"},
        {"dcterms.created", "created"}, {"dc.date.created", "created"},
        {"dc.date", "created"},         {"dcterms.modified", "modified"},
        {"dc.publisher", "publisher"},  {"dcterms.publisher", "publisher"},
    };
    // The binding hides the parameter of the same name; the match is against n, so " DC.Creator "
    // gives "author".
    for (const auto &[name, key] : keys) {
        if (n == QLatin1String(name))
            return QLatin1String(key);
    }
    return QString();
}

// Siblings are taken by the loop and children by recursion. All levels share inBody, so once the
// body is met each outer loop stops at its next test.
void walk(xmlNode *node, DocumentMetadata *metadata, bool *inBody)
{
    for (; node && !*inBody; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const char *name = reinterpret_cast<const char *>(node->name);
        if (std::strcmp(name, "body") == 0) {
            *inBody = true;
            return;
        }
        if (std::strcmp(name, "title") == 0) {
            xmlChar *content = xmlNodeGetContent(node);
            documentmetadata::add(metadata, QStringLiteral("title"), text(content));
            xmlFree(content);
            continue;
        }
        if (std::strcmp(name, "meta") == 0) {
            const QString key = keyOf(attribute(node, "name"));
            // A meta element without a name, such as one that gives only a charset, ends here.
            if (key.isEmpty())
                continue;
            QString value = attribute(node, "content");
            if (key == QLatin1String("created") || key == QLatin1String("modified"))
                value = documentmetadata::isoDate(value);
            documentmetadata::add(metadata, key, value);
            continue;
        }
        walk(node->children, metadata, inBody);
    }
}

} // namespace

void describe_html_bytes(const QByteArray &bytes, DocumentMetadata *metadata)
{
    const char *data = bytes.constData();
    qint64 size = bytes.size();
    QByteArray converted;
    // data and size may come back pointing into converted, which must therefore outlive the parse.
    html::settleCharset(&data, &size, &converted);
    const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        htmlReadMemory(data, int(size), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED),
        xmlFreeDoc);
    if (!doc)
        return;
    bool inBody = false;
    walk(xmlDocGetRootElement(doc.get()), metadata, &inBody);
}

void describe_html(const QString &path, DocumentMetadata *metadata)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray head = file.read(kMaxHead);
    // What follows the head is not needed.
    const int end = head.indexOf("<body");
    // The search minds letter case and finds nothing in UTF-16; in such pages it is the walk that
    // stops at the body.
    if (end > 0)
        head.truncate(end);
    describe_html_bytes(head, metadata);
}
