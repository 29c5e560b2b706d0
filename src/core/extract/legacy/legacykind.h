// Legacy Word, Excel and PowerPoint files (1997–2003) in the registry of document kinds:
// an OLE2 compound file, read through LibreOffice when it is installed.
#pragma once

#include "documentkinds.h"

const DocumentKind &legacyOfficeKind();
