// The BIFF record walker and the decoding of the records a converted
// workbook needs. A record too short for its fields is skipped; a stream that
// ends inside a record ends the walk there.
#include "formats/legacy/biff.h"

#include <cstring>

#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/office/package.h"
#include "formats/text/codecs.h"

namespace tw::legacy::biff {
namespace {

constexpr uint16_t BOF = 0x0809, BOF_OLD = 0x0409, EOF_ = 0x000A, CONTINUE = 0x003C;
constexpr uint16_t FILEPASS = 0x002F, CODEPAGE = 0x0042, DATEMODE = 0x0022, BOUNDSHEET = 0x0085, SST = 0x00FC;
constexpr uint16_t FORMAT = 0x041E, FORMAT_OLD = 0x001E, FONT = 0x0031, XF = 0x00E0, PALETTE = 0x0092;
constexpr uint16_t NAME = 0x0018, EXTERNSHEET = 0x0017, SUPBOOK = 0x01AE, EXTERNNAME = 0x0023;
constexpr uint16_t LABELSST = 0x00FD, LABEL = 0x0204, RSTRING = 0x00D6, NUMBER = 0x0203, RK = 0x027E;
constexpr uint16_t MULRK = 0x00BD, BOOLERR = 0x0205, BLANK = 0x0201, MULBLANK = 0x00BE, FORMULA = 0x0006;
constexpr uint16_t TABLE = 0x0236, STRING = 0x0207, SHRFMLA = 0x04BC, ARRAY = 0x0221, MERGEDCELLS = 0x00E5, COLINFO = 0x007D;
constexpr uint16_t ROW = 0x0208, DEFAULTROWHEIGHT = 0x0225, DEFCOLWIDTH = 0x0055, STANDARDWIDTH = 0x0099;
constexpr uint16_t WINDOW2 = 0x023E, PANE = 0x0041, NOTE = 0x001C, OBJ = 0x005D, TXO = 0x01B6, HLINK = 0x01B8;

// A record too short for what it claims.
struct Short {};

uint16_t u16(std::string_view d, size_t at) {
  if (at + 2 > d.size()) throw Short{};
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8);
}
uint32_t u32(std::string_view d, size_t at) { return u16(d, at) | static_cast<uint32_t>(u16(d, at + 2)) << 16; }
uint8_t u8(std::string_view d, size_t at) {
  if (at >= d.size()) throw Short{};
  return static_cast<uint8_t>(d[at]);
}
double f64(std::string_view d, size_t at) {
  if (at + 8 > d.size()) throw Short{};
  double v;
  std::memcpy(&v, d.data() + at, 8);
  return v;
}

double rk_value(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return rk & 1 ? v / 100 : v;
}

// UTF-16LE code units to text; a lone surrogate is dropped.
void append_utf16(std::u32string& out, std::string_view bytes) {
  char32_t high = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (u >= 0xD800 && u < 0xDC00) {
      high = u;
      continue;
    }
    if (u >= 0xDC00 && u < 0xE000) {
      if (high) out += 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
      high = 0;
      continue;
    }
    high = 0;
    out += u;
  }
}

void append_latin1(std::u32string& out, std::string_view bytes) {
  for (char c : bytes) out += static_cast<uint8_t>(c);
}

// A record's data with the data of the CONTINUE records after it, one chunk
// each: strings that cross a chunk start again with a flag byte there.
struct Record {
  uint16_t type = 0;
  std::vector<std::string_view> chunks;
  std::string_view data() const { return chunks.front(); }
};

class Walker {
 public:
  Walker(std::string_view stream, size_t at) : s_(stream), at_(at) {}
  size_t offset() const { return at_; }

  // The next record with its CONTINUE chunks, or false at the stream's end or
  // at a record that claims more bytes than remain.
  bool next(Record& r) {
    r.chunks.clear();
    if (!header(r.type)) return false;
    r.chunks.push_back(body_);
    uint16_t t;
    size_t keep = at_;
    while (header(t) && t == CONTINUE) {
      r.chunks.push_back(body_);
      keep = at_;
    }
    at_ = keep;
    return true;
  }

