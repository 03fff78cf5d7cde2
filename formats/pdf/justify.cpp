// Word spacing acts only on the one-byte code 32, so a line qualifies only
// when every glyph of it has a one-byte code, one text state holds for all
// its shows, and it is drawn from one positioning run (a later run would
// keep its place while the spacing before it changed).
#include "formats/pdf/justify.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tw::pdf {
namespace {

// The page-stream glyphs of every chain, in drawing order, found in one pass
// (a page of thousands of edited lines would otherwise be read once for each).
std::map<int, std::vector<size_t>> chain_glyphs(const Content& cs, const Chains& ch) {
  std::map<int, std::vector<size_t>> out;
  for (size_t k = 0; k < cs.glyphs.size(); ++k) {
    const GRef& g = cs.glyphs[k];
    // Glyphs without a show have no place in the page stream and would index cs.shows with a
    // negative number later on. Walking k upwards keeps a chain's list in drawing order.
    if (g.show < 0) continue;
    auto c = ch.of_run.find(g.run);
    if (c != ch.of_run.end()) out[c->second].push_back(k);
  }
  return out;
}

// A chain without page-stream glyphs gets the shared empty list, so callers can hold a reference
// either way; `index` has to outlive that reference.
const std::vector<size_t>& glyphs_of(const std::map<int, std::vector<size_t>>& index, int chain) {
  static const std::vector<size_t> none;
  auto it = index.find(chain);
  return it == index.end() ? none : it->second;
}

}  // namespace

std::map<int, Respacing> justify(Content& cs, const Chains& ch, const std::map<int, std::vector<Ins*>>& by_chain,
                                 const std::set<size_t>& removed, const std::map<int, double>& removed_w) {
  std::map<int, Respacing> out;
  const std::map<int, std::vector<size_t>> index = chain_glyphs(cs, ch);
  for (const auto& [chain, pieces] : by_chain) {
    if (pieces.empty()) continue;
    std::set<int> shows, runs;
    const std::vector<size_t>& glyphs = glyphs_of(index, chain);
    for (size_t k : glyphs) {
      shows.insert(cs.glyphs[k].show);
      runs.insert(cs.glyphs[k].run);
    }
    // The empty test also guards the dereference of shows.begin() just below.
    if (shows.empty() || runs.size() != 1) continue;
    const Show& first = cs.shows[static_cast<size_t>(*shows.begin())];
    // A line without word spacing of its own was not justified this way. size, kx and tz must be
    // positive because the formula and the limits below divide or scale by them.
    if (std::fabs(first.tw) < 0.01 || first.size <= 0 || first.kx <= 0 || first.tz <= 0) continue;
    bool same = true;
    for (int s : shows) {
      const Show& sh = cs.shows[static_cast<size_t>(s)];
      same = same && std::fabs(sh.tw - first.tw) <= 1e-6 && sh.tz == first.tz && std::fabs(sh.kx - first.kx) <= 1e-6 &&
             sh.pre.empty();
    }
    if (!same) continue;
    size_t gaps = 0;
    bool one_byte = true;
    for (size_t k : glyphs) {
      const GRef& g = cs.glyphs[k];
      // Once one glyph has a longer code the flag stays false, and the byte test after it is no
      // longer reached.
      one_byte = one_byte && g.e - g.s == 1;
      if (one_byte && !removed.count(k) && cs.shows[static_cast<size_t>(g.show)].elems[static_cast<size_t>(g.elem)].bytes[g.s] == ' ')
        ++gaps;
    }
    if (!one_byte) continue;
    double grown = 0;
    for (const Ins* p : pieces) {
      // Spaces inside the new text stretch with the line as well, so they count as gaps beside the
      // old ones that stay.
      for (const std::string& code : p->codes) gaps += code == " " ? 1 : 0;
      // Natural widths are summed, without sx, because a line accepted here has its pieces set
      // back to scale 1.
      grown += p->new_w;
    }
    auto r = removed_w.find(chain);
    // Positive when the new text is wider than what it replaces; a chain without an entry in
    // `removed_w` lost no width.
    double delta = grown - (r == removed_w.end() ? 0 : r->second);
    if (gaps < 2 || std::fabs(delta) <= 0.05) continue;
    // The change is in page units and tw in text units, so it is divided by the horizontal scale
    // and kx as well as by the gaps. With tw 2, tz 100, kx 1, 8 gaps and delta 4, the new spacing
    // is 2 - 4/8 = 1.5; at tz 50 it would be 2 - 4/4 = 1.
    double tw = first.tw - delta / (first.tz / 100 * first.kx * static_cast<double>(gaps));
    // At size 10 the new spacing has to lie between -1.2 and 9; outside that the line is left for
    // the other steps.
    if (tw < MIN_WORD_SPACING * first.size || tw > MAX_WORD_SPACING * first.size) continue;
    // Nothing is changed before this point, so a refused line keeps the scales its pieces came
    // with.
    for (Ins* p : pieces) p->sx = 1;
    Respacing res{std::vector<int>(shows.begin(), shows.end()), tw};
    // A set tw_new also tells tighten that the show is already respaced.
    for (int s : shows) cs.shows[static_cast<size_t>(s)].tw_new = tw;
    out[chain] = std::move(res);
  }
  return out;
}

