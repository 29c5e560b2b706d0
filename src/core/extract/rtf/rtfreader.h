// The RTF reader's state machine, behind the public functions of rtftotext.h.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace rtf {

// The text of an RTF document held in memory, as convert_rtf_bytes_to_utf8 returns it; the
// reason for a failure goes to *reason, which must not be null.
std::optional<QByteArray> readText(const char *data, qint64 size, QString *reason);
// The same document as Markdown.
std::optional<QByteArray> readMarkdown(const char *data, qint64 size, QString *reason);

} // namespace rtf
