// TIFF files page by page: each page decoded with the settings it was
// written with, and a writer that adds redacted pages one at a time, so a
// long scan is never held whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ocr/picture.h"

namespace tw::ocr {

// The most pages a TIFF file may have; more fail the file before any is read.
inline constexpr int MAX_TIFF_PAGES = 2000;

struct TiffPage {
  Picture picture;  // grey, grey with alpha, RGB, RGBA or palette, oriented top left
  bool bilevel = false;         // one bit a pixel
  bool min_is_white = false;    // a bilevel or grey page whose 0 is white
  uint16_t compression = 1;     // the TIFF compression code
  bool has_resolution = false;
  float x_res = 0, y_res = 0;
  uint16_t res_unit = 2;
  std::string icc;              // the colour profile, or empty
  std::vector<std::pair<uint32_t, std::string>> text;  // the page's text tags (tag, value)
  // A palette page: its colour map as stored (all reds, all greens, all
  // blues, 1 << palette_bits entries each) and its bits a pixel.
  std::vector<uint16_t> colormap{};
  int palette_bits = 8;
  // Samples `picture` shows in 8 bits only, so a covered page is written in
  // its own mode: a 16-bit page's samples in the picture's mode, or a CMYK
  // page's four inks (0 for none). Empty for other pages.
  std::vector<uint16_t> deep{};
  std::vector<uint8_t> inks{};
};

// The first page of a TIFF; `pages` gets the number of pages. Throws as
// for_each_tiff_page does.
TiffPage first_tiff_page(std::span<const uint8_t> bytes, int& pages);

// Calls `each` with every page in order. Throws tw::Error "picture could not
// be decoded" (damaged) for a page it cannot read, and "picture has too many
// pages" past MAX_TIFF_PAGES.
void for_each_tiff_page(std::span<const uint8_t> bytes, const std::function<void(TiffPage&)>& each);

// Writes pages into one TIFF file in memory.
class TiffWriter {
 public:
  TiffWriter();
  ~TiffWriter();
  // The page with the source page's settings: its compression when it is
  // one that is kept (the fax ones only for a bilevel page), else none; its
  // resolution, profile and the given text tags; orientation top left.
  void add(const TiffPage& page);
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tw::ocr
