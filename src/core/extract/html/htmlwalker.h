// The text builder of the HTML reader: libxml2's HTML parser and the SAX handler that
// builds the text from its events.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace html {

// The text of a document already converted to valid UTF-8, as convert_html_bytes_to_utf8
// returns it; the title is left out without `withTitle`. No value when the parser cannot
// start or the text is too large, with the reason in *reason.
std::optional<QByteArray> textOfUtf8(const char *data, qint64 size, bool withTitle,
                                     QString *reason);

} // namespace html
