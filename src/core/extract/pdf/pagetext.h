// A page's text as Poppler's text device gives it, and the layout Markdown wants of it:
// each line's size and baseline, and the headings a tagged document's structure tree
// names on the page.
#pragma once

#include "pdftotext.h"

#include <Object.h>

#include <QString>

#include <map>
#include <utility>
#include <vector>

class PDFDoc;

// Latin ligatures U+FB00..U+FB06 come out as their letters, so words that a font drew
// with a ligature glyph can be searched for; nothing else is changed.
void expandLigatures(QString &text);

// The page's text as pdftotext gives it: its default reading order, each page ended by
// a form feed.
QString pageText(PDFDoc &doc, int pageNumber);

// A heading of a tagged document: its level and the marked content on its page that
// holds its text, in logical order.
struct TaggedHeading
{
    int level = 1;
    std::vector<int> mcids;
};

// A tagged document's structure tree, read a page at a time: the page's marked content
// leads through the tree's parent tree to the elements that own it, and up from them to
// the heading they stand in. Nothing of the tree is read that no page being read needs,
// so each range of a long document's pages reads its own part of it.
class StructureTree
{
public:
    explicit StructureTree(PDFDoc &doc);

    // Whether the document is tagged with headings: its headings are then those its tree
    // names.
    bool tagged() const { return m_tagged; }

    // The headings whose marked content a page holds, in the order of their first.
    std::vector<TaggedHeading> headingsOn(int pageNumber);

private:
    struct Owner
    {
        Ref heading = Ref::INVALID();
        int level = 0;
    };

    // Whether any element of the tree is a heading, in a walk that ends at the first. A
    // tree too large to walk whole is taken at its word.
    bool namesHeadings(const Object &root);
    // The heading an element stands in, itself included: the nearest one up its parents.
    Owner headingOf(Ref element);
    // The level of a heading without one: the sections it stands in.
    int headingLevel(const Object &heading);

    PDFDoc &m_doc;
    Object m_roleMap;
    Object m_parentTree;
    bool m_tagged = false;
    std::map<std::pair<int, int>, Owner> m_climbed;
};

// The page's text as pageText gives it, and its layout.
QString laidOutPageText(PDFDoc &doc, int pageNumber, StructureTree &tree, PdfPageLayout *layout);
