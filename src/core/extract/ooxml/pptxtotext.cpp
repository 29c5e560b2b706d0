// PPTX text extraction: presentation.xml gives the slides' order through its relationships;
// each slide and its notes page is walked as it is streamed out of the zip.
#include "pptxtotext.h"

#include "markdownblocks.h"
#include "numberformat.h"
#include "opcpackage.h"
#include "output.h"

#include <QSet>
#include <QStringList>

#include <array>
#include <vector>

using namespace std::string_view_literals;

namespace {

using namespace ooxml;
using zip::Package;

const QString kDefaultMainPart = QStringLiteral("ppt/presentation.xml");

// The relationship ids of presentation.xml's slide list, in order.
class PresentationReader : public XmlHandler
{
public:
    QStringList slideIds;

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (name.ns != Ns::Presentation)
            return;
        if (name.local == "sldId"sv)
            slideIds << QString::fromUtf8(bytes(xml.relationshipId(a)));
        else if (name.local != "presentation"sv && name.local != "sldIdLst"sv)
            xml.skipCurrentElement(); // masters, sizes, fonts: nothing of the slide list
    }
};

// An automatic number's label (a:buAutoNum's type, "alphaLcParenR": "a)"); empty for an
// Arabic number with a period or nothing after it, which is a list's own number.
QByteArray autoNumberLabel(Sv type, int n)
{
    using docx::NumberFormat;
    const NumberFormat format = type.substr(0, 7) == "alphaLc"sv   ? NumberFormat::LowerLetter
                                : type.substr(0, 7) == "alphaUc"sv ? NumberFormat::UpperLetter
                                : type.substr(0, 7) == "romanLc"sv ? NumberFormat::LowerRoman
                                : type.substr(0, 7) == "romanUc"sv ? NumberFormat::UpperRoman
                                                                   : NumberFormat::Decimal;
    const bool decimal = format == NumberFormat::Decimal;
    if (decimal && (type == "arabicPeriod"sv || type == "arabicPlain"sv))
        return QByteArray();
    const QByteArray number = docx::formatNumber(n, format);
    const auto endsWith = [type](Sv end) {
        return type.size() >= end.size() && type.substr(type.size() - end.size()) == end;
    };
    if (endsWith("ParenBoth"sv))
        return '(' + number + ')';
    if (endsWith("ParenR"sv))
        return number + ')';
    if (endsWith("Period"sv))
        return number + '.';
    return number;
}

