// Units, fields and the splice that writes stand-ins back into a value's
// source, plus the preparation steps that hide invisible characters, terminal
// control codes and wide blanks from detection without losing them.
#include "formats/text/value.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/texttable.h"

namespace tw {

std::u32string ident(std::u32string_view s) { return std::u32string(s); }

std::u32string Field::dec() const {
  std::u32string out;
  for (const U& u : units) out += u.dec;
  return out;
}

// Avoids a copy when there is a single unit. The view points into that unit or into scratch, so it
// is valid just as long as both are left unchanged.
std::u32string_view Field::dec_view(std::u32string& scratch) const {
  if (units.size() == 1) return units[0].dec;
  scratch = dec();
  return scratch;
}

size_t Field::dec_size() const {
  size_t n = 0;
  for (const U& u : units) n += u.dec.size();
  return n;
}

std::u32string Field::source() const {
  std::u32string out;
  for (const U& u : units) out += u.raw_text();
  return out;
}

std::u32string Field::render() const {
  // Without edits the source is returned as it was, with no decoding or escaping in between.
  if (result.empty()) return source();
  return rebuild(units, result, escape);
}

namespace detail {
namespace {

// n / d rounded to the nearest integer, halves to even (n, d >= 0, d > 0).
size_t div_half_even(size_t n, size_t d) {
  size_t q = n / d, r = n % d;
  // At an exact half an odd quotient is rounded up and an even one stays: 7 / 2 gives 4, 5 / 2
  // gives 2.
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

// Half-open ranges of the runs between blanks: "Ann  Lee" gives 0 to 3 and 5 to 8.
std::vector<std::pair<size_t, size_t>> words(std::u32string_view s) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.size();) {
    if (is_space(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

bool overlaps(const Edit& e, size_t a, size_t b) {
  // An edit of no length is an insertion point and belongs to the unit that starts there: at 5,
  // between units 0 to 5 and 5 to 9, it falls to the second.
  if (e.start == e.end) return a <= e.start && e.start < b;
  return e.start < b && e.end > a;
}

// Also true for empty text, so a caller that needs real blanks must test for emptiness itself.
bool all_space(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_space(c); });
}

}  // namespace

// Gives one entry more than there are units: unit i covers starts[i] to starts[i + 1], and the
// last entry is the decoded length. An empty unit shows as two equal neighbours.
std::vector<size_t> unit_starts(const std::vector<U>& units) {
  std::vector<size_t> starts{0};
  for (const U& u : units) starts.push_back(starts.back() + u.dec.size());
  return starts;
}

std::vector<size_t> _spread_map(std::u32string_view replaced, std::u32string_view stand_in) {
  size_t L = replaced.size(), F = stand_in.size();
  std::vector<size_t> map(L + 1);
  auto rw = words(replaced);
  auto fw = words(stand_in);
  if (!rw.empty() && fw.size() > rw.size()) {
    size_t k = rw.size() - 1;
    fw[k].second = fw.back().second;
    fw.resize(rw.size());
  }
  // Without a word-for-word pairing the cuts are simply proportional: for lengths 4 and 6,
  // position 2 maps to 3.
  if (rw.empty() || fw.size() != rw.size()) {
    for (size_t p = 0; p <= L; ++p) map[p] = L == 0 ? 0 : std::min(F, div_half_even(p * F, L));
    return map;
  }
  for (size_t p = 0; p <= L; ++p) {
    if (p == 0) {
      map[p] = 0;
      continue;
    }
    if (p >= L) {
      map[p] = F;
      continue;
    }
    size_t out = F;
    for (size_t k = 0; k < rw.size(); ++k) {
      auto [oa, ob] = rw[k];
      auto [fa, fb] = fw[k];
      // A position in the gap before a word maps to the start of the paired word, so a cut there
      // does not split it.
      if (p < oa) {
        out = fa;
        break;
      }
      if (p <= ob) {
        out = fa + div_half_even((p - oa) * (fb - fa), std::max<size_t>(1, ob - oa));
        break;
      }
    }
    map[p] = std::min(out, F);
  }
  return map;
}

EncoderPtr _bs_encoder(std::string_view style, bool upper, bool esc_ascii, Escape outer) {
  std::string st(style);
  // The style is held as a string of its own, because the function outlives the view it was passed
  // in as.
  auto fn = [st, upper, esc_ascii, outer](std::u32string_view s) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u32string out;
    auto put_hex = [&](unsigned v, int digits) {
      for (int i = digits - 1; i >= 0; --i) out += static_cast<char32_t>(hex[(v >> (4 * i)) & 0xF]);
    };
    auto escape_char = [&](char32_t c) {
      if (st == "x8") {
        for (unsigned char b : to_utf8(std::u32string_view(&c, 1))) out += U"\\x", put_hex(b, 2);
      } else if (st == "x1" && c <= 0xFF) {
        out += U"\\x", put_hex(c, 2);
      } else if (c > 0xFFFF) {
        out += U"\\u", put_hex(0xD800 + ((c - 0x10000) >> 10), 4);
        out += U"\\u", put_hex(0xDC00 + ((c - 0x10000) & 0x3FF), 4);
      } else {
        out += U"\\u", put_hex(c, 4);
      }
    };
    for (char32_t c : s) {
      // Backslash, quote and line feed take their short forms in each style, ahead of the ASCII
      // case, which would write them bare and change how the literal reads.
      if (c == '\\') {
        out += U"\\\\";
      } else if (c == '"') {
        out += U"\\\"";
      } else if (c == '\n') {
        out += U"\\n";
      } else if (c < 0x80) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // esc_ascii concerns letters alone; digits and punctuation are written plainly even when
        // it is set.
        if (letter && esc_ascii)
          escape_char(c);
        else
          out += c;
      } else {
        escape_char(c);
      }
    }
    // Comes last, so that an enclosing notation gets to treat the finished escapes, backslashes
    // included, as its own text.
    return outer ? outer(out) : out;
  };
  return std::make_shared<const Encoder>(Encoder{fn, true});
}

// Returns the units that make up the decoded range s to e. PLAIN units are cut to the range, while
// the others are taken whole, since part of their decoded text has no source of its own.
std::vector<U> _units_in(const std::vector<U>& units, const std::vector<size_t>& starts, size_t s, size_t e) {
  std::vector<U> out;
  // First unit whose decoded range ends after s (or that is empty at s).
  size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.begin() + units.size(), s) - starts.begin());
  i = i == 0 ? 0 : i - 1;
  while (i > 0 && starts[i] == s) --i;  // empty units sitting at s
  // The bound is at least s + 1, so that units starting at s are still examined when the range is
  // empty. Stepping back may have gone one unit too far, which the hit test sorts out.
  for (; i < units.size() && starts[i] < std::max(e, s + 1); ++i) {
    size_t a = starts[i], b = starts[i + 1];
    bool hit = (a < e && b > s) || (a == b && s <= a && a < e);
    if (!hit) continue;
    const U& u = units[i];
    if (u.kind == PLAIN) {
      // For a unit at 10 to 20 and a range 12 to 15 this takes 2 to 5 of the unit's text.
      size_t lo = std::max(a, s) - a, hi = std::min(b, e) - a;
      std::u32string piece = u.dec.substr(lo, hi - lo);
      out.emplace_back(PLAIN, piece, piece);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

bool _cased(char32_t ch) {
  UChar32 c = static_cast<UChar32>(ch);
  // Digits and letters of scripts without case leave here. The script test after it narrows the
  // rest to four alphabets.
  if (u_toupper(c) == u_tolower(c)) return false;
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode sc = uscript_getScript(c, &err);
  return sc == USCRIPT_LATIN || sc == USCRIPT_CYRILLIC || sc == USCRIPT_GREEK || sc == USCRIPT_ARMENIAN;
}

// Moves link ranges to match decoded text that has been shortened. `removed` holds (position,
// count) pairs in the old coordinates and must be sorted by position, as the search stops at the
// first one not before p.
void drop_positions(Field& field, const std::vector<std::pair<size_t, size_t>>& removed) {
  if (!field.links || removed.empty()) return;
  auto move = [&](size_t p) {
    size_t drop = 0;
    for (auto [pos, n] : removed) {
      if (pos >= p) break;
      // A position inside a removed run falls back to the run's start. With 3 characters gone at
      // 5, position 10 becomes 7 and position 6 becomes 5.
      drop += std::min(n, p - pos);
    }
    return p - drop;
  };
  for (LinkRange& l : *field.links) {
    l.start = move(l.start);
    l.end = move(l.end);
  }
}

}  // namespace detail

std::u32string rebuild(const std::vector<U>& units, std::vector<Edit> edits, const Escape& escape) {
  using namespace detail;
  // Ordered by all four members, so the output does not depend on the order in which the edits
  // arrive.
  std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) {
    return std::tie(x.start, x.end, x.stand_in, x.etype) < std::tie(y.start, y.end, y.stand_in, y.etype);
  });
  // Calling an empty function object would throw, so a field without an escape gets the identity.
  const Escape field_escape = escape ? escape : Escape(ident);
  std::vector<size_t> starts = unit_starts(units);
  std::u32string dec;
  for (const U& u : units) dec += u.dec;

  // The unit that writes each (unspread) stand-in: the text unit its start
  // lies in, else the first text unit it touches, so that no stand-in is lost.
  std::vector<size_t> anchor(edits.size(), units.size());
  std::vector<bool> spread(edits.size());
  std::vector<std::vector<size_t>> maps(edits.size());
  bool has_fixed = std::any_of(units.begin(), units.end(), [](const U& u) { return u.kind == FIXED; });
  for (size_t k = 0; k < edits.size(); ++k) {
    const Edit& e = edits[k];
    size_t fixed = 0, box = 0, text = 0, first_text = units.size();
    for (size_t i = 0; i < units.size(); ++i) {
      size_t a = starts[i], b = starts[i + 1];
      bool hit = overlaps(e, a, b) || (a == b && e.start < a && a < e.end);
      if (!hit) continue;
      int kind = units[i].kind;
      fixed += kind == FIXED, box += kind == BOX;
      if (kind == FIXED) continue;
      ++text;
      if (first_text == units.size()) first_text = i;
      if (anchor[k] == units.size() && a <= e.start && e.start < b) anchor[k] = i;
    }
    if (anchor[k] == units.size()) anchor[k] = first_text;
    if (has_fixed && fixed > 0 && box == 0 && text > 1) {
      spread[k] = true;
      maps[k] = _spread_map(std::u32string_view(dec).substr(e.start, e.end - e.start), e.stand_in);
    }
  }
  auto piece = [&](size_t k, size_t lo, size_t hi) {
    const Edit& e = edits[k];
    // Offsets are taken from the edit's start, as its map is. For "Ann", a FIXED blank and "Lee"
    // with "Eva van Dam", the parts are "Eva" and "van Dam", and the kept source supplies the
    // blank between them.
    size_t from = maps[k][lo - e.start], to = maps[k][hi - e.start];
    return edits[k].stand_in.substr(from, to > from ? to - from : 0);
  };
  std::vector<std::pair<size_t, const Encoder*>> bs_atoms;
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].kind == ATOM && units[i].encoder && units[i].encoder->backslash)
      bs_atoms.emplace_back(starts[i], units[i].encoder.get());

  std::vector<std::u32string> outputs;
  std::vector<size_t> cur_run, prev_run;
  bool drop_gaps = false;
  for (size_t i = 0; i < units.size(); ++i) {
    const U& u = units[i];
    size_t a = starts[i], b = starts[i + 1];
    if (u.kind == FIXED) {
      // A gap is blank source that decodes to nothing, such as the space between two encoded words
      // of a mail header. The indices of adjoining gaps are remembered in case the box after them
      // ends up empty.
      bool gap = u.dec.empty() && !u.raw_text().empty() && all_space(u.raw_text());
      if (gap && drop_gaps) continue;
      outputs.push_back(u.raw_text());
      if (gap)
        cur_run.push_back(outputs.size() - 1);
      else
        cur_run.clear();
      continue;
    }
    prev_run = std::move(cur_run);
    cur_run.clear();
    drop_gaps = false;
    std::vector<size_t> mine;
    for (size_t k = 0; k < edits.size(); ++k)
      if (overlaps(edits[k], a, b) || anchor[k] == i) mine.push_back(k);
    // A unit no edit touches goes out in its original spelling, even where encoding it again would
    // give a different but equal form.
    if (mine.empty()) {
      outputs.push_back(u.raw_text());
      continue;
    }
    const Escape& esc = (u.kind != BOX && u.encoder) ? u.encoder->fn : field_escape;
    std::u32string out;
    if (u.kind == PLAIN) {
      size_t pos = 0;
      for (size_t k : mine) {
        const Edit& e = edits[k];
        // The edit is clipped to the unit: one at 8 to 14 over a unit at 10 to 20 covers 0 to 4 of
        // it.
        size_t lo = std::clamp(e.start, a, b) - a, hi = std::clamp(e.end, a, b) - a;
        if (lo > pos) out += u.raw_text().substr(pos, lo - pos);
        if (spread[k]) {
          out += esc(piece(k, lo + a, hi + a));
        } else if (anchor[k] == i) {
          const Escape* use = &esc;
          if (!(u.encoder && u.encoder->backslash))
            for (auto& [at, enc] : bs_atoms)
              if (at >= e.start && at < e.end) {
                use = &enc->fn;
                break;
              }
          out += (*use)(e.stand_in);
        }
        pos = std::max(pos, hi);
      }
      if (pos < u.raw_text().size()) out += u.raw_text().substr(pos);
    } else if (u.kind == ATOM) {
      for (size_t k : mine) {
        const Edit& e = edits[k];
        if (spread[k])
          out += esc(piece(k, std::clamp(e.start, a, b), std::clamp(e.end, a, b)));
        else if (anchor[k] == i)
          out += esc(e.stand_in);
      }
    } else {  // BOX
      std::u32string content;
      size_t p = a;
      for (size_t k : mine) {
        const Edit& e = edits[k];
        size_t lo = std::clamp(e.start, a, b);
        if (lo > p) content += u.dec.substr(p - a, lo - p);
        if (anchor[k] == i) content += e.stand_in;
        p = std::max(p, std::clamp(e.end, a, b));
      }
      if (p < b) content += u.dec.substr(p - a);
      // If the edits change nothing, the source is kept and not encoded anew.
      if (content == u.dec) {
        out = u.raw_text();
      } else {
        out = u.encoder ? u.encoder->fn(content) : field_escape(content);
        // An encoded word that becomes empty takes its neighbouring gap with it: the blanks before
        // it, or those after it when there are none before. Entries are cleared and not erased, so
        // the stored indices stay right.
        if (out.empty() && u.raw_text().rfind(U"=?", 0) == 0) {
          if (!prev_run.empty())
            for (size_t idx : prev_run) outputs[idx].clear();
          else
            drop_gaps = true;
        }
      }
    }
    outputs.push_back(std::move(out));
  }
  std::u32string joined;
  for (auto& o : outputs) joined += o;
  return joined;
}

