// The stand-in maker of a run with options: it wraps the keyed pseudonymiser,
// applies the phrase rules to each value, leaves switched-off groups alone and
// writes the stand-in in the chosen style (realistic, numbered labels such as
// "[PERSON_1]", or one black block per character). Every value it changes is
// told to a listener (the audit tally) and to the project's record.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/pseudonymizer.h"
#include "run/run_options.h"

namespace tw {

class MappingRecorder;

// Called with (value, stand-in, entity type) for every value changed.
using StandinListener = std::function<void(const std::u32string&, const std::u32string&, const std::string&)>;

class StandIns {
 public:
  StandIns(Pseudonymizer& base, RunOptions options, std::shared_ptr<MappingRecorder> recorder = nullptr);

  Pseudonymizer& base() { return base_; }
  const RunOptions& options() const { return options_; }
  MappingRecorder* recorder() { return recorder_.get(); }
  // None removes the listener. Failures inside the listener are ignored.
  void set_listener(StandinListener listener);

  // Labels are numbered per run: the folder run calls this at its start.
  void begin_run();

  // The stand-in of one value; never fails on a value.
  std::u32string replace(std::u32string_view value, std::string_view etype);

  // The run's label of a text (in the labels style, the text is the value's
  // realistic stand-in): texts with the same words, ignoring case and
  // punctuation, share it; a lone person word gets the label of the one
  // labelled full name holding it.
  std::u32string label(std::u32string_view text, const std::string& etype);

 private:
  std::u32string make(std::u32string_view value, const std::string& etype);
  std::u32string rest(std::u32string_view stretch, const std::string& etype);
  std::u32string styled(std::u32string_view value, const std::string& etype);
  std::u32string hidden(std::u32string_view phrase, const std::string& etype);
  std::optional<std::u32string> firm(std::u32string_view value, std::u32string_view base);

  Pseudonymizer& base_;
  RunOptions options_;
  std::shared_ptr<MappingRecorder> recorder_;
  std::mutex listener_lock_;
  StandinListener listener_;
  // The label maps: (type, word key) -> label; word -> labels of several-word
  // person keys holding it; type -> last number given.
  std::recursive_mutex label_lock_;
  std::map<std::pair<std::string, std::vector<std::u32string>>, std::u32string> labels_;
  std::map<std::u32string, std::set<std::u32string>> owners_;
  std::map<std::string, long> numbers_;
};

// The runs of letters and digits of a text, case-folded, in order; a text
// without any is its whole case-folded self.
std::vector<std::u32string> word_key(std::u32string_view text);

// A company name in the labels or blocks style: the value's tokens that its
// realistic stand-in `base` kept (trade words, legal form) stay as written;
// the core of every changed stretch (an owner's name) goes through `style`.
// Nothing when the stand-in kept no word of the name: then no part of it is
// known to be a trade word, and the name is styled whole as a company.
std::optional<std::u32string> firm_styled(std::u32string_view value, std::u32string_view base,
                           const std::function<std::u32string(std::u32string_view)>& style);

}  // namespace tw
