// The charset of an HTML document: what it declares near its start, the codec a label
// stands for as browsers read labels, and whether its bytes are valid UTF-8.
#pragma once

#include <QByteArray>

#include <string_view>

class QTextCodec;

namespace html {

// The length of the valid UTF-8 at the start of the bytes.
qint64 validUtf8(const unsigned char *p, qint64 size);
// The charset the document declares near its start: a meta element's charset, a meta
// http-equiv Content-Type's content, or the XML declaration's encoding; empty for none.
QByteArray declaredCharset(std::string_view head);
// The codec for a charset label, read as browsers read labels; null for a label no
// browser knows (a look-up of an arbitrary name is slow and warns).
QTextCodec *codecForLabel(QByteArray label);
// A document's bytes as the valid UTF-8 the parser is given, in the charset of its
// byte-order mark or its declaration: *data and *size move past a byte-order mark, or onto
// *converted when the bytes had to be decoded (defined with the reader, htmltotext.cpp).
void settleCharset(const char **data, qint64 *size, QByteArray *converted);

} // namespace html
