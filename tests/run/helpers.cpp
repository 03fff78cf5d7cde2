// Shared fixtures of the run tests.
#include "tests/run/helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace fs = std::filesystem;

namespace tw::test {

// Gives the run tests their footing: scratch folders, whole-file reads and writes, shell calls, an
// engine with a fixed detection list and a plain-text handler. A Scratch owns its folder from
// construction to destruction, and run_program uses it both as working folder and as the place
// where the child's output is collected. ListEngine supplies just the spans, while
// PlainTextHandler splices in the plan of whichever engine it is handed.
Scratch::Scratch() {
  const char* base = std::getenv("TW_TEST_TMP");
  // An empty TW_TEST_TMP counts as unset.
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(root);
  std::string tmpl = (root / "tw-run-XXXXXX").string();
  // mkdtemp replaces the six X in tmpl itself, so the path can be taken from tmpl only after the
  // call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

Scratch::~Scratch() {
  // Errors are collected here, because an exception leaving a destructor would end the test
  // program.
  std::error_code ec;
  // Tests may leave folders without permissions behind.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened reads as empty.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string hex(std::string_view bytes) {
  static const char* DIGITS = "0123456789abcdef";
  std::string out;
  // Unsigned, since a negative char would index before DIGITS; 0xAF gives "a", then "f".
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // Within single quotes only the quote itself is special, so each one closes the word, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProgramResult run_program(const fs::path& program, const Scratch& dir, const std::vector<std::string>& args) {
  std::string cmd = "cd " + shell_quote(dir.path().string()) + " && TW_CONFIG_DIR=" +
                    shell_quote((dir / "cfg").string()) + " " + shell_quote(program.string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote((dir / "stdout").string()) + " 2>" + shell_quote((dir / "stderr").string()) + " </dev/null";
  int status = std::system(cmd.c_str());
  // The code is the one the shell passes on; -1 means the shell did not end normally.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "stdout"), read_file(dir / "stderr")};
}

std::vector<Span> ListEngine::detected(std::u32string_view text) {
  std::vector<Span> out;
  std::vector<bool> used(text.size(), false);
  for (const auto& [value, etype] : values_) {
    for (size_t at = text.find(value); at != std::u32string_view::npos; at = text.find(value, at + 1)) {
      bool free = true;
      // Values earlier in the list claim their characters first; a later hit touching one of them
      // is skipped, so spans never overlap.
      for (size_t i = at; i < at + value.size(); ++i) free = free && !used[i];
      if (!free) continue;
      for (size_t i = at; i < at + value.size(); ++i) used[i] = true;
      out.emplace_back(at, at + value.size(), etype);
    }
  }
  // Hits were gathered value by value, so they are put into text order here.
  std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
  return out;
}

FileStats PlainTextHandler::process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) {
  std::u32string text = from_utf8(read_file(src));
  FileStats stats;
  auto plan = engine.plan(text);
  stats.add(plan);
  write_file(dst, to_utf8(splice(text, plan)));
  return stats;
}

bool have(const char* command) { return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // A failing command loses even the output it had already printed.
    if (::pclose(p) != 0) out.clear();
  }
  return out;
}

}  // namespace tw::test
