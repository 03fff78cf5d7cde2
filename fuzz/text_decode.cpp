// Fuzz target: the character-set reading of text bytes. Decoding never fails
// and must give back exactly the bytes it read; content sniffing, the
// non-text check and labelled fragments (a header's encoded word) must not
// crash on anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "formats/text/decoding.h"
#include "formats/text/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto [text, enc] = tw::decode_bytes(raw, std::nullopt, true);
  std::optional<std::string> back = tw::encode_strict(text, enc);
  if (!back || *back != raw) std::abort();  // a lossy reading would change untouched bytes
  try {
    tw::check_text(raw, &text);
  } catch (const tw::NotText&) {
  }
  tw::sniff_kind(raw, true);
  tw::sniff_kind(raw.substr(0, raw.size() / 2), false);
  // The first line is a charset label, the rest a fragment in it.
  size_t cut = raw.find('\n');
  if (cut != std::string_view::npos) tw::charset_decode(raw.substr(cut + 1), raw.substr(0, cut));
  return 0;
}
