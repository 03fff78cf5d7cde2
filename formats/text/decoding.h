// Lossless reading and writing of text bytes. A reading is accepted only when
// its text encodes back to exactly the same bytes; bytes that fit no reading
// stay in the text as marker characters (U+F700 plus the byte, so U+F780 to
// U+F7FF) and are written back as themselves. `Enc` records how the bytes
// were read so that the redacted text is written back the same way.
// It also holds the small character helpers the text formats share: plain
// folds, ASCII tests and hexadecimal digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/contract/file_stats.h"
#include "formats/text/value.h"

namespace tw {

struct Enc {
  std::string codec;               // canonical codec name, or a guessed page's name
  std::string bom;                 // the byte-order mark before the text
  std::optional<std::string> alt;  // runner-up page of a close call or a doubted label
  bool marks = false;              // stray bytes are held as marker characters
  std::string tail;                // bytes of a cut-off last character, kept outside the text
  std::string stray = "cp1252";    // page in which stray bytes are shown to detection
  bool operator==(const Enc&) const = default;
};

inline constexpr char32_t MARKER_BASE = 0xF700;
inline bool is_marker(char32_t c) { return c >= 0xF780 && c <= 0xF7FF; }

// Never fails; encode_strict of the unchanged text gives `raw` back exactly.
// `hint` is a declared charset label; `sniff_markup` also looks for a charset
// declared inside the bytes (XML declaration, HTML meta).
std::pair<std::u32string, Enc> decode_bytes(std::string_view raw, std::optional<std::string_view> hint = std::nullopt,
                                            bool sniff_markup = false);

// A short labelled fragment (a mail header's encoded word or parameter). Never
// fails and never yields U+FFFD.
struct CharsetReading {
  std::u32string text;
  std::optional<std::string> codec;  // the codec that read it under its own label
  bool guessed = false;
};
CharsetReading charset_decode(std::string_view data, std::string_view label);

// None when a character does not fit the codec.
std::optional<std::string> encode_strict(std::u32string_view text, const Enc& enc);
// Never fails: misfits become decimal character references when `markup`,
// else their plain-Latin fold or "?".
std::string encode_text(std::u32string_view text, const Enc& enc, bool markup = false);

// Plain-Latin fold: ø → o, ß → ss, ..., then compatibility decomposition with
// the combining marks dropped. Scripts without a Latin form pass unchanged.
std::u32string fold_ascii(std::u32string_view s);

// The text as bytes, every character outside ASCII as '?'.
std::string narrow(std::u32string_view s);
// ASCII letters and digits only, whatever other scripts call a letter or digit.
bool ascii_letter(char32_t c);
bool ascii_digit(char32_t c);
// True when every character of the text is ASCII.
bool is_ascii(std::u32string_view s);
// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int hex_value(char32_t c);
// The German transliteration of a name (ä as ae, ö as oe, ü as ue, ß as ss;
// capital pairs as AE, OE, UE, SS when `caps`, else Ae, Oe, Ue, ss), then the
// plain-Latin fold of what is left.
std::u32string fold_german(std::u32string_view s, bool caps = false);

size_t stray_count(std::u32string_view text);

// Per-call settings, visible to everything one call does on its own thread and
// restored when the guard ends (also by an exception).
const std::string& tw_stray_codec();
bool tw_ascii_html();
class StrayCodecScope {
 public:
  explicit StrayCodecScope(std::string page);
  ~StrayCodecScope();
  StrayCodecScope(const StrayCodecScope&) = delete;
  StrayCodecScope& operator=(const StrayCodecScope&) = delete;

 private:
  std::string previous_;
};
class AsciiHtmlScope {
 public:
  explicit AsciiHtmlScope(bool on);
  ~AsciiHtmlScope();
  AsciiHtmlScope(const AsciiHtmlScope&) = delete;
  AsciiHtmlScope& operator=(const AsciiHtmlScope&) = delete;

 private:
  bool previous_;
};

namespace detail {

// Canonical codec of a charset label after the alias table, or none for a
// label that names no charset or no codec the library knows.
std::optional<std::string> _codec_ok(std::string_view label);
// UTF-8 with a few stray bytes or a cut-off end, or none.
std::optional<std::pair<std::u32string, Enc>> _mostly_utf8(std::string_view raw);
// The single-byte page in which a marked text's stray bytes read best.
std::string _stray_codec(std::u32string_view text);
// The cut-off and stray-byte notes; nothing without stats. `strays` is the
// count of stray-byte markers in the text (_stray_count).
void _note_stray(size_t strays, const Enc& enc, FileStats* stats);
size_t _stray_count(std::u32string_view text, const Enc& enc);
// Field rewrites before detection: stray-byte atoms, then letters glued to digits.
void _stray_atoms(Field& field, FileStats* stats);
void _unglue_digits(Field& field);
// The Enc to write an HTML page with: "ascii" for a pure-ASCII page without a
// declared charset, else `enc`.
Enc _ascii_markup(std::string_view raw, const Enc& enc, std::string_view ext, bool declared = false);
std::u32string _css_ascii(std::u32string_view s);
std::u32string _js_ascii(std::u32string_view s);
// The charset declared by markup bytes (XML declaration first, then meta).
std::optional<std::string> _declared_charset(std::string_view raw);

}  // namespace detail
}  // namespace tw
