// The burn-in: one reading's covers become padded polygons, kept off their
// neighbour lines, mapped back to the picture's own frame and filled opaque.
#include "ocr/redaction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

#include "core/text.h"
#include "ocr/plan.h"
#include "ocr/reader.h"
#include "ocr/signatures.h"

namespace tw::ocr {

namespace {

// A picture with either side under 8 pixels comes back as an unchanged copy with a note; both
// forms of redact_image test this before any reading.
constexpr int MIN_SIDE = 8;

double rounded(double v, int digits) {
  const double f = std::pow(10.0, digits);
  return std::round(v * f) / f;
}

// Letters and digits at least 3 and a confidence of at least 0.7.
bool shows_text(const Line& l) { return l.conf >= 0.7 && alnum(l.text) >= 3; }

// Types are searched linearly and appended when new, so `pii` keeps the order in which types were
// first counted, which a map would lose.
void add_counts(OcrStats& s, const CoverInfo& info) {
  for (const auto& [etype, n] : info.pii) {
    auto it = std::find_if(s.pii.begin(), s.pii.end(), [&](const auto& p) { return p.first == etype; });
    if (it == s.pii.end()) s.pii.emplace_back(etype, n);
    else it->second += n;
  }
  s.uncertain_lines += info.uncertain_lines;
  s.signatures += info.signatures;
  s.label_values += info.label_values;
  s.mrz_lines += info.mrz_lines;
  s.propagated += info.propagated;
}

// The category group of a cover's reason: an entity type's own group, or
// the group of a reason the picture rules give; none for doubtful lines.
std::optional<std::string> reason_group(const CoverEntry& c, const std::vector<Line>& lines,
                                        const RunOptionsView& options) {
  // Only reasons given by the picture rules stand here; one that is absent falls through to the
  // run options' own grouping at the end.
  static const std::map<std::string, std::string, std::less<>> GROUPS = {
      {"propagated", "names"}, {"payee", "names"},     {"signature", "names"},  {"title", "names"},
      {"address", "addresses"}, {"mrz", "ids"},        {"id-field", "ids"},     {"labelled-id", "ids"},
      {"column-id", "ids"},     {"slot", "ids"},       {"account", "finance"}};
  if (c.reason == "low-confidence" || c.reason == "unreadable") return std::nullopt;
  // A labelled value has no fixed group: one ASCII digit among its covered characters makes it
  // "ids", otherwise it counts as "names". The range is cut to the text's length, but the line
  // index is not checked here, so the caller must have done that.
  if (c.reason == "label-value") {
    const std::u32string& t = lines[c.line].text;
    const bool digit = std::any_of(t.begin() + std::min(c.start, t.size()), t.begin() + std::min(c.end, t.size()),
                                   [](char32_t ch) { return ch >= U'0' && ch <= U'9'; });
    return digit ? "ids" : "names";
  }
  if (auto it = GROUPS.find(c.reason); it != GROUPS.end()) return it->second;
  return options.group_of(c.reason);
}

// Covers after the run's options: a switched-off group's covers and covers
// over kept phrases withdrawn, the rules' replace and hide phrases added.
// Doubtful lines stay covered whatever the options say.
std::vector<CoverEntry> options_cover(std::vector<CoverEntry> cover, const std::vector<Line>& lines,
                                      const RunOptionsView* options) {
  if (!options || options->neutral()) return cover;
  const bool rules = options->has_rules();
  // Kept spans are looked up once per line rather than once per cover; without rules the lists
  // stay empty and are not consulted.
  std::vector<std::vector<std::pair<size_t, size_t>>> keeps(lines.size());
  if (rules)
    for (size_t i = 0; i < lines.size(); ++i) keeps[i] = options->keep_spans(lines[i].text);
  std::erase_if(cover, [&](const CoverEntry& c) {
    // The line index is tested first because everything below uses it to index `keeps` and
    // `lines`. An entry with a bad index stays in the list here and is dropped later by
    // merge_covers.
    if (c.line >= lines.size() || c.reason == "low-confidence" || c.reason == "unreadable") return false;
    if (rules) {
      // Ranges are half-open: a kept span 5 to 8 does not touch a cover 8 to 10, but it does meet
      // a cover 7 to 10. One shared character withdraws the whole entry, not just the shared part.
      for (const auto& [a, b] : keeps[c.line])
        if (a < c.end && c.start < b) return true;
      const std::u32string& t = lines[c.line].text;
      // Both ends are cut to the text so that substr cannot throw; the subtraction relies on start
      // not lying past end.
      const size_t a = std::min(c.start, t.size()), b = std::min(c.end, t.size());
      if (options->kept(std::u32string_view(t).substr(a, b - a))) return true;
    }
    // A cover without a group passes this test and stays; only a known group that is switched off
    // removes it.
    const auto group = reason_group(c, lines, *options);
    return group && !options->group_on(*group);
  });
  // Rule spans are added after the withdrawal, so neither a kept phrase nor a switched-off group
  // takes them away again.
  if (rules)
    for (size_t i = 0; i < lines.size(); ++i)
      for (const Span& r : options->rule_spans(lines[i].text)) cover.push_back({i, r.start(), r.end(), r.etype()});
  return cover;
}

// Trimmed character count of a line, at least 1.
size_t trimmed_chars(const Line& l) { return std::max<size_t>(trim(l.text).size(), 1); }

}  // namespace

Json OcrStats::to_json() const {
  Json j = Json::object();
  j["text_found"] = text_found;
  j["lines"] = lines;
  j["boxes"] = boxes;
  Json p = Json::object();
  for (const auto& [etype, n] : pii) p[etype] = n;
  j["pii"] = p;
  // `by_type` repeats the `pii` object, and its absence tells a reader of the map that the picture
  // was not read.
  if (read) j["by_type"] = p;
  j["uncertain_lines"] = uncertain_lines;
  j["signatures"] = signatures;
  j["label_values"] = label_values;
  j["mrz_lines"] = mrz_lines;
  j["propagated"] = propagated;
  j["rotation"] = rotation;
  j["covered_fraction"] = covered_fraction;
  j["engines"] = engines;
  j["seconds"] = seconds;
  j["note"] = note;
  return j;
}

std::vector<uint8_t> black_of(const Picture& picture) {
  switch (picture.mode) {
    case Mode::grey: return {0};
    case Mode::grey_alpha: return {0, 255};
    case Mode::rgb: return {0, 0, 0};
    case Mode::rgba: return {0, 0, 0, 255};
    case Mode::palette: {
      // A see-through entry would let the text show through its box: opaque
      // entries are chosen first.
      const bool any_opaque = std::any_of(picture.palette.begin(), picture.palette.end(),
                                          [](const auto& e) { return e[3] == 255; });
      uint8_t best = 0;
      // The starting sum lies far above 3 × 255, so the first eligible entry is taken. The strict
      // comparison below then keeps the lowest index among equally dark entries, and an empty
      // palette yields index 0.
      int best_sum = 1 << 30;
      // The fill is a single byte, so entries past index 255 could not be named by it.
      for (size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
        const auto& e = picture.palette[i];
        if (any_opaque && e[3] != 255) continue;
        const int sum = e[0] + e[1] + e[2];
        if (sum < best_sum) {
          best_sum = sum;
          best = static_cast<uint8_t>(i);
        }
      }
      return {best};
    }
  }
  return std::vector<uint8_t>(static_cast<size_t>(picture.channels()), 0);
}

// `wr` and `hr` are the size after the turn. For a 100 × 50 picture turned by 90 they are 50 and
// 100, and the upright corner (0, 0) maps back to (100, 0), the original's top right.
Point to_original(Point p, int degrees, double wr, double hr) {
  const double x = p[0], y = p[1];
  switch (degrees) {
    case 90: return {static_cast<float>(hr - y), static_cast<float>(x)};
    case 270: return {static_cast<float>(y), static_cast<float>(wr - x)};
    case 180: return {static_cast<float>(wr - x), static_cast<float>(hr - y)};
    default: return p;
  }
}

// Scanline fill: each pixel row collects its crossings with the polygon's edges, sorts them and
// fills between pairs. Picture and mask are written in the same step, so they agree pixel for
// pixel. `fill` must hold at least one byte per channel of the picture.
std::vector<uint8_t> fill_polygons(Picture& picture, const std::vector<std::vector<Point>>& polygons,
                                   const std::vector<uint8_t>& fill) {
  const int w = picture.width, h = picture.height, ch = picture.channels();
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  std::vector<double> xs;
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    double top = poly[0][1], bottom = poly[0][1];
    for (const Point& p : poly) {
      top = std::min<double>(top, p[1]);
      bottom = std::max<double>(bottom, p[1]);
    }
    const int y0 = std::max(0, static_cast<int>(std::floor(top)));
    // The last row is included, and a row whose centre lies beyond the polygon simply finds no
    // crossings.
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(bottom)));
    for (int y = y0; y <= y1; ++y) {
      // Even-odd crossings of the row through the pixel centres.
      const double cy = y + 0.5;
      xs.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        const Point& a = poly[i];
        const Point& b = poly[(i + 1) % poly.size()];
        // An edge counts only when its ends lie on different sides of the row's centre, an end
        // exactly on it belonging to the upper side. A corner shared by two edges is thus not
        // counted wrongly, crossings come in even numbers, and horizontal edges drop out, which
        // keeps the division below from dividing by zero.
        if ((a[1] <= cy) == (b[1] <= cy)) continue;
        xs.push_back(a[0] + (cy - a[1]) * (double(b[0]) - a[0]) / (double(b[1]) - a[1]));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Crossings are turned into the pixels whose centres lie between them: 2.3 and 5.7 give
        // columns 2 to 5, with centres 2.5 to 5.5. Clamping keeps the writes inside the row.
        const int xa = std::max(0, static_cast<int>(std::ceil(xs[k] - 0.5)));
        const int xb = std::min(w - 1, static_cast<int>(std::floor(xs[k + 1] - 0.5)));
        uint8_t* row = picture.row(y);
        for (int x = xa; x <= xb; ++x) {
          mask[static_cast<size_t>(y) * w + x] = 1;
          std::copy(fill.begin(), fill.begin() + ch, row + static_cast<size_t>(x) * ch);
        }
      }
    }
  }
  return mask;
}

