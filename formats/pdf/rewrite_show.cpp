// Show operators are always written back as "TJ" with hexadecimal strings,
// so any code can be written whatever the original operator was; a quote
// operator's line move and spacing are written in front as plain operators.
#include "formats/pdf/rewrite_show.h"

#include <cmath>

namespace tw::pdf {

namespace {

// A show's elements in order: a glyph (its index) or a kerning number.
struct Item {
  bool glyph = false;
  size_t gi = 0;
  double number = 0;
};

std::vector<Item> items_of(const Content& cs, int show, const std::vector<size_t>& glyphs) {
  const Show& sh = cs.shows[static_cast<size_t>(show)];
  std::vector<Item> out;
  size_t next = 0;
  for (size_t e = 0; e < sh.elems.size(); ++e) {
    if (sh.elems[e].is_number()) {
      out.push_back({false, 0, sh.elems[e].number});
      continue;
    }
    while (next < glyphs.size() && cs.glyphs[glyphs[next]].elem == static_cast<int>(e))
      out.push_back({true, glyphs[next++], 0});
  }
  if (next != glyphs.size()) throw CSError("show and glyphs disagree");
  return out;
}

// A kerning number between two removed codes leaves with them.
std::vector<bool> dropped_numbers(const std::vector<Item>& items, const std::set<size_t>& removed) {
  std::vector<bool> out(items.size(), false);
  for (size_t p = 0; p < items.size(); ++p) {
    if (items[p].glyph) continue;
    size_t before = p, after = p + 1;
    while (before > 0 && !items[before - 1].glyph) --before;
    while (after < items.size() && !items[after].glyph) ++after;
    if (before == 0 || after >= items.size()) continue;
    out[p] = removed.count(items[before - 1].gi) && removed.count(items[after].gi);
  }
  return out;
}

std::string code_bytes(const Content& cs, size_t gi) {
  const GRef& g = cs.glyphs[gi];
  const Show& sh = cs.shows[static_cast<size_t>(g.show)];
  return sh.elems[static_cast<size_t>(g.elem)].bytes.substr(g.s, g.e - g.s);
}

}  // namespace

std::string rewrite_show(const Content& cs, int show, const std::vector<size_t>& glyphs,
                         const std::set<size_t>& removed, const std::map<size_t, std::vector<const Ins*>>& inserts) {
  const Show& sh = cs.shows[static_cast<size_t>(show)];
  std::vector<Item> items = items_of(cs, show, glyphs);
  std::vector<bool> dropped = dropped_numbers(items, removed);

  std::string out = sh.pre.empty() ? std::string() : sh.pre + "\n";
  std::vector<Operand> array;
  std::string text;
  auto flush_text = [&] {
    if (!text.empty()) array.push_back(Operand::str(std::move(text)));
    text.clear();
  };
  auto flush_array = [&] {
    flush_text();
    if (array.empty()) return;
    Operand a;
    a.kind = Operand::Kind::array;
    a.items = std::move(array);
    out += cs_value(a) + " TJ\n";
    array.clear();
  };
  for (size_t p = 0; p < items.size(); ++p) {
    const Item& it = items[p];
    if (!it.glyph) {
      if (dropped[p]) continue;
      flush_text();
      array.push_back(Operand::num(it.number));
      continue;
    }
    auto ins = inserts.find(it.gi);
    if (ins != inserts.end()) {
      for (const Ins* piece : ins->second) {
        std::string codes;
        for (const std::string& c : piece->codes) codes += c;
        bool scaled = std::fabs(piece->sx - 1) > 0.0005;
        if (!scaled && piece->res.empty()) {
          text += codes;
          continue;
        }
        if (!piece->res.empty() && sh.font.empty()) throw CSError("no font to switch back to");
        flush_array();
        if (!piece->res.empty()) out += "/" + piece->res + " " + num(sh.size) + " Tf\n";
        if (scaled) out += num(sh.tz * piece->sx) + " Tz\n";
        out += cs_value(Operand::str(codes)) + " Tj\n";
        if (scaled) out += num(sh.tz) + " Tz\n";
        if (!piece->res.empty()) out += sh.font + " " + num(sh.size) + " Tf\n";
      }
    }
    if (!removed.count(it.gi)) text += code_bytes(cs, it.gi);
  }
  flush_array();
  return out;
}

double removed_advance(const Content& cs, int show, const std::vector<size_t>& glyphs, const std::set<size_t>& removed,
                       const std::function<double(size_t)>& advance) {
  const Show& sh = cs.shows[static_cast<size_t>(show)];
  std::vector<Item> items = items_of(cs, show, glyphs);
  std::vector<bool> dropped = dropped_numbers(items, removed);
  double th = sh.tz / 100;
  double total = 0;
  for (size_t p = 0; p < items.size(); ++p) {
    const Item& it = items[p];
    if (!it.glyph) {
      if (dropped[p]) total -= it.number / 1000 * sh.size * th;
      continue;
    }
    if (!removed.count(it.gi)) continue;
    std::string code = code_bytes(cs, it.gi);
    double tw = code.size() == 1 && code[0] == ' ' ? sh.tw : 0;
    total += (advance(it.gi) / 1000 * sh.size + sh.tc + tw) * th;
  }
  return total;
}

}  // namespace tw::pdf
