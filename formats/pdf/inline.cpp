// The in-stream edit of one page: the job's characters are found among the
// glyphs MuPDF traces (glyph k of the trace is glyph k of the interpreter),
// grouped by visual line, replaced by new codes in the show operators, and
// the line is fitted; the rest of the line follows through its positioning
// operators. Every operator not touched keeps its bytes.
#include "formats/pdf/inline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "core/text.h"
#include "formats/pdf/actual_text.h"
#include "formats/pdf/alignment.h"
#include "formats/pdf/chains.h"
#include "formats/pdf/content.h"
#include "formats/pdf/distribute.h"
#include "formats/pdf/flatten.h"
#include "formats/pdf/glyph_finder.h"
#include "formats/pdf/justify.h"
#include "formats/pdf/letter_style.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/rewrite_show.h"
#include "formats/pdf/rules.h"
#include "formats/pdf/underlines.h"
#include "formats/pdf/value_pieces.h"

namespace tw::pdf {

namespace {

// Scales of a piece of new text: never stretched past MAX_SCALE; compressed
// to MIN_SOFT before it runs past the margin, to MIN_HARD before it runs
// into the next ink or border; turned text to MIN_TURNED.
constexpr double MAX_SCALE = 1.15, MIN_SOFT = 0.9, MIN_HARD = 0.6, MIN_TURNED = 0.75;
// Width correction of a look-alike font against the original's widths.
constexpr double MIN_TEX = 0.85, MAX_TEX = 1.1;

char32_t key_of(char32_t c) {
  switch (c) {
    case U'-':
    case 0x00AD:
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2212:
      return U'-';
    default:
      return c;
  }
}

bool is_blank_glyph(char32_t c) { return c == U' ' || c == 0xA0; }

std::u32string keyed(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s)
    if (!is_space(c)) out += key_of(c);
  return out;
}

std::string style_of(const Show& sh) { return sh.font + "|" + num(std::round(sh.size * 100) / 100); }

}  // namespace

