// The script table and its character-class lookups, built once on first use.
#include "core/tables/script_ranges.h"

#include <stdexcept>

namespace tw::script_ranges {

// Holds the script table and derives pattern text from it. Each row's ranges become one
// character-class body, kept in a table parallel to the rows; the lookups by code, by group and
// over all scripts read that table. Row order is part of the contract, because groups and joined
// bodies follow it. Derived tables are function-local statics, built on first call, so the
// returned references stay valid until program exit.
std::vector<Script> detail::build_scripts() {
  return {
      {"ko", {{0xAC00, 0xD7AF}}, "cjk"},
      {"ja", {{0x3040, 0x309F}, {0x30A0, 0x30FF}, {0x3005, 0x3005}}, "cjk"},
      {"zh", {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}, "cjk"},
      {"th", {{0x0E00, 0x0E7F}}, "th"},
      {"he", {{0x0590, 0x05FF}}, "he"},
      {"ar", {{0x0600, 0x06FF}, {0x0750, 0x077F}}, "ar"},
      {"deva", {{0x0900, 0x097F}}, "indic"},
      {"beng", {{0x0980, 0x09FF}}, "indic"},
      {"guru", {{0x0A00, 0x0A7F}}, "indic"},
      {"gujr", {{0x0A80, 0x0AFF}}, "indic"},
      {"orya", {{0x0B00, 0x0B7F}}, "indic"},
      {"taml", {{0x0B80, 0x0BFF}}, "indic"},
      {"telu", {{0x0C00, 0x0C7F}}, "indic"},
      {"knda", {{0x0C80, 0x0CFF}}, "indic"},
      {"mlym", {{0x0D00, 0x0D7F}}, "indic"},
      {"sinh", {{0x0D80, 0x0DFF}}, "indic"},
      {"ka", {{0x10A0, 0x10FF}, {0x1C90, 0x1CBF}}, "ka"},
      {"el", {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}, "el"},
      {"hy", {{0x0530, 0x058F}}, "hy"},
  };
}

namespace {

// For ja this gives U+3040-U+309F, U+30A0-U+30FF, then U+3005 alone, because equal ends write no
// hyphen.
std::u32string body_of(const Script& s) {
  std::u32string out;
  for (auto [lo, hi] : s.letters) {
    out += lo;
    if (hi != lo) {
      out += U'-';
      out += hi;
    }
  }
  return out;
}

// Entry i belongs to row i of SCRIPTS, which groups() relies on.
const std::vector<std::pair<std::string_view, std::u32string>>& bodies() {
  static const auto table = [] {
    std::vector<std::pair<std::string_view, std::u32string>> out;
    for (const Script& s : *SCRIPTS) out.emplace_back(s.code, body_of(s));
    return out;
  }();
  return table;
}

}  // namespace

const std::u32string& letters(std::string_view code) {
  for (const auto& [c, body] : bodies())
    if (c == code) return body;
  throw std::out_of_range("unknown script code");
}

// Works because a body opens with the low end of its row's first range, so reordering a row's
// ranges changes the result.
char32_t block_start(std::string_view code) { return letters(code).front(); }

const std::vector<std::pair<std::string, std::u32string>>& groups() {
  static const auto table = [] {
    std::vector<std::pair<std::string, std::u32string>> out;
    for (std::size_t i = 0; i < SCRIPTS->size(); ++i) {
      const Script& s = (*SCRIPTS)[i];
      auto it = out.begin();
      while (it != out.end() && it->first != s.group) ++it;
      if (it == out.end()) {
        out.emplace_back(std::string(s.group), std::u32string());
        // Appending may reallocate the vector and invalidate the iterator, so it is taken again.
        it = out.end() - 1;
      }
      it->second += bodies()[i].second;
    }
    return out;
  }();
  return table;
}

const std::u32string& all_letters() {
  static const std::u32string all = [] {
    std::u32string out;
    for (const auto& [code, body] : bodies()) out += body;
    return out;
  }();
  return all;
}

}  // namespace tw::script_ranges
