// The window's Options menu: whether scanned pages are read by OCR, and in which of the
// installed languages, named with their model codes as Tesseract and the packages name them
// ("German (deu)"). Both are remembered between sessions.
#pragma once

#include "conversionoptions.h"

#include <QMenu>
#include <QStringList>

class QAction;

class OcrOptionsMenu : public QMenu
{
    Q_OBJECT
public:
    // The languages offered are those given (by default the installed models); the
    // choices come from the settings, else OCR on and English.
    explicit OcrOptionsMenu(QWidget *parent = nullptr);
    OcrOptionsMenu(const QStringList &languages, QWidget *parent);

    // The run's options with the menu's choices: OCR automatic or off, and the checked
    // languages joined with "+" (English when none is checked).
    ConversionOptions conversionOptions(ConversionOptions options = ConversionOptions()) const;

    QAction *ocrAction() const { return m_ocr; }
    QMenu *languagesMenu() const { return m_languages; }

private:
    QStringList checkedLanguages() const;
    void save() const;

    QAction *m_ocr = nullptr;
    QMenu *m_languages = nullptr;
};
