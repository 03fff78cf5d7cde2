// Signature ink: dark pixels outside the recognised text, searched in the
// regions a caption or a closing leaves for a signature.
#include "ocr/signatures.h"

#include <algorithm>
#include <cmath>

#include "core/regex.h"
#include "core/text.h"
#include "detect/pattern_flags.h"
#include "ocr/rows.h"

namespace tw::ocr {

namespace {

// Grey levels a pixel must lie below the page's background to count as ink: at a background of
// 240, values under 170. With a background of 70 or less no pixel qualifies.
constexpr int INK_BELOW_BACKGROUND = 70;
// Pixels added on each side of a found box, so the edges of strokes are covered too.
constexpr int MARGIN = 6;

struct Box {
  int x0, y0, x1, y1;  // x1 and y1 exclusive
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// The 90th percentile of the grey values.
int background(const Picture& grey) {
  // Four tables counted in turn: a page is mostly one grey, and counting it
  // into one table makes every step wait for the one before.
  std::vector<size_t> tables(4 * 256, 0);
  const size_t n = grey.pixels.size();
  const uint8_t* px = grey.pixels.data();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++tables[px[i]];
    ++tables[256 + px[i + 1]];
    ++tables[512 + px[i + 2]];
    ++tables[768 + px[i + 3]];
  }
  // The last one to three pixels, when the count is no multiple of four, go into the first table;
  // the sum below does not care which.
  for (; i < n; ++i) ++tables[px[i]];
  std::vector<size_t> counts(256, 0);
  for (int v = 0; v < 256; ++v) counts[v] = tables[v] + tables[256 + v] + tables[512 + v] + tables[768 + v];
  // The paper is the lightest large share of a page, so a high percentile finds its grey even
  // under much dark print. Of 1000 pixels, the value at which the running count reaches 900 is
  // returned.
  const size_t want = static_cast<size_t>(std::ceil(0.9 * static_cast<double>(grey.pixels.size())));
  size_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[v];
    if (seen >= want) return v;
  }
  return 255;
}

// Ink inside a region with a morphological opening by a 2 × 2 square.
std::vector<uint8_t> opened(const std::vector<uint8_t>& ink, int w, int h) {
  // Erosion marks the top left pixel of each full 2 × 2 square of ink. Strokes one pixel wide hold
  // no such square and vanish, as do single specks.
  std::vector<uint8_t> eroded(ink.size(), 0), out(ink.size(), 0);
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      eroded[i] = ink[i] && ink[i + 1] && ink[i + w] && ink[i + w + 1];
    }
  // Dilation restores the squares: a pixel is kept if it belongs to a marked square, whose corner
  // is the pixel itself or the one to its left, above or diagonally above left. Thicker strokes so
  // keep their width.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      out[i] = eroded[i] || (x > 0 && eroded[i - 1]) || (y > 0 && eroded[i - w]) || (x > 0 && y > 0 && eroded[i - w - 1]);
    }
  return out;
}

// The region must lie inside the picture, and text must have one entry per picture pixel, because
// neither index is checked here. An empty result means too little ink.
std::vector<Point> ink_box(const Picture& grey, const std::vector<uint8_t>& text, int level, Box r) {
  const int w = r.width(), h = r.height();
  std::vector<uint8_t> ink(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = grey.row(r.y0 + y);
    // Counts the ink of this row alone; in a region 200 wide, a row with more than 120 dark pixels
    // is cleared whole.
    size_t in_row = 0;
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(r.y0 + y) * grey.width + r.x0 + x;
      const bool dark = row[r.x0 + x] < level && !text[at];
      ink[static_cast<size_t>(y) * w + x] = dark;
      in_row += dark;
    }
    // A ruled line is no handwriting.
    if (in_row > 0.6 * w) std::fill(ink.begin() + static_cast<long>(y) * w, ink.begin() + static_cast<long>(y + 1) * w, 0);
  }
  const auto count = [](const std::vector<uint8_t>& m) { return static_cast<size_t>(std::count(m.begin(), m.end(), 1)); };
  // Noise must not pass for a signature: the limit is 30 pixels in a region of 200 × 50, and grows
  // to 80 in one of 400 × 100.
  if (static_cast<double>(count(ink)) < std::max(30.0, 0.002 * w * h)) return {};
  auto thin = opened(ink, w, h);
  // Thinning is dropped when it leaves almost nothing, since a signature in a fine pen may be one
  // pixel wide throughout.
  if (count(thin) >= 20) ink = std::move(thin);
  // Starts inside out, so the first ink pixel sets all four sides and x1 stays negative if there
  // is none.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink[static_cast<size_t>(y) * w + x]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  const auto fx = [&](int v) { return static_cast<float>(r.x0 + v); };
  const auto fy = [&](int v) { return static_cast<float>(r.y0 + v); };
  // Corners run from the top left by way of the top right, in picture coordinates. The 1 turns the
  // last ink pixel into an outer edge, and the margin may carry a corner outside the region.
  return {{fx(x0 - MARGIN), fy(y0 - MARGIN)}, {fx(x1 + 1 + MARGIN), fy(y0 - MARGIN)},
          {fx(x1 + 1 + MARGIN), fy(y1 + 1 + MARGIN)}, {fx(x0 - MARGIN), fy(y1 + 1 + MARGIN)}};
}

