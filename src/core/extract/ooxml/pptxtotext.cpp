// PPTX text extraction: presentation.xml gives the slides' order through its relationships;
// each slide and its notes page is walked as it is streamed out of the zip.
#include "pptxtotext.h"

#include "opcpackage.h"

#include <QSet>
#include <QStringList>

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

// The text of one slide or notes page: its shape tree in order. Text comes from the text
// bodies of shapes and from table cells; a table row is one line, its cells' paragraphs
// joined with spaces.
class SlideWalker : public XmlHandler
{
public:
    SlideWalker(TextOut &out, bool notesPage) : m_out(out), m_notesPage(notesPage) {}

    void start(XmlReader &xml, const Name &name, const char **a) override
    {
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

std::optional<QByteArray> extract(Package &package, QString *reason)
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
        SlideWalker walker(out, false);
        if (readXml(package, slide, walker, reason) == Package::Status::Failed)
            return std::nullopt;
        PartRelationships notes;
        if (!readPartRelationships(package, slide, {"notesSlide"sv}, &notes, reason))
            return std::nullopt;
        const QString notesPage = notes.first(QStringLiteral("notesSlide"));
        if (notesPage.isEmpty() || !firstTime(notesPage))
            continue;
        SlideWalker notesWalker(out, true);
        if (readXml(package, notesPage, notesWalker, reason) == Package::Status::Failed)
            return std::nullopt;
    }
    return out.take();
}

} // namespace

std::optional<QByteArray> convert_pptx_device_to_utf8(QIODevice *package, QString *reason)
{
    return readPackageDevice(package, extract, reason);
}

std::optional<QByteArray> convert_pptx_to_utf8(const QString &path, QString *reason)
{
    return readPackageFile(path, extract, reason);
}
