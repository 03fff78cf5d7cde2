// The OpenDocument vocabulary over libxml2 trees: element and attribute names
// written with this program's fixed prefixes whatever prefixes a file
// declares ("text:p"), and reading and writing attribute values and text as
// code points.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::odf {

// The fixed prefix of a namespace ("text", "dc"), or empty for one outside
// the vocabulary.
std::string_view prefix_of(const xmlNs* ns);
// "prefix:local" of an element or attribute; the bare local name outside the
// vocabulary.
std::string qname(const xmlNode* node);
std::string qname(const xmlAttr* attr);
bool is(const xmlNode* node, std::string_view q);
bool is_element(const xmlNode* node);
bool is_text(const xmlNode* node);

std::u32string attr_value(const xmlAttr* a);
// The value of an attribute named `q`, or none.
std::optional<std::u32string> attr_of(const xmlNode* el, std::string_view q);
xmlAttr* find_attr(xmlNode* el, std::string_view q);
void set_value(xmlAttr* a, std::u32string_view value);
std::u32string text_of(const xmlNode* text_node);
void set_text(xmlNode* text_node, std::u32string_view value);
// The text children of an element joined.
std::u32string own_text_nodes(const xmlNode* el);

// Calls `fn` on every element of the tree below `root` (and `root`), in
// document order; `fn` returns false to pass over an element's subtree.
template <class Fn>
void walk(xmlNode* root, Fn&& fn) {
  for (xmlNode* n = root; n;) {
    bool down = is_element(n) && fn(n);
    if (down && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != root && !n->next) n = n->parent;
    if (!n || n == root) break;
    n = n->next;
  }
}

}  // namespace tw::odf
