// How a sheet's number shows in its cell.
#include "cellformat.h"

#include <QDate>
#include <QVector>

#include <cmath>

namespace ooxml {

namespace {

// One piece of a format section.
struct Token
{
    // Hour, Minute and Second are read within one day, while the Elapsed kinds count from serial
    // zero, days included: 1.5 gives Hour 12 but ElapsedHours 36.
    enum Kind {
        Literal,
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second,
        AmPm,
        ElapsedHours,
        ElapsedMinutes,
        ElapsedSeconds,
        Digit,
        Point,
        Comma,
        Percent,
        Text,
        General
    };
    // An m is first stored as Month and may be changed to Minute by the second pass of tokenize,
    // so the kind is final when tokenize returns true.
    Kind kind;
    int width = 0;   // letters of a date part, or the digit placeholder ('0', '#', '?')
    QByteArray text; // a literal's text; "A/P" or "AM/PM"
};

// The sections of a format code, split at semicolons outside quotes, escapes and brackets.
QVector<QByteArray> sections(const QByteArray &code)
{
    // Starting with one empty section keeps out.last() valid and gives formatNumber a parts[0]
    // even for a code with no semicolon.
    QVector<QByteArray> out(1);
    bool quoted = false;
    bool bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            // Quotes and brackets are tracked here but stay in the text, as line ends in the
            // append below; tokenize needs them to tell literals from placeholders.
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' && i + 1 < code.size()) {
            // The backslash is copied with the character it escapes, so an escaped semicolon does
            // not split and an escaped quote does not open a quoted run. A backslash at the very
            // end has nothing to escape and is kept as a plain character.
            out.last() += code.mid(i, 2);
            ++i;
            continue;
        } else if (c == ';') {
            // The semicolon itself is dropped. A code that ends in one yields a last, empty
            // section, so "0;" has two.
            out.append(QByteArray());
            continue;
        }
        out.last() += c;
    }
    return out;
}

// Counts how many times in a row a letter stands at i, in either case. Setting bit 0x20 folds
// ASCII capitals, so the letter passed in must be lower case.
int run(const QByteArray &s, int i, char lower)
{
    int n = 0;
    while (i + n < s.size() && (s[i + n] | 0x20) == lower)
        ++n;
    return n;
}