int count_regions(const std::vector<uint8_t>& mask, int width, int height) {
  // Union-find over the runs' labels, one pass; the eight neighbours of a
  // pixel that come before it are the left one and the three above.
  std::vector<int> parent(1, 0);
  // Label 0 means no label yet, so real labels start at 1 and `parent[0]` is only a placeholder.
  std::vector<int> label(mask.size(), 0);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  auto join = [&](int a, int b) {
    a = find(a);
    b = find(b);
    // The smaller root wins, so a parent is not larger than its child and following parents ends
    // at a root.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (!mask[i]) continue;
      int mine = 0;
      auto meet = [&](int nx, int ny) {
        // Without the right-hand test, the upper right neighbour of a row's last pixel would wrap
        // round to the first pixel of the current row and join regions that do not touch.
        if (nx < 0 || nx >= width || ny < 0) return;
        const int other = label[static_cast<size_t>(ny) * width + nx];
        if (!other) return;
        if (!mine) mine = other;
        else join(mine, other);
      };
      meet(x - 1, y);
      meet(x - 1, y - 1);
      meet(x, y - 1);
      meet(x + 1, y - 1);
      // No labelled neighbour means a new region for now. The two arms of a U get labels 1 and 2,
      // and the pixel that links them joins 2 to 1, leaving one root.
      if (!mine) {
        mine = static_cast<int>(parent.size());
        parent.push_back(mine);
      }
      label[i] = mine;
    }
  int regions = 0;
  // Each region has exactly one root left, so counting roots counts regions; the placeholder 0 is
  // skipped.
  for (size_t i = 1; i < parent.size(); ++i)
    if (find(static_cast<int>(i)) == static_cast<int>(i)) ++regions;
  return regions;
}

