// Lists: numbering definitions, paragraph styles and the counters Word keeps.
#include "lists.h"

namespace docx {

using namespace std::string_view_literals;
using ooxml::attribute;
using ooxml::bytes;
using ooxml::hasAttribute;
using ooxml::isOn;
using ooxml::Ns;
using ooxml::Sv;
using ooxml::toInt;
using ooxml::utf8Prefix;

namespace {

// Bounds on the list and style definitions kept from hostile parts; real documents hold
// hundreds at most.
constexpr int kMaxDefinitions = 20000;
constexpr int kMaxLabelText = 64;

} // namespace

// Case and spaces are folded away, so "Heading 1" and "heading1" both give 1, and "Title" counts
// as level 1 too. Only one digit from 1 to 9 is accepted: "heading 10" folds to nine characters
// and gives 0, which means no heading.
int StyleLooks::headingOfName(Sv name)
{
    QByteArray folded;
    for (const char c : name) {
        if (c != ' ')
            folded += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (folded == "title")
        return 1;
    if (folded.size() == 8 && folded.startsWith("heading") && folded[7] >= '1' && folded[7] <= '9')
        return folded[7] - '0';
    return 0;
}

// Walks the basedOn chain from the style itself, and the nearest style that says anything about
// headings decides. The answer is cached per style id, so the styles must be complete before the
// first call: a level worked out too early would stay.
int StyleLooks::headingLevel(const QByteArray &styleId)
{
    const auto known = m_levels.constFind(styleId);
    if (known != m_levels.constEnd())
        return *known;
    int level = 0;
    QByteArray id = styleId;
    // The hop limit ends a chain of styles that are based on each other in a circle.
    for (int hops = 0; hops < 32 && !id.isEmpty(); ++hops) {
        const auto it = styles.constFind(id);
        if (it == styles.constEnd())
            break;
        // Within one style the outline level outranks the name. Outlines 0 to 8 become levels 1 to
        // 9. Outline 9 is body text: it gives 0 and still ends the walk, so a style can opt out of
        // the heading it is based on.
        if (it->outline >= 0) {
            level = it->outline < 9 ? it->outline + 1 : 0;
            break;
        }
        if (it->heading > 0) {
            level = it->heading;
            break;
        }
        id = it->basedOn;
    }
    // A full cache only costs time, as further styles are walked again at each call.
    if (m_levels.size() < kMaxDefinitions)
        m_levels.insert(styleId, level);
    return level;
}

// Bold and italic are inherited separately. -1 means that no style has spoken yet, 0 is an
// explicit off and 1 an explicit on, so a style that turns bold off hides the bold of its base
// style. Whatever is still unset at the end of the chain counts as off.
void StyleLooks::marks(const QByteArray &styleId, bool *strong, bool *emphasis) const
{
    int s = -1;
    int e = -1;
    QByteArray id = styleId;
    for (int hops = 0; hops < 32 && !id.isEmpty() && (s < 0 || e < 0); ++hops) {
        const auto it = styles.constFind(id);
        if (it == styles.constEnd())
            break;
        if (s < 0)
            s = it->strong;
        if (e < 0)
            e = it->emphasis;
        id = it->basedOn;
    }
    *strong = s > 0;
    *emphasis = e > 0;
}

// Finds the paragraph's list and level, advances that list's counters and writes the label from
// the level's pattern. Each call that reaches the counters counts one item, so it must be made
// once per paragraph, in document order. An empty result before that point leaves both the
// counters and parts untouched.
QByteArray Lists::label(const ParagraphNumbering &p, LabelParts *parts)
{
    const QByteArray styleId = p.hasStyle ? p.style : defaultStyle;
    int numId = p.numId;
    int ilvl = p.ilvl;
    QByteArray numberedStyle = styleId;
    // What the paragraph sets itself wins; only the missing half, list or level, is looked up
    // along its styles.
    if (numId < 0 || ilvl < 0) {
        QByteArray id = styleId;
        for (int hops = 0; hops < 32 && !id.isEmpty(); ++hops) {
            const auto it = styles.constFind(id);
            if (it == styles.constEnd())
                break;
            // A numId of 0 is taken as found too: it stops the search for a list further up, and
            // the paragraph ends up without a label. The style that supplied the list is
            // remembered because the level may have to be found through it.
            if (numId < 0 && it->numId >= 0) {
                numId = it->numId;
                numberedStyle = id;
            }
            if (ilvl < 0 && it->ilvl >= 0)
                ilvl = it->ilvl;
            if (numId >= 0 && ilvl >= 0)
                break;
            id = it->basedOn;
        }
    }
    if (numId <= 0)
        return QByteArray();
    const auto numIt = nums.find(numId);
    if (numIt == nums.end())
        return QByteArray();
    Num &num = *numIt;
    const int abstractId = resolveAbstract(num.abstractId);
    const auto absIt = abstracts.constFind(abstractId);
    if (absIt == abstracts.constEnd())
        return QByteArray();
    const AbstractNum &abs = *absIt;
    if (ilvl < 0) {
        // Headings numbered through their styles: the level names the style.
        ilvl = levelOfStyle(abs, styleId);
        if (ilvl < 0)
            ilvl = qMax(0, levelOfStyle(abs, numberedStyle));
    }
    if (ilvl > 8)
        return QByteArray();
    const Level &level = levelOf(num, abs, ilvl);
    if (!level.defined)
        return QByteArray();

    // Counters belong to the abstract definition, not to the num, so two nums that share a
    // definition continue one count.
    Counters &c = m_counters[abstractId];
    const size_t l = size_t(ilvl);
    // A list that begins below its first level counts the levels above as begun, as
    // LibreOffice does: the next item one level up is the second.
    for (size_t k = 0; k < l; ++k) {
        if (!c.started[k]) {
            c.value[k] = levelOf(num, abs, int(k)).start;
            c.started[k] = true;
        }
    }
    // Tested before the started flag, so the override wins even when another num has already
    // counted at this level. If that one stands at 3 and this num overrides with 1, its items are
    // 1, 2 and so on, because the override is applied once.
    if (num.startOverride[l] >= 0 && !num.overrideApplied[l]) {
        // A list that restarts: its first paragraph at this level takes the new start.
        num.overrideApplied[l] = true;
        c.value[l] = num.startOverride[l];
        c.started[l] = true;
    } else if (!c.started[l]) {
        c.value[l] = level.start;
        c.started[l] = true;
    } else {
        // The count stops at 1000000000 instead of overflowing.
        c.value[l] = c.value[l] < 1000000000 ? c.value[l] + 1 : c.value[l];
    }
    // An item ends the runs of the levels below it; a cleared level takes its start value at its
    // next use. A negative restart always clears and 0 never does. With restart 1 on level index
    // 2, an item at index 0 clears it and one at index 1 does not.
    for (int k = ilvl + 1; k < 9; ++k) {
        const int restart = levelOf(num, abs, k).restart;
        if (restart < 0 || (restart > 0 && ilvl < restart))
            c.started[size_t(k)] = false;
    }

    QByteArray text;
    for (int i = 0; i < level.text.size(); ++i) {
        const char ch = level.text[i];
        // "%1.%2." with the counters at 2 and 3, both decimal, gives "2.3.". A percent sign
        // without a digit from 1 to 9 after it is copied as it stands.
        if (ch == '%' && i + 1 < level.text.size() && level.text[i + 1] >= '1' &&
            level.text[i + 1] <= '9') {
            const int k = level.text[++i] - '1';
            const Level &other = levelOf(num, abs, k);
            // A pattern may name a level that has no running count, such as a deeper one; its
            // start value is shown then.
            const int value = c.started[size_t(k)] ? c.value[size_t(k)] : other.start;
            // A legal level shows the other levels' numbers as decimals, so "II.1" becomes "2.1";
            // a level without a number format stays that way.
            const NumberFormat format = level.legal && other.format != NumberFormat::None
                                            ? NumberFormat::Decimal
                                            : other.format;
            text += formatNumber(value, format);
        } else {
            text += ch;
        }
    }
    text = bulletsAsDrawn(text, level.font);
    if (!text.isEmpty() && level.suffix)
        text += level.suffix;
    if (parts) {
        parts->ilvl = ilvl;
        parts->format = level.format;
        parts->number = c.value[l];
        // Plain means that the pattern is exactly the level's own number and a dot: "%1." at index
        // 0, "%2." at index 1. Anything else, such as "%1.%2.", is not.
        const char own[] = {'%', char('1' + ilvl), '.'};
        parts->plainNumber = level.text == QByteArray(own, 3) &&
                             (level.format == NumberFormat::Decimal || level.legal);
    }
    return text;
}

int Lists::levelOfStyle(const AbstractNum &abs, const QByteArray &style)
{
    for (int i = 0; i < 9 && !style.isEmpty(); ++i) {
        if (abs.levels[size_t(i)].style == style)
            return i;
    }
    return -1;
}

const Level &Lists::levelOf(const Num &num, const AbstractNum &abs, int ilvl) const
{
    return num.overridden[size_t(ilvl)] ? num.overrideLevels[size_t(ilvl)]
                                        : abs.levels[size_t(ilvl)];
}

// Follows a definition that only points to a numbering style: from the style to its num, and from
// there to that num's definition. It stops at the last id reached when a link is missing, leads
// back to itself or after eight hops, so the caller must still check that the definition exists.
int Lists::resolveAbstract(int abstractId) const
{
    for (int hops = 0; hops < 8; ++hops) {
        const auto it = abstracts.constFind(abstractId);
        if (it == abstracts.constEnd() || it->styleLink.isEmpty())
            break;
        const auto style = styles.constFind(it->styleLink);
        if (style == styles.constEnd() || style->numId <= 0)
            break;
        const auto num = nums.constFind(style->numId);
        if (num == nums.constEnd() || num->abstractId == abstractId)
            break;
        abstractId = num->abstractId;
    }
    return abstractId;
}

// The m_abstract, m_num, m_override and m_level members record which element is open and so where
// a value belongs. Past the definition limit the pointer stays null, and everything inside that
// element is dropped.
void NumberingReader::start(XmlReader &, const Name &name, const char **a)
{
    if (name.ns != Ns::Word)
        return;
    const Sv n = name.local;
    if (n == "abstractNum"sv) {
        m_num = nullptr;
        m_abstract = nullptr;
        if (m_lists.abstracts.size() < kMaxDefinitions)
            m_abstract = &m_lists.abstracts[toInt(attribute(a, "abstractNumId"sv), -1)];
    } else if (n == "num"sv) {
        m_abstract = nullptr;
        m_num = nullptr;
        if (m_lists.nums.size() < kMaxDefinitions)
            m_num = &m_lists.nums[toInt(attribute(a, "numId"sv), -1)];
    } else if (n == "lvl"sv) {
        const int ilvl = toInt(attribute(a, "ilvl"sv), -1);
        m_level = nullptr;
        if (ilvl < 0 || ilvl > 8)
            return;
        if (m_abstract && !m_num) {
            m_level = &m_abstract->levels[size_t(ilvl)];
        } else if (m_num && m_override >= 0) {
            const size_t o = size_t(m_override);
            // The first level given for an override counts; a repeated one is parsed into a
            // scratch level and has no effect.
            m_level = m_num->overridden[o] ? &m_ignored : &m_num->overrideLevels[o];
            m_num->overridden[o] = true;
        }
        if (m_level) {
            *m_level = Level();
            m_level->defined = true;
        }
    } else if (n == "lvlOverride"sv) {
        const int ilvl = toInt(attribute(a, "ilvl"sv), -1);
        m_override = ilvl >= 0 && ilvl <= 8 ? ilvl : -1;
    } else if (n == "startOverride"sv) {
        // Clamped to 0 because label reads a negative value as no override.
        if (m_num && m_override >= 0)
            m_num->startOverride[size_t(m_override)] = qMax(0, toInt(attribute(a, "val"sv), 0));
    } else if (n == "abstractNumId"sv) {
        if (m_num)
            m_num->abstractId = toInt(attribute(a, "val"sv), -1);
    } else if (n == "numStyleLink"sv) {
        if (m_abstract)
            m_abstract->styleLink = bytes(attribute(a, "val"sv));
    } else if (m_level) {
        const Sv val = attribute(a, "val"sv);
        if (n == "start"sv)
            m_level->start = qMax(0, toInt(val, 0));
        else if (n == "numFmt"sv)
            m_level->format = numberFormat(val);
        else if (n == "lvlText"sv)
            m_level->text = bytes(utf8Prefix(val, kMaxLabelText));
        else if (n == "lvlRestart"sv)
            m_level->restart = toInt(val, -1);
        else if (n == "isLgl"sv)
            m_level->legal = isOn(val);
        else if (n == "suff"sv)
            m_level->suffix = val == "space"sv ? ' ' : val == "nothing"sv ? '\0' : '\t';
        else if (n == "pStyle"sv)
            m_level->style = bytes(val);
        else if (n == "rFonts"sv)
            m_level->font = QString::fromUtf8(bytes(
                hasAttribute(a, "ascii"sv) ? attribute(a, "ascii"sv) : attribute(a, "hAnsi"sv)));
    }
}

void NumberingReader::end(XmlReader &, const Name &name)
{
    if (name.ns != Ns::Word)
        return;
    if (name.local == "lvl"sv)
        m_level = nullptr;
    else if (name.local == "lvlOverride"sv)
        m_override = -1;
    else if (name.local == "abstractNum"sv)
        m_abstract = nullptr;
    else if (name.local == "num"sv)
        m_num = nullptr;
}

// Collects what headings and emphasis need. True means the element is dealt with; false hands it
// on to the list side in start, which needs basedOn and pPr as well.
bool StylesReader::look(const Name &name, const char **a)
{
    const Sv n = name.local;
    if (m_depth == m_styleDepth + 1) {
        if (n == "name"sv) {
            // The heading level taken from the style id stays when the name is not a heading's.
            const int level = StyleLooks::headingOfName(attribute(a, "val"sv));
            if (level > 0)
                m_look->heading = level;
            return true;
        }
        if (n == "basedOn"sv) {
            m_look->basedOn = bytes(attribute(a, "val"sv));
            return false;
        }
        if (n == "rPr"sv) {
            m_inRPr = true;
            return true;
        }
        return false;
    }
    if (m_inRPr) {
        if (n == "b"sv)
            m_look->strong = isOn(attribute(a, "val"sv)) ? 1 : 0;
        else if (n == "i"sv)
            m_look->emphasis = isOn(attribute(a, "val"sv)) ? 1 : 0;
        return true;
    }
    if (m_inPPr && n == "outlineLvl"sv) {
        m_look->outline = qBound(0, toInt(attribute(a, "val"sv), 9), 9);
        return true;
    }
    return false;
}

// Fills two tables in one pass: paragraph and numbering styles for the lists, paragraph and
// character styles for the looks when these are wanted. Depth is counted for elements of every
// namespace, so that direct children of a style can be told from deeper ones.
void StylesReader::start(XmlReader &xml, const Name &name, const char **a)
{
    ++m_depth;
    if (name.ns != Ns::Word)
        return;
    const Sv n = name.local;
    if (m_look && n != "style"sv && look(name, a))
        return;
    if (n == "style"sv) {
        m_style = nullptr;
        m_look = nullptr;
        m_inRPr = false;
        const Sv type = attribute(a, "type"sv);
        const QByteArray id = bytes(attribute(a, "styleId"sv));
        // The attribute must be present as well as on, so a style that does not mention it never
        // becomes the default.
        if (type == "paragraph"sv && isOn(attribute(a, "default"sv)) &&
            hasAttribute(a, "default"sv))
            m_lists.defaultStyle = id;
        if (m_lists.styles.size() < kMaxDefinitions &&
            (type == "paragraph"sv || type == "numbering"sv)) {
            m_style = &m_lists.styles[id];
            m_styleDepth = m_depth;
        }
        if (m_looks && m_looks->styles.size() < kMaxDefinitions &&
            (type == "paragraph"sv || type == "character"sv)) {
            m_look = &m_looks->styles[id];
            *m_look = StyleLook();
            m_look->heading = StyleLooks::headingOfName(attribute(a, "styleId"sv));
            m_styleDepth = m_depth;
        }
    } else if (!m_style) {
        return;
    } else if (n == "basedOn"sv && m_depth == m_styleDepth + 1) {
        m_style->basedOn = bytes(attribute(a, "val"sv));
    } else if (n == "pPr"sv && m_depth == m_styleDepth + 1) {
        m_inPPr = true;
    } else if (n == "numId"sv && m_inPPr) {
        m_style->numId = qMax(0, toInt(attribute(a, "val"sv), 0));
    } else if (n == "ilvl"sv && m_inPPr) {
        m_style->ilvl = qBound(0, toInt(attribute(a, "val"sv), 0), 9);
    } else if (n == "pPrChange"sv || n == "rPr"sv || n == "tblPr"sv || n == "tblStylePr"sv) {
        // These can hold properties that are not the style's own current ones, such as the
        // numbering before a tracked change. The depth added on entry is taken back here, as a
        // skipped element gets no matching end.
        xml.skipCurrentElement();
        --m_depth;
    }
}

void StylesReader::end(XmlReader &, const Name &name)
{
    if (name.ns == Ns::Word) {
        // The depth check keeps a nested element of the same name from closing the style's own
        // properties.
        if (name.local == "pPr"sv && m_depth == m_styleDepth + 1)
            m_inPPr = false;
        else if (name.local == "rPr"sv && m_depth == m_styleDepth + 1)
            m_inRPr = false;
        else if (name.local == "style"sv) {
            m_style = nullptr;
            m_look = nullptr;
        }
    }
    --m_depth;
}

} // namespace docx