// 8-connected regions of a mask with their boxes and pixel counts.
struct Region {
  int x0, y0, x1, y1;  // inclusive
  // Pixels of the mask in the region, not the size of its box.
  size_t area = 0;
};

// Two passes: the first gives provisional labels and notes which of them touch, the second merges
// them. Afterwards label holds 0 for background and k for a pixel of the region at k - 1 in the
// result.
std::vector<Region> regions(const std::vector<uint8_t>& mask, int w, int h, std::vector<int>& label) {
  // Entry 0 stands for background, so real labels start at 1 and 0 can mean unlabelled.
  std::vector<int> parent(1, 0);
  label.assign(mask.size(), 0);
  // Each step also points a label at its grandparent, which shortens later searches.
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!mask[i]) continue;
      int mine = 0;
      // Only the neighbours already visited are looked at: left, and the three above. A later
      // neighbour makes the link when its own turn comes.
      for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{-1, -1}, std::pair{0, -1}, std::pair{1, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= w || ny < 0) continue;
        const int other = label[static_cast<size_t>(ny) * w + nx];
        if (!other) continue;
        if (!mine) {
          mine = other;
        } else {
          const int a = find(mine), b = find(other);
          // The larger root always points to the smaller, so the links cannot form a loop.
          if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
      }
      if (!mine) {
        mine = static_cast<int>(parent.size());
        parent.push_back(mine);
      }
      label[i] = mine;
    }
  std::vector<int> index(parent.size(), -1);
  std::vector<Region> out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (!label[i]) continue;
    // Each pixel still holds its provisional label when it is read here, and is overwritten just
    // once, with the final number.
    const int root = find(label[i]);
    if (index[root] < 0) {
      index[root] = static_cast<int>(out.size());
      out.push_back(Region{w, h, -1, -1, 0});
    }
    label[i] = index[root] + 1;
    Region& r = out[index[root]];
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    r.x0 = std::min(r.x0, x);
    r.y0 = std::min(r.y0, y);
    r.x1 = std::max(r.x1, x);
    r.y1 = std::max(r.y1, y);
    ++r.area;
  }
  return out;
}

// Has to fit the whole line, so "2. Landlord" and "Tenant's Signature / Date" are captions while a
// sentence that mentions the tenant is not.
const Regex& SIG_CAPTION() {
  static const Regex rx(
      U"^\\W*(?:\\d{1,2}[.)]?\\s*)?"
      U"(?:(?:co-?)?(?:tenant|landlord|lessor|lessee|borrower|buyer|seller|purchaser|guarantor|witness|employee|"
      U"patient|parent|guardian|applicant|owner|spouse|cosigner|signer|homeowner|insured|subscriber|member|claimant|"
      U"notary|authori[sz]ed (?:signer|signatory|representative))(?:\\s*\\(s\\))?(?:'s)?(?:\\s*signature)?"
      U"|(?:signature|signed|sign here)(?:\\s+of\\s+[\\w' -]{2,30})?"
      U"|x)"
      U"\\s*(?:[/&,|-]\\s*date)?\\W*$",
      PCRE2_CASELESS);
  return rx;
}

// Takes inclusive corners, hence the 1 on the right and bottom; margin and corner order are those
// of ink_box.
std::vector<Point> widened(int x0, int y0, int x1, int y1) {
  const auto fx = [](int v) { return static_cast<float>(v); };
  return {{fx(x0 - MARGIN), fx(y0 - MARGIN)}, {fx(x1 + 1 + MARGIN), fx(y0 - MARGIN)},
          {fx(x1 + 1 + MARGIN), fx(y1 + 1 + MARGIN)}, {fx(x0 - MARGIN), fx(y1 + 1 + MARGIN)}};
}

}  // namespace

bool signature_caption(std::u32string_view text) { return SIG_CAPTION().full_match(text); }

