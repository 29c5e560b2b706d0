// A page's text as Poppler's text device gives it, and the layout Markdown wants of it:
// each line's size and baseline, and the headings a tagged document's structure tree
// names on the page.
#include "pagetext.h"

#include <Catalog.h>
#include <Dict.h>
#include <GfxState.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <XRef.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

void appendText(void *stream, const char *text, int length)
{
    static_cast<std::string *>(stream)->append(text, size_t(length));
}

int structLevel(const char *name)
{
    if (name[0] == 'H' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0')
        return name[1] - '0';
    return 0;
}

// What a structure element is, from its type (/S) or the standard type the role map
// takes it to: the level of a heading (1..6), 0 for an H without a level, -1 for a
// section, -2 for any other element.
int resolveType(const Object &type, const Object &roleMap)
{
    Object name = type.copy();
    // A role map may lead through other names; a loop in it ends here.
    for (int step = 0; step < 8 && name.isName(); ++step) {
        if (const int level = structLevel(name.getName()))
            return level;
        if (name.isName("H"))
            return 0;
        if (name.isName("Sect"))
            return -1;
        if (!roleMap.isDict())
            break;
        name = roleMap.dictLookup(name.getName());
    }
    return -2;
}

// The value a number tree gives key; null when it gives none.
Object numberTreeValue(const Object &node, int key, int depth = 0)
{
    // A tree of this depth holds more numbers than a document has objects; a deeper one
    // loops.
    if (depth > 32 || !node.isDict())
        return Object();
    const Object nums = node.dictLookup("Nums");
    if (nums.isArray()) {
        for (int i = 0; i + 1 < nums.arrayGetLength(); i += 2) {
            const Object &number = nums.arrayGetNF(i);
            if (number.isInt() && number.getInt() == key)
                return nums.arrayGet(i + 1);
        }
        return Object();
    }
    const Object kids = node.dictLookup("Kids");
    for (int i = 0; kids.isArray() && i < kids.arrayGetLength(); ++i) {
        const Object kid = kids.arrayGet(i);
        const Object limits = kid.isDict() ? kid.dictLookup("Limits") : Object();
        if (limits.isArray() && limits.arrayGetLength() == 2) {
            const Object low = limits.arrayGet(0);
            const Object high = limits.arrayGet(1);
            if (low.isInt() && high.isInt() && (key < low.getInt() || key > high.getInt()))
                continue;
        }
        Object value = numberTreeValue(kid, key, depth + 1);
        if (!value.isNull())
            return value;
    }
    return Object();
}

// The text device that also collects the text of the page's tagged headings from their
// marked content, as the page is drawn for its text.
class HeadingTextDevice : public TextOutputDev
{
public:
    HeadingTextDevice(std::string *bytes, const std::vector<TaggedHeading> &headings)
        : TextOutputDev(appendText, bytes, false, 0, false, false), m_texts(headings.size())
    {
        for (size_t i = 0; i < headings.size(); ++i) {
            for (int mcid : headings[i].mcids)
                m_headingOf.emplace(mcid, int(i));
        }
    }

    // Marked content inside a heading's belongs to the heading.
    void beginMarkedContent(const char *name, Dict *properties) override
    {
        int heading = m_open.empty() ? -1 : m_open.back();
        if (properties) {
            const Object &mcid = properties->lookupNF("MCID");
            const auto named = mcid.isInt() ? m_headingOf.find(mcid.getInt()) : m_headingOf.end();
            if (named != m_headingOf.end())
                heading = named->second;
        }
        m_open.push_back(heading);
        TextOutputDev::beginMarkedContent(name, properties);
    }
    void endMarkedContent(GfxState *state) override
    {
        if (!m_open.empty())
            m_open.pop_back();
        TextOutputDev::endMarkedContent(state);
    }
    void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode c, int nBytes, const Unicode *u, int uLen) override
    {
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
        if (!m_open.empty() && m_open.back() >= 0 && u && uLen > 0)
            m_texts[size_t(m_open.back())].append(QString::fromUcs4(u, uLen));
    }

    const std::vector<QString> &texts() const { return m_texts; }

private:
    std::map<int, int> m_headingOf;
    std::vector<int> m_open;
    std::vector<QString> m_texts;
};

