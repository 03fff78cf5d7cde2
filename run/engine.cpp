// The engine and the per-user key file.
#include "run/engine.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/detect.h"
#include "detect/place_rules.h"
#include "run/environment.h"
#include "run/projects.h"
#include "run/record.h"
#include "run/standin_styles.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::string quoted_json(std::u32string_view s) {
  return nlohmann::json(to_utf8(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The town decision's switches from the environment; unset ones keep detection's defaults.
void hand_down_place_settings() {
  detail::PlaceSettings settings;
  if (auto mode = env::city_mode()) {
    // Once a mode is given, both switches are set from it: "ab" turns both on, "a" turns the
    // second off, and a mode with neither letter turns both off.
    settings.drop_org_places = mode->find('a') != std::string::npos;
    settings.drop_uncued_places = mode->find('b') != std::string::npos;
  }
  if (auto window = env::city_window()) settings.cue_window = *window;
  detail::set_place_settings(settings);
}

}  // namespace

// One variant of a truth entity, compiled once, with the type its hits are given. Its position in
// truth_ settles ties in spans().
struct Engine::Truth {
  Regex rx;
  std::string etype;
};

Engine::Engine(std::optional<std::string> key, std::optional<RunOptions> options) {
  fixed_key_ = key.has_value();
  key_ = key ? *key : options && options->project() ? project_key(*options->project()) : load_or_create_key();
  pseudo_ = std::make_unique<Pseudonymizer>(key_);
  if (options) configure(std::move(options));
  hand_down_place_settings();
  debug_path_ = env::debug_mapping();
  std::string truth_file = env::oracle_truth();
  if (truth_file.empty()) return;
  // An evaluation aid: a file that cannot be read or parsed stops the engine.
  std::ifstream in(truth_file, std::ios::binary);
  if (!in) throw Error("the evaluation truth file could not be read");
  nlohmann::json doc = nlohmann::json::parse(in);
  for (const auto& entity : doc.at("entities")) {
    std::vector<std::u32string> variants;
    for (const auto& v : entity.value("variants", nlohmann::json::array())) {
      std::u32string s = from_utf8(v.get<std::string>());
      // Blank and repeated variants are dropped, and an entity left with none adds no pattern.
      if (!is_blank(s) && std::find(variants.begin(), variants.end(), s) == variants.end()) variants.push_back(s);
    }
    std::stable_sort(variants.begin(), variants.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
    if (variants.empty()) continue;
    std::string etype = entity.at("etype").get<std::string>();
    // The variant is matched literally, ignoring case, and only where no word character touches
    // it: "Ann" is found in "Ann's" but not in "Anna".
    for (const auto& v : variants)
      truth_.push_back(std::make_unique<Truth>(
          Truth{Regex(U"(?<!\\w)" + Regex::escape(v) + U"(?!\\w)", 0x00000008u /* caseless */), etype}));
  }
}

Engine::~Engine() { flush_mapping(); }

void Engine::configure(std::optional<RunOptions> options) {
  // The key is read afresh even when the options are the same: a reset of
  // the project's stand-ins (by another window, too) gave it a new one.
  std::string key = fixed_key_ ? key_ : options && options->project() ? project_key(*options->project()) : load_or_create_key();
  if (options == options_ && key == key_) return;
  // Must precede the reset below: the recorder is reached through stand_ins_, and after the reset
  // this call would find nothing to flush.
  flush_mapping();
  // The stand-ins go before the pseudonymiser they wrap.
  stand_ins_.reset();
  if (key != key_) {
    pseudo_ = std::make_unique<Pseudonymizer>(key);
    key_ = std::move(key);
  }
  options_ = std::move(options);
  // stand_ins_ stays empty here, which is what makes stand_in fall back on the pseudonymiser.
  if (!options_) return;
  // Black bars leave nothing to put back, so they keep no record.
  std::shared_ptr<MappingRecorder> recorder;
  if (options_->record() && options_->style() != "blocks") recorder = std::make_shared<MappingRecorder>(options_->project());
  stand_ins_ = std::make_unique<StandIns>(*pseudo_, *options_, std::move(recorder));
}

std::u32string Engine::stand_in(std::u32string_view value, std::string_view etype) {
  return stand_ins_ ? stand_ins_->replace(value, etype) : pseudo_->replace(value, etype);
}

void Engine::flush_mapping() {
  if (stand_ins_ && stand_ins_->recorder()) stand_ins_->recorder()->flush();
}

// Without options, or with neutral ones, the spans pass unchanged. Otherwise the options decide
// the resulting spans, and the callback lets them create new ones with the same 1.0 that truth
// hits carry.
std::vector<Span> Engine::with_options(std::u32string_view text, std::vector<Span> found) const {
  if (!options_ || options_->neutral()) return found;
  return options_->apply<Span>(text, found, [](size_t a, size_t b, const std::string& etype) -> std::optional<Span> {
    return Span(a, b, etype, 1.0);
  });
}

std::vector<Span> Engine::detected(std::u32string_view text) { return detect(text); }

std::vector<Span> Engine::spans(std::u32string_view text) {
  std::vector<Span> found = detected(text);
  if (truth_.empty()) return with_options(text, std::move(found));
  struct Hit {
    size_t start, end, order;
    std::string etype;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < truth_.size(); ++i)
    for (const auto& m : truth_[i]->rx.find_all(text)) hits.push_back({m.start(), m.end(), i, truth_[i]->etype});
  // Earliest start first, then the longer hit, then the order of truth_. With hits 0-3 and 0-8,
  // the longer is taken and the shorter falls away, because its start 0 lies before last_end 8.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
    return a.order < b.order;
  });
  std::vector<Span> out;
  size_t last_end = 0;
  for (const auto& h : hits)
    if (out.empty() || h.start >= last_end) {
      out.emplace_back(h.start, h.end, h.etype, 1.0);
      last_end = h.end;
    }
  // Fixes the number of truth spans before detected ones are appended, so a detected span is
  // compared with truth only and not with other detected spans.
  size_t kept = out.size();
  for (const auto& s : found) {
    bool overlaps = false;
    // Ends are exclusive: a detected span 5-9 beside a truth span 0-5 is kept, while 4-9 overlaps
    // it and is dropped.
    for (size_t i = 0; i < kept && !overlaps; ++i) overlaps = s.start() < out[i].end() && out[i].start() < s.end();
    if (!overlaps) out.push_back(s);
  }
  // Detected spans were appended behind the truth spans, so text order has to be restored.
  std::stable_sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
  return with_options(text, std::move(out));
}

