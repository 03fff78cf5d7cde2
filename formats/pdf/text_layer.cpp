// The text layer as a reader sees it: MuPDF's characters regrouped into
// visual lines, letter-spaced names read as words, and the rules that tell a
// line-break hyphen and a paragraph wrap from a real hyphen and a short line.
#include "formats/pdf/text_layer.h"

#include <algorithm>
#include <cmath>
#include <map>

// Turns a page's MuPDF characters into one text with a map from each output character back to its
// segment and character. raw_unclipped copies the characters out of the structured-text page,
// segments_of makes a segment of each line with something visible, letterspacing marks blanks to
// leave out, and build_text orders and joins the segments. Marked blanks stay in the segment and
// drop out only in build_text, so character indexes remain valid. break_hyphen, dehyphen and
// soft_wraps judge separately whether one line continues into the next.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include "core/regex.h"
#include "core/text.h"
#include "formats/common.h"

namespace tw::pdf {

namespace {

constexpr double FALLBACK_SIZE = 10;

// The distance rules below are multiples of this value, so it must stay positive: a size of zero,
// below zero or not a number gives 10, and 0.4 gives 1.
double size_or_default(const Char& c) {
  double s = c.size();
  if (!(s > 0)) s = FALLBACK_SIZE;
  return std::max(1.0, s);
}

struct StextHolder {
  fz_context* ctx;
  fz_stext_page* page = nullptr;
  ~StextHolder() {
    if (page) fz_drop_stext_page(ctx, page);
  }
};

struct ListHolder {
  fz_context* ctx;
  fz_display_list* list = nullptr;
  ~ListHolder() {
    if (list) fz_drop_display_list(ctx, list);
  }
};

// Runs the page's content into a structured-text page with the
// preserve-whitespace flag only, unclipped; through its display list when the
// direct run fails.
void fill_stext(const Document& doc, int pno, StextHolder& out) {
  fz_context* ctx = doc.ctx();
  LoadedPage page(doc, pno);
  fz_stext_options opts{FZ_STEXT_PRESERVE_WHITESPACE, 1};
  auto run = [&](bool via_list) {
    guarded(ctx, "the page's text cannot be read", [&] {
      // Stored in the holder at once, so the page is dropped even when a later call in this block
      // throws.
      out.page = fz_new_stext_page(ctx, fz_infinite_rect);
      fz_device* dev = fz_new_stext_device(ctx, out.page, &opts);
      fz_display_list* list = nullptr;
      // The pointer changes inside fz_try, which leaves by longjmp on an error; without this the
      // cleanup could see a stale value.
      fz_var(list);
      fz_try(ctx) {
        if (via_list) {
          list = fz_new_display_list_from_page_contents(ctx, page.get());
          fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        } else {
          fz_run_page_contents(ctx, page.get(), dev, fz_identity, nullptr);
        }
        // Closing flushes what the device still holds, so it has to come before the drop and only
        // after a complete run.
        fz_close_device(ctx, dev);
      }
      fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_display_list(ctx, list);
      }
      fz_catch(ctx) { fz_rethrow(ctx); }
    });
  };
  try {
    run(false);
  } catch (const PdfError&) {
    // The failed run may have left part of the text in the page. A retry into it would double that
    // text, and clearing the pointer keeps the holder from dropping the page twice if the retry
    // fails too.
    if (out.page) fz_drop_stext_page(ctx, out.page);
    out.page = nullptr;
    run(true);
  }
}

int span_flags(fz_context* ctx, fz_font* font) {
  if (!font) return 0;
  int flags = 0;
  if (fz_font_is_italic(ctx, font)) flags |= SPAN_ITALIC;
  if (fz_font_is_serif(ctx, font)) flags |= SPAN_SERIF;
  if (fz_font_is_monospaced(ctx, font)) flags |= SPAN_MONO;
  if (fz_font_is_bold(ctx, font)) flags |= SPAN_BOLD;
  return flags;
}

// Origins of the white-space glyphs the file really draws, to tell MuPDF's
// inferred spaces from them.
struct RealSpaces {
  std::vector<std::pair<double, double>> origins;  // sorted
  bool known = false;
  bool has(double x, double y) const {
    // Needs the origins sorted by x, then y. The very low y makes the search start at the first
    // origin with x in reach; the loop then checks y until x is more than 0.05 past.
    auto lo = std::lower_bound(origins.begin(), origins.end(), std::make_pair(x - 0.05, -1e300));
    for (auto it = lo; it != origins.end() && it->first <= x + 0.05; ++it)
      if (std::fabs(it->second - y) <= 0.05) return true;
    return false;
  }
};

RealSpaces real_spaces(const Document& doc, int pno) {
  RealSpaces out;
  try {
    for (const TracedGlyph& g : doc.trace(pno))
      if (g.ucs && is_space(g.ucs)) out.origins.emplace_back(g.ox, g.oy);
    std::sort(out.origins.begin(), out.origins.end());
    // Set last, so a trace that broke off halfway is not taken for the full list of drawn blanks.
    out.known = true;
  } catch (const PdfLimitError&) {
    // A page over the limit must stop the read, not pass for one that merely has no trace.
    throw;
  } catch (const PdfError&) {
    // Without a trace every blank counts as drawn: letter spacing is then
    // not read, which keeps the text as MuPDF gives it.
  }
  return out;
}

struct Token {
  size_t first, last;  // the non-blank characters [first, last)
  size_t gap_end;      // the blanks after them are [last, gap_end)
  size_t len() const { return last - first; }
  size_t gap_len() const { return gap_end - last; }
};

// Splits the segment into non-blank stretches, each with the blanks that follow it; leading blanks
// belong to no token. Two blanks, "ab", two blanks and "c" give {2, 4, 6} and {6, 7, 7}.
std::vector<Token> tokens_of(const Seg& seg) {
  std::vector<Token> out;
  size_t i = 0, n = seg.chars.size();
  while (i < n && is_space(seg.chars[i].c)) ++i;
  while (i < n) {
    Token t{i, i, i};
    while (t.last < n && !is_space(seg.chars[t.last].c)) ++t.last;
    t.gap_end = t.last;
    while (t.gap_end < n && is_space(seg.chars[t.gap_end].c)) ++t.gap_end;
    out.push_back(t);
    i = t.gap_end;
  }
  return out;
}

// One inferred blank is enough here, as one drawn blank is for gap_has_real, so a mixed gap
// answers true to both.
bool gap_synthetic(const Seg& seg, const Token& t) {
  for (size_t k = t.last; k < t.gap_end; ++k)
    if (seg.chars[k].synthetic) return true;
  return false;
}

bool gap_has_real(const Seg& seg, const Token& t) {
  for (size_t k = t.last; k < t.gap_end; ++k)
    if (!seg.chars[k].synthetic) return true;
  return false;
}

// Measured from the left edge of the first blank to the right edge of the last, so it covers the
// whole gap however many blanks are in it.
double gap_width(const Seg& seg, const Token& t) {
  if (t.gap_len() == 0) return 0;
  return seg.chars[t.gap_end - 1].bbox[2] - seg.chars[t.last].bbox[0];
}

bool all_letters(const Seg& seg, const Token& t) {
  for (size_t k = t.first; k < t.last; ++k)
    if (!is_letter(seg.chars[k].c)) return false;
  return true;
}

// Tries a run spaced by character spacing from token t; the index past the
// run when it was letter-spaced, else t.
size_t try_char_spacing(Seg& seg, const std::vector<Token>& toks, size_t t) {
  size_t j = t;
  // The run grows over tokens of at most three characters, parted by a gap with an inferred blank
  // or by exactly one drawn blank. Several drawn blanks in a row end it.
  while (j + 1 < toks.size() && toks[j].gap_len() > 0 &&
         (gap_synthetic(seg, toks[j]) || toks[j].gap_len() == 1) && toks[j].len() <= 3 && toks[j + 1].len() <= 3)
    ++j;
  size_t count = j - t + 1;
  if (count < 3) return t;
  size_t singles = 0, synthetic_gaps = 0;
  bool letters = true;
  std::vector<double> widths;
  for (size_t k = t; k <= j; ++k) {
    if (toks[k].len() == 1) ++singles;
    letters = letters && all_letters(seg, toks[k]);
  }
  for (size_t k = t; k < j; ++k) {
    if (!gap_synthetic(seg, toks[k])) continue;
    ++synthetic_gaps;
    widths.push_back(gap_width(seg, toks[k]));
  }
  size_t gaps = count - 1;
  // Ordinary short words must not pass: at least three tokens and three quarters of all must be
  // single characters, and at least half the gaps inferred. Four tokens with three singles pass
  // (12 against 12), five with three do not (12 against 15).
  if (singles < 3 || singles * 4 < count * 3 || synthetic_gaps == 0 || synthetic_gaps * 2 < gaps) return t;
  std::sort(widths.begin(), widths.end());
  // The middle width stands for the usual letter gap, so a few wide word gaps do not shift it.
  double letter = widths.empty() ? 0 : widths[widths.size() / 2];
  double size = size_or_default(seg.chars[toks[t].first]);
  // At size 10 a letter gap may be up to 6 wide, or up to 12 when the run has four or more tokens
  // made of letters alone.
  bool narrow = letter <= 0.6 * size || (letter <= 1.2 * size && count >= 4 && letters);
  if (!narrow) return t;
  for (size_t k = t; k < j; ++k) {
    const Token& g = toks[k];
    // A drawn blank, several blanks or a clearly wider gap parts two words. With a letter gap of 3
    // at size 10, an inferred gap must exceed both 5.4 and 4.5.
    bool word_gap = gap_has_real(seg, g) || g.gap_len() > 1 ||
                    (gap_width(seg, g) > 1.8 * letter && gap_width(seg, g) > letter + 0.15 * size);
    // A word gap keeps its first blank, a letter gap loses all of them.
    for (size_t c = word_gap ? g.last + 1 : g.last; c < g.gap_end; ++c) seg.skip.insert(c);
  }
  return j + 1;
}

bool single_letter(const Seg& seg, const Token& t) { return t.len() == 1 && is_letter(seg.chars[t.first].c); }

// Tries a run of single letters typed with blanks between them.
size_t try_typed_spacing(Seg& seg, const std::vector<Token>& toks, size_t t) {
  size_t j = t;
  // Gaps with an inferred blank are left to try_char_spacing; here the blanks must all count as
  // drawn.
  while (j + 1 < toks.size() && single_letter(seg, toks[j]) && single_letter(seg, toks[j + 1]) &&
         toks[j].gap_len() > 0 && !gap_synthetic(seg, toks[j]))
    ++j;
  size_t count = j - t + 1;
  size_t one_char_gaps = 0;
  for (size_t k = t; k < j; ++k) one_char_gaps += toks[k].gap_len() == 1;
  // Five letters with four single-blank gaps are the least accepted, so initials such as "J R R"
  // stay as they are.
  if (count < 5 || one_char_gaps < 4) return t;
  for (size_t k = t; k < j; ++k) {
    const Token& g = toks[k];
    // "J o h n", two blanks, "S m i t h" reads as "John Smith": single blanks go, and a longer gap
    // keeps its first blank.
    for (size_t c = g.gap_len() == 1 ? g.last : g.last + 1; c < g.gap_end; ++c) seg.skip.insert(c);
  }
  // Covers the whole stretch from first to last letter, blanks included, and only for runs typed
  // this way.
  for (size_t c = toks[t].first; c < toks[j].last; ++c) seg.spaced.insert(c);
  return j + 1;
}

bool text_has(std::u32string_view s, char32_t c) { return s.find(c) != std::u32string_view::npos; }

}  // namespace