std::vector<std::vector<std::pair<size_t, size_t>>> merge_covers(size_t lines, const std::vector<CoverEntry>& cover) {
  std::vector<std::vector<std::pair<size_t, size_t>>> ranges(lines);
  // Entries for a line that does not exist and empty ranges are dropped here, so callers may index
  // the result by line.
  for (const CoverEntry& c : cover)
    if (c.line < lines && c.end > c.start) ranges[c.line].emplace_back(c.start, c.end);
  for (auto& r : ranges) {
    // Sorting by start means a range can only join the last one collected.
    std::sort(r.begin(), r.end());
    std::vector<std::pair<size_t, size_t>> joined;
    for (const auto& [a, b] : r) {
      // A gap of one character is closed: 0 to 4 and 5 to 9 become 0 to 9, while 0 to 4 and 6 to 9
      // stay apart. The maximum keeps the longer end when one range lies inside another.
      if (!joined.empty() && a <= joined.back().second + 1) joined.back().second = std::max(joined.back().second, b);
      else joined.emplace_back(a, b);
    }
    r = std::move(joined);
  }
  return ranges;
}

// Measures the polygon's bounds, pulls top and bottom in for each visible neighbour, and finally
// clamps the corners to the result. The polygon must not be empty, since its first corner is read
// at once.
std::vector<Point> clip_to_neighbours(std::vector<Point> polygon, const std::vector<Line>& lines, size_t line,
                                      const std::vector<std::vector<std::pair<size_t, size_t>>>& merged) {
  const Line& l = lines[line];
  // A line whose top edge rises or falls by more than 6% of its width is left alone, because level
  // limits would cut into slanted text.
  if (std::abs(double(l.quad[1][1]) - l.quad[0][1]) > 0.06 * l.width()) return polygon;
  const double h = l.height(), cy = l.cy();
  // The band that clipping must leave: with a height of 20 and a centre at 100 it runs from 91.6
  // to 108.4, however close a neighbour comes.
  const double upper_limit = cy - 0.42 * h, lower_limit = cy + 0.42 * h;
  double left = polygon[0][0], right = polygon[0][0], top = polygon[0][1], bottom = polygon[0][1];
  for (const Point& p : polygon) {
    left = std::min<double>(left, p[0]);
    right = std::max<double>(right, p[0]);
    top = std::min<double>(top, p[1]);
    bottom = std::max<double>(bottom, p[1]);
  }
  const double top0 = top, bottom0 = bottom;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == line) continue;
    const Line& o = lines[i];
    const auto b = o.bbox();
    if (b[2] < left || b[0] > right) continue;
    if (i < merged.size()) {
      size_t covered = 0;
      for (const auto& [s, e] : merged[i]) covered += e - s;
      // A neighbour covered to at least 95% has nothing left to spare, for instance 19 of 20
      // characters. The merged ranges do not overlap, so no character counts twice, and the
      // minimum of 1 in trimmed_chars keeps a blank line without covers from passing as covered.
      if (double(covered) >= 0.95 * double(trimmed_chars(o))) continue;
    }
    // Centres closer than 0.6 of the taller height mean the two lines share a row, so neither is
    // above or below the other.
    if (std::abs(o.cy() - cy) < 0.6 * std::max(o.height(), h)) continue;
    if (o.cy() > cy) {
      // One pixel is left free before the neighbour, but not at the cost of the band: with the
      // limit at 108.4, a neighbour starting at 106 gives 108.4, not 105.
      if (b[1] < bottom) bottom = std::max(double(b[1]) - 1, lower_limit);
    } else if (b[3] > top) {
      top = std::min(double(b[3]) + 1, upper_limit);
    }
  }
  if (bottom >= bottom0 && top <= top0) return polygon;
  for (Point& p : polygon) p[1] = static_cast<float>(std::clamp<double>(p[1], top, bottom));
  return polygon;
}

