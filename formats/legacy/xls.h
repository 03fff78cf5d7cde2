// The conversion of an Excel 97-2003 workbook into an unredacted .xlsx that
// the Office handler then redacts: values, formats, formulas as formula text,
// merges, sizes, notes, links, frozen panes, names and print titles.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/legacy/biff.h"
#include "formats/legacy/xlsx_writer.h"

namespace tw::legacy {

// Writes the converted package of `src` at `out`, with the old file's
// summary properties as its own; adds at most one warning (the count of
// formulas kept as their last value). Raises Error with the
// reason of a workbook that cannot be read.
void xls_to_xlsx(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings);

// The titles of the converted sheets: the characters a title cannot hold
// replaced, cut to 31 characters, made unique without regard to case.
std::vector<std::string> sheet_titles(const biff::Workbook& wb);

// The package model of a read workbook; `warnings` as above.
xlsx::Book xls_book(const biff::Workbook& wb, std::vector<std::string>& warnings);

}  // namespace tw::legacy
