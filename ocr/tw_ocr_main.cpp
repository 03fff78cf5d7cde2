// Development tool: `tw-ocr lines PICTURE` reads a picture file with the
// built-in reader and prints one JSON object per recognised line: its quad,
// text, confidences, character extents, the page's rotation and the scale.
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/text.h"
#include "ocr/codecs.h"
#include "ocr/reader.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "lines") {
    std::cerr << "usage: tw-ocr lines PICTURE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "tw-ocr: cannot open " << argv[2] << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  try {
    const auto decoded = tw::ocr::decode_picture(bytes);
    if (decoded.damaged) std::cerr << "tw-ocr: the picture is damaged; read as far as it goes\n";
    if (decoded.frames > 1) std::cerr << "tw-ocr: first of " << decoded.frames << " frames read\n";
    const auto reading = tw::ocr::read_upright(decoded.picture);
    for (const auto& line : reading.lines) {
      nlohmann::ordered_json j;
      j["quad"] = nlohmann::json::array();
      for (const auto& p : line.quad) j["quad"].push_back({p[0], p[1]});
      j["text"] = tw::to_utf8(line.text);
      j["conf"] = line.conf;
      j["cconf"] = line.cconf;
      j["frac"] = nlohmann::json::array();
      for (const auto& [a, b] : line.frac) j["frac"].push_back({a, b});
      j["rotation"] = reading.degrees;
      j["scale"] = reading.scale;
      std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
  } catch (const tw::Error& e) {
    std::cerr << "tw-ocr: " << e.tw_reason << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tw-ocr: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
