// The symbol fonts documents draw bullets and signs with (Symbol, Wingdings, Wingdings 2
// and 3): their glyphs sit at codes that mean letters in any other font, or at the
// private-use codes U+F020-U+F0FF that word processors save them as. This gives the
// Unicode character each code draws, for every reader of such documents.
#pragma once

#include <QString>

// The character `font` draws at `code`, a code of the font (0x20-0xFF) or its private-use
// form (U+F020-U+F0FF); 0 when the font is not one of these, or the glyph has no
// character of its own.
char32_t symbolFontCharacter(const QString &font, char32_t code);
