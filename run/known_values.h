// Names looked at again after the run. A file name is redacted before its
// file is read, so 'quennevik_offer.pdf' keeps a surname only the letter
// inside shows to be personal. Once every file is written, every value the
// run replaced (written in full, surname first, joined, or a distinctive
// surname alone) is compiled once, and file, folder and archive member names
// that hold one are renamed, the report following. Partner firms keep the
// words the copies of the firm's own letters gave them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "detect/joined_names.h"
#include "run/name_fit.h"
#include "run/results.h"
#include "run/shared_engine.h"

namespace tw {

// A family name that tells a person on its own in a path: four letters or
// more, no ordinary word, and a listed family name or a word no vocabulary knows.
bool surname_alone_ok(std::u32string_view word);

// The run's replaced e-mail addresses, person names and user names compiled
// for looking them up in names.
class KnownValues {
 public:
  struct Hit {
    size_t start, end;
    std::string etype;
  };
  // The texts the values will be looked for in, when known in advance: a
  // value none of them can hold is left out, so that a run that replaced
  // hundreds of thousands of values compiles only the few its names need.
  class Within {
   public:
    // A file or folder name, read as the second look reads it.
    void add_name(std::u32string_view name, bool is_file);
    // False when no way of writing `form` the finders know can occur in the texts.
    bool may_hold(std::u32string_view form) const;

   private:
    std::unordered_set<uint64_t> triples_;  // every three code points of the texts, case-folded
  };
  explicit KnownValues(const std::vector<std::pair<std::u32string, std::string>>& seen, const Within* within = nullptr);
  // The run's values read in place.
  explicit KnownValues(const SeenMap& seen, const Within* within = nullptr);
  // True when no value can be found (neither pattern exists).
  bool empty() const { return !exact_ && !fold_; }
  // Known values in a text, not overlapping, by start.
  std::vector<Hit> hits(std::u32string_view text) const;
  // The type of a found form; PERSON when none is recorded.
  std::string etype(std::u32string_view found) const;
  const JoinedNames* joined() const { return joined_.get(); }

 private:
  template <class Items>
  void build(const Items& seen, const Within* within);
  void record(const std::u32string& form, const std::string& etype);
  std::map<std::u32string, std::string> types_;
  std::unique_ptr<Regex> exact_, fold_;
  std::unique_ptr<JoinedNames> joined_;
};

// The better name of one unredacted name, or none when the second look
// changes nothing. `first` is the first pass's record (stem offsets);
// `suffix`, when given, takes the place of the name's own suffix.
std::optional<std::u32string> known_value_pass(std::u32string_view name, SharedEngine& engine, bool keep_suffix,
                                               const KnownValues& known, const NameRecord& first,
                                               std::optional<std::u32string> suffix = std::nullopt);

// What one file's copy did to the partner words of the learned firm pairs
// its source writes with one of the learned tails, into `record`.
void firm_treatment(std::u32string_view src_text, std::u32string_view out_text, const std::set<std::u32string>& tails,
                    const std::set<std::u32string>& pairs, FirmRecord& record);

// The first free path for `target`: itself, else with " (2)" to " (999)"
// before its suffix; none when all are taken.
std::optional<std::filesystem::path> free_name(const std::filesystem::path& target, bool is_file);

// The file-system steps of a rename, replaceable so a test can make them fail.
struct RenameOps {
  std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)> rename;
  std::function<void(const std::filesystem::path&, std::error_code&)> remove_all;
};
RenameOps disk_ops();

// What the renames after the run need of the name pass.
struct NamedTree {
  std::vector<std::filesystem::path> dirs;                 // source folders (relative), in run order
  std::map<std::filesystem::path, std::filesystem::path>& dir_map;  // source folder -> output folder (relative)
  const std::map<std::filesystem::path, NameRecord>& first;  // source path -> first-pass record
  const std::set<std::filesystem::path>& failed;           // source folders that could not be created
};

// Reads the copies of the files that write a firm pair when a name writes
// one, into the engine's firm record. Never fails.
void firm_pairs_from_copy(const Report& report, const std::filesystem::path& src, const std::filesystem::path& dst,
                          SharedEngine& engine, const std::vector<std::filesystem::path>& dirs);
// Renames the outputs whose names hold a known value and updates the report
// and the folder map in place.
void rename_known(Report& report, const std::filesystem::path& dst, SharedEngine& engine, NamedTree tree,
                  size_t path_max, const RenameOps& ops = disk_ops());

}  // namespace tw
