// The redaction engine (detect, make stand-ins, splice) and the per-user key it
// is built from. During a run handlers never hold an Engine: they get the
// thread-safe SharedEngine that wraps it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pseudonymizer.h"
#include "core/types.h"

namespace tw {

inline constexpr const char* APP_NAME = "Tarnwick";
inline constexpr size_t KEY_BYTES = 32;

// The per-user configuration folder (not created here): TW_CONFIG_DIR when set
// and not empty, else the platform's place for application settings.
std::filesystem::path app_config_dir();

// The 32 key bytes stored at `path` (default: key.bin in the configuration
// folder). A missing file gets a fresh key from the system's secure random
// source, written mode 0600 through a ".tmp" sibling and renamed in place. A
// file of any other length is refused with a tw::Error and left untouched:
// replacing it would silently change every stand-in the user has made so far.
std::string load_or_create_key(const std::filesystem::path& path = {});

class Regex;

class Engine {
 public:
  // With a key the engine uses it unchanged; without one it uses the default
  // project's key file.
  explicit Engine(std::optional<std::string> key = std::nullopt);
  virtual ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& key() const { return key_; }
  Pseudonymizer& pseudo() { return *pseudo_; }
  // The debug-mapping file named by TW_DEBUG_MAPPING at construction, or empty.
  const std::filesystem::path& debug_path() const { return debug_path_; }

  // Detection of one text (with the evaluation truth laid over it when set).
  virtual std::vector<Span> spans(std::u32string_view text);
  // One replacement per span, in text order, with the stand-in of each.
  virtual std::vector<Replacement> plan(std::u32string_view text);
  std::u32string redact(std::u32string_view text);

 protected:
  // Detection proper: the detect() entry. Tests put a fixed detector here.
  virtual std::vector<Span> detected(std::u32string_view text);

 private:
  struct Truth;
  std::string key_;
  std::unique_ptr<Pseudonymizer> pseudo_;
  std::filesystem::path debug_path_;
  std::vector<std::unique_ptr<Truth>> truth_;
};

// Appends one line per replacement to the debug-mapping file, created mode
// 0600 (the lines hold original values in the clear). Lines of one call are
// written under one process-wide lock.
void append_debug_mapping(const std::filesystem::path& path,
                          const std::vector<std::tuple<std::u32string, std::u32string, std::string>>& rows);

// Puts the replacements in place of their ranges, in order of start; an item
// that starts before the end of the last one used is skipped.
std::u32string splice(std::u32string_view text, std::vector<Replacement> reps);

}  // namespace tw