// The font size and the baseline of each line of text the device wrote, walked as
// TextPage::dump writes them in reading order: a line feed after each line but one
// hyphenated at its end with more of its flow to come, and one after each flow.
void measureLines(const TextOutputDev &device, PdfPageLayout *layout)
{
    std::vector<std::pair<float, int>> line; // characters of each size
    float baseline = 0;
    const auto endLine = [&] {
        const auto most = std::max_element(line.cbegin(), line.cend(),
                                           [](auto &a, auto &b) { return a.second < b.second; });
        layout->lineSizes.push_back(most == line.cend() ? 0.0f : most->first);
        layout->lineBaselines.push_back(baseline);
        line.clear();
        baseline = 0;
    };
    for (const TextFlow *flow = device.getFlows(); flow; flow = flow->getNext()) {
        for (const TextBlock *block = flow->getBlocks(); block; block = block->getNext()) {
            for (const TextLine *text = block->getLines(); text; text = text->getNext()) {
                for (const TextWord *word = text->getWords(); word; word = word->getNext()) {
                    if (line.empty())
                        baseline = float(word->getBaseline());
                    const float size = float(std::round(word->getFontSize() * 10) / 10);
                    const auto same = std::find_if(line.begin(), line.end(),
                                                   [&](auto &seen) { return seen.first == size; });
                    if (same == line.end())
                        line.emplace_back(size, word->getLength());
                    else
                        same->second += word->getLength();
                }
                if (!text->isHyphenated() || !(text->getNext() || block->getNext()))
                    endLine();
            }
        }
        endLine();
    }
}

} // namespace

void expandLigatures(QString &text)
{
    static const QLatin1String letters[] = {
        QLatin1String("ff"),  QLatin1String("fi"), QLatin1String("fl"), QLatin1String("ffi"),
        QLatin1String("ffl"), QLatin1String("st"), QLatin1String("st"),
    };
    const auto isLigature = [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; };
    const auto first = std::find_if(text.cbegin(), text.cend(), isLigature);
    if (first == text.cend())
        return;
    // One pass into a new string: replacing in place would move the rest of the text
    // once per ligature.
    QString expanded;
    expanded.reserve(text.size() + text.size() / 16);
    expanded.append(text.constData(), int(first - text.cbegin()));
    for (auto it = first; it != text.cend(); ++it) {
        if (isLigature(*it))
            expanded.append(letters[it->unicode() - 0xFB00]);
        else
            expanded.append(*it);
    }
    text = expanded;
}