namespace {

// Judges the character as read, so a no-break space counts; one_byte_blank judges the code in the
// stream instead.
bool is_blank(char32_t c) { return c == U' ' || c == 0xA0; }


// The glyph must belong to a show, which holds for those listed by chain_glyphs.
bool one_byte_blank(const Content& cs, size_t k) {
  const GRef& g = cs.glyphs[k];
  return g.e - g.s == 1 && cs.shows[static_cast<size_t>(g.show)].elems[static_cast<size_t>(g.elem)].bytes[g.s] == ' ';
}

// A long line with a near line sharing both its edges.
bool justified_line(const LinePage& page, int chain, const ChainLine& l) {
  if (l.x1 - l.x0 <= 0.3 * page.width) return false;
  return std::any_of(page.lines.begin(), page.lines.end(), [&](const auto& o) {
    // The lower bound keeps out other chains on the same baseline. For two lines of size 10 the
    // distance may run from 3 to 60 units.
    double d = std::fabs(o.second.y - l.y);
    return o.first != chain && d >= 0.3 * l.size && d <= 6 * std::max(l.size, o.second.size) &&
           std::fabs(o.second.x0 - l.x0) <= 1 && std::fabs(o.second.x1 - l.x1) <= 1;
  });
}

bool all_horizontal(const LinePage& page, const std::vector<Ins*>& pieces) {
  return std::all_of(pieces.begin(), pieces.end(), [&](const Ins* p) { return page.G[p->gi].horizontal; });
}

size_t blanks_in(std::u32string_view t) { return static_cast<size_t>(std::count(t.begin(), t.end(), U' ')); }

}  // namespace

