// Alignment is read from evidence, never guessed from one line's position
// alone when it has neighbours: lines near it sharing its right edge (but
// not its left) or its centre. A justified paragraph's lines share both
// edges and say nothing; a line whose start cannot be moved is never
// re-anchored.
#include "formats/pdf/alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw::pdf {

namespace {

constexpr double TOL = 1;

bool is_blank(char32_t c) { return c == U' ' || c == 0xA0; }

bool near(const ChainLine& a, const ChainLine& b) {
  double d = std::fabs(a.y - b.y);
  return d >= 0.3 * a.size && d <= 6 * std::max(a.size, b.size);
}

bool same(double a, double b) { return std::fabs(a - b) <= TOL; }

// The vertical rules crossing height y.
std::vector<const Rule*> crossing(const PageRules& rules, double y) {
  std::vector<const Rule*> out;
  for (const Rule& r : rules.vertical)
    if (r.y0 <= y && r.y1 >= y) out.push_back(&r);
  return out;
}

}  // namespace

Align lone_alignment(const ChainLine& line, double mid, double left_margin, double right_margin,
                     const PageRules& rules) {
  double left = -std::numeric_limits<double>::infinity(), right = std::numeric_limits<double>::infinity();
  for (const Rule* r : crossing(rules, line.y - 0.35 * line.size)) {
    if (r->x0 <= line.x0 + 0.5) left = std::max(left, r->x0);
    if (r->x0 >= line.x1 - 0.5) right = std::min(right, r->x0);
  }
  if (std::isfinite(left) && std::isfinite(right)) {
    double gl = line.x0 - left, gr = right - line.x1;
    return gl > 3 && gr > 3 && std::fabs(gl - gr) <= 1 ? Align::center : Align::none;
  }
  if (line.x0 <= left_margin + 2 * line.size) return Align::none;
  double centre = (line.x0 + line.x1) / 2;
  if (std::fabs(centre - mid) <= 1) return Align::center;
  if (centre > mid && std::fabs(line.x1 - right_margin) <= 1) return Align::right;
  return Align::none;
}

std::map<int, Align> alignments(double page_w, const Content& cs, const Chains& ch,
                                const std::map<int, ChainLine>& lines, const std::set<int>& edited,
                                const PageRules& rules) {
  std::map<int, Align> out;
  if (lines.empty()) return out;
  double left_margin = std::numeric_limits<double>::infinity(), right_margin = -left_margin;
  for (const auto& [c, l] : lines) {
    left_margin = std::min(left_margin, l.x0);
    right_margin = std::max(right_margin, l.x1);
  }
  auto justified = [&](int c, const ChainLine& l) {
    if (l.x1 - l.x0 <= 0.3 * page_w) return false;
    return std::any_of(lines.begin(), lines.end(), [&](const auto& o) {
      return o.first != c && near(l, o.second) && same(l.x0, o.second.x0) && same(l.x1, o.second.x1);
    });
  };
  std::map<int, const RunMeta*> meta;
  for (const RunMeta& m : cs.run_meta) meta[m.run] = &m;
  for (int c : edited) {
    auto li = lines.find(c);
    if (li == lines.end()) continue;
    const ChainLine& l = li->second;
    if (justified(c, l)) continue;
    // The line's start must be movable: its first run placed by an
    // operator whose move can be written, in an unrotated text object.
    const RunMeta* first = nullptr;
    for (int run : ch.runs[static_cast<size_t>(c)])
      if (auto m = meta.find(run); m != meta.end()) {
        first = m->second;
        break;
      }
    static const std::set<std::string> movable = {"Tm", "Td", "TD", "T*", "'", "\""};
    if (!first || !movable.count(first->op_name) || first->kx == 0) continue;
    int L = 0, R = 0, C = 0;
    double centre = (l.x0 + l.x1) / 2;
    for (const auto& [o, ol] : lines) {
      if (o == c || !near(l, ol)) continue;
      bool sl = same(l.x0, ol.x0), sr = same(l.x1, ol.x1);
      if (sl && !sr) ++L;
      if (sr && !sl && !justified(o, ol)) ++R;
      if (!sl && !sr && same(centre, (ol.x0 + ol.x1) / 2)) ++C;
    }
    Align a = Align::none;
    if (R > L && R >= C) a = Align::right;
    if (C > L && C > R) a = Align::center;
    if (L == 0 && R == 0 && C == 0) {
      a = lone_alignment(l, page_w / 2, left_margin, right_margin, rules);
      // A lone line on the right margin is right-aligned only when another
      // line ends there too and starts elsewhere.
      if (a == Align::right &&
          !std::any_of(lines.begin(), lines.end(), [&](const auto& o) {
            return o.first != c && same(o.second.x1, l.x1) && std::fabs(o.second.x0 - l.x0) > 2;
          }))
        a = Align::none;
    }
    if (a != Align::none) out[c] = a;
  }
  return out;
}

Room room_left(const std::vector<TracedGlyph>& G, size_t n, const std::set<size_t>& mine, const ChainLine& line,
               const PageRules& rules, double margin) {
  double top = line.y - 0.8 * line.size, bottom = line.y + 0.25 * line.size;
  double hard = -std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < n && k < G.size(); ++k) {
    const TracedGlyph& g = G[k];
    if (mine.count(k) || is_blank(g.ucs)) continue;
    if (g.y1 <= top || g.y0 >= bottom || g.x1 > line.x0 + 0.5) continue;
    hard = std::max<double>(hard, g.x1 + 0.25 * line.size);
  }
  for (const Rule* r : crossing(rules, line.y - 0.35 * line.size))
    if (r->x0 <= line.x0 + 0.5) hard = std::max(hard, r->x0 + std::max(1.0, 0.2 * line.size));
  hard = std::min(hard, line.x0);
  double soft = std::max(hard, std::min(line.x0, std::max(12.0, 0.7 * margin)));
  return {line.x0 - soft, std::isfinite(hard) ? line.x0 - hard : std::numeric_limits<double>::infinity()};
}

}  // namespace tw::pdf
