// EPUB in the registry of document kinds: a zip whose mimetype entry says
// application/epub+zip, or, failing that, that holds META-INF/container.xml.
#pragma once

#include "documentkinds.h"

const DocumentKind &epubKind();
