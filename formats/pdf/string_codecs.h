// PDF strings as bytes of a content stream (literal "(...)" and hex "<...>"
// forms) and script streams as text: reading them into text and writing new
// text back in a form every reader takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::pdf {

// One past the end of the string that starts at `i` ("(" or "<"), or none
// when the data ends first.
std::optional<size_t> pdf_string_end(std::string_view data, size_t i);
// The text of a whole string token: escapes and hex digits read, then the
// bytes read as UTF-16BE after FE FF, UTF-8 after EF BB BF, else Latin-1.
std::optional<std::u32string> decode_pdf_string(std::string_view token);
// A text as an upper-case hex string of FE FF and its UTF-16BE bytes.
std::string encode_pdf_string(std::u32string_view text);

// A script or rich-text stream's text and how it was stored.
struct StreamText {
  enum class Encoding { utf16be, utf8, latin1 };
  std::u32string text;
  Encoding encoding = Encoding::latin1;
};
StreamText decode_stream_text(std::string_view bytes);
// The text stored as it was read; a Latin-1 text that gained a character
// outside Latin-1 becomes FE FF and UTF-16BE.
std::string encode_stream_text(std::u32string_view text, StreamText::Encoding encoding);

}  // namespace tw::pdf
