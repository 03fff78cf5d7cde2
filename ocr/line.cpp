// Recognised lines: measures, character polygons and extents, and the blanks
// small print loses put back.
#include "ocr/line.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/text.h"

namespace tw::ocr {

namespace {

// Coordinates are widened to double before the subtraction, so large float coordinates lose
// nothing more in it.
double dist(Point a, Point b) { return std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]); }

Point lerp(Point a, Point b, double t) {
  return {static_cast<float>(a[0] + (b[0] - a[0]) * t), static_cast<float>(a[1] + (b[1] - a[1]) * t)};
}

// Two equal points give (0, 0) instead of a division by zero; padded() then leaves the corners
// unmoved in that direction.
std::pair<double, double> unit(Point a, Point b) {
  const double len = dist(a, b);
  if (len == 0) return {0, 0};
  return {(double(b[0]) - a[0]) / len, (double(b[1]) - a[1]) / len};
}

// Moves the corners outwards: the first back and up, the second forward and
// up, the third forward and down, the fourth back and down.
std::vector<Point> padded(const Quad& q, std::pair<double, double> along, std::pair<double, double> down,
                          double h) {
  // The padding scales with the height passed in: at h = 20 the corners move 6 pixels along the
  // line and 2.4 across it.
  const double px = PAD_X * h, py = PAD_Y * h;
  // Both sign tables are indexed in Quad corner order, so they must change together with that
  // order.
  const int sign_along[4] = {-1, 1, 1, -1};
  const int sign_down[4] = {-1, -1, 1, 1};
  std::vector<Point> out;
  for (int i = 0; i < 4; ++i)
    out.push_back({static_cast<float>(q[i][0] + sign_along[i] * along.first * px + sign_down[i] * down.first * py),
                   static_cast<float>(q[i][1] + sign_along[i] * along.second * px + sign_down[i] * down.second * py)});
  return out;
}

}  // namespace

// The floor of 1 keeps a collapsed quad from giving a zero height.
double Line::height() const { return std::max({dist(quad[0], quad[3]), dist(quad[1], quad[2]), 1.0}); }
double Line::width() const { return std::max({dist(quad[0], quad[1]), dist(quad[3], quad[2]), 1.0}); }

// The box starts as the first corner and grows over the four. On a skewed line it is larger than
// the quad itself.
std::array<float, 4> Line::bbox() const {
  std::array<float, 4> b = {quad[0][0], quad[0][1], quad[0][0], quad[0][1]};
  for (const Point& p : quad) {
    b[0] = std::min(b[0], p[0]);
    b[1] = std::min(b[1], p[1]);
    b[2] = std::max(b[2], p[0]);
    b[3] = std::max(b[3], p[1]);
  }
  return b;
}

double Line::cy() const { return (double(quad[0][1]) + quad[1][1] + quad[2][1] + quad[3][1]) / 4.0; }

// Tries the Vision reader's own box first and otherwise cuts the line's quad at two fractions of
// its length. An empty result means there is nothing to cover.
std::vector<Point> Line::region(size_t a, size_t b, bool pad) const {
  const size_t n = text.size();
  double f0 = 0, f1 = 1;
  // Without text, a range gives the whole quad if it starts at 0 and is not empty; other ranges
  // give nothing.
  if (n == 0) {
    // A line read without text still has a place on the picture.
    if (a > 0 || b == 0) return {};
  } else {
    // b may lie past the end of the text and is cut back to it; a range that starts at or after
    // the end then comes out empty.
    b = std::min(b, n);
    if (a >= b) return {};
    if (source == "vision" && vision_obs) {
      // When the reader has no usable box, control falls through to the character extents below.
      if (auto box = vision_range_box(*this, a, b)) {
        if (!pad) return {box->begin(), box->end()};
        const double h = dist((*box)[0], (*box)[3]);
        // This box is padded along its own edges and by its own height, not by those of the whole
        // line.
        return padded(*box, unit((*box)[0], (*box)[1]), unit((*box)[0], (*box)[3]), h == 0 ? 1 : h);
      }
    }
    // Ranges reaching either end of the text reach that edge of the line,
    // whatever the extents say, so nothing at the ends is left uncovered.
    const bool have = frac.size() == n;
    // Without one extent per character the characters count as equally wide: [1, 3) of four
    // characters runs from 0.25 to 0.75.
    f0 = a == 0 ? 0 : have ? frac[a].first : double(a) / n;
    f1 = b >= n ? 1 : have ? frac[b - 1].second : double(b) / n;
  }
  // The top and bottom edges are cut separately at the same fractions, so the piece keeps the
  // slant of the line.
  const Quad q = {lerp(quad[0], quad[1], f0), lerp(quad[0], quad[1], f1), lerp(quad[3], quad[2], f1),
                  lerp(quad[3], quad[2], f0)};
  if (!pad) return {q.begin(), q.end()};
  // Padding follows the whole line's edges, so a short range on a skewed line
  // leans with the line.
  return padded(q, unit(quad[0], quad[1]), unit(quad[0], quad[3]), height());
}

