// Reads the streams of a Word 97-2003 document into its model: the file
// information block, the piece table, the property pages, fonts, styles,
// lists and sections, and the text-only reading used when the model cannot be
// built. Every offset and count taken from the file is checked against the
// stream it points into; a count that would need more memory than the stream
// could describe is a damaged file, never an allocation.
#include "formats/legacy/word_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/errors.h"

namespace tw::legacy::word {
namespace {

// A piece table may claim a few more characters than its stream holds (the
// tail is read as NUL); far more is a damaged file, not a reason to allocate.
constexpr int64_t PIECE_SLACK = 64 * 1024;
// Bounds the recursion of resolve() along base styles. Depths 0 to 12 are resolved, and anything
// deeper gets the default style, so a loop of styles based on each other ends.
constexpr int MAX_STYLE_DEPTH = 12;

// Little-endian read that the wider readers build on. The second test catches an offset so large
// that adding 2 wraps round to a small number. A failed read throws ModelError, which abandons the
// whole model unless the caller has checked the range first.
uint16_t u16(std::string_view b, size_t at) {
  if (at + 2 > b.size() || at + 2 < at) throw ModelError("read past the end of a stream");
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
int16_t i16(std::string_view b, size_t at) { return static_cast<int16_t>(u16(b, at)); }
// Both halves go through u16, so four bytes that run past the end throw as well.
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
int32_t i32(std::string_view b, size_t at) { return static_cast<int32_t>(u32(b, at)); }
uint8_t byte(std::string_view b, size_t at) {
  if (at >= b.size()) throw ModelError("read past the end of a stream");
  return static_cast<uint8_t>(b[at]);
}

// Windows-1252 bytes 0x80 to 0x9F; 0xFFFD where the code page leaves a gap.
constexpr std::array<char16_t, 32> CP1252_HIGH = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a Windows-1252 byte equals its code point, so only those 32 values need the
// table.
char16_t cp1252(uint8_t c) { return c >= 0x80 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c; }

// Null both when the name is missing and when it names a storage instead of a stream, so callers
// need one test.
const cfb::Node* stream(const cfb::Node& root, const char* name) {
  const cfb::Node* n = cfb::find(root, {name});
  return n && n->stream ? n : nullptr;
}

// The parts of the file information block both readers use.
struct Fib {
  uint16_t ident = 0, nfib = 0, flags = 0;
  StoryLengths ccp;
  // Byte offset of the first offset/length pair in the WordDocument stream, and the number of
  // whole pairs that fit there.
  size_t pairs_at = 0, pairs = 0;
};

// Walks the block by its own counts, since the arrays ahead of the pairs vary in length: 16-bit
// words counted at offset 32, then 32-bit values, then the pairs. With 14 words and 22 values, the
// value count is at 32 + 2 + 28 = 62, the values start at 64 and end at 152, and the pairs start
// at 154.
Fib parse_fib(std::string_view w) {
  Fib f;
  f.ident = u16(w, 0);
  f.nfib = u16(w, 2);
  f.flags = u16(w, 10);
  size_t at = 32;
  size_t csw = u16(w, at);
  at += 2 + 2 * csw;
  size_t cslw = u16(w, at);
  at += 2;
  // A value the file does not have, or a negative one, reads as 0, so story lengths can be summed
  // without a sign check.
  auto lw = [&](size_t k) -> int64_t {
    if (k >= cslw) return 0;
    int32_t v = i32(w, at + 4 * k);
    return v < 0 ? 0 : v;
  };
  f.ccp = {lw(3), lw(4), lw(5), lw(7), lw(8), lw(9), lw(10)};
  at += 4 * cslw;
  f.pairs = u16(w, at);
  f.pairs_at = at + 2;
  // Cuts the pair count to what the stream holds. The min keeps the subtraction from wrapping when
  // the pairs would start past the end.
  if (f.pairs_at + 8 * f.pairs > w.size()) f.pairs = (w.size() - std::min(w.size(), f.pairs_at)) / 8;
  return f;
}

// Gives {0, 0} for an index past the last pair, an empty range, or a range that leaves the table
// stream. A non-zero length therefore means the whole range lies inside the table, and callers
// test the length before they cut it out. The sum is made in 64 bits because two 32-bit values can
// wrap.
std::pair<uint32_t, uint32_t> fib_pair(const Fib& f, std::string_view w, std::string_view table, size_t index) {
  if (index >= f.pairs) return {0, 0};
  uint32_t fc = u32(w, f.pairs_at + 8 * index), lcb = u32(w, f.pairs_at + 8 * index + 4);
  if (lcb == 0 || static_cast<uint64_t>(fc) + lcb > table.size()) return {0, 0};
  return {fc, lcb};
}

// The Clx: the grpprls of its Prc entries and its piece descriptors, or the
// reason it cannot be read ("" when sound).
struct Clx {
  std::vector<std::string> prcs;
  // One entry more than pcds: piece k covers the characters from cps[k] up to, but not including,
  // cps[k + 1].
  std::vector<int64_t> cps;
  std::vector<std::pair<uint32_t, uint16_t>> pcds;  // fc, prm
};

// Reads any number of 0x01 entries (two-byte length, then a grpprl), then one 0x02 entry
// (four-byte length, then the piece table). The order of prcs matters, as a piece modifier names
// its entry by index.
std::string parse_clx(std::string_view clx, Clx& out) {
  size_t at = 0;
  while (at < clx.size() && clx[at] == 0x01) {
    if (at + 3 > clx.size()) return "damaged piece table";
    size_t n = u16(clx, at + 1);
    if (at + 3 + n > clx.size()) return "damaged piece table";
    out.prcs.emplace_back(clx.substr(at + 3, n));
    at += 3 + n;
  }
  if (at >= clx.size() || clx[at] != 0x02 || at + 5 > clx.size()) return "damaged piece table";
  uint32_t len = u32(clx, at + 1);
  at += 5;
  if (len < 4 || len > clx.size() - at) return "damaged piece table";
  // Each piece has a 4-byte position and an 8-byte descriptor, and one closing position follows
  // the last. A length of 28 gives (28 - 4) / 12 = 2 pieces: three positions in 12 bytes, then two
  // descriptors in 16.
  size_t n = (len - 4) / 12;
  for (size_t k = 0; k <= n; ++k) out.cps.push_back(i32(clx, at + 4 * k));
  size_t pcd_at = at + 4 * (n + 1);
  // Within a descriptor the file offset starts at byte 2 and the modifier at byte 6.
  for (size_t k = 0; k < n; ++k) out.pcds.emplace_back(u32(clx, pcd_at + 8 * k + 2), u16(clx, pcd_at + 8 * k + 6));
  return "";
}

// Appends `count` characters of a piece, NUL past the end of the stream.
void decode_piece(std::string_view w, uint32_t fc, int64_t count, std::u16string& out, bool pad) {
  // Bit 30 marks text stored one byte a character, with its offset doubled: 0x40000800 means byte
  // 0x800 / 2 = 0x400. Without the bit the offset is used as it is, at two bytes a character.
  bool compressed = fc & 0x40000000u;
  uint64_t at = compressed ? (fc & 0x3FFFFFFFu) / 2 : fc;
  for (int64_t k = 0; k < count; ++k) {
    uint64_t pos = at + static_cast<uint64_t>(k) * (compressed ? 1 : 2);
    if (pos + (compressed ? 1 : 2) > w.size()) {
      // With pad the piece keeps its full length, which the model needs to keep text positions in
      // step. Without it the output stops where the stream does.
      if (pad) out.append(static_cast<size_t>(count - k), u'\0');
      return;
    }
    out.push_back(compressed ? cp1252(static_cast<uint8_t>(w[pos])) : static_cast<char16_t>(u16(w, pos)));
  }
}

// Isprm -> sprm of a one-byte piece modifier.
const std::map<int, uint16_t> PRM0 = {
    {5, 0x2403},  {7, 0x2405},  {8, 0x2406},  {9, 0x2407},  {12, 0x260A}, {24, 0x2416}, {25, 0x2417},
    {65, 0x0800}, {66, 0x0801}, {77, 0x2A0C}, {83, 0x2A33}, {85, 0x0835}, {86, 0x0836}, {87, 0x0837},
    {88, 0x0838}, {89, 0x0839}, {90, 0x083A}, {91, 0x083B}, {92, 0x083C}, {94, 0x2A3E}, {98, 0x2A42},
    {104, 0x2A48}, {115, 0x2A53}, {117, 0x0855}, {118, 0x0856}, {120, 0x2640}};

const std::array<const char*, 17> ICO = {"",       "000000", "0000FF", "00FFFF", "00FF00", "FF00FF",
                                         "FF0000", "FFFF00", "FFFFFF", "000080", "008080", "008000",
                                         "800080", "800000", "808000", "808080", "C0C0C0"};
const std::array<const char*, 17> HL = {"",         "black",       "blue",      "cyan",      "green",
                                        "magenta",  "red",         "yellow",    "white",     "darkBlue",
                                        "darkCyan", "darkGreen",   "darkMagenta", "darkRed", "darkYellow",
                                        "darkGray", "lightGray"};

// Code 0 stands for the automatic colour and gives none, as does any code past the table.
std::optional<std::string> ico(int code) {
  if (code <= 0 || code >= static_cast<int>(ICO.size())) return std::nullopt;
  return ICO[code];
}

const std::map<int, const char*> BRC_STYLE = {
    {1, "single"},  {2, "thick"},   {3, "double"},  {5, "single"},  {6, "dotted"},  {7, "dashed"},
    {8, "dotDash"}, {9, "dotDotDash"}, {10, "triple"}, {11, "thinThickSmallGap"}, {12, "thickThinSmallGap"},
    {13, "thinThickThinSmallGap"}, {14, "thinThickMediumGap"}, {15, "thickThinMediumGap"},
    {16, "thinThickThinMediumGap"}, {17, "thinThickLargeGap"}, {18, "thickThinLargeGap"},
    {19, "thinThickThinLargeGap"}, {20, "wave"}, {21, "doubleWave"}, {22, "dashSmallGap"},
    {23, "dashDotStroked"}, {24, "threeDEmboss"}, {25, "threeDEngrave"}, {26, "outset"}, {27, "inset"}};

// Types 0 and 255 give a border with `none` set, which says outright that there is no line. That
// differs from the empty optional of brc80() and brc(), which says nothing about the border. An
// unlisted type is drawn as "single", and widths under 2 are raised to 2.
std::optional<Border> border_of(int type, int width, std::string color) {
  Border b;
  if (type == 0 || type == 255) {
    b.none = true;
    return b;
  }
  auto s = BRC_STYLE.find(type);
  b.style = s == BRC_STYLE.end() ? "single" : s->second;
  b.width = std::max(width, 2);
  b.color = std::move(color);
  return b;
}

// Shading pattern to the percentage of foreground colour in it.
const std::map<int, double> SHD_PCT = {
    {2, 5},     {3, 10},    {4, 20},    {5, 25},    {6, 30},    {7, 40},    {8, 50},    {9, 60},
    {10, 70},   {11, 75},   {12, 80},   {13, 90},   {35, 2.5},  {36, 7.5},  {37, 12.5}, {38, 15},
    {39, 17.5}, {40, 22.5}, {41, 27.5}, {42, 32.5}, {43, 35},   {44, 37.5}, {45, 42.5}, {46, 45},
    {47, 47.5}, {48, 52.5}, {49, 55},   {50, 57.5}, {51, 62.5}, {52, 65},   {53, 67.5}, {54, 72.5},
    {55, 77.5}, {56, 82.5}, {57, 85},   {58, 87.5}, {59, 92.5}, {60, 95},   {61, 97.5}, {62, 97}};

// Reduces a shading to one flat colour. Pattern 0 shows only the background, 1 only the foreground
// (black when automatic), and 0xFFFF means no shading. Listed patterns are blended by mix(), and
// others fall back to the background. None means there is no colour to paint.
std::optional<std::string> fill_of(const std::string& fore, const std::string& back, int pattern) {
  auto nonempty = [](const std::string& s) -> std::optional<std::string> {
    if (s.empty()) return std::nullopt;
    return s;
  };
  if (pattern == 0) return nonempty(back);
  if (pattern == 1) return fore.empty() ? "000000" : fore;
  if (pattern == 0xFFFF) return std::nullopt;
  auto p = SHD_PCT.find(pattern);
  if (p != SHD_PCT.end()) return mix(fore, back, p->second);
  return nonempty(back);
}

// The operand after a variable sprm's length byte.
std::string_view body(std::string_view arg) { return arg.empty() ? arg : arg.substr(1); }

// A count that runs past the end gives a shorter string instead of an error.
std::u16string utf16(std::string_view b, size_t at, size_t units) {
  std::u16string s;
  for (size_t k = 0; k < units && at + 2 * k + 2 <= b.size(); ++k) s.push_back(static_cast<char16_t>(u16(b, at + 2 * k)));
  return s;
}

}  // namespace

char16_t cp1252_char(uint8_t c) { return cp1252(c); }

// Splits a grpprl into its modifiers. The top three bits of an opcode give the operand size,
// except for 6, where the operand starts with its own length. A modifier cut off by the end stops
// the walk and those before it are kept, because without its size the start of the next is
// unknown.
std::vector<Sprm> sprms(std::string_view g) {
  std::vector<Sprm> out;
  size_t at = 0;
  while (at + 2 <= g.size()) {
    uint16_t op = u16(g, at);
    size_t arg_at = at + 2, size = 0;
    switch (op >> 13) {
      case 0: case 1: size = 1; break;
      case 2: case 4: case 5: size = 2; break;
      case 3: size = 4; break;
      case 7: size = 3; break;
      default:
        if (op == 0xD608 || op == 0xD606) {
          if (arg_at + 2 > g.size()) return out;
          // These two opcodes have a two-byte length that counts one more than the bytes after it:
          // a value of 10 means 2 + 9 = 11 bytes of operand in all.
          size = static_cast<size_t>(u16(g, arg_at)) + 1;
        } else if (op == 0xC615 && arg_at < g.size() && static_cast<uint8_t>(g[arg_at]) == 255) {
          if (arg_at + 2 > g.size()) return out;
          size_t d = static_cast<uint8_t>(g[arg_at + 1]);
          size_t a_at = arg_at + 2 + 4 * d;
          if (a_at >= g.size()) return out;
          size = 2 + 4 * d + 1 + 3 * static_cast<size_t>(static_cast<uint8_t>(g[a_at]));
        } else {
          if (arg_at >= g.size()) return out;
          size = 1 + static_cast<size_t>(static_cast<uint8_t>(g[arg_at]));
        }
    }
    if (arg_at + size > g.size()) return out;
    out.push_back({op, g.substr(arg_at, size)});
    at = arg_at + size;
  }
  return out;
}

// Red, green and blue bytes as "RRGGBB". An empty string stands for the automatic colour, marked
// by 0xFF in the fourth byte, and also for input that is too short.
std::string colorref(std::string_view b) {
  if (b.size() < 4 || static_cast<uint8_t>(b[3]) == 0xFF) return "";
  char s[8];
  std::snprintf(s, sizeof s, "%02X%02X%02X", static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]),
                static_cast<uint8_t>(b[2]));
  return s;
}

