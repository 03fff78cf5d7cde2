// One PDF file, one reading: the memory of every value replaced anywhere in
// the file (so it gets one stand-in throughout, also where detection alone
// would miss it) and of every stand-in written (so none is replaced again),
// with the two entries every text of the file is planned through: `plan`
// for page text and document strings, `redact_str` for one document string.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "formats/contract/format_handler.h"
#include "formats/pdf/literal_search.h"

namespace tw::pdf {

inline constexpr const char* PERSON = "PERSON";

// The value has the shape of a person's whole name: 2 to 5 name words, at
// least two of them capitalised, no digit, "@" or company word.
bool looks_like_person(std::u32string_view value);

class FileMemory {
 public:
  FileMemory(HandlerEngine& engine, FileStats& stats) : engine_(engine), stats_(stats) {}

  // The engine's plan of a text plus every value this file already replaced
  // that occurs in it. `broad` false (page text) carries over only
  // distinctive values and reads the text as it stands; `broad` true
  // (document strings) carries over every known value and never plans
  // inside a stand-in of this file.
  std::vector<Replacement> plan(std::u32string_view text, bool broad);
  // The known values inside a text by the page-text rules alone.
  std::vector<Replacement> known_in(std::u32string_view text);
  // One document string with its personal data replaced. `personish`: the
  // field names a person as a whole; `software`: it names the program that
  // made the file (a dotted number is a version there).
  std::u32string redact_str(std::u32string_view value, bool personish = false, bool software = false);

  void learn(const std::u32string& original, const std::u32string& stand_in, const std::string& etype);
  void add_fake(std::u32string_view stand_in);
  void add_original(std::u32string_view original);
  // A string this file wrote (a rewritten address), never redacted again.
  void add_output(const std::u32string& output) { outputs_.insert(output); }
  // Remembers a value directly, without the surname and town rules.
  void remember(const std::u32string& original, const std::u32string& stand_in, const std::string& etype);
  // Forgets a value read as a company's own.
  void forget(const std::u32string& original);
  bool known(const std::u32string& original) const { return known_.count(original) > 0; }
  // The full person names the run's file and folder names revealed.
  void seed_path_names();

  // Withdraws replacements a page or string rule reads as a company's own
  // address (street and town words); set by the page rules.
  std::function<void(std::u32string_view, std::vector<Replacement>&)> company_addresses;

 private:
  struct Entry {
    std::u32string stand_in;
    std::string etype;
  };
  void build_known();
  void build_fakes();
  std::vector<std::pair<size_t, size_t>> fake_spans(std::u32string_view text);
  bool lone_surname(std::u32string_view text, const std::string& etype) const;
  // The known values in a text as replacements; `planned` are respected.
  std::vector<Replacement> carry_known(std::u32string_view text, const std::vector<Replacement>& planned, bool broad);
  void profile_names(std::u32string_view value, std::vector<Replacement>& reps);
  void complete_names(std::u32string_view value, std::vector<Replacement>& reps, bool personish);
  const std::set<std::u32string>& person_words();
  std::u32string person_stand_in(std::u32string_view value);

  HandlerEngine& engine_;
  FileStats& stats_;
  std::map<std::u32string, Entry> known_;
  std::vector<std::u32string> known_order_;
  std::unique_ptr<LiteralSearch> known_rx_;
  std::vector<std::u32string> known_ids_;  // trie id -> key
  std::set<std::u32string> surnames_;
  std::set<std::u32string> fakes_;
  std::unique_ptr<LiteralSearch> fakes_rx_;
  std::vector<std::u32string> fake_ids_;
  std::set<std::u32string> originals_;
  std::set<std::u32string> outputs_;
  std::map<std::pair<int, std::u32string>, std::u32string> cache_;
  std::set<std::u32string> person_words_;
  size_t person_words_for_ = static_cast<size_t>(-1);
};

}  // namespace tw::pdf
