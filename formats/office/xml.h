// One XML part of an Office package as an element tree: parsed strictly with
// libxml2 (no network, no entity expansion, no DTD loading, no recovery) and
// written back behind the part's own head (byte-order mark and declaration
// kept byte for byte). A part whose internal DTD declares entities is refused.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tw::office {

// A part that declares XML entities: refused before parsing (an entity bomb).
class EntityDeclared : public Error {
 public:
  EntityDeclared() : Error("file holds XML entity declarations (a possible entity bomb); could not be read") {}
};

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The parsed tree, or none when the bytes are not well-formed XML. Raises
// EntityDeclared for an internal DTD with entity declarations, and an Error
// with NESTING_REASON for elements nested deeper than any real part.
Doc parse_xml(std::string_view bytes);
// True when the part's prolog holds a DOCTYPE that declares entities.
bool declares_entities(std::string_view bytes);
// The bytes of a changed part: `orig`'s head, then the tree in the declared encoding.
std::string serialize_xml(xmlDoc* doc, std::string_view orig);
// A part's head: byte-order mark, declaration and the white space around it.
std::string_view xml_head(std::string_view bytes);
// The encoding its head declares; UTF-8 when it declares none.
std::string declared_encoding(std::string_view head);
// The options every part is parsed with.
inline constexpr int XML_OPTIONS = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Namespace families: the transitional and strict forms of each.
enum class Family { W, A, S, C, P, None };
Family family(const xmlNode* node);
Family family_of_ns(const xmlChar* href);
std::string_view local(const xmlNode* node);
bool is(const xmlNode* node, Family f, std::string_view name);

// An attribute's value, or none when absent.
std::optional<std::string> attr(const xmlNode* el, const xmlAttr* a);
const xmlAttr* find_attr(const xmlNode* el, std::string_view local_name, Family f = Family::None, bool any_ns = false);
std::string element_text(const xmlNode* el);
void set_element_text(xmlNode* el, std::string_view value);
void set_attr(xmlNode* el, const xmlAttr* a, std::string_view value);

inline const char* W15_NS = "http://schemas.microsoft.com/office/word/2012/wordml";

}  // namespace tw::office