// The tokens of a section; false for what is not understood (conditions, fractions...).
bool tokenize(const QByteArray &s, QVector<Token> *tokens)
{
    // Literals are added through this helper, which joins neighbours into one token. That also
    // puts a multi-byte UTF-8 character back together when its bytes arrive one at a time.
    auto literal = [tokens](const QByteArray &text) {
        if (!tokens->isEmpty() && tokens->last().kind == Token::Literal)
            tokens->last().text += text;
        else
            tokens->append({Token::Literal, 0, text});
    };
    for (int i = 0; i < s.size();) {
        const char c = s[i];
        // The fold is meaningful for letters only, but no other character lands between a and z by
        // it, so the letter tests below stay exact. Symbols are compared through c.
        const char lower = char(c | 0x20);
        if (c == '"') {
            const int end = s.indexOf('"', i + 1);
            if (end < 0)
                return false;
            literal(s.mid(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\' && i + 1 < s.size()) {
            literal(s.mid(i + 1, 1));
            i += 2;
        } else if (c == '_' && i + 1 < s.size()) {
            literal(" "); // space as wide as the next character
            i += 2;
        } else if (c == '*' && i + 1 < s.size()) {
            i += 2; // fills the cell's width: nothing in text
        } else if (c == '[') {
            const int end = s.indexOf(']', i);
            if (end < 0)
                return false;
            // The lower-case copy serves the comparisons; it has the same length as the original,
            // so positions found in it hold in s too.
            const QByteArray inner = s.mid(i + 1, end - i - 1).toLower();
            if (inner.startsWith('$')) {
                // A currency or locale tag: its symbol, without the locale number.
                const int dash = inner.indexOf('-');
                // The symbol is cut from s to keep its case. In "[$USD-409]" the dash is at 4 in
                // inner, so 3 characters are taken after the dollar sign: "USD". "[$-409]" gives
                // an empty literal.
                literal(s.mid(i + 2, (dash < 0 ? inner.size() : dash) - 1));
            } else if (!inner.isEmpty() && inner.count('h') == inner.size()) {
                // The number of letters becomes the least number of digits shown, so [hh] pads 5
                // hours to "05" while 36 or 120 hours are shown whole.
                tokens->append({Token::ElapsedHours, inner.size(), {}});
            } else if (!inner.isEmpty() && inner.count('m') == inner.size()) {
                tokens->append({Token::ElapsedMinutes, inner.size(), {}});
            } else if (!inner.isEmpty() && inner.count('s') == inner.size()) {
                tokens->append({Token::ElapsedSeconds, inner.size(), {}});
            } else if (inner.startsWith('<') || inner.startsWith('>') || inner.startsWith('=')) {
                return false; // a condition
            }
            // Colours and the rest change how the cell looks, not its text.
            i = end + 1;
        } else if (s.mid(i, 5).toLower() == "am/pm") {
            // The text is stored in capitals whatever the code's case, because formatDate compares
            // it with "A/P" exactly.
            tokens->append({Token::AmPm, 0, "AM/PM"});
            i += 5;
        } else if (s.mid(i, 3).toLower() == "a/p") {
            tokens->append({Token::AmPm, 0, "A/P"});
            i += 3;
        } else if (lower == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            return false; // scientific notation: shown as stored
        } else if (lower == 'y' || lower == 'e') {
            // At most one of the two runs is non-zero, as both start at the same character. A run
            // of e counts as a four-letter year whatever its length.
            const int n = qMax(run(s, i, 'y'), run(s, i, 'e'));
            tokens->append({Token::Year, lower == 'e' ? 4 : n, {}});
            i += n;
        } else if (lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
            const int n = run(s, i, lower);
            const Token::Kind kind = lower == 'm'   ? Token::Month
                                     : lower == 'd' ? Token::Day
                                     : lower == 'h' ? Token::Hour
                                                    : Token::Second;
            tokens->append({kind, n, {}});
            i += n;
        } else if (c == '0' || c == '#' || c == '?') {
            // The placeholder character itself goes into width, where formatDecimal later tells
            // '0' from the optional ones.
            tokens->append({Token::Digit, c, {}});
            ++i;
        } else if (c == '.') {
            tokens->append({Token::Point, 0, {}});
            ++i;
        } else if (c == ',') {
            tokens->append({Token::Comma, 0, {}});
            ++i;
        } else if (c == '%') {
            tokens->append({Token::Percent, 0, {}});
            ++i;
        } else if (c == '/' && !tokens->isEmpty() && tokens->last().kind == Token::Digit) {
            // The slash counts as a fraction only straight after a digit placeholder; in
            // "m/d/yyyy" it falls through to a literal.
            return false; // a fraction
        } else if (c == '@') {
            tokens->append({Token::Text, 0, {}});
            ++i;
        } else if (s.mid(i, 7).toLower() == "general") {
            tokens->append({Token::General, 0, {}});
            i += 7;
        } else if (lower >= 'a' && lower <= 'z') {
            return false; // a letter of a code not known here
        } else {
            literal(QByteArray(1, c));
            ++i;
        }
    }
    // m is minutes right after hours or right before seconds.
    for (int i = 0; i < tokens->size(); ++i) {
        // This needs a pass of its own because the deciding neighbour may come after the m. In
        // "m/d/yyyy h:mm" the first m is followed by a day and stays a month, while the second has
        // h before it and becomes minutes. Three or more letters name a month and are left alone.
        Token &t = (*tokens)[i];
        if (t.kind != Token::Month || t.width > 2)
            continue;
        int before = i - 1;
        // Literals are stepped over on both sides, so the colon in "h:mm" does not hide the hour.
        while (before >= 0 && (*tokens)[before].kind == Token::Literal)
            --before;
        int after = i + 1;
        while (after < tokens->size() && (*tokens)[after].kind == Token::Literal)
            ++after;
        const bool afterHours = before >= 0 && ((*tokens)[before].kind == Token::Hour ||
                                                (*tokens)[before].kind == Token::ElapsedHours);
        const bool beforeSeconds =
            after < tokens->size() && ((*tokens)[after].kind == Token::Second ||
                                       (*tokens)[after].kind == Token::ElapsedSeconds);
        if (afterHours || beforeSeconds)
            t.kind = Token::Minute;
    }
    return true;
}

// Pads with zeros on the left and never cuts: a value longer than width is returned whole. Values
// must not be negative, since the zeros would go before the minus sign.
QByteArray padded(qint64 value, int width)
{
    QByteArray s = QByteArray::number(value);
    if (s.size() < width)
        s.prepend(QByteArray(width - s.size(), '0'));
    return s;
}

// Digits with a comma between each group of three.
QByteArray grouped(const QByteArray &digits)
{
    QByteArray out;
    for (int i = 0; i < digits.size(); ++i) {
        // The count is taken from the right end: in "1234567" a comma goes in where 6 and then 3
        // digits remain, giving "1,234,567". The input must be bare digits, as a sign or point
        // would be counted too.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

const char *const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
// Starts on Monday to match QDate::dayOfWeek() less one, which is how formatDate indexes it.
const char *const kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                             "Friday", "Saturday", "Sunday"};

// Serials past the year 9999 are shown as stored.
constexpr double kLastSerial = 2958465.0;

// Turns the serial into a whole number of the smallest unit shown, splits that into date and time,
// then writes the tokens in order. On false, out is left untouched and formatNumber falls back to
// the stored text.
bool formatDate(double value, const QVector<Token> &tokens, bool date1904, QByteArray *out)
{
    // Negative serials must go, as the divisions below assume a count from zero. The limit is one
    // above the last day so that its times, such as 2958465.5, still pass.
    if (value < 0 || value > kLastSerial + 1)
        return false;
    int fractionDigits = 0;
    bool twelveHours = false;
    // The marker usually comes after the hour it affects, so it has to be found before any text is
    // written.
    for (const Token &t : tokens) {
        if (t.kind == Token::AmPm)
            twelveHours = true;
    }
    // Fractions of a second: ".0" after seconds.
    for (int i = 0; i + 1 < tokens.size(); ++i) {
        if ((tokens[i].kind == Token::Second || tokens[i].kind == Token::ElapsedSeconds) &&
            tokens[i + 1].kind == Token::Point) {
            for (int j = i + 2; j < tokens.size() && tokens[j].kind == Token::Digit; ++j)
                ++fractionDigits;
        }
    }
    // Milliseconds are the finest unit. Further placeholders print nothing, but the Point case
    // below still steps over them.
    fractionDigits = qMin(fractionDigits, 3);
    qint64 scale = 1;
    for (int i = 0; i < fractionDigits; ++i)
        scale *= 10;
    // Rounded once, to what the format shows, so that 23:59:59.6 shows as the next day.
    const qint64 units = qint64(std::llround(value * 86400.0 * double(scale)));
    const qint64 dayUnits = 86400 * scale;
    const qint64 days = units / dayUnits;
    const qint64 inDay = units % dayUnits;
    const qint64 seconds = inDay / scale;
    const qint64 fraction = inDay % scale;
    // Keeps the days in, for the elapsed kinds: 1.5 is 129600 seconds, which "[h]:mm:ss" shows as
    // 36:00:00.
    const qint64 allSeconds = units / scale;

    int year = 0, month = 0, day = 0, weekday = 0; // weekday 0: Monday
    if (date1904) {
        // Day 0 is itself the first of January 1904 here, and there is no false leap day to step
        // around.
        const QDate d = QDate(1904, 1, 1).addDays(days);
        year = d.year(), month = d.month(), day = d.day(), weekday = d.dayOfWeek() - 1;
    } else if (days == 60) {
        // The 29th of February 1900 that the 1900 date system counts though it never was.
        year = 1900, month = 2, day = 29, weekday = 2;
    } else {
        // The base moves back a day after serial 60 to absorb the leap day that never was. Serial
        // 1 is 1899-12-31 plus 1, the first of January 1900; serial 61 is 1899-12-30 plus 61, the
        // first of March.
        const QDate d =
            days == 0 ? QDate(1900, 1, 1) : QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
        year = d.year(), month = d.month(), day = d.day(), weekday = d.dayOfWeek() - 1;
        // Serials below 1 are plain times of day. Year and month stay January 1900, and only the
        // day number and weekday are replaced.
        if (days == 0)
            day = 0, weekday = 5; // the "0th" of January 1900
    }

    QByteArray text;
    for (int i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Literal:
            text += t.text;
            break;
        case Token::Year:
            // One or two letters give the last two digits, so 2005 shows as "05"; three or more
            // give the full year.
            text += t.width <= 2 ? padded(year % 100, 2) : padded(year, 4);
            break;
        case Token::Month:
            // The width picks the form: for March, "m" gives 3, "mm" 03, "mmm" Mar, "mmmm" March
            // and anything longer M.
            if (t.width <= 2)
                text += padded(month, t.width);
            else if (t.width == 3)
                text += QByteArray(kMonths[month - 1]).left(3);
            else if (t.width == 4)
                text += kMonths[month - 1];
            else
                text += QByteArray(kMonths[month - 1]).left(1);
            break;
        case Token::Day:
            if (t.width <= 2)
                text += padded(day, t.width);
            else
                text +=
                    t.width == 3 ? QByteArray(kDays[weekday]).left(3) : QByteArray(kDays[weekday]);
            break;
        case Token::Hour: {
            qint64 hour = seconds / 3600;
            // On a twelve-hour clock both midnight and noon show as 12, and 13 becomes 1.
            if (twelveHours)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            text += padded(hour, qMin(t.width, 2));
            break;
        }
        case Token::Minute:
            text += padded(seconds / 60 % 60, qMin(t.width, 2));
            break;
        case Token::Second:
            text += padded(seconds % 60, qMin(t.width, 2));
            break;
        case Token::ElapsedHours:
            // The width is not capped as it is for Hour, and the total is not wrapped at a day;
            // the same goes for elapsed minutes and seconds.
            text += padded(allSeconds / 3600, t.width);
            break;
        case Token::ElapsedMinutes:
            text += padded(allSeconds / 60, t.width);
            break;
        case Token::ElapsedSeconds:
            text += padded(allSeconds, t.width);
            break;
        case Token::AmPm: {
            const bool pm = seconds >= 12 * 3600;
            text += t.text == "A/P" ? (pm ? "P" : "A") : (pm ? "PM" : "AM");
            break;
        }
        case Token::Comma:
            text += ',';
            break;
        case Token::Point:
            if (fractionDigits > 0) {
                text += '.';
                text += padded(fraction, fractionDigits);
                // The digits after the point are already printed as the fraction. Left in place,
                // they would reach the default case and reject the whole format.
                while (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Digit)
                    ++i;
            } else {
                // With no fraction asked for, a point is mere punctuation, as in "dd.mm.yyyy".
                text += '.';
            }
            break;
        default:
            // Digits outside a seconds fraction, percents, text and General have no meaning in a
            // date. formatNumber sorts these out beforehand, so this is a backstop.
            return false;
        }
    }
    *out = text;
    return true;
}

// Numbers with up to 15 significant digits, as a cell of the General format shows them.
QByteArray generalText(double value)
{
    // Zero is handled first because log10 below has no finite value for it; negative zero compares
    // equal and also shows as "0".
    if (value == 0)
        return "0";
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e15 || magnitude < 1e-9) {
        // One digit before the point and 14 after make 15 significant digits. 1.5e15 comes out as
        // "1.50000000000000E+15" and is trimmed to "1.5E+15".
        QByteArray s = QByteArray::number(value, 'E', 14);
        const int e = s.indexOf('E');
        QByteArray mantissa = s.left(e);
        while (mantissa.endsWith('0'))
            mantissa.chop(1);
        if (mantissa.endsWith('.'))
            mantissa.chop(1);
        QByteArray exponent = s.mid(e + 1);
        const char sign = exponent[0];
        exponent = exponent.mid(1);
        // Leading zeros are removed down to two digits, so an exponent is at least two digits
        // long.
        while (exponent.size() > 2 && exponent.startsWith('0'))
            exponent = exponent.mid(1);
        return mantissa + 'E' + sign + exponent;
    }
    // Picks the decimals that make 15 significant digits: for 1234.5 the logarithm floors to 3,
    // leaving 11. This hides binary noise, so 0.1 + 0.2 shows as 0.3. Just under 1e15 the
    // logarithm can round up to 15, and the lower bound then prevents a negative count.
    const int decimals = qBound(0, 14 - int(std::floor(std::log10(magnitude))), 30);
    QByteArray s = QByteArray::number(value, 'f', decimals);
    // Zeros may be trimmed only behind a point, or 100 would turn into 1.
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    return s == "-0" ? "0" : s;
}

// Reads the tokens once to learn the shape of the number, then builds the digits and wraps them in
// prefix and suffix. negativeSign is false when the section was chosen for negative numbers, as
// that section shows the sign in its own way.
bool formatDecimal(double value, const QVector<Token> &tokens, bool negativeSign, QByteArray *out)
{
    // prefix literals, digit placeholders with one optional point, suffix literals.
    QByteArray prefix, suffix;
    int minInteger = 0, minDecimals = 0, maxDecimals = 0, percents = 0;
    bool grouping = false, point = false, digits = false, after = false;
    for (const Token &t : tokens) {
        switch (t.kind) {
        case Token::Literal:
            // The first literal after a digit closes the number. A digit after that, as in
            // "000-0000", makes the format unsupported.
            if (after || digits)
                (after = true, suffix += t.text);
            else
                prefix += t.text;
            break;
        case Token::Digit:
            if (after)
                return false;
            digits = true;
            if (point) {
                ++maxDecimals;
                // The last '0' after the point sets the decimals that must stay: "0.0##" has at
                // least 1 and at most 3, so 1.5 shows as "1.5" and 2 as "2.0".
                if (t.width == '0')
                    minDecimals = maxDecimals;
            } else if (t.width == '0') {
                ++minInteger;
            }
            break;
        case Token::Point:
            if (point || after)
                return false;
            point = true;
            break;
        case Token::Comma:
            if (!digits || point || after)
                return false; // scaling by thousands: not known here
            grouping = true;
            break;
        case Token::Percent:
            ++percents;
            if (digits)
                after = true, suffix += '%';
            else
                prefix += '%';
            break;
        default:
            return false;
        }
    }
    // Thirty decimals are as many as a format may show.
    if (!digits || maxDecimals > 30 || minInteger > 30)
        return false;
    // Scaling comes before the size check and the rounding, so both apply to the number as shown.
    // With "0%", 0.25 becomes 25.
    for (int i = 0; i < percents; ++i)
        value *= 100;
    if (std::fabs(value) >= 1e15)
        return false;
    // The magnitude is rounded here to the most decimals allowed; the sign is added at the very
    // end.
    QByteArray number = QByteArray::number(std::fabs(value), 'f', maxDecimals);
    QByteArray integer = number;
    QByteArray decimals;
    const int dot = number.indexOf('.');
    if (dot >= 0) {
        integer = number.left(dot);
        decimals = number.mid(dot + 1);
    }
    while (decimals.size() > minDecimals && decimals.endsWith('0'))
        decimals.chop(1);
    // Without a '0' before the point, a zero integer part is left out: "#.##" shows 0.5 as ".5".
    if (integer == "0" && minInteger == 0)
        integer.clear();
    if (integer.size() < minInteger)
        integer.prepend(QByteArray(minInteger - integer.size(), '0'));
    // Grouping follows the padding, so the added zeros get commas too: 1 in "0,000" becomes
    // "0,001".
    if (grouping)
        integer = grouped(integer);
    // A minus needs a non-zero digit left after rounding, so -0.001 in "0.00" shows as "0.00" and
    // not "-0.00". Commas are taken off the length because they are neither zeros nor digits.
    const bool negative = value < 0 && (integer.count('0') != integer.size() - integer.count(',') ||
                                        decimals.count('0') != decimals.size());
    QByteArray text = prefix + integer;
    // The point goes when optional decimals were all trimmed, so 5 in "0.##" is "5", but a format
    // ending in a bare point, "0.", keeps it.
    if (point && (!decimals.isEmpty() || maxDecimals == 0))
        text += '.' + decimals;
    text += suffix;
    *out = (negative && negativeSign ? "-" : "") + text;
    return true;
}

} // namespace

