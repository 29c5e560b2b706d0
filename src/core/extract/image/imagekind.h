// Scanned images in the registry of document kinds: PNG, JPEG, TIFF, BMP and WebP by their
// signatures, each page recognised as a scanned page is.
#pragma once

#include "documentkinds.h"

const DocumentKind &imageKind();
