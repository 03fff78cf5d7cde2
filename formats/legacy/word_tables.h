// Tables of a converted Word 97-2003 document: a row's properties read from
// the table sprms of its row-end mark, and rows of cells written as a table
// whose grid is made from every row's cell edges (edges within 15 twips of
// each other share a grid line), with merges, borders and shading.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/legacy/word_model.h"

namespace tw::legacy::word {

// A written paragraph or table.
struct Block {
  std::string xml;
  bool paragraph = true;
};

struct Override {
  int first = 0, limit = 0, sides = 0;
  std::optional<Border> border;
};

struct RowProps {
  std::vector<int> bounds;
  std::vector<uint16_t> tc_flags;
  std::vector<std::array<std::optional<Border>, 4>> tc_borders;
  int gap = 108, height = 0, jc = 0;
  bool cant_split = false, header = false;
  std::optional<std::array<std::optional<Border>, 6>> table_borders;
  std::map<int, std::string> shd;
  std::vector<Override> overrides;
  std::map<int, int> valign;
};

struct Row {
  std::vector<std::vector<Block>> cells;
  RowProps props;
};

// A row's properties from the table sprms of its row-end mark; a sprm cut
// short is skipped.
RowProps row_props(const std::vector<std::pair<uint16_t, std::string>>& tsprms);

// The table element of rows of cells (each cell its blocks); "" when no row
// has cells. A cell that does not end with a paragraph gets an empty one.
std::string table_xml(std::vector<Row> rows);

// A border side element, "" for an unspecified side.
std::string border_xml(const char* side, const std::optional<Border>& b);

}  // namespace tw::legacy::word
