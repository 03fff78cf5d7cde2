// A workbook read into units: its sheets' cells with their column headers and
// row labels in front, shared strings with the context of the first cell that
// uses them, dates and identifier numbers shown as their cells show them and
// written back as numbers, header and footer codes, and the readable text of
// its other parts (comments, people, pivot caches, charts).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/office/formula_names.h"
#include "formats/office/identifiers.h"
#include "formats/office/readers.h"

namespace tw::office {

// A part's parsed tree, or none when it is missing or does not parse.
using TreeOf = std::function<xmlDoc*(const std::string& part)>;
// A part's relationships as (type, target), targets resolved to part names;
// external targets left out.
using RelsOf = std::function<std::vector<std::pair<std::string, std::string>>(const std::string& part)>;

// A formula or another reference of the workbook, rewritten once the
// planned texts are written back (sheets renamed, literals redacted).
struct WorkbookRef {
  xmlNode* element = nullptr;
  std::string attr;  // empty: the element's text
  std::string part;
  RefKind kind = RefKind::Formula;
};

// What one workbook's reading leaves for the rewriting of its references.
struct Workbook {
  std::set<std::string> read;  // the parts read with the workbook
  std::vector<WorkbookRef> refs;
  SheetRenames sheets;         // old exact name -> new name
  std::set<std::u32string> taken;  // sheet names in lower case
};

// Reads the workbook whose main part is `wb_part`, its sheet names, its
// sheets and its shared strings into `ctx`. A sheet name that takes a
// stand-in is cleaned into a valid, unique sheet name and recorded.
std::shared_ptr<Workbook> collect_workbook(const std::string& wb_part, const TreeOf& tree, const RelsOf& rels,
                                           Ctx& ctx);

// Any other workbook part: its string containers (comments, inline texts),
// its other readable items (authors, people, pivot strings) and its references.
void collect_sml_part(xmlNode* root, const std::string& part, Ctx& ctx, Workbook& book);
// A chart's formulas, which name the sheets its series come from.
void collect_chart_refs(xmlNode* root, const std::string& part, Workbook& book);

// After the write-back: every recorded reference follows the renamed sheets
// and has its quoted literals redacted as the cells they compare with.
void rewrite_references(Workbook& book, Ctx& ctx);

}  // namespace tw::office
