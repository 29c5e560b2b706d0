// DOCX in the registry of document kinds: a zip holding word/document.xml.
#pragma once

#include "documentkinds.h"

const DocumentKind &docxKind();
