// Turns a reader's plain text into Markdown or into the body of a document's JSON object as
// it streams, for the kinds whose readers write plain text only. The reader process runs
// it; the pipeline adds what only it knows (the source, the metadata, the language).
#pragma once

#include "outputform.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace jsontext {

// Appends UTF-8 text to out as the inside of a JSON string: quotes, backslashes and
// control characters escaped. Works on slices of any size: nothing it escapes is more
// than one byte long.
void appendEscaped(QByteArray *out, const char *utf8, int size);
// text as a JSON string, quotes included.
QByteArray quoted(const QString &text);
// The metadata as a JSON object: "pages" a number, "encrypted" a boolean, the rest strings.
QByteArray metadataObject(const DocumentMetadata &metadata);
// Whether a metadata key's value is written as a number or a boolean rather than text.
enum class ValueType { Text, Number, Boolean };
ValueType valueType(const QString &key, const QString &value);

} // namespace jsontext

namespace markdowntext {

// A line of plain text as Markdown that shows it as it is: every character that could
// start emphasis, a link, code, a tag or an entity is backslash-escaped, and so is one
// that would make the line a heading, a quote, a list item or a thematic break. Leading
// white space goes (it would make a code block).
QByteArray escapedLine(const QByteArray &line);
// A heading's text: only what is markup inside a line is escaped (after "# " nothing
// starts a block), and a closing run of '#', which would be taken for markup.
QByteArray headingText(const QByteArray &text);
// The same appended to out; false (and nothing appended) for a line of white space.
bool appendEscapedLine(QByteArray &out, const char *line, int size);
// Whether the character at i of text needs a backslash wherever it stands: it could start
// emphasis, code, a link, a tag, an entity, a table cell, or one of GitHub's bare links
// ("https://", "www.", an address with @).
bool escapesInline(const char *text, int size, int i);
// Lines of plain text as Markdown paragraphs: each line escaped, consecutive lines one
// paragraph, each paragraph followed by a blank line; runs of blank lines are one.
QByteArray paragraphs(const QByteArray &text);

} // namespace markdowntext

class FormWriter
{
public:
    using Sink = std::function<void(const char *utf8, int size)>;

    // kindName is the document's kind as the JSON object names it.
    FormWriter(OutputForm form, const QString &kindName, Sink out);
    // Plain UTF-8 text, in order.
    void add(const char *utf8, int size);
    // After the last text: the end of the last line, the closing quote.
    void finish();

private:
    void line(const char *text, int size);

    OutputForm m_form;
    QString m_kind;
    Sink m_out;
    bool m_started = false;
    // Markdown: the line not yet ended.
    QByteArray m_line;
    QByteArray m_buffer;
};
