// The model of a Word 97-2003 document read from its binary streams: the text
// of every story by character position (CP), the character and paragraph
// properties in force at each position, styles, fonts, lists, sections and the
// header stories. The .docx writer reads it; nothing here writes. Every count
// of the file is checked against the stream it points into before it is used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/cfb/cfb.h"

namespace tw::legacy::word {

// Word 6.0 writes nFib 101 and Word 95 104 (105 in some of its updates); a
// file of these versions has another layout and is refused.
inline constexpr int LAST_WORD95_NFIB = 105;

// Why the model could not be built; never shown to the user (the converter
// falls back to the text-only reading).
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One property change: its code and its operand (a variable operand keeps its
// length prefix).
struct Sprm {
  uint16_t op = 0;
  std::string_view arg;
};

// A grpprl as its property changes; stops quietly at the first one cut short.
std::vector<Sprm> sprms(std::string_view grpprl);

// A border side: the explicit none, or a line of a style, width in eighths of
// a point and colour (empty: automatic). Unspecified sides are nullopt.
struct Border {
  bool none = false;
  std::string style;
  int width = 0;
  std::string color;
};

struct Chp {
  bool b = false, i = false, strike = false, dstrike = false, outline = false, shadow = false, small_caps = false,
       caps = false, vanish = false;
  int kul = 0;
  int hps = 20;
  std::optional<int> ftc, ftc_fe, ftc_oth;
  std::optional<std::string> color;  // RRGGBB; absent or empty: automatic
  std::optional<std::string> hl;     // highlight name
  int iss = 0;
  bool spec = false, data = false, obj = false, del = false;
  std::optional<uint32_t> pic;
  std::optional<std::pair<int, int>> sym;  // font index, character code
  std::optional<std::string> shd;          // fill; empty: none
};

struct Pap {
  int jc = 0;
  bool keep = false, keep_next = false, page_break_before = false;
  int left = 0, right = 0, first = 0;
  std::optional<std::pair<int, int>> line;  // dyaLine, fMultLinespace
  std::optional<int> before, after;
  bool in_table = false, ttp = false, inner_cell = false, inner_ttp = false;
  std::optional<int> itap;
  int ilfo = 0, ilvl = 0;
  std::optional<int> outline;
  std::optional<std::string> shd;
  std::map<std::string, std::optional<Border>> brc;  // "top", "left", "bottom", "right"
  std::map<int, uint8_t> tabs;                       // position in twips -> TBD byte
  std::vector<std::pair<uint16_t, std::string>> tsprms;
};

struct Style {
  Pap pap;
  Chp chp;
  int stk = 1, sti = 0;
  std::u16string name;
};

struct Level {
  int start = 0, nfc = 0, jc = 0, follow = 0;
  std::string nums;  // the nine placeholder positions
  Pap pap;
  std::string chp_grpprl;
  std::u16string xst;  // number text; units below 9 name a level
};

struct Section {
  std::optional<int> w, h, left, right, top, bottom, hdr, ftr, gutter, bkc, cols, colspace;
  bool landscape = false, titlepg = false;
};

struct Piece {
  int64_t cp_start = 0, cp_end = 0;
  uint64_t fc = 0;  // byte offset in the WordDocument stream
  bool compressed = false;
  uint16_t prm = 0;
};

struct Run {
  uint64_t fc_start = 0, fc_end = 0;
  int istd = 0;  // paragraph runs only
  std::string grpprl;
};

// Story lengths in CPs (negative counts read as 0).
struct StoryLengths {
  int64_t text = 0, ftn = 0, hdd = 0, atn = 0, edn = 0, txbx = 0, hdrtxbx = 0;
};

class Model {
 public:
  // Raises ModelError with "not a Word document", "encrypted", "Word 6/95
  // document", "no table stream", "no piece table" or "damaged piece table";
  // a FIB or PLC cut short raises too.
  explicit Model(const cfb::Node& root);

  int nfib = 0;
  StoryLengths ccp;
  std::u16string text;  // one UTF-16 unit per CP, every story in CP order
  std::vector<Piece> pieces;
  std::vector<Run> chpx, papx;
  std::vector<std::u16string> fonts;
  int default_ftc = 0;
  std::map<int, std::vector<Level>> lsts;  // lsid -> levels
  std::vector<int32_t> lfo;                // lsid of each list override

  // (fc, lcb) of FIB pair `index`, or (0, 0) when absent or past the table stream.
  std::pair<uint32_t, uint32_t> fclcb(size_t index) const;
  // CPs (n + 1) and item bytes (n) of a PLC; both empty when absent.
  std::pair<std::vector<int64_t>, std::vector<std::string_view>> plc(size_t index, size_t item_size) const;
  const Piece* piece_at(int64_t cp) const;
  // Byte offset of the character at `cp` and its piece's prm.
  std::optional<std::pair<uint64_t, uint16_t>> fc_at(int64_t cp) const;
  std::string prm_sprms(uint16_t prm) const;
  // Index of the character run holding a byte offset, or -1.
  int chpx_at(uint64_t fc) const;
  const Run* papx_at(uint64_t fc) const;
  // A font's name, or nullopt when absent or empty.
  std::optional<std::u16string> font(std::optional<int> ftc) const;
  Chp default_chp() const;
  const Style& style(int istd) const;
  void apply_chp(Chp& chp, std::string_view grpprl, const Chp& style_chp) const;
  void apply_pap(Pap& pap, std::string_view grpprl) const;
  std::vector<std::pair<int64_t, Section>> sections() const;
  std::vector<std::pair<int64_t, int64_t>> hdd_stories() const;
  bool dop_facing() const;
  const std::string& data_stream() const { return data_; }
  const std::string& table_stream() const { return table_; }

 private:
  void read_fib();
  void read_pieces();
  void read_runs(size_t pair, bool para, std::vector<Run>& out);
  void read_fonts();
  void read_styles();
  void read_lists();
  const Style& resolve(int istd, int depth);
  void apply_pap_once(Pap& pap, std::string_view grpprl, bool huge_allowed) const;

  std::string word_, table_, data_;
  size_t fc_pairs_at_ = 0, fc_pairs_ = 0;
  std::vector<std::string> prcs_;
  std::vector<int64_t> piece_cp_;
  std::vector<uint64_t> chpx_start_, papx_start_;
  struct StyleSlot {
    bool defined = false;
    int stk = 1, sti = 0, base = 0xFFF;
    std::u16string name;
    std::string pap_grpprl, chp_grpprl;
  };
  std::vector<StyleSlot> slots_;
  std::map<int, Style> resolved_;
  Style default_style_;
};

// A Windows-1252 byte as its character (U+FFFD where the code page has none).
char16_t cp1252_char(uint8_t c);

// The text of a number in a list label's number format.
std::u16string number_text(int n, int nfc);

// Colour and shading decoders; colours are RRGGBB, empty for automatic.
std::string colorref(std::string_view b);
std::optional<Border> brc80(std::string_view b);
std::optional<Border> brc(std::string_view b);
std::optional<std::string> shd80_fill(uint16_t v);
std::optional<std::string> shd_fill(std::string_view b);
std::string mix(const std::string& fore, const std::string& back, double pct);

// The paragraphs of a document read without its structure: field results
// only, breaks and cells as paragraph ends, trailing blank paragraphs dropped;
// a line break stays as U+000B. Raises tw::Error with a "damaged Word
// document" reason.
std::vector<std::u16string> doc_text(const cfb::Node& root);

}  // namespace tw::legacy::word