 private:
  bool header(uint16_t& type) {
    if (at_ + 4 > s_.size()) return false;
    type = u16(s_, at_);
    size_t len = u16(s_, at_ + 2);
    if (at_ + 4 + len > s_.size()) return false;
    body_ = s_.substr(at_ + 4, len);
    at_ += 4 + len;
    return true;
  }

  std::string_view s_;
  size_t at_;
  std::string_view body_;
};

// Reads across the chunks of a record; bytes run on over chunk starts,
// characters read a new flag byte at each chunk start.
class Cursor {
 public:
  Cursor(const std::vector<std::string_view>& chunks, size_t chunk, size_t pos)
      : chunks_(chunks), ci_(chunk), pos_(pos) {}

  bool at_end() {
    while (ci_ < chunks_.size() && pos_ >= chunks_[ci_].size()) ++ci_, pos_ = 0;
    return ci_ >= chunks_.size();
  }
  uint8_t byte() {
    if (at_end()) throw Short{};
    return static_cast<uint8_t>(chunks_[ci_][pos_++]);
  }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t dword() { return word() | static_cast<uint32_t>(word()) << 16; }
  void skip(uint64_t n) {
    while (n) {
      if (at_end()) throw Short{};
      size_t take = std::min<uint64_t>(n, chunks_[ci_].size() - pos_);
      pos_ += take;
      n -= take;
    }
  }
  // `count` characters, wide when `high`; a chunk start brings a new flag.
  void chars(std::u32string& out, size_t count, bool high) {
    while (count) {
      if (pos_ >= chunks_[ci_].size()) {
        if (++ci_ >= chunks_.size()) throw Short{};
        pos_ = 0;
        high = byte() & 1;
        continue;
      }
      size_t width = high ? 2 : 1;
      size_t avail = (chunks_[ci_].size() - pos_) / width;
      if (avail == 0) throw Short{};
      size_t take = std::min(avail, count);
      std::string_view bytes = chunks_[ci_].substr(pos_, take * width);
      if (high) append_utf16(out, bytes);
      else append_latin1(out, bytes);
      pos_ += take * width;
      count -= take;
    }
  }
  // A string with a 2-byte count, its flags and optional rich and phonetic
  // runs, which are skipped.
  std::u32string rich_string() {
    at_end();
    size_t count = word();
    uint8_t flags = byte();
    uint16_t runs = flags & 0x08 ? word() : 0;
    uint32_t ext = flags & 0x04 ? dword() : 0;
    std::u32string out;
    chars(out, count, flags & 1);
    skip(4ull * runs + ext);
    return out;
  }

 private:
  const std::vector<std::string_view>& chunks_;
  size_t ci_, pos_;
};

class Reader {
 public:
  explicit Reader(std::string_view stream) : s_(stream) {}

  Workbook read() {
    Walker w(s_, 0);
    Record r;
    if (!w.next(r) || (r.type != BOF && r.type != BOF_OLD)) throw Error(UNREADABLE_REASON);
    uint16_t version = u16_or(r.data(), 0, 0);
    if (r.type == BOF && version == 0x0600) wb_.version = 8;
    else if (version == 0x0500) wb_.version = 5;
    else throw Error(UNREADABLE_REASON);
    std::vector<std::pair<uint32_t, Sheet>> bound;
    while (w.next(r) && r.type != EOF_) {
      try {
        globals(r, bound);
      } catch (const Short&) {
      }
    }
    for (auto& [kind, sheet] : bound) {
      if (kind != 0) {
        wb_.biff_sheet_position.push_back(-1);
        continue;
      }
      wb_.biff_sheet_position.push_back(static_cast<int>(wb_.sheets.size()));
      read_sheet(sheet);
      wb_.sheets.push_back(std::move(sheet));
    }
    return std::move(wb_);
  }

