// The two base folders of a running program: the resource base, where its data files
// such as help.pdf lie, and the application base, where the application itself lies.
// An installed program finds its data folder where the install rules put it relative to
// the executable; any other run is a run from the build tree, whose top holds the
// to_include folder that the build fills.
//
// The per-system rules are static functions of the system name and the paths, so tests
// can check Windows and macOS layouts on any machine. Paths use '/' on every system,
// as Qt's own paths do.
#pragma once

#include <QString>

class GetBaseNames
{
public:
    // Resolves both bases for the running executable (an application object must exist).
    explicit GetBaseNames(const QString &res_path = QStringLiteral("to_include"));

    // The package's data folder when installed, the build tree's top otherwise.
    QString source_path;
    // The folder holding the running executable.
    QString exe_path;
    QString resource_base_path;
    QString application_base_path;

    QString resource_path(const QString &relative_path = QString()) const;
    QString application_path(const QString &relative_path = QString()) const;

    // The path without its last `level` components; separators at its end do not count.
    // A path with no more than `level` components gives empty text ("/" kept only the
    // empty piece before its leading separator).
    static QString get_uppath(const QString &path, int level);

    // The bases as the rules give them; `installed` says which rule applied.
    struct Bases
    {
        bool installed = false;
        QString source_path;
        QString resource_base_path;
        QString application_base_path;
    };

    // "Windows", "Darwin", "Linux", or the kernel's own name on other systems.
    static QString systemName();
    // Where an installed program's data folder lies for an executable in `exeDir`:
    // the executable's folder on Windows, the bundle's Contents/Resources on macOS,
    // ../share/vellumark elsewhere.
    static QString installedDataPath(const QString &system, const QString &exeDir);
    // `dataFolderHoldsHelp`: whether installedDataPath holds help.pdf, which is what
    // tells an installed program apart from a run from the build tree at `treeTop`.
    static Bases resolve(const QString &system, const QString &exeDir, bool dataFolderHoldsHelp,
                         const QString &treeTop, const QString &res_path);
    // `base` joined with `relative`: with empty `relative`, the base followed by one
    // separator (none added when it already ends with one).
    static QString joinPath(const QString &base, const QString &relative);
    // The build tree's top, compiled in: the folder whose to_include the build fills.
    // Every program of the build, the window in src/ and the tests in tests/ alike, finds
    // the same top, and no folder outside the build can be taken for it.
    static QString buildTreeTop();
};
