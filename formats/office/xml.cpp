// Strict parsing and head-keeping serialising of package parts.
#include "formats/office/xml.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>

#include "formats/nesting.h"

namespace tw::office {
namespace {

// Elements nested deeper than any real part: the readers walk trees
// recursively, and a few kilobytes of packed XML can nest a million deep.
constexpr size_t MAX_XML_DEPTH = 1000;

// True when the tree nests deeper than `limit`, measured without recursion.
bool deeper_than(xmlNode* root, size_t limit) {
  // The root counts as depth 0 and each step down adds one, text nodes included. With a limit of
  // 1000 the walk gives up at the first node 1001 levels below the root, so a huge tree is not
  // read to its end.
  size_t depth = 0;
  for (xmlNode* n = root; n;) {
    if (n->children) {
      n = n->children;
      if (++depth > limit) return true;
      continue;
    }
    // Climbs until a node has a sibling still to visit. The test against the root comes first, so
    // comments or instructions that follow the root in the document are never walked.
    while (n != root && !n->next) {
      n = n->parent;
      --depth;
    }
    if (n == root) break;
    n = n->next;
  }
  return false;
}

// `at` may equal the size, where the comparison just fails; beyond the size string_view::compare
// throws, so callers keep `at` inside the text or at its end.
bool starts(std::string_view s, size_t at, std::string_view with) { return s.compare(at, with.size(), with) == 0; }

// The part's head: byte-order mark, white space, declaration and the white space after it.
size_t head_length(std::string_view b) {
  size_t i = 0;
  if (starts(b, 0, "\xEF\xBB\xBF")) i = 3;
  size_t j = i;
  while (j < b.size() && (b[j] == ' ' || b[j] == '\t' || b[j] == '\r' || b[j] == '\n')) ++j;
  // Without a declaration the head is the byte-order mark alone, and the white space skipped by
  // `j` is not part of it.
  if (!starts(b, j, "<?xml")) return i;
  size_t end = b.find("?>", j);
  if (end == std::string_view::npos) return i;
  // For `<?xml version="1.0"?>` and a newline the declaration ends at 21 and the head at 22, just
  // before the first tag.
  end += 2;
  while (end < b.size() && (b[end] == ' ' || b[end] == '\t' || b[end] == '\r' || b[end] == '\n')) ++end;
  return end;
}

}  // namespace

std::string declared_encoding(std::string_view head) {
  // Each step that does not fit the pattern name, equals sign, quoted value falls back to UTF-8.
  // The value itself comes back as written, its case unchanged.
  size_t at = head.find("encoding");
  if (at == std::string_view::npos) return "UTF-8";
  at += 8;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
  if (at >= head.size() || head[at] != '=') return "UTF-8";
  ++at;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
  if (at >= head.size() || (head[at] != '"' && head[at] != '\'')) return "UTF-8";
  char q = head[at++];
  // The value ends at the same kind of quote that opened it, so both quote styles are read.
  size_t end = head.find(q, at);
  if (end == std::string_view::npos) return "UTF-8";
  return std::string(head.substr(at, end - at));
}

namespace {

// Each row holds the transitional form, then the strict one. The rows stand in the order of the
// table F in family_of_ns, so a row added or moved here has to be matched there.
constexpr const char* NS[][2] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "http://purl.oclc.org/ooxml/wordprocessingml/main"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", "http://purl.oclc.org/ooxml/drawingml/chart"},
    {"http://schemas.openxmlformats.org/presentationml/2006/main", "http://purl.oclc.org/ooxml/presentationml/main"},
};

}  // namespace

bool declares_entities(std::string_view b) {
  // Only the prolog can hold a DOCTYPE: stop at the first element.
  size_t i = 0;
  // Instructions and comments are stepped over whole, so an entity declaration quoted inside a
  // comment does not count.
  while ((i = b.find('<', i)) != std::string_view::npos) {
    if (starts(b, i, "<?")) {
      size_t e = b.find("?>", i);
      if (e == std::string_view::npos) return false;
      i = e + 2;
    } else if (starts(b, i, "<!--")) {
      size_t e = b.find("-->", i);
      if (e == std::string_view::npos) return false;
      i = e + 3;
    } else if (starts(b, i, "<!DOCTYPE")) {
      size_t open = b.find('[', i), close = b.find('>', i);
      // A closing bracket before any "[" means the DOCTYPE has no internal subset, and the "["
      // found belongs to later content.
      if (open == std::string_view::npos || (close != std::string_view::npos && close < open)) return false;
      size_t end = b.find("]", open);
      std::string_view subset = b.substr(open, end == std::string_view::npos ? std::string_view::npos : end - open);
      return subset.find("<!ENTITY") != std::string_view::npos;
    } else {
      return false;
    }
  }
  return false;
}

