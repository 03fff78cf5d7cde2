// HTML and XML pieces, character references, attribute and link escapes,
// embedded data: content and element names.
#include "formats/text/markup.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/contract/refusals.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/plain.h"
#include "formats/text/sniff.h"
#include "formats/text/tables.h"

namespace tw {
namespace {

thread_local const MailEngine* markup_ctx = nullptr;

const std::set<std::u32string> HTML_INLINE = {
    U"a",  U"abbr", U"b",   U"bdi",  U"bdo",    U"big",  U"cite",   U"code", U"data", U"del",  U"dfn",
    U"em", U"font", U"i",   U"ins",  U"kbd",    U"label", U"mark",  U"nobr", U"q",    U"s",    U"samp",
    U"small", U"span", U"strike", U"strong", U"sub", U"sup", U"time", U"tt", U"u", U"var", U"wbr"};
const std::set<std::u32string> HTML_SKIP_ATTRS = {
    U"align", U"async", U"bgcolor", U"border", U"cellpadding", U"cellspacing", U"charset", U"checked", U"class",
    U"color", U"colspan", U"coords", U"crossorigin", U"decoding", U"defer", U"dir", U"disabled", U"enctype", U"face",
    U"for", U"frameborder", U"headers", U"height", U"hidden", U"http-equiv", U"id", U"integrity", U"lang",
    U"loading", U"media", U"method", U"nonce", U"referrerpolicy", U"rel", U"role", U"rowspan", U"scope", U"selected",
    U"shape", U"size", U"sizes", U"span", U"start", U"style", U"tabindex", U"target", U"type", U"valign", U"width",
    U"xml:lang"};
const std::set<std::u32string> URL_ATTRS = {U"action", U"background", U"cite",  U"data",     U"dynsrc", U"formaction",
                                            U"href",   U"longdesc",   U"lowsrc", U"poster", U"src",    U"srcset"};
const std::set<std::u32string> META_TECH = {U"color-scheme", U"format-detection", U"generator", U"googlebot",
                                            U"msapplication-tilecolor", U"originator", U"progid", U"referrer",
                                            U"robots", U"theme-color", U"viewport"};
const std::set<std::u32string> SCHEMA_WORDS = {
    U"a", U"account", U"address", U"alt", U"amount", U"an", U"and", U"at", U"birth", U"by", U"city", U"client",
    U"code", U"company", U"contact", U"country", U"created", U"customer", U"data", U"date", U"department", U"dept",
    U"description", U"details", U"display", U"doc", U"email", U"employee", U"end", U"entry", U"family", U"fax",
    U"field", U"file", U"first", U"from", U"full", U"get", U"given", U"group", U"has", U"home", U"id", U"image",
    U"in", U"info", U"is", U"item", U"key", U"last", U"line", U"link", U"list", U"mail", U"main", U"manager",
    U"middle", U"mobile", U"modified", U"name", U"names", U"nick", U"no", U"note", U"notes", U"num", U"number",
    U"of", U"office", U"on", U"or", U"org", U"organization", U"owner", U"page", U"path", U"person", U"phone",
    U"postal", U"primary", U"record", U"ref", U"role", U"row", U"secondary", U"set", U"ssn", U"start", U"state",
    U"status", U"street", U"sur", U"surname", U"tax", U"text", U"the", U"time", U"title", U"to", U"total", U"type",
    U"updated", U"uri", U"url", U"user", U"value", U"vendor", U"work", U"zip"};

constexpr const char* BLANKED_NOTE = "an embedded picture/document could not be read and was blanked out";
constexpr std::u32string_view BLANK_GIF = U"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

bool hex_digit(char32_t c) { return ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool ws(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f'; }
bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}
std::u32string lower_ascii(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out)
    if (c >= U'A' && c <= U'Z') c += 32;
  return out;
}
bool starts_ci(std::u32string_view s, size_t at, std::u32string_view word) {
  if (at + word.size() > s.size()) return false;
  return lower_ascii(s.substr(at, word.size())) == word;
}
size_t find_ci(std::u32string_view s, std::u32string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= s.size(); ++i)
    if (starts_ci(s, i, word)) return i;
  return std::u32string_view::npos;
}
std::u32string local_name(std::u32string_view name) {
  size_t colon = name.rfind(U':');
  return std::u32string(colon == std::u32string_view::npos ? name : name.substr(colon + 1));
}

std::u32string esc_comment(std::u32string_view s) {
  std::u32string out(s);
  for (size_t p; (p = out.find(U"-->")) != std::u32string::npos;) out.replace(p, 3, U"- ->");
  for (size_t p; (p = out.find(U"*/")) != std::u32string::npos;) out.replace(p, 2, U"* /");
  return out;
}

constexpr size_t NO_FIELD = static_cast<size_t>(-1);

// An HTML table cell: its column (colspans counted) and the one text field it
// holds; a cell with more than one block of text, or a table inside it, is
// not read by its column.
struct TableCell {
  size_t field = NO_FIELD;
  size_t col = 0;
  bool head = false, open = true, mixed = false;
};
struct HtmlTable {
  std::vector<std::vector<TableCell>> rows;
  size_t next_col = 0;
  bool spans_rows = false;  // a cell spanning rows shifts the columns below it
};

// An XML value read as a column of a record list: a child element's text or
// an attribute of the record element. Records with the same element name
// under the same parent make one list.
struct XmlValue {
  size_t field = 0, record = 0, list = 0;
  std::u32string record_name, head;
};

// One item of the output, in order.
struct Item {
  enum Kind { LITERAL, FIELD, TAG, DATA, JSON } kind;
  std::u32string text;  // literal text; a data: URI's value; a JSON body
  size_t index = 0;     // field or tag
  char32_t quote = 0;   // a data: URI's quote
};

struct Doc {
  bool xml = false;
  std::vector<Field> fields;
  std::vector<size_t> url_fields;
  std::vector<Item> items;
  std::vector<std::vector<Item>> tags;
  // Inline tags of each text-block field, in unit order.
  std::map<size_t, std::vector<size_t>> block_tags;
  // XML: tag index -> element name.
  std::vector<std::pair<size_t, std::u32string>> elems;
  std::vector<std::u32string> stack;
  std::vector<U> block;
  std::vector<size_t> block_tag_list;
  FileStats* stats = nullptr;
  // HTML tables, the innermost open one last.
  std::vector<HtmlTable> tables;
  std::vector<size_t> open_tables;
  // XML: an id for each open element beside `stack`; the record-list values;
  // the (field, attribute name) pairs of the tag being read.
  std::vector<size_t> stack_ids;
  size_t next_id = 1;
  std::vector<XmlValue> xml_values;
  std::vector<std::pair<size_t, std::u32string>> tag_attrs;
};

TableCell* open_cell(Doc& d) {
  if (d.open_tables.empty()) return nullptr;
  HtmlTable& t = d.tables[d.open_tables.back()];
  if (t.rows.empty() || t.rows.back().empty() || !t.rows.back().back().open) return nullptr;
  return &t.rows.back().back();
}

size_t add_field(Doc& d, Field f) {
  d.fields.push_back(std::move(f));
  return d.fields.size() - 1;
}

void close_block(Doc& d) {
  if (d.block.empty()) return;
  bool content = std::any_of(d.block.begin(), d.block.end(), [](const U& u) { return has_alnum(u.dec); });
  if (!content) {
    size_t t = 0;
    for (const U& u : d.block) {
      if (u.kind == FIXED && u.dec.empty() && t < d.block_tag_list.size()) {
        d.items.push_back({Item::TAG, U"", d.block_tag_list[t++]});
        continue;
      }
      d.items.push_back({Item::LITERAL, u.raw_text()});
    }
  } else {
    auto [units, links] = detail::_linkify(std::move(d.block), detail::_esc_text);
    Field f(std::move(units), std::nullopt, detail::_esc_text);
    if (!links.empty()) f.links = std::move(links);
    size_t fi = add_field(d, std::move(f));
    d.block_tags[fi] = d.block_tag_list;
    d.items.push_back({Item::FIELD, U"", fi});
    if (TableCell* c = open_cell(d)) {
      if (c->field == NO_FIELD)
        c->field = fi;
      else
        c->mixed = true;
    }
  }
  d.block.clear();
  d.block_tag_list.clear();
}

void add_text(Doc& d, std::u32string_view text) {
  if (text.empty()) return;
  if (!d.xml) {
    for (U& u : detail::_entity_units(text, false)) d.block.push_back(std::move(u));
    return;
  }
  if (!has_alnum(text)) {
    d.items.push_back({Item::LITERAL, std::u32string(text)});
    return;
  }
  auto [units, links] = detail::_linkify(detail::_entity_units(text, true), detail::_esc_text);
  std::optional<std::u32string> label;
  if (!d.stack.empty()) label = d.stack.back();
  Field f(std::move(units), label, detail::_esc_text);
  if (!links.empty()) f.links = std::move(links);
  size_t fi = add_field(d, std::move(f));
  d.items.push_back({Item::FIELD, U"", fi});
  size_t n = d.stack.size();
  if (n >= 2) d.xml_values.push_back({fi, d.stack_ids[n - 2], n >= 3 ? d.stack_ids[n - 3] : 0, d.stack[n - 2], d.stack[n - 1]});
}

// A value of one PLAIN unit.
Field plain_field(std::u32string_view s, std::optional<std::u32string> label, Escape esc = {}) {
  return Field({U::text(std::u32string(s))}, std::move(label), std::move(esc));
}

struct Attr {
  std::u32string name;
  size_t value_start = 0, value_end = 0;  // inside the tag text, quotes excluded
  char32_t quote = 0;
  bool has_value = false;
};

struct TagScan {
  size_t end = 0;  // after ">"
  bool closing = false, self_closing = false;
  std::u32string name;
  std::vector<Attr> attrs;
};

std::optional<TagScan> scan_tag(std::u32string_view s, size_t at) {
  TagScan t;
  size_t i = at + 1;
  if (i < s.size() && s[i] == U'/') t.closing = true, ++i;
  if (i >= s.size() || !(ascii_letter(s[i]) || s[i] == U'_' || s[i] == U':')) return std::nullopt;
  size_t ns = i;
  while (i < s.size() && (ascii_letter(s[i]) || ascii_digit(s[i]) || s[i] == U'_' || s[i] == U'-' || s[i] == U':' || s[i] == U'.')) ++i;
  t.name = s.substr(ns, i - ns);
  while (true) {
    size_t b = i;
    while (i < s.size() && ws(s[i])) ++i;
    if (i >= s.size()) return std::nullopt;
    if (s[i] == U'>') {
      t.end = i + 1;
      return t;
    }
    if (s[i] == U'/' && i + 1 < s.size() && s[i + 1] == U'>') {
      t.self_closing = true;
      t.end = i + 2;
      return t;
    }
    if (i == b) return std::nullopt;  // attributes are separated by blanks
    Attr a;
    size_t an = i;
    while (i < s.size() && !ws(s[i]) && s[i] != U'=' && s[i] != U'/' && s[i] != U'>' && s[i] != U'"' && s[i] != U'\'' && s[i] != U'<') ++i;
    if (i == an) return std::nullopt;
    a.name = s.substr(an, i - an);
    size_t k = i;
    while (k < s.size() && ws(s[k])) ++k;
    if (k < s.size() && s[k] == U'=') {
      ++k;
      while (k < s.size() && ws(s[k])) ++k;
      if (k >= s.size()) return std::nullopt;
      a.has_value = true;
      if (s[k] == U'"' || s[k] == U'\'') {
        a.quote = s[k];
        size_t close = s.find(a.quote, k + 1);
        if (close == std::u32string_view::npos) return std::nullopt;
        a.value_start = k + 1;
        a.value_end = close;
        i = close + 1;
      } else {
        size_t vs = k;
        while (k < s.size() && !ws(s[k]) && s[k] != U'>' && s[k] != U'"' && s[k] != U'\'' && s[k] != U'`' && s[k] != U'=' && s[k] != U'<') ++k;
        if (k == vs) return std::nullopt;
        a.value_start = vs;
        a.value_end = k;
        i = k;
      }
    }
    t.attrs.push_back(std::move(a));
  }
}

size_t parse_tag(Doc& d, std::u32string_view s, size_t at, const TagScan& t) {
  std::vector<Item> parts;
  std::u32string lit;
  auto flush = [&] {
    if (!lit.empty()) parts.push_back({Item::LITERAL, std::move(lit)});
    lit.clear();
  };
  size_t name_end = at + 1 + (t.closing ? 1 : 0) + t.name.size();
  parts.push_back({Item::LITERAL, std::u32string(s.substr(at, name_end - at))});
  size_t pos = name_end;
  std::u32string lname = lower_ascii(t.name);
  bool tech_meta = false;
  if (!d.xml && lname == U"meta") {
    for (const Attr& a : t.attrs) {
      std::u32string an = lower_ascii(a.name);
      if (an == U"http-equiv" || an == U"charset") tech_meta = true;
      if (an == U"name" && META_TECH.count(lower_ascii(trim(s.substr(a.value_start, a.value_end - a.value_start)))))
        tech_meta = true;
    }
  }
  for (const Attr& a : t.attrs) {
    if (!a.has_value) continue;
    std::u32string_view value = s.substr(a.value_start, a.value_end - a.value_start);
    std::u32string an = d.xml ? a.name : lower_ascii(a.name);
    bool skip = false;
    if (d.xml) {
      skip = an.rfind(U"xmlns", 0) == 0 || an.rfind(U"xsi:", 0) == 0 || an == U"version" || an == U"encoding" ||
             an == U"standalone";
    } else {
      skip = HTML_SKIP_ATTRS.count(an) || (tech_meta && an == U"content");
    }
    if (skip || !has_alnum(value)) continue;
    lit += s.substr(pos, a.value_start - pos);
    pos = a.value_end;
    size_t lead = 0;
    while (lead < value.size() && ws(value[lead])) ++lead;
    if (starts_ci(value, lead, U"data:")) {
      flush();
      parts.push_back({Item::DATA, std::u32string(value), 0, a.quote});
      continue;
    }
    if (starts_ci(value, lead, U"cid:") || starts_ci(value, lead, U"mid:")) {
      lit += value;
      continue;
    }
    bool url = d.xml ? (local_name(an) == U"href" || local_name(an) == U"src") : URL_ATTRS.count(an) > 0;
    if (url) {
      for (std::u32string_view scheme : {U"tel:", U"sms:", U"callto:", U"fax:"}) {
        if (!starts_ci(value, lead, scheme)) continue;
        size_t rest = lead + scheme.size();
        if (value.substr(rest, 2) == U"//") rest += 2;
        if (rest >= value.size()) break;
        lit += value.substr(0, rest);
        flush();
        Field f(detail::_entity_units(value.substr(rest), d.xml), U"Phone", detail::_esc_attr(a.quote));
        parts.push_back({Item::FIELD, U"", add_field(d, std::move(f))});
        url = false;
        value = {};
        break;
      }
      if (value.empty()) continue;
    }
    flush();
    if (url) {
      std::vector<U> units = detail::_url_units(value, d.xml);
      Field f(std::move(units), std::nullopt, detail::_esc_url_attr(a.quote, value));
      f.links = std::vector<LinkRange>{{0, f.dec_size(), "link"}};
      size_t fi = add_field(d, std::move(f));
      d.url_fields.push_back(fi);
      parts.push_back({Item::FIELD, U"", fi});
    } else {
      Field f(detail::_entity_units(value, d.xml), std::nullopt, detail::_esc_attr(a.quote));
      size_t fi = add_field(d, std::move(f));
      parts.push_back({Item::FIELD, U"", fi});
      if (d.xml) d.tag_attrs.emplace_back(fi, local_name(an));
    }
  }
  lit += s.substr(pos, t.end - pos);
  flush();
  d.tags.push_back(std::move(parts));
  return d.tags.size() - 1;
}

void parse_doctype(Doc& d, std::u32string_view raw) {
  size_t pos = 0, i = 0;
  auto lit = [&](size_t upto) {
    if (upto > pos) d.items.push_back({Item::LITERAL, std::u32string(raw.substr(pos, upto - pos))});
    pos = upto;
  };
  while (i < raw.size()) {
    if (raw.substr(i, 4) == U"<!--") {
      size_t e = raw.find(U"-->", i + 4);
      size_t body_end = e == std::u32string_view::npos ? raw.size() : e;
      std::u32string_view body = raw.substr(i + 4, body_end - i - 4);
      if (has_alnum(body)) {
        lit(i + 4);
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, U"comment", esc_comment))});
        pos = body_end;
      }
      i = e == std::u32string_view::npos ? raw.size() : e + 3;
      continue;
    }
    if (raw.substr(i, 8) == U"<!ENTITY") {
      size_t k = i + 8;
      while (k < raw.size() && ws(raw[k])) ++k;
      if (k < raw.size() && raw[k] == U'%') {
        ++k;
        while (k < raw.size() && ws(raw[k])) ++k;
      }
      while (k < raw.size() && !ws(raw[k]) && raw[k] != U'>') ++k;
      while (k < raw.size() && ws(raw[k])) ++k;
      if (k < raw.size() && (raw[k] == U'"' || raw[k] == U'\'')) {
        char32_t q = raw[k];
        size_t close = raw.find(q, k + 1);
        if (close != std::u32string_view::npos) {
          std::u32string_view body = raw.substr(k + 1, close - k - 1);
          if (has_alnum(body)) {
            lit(k + 1);
            d.items.push_back({Item::FIELD, U"", add_field(d, Field(detail::_entity_units(body, d.xml), std::nullopt, detail::_esc_attr(q)))});
            pos = close;
          }
          i = close + 1;
          continue;
        }
      }
      i = k;
      continue;
    }
    ++i;
  }
  lit(raw.size());
}

