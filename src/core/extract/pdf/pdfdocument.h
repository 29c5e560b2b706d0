// A PDF document opened over bytes in memory, with Poppler's core classes.
#pragma once

#include <PDFDoc.h>

#include <QByteArray>
#include <memory>

#include <cstddef>

// What one document's inflated streams hold in memory for reading again: the bytes
// kept and those being recorded, all of them together.
struct PdfStreamMemory
{
    size_t limit = size_t(64) << 20;
    size_t held = 0;
    size_t peak = 0; // the most held at once
};

// Opens the document held in data (which must outlive it) with empty passwords. Its
// Flate-compressed streams without a predictor are inflated by zlib instead of by
// Poppler's own decoder, unless the document is encrypted (then its streams are
// decrypted before they are inflated, and Poppler does both). The text read is the
// same either way. What the streams keep stays within memory's limit; memory outlives
// the document. Poppler's state for the process must be set up before (see
// pdftotext.cpp).
std::unique_ptr<PDFDoc> open_pdf_document(const QByteArray &data, PdfStreamMemory &memory);
