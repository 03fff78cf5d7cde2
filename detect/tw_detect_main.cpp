// tw-detect: reads a text (UTF-8) on standard input and prints the spans that
// detection finds, one JSON object per line with "start", "end" (code-point
// offsets), "etype", "score" and "text". A development aid for debugging and
// evaluation.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "core/errors.h"
#include "core/text.h"
#include "detect/detect.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::u32string text = tw::from_utf8(input);
  try {
    for (const tw::Span& s : tw::detect(text)) {
      nlohmann::ordered_json line;
      line["start"] = s.start();
      line["end"] = s.end();
      line["etype"] = s.etype();
      line["score"] = s.score();
      line["text"] = tw::to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start()));
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  } catch (const tw::Error& e) {
    std::cerr << "tw-detect: " << e.tw_reason << '\n';
    return 1;
  }
  return 0;
}