// The older 4-byte border: width, type, then a colour index. All bits set means that no border is
// given.
std::optional<Border> brc80(std::string_view b) {
  if (b.size() < 4 || b.substr(0, 4) == std::string_view("\xFF\xFF\xFF\xFF", 4)) return std::nullopt;
  return border_of(static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[0]), ico(static_cast<uint8_t>(b[2])).value_or(""));
}

// The 8-byte border holds a full colour in its first four bytes, then the width and the type.
std::optional<Border> brc(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) == std::string_view("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)) return std::nullopt;
  return border_of(static_cast<uint8_t>(b[5]), static_cast<uint8_t>(b[4]), colorref(b.substr(0, 4)));
}

// Packs the foreground index in the low 5 bits, the background in the next 5 and the pattern in
// the top 6. 0x0901 is pattern 2, background 8 (white) and foreground 1 (black), so 5% black on
// white: 255 * 0.95 = 242.25, giving "F2F2F2".
std::optional<std::string> shd80_fill(uint16_t v) {
  return fill_of(ico(v & 0x1F).value_or(""), ico((v >> 5) & 0x1F).value_or(""), v >> 10);
}

// The 10-byte form: two full colours of four bytes each, then a 16-bit pattern. Only this form can
// carry the pattern 0xFFFF.
std::optional<std::string> shd_fill(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  return fill_of(colorref(b.substr(0, 4)), colorref(b.substr(4, 4)), u16(b, 8));
}