 private:
  static uint16_t u16_or(std::string_view d, size_t at, uint16_t fallback) {
    return at + 2 <= d.size() ? u16(d, at) : fallback;
  }

  std::u32string decode_8bit(std::string_view bytes) const {
    if (codepage_ != 1252 && codepage_ != 0 && codepage_ != 1200) {
      if (auto t = decode_codec(bytes, "cp" + std::to_string(codepage_))) return *t;
    }
    std::u32string out;
    if (auto t = decode_codec(bytes, "cp1252")) return *t;
    append_latin1(out, bytes);
    return out;
  }

  // A string with a 1- or 2-byte count at `at`; `end` gets the offset after it.
  std::u32string plain_string(std::string_view d, size_t at, int count_bytes, size_t* end = nullptr) {
    size_t count = count_bytes == 1 ? u8(d, at) : u16(d, at);
    at += count_bytes;
    std::u32string out;
    if (wb_.version < 8) {
      if (at + count > d.size()) throw Short{};
      out = decode_8bit(d.substr(at, count));
      if (end) *end = at + count;
      return out;
    }
    uint8_t flags = u8(d, at++);
    size_t width = flags & 1 ? 2 : 1;
    if (flags & 0x08) at += 2;
    if (flags & 0x04) at += 4;
    if (at + count * width > d.size()) throw Short{};
    if (width == 2) append_utf16(out, d.substr(at, count * 2));
    else append_latin1(out, d.substr(at, count));
    if (end) *end = at + count * width;
    return out;
  }

  void globals(const Record& r, std::vector<std::pair<uint32_t, Sheet>>& bound) {
    std::string_view d = r.data();
    switch (r.type) {
      case FILEPASS:
        throw Error(PASSWORD_REASON, ErrorKind::encrypted);
      case CODEPAGE:
        codepage_ = u16(d, 0);
        return;
      case DATEMODE:
        wb_.date1904 = u16(d, 0) == 1;
        return;
      case BOUNDSHEET: {
        Sheet sheet;
        sheet.position = u32(d, 0);
        sheet.visibility = u8(d, 4) & 3;
        uint8_t kind = u8(d, 5);
        sheet.name = plain_string(d, 6, 1);
        bound.emplace_back(kind, std::move(sheet));
        return;
      }
      case SST:
        read_sst(r);
        return;
      case FORMAT:
      case FORMAT_OLD:
        if (wb_.version >= 8) wb_.formats[u16(d, 0)] = plain_string(d, 2, 2);
        else wb_.formats[u16(d, 0)] = plain_string(d, 2, 1);
        return;
      case FONT: {
        Font f;
        f.height = u16(d, 0);
        uint16_t flags = u16(d, 2);
        f.italic = flags & 0x02;
        f.struck = flags & 0x08;
        f.color = u16(d, 4);
        f.bold = u16(d, 6) >= 700;
        f.underline = u8(d, 10);
        f.name = plain_string(d, 14, 1);
        wb_.fonts.push_back(std::move(f));
        // Font index 4 is never stored: the list skips it.
        if (wb_.fonts.size() == 4) wb_.fonts.push_back(wb_.fonts.back());
        return;
      }
      case XF:
        if (wb_.version >= 8) wb_.xfs.push_back(read_xf(d));
        return;
      case PALETTE: {
        size_t count = u16(d, 0);
        for (size_t i = 0; i < count && 8 + i < wb_.palette.size(); ++i) {
          uint32_t at = 2 + 4 * static_cast<uint32_t>(i);
          wb_.palette[8 + i] = static_cast<uint32_t>(u8(d, at)) << 16 | u8(d, at + 1) << 8 | u8(d, at + 2);
        }
        return;
      }
      case NAME:
        if (wb_.version >= 8) read_name(d);
        return;
      case EXTERNSHEET:
        if (wb_.version >= 8) {
          size_t count = u16(d, 0);
          for (size_t i = 0; i < count; ++i)
            wb_.externsheets.push_back({u16(d, 2 + 6 * i), u16(d, 4 + 6 * i), u16(d, 6 + 6 * i)});
        }
        return;
      case SUPBOOK: {
        uint16_t mark = u16(d, 2);
        wb_.books.push_back(mark == 0x0401 ? BookKind::own : mark == 0x3A01 ? BookKind::addin : BookKind::other);
        return;
      }
      case EXTERNNAME:
        if (wb_.version >= 8 && !wb_.books.empty() && wb_.books.back() == BookKind::addin)
          wb_.addin_names.push_back(plain_string(d, 6, 1));
        return;
      default:
        return;
    }
  }

