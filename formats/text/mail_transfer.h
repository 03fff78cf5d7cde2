// Transfer encodings of mail: base64, quoted-printable (whole bodies and the
// Q form of header words) and percent-encoding, lenient when reading and
// exact when writing, so that a body re-encoded keeps its line width and
// line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Base64 with every character outside the alphabet removed, one dangling last
// character dropped and the missing "=" added. Never fails.
std::string base64_decode_lenient(std::string_view text);
// Strict base64 of a header word (missing "=" added); none when a character
// lies outside the alphabet.
std::optional<std::string> base64_decode_word(std::string_view text);
// Base64 in one line.
std::string base64_encode(std::string_view bytes);

// Standard quoted-printable decoding: soft line breaks removed, "=" and two
// hex digits a byte, anything else as it stands.
std::string qp_decode(std::string_view text);
// Quoted-printable of bytes in lines of at most 76 characters joined by
// `eol`; a line end in the data is written as `eol`.
std::string qp_encode(std::string_view bytes, std::string_view eol);

// The Q text of a header word: "_" a blank, "=" and two hex digits a byte.
// None when an "=" is not followed by two hex digits.
std::optional<std::string> q_decode(std::string_view text);
// Q: letters, digits and ! * + - / as themselves, the blank as "_", every
// other byte as "=" and two upper-case hex digits.
std::string q_encode(std::string_view bytes);

// Percent-decoding (a "%" without two hex digits stays) and encoding of
// every byte but letters, digits, "_", ".", "-" and "~".
std::string pct_decode(std::string_view text);
std::string pct_encode(std::string_view bytes);

}  // namespace tw
