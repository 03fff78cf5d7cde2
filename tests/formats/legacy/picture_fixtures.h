// A scripted picture seam for the tests of old documents' pictures, and the
// small JPEG-shaped pictures it answers with: a picture "read" is covered or
// not, or cannot be read, as the test asks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/contract/pictures.h"

namespace tw::test {

inline std::string be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
inline std::string segment(uint8_t marker, const std::string& body) {
  return std::string{'\xFF', char(marker)} + be16(uint32_t(body.size() + 2)) + body;
}
// A JPEG's blocks; `tables` marks its picture data.
inline std::string jpeg(const std::string& tables, const std::string& extra = "") {
  return "\xFF\xD8" + extra + segment(0xDB, tables) + segment(0xDA, std::string(6, '\x01')) + "scan" + "\xFF\xD9";
}

enum class Answer { cover, nothing, no_reader, damaged };

// The seam scripted: a picture "read" is covered or not, or cannot be read.
class ScriptedPictures : public Pictures {
 public:
  Answer answer = Answer::cover;
  std::vector<std::string> seen;
  std::vector<int> qualities;
  PictureRedaction redact(std::string_view, const std::string&, HandlerEngine&) override {
    ADD_FAILURE() << "old documents ask for their JPEG quality";
    return {};
  }
  PictureRedaction redact_at_quality(std::string_view bytes, const std::string&, HandlerEngine&, int quality) override {
    seen.emplace_back(bytes);
    qualities.push_back(quality);
    if (answer == Answer::damaged) throw Error("picture could not be decoded", ErrorKind::damaged);
    PictureRedaction r;
    if (answer == Answer::no_reader) {
      r.reason = NO_PICTURE_READER;
      return r;
    }
    r.status = PictureStatus::redacted;
    r.stats.ocr = true;
    r.stats.boxes = answer == Answer::cover ? 1 : 0;
    if (answer == Answer::cover) {
      // The encoder's own comment must not survive the second strip.
      r.bytes = jpeg("COVERED", segment(0xFE, "encoder"));
      r.stats.count("PERSON", 2);
    }
    return r;
  }
  // Covers the whole bitmap black.
  PixelRedaction redact_pixels(const Pixels& px, HandlerEngine&) override {
    PixelRedaction r;
    if (answer == Answer::no_reader) {
      r.reason = NO_PICTURE_READER;
      return r;
    }
    r.status = PictureStatus::redacted;
    r.pixels = px;
    std::fill(r.pixels.rgb.begin(), r.pixels.rgb.end(), '\0');
    r.stats.ocr = true;
    r.stats.boxes = 1;
    r.stats.count("PERSON");
    return r;
  }
  std::optional<std::string> blank(std::string_view bytes) override {
    if (bytes.find("PLAIN") != std::string_view::npos) return std::nullopt;
    if (bytes.find("BROKEN") != std::string_view::npos) throw Error("picture could not be decoded", ErrorKind::damaged);
    return jpeg("WHITE");
  }
};

}  // namespace tw::test