void parse_css(Doc& d, std::u32string_view raw) {
  bool ascii = tw_ascii_html();
  size_t pos = 0;
  auto lit = [&](size_t upto) {
    if (upto > pos) d.items.push_back({Item::LITERAL, std::u32string(raw.substr(pos, upto - pos))});
    pos = upto;
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw.substr(i, 2) == U"/*") {
      size_t e = raw.find(U"*/", i + 2);
      size_t be = e == std::u32string_view::npos ? raw.size() : e;
      std::u32string_view body = raw.substr(i + 2, be - i - 2);
      if (has_alnum(body)) {
        lit(i + 2);
        Escape esc = ascii ? Escape([](std::u32string_view s) { return detail::_css_ascii(esc_comment(s)); }) : Escape(esc_comment);
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, U"comment", esc))});
        pos = be;
      }
      i = e == std::u32string_view::npos ? raw.size() : e + 2;
      continue;
    }
    if (raw[i] == U'"' || raw[i] == U'\'') {
      char32_t q = raw[i];
      size_t k = i + 1;
      bool ok = false;
      for (; k < raw.size(); ++k) {
        if (raw[k] == U'\\') {
          ++k;
          continue;
        }
        if (raw[k] == U'\n' || raw[k] == U'\r') break;
        if (raw[k] == q) {
          ok = true;
          break;
        }
      }
      if (!ok) {
        ++i;
        continue;
      }
      std::u32string_view body = raw.substr(i + 1, k - i - 1);
      // Only the string of a content declaration is text.
      size_t from = i > 200 ? i - 200 : 0;
      std::u32string_view before = raw.substr(from, i - from);
      size_t colon = before.rfind(U':');
      bool content = false;
      if (colon != std::u32string_view::npos &&
          before.substr(colon).find_first_of(U";{}") == std::u32string_view::npos) {
        size_t c = colon;
        while (c > 0 && ws(before[c - 1])) --c;
        content = c >= 7 && lower_ascii(before.substr(c - 7, 7)) == U"content";
      }
      if (content && has_alnum(body)) {
        lit(i + 1);
        Escape esc = [q, ascii](std::u32string_view s) {
          std::u32string out;
          for (char32_t c : s) {
            if (c == U'\\' || c == q) out.push_back(U'\\');
            out.push_back(c);
          }
          return ascii ? detail::_css_ascii(out) : out;
        };
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, std::nullopt, esc))});
        pos = k;
      }
      i = k + 1;
      continue;
    }
    ++i;
  }
  lit(raw.size());
}

