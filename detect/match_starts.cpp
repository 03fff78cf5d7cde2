// Matching a pattern only where its matches can open (see the header).
#include "detect/match_starts.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detect/phrase_alternation.h"
#include "detect/word_index.h"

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
    // Room for a few at the first match, as find_all makes.
    if (out.empty()) out.reserve(4);
    out.push_back(std::move(m));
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

struct TextPlacesScope::Places {
  explicit Places(std::u32string_view t);
  // Whether `window` is a stretch of the text indexed, not so short that a scan costs less.
  bool covers(std::u32string_view window) const {
    if (window.size() < SHORT_TEXT || text.empty()) return false;
    const auto w = reinterpret_cast<std::uintptr_t>(window.data()), t = reinterpret_cast<std::uintptr_t>(text.data());
    return w >= t && w + window.size() * sizeof(char32_t) <= t + text.size() * sizeof(char32_t);
  }
  // Appends to `out`, in order, each place in `window` (which it covers) where
  // one of `chars` stands, plus `shift`; false, with `out` untouched, when one
  // of `chars` is a word character, whose places are not kept.
  bool find(std::u32string_view window, std::u32string_view chars, size_t shift, std::vector<size_t>& out) const;

  static constexpr size_t SHORT_TEXT = 1024;
  std::u32string_view text;  // empty when the text is scanned instead
  // Each character's places, ascending, one character after another.
  std::vector<uint32_t> places;
  // places[ascii_from[c], ascii_from[c + 1]) are those of ASCII character c.
  std::array<uint32_t, 129> ascii_from{};
  // Each character past ASCII that stands in the text, ascending, with where
  // its places begin; they end where the next one's begin (or at the end).
  std::vector<std::pair<char32_t, uint32_t>> other_from;
};

namespace {

thread_local const TextPlacesScope::Places* current_places = nullptr;

// The scope's places, when `text` is a stretch of its text.
const TextPlacesScope::Places* places_covering(std::u32string_view text) {
  return current_places && current_places->covers(text) ? current_places : nullptr;
}

}  // namespace

TextPlacesScope::Places::Places(std::u32string_view t) {
  // A short text is scanned faster than its places are looked up (a table
  // cell, a line); a text too long for 32-bit places is scanned too.
  if (t.size() < SHORT_TEXT || t.size() > UINT32_MAX) return;
  text = t;
  const size_t n = t.size();
  // The characters that are no word characters, a block of 64 at a time;
  // counted by character, then placed: the places of each come out ascending.
  std::vector<uint64_t> marks((n + 63) / 64);
  std::array<uint32_t, 128> count{};
  std::vector<std::pair<char32_t, uint32_t>> others;
  for (size_t b = 0; b < marks.size(); ++b) {
    const size_t len = std::min<size_t>(64, n - b * 64);
    uint64_t m = ~word_char_marks(t.data() + b * 64, len);
    if (len < 64) m &= (uint64_t{1} << len) - 1;
    marks[b] = m;
    for (; m; m &= m - 1) {
      const size_t p = b * 64 + static_cast<size_t>(std::countr_zero(m));
      const char32_t c = t[p];
      if (c < 0x80) ++count[c];
      else if (c <= 0x10FFFF) others.emplace_back(c, static_cast<uint32_t>(p));
    }
  }
  uint32_t total = 0;
  for (size_t c = 0; c < 128; ++c) {
    ascii_from[c] = total;
    total += count[c];
  }
  ascii_from[128] = total;
  places.resize(total + others.size());
  std::array<uint32_t, 128> next;
  std::copy(ascii_from.begin(), ascii_from.begin() + 128, next.begin());
  for (size_t b = 0; b < marks.size(); ++b)
    for (uint64_t m = marks[b]; m; m &= m - 1) {
      const size_t p = b * 64 + static_cast<size_t>(std::countr_zero(m));
      if (t[p] < 0x80) places[next[t[p]]++] = static_cast<uint32_t>(p);
    }
  std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  uint32_t k = total;
  for (size_t i = 0; i < others.size(); ++i) {
    if (i == 0 || others[i].first != others[i - 1].first) other_from.emplace_back(others[i].first, k);
    places[k++] = others[i].second;
  }
}