// Blends each channel, with `pct` as the share of the foreground. Automatic colours count as black
// on white, so 25% of nothing over nothing is 191.25, or "BFBFBF". Colours that are not empty must
// be six hex digits, as std::stoi throws on other text.
std::string mix(const std::string& fore, const std::string& back, double pct) {
  std::string f = fore.empty() ? "000000" : fore, k = back.empty() ? "FFFFFF" : back;
  std::string out;
  for (int c = 0; c < 3; ++c) {
    int fv = std::stoi(f.substr(2 * c, 2), nullptr, 16), bv = std::stoi(k.substr(2 * c, 2), nullptr, 16);
    double v = fv * pct / 100 + bv * (1 - pct / 100);
    char s[4];
    std::snprintf(s, sizeof s, "%02X", static_cast<int>(std::nearbyint(v)));  // halves to even
    out += s;
  }
  return out;
}

// Renders a list number in format `nfc`: 1 and 2 are Roman, 3 and 4 letters, 22 two digits with a
// leading zero, and 255 no number at all. Any other format falls back to plain decimal.
std::u16string number_text(int n, int nfc) {
  auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  if (nfc == 1 || nfc == 2) {
    if (n <= 0) return u"";
    static const std::pair<int, const char*> ROMAN[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
    std::string s;
    // Taking the largest value that fits works because the subtractive pairs are in the table too:
    // 14 becomes "x", then "iv".
    for (const auto& [v, t] : ROMAN)
      while (n >= v) s += t, n -= v;
    if (nfc == 1)
      for (char& c : s) c = static_cast<char>(c - 'a' + 'A');
    return ascii(s);
  }
  if (nfc == 3 || nfc == 4) {
    if (n < 1) n = 1;
    // After z the letter is repeated instead of counting on in two places: 27 is "AA", 28 is "BB"
    // and 53 is "AAA".
    char c = static_cast<char>((nfc == 3 ? 'A' : 'a') + (n - 1) % 26);
    return ascii(std::string(static_cast<size_t>((n - 1) / 26 + 1), c));
  }
  if (nfc == 22) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d", n);
    return ascii(s);
  }
  if (nfc == 255) return u"";
  return ascii(std::to_string(n));
}

// The order of the steps matters. The information block gives the pairs, which are checked against
// the table stream, so both must be in place before anything is looked up. The Data stream is
// needed before styles and lists, whose paragraph properties may point into it. Any ModelError
// thrown here leaves no model.
Model::Model(const cfb::Node& root) {
  const cfb::Node* w = stream(root, "WordDocument");
  if (!w || w->data.size() < 512) throw ModelError("not a Word document");
  word_ = w->data;
  uint16_t ident = u16(word_, 0), flags = u16(word_, 10);
  if (ident != 0xA5EC && ident != 0xA5DC) throw ModelError("not a Word document");
  if (flags & 0x0100) throw ModelError("encrypted");
  if (u16(word_, 2) <= LAST_WORD95_NFIB) throw ModelError("Word 6/95 document");
  read_fib();
  // A flag of the information block says which of two table streams is current. A file may hold
  // both, so the choice can't rest on which one is present.
  const cfb::Node* t = stream(root, (flags & 0x0200) ? "1Table" : "0Table");
  if (!t) throw ModelError("no table stream");
  table_ = t->data;
  // Optional: without it, modifiers that point into the Data stream are passed over.
  if (const cfb::Node* d = stream(root, "Data")) data_ = d->data;
  read_pieces();
  read_runs(12, false, chpx);
  read_runs(13, true, papx);
  // Start offsets in the same order as the sorted runs, for the binary searches of chpx_at() and
  // papx_at(). They must be taken after read_runs() has sorted, and the runs must keep their order
  // from then on.
  for (const Run& r : chpx) chpx_start_.push_back(r.fc_start);
  for (const Run& r : papx) papx_start_.push_back(r.fc_start);
  read_fonts();
  read_styles();
  read_lists();
}

