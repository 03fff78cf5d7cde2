// The generated folders the folder-run benchmarks share, each made once per
// process in a temporary folder: 5,000 small files alike, and 4,200 text
// files that differ from one another.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_folder {

namespace fs = std::filesystem;

inline constexpr int FOLDERS = 50;
inline constexpr int FILES_PER_FOLDER = 100;

// The generated source folder, made once per process.
inline const fs::path& source() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path src = fs::path(tmpl) / "Client files";
    for (int d = 0; d < FOLDERS; ++d) {
      fs::path folder = src / ("Project " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < FILES_PER_FOLDER; ++f) {
        std::ofstream out(folder / ("record_" + std::to_string(f) + ".dat"), std::ios::binary);
        for (int line = 0; line < 4; ++line) out << "entry " << d << "-" << f << "-" << line << " of a small file\n";
      }
    }
    return src;
  }();
  return dir;
}

// The varied folder: names, addresses, numbers and sentences drawn from a
// seeded generator, so the plan memo cannot spare the detection.
inline constexpr int VARIED_FOLDERS = 42;
inline constexpr int VARIED_FILES_PER_FOLDER = 100;

inline const std::vector<std::string> FIRST = {"Anna", "John", "Maria", "Peter", "Laura", "David", "Olga", "James",
                                               "Sofia", "Thomas", "Emma", "Lucas", "Hannah", "Mark", "Julia", "Paul"};
inline const std::vector<std::string> LAST = {"Berg", "Smith", "Garcia", "Johnson", "Palmer", "Cooper", "Ivanova",
                                              "Miller", "Rossi", "Weber", "Taylor", "Novak", "Larsen", "Brown"};
inline const std::vector<std::string> CITY = {"London", "Bristol", "Leeds", "Manchester", "Glasgow", "Cardiff", "York"};
inline const std::vector<std::string> WORDS = {"the", "meeting", "report", "project", "budget", "review", "team",
                                               "quarter", "delivery", "client", "schedule", "invoice", "contract",
                                               "agreed", "next", "week", "update", "draft", "approved", "pending"};

// A small deterministic generator, so every run of a benchmark reads the
// same folder.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

inline std::string sentence(Rng& r, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += (i ? " " : "") + r.pick(WORDS);
  return out + " " + std::to_string(r.below(100000)) + ".";
}

inline std::string varied_text(Rng& r) {
  std::string first = r.pick(FIRST), last = r.pick(LAST);
  std::string text = "Notes on " + first + " " + last + ", " + r.pick(CITY) + "\n\n";
  int lines = 8 + static_cast<int>(r.below(24));
  for (int i = 0; i < lines; ++i) {
    switch (r.below(6)) {
      case 0: text += "Call " + r.pick(FIRST) + " on 07700 9" + std::to_string(10000 + r.below(89999)) + ".\n"; break;
      case 1: text += "Write to " + first + "." + last + std::to_string(r.below(99)) + "@example.com about the " + r.pick(WORDS) + ".\n"; break;
      case 2: text += r.pick(FIRST) + " " + r.pick(LAST) + " said the " + sentence(r, 6) + "\n"; break;
      case 3: text += "Met on " + std::to_string(1 + r.below(28)) + " March 2024 at " + std::to_string(1 + r.below(200)) + " High Street, " + r.pick(CITY) + ".\n"; break;
      default: text += sentence(r, 8 + static_cast<int>(r.below(10))) + "\n"; break;
    }
  }
  return text;
}

// A varied folder in a new temporary folder; `extra(file index)` is added to
// each file's text (the folder-scan benchmark adds lone surnames).
template <class Extra>
fs::path make_varied(const std::string& tag, Extra extra) {
  std::string tmpl = (fs::temp_directory_path() / ("tw-bench-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  fs::path src = fs::path(tmpl) / "Case files";
  Rng r{0x9E3779B97F4A7C15ull};
  for (int d = 0; d < VARIED_FOLDERS; ++d) {
    fs::path folder = src / ("Matter " + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < VARIED_FILES_PER_FOLDER; ++f) {
      std::ofstream out(folder / ("note_" + std::to_string(f) + ".txt"), std::ios::binary);
      out << varied_text(r) << extra(d * VARIED_FILES_PER_FOLDER + f);
    }
  }
  return src;
}

// The varied folder as the file-thread benchmark reads it, made once per process.
inline const fs::path& varied() {
  static const fs::path dir = make_varied("workers", [](int) { return std::string(); });
  return dir;
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace bench_folder
