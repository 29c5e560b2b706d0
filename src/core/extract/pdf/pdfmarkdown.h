// Markdown of a PDF's pages: a comment naming each page, then its text as paragraphs,
// with the lines that are headings as headings. A tagged document's structure tree names
// its headings; in any other the lines set clearly larger than the body text are taken
// for them, ranked by size.
#pragma once

#include "pdftotext.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class PdfMarkdown
{
public:
    using Sink = std::function<void(const char *utf8, int size)>;

    explicit PdfMarkdown(Sink sink);
    // A page's text (without its form feed) and its layout. Pages whose headings come
    // from their sizes are held until finish(): the body size and the headings' levels
    // are the pages' together.
    void addPage(int number, const QString &text, const PdfPageLayout &layout);
    void finish();

private:
    struct Page
    {
        int number = 0;
        QString text;
        PdfPageLayout layout;
    };
    void writeSized();

    Sink m_sink;
    std::vector<Page> m_held;
};
