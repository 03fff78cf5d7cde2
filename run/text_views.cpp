// Composed-form and name-gap views with their offset maps.
#include "run/text_views.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace tw {
namespace {

// Builds altered copies of a text in which each character carries the start and end of the
// original stretch it came from, so a range found in the copy can be turned back into a range of
// the source. Both builders return nothing when the copy would equal the source, and both span
// methods go through one shared lookup. The remaining functions work the other way, giving a
// replacement the normal form or the separators of the text it will stand in. ICU does the
// normalizing, with strings converted to and from UTF-32 around each call.
icu::UnicodeString to_icu(std::u32string_view s) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()), static_cast<int32_t>(s.size()));
}

std::u32string from_icu(const icu::UnicodeString& u) {
  std::u32string out(static_cast<size_t>(u.countChar32()), U'\0');
  UErrorCode err = U_ZERO_ERROR;
  u.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), err);
  return out;
}

// The ordinary space is left out, so callers test for it separately; line breaks are left out too,
// so a gap never reaches across lines.
bool odd_blank(char32_t c) {
  return c == U'\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Ranges are half-open. A start past the last character maps to the end of the original, and an
// empty, reversed or overlong range collapses to an empty one at the mapped start.
std::pair<size_t, size_t> map_span(const std::vector<size_t>& starts, const std::vector<size_t>& ends, size_t orig_size,
                                   size_t start, size_t end) {
  size_t n = starts.size();
  size_t a = start < n ? starts[start] : orig_size;
  if (end <= start || end > n) return {a, a};
  return {a, ends[end - 1]};
}

}  // namespace

bool cluster_break(char32_t c) {
  // These Hangul vowels and trailing consonants have combining class 0, so the class test alone
  // would cut a syllable apart and its pieces could not compose.
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return false;
  return combining_class(c) == 0;
}

std::u32string nfd(std::u32string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(err);
  if (U_FAILURE(err)) return std::u32string(s);
  icu::UnicodeString out = n->normalize(to_icu(s), err);
  return U_FAILURE(err) ? std::u32string(s) : from_icu(out);
}

bool is_nfc(std::u32string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
  // On an ICU failure the text counts as composed, so no view is built and the original is used.
  if (U_FAILURE(err)) return true;
  bool yes = n->isNormalized(to_icu(s), err);
  return U_FAILURE(err) ? true : yes;
}

std::optional<NfcView> NfcView::of(std::u32string_view text) {
  if (text.empty()) return std::nullopt;
  bool ascii = true;
  for (char32_t c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii || is_nfc(text)) return std::nullopt;
  NfcView v;
  v.orig = text;
  size_t i = 0;
  while (i < text.size()) {
    // The first character is taken untested, so a text that opens with a combining mark still
    // advances.
    size_t j = i + 1;
    while (j < text.size() && !cluster_break(text[j])) ++j;
    std::u32string_view cluster = text.substr(i, j - i);
    std::u32string piece = (cluster.size() == 1 && cluster[0] < 0x80) ? std::u32string(cluster) : nfc(cluster);
    // Every character of a piece maps to its whole cluster: "e" plus U+0301 at offsets 2 and 3
    // becomes one character with start 2 and end 4.
    for (char32_t c : piece) {
      v.text.push_back(c);
      v.starts.push_back(i);
      v.ends.push_back(j);
    }
    i = j;
  }
  return v;
}

std::pair<size_t, size_t> NfcView::span(size_t start, size_t end) const {
  if (text.empty()) return {0, 0};
  return map_span(starts, ends, orig.size(), start, end);
}

std::u32string NfcView::fit(std::u32string_view piece, std::u32string_view fake) const {
  return is_nfc(piece) ? std::u32string(fake) : nfd(fake);
}

std::optional<GapView> GapView::of(std::u32string_view text) {
  GapView v;
  v.orig = text;
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i];
    if ((c == U' ' || odd_blank(c)) && i > 0 && is_letter(text[i - 1])) {
      size_t j = i;
      while (j < text.size() && (text[j] == U' ' || odd_blank(text[j]))) ++j;
      size_t run = j - i;
      // A single ordinary space needs no closing. In "Ada  Quill" the two blanks become one with
      // start 3 and end 5, so view range 4 to 9 maps to 5 to 10.
      bool gap = j < text.size() && is_letter(text[j]) && ((run >= 2 && run <= 32) || (run == 1 && odd_blank(c)));
      if (gap && is_upper(text[j])) {
        v.text.push_back(U' ');
        v.starts.push_back(i);
        v.ends.push_back(j);
        changed = true;
        i = j;
        continue;
      }
    }
    v.text.push_back(c);
    v.starts.push_back(i);
    v.ends.push_back(i + 1);
    ++i;
  }
  if (!changed) return std::nullopt;
  return v;
}

std::pair<size_t, size_t> GapView::span(size_t start, size_t end) const {
  return map_span(starts, ends, orig.size(), start, end);
}

// With piece "Ada", two tabs, "Quill" and fake "Mia Stone", the result is "Mia", two tabs,
// "Stone".
std::u32string fit_gaps(std::u32string_view piece, std::u32string_view fake) {
  if (!GapView::of(piece)) return std::u32string(fake);
  size_t a = 0, b = piece.size();
  auto edge = [](char32_t c) { return c == U' ' || c == U'_' || odd_blank(c) || is_space(c); };
  while (a < b && edge(piece[a])) ++a;
  while (b > a && edge(piece[b - 1])) --b;
  std::vector<std::u32string> seps;
  for (size_t i = a; i < b;) {
    if (piece[i] == U' ' || piece[i] == U'_' || odd_blank(piece[i])) {
      size_t j = i;
      while (j < b && (piece[j] == U' ' || piece[j] == U'_' || odd_blank(piece[j]))) ++j;
      seps.emplace_back(piece.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  std::vector<std::u32string> words;
  size_t s = 0;
  // Running one step past the last character closes the final word.
  for (size_t i = 0; i <= fake.size(); ++i)
    if (i == fake.size() || fake[i] == U' ') {
      words.emplace_back(fake.substr(s, i - s));
      s = i + 1;
    }
  // Separators can only be placed one between each pair of words, so a differing word count
  // returns the fake unchanged.
  if (words.size() != seps.size() + 1) return std::u32string(fake);
  for (const auto& w : words)
    if (w.empty()) return std::u32string(fake);
  std::u32string out = words[0];
  for (size_t i = 0; i < seps.size(); ++i) out += seps[i] + words[i + 1];
  return out;
}

std::u32string nfc_replace(const std::function<std::u32string(std::u32string_view, std::string_view)>& replace,
                           std::u32string_view value, std::string_view etype) {
  std::u32string composed = nfc(value);
  std::u32string out = replace(composed, etype);
  // One uncomposed character in the value is enough to have the entire result decomposed.
  return composed != value ? nfd(out) : out;
}

}  // namespace tw
