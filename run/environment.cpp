// The environment variables the run reads.
#include "run/environment.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tw::env {
namespace {

// An unset variable comes back as an empty string, the same as one set to nothing. Where the two
// must differ, as in table_split and city_mode, getenv is asked directly.
std::string given(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string trimmed(const char* name) {
  std::string s = given(name);
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // A value made only of blanks has no first non-blank, so it gives an empty string before the
  // length is worked out from the two positions.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::optional<double> seconds(const char* name) {
  std::string s = trimmed(name);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it can't use, so the end must be the end of the text:
  // "12.5" gives 12.5, while "10s" and "inf" give none. Zero and negative numbers pass through to
  // the caller.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::filesystem::path home() {
  std::string h = given("HOME");
  return h.empty() ? std::filesystem::path("/") : std::filesystem::path(h);
}

std::optional<std::string> table_split() {
  // This test has to come before trimming, which gives the same empty string for unset and for
  // blank. A variable set to blanks returns an empty string here, not none.
  if (!std::getenv("TW_TABLE_SPLIT")) return std::nullopt;
  return trimmed("TW_TABLE_SPLIT");
}

std::string config_dir() { return given("TW_CONFIG_DIR"); }
std::string app_data() { return given("APPDATA"); }
std::string xdg_config_home() { return given("XDG_CONFIG_HOME"); }
std::string debug_mapping() { return given("TW_DEBUG_MAPPING"); }
std::string oracle_truth() { return given("TW_ORACLE_TRUTH"); }

bool isolate_off() { return trimmed("TW_ISOLATE") == "0"; }
std::optional<double> file_timeout() { return seconds("TW_FILE_TIMEOUT"); }
std::optional<double> stall_timeout() { return seconds("TW_STALL_TIMEOUT"); }

bool ui_debug() { return !given("TW_UI_DEBUG").empty(); }
std::string appearance() {
  std::string s = trimmed("TW_APPEARANCE");
  // Only A to Z are changed, by arithmetic, so the result doesn't depend on the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
bool has_display() { return !given("DISPLAY").empty() || !given("WAYLAND_DISPLAY").empty(); }

std::optional<std::string> city_mode() {
  const char* v = std::getenv("TW_CITY_MODE");
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<size_t> city_window() {
  std::string_view s = "";
  const char* v = std::getenv("TW_CITY_W");
  if (v) s = v;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  size_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars takes no sign for an unsigned type and reports a number too large for size_t in ec,
  // so "40" gives 40 while "-5", "+5" and "12x" give none.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool built_in_reader_requested() {
  std::string s = given("TW_OCR");
  // tolower is defined only for unsigned char values and EOF, hence the cast for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "rapid";
}

bool sandboxed() {
  if (trimmed("TW_SANDBOX") == "1") return true;
#ifdef __APPLE__
  return !trimmed("APP_SANDBOX_CONTAINER_ID").empty();
#else
  return false;
#endif
}

std::string bookmarks_layer() { return trimmed("TW_BOOKMARKS"); }
std::string bookmarks_log() { return trimmed("TW_BOOKMARKS_LOG"); }

std::string fault_marker(Fault fault) {
  switch (fault) {
    case Fault::crash: return given("TW_TEST_CRASH_MARKER");
    case Fault::hang: return given("TW_TEST_HANG_MARKER");
    case Fault::slow: return given("TW_TEST_SLOW_MARKER");
    case Fault::slow_locked: return given("TW_TEST_SLOW_LOCKED_MARKER");
    case Fault::crash_again: return given("TW_TEST_CRASH_AGAIN_MARKER");
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::optional<double> slow_seconds() { return seconds("TW_TEST_SLOW_SECONDS"); }

}  // namespace tw::env