namespace detail {
namespace {

// Soft hyphen, zero-width space, non-joiner and joiner, word joiner, and the
// zero-width no-break space.
bool invisible(char32_t c) {
  return c >= 0xAD && (c == 0xAD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF);
}

bool odd_blank(char32_t c) {
  // The ordinary blank is left out and tested separately by the callers. Line breaks are left out
  // as well, so a gap cannot run across lines.
  return c == '\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A wide gap starting at i (text[i-1] and the character after it letters):
// 2 to 32 blanks or odd blanks, or one odd blank alone. Returns its length or 0.
size_t wide_gap_at(std::u32string_view t, size_t i) {
  if (i == 0 || !is_letter(t[i - 1])) return 0;
  size_t j = i;
  while (j < t.size() && (t[j] == ' ' || odd_blank(t[j]))) ++j;
  size_t n = j - i;
  if (j >= t.size() || !is_letter(t[j])) return 0;
  // One ordinary blank gives 0, a single tab gives 1, and a run of 33 blanks gives 0.
  if ((n >= 2 && n <= 32) || (n == 1 && odd_blank(t[i]))) return n;
  return 0;
}

bool has_wide_gap(std::u32string_view t) {
  for (size_t i = 1; i < t.size(); ++i)
    if ((t[i] == ' ' || odd_blank(t[i])) && (t[i - 1] != ' ' && !odd_blank(t[i - 1])) && wide_gap_at(t, i)) return true;
  return false;
}

// A column gap before the next field's label ("Mrs Ann Lee      Headteacher:
// Dr ..."): three blanks or more, or a tab, then one to four words and a colon.
// Closed, the gap would join the label to the name before it.
bool label_after_column_gap(std::u32string_view t, size_t i, size_t n) {
  static const Regex label(UR"(\p{Lu}[\p{L}'’/-]*(?: \p{L}[\p{L}'’/-]*){0,3}[ \t]*:)");
  const std::u32string_view gap = t.substr(i, n);
  // Two ordinary blanks are not taken for a column gap, whatever follows them.
  if (n < 3 && gap.find(U'\t') == std::u32string_view::npos) return false;
  return label.match_at(t, i + n);
}

const Regex& control_rx() {
  // Three forms: "ESC [" sequences up to their final character, "ESC ]" strings closed by BEL or
  // "ESC \", and two-character escapes. The last leaves out "[", so an incomplete "ESC [" sequence
  // is not cut in half.
  static const Regex rx(
      U"\\x1B\\[[\\x30-\\x3F]*[\\x20-\\x2F]*[\\x40-\\x7E]"
      U"|\\x1B\\][^\\x07\\x1B\\n]*(?:\\x07|\\x1B\\\\)"
      U"|\\x1B[\\x40-\\x5A\\x5C-\\x5F]");
  return rx;
}

// s and e count within one unit's text; dec is what that stretch will decode to, while its own
// text stays as source.
struct Piece {
  size_t s, e;
  std::u32string dec;
};

// Replaces the eligible PLAIN units of a field piece by piece: `cut` gives,
// for one unit's text, the sorted ranges to turn into FIXED units with the
// given decoded text. Returns the removed positions for the link ranges.
template <typename Cut>
void cut_plain(Field& field, Cut cut) {
  std::vector<U> out;
  std::vector<std::pair<size_t, size_t>> removed;
  size_t pos = 0;
  for (U& u : field.units) {
    size_t len = u.dec.size();
    // Units that are not literal plain text pass through whole, but their length still counts, so
    // that pos stays in the coordinates before the cut.
    if (u.kind != PLAIN || !u.literal()) {
      out.push_back(std::move(u));
      pos += len;
      continue;
    }
    // The ranges must be in order and must not overlap, because the loop copies the text between
    // them from p onwards.
    std::vector<Piece> pieces = cut(u.dec);
    if (pieces.empty()) {
      out.push_back(std::move(u));
      pos += len;
      continue;
    }
    size_t p = 0;
    for (const auto& pc : pieces) {
      if (pc.s > p) {
        std::u32string t = u.dec.substr(p, pc.s - p);
        out.emplace_back(PLAIN, t, t, u.encoder);
      }
      out.emplace_back(FIXED, u.dec.substr(pc.s, pc.e - pc.s), pc.dec, u.encoder);
      // Records just the characters lost: three blanks read as one give a count of 2, and a piece
      // of unchanged length moves no links.
      if (pc.e - pc.s > pc.dec.size()) removed.emplace_back(pos + pc.s, pc.e - pc.s - pc.dec.size());
      p = pc.e;
    }
    if (p < u.dec.size()) {
      std::u32string t = u.dec.substr(p);
      out.emplace_back(PLAIN, t, t, u.encoder);
    }
    pos += len;
  }
  field.units = std::move(out);
  drop_positions(field, removed);
}

}  // namespace

void _hide_invisible(Field& field) {
  bool any = std::any_of(field.units.begin(), field.units.end(),
                         [](const U& u) { return std::any_of(u.dec.begin(), u.dec.end(), invisible); });
  if (!any) return;
  std::vector<std::pair<size_t, size_t>> removed;
  size_t pos = 0;
  for (U& u : field.units) {
    // Catches an invisible character written as an escape in the source, which cut_plain would
    // pass over. Its source stays and its decoded text becomes empty.
    if (u.kind == ATOM && u.dec.size() == 1 && invisible(u.dec[0])) {
      removed.emplace_back(pos, 1);
      pos += 1;
      u.kind = FIXED;
      u.set_dec(U"");
      continue;
    }
    pos += u.dec.size();
  }
  // Must come before cut_plain, which counts positions in the units as they now are, with these
  // atoms already emptied. Link ranges have to be in the same coordinates by then.
  drop_positions(field, removed);
  cut_plain(field, [](std::u32string_view t) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < t.size(); ++i)
      if (invisible(t[i])) pieces.push_back({i, i + 1, U""});
    return pieces;
  });
}

