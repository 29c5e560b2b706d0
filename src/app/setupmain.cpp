// Start-up: the application object's names, style, fonts and style sheet per system.
#include "setupmain.h"

#include "getbasenames.h"

#include <QFont>
#include <QFontDatabase>
#include <QOperatingSystemVersion>

#include <algorithm>

namespace startup {

namespace {

// These have to equal what GetBaseNames::systemName returns: a system that matches none of them
// gets no style, no substitution and no chosen font family.
const QString windowsName = QStringLiteral("Windows");
const QString macName = QStringLiteral("Darwin");
const QString linuxName = QStringLiteral("Linux");

} // namespace

QString systemName()
{
    // One answer for the whole program: the opener and the data folders ask the same.
    return GetBaseNames::systemName();
}

QString systemVersion()
{
    // A negative major number means Qt cannot tell the version; the empty string then counts as a
    // recent macOS in substitutesLucidaGrande.
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.majorVersion() < 0)
        return QString();
    // An unknown minor number is negative and becomes 0, so major 11 without one gives 11.0.
    return QString::number(current.majorVersion()) + QLatin1Char('.') +
           QString::number(std::max(current.minorVersion(), 0));
}

QString requestedStyle(const QString &system)
{
    return system == linuxName ? QStringLiteral("Cleanlooks") : QString();
}

bool substitutesLucidaGrande(const QString &system, const QString &version)
{
    if (system != macName)
        return false;
    // An empty version splits into one empty part, so first() is there to read and toInt leaves
    // majorOk false.
    const QStringList parts = version.split(QLatin1Char('.'));
    bool majorOk = false;
    bool minorOk = true;
    const int major = parts.first().toInt(&majorOk);
    const int minor = parts.size() > 1 ? parts.at(1).toInt(&minorOk) : 0;
    if (!majorOk || !minorOk)
        return true;
    // Numbers are compared, not text: 10.10 passes because 10 >= 9, while as text it would sort
    // before 10.9.
    return major > 10 || (major == 10 && minor >= 9);
}

std::optional<QString> applicationFontFamily(const QString &system, const QStringList &families,
                                             const QString &defaultFamily)
{
    if (system == windowsName) {
        // The order is the preference: Calibri is taken only where Segoe UI is missing.
        for (const QString &family : {QStringLiteral("Segoe UI"), QStringLiteral("Calibri")}) {
            if (families.contains(family))
                return family;
        }
        return defaultFamily;
    }
    if (system == macName) {
        const QString lucida = QStringLiteral("Lucida Grande");
        return families.contains(lucida) ? lucida : defaultFamily;
    }
    // No value makes configureApplication leave setFont out, unlike defaultFamily, which would be
    // set explicitly.
    return std::nullopt;
}

QString fontStyleSheet(const QString &family, int pointSize)
{
    return QStringLiteral(" * {font-family: '") + family + QStringLiteral("';font-size: ") +
           QString::number(pointSize) + QStringLiteral("pt;}");
}

void configureApplication(const StartupSettings &settings, const QString &system,
                          const QString &version)
{
    QCoreApplication::setOrganizationName(settings.org_name);
    QCoreApplication::setOrganizationDomain(settings.org_domain);
    QCoreApplication::setApplicationName(settings.app_name);
    QCoreApplication::setApplicationVersion(settings.version);

    // Without the style plugin Qt keeps the style it has.
    const QString style = requestedStyle(system);
    if (!style.isEmpty())
        QApplication::setStyle(style);

    if (substitutesLucidaGrande(system, version))
        QFont::insertSubstitution(QStringLiteral(".Lucida Grande UI"),
                                  QStringLiteral("Lucida Grande"));

    // Where no family is chosen this stays a default QFont, so the style sheet below still names
    // the application's current font and size.
    QFont chosen;
    const QFont fresh;
    if (const std::optional<QString> family =
            applicationFontFamily(system, QFontDatabase().families(), fresh.defaultFamily())) {
        // Starting from the default font keeps its size and other traits; only the family changes.
        chosen = fresh;
        chosen.setFamily(*family);
        QApplication::setFont(chosen);
    }

    if (settings.override_default_font)
        qApp->setStyleSheet(fontStyleSheet(chosen.family(), chosen.pointSize()));
}

} // namespace startup