// The ordinary space and the tab are not in this set.
bool is_hspace(char32_t c) {
  return c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Takes in the soft and non-breaking hyphens, the figure and en dashes and the minus sign, but not
// the em dash.
bool is_hyphen(char32_t c) {
  return c == U'-' || c == 0x00AD || c == 0x2010 || c == 0x2011 || c == 0x2012 || c == 0x2013 || c == 0x2212;
}

bool is_word_end(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x2002 || c == 0x2003 || c == 0x2009 || c == 0x200A ||
         c == 0x202F || c == 0x3000;
}

std::vector<RawBlock> raw_unclipped(const Document& doc, int pno, Blanks blanks) {
  UnrotatedPage unrotated(doc, pno);
  fz_context* ctx = doc.ctx();
  // The trace runs first: it stops a page with more glyphs than the limit
  // before the structured-text page grows with them.
  RealSpaces spaces = blanks == Blanks::marked ? real_spaces(doc, pno) : RealSpaces{};
  StextHolder stext{ctx};
  fill_stext(doc, pno, stext);

  std::vector<RawBlock> blocks;
  int number = 0;
  // The number advances over non-text blocks too, so block numbers can have gaps.
  for (fz_stext_block* b = stext.page->first_block; b; b = b->next, ++number) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    RawBlock block{number, {}};
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      RawLine line;
      line.dir = {l->dir.x, l->dir.y};
      std::shared_ptr<Span> span;
      const fz_font* span_font = nullptr;
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        // Neighbouring characters of a line share one span until font, size or colour changes;
        // each line starts its own.
        if (!span || ch->font != span_font || ch->size != span->size || ch->color != span->color) {
          span = std::make_shared<Span>();
          span->font = ch->font ? fz_font_name(ctx, ch->font) : "";
          span->size = ch->size;
          span->flags = span_flags(ctx, ch->font);
          span->color = ch->color;
          span_font = ch->font;
        }
        Char c;
        c.c = static_cast<char32_t>(ch->c);
        fz_rect r = fz_rect_from_quad(ch->quad);
        c.bbox = {r.x0, r.y0, r.x1, r.y1};
        c.origin = {ch->origin.x, ch->origin.y};
        c.span = span;
        // Without a trace nothing is marked synthetic, and try_char_spacing then accepts no run,
        // since it needs inferred gaps.
        c.synthetic = spaces.known && is_space(c.c) && !spaces.has(c.origin[0], c.origin[1]);
        line.chars.push_back(std::move(c));
      }
      block.lines.push_back(std::move(line));
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<Seg> segments_of(const std::vector<RawBlock>& blocks) {
  std::vector<Seg> segs;
  for (const RawBlock& b : blocks) {
    for (const RawLine& l : b.lines) {
      bool visible = std::any_of(l.chars.begin(), l.chars.end(), [](const Char& c) { return !is_space(c.c); });
      if (!visible) continue;
      Seg seg;
      seg.chars = l.chars;
      seg.dir = l.dir;
      seg.block = b.number;
      // Text and characters must match index for index; this has to be filled before the segment
      // is used further.
      for (const Char& c : seg.chars) seg.text += c.c;
      letterspacing(seg);
      segs.push_back(std::move(seg));
    }
  }
  return segs;
}

std::vector<Seg> page_segments(const Document& doc, int pno, Blanks blanks) {
  return segments_of(raw_unclipped(doc, pno, blanks));
}

void letterspacing(Seg& seg) {
  // Cleared first, so a repeated call on the same segment leaves no old marks.
  seg.skip.clear();
  seg.spaced.clear();
  std::vector<Token> toks = tokens_of(seg);
  if (toks.size() < 3) return;
  size_t t = 0;
  while (t < toks.size()) {
    size_t next = try_char_spacing(seg, toks, t);
    if (next == t) next = try_typed_spacing(seg, toks, t);
    // After a run the scan goes on behind it; otherwise it moves one token, so a run may start at
    // any token.
    t = next == t ? t + 1 : next;
  }
}

// The sign test matters: text running right to left upside down has no vertical part either.
bool is_horizontal(const Seg& seg) { return std::fabs(seg.dir[1]) < 0.001 && seg.dir[0] > 0; }

PageText build_text(const std::vector<Seg>& segs) {
  std::vector<size_t> horizontal, other;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].chars.empty()) continue;
    (is_horizontal(segs[i]) ? horizontal : other).push_back(i);
  }
  std::stable_sort(horizontal.begin(), horizontal.end(), [&](size_t a, size_t b) {
    const Char &ca = segs[a].chars.front(), &cb = segs[b].chars.front();
    if (ca.origin[1] != cb.origin[1]) return ca.origin[1] < cb.origin[1];
    return ca.bbox[0] < cb.bbox[0];
  });
  std::vector<std::vector<size_t>> lines;
  double line_y = 0;
  for (size_t i : horizontal) {
    const Char& first = segs[i].chars.front();
    // Compared with the baseline of the line's first segment, not the latest one, so small steps
    // cannot add up and pull in the next line. At size 10 the tolerance is 3.
    if (!lines.empty() && std::fabs(first.origin[1] - line_y) <= 0.3 * size_or_default(first)) {
      lines.back().push_back(i);
      continue;
    }
    lines.push_back({i});
    line_y = first.origin[1];
  }
  // The first sort put baseline before left edge, so segments a little higher came first; within a
  // line only the left edge counts.
  for (auto& line : lines)
    std::stable_sort(line.begin(), line.end(),
                     [&](size_t a, size_t b) { return segs[a].chars.front().bbox[0] < segs[b].chars.front().bbox[0]; });
  // Rotated text follows all horizontal text, each segment on a line of its own.
  for (size_t i : other) lines.push_back({i});

  PageText out;
  auto separator = [&](char32_t c) {
    out.text += c;
    // Separators come from no character, but still need an entry: the map must stay as long as the
    // text.
    out.map.push_back(TextPos{});
  };
  // A paragraph gap (a line more than 1.9 sizes below the one before)
  // reads as a blank line, as it would in a text file: the rules that walk
  // up a block of lines (whose company a phone or account belongs to, where
  // a letterhead ends) must stop there, not run on through the whole page.
  auto paragraph_gap = [&](size_t li) {
    const Seg& a = segs[lines[li - 1].front()];
    const Seg& b = segs[lines[li].front()];
    if (!is_horizontal(a) || !is_horizontal(b)) return false;
    const Char& ca = a.chars.front();
    // At size 10, baselines 20 apart give a blank line and 19 do not.
    return b.chars.front().origin[1] - ca.origin[1] > 1.9 * size_or_default(ca);
  };
  for (size_t li = 0; li < lines.size(); ++li) {
    if (li) separator(U'\n');
    if (li && paragraph_gap(li)) separator(U'\n');
    for (size_t k = 0; k < lines[li].size(); ++k) {
      const Seg& seg = segs[lines[li][k]];
      if (k) {
        const Seg& prev = segs[lines[li][k - 1]];
        double gap = seg.chars.front().bbox[0] - prev.chars.back().bbox[2];
        // Pieces more than 0.8 sizes apart are cells of a table row
        // ("07700 900 111   2019"): a tab keeps a number in one cell from
        // running on into the next, which would read as one long number.
        const double size = size_or_default(seg.chars.front());
        // At size 10 a gap of 16 gives a line break, 9 a tab and 5 a space, the last only if
        // neither side already has a blank there.
        if (gap > 1.5 * size)
          separator(U'\n');
        else if (gap > 0.8 * size)
          separator(U'\t');
        else if (!(is_space(prev.text.back()) || is_space(seg.text.front())))
          separator(U' ');
      }
      for (size_t c = 0; c < seg.chars.size(); ++c) {
        if (seg.skip.count(c)) continue;
        char32_t ch = seg.chars[c].c;
        // One character replaces one, so the map stays in step.
        out.text += is_hspace(ch) ? U' ' : ch;
        out.map.push_back(TextPos{static_cast<int>(lines[li][k]), static_cast<int>(c)});
      }
    }
  }
  return out;
}

