// How a result row looks beyond its three texts: the input shown as the list shows it, a
// warning mark on a text that holds no words, and the full input path on hover.
#pragma once

#include <QObject>
#include <QString>

struct ConversionResult;
class QTableWidget;

// Item data on a row's first cell: the input path and its text file (empty unless
// created or skipped).
constexpr int ResultPathRole = Qt::UserRole;
constexpr int ResultOutputRole = Qt::UserRole + 1;

// The note a row carries in its tooltip and the status bar: why it failed, or what its
// text lacks ("no text found" for a text without words, before any other note), then a
// line for each thing the document says of itself ("Title: …") and its language.
QString resultNote(const ConversionResult &result);

// Fills the row's first cell: the shown input name, the paths, and the warning mark of a
// created text without words.
void decorateResultRow(QTableWidget *table, int row, const ConversionResult &result,
                       const QString &shownName);

// Shows every row's full input path as its tooltip, with the row's note below it. The
// cells' own tooltips stay the notes alone.
class FullPathToolTips : public QObject
{
    Q_OBJECT
public:
    explicit FullPathToolTips(QTableWidget *table);
    // The tooltip the row shows on hover.
    QString toolTipOf(int row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget *m_table;
};