// A span attribute's number (1 when missing or unreadable).
size_t span_of(const TagScan& t, std::u32string_view s, std::u32string_view name) {
  for (const Attr& a : t.attrs) {
    if (!a.has_value || lower_ascii(a.name) != name) continue;
    std::u32string_view v = trim(s.substr(a.value_start, a.value_end - a.value_start));
    size_t n = 0;
    for (char32_t c : v) {
      if (!ascii_digit(c) || n > 1000) break;
      n = n * 10 + (c - U'0');
    }
    return n == 0 ? 1 : n;
  }
  return 1;
}

// Follows the table structure of an HTML page as its tags are read.
void table_tag(Doc& d, const std::u32string& lname, const TagScan& t, std::u32string_view s) {
  auto close_cell = [&] {
    if (TableCell* c = open_cell(d)) c->open = false;
  };
  if (lname == U"table") {
    if (t.closing) {
      if (!d.open_tables.empty()) close_cell(), d.open_tables.pop_back();
    } else if (!t.self_closing) {
      if (TableCell* c = open_cell(d)) c->mixed = true;
      d.tables.emplace_back();
      d.open_tables.push_back(d.tables.size() - 1);
    }
    return;
  }
  if (d.open_tables.empty()) return;
  HtmlTable& tb = d.tables[d.open_tables.back()];
  if (lname == U"tr") {
    close_cell();
    if (!t.closing) tb.rows.emplace_back(), tb.next_col = 0;
  } else if (lname == U"td" || lname == U"th") {
    close_cell();
    if (t.closing || t.self_closing) return;
    if (tb.rows.empty()) tb.rows.emplace_back(), tb.next_col = 0;
    TableCell c;
    c.col = tb.next_col;
    c.head = lname == U"th";
    tb.next_col += span_of(t, s, U"colspan");
    if (span_of(t, s, U"rowspan") > 1) tb.spans_rows = true;
    tb.rows.back().push_back(c);
  } else if (lname == U"thead" || lname == U"tbody" || lname == U"tfoot") {
    close_cell();
  }
}

