// Reads HTML and XML into the markup document: tags and their attributes,
// text blocks that run across inline elements, comments, CDATA sections,
// doctypes, style sheets, scripts, and the tables and record lists met on
// the way.
#include "formats/text/markup_doc.h"

#include "formats/text/markup.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/plain.h"
#include "formats/text/sniff.h"
#include "formats/text/tables.h"

namespace tw::markup_doc {
namespace {

// Decides whether a tag joins the text block around it or ends it. Lookups use the lower-cased
// name, so entries must be lower case. Adding a name here makes the text on both sides of that tag
// read as one value.
const std::set<std::u32string> HTML_INLINE = {
    U"a",  U"abbr", U"b",   U"bdi",  U"bdo",    U"big",  U"cite",   U"code", U"data", U"del",  U"dfn",
    U"em", U"font", U"i",   U"ins",  U"kbd",    U"label", U"mark",  U"nobr", U"q",    U"s",    U"samp",
    U"small", U"span", U"strike", U"strong", U"sub", U"sup", U"time", U"tt", U"u", U"var", U"wbr"};
// HTML attributes whose values stay literal markup and do not become fields.
const std::set<std::u32string> HTML_SKIP_ATTRS = {
    U"align", U"async", U"bgcolor", U"border", U"cellpadding", U"cellspacing", U"charset", U"checked", U"class",
    U"color", U"colspan", U"coords", U"crossorigin", U"decoding", U"defer", U"dir", U"disabled", U"enctype", U"face",
    U"for", U"frameborder", U"headers", U"height", U"hidden", U"http-equiv", U"id", U"integrity", U"lang",
    U"loading", U"media", U"method", U"nonce", U"referrerpolicy", U"rel", U"role", U"rowspan", U"scope", U"selected",
    U"shape", U"size", U"sizes", U"span", U"start", U"style", U"tabindex", U"target", U"type", U"valign", U"width",
    U"xml:lang"};
// HTML attributes read as links, with percent escapes decoded. XML does not use this set; there
// the local names href and src decide.
const std::set<std::u32string> URL_ATTRS = {U"action", U"background", U"cite",  U"data",     U"dynsrc", U"formaction",
                                            U"href",   U"longdesc",   U"lowsrc", U"poster", U"src",    U"srcset"};
// Names of meta elements whose content attribute is a setting, not text; parse_tag leaves that
// content literal.
const std::set<std::u32string> META_TECH = {U"color-scheme", U"format-detection", U"generator", U"googlebot",
                                            U"msapplication-tilecolor", U"originator", U"progid", U"referrer",
                                            U"robots", U"theme-color", U"viewport"};

// The test for whether a piece of markup is worth a field: text with no letter or digit, such as
// blanks or rules, stays literal.
bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}
// The word must be given in lower case, as starts_ci lowers just the text. A start past the end
// gives npos.
size_t find_ci(std::u32string_view s, std::u32string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= s.size(); ++i)
    if (starts_ci(s, i, word)) return i;
  return std::u32string_view::npos;
}
// Cuts at the last colon, so "ns:town" gives "town" and a name without a prefix comes back whole.
std::u32string local_name(std::u32string_view name) {
  size_t colon = name.rfind(U':');
  return std::u32string(colon == std::u32string_view::npos ? name : name.substr(colon + 1));
}

// Breaks up the two comment endings so that a new text cannot close the comment it is written
// into: "-->" becomes "- ->". The replacement no longer matches, so each round removes one ending
// and the loops finish.
std::u32string esc_comment(std::u32string_view s) {
  std::u32string out(s);
  for (size_t p; (p = out.find(U"-->")) != std::u32string::npos;) out.replace(p, 3, U"- ->");
  for (size_t p; (p = out.find(U"*/")) != std::u32string::npos;) out.replace(p, 2, U"* /");
  return out;
}

}  // namespace

bool ws(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f'; }
std::u32string lower_ascii(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out)
    if (c >= U'A' && c <= U'Z') c += 32;
  return out;
}
// The word must already be lower case. A word that would run past the end of the text gives false,
// so callers need no length check.
bool starts_ci(std::u32string_view s, size_t at, std::u32string_view word) {
  if (at + word.size() > s.size()) return false;
  return lower_ascii(s.substr(at, word.size())) == word;
}

