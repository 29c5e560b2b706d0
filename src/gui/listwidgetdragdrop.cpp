// The input file list: paths in, rows out, with drops, removal, copying and internal moves
// that keep row i showing entry i.
#include "listwidgetdragdrop.h"

#include "fileio.h"
#include "filenames.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

// Each row carries its full path, so the path list can be read back from the rows after
// the view has moved or removed rows by itself.
constexpr int PathRole = Qt::UserRole;

} // namespace

ListWidgetDragDrop::ListWidgetDragDrop(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row is one line of text: the view need not measure 100,000 rows one by one.
    setUniformItemSizes(true);
    connect(this, &QWidget::customContextMenuRequested, this,
            &ListWidgetDragDrop::listItemRightClicked);
    // An internal move reorders the rows; the entries follow them. A drag of rows that
    // another program accepts as a move removes them, and the entries go with them too.
    connect(model(), &QAbstractItemModel::rowsMoved, this, &ListWidgetDragDrop::followRowChanges);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &ListWidgetDragDrop::followRowChanges);
}

ListWidgetDragDrop::~ListWidgetDragDrop() = default;

void ListWidgetDragDrop::addFiles(const QStringList &paths)
{
    fileNames += paths;
    fileNames = getUniqueEntries(fileNames);
    fileNames = naturalSort(fileNames);
    showRows();
    emit signalFileListChanged();
}

void ListWidgetDragDrop::removeFiles()
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    m_editingRows = true;
    if (!selected.isEmpty()) {
        QList<int> rows;
        for (const QModelIndex &index : selected)
            rows.append(index.row());
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows) {
            delete takeItem(row);
            fileNames.removeAt(row);
        }
    } else {
        fileNames.clear();
        clear();
    }
    m_editingRows = false;
    emit signalFileListChanged();
}

QStringList ListWidgetDragDrop::getFileNames() const
{
    return fileNames;
}

int ListWidgetDragDrop::getFileCount() const
{
    return fileNames.size();
}

QStringList ListWidgetDragDrop::getSelectedItems() const
{
    QStringList paths;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected)
        paths.append(fileNames.at(index.row()));
    return paths;
}

void ListWidgetDragDrop::copyItems()
{
    const QStringList paths = getSelectedItems();
    if (paths.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setText(paths.join(QLatin1Char('\n')));
    QApplication::clipboard()->setMimeData(mime);
}

QStringList ListWidgetDragDrop::getUniqueEntries(const QStringList &paths)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            unique.append(path);
        }
    }
    return unique;
}

QStringList ListWidgetDragDrop::naturalSort(const QStringList &paths)
{
    return FileIO::naturalSorted(paths);
}

void ListWidgetDragDrop::listItemRightClicked(const QPoint &pos)
{
    const QString label = selectionModel()->selectedIndexes().size() > 1
                              ? QStringLiteral("Remove Items")
                              : QStringLiteral("Remove Item");
    m_contextMenu = std::make_unique<QMenu>(this);
    QAction *remove = m_contextMenu->addAction(label);
    // Shown beside the label: the key that removes the selected rows without the menu.
    remove->setShortcut(QKeySequence::Delete);
    connect(remove, &QAction::triggered, this, &ListWidgetDragDrop::removeFiles);
    // The request's position is in viewport coordinates; the menu is placed from the
    // list's own corner, not the viewport's.
    m_contextMenu->move(mapToGlobal(QPoint(0, 0)) + pos);
    m_contextMenu->show();
}

void ListWidgetDragDrop::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyItems();
    } else if (event->matches(QKeySequence::Delete)) {
        // Unlike the menu's removal, a key press with nothing selected empties nothing.
        if (selectionModel()->hasSelection())
            removeFiles();
    } else {
        QListWidget::keyPressEvent(event);
    }
}

void ListWidgetDragDrop::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (count() > 0)
        return;
    // Painted, not an item: the count and the path list stay empty.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     placeholderText());
}

QString ListWidgetDragDrop::placeholderText()
{
    return QStringLiteral("Drop PDF and DOCX files or folders here");
}

void ListWidgetDragDrop::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void ListWidgetDragDrop::dragMoveEvent(QDragMoveEvent *event)
{
    // In internal-move mode the base class leaves a drag from outside as the enter event
    // answered it, so files stay droppable over rows and empty space alike.
    QListWidget::dragMoveEvent(event);
}

void ListWidgetDragDrop::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        QListWidget::dropEvent(event);
        return;
    }
    // Files are taken as they come; a folder gives its documents, as Open Dir does; a URL
    // that names no local file (a web link) gives nothing.
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    const FileIO fileIO;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // The URL's bytes, not its UTF-8 reading: a name that is not UTF-8 keeps its bytes.
        const QString path = QFile::decodeName(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
        if (QFileInfo(path).isDir())
            paths += fileIO.documentPaths(path);
        else
            paths.append(path);
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    addFiles(paths);
    event->acceptProposedAction();
}

void ListWidgetDragDrop::showRows()
{
    m_editingRows = true;
    clear();
    for (const QString &path : qAsConst(fileNames)) {
        auto *item = new QListWidgetItem(filenames::displayName(FileIO::lastComponent(path)));
        item->setData(PathRole, path);
        // Two README.pdf from different folders look alike but for this.
        item->setToolTip(filenames::displayName(QDir::toNativeSeparators(path)));
        addItem(item);
    }
    m_editingRows = false;
}

void ListWidgetDragDrop::followRowChanges()
{
    if (m_editingRows)
        return;
    const int before = fileNames.size();
    fileNames.clear();
    for (int row = 0; row < count(); ++row)
        fileNames.append(item(row)->data(PathRole).toString());
    if (fileNames.size() != before)
        emit signalFileListChanged();
}
