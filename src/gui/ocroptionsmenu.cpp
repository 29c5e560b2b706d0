/*
 * Builds a menu with an OCR switch and a checkable entry for each language it is given, and turns
 * their state into conversion options. The ticks are restored from QSettings while the menu is
 * built, and each later toggle writes the switch and the languages back together. The check marks
 * themselves are the state: both saving and conversionOptions() read them afresh through
 * checkedLanguages().
 */
#include "ocroptionsmenu.h"

#include "languagenames.h"
#include "ocr.h"

#include <QAction>
#include <QSettings>

#include <algorithm>

namespace {

const char ocrKey[] = "ocr/enabled";
const char languagesKey[] = "ocr/languages";
const QString english = QStringLiteral("eng");

} // namespace

OcrOptionsMenu::OcrOptionsMenu(QWidget *parent) : OcrOptionsMenu(installed_ocr_languages(), parent)
{
}

OcrOptionsMenu::OcrOptionsMenu(const QStringList &languages, QWidget *parent)
    : QMenu(tr("&Options"), parent)
{
    setObjectName(QStringLiteral("menuOptions"));
    const QSettings settings;

    m_ocr = addAction(tr("Read scanned pages (&OCR)"));
    m_ocr->setObjectName(QStringLiteral("actionOcr"));
    m_ocr->setCheckable(true);
    // Set before the connection below, so restoring the state does not call save(), which walks
    // m_languages, not yet created here.
    m_ocr->setChecked(settings.value(QLatin1String(ocrKey), true).toBool());
    connect(m_ocr, &QAction::toggled, this, &OcrOptionsMenu::save);

    // Several languages are often ticked at once: the submenu stays open for each.
    m_languages = new CheckListMenu(tr("OCR &Languages"), this);
    addMenu(m_languages);
    m_languages->setObjectName(QStringLiteral("menuOcrLanguages"));
    if (languages.isEmpty()) {
        m_languages->addAction(tr("No OCR language is installed"))->setEnabled(false);
        return;
    }
    // English is the default only while nothing is stored under the key; a stored code that is not
    // in languages ticks no entry.
    const QStringList chosen =
        settings.value(QLatin1String(languagesKey), QStringList{english}).toStringList();
    for (const QString &code : languages) {
        QAction *action = m_languages->addAction(languageTitle(code));
        action->setData(code);
        action->setCheckable(true);
        action->setChecked(chosen.contains(code));
        connect(action, &QAction::toggled, this, [this, action](bool checked) {
            const QList<QAction *> actions = m_languages->actions();
            // One language at least: the last one cannot be unchecked.
            if (!checked && std::none_of(actions.cbegin(), actions.cend(),
                                         [](const QAction *a) { return a->isChecked(); })) {
                // This emits toggled again, now with true, so the nested call does the saving and
                // this one just returns.
                action->setChecked(true);
                return;
            }
            save();
        });
    }
}

QStringList OcrOptionsMenu::checkedLanguages() const
{
    QStringList codes;
    for (const QAction *action : m_languages->actions()) {
        // The disabled "No OCR language is installed" entry is not checkable, so it adds no code.
        if (action->isCheckable() && action->isChecked())
            codes << action->data().toString();
    }
    return codes;
}

ConversionOptions OcrOptionsMenu::conversionOptions(ConversionOptions options) const
{
    options.ocr = m_ocr->isChecked() ? OcrMode::Auto : OcrMode::Off;
    const QStringList codes = checkedLanguages();
    // Codes are joined in menu order, such as "deu+eng"; with nothing ticked the result is "eng".
    options.ocrLanguages = codes.isEmpty() ? english : codes.join(QLatin1Char('+'));
    return options;
}

void OcrOptionsMenu::save() const
{
    QSettings settings;
    settings.setValue(QLatin1String(ocrKey), m_ocr->isChecked());
    QStringList codes = checkedLanguages();
    // A language chosen earlier whose model is no longer installed stays chosen for when
    // it comes back.
    QStringList offered;
    for (const QAction *action : m_languages->actions())
        offered << action->data().toString();
    const QStringList earlier = settings.value(QLatin1String(languagesKey)).toStringList();
    // With "eng" and "fra" stored and only "deu" and "eng" offered, ticking "deu" stores "deu",
    // "eng", "fra". An offered language that was unticked is dropped.
    for (const QString &code : earlier) {
        if (!offered.contains(code) && !codes.contains(code))
            codes << code;
    }
    settings.setValue(QLatin1String(languagesKey), codes);
}
