// Show operators are always written back as "TJ" with hexadecimal strings,
// so any code can be written whatever the original operator was; a quote
// operator's line move and spacing are written in front as plain operators.
#include "formats/pdf/rewrite_show.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace tw::pdf {

namespace {

// A show's elements in order: a glyph (its index) or a kerning number.
struct Item {
  bool glyph = false;
  // Index into the content's glyph list, meaningful only when glyph is true.
  size_t gi = 0;
  double number = 0;
};

// Merges the show's elements with its glyphs: each string element takes the following glyphs that
// belong to it, so `glyphs` must be in element order.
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
  // A glyph left over belongs to another show or is out of order, and writing on would silently
  // lose it.
  if (next != glyphs.size()) throw CSError("show and glyphs disagree");
  return out;
}

// A kerning number between two removed codes leaves with them.
std::vector<bool> dropped_numbers(const std::vector<Item>& items, const std::set<size_t>& removed) {
  std::vector<bool> out(items.size(), false);
  for (size_t p = 0; p < items.size(); ++p) {
    if (items[p].glyph) continue;
    // Steps over neighbouring numbers to the nearest glyph on each side, so a run of numbers is
    // kept or dropped as a whole. With glyphs 1 and 2 both removed, the number in 1, -50, 2 is
    // dropped; with glyph 2 kept, it stays.
    size_t before = p, after = p + 1;
    while (before > 0 && !items[before - 1].glyph) --before;
    while (after < items.size() && !items[after].glyph) ++after;
    // A number at the start or end of the show has a glyph on one side at most and is kept.
    if (before == 0 || after >= items.size()) continue;
    out[p] = removed.count(items[before - 1].gi) && removed.count(items[after].gi);
  }
  return out;
}

// A character as UTF-16 big-endian hex digits, lower case.
std::string utf16_hex(char32_t c) {
  auto unit = [](unsigned u) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04x", u);
    return std::string(buf);
  };
  if (c < 0x10000) return unit(c);
  // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
  // d83d and lower ten bits de00.
  c -= 0x10000;
  return unit(0xD800 + (c >> 10)) + unit(0xDC00 + (c & 0x3FF));
}

// Cuts the glyph's original code, which may be several bytes long, out of its string element; the
// end offset is exclusive.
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
  // Text gathers in one string until a number or an operator has to follow it. The clear is needed
  // because a moved-from string has no specified content.
  auto flush_text = [&] {
    if (!text.empty()) array.push_back(Operand::str(std::move(text)));
    text.clear();
  };
  // Ends the current TJ, so that an operator appended to `out` next takes effect after the codes
  // gathered so far; with nothing gathered it writes nothing.
  auto flush_array = [&] {
    flush_text();
    if (array.empty()) return;
    Operand a;
    a.kind = Operand::Kind::array;
    a.items = std::move(array);
    out += cs_value(a) + " TJ\n";
    array.clear();
  };
  // A piece's codes; a blank takes the word spacing its code does not take
  // by itself and the piece's extra gap as an adjustment after it.
  const double tw = sh.tw_new.value_or(sh.tw);
  auto put_codes = [&](const Ins& piece, size_t from, size_t to, double size) {
    for (size_t i = from; i < to; ++i) {
      text += piece.codes[i];
      if (piece.text[i] != U' ') continue;
      double extra = !piece.native_ws ? tw : 0;
      // The gap is in page units, so it is divided by the page scale and the horizontal scale to
      // reach text space: 3 units at kx 1.5 and tz 100 become 2.
      if (piece.ws_extra != 0 && sh.kx > 0 && sh.tz > 0) extra += piece.ws_extra / (sh.kx * sh.tz / 100);
      if (extra == 0) continue;
      flush_text();
      // TJ numbers are thousandths of the font size and positive ones move back, hence the sign:
      // an extra of 2 at size 10 is written as -200.
      array.push_back(Operand::num(-extra * 1000 / size));
    }
  };
  // Synthesized small capitals: the size switched where it changes; a
  // lower-case letter drawn as its capital tells text extraction what it
  // reads.
  auto put_small_caps = [&](const Ins& piece) {
    const std::string& font = piece.res.empty() ? sh.font : "/" + piece.res;
    // No real size is negative, so the first character always writes its font and size.
    double last = -1;
    for (size_t i = 0; i < piece.codes.size(); ++i) {
      double size = piece.sizes[i];
      if (size != last) {
        flush_array();
        out += font + " " + num(size) + " Tf\n";
        last = size;
      }
      char32_t c = piece.text[i];
      std::u32string up = to_upper(std::u32string(1, c));
      bool marked = is_lower(c) && up != std::u32string(1, c);
      if (marked) {
        // Flushing before BDC and again before EMC keeps neighbouring characters outside the
        // marked span, so the replacement text covers this one letter.
        flush_array();
        out += "/Span <</ActualText <feff" + utf16_hex(c) + ">>> BDC\n";
      }
      put_codes(piece, i, i + 1, size);
      if (marked) {
        flush_array();
        out += "EMC\n";
      }
    }
  };
  auto emit = [&](const Ins& piece) {
    bool scaled = std::fabs(piece.sx - 1) >= 0.001;
    bool caps = !piece.sizes.empty();
    // A piece that needs no change of state joins the running string, and its codes can share a TJ
    // with the kept ones around it.
    if (piece.res.empty() && !scaled && !caps && piece.tc_extra == 0) {
      put_codes(piece, 0, piece.codes.size(), sh.size);
      return;
    }
    // A font switch must be undone afterwards, and without the show's font name the text that
    // follows would stay in the piece's font.
    if ((!piece.res.empty() || caps) && sh.font.empty()) throw CSError("no font to switch back to");
    flush_array();
    // Small capitals write their own Tf at each change of size, so none is written here for them.
    if (!piece.res.empty() && !caps) out += "/" + piece.res + " " + num(sh.size) + " Tf\n";
    if (scaled) out += num(sh.tz * piece.sx) + " Tz\n";
    if (piece.tc_extra != 0) out += num(sh.tc + piece.tc_extra) + " Tc\n";
    if (caps)
      put_small_caps(piece);
    else
      put_codes(piece, 0, piece.codes.size(), sh.size);
    // The piece's codes must be out before the old values are restored, or they would be drawn
    // with those instead. At tz 100 and sx 0.95 the piece stands between "95 Tz" and "100 Tz".
    flush_array();
    if (piece.tc_extra != 0) out += num(sh.tc) + " Tc\n";
    if (scaled) out += num(sh.tz) + " Tz\n";
    if (!piece.res.empty() || caps) out += sh.font + " " + num(sh.size) + " Tf\n";
  };
  for (size_t p = 0; p < items.size(); ++p) {
    const Item& it = items[p];
    if (!it.glyph) {
      if (dropped[p]) continue;
      flush_text();
      array.push_back(Operand::num(it.number));
      continue;
    }
    // Inserts are written in front of their glyph whether or not that glyph is removed, so the key
    // must be one of this show's glyphs to appear at all.
    auto ins = inserts.find(it.gi);
    if (ins != inserts.end())
      for (const Ins* piece : ins->second) emit(*piece);
    if (!removed.count(it.gi)) text += code_bytes(cs, it.gi);
  }
  // If no codes or numbers are left, no TJ is written and only the prefix, if there is one,
  // remains.
  flush_array();
  return out;
}

