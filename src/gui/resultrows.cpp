/*
 * Adds to a results table what the row's texts leave out, and answers when the mouse rests on a
 * row. decorateResultRow() stores the paths as data on the first cell and the note as tooltip;
 * FullPathToolTips reads both back from that cell on each hover. Because they sit on the item and
 * not in a list by row number, they stay with their row when the table is sorted.
 */
#include "resultrows.h"

#include "conversionresult.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolTip>

namespace {

// "Title: …" lines of what the document says of itself, and its language.
QString describedLines(const ConversionResult &result)
{
    QStringList lines;
    for (const auto &entry : result.metadata) {
        // A copy, so the result keeps its key as it was: "title" with "Report" becomes "Title:
        // Report".
        QString key = entry.first;
        key[0] = key.at(0).toUpper();
        lines << key + QStringLiteral(": ") + entry.second;
    }
    if (!result.language.isEmpty())
        lines << QStringLiteral("Language: ") + result.language;
    return lines.join(QLatin1Char('\n'));
}

QString reasonOrNote(const ConversionResult &result)
{
    if (result.status == ConversionResult::Status::Failed)
        return result.reason;
    if (result.created() && result.noText) {
        const QString none = QStringLiteral("no text found");
        // Both parts go in with one arg() call, so a "%2" inside the note is left as it stands.
        return result.note.isEmpty() ? none : QStringLiteral("%1; %2").arg(none, result.note);
    }
    return result.note;
}

} // namespace

QString resultNote(const ConversionResult &result)
{
    const QString note = reasonOrNote(result);
    const QString described = describedLines(result);
    if (described.isEmpty())
        return note;
    return note.isEmpty() ? described : note + QLatin1Char('\n') + described;
}

// The row's cells must be in place first: without a first cell nothing happens. Icons and tooltips
// are set but not cleared, so this suits newly made cells.
void decorateResultRow(QTableWidget *table, int row, const ConversionResult &result,
                       const QString &shownName)
{
    QTableWidgetItem *first = table->item(row, 0);
    if (!first)
        return;
    if (!shownName.isEmpty())
        first->setText(shownName);
    first->setData(ResultPathRole, result.inputPath);
    first->setData(ResultOutputRole, result.status == ConversionResult::Status::Failed
                                         ? QString()
                                         : result.outputPath);
    // A text without words is a success that looks like the others but for this mark.
    if (result.created() && result.noText)
        first->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    const QString note = resultNote(result);
    if (note.isEmpty())
        return;
    for (int column = 0; column < table->columnCount(); ++column) {
        if (QTableWidgetItem *cell = table->item(row, column))
            cell->setToolTip(note);
    }
}

FullPathToolTips::FullPathToolTips(QTableWidget *table) : QObject(table), m_table(table)
{
    // An item view gets its tooltip events on the viewport, and their positions are in the
    // viewport's coordinates, as indexAt() expects.
    table->viewport()->installEventFilter(this);
}

QString FullPathToolTips::toolTipOf(int row) const
{
    const QTableWidgetItem *first = m_table->item(row, 0);
    if (!first)
        return QString();
    const QString path = QDir::toNativeSeparators(first->data(ResultPathRole).toString());
    const QString note = first->toolTip();
    if (path.isEmpty())
        return note;
    return note.isEmpty() ? path : QStringLiteral("%1\n%2").arg(path, note);
}

bool FullPathToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || watched != m_table->viewport())
        return QObject::eventFilter(watched, event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_table->indexAt(help->pos());
    // Empty space below the rows has no valid index; the empty text then hides a tooltip still
    // showing.
    const QString text = index.isValid() ? toolTipOf(index.row()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, m_table->viewport(),
                           m_table->visualRect(index));
    // Handled here: passed on, the event would make the table show the cell's own tooltip, which
    // lacks the path.
    return true;
}
