// Transfer encodings of mail bodies and header words.
#include "formats/text/mail_transfer.h"

#include <array>

#include "formats/text/decoding.h"

namespace tw {
namespace {

// Converts between raw bytes and the text-safe forms of mail: base64, quoted-printable with its Q
// variant, and percent-encoding. The two base64 readers differ in how they prepare their input,
// one dropping foreign characters and the other refusing them, and then share one bit-accumulating
// core. The readers of hex escapes take a negative hex_value as "no digit", and the writers index
// HEX with the upper and lower four bits of a byte. No state is kept between calls.
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char HEX[] = "0123456789ABCDEF";

// Gives -1 outside the alphabet, "=" included. Both readers use this as their filter; b64_core
// does not test for it and relies on input that has passed one of them.
int b64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes alphabet characters only (no padding); a remainder of one
// character is dropped.
std::string b64_core(std::string_view clean) {
  std::string out;
  out.reserve(clean.size() / 4 * 3 + 3);
  unsigned acc = 0;
  int bits = 0;
  // Two characters carry 12 bits (one byte) and three carry 18 (two bytes), but a single one
  // carries 6 and cannot fill a byte. Five characters are therefore read as four.
  size_t usable = clean.size() % 4 == 1 ? clean.size() - 1 : clean.size();
  for (size_t i = 0; i < usable; ++i) {
    // The accumulator is not cleared: old bits move up and the mask below picks out one byte. For
    // "TQ" the values 19 and 16 give 1232 in 12 bits; shifted right by 4 that is 77, "M", and the
    // 4 bits left over are discarded.
    acc = (acc << 6) | static_cast<unsigned>(b64_value(static_cast<unsigned char>(clean[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::string base64_decode_lenient(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (b64_value(static_cast<unsigned char>(c)) >= 0) clean.push_back(c);
  return b64_core(clean);
}

std::optional<std::string> base64_decode_word(std::string_view text) {
  // Any number of trailing "=" is accepted, so "TQ", "TQ=" and "TQ==" all give "M". Text of
  // nothing but "=" gives an empty string, not none.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  std::string_view body = text.substr(0, end);
  for (char c : body)
    if (b64_value(static_cast<unsigned char>(c)) < 0) return std::nullopt;
  if (body.size() % 4 == 1) return std::nullopt;
  return b64_core(body);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as a sum because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {B64[(v >> 18) & 63], B64[(v >> 12) & 63], B64[(v >> 6) & 63], B64[v & 63]};
  }
  // One byte left gives two characters and "==", so "M" becomes "TQ=="; two bytes give three
  // characters and "=". With nothing left over, neither branch runs.
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {B64[(v >> 18) & 63], B64[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {B64[(v >> 18) & 63], B64[(v >> 12) & 63], B64[(v >> 6) & 63], '='};
  }
  return out;
}

std::string qp_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    // A soft line break: "=", optional blanks, a line end.
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && (text[j] == '\n' || text[j] == '\r')) {
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      // i is left on the last character of the break, and the loop's own ++i steps past it. CR LF
      // counts as one line end.
      i = j;
      continue;
    }
    if (j == text.size() && j > i + 1) {  // "=" and trailing blanks at the very end
      i = j - 1;
      continue;
    }
    // "=3D" gives 3 * 16 + 13 = 61, the "=" itself. If either digit fails, only the "=" is copied
    // and the next characters take their normal turn, so "=ZZ" stays as it is.
    if (i + 2 < text.size() && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
      continue;
    }
    if (i + 1 == text.size()) continue;  // a lone "=" at the end is a soft break
    out.push_back(c);
  }
  return out;
}

std::string qp_encode(std::string_view bytes, std::string_view eol) {
  std::string out;
  std::string line;
  auto flush_soft = [&] {
    out += line;
    out += '=';
    out += eol;
    line.clear();
  };
  auto put = [&](std::string_view piece) {
    // The limit of 75 leaves room for the "=" of a soft break, which makes 76. A piece is moved
    // whole, so an escape is never split between two lines.
    if (line.size() + piece.size() > 75) flush_soft();
    line += piece;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // A CR without LF is no line end here; it falls through to the escape and becomes "=0D".
    bool at_eol = c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
    if (at_eol) {
      // A blank before a hard line end would be lost in transport.
      if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        char last = line.back();
        line.pop_back();
        std::string esc = {'=', HEX[static_cast<unsigned char>(last) >> 4], HEX[static_cast<unsigned char>(last) & 15]};
        // Going through put matters: a full line of 75 loses its blank and has 74, and three more
        // would be 77, so the escape starts a new line.
        put(esc);
      }
      out += line;
      out += eol;
      line.clear();
      if (c == '\r') ++i;
      continue;
    }
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
      put(std::string(1, static_cast<char>(c)));
    } else {
      std::string esc = {'=', HEX[c >> 4], HEX[c & 15]};
      put(esc);
    }
  }
  if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    char last = line.back();
    line.pop_back();
    std::string esc = {'=', HEX[static_cast<unsigned char>(last) >> 4], HEX[static_cast<unsigned char>(last) & 15]};
    put(esc);
  }
  out += line;
  return out;
}

std::optional<std::string> q_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=') {
      // A cut-off escape refuses the whole word, whereas qp_decode would copy the "=" and go on.
      if (i + 2 >= text.size()) return std::nullopt;
      int h = hex_value(static_cast<unsigned char>(text[i + 1]));
      int l = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (h < 0 || l < 0) return std::nullopt;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string q_encode(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    // "_" and "=" are not in this set, so they are written as "=5F" and "=3D"; left plain,
    // q_decode would read them as a blank and as the start of an escape.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
                 c == '+' || c == '-' || c == '/';
    if (plain)
      out.push_back(ch);
    else if (c == ' ')
      out.push_back('_');
    else
      out += {'=', HEX[c >> 4], HEX[c & 15]};
  }
  return out;
}

std::string pct_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so the "%" of "100%" is kept. A "+" is not turned into
    // a blank.
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex_value(static_cast<unsigned char>(text[i + 1]));
      int l = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string pct_encode(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                 c == '-' || c == '~';
    if (plain)
      out.push_back(ch);
    else
      out += {'%', HEX[c >> 4], HEX[c & 15]};
  }
  return out;
}

}  // namespace tw
