// Fuzz target: the RTF tokenizer, the plain-text reading of RTF and the two
// HTML readings of an Outlook message's RTF body. The tokens must lie end to
// end over the whole source, so that joining their bytes gives the file back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "core/errors.h"
#include "formats/legacy/rtf.h"
#include "formats/legacy/rtf_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    size_t at = 0;
    for (const auto& t : tw::legacy::rtf_tokenize(source)) {
      if (t.start != at) std::abort();
      at += t.size;
    }
    if (at != source.size()) std::abort();
  } catch (const tw::Error&) {
  }
  try {
    tw::legacy::rtf_plain_text(source);
  } catch (const tw::Error&) {
  }
  // As in the message reader, any exception only ends these readings.
  try {
    tw::legacy::rtf_html(source);
    tw::legacy::rtf_to_html(source);
  } catch (const std::exception&) {
  }
  return 0;
}