bool TextPlacesScope::Places::find(std::u32string_view window, std::u32string_view chars, size_t shift,
                                   std::vector<size_t>& out) const {
  for (char32_t c : chars)
    if (c > 0x10FFFF || pattern_word_char(c)) return false;
  const size_t from = static_cast<size_t>(window.data() - text.data()), to = from + window.size();
  const size_t base = out.size();
  for (size_t k = 0; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    if (chars.substr(0, k).find(c) != std::u32string_view::npos) continue;  // asked already
    uint32_t lo = 0, hi = 0;
    if (c < 0x80) {
      lo = ascii_from[c];
      hi = ascii_from[c + 1];
    } else {
      auto it = std::lower_bound(other_from.begin(), other_from.end(), c,
                                 [](const std::pair<char32_t, uint32_t>& e, char32_t x) { return e.first < x; });
      if (it == other_from.end() || it->first != c) continue;
      lo = it->second;
      hi = it + 1 == other_from.end() ? static_cast<uint32_t>(places.size()) : (it + 1)->second;
    }
    auto a = std::lower_bound(places.begin() + lo, places.begin() + hi, from);
    const auto e = std::lower_bound(a, places.begin() + hi, to);
    if (a == e) continue;
    const size_t mid = out.size();
    for (; a != e; ++a) out.push_back(*a - from + shift);
    if (mid > base) std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(base),
                                       out.begin() + static_cast<std::ptrdiff_t>(mid), out.end());
  }
  return true;
}

TextPlacesScope::TextPlacesScope(std::u32string_view text)
    : previous_(current_places), own_(std::make_unique<Places>(text)) {
  current_places = own_.get();
}

TextPlacesScope::~TextPlacesScope() { current_places = previous_; }

namespace {

// A few ASCII characters to find in a text, tested a block at a time: a run
// of consecutive ones (such as the line breaks \n \v \f \r) and up to eight more.
class AsciiSet {
 public:
  // The ASCII characters of `chars` (the others are the caller's to test),
  // and those of [run_from, run_to] when that run is not empty.
  explicit AsciiSet(std::u32string_view chars, char32_t run_from = 1, char32_t run_to = 0)
      : run_from_(run_from), run_to_(run_to) {
    for (char32_t c = run_from; c <= run_to; ++c) mask_[c >> 6] |= 1ull << (c & 63);
    for (char32_t c : chars) add(c);
  }
  void add(char32_t c) {
    if (c >= 0x80 || (mask_[c >> 6] >> (c & 63) & 1)) return;
    mask_[c >> 6] |= 1ull << (c & 63);
    if (size_ < members_.size()) members_[size_] = c;
    ++size_;
  }
  // Bit k: p[k] is one of the set, for k < n <= 64. Bit k of `beyond`: p[k] is past ASCII.
  uint64_t marks(const char32_t* p, size_t n, uint64_t& beyond) const {
#if defined(__SSE2__)
    // The number of further members is settled once per call, not at every step.
    switch (size_) {
      case 0: return marks_with<0>(p, n, beyond);
      case 1: return marks_with<1>(p, n, beyond);
      case 2: return marks_with<2>(p, n, beyond);
      case 3: return marks_with<3>(p, n, beyond);
      case 4: return marks_with<4>(p, n, beyond);
      case 5: return marks_with<5>(p, n, beyond);
      case 6: return marks_with<6>(p, n, beyond);
      case 7: return marks_with<7>(p, n, beyond);
      case 8: return marks_with<8>(p, n, beyond);
      default: break;
    }
#endif
    beyond = 0;
    return marks_from(p, 0, n, 0, beyond);
  }

