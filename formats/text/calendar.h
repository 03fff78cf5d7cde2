// Contact files (vCard 2.1, 3.0, 4.0) and calendar files (iCalendar,
// vCalendar): property names, parameters and machine values stay; values and
// the parameters that name people are read with their property as label;
// folds and quoted-printable soft breaks stay where they were; embedded
// photos, logos, sounds and keys are removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/text/fields.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// The redacted text; the note "contact photo removed" is added when anything
// embedded was removed.
std::u32string redact_folded(std::u32string_view text, const FieldEngine& engine, FileStats* stats);

namespace detail {

struct LogicalLine {
  size_t start = 0, end = 0;
  bool quoted_printable = false;
};
std::vector<LogicalLine> _v_logical_lines(std::u32string_view text);

// The label detection reads before a property's or a parameter's value.
std::u32string _v_label(std::u32string_view name, bool parameter);
std::u32string _v_value_escape(std::u32string_view s);
// The escape of a stand-in inside a personal parameter's value.
std::u32string _v_param_escape(std::u32string_view s, bool quoted);
// Quoted-printable of text in a code page (UTF-8 where it cannot hold a
// character); printable ASCII other than "=" stays.
std::u32string _qp_text(std::u32string_view s, std::string_view charset);

}  // namespace detail
}  // namespace tw
