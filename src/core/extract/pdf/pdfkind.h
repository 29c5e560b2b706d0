// PDF in the registry of document kinds: "%PDF-" within the first kilobyte, as PDF
// readers accept it, read in ranges of pages.
#pragma once

#include "documentkinds.h"

const DocumentKind &pdfKind();
