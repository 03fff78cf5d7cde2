// Fuzz target: Excel 97-2003 workbooks converted as the legacy handler
// converts them: the compound file, the BIFF records and formulas, the
// workbook model and the written package, which must open as a zip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/legacy/biff.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/xls.h"
#include "formats/legacy/xlsx_writer.h"
#include "formats/zip/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  std::string written;
  try {
    tw::cfb::Node root = tw::legacy::biff::read_compound(std::string_view(reinterpret_cast<const char*>(data), size));
    tw::legacy::xlsx::Book book = tw::legacy::xls_book(tw::legacy::biff::read_workbook(root), warnings);
    book.props = tw::legacy::word::summary_props(root);
    written = tw::legacy::xlsx::write(book);
  } catch (const tw::Error&) {
    return 0;
  }
  try {
    tw::zip::Reader reader(tw::zip::memory_source(written));
  } catch (const std::exception&) {
    std::abort();  // the workbook was read, but the package written of it does not open
  }
  return 0;
}
