// Read-only views of a text that detection and the stand-in maker need: its
// composed (NFC) form, and its names with odd or repeated blanks shown as one
// blank. Each view maps every offset back to the text's own offsets, so
// replacements land on the original and a decomposed name gets a decomposed
// stand-in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"

namespace tw {

// True when `c` starts a new cluster (it is no combining mark and no
// conjoining Hangul vowel or trailing consonant).
bool cluster_break(char32_t c);
std::u32string nfd(std::u32string_view s);
bool is_nfc(std::u32string_view s);

struct NfcView {
  std::u32string orig;
  std::u32string text;
  std::vector<size_t> starts, ends;  // per character of `text`, its cluster in `orig`

  // None when the text is empty, all ASCII or already composed.
  static std::optional<NfcView> of(std::u32string_view text);
  std::pair<size_t, size_t> span(size_t start, size_t end) const;
  // The stand-in decomposed when the piece it replaces was not composed.
  std::u32string fit(std::u32string_view piece, std::u32string_view fake) const;
};

struct GapView {
  std::u32string orig;
  std::u32string text;
  std::vector<size_t> starts, ends;

  // None when no name gap followed by a capital needs closing.
  static std::optional<GapView> of(std::u32string_view text);
  std::pair<size_t, size_t> span(size_t start, size_t end) const;
};

// The stand-in with the piece's own separators put between its words.
std::u32string fit_gaps(std::u32string_view piece, std::u32string_view fake);

// `replace` called with the composed value; the result decomposed again when
// the value was not composed.
std::u32string nfc_replace(const std::function<std::u32string(std::u32string_view, std::string_view)>& replace,
                           std::u32string_view value, std::string_view etype);

}  // namespace tw
