// tw-detect: reads a text (UTF-8) on standard input and prints the spans that
// detection finds, one JSON object per line with "start", "end" (code-point
// offsets), "etype", "score" and "text". A development aid for debugging and
// evaluation. An error (a text it cannot read) is reported on standard
// error with exit status 1.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "core/text.h"
#include "core/tool_main.h"
#include "detect/detect.h"

int run_tool() {
  std::ios::sync_with_stdio(false);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::u32string text = tw::from_utf8(input);
  for (const tw::Span& s : tw::detect(text)) {
    nlohmann::ordered_json line;
    line["start"] = s.start();
    line["end"] = s.end();
    line["etype"] = s.etype();
    line["score"] = s.score();
    line["text"] = tw::to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start()));
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}

int main() { return tw::guarded_main("tw-detect", [] { return run_tool(); }); }
