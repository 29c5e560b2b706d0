/*
 * Gives each output form its extension, name and number, and keeps the rules for what may enter a
 * document's metadata. add() is the gate to the list: it checks the key, tidies and cuts the
 * value, and appends, so keys stay unique in the order found as long as entries come through it.
 * isoDate() stands apart: a caller converts a date first and hands the result to add(), which
 * drops the empty string that a failed conversion gives.
 */
#include "outputform.h"

#include <QDateTime>
#include <QRegularExpression>

namespace outputform {

QString extension(OutputForm form)
{
    switch (form) {
    case OutputForm::Markdown:
        return QStringLiteral(".md");
    case OutputForm::Json:
        return QStringLiteral(".json");
    case OutputForm::Text:
        break;
    }
    return QStringLiteral(".txt");
}

QString name(OutputForm form)
{
    switch (form) {
    case OutputForm::Markdown:
        return QStringLiteral("markdown");
    case OutputForm::Json:
        return QStringLiteral("json");
    case OutputForm::Text:
        break;
    }
    return QStringLiteral("text");
}

// Compares with name() itself, so the two directions cannot drift apart. The match is exact,
// letter case included, and *form is left untouched when it fails. A new form has to join this
// list too.
bool fromName(const QString &text, OutputForm *form)
{
    for (const OutputForm f : {OutputForm::Text, OutputForm::Markdown, OutputForm::Json}) {
        if (text == name(f)) {
            *form = f;
            return true;
        }
    }
    return false;
}

// The number is checked before the cast, so -1 or 7 becomes Text.
OutputForm fromNumber(int number)
{
    return number == int(OutputForm::Markdown) || number == int(OutputForm::Json)
               ? OutputForm(number)
               : OutputForm::Text;
}

} // namespace outputform

namespace documentmetadata {

bool validKey(const QString &key)
{
    // The emptiness test must come first, as at(0) needs a character. "lastModifiedBy" passes;
    // "Title" and "dc:title" do not.
    if (key.isEmpty() || key.size() > maxKeyLength || key.at(0) < QLatin1Char('a') ||
        key.at(0) > QLatin1Char('z'))
        return false;
    return std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

void add(DocumentMetadata *metadata, const QString &key, const QString &value)
{
    if (!validKey(key) || metadata->size() >= maxEntries)
        return;
    // Simplified before the test, so a value of white space alone does not take the key from a
    // later one.
    QString v = value.simplified();
    if (v.isEmpty())
        return;
    for (const auto &entry : qAsConst(*metadata)) {
        if (entry.first == key)
            return;
    }
    if (v.size() > maxValueLength) {
        // The cut counts UTF-16 units and may split a surrogate pair; the half left over goes too,
        // giving 3999 units.
        v.truncate(maxValueLength);
        if (v.at(v.size() - 1).isHighSurrogate())
            v.chop(1);
    }
    metadata->append({key, v});
}

namespace {

// PDF: D:YYYY[MM[DD[HH[mm[SS]]]]][Z|+hh'mm'|-hh'mm'], with the stray apostrophe and the
// "Z00'00'" some writers add.
QString pdfDate(const QString &d)
{
    static const QRegularExpression pdf(
        QStringLiteral("^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?"
                       "(?:([Zz])(?:00'?00'?)?'?|([+-])(\\d{2})'?(\\d{2})?'?)?$"));
    const QRegularExpressionMatch m = pdf.match(d);
    if (!m.hasMatch())
        return QString();
    // Missing parts get a fallback so that QDate and QTime can check what is there.
    const auto part = [&](int i, int fallback) {
        return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt();
    };
    const QDate day(part(1, 1), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    if (!day.isValid() || !time.isValid())
        return QString();
    if (m.captured(2).isEmpty())
        return m.captured(1);
    if (m.captured(4).isEmpty())
        return day.toString(Qt::ISODate);
    // "D:20240315093000+01'00'" ends as "2024-03-15T09:30:00+01:00"; without an offset no zone is
    // made up.
    QString zone;
    if (!m.captured(7).isEmpty())
        zone = QStringLiteral("Z");
    else if (!m.captured(8).isEmpty())
        zone = m.captured(8) + m.captured(9) + QLatin1Char(':') +
               (m.captured(10).isEmpty() ? QStringLiteral("00") : m.captured(10));
    return day.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODate) + zone;
}

} // namespace

QString isoDate(const QString &date)
{
    const QString d = date.trimmed();
    // ISO 8601 and W3C-DTF, as the office formats and EPUB keep dates; tried first, as
    // "2024-03" would read as a PDF year with an offset.
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?"
        "(Z|[+-]\\d{2}:?\\d{2})?)?)?)?$"));
    const QRegularExpressionMatch i = iso.match(d);
    if (!i.hasMatch())
        return pdfDate(d);
    const QDate day(i.captured(1).toInt(), i.captured(2).isEmpty() ? 1 : i.captured(2).toInt(),
                    i.captured(3).isEmpty() ? 1 : i.captured(3).toInt());
    if (!day.isValid())
        return QString();
    if (i.captured(2).isEmpty())
        return i.captured(1);
    if (i.captured(3).isEmpty())
        return i.captured(1) + QLatin1Char('-') + i.captured(2);
    if (i.captured(4).isEmpty())
        return day.toString(Qt::ISODate);
    // Missing seconds read as 0; a fraction is matched but dropped.
    const QTime time(i.captured(4).toInt(), i.captured(5).toInt(), i.captured(6).toInt());
    if (!time.isValid())
        return QString();
    QString zone = i.captured(7);
    // "+0100" becomes "+01:00"; "Z" and "+01:00" have other lengths and pass unchanged.
    if (zone.size() == 5)
        zone.insert(3, QLatin1Char(':'));
    if (zone == QLatin1String("z"))
        zone = QStringLiteral("Z");
    return day.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODate) + zone;
}

} // namespace documentmetadata
