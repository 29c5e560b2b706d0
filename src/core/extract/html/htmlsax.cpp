/*
 * Turns libxml2's C callbacks into calls on a SaxSink. parseUtf8 fills a handler table, copies it
 * into a new parser context and runs the parse; the callbacks that carry events find the sink
 * again through the Parse behind their user pointer. Only the text callback asks whether the sink
 * has failed, so one that fails in start is stopped at its next text.
 */
#include "htmlsax.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <memory>

namespace html {

namespace {

struct Parse
{
    SaxSink *sink;
    htmlParserCtxtPtr context;
};

void onStart(void *user, const xmlChar *name, const xmlChar **attributes)
{
    static_cast<Parse *>(user)->sink->start(reinterpret_cast<const char *>(name),
                                            reinterpret_cast<const char **>(attributes));
}

// The name is dropped, so a sink that needs it keeps its own stack of starts.
void onEnd(void *user, const xmlChar *)
{
    static_cast<Parse *>(user)->sink->end();
}

void onText(void *user, const xmlChar *data, int size)
{
    auto *parse = static_cast<Parse *>(user);
    parse->sink->text(reinterpret_cast<const char *>(data), size);
    if (parse->sink->failed())
        xmlStopParser(parse->context);
}

// Damaged markup is read as a browser reads it: the parser's complaints are not needed.
void onError(void *, xmlErrorPtr) {}

} // namespace

bool parseUtf8(const char *data, qint64 size, SaxSink &sink)
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText; // the content of script and style (left out by the sinks)
    sax.ignorableWhitespace = onText;
    // libxml2 looks at serror only in a table that bears this mark.
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = onError;

    // libxml2 wants a buffer of at least one byte.
    static const char kEmpty[] = " ";
    const std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> context(
        htmlCreateMemoryParserCtxt(size > 0 ? data : kEmpty, size > 0 ? int(size) : 1),
        htmlFreeParserCtxt);
    if (!context)
        return false;
    // The context keeps its address, so it must live until the parse returns.
    Parse parse{&sink, context.get()};
    *context->sax = sax;
    context->userData = &parse;
    xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(context.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                          HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC |
                                          HTML_PARSE_NODEFDTD);
    htmlParseDocument(context.get());
    // Freeing the context does not free its document.
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    // True also when the sink stopped the parse: the caller has to ask failed().
    return true;
}

} // namespace html