void Model::read_fib() {
  Fib f = parse_fib(word_);
  nfib = f.nfib;
  ccp = f.ccp;
  fc_pairs_at_ = f.pairs_at;
  fc_pairs_ = f.pairs;
}

// Wraps the stored positions in a Fib so that the model and doc_text() share one range check.
// Meaningful only once table_ is set, because ranges are checked against it.
std::pair<uint32_t, uint32_t> Model::fclcb(size_t index) const {
  Fib f;
  f.pairs_at = fc_pairs_at_;
  f.pairs = fc_pairs_;
  return fib_pair(f, word_, table_, index);
}

// Splits a table of n + 1 positions followed by n items of `item_size` bytes. A length of 36 with
// 4-byte items gives (36 - 4) / 8 = 4 items behind five positions. Both lists are empty when the
// range is missing. The items are views into table_, not copies.
std::pair<std::vector<int64_t>, std::vector<std::string_view>> Model::plc(size_t index, size_t item_size) const {
  auto [fc, lcb] = fclcb(index);
  if (lcb < 4) return {};
  size_t n = (lcb - 4) / (4 + item_size);
  std::string_view t(table_);
  std::vector<int64_t> cps;
  std::vector<std::string_view> items;
  for (size_t k = 0; k <= n; ++k) cps.push_back(i32(t, fc + 4 * k));
  size_t at = fc + 4 * (n + 1);
  for (size_t k = 0; k < n; ++k) items.push_back(t.substr(at + item_size * k, item_size));
  return {cps, items};
}

// Builds `text` so that text[cp] is the character at position cp, which is what lets every other
// table of positions index it directly.
void Model::read_pieces() {
  auto [fc, lcb] = fclcb(33);
  if (lcb == 0) throw ModelError("no piece table");
  Clx clx;
  if (std::string why = parse_clx(std::string_view(table_).substr(fc, lcb), clx); !why.empty()) throw ModelError(why);
  prcs_ = std::move(clx.prcs);
  // `text` grows to the highest piece end, so this limit caps the allocation. A character takes at
  // least one byte, so a sound file has no more characters than its stream has bytes.
  const int64_t limit = static_cast<int64_t>(word_.size()) + PIECE_SLACK;
  for (size_t k = 0; k < clx.pcds.size(); ++k) {
    int64_t a = clx.cps[k], b = clx.cps[k + 1];
    // Empty and backward pieces are dropped, so every piece kept has cp_start below cp_end.
    if (b <= a) continue;
    if (a < 0 || b > limit) throw ModelError("damaged piece table");
    auto [pfc, prm] = clx.pcds[k];
    bool compressed = pfc & 0x40000000u;
    pieces.push_back({a, b, compressed ? (pfc & 0x3FFFFFFFu) / 2 : pfc, compressed, prm});
  }
  // piece_at() searches by start position, and the loop below appends text from left to right, so
  // both need this order.
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.cp_start < y.cp_start; });
  for (const Piece& p : pieces) {
    piece_cp_.push_back(p.cp_start);
    int64_t have = static_cast<int64_t>(text.size());
    // A gap between two pieces is filled with NUL to keep later characters at their own positions.
    if (p.cp_start > have) text.append(static_cast<size_t>(p.cp_start - have), u'\0');
    have = static_cast<int64_t>(text.size());
    if (p.cp_end <= have) continue;
    std::u16string chars;
    // Puts the offset back into its stored form, doubled and with bit 30 set, because that is what
    // decode_piece() expects.
    uint32_t raw = p.compressed ? static_cast<uint32_t>(p.fc * 2) | 0x40000000u : static_cast<uint32_t>(p.fc);
    decode_piece(word_, raw, p.cp_end - p.cp_start, chars, true);
    // Where pieces overlap, the text already placed wins. With 100 characters in place and a piece
    // from 90 to 120, 30 are decoded and the first 10 dropped.
    text.append(chars, static_cast<size_t>(have - p.cp_start), std::u16string::npos);
  }
}

// Finds the last piece that starts at or before `cp`. Null before the first piece, past the end of
// the one found, and in a gap.
const Piece* Model::piece_at(int64_t cp) const {
  auto it = std::upper_bound(piece_cp_.begin(), piece_cp_.end(), cp);
  if (it == piece_cp_.begin()) return nullptr;
  const Piece& p = pieces[static_cast<size_t>(it - piece_cp_.begin() - 1)];
  return cp < p.cp_end ? &p : nullptr;
}

// Turns a character position into a byte offset in the WordDocument stream, along with the piece's
// modifier. In a two-byte piece that starts at position 100 and offset 2048, position 110 is at
// 2048 + 10 * 2 = 2068.
std::optional<std::pair<uint64_t, uint16_t>> Model::fc_at(int64_t cp) const {
  const Piece* p = piece_at(cp);
  if (!p) return std::nullopt;
  return std::make_pair(p->fc + static_cast<uint64_t>(cp - p->cp_start) * (p->compressed ? 1 : 2), p->prm);
}

// Expands a piece modifier into a grpprl. With the low bit set, the rest is an index into prcs_.
// Otherwise bits 1 to 7 name a modifier in PRM0 and the high byte is its operand: 0x010E is number
// 7 with operand 1, giving the bytes 05 24 01. Unknown numbers and indexes give an empty string,
// which changes nothing.
std::string Model::prm_sprms(uint16_t prm) const {
  if (prm == 0) return "";
  if (prm & 1) {
    size_t k = prm >> 1;
    return k < prcs_.size() ? prcs_[k] : "";
  }
  auto it = PRM0.find((prm >> 1) & 0x7F);
  if (it == PRM0.end()) return "";
  return {static_cast<char>(it->second & 0xFF), static_cast<char>(it->second >> 8), static_cast<char>(prm >> 8)};
}