Doc parse_xml(std::string_view bytes) {
  // The parser's globals are set up once, before any thread parses.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (declares_entities(bytes)) throw EntityDeclared();
  Doc doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_OPTIONS));
  // Parsing is done without recovery, so a malformed part gives no tree and the caller gets none
  // instead of an exception.
  if (!doc || !xmlDocGetRootElement(doc.get())) return nullptr;
  // The scan above compares single bytes, which a part in UTF-16 does not match. The parsed tree
  // shows declared entities whatever the encoding.
  if (doc->intSubset && doc->intSubset->entities) throw EntityDeclared();
  // XML_PARSE_HUGE relaxes the library's own limits, so the depth is checked here before a
  // recursive reader gets the tree.
  if (deeper_than(xmlDocGetRootElement(doc.get()), MAX_XML_DEPTH)) throw Error(NESTING_REASON);
  return doc;
}

std::string_view xml_head(std::string_view bytes) { return bytes.substr(0, head_length(bytes)); }

std::string serialize_xml(xmlDoc* doc, std::string_view orig) {
  size_t head = head_length(orig);
  std::string out(orig.substr(0, head));
  std::string encoding = declared_encoding(out);
  if (!xmlFindCharEncodingHandler(encoding.c_str())) encoding = "UTF-8";
  xmlBuffer* buf = xmlBufferCreate();
  // The declaration is left out because the original head, already in `out`, carries it.
  xmlSaveCtxt* save = xmlSaveToBuffer(buf, encoding.c_str(), XML_SAVE_NO_DECL);
  if (!save) {
    xmlBufferFree(buf);
    throw std::runtime_error("could not write an XML part");
  }
  // Top-level nodes one by one: the document itself would add its own declaration.
  for (xmlNode* n = doc->children; n; n = n->next) xmlSaveTree(save, n);
  // Closing the save context flushes it into the buffer, so this has to come before the buffer is
  // read.
  xmlSaveClose(save);
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

Family family_of_ns(const xmlChar* href) {
  if (!href) return Family::None;
  const char* h = reinterpret_cast<const char*>(href);
  // Same order as the rows of NS: the index found there picks the family here.
  static constexpr Family F[] = {Family::W, Family::A, Family::S, Family::C, Family::P};
  for (size_t i = 0; i < 5; ++i)
    if (!std::strcmp(h, NS[i][0]) || !std::strcmp(h, NS[i][1])) return F[i];
  return Family::None;
}

Family family(const xmlNode* node) { return node && node->ns ? family_of_ns(node->ns->href) : Family::None; }

// Anything but an element gives an empty view. The view points into the tree and must not outlive
// the node.
std::string_view local(const xmlNode* node) {
  if (!node || node->type != XML_ELEMENT_NODE || !node->name) return {};
  return reinterpret_cast<const char*>(node->name);
}

bool is(const xmlNode* node, Family f, std::string_view name) {
  return node && node->type == XML_ELEMENT_NODE && family(node) == f && local(node) == name;
}

// An absent attribute gives none and one present but empty gives "", so callers can tell the two
// apart.
std::optional<std::string> attr(const xmlNode* el, const xmlAttr* a) {
  if (!a) return std::nullopt;
  xmlChar* v = xmlNodeListGetString(el->doc, a->children, 1);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// By default only an attribute without a namespace matches, so "id" does not find "r:id". With
// `any_ns` the first attribute of that local name wins and `f` is ignored.
const xmlAttr* find_attr(const xmlNode* el, std::string_view local_name, Family f, bool any_ns) {
  for (const xmlAttr* a = el->properties; a; a = a->next) {
    if (local_name != reinterpret_cast<const char*>(a->name)) continue;
    if (any_ns) return a;
    if (f == Family::None ? a->ns == nullptr : (a->ns && family_of_ns(a->ns->href) == f)) return a;
  }
  return nullptr;
}

// Joins the element's direct text and CDATA children; text inside child elements is left out.
std::string element_text(const xmlNode* el) {
  std::string out;
  for (const xmlNode* c = el->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
  return out;
}

// Child elements stay, and the new text is added after the last of them. An empty value leaves the
// element without a text node.
void set_element_text(xmlNode* el, std::string_view value) {
  bool cdata = false;
  for (xmlNode* c = el->children; c;) {
    // The next sibling is read first because the node may be freed below.
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      cdata = cdata || c->type == XML_CDATA_SECTION_NODE;
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    c = next;
  }
  if (value.empty()) return;
  std::string v(value);
  // Text that was CDATA stays CDATA, unless the new value holds the mark that would end the
  // section early; then it becomes ordinary escaped text.
  xmlNode* t = cdata && v.find("]]>") == std::string::npos
                   ? xmlNewCDataBlock(el->doc, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()))
                   : xmlNewDocTextLen(el->doc, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
  xmlAddChild(el, t);
}

void set_attr(xmlNode* el, const xmlAttr* a, std::string_view value) {
  std::string v(value);
  // The copy above gives libxml2 a string with a closing zero, which a string_view does not
  // promise. Setting with the attribute's own namespace replaces it instead of adding a second one
  // without a prefix.
  if (a->ns) xmlSetNsProp(el, a->ns, a->name, reinterpret_cast<const xmlChar*>(v.c_str()));
  else xmlSetProp(el, a->name, reinterpret_cast<const xmlChar*>(v.c_str()));
}

}  // namespace tw::office