// Finds long thin rules, keeps those that a caption or a cheque's layout marks as signature lines,
// and gives each a box around the writing above it. A rule with nothing near it gives no box.
std::vector<std::vector<Point>> signature_rules(const Picture& grey, const std::vector<Line>& lines) {
  std::vector<std::vector<Point>> boxes;
  if (grey.mode != Mode::grey || grey.empty()) return boxes;
  std::vector<Line> captions;
  // Holds every line with at least two letters or digits, not just signature captions, so stray
  // marks do not distort the median height.
  for (const Line& l : lines)
    if (alnum(l.text) >= 2) captions.push_back(l);
  if (captions.empty()) return boxes;
  const double mh = median_h(captions);
  const int W = grey.width, H = grey.height;
  const int level = background(grey) - INK_BELOW_BACKGROUND;
  std::vector<uint8_t> ink(grey.pixels.size());
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = grey.pixels[i] < level;

  // Horizontal rules: ink that survives an opening by one row of K pixels,
  // that is runs of at least K, grouped into regions long and thin enough.
  const int K = std::max(30, static_cast<int>(0.06 * W));
  // K is 60 on a page 1000 wide and never less than 30. A slightly slanted rule survives as
  // several runs in neighbouring rows, which the grouping then joins.
  std::vector<uint8_t> runs(ink.size(), 0);
  for (int y = 0; y < H; ++y) {
    const size_t row = static_cast<size_t>(y) * W;
    for (int x = 0; x < W;) {
      if (!ink[row + x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < W && ink[row + end]) ++end;
      if (end - x >= K) std::fill(runs.begin() + static_cast<long>(row + x), runs.begin() + static_cast<long>(row + end), 1);
      x = end;
    }
  }
  std::vector<int> rule_label;
  std::vector<Region> rules;
  // On a page of 1000 × 1500 a rule is at least 100 long and at most 12 thick; anything thicker is
  // a bar or a picture.
  for (const Region& r : regions(runs, W, H, rule_label))
    if (r.x1 - r.x0 + 1 >= 0.1 * W && r.y1 - r.y0 + 1 <= std::max(8.0, 0.008 * H)) rules.push_back(r);
  if (rules.empty()) return boxes;

  const bool cheque = std::any_of(lines.begin(), lines.end(), [](const Line& l) { return CHEQUE().contains(l.text); });
  // Points into rules, which must not change from here on.
  std::vector<const Region*> chosen;
  for (const Region& r : rules) {
    const double x = r.x0, y = r.y0, w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    bool pick = false;
    for (const Line& l : captions) {
      const auto b = l.bbox();
      const std::u32string_view t = trim(l.text);
      // The caption's top left corner decides. For a median height of 20 and a rule at x 100, y
      // 500, 400 long and 2 thick, its top must lie from 494 to 546 and its left edge from 60 to
      // 340.
      if (b[1] >= y - 0.3 * mh && b[1] <= y + h + 2.2 * mh && b[0] >= x - 2 * mh && b[0] <= x + 0.6 * w &&
          t.size() < 60 && signature_caption(t))
        pick = true;
    }
    // A cheque's signature line often has no caption, so a rule starting in the right 60 % and
    // lower 55 % of the page will do.
    if (!pick && cheque && x >= 0.4 * W && y >= 0.45 * H) {
      // Text ending just left of the rule at the same height means the rule is the blank for that
      // text, not for a signature.
      pick = std::none_of(captions.begin(), captions.end(), [&](const Line& l) {
        const auto b = l.bbox();
        return std::abs(l.cy() - y) <= 1.2 * mh && b[2] <= x + 2 && x - b[2] < 2 * mh;
      });
    }
    if (pick) chosen.push_back(&r);
  }
  if (chosen.empty()) return boxes;

  // The ink to cover: the ink less the rules, thinned when enough survives.
  std::vector<uint8_t> rest = ink;
  // Rules go before the regions are formed; otherwise every stroke touching one would merge with
  // it into a single part as wide as the rule.
  for (size_t i = 0; i < rest.size(); ++i)
    if (runs[i]) rest[i] = 0;
  auto thin = opened(rest, W, H);
  if (std::count(thin.begin(), thin.end(), 1) >= 20) rest = std::move(thin);
  std::vector<int> label;
  const std::vector<Region> parts = regions(rest, W, H, label);

  for (const Region* r : chosen) {
    const int rx0 = std::max(0, static_cast<int>(r->x0 - 0.5 * mh)), rx1 = std::min(W - 1, static_cast<int>(r->x1 + 0.5 * mh));
    // Reaches 72 pixels above the rule at a median height of 20, and only 2 below, which keeps a
    // caption under the rule from counting as writing.
    const int ry0 = std::max(0, static_cast<int>(r->y0 - 3.6 * mh)), ry1 = std::min(H - 1, r->y1 + 2);
    // How many pixels of each part fall in the search area, to be compared with the part's full
    // area.
    std::vector<size_t> inside(parts.size(), 0);
    for (int y = ry0; y <= ry1; ++y)
      for (int x = rx0; x <= rx1; ++x)
        if (const int k = label[static_cast<size_t>(y) * W + x]) ++inside[k - 1];
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    const auto take = [&](int a, int b, int c, int d) {
      x0 = std::min(x0, a);
      y0 = std::min(y0, b);
      x1 = std::max(x1, c);
      y1 = std::max(y1, d);
    };
    for (size_t k = 0; k < parts.size(); ++k) {
      const Region& p = parts[k];
      // Drops specks, parts too large for handwriting and parts that mostly lie elsewhere: one of
      // 200 pixels needs 60 inside. A part that stays is covered whole, even where it leaves the
      // area.
      if (!inside[k] || p.x1 - p.x0 + 1 > 0.8 * W || p.y1 - p.y0 + 1 > 6 * mh || p.area < 6 ||
          static_cast<double>(inside[k]) < 0.3 * static_cast<double>(p.area))
        continue;
      take(p.x0, p.y0, p.x1, p.y1);
    }
    // Handwriting may have been recognised as text, so a line whose centre lies in the area adds
    // its whole box.
    for (const Line& l : captions) {
      const auto b = l.bbox();
      const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
      if (cx >= rx0 && cx <= rx1 && cy >= ry0 && cy <= ry1)
        take(static_cast<int>(b[0]), static_cast<int>(b[1]), static_cast<int>(b[2]), static_cast<int>(b[3]));
    }
    if (x1 >= 0) boxes.push_back(widened(x0, y0, x1, y1));
  }
  return boxes;
}

// Looks for ink only where no text was recognised. A caption has two regions, so it may yield two
// boxes.
std::vector<std::vector<Point>> signature_ink(const Picture& grey, const std::vector<Line>& lines) {
  std::vector<std::vector<Point>> boxes;
  if (grey.mode != Mode::grey || grey.empty()) return boxes;
  // Where ink may be: beside or above a signature caption, under a closing.
  std::vector<std::array<double, 4>> regions;
  for (const Line& l : lines) {
    const std::u32string_view t = trim(l.text);
    const auto b = l.bbox();
    const double h = l.height();
    // Tested before CLOSING, so a line reading just "Signed", which fits both, is searched beside
    // and above rather than below.
    if (t.size() < 60 && SIGNATURE().contains(t)) {
      // For a caption of height 20 from (100, 200) to (180, 220), this region runs from (184, 176)
      // to (460, 244) and the next from (80, 130) to (340, 198).
      regions.push_back({b[2] + 0.2 * h, b[1] - 1.2 * h, b[2] + 14 * h, b[3] + 1.2 * h});
      regions.push_back({b[0] - h, b[1] - 3.5 * h, b[2] + 8 * h, b[1] - 0.1 * h});
    } else if (CLOSING().full_match(t)) {
      // Starts a little under the closing, clear of its descenders, and reaches four line heights
      // down.
      regions.push_back({b[0] - h, b[3] + 0.1 * h, b[0] + 16 * h, b[3] + 4 * h});
    }
  }
  // A page without either is not measured.
  if (regions.empty()) return boxes;
  // Taken from the whole page, as a small region full of ink would give a poor idea of the paper.
  const int level = background(grey) - INK_BELOW_BACKGROUND;
  // Every line's box is text, never ink.
  std::vector<uint8_t> text(static_cast<size_t>(grey.width) * grey.height, 0);
  for (const Line& l : lines) {
    const auto b = l.bbox();
    // Rounded outward, so the rim of a printed letter is not left over as ink.
    const int x0 = std::max(0, static_cast<int>(std::floor(b[0]))), y0 = std::max(0, static_cast<int>(std::floor(b[1])));
    const int x1 = std::min(grey.width, static_cast<int>(std::ceil(b[2]))),
              y1 = std::min(grey.height, static_cast<int>(std::ceil(b[3])));
    for (int y = y0; y < y1; ++y) std::fill_n(text.begin() + static_cast<long>(y) * grey.width + x0, std::max(0, x1 - x0), 1);
  }
  for (const auto& r : regions) {
    // Regions may reach past the page, so they are cut to it here, as ink_box requires; one wholly
    // outside gets no positive size and is skipped below.
    const Box clip{std::max(0, static_cast<int>(r[0])), std::max(0, static_cast<int>(r[1])),
                   std::min(grey.width, static_cast<int>(r[2])), std::min(grey.height, static_cast<int>(r[3]))};
    if (clip.width() < 4 || clip.height() < 4) continue;
    auto poly = ink_box(grey, text, level, clip);
    if (!poly.empty()) boxes.push_back(std::move(poly));
  }
  return boxes;
}

}  // namespace tw::ocr
