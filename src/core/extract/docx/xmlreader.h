// The XML reader of OOXML parts: the scanner for UTF-8, expat for other encodings, with
// the prefixes a part declares resolved to the vocabularies the readers know, the content
// of an element skipped on request, and an error raised by a handler kept apart from
// malformed XML. Also the small readers of attribute values every part needs.
#pragma once

#include "xml/xmlscanner.h"
#include "zippackage.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct XML_ParserStruct;

namespace ooxml {

using Sv = std::string_view;

enum class Ns : unsigned char {
    None,
    Word,
    Rel,
    Mc,
    Other,
    // The DrawingML, PresentationML and SpreadsheetML vocabularies.
    Drawing,
    Presentation,
    Sheet,
    // The OpenDocument vocabularies.
    OdfOffice,
    OdfStyle,
    OdfText,
    OdfTable,
    OdfDraw,
    OdfPresentation,
    OdfSvg,
    OdfFo,
};

struct Name
{
    Ns ns;
    Sv local;
};

// The vocabulary of a namespace URI: both the transitional and the strict flavour of each
// OOXML one.
Ns nsOfUri(Sv uri);

// Whether a qualified name has this local part.
bool hasLocalName(const char *name, Sv local);
// An attribute by its local name; the word vocabulary always qualifies its attributes, and
// a producer that leaves the prefix off still means the same attribute.
Sv attribute(const char **attributes, Sv local);
bool hasAttribute(const char **attributes, Sv local);

inline QByteArray bytes(Sv s)
{
    return QByteArray(s.data(), int(s.size()));
}

// At most `size` bytes of UTF-8, never cutting a character.
Sv utf8Prefix(Sv s, size_t size);
// An on/off value: absent means on.
bool isOn(Sv value);
// A decimal number clamped to a billion either way; `fallback` when there is none.
int toInt(Sv s, int fallback);

class XmlReader;

class XmlHandler
{
public:
    virtual ~XmlHandler() = default;
    virtual void start(XmlReader &xml, const Name &name, const char **attributes) = 0;
    virtual void end(XmlReader &, const Name &) {}
    virtual void text(XmlReader &, const char *, int) {}
};

class XmlReader : private XmlScanner::Handler
{
public:
    explicit XmlReader(XmlHandler &handler) : m_handler(handler) {}
    ~XmlReader() override;
    XmlReader(const XmlReader &) = delete;
    XmlReader &operator=(const XmlReader &) = delete;

    // False once the XML is malformed or the handler raised an error.
    bool parse(const char *data, int size, bool last);

    // The rest of the element just started is not reported, its end included.
    void skipCurrentElement();
    // From start(): the rest of the element that holds the one just started is not
    // reported, its end included; neither is the end of the one just started. For a
    // reader that knows the elements after this one cannot matter to it.
    void skipParentElement();
    void raiseError(const QString &why);
    const QString &raisedError() const { return m_error; }
    QString errorString() const;
    qint64 lineNumber() const;

    // The vocabulary a prefix stands for where the parser is ("" for the default one).
    Ns resolve(Sv prefix);
    // The relationship id of an element (r:id).
    Sv relationshipId(const char **attributes);

private:
    bool createParser();
    void start(const char *name, const char **attributes) override;
    void end(const char *name) override;
    void text(const char *text, int size) override;
    void declare(Sv prefix, Ns ns);
    // The element at m_depth is over: the prefixes it declared go.
    void leave();
    Name qualified(const char *name);

    static void onStart(void *data, const char *name, const char **attributes);
    static void onEnd(void *data, const char *name);
    static void onText(void *data, const char *text, int size);
    static void onDoctype(void *data, const char *, const char *, const char *, int);
    static void onEntity(void *data, const char *, int, const char *, int, const char *,
                         const char *, const char *, const char *);

    XmlHandler &m_handler;
    std::unique_ptr<XmlScanner> m_scanner;
    XML_ParserStruct *m_parser = nullptr;
    std::string m_head; // the first bytes, until the encoding is known
    qint64 m_skip = 0;
    QString m_error;
    qint64 m_depth = 0;
    std::unordered_map<std::string, std::vector<Ns>> m_bindings;
    std::vector<std::pair<std::string, qint64>> m_declared; // prefix, element depth
    std::string m_cachedPrefix;
    Ns m_cachedNs = Ns::None;
    bool m_cached = false;
};

// Streams one part of the package through `handler`. A part that is absent gives Missing;
// a damaged, malformed or oversized one gives Failed with the reason.
zip::Package::Status readXml(zip::Package &package, const QString &partName, XmlHandler &handler,
                             QString *reason);

} // namespace ooxml
