// Code pages of RTF documents: which one a font's character set stands for, the codec that
// decodes it, and UTF-8 output of single code points.
#pragma once

#include <QByteArray>

class QTextCodec;

namespace rtf {

// The Windows code page a font's character set stands for; 0 for the document's own.
int codepageOfCharset(int charset);
// The codec of a code page RTF writers use; null for any other (read as Windows-1252).
QTextCodec *codecFor(int codepage);
void appendUtf8(QByteArray &out, char32_t c);

} // namespace rtf
