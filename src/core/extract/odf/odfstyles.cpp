// OpenDocument styles: list styles and the labels they give, font faces (a symbol
// font's bullets as drawn), text styles' marks, and the master page a style starts.
#include "odfwalker.h"

#include "numberformat.h"
#include "symbolfonts.h"

#include <algorithm>
#include <cctype>

using namespace std::string_view_literals;

namespace odf {

const QByteArray kOutlineStyle("\x01outline");

double lengthMm(Sv s)
{
    const QByteArray b = bytes(s).trimmed();
    int i = 0;
    while (i < b.size() && (std::isdigit(uchar(b[i])) || b[i] == '.' || b[i] == '-' || b[i] == '+'))
        ++i;
    bool ok = false;
    const double v = b.left(i).toDouble(&ok);
    if (!ok)
        return 0;
    const QByteArray unit = b.mid(i);
    const double mm = unit == "cm"   ? v * 10
                      : unit == "in" ? v * 25.4
                      : unit == "pt" ? v * 25.4 / 72
                      : unit == "pc" ? v * 25.4 / 6
                      : unit == "px" ? v * 25.4 / 96
                                     : v;
    return qBound(-1e9, mm, 1e9);
}

QByteArray formatNumber(int n, const QByteArray &format, bool letterSync)
{
    if (format.isEmpty())
        return QByteArray();
    switch (format[0]) {
    case 'a':
    case 'A': {
        if (n < 1)
            break;
        const char base = format[0];
        if (letterSync)
            return n <= 780 ? QByteArray((n - 1) / 26 + 1, char(base + (n - 1) % 26))
                            : QByteArray::number(n);
        // a..z, aa, ab..az, ba..: as spreadsheet columns are named.
        QByteArray out;
        for (qint64 v = n; v > 0; v = (v - 1) / 26)
            out.prepend(char(base + (v - 1) % 26));
        return out;
    }
    case 'i':
        return docx::formatNumber(n, docx::NumberFormat::LowerRoman);
    case 'I':
        return docx::formatNumber(n, docx::NumberFormat::UpperRoman);
    default:
        break;
    }
    return QByteArray::number(n);
}

void Walker::mdTextStyle(const char **a)
{
    const Sv weight = attribute(a, "font-weight"sv);
    if (weight == "bold"sv)
        m_textStyle->bold = 1;
    else if (weight == "normal"sv)
        m_textStyle->bold = 0;
    else if (!weight.empty())
        m_textStyle->bold = toInt(weight, 400) >= 600 ? 1 : 0;
    const Sv style = attribute(a, "font-style"sv);
    if (style == "italic"sv || style == "oblique"sv)
        m_textStyle->italic = 1;
    else if (style == "normal"sv)
        m_textStyle->italic = 0;
}

// The marks of a span of that style inside text marked `base`: what the style or its
// parents say, the rest as around it.
Marks Walker::mdMarks(const QByteArray &styleName, Marks base) const
{
    signed char bold = -1;
    signed char italic = -1;
    QByteArray name = styleName;
    for (int hops = 0; !name.isEmpty() && hops < 8 && (bold < 0 || italic < 0); ++hops) {
        auto it = m_autoTextStyles.constFind(name);
        if (hops > 0 || it == m_autoTextStyles.constEnd()) {
            it = m_commonTextStyles.constFind(name);
            if (it == m_commonTextStyles.constEnd())
                break;
        }
        if (bold < 0)
            bold = it->bold;
        if (italic < 0)
            italic = it->italic;
        name = it->parent;
    }
    if (bold >= 0)
        base.strong = bold > 0;
    if (italic >= 0)
        base.emphasis = italic > 0;
    return base;
}

const ListStyle *Walker::listStyle(const QByteArray &name) const
{
    auto it = m_autoLists.constFind(name);
    if (it != m_autoLists.constEnd())
        return &*it;
    it = m_commonLists.constFind(name);
    return it != m_commonLists.constEnd() ? &*it : nullptr;
}

QByteArray Walker::bulletAsDrawn(const LevelStyle &level) const
{
    QByteArray font = m_fontFaces.value(level.font, level.font).trimmed();
    if (font.size() >= 2 && (font[0] == '\'' || font[0] == '"') && font.back() == font[0])
        font = font.mid(1, font.size() - 2);
    const QString family = QString::fromUtf8(font);
    const QString bullet = QString::fromUtf8(level.bullet);
    // A symbol font's glyph saved at its own code, as LibreOffice saves some.
    if (bullet.size() == 1 && bullet[0].unicode() >= 0x20 && bullet[0].unicode() <= 0xFF) {
        const char32_t drawn = symbolFontCharacter(family, bullet[0].unicode());
        if (drawn)
            return QString::fromUcs4(&drawn, 1).toUtf8();
    }
    return docx::bulletsAsDrawn(level.bullet, family);
}

// A list paragraph's label with what follows it, advancing the counters; empty for none.
QByteArray Walker::label(const ListStyle *style, Counters &counters, int level,
                         int startValue) const
{
    if (!style)
        return QByteArray();
    const int l = qBound(1, level, kLevels) - 1;
    const LevelStyle &ls = style->levels[size_t(l)];
    QByteArray text;
    switch (ls.kind) {
    case LevelStyle::Undefined:
    case LevelStyle::Image:
        return QByteArray();
    case LevelStyle::Bullet:
        // LibreOffice draws a bullet alone: the suffix its import of a Word list gives
        // every level (".") is not shown.
        text = bulletAsDrawn(ls);
        break;
    case LevelStyle::Number: {
        int &value = counters.value[size_t(l)];
        if (startValue >= 0)
            value = startValue;
        else if (counters.started[size_t(l)])
            value = value < 1000000000 ? value + 1 : value;
        else
            value = ls.start;
        counters.started[size_t(l)] = true;
        for (int k = l + 1; k < kLevels; ++k)
            counters.started[size_t(k)] = false;
        const int shown = qBound(1, ls.displayLevels, l + 1);
        QByteArray number;
        for (int k = l + 1 - shown; k <= l; ++k) {
            const LevelStyle &upper = style->levels[size_t(k)];
            const int v =
                k == l || counters.started[size_t(k)] ? counters.value[size_t(k)] : upper.start;
            const QByteArray part = formatNumber(v, upper.format, upper.letterSync);
            if (!number.isEmpty() && !part.isEmpty())
                number += '.';
            number += part;
        }
        text = ls.prefix + number + ls.suffix;
        break;
    }
    }
    return text.isEmpty() ? text : text + ls.followedBy;
}

void Walker::markMaster(const char **a)
{
    const QByteArray styleName = bytes(attribute(a, "style-name"sv));
    QByteArray master = m_autoMasterOf.value(styleName, m_masterOf.value(styleName));
    if (m_firstBlock) {
        m_firstBlock = false;
        if (master.isEmpty())
            master = m_masterIndex.contains("Standard") ? QByteArray("Standard") : m_firstMaster;
    }
    // A master page with a next style (a first page's) leads to that one.
    for (int hops = 0; !master.isEmpty() && hops < 2; ++hops) {
        const int i = m_masterIndex.value(master, -1);
        if (i < 0 || m_usedSet.contains(i))
            return;
        m_usedSet.insert(i);
        m_used.push_back(i);
        master = m_masters[size_t(i)].next;
    }
}

// Style definitions: list styles, font faces, which master page a style starts.
void Walker::styleElement(XmlReader &xml, const Name &name, const char **a)
{
    const Sv local = name.local;
    if (name.ns == Ns::OdfText && (local == "list-style"sv || local == "outline-style"sv)) {
        const QByteArray styleName =
            local == "outline-style"sv ? kOutlineStyle : bytes(attribute(a, "name"sv));
        QHash<QByteArray, ListStyle> &styles = m_inAutomatic ? m_autoLists : m_commonLists;
        if (styles.size() >= kMaxNamed && !styles.contains(styleName)) {
            xml.skipCurrentElement();
            return;
        }
        styles[styleName] = ListStyle();
        m_listStyle = &styles[styleName];
        push(El::ListStyle);
        return;
    }
    if (name.ns == Ns::OdfText && m_listStyle &&
        (local == "list-level-style-number"sv || local == "list-level-style-bullet"sv ||
         local == "list-level-style-image"sv || local == "outline-level-style"sv)) {
        const int level = toInt(attribute(a, "level"sv), 1);
        if (level < 1 || level > kLevels) {
            xml.skipCurrentElement();
            return;
        }
        m_level = &m_listStyle->levels[size_t(level - 1)];
        *m_level = LevelStyle();
        m_level->kind = local == "list-level-style-bullet"sv  ? LevelStyle::Bullet
                        : local == "list-level-style-image"sv ? LevelStyle::Image
                                                              : LevelStyle::Number;
        m_level->prefix = bytes(ooxml::utf8Prefix(attribute(a, "num-prefix"sv), 256));
        m_level->suffix = bytes(ooxml::utf8Prefix(attribute(a, "num-suffix"sv), 256));
        if (ooxml::hasAttribute(a, "num-format"sv))
            m_level->format = bytes(ooxml::utf8Prefix(attribute(a, "num-format"sv), 16));
        else if (local == "outline-level-style"sv)
            m_level->format.clear();
        m_level->letterSync = attribute(a, "num-letter-sync"sv) == "true"sv;
        m_level->start = qBound(0, toInt(attribute(a, "start-value"sv), 1), 1000000000);
        m_level->displayLevels = qBound(1, toInt(attribute(a, "display-levels"sv), 1), kLevels);
        m_level->bullet = bytes(ooxml::utf8Prefix(attribute(a, "bullet-char"sv), 16));
        push(El::ListLevel);
        return;
    }
    if (m_level && name.ns == Ns::OdfStyle) {
        if (local == "list-level-label-alignment"sv) {
            const Sv after = attribute(a, "label-followed-by"sv);
            m_level->followedBy = after == "space"sv     ? QByteArray(" ")
                                  : after == "nothing"sv ? QByteArray()
                                                         : QByteArray("\t");
        } else if (local == "text-properties"sv) {
            const Sv font = attribute(a, "font-name"sv);
            const Sv family = attribute(a, "font-family"sv);
            m_level->font = bytes(ooxml::utf8Prefix(!font.empty() ? font : family, 256));
        }
        push(El::Other);
        return;
    }
    if (name.ns == Ns::OdfStyle && local == "font-face"sv) {
        if (m_fontFaces.size() < kMaxNamed)
            m_fontFaces.insert(bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256)),
                               bytes(ooxml::utf8Prefix(attribute(a, "font-family"sv), 256)));
        xml.skipCurrentElement();
        return;
    }
    if (name.ns == Ns::OdfStyle && local == "style"sv) {
        const Sv master = attribute(a, "master-page-name"sv);
        if (!master.empty()) {
            QHash<QByteArray, QByteArray> &of = m_inAutomatic ? m_autoMasterOf : m_masterOf;
            if (of.size() < kMaxNamed)
                of.insert(bytes(attribute(a, "name"sv)), bytes(master));
        }
        if (m_md && attribute(a, "family"sv) == "text"sv) {
            QHash<QByteArray, TextStyle> &styles =
                m_inAutomatic ? m_autoTextStyles : m_commonTextStyles;
            const QByteArray styleName = bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256));
            if (styles.size() < kMaxNamed || styles.contains(styleName)) {
                TextStyle style;
                style.parent = bytes(ooxml::utf8Prefix(attribute(a, "parent-style-name"sv), 256));
                styles[styleName] = style;
                // Nothing else goes into the hash while its children are read.
                m_textStyle = &styles[styleName];
                push(El::TextStyle);
                return;
            }
        }
        xml.skipCurrentElement();
        return;
    }
    push(El::Other);
}

} // namespace odf
