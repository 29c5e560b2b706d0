// A streaming reader of XML in UTF-8, for the document parts: it is fed the inflated bytes
// a chunk at a time, keeps only the unfinished tail of a chunk (a tag, a reference or a
// character cut in two), and hands each run of text over where it lies in its buffer. It
// reads well-formed XML without a DTD: only the predefined entities and character
// references, and anything else that is not well-formed fails with a reason. A part in
// another encoding is left to a full parser (see encodingOf).
#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class XmlScanner
{
public:
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // Names and values end with a NUL; `attributes` holds name, value pairs and ends
        // with a null pointer. Both stay valid during the call only.
        virtual void start(const char *name, const char **attributes) = 0;
        virtual void end(const char *name) = 0;
        // Text comes in pieces: consecutive calls belong to one run.
        virtual void text(const char *data, int size) = 0;
    };

    enum class Encoding {
        Unknown, // too few bytes yet to tell
        Utf8,
        Other, // a byte-order mark or a declaration of another encoding
    };
    // What a part that begins with these bytes is encoded in; `complete` when there are no
    // more.
    static Encoding encodingOf(const char *data, size_t size, bool complete);

    explicit XmlScanner(Handler &handler);
    XmlScanner(const XmlScanner &) = delete;
    XmlScanner &operator=(const XmlScanner &) = delete;

    // False once the XML is malformed, a DTD was met or stop() was called.
    bool feed(const char *data, size_t size, bool last);

    // From inside start(): nothing more is reported of this element but its end. Its
    // content is still checked.
    void skipCurrentElement();
    // From inside start(): nothing more is reported of the element that holds this one but
    // its end, not even this one's end. Its content is still checked.
    void skipParentElement();
    // From inside a handler call: the scanning ends, and feed() returns false.
    void stop() { m_stopped = true; }

    bool sawDoctype() const { return m_doctype; }
    QString errorString() const { return QString::fromLatin1(m_error); }
    qint64 lineNumber() const { return m_errorLine; }

private:
    enum class Result { Done, More, Failed };
    enum class Where { Prolog, Content, Epilog };

    Result scan(bool last);
    Result scanText(char *&p, bool last);
    Result scanMisc(char *&p, bool last);
    Result scanMarkup(char *&p, bool last);
    Result scanStartTag(char *&p, bool last);
    Result scanEndTag(char *&p, bool last);
    Result scanComment(char *&p, bool last);
    Result scanPi(char *&p, bool last);
    Result skipTo(char *&p, const char *q, char stop, bool last);
    Result scanXmlDecl(char *&p, bool last);
    Result fail(const char *at, const char *why);
    Result incomplete(const char *at, bool last);
    void emitText(const char *from, const char *to);
    void endElement();
    void pushName(const char *name, size_t size);
    void popName();

    Handler &m_handler;
    // The unread bytes, a NUL after them. Not a vector: growing one would clear bytes that
    // are written over at once, a chunk's worth for every part.
    struct Buffer
    {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        char *data() const { return bytes.get(); }
    } m_buffer;
    size_t m_begin = 0; // where scanning goes on
    size_t m_end = 0;
    size_t m_waitFor = 0; // an unfinished token is looked at again once this much is here
    qint64 m_lines = 0;   // line feeds in every byte fed so far
    Where m_where = Where::Prolog;
    bool m_bomSeen = false;
    bool m_started = false; // past the byte-order mark and the XML declaration
    bool m_inCdata = false;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_doctype = false;
    const char *m_error = "";
    qint64 m_errorLine = 0;
    std::vector<char> m_names; // the open elements' names, each ending with a NUL
    size_t m_namesSize = 0;
    std::vector<size_t> m_nameAt; // where each open element's name starts in m_names
    size_t m_skipFrom = 0;        // the depth of the element being skipped; 0: none
    struct Attribute
    {
        char *name;
        char *nameEnd;
        char *value;
        char *valueEnd;
        bool decode; // holds references or whitespace to normalise
    };
    std::vector<Attribute> m_attributes;
    std::vector<const char *> m_attributePointers;
    std::vector<size_t> m_order; // attributes in the order of their names
};