void parse(Doc& d, std::u32string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find(U'<', i);
    if (lt == std::u32string_view::npos) {
      add_text(d, s.substr(i));
      break;
    }
    add_text(d, s.substr(i, lt - i));
    i = lt;
    if (s.substr(i, 4) == U"<!--") {
      size_t e = s.find(U"-->", i + 4);
      size_t be = e == std::u32string_view::npos ? s.size() : e;
      std::u32string_view body = s.substr(i + 4, be - i - 4);
      close_block(d);
      // A conditional comment holds markup of its own.
      if (!d.xml && starts_ci(body, 0, U"[if ")) {
        size_t cond = body.find(U"]>");
        size_t endm = find_ci(body, U"<![endif]", 0);
        if (cond != std::u32string_view::npos && endm != std::u32string_view::npos && endm + 9 == body.size() && cond + 2 <= endm) {
          d.items.push_back({Item::LITERAL, std::u32string(s.substr(i, 4 + cond + 2))});
          parse(d, body.substr(cond + 2, endm - cond - 2));
          close_block(d);
          d.items.push_back({Item::LITERAL, std::u32string(body.substr(endm)) + (e == std::u32string_view::npos ? U"" : U"-->")});
          i = e == std::u32string_view::npos ? s.size() : e + 3;
          continue;
        }
      }
      d.items.push_back({Item::LITERAL, U"<!--"});
      if (has_alnum(body))
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, U"comment"))});
      else
        d.items.push_back({Item::LITERAL, std::u32string(body)});
      if (e != std::u32string_view::npos) d.items.push_back({Item::LITERAL, U"-->"});
      i = e == std::u32string_view::npos ? s.size() : e + 3;
      continue;
    }
    if (s.substr(i, 9) == U"<![CDATA[") {
      size_t e = s.find(U"]]>", i + 9);
      size_t be = e == std::u32string_view::npos ? s.size() : e;
      std::u32string_view body = s.substr(i + 9, be - i - 9);
      close_block(d);
      d.items.push_back({Item::LITERAL, U"<![CDATA["});
      std::optional<std::u32string> label;
      if (d.xml && !d.stack.empty()) label = d.stack.back();
      if (has_alnum(body))
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, label))});
      else
        d.items.push_back({Item::LITERAL, std::u32string(body)});
      if (e != std::u32string_view::npos) d.items.push_back({Item::LITERAL, U"]]>"});
      i = e == std::u32string_view::npos ? s.size() : e + 3;
      continue;
    }
    if (s.substr(i, 2) == U"<?") {
      size_t q = s.find(U"?>", i + 2);
      size_t gt = s.find(U'>', i + 2);
      size_t k = i + 2;
      while (k < s.size() && !ws(s[k]) && s[k] != U'?' && s[k] != U'>') ++k;
      std::u32string target = lower_ascii(s.substr(i + 2, k - i - 2));
      size_t end, body_end;
      if (q == std::u32string_view::npos) {
        end = gt == std::u32string_view::npos ? s.size() : gt + 1;
        body_end = end == s.size() ? end : end - 1;
      } else {
        end = q + 2;
        body_end = q;
      }
      if (target == U"xml" && gt != std::u32string_view::npos && gt < end) end = gt + 1, body_end = end;
      close_block(d);
      std::u32string_view body = s.substr(k, body_end > k ? body_end - k : 0);
      if (target != U"xml" && has_alnum(body)) {
        d.items.push_back({Item::LITERAL, std::u32string(s.substr(i, k - i))});
        std::optional<std::u32string> label;
        if (!target.empty()) label = target;
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, label))});
        d.items.push_back({Item::LITERAL, std::u32string(s.substr(body_end, end - body_end))});
      } else {
        d.items.push_back({Item::LITERAL, std::u32string(s.substr(i, end - i))});
      }
      i = end;
      continue;
    }
    if (s.substr(i, 2) == U"<!") {
      size_t k = i + 2;
      int depth = 0;
      while (k < s.size() && !(s[k] == U'>' && depth == 0)) {
        if (s[k] == U'[') ++depth;
        else if (s[k] == U']' && depth > 0) --depth;
        ++k;
      }
      size_t end = k < s.size() ? k + 1 : s.size();
      close_block(d);
      parse_doctype(d, s.substr(i, end - i));
      i = end;
      continue;
    }
    std::optional<TagScan> t = scan_tag(s, i);
    if (!t) {
      add_text(d, U"<");
      ++i;
      continue;
    }
    std::u32string lname = lower_ascii(t->name);
    if (d.xml) {
      d.tag_attrs.clear();
      size_t ti = parse_tag(d, s, i, *t);
      d.items.push_back({Item::TAG, U"", ti});
      d.elems.emplace_back(ti, t->name);
      if (t->closing) {
        if (!d.stack.empty()) d.stack.pop_back(), d.stack_ids.pop_back();
      } else {
        size_t id = d.next_id++;
        size_t parent = d.stack_ids.empty() ? 0 : d.stack_ids.back();
        for (auto& [fi, name] : d.tag_attrs) d.xml_values.push_back({fi, id, parent, local_name(t->name), name});
        if (!t->self_closing) d.stack.push_back(local_name(t->name)), d.stack_ids.push_back(id);
      }
      i = t->end;
      continue;
    }
    if (HTML_INLINE.count(lname)) {
      size_t ti = parse_tag(d, s, i, *t);
      d.block.emplace_back(FIXED, std::u32string(s.substr(i, t->end - i)), U"");
      d.block_tag_list.push_back(ti);
      i = t->end;
      continue;
    }
    close_block(d);
    size_t ti = parse_tag(d, s, i, *t);
    d.items.push_back({Item::TAG, U"", ti});
    table_tag(d, lname, *t, s);
    i = t->end;
    if (!t->closing && !t->self_closing && (lname == U"script" || lname == U"style")) {
      std::u32string closing = U"</" + lname;
      size_t e = i;
      for (;;) {
        e = find_ci(s, closing, e);
        if (e == std::u32string_view::npos) break;
        size_t k = e + closing.size();
        while (k < s.size() && ws(s[k])) ++k;
        if (k < s.size() && s[k] == U'>') break;
        ++e;
      }
      size_t be = e == std::u32string_view::npos ? s.size() : e;
      std::u32string_view body = s.substr(i, be - i);
      std::u32string start_tag = lower_ascii(s.substr(lt, t->end - lt));
      std::u32string type;
      if (size_t tp = start_tag.find(U"type="); tp != std::u32string::npos) {
        size_t k = tp + 5;
        char32_t q = k < start_tag.size() && (start_tag[k] == U'"' || start_tag[k] == U'\'') ? start_tag[k++] : 0;
        while (k < start_tag.size() && (q ? start_tag[k] != q : !ws(start_tag[k]) && start_tag[k] != U'>')) type.push_back(start_tag[k++]);
      }
      if (lname == U"script" && type.find(U"json") != std::u32string::npos) {
        d.items.push_back({Item::JSON, std::u32string(body)});
      } else if (lname == U"script" && has_alnum(body)) {
        Escape esc = tw_ascii_html() ? Escape(detail::_js_ascii) : Escape();
        d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, std::nullopt, esc))});
      } else if (lname == U"style" && has_alnum(body)) {
        parse_css(d, body);
      } else {
        d.items.push_back({Item::LITERAL, std::u32string(body)});
      }
      i = be;
    }
  }
}

