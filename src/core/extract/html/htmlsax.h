// libxml2's HTML parser run over a document already in UTF-8, its events handed to a sink:
// the text and the Markdown builders read the same markup the same way.
#pragma once

#include <QtGlobal>

namespace html {

class SaxSink
{
public:
    virtual ~SaxSink() = default;
    virtual void start(const char *name, const char **attributes) = 0;
    virtual void end() = 0;
    virtual void text(const char *data, int size) = 0;
    // Once true, the parser stops: the sink has taken all it can hold.
    virtual bool failed() const = 0;
};

// Parses `data` as a browser would (damaged markup repaired, no network, any declared
// encoding ignored) and hands its events to `sink`. False only when the parser cannot start.
bool parseUtf8(const char *data, qint64 size, SaxSink &sink);

} // namespace html
