// The input file list: an ordered, de-duplicated, naturally sorted store of paths shown
// one row per path, filled by drops, emptied through a context menu or on request, and
// copied to the clipboard as full paths.
#pragma once

#include <QHash>
#include <QListWidget>
#include <QStringList>

#include <memory>

class QMenu;

class ListWidgetDragDrop : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidgetDragDrop(QWidget *parent = nullptr);
    ~ListWidgetDragDrop() override;

    // Adds the paths, drops duplicates, sorts naturally, redraws; emits the change signal.
    // folder is the folder the paths were found in (Open Dir, a dropped folder); empty for
    // files added alone. A path already listed keeps the folder it came with first.
    void addFiles(const QStringList &paths, const QString &folder = QString());
    // Removes the selected rows, or every row when none is selected; emits the change signal.
    void removeFiles();

    QStringList getFileNames() const;
    // Per path of getFileNames(), the folder it was added from: the scanned folder, or a
    // file's own folder when it was added alone.
    QStringList addedFromFolders() const;
    // Per path of getFileNames(), the text its row shows (displayNames).
    QStringList shownNames() const;
    int getFileCount() const;
    // The paths of the selected rows, in the order the selection model reports them.
    QStringList getSelectedItems() const;
    // Puts the selected paths on the clipboard, one per line; nothing selected, nothing done.
    void copyItems();

    // First occurrences only, in the given order; strings compare exactly.
    static QStringList getUniqueEntries(const QStringList &paths);
    static QStringList naturalSort(const QStringList &paths);
    // What the empty list says, centred in its viewport.
    static QString placeholderText();

public slots:
    // Shows the one-action removal menu for a request at pos (viewport coordinates).
    void listItemRightClicked(const QPoint &pos);

signals:
    void signalFileListChanged();
    // A drop that held folders: what was added and what the scans left out, in words.
    void foldersScanned(const QString &summary);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showRows();
    void followRowChanges();

    // The scanned folder of each path found in one; files added alone have none.
    QStringList scannedFolders() const;

    QStringList fileNames;
    QHash<QString, QString> m_scannedFrom;
    std::unique_ptr<QMenu> m_contextMenu;
    // Set while this class changes the rows itself and keeps fileNames in step directly.
    bool m_editingRows = false;
};
