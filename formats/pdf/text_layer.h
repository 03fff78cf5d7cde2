// Reading a page's text layer: characters with their boxes in unrotated page
// space, MuPDF's lines as segments with letter-spaced runs read as words, the
// visual lines of the page joined into one text with a character map, the
// hyphen rules and the paragraph wraps.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// The style MuPDF gives a run of characters.
struct Span {
  std::string font;
  double size = 0;
  int flags = 0;  // 1 superscript, 2 italic, 4 serif, 8 monospaced, 16 bold
  int color = 0;  // 0xRRGGBB
  double alpha = 1;
};
inline constexpr int SPAN_ITALIC = 2, SPAN_SERIF = 4, SPAN_MONO = 8, SPAN_BOLD = 16;

// One character as the page shows it.
struct Char {
  char32_t c = 0;
  std::array<double, 4> bbox{};   // left, top, right, bottom
  std::array<double, 2> origin{};  // baseline origin x, y
  std::shared_ptr<const Span> span;
  bool synthetic = false;  // a space MuPDF inferred from a gap; no glyph of the file
  double size() const { return span ? span->size : 0; }
};

// One line of one MuPDF text block.
struct Seg {
  std::vector<Char> chars;
  std::array<double, 2> dir{1, 0};
  std::u32string text;  // one position per character
  int block = -1;
  std::set<size_t> skip;    // letter gaps, left out of every reading
  std::set<size_t> spaced;  // a run of letters typed with blanks between them
};

// MuPDF's blocks of the page's own content, characters unclipped.
struct RawLine {
  std::array<double, 2> dir{1, 0};
  std::vector<Char> chars;
};
struct RawBlock {
  int number = 0;
  std::vector<RawLine> lines;
};

// Character tables.
bool is_hspace(char32_t c);       // horizontal spaces read as a plain blank
bool is_hyphen(char32_t c);       // "-", soft hyphen, U+2010..U+2013, U+2212
bool is_word_end(char32_t c);     // ends a word when an edit is widened
inline constexpr char32_t SOFT_HYPHEN = 0x00AD;

// Whether the blanks MuPDF infers from gaps are told from those the file
// draws (`Char::synthetic`). Marking reads the page once more and stops a
// page with too many glyphs first; a reader that leaves whitespace out, of
// a page already interpreted within the limit, goes without.
enum class Blanks { marked, unmarked };

// The page's characters from its content alone (no annotations or fields),
// not clipped to any page box, with the rotation set to 0 meanwhile. Falls
// back to the page's display list; raises PdfError when neither can be read.
std::vector<RawBlock> raw_unclipped(const Document& doc, int pno, Blanks blanks = Blanks::marked);

std::vector<Seg> page_segments(const Document& doc, int pno, Blanks blanks = Blanks::marked);
// Segments of raw blocks: lines with a non-blank character, letter spacing read.
std::vector<Seg> segments_of(const std::vector<RawBlock>& blocks);
void letterspacing(Seg& seg);
bool is_horizontal(const Seg& seg);

// Where a position of the page text came from; seg -1 for a separator the
// reading inserted.
struct TextPos {
  int seg = -1;
  int ch = -1;
};
struct PageText {
  std::u32string text;
  std::vector<TextPos> map;  // as long as text
};
PageText build_text(const std::vector<Seg>& segs);

// True for a person value right after a courtesy title ("Dr. ").
bool titled(std::u32string_view text, size_t start, std::string_view etype);
bool same_case(char32_t u, char32_t v);
bool same_class(char32_t u, char32_t v);
// Hyphen characters ending a line as a line-break hyphen, or 0.
int break_hyphen(std::u32string_view t);
// Hyphen characters to drop where a line ending in `left` goes on with `right`.
int dehyphen(std::u32string_view left, std::u32string_view right);
// The indices i at which segment i + 1 continues the paragraph of segment i.
std::vector<size_t> soft_wraps(const std::vector<Seg>& segs);

}  // namespace tw::pdf
