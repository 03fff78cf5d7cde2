// A detection engine for fuzzing the readers: fixed, cheap rules over any
// text (capitalised words are persons, long digit runs are phone numbers),
// with stand-ins of other lengths, so every reader's splice and write-back
// runs on whatever the fuzzer makes without the detection models.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contract/format_handler.h"

namespace tw::fuzz {

class RuleEngine : public HandlerEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view text) override;
  std::vector<Span> spans(std::u32string_view text) override;
  std::u32string replace_value(std::u32string_view value, std::string_view etype) override;
  std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) override;
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  Renames renames_;
};

}  // namespace tw::fuzz
