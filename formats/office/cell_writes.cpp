// Stand-ins written back into number cells.
#include "formats/office/cell_writes.h"

#include <string>

#include "core/text.h"

namespace tw::office {

namespace {

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Gives empty text when libxml2 returns null; otherwise the returned buffer is the caller's and is
// released here once converted.
std::u32string text_of(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (!v) return {};
  std::u32string out = from_utf8(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// The element's children replaced by one text node (escaped when written).
void set_text(xmlNode* el, std::u32string_view value) {
  // The first child is read anew on each pass, and unlinking comes first because xmlFreeNode does
  // not repair the tree's links.
  while (xmlNode* c = el->children) {
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
  std::string utf8 = to_utf8(value);
  xmlAddChild(el, xmlNewDocTextLen(el->doc, x(utf8.c_str()), static_cast<int>(utf8.size())));
}

}  // namespace

// Frees `v`, so the caller must not use it afterwards; without a parent element nothing changes
// and `v` stays valid.
void as_text_cell(xmlNode* v, std::u32string_view value) {
  xmlNode* cell = v->parent;
  if (!cell || cell->type != XML_ELEMENT_NODE) return;
  xmlUnlinkNode(v);
  xmlFreeNode(v);
  xmlSetProp(cell, x("t"), x("inlineStr"));
  xmlNode* is = xmlNewDocNode(cell->doc, cell->ns, x("is"), nullptr);
  xmlNode* t = xmlNewDocNode(cell->doc, cell->ns, x("t"), nullptr);
  set_text(t, value);
  xmlAddChild(is, t);
  xmlAddChild(cell, is);
}

void write_date_cell(xmlNode* v, const DateTokens& tokens, const CalendarDate& base, std::u32string_view shown) {
  if (styled_standin(shown)) {
    as_text_cell(v, shown);
    return;
  }
  // The old cell text is read as an argument, before set_text removes the children that hold it.
  set_text(v, date_cell_value(tokens, base, text_of(v), shown));
}

bool write_number_cell(xmlNode* v, std::u32string_view shown) {
  if (styled_standin(shown)) {
    as_text_cell(v, shown);
    return true;
  }
  auto value = number_cell_value(shown);
  // Tested before any write, so the cell is untouched when the answer is false.
  if (!value) return false;
  set_text(v, *value);
  return true;
}

}  // namespace tw::office