 private:
  // The bits of p[k] .. p[n - 1], one character at a time, added to `out` and `beyond`.
  uint64_t marks_from(const char32_t* p, size_t k, size_t n, uint64_t out, uint64_t& beyond) const {
    for (; k < n; ++k) {
      const char32_t c = p[k];
      if (c < 0x80) out |= (mask_[c >> 6] >> (c & 63) & 1) << k;
      else if (c <= 0x7FFFFFFF) beyond |= 1ull << k;
    }
    return out;
  }

#if defined(__SSE2__)
  // Compared with the run's ends and each of the M further members, sixteen
  // characters a step: four blocks of four, whose lane masks are narrowed to
  // bytes and read as one 16-bit mask.
  template <size_t M>
  uint64_t marks_with(const char32_t* p, size_t n, uint64_t& beyond) const {
    __m128i members[M > 0 ? M : 1];
    for (size_t m = 0; m < M; ++m) members[m] = _mm_set1_epi32(static_cast<int>(members_[m]));
    const __m128i before_run = _mm_set1_epi32(static_cast<int>(run_from_) - 1);
    const __m128i after_run = _mm_set1_epi32(static_cast<int>(run_to_) + 1);
    const __m128i last_ascii = _mm_set1_epi32(0x7F);
    auto hits = [&](__m128i c) {
      __m128i hit = _mm_and_si128(_mm_cmpgt_epi32(c, before_run), _mm_cmplt_epi32(c, after_run));
      for (size_t m = 0; m < M; ++m) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(c, members[m]));
      return hit;
    };
    uint64_t out = 0;
    beyond = 0;
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      __m128i c[4], hit[4], past[4];
      for (int q = 0; q < 4; ++q) {
        c[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 4 * q));
        hit[q] = hits(c[q]);
        // A value past 2^31 compares below ASCII here; it is no member either way.
        past[q] = _mm_cmpgt_epi32(c[q], last_ascii);
      }
      const __m128i hit8 = _mm_packs_epi16(_mm_packs_epi32(hit[0], hit[1]), _mm_packs_epi32(hit[2], hit[3]));
      const __m128i past8 = _mm_packs_epi16(_mm_packs_epi32(past[0], past[1]), _mm_packs_epi32(past[2], past[3]));
      out |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit8))) << k;
      beyond |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(past8))) << k;
    }
    for (; k + 4 <= n; k += 4) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      out |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(hits(c)))) << k;
      beyond |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c, last_ascii)))) << k;
    }
    return marks_from(p, k, n, out, beyond);
  }
#endif

 private:
  uint64_t mask_[2] = {0, 0};
  char32_t run_from_, run_to_;
  std::array<char32_t, 8> members_{};
  size_t size_ = 0;
};

}  // namespace

std::vector<size_t> line_starts(std::u32string_view text, std::u32string_view after) {
  if (const auto* places = places_covering(text)) {
    std::u32string stops = U"\n\v\f\r\u0085\u2028\u2029";
    stops += after;
    std::vector<size_t> out{0};
    if (places->find(text, stops, 1, out)) return out;
  }
  AsciiSet stops({}, U'\n', U'\r');  // \n \v \f \r
  bool after_beyond_ascii = false;
  for (char32_t a : after) {
    stops.add(a);
    after_beyond_ascii = after_beyond_ascii || a >= 0x80;
  }
  // A block of 64 characters is marked in one word, then its bits are read
  // one by one; a character past ASCII is asked alone.
  std::vector<size_t> out{0};
  for (size_t base = 0; base < text.size(); base += 64) {
    const size_t n = std::min<size_t>(64, text.size() - base);
    uint64_t beyond;
    uint64_t marks = stops.marks(text.data() + base, n, beyond);
    for (; beyond; beyond &= beyond - 1) {
      const int k = std::countr_zero(beyond);
      const char32_t c = text[base + k];
      if (line_break(c) || (after_beyond_ascii && one_of(c, after))) marks |= 1ull << k;
    }
    for (; marks; marks &= marks - 1) out.push_back(base + static_cast<size_t>(std::countr_zero(marks)) + 1);
  }
  return out;
}

