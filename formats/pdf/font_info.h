// What the content-stream editor knows about one font resource: how shown
// bytes split into character codes, how wide each code is, and whether a new
// text can be written in this very resource. Fonts whose encoding cannot be
// split with certainty raise CSError.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// One codespace range: codes of `len` bytes whose every byte lies between the
// byte of the same place in `low` and `high`.
struct CodeRange {
  int len = 0;
  std::string low, high;
  auto operator<=>(const CodeRange&) const = default;
};

enum class FontMode { none, winansi, identity };

// Standard-font short codes as MuPDF names its built-in fonts.
std::string base14_from_basefont(std::string_view base_font);  // "" when not standard
std::string base14_basefont(std::string_view code);            // "" for an unknown code

// A base font name with its subset prefix ("ABCDEF+") removed.
std::string strip_subset(std::string name);

// MuPDF's built-in programs of the standard fonts, made once per document.
class StandardFonts {
 public:
  explicit StandardFonts(const Document& doc) : doc_(doc) {}
  const FontProgram* get(std::string_view code);  // null for an unknown code

 private:
  const Document& doc_;
  std::map<std::string, std::unique_ptr<FontProgram>, std::less<>> programs_;
};

struct FInfo {
  int xref = 0;
  std::string name;
  bool type0 = false;
  std::optional<std::vector<CodeRange>> ranges;  // composite fonts only
  bool vertical = false;
  FontMode mode = FontMode::none;
  std::map<int, double> widths;  // code or glyph number -> thousandths of an em
  std::string base14;
  bool embedded = false;

  // Describes the font dictionary `xref`; raises CSError for encodings it
  // cannot split.
  static FInfo read(const Document& doc, int xref);

  // The character codes of a shown string as byte ranges [start, end).
  std::vector<std::pair<size_t, size_t>> codes(std::string_view s) const;

  struct Encoded {
    std::vector<std::string> codes;
    std::vector<double> advances;  // in em
  };
  // The codes and advances of `text` written in this very resource, or none
  // when the resource cannot show it. Never raises.
  std::optional<Encoded> encode_same(std::u32string_view text, const FontProgram* program,
                                     StandardFonts& standard) const;
};

// Tokens "[", "]" and numbers of an array value (or a reference to one);
// nothing for any other kind.
std::vector<std::string> pdf_tokens(const Document& doc, pdf_obj* value);
// A composite font's "W" array as CID -> width.
std::map<int, double> parse_w(const std::vector<std::string>& tokens);
// The codespace ranges of a CMap stream, sorted by length, low, high.
std::vector<CodeRange> codespace(std::string_view cmap);

}  // namespace tw::pdf
