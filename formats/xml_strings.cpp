// The XML text walk of XMP and XFA redaction: tags found with their quoted
// values respected, text nodes between them, elements by name.
#include "formats/xml_strings.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text.h"

namespace tw {
namespace {

const std::u32string_view PERSON_ELEMENTS[] = {U"dc:creator",      U"pdf:Author",      U"xmp:Author",
                                               U"photoshop:AuthorsPosition", U"xmpRights:Owner", U"dc:contributor",
                                               // A photo's people: those shown, and its face regions' names.
                                               U"Iptc4xmpExt:PersonInImage", U"mwg-rs:Name", U"MPReg:PersonDisplayName",
                                               U"photoshop:CaptionWriter"};
const std::u32string_view SOFTWARE_ELEMENTS[] = {U"pdf:Producer", U"xmp:CreatorTool", U"xap:CreatorTool"};
const std::u32string_view PERSON_ATTRIBUTES[] = {U"pdf:Author", U"dc:creator", U"mwg-rs:Name",
                                                 U"MPReg:PersonDisplayName", U"photoshop:CaptionWriter"};
const std::u32string_view SOFTWARE_ATTRIBUTES[] = {U"pdf:Producer", U"xmp:CreatorTool", U"xap:CreatorTool"};
const std::u32string_view UNTOUCHED_PREFIXES[] = {U"xmlns", U"rdf:", U"x:", U"xml:"};

template <class List>
bool listed(const List& list, std::u32string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// One tag: "<" at `start`, one past its ">" at `end`.
struct Tag {
  size_t start, end;
};

// Tags in order; a ">" inside a quoted attribute value does not end a tag.
std::vector<Tag> tags_of(std::u32string_view x) {
  std::vector<Tag> out;
  size_t i = 0;
  while ((i = x.find(U'<', i)) != std::u32string_view::npos) {
    size_t k = i + 1;
    bool comment = x.substr(i, 4) == U"<!--";
    if (comment) {
      size_t e = x.find(U"-->", i + 4);
      if (e == std::u32string_view::npos) break;
      out.push_back({i, e + 3});
      i = e + 3;
      continue;
    }
    char32_t quote = 0;
    while (k < x.size()) {
      char32_t c = x[k];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == U'"' || c == U'\'') {
        quote = c;
      } else if (c == U'>') {
        break;
      } else if (c == U'<') {
        break;
      }
      ++k;
    }
    if (k >= x.size()) break;
    if (x[k] == U'<') {  // not a tag: a stray "<"
      i = k;
      continue;
    }
    out.push_back({i, k + 1});
    i = k + 1;
  }
  return out;
}

// The element name of a start tag ("" for end tags, declarations, comments).
std::u32string_view start_name(std::u32string_view x, const Tag& t) {
  size_t k = t.start + 1;
  if (k >= t.end || x[k] == U'/' || x[k] == U'?' || x[k] == U'!') return {};
  size_t e = k;
  while (e < t.end - 1 && !is_space(x[e]) && x[e] != U'/' && x[e] != U'>') ++e;
  return x.substr(k, e - k);
}

std::u32string_view end_name(std::u32string_view x, const Tag& t) {
  if (t.end - t.start < 3 || x[t.start + 1] != U'/') return {};
  std::u32string_view n = x.substr(t.start + 2, t.end - t.start - 3);
  return trim(n);
}

// The ranges of text nodes between tags that `in` (tag index) accepts.
struct Edit {
  size_t start, end;
  std::u32string text;
};

std::u32string apply(std::u32string_view x, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::u32string out;
  size_t pos = 0;
  for (const Edit& e : edits) {
    if (e.start < pos) continue;
    out += x.substr(pos, e.start - pos);
    out += e.text;
    pos = e.end;
  }
  out += x.substr(pos);
  return out;
}

constexpr size_t OUTSIDE = static_cast<size_t>(-1);

// Redacts the text nodes of `x`; `kind_at(tag_index)` gives how the node
// after that tag is read, or nothing to leave it. The text before the first
// tag and after the last one (a damaged or bare packet) is read too, its
// tag index OUTSIDE.
template <class KindAt>
std::u32string redact_nodes(std::u32string_view x, const RedactValue& redact, KindAt kind_at) {
  std::vector<Tag> tags = tags_of(x);
  std::vector<Edit> edits;
  for (size_t t = 0; t <= tags.size(); ++t) {
    const bool first = t == 0, last = t == tags.size();
    size_t a = first ? 0 : tags[t - 1].end, b = last ? x.size() : tags[t].start;
    if (a >= b) continue;
    std::u32string_view node = x.substr(a, b - a);
    if (is_blank(node)) continue;
    auto kind = kind_at(tags, first || last ? OUTSIDE : t - 1);
    if (!kind) continue;
    std::u32string plain = xml_unescape(node);
    std::u32string out = redact(plain, *kind);
    if (out != plain) edits.push_back({a, b, xml_escape(out)});
  }
  return apply(x, std::move(edits));
}

// Tag indices inside elements whose names are listed: [open, close) pairs.
template <class List>
std::vector<std::pair<size_t, size_t>> element_spans(std::u32string_view x, const std::vector<Tag>& tags,
                                                     const List& names) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t t = 0; t < tags.size(); ++t) {
    std::u32string_view n = start_name(x, tags[t]);
    if (n.empty() || !listed(names, n) || x[tags[t].end - 2] == U'/') continue;
    for (size_t e = t + 1; e < tags.size(); ++e)
      if (end_name(x, tags[e]) == n) {
        out.emplace_back(t, e);
        break;
      }
  }
  return out;
}

