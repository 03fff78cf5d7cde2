// Where one recognised line stands among the others: the line stacked under
// it, the line left of it, the fragments of its visual line and the header
// above a run of its characters. The lines are indexed by vertical position,
// so each question looks only at lines near the one asked about; a dense
// screenshot of thousands of lines stays fast.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/line.h"

namespace tw::ocr {

class Layout {
 public:
  // `indexed` false makes every question walk all lines (the plain scan the
  // index must agree with).
  explicit Layout(const std::vector<Line>& lines, bool indexed = true);

  const std::vector<Line>& lines() const { return *lines_; }
  size_t size() const { return box_.size(); }
  float left(size_t i) const { return box_[i][0]; }
  float top(size_t i) const { return box_[i][1]; }
  float right(size_t i) const { return box_[i][2]; }
  float bottom(size_t i) const { return box_[i][3]; }
  double cy(size_t i) const { return cy_[i]; }
  double h(size_t i) const { return h_[i]; }
  double max_h() const { return max_h_; }

  // Line indices, in line order, whose top (bottom, centre) lies in [lo, hi];
  // with the index off, every line.
  std::vector<size_t> by_top(double lo, double hi) const;
  std::vector<size_t> by_bottom(double lo, double hi) const;
  std::vector<size_t> by_cy(double lo, double hi) const;

  // The line stacked directly under line i, its left edge near x_ref (or,
  // with `span`, overlapping that horizontal range); none when there is none.
  std::optional<size_t> below(size_t i, double x_ref, double max_gap = 1.4,
                              std::optional<std::pair<double, double>> span = std::nullopt) const;
  // The nearest line left of line i on its visual row, at most max_gap of
  // line i's heights away.
  std::optional<size_t> left_of(size_t i, double max_gap = 18) const;
  // Line j and the fragments right of it on the same visual line, at most 6.
  std::vector<size_t> row_run(size_t j) const;
  std::u32string row_text(size_t j) const;
  // The text of the line above that stands over characters [a, b) of line
  // li, other characters blanked, trimmed; empty when there is none.
  std::u32string header_above(size_t li, size_t a, size_t b) const;
  // Some other non-empty line sits directly over line i.
  bool ink_line_above(size_t i) const;
  // The identifier-column neighbour above line i: the nearest line over it
  // that overlaps it sideways.
  std::optional<size_t> cell_above(size_t i) const;

 private:
  using Sorted = std::vector<std::pair<double, size_t>>;
  std::vector<size_t> between(const Sorted& s, double lo, double hi) const;

  const std::vector<Line>* lines_;
  bool indexed_;
  std::vector<std::array<float, 4>> box_;
  std::vector<double> cy_, h_;
  double max_h_ = 0;
  Sorted tops_, bottoms_, centres_;
};

}  // namespace tw::ocr
