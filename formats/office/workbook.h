// A workbook read into units: its sheets' cells with their column headers and
// row labels in front, shared strings with the context of the first cell that
// uses them, dates and identifier numbers shown as their cells show them and
// written back as numbers, header and footer codes, and the readable text of
// its other parts (comments, people, pivot caches, charts).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/office/readers.h"

namespace tw::office {

// A part's parsed tree, or none when it is missing or does not parse.
using TreeOf = std::function<xmlDoc*(const std::string& part)>;
// A part's relationships as (type, target), targets resolved to part names;
// external targets left out.
using RelsOf = std::function<std::vector<std::pair<std::string, std::string>>(const std::string& part)>;

// Reads the workbook whose main part is `wb_part`, its sheets and its shared
// strings into `ctx`; gives the names of the parts it read.
std::set<std::string> collect_workbook(const std::string& wb_part, const TreeOf& tree, const RelsOf& rels, Ctx& ctx);

// Any other workbook part: its string containers (comments, inline texts)
// and its other readable items (authors, people, pivot strings).
void collect_sml_part(xmlNode* root, const std::string& part, Ctx& ctx);

}  // namespace tw::office
