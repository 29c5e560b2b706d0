// HTML in the registry of document kinds: "<html" or "<!DOCTYPE html" at the start (after
// a byte-order mark, white space and comments).
#pragma once

#include "documentkinds.h"

const DocumentKind &htmlKind();
