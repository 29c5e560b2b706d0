// RTF in the registry of document kinds: "{\rtf" at the start.
#pragma once

#include "documentkinds.h"

const DocumentKind &rtfKind();