bool titled(std::u32string_view text, size_t start, std::string_view etype) {
  if (etype != "PERSON") return false;
  static const Regex TITLE_BEFORE(U"(?<!\\p{L})(?:Mr|Mrs|Ms|Miss|Mx|Dr|Prof|Sir|Dame|Mme|Mlle|Herr|Frau)\\.?\\s+\\z",
                                  PCRE2_CASELESS);
  start = std::min(start, text.size());
  // Only the last 12 characters are searched, and the pattern must end exactly at the start: with
  // "Dear Mrs. " before a name, "Mrs. " matches.
  size_t from = start >= 12 ? start - 12 : 0;
  return TITLE_BEFORE.contains(text.substr(from, start - from));
}

bool same_case(char32_t u, char32_t v) {
  // Equal characters are no case pair: "A" and "a" give true, "a" and "a" false.
  if (u == v) return false;
  return casefold(std::u32string(1, u)) == casefold(std::u32string(1, v));
}

bool same_class(char32_t u, char32_t v) {
  // Not symmetric: a soft hyphen on the left matches a blank on the right, but a blank on the left
  // does not match a soft hyphen.
  if (u == SOFT_HYPHEN) return is_hyphen(v) || is_space(v);
  if (is_hyphen(u)) return is_hyphen(v);
  if (is_space(u) || is_hspace(u)) return is_space(v) || is_hspace(v);
  return false;
}

