// The names of OCR languages as people know them ("German (deu)") from the model codes
// Tesseract and its packages use, and a menu that stays open while its checkable entries
// are ticked, so that several languages are chosen in one go.
#pragma once

#include <QMenu>
#include <QString>

// "German (deu)" for a known code, the code itself for any other.
QString languageTitle(const QString &code);

class CheckListMenu : public QMenu
{
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Toggles the active entry when it is a checkable one; false otherwise.
    bool toggleActive();
};
