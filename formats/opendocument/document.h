// One XML part of an OpenDocument file redacted in its tree: paragraph text
// slot by slot (element text, spans, fixed spaces, tabs and line breaks)
// so that formatting spans keep their share of each stand-in; table cells
// read after their row labels and column headers with the shared column
// rules; typed cell values kept in step with their display; other text,
// text attributes, authors and initials; then the names of the part (see
// names.h). The file's two passes go through the same state.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/legacy/context.h"
#include "formats/opendocument/state.h"

namespace tw::odf {

// The part redacted: the input bytes when nothing changed. Raises tw::Error
// for a part that declares entities and std::runtime_error for one that is
// not well-formed.
std::string redact_xml(std::string_view data, legacy::Context& ctx, FileState& st);

// Whole-text views of a table cell and a paragraph (fixed spaces, tabs and
// line breaks as their characters; notes, comments and frames anchored in
// it left out).
std::u32string cell_text(const xmlNode* cell);
std::u32string own_text(const xmlNode* el);

// How a table cell is read: after `prefix` (the label cells to its left and
// its column header; empty when neither applies), or after `fallback` when
// the prefix itself holds personal data. `labels` are the label cells the
// prefix holds, as written there.
struct CellContext {
  std::u32string prefix;
  std::optional<std::u32string> fallback;
  std::vector<std::u32string> labels;
};
CellContext cell_context(const std::vector<std::u32string>& left, const std::optional<std::u32string>& head,
                         std::u32string_view value);

// A typed cell's stored value made to follow its new display text; false
// when it cannot (the caller then makes it a string cell). A date cell's
// display is read in `date_form` first when its form is known.
bool fix_value(xmlNode* cell, std::string_view kind, std::u32string_view old_text, std::u32string_view new_text,
               std::optional<std::string_view> date_form = std::nullopt);
void to_string_cell(xmlNode* cell);

}  // namespace tw::odf
