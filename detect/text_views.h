// The small views and helpers every detection rule uses: a piece of the text
// by its offsets, the few characters before or after a place, a caseless
// pattern, and span lists put back in order of start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/types.h"
#include "detect/pattern_flags.h"

namespace tw::detail {

// text[s:e]; the caller keeps s <= e.
inline std::u32string_view slice(std::u32string_view t, size_t s, size_t e) { return t.substr(s, e - s); }
// Up to n characters ending at s.
inline std::u32string_view before(std::u32string_view t, size_t s, size_t n) {
  size_t from = s > n ? s - n : 0;
  return t.substr(from, s - from);
}
// Up to n characters starting at e.
inline std::u32string_view after(std::u32string_view t, size_t e, size_t n) {
  return t.substr(e, std::min(n, t.size() - e));
}

// What t.find(c, from) answers, searched by the C library's wide-character
// search, several code points at a time: the standard library reads a
// char32_t text one code point at a time, and many rules search a whole text
// for one character.
inline size_t find_char(std::u32string_view t, char32_t c, size_t from = 0) {
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  if (from >= t.size()) return std::u32string_view::npos;
  const auto* begin = reinterpret_cast<const wchar_t*>(t.data());
  const wchar_t* hit = std::wmemchr(begin + from, static_cast<wchar_t>(c), t.size() - from);
  return hit ? static_cast<size_t>(hit - begin) : std::u32string_view::npos;
}
// What t.find(needle, from) answers for a needle of at least one character.
inline size_t find_text(std::u32string_view t, std::u32string_view needle, size_t from = 0) {
  for (size_t p = find_char(t, needle[0], from); p != std::u32string_view::npos; p = find_char(t, needle[0], p + 1))
    if (t.substr(p).starts_with(needle)) return p;
  return std::u32string_view::npos;
}

// Whether `c` is in the class the name patterns write as UP: the capitals
// A-Z, À-Ö and Ø-Þ, and all of Latin Extended-A (Ā-ſ).
inline bool up_class_char(char32_t c) {
  return c - U'A' < 26u || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x100 && c <= 0x17F);
}
// Whether the text holds a character of [A-Z], or of UP. A pattern that
// cannot match without one is not run over a text that lacks it: a Russian
// letter, a line of small letters.
inline bool has_ascii_capital(std::u32string_view t) {
  return std::any_of(t.begin(), t.end(), [](char32_t c) { return c - U'A' < 26u; });
}
inline bool has_up_class_char(std::u32string_view t) { return std::any_of(t.begin(), t.end(), up_class_char); }

// A pattern matched without regard to case.
inline Regex ci(std::u32string_view p, uint32_t extra = 0) { return Regex(p, PCRE2_CASELESS | extra); }

// Spans in order of start; spans of one start keep their order.
inline void sort_spans(std::vector<Span>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
}

}  // namespace tw::detail
