// Fuzz target: the folder's pre-scan, which reads every file once before any
// is redacted: text files, the text parts of Office packages (tags and
// character references resolved), the first pages of PDFs, and content of an
// unclaimed type sniffed first. It must never fail, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/scan/scan_text.h"
#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* ext : {".docx", ".pdf", ".dat"})
    tw::scan::scan_text(tw::fuzz::scratch_file(bytes, ext), &tw::fuzz::handler_types());
  return 0;
}