bool inside(const std::vector<std::pair<size_t, size_t>>& spans, size_t t) {
  return std::any_of(spans.begin(), spans.end(), [&](auto& s) { return t >= s.first && t < s.second; });
}

bool name_char(char32_t c) { return is_letter(c) || is_digit(c) || c == U'_' || c == U'.' || c == U'-'; }

std::u32string redact_attributes(std::u32string_view x, const RedactValue& redact) {
  std::vector<Edit> edits;
  for (const Tag& t : tags_of(x)) {
    if (start_name(x, t).empty()) continue;
    size_t k = t.start + 1;
    while (k < t.end) {
      if (!is_space(x[k])) {
        ++k;
        continue;
      }
      // white space, prefix ":" name "=" quote value quote
      size_t n0 = k + 1, n = n0;
      while (n < t.end && name_char(x[n])) ++n;
      if (n == n0 || n >= t.end || x[n] != U':') {
        k = n > k + 1 ? n : k + 1;
        continue;
      }
      size_t n2 = n + 1;
      while (n2 < t.end && name_char(x[n2])) ++n2;
      if (n2 == n + 1 || n2 + 1 >= t.end || x[n2] != U'=' || (x[n2 + 1] != U'"' && x[n2 + 1] != U'\'')) {
        k = n2;
        continue;
      }
      char32_t quote = x[n2 + 1];
      size_t v0 = n2 + 2;
      size_t v1 = x.find(quote, v0);
      if (v1 == std::u32string_view::npos || v1 >= t.end) break;
      std::u32string_view name = x.substr(n0, n2 - n0);
      std::u32string_view value = x.substr(v0, v1 - v0);
      k = v1 + 1;
      bool untouched = std::any_of(std::begin(UNTOUCHED_PREFIXES), std::end(UNTOUCHED_PREFIXES),
                                   [&](std::u32string_view p) { return name.substr(0, p.size()) == p; });
      if (untouched || is_blank(value)) continue;
      ValueKind kind = listed(PERSON_ATTRIBUTES, name)     ? ValueKind::person
                       : listed(SOFTWARE_ATTRIBUTES, name) ? ValueKind::software
                                                           : ValueKind::plain;
      std::u32string plain = xml_unescape(value);
      std::u32string out = redact(plain, kind);
      if (out == plain) continue;
      std::u32string written = xml_escape(out);
      if (quote == U'\'') {
        std::u32string q;
        for (char32_t c : written) q += c == U'\'' ? std::u32string(U"&apos;") : std::u32string(1, c);
        written = q;
      }
      edits.push_back({v0, v1, written});
    }
  }
  return apply(x, std::move(edits));
}

}  // namespace

std::u32string xml_unescape(std::u32string_view text) {
  std::u32string out(text);
  auto swap_all = [&](std::u32string_view from, std::u32string_view to) {
    std::u32string r;
    size_t pos = 0, at;
    while ((at = out.find(from, pos)) != std::u32string::npos) {
      r += out.substr(pos, at - pos);
      r += to;
      pos = at + from.size();
    }
    r += out.substr(pos);
    out = r;
  };
  swap_all(U"&lt;", U"<");
  swap_all(U"&gt;", U">");
  swap_all(U"&quot;", U"\"");
  swap_all(U"&apos;", U"'");
  swap_all(U"&amp;", U"&");
  return out;
}

std::u32string xml_escape(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (c == U'&') out += U"&amp;";
    else if (c == U'<') out += U"&lt;";
    else if (c == U'>') out += U"&gt;";
    else if (c == U'"') out += U"&quot;";
    else out += c;
  }
  return out;
}

std::u32string redact_xml(std::u32string_view xml, const RedactValue& redact) {
  // Person elements first, so their values are learnt as persons before the
  // plain reading of the rest meets them again.
  auto persons = element_spans(xml, tags_of(xml), PERSON_ELEMENTS);
  std::u32string pass1 = redact_nodes(xml, redact, [&](const std::vector<Tag>&, size_t t) -> std::optional<ValueKind> {
    if (inside(persons, t)) return ValueKind::person;
    return std::nullopt;
  });
  std::vector<Tag> tags1 = tags_of(pass1);
  auto software = element_spans(pass1, tags1, SOFTWARE_ELEMENTS);
  std::u32string pass2 = redact_nodes(pass1, redact, [&](const std::vector<Tag>&, size_t t) -> std::optional<ValueKind> {
    return inside(software, t) ? ValueKind::software : ValueKind::plain;
  });
  return redact_attributes(pass2, redact);
}

}  // namespace tw
