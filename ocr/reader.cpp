// The built-in reader's rules around the engine: flipped crops read again,
// lines running downwards renumbered, character extents from decoding
// columns, small text read again enlarged and turned pages read again upright.
#include "ocr/reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>


#include "core/text.h"
#include "ocr/paddle_engine.h"
#include "formats/contract/liveness.h"

namespace tw::ocr {

std::mutex& recogniser_lock() {
  static std::mutex lock;
  return lock;
}

int recogniser_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(hw, 1, 4));
}

std::filesystem::path model_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto bin = ec ? std::filesystem::current_path() : exe.parent_path();
  // An installed program keeps its models under its share folder; a build
  // beside its executable.
  const std::filesystem::path candidates[] = {bin / ".." / "share" / "tarnwick" / "ocr_models", bin / "ocr_models"};
  for (const auto& c : candidates)
    if (std::filesystem::is_directory(c, ec)) return c;
  return candidates[std::size(candidates) - 1];
}

OcrEngine& rapid() {
  static std::unique_ptr<OcrEngine> engine;
  WaitingOn<std::mutex> held(recogniser_lock());
  if (!engine) {
    PaddleModels models = program_models();
    const auto latin = model_dir() / "latin_PP-OCRv5_rec_mobile.onnx";
    std::error_code ec;
    if (std::filesystem::is_regular_file(latin, ec)) {
      models.recognition = latin.string();
      // Its characters travel in the model, or in a list beside it.
      const auto list = latin.parent_path() / "latin_PP-OCRv5_rec_mobile.txt";
      models.dictionary = std::filesystem::is_regular_file(list, ec) ? list.string() : std::string();
    }
    engine = make_paddle_engine(models, recogniser_threads());
  }
  return *engine;
}

namespace {

// How much more confident a crop's turned reading must be to replace it.
constexpr double FLIP_GAIN = 0.02;

double dist(Point a, Point b) { return std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]); }

size_t trimmed_length(const std::u32string& s) { return trim(s).size(); }

Quad renumbered(const Quad& q, int first) { return {q[first], q[(first + 1) % 4], q[(first + 2) % 4], q[(first + 3) % 4]}; }

}  // namespace

Line line_from_recognition(const Quad& quad, const Recognition& r) {
  Line line;
  line.quad = quad;
  line.text = r.text;
  line.conf = r.text.empty() ? 0.0 : r.conf;
  const size_t n = line.text.size();
  auto uniform = [&] {
    line.cconf.assign(n, line.conf);
    line.frac = uniform_frac(n);
  };
  if (r.text.empty() || !r.detail) {
    uniform();
    return line;
  }
  const RecognitionDetail& d = *r.detail;
  std::vector<int> columns;
  for (const auto& w : d.word_columns) columns.insert(columns.end(), w.begin(), w.end());
  if (columns.size() != n || d.columns <= 0) {
    uniform();
    return line;
  }
  line.cconf = d.char_conf.size() == n ? d.char_conf : std::vector<double>(n, line.conf);
  line.frac = extents_from_columns(columns, d.columns);
  return line;
}

std::vector<Line> rapid_lines(const Picture& rgb, OcrEngine& engine) {
  beat();
  std::vector<Quad> boxes;
  std::vector<Recognition> first, turned;
  std::vector<size_t> upside_down;
  {
    WaitingOn<std::mutex> held(recogniser_lock());
    beat();
    boxes = engine.detect(rgb);
    beat();
    if (boxes.empty()) return {};
    boxes = sort_boxes(std::move(boxes));
    std::vector<Picture> crops;
    crops.reserve(boxes.size());
    for (const Quad& b : boxes) crops.push_back(crop_box(rgb, b));
    first = engine.recognise(crops);
    // A turned reading replaces the first only when clearly more confident,
    // and no confidence passes 1: a crop read that well is neither
    // classified nor read again, which on a clean page is nearly every crop.
    std::vector<size_t> doubtful;
    std::vector<Picture> doubtful_crops;
    for (size_t i = 0; i < crops.size(); ++i)
      if (i >= first.size() || first[i].conf + FLIP_GAIN < 1.0) {
        doubtful.push_back(i);
        doubtful_crops.push_back(std::move(crops[i]));
      }
    const auto angles = doubtful.empty() ? std::vector<AngleLabel>{} : engine.classify(doubtful_crops);
    std::vector<Picture> flipped;
    for (size_t k = 0; k < doubtful.size() && k < angles.size(); ++k)
      if (angles[k].label.find("180") != std::string::npos) {
        upside_down.push_back(doubtful[k]);
        flipped.push_back(doubtful_crops[k].turned(180));
      }
    if (!flipped.empty()) turned = engine.recognise(flipped);
  }
  std::vector<Line> lines;
  lines.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    Quad quad = boxes[i];
    Recognition r = i < first.size() ? first[i] : Recognition{};
    bool flip = false;
    const auto it = std::find(upside_down.begin(), upside_down.end(), i);
    if (it != upside_down.end()) {
      const size_t k = static_cast<size_t>(it - upside_down.begin());
      if (k < turned.size() && turned[k].conf > r.conf + FLIP_GAIN) {
        r = turned[k];
        flip = true;
      }
    }
    const int w = static_cast<int>(std::max(dist(quad[0], quad[1]), dist(quad[3], quad[2])));
    const int h = static_cast<int>(std::max(dist(quad[0], quad[3]), dist(quad[1], quad[2])));
    // A tall crop was read turned a quarter: its text runs downwards, so its
    // reading starts at the former second corner.
    if (double(h) / std::max(w, 1) >= 1.5) quad = renumbered(quad, 1);
    if (flip) quad = renumbered(quad, 2);
    lines.push_back(line_from_recognition(quad, r));
  }
  return lines;
}