// The extension a data: URI's media type is read as, or empty.
std::string data_ext(const std::string& mtype) {
  static const std::map<std::string, std::string> own = {
      {"image/svg+xml", ".xml"}, {"application/xml", ".xml"}, {"text/xml", ".xml"},  {"text/html", ".html"},
      {"text/plain", ".txt"},    {"text/csv", ".csv"},        {"application/json", ".json"}, {"image/jpg", ".jpg"}};
  if (auto it = own.find(mtype); it != own.end()) return it->second;
  std::string e = mime_ext(mtype);
  if (e == ".jpe") e = ".jpg";
  if (e == ".htm") e = ".html";
  if (e == ".svg") e = ".xml";
  return e;
}

bool text_family_ext(std::string_view e) {
  for (auto set : {std::vector<std::string_view>(PLAIN_EXTS.begin(), PLAIN_EXTS.end()),
                   std::vector<std::string_view>(CSV_EXTS.begin(), CSV_EXTS.end()),
                   std::vector<std::string_view>(JSON_EXTS.begin(), JSON_EXTS.end()),
                   std::vector<std::string_view>(XML_EXTS.begin(), XML_EXTS.end()),
                   std::vector<std::string_view>(HTML_EXTS.begin(), HTML_EXTS.end())})
    if (std::find(set.begin(), set.end(), e) != set.end()) return true;
  return false;
}

std::u32string decode_refs(std::u32string_view s) {
  std::u32string out;
  for (const U& u : detail::_entity_units(s, false)) out += u.dec;
  return out;
}

void note_blanked(FileStats* stats) {
  if (!stats) return;
  stats->notes.emplace_back(BLANKED_NOTE);
  long long n = stats->extra.contains("blanked_inline") && stats->extra["blanked_inline"].is_number()
                    ? stats->extra["blanked_inline"].get<long long>()
                    : 0;
  stats->extra["blanked_inline"] = n + 1;
}

std::u32string render_data(const Item& item, FileStats* stats) {
  std::u32string_view raw = item.text;
  const MailEngine* engine = markup_ctx;
  std::u32string value = raw.find(U'&') != std::u32string_view::npos ? decode_refs(raw) : std::u32string(raw);
  size_t lead = 0;
  while (lead < value.size() && ws(value[lead])) ++lead;
  size_t comma = value.find(U',', lead);
  if (!starts_ci(value, lead, U"data:") || comma == std::u32string::npos) return std::u32string(raw);
  std::u32string header = value.substr(lead + 5, comma - lead - 5);
  std::u32string payload = value.substr(comma + 1);
  std::vector<std::u32string> params;
  for (size_t p = 0; p <= header.size();) {
    size_t semi = header.find(U';', p);
    if (semi == std::u32string::npos) semi = header.size();
    params.push_back(std::u32string(trim(std::u32string_view(header).substr(p, semi - p))));
    p = semi + 1;
  }
  std::string mtype = narrow(lower_ascii(params[0]));
  if (mtype.empty()) mtype = "text/plain";
  bool base64 = std::any_of(params.begin() + 1, params.end(), [](const std::u32string& p) { return lower_ascii(p) == U"base64"; });
  std::string ext = data_ext(mtype);
  std::u32string leading = value.substr(0, lead);
  auto write = [&](std::u32string v) {
    bool held_lt = raw.find(U'<') != std::u32string_view::npos, held_gt = raw.find(U'>') != std::u32string_view::npos;
    if (item.quote == 0 && raw.find(U'&') == std::u32string_view::npos) return v;
    std::u32string out = detail::_esc_attr(item.quote)(v);
    if (held_lt)
      for (size_t p; (p = out.find(U"&lt;")) != std::u32string::npos;) out.replace(p, 4, U"<");
    if (held_gt)
      for (size_t p; (p = out.find(U"&gt;")) != std::u32string::npos;) out.replace(p, 4, U">");
    return out;
  };
  auto blanked = [&] {
    if (mtype.rfind("image/", 0) == 0) return write(leading + std::u32string(BLANK_GIF));
    return write(leading + U"data:" + header + U",");
  };
  bool claimed = !ext.empty() && engine && engine->claimed && engine->claimed(ext);
  if (ext.empty() || !(text_family_ext(ext) || claimed)) {
    // Content no handler reads is never copied unread: it is left out and listed.
    if (stats) {
      FileStats& s = *stats;
      if (!s.extra.contains("left_out") || !s.extra["left_out"].is_array()) s.extra["left_out"] = Json::array();
      s.extra["left_out"].push_back({{"path", "inline" + (ext.empty() ? std::string() : ext)},
                                     {"reason", "not_checked"},
                                     {"text", "embedded content of a type the app does not read: left out"}});
      if (!s.extra.contains("to_check")) s.extra["to_check"] = Json::array();
      s.notes.emplace_back("embedded content of a type the app does not read was left out of the copy");
    }
    return blanked();
  }
  std::string bytes;
  if (base64) {
    std::string ascii;
    for (char32_t c : payload)
      if (c < 0x80) ascii.push_back(static_cast<char>(c));
    bytes = base64_decode_lenient(ascii);
  } else {
    bytes = pct_decode(to_utf8(payload));
  }
  FileStats scratch;
  FileStats& into = stats ? *stats : scratch;
  if (!engine || !engine->embedded) throw Error(FAILED_TO_LOAD);
  AttachmentOutput r;
  try {
    NestingScope level;
    r = engine->embedded(*engine, bytes, mtype, from_utf8("inline" + ext), into, 1);
  } catch (const Error& e) {
    if (std::string_view(e.tw_reason) == NESTING_REASON) throw;
    if (text_family_ext(ext)) throw;
    note_blanked(stats);
    return blanked();
  } catch (const AttachmentError&) {
    note_blanked(stats);
    return blanked();
  } catch (const std::exception&) {
    if (text_family_ext(ext)) throw;
    note_blanked(stats);
    return blanked();
  }
  if (r.bytes == bytes) return std::u32string(raw);
  std::u32string new_payload = base64 ? from_utf8(base64_encode(r.bytes)) : from_utf8(detail::_requote_like(r.bytes, payload));
  return write(leading + U"data:" + header + U"," + new_payload);
}

