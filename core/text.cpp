// Unicode helpers over ICU. Code points travel as char32_t; ICU's case and
// normalisation services want UTF-16, so the converters below sit between.
#include "core/text.h"
#include "core/text_lower.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace tw {
namespace {

icu::UnicodeString to_icu(std::u32string_view s) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                       static_cast<int32_t>(s.size()));
}

std::u32string from_icu(const icu::UnicodeString& u) {
  std::u32string out;
  out.reserve(u.length());
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    out += static_cast<char32_t>(c);
    i += U16_LENGTH(c);
  }
  return out;
}

const icu::Normalizer2& normalizer(bool compat_decompose) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = compat_decompose ? icu::Normalizer2::getNFKDInstance(err)
                                               : icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err) || !n) throw std::runtime_error("Unicode normaliser unavailable");
  return *n;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(std::u32string_view s) {
  // Sized first and written through a pointer: the stand-in maker encodes
  // hundreds of thousands of short names a run, and a byte-at-a-time append
  // cost more than the encoding.
  size_t size = 0;
  for (char32_t c : s) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 || c > 0x10FFFF ? 3 : 4;
  std::string out(size, '\0');
  char* p = out.data();
  for (char32_t c : s) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string to_utf8_strict(std::u32string_view s) {
  for (char32_t c : s)
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
      throw std::invalid_argument("text is not valid Unicode");
  return to_utf8(s);
}

std::u32string from_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { out += b; ++i; continue; }
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (b > 0xF4) len = 0;
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms and values past U+10FFFF are invalid; a surrogate written
    // in three bytes is kept, so text we wrote reads back the same.
    if (ok && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))) ok = false;
    if (!ok) { out += 0xFFFD; ++i; continue; }
    out += c;
    i += len;
  }
  return out;
}

namespace {

// Latin, Greek and Cyrillic letters (everything below U+0530) are most of
// the text past ASCII that detection reads, and it asks their classes and
// case mappings word by word. Their answers are taken from ICU once, into
// tables, so that a Cyrillic word costs no ICU call and no UTF-16 round trip.
constexpr char32_t TABLE_END = 0x0530;
// A mapping ICU must make itself: it is not one character, or it depends on
// the characters around it.
constexpr char32_t ASK_ICU = 0xFFFFFFFF;

enum : uint8_t { LETTER = 1, UPPER = 2, LOWER = 4, SPACE = 8, DECIMAL = 16 };

struct CharTables {
  std::array<uint8_t, TABLE_END> classes{};
  std::array<char32_t, TABLE_END> lower{}, upper{}, fold{};
};

// ICU's full mapping of `c` standing alone, when that is one character.
template <typename Map>
char32_t single_mapping(char32_t c, Map map) {
  const UChar32 u = static_cast<UChar32>(c);
  icu::UnicodeString s = icu::UnicodeString::fromUTF32(&u, 1);
  map(s);
  if (s.countChar32() != 1) return ASK_ICU;
  return static_cast<char32_t>(s.char32At(0));
}

CharTables build_char_tables() {
  CharTables t;
  for (char32_t c = 0; c < TABLE_END; ++c) {
    const UChar32 u = static_cast<UChar32>(c);
    t.classes[c] = static_cast<uint8_t>((u_isalpha(u) ? LETTER : 0) |
                                        (u_hasBinaryProperty(u, UCHAR_UPPERCASE) ? UPPER : 0) |
                                        (u_hasBinaryProperty(u, UCHAR_LOWERCASE) ? LOWER : 0) |
                                        (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE) ? SPACE : 0) |
                                        (u_charType(u) == U_DECIMAL_DIGIT_NUMBER ? DECIMAL : 0));
    // Greek capital sigma lowers by what follows it (final or not): the
    // Greek block is left to ICU, which sees the whole word.
    if (c >= 0x0370 && c < 0x0400) {
      t.lower[c] = t.upper[c] = t.fold[c] = ASK_ICU;
      continue;
    }
    t.lower[c] = single_mapping(c, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
    t.upper[c] = single_mapping(c, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
    t.fold[c] = single_mapping(c, [](icu::UnicodeString& s) { s.foldCase(U_FOLD_CASE_DEFAULT); });
  }
  return t;
}

// Small enough to be inlined where it is asked: the tables are built on first use.
inline const CharTables& char_tables() {
  static const CharTables tables = build_char_tables();
  return tables;
}

bool has_class(char32_t c, uint8_t cls) { return (char_tables().classes[c] & cls) != 0; }

}  // namespace

// Character classes past ASCII (the header answers ASCII itself).
bool is_letter_past_ascii(char32_t c) {
  return c < TABLE_END ? has_class(c, LETTER) : u_isalpha(static_cast<UChar32>(c));
}
bool is_upper_past_ascii(char32_t c) {
  return c < TABLE_END ? has_class(c, UPPER) : u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_lower_past_ascii(char32_t c) {
  return c < TABLE_END ? has_class(c, LOWER) : u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool is_decimal_past_ascii(char32_t c) {
  return c < TABLE_END ? has_class(c, DECIMAL) : u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}
bool is_digit_past_ascii(char32_t c) {
  int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}
bool is_numeric_past_ascii(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_space_past_ascii(char32_t c) {
  return c < TABLE_END ? has_class(c, SPACE) : u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_word_char_past_ascii(char32_t c) { return is_letter_past_ascii(c) || is_numeric_past_ascii(c); }
int combining_class(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }

namespace {
// A word whose every character has a one-character mapping in `table` maps
// character by character, as ICU would map it whole; any other word is left
// to ICU.
bool table_map(std::u32string_view s, const std::array<char32_t, TABLE_END>& table, char32_t* out) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= TABLE_END || table[c] == ASK_ICU) return false;
    out[i] = table[c];
  }
  return true;
}
bool table_map(std::u32string_view s, const std::array<char32_t, TABLE_END>& table, std::u32string& out) {
  out.resize(s.size());
  return table_map(s, table, out.data());
}
}  // namespace

bool lower_into(std::u32string_view s, char32_t* out) { return table_map(s, char_tables().lower, out); }

std::u32string to_upper(std::u32string_view s) {
  std::u32string fast;
  if (table_map(s, char_tables().upper, fast)) return fast;
  icu::UnicodeString u = to_icu(s);
  u.toUpper(icu::Locale::getRoot());
  return from_icu(u);
}

std::u32string to_lower(std::u32string_view s) {
  std::u32string fast;
  if (table_map(s, char_tables().lower, fast)) return fast;
  icu::UnicodeString u = to_icu(s);
  u.toLower(icu::Locale::getRoot());
  return from_icu(u);
}
std::u32string casefold(std::u32string_view s) {
  // Names and keys are mostly ASCII, whose folding lowers A-Z alone: copied
  // and lowered in place, they need no table.
  if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; })) {
    std::u32string out(s);
    for (char32_t& c : out)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return out;
  }
  std::u32string fast;
  if (table_map(s, char_tables().fold, fast)) return fast;
  icu::UnicodeString u = to_icu(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return from_icu(u);
}
std::string upper_utf8(std::string_view s) { return to_utf8(to_upper(from_utf8(s))); }