void _hide_controls(Field& field) {
  const auto& units = field.units;
  bool trigger = false;
  for (size_t i = 0; i < units.size() && !trigger; ++i) {
    const U& u = units[i];
    // A cheap test first: most of the work below is needed just for an escape character, an
    // odd-blank atom or a wide gap.
    trigger = u.dec.find(U'\x1B') != std::u32string::npos || (u.kind == ATOM && u.dec.size() == 1 && odd_blank(u.dec[0])) ||
              (u.kind == PLAIN && has_wide_gap(u.dec));
  }
  if (!trigger) return;

  // Odd-blank atoms between a cased letter and a capital read as one blank.
  std::vector<std::pair<size_t, size_t>> removed;
  size_t pos = 0;
  for (size_t i = 0; i < field.units.size(); ++i) {
    U& u = field.units[i];
    size_t len = u.dec.size();
    if (u.kind == ATOM && len == 1 && odd_blank(u.dec[0]) && i > 0 && i + 1 < field.units.size()) {
      const auto& before = field.units[i - 1].dec;
      const auto& after = field.units[i + 1].dec;
      // The unit keeps a decoded length of one, so later positions and link ranges need no
      // correction.
      if (!before.empty() && _cased(before.back()) && !after.empty() && is_upper(after[0])) {
        u.kind = FIXED;
        u.set_dec(U" ");
      }
    }
    pos += len;
  }

  cut_plain(field, [](std::u32string_view t) {
    std::vector<Piece> pieces;
    std::vector<std::pair<size_t, size_t>> controls;
    if (t.find(U'\x1B') != std::u32string_view::npos)
      for (const Match& m : control_rx().find_all(t)) controls.emplace_back(m.start(), m.end());
    for (auto [s, e] : controls) pieces.push_back({s, e, U""});
    if (has_wide_gap(t)) {
      // Gaps that table_gaps reports are left open below, since closing one would run two cells of
      // a printed table together.
      std::set<size_t> gaps = table_gaps(t);
      for (size_t i = 1; i < t.size(); ++i) {
        // Looks just at the first blank of a run, so that a gap is measured once and in full.
        if (!(t[i] == ' ' || odd_blank(t[i])) || t[i - 1] == ' ' || odd_blank(t[i - 1])) continue;
        size_t n = wide_gap_at(t, i);
        if (!n) continue;
        // A gap that touches a control sequence is passed over, because its piece would overlap
        // the one already made for the sequence.
        bool in_control = std::any_of(controls.begin(), controls.end(),
                                      [&](auto r) { return r.first < i + n && r.second > i; });
        // Closes a gap such as the one in "Ann   Lee", where a cased letter stands before it and a
        // capital after. With a small letter after it, the gap stays as it is.
        if (in_control || !is_upper(t[i + n]) || !_cased(t[i - 1]) || gaps.count(i)) continue;
        if (label_after_column_gap(t, i, n)) continue;
        pieces.push_back({i, i + n, U" "});
      }
    }
    // Control pieces were added ahead of the gaps, so they are put into text order here, as
    // cut_plain requires.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.s < y.s; });
    return pieces;
  });
}

}  // namespace detail
}  // namespace tw