std::u32string render_items(const std::vector<Item>& items, Doc& d, const FieldEngine& engine,
                            std::vector<std::u32string>& tag_cache, std::vector<bool>& tag_done);

std::u32string render_tag(size_t t, Doc& d, const FieldEngine& engine, std::vector<std::u32string>& cache,
                          std::vector<bool>& done) {
  if (done[t]) return cache[t];
  cache[t] = render_items(d.tags[t], d, engine, cache, done);
  done[t] = true;
  return cache[t];
}

std::u32string render_field(size_t fi, Doc& d, const FieldEngine& engine, std::vector<std::u32string>& cache,
                            std::vector<bool>& done) {
  Field& f = d.fields[fi];
  if (auto it = d.block_tags.find(fi); it != d.block_tags.end()) {
    size_t k = 0;
    for (U& u : f.units)
      if (u.kind == FIXED && u.dec.empty() && k < it->second.size())
        u = U(FIXED, render_tag(it->second[k++], d, engine, cache, done), U"");
  }
  if (f.result.empty()) return f.source();
  return f.render();
}

std::u32string render_items(const std::vector<Item>& items, Doc& d, const FieldEngine& engine,
                            std::vector<std::u32string>& cache, std::vector<bool>& done) {
  std::u32string out;
  for (const Item& it : items) {
    switch (it.kind) {
      case Item::LITERAL: out += it.text; break;
      case Item::FIELD: out += render_field(it.index, d, engine, cache, done); break;
      case Item::TAG: out += render_tag(it.index, d, engine, cache, done); break;
      case Item::DATA: out += render_data(it, d.stats); break;
      case Item::JSON: {
        const MailEngine* road = markup_ctx;
        if (!road || !road->family) throw Error(FAILED_TO_LOAD);
        out += road->family(it.text, ".json", d.stats);
        break;
      }
    }
  }
  return out;
}

// XML element names that are a person's name, renamed in every tag.
void rename_elements(Doc& d, const FieldEngine& engine) {
  std::map<std::u32string, std::u32string> known;
  for (const Field& f : d.fields) {
    std::u32string dec = f.dec();
    for (const Edit& e : f.result)
      if (e.etype == "PERSON") known.emplace(nfc(std::u32string_view(dec).substr(e.start, e.end - e.start)), e.stand_in);
  }
  std::map<std::u32string, std::u32string> renamed;
  for (const auto& [ti, name] : d.elems) {
    if (renamed.count(name)) continue;
    renamed[name] = name;
    size_t colon = name.rfind(U':');
    std::u32string prefix = colon == std::u32string::npos ? U"" : name.substr(0, colon + 1);
    std::u32string local = name.substr(prefix.size());
    std::vector<std::u32string> words, seps;
    for (size_t i = 0; i < local.size();) {
      size_t j = i;
      while (j < local.size() && local[j] != U'_' && local[j] != U'.' && local[j] != U'-') ++j;
      words.push_back(local.substr(i, j - i));
      size_t k = j;
      while (k < local.size() && (local[k] == U'_' || local[k] == U'.' || local[k] == U'-')) ++k;
      if (k > j) seps.push_back(local.substr(j, k - j));
      i = k;
    }
    if (words.size() < 2) continue;
    bool ok = std::all_of(words.begin(), words.end(), [](const std::u32string& w) {
      return !w.empty() && is_upper(w[0]) && !SCHEMA_WORDS.count(to_lower(w));
    });
    if (!ok) continue;
    std::u32string view;
    for (const auto& w : words) view += (view.empty() ? U"" : U" ") + w;
    std::u32string stand_in;
    if (auto it = known.find(nfc(view)); it != known.end()) {
      stand_in = it->second;
    } else if (engine.plan) {
      std::vector<Edit> plan = engine.plan(view);
      if (plan.size() == 1 && plan[0].start == 0 && plan[0].end == view.size() && plan[0].etype == "PERSON")
        stand_in = plan[0].stand_in;
    }
    if (stand_in.empty() || stand_in == view) continue;
    std::vector<std::u32string> parts;
    for (size_t i = 0; i <= stand_in.size();) {
      size_t j = stand_in.find(U' ', i);
      if (j == std::u32string::npos) j = stand_in.size();
      std::u32string w;
      for (char32_t c : stand_in.substr(i, j - i))
        if (is_letter(c) || is_digit(c) || c == U'_' || c == U'.' || c == U'-') w.push_back(c);
      if (!w.empty()) parts.push_back(w);
      i = j + 1;
    }
    if (parts.empty()) continue;
    std::u32string joined;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) joined += parts.size() == words.size() ? seps[k - 1] : (seps.empty() ? U"_" : seps[0]);
      joined += parts[k];
    }
    if (!(is_letter(joined[0]) || joined[0] == U'_')) joined.insert(joined.begin(), U'_');
    renamed[name] = prefix + joined;
    if (d.stats) d.stats->count("PERSON");
  }
  for (const auto& [ti, name] : d.elems) {
    const std::u32string& to = renamed[name];
    if (to == name) continue;
    std::u32string& opener = d.tags[ti][0].text;
    opener = opener.substr(0, opener.size() - name.size()) + to;
  }
}

// Words of an element or attribute name, as a column header reads them:
// "firstName", "first_name" and "first-name" all give "first name".
std::u32string name_words(std::u32string_view name) {
  std::u32string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c == U'_' || c == U'-' || c == U'.') {
      if (!out.empty() && out.back() != U' ') out += U' ';
      continue;
    }
    if (i > 0 && is_upper(c) && is_lower(name[i - 1]) && !out.empty() && out.back() != U' ') out += U' ';
    out += c;
  }
  return std::u32string(trim(out));
}

// A value of a table read by its columns: its field, header and column.
struct ColumnValue {
  size_t field = 0;
  std::optional<std::u32string> head;
  ColumnKey col;
};
using ColumnTable = std::vector<std::vector<ColumnValue>>;

// HTML tables whose first row is all header cells, by their columns.
std::vector<ColumnTable> html_tables(const Doc& d) {
  std::vector<ColumnTable> out;
  for (const HtmlTable& t : d.tables) {
    if (t.spans_rows) continue;
    size_t first = 0;
    while (first < t.rows.size() && t.rows[first].empty()) ++first;
    if (first + 1 >= t.rows.size()) continue;
    const auto& head_row = t.rows[first];
    if (head_row.size() < 2 || !std::all_of(head_row.begin(), head_row.end(), [](const TableCell& c) { return c.head; }))
      continue;
    std::map<size_t, std::u32string> heads;
    for (const TableCell& c : head_row)
      if (c.field != NO_FIELD && !c.mixed) heads[c.col] = std::u32string(trim(d.fields[c.field].dec()));
    ColumnTable table;
    for (size_t r = first + 1; r < t.rows.size(); ++r) {
      std::vector<ColumnValue> row;
      for (const TableCell& c : t.rows[r]) {
        if (c.field == NO_FIELD || c.mixed) continue;
        std::optional<std::u32string> head;
        if (auto it = heads.find(c.col); it != heads.end() && !it->second.empty()) head = it->second;
        row.push_back({c.field, std::move(head), static_cast<int64_t>(c.col)});
      }
      if (!row.empty()) table.push_back(std::move(row));
    }
    if (!table.empty()) out.push_back(std::move(table));
  }
  return out;
}