// Collects the property runs from 512-byte pages of the WordDocument stream. A page starts with
// one more file offset than it has runs, then one entry a run, and its last byte is the run count.
// Runs are keyed by byte offset, not character position, so look-ups go through fc_at() first.
void Model::read_runs(size_t pair, bool para, std::vector<Run>& out) {
  auto [cps, items] = plc(pair, 4);
  std::string_view w(word_);
  const size_t entry = para ? 13 : 1;
  for (std::string_view item : items) {
    uint64_t page_at = static_cast<uint64_t>(u32(item, 0) & 0x3FFFFF) * 512;
    // A page outside the stream, or one whose count can't fit, is skipped. Its text then has no
    // run, and the rest of the document stays readable.
    if (page_at + 512 > w.size()) continue;
    std::string_view page = w.substr(page_at, 512);
    size_t crun = static_cast<uint8_t>(page[511]);
    // The offsets and entries must end before the count byte at 511. For paragraphs, 29 runs take
    // 120 + 377 = 497 bytes and fit, while 30 take 514 and do not.
    if (4 * (crun + 1) + crun * entry > 511) continue;
    for (size_t k = 0; k < crun; ++k) {
      Run r;
      r.fc_start = u32(page, 4 * k);
      r.fc_end = u32(page, 4 * k + 4);
      // The first byte of an entry is the place of the properties within the page, in units of two
      // bytes. Zero means the run has none, but it is still recorded.
      size_t pos = static_cast<size_t>(static_cast<uint8_t>(page[4 * (crun + 1) + k * entry])) * 2;
      if (pos != 0 && !para) {
        size_t cb = byte(page, pos);
        r.grpprl = std::string(page.substr(pos + 1, std::min(cb, 511 - pos)));
      } else if (pos != 0) {
        // A non-zero count covers 2 * cb - 1 bytes, so 5 means 9: the style number in 2 and a
        // grpprl of 7. A zero count means the next byte counts whole pairs instead, which the
        // following line handles by replacing both values.
        size_t cb = byte(page, pos), from = pos + 1, len = 2 * cb - 1;
        if (cb == 0) from = pos + 2, len = 2 * static_cast<size_t>(pos + 1 < 512 ? byte(page, pos + 1) : 0);
        std::string_view px = from < 512 ? page.substr(from, std::min(len, 512 - from)) : std::string_view();
        if (px.size() >= 2) {
          r.istd = u16(px, 0);
          r.grpprl = std::string(px.substr(2));
        }
      }
      out.push_back(std::move(r));
    }
  }
  // The searches need ascending starts. Being stable, the sort keeps runs that start at the same
  // offset in the order the file lists them.
  std::stable_sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.fc_start < b.fc_start; });
}

// The index of the character run that covers a byte offset, or -1 when none does.
int Model::chpx_at(uint64_t fc) const {
  auto it = std::upper_bound(chpx_start_.begin(), chpx_start_.end(), fc);
  if (it == chpx_start_.begin()) return -1;
  size_t k = static_cast<size_t>(it - chpx_start_.begin() - 1);
  return fc < chpx[k].fc_end ? static_cast<int>(k) : -1;
}

const Run* Model::papx_at(uint64_t fc) const {
  auto it = std::upper_bound(papx_start_.begin(), papx_start_.end(), fc);
  if (it == papx_start_.begin()) return nullptr;
  const Run& r = papx[static_cast<size_t>(it - papx_start_.begin() - 1)];
  return fc < r.fc_end ? &r : nullptr;
}

// Fonts are named elsewhere by their place in this list, so a record without a readable name is
// still added, as an empty one. The records begin after the 16-bit count and another two bytes.
void Model::read_fonts() {
  auto [fc, lcb] = fclcb(15);
  if (lcb < 4) return;
  std::string_view s = std::string_view(table_).substr(fc, lcb);
  size_t count = u16(s, 0), at = 4;
  while (fonts.size() < count && at < s.size()) {
    size_t cb = static_cast<uint8_t>(s[at]);
    std::string_view ffn = s.substr(at + 1, std::min(cb, s.size() - at - 1));
    at += 1 + cb;
    std::u16string name;
    // The name starts 39 bytes into the record, so at least 41 bytes are needed for one character.
    // It ends at a NUL or at the end of the record.
    if (ffn.size() > 40)
      for (size_t k = 39; k + 2 <= ffn.size(); k += 2) {
        char16_t c = static_cast<char16_t>(u16(ffn, k));
        if (c == 0) break;
        name.push_back(c);
      }
    fonts.push_back(std::move(name));
  }
}

// None for an unset index, one outside the list, and a font whose name could not be read, so a
// caller never gets an empty name.
std::optional<std::u16string> Model::font(std::optional<int> ftc) const {
  if (!ftc || *ftc < 0 || static_cast<size_t>(*ftc) >= fonts.size() || fonts[*ftc].empty()) return std::nullopt;
  return fonts[*ftc];
}

// Sizes are in half-points, so 20 is 10 pt. The font depends on default_ftc, so the result changes
// once read_styles() has read the header.
Chp Model::default_chp() const {
  Chp c;
  c.hps = 20;
  c.ftc = default_ftc;
  return c;
}

// Reads all style records into slots_, then resolves them in a second pass, because a style may be
// based on one that stands later in the table.
void Model::read_styles() {
  default_style_.chp = default_chp();
  auto [fc, lcb] = fclcb(1);
  if (lcb >= 2) {
    std::string_view s = std::string_view(table_).substr(fc, lcb);
    size_t cb_stshi = u16(s, 0);
    std::string_view stshi = s.substr(2, std::min(cb_stshi, s.size() - 2));
    size_t cstd = stshi.size() >= 2 ? u16(stshi, 0) : 0;
    // The size of the fixed part of each record comes from the header, so that longer records of
    // newer files are stepped over correctly.
    size_t base_size = stshi.size() >= 4 ? u16(stshi, 2) : 10;
    if (stshi.size() >= 14) default_ftc = u16(stshi, 12);
    // Taken again because default_ftc may just have changed.
    default_style_.chp = default_chp();
    size_t at = 2 + cb_stshi;
    for (size_t istd = 0; istd < cstd && at + 2 <= s.size(); ++istd) {
      size_t cb = u16(s, at);
      std::string_view std_ = s.substr(at + 2, std::min(cb, s.size() - at - 2));
      at += 2 + cb;
      StyleSlot slot;
      if (std_.size() >= 10) {
        slot.defined = true;
        slot.sti = u16(std_, 0) & 0xFFF;
        slot.stk = u16(std_, 2) & 0xF;
        slot.base = u16(std_, 2) >> 4;
        size_t cupx = u16(std_, 4) & 0xF;
        size_t p = base_size;
        if (p + 2 <= std_.size()) {
          size_t n = u16(std_, p);
          slot.name = utf16(std_, p + 2, n);
          // Steps over the count, the characters and the NUL that ends the name.
          p += 2 + 2 * n + 2;
        }
        std::vector<std::string_view> upx;
        for (size_t k = 0; k < cupx && p + 2 <= std_.size(); ++k) {
          size_t n = u16(std_, p);
          upx.push_back(std_.substr(p + 2, std::min(n, std_.size() - p - 2)));
          // Property blocks begin at even distances, so an odd length is followed by a padding
          // byte: 7 bytes of properties advance by 2 + 7 + 1 = 10.
          p += 2 + n + (n & 1);
        }
        if (slot.stk == 1) {
          // A paragraph style's first block opens with a style number, which is cut off here,
          // leaving the grpprl. Its second block holds the character properties.
          if (!upx.empty() && upx[0].size() >= 2) slot.pap_grpprl = std::string(upx[0].substr(2));
          if (upx.size() > 1) slot.chp_grpprl = std::string(upx[1]);
        } else if (slot.stk == 2 && !upx.empty()) {
          slot.chp_grpprl = std::string(upx[0]);
        }
      }
      // An undefined or damaged record still takes a slot, since a style's number is its place in
      // the table.
      slots_.push_back(std::move(slot));
    }
  }
  for (size_t k = 0; k < slots_.size(); ++k)
    if (slots_[k].defined) resolve(static_cast<int>(k), 0);
}

