// The Options menu's choices of the form of a run's texts (plain text, Markdown, JSON),
// where they go (txt/ beside each document, or one folder that mirrors the tree each
// document was added from) and whether documents whose text is up to date are skipped.
// All are remembered between sessions.
#pragma once

#include "conversionoptions.h"
#include "outputfiles.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QAction;
class QMenu;

class OutputOptions : public QObject
{
    Q_OBJECT
public:
    // Adds the actions to menu, after what it holds. askFolder asks for the one output
    // folder, starting at the given one; empty when cancelled.
    OutputOptions(QMenu *menu, std::function<QString(const QString &start)> askFolder);

    // The folder all texts go below; empty when each goes to txt/ beside its document.
    QString outputFolder() const;
    bool skipUpToDate() const;
    OutputForm form() const;

    // The jobs of a run: each path with the folder it was added from (see
    // ListWidgetDragDrop::addedFromFolders). Below one folder, a document keeps its path
    // below the folder it was added from; a file added alone goes straight into it.
    QVector<ConversionJob> jobs(const QStringList &paths, const QStringList &addedFrom) const;
    ConversionOptions conversionOptions(ConversionOptions options) const;

    // "Texts go to txt/ beside each document" or "Texts go to /path/to/folder".
    QString whereTextsGo() const;

    QAction *besideAction() const { return m_beside; }
    QAction *oneFolderAction() const { return m_oneFolder; }
    QAction *skipAction() const { return m_skip; }
    QMenu *formMenu() const { return m_formMenu; }
    // The action of a form in formMenu.
    QAction *formAction(OutputForm form) const;

signals:
    void changed();

private:
    void chooseFolder();
    void save() const;

    std::function<QString(const QString &start)> m_askFolder;
    QAction *m_beside = nullptr;
    QAction *m_oneFolder = nullptr;
    QAction *m_skip = nullptr;
    QMenu *m_formMenu = nullptr;
    // The last folder chosen: kept when texts go beside their documents again, as where
    // the next choice starts.
    QString m_folder;
};