// Callers can pass the result straight to formatNumber, which returns the stored text for an empty
// code.
QByteArray builtinFormatCode(int numFmtId)
{
    switch (numFmtId) {
    case 0:
        return "General";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 14:
        return "m/d/yyyy";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "m/d/yyyy h:mm";
    case 37:
        // The two sections divide by sign: 1234 gives "1,234 " with a trailing space, and -1234
        // gives "(1,234)" with no minus.
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 45:
        // The mm reads as minutes here because seconds follow it.
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 49:
        return "@";
    default:
        return QByteArray();
    }
}

QByteArray formatNumber(std::string_view raw, const QByteArray &code, bool date1904)
{
    // Kept exactly as received, since each fallback below returns it; the trimming is for the
    // parse alone.
    const QByteArray stored(raw.data(), int(raw.size()));
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || code.isEmpty() || code.size() > 1000)
        return stored;
    const QVector<QByteArray> parts = sections(code);
    if (parts.size() > 4)
        return stored;
    // Negative numbers take the second section without their sign, zero the third.
    QByteArray section = parts[0];
    double shown = value;
    bool sign = true;
    // With a single section a negative number keeps its sign and its minus. Zero uses the first
    // section unless there are three, and a fourth section is accepted but not picked for a
    // number.
    if (value < 0 && parts.size() >= 2) {
        section = parts[1];
        shown = -value;
        sign = false;
    } else if (value == 0 && parts.size() >= 3) {
        section = parts[2];
    }
    QVector<Token> tokens;
    // Just the chosen section is parsed, so an unsupported pattern in another one does not matter
    // for this value.
    if (!tokenize(section, &tokens))
        return stored;
    // The tokens are sorted into date, number or General before any text is made, as each has its
    // own writer. Literals, commas and points set no flag, since they may occur in more than one
    // kind.
    bool dated = false;
    bool numeric = false;
    bool general = false;
    for (int i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
        case Token::Year:
        case Token::Month:
        case Token::Day:
        case Token::Hour:
        case Token::Minute:
        case Token::AmPm:
        case Token::ElapsedHours:
        case Token::ElapsedMinutes:
            dated = true;
            break;
        case Token::Second:
        case Token::ElapsedSeconds:
            dated = true;
            // The digits of its fraction belong to it.
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Point) {
                // Skipping the point and its digits keeps "mm:ss.0" from counting as numeric as
                // well, which would make it a mixed, unsupported format.
                ++i;
                while (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Digit)
                    ++i;
            }
            break;
        case Token::Digit:
        case Token::Percent:
            numeric = true;
            break;
        case Token::General:
            general = true;
            break;
        case Token::Text:
            return stored;
        default:
            break;
        }
    }
    QByteArray text;
    if (general) {
        // "General" with literals around it, as a currency's code may put them.
        if (dated || numeric)
            return stored;
        // When a negative number came through the second section, shown is already positive, so
        // the literals there must carry the sign.
        for (const Token &t : qAsConst(tokens))
            text += t.kind == Token::General ? generalText(shown) : t.text;
        return text;
    }
    if (dated && !numeric) {
        if (formatDate(shown, tokens, date1904, &text))
            return text;
        return stored;
    }
    if (numeric && !dated && formatDecimal(shown, tokens, sign, &text))
        return text;
    // Reached by formats that mix date and number parts, by decimal patterns formatDecimal
    // rejects, and by sections with no placeholder at all, empty ones included.
    return stored;
}

} // namespace ooxml