// Builds a style by resolving its base and applying its own modifiers on top, and stores the
// result so that each style is worked out once. Unknown or undefined styles, and chains that are
// too deep, give the default style, which isn't stored under their number.
const Style& Model::resolve(int istd, int depth) {
  if (auto it = resolved_.find(istd); it != resolved_.end()) return it->second;
  if (istd < 0 || static_cast<size_t>(istd) >= slots_.size() || !slots_[istd].defined || depth > MAX_STYLE_DEPTH)
    return default_style_;
  const StyleSlot& slot = slots_[istd];
  Style s;
  // 0xFFF means that there is no base. A style naming itself is treated the same way.
  if (slot.base != 0xFFF && slot.base != istd) {
    const Style& base = resolve(slot.base, depth + 1);
    s.pap = base.pap;
    s.chp = base.chp;
  } else {
    s.chp = default_chp();
  }
  s.stk = slot.stk;
  s.sti = slot.sti;
  s.name = slot.name;
  apply_pap(s.pap, slot.pap_grpprl);
  // Toggles in the style refer to the values it inherits, so these are saved before any modifier
  // changes them.
  Chp start = s.chp;
  apply_chp(s.chp, slot.chp_grpprl, start);
  // In a loop of base styles a deeper call may already have stored this number. emplace then keeps
  // the stored style and returns it.
  return resolved_.emplace(istd, std::move(s)).first->second;
}

// An unknown number falls back to style 0, and to the built-in default if that is missing as well.
const Style& Model::style(int istd) const {
  if (auto it = resolved_.find(istd); it != resolved_.end()) return it->second;
  if (auto it = resolved_.find(0); it != resolved_.end()) return it->second;
  return default_style_;
}

// Applies the modifiers in order, so a later one overrides an earlier one. `st` holds the
// properties that toggles and the reset go back to, and it must not be the same object as `c`,
// which changes on the way.
void Model::apply_chp(Chp& c, std::string_view grpprl, const Chp& st) const {
  for (const Sprm& s : sprms(grpprl)) {
    std::string_view a = s.arg;
    // 0 and 1 set the property outright, 0x80 takes the value from `st` and 0x81 its opposite:
    // with a bold `st`, 0x81 turns bold off. Other values change nothing.
    auto toggle = [&](bool Chp::*field) {
      uint8_t v = byte(a, 0);
      if (v <= 1) c.*field = v == 1;
      else if (v == 0x80) c.*field = st.*field;
      else if (v == 0x81) c.*field = !(st.*field);
    };
    switch (s.op) {
      case 0x0835: toggle(&Chp::b); break;
      case 0x0836: toggle(&Chp::i); break;
      case 0x0837: toggle(&Chp::strike); break;
      case 0x0838: toggle(&Chp::outline); break;
      case 0x0839: toggle(&Chp::shadow); break;
      case 0x083A: toggle(&Chp::small_caps); break;
      case 0x083B: toggle(&Chp::caps); break;
      case 0x083C: toggle(&Chp::vanish); break;
      case 0x2A53: toggle(&Chp::dstrike); break;
      case 0x2A3E: c.kul = byte(a, 0); break;
      case 0x4A43: c.hps = u16(a, 0); break;
      case 0x4A4F: case 0x4A3D: c.ftc = u16(a, 0); break;
      case 0x4A50: c.ftc_fe = u16(a, 0); break;
      case 0x4A51: c.ftc_oth = u16(a, 0); break;
      // An automatic colour is stored as an empty string, not as none, so it still counts as set
      // and overrides an earlier colour.
      case 0x2A42: c.color = ico(byte(a, 0)).value_or(""); break;
      case 0x6870: c.color = colorref(a); break;
      case 0x2A0C: {
        int v = byte(a, 0);
        // 0 and codes past the table remove the highlight.
        c.hl = v > 0 && v < static_cast<int>(HL.size()) ? std::optional<std::string>(HL[v]) : std::nullopt;
        break;
      }
      case 0x2A48: c.iss = byte(a, 0); break;
      case 0x0855: c.spec = byte(a, 0) != 0; break;
      case 0x6A03: c.pic = u32(a, 0); break;
      case 0x080A: c.data = byte(a, 0) != 0; break;
      case 0x0856: c.obj = byte(a, 0) != 0; break;
      case 0x6A09: c.sym = std::make_pair(static_cast<int>(u16(a, 0)), static_cast<int>(u16(a, 2))); break;
      case 0x0800: c.del = byte(a, 0) != 0; break;
      case 0x4866: c.shd = shd80_fill(u16(a, 0)).value_or(""); break;
      case 0xCA71: c.shd = shd_fill(body(a)).value_or(""); break;
      // Lays a character style over the current properties, taking only what the style appears to
      // set. A style that is not yet resolved, or is not a character style, is ignored.
      case 0x4A30: {
        int istd = u16(a, 0);
        auto it = resolved_.find(istd);
        if (it == resolved_.end() || it->second.stk != 2) break;
        const Chp& from = it->second.chp;
        Chp def = default_chp();
        // Flags are only switched on here: a character style that leaves bold off does not take it
        // from text that is bold already.
        for (bool Chp::*f : {&Chp::b, &Chp::i, &Chp::strike, &Chp::dstrike, &Chp::outline, &Chp::shadow,
                             &Chp::small_caps, &Chp::caps, &Chp::vanish, &Chp::spec, &Chp::data, &Chp::obj, &Chp::del})
          if (from.*f) c.*f = true;
        if (from.kul) c.kul = from.kul;
        if (from.iss) c.iss = from.iss;
        // A size or font equal to the default can't be told from one that was not set, so it
        // leaves the current value alone.
        if (from.hps != def.hps) c.hps = from.hps;
        if (from.ftc != def.ftc) c.ftc = from.ftc;
        if (from.ftc_fe) c.ftc_fe = from.ftc_fe;
        if (from.ftc_oth) c.ftc_oth = from.ftc_oth;
        if (from.color) c.color = from.color;
        if (from.hl) c.hl = from.hl;
        if (from.pic) c.pic = from.pic;
        if (from.sym) c.sym = from.sym;
        if (from.shd) c.shd = from.shd;
        break;
      }
      // Resets the formatting to `st` but keeps the four fields that say what the character stands
      // for, such as a picture and its location. Without them a special character would turn into
      // ordinary text.
      case 0x2A33: {
        Chp keep = c;
        c = st;
        c.spec = keep.spec;
        c.pic = keep.pic;
        c.data = keep.data;
        c.obj = keep.obj;
        break;
      }
      default: break;
    }
  }
}

void Model::apply_pap(Pap& pap, std::string_view grpprl) const { apply_pap_once(pap, grpprl, true); }