std::map<int, Respacing> tighten(Content& cs, const LinePage& page, const Chains& ch,
                                 const std::map<int, std::vector<Ins*>>& by_chain, const std::set<size_t>& removed,
                                 const std::map<int, double>& grown, const std::set<int>& skip,
                                 std::map<int, double>& overflow) {
  std::map<int, Respacing> out;
  const std::map<int, std::vector<size_t>> index = chain_glyphs(cs, ch);
  for (const auto& [chain, pieces] : by_chain) {
    auto li = page.lines.find(chain);
    // Edges and growth are measured along x, so one piece that is not horizontal rules the chain
    // out.
    if (pieces.empty() || skip.count(chain) || li == page.lines.end() || !all_horizontal(page, pieces)) continue;
    const ChainLine& l = li->second;
    // The floor of 1 keeps the tolerances below from vanishing for a tiny or zero size.
    double size = std::max(1.0, l.size);
    double grow = grown.count(chain) ? grown.at(chain) : 0;
    if (grow <= 0.25) continue;
    // Only a line that goes on in the next line of its paragraph was set
    // to the column; a last line ends where it likes.
    bool goes_on = std::any_of(page.lines.begin(), page.lines.end(), [&](const auto& o) {
      // y grows down the page here: at size 10 the next line has to start 8 to 22 units lower.
      double below = o.second.y - l.y;
      return o.first != chain && std::fabs(o.second.x0 - l.x0) <= 1 && below >= 0.8 * size && below <= 2.2 * size;
    });
    if (!goes_on) continue;
    // The column edge is the furthest end among lines with the same left edge that do not stop
    // short of this one by more than 0.25. Failing that, a rule wider than 0.3 of the page that
    // spans the line and ends at least 6 units before the page edge gives it.
    std::optional<double> col;
    for (const auto& [o, ol] : page.lines)
      if (o != chain && std::fabs(ol.x0 - l.x0) <= 1 && ol.x1 >= l.x1 - 0.25) col = std::max(col.value_or(ol.x1), ol.x1);
    if (!col)
      for (const Rule& r : page.rules.horizontal)
        if (r.x1 - r.x0 > 0.3 * page.width && r.x0 <= l.x0 + 1 && r.x1 >= l.x1 - 0.25 && r.x1 <= page.width - 6)
          col = std::max(col.value_or(r.x1), r.x1);
    // With no known column there is no overflow to measure, so the chain gets no entry.
    if (!col) continue;
    // The column found may end up to 0.25 before the line does; the line's own end then counts.
    double edge = std::max(*col, l.x1);
    // A line that ended well short of its column ended by choice.
    if (edge - l.x1 > 4 * size || l.x1 - l.x0 < 0.5 * (edge - l.x0)) continue;
    // A line ending at 500 that grows by 12 in a column ending at 505 is over by 7.
    double over = l.x1 + grow - edge;
    if (over <= 0.25) continue;
    // Recorded before the tests on shows and codes, so a line that cannot be respaced here still
    // hands its overflow on to spread_gaps.
    overflow[chain] = over;

    const std::vector<size_t>& glyphs = glyphs_of(index, chain);
    std::set<int> shows;
    bool one_byte = true;
    for (size_t k : glyphs) {
      shows.insert(cs.glyphs[k].show);
      one_byte = one_byte && cs.glyphs[k].e - cs.glyphs[k].s == 1;
    }
    // A chain without glyphs has no shows and stops here too, before the dereference.
    if (shows.size() != 1 || !one_byte) continue;
    Show& sh = cs.shows[static_cast<size_t>(*shows.begin())];
    if (!sh.pre.empty() || sh.tw_new || sh.kx <= 0 || sh.tz <= 0) continue;
    size_t gaps = 0;
    for (size_t k : glyphs) gaps += !removed.count(k) && one_byte_blank(cs, k) ? 1 : 0;
    for (const Ins* p : pieces)
      for (const std::string& code : p->codes) gaps += code == " " ? 1 : 0;
    if (gaps < 3) continue;
    // At size 10 with 6 gaps at most 0.1 * 10 * 6 = 6 units are taken; of an overflow of 7, 1 is
    // left for the next step.
    double take = std::min(over, MAX_TIGHT * size * static_cast<double>(gaps));
    double tw = sh.tw - take / (sh.tz / 100 * sh.kx * static_cast<double>(gaps));
    sh.tw_new = tw;
    out[chain] = Respacing{{*shows.begin()}, tw};
    // An overflow taken in full leaves an entry of 0, which spread_gaps passes over.
    overflow[chain] = over - take;
  }
  return out;
}

