// The WordprocessingML elements the part walker acts on.
#include "wordtags.h"

#include <cstring>

namespace docx {

namespace {

using Sv = std::string_view;

// A name against a literal: with the length known, a few instructions rather than a call.
template <size_t N> bool same(Sv s, const char (&literal)[N])
{
    // N counts the literal's terminating zero, hence N - 1. Comparing sizes first keeps memcmp
    // inside the view, which need not be zero-terminated.
    return s.size() == N - 1 && std::memcmp(s.data(), literal, N - 1) == 0;
}

} // namespace

// Switches on the length, then compares only names of that length: "tc" goes to case 2, fails
// against "tr" and matches next. A new name must go under its exact length or it can never match.
// Only the local name is seen, so the caller checks the namespace first.
WordTag wordTag(Sv name)
{
    switch (name.size()) {
    case 1:
        if (same(name, "t"))
            return WordTag::T;
        if (same(name, "p"))
            return WordTag::P;
        if (same(name, "r"))
            return WordTag::R;
        break;
    case 2:
        if (same(name, "tr"))
            return WordTag::Tr;
        if (same(name, "tc"))
            return WordTag::Tc;
        if (same(name, "br") || same(name, "cr"))
            return WordTag::Br;
        break;
    case 3:
        // Tab stops share this name; they emit no tab character because their parent "tabs" is
        // skipped whole.
        if (same(name, "tab"))
            return WordTag::Tab;
        if (same(name, "pPr"))
            return WordTag::PPr;
        if (same(name, "tbl"))
            return WordTag::Tbl;
        if (same(name, "sym"))
            return WordTag::Sym;
        if (same(name, "sdt"))
            return WordTag::Sdt;
        // Deleted text, and run properties: nothing shown, and a large share of the markup.
        if (same(name, "del") || same(name, "rPr"))
            return WordTag::Skipped;
        break;
    case 4:
        if (same(name, "ilvl"))
            return WordTag::Ilvl;
        if (same(name, "ptab"))
            return WordTag::Tab;
        // Tab stops in paragraph properties, not tab characters.
        if (same(name, "tabs"))
            return WordTag::Skipped;
        break;
    case 5:
        if (same(name, "numId"))
            return WordTag::NumId;
        break;
    case 6:
        if (same(name, "pStyle"))
            return WordTag::PStyle;
        if (same(name, "sectPr"))
            return WordTag::SectPr;
        // Returned wherever the name occurs; PartWalker acts on it only inside note properties of
        // a section, and passes the name on to tell the three properties apart.
        if (same(name, "numFmt"))
            return WordTag::NoteProperty;
        break;
    case 7:
        if (same(name, "fldChar"))
            return WordTag::FldChar;
        if (same(name, "delText"))
            return WordTag::Skipped;
        // Shares its tag with "footnote"; PartWalker looks at the name again to choose the kind.
        if (same(name, "endnote"))
            return WordTag::Note;
        break;
    case 8:
        if (same(name, "gridSpan"))
            return WordTag::GridSpan;
        if (same(name, "numStart"))
            return WordTag::NoteProperty;
        // Moved text is read once, at its destination: "moveTo" falls through to Other, so its
        // content is still walked.
        if (same(name, "moveFrom"))
            return WordTag::Skipped;
        if (same(name, "footnote"))
            return WordTag::Note;
        break;
    case 9:
        if (same(name, "instrText"))
            return WordTag::Skipped;
        // Properties as they were before a tracked change: nothing shown.
        if (same(name, "pPrChange") || same(name, "rPrChange") || same(name, "tcPrChange") ||
            same(name, "trPrChange"))
            return WordTag::Skipped;
        if (same(name, "endnotePr"))
            return WordTag::NotePr;
        break;
    case 10:
        // Whether this content is skipped depends on a showingPlcHdr read earlier in the same
        // control.
        if (same(name, "sdtContent"))
            return WordTag::SdtContent;
        if (same(name, "gridBefore"))
            return WordTag::GridBefore;
        if (same(name, "numRestart"))
            return WordTag::NoteProperty;
        if (same(name, "tblPrChange"))
            return WordTag::Skipped;
        // The mark inside the note itself, unlike endnoteReference, which stands in the body and
        // points to the note.
        if (same(name, "endnoteRef"))
            return WordTag::EndnoteRef;
        if (same(name, "footnotePr"))
            return WordTag::NotePr;
        break;
    case 11:
        if (same(name, "footnoteRef"))
            return WordTag::FootnoteRef;
        break;
    case 12:
        // Holds an earlier sectPr. If walked, its note properties would be read into the current
        // section as well.
        if (same(name, "sectPrChange"))
            return WordTag::Skipped;
        break;
    case 13:
        if (same(name, "noBreakHyphen"))
            return WordTag::NoBreakHyphen;
        if (same(name, "showingPlcHdr"))
            return WordTag::ShowingPlcHdr;
        if (same(name, "tblGridChange"))
            return WordTag::Skipped;
        break;
    case 15:
        if (same(name, "headerReference"))
            return WordTag::HeaderReference;
        if (same(name, "footerReference"))
            return WordTag::FooterReference;
        if (same(name, "numberingChange"))
            return WordTag::Skipped;
        break;
    case 16:
        if (same(name, "endnoteReference"))
            return WordTag::EndnoteReference;
        break;
    case 17:
        if (same(name, "footnoteReference"))
            return WordTag::FootnoteReference;
        break;
    default:
        break;
    }
    // Other ignores the element but not its children: text inside an unlisted wrapper such as
    // "hyperlink" or "ins" still reaches the output, whereas Skipped drops the whole subtree.
    return WordTag::Other;
}

} // namespace docx
