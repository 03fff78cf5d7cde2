// Holding a worksheet's plain rows as bytes behind placeholder elements.
#include "formats/office/held_rows.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "core/text.h"
#include "formats/office/readers.h"

namespace tw::office {
namespace {

// The placeholder's name: a part that holds it anywhere holds no rows.
constexpr std::string_view STAND_IN = "tw-held-row";
constexpr std::string_view STAND_IN_TAG = "<tw-held-row/>";

bool starts(std::string_view s, size_t at, std::string_view with) { return s.compare(at, with.size(), with) == 0; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool name_char(char c) { return letter(c) || (c >= '0' && c <= '9'); }

// Attributes written ` name="value"` up to the tag's end; false for any
// other form. Names are letters and digits with at most one prefix.
bool read_attrs(std::string_view b, size_t& i, std::vector<PlainAttr>& out) {
  while (i < b.size() && b[i] == ' ') {
    size_t start = ++i;
    for (int piece = 0; piece < 2; ++piece) {
      if (i >= b.size() || !letter(b[i])) return false;
      while (i < b.size() && name_char(b[i])) ++i;
      if (piece == 0 && i < b.size() && b[i] == ':') ++i;
      else break;
    }
    std::string_view name = b.substr(start, i - start);
    if (!starts(b, i, "=\"")) return false;
    i += 2;
    size_t value = i;
    for (; i < b.size() && b[i] != '"'; ++i)
      if (b[i] < 0x20 || b[i] > 0x7E || b[i] == '<' || b[i] == '>' || b[i] == '&') return false;
    if (i >= b.size()) return false;
    out.push_back({name, b.substr(value, i - value)});
    ++i;
  }
  return true;
}

// "<name" and the delimiter that ends a tag's name.
bool tag_start(std::string_view b, size_t i, std::string_view name) {
  return starts(b, i, name) && i + name.size() < b.size() &&
         (b[i + name.size()] == ' ' || b[i + name.size()] == '>' || b[i + name.size()] == '/');
}

bool number_text(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  });
}

std::string_view local_name(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Attributes the catch-all sweep never reads (a cell's reference, style and
// type, a row's span); any other value must be one it passes over (too short
// a word, a truth value), so that a held row gives the sweep nothing, as its
// tree would not.
bool sweep_blind(std::string_view name) { return name == "r" || name == "s" || name == "t" || name == "spans"; }
bool three_letters(std::string_view v) {
  for (size_t i = 0; i + 2 < v.size(); ++i)
    if (letter(v[i]) && letter(v[i + 1]) && letter(v[i + 2])) return true;
  return false;
}

// Attributes the parser would read as these bytes: no namespace declaration,
// a prefix only when declared once at the root, no local name twice.
bool plain_attrs(const std::vector<PlainAttr>& attrs, const std::set<std::string_view>& prefixes) {
  for (size_t i = 0; i < attrs.size(); ++i) {
    const PlainAttr& a = attrs[i];
    std::string_view n = a.name;
    if (n.size() >= 3 && (n[0] | 0x20) == 'x' && (n[1] | 0x20) == 'm' && (n[2] | 0x20) == 'l') return false;
    if (size_t colon = n.find(':'); colon != std::string_view::npos && !prefixes.count(n.substr(0, colon)))
      return false;
    for (size_t j = 0; j < i; ++j)
      if (local_name(attrs[j].name) == local_name(n)) return false;
    if (!sweep_blind(n) && three_letters(a.value) && !machine_id(from_utf8(a.value))) return false;
  }
  return true;
}

// A row whose cells no reader turns into text of the sheet itself: shared
// strings, numbers, truth values and errors.
bool holdable(const PlainRow& row, const std::set<std::string_view>& prefixes) {
  if (!plain_attrs(row.attrs, prefixes)) return false;
  for (const PlainCell& c : row.cells) {
    if (!plain_attrs(c.attrs, prefixes)) return false;
    auto t = attr_of(c.attrs, "t");
    if (t && *t != "s" && *t != "n" && *t != "b" && *t != "e") return false;
  }
  return true;
}

// The prefixes the root element declares that no other element declares
// again, so that they mean the same in every row.
std::set<std::string_view> root_prefixes(std::string_view b, size_t from) {
  std::set<std::string_view> out;
  size_t open = b.find('<', from);
  if (open == std::string_view::npos) return out;
  size_t end = open;
  for (char quote = 0; end < b.size(); ++end) {
    if (quote) {
      if (b[end] == quote) quote = 0;
    } else if (b[end] == '"' || b[end] == '\'') {
      quote = b[end];
    } else if (b[end] == '>') {
      break;
    }
  }
  std::string_view tag = b.substr(open, end - open);
  for (size_t at = tag.find("xmlns:"); at != std::string_view::npos; at = tag.find("xmlns:", at + 1)) {
    size_t s = at + 6, e = s;
    while (e < tag.size() && name_char(tag[e])) ++e;
    std::string_view prefix = tag.substr(s, e - s);
    if (prefix.empty()) continue;
    // Declared again anywhere (or written with other characters after the
    // name): the prefix is not held.
    std::string decl = "xmlns:" + std::string(prefix);
    size_t seen = 0;
    for (size_t k = b.find(decl); k != std::string_view::npos; k = b.find(decl, k + 1))
      if (k + decl.size() >= b.size() || !name_char(b[k + decl.size()])) ++seen;
    if (seen == 1) out.insert(prefix);
  }
  return out;
}

bool stand_in(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE && n->name && STAND_IN == reinterpret_cast<const char*>(n->name);
}

}  // namespace

std::optional<std::string_view> attr_of(const std::vector<PlainAttr>& attrs, std::string_view name) {
  for (const PlainAttr& a : attrs)
    if (a.name == name) return a.value;
  return std::nullopt;
}

std::optional<PlainRow> plain_row(std::string_view b) {
  if (!tag_start(b, 0, "<row")) return std::nullopt;
  PlainRow row;
  size_t i = 4;
  if (!read_attrs(b, i, row.attrs)) return std::nullopt;
  if (starts(b, i, "/>")) {
    row.length = i + 2;
    return row;
  }
  if (!starts(b, i, ">")) return std::nullopt;
  ++i;
  while (!starts(b, i, "</row>")) {
    if (!tag_start(b, i, "<c")) return std::nullopt;
    PlainCell cell;
    i += 2;
    if (!read_attrs(b, i, cell.attrs)) return std::nullopt;
    if (starts(b, i, "/>")) {
      i += 2;
    } else {
      if (!starts(b, i, "><v>")) return std::nullopt;
      i += 4;
      size_t end = b.find('<', i);
      if (end == std::string_view::npos || !number_text(b.substr(i, end - i)) || !starts(b, end, "</v></c>"))
        return std::nullopt;
      cell.value = b.substr(i, end - i);
      i = end + 8;
    }
    row.cells.push_back(std::move(cell));
  }
  // An empty row written with an end tag is written back as "<row/>".
  if (row.cells.empty()) return std::nullopt;
  row.length = i + 6;
  return row;
}

std::optional<size_t> HeldRows::row_at(const xmlNode* node) const {
  auto it = at_.find(node);
  if (it == at_.end()) return std::nullopt;
  return it->second;
}

std::string_view HeldRows::read_bytes(size_t row) const {
  const Row& r = rows_.at(row);
  return bytes_.substr(r.offset, r.length);
}

std::string HeldRows::row_bytes(size_t row) const {
  const Row& r = rows_.at(row);
  std::string_view bytes = read_bytes(row);
  if (r.values.empty()) return std::string(bytes);
  std::optional<PlainRow> plain = plain_row(bytes);
  if (!plain) throw std::runtime_error("a held sheet row does not read");
  std::string out;
  size_t from = 0;
  for (const auto& [cell, text] : r.values) {
    const std::optional<std::string_view>& old = plain->cells.at(cell).value;
    if (!old) throw std::runtime_error("a held sheet cell has no value");
    size_t at = static_cast<size_t>(old->data() - bytes.data());
    out.append(bytes.substr(from, at - from));
    out.append(text);
    from = at + old->size();
  }
  out.append(bytes.substr(from));
  return out;
}

xmlNode* HeldRows::expand(size_t row) {
  Row& r = rows_.at(row);
  if (r.element) return r.element;
  xmlNode* node = r.stand_in;
  if (!node || !node->parent) throw std::runtime_error("a sheet row is not held");
  std::string bytes = row_bytes(row);
  xmlNode* list = nullptr;
  // Parsed in its place, so that the sheet's namespaces hold for it.
  xmlParserErrors err =
      xmlParseInNodeContext(node->parent, bytes.data(), static_cast<int>(bytes.size()), XML_OPTIONS, &list);
  if (err != XML_ERR_OK || !list || list->next || list->type != XML_ELEMENT_NODE) {
    if (list) xmlFreeNodeList(list);
    throw std::runtime_error("a sheet row could not be read again");
  }
  xmlReplaceNode(node, list);
  at_.erase(node);
  xmlFreeNode(node);
  r.stand_in = nullptr;
  r.values.clear();
  return r.element = list;
}

xmlNode* HeldRows::value_element(size_t row, size_t cell) {
  size_t k = 0;
  for (xmlNode* c = expand(row)->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || local(c) != "c" || k++ != cell) continue;
    for (xmlNode* v = c->children; v; v = v->next)
      if (v->type == XML_ELEMENT_NODE && local(v) == "v") return v;
    break;
  }
  throw std::runtime_error("a held sheet cell has no value");
}

bool HeldRows::set_value(size_t row, size_t cell, std::string_view text) {
  Row& r = rows_.at(row);
  if (!r.stand_in || !number_text(text)) return false;
  auto it = std::lower_bound(r.values.begin(), r.values.end(), cell,
                             [](const std::pair<size_t, std::string>& v, size_t c) { return v.first < c; });
  if (it != r.values.end() && it->first == cell) it->second = text;
  else r.values.insert(it, {cell, std::string(text)});
  return true;
}

std::string HeldRows::serialize(xmlDoc* doc) const {
  std::string tree = serialize_xml(doc, bytes_);
  if (at_.empty()) return tree;
  // The placeholders still in the tree, in document order, are the rows
  // still held, in theirs.
  std::vector<size_t> order;
  order.reserve(at_.size());
  for (const xmlNode* sheet = xmlDocGetRootElement(doc)->children; sheet; sheet = sheet->next)
    for (const xmlNode* n = sheet->children; n; n = n->next)
      if (auto it = at_.find(n); it != at_.end()) order.push_back(it->second);
  if (order.size() != at_.size() || !std::is_sorted(order.begin(), order.end()))
    throw std::runtime_error("a held sheet row left its place");
  std::string out;
  out.reserve(bytes_.size() + tree.size() / 8);
  size_t from = 0;
  for (size_t row : order) {
    size_t at = tree.find(STAND_IN_TAG, from);
    if (at == std::string::npos) throw std::runtime_error("a held sheet row left its place");
    out.append(tree, from, at - from);
    out.append(row_bytes(row));
    from = at + STAND_IN_TAG.size();
  }
  if (tree.find(STAND_IN_TAG, from) != std::string::npos) throw std::runtime_error("a held sheet row left its place");
  out.append(tree, from);
  return out;
}

SheetTree parse_sheet(std::string_view bytes) {
  SheetTree out;
  out.held.bytes_ = bytes;
  std::string_view head = xml_head(bytes);
  std::string encoding = declared_encoding(head);
  std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  std::string_view body = bytes.substr(head.size());
  // Comments, sections and instructions could hold what looks like a row.
  bool may_hold = encoding == "utf-8" && body.find("<!") == std::string_view::npos &&
                  body.find("<?") == std::string_view::npos && bytes.find(STAND_IN) == std::string_view::npos;
  std::vector<std::pair<size_t, size_t>> ranges;
  if (may_hold) {
    std::set<std::string_view> prefixes = root_prefixes(bytes, head.size());
    for (size_t at = bytes.find("<row", head.size()); at != std::string_view::npos; at = bytes.find("<row", at)) {
      std::optional<PlainRow> row = plain_row(bytes.substr(at));
      if (row && holdable(*row, prefixes)) {
        ranges.emplace_back(at, row->length);
        at += row->length;
      } else {
        at += 4;
      }
    }
  }
  if (ranges.empty()) {
    out.doc = parse_xml(bytes);
    return out;
  }
  Doc doc;
  {
    std::string held;
    held.reserve(bytes.size());
    size_t from = 0;
    for (const auto& [at, length] : ranges) {
      held.append(bytes.substr(from, at - from));
      held.append(STAND_IN_TAG);
      from = at + length;
    }
    held.append(bytes.substr(from));
    doc = parse_xml(held);
  }
  // Every placeholder must stand as a row of a sheet's data, in order;
  // otherwise the part is read as it is, whole.
  size_t k = 0;
  bool placed = doc != nullptr;
  for (xmlNode* sheet = doc ? xmlDocGetRootElement(doc.get())->children : nullptr; sheet && placed; sheet = sheet->next)
    for (xmlNode* n = sheet->children; n && placed; n = n->next) {
      if (!stand_in(n)) continue;
      placed = local(sheet) == "sheetData" && k < ranges.size();
      if (!placed) break;
      out.held.rows_.push_back({ranges[k].first, ranges[k].second, n, {}});
      out.held.at_.emplace(n, k++);
    }
  if (placed && k == ranges.size()) {
    out.doc = std::move(doc);
    return out;
  }
  out.held.rows_.clear();
  out.held.at_.clear();
  out.doc = parse_xml(bytes);
  return out;
}

}  // namespace tw::office
