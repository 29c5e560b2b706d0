// What a web page says of itself: its title and the meta elements of its head (author,
// description, keywords, generator, and the Dublin Core names some writers use).
#pragma once

#include "outputform.h"

#include <QByteArray>
#include <QString>

// The page's head, up to a bound, read for its title and meta elements.
void describe_html(const QString &path, DocumentMetadata *metadata);
// The same for the bytes of a page held in memory.
void describe_html_bytes(const QByteArray &bytes, DocumentMetadata *metadata);