std::vector<std::pair<double, double>> uniform_frac(size_t n) {
  std::vector<std::pair<double, double>> out;
  for (size_t k = 0; k < n; ++k) out.emplace_back(double(k) / n, double(k + 1) / n);
  return out;
}

// The centres are fractions of the line's length, so `columns` must not be zero, and the columns
// are expected in ascending order.
std::vector<std::pair<double, double>> extents_from_columns(const std::vector<int>& column, int columns) {
  const size_t n = column.size();
  std::vector<double> centre(n);
  for (size_t k = 0; k < n; ++k) centre[k] = (column[k] + 0.5) / columns;
  // The step is the mean distance between centres. Columns 2, 4 and 8 of 10 give centres 0.25,
  // 0.45 and 0.85 and a step of 0.3, hence extents 0.025 to 0.35, 0.35 to 0.65 and 0.65 to 1, the
  // last one clamped. A lone character takes a step of 1.
  const double step = n > 1 ? (centre[n - 1] - centre[0]) / double(n - 1) : 1.0 / std::max<size_t>(1, n);
  std::vector<std::pair<double, double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    const double start = k == 0 ? std::max(0.0, centre[k] - 0.75 * step) : (centre[k - 1] + centre[k]) / 2;
    const double end = k + 1 == n ? std::min(1.0, centre[k] + 0.75 * step) : (centre[k] + centre[k + 1]) / 2;
    out[k] = {start, end};
  }
  return out;
}

std::optional<Quad> vision_range_box(const Line& line, size_t a, size_t b) {
  if (!line.vision_obs) return std::nullopt;
  std::optional<Quad> box;
  // A reader that throws counts as one without a box, so region() can still fall back to the
  // extents.
  try {
    // An empty or reversed range asks for one character, never for a length of zero.
    box = line.vision_obs->range_box(a, std::max<size_t>(1, b > a ? b - a : 0));
  } catch (...) {
    return std::nullopt;
  }
  if (!box) return std::nullopt;
  const auto [w, h] = line.size;
  // Scales to pixels and turns y over, since the reader counts from the bottom: y = 0.9 in a
  // picture 500 high becomes 50.
  for (Point& p : *box) p = {p[0] * w, (1 - p[1]) * h};
  // A box with a side under one pixel is useless as a cover and is treated as none.
  if (dist((*box)[0], (*box)[1]) < 1 || dist((*box)[0], (*box)[3]) < 1) return std::nullopt;
  return box;
}

