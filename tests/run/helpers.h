// Shared fixtures of the run tests: scratch folders, small files, an engine
// whose detection finds a fixed list of values, and a plain-text handler.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "formats/contract/format_handler.h"
#include "run/engine.h"
#include "run/shared_engine.h"

namespace tw::test {

// A fresh empty folder for one test, removed at the end of the test.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

inline const std::string TEST_KEY(32, '\x07');

// Bytes as lower-case hexadecimal digits, two a byte.
std::string hex(std::string_view bytes);

// A string as one word of a shell command line.
std::string shell_quote(const std::string& s);

// A command is on the PATH.
bool have(const char* command);
// What a shell command printed; empty when it failed.
std::string output_of(const std::string& cmd);

// The program run as a user would: from `dir`, with its settings in
// `dir/cfg`, stdin empty; its exit code and both outputs.
struct ProgramResult {
  int code;
  std::string out, err;
};
ProgramResult run_program(const std::filesystem::path& program, const Scratch& dir, const std::vector<std::string>& args);

// Detection finds every occurrence of the listed values, with their types.
class ListEngine : public Engine {
 public:
  explicit ListEngine(std::vector<std::pair<std::u32string, std::string>> values, std::string key = TEST_KEY)
      : Engine(key), values_(std::move(values)) {}
  std::vector<Span> detected(std::u32string_view text) override;

 private:
  std::vector<std::pair<std::u32string, std::string>> values_;
};

// Reads a UTF-8 file whole and writes it redacted through the shared engine.
class PlainTextHandler : public FormatHandler {
 public:
  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return {".txt", "MD"}; }
  bool thread_safe() const override { return true; }
  FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine) override;
};

}  // namespace tw::test
