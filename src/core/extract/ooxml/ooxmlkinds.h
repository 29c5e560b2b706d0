// PPTX and XLSX in the registry of document kinds: packages of parts whose main part is a
// presentation or a workbook, told by its content type or by the part the package's
// relationships name, whatever the file is called.
#pragma once

#include "documentkinds.h"

const DocumentKind &pptxKind();
const DocumentKind &xlsxKind();

namespace ooxml {

enum class PackageKind { Other, Presentation, Workbook };

// What the main part of a zip package is; Other for a document, any other zip, or no zip.
PackageKind packageKind(DocumentProbe &probe);

} // namespace ooxml
