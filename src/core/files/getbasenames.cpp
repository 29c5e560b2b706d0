/*
 * Works out where the running program's data and the application itself lie. The constructor looks
 * for help.pdf in the data folder that the system's install layout implies, and resolve() turns
 * that one answer into the bases: the install layout when the file is there, the build tree
 * otherwise. Apart from that probe the functions only join or cut path text, so nothing checks
 * that a resulting path exists.
 */
#include "getbasenames.h"

#include "fileio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#ifndef VELLUMARK_BUILD_TOP
#error "VELLUMARK_BUILD_TOP must name the build tree's top"
#endif

GetBaseNames::GetBaseNames(const QString &res_path)
{
    exe_path = QCoreApplication::applicationDirPath();
    const QString system = systemName();
    // Only a regular file counts: a folder named help.pdf leaves the program on the build tree's
    // paths.
    const bool installed =
        QFileInfo(installedDataPath(system, exe_path) + QStringLiteral("/help.pdf")).isFile();
    const Bases bases = resolve(system, exe_path, installed, buildTreeTop(), res_path);
    source_path = bases.source_path;
    resource_base_path = bases.resource_base_path;
    application_base_path = bases.application_base_path;
}

QString GetBaseNames::resource_path(const QString &relative_path) const
{
    return joinPath(resource_base_path, relative_path);
}

QString GetBaseNames::application_path(const QString &relative_path) const
{
    return joinPath(application_base_path, relative_path);
}

QString GetBaseNames::get_uppath(const QString &path, int level)
{
    if (level <= 0)
        return path;
    QStringList pieces = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    // Empty pieces left by trailing separators would otherwise count as levels. One piece stays,
    // so "/" ends as a single empty piece.
    while (pieces.size() > 1 && pieces.last().isEmpty())
        pieces.removeLast();
    if (level >= pieces.size())
        return QString();
    // With level 3, "/opt/A.app/Contents/MacOS" splits into an empty piece, opt, A.app, Contents
    // and MacOS, and "/opt" is left.
    pieces.erase(pieces.end() - level, pieces.end());
    return pieces.join(QLatin1Char('/'));
}

QString GetBaseNames::systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_DARWIN)
    return QStringLiteral("Darwin");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString GetBaseNames::installedDataPath(const QString &system, const QString &exeDir)
{
    if (system == QLatin1String("Windows"))
        return QDir::cleanPath(exeDir);
    if (system == QLatin1String("Darwin"))
        return QDir::cleanPath(exeDir + QStringLiteral("/../Resources"));
    // cleanPath folds the ".." as text, so /usr/bin gives /usr/share/vellumark.
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/vellumark"));
}

GetBaseNames::Bases GetBaseNames::resolve(const QString &system, const QString &exeDir,
                                          bool dataFolderHoldsHelp, const QString &treeTop,
                                          const QString &res_path)
{
    Bases bases;
    bases.installed = dataFolderHoldsHelp;
    if (!dataFolderHoldsHelp) {
        bases.source_path = treeTop;
        // res_path matters only here: an installed program's data folder is used as it is.
        bases.resource_base_path = joinPath(treeTop, res_path);
        bases.application_base_path = treeTop;
        return bases;
    }
    bases.source_path = installedDataPath(system, exeDir);
    bases.resource_base_path = bases.source_path;
    if (system == QLatin1String("Darwin")) {
        // MacOS inside Contents inside the bundle: the application is the bundle, so its
        // base is the folder that holds it. A bundle at the disk's top leaves nothing
        // before the leading separator; the folder holding it is then the top itself.
        bases.application_base_path = get_uppath(exeDir, 3);
        if (bases.application_base_path.isEmpty())
            bases.application_base_path = QStringLiteral("/");
    } else {
        bases.application_base_path = exeDir;
    }
    return bases;
}

QString GetBaseNames::joinPath(const QString &base, const QString &relative)
{
    // An empty base still gets the separator, so an empty base and "a" give "/a".
    if (!base.isEmpty() && FileIO::isSeparator(base.back()))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

QString GetBaseNames::buildTreeTop()
{
    return QString::fromUtf8(VELLUMARK_BUILD_TOP);
}
