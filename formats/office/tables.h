// The context a table cell is read in: its row's label cells and its column
// header go in front of its text, so that "Contact: <name>" reads as a person
// and a firm's row keeps its company reading. Header rows are told by their
// shape and formatting, and refused when they hold values rather than labels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/office/text_model.h"
#include "formats/office/xml.h"

namespace tw::office {

struct CellContext {
  std::u32string prefix;
  std::optional<std::u32string> fallback;
  // The length of the row's label cells, joined by ", ", at the front of
  // the prefix; 0 without any.
  size_t labels_len = 0;
  // The table column of a cell read with a context.
  std::optional<ColumnId> column;
};

// Reads a unit in a cell's context.
void give_context(Unit& unit, const CellContext& context);

// The detection context of one cell: the texts of the cells to its left, its
// column header (none without one) and its own text.
CellContext cell_context(const std::vector<std::u32string>& left, const std::optional<std::u32string>& head,
                         std::u32string_view value);

// The kinds of value a label announces ("person", "email", "place", ...).
using LabelKinds = std::function<std::set<std::string>(std::u32string_view)>;

// Paragraph -> its cell's context, for every cell of every table of the
// family in the part. Never fails: on any error the tables get no context.
std::map<xmlNode*, CellContext> table_contexts(xmlNode* root, Family f, Planner& planner, const LabelKinds& kinds);

bool is_bold(const xmlNode* run);

// A header row's texts hold values (an address, a find other than a firm or
// a place), so the row is a record, not a header.
bool row_has_values(const std::vector<std::u32string>& cells, Planner& planner, const LabelKinds& kinds);
// The cells under the first of a two-cell candidate header are distinct
// short labels (a key and value layout, not a column of records).
bool labels_left(const std::vector<std::u32string>& below, Planner& planner);

}  // namespace tw::office