namespace {

// The last cell of the last row in the innermost open table, or null when no cell is open. The
// pointer goes into a vector, so it must not be held while rows or cells are added.
TableCell* open_cell(Doc& d) {
  if (d.open_tables.empty()) return nullptr;
  HtmlTable& t = d.tables[d.open_tables.back()];
  if (t.rows.empty() || t.rows.back().empty() || !t.rows.back().back().open) return nullptr;
  return &t.rows.back().back();
}

// Fields are referred to by index because the vector may move its elements as it grows.
size_t add_field(Doc& d, Field f) {
  d.fields.push_back(std::move(f));
  return d.fields.size() - 1;
}

}  // namespace

// Turns the collected HTML block into one field if any unit has a letter or digit, and otherwise
// puts its text and tags back as separate items. An empty block returns at once, so callers may
// close at any boundary without checking.
void close_block(Doc& d) {
  if (d.block.empty()) return;
  bool content = std::any_of(d.block.begin(), d.block.end(), [](const U& u) { return has_alnum(u.dec); });
  if (!content) {
    size_t t = 0;
    for (const U& u : d.block) {
      // In an HTML block a FIXED unit with no decoded text is an inline tag. The n-th such unit
      // belongs to the n-th entry of block_tag_list, so the two must be filled together.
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
    // The first text block becomes the cell's field; a second one marks the cell as mixed. This
    // needs the cell still open, so the block has to be closed before the table structure moves
    // on.
    if (TableCell* c = open_cell(d)) {
      if (c->field == NO_FIELD)
        c->field = fi;
      else
        c->mixed = true;
    }
  }
  // The units may have been moved out above, so the clear brings the block back to a known empty
  // state for the next text.
  d.block.clear();
  d.block_tag_list.clear();
}

namespace {

// HTML text just joins the open block, since inline tags may continue it; the field is made later
// by close_block. XML text has no such blocks and becomes a field or a literal here.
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
  // The innermost element is the column, the one around it the record, and the next one out the
  // list. With list, person and town open under ids 1, 2 and 3, text in town gets record 2, list
  // 1, record name "person" and head "town". At depth two the list is 0; at depth one there is no
  // record.
  if (n >= 2) d.xml_values.push_back({fi, d.stack_ids[n - 2], n >= 3 ? d.stack_ids[n - 3] : 0, d.stack[n - 2], d.stack[n - 1]});
}

// A value of one PLAIN unit.
Field plain_field(std::u32string_view s, std::optional<std::u32string> label, Escape esc = {}) {
  return Field({U::text(std::u32string(s))}, std::move(label), std::move(esc));
}

// The offsets count from the start of the text given to scan_tag, not from the tag's "<", so
// parse_tag must be given the same view. A quote of 0 means the value is unquoted or absent.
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

// Reads a tag without touching the document, so a failed scan leaves nothing to undo. It gives
// nullopt for anything that is not a complete tag, and read_markup then treats the "<" as text.
std::optional<TagScan> scan_tag(std::u32string_view s, size_t at) {
  TagScan t;
  size_t i = at + 1;
  if (i < s.size() && s[i] == U'/') t.closing = true, ++i;
  // A name must start with a letter, an underscore or a colon, which keeps the "<" of "a < b" as
  // text.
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
    // Looks past blanks for an equals sign with a separate index. If there is none, i stays at the
    // end of the name, so the blanks still count as the separator before the next attribute.
    size_t k = i;
    while (k < s.size() && ws(s[k])) ++k;
    if (k < s.size() && s[k] == U'=') {
      ++k;
      while (k < s.size() && ws(s[k])) ++k;
      if (k >= s.size()) return std::nullopt;
      a.has_value = true;
      if (s[k] == U'"' || s[k] == U'\'') {
        a.quote = s[k];
        // A quoted value runs to the same quote, so it may hold ">" or the other quote. Without a
        // closing quote the whole tag is refused.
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

// Splits the tag into literal parts and fields and returns its index in d.tags. Placing the tag is
// left to the caller, which puts the index into the items or into the block's tag list.
size_t parse_tag(Doc& d, std::u32string_view s, size_t at, const TagScan& t) {
  std::vector<Item> parts;
  std::u32string lit;
  auto flush = [&] {
    if (!lit.empty()) parts.push_back({Item::LITERAL, std::move(lit)});
    lit.clear();
  };
  size_t name_end = at + 1 + (t.closing ? 1 : 0) + t.name.size();
  parts.push_back({Item::LITERAL, std::u32string(s.substr(at, name_end - at))});
  // pos is the end of what has been copied so far. Attributes that are passed over do not move it,
  // so their text goes out with the next literal.
  size_t pos = name_end;
  std::u32string lname = lower_ascii(t.name);
  // Found in a pass of its own, because the content attribute may stand before the name or
  // http-equiv that explains it.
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
      // Namespace, schema and declaration attributes steer the parser and are not data.
      skip = an.rfind(U"xmlns", 0) == 0 || an.rfind(U"xsi:", 0) == 0 || an == U"version" || an == U"encoding" ||
             an == U"standalone";
    } else {
      skip = HTML_SKIP_ATTRS.count(an) || (tech_meta && an == U"content");
    }
    if (skip || !has_alnum(value)) continue;
    lit += s.substr(pos, a.value_start - pos);
    // From here the value counts as copied, so each branch below has to write it out itself, as a
    // literal, a data item or a field.
    pos = a.value_end;
    size_t lead = 0;
    while (lead < value.size() && ws(value[lead])) ++lead;
    if (starts_ci(value, lead, U"data:")) {
      flush();
      parts.push_back({Item::DATA, std::u32string(value), 0, a.quote});
      continue;
    }
    // These schemes point to other parts of a mail message, so the value is kept literally and the
    // reference still matches.
    if (starts_ci(value, lead, U"cid:") || starts_ci(value, lead, U"mid:")) {
      lit += value;
      continue;
    }
    bool url = d.xml ? (local_name(an) == U"href" || local_name(an) == U"src") : URL_ATTRS.count(an) > 0;
    if (url) {
      // The scheme stays literal and the rest becomes a phone field: "tel:+4420" gives the literal
      // "tel:" and the field "+4420". Slashes after the scheme go with the literal.
      for (std::u32string_view scheme : {U"tel:", U"sms:", U"callto:", U"fax:"}) {
        if (!starts_ci(value, lead, scheme)) continue;
        size_t rest = lead + scheme.size();
        if (value.substr(rest, 2) == U"//") rest += 2;
        // With nothing after the scheme there is no number to read, and the value goes on as an
        // ordinary link.
        if (rest >= value.size()) break;
        lit += value.substr(0, rest);
        flush();
        Field f(detail::_entity_units(value.substr(rest), d.xml), U"Phone", detail::_esc_attr(a.quote));
        parts.push_back({Item::FIELD, U"", add_field(d, std::move(f))});
        url = false;
        // The emptied value is the sign that the field has been made; the check after the loop
        // then skips the general branches.
        value = {};
        break;
      }
      if (value.empty()) continue;
    }
    flush();
    if (url) {
      std::vector<U> units = detail::_url_units(value, d.xml);
      Field f(std::move(units), std::nullopt, detail::_esc_url_attr(a.quote, value));
      // The whole decoded value is marked as one link, from 0 to its decoded size.
      f.links = std::vector<LinkRange>{{0, f.dec_size(), "link"}};
      size_t fi = add_field(d, std::move(f));
      d.url_fields.push_back(fi);
      parts.push_back({Item::FIELD, U"", fi});
    } else {
      // An XML attribute is a named value like a child element's text, so its
      // name labels it the same way: town="Stroud" reads as a town.
      std::optional<std::u32string> label;
      if (d.xml) label = local_name(an);
      Field f(detail::_entity_units(value, d.xml), std::move(label), detail::_esc_attr(a.quote));
      size_t fi = add_field(d, std::move(f));
      parts.push_back({Item::FIELD, U"", fi});
      // Kept aside for read_xml_tag, which knows the element's id and turns these into record
      // values.
      if (d.xml) d.tag_attrs.emplace_back(fi, local_name(an));
    }
  }
  lit += s.substr(pos, t.end - pos);
  flush();
  d.tags.push_back(std::move(parts));
  return d.tags.size() - 1;
}

// Copies a declaration to the items, with comments and entity values lifted out as fields. pos
// marks the first character not yet written, and lit writes up to a given place, so each character
// goes out once.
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
        // Stops before the closing mark, which then goes out with the next literal.
        pos = body_end;
      }
      i = e == std::u32string_view::npos ? raw.size() : e + 3;
      continue;
    }
    if (raw.substr(i, 8) == U"<!ENTITY") {
      size_t k = i + 8;
      while (k < raw.size() && ws(raw[k])) ++k;
      // A percent sign here declares a parameter entity; it is stepped over so that the name after
      // it is found in the same way.
      if (k < raw.size() && raw[k] == U'%') {
        ++k;
        while (k < raw.size() && ws(raw[k])) ++k;
      }
      while (k < raw.size() && !ws(raw[k]) && raw[k] != U'>') ++k;
      while (k < raw.size() && ws(raw[k])) ++k;
      // Just a quote directly after the name opens an entity's own text. With a word such as
      // SYSTEM in between, the scan goes on from there and the rest stays literal.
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

// Copies a style sheet to the items, with comments and the strings of content declarations as
// fields. Other strings, such as font names and addresses, stay literal.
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
        // Comment endings are broken up before the ASCII step, so that step works on text which
        // can no longer close the comment.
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
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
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
      // A line end or the end of the sheet came before the closing quote, so this is no string.
      // Stepping over the quote alone lets what follows be read normally.
      if (!ok) {
        ++i;
        continue;
      }
      std::u32string_view body = raw.substr(i + 1, k - i - 1);
      // Only the string of a content declaration is text.
      size_t from = i > 200 ? i - 200 : 0;
      std::u32string_view before = raw.substr(from, i - from);
      // The nearest colon before the string must belong to the same declaration, so no semicolon
      // or brace may come between.
      size_t colon = before.rfind(U':');
      bool content = false;
      if (colon != std::u32string_view::npos &&
          before.substr(colon).find_first_of(U";{}") == std::u32string_view::npos) {
        size_t c = colon;
        while (c > 0 && ws(before[c - 1])) --c;
        // The property name is the seven letters before the colon, blanks aside. In 'content:
        // "Hi"' the colon is at 7, so c is 7 and the letters from 0 to 6 are compared.
        content = c >= 7 && lower_ascii(before.substr(c - 7, 7)) == U"content";
      }
      if (content && has_alnum(body)) {
        lit(i + 1);
        Escape esc = [q, ascii](std::u32string_view s) {
          std::u32string out;
          for (char32_t c : s) {
            // The delimiter and the backslash get a backslash in front so that the new text stays
            // inside its string.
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
      // Reading stops at the first character that is not a digit, so "3x" gives 3. It also stops
      // once the number passes 1000, which keeps the result at 10009 or below.
      if (!ascii_digit(c) || n > 1000) break;
      n = n * 10 + (c - U'0');
    }
    // A span of zero counts as one, so each cell still moves the next column on.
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
      // Closes the inner table's cell before popping. The outer table's cell was left open and
      // becomes the current one again.
      if (!d.open_tables.empty()) close_cell(), d.open_tables.pop_back();
    } else if (!t.self_closing) {
      // Must come before the new table is pushed, while open_cell still finds the outer cell.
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
    // A cell without a row tag before it starts the first row.
    if (tb.rows.empty()) tb.rows.emplace_back(), tb.next_col = 0;
    TableCell c;
    c.col = tb.next_col;
    c.head = lname == U"th";
    // The cell takes its column before the count moves on: a cell at column 0 with colspan 2 puts
    // its neighbour at column 2.
    tb.next_col += span_of(t, s, U"colspan");
    if (span_of(t, s, U"rowspan") > 1) tb.spans_rows = true;
    tb.rows.back().push_back(c);
  } else if (lname == U"thead" || lname == U"tbody" || lname == U"tfoot") {
    close_cell();
  }
}

// A comment, kept as markup around its text; a conditional comment's
// markup is read as the page's own.
size_t read_comment(Doc& d, std::u32string_view s, size_t i) {
  size_t e = s.find(U"-->", i + 4);
  size_t be = e == std::u32string_view::npos ? s.size() : e;
  std::u32string_view body = s.substr(i + 4, be - i - 4);
  close_block(d);
  // A conditional comment holds markup of its own.
  if (!d.xml && starts_ci(body, 0, U"[if ")) {
    size_t cond = body.find(U"]>");
    size_t endm = find_ci(body, U"<![endif]", 0);
    // The markup is read as the page's own just when the end marker, nine characters long, closes
    // the comment exactly. As it is also the first such marker, the inner text holds no other, and
    // the recursion goes one level deep.
    if (cond != std::u32string_view::npos && endm != std::u32string_view::npos && endm + 9 == body.size() && cond + 2 <= endm) {
      d.items.push_back({Item::LITERAL, std::u32string(s.substr(i, 4 + cond + 2))});
      parse(d, body.substr(cond + 2, endm - cond - 2));
      // The inner text must become items before the closing literal is added, or it would land
      // after it and run on into the text that follows.
      close_block(d);
      d.items.push_back({Item::LITERAL, std::u32string(body.substr(endm)) + (e == std::u32string_view::npos ? U"" : U"-->")});
      return e == std::u32string_view::npos ? s.size() : e + 3;
    }
  }
  d.items.push_back({Item::LITERAL, U"<!--"});
  if (has_alnum(body))
    d.items.push_back({Item::FIELD, U"", add_field(d, plain_field(body, U"comment"))});
  else
    d.items.push_back({Item::LITERAL, std::u32string(body)});
  if (e != std::u32string_view::npos) d.items.push_back({Item::LITERAL, U"-->"});
  return e == std::u32string_view::npos ? s.size() : e + 3;
}

// A CDATA section: its text is an XML element's value.
size_t read_cdata(Doc& d, std::u32string_view s, size_t i) {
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
  return e == std::u32string_view::npos ? s.size() : e + 3;
}

// A processing instruction: the text of any but the XML declaration.
size_t read_instruction(Doc& d, std::u32string_view s, size_t i) {
  size_t q = s.find(U"?>", i + 2);
  size_t gt = s.find(U'>', i + 2);
  size_t k = i + 2;
  while (k < s.size() && !ws(s[k]) && s[k] != U'?' && s[k] != U'>') ++k;
  std::u32string target = lower_ascii(s.substr(i + 2, k - i - 2));
  size_t end, body_end;
  // Without a "?>" anywhere ahead, the instruction ends at the first ">" or at the end of the
  // text.
  if (q == std::u32string_view::npos) {
    end = gt == std::u32string_view::npos ? s.size() : gt + 1;
    body_end = end == s.size() ? end : end - 1;
  } else {
    end = q + 2;
    body_end = q;
  }
  // An XML declaration closed by a bare ">" ends there; otherwise the search for "?>" could run on
  // to a later instruction and swallow the markup between.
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
  return end;
}

// A declaration (a doctype with its internal subset).
size_t read_declaration(Doc& d, std::u32string_view s, size_t i) {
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
  return end;
}

// A tag of an XML document: its attributes are values of the element, and
// the stack of open elements names them.
size_t read_xml_tag(Doc& d, std::u32string_view s, size_t i, const TagScan& t) {
  // parse_tag appends to this list, so the pairs of the tag before must go first.
  d.tag_attrs.clear();
  size_t ti = parse_tag(d, s, i, t);
  d.items.push_back({Item::TAG, U"", ti});
  d.elems.emplace_back(ti, t.name);
  if (t.closing) {
    // The two stacks are pushed and popped together, since add_text reads them by the same
    // positions. End tags pop without comparing names, and one too many is ignored.
    if (!d.stack.empty()) d.stack.pop_back(), d.stack_ids.pop_back();
  } else {
    // Ids start at 1, so 0 is free to mean that there is no parent.
    size_t id = d.next_id++;
    size_t parent = d.stack_ids.empty() ? 0 : d.stack_ids.back();
    for (auto& [fi, name] : d.tag_attrs) d.xml_values.push_back({fi, id, parent, local_name(t.name), name});
    // A self-closing element holds no text, so it gets an id for its attributes but is not left
    // open.
    if (!t.self_closing) d.stack.push_back(local_name(t.name)), d.stack_ids.push_back(id);
  }
  return t.end;
}

// The body of a script or style element after its start tag at lt: JSON
// data, a script's text, style sheet content, or kept as it is.
size_t read_raw_body(Doc& d, std::u32string_view s, size_t lt, const TagScan& t, const std::u32string& lname) {
  size_t i = t.end;
  std::u32string closing = U"</" + lname;
  size_t e = i;
  for (;;) {
    e = find_ci(s, closing, e);
    if (e == std::u32string_view::npos) break;
    size_t k = e + closing.size();
    while (k < s.size() && ws(s[k])) ++k;
    // The name must be followed by ">", with blanks allowed between, so "</scripts>" does not end
    // a script. The search then goes on one character later.
    if (k < s.size() && s[k] == U'>') break;
    ++e;
  }
  size_t be = e == std::u32string_view::npos ? s.size() : e;
  std::u32string_view body = s.substr(i, be - i);
  std::u32string start_tag = lower_ascii(s.substr(lt, t.end - lt));
  std::u32string type;
  if (size_t tp = start_tag.find(U"type="); tp != std::u32string::npos) {
    size_t k = tp + 5;
    char32_t q = k < start_tag.size() && (start_tag[k] == U'"' || start_tag[k] == U'\'') ? start_tag[k++] : 0;
    while (k < start_tag.size() && (q ? start_tag[k] != q : !ws(start_tag[k]) && start_tag[k] != U'>')) type.push_back(start_tag[k++]);
  }
  // Matches any type that contains "json", such as "application/ld+json". The body is stored whole
  // as a JSON item and not as a text field.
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
  return be;
}

// A tag of an HTML page: an inline tag joins the text block around it; any
// other ends it, follows the table structure and reads a script's or style's
// body.
size_t read_html_tag(Doc& d, std::u32string_view s, size_t i, const TagScan& t) {
  std::u32string lname = lower_ascii(t.name);
  if (HTML_INLINE.count(lname)) {
    size_t ti = parse_tag(d, s, i, t);
    // The tag adds its raw form to the block but no decoded text, so "Jo<b>hn</b>" can be read as
    // "John". The tag index is added with it, which keeps the pairing that close_block relies on.
    d.block.emplace_back(FIXED, std::u32string(s.substr(i, t.end - i)), U"");
    d.block_tag_list.push_back(ti);
    return t.end;
  }
  // Closing comes first for two reasons: the text must precede the tag in the items, and it must
  // reach its cell before table_tag closes that cell.
  close_block(d);
  size_t ti = parse_tag(d, s, i, t);
  d.items.push_back({Item::TAG, U"", ti});
  table_tag(d, lname, t, s);
  if (!t.closing && !t.self_closing && (lname == U"script" || lname == U"style")) return read_raw_body(d, s, i, t, lname);
  return t.end;
}

// The markup that opens at s[i] ('<'); gives the position after it.
size_t read_markup(Doc& d, std::u32string_view s, size_t i) {
  if (s.substr(i, 4) == U"<!--") return read_comment(d, s, i);
  if (s.substr(i, 9) == U"<![CDATA[") return read_cdata(d, s, i);
  if (s.substr(i, 2) == U"<?") return read_instruction(d, s, i);
  if (s.substr(i, 2) == U"<!") return read_declaration(d, s, i);
  std::optional<TagScan> t = scan_tag(s, i);
  if (!t) {
    // The "<" opens no tag, so it goes in as text and reading resumes right after it.
    add_text(d, U"<");
    return i + 1;
  }
  if (d.xml) return read_xml_tag(d, s, i, *t);
  return read_html_tag(d, s, i, *t);
}

}  // namespace

// Alternates between the text up to the next "<" and the markup that starts there. Each reader
// returns a position past that "<", or the loop would not end. The state is all in the document,
// which lets read_comment call this again for inner markup.
void parse(Doc& d, std::u32string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find(U'<', i);
    if (lt == std::u32string_view::npos) {
      add_text(d, s.substr(i));
      break;
    }
    add_text(d, s.substr(i, lt - i));
    i = read_markup(d, s, lt);
  }
}

}  // namespace tw::markup_doc