std::vector<size_t> char_places(std::u32string_view text, std::u32string_view chars) {
  if (const auto* places = places_covering(text)) {
    std::vector<size_t> out;
    if (places->find(text, chars, 0, out)) return out;
  }
  const AsciiSet ascii(chars);
  const bool beyond_ascii = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x80; });
  std::vector<size_t> out;
  for (size_t base = 0; base < text.size(); base += 64) {
    const size_t n = std::min<size_t>(64, text.size() - base);
    uint64_t beyond;
    uint64_t marks = ascii.marks(text.data() + base, n, beyond);
    for (; beyond_ascii && beyond; beyond &= beyond - 1) {
      const int k = std::countr_zero(beyond);
      if (one_of(text[base + k], chars)) marks |= 1ull << k;
    }
    for (; marks; marks &= marks - 1) out.push_back(base + static_cast<size_t>(std::countr_zero(marks)));
  }
  return out;
}

bool pattern_space_from_ogham(char32_t c) {
  return c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::vector<size_t> space_places(std::u32string_view text) {
  if (const auto* places = places_covering(text)) {
    static const std::u32string spaces = [] {
      std::u32string all;
      for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (pattern_space(c)) all += c;
      return all;
    }();
    std::vector<size_t> out;
    if (places->find(text, spaces, 0, out)) return out;
  }
  const AsciiSet blanks(U" ", U'\t', U'\r');  // the blank, and \t \n \v \f \r
  std::vector<size_t> out;
  for (size_t base = 0; base < text.size(); base += 64) {
    const size_t n = std::min<size_t>(64, text.size() - base);
    uint64_t beyond;
    uint64_t marks = blanks.marks(text.data() + base, n, beyond);
    for (; beyond; beyond &= beyond - 1) {
      const int k = std::countr_zero(beyond);
      if (pattern_space_beyond_ascii(text[base + k])) marks |= 1ull << k;
    }
    for (; marks; marks &= marks - 1) out.push_back(base + static_cast<size_t>(std::countr_zero(marks)));
  }
  return out;
}

std::vector<std::vector<size_t>> needle_places(std::u32string_view text, const std::vector<std::u32string>& needles) {
  std::u32string firsts;
  for (const std::u32string& n : needles)
    if (!n.empty() && firsts.find(n[0]) == std::u32string::npos) firsts += n[0];
  const std::vector<size_t> starts = char_places(text, firsts);
  std::vector<std::vector<size_t>> out(needles.size());
  for (size_t k = 0; k < needles.size(); ++k) {
    const std::u32string_view n = needles[k];
    if (n.empty()) {
      for (size_t p = 0; p <= text.size(); ++p) out[k].push_back(p);
      continue;
    }
    for (size_t p : starts)
      if (text[p] == n[0] && text.substr(p, n.size()) == n) out[k].push_back(p);
  }
  return out;
}

namespace {

// At most this many opening letters make it worth narrowing the places to
// them first; with more, most letters of a text open some prefix.
constexpr size_t FEW_FIRST_CLASSES = 10;

// The letter class of `c` as a caseless pattern compares it with a lower-case
// ASCII letter: 0 to 25 for the letters, 26 for any other character.
struct LetterClasses {
  uint8_t ascii[0x80];
  constexpr LetterClasses() : ascii() {
    for (uint32_t c = 0; c < 0x80; ++c)
      ascii[c] = c >= U'a' && c <= U'z' ? c - U'a' : c >= U'A' && c <= U'Z' ? c - U'A' : 26;
  }
};
constexpr LetterClasses LETTER_CLASSES;

uint32_t letter_class(char32_t c) {
  if (c < 0x80) return LETTER_CLASSES.ascii[c];
  return c == U'\u017F' ? U's' - U'a' : c == U'\u212A' ? U'k' - U'a' : 26;
}

// The letter classes of p[0, n) into out[0, n).
void letter_classes(const char32_t* p, size_t n, uint8_t* out) {
  size_t k = 0;
#if defined(__SSE2__)
  // Sixteen characters a step: bit 5 set maps the capitals onto the small
  // letters and nothing else onto them; the long s and the Kelvin sign are
  // the only characters past ASCII a caseless pattern takes for one of them.
  const __m128i before_a = _mm_set1_epi32(U'a' - 1), after_z = _mm_set1_epi32(U'z' + 1);
  const __m128i to_small = _mm_set1_epi32(0x20), a = _mm_set1_epi32(U'a'), other = _mm_set1_epi32(26);
  const __m128i long_s = _mm_set1_epi32(0x17F), kelvin = _mm_set1_epi32(0x212A);
  const __m128i s_class = _mm_set1_epi32(U's' - U'a'), k_class = _mm_set1_epi32(U'k' - U'a');
  auto classes = [&](const char32_t* q) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i small = _mm_or_si128(c, to_small);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi32(small, before_a), _mm_cmplt_epi32(small, after_z));
    const __m128i is_s = _mm_cmpeq_epi32(c, long_s), is_k = _mm_cmpeq_epi32(c, kelvin);
    const __m128i none = _mm_andnot_si128(_mm_or_si128(letter, _mm_or_si128(is_s, is_k)), other);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(letter, _mm_sub_epi32(small, a)), none),
                        _mm_or_si128(_mm_and_si128(is_s, s_class), _mm_and_si128(is_k, k_class)));
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i low = _mm_packs_epi32(classes(p + k), classes(p + k + 4));
    const __m128i high = _mm_packs_epi32(classes(p + k + 8), classes(p + k + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(low, high));
  }