int break_hyphen(std::u32string_view t) {
  t = rstrip(t);
  size_t n = 0;
  while (n < t.size() && is_hyphen(t[t.size() - 1 - n])) ++n;
  // Three or more hyphens read as a rule or leader, and a line of hyphens alone has no word to
  // break.
  if (n == 0 || n > 2 || n == t.size()) return 0;
  std::u32string_view run = t.substr(t.size() - n);
  char32_t before = t[t.size() - n - 1];
  // These two characters count after anything but a blank. Others need a letter before them:
  // "inter-" gives 1, "2019-" gives 0.
  if (text_has(run, SOFT_HYPHEN) || text_has(run, 0x2010)) return is_space(before) ? 0 : static_cast<int>(n);
  return is_letter(before) ? static_cast<int>(n) : 0;
}

int dehyphen(std::u32string_view left, std::u32string_view right) {
  int n = break_hyphen(left);
  size_t a = 0;
  while (a < right.size() && is_space(right[a])) ++a;
  size_t b = a;
  while (b < right.size() && !is_space(right[b])) ++b;
  std::u32string_view word = right.substr(a, b - a);
  if (n == 0 || word.empty() || !(is_letter(word[0]) || is_digit(word[0]))) return 0;
  std::u32string_view tail = rstrip(left);
  tail = tail.substr(tail.size() - n);
  if (text_has(tail, SOFT_HYPHEN) || text_has(tail, 0x2010)) return n;
  // "inter-" and "national" join, giving 1, while "Smith-" and "Jones" keep their hyphen, as does
  // a next word that looks like an address or path.
  if (is_lower(word[0]) && !text_has(word, U'@') && !text_has(word, U'/')) return n;
  return 0;
}

