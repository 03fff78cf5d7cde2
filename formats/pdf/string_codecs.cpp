// Decoding and encoding of PDF string tokens and script stream texts.
#include "formats/pdf/string_codecs.h"

#include "core/text.h"

namespace tw::pdf {
namespace {

// Reads big-endian units without looking for a byte order mark; callers cut it off first.
// Malformed input never fails, it yields U+FFFD.
std::u32string utf16be(std::string_view b) {
  std::u32string out;
  size_t i = 0;
  while (i + 1 < b.size()) {
    char32_t u = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < b.size()) {
        char32_t lo = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
          out += 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
          continue;
        }
      }
      // Only the high unit has been consumed, so the unit after it is decoded again on its own and
      // no valid character is lost.
      out += 0xFFFD;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += 0xFFFD;
    } else {
      out += u;
    }
  }
  // An odd byte left at the end cannot form a unit.
  if (i < b.size()) out += 0xFFFD;
  return out;
}

// Writes no byte order mark; both encoders put FE FF in front themselves.
std::string to_utf16be(std::u32string_view text) {
  std::string out;
  auto unit = [&](char32_t u) {
    out += static_cast<char>((u >> 8) & 0xFF);
    out += static_cast<char>(u & 0xFF);
  };
  for (char32_t c : text) {
    if (c >= 0x10000) {
      char32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// UTF-8 with U+FFFD for every bad sequence.
std::u32string lenient_utf8(std::string_view b) {
  std::u32string out;
  size_t i = 0;
  while (i < b.size()) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    // The lead byte's top bits give the length; 0 marks a stray continuation byte or an impossible
    // lead.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > b.size()) {
      out += 0xFFFD;
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(b[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const char32_t min_of[] = {0, 0, 0x80, 0x800, 0x10000};
    // Besides bad continuation bytes, this refuses overlong forms, surrogates and values past
    // U+10FFFF. C0 80, for instance, decodes to 0, below the two-byte minimum of 0x80.
    if (!ok || cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += 0xFFFD;
      // Steps one byte, not n, so decoding resumes at the very next byte: E2 28 A1 becomes U+FFFD,
      // "(", U+FFFD.
      ++i;
      continue;
    }
    out += cp;
    i += n;
  }
  return out;
}

// U+FFFD in the decoded text may be a replacement or a genuine EF BF BD in the input. Encoding the
// text again tells them apart, since only genuine ones reproduce the same bytes.
bool valid_utf8(std::string_view b) {
  std::u32string t = lenient_utf8(b);
  for (char32_t c : t)
    if (c == 0xFFFD) return to_utf8(t) == b;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns the index just past the closing delimiter of the string starting at `i`, or none when
// `i` is not at a string or the string never closes.
std::optional<size_t> pdf_string_end(std::string_view data, size_t i) {
  if (i >= data.size()) return std::nullopt;
  if (data[i] == '<') {
    size_t gt = data.find('>', i + 1);
    if (gt == std::string_view::npos) return std::nullopt;
    return gt + 1;
  }
  if (data[i] != '(') return std::nullopt;
  int depth = 0;
  for (size_t k = i; k < data.size(); ++k) {
    char c = data[k];
    if (c == '\\') {
      // The escaped character is skipped, so "\)" does not close the string. Unescaped parentheses
      // nest: "(a(b)c)" ends at its last one.
      ++k;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return k + 1;
    }
  }
  return std::nullopt;
}

// Works in two stages: the token is first turned into raw bytes, then the bytes are read as text
// according to their leading mark. Takes the whole token with its delimiters.
std::optional<std::u32string> decode_pdf_string(std::string_view token) {
  if (token.size() < 2) return std::nullopt;
  std::string bytes;
  if (token.front() == '<' && token.back() == '>') {
    std::string digits;
    for (char c : token.substr(1, token.size() - 2)) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') continue;
      if (hex_value(c) < 0) return std::nullopt;
      digits += c;
    }
    // A missing last digit counts as 0, so <414> gives the bytes 41 40.
    if (digits.size() % 2) digits += '0';
    for (size_t k = 0; k < digits.size(); k += 2)
      bytes += static_cast<char>(hex_value(digits[k]) * 16 + hex_value(digits[k + 1]));
  } else if (token.front() == '(' && token.back() == ')') {
    std::string_view body = token.substr(1, token.size() - 2);
    for (size_t k = 0; k < body.size(); ++k) {
      char c = body[k];
      if (c != '\\') {
        bytes += c;
        continue;
      }
      // A lone backslash at the end of the body is dropped.
      if (++k >= body.size()) break;
      char e = body[k];
      switch (e) {
        case 'n': bytes += '\n'; continue;
        case 'r': bytes += '\r'; continue;
        case 't': bytes += '\t'; continue;
        case 'b': bytes += '\b'; continue;
        case 'f': bytes += '\f'; continue;
        case '(': case ')': case '\\': bytes += e; continue;
        // A backslash before a line end joins the lines and adds no byte; CR LF counts as one line
        // end.
        case '\r':
          if (k + 1 < body.size() && body[k + 1] == '\n') ++k;
          continue;
        case '\n': continue;
        default: break;
      }
      if (e >= '0' && e <= '7') {
        int v = 0, n = 0;
        // Takes one to three octal digits: "\101" gives 65, "A", and "\0053" gives byte 5 followed
        // by "3".
        while (n < 3 && k < body.size() && body[k] >= '0' && body[k] <= '7') {
          v = v * 8 + (body[k] - '0');
          ++k;
          ++n;
        }
        // The loop stopped past the last digit, and the outer loop's own increment would otherwise
        // skip a character.
        --k;
        bytes += static_cast<char>(v & 0xFF);
        continue;
      }
      bytes += e;  // an unknown escape: the backslash goes, the character stays
    }
  } else {
    return std::nullopt;
  }
  std::string_view b = bytes;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF)
    return utf16be(b.substr(2));
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return lenient_utf8(b.substr(3));
  // Without a mark, each byte becomes the code point of the same value.
  std::u32string out;
  for (unsigned char c : b) out += static_cast<char32_t>(c);
  return out;
}

// Hexadecimal output needs no escaping whatever the text holds; "A" becomes <FEFF0041>.
std::string encode_pdf_string(std::u32string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string bytes = "\xFE\xFF" + to_utf16be(text);
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out + ">";
}

// The mark is tested first because FE and FF can never occur in UTF-8. Latin-1 comes last since it
// accepts any bytes. The encoding found is returned so that encode_stream_text can write the text
// back the same way.
StreamText decode_stream_text(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return {utf16be(bytes.substr(2)), StreamText::Encoding::utf16be};
  if (valid_utf8(bytes)) return {lenient_utf8(bytes), StreamText::Encoding::utf8};
  std::u32string out;
  for (unsigned char c : bytes) out += static_cast<char32_t>(c);
  return {out, StreamText::Encoding::latin1};
}

std::string encode_stream_text(std::u32string_view text, StreamText::Encoding encoding) {
  if (encoding == StreamText::Encoding::utf8) return to_utf8(text);
  bool latin1 = encoding == StreamText::Encoding::latin1;
  // One character above U+00FF, such as a replacement name may bring, moves the whole text to
  // marked UTF-16, which decode_stream_text recognises again.
  for (char32_t c : text)
    if (c > 0xFF) latin1 = false;
  if (!latin1) return "\xFE\xFF" + to_utf16be(text);
  std::string out;
  for (char32_t c : text) out += static_cast<char>(c);
  return out;
}

}  // namespace tw::pdf
