// Listing the readable places of workbook parts by element and attribute.
#include "formats/office/part_items.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "core/text.h"
#include "formats/office/sheet_reading.h"
#include "formats/office/value_formats.h"

namespace tw::office {

namespace {

// Walks the XML tree of a workbook part and lists the elements and attributes that hold text or
// references, matching them by namespace and local name. The four item functions return entries in
// the order the walk meets them, while string_containers groups "t" elements under their owners.
// The tree is only read: each entry points at its node, so the entries are usable only while the
// document is alive.
constexpr const char* XM_NS = "http://schemas.microsoft.com/office/excel/2006/main";

std::string_view local(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// An element without a namespace gives an empty view, so callers can compare without a null check.
// The view points into the tree.
std::string_view ns_of(const xmlNode* n) {
  return n->ns && n->ns->href ? std::string_view(reinterpret_cast<const char*>(n->ns->href)) : std::string_view();
}

bool sml(const xmlNode* n, std::string_view name) { return spreadsheetml(n) && local(n) == name; }

// The content includes the text of descendants, and blanks count as text. libxml2 returns an
// allocated copy, which has to be freed here.
bool has_text(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  bool any = v && *v;
  if (v) xmlFree(v);
  return any;
}

// Sees only attributes without a namespace prefix. With non_empty false, an attribute that is
// present but empty counts too.
bool has_attr(const xmlNode* n, const char* name, bool non_empty = true) {
  xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return false;
  bool ok = !non_empty || *v;
  xmlFree(v);
  return ok;
}

// The author Excel writes for a note that stands in for a threaded comment:
// "tc=" and the comment's id in braces. It is the link between the two, not
// a person, and the threaded comment loses its note when it changes.
bool threaded_comment_link(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string text = v ? reinterpret_cast<const char*>(v) : "";
  if (v) xmlFree(v);
  // The shortest text accepted is "tc={}", five characters. For "tc={1A-2B}" the first four are
  // compared, the last must be the brace, and "1A-2B" between them may hold only hexadecimal
  // digits and hyphens.
  if (text.size() < 5 || text.compare(0, 4, "tc={") != 0 || text.back() != '}') return false;
  return std::all_of(text.begin() + 4, text.end() - 1,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

// A cell of a linked workbook that the link keeps a copy of its text for.
bool linked_text_cell(const xmlNode* n) {
  // misc_items passes a parent pointer straight in, so null and a parent that is not an element,
  // such as the document node, are turned away first.
  if (!n || n->type != XML_ELEMENT_NODE || !sml(n, "cell")) return false;
  xmlChar* t = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>("t"));
  bool text = t && std::strcmp(reinterpret_cast<const char*>(t), "str") == 0;
  if (t) xmlFree(t);
  return text;
}

// Compares in small letters and looks for a part of the address, so spellings that differ in case
// or in what surrounds the word still match.
bool threaded_comments_ns(const xmlNode* n) {
  std::string href(ns_of(n));
  for (char& c : href) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return href.find("threadedcomments") != std::string::npos;
}

PartItem text_item(xmlNode* n, std::string attr = {}) { return {PartItem::What::Text, n, std::move(attr)}; }
PartItem reference(xmlNode* n, RefKind kind, std::string attr = {}) {
  return {PartItem::What::Reference, n, std::move(attr), kind};
}

// Starts at the parent, so the node itself is not tested, and climbs through every ancestor
// element.
bool inside(const xmlNode* n, std::initializer_list<std::string_view> names) {
  for (const xmlNode* p = n->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
    for (std::string_view name : names)
      if (chart_element(p) && local(p) == name) return true;
  return false;
}

}  // namespace

bool chart_element(const xmlNode* node) {
  std::string_view href = ns_of(node);
  return href == "http://schemas.openxmlformats.org/drawingml/2006/chart" ||
         href == "http://purl.oclc.org/ooxml/drawingml/chart";
}

std::vector<StringContainer> string_containers(xmlNode* root, const std::set<std::string>& containers) {
  std::vector<StringContainer> out;
  std::map<xmlNode*, size_t> index;
  each_element(root, [&](xmlNode* n) {
    if (!sml(n, "t")) return;
    xmlNode* owner = nullptr;
    // The nearest container wins: a "t" in an "rPh" within an "si" belongs to the "rPh" when both
    // names are in the set, which keeps phonetic readings out of the base text.
    for (xmlNode* p = n->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
      if (spreadsheetml(p) && containers.count(std::string(local(p)))) {
        owner = p;
        break;
      }
    }
    if (!owner) return;
    // The index offered is the place a new entry would take. The first "t" of an owner creates
    // that entry; later ones get the stored index back and join it.
    auto [at, fresh] = index.emplace(owner, out.size());
    if (fresh) out.push_back({owner, {}, local(owner) == "rPh"});
    out[at->second].texts.push_back(n);
  });
  return out;
}

std::vector<PartItem> workbook_items(xmlNode* root) {
  std::vector<PartItem> out;
  each_element(root, [&](xmlNode* n) {
    if (sml(n, "sheet") && has_attr(n, "name", false)) {
      out.push_back({PartItem::What::SheetName, n, "name"});
    } else if (sml(n, "definedName")) {
      out.push_back(reference(n, RefKind::Formula));
      xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>("name"));
      std::string name = v ? reinterpret_cast<const char*>(v) : "";
      if (v) xmlFree(v);
      // "_xlnm." is six characters long, and case is ignored. A built-in name still has its
      // formula listed above; only its name is left out.
      std::string head = name.substr(0, 6);
      for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (!name.empty() && head != "_xlnm.") out.push_back({PartItem::What::TableName, n, "name"});
    }
  });
  return out;
}

std::vector<PartItem> sheet_items(xmlNode* root) {
  std::vector<PartItem> out;
  each_element(root, [&](xmlNode* n) {
    bool own = spreadsheetml(n);
    if (!own && ns_of(n) != XM_NS) return;
    std::string_view name = local(n);
    if (own && hf_element(name)) {
      if (has_text(n)) out.push_back({PartItem::What::HeaderFooter, n, {}});
    } else if (own && (name == "formula1" || name == "formula2")) {
      if (!has_text(n)) return;
      // A validation's content may be a literal list such as "Yes,No" as well as a formula, so it
      // carries its own kind.
      bool list = n->parent && n->parent->type == XML_ELEMENT_NODE && local(n->parent) == "dataValidation";
      out.push_back(reference(n, list ? RefKind::List : RefKind::Formula));
    } else if ((own && name == "formula") || (!own && name == "f")) {
      if (has_text(n)) out.push_back(reference(n, RefKind::Formula));
    } else if (own && name == "hyperlink") {
      if (has_attr(n, "display")) out.push_back(text_item(n, "display"));
      if (has_attr(n, "tooltip")) out.push_back(text_item(n, "tooltip"));
      if (has_attr(n, "location")) out.push_back(reference(n, RefKind::Formula, "location"));
    }
  });
  return out;
}

std::vector<PartItem> misc_items(xmlNode* root) {
  std::vector<PartItem> out;
  each_element(root, [&](xmlNode* n) {
    std::string_view name = local(n);
    if (sml(n, "author")) {
      // A link to a threaded comment ends in this branch without being listed.
      if (has_text(n) && !threaded_comment_link(n)) out.push_back({PartItem::What::PersonText, n, {}});
    } else if (name == "text" && threaded_comments_ns(n)) {
      out.push_back(text_item(n));
    } else if (name == "person" && has_attr(n, "displayName", false)) {
      out.push_back({PartItem::What::PersonText, n, "displayName"});
      if (has_attr(n, "userId")) out.push_back(text_item(n, "userId"));
    } else if (sml(n, "s") && has_attr(n, "v", false)) {
      out.push_back(text_item(n, "v"));
    } else if (sml(n, "item") && has_attr(n, "n", false)) {
      out.push_back(text_item(n, "n"));
    } else if (sml(n, "table")) {
      if (has_attr(n, "name")) out.push_back({PartItem::What::TableName, n, "name"});
      if (has_attr(n, "displayName")) out.push_back({PartItem::What::TableName, n, "displayName"});
    } else if (sml(n, "worksheetSource") && has_attr(n, "name", false)) {
      out.push_back(reference(n, RefKind::XlName, "name"));
    } else if (sml(n, "sheetName") && has_attr(n, "val")) {
      out.push_back(reference(n, RefKind::ExternalSheet, "val"));
    } else if (sml(n, "v") && linked_text_cell(n->parent) && has_text(n)) {
      // Cells of ordinary sheets use "v" too, so the parent must be a linked cell of type "str".
      out.push_back(text_item(n));
    }
    // Independently of the list above.
    if (sml(n, "tableColumn") && has_attr(n, "name", false)) {
      out.push_back(reference(n, RefKind::Known, "name"));
    } else if (sml(n, "calculatedColumnFormula") || sml(n, "totalsRowFormula")) {
      if (has_text(n)) out.push_back(reference(n, RefKind::Formula));
    } else if (sml(n, "worksheetSource") && has_attr(n, "sheet", false)) {
      // A worksheetSource with both a name and a sheet gives two items, its name from the first
      // chain and its sheet from here. One joined chain would lose the second.
      out.push_back(reference(n, RefKind::SheetName, "sheet"));
    }
  });
  return out;
}

std::vector<PartItem> chart_items(xmlNode* root) {
  std::vector<PartItem> out;
  each_element(root, [&](xmlNode* n) {
    if (!chart_element(n) || !has_text(n)) return;
    std::string_view name = local(n);
    // The value sits below a point element, so the whole chain of ancestors is searched for a
    // numeric cache. A series name or string cache has none above it and is read.
    if (name == "v" && !inside(n, {"numCache", "numLit"})) out.push_back(text_item(n));
    else if (name == "f") out.push_back(reference(n, RefKind::Formula));
    else if (hf_element(name)) out.push_back({PartItem::What::HeaderFooter, n, {}});
  });
  return out;
}

}  // namespace tw::office