std::string strike_show(const Content& cs, int show, const std::vector<size_t>& glyphs,
                        const std::set<size_t>& removed, const std::function<double(size_t)>& kerning) {
  const Show& sh = cs.shows[static_cast<size_t>(show)];
  std::vector<Operand> array;
  std::string text;
  // Numbers standing together (a removed glyph's and the kerning around
  // it) are written as their sum.
  bool pending = false;
  double number = 0;
  // Closes the string before the number and adds to a sum that starts afresh after each kept
  // glyph. For A, -20, a removed glyph worth -500, 30, C the array becomes (A) -490 (C).
  auto add_number = [&](double v) {
    if (!text.empty()) array.push_back(Operand::str(std::move(text)));
    text.clear();
    if (!pending) number = 0;
    pending = true;
    number += v;
  };
  auto flush_number = [&] {
    // A sum of zero moves nothing and is left out.
    if (pending && number != 0) array.push_back(Operand::num(number));
    pending = false;
  };
  for (const Item& it : items_of(cs, show, glyphs)) {
    if (!it.glyph) {
      add_number(it.number);
    } else if (removed.count(it.gi)) {
      add_number(kerning(it.gi));
    } else {
      flush_number();
      text += code_bytes(cs, it.gi);
    }
  }
  // A trailing number is written too, since it holds the place of text drawn after this show.
  flush_number();
  if (!text.empty()) array.push_back(Operand::str(std::move(text)));
  Operand a;
  a.kind = Operand::Kind::array;
  a.items = std::move(array);
  return (sh.pre.empty() ? std::string() : sh.pre + "\n") + cs_value(a) + " TJ";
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
      // The sign follows TJ, where a positive number pulls text back: two removed glyphs of 500
      // with a dropped 100 between them, at size 10, tz 100 and no spacing, give 5 - 1 + 5 = 9.
      if (dropped[p]) total -= it.number / 1000 * sh.size * th;
      continue;
    }
    if (!removed.count(it.gi)) continue;
    std::string code = code_bytes(cs, it.gi);
    // Word spacing in PDF applies to the single-byte code 32 only, not to a space within a longer
    // code.
    double tw = code.size() == 1 && code[0] == ' ' ? sh.tw : 0;
    // Character and word spacing are already in text-space units, so only the glyph's advance is
    // multiplied by the size, while the horizontal scale applies to all three.
    total += (advance(it.gi) / 1000 * sh.size + sh.tc + tw) * th;
  }
  return total;
}

}  // namespace tw::pdf
