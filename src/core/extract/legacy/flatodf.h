// The text of the single-file OpenDocument forms LibreOffice writes legacy presentations
// and workbooks into (flat XML: .fodp, .fods), since it has no plain-text export of its
// own for either.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// Slides in order, each slide's paragraphs in the order of its shapes, then the
// paragraphs of its notes; a table row per line with tab-separated cells. Empty
// paragraphs are left out. Lines joined by line feeds, none after the last.
std::optional<QByteArray> flat_presentation_text(QIODevice *xml, QString *reason = nullptr);

// Sheets in order, each as a line with its name, then a line per row with the cells as
// displayed, tab-separated; empty cells at a row's end and empty rows at a sheet's end
// are left out, repeated rows and cells are written out up to the last that holds text.
std::optional<QByteArray> flat_spreadsheet_text(QIODevice *xml, QString *reason = nullptr);
