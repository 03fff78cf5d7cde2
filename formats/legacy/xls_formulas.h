// Formulas of an Excel 97-2003 workbook turned back into formula text: the
// stored token streams of cells, shared and array formulas and defined names
// read into the text a modern workbook holds. A formula that cannot be read
// is counted and its cell keeps its last calculated value.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "formats/legacy/biff.h"
#include "formats/legacy/xlsx_writer.h"

namespace tw::legacy {

struct FormulaText {
  std::string text;   // without the leading "="
  std::string range;  // an array formula's range on its top-left cell, else ""
};

using SheetFormulas = std::map<std::pair<uint16_t, uint16_t>, FormulaText>;

struct CarriedName {
  std::string name;  // "_xlnm.Print_Area" and "_xlnm.Print_Titles" for the built-in ones
  int scope = -1;    // worksheet position of a local name
  std::string formula;
};

struct FormulaMap {
  std::vector<SheetFormulas> sheets;  // by worksheet position
  size_t lost = 0;                    // formula cells kept as their value
  std::map<size_t, CarriedName> names;  // by the NAME record's position
};

// Why a token stream could not be read ("ptg 0x.." for a token, "stack",
// "function", "name", "sheet", "external reference", ...).
struct FormulaError {
  std::string reason;
};

// The formulas of every worksheet, sheet prefixes written with the titles of
// the converted sheets; never raises for damaged tokens.
FormulaMap xls_formulas(const biff::Workbook& wb, const std::vector<std::string>& titles);

// One token stream as formula text, read at a 0-based cell (the base of
// relative references) on the worksheet at `sheet`; `shared` reads 3-D
// references relative too. Raises FormulaError.
std::string decompile(const biff::Workbook& wb, const std::vector<std::string>& titles,
                      const std::map<size_t, CarriedName>& names, std::string_view tokens, int row, int col,
                      bool shared, int sheet);

// Writes the carried names into the package model: print areas and titles
// onto their sheets, the others as defined names.
void add_names(const FormulaMap& formulas, xlsx::Book& book);

// A sheet name as a formula prefix with its "!": bare when it is a plain
// identifier that does not read as a cell, else quoted.
std::string quote_sheet(const std::string& name);

// A number constant as formula text: whole numbers below 10^15 as digits,
// others as the shortest text that reads back to the same number.
std::string formula_number(double v);

}  // namespace tw::legacy
