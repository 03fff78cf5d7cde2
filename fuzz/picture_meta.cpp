// Fuzz target: the byte-level metadata code of pictures, as the picture files
// and the pictures inside documents use it: the strip of hidden details, the
// EXIF rebuild, the JPEG, PNG, GIF and WebP metadata rewrites and the cover
// painted into a bitmap. What was stripped must read again, and a rebuilt
// EXIF block must itself rebuild. A tw::Error is an accepted answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "formats/pictures/dib_cover.h"
#include "formats/pictures/exif.h"
#include "formats/pictures/gif_meta.h"
#include "formats/pictures/jpeg_meta.h"
#include "formats/pictures/png_meta.h"
#include "formats/pictures/strip.h"
#include "formats/pictures/webp_meta.h"

using namespace tw::pictures;

namespace {

// Every value changes, so the writers take their longest paths.
struct Marker : TextRedactor {
  std::string text(std::string_view value, bool) override { return "Xq " + std::string(value); }
  std::string markup(std::string_view value) override { return "Xq " + std::string(value); }
};

template <typename F>
void tolerate(F&& f) {
  try {
    f();
  } catch (const tw::Error&) {
  }
}

void strip_twice(std::string_view bytes) {
  std::optional<Stripped> once;
  try {
    once = strip_picture_meta(bytes);
  } catch (const tw::Error&) {
    return;
  }
  if (!once) return;
  try {
    strip_picture_meta(once->bytes);
  } catch (const tw::Error& e) {
    // A TIFF value laid over the structure can make the second strip zero
    // what the first left readable; that one is refused, never written.
    if (e.tw_reason != "bad TIFF value") std::abort();  // the strip wrote what it cannot read
  }
}

void rebuild_twice(std::string_view tiff) {
  Marker m;
  std::optional<std::string> once;
  tolerate([&] { once = rebuild_exif(tiff, m); });
  if (!once) return;
  std::optional<std::string> again;
  tolerate([&] { again = rebuild_exif(*once, m); });
  if (!again) std::abort();  // a block we wrote that we cannot read back
}

// The EXIF block of a JPEG or PNG, none for anything else.
std::optional<std::string_view> exif_of(std::string_view bytes) {
  try {
    if (auto exif = jpeg_exif(bytes)) return exif;
    return png_exif(bytes);
  } catch (const tw::Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  strip_twice(bytes);
  Marker m;
  rebuild_twice(exif_of(bytes).value_or(bytes));
  tolerate([&] { rewrite_jpeg_metadata(bytes, std::nullopt, m); });
  tolerate([&] { rewrite_png_metadata(bytes, m); });
  tolerate([&] { gif_with_metadata(bytes, bytes, m); });
  tolerate([&] { webp_with_metadata(bytes, bytes, 16, 16, false, m); });
  std::string buffer(bytes);
  tolerate([&] {
    dib_redact(buffer, DibPlace{}, [](const tw::Pixels& p) -> std::optional<tw::Pixels> {
      tw::Pixels covered = p;
      for (char& c : covered.rgb) c = static_cast<char>(~c);
      return covered;
    });
  });
  return 0;
}
