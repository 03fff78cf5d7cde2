// The generated folder of 5,000 small files that the folder-run benchmarks
// share, made once per process in a temporary folder.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace bench_folder
