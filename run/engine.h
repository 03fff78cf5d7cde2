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
#include "run/config_folder.h"
#include "run/run_options.h"

namespace tw {


class Regex;
class StandIns;

class Engine {
 public:
  // With a key the engine uses it unchanged (a project named by the options
  // does not replace it); without one it uses the key of the options'
  // project, else the default project's key file.
  explicit Engine(std::optional<std::string> key = std::nullopt, std::optional<RunOptions> options = std::nullopt);
  virtual ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& key() const { return key_; }
  Pseudonymizer& pseudo() { return *pseudo_; }
  // The debug-mapping file named by TW_DEBUG_MAPPING at construction, or empty.
  const std::filesystem::path& debug_path() const { return debug_path_; }

  // Switches to new run options (none: no rules, realistic stand-ins, no
  // record). The key is read again each time; equal options under the same
  // key change nothing, and the base stand-in maker is kept while the key
  // stays the same. The folder run calls this before it wraps
  // the engine.
  void configure(std::optional<RunOptions> options);
  const std::optional<RunOptions>& options() const { return options_; }
  // The options' stand-in maker, or none without options.
  StandIns* stand_ins() { return stand_ins_.get(); }
  // The stand-in of one value: through the options' maker when there are
  // options, else the pseudonymiser's.
  std::u32string stand_in(std::u32string_view value, std::string_view etype);
  // Writes the record's buffered pairs; never fails.
  void flush_mapping();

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
  std::vector<Span> with_options(std::u32string_view text, std::vector<Span> found) const;

  std::string key_;
  bool fixed_key_ = false;
  std::unique_ptr<Pseudonymizer> pseudo_;
  std::optional<RunOptions> options_;
  std::unique_ptr<StandIns> stand_ins_;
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
