// Numbers as WordprocessingML lists and notes show them: decimal, letters, roman numerals,
// the Chicago symbols.
#pragma once

#include <QByteArray>
#include <QString>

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

// A label with every private-use character written as what `font` draws there: a symbol
// font's glyph (U+F020-U+F0FF) as its Unicode character, any other as the plain bullet.
QByteArray bulletsAsDrawn(const QByteArray &label, const QString &font);

} // namespace docx