// Applies paragraph modifiers in order. Several properties have two opcodes that set the same
// field, and the later one in the grpprl wins.
void Model::apply_pap_once(Pap& p, std::string_view grpprl, bool huge_allowed) const {
  static const char* SIDES[] = {"top", "left", "bottom", "right"};
  for (const Sprm& s : sprms(grpprl)) {
    std::string_view a = s.arg;
    // Bits 10 to 12 of an opcode give its group, and 5 is the table group: 0xD608 >> 10 is 53, and
    // 53 & 7 is 5. These are kept undecoded and in order, each with its own copy of the operand.
    if (((s.op >> 10) & 7) == 5) {
      p.tsprms.emplace_back(s.op, std::string(a));
      continue;
    }
    switch (s.op) {
      case 0x2403: case 0x2461: p.jc = byte(a, 0); break;
      case 0x2405: p.keep = byte(a, 0) != 0; break;
      case 0x2406: p.keep_next = byte(a, 0) != 0; break;
      case 0x2407: p.page_break_before = byte(a, 0) != 0; break;
      case 0x840E: case 0x845D: p.right = i16(a, 0); break;
      case 0x840F: case 0x845E: p.left = i16(a, 0); break;
      case 0x8411: case 0x8460: p.first = i16(a, 0); break;
      case 0x6412: p.line = std::make_pair(static_cast<int>(i16(a, 0)), static_cast<int>(i16(a, 2))); break;
      case 0xA413: p.before = u16(a, 0); break;
      case 0xA414: p.after = u16(a, 0); break;
      case 0x2416: p.in_table = byte(a, 0) != 0; break;
      case 0x2417: p.ttp = byte(a, 0) != 0; break;
      case 0x6649: p.itap = i32(a, 0); break;
      case 0x244B: p.inner_cell = byte(a, 0) != 0; break;
      case 0x244C: p.inner_ttp = byte(a, 0) != 0; break;
      case 0x460B: p.ilfo = i16(a, 0); break;
      case 0x260A: p.ilvl = byte(a, 0); break;
      case 0x2640: p.outline = byte(a, 0); break;
      case 0x442D: p.shd = shd80_fill(u16(a, 0)).value_or(""); break;
      case 0xC64D: p.shd = shd_fill(body(a)).value_or(""); break;
      case 0x6424: case 0x6425: case 0x6426: case 0x6427: p.brc[SIDES[s.op - 0x6424]] = brc80(a); break;
      case 0xC64E: case 0xC64F: case 0xC650: case 0xC651: p.brc[SIDES[s.op - 0xC64E]] = brc(body(a)); break;
      // Tab changes: a count and the positions to delete, then a count, the positions to add and
      // one descriptor byte for each. Deleting comes first, so a tab named in both lists stays,
      // with its new descriptor.
      case 0xC60D: case 0xC615: {
        std::string_view t = body(a);
        size_t at = 0;
        if (at >= t.size()) break;
        size_t d = static_cast<uint8_t>(t[at++]);
        for (size_t k = 0; k < d && at + 2 <= t.size(); ++k, at += 2) p.tabs.erase(i16(t, at));
        // This opcode has a second two-byte value for each deleted tab, stored after all the
        // positions. It is stepped over, and deletion matches exact positions only.
        if (s.op == 0xC615) at += 2 * d;
        if (at >= t.size()) break;
        size_t n = static_cast<uint8_t>(t[at++]);
        size_t tbd_at = at + 2 * n;
        for (size_t k = 0; k < n && at + 2 * k + 2 <= t.size(); ++k)
          p.tabs[i16(t, at + 2 * k)] = tbd_at + k < t.size() ? static_cast<uint8_t>(t[tbd_at + k]) : 0;
        break;
      }
      case 0x6646: {
        // Applied once: a huge grpprl that names another one is not followed.
        if (!huge_allowed || data_.empty()) break;
        uint32_t off = u32(a, 0);
        // Added in 64 bits, since an offset near the top of 32 bits would wrap and pass the test.
        if (static_cast<uint64_t>(off) + 2 > data_.size()) break;
        size_t n = u16(data_, off);
        apply_pap_once(p, std::string_view(data_).substr(off + 2, std::min(n, data_.size() - off - 2)), false);
        break;
      }
      default: break;
    }
  }
}

// Pairs each section with the position where it ends, which is why cps[k + 1] is stored below and
// not cps[k].
std::vector<std::pair<int64_t, Section>> Model::sections() const {
  std::vector<std::pair<int64_t, Section>> out;
  auto [cps, items] = plc(6, 12);
  std::string_view w(word_);
  for (size_t k = 0; k < items.size(); ++k) {
    Section sec;
    int32_t fc = i32(items[k], 2);
    // A negative offset means the section has no properties of its own. It is still listed, with
    // the default values of Section.
    if (fc >= 0 && static_cast<size_t>(fc) + 2 < w.size()) {
      size_t n = u16(w, fc);
      std::string_view g = w.substr(fc + 2, std::min(n, w.size() - fc - 2));
      for (const Sprm& s : sprms(g)) {
        std::string_view a = s.arg;
        switch (s.op) {
          case 0xB01F: sec.w = u16(a, 0); break;
          case 0xB020: sec.h = u16(a, 0); break;
          case 0xB021: sec.left = u16(a, 0); break;
          case 0xB022: sec.right = u16(a, 0); break;
          // Top and bottom are read as signed because these margins may be negative.
          case 0x9023: sec.top = i16(a, 0); break;
          case 0x9024: sec.bottom = i16(a, 0); break;
          case 0xB017: sec.hdr = u16(a, 0); break;
          case 0xB018: sec.ftr = u16(a, 0); break;
          case 0xB025: sec.gutter = u16(a, 0); break;
          case 0x301D: sec.landscape = byte(a, 0) == 1 || byte(a, 0) == 2; break;
          case 0x300A: sec.titlepg = byte(a, 0) != 0; break;
          case 0x3009: sec.bkc = byte(a, 0); break;
          // The file stores the number of columns less one, so 0 means a single column.
          case 0x500B: sec.cols = u16(a, 0) + 1; break;
          case 0x900C: sec.colspace = u16(a, 0); break;
          default: break;
        }
      }
    }
    out.emplace_back(cps[k + 1], sec);
  }
  return out;
}

// Start and end of each header and footer story in document positions. Items of size 0 make plc()
// return positions alone. They count from the start of the header text, which follows the main
// text and the footnotes: with 1000 and 50 characters there, a story from 0 to 12 is at 1050 to
// 1062. Empty stories are kept so that the index still tells which story it is.
std::vector<std::pair<int64_t, int64_t>> Model::hdd_stories() const {
  auto [cps, items] = plc(11, 0);
  std::vector<std::pair<int64_t, int64_t>> out;
  int64_t base = ccp.text + ccp.ftn;
  for (size_t k = 0; k + 1 < cps.size(); ++k) out.emplace_back(base + cps[k], base + cps[k + 1]);
  return out;
}

