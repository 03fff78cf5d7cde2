// Strict code-page codecs by canonical name: the one place that talks to the
// converter library. Decoding fails on a byte the page does not define and
// encoding fails on a character the page cannot hold; nothing is ever replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The canonical name of a codec label the library knows under its own names
// and aliases ("windows-1252" -> "cp1252", "latin1" -> "iso8859-1"), or none.
// No charset alias table of our own is applied here.
std::optional<std::string> known_codec(std::string_view label);

// Whole-text strict decoding and encoding in a codec given by canonical name
// (or any label known_codec resolves). None when the bytes or the text do not
// fit, or when the codec is unknown.
std::optional<std::u32string> decode_codec(std::string_view raw, std::string_view codec);
std::optional<std::string> encode_codec(std::u32string_view text, std::string_view codec);

// True when one character encodes in the codec.
// The bytes of every character first..last in a codec, empty where one does
// not fit; for building per-character tables once.
std::vector<std::string> encode_each(std::string_view codec, char32_t first, char32_t last);
bool fits_codec(char32_t c, std::string_view codec);

// Strict UTF-8 as the Unicode standard defines well-formed UTF-8 (no
// surrogates, no overlong forms, nothing above U+10FFFF).
std::optional<std::u32string> decode_utf8_strict(std::string_view raw);
bool valid_utf8(std::string_view raw);

}  // namespace tw
