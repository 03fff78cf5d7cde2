// Unicode text helpers shared by every subsystem. Inside the program text is a
// std::u32string of code points, so every offset counts code points; UTF-8 is
// used only at the edges (files, JSON, the command line).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw {

// UTF-8 <-> code points. Encoding writes a lone surrogate as its three-byte
// form rather than refusing it (decoded text can hold one). Decoding turns
// every invalid byte into U+FFFD.
std::string to_utf8(std::u32string_view s);
std::u32string from_utf8(std::string_view s);
// One code point appended in UTF-8 (a lone surrogate in its three-byte form).
void append_utf8(std::string& out, char32_t c);
// Strict encoding: throws std::invalid_argument on a lone surrogate or a value
// above U+10FFFF.
std::string to_utf8_strict(std::u32string_view s);

// Character classes. ASCII (most of the text detection reads) is answered
// inline, with the same answers as ICU; everything else asks ICU.
bool is_letter_past_ascii(char32_t c);
bool is_upper_past_ascii(char32_t c);
bool is_lower_past_ascii(char32_t c);
bool is_decimal_past_ascii(char32_t c);
bool is_digit_past_ascii(char32_t c);
bool is_numeric_past_ascii(char32_t c);
bool is_space_past_ascii(char32_t c);
bool is_word_char_past_ascii(char32_t c);
// general category L*
inline bool is_letter(char32_t c) {
  return c < 0x80 ? (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') : is_letter_past_ascii(c);
}
// Unicode Uppercase property
inline bool is_upper(char32_t c) { return c < 0x80 ? c >= U'A' && c <= U'Z' : is_upper_past_ascii(c); }
// Unicode Lowercase property
inline bool is_lower(char32_t c) { return c < 0x80 ? c >= U'a' && c <= U'z' : is_lower_past_ascii(c); }
// general category Nd
inline bool is_decimal(char32_t c) { return c < 0x80 ? c >= U'0' && c <= U'9' : is_decimal_past_ascii(c); }
// numeric type decimal or digit (includes ², ①)
inline bool is_digit(char32_t c) { return c < 0x80 ? c >= U'0' && c <= U'9' : is_digit_past_ascii(c); }
// any numeric value (includes ½, Ⅻ)
inline bool is_numeric(char32_t c) { return c < 0x80 ? c >= U'0' && c <= U'9' : is_numeric_past_ascii(c); }
// letter, numeric or underscore
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return c == U'_' || is_letter(c) || is_decimal(c);
  return is_word_char_past_ascii(c);
}
// White_Space plus U+001C..U+001F
inline bool is_space(char32_t c) {
  return c < 0x80 ? c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) : is_space_past_ascii(c);
}
int combining_class(char32_t c);

// Full Unicode case mappings (lengths may change: ß -> SS) and full case folding.
std::u32string to_upper(std::u32string_view s);
std::u32string to_lower(std::u32string_view s);
std::u32string casefold(std::u32string_view s);
std::string upper_utf8(std::string_view s);
// Compatibility decomposition (NFKD) and canonical composition (NFC).
std::u32string nfkd(std::u32string_view s);
std::u32string nfc(std::u32string_view s);

// White space trimmed from both ends (is_space).
std::u32string_view trim(std::u32string_view s);
bool is_blank(std::u32string_view s);
// Runs of white space reduced to one space, ends trimmed.
std::u32string collapse_spaces(std::u32string_view s);
// The spaces that word processors and web pages put inside numbers (no-break,
// figure, thin and narrow no-break) written as plain spaces; one character for
// one, so every offset still points at the same place in the original.
std::u32string with_plain_spaces(std::u32string_view s);
// The words of a text as separated by white space, in order.
std::vector<std::u32string_view> blank_words(std::u32string_view s);

// Bytes with A-Z made a-z; every other byte unchanged (names of file types,
// header fields, charset labels: never locale-dependent).
std::string lower_ascii(std::string_view s);

// ASCII text as code points (for literals built at run time).
std::u32string ascii32(std::string_view s);

// Hash for unordered containers keyed by code-point strings (with
// std::equal_to<>), so that they are searched with a view and a look-up
// builds no key. Deliberately not noexcept: the standard library then keeps
// each key's hash code beside it, so a look-up compares codes before
// strings and never hashes a stored key again while it walks a bucket.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u32string_view s) const { return std::hash<std::u32string_view>{}(s); }
};

// Sets and maps of code-point strings that are searched with a view: a word
// cut from a text is looked up without copying it into a key.
using TextSet = std::unordered_set<std::u32string, TextHash, std::equal_to<>>;
template <class V>
using TextMap = std::unordered_map<std::u32string, V, TextHash, std::equal_to<>>;

}  // namespace tw