RedactedPicture redact_image(const Picture& picture, HandlerEngine& engine, OcrEngine& reader, bool keep_mode) {
  const auto started = std::chrono::steady_clock::now();
  // The result starts as a copy; reading and the signature searches use the untouched source, and
  // only the copy is painted.
  RedactedPicture out{picture, OcrStats{}};
  OcrStats& s = out.stats;
  const auto elapsed = [&] {
    return rounded(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 3);
  };
  if (picture.width < MIN_SIDE || picture.height < MIN_SIDE) {
    s.note = "image too small for text";
    s.seconds = elapsed();
    return out;
  }
  s.read = true;
  const UprightReading reading = read_upright(picture, reader);
  s.engines.push_back(BUILT_IN_READER);
  s.rotation = reading.degrees;
  const std::vector<Line>& lines = reading.lines;
  s.lines = static_cast<int>(lines.size());

  const CoverPlan plan = ocr::plan(lines, engine);
  // The counts come from the plan before the run's options are applied, so withdrawn covers and
  // added rule phrases do not change them.
  add_counts(s, plan.info);
  const RunOptionsView* options = engine.options();
  const auto merged = merge_covers(lines.size(), options_cover(plan.cover, lines, options));
  std::vector<std::vector<Point>> polygons;
  for (size_t i = 0; i < lines.size(); ++i)
    for (const auto& [a, b] : merged[i]) {
      std::vector<Point> poly = lines[i].region(a, b, true);
      if (poly.empty()) continue;
      polygons.push_back(clip_to_neighbours(std::move(poly), lines, i, merged));
    }
  // Handwriting next to a signature caption, under a closing or on a ruled
  // signature line; a failure of either search adds nothing.
  // Not when the run leaves names uncovered.
  // Both searches start from a line, so a picture without one is not turned
  // grey. A grey picture is already what the RGB round trip would give.
  std::optional<Picture> grey;
  try {
    if (!lines.empty() && (!options || options->group_on("names"))) {
      if (picture.mode == Mode::grey) grey = picture.turned(reading.degrees);
      else if (picture.mode == Mode::rgb) grey = picture.turned(reading.degrees).converted(Mode::grey);
      else grey = picture.to_rgb().turned(reading.degrees).converted(Mode::grey);
    }
  } catch (const std::exception&) {
  }
  // Each search has its own try block, so a failure in one still lets the other run. What they
  // find is added to the signatures the plan has already counted, and is not clipped to neighbour
  // lines.
  for (auto search : {&signature_ink, &signature_rules}) {
    if (!grey) break;
    try {
      for (auto& ink : search(*grey, lines)) {
        polygons.push_back(std::move(ink));
        ++s.signatures;
      }
    } catch (const std::exception&) {
    }
  }
  s.text_found = std::any_of(lines.begin(), lines.end(), shows_text);

  if (!polygons.empty()) {
    const bool quarter = reading.degrees == 90 || reading.degrees == 270;
    // The polygons are in the turned picture's frame, at full size since read_upright has already
    // undone its working scale; a quarter turn swaps the sides.
    const double wr = quarter ? picture.height : picture.width;
    const double hr = quarter ? picture.width : picture.height;
    for (auto& poly : polygons)
      for (Point& p : poly) {
        p = to_original(p, reading.degrees, wr, hr);
        p[0] = std::clamp<float>(p[0], -1.0f, static_cast<float>(picture.width + 1));
        p[1] = std::clamp<float>(p[1], -1.0f, static_cast<float>(picture.height + 1));
      }
    out.mask = fill_polygons(out.picture, polygons, black_of(out.picture));
    s.boxes = count_regions(out.mask, picture.width, picture.height);
    // The mask holds only 0 and 1, so its sum is the number of covered pixels, with overlapping
    // polygons counted once.
    const double covered = std::accumulate(out.mask.begin(), out.mask.end(), 0.0);
    s.covered_fraction = rounded(covered / (double(picture.width) * picture.height), 4);
    // Polygons that contain no pixel centre paint nothing, and the mask is emptied to say so.
    if (s.boxes == 0) out.mask.clear();
  }
  if (!s.text_found && s.note.empty()) s.note = "no text found";
  // This has to follow the fill, whose bytes were chosen for the grey picture's single channel.
  if (!polygons.empty() && out.picture.mode == Mode::grey && !keep_mode) out.picture = out.picture.to_rgb();
  s.seconds = elapsed();
  return out;
}

RedactedPicture redact_image(const Picture& picture, HandlerEngine& engine, bool keep_mode) {
  // A picture too small for text never needs the recogniser loaded.
  if (picture.width < MIN_SIDE || picture.height < MIN_SIDE) {
    // Here `read` stays false and `seconds` stays 0, as no work was timed.
    RedactedPicture out{picture, OcrStats{}};
    out.stats.note = "image too small for text";
    return out;
  }
  return redact_image(picture, engine, rapid(), keep_mode);
}

}  // namespace tw::ocr