// XML record lists (two or more records of one name under one parent) by
// their columns: the child elements' texts and the attributes of each record.
std::vector<ColumnTable> xml_lists(const Doc& d) {
  std::map<std::pair<size_t, std::u32string>, std::map<size_t, std::vector<const XmlValue*>>> lists;
  for (const XmlValue& v : d.xml_values) lists[{v.list, v.record_name}][v.record].push_back(&v);
  std::vector<ColumnTable> out;
  for (const auto& [key, records] : lists) {
    if (records.size() < 2) continue;
    ColumnTable table;
    for (const auto& [rec, values] : records) {
      std::vector<ColumnValue> row;
      for (const XmlValue* v : values) {
        std::u32string dec = d.fields[v->field].dec();
        if (trim(dec).size() > 200 || dec.find_first_of(U"\r\n") != std::u32string::npos) continue;
        std::u32string head = name_words(v->head);
        row.push_back({v->field, head, to_utf8(head)});
      }
      if (!row.empty()) table.push_back(std::move(row));
    }
    out.push_back(std::move(table));
  }
  return out;
}

// The column rules over the tables read; a failing rule leaves the
// detections as they were.
void apply_columns(const std::vector<ColumnTable>& tables, std::vector<Field>& fields, const FieldEngine& engine,
                   FileStats* stats) {
  for (const ColumnTable& t : tables) {
    try {
      Rows rows;
      for (const auto& values : t) {
        std::vector<Cell> row;
        for (const ColumnValue& v : values) {
          Cell c;
          c.head = v.head;
          c.text = fields[v.field].dec();
          c.col = v.col;
          c.ref = TableRef{&fields[v.field], 0};
          for (const Edit& e : fields[v.field].result) c.spans.push_back({e.start, e.end, e.etype});
          row.push_back(std::move(c));
        }
        rows.push_back(std::move(row));
      }
      _apply_table(rows, engine, stats, &fields);
    } catch (const std::exception&) {
    }
  }
}

std::u32string markup(std::u32string_view text, const FieldEngine& engine, FileStats* stats, bool xml) {
  Doc d;
  d.xml = xml;
  d.stats = stats;
  parse(d, text);
  close_block(d);
  // A value in a table is read with its column's header as its label, as a
  // delimited table's cell is.
  std::vector<ColumnTable> tables = xml ? xml_lists(d) : html_tables(d);
  for (const ColumnTable& t : tables)
    for (const auto& row : t)
      for (const ColumnValue& v : row)
        if (v.head && !d.fields[v.field].label) d.fields[v.field].label = v.head;
  ColumnStep columns;
  if (!tables.empty())
    columns = [&](std::vector<Field>& fields, FileStats* st) { apply_columns(tables, fields, engine, st); };
  if (!d.fields.empty()) redact_fields(engine, d.fields, stats, false, columns);
  for (size_t fi : d.url_fields) {
    Field& f = d.fields[fi];
    std::u32string dec = f.dec();
    std::erase_if(f.result, [&](const Edit& e) {
      bool drop = !detail::_keep_url_result(dec, e);
      if (drop && stats && stats->by_type_of(e.etype) > 0) stats->count(e.etype, -1);
      return drop;
    });
  }
  detail::_link_fixups(d.fields, engine);
  if (xml) rename_elements(d, engine);
  std::vector<std::u32string> cache(d.tags.size());
  std::vector<bool> done(d.tags.size());
  return render_items(d.items, d, engine, cache, done);
}

}  // namespace

const MailEngine* tw_markup_ctx() { return markup_ctx; }
MarkupContextScope::MarkupContextScope(const MailEngine* engine) : previous_(markup_ctx) { markup_ctx = engine; }
MarkupContextScope::~MarkupContextScope() { markup_ctx = previous_; }

std::u32string redact_html(std::u32string_view text, const FieldEngine& engine, FileStats* stats) {
  return markup(text, engine, stats, false);
}

std::u32string redact_xml(std::u32string_view text, const FieldEngine& engine, FileStats* stats) {
  return markup(text, engine, stats, true);
}

namespace detail {

const std::u32string* _entity(std::u32string_view name) {
  static const std::unordered_map<std::u32string, std::u32string> table = [] {
    std::unordered_map<std::u32string, std::u32string> t;
    static const std::pair<const char32_t*, const char32_t*> rows[] = {
#include "formats/text/html_entities.inc"
    };
    t.reserve(std::size(rows));
    for (const auto& [k, v] : rows) t.emplace(k, v);
    return t;
  }();
  auto it = table.find(std::u32string(name));
  return it == table.end() ? nullptr : &it->second;
}

std::vector<U> _entity_units(std::u32string_view s, bool xml) {
  std::vector<U> units;
  std::u32string plain;
  auto flush = [&] {
    if (!plain.empty()) units.push_back(U::text(std::move(plain)));
    plain.clear();
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] != U'&') {
      plain.push_back(s[i++]);
      continue;
    }
    size_t k = i + 1;
    std::optional<std::u32string> dec;
    bool named = false;
    if (k < s.size() && s[k] == U'#') {
      ++k;
      bool hex = k < s.size() && (s[k] == U'x' || s[k] == U'X');
      if (hex) ++k;
      size_t ds = k;
      while (k < s.size() && k - ds < (hex ? 6u : 7u) && (hex ? hex_digit(s[k]) : ascii_digit(s[k]))) ++k;
      if (k > ds) {
        unsigned long v = std::stoul(narrow(s.substr(ds, k - ds)), nullptr, hex ? 16 : 10);
        bool semi = k < s.size() && s[k] == U';';
        if (semi) ++k;
        if (xml && !semi) {
          dec.reset();
        } else if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          dec = std::u32string(1, U'\uFFFD');
        } else {
          dec = std::u32string(1, static_cast<char32_t>(v));
        }
      }
    } else if (k < s.size() && ascii_letter(s[k])) {
      named = true;
      size_t ns = k;
      while (k < s.size() && k - ns < 32 && (ascii_letter(s[k]) || ascii_digit(s[k]))) ++k;
      bool semi = k < s.size() && s[k] == U';';
      if (semi) {
        if (const std::u32string* v = _entity(s.substr(ns, k + 1 - ns))) {
          dec = *v;
          ++k;
        }
      }
      if (!dec && !xml) {
        // The longest legacy name without a semicolon.
        for (size_t e = k; e > ns; --e)
          if (const std::u32string* v = _entity(s.substr(ns, e - ns))) {
            dec = *v;
            k = e;
            break;
          }
      }
      if (!dec && xml && semi) {
        flush();
        units.emplace_back(FIXED, std::u32string(s.substr(i, k + 1 - i)), U"");
        i = k + 1;
        continue;
      }
    }
    if (!dec || (*dec == s.substr(i, k - i))) {
      plain.push_back(s[i++]);
      continue;
    }
    (void)named;
    flush();
    units.emplace_back(ATOM, std::u32string(s.substr(i, k - i)), *dec);
    i = k;
  }
  flush();
  return units;
}

