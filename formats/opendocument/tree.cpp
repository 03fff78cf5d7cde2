// OpenDocument names and values over libxml2 trees.
#include "formats/opendocument/tree.h"

#include <cstring>

#include "core/text.h"

namespace tw::odf {
namespace {

// Gives each element and attribute a name made from its namespace URI, so the prefixes a file
// declares play no part. The lookup in prefix_of feeds qname and is, and find_attr and attr_of
// match through qname. The value and text functions convert between libxml2's UTF-8 and UTF-32
// strings, and the setters change the tree in place.
struct NsName {
  const char* href;
  const char* prefix;
};

// URIs are compared byte for byte. Adding one turns its names from bare into prefixed, so callers
// that match the bare name stop matching.
constexpr NsName NAMESPACES[] = {
    {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", "office"},
    {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", "text"},
    {"urn:oasis:names:tc:opendocument:xmlns:table:1.0", "table"},
    {"urn:oasis:names:tc:opendocument:xmlns:meta:1.0", "meta"},
    {"urn:oasis:names:tc:opendocument:xmlns:style:1.0", "style"},
    {"urn:oasis:names:tc:opendocument:xmlns:config:1.0", "config"},
    {"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0", "presentation"},
    {"urn:oasis:names:tc:opendocument:xmlns:form:1.0", "form"},
    {"urn:oasis:names:tc:opendocument:xmlns:chart:1.0", "chart"},
    {"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", "draw"},
    {"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", "svg"},
    {"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", "number"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://www.w3.org/1999/xlink", "xlink"},
    {"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0", "calcext"},
    {"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0", "loext"},
    // The form fields of a converted Word document, with their values.
    {"urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0", "field"},
};

// With the text namespace bound to "t", "t:p" gives "text:p"; a "p" from a namespace not in the
// table gives just "p".
std::string joined(const xmlNs* ns, const xmlChar* name) {
  std::string_view p = prefix_of(ns);
  std::string out;
  if (!p.empty()) {
    out.reserve(p.size() + 1 + std::strlen(reinterpret_cast<const char*>(name)));
    out.append(p);
    out += ':';
  }
  out += reinterpret_cast<const char*>(name);
  return out;
}

}  // namespace

std::string_view prefix_of(const xmlNs* ns) {
  if (!ns || !ns->href) return {};
  const char* h = reinterpret_cast<const char*>(ns->href);
  for (const auto& n : NAMESPACES)
    if (!std::strcmp(h, n.href)) return n.prefix;
  return {};
}

std::string qname(const xmlNode* node) { return joined(node->ns, node->name); }
std::string qname(const xmlAttr* attr) { return joined(attr->ns, attr->name); }

bool is_element(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }
bool is_text(const xmlNode* node) {
  return node && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

bool is(const xmlNode* node, std::string_view q) {
  if (!is_element(node)) return false;
  // `q` must have its colon: without one the whole of `q` is compared both as local name and as
  // prefix.
  size_t colon = q.find(':');
  if (std::string_view(reinterpret_cast<const char*>(node->name)) != q.substr(colon + 1)) return false;
  return prefix_of(node->ns) == q.substr(0, colon);
}

std::u32string attr_value(const xmlAttr* a) {
  // The final 1 has entity references replaced by their text. The result is allocated by libxml2,
  // so it is released here; null reads as an empty value.
  xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
  std::u32string out = v ? from_utf8(reinterpret_cast<const char*>(v)) : U"";
  xmlFree(v);
  return out;
}

xmlAttr* find_attr(xmlNode* el, std::string_view q) {
  for (xmlAttr* a = el->properties; a; a = a->next)
    if (qname(a) == q) return a;
  return nullptr;
}

std::optional<std::u32string> attr_of(const xmlNode* el, std::string_view q) {
  // The cast only lets the shared lookup be used; nothing is modified. An attribute present but
  // empty gives an empty string, not nullopt.
  xmlAttr* a = find_attr(const_cast<xmlNode*>(el), q);
  if (!a) return std::nullopt;
  return attr_value(a);
}

void set_value(xmlAttr* a, std::u32string_view value) {
  std::string v = to_utf8(value);
  // Namespace and name match the existing attribute, so its value is replaced rather than a second
  // attribute added. The value is plain text: escaping happens when the tree is saved.
  xmlSetNsProp(a->parent, a->ns, a->name, reinterpret_cast<const xmlChar*>(v.c_str()));
}

std::u32string text_of(const xmlNode* t) {
  return t->content ? from_utf8(reinterpret_cast<const char*>(t->content)) : U"";
}

void set_text(xmlNode* t, std::u32string_view value) {
  std::string v = to_utf8(value);
  // `t` must be a text node: on an element libxml2 would parse entity references in the bytes,
  // while here "&" stays a plain character.
  xmlNodeSetContentLen(t, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
}

// Looks at direct children only: "ab<span>cd</span>ef" gives "abef".
std::u32string own_text_nodes(const xmlNode* el) {
  std::u32string out;
  for (const xmlNode* c = el->children; c; c = c->next)
    if (is_text(c)) out += text_of(c);
  return out;
}

}  // namespace tw::odf
