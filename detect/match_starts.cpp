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
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  if (c == U'\u017F') return U's';
  if (c == U'\u212A') return U'k';
  return c;
}

bool one_of(char32_t c, std::u32string_view chars) {
  for (char32_t x : chars)
    if (c == x) return true;
  return false;
}

}  // namespace

std::vector<size_t> line_starts(std::u32string_view text, std::u32string_view after) {
  std::vector<size_t> out{0};
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if ((c <= U'\r' && c >= U'\n') || (c >= 0x85 && line_break(c)) || one_of(c, after)) out.push_back(i + 1);
  }
  return out;
}

std::vector<size_t> char_places(std::u32string_view text, std::u32string_view chars) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i)
    if (one_of(text[i], chars)) out.push_back(i);
  return out;
}

CaselessPrefixes::CaselessPrefixes(std::vector<std::u32string> prefixes) : prefixes_(std::move(prefixes)) {
  std::erase_if(prefixes_, [](const std::u32string& p) { return p.empty() || p[0] < U'a' || p[0] > U'z'; });
  std::sort(prefixes_.begin(), prefixes_.end());
  size_t i = 0;
  for (int k = 0; k < 26; ++k) {
    from_[k] = static_cast<uint16_t>(i);
    for (; i < prefixes_.size() && prefixes_[i][0] == U'a' + k; ++i) {
      const std::u32string& p = prefixes_[i];
      const uint32_t j = p.size() > 1 ? p[1] - U'a' : 26;
      second_letters_[k] |= j < 26 ? 1u << j : ~0u;  // a second character that is no letter is checked in full
    }
    if (i > from_[k]) first_letters_ |= 1u << k;
  }
  from_[26] = static_cast<uint16_t>(i);
}

std::vector<size_t> CaselessPrefixes::places(std::u32string_view text, std::u32string_view after) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!after.empty() && (i == 0 || !one_of(text[i - 1], after))) continue;
    const char32_t first = caseless_ascii(text[i]);
    const uint32_t k = first - U'a';
    if (k >= 26 || !(first_letters_ >> k & 1)) continue;
    if (second_letters_[k] != ~0u) {
      const uint32_t j = i + 1 < text.size() ? caseless_ascii(text[i + 1]) - U'a' : 26;
      if (j >= 26 || !(second_letters_[k] >> j & 1)) continue;
    }
    for (size_t j = from_[k]; j < from_[k + 1]; ++j) {
      const std::u32string& p = prefixes_[j];
      if (i + p.size() > text.size()) continue;
      size_t n = 1;
      while (n < p.size() && caseless_ascii(text[i + n]) == p[n]) ++n;
      if (n == p.size()) {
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