std::map<int, std::map<int, double>> spread_gaps(const Content& cs, const LinePage& page, const Chains& ch,
                                                 const std::map<int, std::vector<Ins*>>& by_chain,
                                                 const std::set<size_t>& removed, const std::map<int, double>& grown,
                                                 const std::set<int>& skip, std::map<int, double>& overflow) {
  std::map<int, std::map<int, double>> out;
  if (page.lines.empty()) return out;
  std::map<int, const RunMeta*> meta;
  // The pointers reach into cs.run_meta, which stays unchanged during the call.
  for (const RunMeta& m : cs.run_meta) meta[m.run] = &m;
  const std::map<int, std::vector<size_t>> index = chain_glyphs(cs, ch);
  for (const auto& [chain, pieces] : by_chain) {
    auto li = page.lines.find(chain);
    if (pieces.empty() || skip.count(chain) || li == page.lines.end() || !all_horizontal(page, pieces)) continue;
    const ChainLine& l = li->second;
    double size = std::max(1.0, l.size);
    // An overflow entry comes first. Without one, a justified line spreads its whole change, which
    // may be negative; other lines are left alone.
    auto need = overflow.find(chain);
    double delta = 0;
    if (need != overflow.end()) {
      delta = need->second;
    } else if (justified_line(page, chain, l)) {
      delta = grown.count(chain) ? grown.at(chain) : 0;
    } else {
      continue;
    }
    if (std::fabs(delta) <= 0.05) continue;

    // A run that receives new text still counts as a word even when its old glyphs are all
    // removed.
    std::set<int> insertion_runs;
    for (const Ins* p : pieces) insertion_runs.insert(cs.glyphs[p->gi].run);
    std::map<int, std::vector<size_t>> of_run;
    size_t blanks_left = 0;
    for (size_t k : glyphs_of(index, chain)) {
      of_run[cs.glyphs[k].run].push_back(k);
      if (!removed.count(k) && is_blank(page.G[k].ucs)) ++blanks_left;
    }
    // Word boundaries: runs placed by a move of their own that start a new
    // word after a gap.
    std::set<int> boundaries;
    // `prev` is the last glyph of the latest run that counted as a word, and `gap` tells that a
    // run of blanks has passed since.
    std::optional<size_t> prev;
    bool gap = false;
    for (int run : ch.runs[static_cast<size_t>(chain)]) {
      auto gi = of_run.find(run);
      std::vector<size_t> all = gi == of_run.end() ? std::vector<size_t>{} : gi->second;
      std::vector<size_t> kept;
      for (size_t k : all)
        if (!removed.count(k)) kept.push_back(k);
      bool inserting = insertion_runs.count(run) > 0;
      if (kept.empty() && !inserting) continue;
      // A run of blanks separates words but is none itself; before the first word it does not
      // count.
      if (!inserting && std::all_of(kept.begin(), kept.end(), [&](size_t k) { return is_blank(page.G[k].ucs); })) {
        if (prev) gap = true;
        continue;
      }
      auto m = meta.find(run);
      // Only a run with a positioning operator of its own can be shifted apart from the run before
      // it.
      bool placed = m != meta.end() && m->second->kx != 0 &&
                    (m->second->op_name == "Td" || m->second->op_name == "TD" || m->second->op_name == "Tm");
      // The first word has no `prev` and so makes no boundary, which keeps the left edge in place.
      if (placed && prev && !all.empty()) {
        // Removed glyphs are included, since the old layout decides where words were apart. At
        // size 10 a distance above 1.5 units is a gap even without a blank.
        const TracedGlyph& a = page.G[*prev];
        const TracedGlyph& b = page.G[all.front()];
        if (gap || is_blank(a.ucs) || is_blank(b.ucs) || b.x0 > a.x1 + 0.15 * size) boundaries.insert(run);
      }
      gap = false;
      if (!all.empty()) prev = all.back();
    }
    // A line whose gaps are blanks is not placed word by word.
    if (boundaries.empty() || static_cast<double>(boundaries.size()) < 0.6 * static_cast<double>(blanks_left))
      continue;
    // Blanks at the ends of a piece are not counted, only those between its words.
    std::vector<std::pair<Ins*, size_t>> inner;
    double slots = static_cast<double>(boundaries.size());
    for (Ins* p : pieces) {
      std::u32string_view t = p->text;
      while (!t.empty() && t.front() == U' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == U' ') t.remove_suffix(1);
      size_t b = blanks_in(t);
      if (b == 0) continue;
      inner.push_back({p, b});
      // A piece is drawn scaled by sx, so a blank inside it yields only that share of the shift.
      slots += static_cast<double>(b) * p->sx;
    }
    if (slots < 1) continue;
    // An excess of 6 over 12 slots gives -0.5 per gap; a line that became shorter gets a positive
    // shift.
    double e = -delta / slots;
    if (need != overflow.end()) {
      // At size 10 a gap gives up at most 1 unit: an excess of 15 over 12 slots asks for -1.25,
      // gets -1, and 15 - 12 = 3 stays in `overflow`.
      e = std::max(e, -MAX_TIGHT * size);
      need->second = std::max(0.0, delta + e * slots);
    }
    e = std::clamp(e, -0.1 * size, 2.5 * size);
    for (auto [p, b] : inner) {
      p->ws_extra = e;
      // The new width has to include the change, because squeeze_into computes from new_w.
      p->new_w += static_cast<double>(b) * e;
    }
    // Shifts add up along the line: the words after the first, second and third boundary move by
    // e, 2e and 3e, and runs before the first boundary by 0.
    int counter = 0;
    for (int run : ch.runs[static_cast<size_t>(chain)]) {
      counter += boundaries.count(run) ? 1 : 0;
      out[chain][run] = counter * e;
    }
  }
  return out;
}

void squeeze_into(const std::vector<Ins*>& pieces, double over) {
  double S = 0;
  for (const Ins* p : pieces) S += p->new_w * p->sx;
  // Pieces without width cannot take anything, and S is the divisor below.
  if (S <= 0) return;
  // With S 100, an overflow of 10 gives 0.9, while one of 30 would give 0.7 and is held at 0.8.
  double f = std::max(MIN_COLUMN_FIT, (S - over) / S);
  // A piece at 0.9 with f 0.85 would reach 0.765 and stops at 0.8; one already at 0.7 stays there.
  for (Ins* p : pieces) p->sx = std::max(p->sx * f, std::min(p->sx, MIN_COLUMN_FIT));
}

}  // namespace tw::pdf
