// An engine whose detection is a list of (value, type) pairs, found
// literally; person values are replaced word by word from a fixed list of
// names (the same word always gets the same name), other values by a
// marked form. The development tool and the tests use it to run the PDF
// handler without the detection models.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "formats/contract/format_handler.h"

namespace tw::pdf {

class ScriptedEngine : public HandlerEngine {
 public:
  std::vector<std::pair<std::u32string, std::string>> finds;
  std::vector<std::u32string> path_persons;
  size_t plans = 0;

  std::vector<Replacement> plan(std::u32string_view text) override {
    ++plans;
    std::vector<Replacement> out;
    std::vector<std::pair<size_t, size_t>> taken;
    auto ordered = finds;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [value, type] : ordered) {
      if (value.empty()) continue;
      for (size_t p = text.find(value); p != std::u32string_view::npos; p = text.find(value, p + 1)) {
        size_t e = p + value.size();
        bool free = std::none_of(taken.begin(), taken.end(), [&](auto r) { return r.first < e && p < r.second; });
        if (!free) continue;
        taken.emplace_back(p, e);
        out.emplace_back(p, e, value, replace_value(value, type), type);
      }
    }
    std::sort(out.begin(), out.end(), [](const Replacement& a, const Replacement& b) { return a.start() < b.start(); });
    return out;
  }
  std::vector<tw::Span> spans(std::u32string_view text) override {
    std::vector<tw::Span> out;
    for (const auto& r : plan(text)) out.emplace_back(r.start(), r.end(), r.etype(), 1.0);
    return out;
  }
  std::u32string replace_value(std::u32string_view value, std::string_view etype) override {
    if (etype != "PERSON") return U"[" + ascii32(std::string(etype)) + U" " + std::u32string(1, U'A' + value.size() % 26) + U"]";
    static const char32_t* names[] = {U"Avery", U"Blake", U"Casey", U"Dalton", U"Ellis", U"Finley", U"Greer",
                                      U"Harper", U"Imogen", U"Jessop", U"Kendal", U"Lowry", U"Marlow", U"Norris"};
    std::u32string out, word;
    auto flush = [&] {
      if (word.empty()) return;
      size_t h = 0;
      for (char32_t c : word) h = h * 31 + static_cast<size_t>(to_lower(std::u32string(1, c))[0]);
      std::u32string name = names[h % 14];
      if (std::all_of(word.begin(), word.end(), [](char32_t c) { return !is_lower(c); })) name = to_upper(name);
      out += name;
      word.clear();
    };
    for (char32_t c : value) {
      if (is_letter(c)) {
        word += c;
      } else {
        flush();
        out += c;
      }
    }
    flush();
    return out;
  }
  std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) override {
    return replace_value(value, etype);
  }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }
  std::vector<std::u32string> file_name_persons() override { return path_persons; }

 private:
  Renames renames_;
};

}  // namespace tw::pdf
