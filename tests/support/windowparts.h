// The main window's widgets, found by their object names, for tests that drive the window
// as a user would. The form itself stays private to the window.
#pragma once

#include "listwidgetdragdrop.h"
#include "tablewidgetcopycontents.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QtGlobal>

struct WindowParts
{
    explicit WindowParts(const QMainWindow *window) : window(window) {}

    const QMainWindow *window;
    ListWidgetDragDrop *listWidgetFileview = find<ListWidgetDragDrop>("listWidgetFileview");
    TableWidgetCopyContents *tableWidgetResults =
        find<TableWidgetCopyContents>("tableWidgetResults");
    QPushButton *pushButtonStart = find<QPushButton>("pushButtonStart");
    QPushButton *pushButtonStop = find<QPushButton>("pushButtonStop");
    QProgressBar *progressBar = find<QProgressBar>("progressBar");
    QLabel *labelUserFilesCount = find<QLabel>("labelUserFilesCount");
    QLabel *labelResultsCount = find<QLabel>("labelResultsCount");
    QLabel *label_5 = find<QLabel>("label_5");
    QSplitter *splitter = find<QSplitter>("splitter");
    QWidget *layoutWidget = find<QWidget>("layoutWidget");
    QWidget *layoutWidget1 = find<QWidget>("layoutWidget1");
    QMenuBar *menubar = find<QMenuBar>("menubar");
    QMenu *menuFile = find<QMenu>("menuFile");
    QMenu *menuHelp = find<QMenu>("menuHelp");
    QAction *actionOpen_File = find<QAction>("actionOpen_File");
    QAction *actionOpen_Dir = find<QAction>("actionOpen_Dir");
    QAction *actionClose_Files = find<QAction>("actionClose_Files");
    QAction *actionQuit = find<QAction>("actionQuit");
    QAction *actionHelp = find<QAction>("actionHelp");
    QAction *actionAbout = find<QAction>("actionAbout");
    QStatusBar *statusbar = find<QStatusBar>("statusbar");
    // The last run's summary, shown in the status bar.
    QLabel *labelRunSummary = find<QLabel>("labelRunSummary");

private:
    // A renamed or missing widget stops the test with its name rather than a crash later.
    template <class T> T *find(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }
};

// Every QSettings made from now on reads and writes an INI file in folder, never the
// user's own settings.
inline void useTestSettings(const QString &folder)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}
