// Where a workbook's parts keep readable text and references outside the
// cells: string containers (shared strings, inline strings, comments), the
// header and footer codes, validations and conditional formats, hyperlinks,
// comment authors and people, pivot caches, tables and charts. Each place is
// listed with the element (and attribute) it lives in; turning the places
// into units and references is the package pipeline's.
#pragma once

#include <libxml/tree.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/identifiers.h"

namespace tw::office {

// The "t" elements of one string container, in document order.
struct StringContainer {
  xmlNode* container = nullptr;
  std::vector<xmlNode*> texts;
  bool phonetic = false;  // a phonetic reading ("rPh"): follows its base text
};
// Every SpreadsheetML "t" assigned to its nearest enclosing container (a
// SpreadsheetML element named in `containers`); containers in the order they
// are first met; a "t" outside every container is left out.
std::vector<StringContainer> string_containers(xmlNode* root, const std::set<std::string>& containers);
inline const std::set<std::string> SHARED_CONTAINERS = {"si", "rPh"};
inline const std::set<std::string> ALL_CONTAINERS = {"si", "is", "text", "rPh"};

struct PartItem {
  enum class What {
    Text,          // the element's text (or the attribute's value) is read
    PersonText,    // read as a person's name (comment authors, people)
    HeaderFooter,  // a header or footer code string
    SheetName,     // a sheet's name (the attribute): renamed, then followed everywhere
    TableName,     // a defined or table name to plan and rename (the attribute)
    Reference,     // a reference rewritten after the renames, by `kind`
  } what = What::Text;
  xmlNode* element = nullptr;
  std::string attr;  // empty: the element's text
  RefKind kind = RefKind::Formula;
  bool operator==(const PartItem&) const = default;
};

// The workbook part's sheet names, and its defined names: each one's formula,
// and its name unless it is a built-in one ("_xlnm.Print_Area").
std::vector<PartItem> workbook_items(xmlNode* root);
// The items of a worksheet outside its cells, in document order: header and
// footer codes, validation lists and formulas, conditional formats and the
// formulas of extension lists, hyperlinks' display, tooltip and location.
std::vector<PartItem> sheet_items(xmlNode* root);
// Comment authors (not the links of notes to threaded comments), threaded
// comments, people, pivot cache strings and item captions, table names and
// columns, column formulas, pivot sources, and the sheet names and text cells
// a link to another workbook keeps.
std::vector<PartItem> misc_items(xmlNode* root);
// A chart's series and category names and string caches (never its cached
// numbers), its formulas and its header and footer codes.
std::vector<PartItem> chart_items(xmlNode* root);

// True for an element of the chart family's namespace.
bool chart_element(const xmlNode* node);

}  // namespace tw::office