  void read_sst(const Record& r) {
    Cursor c(r.chunks, 0, 8);
    uint32_t unique = u32(r.data(), 4);
    // The count only bounds the loop; the strings are read while bytes last.
    try {
      for (uint32_t i = 0; i < unique && !c.at_end(); ++i) sst_.push_back(c.rich_string());
    } catch (const Short&) {
    }
  }

  static Xf read_xf(std::string_view d) {
    Xf x;
    x.font = u16(d, 0);
    x.format = u16(d, 2);
    uint8_t align = u8(d, 6);
    x.halign = align & 7;
    x.wrap = align & 8;
    x.valign = (align >> 4) & 7;
    x.rotation = u8(d, 7);
    x.indent = u8(d, 8) & 0x0F;
    uint32_t b1 = u32(d, 10), b2 = u32(d, 14);
    uint16_t b3 = u16(d, 18);
    x.border_style = {static_cast<uint8_t>(b1 & 0xF), static_cast<uint8_t>((b1 >> 4) & 0xF),
                      static_cast<uint8_t>((b1 >> 8) & 0xF), static_cast<uint8_t>((b1 >> 12) & 0xF)};
    x.border_color = {static_cast<uint16_t>((b1 >> 16) & 0x7F), static_cast<uint16_t>((b1 >> 23) & 0x7F),
                      static_cast<uint16_t>(b2 & 0x7F), static_cast<uint16_t>((b2 >> 7) & 0x7F)};
    x.pattern = static_cast<uint8_t>((b2 >> 26) & 0x3F);
    x.pattern_color = b3 & 0x7F;
    return x;
  }

  void read_name(std::string_view d) {
    Name n;
    uint16_t flags = u16(d, 0);
    n.function = flags & 0x0002;
    n.macro = flags & 0x0008;
    n.builtin = flags & 0x0020;
    n.binary = flags & 0x1000;
    size_t count = u8(d, 3);
    size_t tokens = u16(d, 4);
    n.sheet = u16(d, 8);
    uint8_t wide = u8(d, 14) & 1;
    size_t at = 15, width = wide ? 2 : 1;
    if (at + count * width > d.size()) throw Short{};
    if (wide) append_utf16(n.name, d.substr(at, count * 2));
    else append_latin1(n.name, d.substr(at, count));
    at += count * width;
    if (at + tokens > d.size()) throw Short{};
    n.tokens = std::string(d.substr(at, tokens));
    wb_.names.push_back(std::move(n));
  }

  void count_cell() {
    if (++cells_ > office::WORKBOOK_MAX_CELLS)
      throw Error(office::WORKBOOK_TOO_LARGE);
  }

  void add(Sheet& s, uint16_t row, uint16_t col, uint16_t xf, CellKind kind, double number = 0,
           std::u32string text = {}) {
    if (col >= MAX_COLUMNS) return;
    count_cell();
    s.cells.push_back({row, col, kind, xf, number, std::move(text)});
  }