QString pageText(PDFDoc &doc, int pageNumber)
{
    std::string bytes;
    TextOutputDev device(appendText, &bytes, false, 0, false, false);
    if (device.isOk())
        doc.displayPage(&device, pageNumber, 72, 72, 0, false, true, false);
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

StructureTree::StructureTree(PDFDoc &doc) : m_doc(doc)
{
    const Object root = doc.getXRef()->getCatalog().dictLookup("StructTreeRoot");
    if (!root.isDict())
        return;
    m_roleMap = root.dictLookup("RoleMap");
    m_parentTree = root.dictLookup("ParentTree");
    // A tree that names no heading at all (a document tagged only by paragraph) leaves
    // its headings to the lines' sizes, as in an untagged one.
    m_tagged = m_parentTree.isDict() && namesHeadings(root);
}

std::vector<TaggedHeading> StructureTree::headingsOn(int pageNumber)
{
    std::vector<TaggedHeading> headings;
    const Ref *pageRef = tagged() ? m_doc.getCatalog()->getPageRef(pageNumber) : nullptr;
    if (!pageRef)
        return headings;
    const Object page = m_doc.getXRef()->fetch(*pageRef);
    const Object key = page.isDict() ? page.dictLookup("StructParents") : Object();
    const Object owners = key.isInt() ? numberTreeValue(m_parentTree, key.getInt()) : Object();
    std::map<std::pair<int, int>, size_t> found;
    // The array's index is the marked content's id.
    for (int mcid = 0; owners.isArray() && mcid < owners.arrayGetLength(); ++mcid) {
        const Object &owner = owners.arrayGetNF(mcid);
        if (!owner.isRef())
            continue;
        const Owner heading = headingOf(owner.getRef());
        if (heading.heading == Ref::INVALID())
            continue;
        const auto at =
            found.emplace(std::pair(heading.heading.num, heading.heading.gen), headings.size());
        if (at.second)
            headings.push_back({heading.level, {}});
        headings[at.first->second].mcids.push_back(mcid);
    }
    return headings;
}

bool StructureTree::namesHeadings(const Object &root)
{
    std::vector<Object> todo;
    todo.push_back(root.dictLookupNF("K").copy());
    std::set<std::pair<int, int>> seen;
    for (int visited = 0; !todo.empty(); ++visited) {
        if (visited > 200000 || todo.size() > 200000)
            return true;
        Object kid = std::move(todo.back());
        todo.pop_back();
        if (kid.isRef()) {
            if (!seen.emplace(kid.getRefNum(), kid.getRefGen()).second)
                continue;
            kid = m_doc.getXRef()->fetch(kid.getRef());
        }
        if (kid.isArray()) {
            for (int i = kid.arrayGetLength() - 1; i >= 0; --i)
                todo.push_back(kid.arrayGetNF(i).copy());
        } else if (kid.isDict()) {
            // Marked-content and object references have no type, and lead nowhere.
            const Object type = kid.dictLookup("S");
            if (!type.isName())
                continue;
            if (resolveType(type, m_roleMap) >= 0)
                return true;
            todo.push_back(kid.dictLookupNF("K").copy());
        }
    }
    return false;
}

StructureTree::Owner StructureTree::headingOf(Ref element)
{
    // What each element climbed leads to, kept for the elements after it; a bound
    // keeps a hostile tree's share of memory small.
    if (m_climbed.size() > 1000000)
        m_climbed.clear();
    std::vector<std::pair<int, int>> path;
    Owner owner;
    Ref at = element;
    // A parent chain longer than this loops.
    for (int step = 0; step < 64; ++step) {
        const auto known = m_climbed.find({at.num, at.gen});
        if (known != m_climbed.end()) {
            owner = known->second;
            break;
        }
        path.emplace_back(at.num, at.gen);
        const Object node = m_doc.getXRef()->fetch(at);
        if (!node.isDict())
            break;
        const int level = resolveType(node.dictLookup("S"), m_roleMap);
        if (level >= 0) {
            owner = {at, level > 0 ? level : headingLevel(node)};
            break;
        }
        const Object &parent = node.dictLookupNF("P");
        if (!parent.isRef())
            break;
        at = parent.getRef();
    }
    for (const auto &climbed : path)
        m_climbed[climbed] = owner;
    return owner;
}

int StructureTree::headingLevel(const Object &heading)
{
    int sections = 0;
    Object node = heading.dictLookup("P");
    for (int step = 0; step < 64 && node.isDict(); ++step) {
        if (resolveType(node.dictLookup("S"), m_roleMap) == -1)
            ++sections;
        node = node.dictLookup("P");
    }
    return std::clamp(sections, 1, 6);
}

QString laidOutPageText(PDFDoc &doc, int pageNumber, StructureTree &tree, PdfPageLayout *layout)
{
    const std::vector<TaggedHeading> headings = tree.headingsOn(pageNumber);
    std::string bytes;
    HeadingTextDevice device(&bytes, headings);
    if (device.isOk())
        doc.displayPage(&device, pageNumber, 72, 72, 0, false, true, false);
    QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));
    *layout = PdfPageLayout();
    layout->tagged = tree.tagged();
    for (size_t i = 0; i < headings.size(); ++i) {
        QString heading = device.texts()[i];
        expandLigatures(heading);
        layout->headings.emplace_back(heading, headings[i].level);
    }
    // A page whose lines do not add up to its text gets none: a line's size must be its own.
    measureLines(device, layout);
    if (layout->lineSizes.size() != size_t(text.count(QLatin1Char('\n')))) {
        layout->lineSizes.clear();
        layout->lineBaselines.clear();
    }
    return text;
}
