// Chains are built from MuPDF's trace (where glyphs really are) and the
// interpreter's runs (which operator placed them), so a line drawn word by
// word, or a bold word in its own text object, moves as one line, while a
// table cell behind a border stays where it is.
#include "formats/pdf/chains.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "formats/pdf/content_syntax.h"

namespace tw::pdf {

namespace {

// Spaces and no-break spaces leave no ink, so chain_lines does not let them widen a line.
bool is_blank(char32_t c) { return c == U' ' || c == 0xA0; }

// A vertical edge that crosses the baseline band between x0 and x1.
bool edge_between(const PageRules& rules, double x0, double x1, double y) {
  // Only the rule's left edge is compared, with 0.1 of slack: for words ending at 100 and starting
  // at 104, it must lie between 99.9 and 104.1.
  return std::any_of(rules.vertical.begin(), rules.vertical.end(), [&](const Rule& r) {
    return r.x0 > x0 - 0.1 && r.x0 < x1 + 0.1 && r.y0 <= y && r.y1 >= y;
  });
}

}  // namespace

Chains chains(const Content& cs, const std::vector<TracedGlyph>& G, size_t n, const PageRules& rules) {
  std::map<int, std::pair<size_t, size_t>> glyphs_of;  // run -> first, last glyph
  for (size_t k = 0; k < n && k < cs.glyphs.size(); ++k) {
    int run = cs.glyphs[k].run;
    if (run < 0) continue;
    auto [it, fresh] = glyphs_of.try_emplace(run, k, k);
    // Glyphs come in drawing order, so the latest one seen is the run's last.
    if (!fresh) it->second.second = k;
  }
  std::map<int, const RunMeta*> meta;
  for (const RunMeta& m : cs.run_meta) meta[m.run] = &m;
  // The union of both sources, sorted by run number: a run that drew nothing still gets a chain,
  // and chain_shifts can then follow its operator.
  std::set<int> runs;
  for (auto& [run, range] : glyphs_of) runs.insert(run);
  for (auto& [run, m] : meta) runs.insert(run);

  Chains out;
  std::optional<size_t> last;  // the last glyph of the open chain
  int last_objects = -1;       // its text object
  for (int run : runs) {
    auto g = glyphs_of.find(run);
    auto m = meta.find(run);
    int objects = m != meta.end() ? m->second->text_objects : last_objects;
    bool joins = false;
    if (out.runs.empty()) {
      joins = false;
    } else if (g == glyphs_of.end()) {
      // A run without glyphs has no position to compare, so it stays with the open chain.
      joins = true;
    } else if (last && m != meta.end()) {
      const TracedGlyph& a = G[*last];
      const TracedGlyph& b = G[g->second.first];
      // The floor of 1 keeps the tolerances below from shrinking to nothing for tiny sizes.
      double size = std::max(1.0f, a.size);
      double gap = b.ox - a.x1;
      const std::string& op = m->second->op_name;
      bool line = a.horizontal && b.horizontal && std::fabs(a.oy - b.oy) <= 0.3 * size;
      bool relative = (op == "Td" || op == "TD") && m->second->ty == 0 && objects == last_objects;
      // At size 10 a purely horizontal Td in the same text object joins over gaps from -5 to 15,
      // with no border test. Other moves join only up to 6, and only if no border stands between.
      // Next-line operators that draw glyphs start a new chain.
      if (line && relative && gap >= -0.5 * size && gap <= 1.5 * size) joins = true;
      if (line && !joins && (op == "Tm" || op == "Td" || op == "TD") && gap >= -0.5 * size && gap <= 0.6 * size)
        joins = !edge_between(rules, a.x1, b.ox, a.oy - 0.35 * size);
    }
    if (!joins) out.runs.emplace_back();
    out.runs.back().push_back(run);
    out.of_run[run] = static_cast<int>(out.runs.size() - 1);
    // A run without glyphs leaves `last` alone, so the next run is still measured against real
    // ink, but its text object does count.
    if (g != glyphs_of.end()) last = g->second.second;
    last_objects = objects;
  }
  return out;
}

std::map<int, ChainLine> chain_lines(const Content& cs, const std::vector<TracedGlyph>& G, size_t n,
                                     const Chains& ch) {
  std::map<int, ChainLine> out;
  for (size_t k = 0; k < n && k < cs.glyphs.size(); ++k) {
    if (cs.glyphs[k].show < 0) continue;
    auto c = ch.of_run.find(cs.glyphs[k].run);
    if (c == ch.of_run.end()) continue;
    const TracedGlyph& g = G[k];
    if (!g.horizontal || is_blank(g.ucs)) continue;
    // The baseline stays that of the chain's first inked glyph; only extent and size grow. A chain
    // of blanks gets no entry, so callers must expect missing chains.
    auto [it, fresh] = out.try_emplace(c->second, ChainLine{g.x0, g.x1, g.oy, std::max(1.0f, g.size)});
    if (fresh) continue;
    it->second.x0 = std::min<double>(it->second.x0, g.x0);
    it->second.x1 = std::max<double>(it->second.x1, g.x1);
    it->second.size = std::max<double>(it->second.size, g.size);
  }
  return out;
}

std::map<size_t, Shift> chain_shifts(const Content& cs, const Chains& ch,
                                     const std::map<int, std::map<int, double>>& wants,
                                     const std::set<int>& aligned) {
  std::map<int, size_t> meta_of;  // run -> index in run_meta
  for (size_t i = 0; i < cs.run_meta.size(); ++i) meta_of[cs.run_meta[i].run] = i;
  std::map<size_t, Shift> out;
  // Two chains may touch one operator: if the line before takes back 5 and this line wants 3, the
  // sum is -2. The kind first recorded stays.
  auto add = [&](size_t op, Shift::Kind kind, double v, double f = 0) {
    auto [it, fresh] = out.try_emplace(op, Shift{kind, v, f});
    if (fresh) return;
    it->second.value += v;
    it->second.value_f += f;
  };
  auto per_text_unit = [](const RunMeta& m, double v) {
    // Page units become operand units: a move of 6 at scale 2 is written as 3. At scale 0 no
    // operand moves the text along x.
    if (m.kx == 0) throw CSError("rotated text object");
    return v / m.kx;
  };
  for (const auto& [chain, want] : wants) {
    if (std::all_of(want.begin(), want.end(), [](auto& w) { return std::fabs(w.second) <= 0.01; })) continue;
    // The move already in effect at the current line start. With runs wanting 5, 5 and 8 through
    // Td, the operators get 5, 0 and 3.
    double carried = 0;
    const RunMeta* last = nullptr;
    size_t last_index = 0;
    bool first = true;
    for (int run : ch.runs[static_cast<size_t>(chain)]) {
      auto mi = meta_of.find(run);
      if (mi == meta_of.end()) continue;
      bool at_start = std::exchange(first, false);
      const RunMeta& m = cs.run_meta[mi->second];
      auto wi = want.find(run);
      double w = wi == want.end() ? 0 : wi->second;
      const std::string& op = m.op_name;
      if (op == "BT" || op == "ET") {
        // BT resets the text matrices, so no earlier move reaches past a text object's border.
        carried = 0;
      } else if (op == "Tm") {
        // The matrix's translation lives in the space the transformation
        // maps, so a turned transformation takes the move in both operands.
        if (std::fabs(w) > 1e-6) {
          if (m.move_e == 0 && m.move_f == 0) throw CSError("rotated text object");
          // Tm sets an absolute position, so it takes the whole move, not the difference from
          // `carried`.
          add(m.op, Shift::Kind::tm, w * m.move_e, w * m.move_f);
        }
        carried = w;
      } else if (op == "Td" || op == "TD") {
        if (std::fabs(w - carried) > 1e-6) add(m.op, Shift::Kind::td, per_text_unit(m, w - carried));
        // Inside a chain, or in one that is not aligned, a next-line operator gets no move and
        // `carried` stays.
        carried = w;
      } else if ((op == "T*" || op == "'" || op == "\"") && at_start && aligned.count(chain)) {
        if (std::fabs(w) > 1e-6) add(m.op, Shift::Kind::pre, per_text_unit(m, w));
        carried = w;
      }
      last = &m;
      last_index = mi->second;
    }
    if (!last || std::fabs(carried) <= 1e-6 || last_index + 1 >= cs.run_meta.size()) continue;
    // The next line starts from the moved line start: take the move back.
    const RunMeta& next = cs.run_meta[last_index + 1];
    // A new text object starts from fresh matrices, and a Tm sets its own position; only relative
    // operators in the same object inherit the move.
    if (next.text_objects != last->text_objects) continue;
    const std::string& op = next.op_name;
    if (op == "Td" || op == "TD") add(next.op, Shift::Kind::td, per_text_unit(next, -carried));
    if (op == "T*" || op == "'" || op == "\"") add(next.op, Shift::Kind::pre, per_text_unit(next, -carried));
  }
  // Moves that cancelled each other out are dropped, so their operators stay untouched.
  std::erase_if(out, [](auto& s) { return std::fabs(s.second.value) <= 1e-6 && std::fabs(s.second.value_f) <= 1e-6; });
  return out;
}

}  // namespace tw::pdf
