// The fuzzing engine's rules: a word of an ASCII capital and two or more
// lower-case letters is a person, and five or more digits in a row a phone
// number. Stand-ins change the length so offsets after them move.
#include "fuzz/engine.h"

namespace tw::fuzz {
namespace {

bool upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

std::vector<Span> RuleEngine::spans(std::u32string_view text) {
  std::vector<Span> out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i + 1;
    if (upper(text[i]) && (i == 0 || !lower(text[i - 1]))) {
      while (j < text.size() && lower(text[j])) ++j;
      if (j - i >= 3) out.emplace_back(i, j, "PERSON");
      i = j;
      continue;
    }
    if (digit(text[i])) {
      while (j < text.size() && digit(text[j])) ++j;
      if (j - i >= 5) out.emplace_back(i, j, "PHONE");
      i = j;
      continue;
    }
    i = j;
  }
  return out;
}

std::vector<Replacement> RuleEngine::plan(std::u32string_view text) {
  std::vector<Replacement> out;
  for (const Span& s : spans(text)) {
    std::u32string value(text.substr(s.start(), s.end() - s.start()));
    out.emplace_back(s.start(), s.end(), value, replace_value(value, s.etype()), s.etype());
  }
  return out;
}

std::u32string RuleEngine::replace_value(std::u32string_view value, std::string_view etype) {
  if (etype == "PHONE") return std::u32string(value.size(), U'7');
  return value.size() % 2 ? U"Lindqvist" : U"Ng";
}

std::u32string RuleEngine::pseudo_replace(std::u32string_view value, std::string_view etype) {
  return replace_value(value, etype);
}

}  // namespace tw::fuzz
