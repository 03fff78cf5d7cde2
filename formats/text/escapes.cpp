// Backslash escapes inside values (serialised JSON, program strings, printed
// byte strings): read before detection so that names written as escapes are
// seen as letters, and written back for a stand-in in the same style, so that
// a JSON string stays a valid JSON string.
#include <algorithm>
#include <map>
#include <tuple>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/value.h"

namespace tw::detail {
namespace {

// Turns backslash escapes in a field's decoded text into units that hold the real characters and
// keep their source text. _decode_escapes leaves early unless hint_rx finds an escape worth
// reading; read_escapes then scans the text into items, and items touching units that must stay as
// they are get dropped. The surviving items show how each line writes its escapes, so that rebuilt
// units can carry an encoder of that style. Last, the units are rebuilt in order and
// drop_positions is told which decoded positions vanished.
const Regex& hint_rx() {
  static const Regex rx(U"\\\\u[0-9A-Fa-f]{4}|\\\\U00[01][0-9A-Fa-f]{5}|\\\\x[89A-Fa-f][0-9A-Fa-f]");
  return rx;
}

// In order of preference at one position.
const Regex& escape_rx() {
  static const Regex rx(
      U"(\\\\\\\\)"
      U"|(\\\\u[dD][89abAB][0-9A-Fa-f]{2}\\\\u[dD][c-fC-F][0-9A-Fa-f]{2})"
      U"|(\\\\u[0-9A-Fa-f]{4})"
      U"|(\\\\U000[0-9A-Fa-f]{5}|\\\\U0010[0-9A-Fa-f]{4})"
      U"|((?:\\\\x[0-9A-Fa-f]{2})+)"
      U"|(\\\\[nrt\"'/])");
  return rx;
}

// Items come from one left-to-right scan, so they are ascending and never overlap; the rebuilding
// loop relies on that.
struct Item {
  size_t s, e;           // decoded range in the field
  int kind;              // ATOM or FIXED
  std::u32string dec;    // what detection reads
  std::string style;     // "u", "x8", "x1" or empty
  std::u32string hex;    // hex digits of its escape
};

// Expects hexadecimal digits only. Setting bit 0x20 folds A-F onto a-f, so F gives 'f' - 'a' + 10
// = 15.
unsigned hex_value(std::u32string_view h) {
  unsigned v = 0;
  for (char32_t c : h) v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return v;
}

std::vector<Item> read_escapes(std::u32string_view t) {
  std::vector<Item> items;
  for (const Match& m : escape_rx().find_all(t)) {
    size_t s = m.start(), e = m.end();
    auto str = m.str(t);
    if (m.matched(1)) {
      items.push_back({s, e, ATOM, U"\\", "", U""});
    } else if (m.matched(2)) {
      unsigned hi = hex_value(str.substr(2, 4)), lo = hex_value(str.substr(8, 4));
      char32_t c = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
      items.push_back({s, e, ATOM, std::u32string(1, c), "u", std::u32string(str.substr(2, 4)) + std::u32string(str.substr(8, 4))});
    } else if (m.matched(3) || m.matched(4)) {
      char32_t c = hex_value(str.substr(2));
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // a lone surrogate stays text
      items.push_back({s, e, ATOM, std::u32string(1, c), "u", std::u32string(str.substr(2))});
    } else if (m.matched(5)) {
      std::string bytes;
      for (size_t i = 0; i < str.size(); i += 4) bytes += static_cast<char>(hex_value(str.substr(i + 2, 2)));
      // A run of ASCII bytes alone, such as \x41\x42, stays as written; a single byte from 0x80 up
      // brings in the whole run, its ASCII bytes included.
      if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        continue;
      if (auto u = decode_utf8_strict(bytes)) {
        // Each byte takes four characters of source, so a two-byte letter such as \xc3\xa9 becomes
        // one item eight characters wide.
        size_t p = s;
        for (char32_t c : *u) {
          size_t n = to_utf8(std::u32string_view(&c, 1)).size() * 4;
          std::u32string hex;
          for (size_t k = p; k < p + n; k += 4) hex += t.substr(k + 2, 2);
          items.push_back({p, p + n, ATOM, std::u32string(1, c), "x8", hex});
          p += n;
        }
      } else {
        // Bytes that are not valid UTF-8 are read one by one as the code point of the same number,
        // so \xe9 gives U+00E9.
        for (size_t i = 0; i < bytes.size(); ++i)
          items.push_back({s + 4 * i, s + 4 * i + 4, ATOM,
                           std::u32string(1, static_cast<unsigned char>(bytes[i])), "x1",
                           std::u32string(str.substr(4 * i + 2, 2))});
      }
    } else {
      char32_t c = str[1];
      if (c == 'n')
        items.push_back({s, e, FIXED, U"\n", "", U""});
      else if (c == 't')
        items.push_back({s, e, FIXED, U" ", "", U""});
      else if (c == 'r')
        items.push_back({s, e, FIXED, U"", "", U""});
      else
        items.push_back({s, e, ATOM, std::u32string(1, c), "", U""});
    }
  }
  return items;
}

struct LineStyle {
  std::string style;  // empty: the line has no styled item
  bool upper = false;
  bool esc_ascii = false;
  bool plain_escaped = true;
};

}  // namespace

void _decode_escapes(Field& field) {
  std::vector<size_t> starts = unit_starts(field.units);
  const auto& units = field.units;
  bool backslash = false;
  for (const U& u : units)
    if ((u.kind == PLAIN || u.kind == ATOM) && !u.encoder && u.dec.find(U'\\') != std::u32string::npos) backslash = true;
  if (!backslash) return;
  std::u32string dec = field.dec();
  if (!hint_rx().contains(dec)) return;

  // Units that already have an encoder, or whose plain text is not literal, pass through
  // untouched.
  auto eligible = [&](size_t i) {
    const U& u = units[i];
    return !u.encoder && (u.kind == ATOM || (u.kind == PLAIN && u.literal()));
  };
  // Among units starting at the same position this finds the last, so empty units before it are
  // passed over.
  auto unit_at = [&](size_t p) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin()) - 1;
  };
  std::vector<Item> items;
  for (Item& it : read_escapes(dec)) {
    bool ok = true;
    for (size_t i = unit_at(it.s); ok && i < units.size() && starts[i] < it.e; ++i) {
      if (starts[i + 1] <= it.s) continue;
      if (!eligible(i)) ok = false;
      // An atom cannot be split, so an item that covers only part of one is given up.
      if (units[i].kind == ATOM && (starts[i] < it.s || starts[i + 1] > it.e)) ok = false;
    }
    if (ok) items.push_back(std::move(it));
  }
  // Simple escapes such as \n or \" alone do not justify a rewrite; the field then stays
  // unchanged.
  if (std::none_of(items.begin(), items.end(), [](const Item& it) { return !it.style.empty(); })) return;

  // Line styles.
  std::vector<size_t> line_starts{0};
  // Only real line breaks count here; a written \n escape does not start a new line.
  for (size_t i = 0; i < dec.size(); ++i)
    if (dec[i] == '\n') line_starts.push_back(i + 1);
  auto line_of = [&](size_t p) {
    return static_cast<size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), p) - line_starts.begin()) - 1;
  };
  std::vector<LineStyle> lines(line_starts.size());
  std::vector<bool> has_upper(lines.size()), has_lower(lines.size()), in_item(dec.size());
  for (const Item& it : items) {
    for (size_t p = it.s; p < it.e; ++p) in_item[p] = true;
    if (it.style.empty()) continue;
    LineStyle& ls = lines[line_of(it.s)];
    if (ls.style.empty()) ls.style = it.style;
    for (char32_t h : it.hex) {
      has_upper[line_of(it.s)] = has_upper[line_of(it.s)] || (h >= 'A' && h <= 'F');
      has_lower[line_of(it.s)] = has_lower[line_of(it.s)] || (h >= 'a' && h <= 'f');
    }
  }
  for (const Item& it : items) {
    char32_t c = it.dec.size() == 1 ? it.dec[0] : 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lines[line_of(it.s)].esc_ascii = true;
  }
  // A raw non-ASCII character outside the items shows that the line does not escape everything, so
  // its plain text gets no encoder.
  for (size_t p = 0; p < dec.size(); ++p)
    if (dec[p] >= 0x80 && !in_item[p]) lines[line_of(p)].plain_escaped = false;
  for (size_t l = 0; l < lines.size(); ++l) lines[l].upper = has_upper[l] && !has_lower[l];

  // Sharing one encoder per setting also lets emit_plain compare pointers to join neighbouring
  // lines of equal style.
  std::map<std::tuple<std::string, bool, bool>, EncoderPtr> made;
  auto encoder = [&](const std::string& style, const LineStyle& ls) -> EncoderPtr {
    if (style.empty()) return nullptr;
    auto key = std::make_tuple(style, ls.upper, ls.esc_ascii);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    return made[key] = _bs_encoder(style, ls.upper, ls.esc_ascii, field.escape);
  };
  auto plain_encoder = [&](size_t line) -> EncoderPtr {
    const LineStyle& ls = lines[line];
    return ls.plain_escaped ? encoder(ls.style, ls) : nullptr;
  };

  // Rebuild the units.
  std::vector<U> out;
  std::vector<std::pair<size_t, size_t>> removed;
  size_t next = 0;  // next item to emit
  // Gathers the raw text an item replaces, including empty units strictly inside it. Plain units
  // are cut by decoded offsets, which works because eligible admits only literal ones.
  auto item_source = [&](const Item& it) {
    std::u32string src;
    for (size_t i = 0; i < units.size(); ++i) {
      size_t a = starts[i], b = starts[i + 1];
      bool inside = (a < it.e && b > it.s) || (a == b && it.s < a && a < it.e);
      if (!inside) continue;
      if (units[i].kind == PLAIN)
        src += units[i].raw_text().substr(std::max(a, it.s) - a, std::min(b, it.e) - std::max(a, it.s));
      else
        src += units[i].raw_text();
    }
    return src;
  };
  auto emit_item = [&](const Item& it) {
    const LineStyle& ls = lines[line_of(it.s)];
    // An escape without a style of its own, such as \", borrows the style of its line.
    EncoderPtr enc = it.kind == FIXED ? nullptr : encoder(it.style.empty() ? ls.style : it.style, ls);
    out.emplace_back(it.kind, item_source(it), it.dec, enc);
    if (it.e - it.s > it.dec.size()) removed.emplace_back(it.s + it.dec.size(), it.e - it.s - it.dec.size());
  };
  auto emit_plain = [&](size_t a, size_t b) {  // decoded [a, b) of eligible PLAIN text
    while (a < b) {
      size_t l = line_of(a);
      EncoderPtr enc = plain_encoder(l);
      size_t e = a;
      while (e < b) {
        size_t le = l + 1 < line_starts.size() ? std::min(b, line_starts[l + 1]) : b;
        e = le;
        if (e >= b || plain_encoder(line_of(e)) != enc) break;
        l = line_of(e);
      }
      std::u32string t = dec.substr(a, e - a);
      out.emplace_back(PLAIN, t, t, enc);
      a = e;
    }
  };
  size_t covered_until = 0;  // end of the last item written
  for (size_t i = 0; i < units.size(); ++i) {
    size_t a = starts[i], b = starts[i + 1];
    if (!eligible(i)) {
      out.push_back(units[i]);
      continue;
    }
    if (units[i].kind == ATOM || a == b) {
      // The item's source already holds this unit's raw text; writing it again would duplicate it.
      if (a < covered_until) continue;  // inside an item written already
      if (a == b) {
        out.push_back(units[i]);
        continue;
      }
      if (next < items.size() && items[next].s == a) {
        emit_item(items[next]);
        covered_until = items[next++].e;
      } else {
        out.push_back(units[i]);
      }
      continue;
    }
    // Resumes after an item that began in an earlier unit and reaches into this one.
    size_t p = std::max(a, std::min(b, covered_until));
    while (p < b) {
      if (next < items.size() && items[next].s < b) {
        if (items[next].s > p) emit_plain(p, items[next].s);
        emit_item(items[next]);
        covered_until = items[next].e;
        p = std::min(b, items[next].e);
        ++next;
      } else {
        emit_plain(p, b);
        p = b;
      }
    }
  }
  field.units = std::move(out);
  // The removed ranges are ascending and count positions in the text as it was before this
  // rewrite.
  drop_positions(field, removed);
}

}  // namespace tw::detail