#endif
  for (; k < n; ++k) out[k] = static_cast<uint8_t>(letter_class(p[k]));
}

}  // namespace

CaselessPrefixes::CaselessPrefixes(std::vector<std::u32string> prefixes) : prefixes_(std::move(prefixes)) {
  std::erase_if(prefixes_, [](const std::u32string& p) { return p.empty() || p[0] < U'a' || p[0] > U'z'; });
  std::sort(prefixes_.begin(), prefixes_.end());
  size_t i = 0;
  for (int k = 0; k < 26; ++k) {
    from_[k] = static_cast<uint16_t>(i);
    for (; i < prefixes_.size() && prefixes_[i][0] == U'a' + k; ++i) {
      const std::u32string& p = prefixes_[i];
      table_exact_ = table_exact_ && p.size() <= 3 &&
                     std::all_of(p.begin(), p.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; });
      const uint32_t j = p.size() > 1 && p[1] >= U'a' && p[1] <= U'z' ? p[1] - U'a' : 27;
      const uint32_t l = j < 27 && p.size() > 2 && p[2] >= U'a' && p[2] <= U'z' ? p[2] - U'a' : 27;
      for (uint32_t jj = 0; jj < 27; ++jj)
        if (j == 27 || jj == j) openings_[k * 27 + jj] |= l == 27 ? (1u << 27) - 1 : 1u << l;
    }
  }
  from_[26] = static_cast<uint16_t>(i);
  for (int k = 0; k < 26; ++k)
    if (from_[k] != from_[k + 1]) first_classes_.push_back(static_cast<uint8_t>(k));
}