double score(const std::vector<Line>& lines) {
  double s = 0;
  for (const Line& l : lines) s += l.conf * static_cast<double>(trimmed_length(l.text));
  return s;
}

int page_direction(const std::vector<Line>& lines) {
  double votes[4] = {0, 0, 0, 0};  // 0, 90, 180, 270
  for (const Line& l : lines) {
    const size_t n = trimmed_length(l.text);
    if (n < 2) continue;
    const double dx = double(l.quad[1][0]) - l.quad[0][0], dy = double(l.quad[1][1]) - l.quad[0][1];
    int k;
    if (std::abs(dx) >= std::abs(dy)) k = dx >= 0 ? 0 : 2;
    else k = dy > 0 ? 1 : 3;
    votes[k] += static_cast<double>(n) * l.conf;
  }
  const double total = votes[0] + votes[1] + votes[2] + votes[3];
  if (total == 0) return 0;
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (votes[k] > votes[best]) best = k;
  return best != 0 && votes[best] > total / 2 ? best * 90 : 0;
}

namespace {

double median_height(const std::vector<Line>& lines) {
  std::vector<double> h;
  for (const Line& l : lines)
    if (!is_blank(l.text)) h.push_back(l.height());
  if (h.empty()) return 0;
  std::sort(h.begin(), h.end());
  return h[h.size() / 2];
}

Picture scaled(const Picture& p, double factor) {
  return p.resized(std::max(1, static_cast<int>(p.width * factor)), std::max(1, static_cast<int>(p.height * factor)));
}

}  // namespace

UprightReading read_upright(const Picture& picture, OcrEngine& engine) {
  // An RGB picture is read as it is, not copied.
  Picture converted;
  if (picture.mode != Mode::rgb) converted = picture.to_rgb();
  const Picture& rgb = picture.mode == Mode::rgb ? picture : converted;
  const int longer = std::max(rgb.width, rgb.height);
  double scale = 1.0;
  Picture working;
  const Picture* work = &rgb;
  if (longer > MAX_OCR_SIDE) {
    scale = double(MAX_OCR_SIDE) / longer;
    working = scaled(rgb, scale);
    work = &working;
  }
  std::vector<Line> lines = rapid_lines(*work, engine);
  if (!lines.empty() && scale == 1.0) {
    // Small text is read again enlarged, when the enlarged page stays in bounds.
    const double median = median_height(lines);
    if (median > 0 && median < MIN_LINE_PX && 2 * longer <= MAX_OCR_SIDE) {
      const double factor = std::min(2.5, MIN_LINE_PX * 1.6 / std::max(median, 1.0));
      Picture big = scaled(rgb, factor);
      std::vector<Line> again = rapid_lines(big, engine);
      if (score(again) > score(lines)) {
        lines = std::move(again);
        scale = factor;
        working = std::move(big);
        work = &working;
      }
    }
  }
  UprightReading out{0, std::move(lines), scale};
  const int direction = page_direction(out.lines);
  if (direction != 0) {
    std::vector<Line> again = rapid_lines(work->turned(direction), engine);
    if (score(again) >= 0.9 * score(out.lines) && page_direction(again) == 0) {
      out.degrees = direction;
      out.lines = std::move(again);
    }
  }
  if (scale != 1.0)
    for (Line& l : out.lines)
      for (Point& p : l.quad) p = {static_cast<float>(p[0] / scale), static_cast<float>(p[1] / scale)};
  // Small print comes back with blanks lost, and a name or number run into
  // its neighbours is found by no rule.
  for (Line& l : out.lines) restore_blanks(l);
  return out;
}

UprightReading read_upright(const Picture& picture) { return read_upright(picture, rapid()); }

}  // namespace tw::ocr
