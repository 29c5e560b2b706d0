// The WordprocessingML elements the part walker acts on, told apart by their local name.
#pragma once

#include <string_view>

namespace docx {

enum class WordTag {
    Other,
    P,
    R,
    T,
    Tab,
    Br,
    NoBreakHyphen,
    Sym,
    Skipped,
    FldChar,
    Sdt,
    SdtContent,
    ShowingPlcHdr,
    HeaderReference,
    FooterReference,
    Note,
    Tbl,
    Tr,
    Tc,
    GridSpan,
    GridBefore,
    PPr,
    PStyle,
    NumId,
    Ilvl,
    FootnoteReference,
    EndnoteReference,
    FootnoteRef,
    EndnoteRef,
    SectPr,
    NotePr,
    NoteProperty,
};

// The tag of an element of the word vocabulary by its local name; Other for the rest.
WordTag wordTag(std::string_view name);

} // namespace docx