std::string InlineEditor::build(int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs,
                                InlineTrace* report) {
  auto say = [&](const std::string& line) {
    if (report) report->lines.push_back(line);
  };
  Content cs(doc_, pno);
  const size_t n = cs.glyphs.size();
  Trace trace = read_trace(doc_, pno, n);
  const std::vector<TracedGlyph>& G = trace.glyphs;
  PageRules rules = page_rules(doc_, pno);
  Chains ch = chains(cs, G, n, rules);

  std::map<int, std::vector<size_t>> show_glyphs;
  for (size_t k = 0; k < n; ++k)
    if (cs.glyphs[k].show >= 0) show_glyphs[cs.glyphs[k].show].push_back(k);

  Finder finder(trace);
  std::vector<std::unique_ptr<Ins>> pieces;
  std::set<size_t> removed;
  std::map<size_t, std::vector<const Ins*>> inserts;
  std::map<int, std::vector<Ins*>> by_chain;

  // The text-layer character of each mapped glyph: its span names the
  // font a look-alike is chosen for, its character is what the glyph reads.
  std::map<size_t, const Char*> chars_of;
  auto make_ins = [&](const std::vector<size_t>& gis, const std::u32string& text) {
    const Show& sh = cs.shows[static_cast<size_t>(cs.glyphs[gis.front()].show)];
    if (sh.size <= 0 || sh.kx <= 0 || sh.tz <= 0) throw CSError("unusual text matrix");
    const FInfo& fi = cs.font_info(cs.fonts, sh.font);
    if (fi.vertical) throw CSError("vertical writing");
    const Char* first = chars_of.at(gis.front());
    Span span = first->span ? *first->span : Span{};
    // Synthesized small capitals: lower-case letters drawn as capitals at
    // the small size, every other character at the capitals' size.
    std::optional<SmallCaps> caps = small_caps(cs, G, gis, chars_of);
    std::u32string draw = text;
    std::vector<double> sizes;
    if (caps)
      for (char32_t& c : draw) {
        std::u32string up = to_upper(std::u32string(1, c));
        bool small = is_lower(c) && up.size() == 1 && up[0] != c;
        if (small) c = up[0];
        sizes.push_back(small ? caps->small : caps->big);
      }
    auto enc = fonts_.inline_font(pno, fi, span, draw, standard_);
    if (!enc) throw CSError("no font for the replacement");
    auto ins = std::make_unique<Ins>();
    ins->gi = gis.front();
    ins->text = text;
    ins->show = cs.glyphs[gis.front()].show;
    ins->res = enc->res;
    ins->substitute = enc->substitute;
    ins->codes = enc->codes;
    ins->widths = enc->advances;
    ins->native_ws = enc->native_ws;
    ins->gis = gis;
    ins->origin = G[gis.front()].ox;
    const double th = sh.tz / 100;
    // Letter-spaced text: the extra room after every glyph, in page units.
    const double track = G[gis.front()].horizontal ? tracking(G, gis, sh.tc * th * sh.kx) : 0;
    // The width of a text in this show's state, given each character's
    // advance in em and size, and which characters take word spacing.
    auto width = [&](const std::vector<double>& adv, const std::vector<double>& size, const std::vector<bool>& spaced) {
      double w = 0;
      for (size_t i = 0; i < adv.size(); ++i)
        w += adv[i] * (size.empty() ? sh.size : size[i]) + sh.tc + (spaced[i] ? sh.tw : 0);
      return w * th * sh.kx + static_cast<double>(adv.size()) * track;
    };
    std::vector<bool> spaced;
    for (char32_t c : text) spaced.push_back(c == U' ');
    ins->new_w = width(enc->advances, sizes, spaced);
    ins->sizes = sizes;
    if (track > 0) ins->tc_extra = track / (th * sh.kx);
    if (G[gis.front()].horizontal) {
      double right = -std::numeric_limits<double>::infinity();
      for (size_t k : gis) right = std::max<double>(right, G[k].x1);
      ins->old_w = std::max(0.0, right + sh.tc * th * sh.kx - ins->origin + track);
    } else {
      // Turned text: from the first origin to the farthest one, plus that
      // glyph's extent along the line.
      const TracedGlyph& a = G[gis.front()];
      const TracedGlyph* far = &a;
      double d = 0;
      for (size_t k : gis)
        if (double dk = std::hypot(G[k].ox - a.ox, G[k].oy - a.oy); dk > d) d = dk, far = &G[k];
      double dx = std::fabs(far->ox - a.ox), dy = std::fabs(far->oy - a.oy);
      double tail = dy > 8 * dx ? far->y1 - far->y0 : dx > 8 * dy ? far->x1 - far->x0 : far->size / 2.0;
      ins->old_w = d + std::max(0.0, tail);
    }
    // A look-alike font takes the width the original font gave the old
    // text, within limits, so the line keeps its measure.
    if (enc->substitute && enc->font && ins->old_w > 0) {
      std::vector<double> adv;
      std::vector<bool> old_spaced;
      for (size_t k : gis) {
        char32_t c = chars_of.at(k)->c;
        adv.push_back(enc->font->advance(enc->font->glyph(c)));
        old_spaced.push_back(c == U' ');
      }
      double measured = width(adv, {}, old_spaced) - static_cast<double>(adv.size()) * track;
      double old = ins->old_w - static_cast<double>(adv.size()) * track;
      if (measured > 0 && std::fabs(old / measured - 1) > 0.04) ins->tex = std::clamp(old / measured, MIN_TEX, MAX_TEX);
    }
    return ins;
  };
  auto file = [&](std::unique_ptr<Ins> ins, int chain) {
    inserts[ins->gi].push_back(ins.get());
    by_chain[chain].push_back(ins.get());
    pieces.push_back(std::move(ins));
  };

  std::map<int, double> run_gap, chain_gap;  // moves inside values drawn by several runs
  auto word_style = [&](const std::vector<size_t>& w) {
    std::set<std::string> st;
    for (size_t k : w) st.insert(style_of(cs.shows[static_cast<size_t>(cs.glyphs[k].show)]));
    return st;
  };
  // One piece of a value on one line: its characters lose their glyphs and
  // `text` is written in their place.
  auto replace = [&](std::vector<ValueChar> part, std::u32string text, int chain) {
    keep_styled_edges(cs, part, text);
    std::vector<std::vector<size_t>> words(1);
    std::vector<size_t> glyphs;
    for (const ValueChar& v : part) {
      if (is_space(v.c)) {
        if (!words.back().empty()) words.emplace_back();
      } else {
        words.back().push_back(v.glyph);
      }
      if (v.glyph != NO_GLYPH) glyphs.push_back(v.glyph);
    }
    if (words.back().empty()) words.pop_back();
    if (glyphs.empty()) return;
    std::vector<std::u32string_view> new_words = blank_words(text);
    bool by_word = new_words.size() == words.size() && words.size() > 1;
    std::set<std::string> styles;
    for (const auto& w : words) {
      if (!by_word) break;
      std::set<std::string> st = word_style(w);
      by_word = st.size() == 1;
      styles.insert(st.begin(), st.end());
    }
    if (by_word && styles.size() > 1) {
      // A bold surname after a regular given name keeps its face, and the
      // space between the words stays as it was.
      for (size_t w = 0; w < words.size(); ++w) {
        for (size_t k : words[w]) removed.insert(k);
        std::sort(words[w].begin(), words[w].end());
        file(make_ins(words[w], std::u32string(new_words[w])), chain);
      }
      say("piece " + to_utf8(text) + ": word by word in chain " + std::to_string(chain));
      return;
    }
    std::sort(glyphs.begin(), glyphs.end());
    for (size_t k : glyphs) removed.insert(k);
    // A value drawn by several runs: the moves between them go with the
    // value, or the stand-in would be followed by the gaps its letters had.
    for (size_t i = 1; i < glyphs.size(); ++i) {
      size_t a = glyphs[i - 1], b = glyphs[i];
      if (cs.glyphs[a].run == cs.glyphs[b].run || !G[a].horizontal || !G[b].horizontal) continue;
      const Show& sa = cs.shows[static_cast<size_t>(cs.glyphs[a].show)];
      double gap = G[b].ox - G[a].x1 - sa.tc * sa.tz / 100 * sa.kx;
      run_gap[cs.glyphs[glyphs.front()].run] += gap;
      chain_gap[chain] += gap;
    }
    if (!text.empty()) file(make_ins(glyphs, text), chain);
    say("piece " + to_utf8(text) + ": " + std::to_string(glyphs.size()) + " glyphs in chain " + std::to_string(chain));
  };

  for (const EditJob& job : jobs) {
    const Seg& s = segs.at(static_cast<size_t>(job.seg));
    // The job's characters in reading order with their glyphs, grouped by
    // the visual line (chain) their glyphs are drawn on.
    std::vector<int> order;
    std::map<int, std::vector<ValueChar>> groups;
    std::vector<size_t> mapped;
    int last_chain = -1;
    std::u32string ligature_rest;  // letters of the last glyph still to come
    for (size_t i = job.a; i <= job.b && i < s.chars.size(); ++i) {
      const Char& c = s.chars[i];
      if (!ligature_rest.empty() && ligature_rest[0] == c.c) {
        // The next letter of a ligature glyph already mapped.
        ligature_rest.erase(0, 1);
        continue;
      }
      ligature_rest.clear();
      std::optional<size_t> k = c.synthetic ? std::nullopt : finder.find(c);
      if (k == Finder::SKIP) continue;
      if (k && G[*k].ucs != c.c) {
        std::u32string letters = ligature_letters(G[*k].ucs);
        if (letters.size() > 1 && letters[0] == c.c) ligature_rest = letters.substr(1);
      }
      if (!k && !is_space(c.c)) throw CSError("glyph not found");
      if (!k) {
        // A blank no glyph draws still parts the words of its line.
        if (last_chain >= 0) groups[last_chain].push_back({c.c, NO_GLYPH});
        continue;
      }
      if (cs.glyphs[*k].show < 0) throw CSError("text inside a form XObject");
      chars_of[*k] = &c;
      mapped.push_back(*k);
      last_chain = ch.of_run.at(cs.glyphs[*k].run);
      if (!groups.count(last_chain)) order.push_back(last_chain);
      groups[last_chain].push_back({c.c, *k});
    }
    if (mapped.empty()) throw CSError("nothing mapped");
    // A line piece holding only a blank of the value takes no share of it:
    // the blank stays as drawn.
    std::erase_if(order, [&](int chain) {
      return std::all_of(groups[chain].begin(), groups[chain].end(), [](const ValueChar& v) { return is_space(v.c); });
    });
    if (order.empty()) throw CSError("nothing mapped");
    std::u32string text(trim(job.text));
    if (order.size() > 1 && one_turned_line(G, mapped)) {
      // Turned text the line grouping split is still one line.
      std::vector<ValueChar> all;
      for (int chain : order) all.insert(all.end(), groups[chain].begin(), groups[chain].end());
      groups = {{order.front(), all}};
      order.resize(1);
    }
    if (order.size() == 1) {
      replace(groups[order.front()], text, order.front());
      continue;
    }
    // A value over several lines: each line keeps about its length of the
    // stand-in.
    std::vector<std::u32string> olds;
    for (int chain : order) {
      std::u32string old;
      for (const ValueChar& v : groups[chain]) old += v.c;
      olds.push_back(std::u32string(trim(old)));
    }
    std::vector<std::u32string> shares = distribute(text, olds);
    say("job " + to_utf8(text) + ": over " + std::to_string(order.size()) + " lines");
    for (size_t g = 0; g < order.size(); ++g) replace(groups[order[g]], shares[g], order[g]);
  }

  // The advance of each removed code, as the viewer places it.
  auto advance_of = [&](int show) {
    const Show& sh = cs.shows[static_cast<size_t>(show)];
    const FInfo& fi = cs.font_info(cs.fonts, sh.font);
    return [&, show](size_t gi) -> double {
      const GRef& g = cs.glyphs[gi];
      const std::string& bytes = cs.shows[static_cast<size_t>(show)].elems[static_cast<size_t>(g.elem)].bytes;
      int code = 0;
      for (size_t i = g.s; i < g.e; ++i) code = code * 256 + static_cast<unsigned char>(bytes[i]);
      if (!fi.type0 || fi.mode == FontMode::identity) {
        auto w = fi.widths.find(code);
        if (w != fi.widths.end() && w->second > 0) return w->second;
      }
      if (!fi.type0 && fi.widths.empty() && !fi.base14.empty())
        if (const FontProgram* p = standard_.get(fi.base14)) return p->advance(p->glyph(G[gi].ucs)) * 1000;
      throw CSError("font without widths");
    };
  };
  std::set<int> touched;
  for (size_t k : removed) touched.insert(cs.glyphs[k].show);
  std::map<int, double> removed_w;  // per show, page units
  for (int show : touched) {
    const Show& sh = cs.shows[static_cast<size_t>(show)];
    removed_w[show] = removed_advance(cs, show, show_glyphs[show], removed, advance_of(show)) * sh.kx;
  }

  // Fit: the new text takes the room the line has, compressed only as far
  // as it must.
  PageSpace space = page_space(doc_, pno);
  double page_w = space.box.x1 - space.box.x0;
  double left_margin = std::numeric_limits<double>::infinity();
  for (const TracedGlyph& g : G)
    if (!is_blank_glyph(g.ucs)) left_margin = std::min<double>(left_margin, g.x0);
  left_margin = std::isfinite(left_margin) ? std::max(18.0, left_margin) : 18.0;
  double soft_right = page_w - std::max(12.0, 0.7 * left_margin);
  std::map<int, ChainLine> lines = chain_lines(cs, G, n, ch);
  std::set<int> edited;
  for (const auto& [chain, list] : by_chain) edited.insert(chain);
  std::map<int, Align> align = alignments(page_w, cs, ch, lines, edited, rules);
  for (const auto& [chain, a] : align)
    say("chain " + std::to_string(chain) + ": " + (a == Align::right ? "right-aligned" : "centred"));
  std::map<int, double> chain_removed;  // per chain, page units
  {
    std::map<int, std::set<int>> chain_shows;
    for (size_t k : removed) chain_shows[ch.of_run.at(cs.glyphs[k].run)].insert(cs.glyphs[k].show);
    for (auto& [chain, shows] : chain_shows)
      for (int show : shows) chain_removed[chain] += removed_w[show];
    for (const auto& [chain, gap] : chain_gap) chain_removed[chain] += gap;
  }
  // The page stream's glyphs under their runs, so that a chain's own
  // glyphs are found without reading the whole page for each edited line.
  std::map<int, std::vector<size_t>> run_glyphs;
  for (size_t k = 0; k < n; ++k)
    if (cs.glyphs[k].run >= 0) run_glyphs[cs.glyphs[k].run].push_back(k);
  auto glyphs_of_chain = [&](int chain) {
    std::vector<size_t> out;
    const std::vector<int>& runs = ch.runs[static_cast<size_t>(chain)];
    for (int run : std::set<int>(runs.begin(), runs.end()))
      if (auto it = run_glyphs.find(run); it != run_glyphs.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
  };
  for (auto& [chain, list] : by_chain) {
    double S = 0, O = chain_removed[chain];
    for (Ins* p : list) S += p->new_w * p->tex;
    double factor = 1;
    const TracedGlyph& first = G[list.front()->gi];
    if (S > O + 0.05 && !first.horizontal) {
      factor = std::max(O / S, MIN_TURNED);
    } else if (S > O + 0.05) {
      double size = std::max(1.0f, first.size), y = first.oy;
      double run_end = -std::numeric_limits<double>::infinity();
      std::set<int> runs(ch.runs[static_cast<size_t>(chain)].begin(), ch.runs[static_cast<size_t>(chain)].end());
      const std::vector<size_t> own = glyphs_of_chain(chain);
      for (size_t k : own)
        if (!is_blank_glyph(G[k].ucs)) run_end = std::max<double>(run_end, G[k].x1);
      if (!std::isfinite(run_end)) run_end = first.ox;
      double hard = std::numeric_limits<double>::infinity();
      for (size_t k = 0; k < n; ++k) {
        const TracedGlyph& g = G[k];
        if (g.y1 <= y - 0.8 * size || g.y0 >= y + 0.25 * size || g.x0 < run_end - 0.5) continue;
        if ((cs.glyphs[k].run >= 0 && runs.count(cs.glyphs[k].run)) || is_blank_glyph(g.ucs)) continue;
        hard = std::min(hard, g.x0 - 0.25 * size);
      }
      double pad = std::max(1.0, 0.2 * size), cross = y - 0.35 * size;
      for (const Rule& r : rules.vertical)
        if (r.y0 <= cross && r.y1 >= cross && r.x0 >= run_end - 0.5) hard = std::min(hard, r.x0 - pad);
      hard = std::max(hard, run_end);
      double soft = std::max(std::min(hard, soft_right), run_end);
      double soft_room = soft - run_end, hard_room = hard - run_end;
      // A right-aligned line grows to the left; a centred one on both sides.
      if (auto a = align.find(chain); a != align.end() && lines.count(chain)) {
        std::set<size_t> mine(own.begin(), own.end());
        Room left = room_left(G, n, mine, lines.at(chain), rules, left_margin);
        if (a->second == Align::right) {
          soft_room = left.soft;
          hard_room = left.hard;
        } else {
          soft_room = 2 * std::min(soft_room, left.soft);
          hard_room = 2 * std::min(hard_room, left.hard);
        }
      }
      auto fit = [&](double room) { return (room + O) / S; };
      factor = std::clamp(fit(soft_room), MIN_SOFT, 1.0);
      if (std::isfinite(hard_room) && factor > fit(hard_room)) factor = std::max(fit(hard_room), MIN_HARD);
      say("chain " + std::to_string(chain) + ": new " + num(S) + " old " + num(O) + " room " +
          (std::isfinite(hard_room) ? num(hard_room) : std::string("open")) + " scale " + num(factor));
    }
    for (Ins* p : list) p->sx = std::min(MAX_SCALE, p->tex * factor);
  }

  // A justified line keeps both edges: its word spacing takes the change.
  std::map<int, Respacing> respaced = justify(cs, ch, by_chain, removed, chain_removed);
  for (auto& [chain, r] : respaced) say("chain " + std::to_string(chain) + ": word spacing " + num(r.tw));

  // A line that overflows its column takes what it can in its word gaps,
  // a justified line placed word by word spreads the change over its word
  // boundaries, and what still overflows compresses the new text.
  auto grown_of = [&](int chain) {
    double g = -chain_removed[chain];
    for (const Ins* p : by_chain[chain]) g += p->new_w * p->sx;
    return g;
  };
  std::map<int, double> grown;
  for (const auto& [chain, list] : by_chain) grown[chain] = grown_of(chain);
  std::set<int> skip;
  for (const auto& [chain, r] : respaced) skip.insert(chain);
  for (const auto& [chain, a] : align) skip.insert(chain);
  LinePage lp{G, lines, rules, page_w};
  std::map<int, double> overflow;
  for (auto& [chain, r] : tighten(cs, lp, ch, by_chain, removed, grown, skip, overflow)) {
    say("chain " + std::to_string(chain) + ": tightened to word spacing " + num(r.tw));
    skip.insert(chain);
    respaced[chain] = std::move(r);
  }
  std::map<int, std::map<int, double>> spread = spread_gaps(cs, lp, ch, by_chain, removed, grown, skip, overflow);
  for (const auto& [chain, over] : overflow) {
    if (over <= 0.25) continue;
    squeeze_into(by_chain[chain], over);
    say("chain " + std::to_string(chain) + ": over its column by " + num(over) + ", squeezed");
  }

  // A line the stand-ins push past the right margin is squeezed, its
  // inserts by one shared factor and never below MIN_COLUMN_FIT; a line
  // that would still run off the page is not edited in place, for the
  // words pushed off it would be lost.
  for (auto& [chain, list] : by_chain) {
    if (respaced.count(chain) || !G[list.front()->gi].horizontal) continue;
    if (auto a = align.find(chain); a != align.end()) {
      // An aligned line grows to the left (and right, when centred): it
      // must stay on the page.
      const ChainLine& l = lines.at(chain);
      double share = a->second == Align::right ? 1 : 0.5;
      if (l.x0 - share * grown_of(chain) < 0 || l.x1 + (1 - share) * grown_of(chain) > page_w + 0.25)
        throw CSError("line runs off the page");
      continue;
    }
    double end = -std::numeric_limits<double>::infinity();
    for (size_t k : glyphs_of_chain(chain))
      if (!is_blank_glyph(G[k].ucs)) end = std::max<double>(end, G[k].x1);
    if (!std::isfinite(end)) continue;
    double over = end + grown_of(chain) - soft_right;
    if (over > 0.25) {
      squeeze_into(list, over);
      say("chain " + std::to_string(chain) + ": past the margin by " + num(over) + ", squeezed");
    }
    if (end + grown_of(chain) > page_w + 0.25) throw CSError("line runs off the page");
  }

  // The rest of each other edited line moves by the change of width before it.
  std::map<int, double> run_change;
  for (int show : touched) {
    int run = cs.glyphs[show_glyphs[show].front()].run;
    run_change[run] -= removed_w[show];
  }
  for (const auto& p : pieces) run_change[cs.glyphs[p->gi].run] += p->new_w * p->sx;
  for (const auto& [run, gap] : run_gap) run_change[run] -= gap;
  std::map<int, std::map<int, double>> wants;
  for (auto& [chain, list] : by_chain) {
    if (respaced.count(chain)) continue;
    // A right-aligned line starts earlier by the whole change, a centred
    // one by half of it.
    double base = 0;
    if (auto a = align.find(chain); a != align.end()) {
      for (int run : ch.runs[static_cast<size_t>(chain)]) base -= run_change[run];
      if (a->second == Align::center) base /= 2;
    }
    double carried = base;
    for (int run : ch.runs[static_cast<size_t>(chain)]) {
      double w = carried + (spread.count(chain) && spread[chain].count(run) ? spread[chain][run] : 0);
      if (std::fabs(w) > 0) wants[chain][run] = w;
      carried += run_change[run];
    }
  }
  std::set<int> aligned;
  for (const auto& [chain, a] : align) aligned.insert(chain);
  std::map<size_t, Shift> shifts = chain_shifts(cs, ch, wants, aligned);

  std::map<size_t, std::string> edits;
  for (int show : touched) {
    size_t op = cs.shows[static_cast<size_t>(show)].op;
    edits[op] = rewrite_show(cs, show, show_glyphs[show], removed, inserts);
  }
  for (const auto& p : pieces) {
    size_t op = cs.shows[static_cast<size_t>(p->show)].op;
    if (!edits.count(op)) edits[op] = rewrite_show(cs, p->show, show_glyphs[p->show], removed, inserts);
  }
  for (const auto& [op, shift] : shifts) {
    const COp& o = cs.ops[op];
    if (shift.kind == Shift::Kind::pre) {
      std::string rest = edits.count(op) ? edits[op] : std::string(cs.data.substr(o.start, o.end - o.start));
      edits[op] = num(shift.value) + " 0 Td\n" + rest;
      continue;
    }
    std::vector<Operand> args = o.args;
    size_t at = shift.kind == Shift::Kind::td ? 0 : 4;
    if (args.size() <= at || !args[at].is_number()) throw CSError("positioning operands");
    args[at].number += shift.value;
    if (shift.kind == Shift::Kind::tm && shift.value_f != 0) {
      if (args.size() <= 5 || !args[5].is_number()) throw CSError("positioning operands");
      args[5].number += shift.value_f;
    }
    std::string bytes;
    for (const Operand& a : args) bytes += cs_value(a) + " ";
    edits[op] = bytes + o.op;
  }
  // An underline under a value follows the new value; an ActualText entry
  // around a touched show would still give the old value away.
  std::vector<size_t> show_ops;
  for (const auto& [op, bytes] : edits)
    if (is_show_op(cs.ops[op].op)) show_ops.push_back(op);
  fz_matrix m = fz_invert_matrix(space.to_content);
  for (auto& [op, bytes] : underlines(cs, {m.a, m.b, m.c, m.d, m.e, m.f}, G, by_chain, wants)) edits[op] = bytes;
  for (size_t op : actualtext_ops(cs, show_ops))
    edits[op] = strip_actualtext(std::string_view(cs.data).substr(cs.ops[op].start, cs.ops[op].end - cs.ops[op].start));
  for (const auto& [chain, r] : respaced)
    for (int show : r.shows) {
      const Show& sh = cs.shows[static_cast<size_t>(show)];
      const COp& o = cs.ops[sh.op];
      std::string bytes = edits.count(sh.op) ? edits[sh.op] : cs.data.substr(o.start, o.end - o.start);
      edits[sh.op] = num(r.tw) + " Tw\n" + bytes + "\n" + num(sh.tw) + " Tw";
    }
  built_squeezed_ = static_cast<int>(
      std::count_if(pieces.begin(), pieces.end(), [](const auto& p) { return p->sx < MIN_SOFT - 1e-9; }));
  for (auto& [op, bytes] : edits) {
    say("op " + std::to_string(op) + ": " + cs.data.substr(cs.ops[op].start, cs.ops[op].end - cs.ops[op].start) +
        " => " + bytes);
    bytes = "\n" + bytes + "\n";
  }
  return splice(cs.data, cs.ops, edits);
}

bool InlineEditor::edit(int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs, std::string* reason) {
  fz_context* ctx = doc_.ctx();
  pdf_obj* page = doc_.page_obj(pno);
  pdf_obj* saved = nullptr;
  try {
    guarded(ctx, "the page cannot be read", [&] { saved = pdf_keep_obj(ctx, pdf_dict_get(ctx, page, PDF_NAME(Contents))); });
  } catch (const PdfError& e) {
    if (reason) *reason = e.what();
    return false;
  }
  auto restore = [&] {
    try {
      guarded(ctx, "the page cannot be restored", [&] { pdf_dict_put(ctx, page, PDF_NAME(Contents), saved); });
    } catch (const PdfError&) {
    }
  };
  bool done = false;
  std::optional<Flatten> flat;
  try {
    std::string bytes;
    try {
      bytes = build(pno, segs, jobs);
    } catch (const CSError& e) {
      if (e.reason != "text inside a form XObject") throw;
      flat.emplace(doc_, pno);
      std::optional<std::string> drawn = flat->page_bytes();
      if (!drawn) throw;
      doc_.set_page_content(pno, *drawn);
      bytes = build(pno, segs, jobs);
    }
    doc_.set_page_content(pno, bytes);
    done = read_back_ok(doc_, pno, segs, jobs);
    if (!done && reason) *reason = "read-back check";
    if (done && flat) flat->drop_names();
    if (done) squeezed_ += built_squeezed_;
  } catch (const CSError& e) {
    if (reason) *reason = e.reason;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
  }
  if (!done) restore();
  pdf_drop_obj(ctx, saved);
  return done;
}

bool read_back_ok(const Document& doc, int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs) {
  // Whitespace is left out of the comparison, so the page's blanks need not
  // be told apart; the build interpreted it within the glyph limit.
  std::vector<Seg> after;
  try {
    after = page_segments(doc, pno, Blanks::unmarked);
  } catch (const std::exception&) {
    return false;
  }
  std::map<char32_t, long> want;
  for (const Seg& s : segs)
    for (const Char& c : s.chars)
      if (!is_space(c.c)) ++want[key_of(c.c)];
  for (const EditJob& j : jobs) {
    const Seg& s = segs.at(static_cast<size_t>(j.seg));
    for (size_t i = j.a; i <= j.b && i < s.chars.size(); ++i)
      if (!is_space(s.chars[i].c)) --want[key_of(s.chars[i].c)];
    for (char32_t c : j.text)
      if (!is_space(c)) ++want[key_of(c)];
  }
  for (const Seg& s : after)
    for (const Char& c : s.chars)
      if (!is_space(c.c)) --want[key_of(c.c)];
  if (std::any_of(want.begin(), want.end(), [](auto& w) { return w.second != 0; })) return false;
  std::u32string text = keyed(build_text(after).text);
  for (const EditJob& j : jobs) {
    std::u32string t = keyed(j.text);
    if (!t.empty() && text.find(t) == std::u32string::npos) return false;
  }
  return true;
}

}  // namespace tw::pdf
