/*
 * Turns language codes into readable titles, and lets a menu tick entries without closing. Both
 * event handlers of the menu first offer the event to toggleActive; whatever it declines goes on
 * to QMenu, which keeps its usual behaviour for plain entries, submenus and other keys.
 */
#include "languagenames.h"

#include <QAction>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>

QString languageTitle(const QString &code)
{
    // The models most installed; the rest show their code.
    static const QHash<QString, QString> names = {
        {QStringLiteral("afr"), QStringLiteral("Afrikaans")},
        {QStringLiteral("ara"), QStringLiteral("Arabic")},
        {QStringLiteral("bel"), QStringLiteral("Belarusian")},
        {QStringLiteral("ben"), QStringLiteral("Bengali")},
        {QStringLiteral("bul"), QStringLiteral("Bulgarian")},
        {QStringLiteral("cat"), QStringLiteral("Catalan")},
        {QStringLiteral("ces"), QStringLiteral("Czech")},
        {QStringLiteral("chi_sim"), QStringLiteral("Chinese, simplified")},
        {QStringLiteral("chi_tra"), QStringLiteral("Chinese, traditional")},
        {QStringLiteral("dan"), QStringLiteral("Danish")},
        {QStringLiteral("deu"), QStringLiteral("German")},
        {QStringLiteral("ell"), QStringLiteral("Greek")},
        {QStringLiteral("eng"), QStringLiteral("English")},
        {QStringLiteral("enm"), QStringLiteral("Middle English")},
        {QStringLiteral("epo"), QStringLiteral("Esperanto")},
        {QStringLiteral("est"), QStringLiteral("Estonian")},
        {QStringLiteral("eus"), QStringLiteral("Basque")},
        {QStringLiteral("fas"), QStringLiteral("Persian")},
        {QStringLiteral("fin"), QStringLiteral("Finnish")},
        {QStringLiteral("fra"), QStringLiteral("French")},
        {QStringLiteral("frk"), QStringLiteral("German, Fraktur")},
        {QStringLiteral("gle"), QStringLiteral("Irish")},
        {QStringLiteral("glg"), QStringLiteral("Galician")},
        {QStringLiteral("heb"), QStringLiteral("Hebrew")},
        {QStringLiteral("hin"), QStringLiteral("Hindi")},
        {QStringLiteral("hrv"), QStringLiteral("Croatian")},
        {QStringLiteral("hun"), QStringLiteral("Hungarian")},
        {QStringLiteral("ind"), QStringLiteral("Indonesian")},
        {QStringLiteral("isl"), QStringLiteral("Icelandic")},
        {QStringLiteral("ita"), QStringLiteral("Italian")},
        {QStringLiteral("jpn"), QStringLiteral("Japanese")},
        {QStringLiteral("kor"), QStringLiteral("Korean")},
        {QStringLiteral("lat"), QStringLiteral("Latin")},
        {QStringLiteral("lav"), QStringLiteral("Latvian")},
        {QStringLiteral("lit"), QStringLiteral("Lithuanian")},
        {QStringLiteral("nld"), QStringLiteral("Dutch")},
        {QStringLiteral("nor"), QStringLiteral("Norwegian")},
        {QStringLiteral("osd"), QStringLiteral("Orientation and script")},
        {QStringLiteral("pol"), QStringLiteral("Polish")},
        {QStringLiteral("por"), QStringLiteral("Portuguese")},
        {QStringLiteral("ron"), QStringLiteral("Romanian")},
        {QStringLiteral("rus"), QStringLiteral("Russian")},
        {QStringLiteral("slk"), QStringLiteral("Slovak")},
        {QStringLiteral("slv"), QStringLiteral("Slovenian")},
        {QStringLiteral("spa"), QStringLiteral("Spanish")},
        {QStringLiteral("sqi"), QStringLiteral("Albanian")},
        {QStringLiteral("srp"), QStringLiteral("Serbian")},
        {QStringLiteral("swe"), QStringLiteral("Swedish")},
        {QStringLiteral("tha"), QStringLiteral("Thai")},
        {QStringLiteral("tur"), QStringLiteral("Turkish")},
        {QStringLiteral("ukr"), QStringLiteral("Ukrainian")},
        {QStringLiteral("vie"), QStringLiteral("Vietnamese")},
    };
    // The lookup is exact and gives empty text for an unknown code. So "chi_sim" becomes "Chinese,
    // simplified (chi_sim)", while "DEU" or "deu+eng" comes back unchanged.
    const QString name = names.value(code);
    return name.isEmpty() ? code : name + QStringLiteral(" (") + code + QLatin1Char(')');
}

// True means the entry was triggered here and the event is used up; false means nothing was
// changed and QMenu must still handle it.
bool CheckListMenu::toggleActive()
{
    QAction *action = activeAction();
    // No highlighted entry, a disabled one, one without a tick or one that opens a submenu is left
    // to QMenu.
    if (!action || !action->isEnabled() || !action->isCheckable() || action->menu())
        return false;
    // Triggering the action directly flips its tick and emits its signals as a normal choice
    // would, but skips the step in which QMenu closes itself.
    action->trigger();
    return true;
}

void CheckListMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // The order of the tests matters: toggleActive changes the tick, so it comes last and runs
    // only for a left-button release inside the menu. Returning at once keeps QMenu from
    // activating the same entry again, which would undo the tick and close the menu.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && toggleActive())
        return;
    QMenu::mouseReleaseEvent(event);
}

void CheckListMenu::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Return and Enter are separate key codes in Qt, the second being the one on the keypad. As
    // with the mouse, toggleActive is reached only once the key has matched.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && toggleActive())
        return;
    // Arrow keys, Escape and the rest still navigate and close the menu.
    QMenu::keyPressEvent(event);
}
