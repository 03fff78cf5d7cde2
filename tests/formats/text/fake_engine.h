// A field engine for tests: detection finds listed (text, type) pairs and
// person stand-ins swap listed words, so tests can state their expectations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/fields.h"

namespace tw::testing {

struct TypedFake {
  std::vector<std::pair<std::u32string, std::string>> finds;
  std::map<std::u32string, std::u32string> words{{U"Jane", U"Mia"},     {U"Roe", U"Kent"},     {U"Zoë", U"Åsa"},
                                                 {U"Müller", U"Öberg"}, {U"Marie", U"Lena"},   {U"Dupont", U"Moreau"},
                                                 {U"Ana", U"Eva"},      {U"Lopez", U"Ortega"}, {U"Nakamura", U"Sato"}};
  std::vector<std::u32string> added;
  // Stand-ins of exact values, before the rules above.
  std::map<std::u32string, std::u32string> exact;
  // Every plan text seen, and a cap on the finds of all plans together.
  std::vector<std::u32string> planned;
  size_t max_hits = SIZE_MAX;
  // Reads a lone lower-case word after a "name" label as a login, as
  // detection does.
  bool name_logins = false;

  std::u32string person(std::u32string_view v) const {
    std::u32string out, word;
    auto flush = [&] {
      if (word.empty()) return;
      auto it = words.find(word);
      out += it != words.end() ? it->second : U"W" + word;
      word.clear();
    };
    for (char32_t c : v) {
      if (c == U' ') {
        flush();
        out += c;
      } else {
        word += c;
      }
    }
    flush();
    return out;
  }

  std::u32string stand_in(std::u32string_view v, std::string_view type) const {
    auto it = exact.find(std::u32string(v));
    if (it != exact.end()) return it->second;
    return type == "PERSON" ? person(v) : U"V" + std::u32string(v);
  }

  FieldEngine get() {
    FieldEngine e;
    e.plan = [this](std::u32string_view t) {
      planned.emplace_back(t);
      std::vector<Edit> out;
      for (const auto& [n, type] : finds)
        for (size_t p = t.find(n); p != std::u32string_view::npos && max_hits > 0; p = t.find(n, p + 1), --max_hits)
          out.push_back({p, p + n.size(), stand_in(n, type), type});
      static const Regex login(U"(?<![^\\n])[Nn]ame: ([\\p{Ll}\\d._-]+)(?=\\n|\\z)");
      if (name_logins)
        for (const Match& m : login.find_all(t)) out.push_back({m.start(1), m.end(1), U"V" + std::u32string(m.str(t, 1)), "USERNAME"});
      std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
      return out;
    };
    e.replace_value = [this](std::u32string_view v, std::string_view type) -> std::optional<std::u32string> {
      return stand_in(v, type);
    };
    e.add_person = [this](const std::u32string& n) { added.push_back(n); };
    return e;
  }
};

inline Field plain_field(std::u32string text, std::optional<std::u32string> label = std::nullopt) {
  return Field({U(PLAIN, text, text)}, std::move(label));
}

}  // namespace tw::testing
