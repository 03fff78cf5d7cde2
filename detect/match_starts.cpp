// Matching a pattern only where its matches can open (see the header).
#include "detect/match_starts.h"

#include <algorithm>

#include "detect/phrase_alternation.h"

namespace tw::detail {

std::vector<Match> find_all_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts) {
  // As the whole-text scan does: each match is the first at or after the end
  // of the one before, and an empty one moves on by one character.
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  for (size_t x : starts) {
    if (x < pos) continue;
    if (!rx.match_at(text, x, &m)) continue;
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
    out.push_back(m);
  }
  return out;
}

namespace {

bool line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

char32_t caseless_ascii(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c == U'\u017F') return U's';
  if (c == U'\u212A') return U'k';
  return c;
}

}  // namespace

std::vector<size_t> line_starts(std::u32string_view text, std::u32string_view after) {
  std::vector<size_t> out{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (line_break(text[i]) || after.find(text[i]) != std::u32string_view::npos) out.push_back(i + 1);
  return out;
}

std::vector<size_t> char_places(std::u32string_view text, std::u32string_view chars) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i)
    if (chars.find(text[i]) != std::u32string_view::npos) out.push_back(i);
  return out;
}

std::vector<size_t> caseless_prefix_places(std::u32string_view text, const std::vector<std::u32string>& prefixes) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t first = caseless_ascii(text[i]);
    for (const std::u32string& p : prefixes) {
      if (p[0] != first || i + p.size() > text.size()) continue;
      size_t k = 1;
      while (k < p.size() && caseless_ascii(text[i + k]) == p[k]) ++k;
      if (k == p.size()) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

std::vector<std::u32string> opening_letters(std::u32string_view alternatives, size_t n) {
  std::vector<std::u32string> out;
  for (const std::u32string& phrase : split_alternatives(alternatives)) {
    std::u32string letters;
    for (size_t i = 0; i < phrase.size() && letters.size() < n; ++i) {
      const char32_t c = caseless_ascii(phrase[i]);
      if (c < U'a' || c > U'z') break;
      const char32_t next = i + 1 < phrase.size() ? phrase[i + 1] : 0;
      if (next == U'?' || next == U'*' || next == U'{') break;  // the letter may be missing
      letters += c;
      if (next == U'+') break;  // the letter may repeat
    }
    if (letters.empty()) return {};
    out.push_back(letters);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tw::detail
