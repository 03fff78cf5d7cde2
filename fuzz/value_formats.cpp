// Fuzz target: a workbook's own small languages: date and digit formats,
// stored serial dates, shown values written back into cells, and header and
// footer codes, which must split into tokens that give the text back. The
// first line is a format code, the rest a cell's value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "formats/office/value_formats.h"

using namespace tw::office;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u32string input = tw::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t cut = input.find(U'\n');
  std::u32string_view code = std::u32string_view(input).substr(0, cut);
  std::u32string_view value = cut == std::u32string::npos ? std::u32string_view() : std::u32string_view(input).substr(cut + 1);
  if (auto tokens = date_tokens(code)) {
    render_date(*tokens, CalendarDate{1987, 2, 28});
    parse_date(*tokens, value);
    date_cell_value(*tokens, BASE_1900, U"31000.25", value);
  }
  serial_to_date(value, BASE_1900);
  serial_to_date(value, BASE_1904);
  amount_format(0, code);
  if (auto format = digit_format(code)) render_digits(*format, value);
  number_cell_value(value);
  std::u32string joined;
  for (const auto& t : hf_tokens(value)) joined += t.raw;
  if (joined != value) std::abort();
  return 0;
}
