// HarfBuzz's subsetter with glyph numbers retained.
#include "formats/pdf/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace tw::pdf {

// Cuts a font program down to the wanted glyphs and characters while each kept glyph retains its
// number, so codes that hold glyph numbers still work. Bytes become a blob, a face, a subset face
// and bytes again; a failure at one of these steps gives none.
std::optional<std::string> subset_program(std::string_view program, const std::set<int>& glyphs,
                                          const std::set<char32_t>& chars) {
  // HarfBuzz takes the length as an unsigned int, which the cast below must not cut short.
  if (program.empty() || program.size() > static_cast<size_t>(UINT32_MAX)) return std::nullopt;
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
      hb_blob_create_or_fail(program.data(), static_cast<unsigned>(program.size()), HB_MEMORY_MODE_READONLY, nullptr,
                             nullptr),
      hb_blob_destroy);
  if (!blob) return std::nullopt;
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face(hb_face_create(blob.get(), 0), hb_face_destroy);
  unsigned count = hb_face_get_glyph_count(face.get());
  // hb_face_create does not return null; data it cannot read shows up as a face without glyphs.
  if (count == 0) return std::nullopt;
  std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
                                                                               hb_subset_input_destroy);
  if (!input) return std::nullopt;
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  // Glyph 0 is the one shown for missing characters.
  hb_set_add(keep, 0);
  for (int g : glyphs) {
    // One number out of range refuses the whole request: with 100 glyphs, 99 is the last accepted.
    if (g < 0 || static_cast<unsigned>(g) >= count) return std::nullopt;
    hb_set_add(keep, static_cast<hb_codepoint_t>(g));
  }
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : chars) hb_set_add(unicodes, static_cast<hb_codepoint_t>(c));
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NAME_LEGACY);
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> sub(hb_subset_or_fail(face.get(), input.get()),
                                                             hb_face_destroy);
  if (!sub) return std::nullopt;
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> out(hb_face_reference_blob(sub.get()), hb_blob_destroy);
  unsigned len = 0;
  const char* data = hb_blob_get_data(out.get(), &len);
  if (!data || len == 0) return std::nullopt;
  // Copied, because the data belongs to the blob released on return.
  return std::string(data, len);
}

}  // namespace tw::pdf