// The text of one slide or notes page: its shape tree in order. Text comes from the text
// bodies of shapes and from table cells; a table row is one line, its cells' paragraphs
// joined with spaces. With md, the slide's Markdown too: the title placeholder's text a
// heading, the paragraphs of a body placeholder list items (as the master draws them),
// others paragraphs unless they have a bullet or a number of their own; tables as tables;
// strong and emphasis from the runs' properties; a run's click-through to a URL a link.
class SlideWalker : public XmlHandler
{
public:
    SlideWalker(TextOut &out, bool notesPage, MarkdownBlocks *md = nullptr,
                const QHash<QByteArray, QByteArray> *links = nullptr)
        : m_out(out), m_notesPage(notesPage), m_md(md), m_links(links)
    {
    }

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
        if (m_md)
            mdStart(xml, name, a);
        if (name.ns == Ns::Mc) {
            // The first choice only, so nothing doubles; the fallback where there is none.
            if (name.local == "AlternateContent"sv) {
                m_choiceTaken.push_back(false);
            } else if (!m_choiceTaken.empty() &&
                       (name.local == "Choice"sv || name.local == "Fallback"sv)) {
                if (m_choiceTaken.back())
                    xml.skipCurrentElement();
                else
                    m_choiceTaken.back() = true;
            }
            return;
        }
        if (name.ns == Ns::Presentation) {
            if (name.local == "sp"sv) {
                m_leaveOut = false;
            } else if (name.local == "ph"sv && m_notesPage) {
                const Sv type = attribute(a, "type"sv);
                m_leaveOut = type == "sldImg"sv || type == "sldNum"sv;
            } else if (name.local == "txBody"sv) {
                if (m_leaveOut)
                    xml.skipCurrentElement();
                m_emptyParagraphs = 0;
            }
            return;
        }
        if (name.ns != Ns::Drawing)
            return;
        if (name.local == "p"sv) {
            ++m_paragraphs;
            m_paragraph.clear();
        } else if (name.local == "t"sv && m_paragraphs > 0) {
            m_inText = true;
        } else if (name.local == "br"sv && m_paragraphs > 0) {
            m_paragraph.append(m_tables > 0 ? ' ' : '\n');
        } else if (name.local == "tbl"sv) {
            ++m_tables;
        } else if (name.local == "tr"sv && m_tables == 1) {
            m_row.clear();
            m_cells = 0;
        } else if (name.local == "tc"sv && m_tables == 1) {
            if (m_row.size() >= kMaxLine) {
                xml.raiseError(tooMuchTextReason());
                return;
            }
            if (m_cells++ > 0)
                m_row.append('\t');
            m_cellStart = m_row.size();
        }
    }

    void end(XmlReader &xml, const Name &name) override
    {
        if (name.ns == Ns::Mc) {
            if (name.local == "AlternateContent"sv && !m_choiceTaken.empty())
                m_choiceTaken.pop_back();
            return;
        }
        if (m_md)
            mdEnd(name);
        if (name.ns != Ns::Drawing)
            return;
        if (name.local == "t"sv) {
            m_inText = false;
        } else if (name.local == "p"sv && m_paragraphs > 0) {
            --m_paragraphs;
            paragraphEnd(xml);
        } else if (name.local == "tbl"sv && m_tables > 0) {
            --m_tables;
        } else if (name.local == "tr"sv && m_tables == 1) {
            // Trailing empty cells are dropped, as in a sheet; a row of empty cells is
            // still a line.
            int end = m_row.size();
            while (end > 0 && m_row.at(end - 1) == '\t')
                --end;
            m_row.truncate(end);
            m_out.line(xml, m_row);
            m_row.clear();
        }
    }

    void text(XmlReader &xml, const char *s, int size) override
    {
        if (!m_inText)
            return;
        if (m_paragraph.size() + qint64(size) > kMaxLine) {
            xml.raiseError(tooMuchTextReason());
            return;
        }
        const int from = m_paragraph.size();
        m_paragraph.append(s, size);
        if (m_md && !m_mdCovered) {
            mdOpen();
            if (m_runLink != m_openLink) {
                closeLink();
                if (!m_runLink.isEmpty())
                    m_md->startLink(m_runLink);
                m_openLink = m_runLink;
            }
            m_md->text(s, size);
        }
        // A cell stays on its row's line.
        if (m_tables > 0) {
            for (int i = from; i < m_paragraph.size(); ++i) {
                if (m_paragraph[i] == '\n' || m_paragraph[i] == '\t' || m_paragraph[i] == '\r')
                    m_paragraph[i] = ' ';
            }
        }
    }

