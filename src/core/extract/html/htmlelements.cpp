// The element table and list numbering of the HTML reader.
#include "htmlelements.h"

#include <QString>

namespace html {

using Sv = std::string_view;

// Built once, on the first call, and read-only after that. The keys are views of string literals,
// so they stay valid for the whole run. Names match exactly, in lower case, and a name with no
// entry is left for the caller to treat as inline.
const std::unordered_map<Sv, Kind> &kinds()
{
    static const std::unordered_map<Sv, Kind> table = [] {
        std::unordered_map<Sv, Kind> t;
        for (Sv n :
             {"address",    "article", "aside",    "blockquote", "body",     "center",  "dd",
              "details",    "dialog",  "dir",      "div",        "dl",       "dt",      "fieldset",
              "figcaption", "figure",  "footer",   "form",       "frameset", "h1",      "h2",
              "h3",         "h4",      "h5",       "h6",         "header",   "hgroup",  "hr",
              "html",       "legend",  "main",     "nav",        "p",        "section", "summary",
              "caption",    "option",  "optgroup", "search",     "menu"})
            t.emplace(n, Kind::Block);
        for (Sv n : {"script", "style", "template", "noscript", "iframe", "noembed", "noframes",
                     "datalist", "audio", "video", "canvas", "rp", "object", "applet"})
            t.emplace(n, Kind::Skip);
        for (Sv n : {"pre", "listing", "xmp", "plaintext", "textarea"})
            t.emplace(n, Kind::Pre);
        t.emplace("head", Kind::Head);
        t.emplace("title", Kind::Title);
        t.emplace("br", Kind::Br);
        t.emplace("table", Kind::Table);
        t.emplace("tr", Kind::Row);
        t.emplace("td", Kind::Cell);
        t.emplace("th", Kind::Cell);
        t.emplace("ul", Kind::UnorderedList);
        t.emplace("ol", Kind::OrderedList);
        t.emplace("li", Kind::ListItem);
        return t;
    }();
    return table;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Only `a` is folded, so a capital letter in `b` can never match. Bytes outside A to Z are
// compared as they are.
bool equalsIgnoringCase(Sv a, Sv b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

namespace {

// Takes the largest value that still fits, again and again. The table runs downwards and holds the
// subtractive pairs, so 1994 gives m, cm, xc, iv. Numbers outside 1 to 3999 come back as decimal
// digits.
QString roman(int n, bool upper)
{
    static const struct
    {
        int value;
        const char *digits;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                 {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                 {5, "v"},    {4, "iv"},   {1, "i"}};
    if (n <= 0 || n >= 4000)
        return QString::number(n);
    QString out;
    for (const auto &r : table)
        while (n >= r.value) {
            out += QLatin1String(r.digits);
            n -= r.value;
        }
    return upper ? out.toUpper() : out;
}

// Base 26 without a zero digit, hence the decrement before each step. For 28: 27 % 26 is 1, "b",
// and 27 / 26 leaves 1; that becomes 0, "a", put in front: "ab". Zero and negative numbers stay
// decimal.
QString alphabetic(int n, bool upper)
{
    if (n <= 0)
        return QString::number(n);
    QString out;
    while (n > 0) {
        --n;
        out.prepend(QChar((upper ? 'A' : 'a') + n % 26));
        n /= 26;
    }
    return out;
}

} // namespace

// A type other than the four letters gives plain decimal digits.
QByteArray listNumber(int n, char type)
{
    switch (type) {
    case 'a':
        return alphabetic(n, false).toUtf8();
    case 'A':
        return alphabetic(n, true).toUtf8();
    case 'i':
        return roman(n, false).toUtf8();
    case 'I':
        return roman(n, true).toUtf8();
    default:
        return QByteArray::number(n);
    }
}

} // namespace html
