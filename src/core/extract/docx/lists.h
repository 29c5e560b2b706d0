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

class Lists
{
public:
    QHash<int, AbstractNum> abstracts;
    QHash<int, Num> nums;
    QHash<QByteArray, Style> styles;
    QByteArray defaultStyle;

    bool empty() const { return nums.isEmpty(); }

    // The label with its separator, or nothing; advances the list's counters.
    QByteArray label(const ParagraphNumbering &p);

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

// word/styles.xml: what paragraph and numbering styles say about numbering.
class StylesReader : public XmlHandler
{
public:
    explicit StylesReader(Lists &lists) : m_lists(lists) {}
    void start(XmlReader &xml, const Name &name, const char **a) override;
    void end(XmlReader &, const Name &name) override;

private:
    Lists &m_lists;
    Style *m_style = nullptr;
    int m_depth = 0;
    int m_styleDepth = 0;
    bool m_inPPr = false;
};

} // namespace docx
