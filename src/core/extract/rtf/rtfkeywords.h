// The control words the RTF reader acts on, and what each one means to it. A word not in
// the table is passed over (with its group, when marked \*).
#pragma once

#include <string_view>
#include <unordered_map>

namespace rtf {

enum class Kw : unsigned char {
    Skip, // a destination without text
    FontTable,
    Note,
    Header,
    Footer,
    ListText,
    Walk, // a destination whose text is kept even when marked \*
    Par,
    Sect, // \sect, \page: end the line when it holds something
    Line,
    Tab,
    Cell,
    Row,
    NestCell,
    NestRow,
    Char, // a named character: its code point in `value`
    NoteMark,
    U,
    Uc,
    Bin,
    AnsiCpg,
    Ansi,
    Mac,
    Pc,
    Pca,
    Font,
    FontCharset,
    FontCpg,
    DefaultFont,
    Plain,
    Pard,
    InTable,
    Itap,
    Hidden,
    Deleted,
    // Read for Markdown only.
    Bold,
    Italic,
    OutlineLevel,
    ListLevel,
    LeftIndent,
    FirstIndent,
};

struct Keyword
{
    Kw kind;
    char32_t value = 0;
};

const std::unordered_map<std::string_view, Keyword> &keywords();

} // namespace rtf
