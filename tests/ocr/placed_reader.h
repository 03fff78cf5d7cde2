// A scripted OCR engine that "reads" lines placed by hand on an upright page,
// for the burn-in and picture-file tests. A page whose top-left pixel is
// dark is upright; any other page is taken to be the same page turned half
// way round, and its lines come back turned with it (reading right to left),
// so the built-in reader's orientation rule turns it upright again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ocr/engine.h"

namespace tw::ocr::testing {

class PlacedReader : public OcrEngine {
 public:
  std::vector<std::pair<Quad, std::u32string>> lines;  // on the upright page
  double conf = 0.98;
  bool unmarked_blank = false;  // a page without the mark shows no text at all

  std::vector<Quad> detect(const Picture& rgb) override {
    upright_ = rgb.row(0)[0] < 128;
    shown_.clear();
    order_.clear();
    if (!upright_ && unmarked_blank) return {};
    for (const auto& [q, text] : lines) {
      Quad shown = q;
      if (!upright_)
        for (int k = 0; k < 4; ++k)
          shown[k] = {static_cast<float>(rgb.width) - q[k][0], static_cast<float>(rgb.height) - q[k][1]};
      shown_.emplace_back(shown, text);
    }
    std::vector<Quad> out;
    for (const auto& s : shown_) out.push_back(s.first);
    order_ = sort_boxes(out);
    return out;
  }
  std::vector<AngleLabel> classify(const std::vector<Picture>& crops) override {
    return std::vector<AngleLabel>(crops.size(), AngleLabel{"0", 1.0});
  }
  std::vector<Recognition> recognise(const std::vector<Picture>& crops) override {
    std::vector<Recognition> out;
    for (size_t i = 0; i < crops.size() && i < order_.size(); ++i)
      for (const auto& [q, text] : shown_)
        if (q == order_[i]) {
          out.push_back({text, conf, std::nullopt});
          break;
        }
    return out;
  }

 private:
  bool upright_ = true;
  std::vector<std::pair<Quad, std::u32string>> shown_;
  std::vector<Quad> order_;
};

inline Quad box(float x, float y, float w, float h) {
  return {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
}

}  // namespace tw::ocr::testing
