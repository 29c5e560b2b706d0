// The forms a document's text can be written in, besides plain text: Markdown and one JSON
// object per document. Plain text is the default and stays exactly what the readers give.
#pragma once

#include <QPair>
#include <QString>
#include <QVector>

enum class OutputForm : quint8 {
    Text = 0,
    Markdown = 1,
    Json = 2,
};

namespace outputform {

// ".txt", ".md", ".json".
QString extension(OutputForm form);
// "text", "markdown", "json": the command line's and the settings' names.
QString name(OutputForm form);
// The form of a name as name() gives it; false for any other.
bool fromName(const QString &name, OutputForm *form);
// A form's number as it travels between processes; Text for one out of range.
OutputForm fromNumber(int number);

} // namespace outputform

// What a document says of itself: title, author, dates and the like, as (key, value)
// pairs in the order found, each key once. Keys are lower camel case ("title", "created");
// values are text, dates in ISO 8601, except "pages" (a whole number) and "encrypted"
// ("true" or "false").
using DocumentMetadata = QVector<QPair<QString, QString>>;

namespace documentmetadata {

// Bounds on what a reader reports, so that no document's metadata is refused by the
// program that receives it: values are cut to maxValueLength, further keys dropped.
constexpr int maxEntries = 48;
constexpr int maxKeyLength = 32;
constexpr int maxValueLength = 4000;

// Sets key to value (white space trimmed and runs of it collapsed): the first value of a
// key stays, an empty value is left out, a long one is cut.
void add(DocumentMetadata *metadata, const QString &key, const QString &value);
// A key as a reader may report it: a lower-case letter, then letters and digits.
bool validKey(const QString &key);
// A date as a document keeps it (ISO 8601, W3C-DTF, a PDF date "D:YYYYMMDDHHmmSS+hh'mm'")
// in ISO 8601; empty when it is none of these.
QString isoDate(const QString &date);

} // namespace documentmetadata
