// Lists: the numbering definitions (word/numbering.xml), what paragraph styles say about
// numbering (word/styles.xml), and the counters Word keeps, which give every list
// paragraph its label as Word shows it.
#pragma once

#include "numberformat.h"
#include "xmlreader.h"

#include <QByteArray>
#include <QHash>

#include <array>
#include <utility>
#include <vector>

namespace docx {

using ooxml::Name;
using ooxml::XmlHandler;
using ooxml::XmlReader;

struct Level
{
    bool defined = false;
    bool legal = false; // isLgl: every number of the label in decimal
    NumberFormat format = NumberFormat::Decimal;
    char suffix = '\t'; // '\0' for nothing
    int start = 0;      // the schema's default when w:start is absent
    int restart = -1;   // lvlRestart; -1 when absent
    QByteArray text;    // lvlText, %1..%9 standing for the levels' numbers
    QByteArray style;   // the paragraph style this level belongs to
    QString font;       // the label's font (rFonts), for a symbol font's bullets
};

struct AbstractNum
{
    std::array<Level, 9> levels;
    QByteArray styleLink; // numStyleLink: the definition lives behind a numbering style
};

struct Num
{
    int abstractId = -1;
    std::array<int, 9> startOverride{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<bool, 9> overrideApplied{};
    // Whole levels replaced for this list: the first override of a level counts, as it
    // always did; a level is found by its number, however many overrides a part repeats.
    std::array<Level, 9> overrideLevels;
    std::array<bool, 9> overridden{};
};

struct Style
{
    QByteArray basedOn;
    int numId = -1; // -1: not set here
    int ilvl = -1;
};

struct Counters
{
    std::array<int, 9> value{};
    std::array<bool, 9> started{};
};

// What a paragraph says about its numbering: directly, and through its style.
struct ParagraphNumbering
{
    QByteArray style;
    bool hasStyle = false;
    int numId = -1;
    int ilvl = -1;
};

// What a label is made of, for a reader that writes list items of its own.
struct LabelParts
{
    int ilvl = 0;
    NumberFormat format = NumberFormat::Decimal;
    int number = 0;
    bool plainNumber = false; // the label is the level's number in decimal and a dot
};

// What styles say about a document's look: the heading level of paragraph styles and the
// strong and emphasis marks of character styles, each through the styles they are based on.
struct StyleLook
{
    QByteArray basedOn;
    int outline = -1; // w:outlineLvl: 0 to 8 a heading level, 9 body text; -1 not set here
    int heading = 0;  // the level its name or id says ("heading 2", "Title"); 0 none
    int strong = -1;  // -1 not set here, else 0 or 1
    int emphasis = -1;
};

class StyleLooks
{
public:
    QHash<QByteArray, StyleLook> styles;

    // 1 to 9 for a heading, 0 for body text.
    int headingLevel(const QByteArray &styleId);
    void marks(const QByteArray &styleId, bool *strong, bool *emphasis) const;
    // The heading level a style's name or id says: "heading 1".."heading 9", "Title".
    static int headingOfName(ooxml::Sv name);

private:
    QHash<QByteArray, int> m_levels;
};

class Lists
{
public:
    QHash<int, AbstractNum> abstracts;
    QHash<int, Num> nums;
    QHash<QByteArray, Style> styles;
    QByteArray defaultStyle;

    bool empty() const { return nums.isEmpty(); }

    // The label with its separator, or nothing; advances the list's counters. parts, when
    // given, receives what a label that is not empty is made of.
    QByteArray label(const ParagraphNumbering &p, LabelParts *parts = nullptr);

private:
    static int levelOfStyle(const AbstractNum &abs, const QByteArray &style);
    const Level &levelOf(const Num &num, const AbstractNum &abs, int ilvl) const;
    // An abstract definition that only links to a numbering style stands for the
    // definition that style's list uses.
    int resolveAbstract(int abstractId) const;

    // Lists that share a definition share its counters, as in Word.
    QHash<int, Counters> m_counters;
};

// word/numbering.xml
class NumberingReader : public XmlHandler
{
public:
    explicit NumberingReader(Lists &lists) : m_lists(lists) {}
    void start(XmlReader &, const Name &name, const char **a) override;
    void end(XmlReader &, const Name &name) override;

private:
    Lists &m_lists;
    AbstractNum *m_abstract = nullptr;
    Num *m_num = nullptr;
    Level *m_level = nullptr;
    Level m_ignored; // a level overridden again
    int m_override = -1;
};

// word/styles.xml: what paragraph and numbering styles say about numbering and, when looks
// are asked for, about headings and marks.
class StylesReader : public XmlHandler
{
public:
    explicit StylesReader(Lists &lists, StyleLooks *looks = nullptr)
        : m_lists(lists), m_looks(looks)
    {
    }
    void start(XmlReader &xml, const Name &name, const char **a) override;
    void end(XmlReader &, const Name &name) override;

private:
    // Reads what the element says of the style's look; true when it was one of those.
    bool look(const Name &name, const char **a);

    Lists &m_lists;
    StyleLooks *m_looks;
    Style *m_style = nullptr;
    StyleLook *m_look = nullptr;
    int m_depth = 0;
    int m_styleDepth = 0;
    bool m_inPPr = false;
    bool m_inRPr = false;
};

} // namespace docx
