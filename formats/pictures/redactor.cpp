// Text of unknown encoding in picture metadata, read and written back in the
// encoding it came in.
#include "formats/pictures/redactor.h"

#include <cstdint>

#include "core/text.h"

namespace tw::pictures {

bool is_utf8(std::string_view b) {
  size_t i = 0;
  while (i < b.size()) {
    const auto c = uint8_t(b[i]);
    // C0 and C1 are refused as leads because they could only begin an overlong form of an ASCII
    // character.
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 && c >= 0xC2 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end is refused: a two-byte lead at i = 3 of 4 bytes gives 3 + 1 >=
    // 4.
    if (more < 0 || i + more >= b.size() + (more == 0)) return false;
    for (int k = 1; k <= more; ++k)
      if ((uint8_t(b[i + k]) >> 6) != 2) return false;
    i += 1 + more;
  }
  return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) append_utf8(out, uint8_t(c));
  return out;
}

bool fits_latin1(std::string_view utf8) {
  for (char32_t c : from_utf8(utf8))
    if (c > 0xFF) return false;
  return true;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  for (char32_t c : from_utf8(utf8)) out += c > 0xFF ? '?' : char(c);
  return out;
}

std::string redact_bytes(std::string_view bytes, TextRedactor& redactor) {
  if (is_utf8(bytes)) return redactor.text(bytes, false);
  // Any byte is a Latin-1 character, so this reading cannot fail and the redactor gets UTF-8 on
  // both paths.
  return utf8_to_latin1(redactor.text(latin1_to_utf8(bytes), false));
}

}  // namespace tw::pictures