std::u32string _esc_text(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c == U'&') out += U"&amp;";
    else if (c == U'<') out += U"&lt;";
    else if (c == U'>') out += U"&gt;";
    else out.push_back(c);
  }
  return out;
}

Escape _esc_attr(char32_t quote) {
  return [quote](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : _esc_text(s)) {
      if (c == U'"' && quote != U'\'') out += U"&quot;";
      else if (c == U'\'' && quote != U'"') out += U"&#39;";
      else if (quote == 0 && c == U' ') out += U"&#32;";
      else if (quote == 0 && c == U'\t') out += U"&#9;";
      else out.push_back(c);
    }
    return out;
  };
}

std::vector<U> _pct_atoms(std::u32string_view run) {
  std::vector<U> out;
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(std::stoul(narrow(run.substr(i + 1, 2)), nullptr, 16)); };
  size_t n = run.size() / 3;
  for (size_t k = 0; k < n;) {
    unsigned char b = byte_at(k * 3);
    size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (len && k + len <= n) {
      std::string bytes;
      for (size_t j = 0; j < len; ++j) bytes.push_back(static_cast<char>(byte_at((k + j) * 3)));
      if (auto ch = decode_utf8_strict(bytes); ch && ch->size() == 1) {
        out.emplace_back(ATOM, std::u32string(run.substr(k * 3, len * 3)), *ch);
        k += len;
        continue;
      }
    }
    out.push_back(U::text(std::u32string(run.substr(k * 3, 3))));
    k += 1;
  }
  return out;
}

std::vector<U> _url_units(std::u32string_view s, bool xml) {
  std::vector<U> out;
  for (U& u : _entity_units(s, xml)) {
    if (u.kind != PLAIN || u.dec.find(U'%') == std::u32string::npos) {
      out.push_back(std::move(u));
      continue;
    }
    const std::u32string& t = u.dec;
    std::u32string plain;
    for (size_t i = 0; i < t.size();) {
      size_t j = i;
      while (j + 2 < t.size() && t[j] == U'%' && hex_digit(t[j + 1]) && hex_digit(t[j + 2])) j += 3;
      if (j == i) {
        plain.push_back(t[i++]);
        continue;
      }
      if (!plain.empty()) out.push_back(U::text(std::move(plain)));
      plain.clear();
      for (U& a : _pct_atoms(t.substr(i, j - i))) out.push_back(std::move(a));
      i = j;
    }
    if (!plain.empty()) out.push_back(U::text(std::move(plain)));
  }
  return out;
}

Escape _esc_url_attr(char32_t quote, std::u32string_view value) {
  bool high = false;
  for (size_t i = 0; i + 2 < value.size(); ++i)
    if (value[i] == U'%' && (value[i + 1] == U'8' || value[i + 1] == U'9' || (value[i + 1] >= U'A' && value[i + 1] <= U'F') ||
                             (value[i + 1] >= U'a' && value[i + 1] <= U'f')) &&
        hex_digit(value[i + 2]))
      high = true;
  bool pct_blank = value.find(U"%20") != std::u32string_view::npos || (high && value.find(U' ') == std::u32string_view::npos);
  Escape attr = _esc_attr(quote);
  return [high, pct_blank, attr](std::u32string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    static const std::u32string_view RAW = U"@.+-_~!$'()*,;=:/?&#[]";
    std::u32string out;
    for (char32_t c : s) {
      if (c >= 0x80) {
        if (!high) {
          out.push_back(c);
          continue;
        }
        for (unsigned char b : to_utf8(std::u32string(1, c))) out += {U'%', char32_t(HEX[b >> 4]), char32_t(HEX[b & 15])};
      } else if (c == U' ') {
        out += pct_blank ? U"%20" : U" ";
      } else if (ascii_letter(c) || ascii_digit(c) || RAW.find(c) != std::u32string_view::npos) {
        out.push_back(c);
      } else {
        out += {U'%', char32_t(HEX[c >> 4]), char32_t(HEX[c & 15])};
      }
    }
    return attr(out);
  };
}

bool _keep_url_result(std::u32string_view decoded, const Edit& result) {
  static const std::set<std::u32string> EXTS = {
      U"png", U"jpg", U"jpeg", U"gif", U"svg", U"webp", U"bmp", U"tif", U"tiff", U"ico", U"css", U"js", U"mjs",
      U"json", U"xml", U"htm", U"html", U"pdf", U"doc", U"docx", U"xls", U"xlsx", U"ppt", U"pptx", U"txt", U"csv",
      U"zip", U"woff", U"woff2", U"ttf", U"otf", U"eot", U"mp3", U"mp4", U"mov", U"wav", U"thmx", U"mso", U"emz", U"wmz"};
  if (result.end > decoded.size() || result.start >= result.end) return true;
  std::u32string_view t = trim(decoded.substr(result.start, result.end - result.start));
  size_t dot = t.rfind(U'.');
  bool file_ext = dot != std::u32string_view::npos && EXTS.count(lower_ascii(t.substr(dot + 1)));
  // An address that ends in a file extension is a picture's name with an at
  // sign before its scale factor.
  if (file_ext && result.etype == "EMAIL") return false;
  // A file name such as "image001" or a character set such as "utf-8" is
  // part of the link, not a value of its own.
  std::u32string bare(file_ext ? t.substr(0, dot) : t);
  std::replace(bare.begin(), bare.end(), U'_', U' ');
  return !(technical_token(bare) || generic_file_token(bare));
}

std::string _requote_like(std::string_view bytes, std::u32string_view payload) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::set<char32_t> escaped, raw;
  bool raw_high = false;
  for (size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == U'%' && i + 2 < payload.size() && hex_digit(payload[i + 1]) && hex_digit(payload[i + 2])) {
      unsigned v = static_cast<unsigned>(std::stoul(narrow(payload.substr(i + 1, 2)), nullptr, 16));
      if (v < 0x80) escaped.insert(static_cast<char32_t>(v));
      i += 2;
      continue;
    }
    raw.insert(payload[i]);
    if (payload[i] >= 0x80) raw_high = true;
  }
  static const std::u32string_view SAFE = U"/:;,=?@!$'()*+-._~";
  auto keep_raw = [&](char32_t c) {
    return c != U'%' && !escaped.count(c) && (ascii_letter(c) || ascii_digit(c) || SAFE.find(c) != std::u32string_view::npos || raw.count(c));
  };
  std::string out;
  auto esc = [&](unsigned char b) { out += {'%', HEX[b >> 4], HEX[b & 15]}; };
  if (raw_high) {
    if (auto text = decode_utf8_strict(bytes)) {
      for (char32_t c : *text) {
        if (c >= 0x80)
          append_utf8(out, c);
        else if (keep_raw(c))
          out.push_back(static_cast<char>(c));
        else
          esc(static_cast<unsigned char>(c));
      }
      return out;
    }
  }
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80 && keep_raw(b))
      out.push_back(ch);
    else
      esc(b);
  }
  return out;
}

}  // namespace detail
}  // namespace tw
