// Fuzz target: the XML scanner against expat, the parser it stands in for. On every input
// the scanner reads (UTF-8), both must accept or both refuse, and when they accept they
// must report the same elements, attributes and text; the scanner must also say the same
// whether the bytes come whole or cut into chunks. Any difference aborts.
#include "xml/xmlscanner.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Elements, attributes and text as one list; text between two other events is joined,
// since both readers may hand it over in pieces.
struct Events
{
    std::vector<std::string> list;
    bool accepted = false;

    void start(const char *name, const char **attributes)
    {
        std::string s = std::string("<") + name;
        for (; *attributes; attributes += 2)
            s += std::string(" ") + attributes[0] + "=[" + attributes[1] + "]";
        list.push_back(s + ">");
        inText = false;
    }
    void end(const char *name)
    {
        list.push_back(std::string("</") + name + ">");
        inText = false;
    }
    void text(const char *data, int size)
    {
        if (!inText)
            list.emplace_back("\"");
        list.back().append(data, size_t(size));
        inText = true;
    }
    // Events up to an error may differ in how far each reader got; the decision may not.
    std::vector<std::string> comparable() const
    {
        return accepted ? list : std::vector<std::string>{"error"};
    }

private:
    bool inText = false;
};

class Recorder : public XmlScanner::Handler
{
public:
    Events events;
    void start(const char *name, const char **attributes) override
    {
        events.start(name, attributes);
    }
    void end(const char *name) override { events.end(name); }
    void text(const char *data, int size) override { events.text(data, size); }
};

Events scan(const char *data, size_t size, size_t chunk)
{
    Recorder recorder;
    XmlScanner scanner(recorder);
    bool ok = true;
    size_t from = 0;
    while (ok && size - from > chunk) {
        ok = scanner.feed(data + from, chunk, false);
        from += chunk;
    }
    recorder.events.accepted = ok && scanner.feed(data + from, size - from, true);
    return recorder.events;
}

// Expat as the reader sets it up: no namespace processing, a DTD refused.
Events expat(const char *data, size_t size)
{
    struct Context
    {
        Events events;
        XML_Parser parser;
    } context;
    context.parser = XML_ParserCreate(nullptr);
    if (!context.parser)
        std::abort();
    XML_SetUserData(context.parser, &context);
    XML_SetElementHandler(
        context.parser,
        [](void *c, const XML_Char *name, const XML_Char **a) {
            static_cast<Context *>(c)->events.start(name, a);
        },
        [](void *c, const XML_Char *name) { static_cast<Context *>(c)->events.end(name); });
    XML_SetCharacterDataHandler(context.parser, [](void *c, const XML_Char *s, int n) {
        static_cast<Context *>(c)->events.text(s, n);
    });
    XML_SetStartDoctypeDeclHandler(
        context.parser, [](void *c, const XML_Char *, const XML_Char *, const XML_Char *, int) {
            XML_StopParser(static_cast<Context *>(c)->parser, XML_FALSE);
        });
    XML_SetParamEntityParsing(context.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    context.events.accepted = XML_Parse(context.parser, data, int(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(context.parser);
    return context.events;
}

void report(const char *what, const Events &a, const Events &b)
{
    std::fprintf(stderr, "%s\n", what);
    for (const Events *e : {&a, &b}) {
        std::fprintf(stderr, "--- %s:\n", e->accepted ? "accepted" : "refused");
        for (const std::string &s : e->list)
            std::fprintf(stderr, "%s\n", s.c_str());
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const char *data = reinterpret_cast<const char *>(bytes);
    // Parts in another encoding go to expat alone.
    if (size > (1 << 20) || XmlScanner::encodingOf(data, size, true) != XmlScanner::Encoding::Utf8)
        return 0;
    const Events whole = scan(data, size, size + 1);
    const Events theirs = expat(data, size);
    if (whole.comparable() != theirs.comparable())
        report("the scanner and expat differ", whole, theirs);
    // Cut into at most a few dozen chunks: the scanner looks at an unfinished token again
    // with every chunk, which real parts feed a quarter of a megabyte at a time.
    const Events cut = scan(data, size, std::max<size_t>(1 + size % 61, size / 32));
    if (cut.comparable() != whole.comparable())
        report("the scanner differs when the bytes come in chunks", cut, whole);
    return 0;
}
