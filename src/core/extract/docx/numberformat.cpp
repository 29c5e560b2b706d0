// Numbers as lists and notes show them.
#include "numberformat.h"

#include <QString> // QStringBuilder, for QByteArray too

namespace docx {

using namespace std::string_view_literals;

NumberFormat numberFormat(std::string_view name)
{
    if (name == "decimalZero"sv)
        return NumberFormat::DecimalZero;
    if (name == "lowerLetter"sv)
        return NumberFormat::LowerLetter;
    if (name == "upperLetter"sv)
        return NumberFormat::UpperLetter;
    if (name == "lowerRoman"sv)
        return NumberFormat::LowerRoman;
    if (name == "upperRoman"sv)
        return NumberFormat::UpperRoman;
    if (name == "chicago"sv)
        return NumberFormat::Chicago;
    if (name == "bullet"sv)
        return NumberFormat::Bullet;
    if (name == "none"sv)
        return NumberFormat::None;
    return NumberFormat::Decimal;
}

QByteArray formatNumber(int n, NumberFormat format)
{
    switch (format) {
    case NumberFormat::Decimal:
        break;
    case NumberFormat::DecimalZero:
        if (n >= 0 && n < 10)
            return '0' + QByteArray::number(n);
        break;
    case NumberFormat::LowerLetter:
    case NumberFormat::UpperLetter:
        // a..z, then aa..zz, aaa..: the letter repeats. Word stops at 780.
        if (n >= 1 && n <= 780)
            return QByteArray(
                (n - 1) / 26 + 1,
                char((format == NumberFormat::LowerLetter ? 'a' : 'A') + (n - 1) % 26));
        break;
    case NumberFormat::LowerRoman:
    case NumberFormat::UpperRoman:
        if (n >= 1 && n < 4000) {
            static const struct
            {
                int value;
                const char *digits;
            } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                          {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                          {5, "v"},    {4, "iv"},   {1, "i"}};
            QByteArray out;
            for (const auto &r : kRoman) {
                for (; n >= r.value; n -= r.value)
                    out += r.digits;
            }
            return format == NumberFormat::UpperRoman ? out.toUpper() : out;
        }
        break;
    case NumberFormat::Chicago:
        // *, dagger, double dagger, section sign, then doubled, tripled...
        if (n >= 1 && n <= 400) {
            static const char *const kSymbols[] = {"*", "\xE2\x80\xA0", "\xE2\x80\xA1", "\xC2\xA7"};
            QByteArray out;
            for (int i = 0; i < (n - 1) / 4 + 1; ++i)
                out += kSymbols[(n - 1) % 4];
            return out;
        }
        break;
    case NumberFormat::Bullet:
    case NumberFormat::None:
        return QByteArray();
    }
    return QByteArray::number(n);
}

// Symbol fonts put their glyphs at private-use codes that mean nothing outside the font:
// such a bullet is written as the plain bullet. UTF-8 of U+E000-U+F8FF: EE xx xx, or
// EF 80-A3 xx.
QByteArray plainBullets(const QByteArray &label)
{
    QByteArray out;
    out.reserve(label.size());
    for (int i = 0; i < label.size(); ++i) {
        const uchar c = uchar(label[i]);
        const uchar next = i + 1 < label.size() ? uchar(label[i + 1]) : 0;
        if (i + 2 < label.size() && (c == 0xEE || (c == 0xEF && next >= 0x80 && next <= 0xA3))) {
            out += "\xE2\x80\xA2";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace docx
