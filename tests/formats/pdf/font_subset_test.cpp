// A font program cut to the glyphs drawn keeps every glyph at its number
// and its characters' map; what cannot be cut is refused, never broken.
#include <gtest/gtest.h>

#include <hb.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "formats/pdf/font_subset.h"

namespace tw::pdf {
namespace {

// Cuts a real font down to the glyphs of one name with subset_program, then loads the whole and
// the cut program through the same HarfBuzz wrapper and compares glyph numbers and outlines. A
// second test hands over programs that must be turned down and expects an empty optional. The
// first test needs DejaVu Sans installed at this path and stops if the file reads as empty.
const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The member order matters: blob, face and font are built one from the other in that order and
// destroyed in reverse. HarfBuzz duplicates the bytes, so the string may go first.
struct Face {
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob;
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face;
  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font;
  explicit Face(const std::string& bytes)
      : blob(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_DUPLICATE, nullptr,
                            nullptr),
             hb_blob_destroy),
        face(hb_face_create(blob.get(), 0), hb_face_destroy),
        font(hb_font_create(face.get()), hb_font_destroy) {}
  hb_codepoint_t glyph(char32_t c) const {
    // Stays 0, the missing-glyph number, when the font does not map c.
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(font.get(), c, &g);
    return g;
  }
  bool has_outline(hb_codepoint_t g) const {
    hb_glyph_extents_t e{};
    return hb_font_get_glyph_extents(font.get(), g, &e) && e.width != 0;
  }
};

TEST(PdfFontSubset, KeepsGlyphNumbersAndOnlyTheDrawnOutlines) {
  std::string whole = read_all(DEJAVU);
  ASSERT_FALSE(whole.empty()) << DEJAVU;
  Face full(whole);
  std::set<int> glyphs;
  std::set<char32_t> chars;
  for (char32_t c : std::u32string(U"Łukasz Nowak")) {
    glyphs.insert(static_cast<int>(full.glyph(c)));
    chars.insert(c);
  }
  auto part = subset_program(whole, glyphs, chars);
  ASSERT_TRUE(part.has_value());
  EXPECT_LT(part->size() * 10, whole.size());  // a few glyphs of some 6,000
  Face cut(*part);
  // Glyph numbers start at 0, so the count must exceed the highest one kept, which the ordered set
  // holds last.
  EXPECT_GT(hb_face_get_glyph_count(cut.face.get()), static_cast<unsigned>(*glyphs.rbegin()));
  for (char32_t c : chars) {
    EXPECT_EQ(cut.glyph(c), full.glyph(c)) << static_cast<unsigned>(c);
    if (c != U' ') EXPECT_TRUE(cut.has_outline(full.glyph(c))) << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(cut.has_outline(full.glyph(U'Q')));  // not drawn: its outline is gone
}

TEST(PdfFontSubset, RefusesWhatItCannotCut) {
  std::string whole = read_all(DEJAVU);
  // A TrueType glyph number has 16 bits; 1 << 20 is 1,048,576 and lies beyond any font.
  struct C {
    const char* name;
    std::string program;
    std::set<int> glyphs;
  } cases[] = {
      {"empty", "", {36}},
      {"not a font", std::string(4096, 'x'), {36}},
      {"a bare CFF table", std::string("\x01\x00\x04\x02", 4) + std::string(200, '\0'), {1}},
      {"a glyph beyond the font", whole, {1 << 20}},
      {"a truncated font", whole.substr(0, 1000), {36}},
  };
  for (const C& c : cases) EXPECT_FALSE(subset_program(c.program, c.glyphs, {}).has_value()) << c.name;
}

}  // namespace
}  // namespace tw::pdf
