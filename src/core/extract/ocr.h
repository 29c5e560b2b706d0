// Text recognition of page images with Tesseract, and which of its language models are
// installed. One engine per process, kept across documents: loading a model takes a good
// part of a second.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// When pages of a PDF are recognised.
enum class OcrMode {
    // Pages that draw no text, that a picture covers for the most part and that show
    // lines of letters (scans, photographs of pages) are recognised, and only the words
    // read surely are kept.
    Auto,
    Off,
    // Every page is recognised, for PDFs whose text layer is garbage.
    Always,
};

// The folder Tesseract's models (<code>.traineddata) are read from: TESSDATA_PREFIX when
// it names an existing folder, else where the distribution installs them. Empty when
// none is found.
QString ocr_data_path();

// The codes of the installed models that recognise a language or a script ("deu",
// "eng", ...), in order; the orientation and equation models are left out.
QStringList installed_ocr_languages();

// The Debian package that brings a model: tesseract-ocr-deu for "deu".
QString ocr_model_package(const QString &code);

// Why a language setting ("eng", "eng+deu") cannot be used for recognition: a code that
// is not a model name, or a model that is not installed (named with its package). Empty
// when every model is there.
QString ocr_languages_problem(const QString &languages);

// Loads the models of the given languages unless they are the ones loaded. False, with
// the reason in *reason, when a model is missing or cannot be loaded.
bool prepare_ocr(const QString &languages, QString *reason = nullptr);

// What recognition keeps of a page.
enum class OcrKeep {
    // Every mark Tesseract reads.
    Everything,
    // The words it is sure of; nothing when most of what it read is unsure or no word
    // (a photograph, a drawing, noise).
    Readable,
};

// The text of an 8-bit grey image (0 black, 255 white) rendered at dpi, recognised in the
// given languages: lines as Tesseract reads them, columns one after the other, ending
// with a line feed unless nothing was kept. The models are loaded as by prepare_ocr. No
// value when they cannot be loaded or recognition fails; the reason is then in *reason.
std::optional<QString> recognise_grey_image(const unsigned char *pixels, int width, int height,
                                            int bytesPerLine, int dpi, const QString &languages,
                                            QString *reason = nullptr,
                                            OcrKeep keep = OcrKeep::Everything);
