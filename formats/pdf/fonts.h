// Choosing the font a stand-in is drawn in: the font the page already
// embeds under the text's font name when it has every glyph, else the
// installed font of that name and style, else the standard font of the same
// kind (serif, sans, mono; bold and italic), else MuPDF's CJK font. Fonts
// added to a page go under free resource names ("TWF<k>").
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/font_info.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

struct FontTraits {
  bool bold = false, italic = false, serif = false, mono = false;
};
// The kind of a text's font, its name trusted before the span's flags.
FontTraits font_traits(const Span& span);
// The standard-font short code ("helv", "tibo", ...) for a span.
std::string base14_for(const Span& span);
// "family|bold|italic" of a font name, style words dropped.
std::string norm_font_key(std::string_view name);

// The installed fonts by font key, read once per process from the font
// folders (set_font_dirs replaces them, for tests, and reads them again).
std::vector<std::filesystem::path> font_dirs();
void set_font_dirs(std::vector<std::filesystem::path> dirs);
std::optional<std::filesystem::path> system_font(const std::string& key);

class Fonts {
 public:
  explicit Fonts(Document& doc) : doc_(doc) {}
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  struct Choice {
    std::string base14;                  // a standard font drawn by name, WinAnsi codes
    const FontProgram* program = nullptr;  // else a program, glyph-id codes
  };
  // The font for `text` drawn in the style of `span` on page `pno`.
  Choice choose(int pno, const Span& span, std::u32string_view text);
  // The page resource name the choice is drawn under ("" when it cannot be
  // added); a standard font whose short name the page gives to another
  // font is drawn as a program instead, so `choice` may change.
  std::string resource(int pno, Choice& choice);
  const FontProgram* base(const std::string& code);

  // How a stand-in is written inside a show operator of the page.
  struct InlineFont {
    std::string res;                 // the font resource to switch to; "" for the show's own
    std::vector<std::string> codes;  // one per character
    std::vector<double> advances;    // in em
    bool substitute = false;         // a look-alike, not the text's own font
    const FontProgram* font = nullptr;
    bool native_ws = false;          // a space code takes word spacing by itself
  };
  // Writes `text` in the show's own font `fi` when it has every glyph and
  // width; else adds to page `pno` the text's own font program, the
  // installed font of its name, the standard font of its kind or the CJK
  // font, the first that has every glyph. None when no font can.
  std::optional<InlineFont> inline_font(int pno, const FInfo& fi, const Span& span, std::u32string_view text,
                                        StandardFonts& standard);

  bool builtin_used = false;  // a font program was added to the file

  // Records that `c` is drawn as glyph `gid` of an added program.
  void drawn(const FontProgram* program, char32_t c, int gid);
  // Cuts every program added to the file down to the glyphs drawn with it;
  // a program that cannot be cut stays whole. How many were cut.
  int subset_added();

 private:
  const FontProgram* embedded(int pno, const Span& span);
  const FontProgram* system(const Span& span);
  const FontProgram* extract(int xref);
  const FontProgram* cjk();
  std::string page_font(int pno, const FontProgram* font);  // "" when it cannot be added
  std::string page_base14(int pno, const std::string& code);
  int page_key(int pno) const { return doc_.page_xref(pno); }

  Document& doc_;
  std::map<int, std::unique_ptr<FontProgram>> extracted_;  // by font object; null when unusable
  std::map<std::string, std::unique_ptr<FontProgram>> base_;
  std::unique_ptr<FontProgram> cjk_;
  bool cjk_tried_ = false;
  std::map<int, std::map<std::string, int>> page_fonts_;  // page object -> name -> font object
  std::map<std::string, std::unique_ptr<FontProgram>> system_;  // null: none installed
  std::map<const FontProgram*, pdf_obj*> font_objs_;  // added to the document once
  std::map<const FontProgram*, std::pair<std::set<int>, std::set<char32_t>>> drawn_;  // glyphs, characters
  std::map<std::string, pdf_obj*> standard_objs_;
  std::map<std::pair<int, const void*>, std::string> page_res_;  // page object, program -> name
  std::map<std::pair<int, std::string>, std::string> base_res_;  // page object, short name -> name
  std::map<std::pair<int, std::string>, std::string> inline_base_res_;  // the same, for in-stream text
};

}  // namespace tw::pdf
