// The OpenDocument kind: text documents, spreadsheets and presentations, packaged or flat.
#pragma once

#include "documentkinds.h"

const DocumentKind &odfKind();
