// Renders the help's Markdown source into help.pdf at build time, with Qt alone, so the
// shipped document always matches its source and no binary is kept in the repository.
// Run it offscreen (QT_QPA_PLATFORM=offscreen): it needs fonts, not a display.
//
//     make_help_pdf SOURCE.md OUTPUT.pdf TITLE
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QVector>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "make_help_pdf: %s\n", qUtf8Printable(message));
    return 1;
}

// Headings in the dark green of the icon, with a little air above them, so a reader
// finds the sections at a glance; code in a monospaced font on a light background;
// tables with thin rules.
void styleDocument(QTextDocument &doc)
{
    const QColor green(0x1f, 0x6b, 0x3a);
    QTextCursor cursor(&doc);
    // Code spans are restyled after the walk: changing a fragment's format while
    // walking the fragments would merge or split the ones being walked.
    QVector<QPair<int, int>> code;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.headingLevel() > 0) {
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            QTextCharFormat chars;
            chars.setForeground(green);
            cursor.mergeCharFormat(chars);
            QTextBlockFormat air;
            air.setTopMargin(format.headingLevel() == 1 ? 0 : 14);
            air.setBottomMargin(6);
            cursor.mergeBlockFormat(air);
        }
        if (format.hasProperty(QTextFormat::BlockCodeLanguage)) { // a code block
            cursor.setPosition(block.position());
            QTextBlockFormat shaded;
            shaded.setBackground(QColor(0xf0, 0xf0, 0xf0));
            shaded.setLeftMargin(12);
            cursor.mergeBlockFormat(shaded);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Code is the only text the Markdown reader gives a font family of its own:
            // the platform's fixed font, which is not monospaced on every platform.
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::FontFamily))
                code.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat mono;
    mono.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setFontPointSize(9.5);
    for (const auto &span : code) {
        cursor.setPosition(span.first);
        cursor.setPosition(span.first + span.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(mono);
    }
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        QTextTable *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorder(0.5);
        format.setBorderBrush(QColor(0x99, 0x99, 0x99));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        table->setFormat(format);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(QStringLiteral("usage: make_help_pdf SOURCE.md OUTPUT.pdf TITLE"));

    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly))
        return fail(args.at(1) + QStringLiteral(": ") + source.errorString());
    const QString markdown = QString::fromUtf8(source.readAll());

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    // No ligatures: text copied or searched in the PDF reads "file", not "ﬁle".
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown);
    styleDocument(doc);

    // Written through QSaveFile: a failed run leaves no half document that the build
    // would take for up to date.
    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly))
        return fail(args.at(2) + QStringLiteral(": ") + out.errorString());
    {
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // print() keeps 2 cm inside these margins for itself.
        writer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
        writer.setTitle(args.at(3));
        writer.setCreator(QStringLiteral("Vellumark"));
        doc.print(&writer);
    }
    if (!out.commit())
        return fail(args.at(2) + QStringLiteral(": ") + out.errorString());
    return 0;
}
