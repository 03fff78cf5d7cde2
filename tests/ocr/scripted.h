// Scripted readings for the cover rules' tests: lines placed by hand with
// even character extents, and an engine that answers detection from a table.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "formats/contract/format_handler.h"
#include "ocr/line.h"
#include "ocr/rows.h"

namespace tw::ocr::testing {

// A width of 0 means ten pixels a character, with an empty text counted as one, so U"Ada Quill"
// becomes 90 wide. One confidence serves the line and each of its characters.
inline Line at(std::u32string text, float x, float y, float w = 0, float h = 20, double conf = 0.95) {
  Line l;
  if (w == 0) w = 10.0f * static_cast<float>(std::max<size_t>(text.size(), 1));
  l.quad = {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
  l.conf = conf;
  l.cconf.assign(text.size(), conf);
  l.frac = uniform_frac(text.size());
  // Moved last, because the width, the character confidences and the extents above all read the
  // text's size.
  l.text = std::move(text);
  return l;
}

// Answers spans by finding each listed value in the text (every occurrence).
class TableEngine : public HandlerEngine {
 public:
  std::vector<std::pair<std::u32string, std::string>> table;
  std::set<std::u32string> persons, orgs, brands;
  // When set, spans throws instead of answering, so a test can see how its caller handles a failed
  // detection.
  bool fail = false;
  // Counts calls to spans, those that throw included.
  int calls = 0;

  std::vector<Replacement> plan(std::u32string_view) override { return {}; }
  std::vector<Span> spans(std::u32string_view text) override {
    ++calls;
    if (fail) throw std::runtime_error("detection failed");
    std::vector<Span> out;
    // The search resumes one character after each hit, so overlapping occurrences are all
    // reported, and spans of different entries may overlap too.
    for (const auto& [value, etype] : table)
      for (size_t at = text.find(value); at != std::u32string_view::npos; at = text.find(value, at + 1))
        out.emplace_back(at, at + value.size(), etype);
    // Hits are gathered entry by entry, so a table listing "Quill" before "Ada" would give 4 ahead
    // of 0 for "Ada Quill". Spans with the same start come in no fixed order.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
    return out;
  }
  std::u32string replace_value(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::u32string pseudo_replace(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::set<std::u32string> file_persons() override { return persons; }
  const Renames& file_renames() const override { return renames_; }
  const std::set<std::u32string>& org_words() const override { return orgs; }
  const std::set<std::u32string>& brand_words() const override { return brands; }
  // Not owned: the options must outlive their use by the engine. Null stands for a run without
  // options.
  const RunOptionsView* run_options = nullptr;
  const RunOptionsView* options() const override { return run_options; }

 private:
  Renames renames_;
};

// Run options given outright: groups switched off, keep phrases and replace
// phrases with their entity type, found verbatim.
class FixedOptions : public RunOptionsView {
 public:
  std::set<std::string> off;
  std::vector<std::u32string> keep;
  std::vector<std::pair<std::u32string, std::string>> replace;

  bool neutral() const override { return off.empty() && !has_rules(); }
  bool has_rules() const override { return !keep.empty() || !replace.empty(); }
  bool group_on(std::string_view group) const override { return !off.count(std::string(group)); }
  // Types other than these two belong to no group.
  std::optional<std::string> group_of(std::string_view etype) const override {
    if (etype == "PERSON") return "names";
    if (etype == "EMAIL_ADDRESS") return "contact";
    return std::nullopt;
  }
  std::vector<std::pair<size_t, size_t>> keep_spans(std::u32string_view text) const override {
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& k : keep)
      for (size_t at = text.find(k); at != std::u32string_view::npos; at = text.find(k, at + 1))
        out.emplace_back(at, at + k.size());
    // Ordered by start, then end; overlapping phrases stay separate spans.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Containment counts both ways: keeping "Ada Quill" also keeps the value "Quill", and keeping
  // "Quill" keeps "Ada Quill". An empty value is ruled out first, since it would be found in every
  // phrase.
  bool kept(std::u32string_view value) const override {
    for (const auto& k : keep)
      if (!value.empty() && (k.find(value) != std::u32string::npos || value.find(k) != std::u32string_view::npos))
        return true;
    return false;
  }
  // Spans come in the order of the replace list, not sorted by position as keep_spans are.
  std::vector<Span> rule_spans(std::u32string_view text) const override {
    std::vector<Span> out;
    for (const auto& [phrase, etype] : replace)
      for (size_t at = text.find(phrase); at != std::u32string_view::npos; at = text.find(phrase, at + 1))
        out.emplace_back(at, at + phrase.size(), etype);
    return out;
  }
};

// The covered texts of a plan, as "text|reason", in cover order.
inline std::vector<std::string> covered(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover) {
  std::vector<std::string> out;
  for (const auto& c : cover) {
    const auto& t = lines[c.line].text;
    // Clamped because substr throws when the start lies past the end. A cover 4 to 20 of the nine
    // characters "Ada Quill" gives "Quill".
    const size_t a = std::min(c.start, t.size());
    out.push_back(to_utf8(t.substr(a, std::min(c.end, t.size()) - a)) + "|" + c.reason);
  }
  return out;
}

// Matches the whole "text|reason" entry, not a part of it.
inline bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace tw::ocr::testing