private:
    // Longer than any text a slide can hold; a larger one fails the file before its copies
    // could pass the limit on one text.
    static constexpr qint64 kMaxLine = qint64(1) << 28;
    static constexpr int kLevels = 9;
    enum class Bullet { Inherited, None, Char, Number };

    void mdStart(XmlReader &xml, const Name &name, const char **a)
    {
        if (name.ns == Ns::Presentation) {
            if (name.local == "sp"sv) {
                m_mdTitle = m_mdBody = m_mdTitleWritten = false;
            } else if (name.local == "ph"sv) {
                const Sv type = attribute(a, "type"sv);
                m_mdTitle = !m_notesPage && (type == "title"sv || type == "ctrTitle"sv);
                // A content placeholder (no type) or a body one: the master bullets them.
                m_mdBody = !m_notesPage && (type.empty() || type == "body"sv || type == "obj"sv);
            } else if (name.local == "txBody"sv) {
                m_numbers.fill(0);
            }
            return;
        }
        if (name.ns != Ns::Drawing)
            return;
        const Sv local = name.local;
        if (local == "p"sv) {
            m_mdOpen = false;
            m_level = 0;
            m_bullet = Bullet::Inherited;
        } else if (local == "pPr"sv) {
            m_level = qBound(0, toInt(attribute(a, "lvl"sv), 0), kLevels - 1);
        } else if (local == "buNone"sv) {
            m_bullet = Bullet::None;
        } else if (local == "buChar"sv || local == "buBlip"sv) {
            m_bullet = Bullet::Char;
        } else if (local == "buAutoNum"sv) {
            m_bullet = Bullet::Number;
            m_numberType = bytes(utf8Prefix(attribute(a, "type"sv), 32));
            m_startAt = qBound(1, toInt(attribute(a, "startAt"sv), 1), 32767);
        } else if (local == "r"sv || local == "fld"sv) {
            m_runLink.clear();
        } else if (local == "rPr"sv) {
            const auto on = [](Sv v) { return v == "1"sv || v == "true"sv; };
            m_md->setMarks(on(attribute(a, "b"sv)), on(attribute(a, "i"sv)));
            m_inRunProperties = true;
        } else if (local == "hlinkClick"sv && m_inRunProperties && m_links) {
            // Runs that follow with the same target stay one link.
            const auto it = m_links->constFind(bytes(xml.relationshipId(a)));
            if (it != m_links->constEnd() && MarkdownBlocks::isUrl(*it))
                m_runLink = *it;
        } else if (local == "br"sv) {
            mdOpen();
            closeLink();
            m_md->lineBreak();
        } else if (local == "tbl"sv) {
            m_md->startTable();
        } else if (local == "tr"sv) {
            m_md->startRow();
        } else if (local == "tc"sv) {
            // A merged cell's continuations are cells of their own: they stay empty.
            const auto on = [](Sv v) { return v == "1"sv || v == "true"sv; };
            m_mdCovered = on(attribute(a, "hMerge"sv)) || on(attribute(a, "vMerge"sv));
            m_md->startCell();
        }
    }

    void mdEnd(const Name &name)
    {
        if (name.ns != Ns::Drawing)
            return;
        if (name.local == "r"sv || name.local == "fld"sv)
            m_md->setMarks(false, false);
        else if (name.local == "rPr"sv)
            m_inRunProperties = false;
        else if (name.local == "p"sv)
            closeLink();
        else if (name.local == "tc"sv)
            m_mdCovered = false;
        else if (name.local == "tbl"sv)
            m_md->endTable();
    }

    void closeLink()
    {
        if (!m_openLink.isEmpty())
            m_md->endLink();
        m_openLink.clear();
    }

    // The block of the paragraph in hand, at its first text.
    void mdOpen()
    {
        if (m_mdOpen || m_mdCovered)
            return;
        m_mdOpen = true;
        if (m_tables > 0) {
            m_md->paragraph();
            return;
        }
        if (m_mdTitle) {
            // The title's paragraphs are one heading.
            if (m_mdTitleWritten) {
                m_md->text(" ", 1);
            } else {
                m_md->heading(1);
                m_mdTitleWritten = true;
            }
            return;
        }
        const Bullet bullet =
            m_bullet == Bullet::Inherited ? (m_mdBody ? Bullet::Char : Bullet::None) : m_bullet;
        // A paragraph of another kind ends the numbering of its level and those below.
        for (int l = bullet == Bullet::Number ? m_level + 1 : m_level; l < kLevels; ++l)
            m_numbers[size_t(l)] = 0;
        switch (bullet) {
        case Bullet::Inherited:
        case Bullet::None:
            m_md->paragraph();
            break;
        case Bullet::Char:
            m_md->bulletItem(m_level);
            break;
        case Bullet::Number: {
            int &n = m_numbers[size_t(m_level)];
            n = n == 0 ? m_startAt : qMin(n + 1, 32767);
            const QByteArray label =
                autoNumberLabel(Sv(m_numberType.constData(), size_t(m_numberType.size())), n);
            if (label.isEmpty())
                m_md->numberedItem(m_level, n);
            else
                m_md->labelledItem(m_level, label);
            break;
        }
        }
    }

    void paragraphEnd(XmlReader &xml)
    {
        if (m_tables > 0) {
            // A cell's paragraphs join with spaces; an empty one adds nothing.
            if (m_tables == 1 && !m_paragraph.isEmpty()) {
                if (m_row.size() + qint64(m_paragraph.size()) >= kMaxLine) {
                    xml.raiseError(tooMuchTextReason());
                    return;
                }
                if (m_row.size() > m_cellStart)
                    m_row.append(' ');
                m_row.append(m_paragraph);
            }
            m_paragraph.clear();
            return;
        }
        // Empty paragraphs are lines where text follows in the same body; the empty one
        // that ends nearly every body, and an empty placeholder, give nothing.
        if (m_paragraph.isEmpty()) {
            ++m_emptyParagraphs;
            return;
        }
        for (; m_emptyParagraphs > 0; --m_emptyParagraphs) {
            if (!m_out.line(xml, QByteArray()))
                return;
        }
        m_out.line(xml, m_paragraph);
        m_paragraph.clear();
    }

    TextOut &m_out;
    const bool m_notesPage;
    MarkdownBlocks *m_md;
    const QHash<QByteArray, QByteArray> *m_links;
    // The link of the run in hand and the one open in the Markdown.
    QByteArray m_runLink;
    QByteArray m_openLink;
    bool m_inRunProperties = false;
    bool m_mdTitle = false;
    bool m_mdBody = false;
    bool m_mdTitleWritten = false;
    bool m_mdOpen = false;
    bool m_mdCovered = false;
    int m_level = 0;
    Bullet m_bullet = Bullet::Inherited;
    QByteArray m_numberType;
    int m_startAt = 1;
    std::array<int, kLevels> m_numbers{};
    bool m_leaveOut = false; // the notes page's shape that is left out
    std::vector<bool> m_choiceTaken;
    qint64 m_paragraphs = 0; // open a:p elements (nested ones only in broken parts)
    qint64 m_tables = 0;     // open a:tbl elements: only the outermost gives rows
    bool m_inText = false;
    QByteArray m_paragraph;
    QByteArray m_row;
    int m_cells = 0;
    int m_cellStart = 0;
    qint64 m_emptyParagraphs = 0;
};

