// The results table: copies its selected cells to the clipboard as tab-separated text
// headed by their column titles, reports double-clicked cells, and empties its rows.
#pragma once

#include <QList>
#include <QModelIndexList>
#include <QStringList>
#include <QTableWidget>

class TableWidgetCopyContents : public QTableWidget
{
    Q_OBJECT
public:
    explicit TableWidgetCopyContents(QWidget *parent = nullptr);

    // The column titles and cell texts of the indexes' bounding box; titles of columns
    // and cells outside the indexes stay empty.
    struct TextTable
    {
        QStringList headers;
        QList<QStringList> rows;
    };
    TextTable getTextTableNew(const QModelIndexList &indexes) const;

    // Header line, then the grid, tab-separated, each line ending in a line feed.
    // Nothing selected leaves the clipboard alone.
    void copyTableItems();
    // Clears the contents and the rows; columns and header items stay.
    void resetRows();

public slots:
    void getValue(int row, int column);

signals:
    void doubleClickAction(int row, int column, const QString &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