bool Model::dop_facing() const {
  auto [fc, lcb] = fclcb(31);
  return lcb > 0 && (static_cast<uint8_t>(table_[fc]) & 1);
}

// The list table has a count and 28-byte records, and the levels of all lists follow one after
// another behind the last record. The levels have varying lengths, so they can be found only by
// reading them in order.
void Model::read_lists() {
  auto [fc, lcb] = fclcb(73);
  if (lcb >= 2) {
    std::string_view t = std::string_view(table_);
    size_t count = u16(t, fc);
    if (fc + 2 + 28 * count > t.size()) count = (t.size() - fc - 2) / 28;
    size_t at = fc + 2 + 28 * count;
    for (size_t k = 0; k < count; ++k) {
      size_t lstf = fc + 2 + 28 * k;
      int32_t lsid = i32(t, lstf);
      // Bit 0 marks a simple list, which has one level instead of nine.
      size_t levels = (byte(t, lstf + 26) & 1) ? 1 : 9;
      std::vector<Level> got;
      bool whole = true;
      for (size_t l = 0; l < levels && whole; ++l) {
        if (at + 28 > t.size()) {
          whole = false;
          break;
        }
        std::string_view f = t.substr(at, 28);
        Level lv;
        lv.start = i32(f, 0);
        lv.nfc = byte(f, 4);
        lv.jc = byte(f, 5) & 3;
        lv.nums = std::string(f.substr(6, 9));
        lv.follow = byte(f, 15);
        // The character length comes first here, but the paragraph properties come first in the
        // data.
        size_t cb_chp = byte(f, 24), cb_pap = byte(f, 25);
        at += 28;
        if (at + cb_pap + cb_chp + 2 > t.size()) {
          whole = false;
          break;
        }
        apply_pap(lv.pap, t.substr(at, cb_pap));
        lv.chp_grpprl = std::string(t.substr(at + cb_pap, cb_chp));
        at += cb_pap + cb_chp;
        size_t n = u16(t, at);
        if (at + 2 + 2 * n > t.size()) {
          whole = false;
          break;
        }
        lv.xst = utf16(t, at + 2, n);
        at += 2 + 2 * n;
        got.push_back(std::move(lv));
      }
      // A level cut short hides where the next list begins, so reading stops. The unfinished list
      // is dropped and the complete ones before it are kept.
      if (!whole) break;
      lsts[lsid] = std::move(got);
    }
  }
  auto [ofc, olcb] = fclcb(74);
  if (olcb >= 4) {
    std::string_view t = std::string_view(table_);
    size_t count = u32(t, ofc);
    // Each 16-byte record starts with the id of the list it uses, which is the key into lsts. The
    // loop ends at the end of the table, however large the count is.
    for (size_t k = 0; k < count && ofc + 4 + 16 * k + 16 <= t.size(); ++k) lfo.push_back(i32(t, ofc + 4 + 16 * k));
  }
}

// Reads paragraphs without building a Model, so damage in styles, runs or lists doesn't matter
// here. Only the information block and the piece table must be readable, and a ModelError from
// either is turned into an Error marked as damaged.
std::vector<std::u16string> doc_text(const cfb::Node& root) {
  const cfb::Node* w = stream(root, "WordDocument");
  if (!w || w->data.size() < 512) throw Error("damaged Word document", ErrorKind::damaged);
  std::string_view word(w->data);
  Fib fib;
  std::string_view table;
  Clx clx;
  try {
    fib = parse_fib(word);
    const cfb::Node* t = stream(root, (fib.flags & 0x0200) ? "1Table" : "0Table");
    if (!t) throw Error("damaged Word document (no table stream)", ErrorKind::damaged);
    table = t->data;
    auto [fc, lcb] = fib_pair(fib, word, table, 33);
    if (lcb == 0) throw Error("damaged Word document (no piece table)", ErrorKind::damaged);
    if (!parse_clx(table.substr(fc, lcb), clx).empty())
      throw Error("damaged Word document (piece table)", ErrorKind::damaged);
  } catch (const ModelError&) {
    throw Error("damaged Word document", ErrorKind::damaged);
  }
  int64_t total = 0;
  for (int64_t n : {fib.ccp.text, fib.ccp.ftn, fib.ccp.hdd, fib.ccp.atn, fib.ccp.edn, fib.ccp.txbx}) total += n;
  // Each piece is read from the bytes it has, so a count of the file can never
  // make this reading larger than the stream.
  std::u16string all;
  // Pieces are joined in the order the file lists them, with no filling of gaps, so an index into
  // `all` is not a document position.
  for (size_t k = 0; k < clx.pcds.size(); ++k) {
    int64_t n = clx.cps[k + 1] - clx.cps[k];
    if (n <= 0) continue;
    decode_piece(word, clx.pcds[k].first, n, all, false);
    if (total > 0 && static_cast<int64_t>(all.size()) > total + 1) break;
  }
  // The text is cut to one character more than the stories add up to. When the counts add up to
  // zero, everything read is kept.
  if (total > 0 && static_cast<int64_t>(all.size()) > total + 1) all.resize(static_cast<size_t>(total + 1));
  std::vector<std::u16string> paras(1);
  // A field runs from 0x13 over its instruction to 0x14, then over its result to 0x15. True means
  // the field is still in its instruction.
  std::vector<bool> in_instruction;  // one entry per open field
  for (char16_t c : all) {
    if (c == 0x13) {
      in_instruction.push_back(true);
      continue;
    }
    if (c == 0x14) {
      if (!in_instruction.empty()) in_instruction.back() = false;
      continue;
    }
    if (c == 0x15) {
      if (!in_instruction.empty()) in_instruction.pop_back();
      continue;
    }
    // One open instruction at any depth hides the text, so the result of a field nested in
    // another's instruction is dropped too. A link field leaves only the words shown for it,
    // without its HYPERLINK instruction.
    if (std::find(in_instruction.begin(), in_instruction.end(), true) != in_instruction.end()) continue;
    // Paragraph ends, cell marks and page or section breaks each start a new entry, so every table
    // cell becomes a paragraph of its own.
    if (c == 0x0D || c == 0x07 || c == 0x0C) {
      paras.emplace_back();
      continue;
    }
    // The non-breaking hyphen becomes a plain one. The next line drops the optional hyphen and the
    // placeholders of pictures, notes and drawn objects, which are no text.
    if (c == 0x1E) c = u'-';
    if (c == 0x1F || c == 0x01 || c == 0x02 || c == 0x05 || c == 0x08) continue;
    paras.back().push_back(c);
  }
  // Used to drop blank paragraphs from the end only, so those between others stay. A document with
  // nothing but blanks gives an empty list.
  auto blank = [](const std::u16string& p) {
    return std::all_of(p.begin(), p.end(), [](char16_t c) { return c == u' ' || c == u'\t' || c == 0x0B || c == 0 || c == 0xA0; });
  };
  while (!paras.empty() && blank(paras.back())) paras.pop_back();
  return paras;
}

}  // namespace tw::legacy::word
