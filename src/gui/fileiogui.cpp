/*
 * Builds the type filters for the file dialog and turns the user's answers into path lists. The
 * constructor installs the two real dialogs and derives the filters; openFiles sorts what was
 * picked, while openDir and chooseFolder share one folder dialog and one scan. A later change to
 * the label or extensions reaches the dialog only after setFileType runs again.
 */
#include "fileiogui.h"

#include "documentkinds.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

FileIOGUI::FileIOGUI(QObject *, const QStringList &validExtensions, const QString &label)
    : validExtensions(validExtensions), label(label)
{
    askOpenFileNames = [](QWidget *parent, const QString &caption, const QString &directory,
                          const QString &filter) {
        return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
    };
    askExistingDirectory = [](QWidget *parent, const QString &caption, const QString &directory) {
        return QFileDialog::getExistingDirectory(parent, caption, directory,
                                                 QFileDialog::ShowDirsOnly);
    };
    setFileType();
}

void FileIOGUI::setFileType()
{
    QStringList patterns;
    for (const QString &ext : validExtensions)
        patterns << QStringLiteral("*") + ext;
    // Assigning drops the filters of an earlier call. With the default arguments this first entry
    // is "Corpus Files (*.txt *.TXT)".
    filters = QStringList{label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                          QStringLiteral(")")};
    // The comparisons below are case-sensitive, so ".TXT" does not add a second text entry beside
    // the one for ".txt".
    for (const QString &ext : validExtensions) {
        // The kinds of document read come from their registry.
        const QString kind = documentkinds::dialogFilter(ext);
        if (!kind.isEmpty())
            filters << kind;
        else if (ext == QLatin1String(".txt"))
            filters << QStringLiteral("Text Documents (*.txt *.TXT)");
        else if (ext == QLatin1String(".zip"))
            filters << QStringLiteral("ZIP Files (*.zip)");
    }
    filters << QStringLiteral("All Files (*.*)");
}

QStringList FileIOGUI::openFiles(QWidget *parent, const QString &caption, const QString &directory)
{
    // Qt's file dialog expects its filters in one string, separated by two semicolons.
    const QStringList chosen =
        askOpenFileNames(parent, caption, directory, filters.join(QStringLiteral(";;")));
    return fileIO.natural_sort(chosen);
}

std::optional<QStringList> FileIOGUI::openDir(QWidget *parent, const QString &caption,
                                              const QString &directory, const QString &fileName)
{
    const std::optional<ChosenFolder> chosen = chooseFolder(parent, caption, directory, fileName);
    // No list means no folder was chosen; an empty list means the folder held no documents.
    if (!chosen)
        return std::nullopt;
    return chosen->scan.documents;
}

std::optional<FileIOGUI::ChosenFolder> FileIOGUI::chooseFolder(QWidget *parent,
                                                               const QString &caption,
                                                               const QString &directory,
                                                               const QString &fileName)
{
    QString start = directory;
    // Without the separator, "/home/a" and "docs" would join as "/home/adocs". An empty directory
    // stays empty, since a lone separator would point at the root.
    if (!start.isEmpty() && !FileIO::isSeparator(start.back()))
        start += QDir::separator();
    const QString answer = askExistingDirectory(parent, caption, start + fileName);
    // A folder that does not exist counts as a cancelled dialog and is not scanned.
    if (answer.isEmpty() || !QFileInfo::exists(answer))
        return std::nullopt;
    // The documents a run can convert, whatever the dialog's filters offer: text files
    // and lock files could only fail.
    return ChosenFolder{answer, scanFolder(answer)};
}