  void read_sheet(Sheet& s) {
    if (s.position >= s_.size()) return;
    // A cell record takes at least 14 bytes: room for the cells the bytes
    // can hold, never for a count the file claims.
    s.cells.reserve(std::min<size_t>((s_.size() - s.position) / 14, office::WORKBOOK_MAX_CELLS));
    Walker w(s_, s.position);
    Record r;
    int depth = 0;
    std::map<uint16_t, std::u32string> texts;  // note texts by drawing object
    std::optional<uint16_t> object;
    std::optional<size_t> pending_string;      // the formula cell a STRING record answers
    size_t from = w.offset();
    while (w.next(r)) {
      // Sheets of a sound file never overlap: sheet positions that all point
      // into one long run of records are not walked again and again.
      walked_ += w.offset() - from;
      from = w.offset();
      if (walked_ > 2 * s_.size() + 65536) break;
      if (r.type == BOF) ++depth;
      if (r.type == EOF_ && --depth <= 0) break;
      if (depth != 1) continue;
      try {
        if (r.type == STRING && pending_string) {
          Cursor c(r.chunks, 0, 0);
          s.cells[*pending_string].text = wb_.version >= 8 ? c.rich_string() : plain_string(r.data(), 0, 2);
          pending_string.reset();
          continue;
        }
        // The blocks of a shared or array formula sit between a formula and
        // the STRING record of its text result.
        if (r.type != SHRFMLA && r.type != ARRAY && r.type != TABLE) pending_string.reset();
        sheet_record(s, r, texts, object, pending_string);
      } catch (const Short&) {
      }
    }
  }

