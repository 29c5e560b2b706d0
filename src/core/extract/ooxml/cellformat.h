// How a sheet's number shows in its cell: the built-in number formats, and custom ones
// that are plain date, time, percentage or decimal patterns. A value whose format is none
// of these shows as stored.
#pragma once

#include <QByteArray>

#include <string_view>

namespace ooxml {

// The format code of a built-in number format id, as an English-language sheet shows it;
// empty for an id that has none.
QByteArray builtinFormatCode(int numFmtId);

// The text of the stored number `raw` in a cell of the format `code`; dates count from
// 1904-01-01 where `date1904`, from 1900-01-01 otherwise. `raw` itself where the value is no
// number or the format is not understood.
QByteArray formatNumber(std::string_view raw, const QByteArray &code, bool date1904);

} // namespace ooxml
