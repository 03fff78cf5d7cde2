// Writing a stand-in back into a date or digit-format number cell: as a
// number of the same kind, so the cell keeps its style and formulas keep
// working, or, for a stand-in in block or label style, as an inline string.
#pragma once

#include <libxml/tree.h>

#include <string_view>

#include "formats/office/value_formats.h"

namespace tw::office {

// Turns the number cell that holds `v` into an inline-string cell holding
// `value`: `v` goes, the cell's type becomes "inlineStr" and a new "is"/"t"
// pair in the cell's namespace is its last child; its style stays.
void as_text_cell(xmlNode* v, std::u32string_view value);

// The cell of `v` made to show `shown` under its date format. Always writes.
void write_date_cell(xmlNode* v, const DateTokens& tokens, const CalendarDate& base, std::u32string_view shown);
// The cell of `v` made to show `shown` under its digit format; false (nothing
// written) when the stand-in has no digit.
bool write_number_cell(xmlNode* v, std::u32string_view shown);

}  // namespace tw::office
