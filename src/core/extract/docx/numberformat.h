// Numbers as WordprocessingML lists and notes show them: decimal, letters, roman numerals,
// the Chicago symbols.
#pragma once

#include <QByteArray>

#include <string_view>

namespace docx {

enum class NumberFormat : unsigned char {
    Decimal,
    DecimalZero,
    LowerLetter,
    UpperLetter,
    LowerRoman,
    UpperRoman,
    Chicago,
    Bullet,
    None,
};

// A w:numFmt value. Formats Word has beyond these (ordinals, words, other scripts) fall
// back to decimal.
NumberFormat numberFormat(std::string_view name);

// n in the format, as UTF-8; a bullet or no number gives nothing.
QByteArray formatNumber(int n, NumberFormat format);

// A label with every private-use character (a symbol font's glyph) written as the plain
// bullet.
QByteArray plainBullets(const QByteArray &label);

} // namespace docx