  void sheet_record(Sheet& s, const Record& r, std::map<uint16_t, std::u32string>& texts,
                    std::optional<uint16_t>& object, std::optional<size_t>& pending_string) {
    std::string_view d = r.data();
    switch (r.type) {
      case LABELSST: {
        uint32_t i = u32(d, 6);
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), CellKind::text, 0, i < sst_.size() ? sst_[i] : std::u32string());
        return;
      }
      case LABEL:
      case RSTRING:
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), CellKind::text, 0, plain_string(d, 6, 2));
        return;
      case NUMBER:
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), CellKind::number, f64(d, 6));
        return;
      case RK:
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), CellKind::number, rk_value(u32(d, 6)));
        return;
      case MULRK: {
        uint16_t row = u16(d, 0), col = u16(d, 2);
        for (size_t at = 4; at + 6 + 2 <= d.size() && col < MAX_COLUMNS; at += 6, ++col)
          add(s, row, col, u16(d, at), CellKind::number, rk_value(u32(d, at + 2)));
        return;
      }
      case BOOLERR: {
        bool error = u8(d, 7);
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), error ? CellKind::error : CellKind::boolean, u8(d, 6));
        return;
      }
      case BLANK:
        add(s, u16(d, 0), u16(d, 2), u16(d, 4), CellKind::blank);
        return;
      case MULBLANK: {
        uint16_t row = u16(d, 0), col = u16(d, 2);
        for (size_t at = 4; at + 2 + 2 <= d.size() && col < MAX_COLUMNS; at += 2, ++col)
          add(s, row, col, u16(d, at), CellKind::blank);
        return;
      }
      case FORMULA:
        read_formula(s, d, pending_string);
        return;
      case SHRFMLA:
      case ARRAY: {
        if (wb_.version < 8) return;
        size_t len_at = r.type == SHRFMLA ? 8 : 12, tokens_at = len_at + 2;
        size_t len = u16(d, len_at);
        if (tokens_at + len > d.size()) throw Short{};
        BlockFormula f{u16(d, 0), u16(d, 2), u8(d, 4), u8(d, 5), std::string(d.substr(tokens_at, len))};
        auto& into = r.type == SHRFMLA ? s.shared : s.arrays;
        // The cells of a shared formula point at the cell of the formula
        // record before it, which need not be the block's first column.
        if (r.type == SHRFMLA && !s.formulas.empty()) {
          const FormulaRecord& last = s.formulas.back();
          if (last.row >= f.first_row && last.row <= f.last_row && last.col >= f.first_col && last.col <= f.last_col)
            into.emplace(std::make_pair(last.row, last.col), f);
        }
        into.emplace(std::make_pair(f.first_row, static_cast<uint16_t>(f.first_col)), std::move(f));
        return;
      }
      case MERGEDCELLS: {
        size_t count = u16(d, 0);
        for (size_t i = 0; i < count && 2 + 8 * i + 8 <= d.size(); ++i) {
          size_t at = 2 + 8 * i;
          s.merges.push_back({u16(d, at), u16(d, at + 2), u16(d, at + 4), u16(d, at + 6)});
        }
        return;
      }
      case COLINFO:
        s.columns.push_back({u16(d, 0), u16(d, 2), u16(d, 4), static_cast<bool>(u16(d, 8) & 1)});
        return;
      case ROW: {
        uint16_t height = u16(d, 6);
        uint32_t flags = u32(d, 12);
        s.rows.push_back({u16(d, 0), static_cast<uint16_t>(height & 0x7FFF), static_cast<bool>(height & 0x8000),
                          static_cast<bool>(flags & 0x40), static_cast<bool>(flags & 0x20)});
        return;
      }
      case DEFAULTROWHEIGHT:
        s.default_row_flags = u16(d, 0);
        s.default_row_height = u16(d, 2);
        return;
      case DEFCOLWIDTH:
        s.defcolwidth = u16(d, 0);
        return;
      case STANDARDWIDTH:
        s.standardwidth = u16(d, 0);
        return;
      case WINDOW2:
        s.frozen = u16(d, 0) & 0x0008;
        return;
      case PANE:
        s.split_cols = u16(d, 0);
        s.split_rows = u16(d, 2);
        return;
      case OBJ:
        // The common object data comes first: its id names the object.
        object.reset();
        if (u16(d, 0) == 0x15) object = u16(d, 6);
        return;
      case TXO:
        if (object && wb_.version >= 8) texts[*object] = read_txo(r);
        return;
      case NOTE:
        if (wb_.version >= 8) read_note(s, d, texts);
        return;
      case HLINK:
        read_link(s, d);
        return;
      default:
        return;
    }
  }

  void read_formula(Sheet& s, std::string_view d, std::optional<size_t>& pending_string) {
    uint16_t row = u16(d, 0), col = u16(d, 2), xf = u16(d, 4);
    if (col >= MAX_COLUMNS) return;
    size_t before = s.cells.size();
    if (u16(d, 12) != 0xFFFF) {
      add(s, row, col, xf, CellKind::number, f64(d, 6));
    } else {
      switch (u8(d, 6)) {
        case 0:
          add(s, row, col, xf, CellKind::text);
          pending_string = before;
          break;
        case 1:
          add(s, row, col, xf, CellKind::boolean, u8(d, 8));
          break;
        case 2:
          add(s, row, col, xf, CellKind::error, u8(d, 8));
          break;
        case 3:
          add(s, row, col, xf, CellKind::text);
          break;
        default:
          add(s, row, col, xf, CellKind::blank);
          break;
      }
    }
    if (wb_.version < 8) return;
    size_t len = u16(d, 20);
    if (22 + len > d.size()) return;
    s.formulas.push_back({row, col, std::string(d.substr(22, len))});
  }

  std::u32string read_txo(const Record& r) {
    size_t count = u16(r.data(), 10);
    std::u32string out;
    if (r.chunks.size() < 2) return out;
    Cursor c(r.chunks, 0, r.data().size());
    c.chars(out, count, false);
    return out;
  }

  void read_note(Sheet& s, std::string_view d, const std::map<uint16_t, std::u32string>& texts) {
    Note n{u16(d, 0), u16(d, 2), {}, {}};
    uint16_t id = u16(d, 6);
    n.author = plain_string(d, 8, 2);
    if (auto it = texts.find(id); it != texts.end()) n.text = it->second;
    if (n.col < MAX_COLUMNS) s.notes.push_back(std::move(n));
  }

  // A length-prefixed UTF-16 string of the link record (count in characters,
  // the final NUL included).
  static std::u32string link_string(std::string_view d, size_t& at) {
    uint32_t count = u32(d, at);
    at += 4;
    if (count > (d.size() - at) / 2) throw Short{};
    std::u32string out;
    append_utf16(out, d.substr(at, 2ull * count));
    at += 2ull * count;
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

  static bool is_guid(std::string_view d, size_t at, std::string_view guid) {
    return at + 16 <= d.size() && d.substr(at, 16) == guid;
  }

  void read_link(Sheet& s, std::string_view d) {
    static const std::string_view URL_MONIKER("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
    static const std::string_view FILE_MONIKER("\x03\x03\x00\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    Link link;
    link.row = u16(d, 0);
    link.col = u16(d, 4);
    uint32_t flags = u32(d, 28);
    size_t at = 32;
    if (flags & 0x14) link_string(d, at);  // the display name
    if (flags & 0x80) link_string(d, at);  // the target frame
    if (flags & 0x01) {
      if (flags & 0x100) {
        link.kind = LinkKind::unc;
        link.target = link_string(d, at);
      } else if (is_guid(d, at, URL_MONIKER)) {
        at += 16;
        uint32_t len = u32(d, at);
        at += 4;
        if (len > d.size() - at) throw Short{};
        std::u32string url;
        append_utf16(url, d.substr(at, len));
        at += len;
        link.target = url.substr(0, url.find(U'\0'));
      } else if (is_guid(d, at, FILE_MONIKER)) {
        at += 16;
        link.kind = LinkKind::file;
        uint16_t up = u16(d, at);
        uint32_t ansi_len = u32(d, at + 2);
        at += 6;
        if (ansi_len > d.size() - at) throw Short{};
        std::u32string path = decode_8bit(d.substr(at, ansi_len));
        path = path.substr(0, path.find(U'\0'));
        at += ansi_len + 24;
        uint32_t wide_size = u32(d, at);
        at += 4;
        if (wide_size) {
          uint32_t bytes = u32(d, at);
          at += 6;
          if (bytes > d.size() - at) throw Short{};
          path.clear();
          append_utf16(path, d.substr(at, bytes));
          at += bytes;
        }
        std::u32string prefix;
        for (uint16_t i = 0; i < up && i < 256; ++i) prefix += U"..\\";
        link.target = prefix + path;
      } else {
        return;
      }
    }
    if (flags & 0x08) link.mark = link_string(d, at);
    if (!(flags & 0x01)) link.kind = LinkKind::place;
    if (link.col < MAX_COLUMNS) s.links.push_back(std::move(link));
  }

  std::string_view s_;
  Workbook wb_;
  std::vector<std::u32string> sst_;
  uint16_t codepage_ = 1252;
  size_t cells_ = 0;
  size_t walked_ = 0;  // bytes of sheet records read so far
};

}  // namespace

Workbook read_stream(std::string_view stream) { return Reader(stream).read(); }

cfb::Node read_compound(std::string_view file) {
  try {
    return cfb::read(file);
  } catch (const Error&) {
    throw Error(UNREADABLE_REASON);
  }
}

Workbook read_workbook(const cfb::Node& root) {
  // Encrypted packages of newer versions keep their workbook elsewhere.
  if (cfb::find(root, {"EncryptedPackage"})) throw Error(PASSWORD_REASON, ErrorKind::encrypted);
  const cfb::Node* stream = cfb::find(root, {"Workbook"});
  if (!stream || !stream->stream) stream = cfb::find(root, {"Book"});
  if (!stream || !stream->stream) throw Error(UNREADABLE_REASON);
  return read_stream(stream->data);
}

Workbook read_file_bytes(std::string_view file) { return read_workbook(read_compound(file)); }

}  // namespace tw::legacy::biff