std::vector<Replacement> Engine::plan(std::u32string_view text) {
  std::vector<Replacement> out;
  for (const auto& s : spans(text)) {
    // Offsets count code points of the UTF-32 text, not bytes of its UTF-8 form.
    std::u32string original(text.substr(s.start(), s.end() - s.start()));
    out.emplace_back(s.start(), s.end(), original, stand_in(original, s.etype()), s.etype());
  }
  if (!debug_path_.empty() && !out.empty()) {
    std::vector<std::tuple<std::u32string, std::u32string, std::string>> rows;
    for (const auto& r : out) rows.emplace_back(r.original(), r.replacement(), r.etype());
    append_debug_mapping(debug_path_, rows);
  }
  return out;
}

std::u32string Engine::redact(std::u32string_view text) { return splice(text, plan(text)); }

void append_debug_mapping(const fs::path& path,
                          const std::vector<std::tuple<std::u32string, std::u32string, std::string>>& rows) {
  static std::mutex lock;
  std::string lines;
  for (const auto& [original, replacement, etype] : rows)
    lines += "{\"original\": " + quoted_json(original) + ", \"replacement\": " + quoted_json(replacement) +
             ", \"etype\": " + quoted_json(from_utf8(etype)) + "}\n";
  // The lock is static, so it is shared by the engines of this process. It covers open, write and
  // close, which keeps the lines of two batches from mixing.
  std::lock_guard g(lock);
  // Original values are written in the clear: the file is private to the user.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw fs::filesystem_error("cannot open the debug-mapping file", path, std::error_code(errno, std::generic_category()));
  ssize_t n = ::write(fd, lines.data(), lines.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(lines.size())) throw Error("the debug-mapping file could not be written");
}

std::u32string splice(std::u32string_view text, std::vector<Replacement> reps) {
  std::stable_sort(reps.begin(), reps.end(), [](const auto& a, const auto& b) { return a.start() < b.start(); });
  std::u32string out;
  size_t pos = 0;
  for (const auto& r : reps) {
    // Skips a replacement that begins inside the previous one or runs past the text. With 0-4 and
    // 2-6, the second is left out because 2 is less than pos 4, and the text from 4 on is copied
    // as it was.
    if (r.start() < pos || r.end() > text.size()) continue;
    out.append(text.substr(pos, r.start() - pos));
    out += r.replacement();
    pos = r.end();
  }
  // pos cannot exceed the text's length, since longer ends were skipped, so substr does not throw;
  // with no replacements this copies the whole text.
  out.append(text.substr(pos));
  return out;
}

}  // namespace tw