// The text; with md, the Markdown too.
std::optional<QByteArray> extract(Package &package, QString *reason, MarkdownBlocks *md,
                                  int plainTextLimit = -1)
{
    QString mainPart;
    if (!findMainPart(package, kDefaultMainPart, &mainPart, reason))
        return std::nullopt;
    PresentationReader presentation;
    switch (readXml(package, mainPart, presentation, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        *reason = QStringLiteral("the main part %1 is missing").arg(mainPart);
        return std::nullopt;
    case Package::Status::Read:
        break;
    }
    PartRelationships slides;
    if (!readPartRelationships(package, mainPart, {"slide"sv}, &slides, reason))
        return std::nullopt;

    TextOut out;
    out.keepOnly(plainTextLimit);
    // Every part is read at most once, however often and under whatever spelling it is
    // referenced: it is known by its entry.
    QSet<int> seen{package.find(mainPart)};
    auto firstTime = [&](const QString &part) {
        const int entry = package.find(part);
        if (entry < 0 || seen.contains(entry))
            return false;
        seen.insert(entry);
        return true;
    };
    for (const QString &id : qAsConst(presentation.slideIds)) {
        const QString slide = slides.byId.value(id);
        if (slide.isEmpty() || !firstTime(slide))
            continue;
        // A part's hyperlinks are in its own relationships.
        QHash<QByteArray, QByteArray> links;
        if (md && readHyperlinks(package, slide, &links, reason) == Package::Status::Failed)
            return std::nullopt;
        SlideWalker walker(out, false, md, &links);
        if (readXml(package, slide, walker, reason) == Package::Status::Failed)
            return std::nullopt;
        PartRelationships notes;
        if (!readPartRelationships(package, slide, {"notesSlide"sv}, &notes, reason))
            return std::nullopt;
        const QString notesPage = notes.first(QStringLiteral("notesSlide"));
        if (notesPage.isEmpty() || !firstTime(notesPage))
            continue;
        if (md && readHyperlinks(package, notesPage, &links, reason) == Package::Status::Failed)
            return std::nullopt;
        SlideWalker notesWalker(out, true, md, &links);
        if (readXml(package, notesPage, notesWalker, reason) == Package::Status::Failed)
            return std::nullopt;
    }
    if (md) {
        md->finish();
        if (md->failed()) {
            *reason = tooMuchTextReason();
            return std::nullopt;
        }
    }
    return out.take();
}

std::optional<QByteArray> extractText(Package &package, QString *reason)
{
    return extract(package, reason, nullptr);
}

} // namespace

std::optional<QByteArray> convert_pptx_device_to_utf8(QIODevice *package, QString *reason)
{
    return readPackageDevice(package, extractText, reason);
}

std::optional<QByteArray> convert_pptx_to_utf8(const QString &path, QString *reason)
{
    return readPackageFile(path, extractText, reason);
}

namespace {

// The walk that gives the Markdown beside the plain text.
ExtractMarkdown markdownWalk(int plainTextLimit)
{
    return [plainTextLimit](Package &package, MarkdownBlocks &md, QByteArray &, QString *why) {
        return extract(package, why, &md, plainTextLimit);
    };
}

} // namespace

std::optional<QByteArray> convert_pptx_to_markdown(const QString &path, QString *reason,
                                                   QByteArray *plainText, int plainTextLimit)
{
    return readPackageMarkdown({&path, nullptr}, markdownWalk(plainTextLimit), reason, plainText);
}

std::optional<QByteArray> convert_pptx_device_to_markdown(QIODevice *package, QString *reason,
                                                          QByteArray *plainText, int plainTextLimit)
{
    return readPackageMarkdown({nullptr, package}, markdownWalk(plainTextLimit), reason, plainText);
}
