// The open dialogs for one set of file extensions: type filters for the multi-file
// dialog, and a folder dialog whose answer is scanned for files of those extensions.
#pragma once

#include "fileio.h"
#include "folderscan.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;
class QWidget;

class FileIOGUI
{
public:
    explicit FileIOGUI(QObject *parent = nullptr,
                       const QStringList &validExtensions = {QStringLiteral(".txt"),
                                                             QStringLiteral(".TXT")},
                       const QString &label = QStringLiteral("Corpus Files"));

    // Rebuilds `filters` from `label` and `validExtensions`.
    void setFileType();

    // The chosen files in natural order; empty when the dialog is cancelled.
    QStringList openFiles(QWidget *parent, const QString &caption, const QString &directory);
    // The PDF and DOCX files below the chosen folder (FileIO::documentPaths), in natural
    // order (possibly none); no list when cancelled.
    std::optional<QStringList> openDir(QWidget *parent, const QString &caption,
                                       const QString &directory,
                                       const QString &fileName = QString());
    // The same dialog, answered with the chosen folder and its scan (documents and the
    // files left out); no answer when cancelled.
    struct ChosenFolder
    {
        QString folder;
        FolderScan scan;
    };
    std::optional<ChosenFolder> chooseFolder(QWidget *parent, const QString &caption,
                                             const QString &directory,
                                             const QString &fileName = QString());

    QStringList validExtensions;
    QString label;
    QStringList filters;
    FileIO fileIO;

    // The two modal dialogs, replaceable so that tests can answer them. By default the
    // real QFileDialog::getOpenFileNames and QFileDialog::getExistingDirectory.
    std::function<QStringList(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter)>
        askOpenFileNames;
    std::function<QString(QWidget *parent, const QString &caption, const QString &directory)>
        askExistingDirectory;
};