std::vector<size_t> soft_wraps(const std::vector<Seg>& segs) {
  // How far the lines that start near each left edge run.
  std::map<long, double> reach;
  auto bucket = [](const Seg& s) { return static_cast<long>(std::nearbyint(s.chars.front().bbox[0] / 3)); };
  for (const Seg& s : segs) {
    if (s.chars.empty() || !is_horizontal(s)) continue;
    long k = bucket(s);
    // Entered under the neighbouring buckets as well, so lines whose left edges fall just either
    // side of a bucket border share their reach.
    for (long b = k - 1; b <= k + 1; ++b) {
      auto [it, fresh] = reach.emplace(b, s.chars.back().bbox[2]);
      if (!fresh) it->second = std::max(it->second, s.chars.back().bbox[2]);
    }
  }
  std::vector<size_t> out;
  for (size_t i = 0; i + 1 < segs.size(); ++i) {
    const Seg &a = segs[i], &b = segs[i + 1];
    if (a.chars.empty() || b.chars.empty() || !is_horizontal(a) || !is_horizontal(b)) continue;
    if (a.block != b.block || a.block == -1) continue;
    const Char &last = a.chars.back(), &first = b.chars.front();
    double size = size_or_default(last);
    double drop = first.origin[1] - last.origin[1];
    // At size 10 the next baseline must lie 6 to 22 lower.
    if (drop < 0.6 * size || drop > 2.2 * size) continue;
    // A piece that starts beyond the end of this one is not its continuation.
    if (!(first.bbox[0] < last.bbox[2])) continue;
    if (std::fabs(first.size() - size) > 0.1 * size) continue;
    // A line ending in a break hyphen counts as wrapped whatever room was left.
    if (break_hyphen(a.text) == 0) {
      size_t w0 = 0;
      while (w0 < b.chars.size() && is_space(b.chars[w0].c)) ++w0;
      size_t w1 = w0;
      while (w1 < b.chars.size() && !is_space(b.chars[w1].c)) ++w1;
      double width = w1 > w0 ? b.chars[w1 - 1].bbox[2] - b.chars[w0].bbox[0] : 0;
      auto it = reach.find(bucket(b));
      double edge = it == reach.end() ? last.bbox[2] : it->second;
      // Would the next word have fitted? At size 10 with an edge of 500, a line ending at 400
      // before a word 40 wide gives 443, under 495, so it ended by choice; one ending at 460 gives
      // 503 and wrapped.
      if (last.bbox[2] + 0.3 * size + width < edge - 0.5 * size) continue;  // ended short: no wrap
    }
    // The index names the upper segment of the pair; the lower one is the next in the list.
    out.push_back(i);
  }
  return out;
}

}  // namespace tw::pdf
