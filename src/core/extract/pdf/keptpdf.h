// The last PDF a reader process read, kept open for the next request.
#pragma once

#include "pdftotext.h"

#include <QByteArray>
#include <QString>
#include <memory>

#include <sys/stat.h>

class QFile;

// A long document comes in ranges of pages, often several to one reader process, and each
// range would otherwise look up every page before it again.
class KeptPdf
{
public:
    KeptPdf();
    ~KeptPdf();
    KeptPdf(const KeptPdf &) = delete;
    KeptPdf &operator=(const KeptPdf &) = delete;

    // The document at path, opened anew unless it is the one kept and its file has not
    // changed since; null with *error set when it cannot be read.
    PdfPages *open(const QString &path, QString *error);
    // Lets the document go: the document first, then the bytes it reads.
    void forget();
    // The file the kept document was read from, as it was opened.
    const struct stat &identity() const { return m_identity; }

private:
    QString m_path;
    struct stat m_identity = {};
    std::unique_ptr<QFile> m_file;
    QByteArray m_data;
    std::unique_ptr<PdfPages> m_pages;
};
