#include "displaynames.h"

#include "fileio.h"

#include <QDir>
#include <QHash>
#include <QVector>

namespace {

// The last count components of path, or the whole path when it has no more.
QString lastComponents(const QString &path, int count)
{
    int at = path.size();
    for (int found = 0; found < count; ++found) {
        at = path.lastIndexOf(QLatin1Char('/'), at - 1);
        if (at <= 0)
            return path;
    }
    return path.mid(at + 1);
}

} // namespace

QString pathBelow(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size() ? path.mid(base.size()) : QString();
}

QStringList displayNames(const QStringList &paths, const QStringList &addedFrom)
{
    QStringList shown;
    shown.reserve(paths.size());
    QHash<QString, int> names;
    for (const QString &path : paths) {
        shown.append(FileIO::lastComponent(path));
        ++names[shown.last()];
    }

    // Inputs of a folder whose name is shared show their path below that folder.
    QVector<int> fromFolders;
    QHash<QString, int> relatives;
    for (int i = 0; i < paths.size(); ++i) {
        if (names.value(shown.at(i)) < 2)
            continue;
        const QString relative = pathBelow(paths.at(i), addedFrom.value(i));
        if (relative.isEmpty())
            continue;
        shown[i] = relative;
        fromFolders.append(i);
        ++relatives[relative];
    }

    // Those still alike take one more folder of their path at a time until they differ.
    // Paths are distinct, so the whole path always does.
    QVector<int> alike;
    for (int i : qAsConst(fromFolders)) {
        if (relatives.value(shown.at(i)) > 1)
            alike.append(i);
    }
    for (int components = 2; !alike.isEmpty(); ++components) {
        QHash<QString, int> endings;
        for (int i : qAsConst(alike))
            ++endings[lastComponents(paths.at(i), components)];
        QVector<int> still;
        for (int i : qAsConst(alike)) {
            const QString ending = lastComponents(paths.at(i), components);
            if (endings.value(ending) > 1 && ending != paths.at(i))
                still.append(i);
            else
                shown[i] = ending;
        }
        alike = still;
    }
    for (QString &text : shown)
        text = QDir::toNativeSeparators(text);
    return shown;
}
