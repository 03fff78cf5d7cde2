// Word spacing acts only on the one-byte code 32, so a line qualifies only
// when every glyph of it has a one-byte code, one text state holds for all
// its shows, and it is drawn from one positioning run (a later run would
// keep its place while the spacing before it changed).
#include "formats/pdf/justify.h"

#include <cmath>

namespace tw::pdf {

std::map<int, Respacing> justify(Content& cs, const Chains& ch, const std::map<int, std::vector<Ins*>>& by_chain,
                                 const std::set<size_t>& removed, const std::map<int, double>& removed_w) {
  std::map<int, Respacing> out;
  for (const auto& [chain, pieces] : by_chain) {
    if (pieces.empty()) continue;
    std::set<int> shows, runs;
    std::vector<size_t> glyphs;
    for (size_t k = 0; k < cs.glyphs.size(); ++k) {
      const GRef& g = cs.glyphs[k];
      if (g.show < 0) continue;
      auto c = ch.of_run.find(g.run);
      if (c == ch.of_run.end() || c->second != chain) continue;
      shows.insert(g.show);
      runs.insert(g.run);
      glyphs.push_back(k);
    }
    if (shows.empty() || runs.size() != 1) continue;
    const Show& first = cs.shows[static_cast<size_t>(*shows.begin())];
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
      one_byte = one_byte && g.e - g.s == 1;
      if (one_byte && !removed.count(k) && cs.shows[static_cast<size_t>(g.show)].elems[static_cast<size_t>(g.elem)].bytes[g.s] == ' ')
        ++gaps;
    }
    if (!one_byte) continue;
    double grown = 0;
    for (const Ins* p : pieces) {
      for (const std::string& code : p->codes) gaps += code == " " ? 1 : 0;
      grown += p->new_w;
    }
    auto r = removed_w.find(chain);
    double delta = grown - (r == removed_w.end() ? 0 : r->second);
    if (gaps < 2 || std::fabs(delta) <= 0.05) continue;
    double tw = first.tw - delta / (first.tz / 100 * first.kx * static_cast<double>(gaps));
    if (tw < MIN_WORD_SPACING * first.size || tw > MAX_WORD_SPACING * first.size) continue;
    for (Ins* p : pieces) p->sx = 1;
    Respacing res{std::vector<int>(shows.begin(), shows.end()), tw};
    for (int s : shows) cs.shows[static_cast<size_t>(s)].tw_new = tw;
    out[chain] = std::move(res);
  }
  return out;
}

}  // namespace tw::pdf
