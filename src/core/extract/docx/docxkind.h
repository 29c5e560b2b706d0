// DOCX in the registry of document kinds: a zip with parts under word/, or a package of
// parts that is neither a presentation nor a workbook.
#pragma once

#include "documentkinds.h"

const DocumentKind &docxKind();
