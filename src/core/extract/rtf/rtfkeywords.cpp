// The table of control words: destinations without text, those whose text goes elsewhere,
// and the words that carry text, breaks or state.
#include "rtfkeywords.h"

namespace rtf {

using Sv = std::string_view;

// Gives the reader one lookup table from a control word, without its backslash or number, to the
// kind of handling it needs. The table is filled on the first call and shared, unchanged, by later
// ones. Words handled alike share a kind, and those that stand for a single character carry its
// code point in the entry. Matching is exact and case-sensitive, so "pn" and "pntext" can be
// treated differently.
const std::unordered_map<std::string_view, Keyword> &keywords()
{
    // The keys are views of string literals, which last as long as the program; a key made from a
    // temporary string would dangle. Initialising a local static is thread-safe.
    static const std::unordered_map<std::string_view, Keyword> table = [] {
        std::unordered_map<std::string_view, Keyword> t;
        // Some of these repeat text found elsewhere: ud is the Unicode copy of text also given in
        // ANSI, and shprslt a fallback for the shape itself, so reading both copies would double
        // the text. A field's instructions are listed but not its result, fldrslt, which is the
        // text a reader sees.
        for (Sv w : {"colortbl",
                     "stylesheet",
                     "info",
                     "pict",
                     "objdata",
                     "objclass",
                     "objname",
                     "fldinst",
                     "annotation",
                     "atnid",
                     "atnauthor",
                     "atndate",
                     "atnref",
                     "atnicn",
                     "atntime",
                     "atrfstart",
                     "atrfend",
                     "bkmkstart",
                     "bkmkend",
                     "xe",
                     "tc",
                     "tcn",
                     "txe",
                     "rxe",
                     "themedata",
                     "colorschememapping",
                     "latentstyles",
                     "datastore",
                     "xmlnstbl",
                     "listtable",
                     "listoverridetable",
                     "rsidtbl",
                     "generator",
                     "filetbl",
                     "revtbl",
                     "userprops",
                     "docvar",
                     "sp",
                     "shprslt",
                     "nonshppict",
                     "pgdsctbl",
                     "template",
                     "ftnsep",
                     "ftnsepc",
                     "ftncn",
                     "aftnsep",
                     "aftnsepc",
                     "aftncn",
                     "falt",
                     "panose",
                     "fontemb",
                     "fontfile",
                     "pn",
                     "pntxta",
                     "pntxtb",
                     "protusertbl",
                     "listpicture",
                     "blipuid",
                     "picprop",
                     "datafield",
                     "formfield",
                     "hlinkbase",
                     "mmathPr",
                     "wgrffmtfilter",
                     "ud",
                     "author",
                     "operator",
                     "title",
                     "subject",
                     "keywords",
                     "comment",
                     "doccomm",
                     "company",
                     "creatim",
                     "revtim",
                     "printim",
                     "buptim"})
            t.emplace(w, Keyword{Kw::Skip});
        t.emplace("fonttbl", Keyword{Kw::FontTable});
        t.emplace("footnote", Keyword{Kw::Note});
        for (Sv w : {"header", "headerl", "headerr", "headerf"})
            t.emplace(w, Keyword{Kw::Header});
        for (Sv w : {"footer", "footerl", "footerr", "footerf"})
            t.emplace(w, Keyword{Kw::Footer});
        // Both hold the number or bullet of a list item already written out as text.
        t.emplace("listtext", Keyword{Kw::ListText});
        t.emplace("pntext", Keyword{Kw::ListText});
        // A shape's text box lives inside its instructions, which are marked \*.
        t.emplace("shpinst", Keyword{Kw::Walk});
        t.emplace("shptxt", Keyword{Kw::Walk});
        t.emplace("par", Keyword{Kw::Par});
        t.emplace("sect", Keyword{Kw::Sect});
        // A page break shares the kind of a section break, so the two cannot be told apart after
        // the lookup.
        t.emplace("page", Keyword{Kw::Sect});
        t.emplace("line", Keyword{Kw::Line});
        t.emplace("tab", Keyword{Kw::Tab});
        t.emplace("cell", Keyword{Kw::Cell});
        t.emplace("row", Keyword{Kw::Row});
        // Cells and rows of a table inside another table end with words of their own, which keeps
        // them apart from those of the outer table.
        t.emplace("nestcell", Keyword{Kw::NestCell});
        t.emplace("nestrow", Keyword{Kw::NestRow});
        // A new word that stands for one fixed character needs only a line here.
        const std::pair<Sv, char32_t> chars[] = {
            {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
            {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"zwbo", 0x200B},
        };
        for (const auto &c : chars)
            t.emplace(c.first, Keyword{Kw::Char, c.second});
        t.emplace("chftn", Keyword{Kw::NoteMark});
        // RTF writes the number as a signed 16-bit value, so units above 32767 appear negative:
        // -10179 stands for 55357 (0xD83D), the first half of a surrogate pair. The uc count says
        // how many fallback characters follow each u.
        t.emplace("u", Keyword{Kw::U});
        t.emplace("uc", Keyword{Kw::Uc});
        // Its number counts the raw bytes that follow, in which braces and backslashes are not
        // syntax.
        t.emplace("bin", Keyword{Kw::Bin});
        t.emplace("ansicpg", Keyword{Kw::AnsiCpg});
        t.emplace("ansi", Keyword{Kw::Ansi});
        t.emplace("mac", Keyword{Kw::Mac});
        t.emplace("pc", Keyword{Kw::Pc});
        t.emplace("pca", Keyword{Kw::Pca});
        t.emplace("f", Keyword{Kw::Font});
        // This carries a character set number, the kind codepageOfCharset takes, while cpg names a
        // code page directly.
        t.emplace("fcharset", Keyword{Kw::FontCharset});
        t.emplace("cpg", Keyword{Kw::FontCpg});
        t.emplace("deff", Keyword{Kw::DefaultFont});
        t.emplace("plain", Keyword{Kw::Plain});
        t.emplace("pard", Keyword{Kw::Pard});
        t.emplace("intbl", Keyword{Kw::InTable});
        t.emplace("itap", Keyword{Kw::Itap});
        t.emplace("v", Keyword{Kw::Hidden});
        t.emplace("deleted", Keyword{Kw::Deleted});
        // The key has no digits, so b0, which turns bold off, is found here too once its number is
        // split off.
        t.emplace("b", Keyword{Kw::Bold});
        t.emplace("i", Keyword{Kw::Italic});
        t.emplace("outlinelevel", Keyword{Kw::OutlineLevel});
        t.emplace("ilvl", Keyword{Kw::ListLevel});
        t.emplace("li", Keyword{Kw::LeftIndent});
        // A negative first-line indent is valid and makes a hanging indent, as list items often
        // have.
        t.emplace("fi", Keyword{Kw::FirstIndent});
        return t;
    }();
    return table;
}

} // namespace rtf