std::vector<size_t> CaselessPrefixes::places(std::u32string_view text, std::u32string_view after) const {
  // The classes of the three characters from a place rarely open a prefix:
  // one table look-up says so, and only there is a prefix compared (not at
  // all where the table alone knows).
  std::vector<size_t> out;
  const size_t n = text.size();
  auto class_at = [&](size_t i) { return i < n ? letter_class(text[i]) : 26; };
  auto opens_at = [&](size_t i) {
    if (table_exact_) return true;
    const uint32_t first = letter_class(text[i]);
    for (size_t x = from_[first]; x < from_[first + 1]; ++x) {
      const std::u32string& p = prefixes_[x];
      if (i + p.size() > n) continue;
      size_t m = 1;
      while (m < p.size() && caseless_ascii(text[i + m]) == p[m]) ++m;
      if (m == p.size()) return true;
    }
    return false;
  };
  if (!after.empty()) {
    // Only the places right after one of `after`, which are few.
    const AsciiSet ascii(after);
    const bool beyond_ascii = std::any_of(after.begin(), after.end(), [](char32_t c) { return c >= 0x80; });
    for (size_t base = 0; base < n; base += 64) {
      uint64_t beyond;
      uint64_t marks = ascii.marks(text.data() + base, std::min<size_t>(64, n - base), beyond);
      for (; beyond_ascii && beyond; beyond &= beyond - 1) {
        const int k = std::countr_zero(beyond);
        if (one_of(text[base + k], after)) marks |= 1ull << k;
      }
      for (; marks; marks &= marks - 1) {
        const size_t i = base + static_cast<size_t>(std::countr_zero(marks)) + 1;
        if (i >= n || !(openings_[class_at(i) * 27 + class_at(i + 1)] >> class_at(i + 2) & 1)) continue;
        if (opens_at(i)) out.push_back(i);
      }
    }
    return out;
  }
  if (first_classes_.size() > FEW_FIRST_CLASSES) {
    // One table look-up a character, without a branch: a block of 64 places
    // is marked in one word whose bits are then read one by one.
    uint32_t k = class_at(0), j = class_at(1);
    for (size_t base = 0; base < n; base += 64) {
      const size_t end = std::min(n, base + 64);
      uint64_t marks = 0;
      for (size_t i = base; i < end; ++i) {
        const uint32_t l = class_at(i + 2);
        marks |= static_cast<uint64_t>(openings_[k * 27 + j] >> l & 1) << (i - base);
        k = j;
        j = l;
      }
      for (; marks; marks &= marks - 1) {
        const size_t i = base + static_cast<size_t>(std::countr_zero(marks));
        if (opens_at(i)) out.push_back(i);
      }
    }
    return out;
  }
  // The prefixes open with a few letters only: every character's class is
  // found first, sixteen a step, and the places of a block narrowed to those
  // letters before the table is asked. Two places past the end hold no letter.
  thread_local std::vector<uint8_t> classes;
  classes.resize(n + 2);
  letter_classes(text.data(), n, classes.data());
  classes[n] = classes[n + 1] = 26;
  const uint8_t* c = classes.data();
  std::array<uint8_t, FEW_FIRST_CLASSES> firsts{};
  std::copy(first_classes_.begin(), first_classes_.end(), firsts.begin());
  for (size_t base = 0; base < n; base += 64) {
    const size_t end = std::min(n, base + 64);
    uint64_t maybe = 0;
    size_t i = base;
#if defined(__SSE2__)
    std::array<__m128i, FEW_FIRST_CLASSES> wanted;
    for (size_t f = 0; f < first_classes_.size(); ++f) wanted[f] = _mm_set1_epi8(static_cast<char>(firsts[f]));
    for (; i + 16 <= end; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      __m128i hit = _mm_setzero_si128();
      for (size_t f = 0; f < first_classes_.size(); ++f) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, wanted[f]));
      maybe |= static_cast<uint64_t>(_mm_movemask_epi8(hit)) << (i - base);
    }
#endif
    for (; i < end; ++i)
      for (size_t f = 0; f < first_classes_.size(); ++f) maybe |= static_cast<uint64_t>(c[i] == firsts[f]) << (i - base);
    uint64_t marks = 0;
    for (; maybe; maybe &= maybe - 1) {
      const size_t at = base + static_cast<size_t>(std::countr_zero(maybe));
      marks |= static_cast<uint64_t>(openings_[c[at] * 27 + c[at + 1]] >> c[at + 2] & 1) << (at - base);
    }
    for (; marks; marks &= marks - 1) {
      const size_t at = base + static_cast<size_t>(std::countr_zero(marks));
      if (opens_at(at)) out.push_back(at);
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
