#include "resultrows.h"

#include "conversionresult.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolTip>

QString resultNote(const ConversionResult &result)
{
    if (result.status == ConversionResult::Status::Failed)
        return result.reason;
    if (result.created() && result.noText) {
        const QString none = QStringLiteral("no text found");
        return result.note.isEmpty() ? none : QStringLiteral("%1; %2").arg(none, result.note);
    }
    return result.note;
}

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
    const QString text = index.isValid() ? toolTipOf(index.row()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, m_table->viewport(),
                           m_table->visualRect(index));
    return true;
}
