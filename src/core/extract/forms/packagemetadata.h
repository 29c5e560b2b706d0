// What the zip-based kinds keep of themselves in small XML parts: the core and extended
// properties of Office Open XML packages (docProps/core.xml, docProps/app.xml, the same
// for documents, workbooks and presentations), OpenDocument's meta.xml, and an EPUB's
// package metadata. Each part is parsed as it is given; what is missing is left out.
#pragma once

#include "outputform.h"

#include <QByteArray>
#include <QString>

namespace packagemetadata {

void readCoreProperties(const QByteArray &xml, DocumentMetadata *metadata);
void readAppProperties(const QByteArray &xml, DocumentMetadata *metadata);
void readOpenDocumentMeta(const QByteArray &xml, DocumentMetadata *metadata);
void readEpubPackage(const QByteArray &opf, DocumentMetadata *metadata);

// The core and extended properties of the Office Open XML package at path.
void describeOfficePackage(const QString &path, DocumentMetadata *metadata);
// The metadata of the OpenDocument at path: a package's meta.xml, a flat file's office:meta.
void describeOpenDocument(const QString &path, DocumentMetadata *metadata);
// The metadata of the package document that the EPUB at path names in its container.
void describeEpub(const QString &path, DocumentMetadata *metadata);

} // namespace packagemetadata
