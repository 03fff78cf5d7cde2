// A company's own data in a package: references a file labels as business
// numbers and the blocks under a company's name (letterhead, bill-to,
// signature, a sheet's top block).
// Ranges these rules keep are remembered on the unit, so names found later
// elsewhere in the file are not written into them either.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "formats/labels.h"
#include "formats/office/text_model.h"

namespace tw::office {

// The plan without the changes a unit's kept ranges hold: a typed range
// keeps exactly the change of its type and extent; an untyped one keeps the
// names and places inside it (and places it overlaps). The same plan comes
// back when nothing is withdrawn.
std::vector<Rep> outside_kept(const std::vector<Rep>& reps, const std::vector<Unit::Kept>& kept);

// A number whose label names the business document behind it stays, and so
// does every repeat of a code the file labels or lists in a column of codes.
void business_references(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans);

// A company's block in a story (its name line and the address, phone,
// register and bank lines under it) keeps its own data; names never stay.
void company_blocks(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans);
// One story paragraph: its plan, and whether a block is open at its end
// with the role of the line that opened it.
struct BlockState {
  bool open = false;
  std::optional<std::u32string> role;
};
std::vector<Rep> company_block_unit(std::u32string_view text, std::u32string_view prefix, const std::vector<Rep>& reps,
                                    BlockState& state, bool follows = false);

// A sheet laid out as a letter (an invoice, a timesheet, a statement): its
// rows of one or two cells read from top to bottom as a letter's lines, so
// the company block at its top (the firm's name, street, town, phone) keeps
// its own data; a wider row is a data-table row and ends the block. A kept
// change is withdrawn and added to its unit's kept ranges with its type.
struct SheetCell {
  uint32_t sheet = 0;
  long row = 0, column = 0;
  std::optional<size_t> unit;  // none: a row of three or more cells
};
void sheet_blocks(const std::vector<SheetCell>& cells, std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans);
// The same rule for any sheet's cells: each cell's text (a rendered one,
// such as a formula's cached value, opens no block) and the typed ranges its
// plan replaces; gives for each text the indices of its ranges the block keeps.
struct SheetText {
  std::u32string_view text;
  std::vector<TypedRange> spans;
  bool rendered = false;
};
std::vector<std::vector<size_t>> sheet_block_holds(const std::vector<SheetCell>& cells,
                                                   const std::vector<SheetText>& texts);
// A key cell of a key and value row ("Phone", "Bill to"): short, no digit,
// no ":", and no company's name.
bool sheet_label(std::u32string_view text);

}  // namespace tw::office