std::u32string nfkd(std::u32string_view s) {
  bool ascii = true;
  for (char32_t c : s) ascii = ascii && c < 0x80;
  if (ascii) return std::u32string(s);  // ASCII is its own decomposition
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer(true).normalize(to_icu(s), err);
  if (U_FAILURE(err)) throw std::runtime_error("normalisation failed");
  return from_icu(out);
}
std::u32string nfc(std::u32string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer(false).normalize(to_icu(s), err);
  if (U_FAILURE(err)) throw std::runtime_error("normalisation failed");
  return from_icu(out);
}

std::u32string_view trim(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool is_blank(std::u32string_view s) { return trim(s).empty(); }

std::u32string collapse_spaces(std::u32string_view s) {
  std::u32string out;
  bool gap = false;
  for (char32_t c : trim(s)) {
    if (is_space(c)) { gap = true; continue; }
    if (gap) out += U' ';
    gap = false;
    out += c;
  }
  return out;
}

namespace {
char32_t plain_space(char32_t c) {
  return (c == 0xA0) | (c == 0x2007) | (c == 0x2009) | (c == 0x202F) ? U' ' : c;
}
}  // namespace

std::u32string with_plain_spaces(std::u32string_view s) {
  std::u32string out(s);
  char32_t* p = out.data();
  // Whole blocks of eight without a branch, so that the compiler can do
  // several characters at a time (detection calls this on every chunk), then
  // the rest.
  const size_t whole = out.size() & ~size_t{7};
  for (size_t i = 0; i < whole; ++i) p[i] = plain_space(p[i]);
  for (size_t i = whole; i < out.size(); ++i) p[i] = plain_space(p[i]);
  return out;
}

std::u32string ascii32(std::string_view s) { return std::u32string(s.begin(), s.end()); }

std::vector<std::u32string_view> blank_words(std::u32string_view s) {
  std::vector<std::u32string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t a = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > a) out.push_back(s.substr(a, i - a));
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace tw