namespace {

// Characters of mail and web addresses: their dots and case changes are their own.
std::vector<bool> address_chars(std::u32string_view t) {
  std::vector<bool> out(t.size(), false);
  auto part = [](char32_t c) { return is_letter(c) || is_digit(c) || c == U'.' || c == U'-' || c == U'_' || c == U'+' || c == U'%'; };
  // Grows the seed [from, to) both ways while the neighbouring characters pass `inside`, then
  // marks the run. Runs may overlap.
  auto mark_around = [&](size_t from, size_t to, auto&& inside) {
    size_t a = from, b = to;
    while (a > 0 && inside(t[a - 1])) --a;
    while (b < t.size() && inside(t[b])) ++b;
    for (size_t k = a; k < b; ++k) out[k] = true;
  };
  for (size_t k = 0; k < t.size(); ++k)
    if (t[k] == U'@') mark_around(k, k + 1, part);
  auto web = [](char32_t c) { return !is_space(c) && c != U'<' && c != U'>' && c != U'(' && c != U')'; };
  for (std::u32string_view mark : {std::u32string_view(U"://"), std::u32string_view(U"www.")})
    for (size_t k = t.find(mark); k != std::u32string_view::npos; k = t.find(mark, k + 1))
      mark_around(k, k + mark.size(), web);
  return out;
}

// The comparison is exact and minds case: "Mac" is a prefix, "mac" is not.
bool name_prefix(std::u32string_view word) {
  static const std::u32string_view prefixes[] = {U"Mc", U"Mac", U"De", U"Di", U"Da", U"Du", U"Le", U"La", U"Van", U"Von", U"St"};
  return std::find(std::begin(prefixes), std::end(prefixes), word) != std::end(prefixes);
}

// Whether a blank belongs between t[i - 1] and t[i].
bool glued_at(std::u32string_view t, size_t i) {
  // i must lie between 1 and n - 1, as both t[i - 1] and t[i] are read.
  const size_t n = t.size();
  const char32_t a = t[i - 1], b = t[i];
  const bool capitalised_next = is_upper(b) && i + 1 < n && is_lower(t[i + 1]);
  // Capitals running into digits, as postcodes do.
  const bool postcode_next =
      is_upper(b) && i + 1 < n && (is_digit(t[i + 1]) || (is_upper(t[i + 1]) && i + 2 < n && is_digit(t[i + 2])));
  // Two letters must stand before the break, so "iPhone" stays whole. In "MrAlaric" the word
  // before the "A" is "Mr" and a blank is due; in "McDonald" it is "Mc" and none is.
  if (is_lower(a) && i >= 2 && is_letter(t[i - 2]) && (capitalised_next || postcode_next)) {
    size_t w = i - 1;
    while (w > 0 && is_letter(t[w - 1])) --w;
    return !name_prefix(t.substr(w, i - w));
  }
  if (is_digit(a) && capitalised_next) return true;
  auto digits_before = [&](size_t k) {
    size_t s = k;
    while (s > 0 && is_digit(t[s - 1])) --s;
    return k - s;
  };
  // Digits of one number may stand apart by hyphens, as account numbers' do.
  auto number_digits_from = [&](size_t k) {
    // Hyphens are passed over but not counted: "12-34-56" gives 6.
    size_t count = 0;
    for (size_t e = k; e < n && (is_digit(t[e]) || t[e] == U'-'); ++e) count += is_digit(t[e]) ? 1 : 0;
    return count;
  };
  if (is_lower(a) && i >= 2 && is_letter(t[i - 2]) && is_digit(b) && number_digits_from(i) >= 3) return true;
  // Three digits and two lower-case letters are required, which leaves "21st" and "100m" alone.
  if (is_digit(a) && digits_before(i) >= 3 && is_lower(b) && i + 1 < n && is_lower(t[i + 1])) return true;
  // A letter must stand before the mark, so "1,000" and "10:30" are not split.
  if (i >= 2 && is_letter(t[i - 2]) && (is_letter(b) || is_digit(b))) {
    if (a == U',' || a == U';' || a == U':') return true;
    // The two lower-case letters before the stop keep initials such as "J.Smith" together.
    if (a == U'.' && is_lower(t[i - 2]) && i >= 3 && is_lower(t[i - 3]) && capitalised_next) return true;
  }
  return false;
}

}  // namespace

void restore_blanks(Line& line) {
  const std::u32string& t = line.text;
  // Text, confidences and extents are walked by one index, so a line whose lists differ in length
  // is left as it is.
  if (line.source == "vision" || t.size() < 2 || line.cconf.size() != t.size() || line.frac.size() != t.size()) return;
  const std::vector<bool> address = address_chars(t);
  std::u32string text;
  std::vector<double> cconf;
  std::vector<std::pair<double, double>> frac;
  for (size_t i = 0; i < t.size(); ++i) {
    // Breaks are judged on the text as read, so a blank already added does not influence the next
    // decision.
    if (i > 0 && !address[i - 1] && !address[i] && glued_at(t, i)) {
      const double at = (line.frac[i - 1].second + line.frac[i].first) / 2;
      text += U' ';
      // The new blank takes the lower confidence of its two neighbours.
      cconf.push_back(std::min(line.cconf[i - 1], line.cconf[i]));
      frac.emplace_back(at, at);
    }
    text += t[i];
    cconf.push_back(line.cconf[i]);
    frac.push_back(line.frac[i]);
  }
  // `t` refers to line.text, so the line may be overwritten only after the loop has finished
  // reading.
  line.text = std::move(text);
  line.cconf = std::move(cconf);
  line.frac = std::move(frac);
}

void LineText::add(std::u32string_view piece, std::optional<size_t> line, size_t start) {
  // Pieces without a line, such as separators, lengthen the text but get no entry, so to_lines()
  // skips them. The offset is taken before the piece is appended.
  if (line && !piece.empty()) entries_.push_back({text_.size(), *line, start, piece.size()});
  text_ += piece;
}

std::vector<LineText::Overlap> LineText::to_lines(size_t a, size_t b) const {
  std::vector<Overlap> out;
  for (const Entry& e : entries_) {
    // For a piece at offset 6, start 2 and length 5, the range [8, 20) is cut to [8, 11) and maps
    // to characters [4, 7) of its line.
    const size_t lo = std::max(a, e.offset), hi = std::min(b, e.offset + e.length);
    if (lo >= hi) continue;
    out.push_back({e.line, e.start + (lo - e.offset), e.start + (hi - e.offset)});
  }
  return out;
}

}  // namespace tw::ocr
