// Reads a PowerPoint 97-2003 presentation into sheets: the persist directory
// through the chain of edits, the document's fonts, styles, links, picture
// store and slide lists, and each sheet's drawing, text and settings.
#include "formats/legacy/ppt_reader.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/errors.h"
#include "formats/legacy/word_package.h"

namespace tw::legacy::ppt {
namespace {

// Bytes beyond the end of b count as zero, so a field cut off by the end of the data still yields
// a number. Callers that must tell a missing field from a zero one check the record length first.
uint32_t le(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k)
    if (at + k < b.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
  return v;
}
int32_t s32(std::string_view b, size_t at) { return static_cast<int32_t>(le(b, at, 4)); }
int16_t s16(std::string_view b, size_t at) { return static_cast<int16_t>(le(b, at, 2)); }

constexpr uint16_t RT_DOCUMENT = 0x03E8, RT_DOCUMENT_ATOM = 0x03E9, RT_ENVIRONMENT = 0x03F2,
                   RT_FONT_COLLECTION = 0x07D5, RT_FONT_ENTITY = 0x0FB7, RT_TX_MASTER_STYLE = 0x0FA3,
                   RT_EX_OBJ_LIST = 0x0409, RT_EX_HYPERLINK = 0x0FD7, RT_EX_HYPERLINK_ATOM = 0x0FD3,
                   RT_CSTRING = 0x0FBA, RT_DRAWING_GROUP = 0x040B, RT_SLIDE_LIST = 0x0FF0,
                   RT_SLIDE_PERSIST = 0x03F3, RT_HEADERS_FOOTERS = 0x0FD9, RT_HF_ATOM = 0x0FDA,
                   RT_SLIDE_ATOM = 0x03EF, RT_NOTES_ATOM = 0x03F1, RT_COLOR_SCHEME = 0x07F0, RT_DRAWING = 0x040C,
                   RT_COMMENT10 = 0x2EE0, RT_USER_EDIT = 0x0FF5, RT_TEXT_HEADER = 0x0F9F, RT_TEXT_CHARS = 0x0FA0,
                   RT_TEXT_BYTES = 0x0FA8, RT_STYLE_TEXT_PROP = 0x0FA1, RT_TEXT_RULER = 0x0FA6,
                   RT_MASTER_TEXT_PROP = 0x0FA2, RT_INTERACTIVE = 0x0FF2, RT_INTERACTIVE_ATOM = 0x0FF3,
                   RT_TX_INTERACTIVE = 0x0FDF, RT_OUTLINE_REF = 0x0F9E, RT_PLACEHOLDER = 0x0BC3,
                   RT_PROG_TAGS = 0x1388, RT_PROG_BINARY = 0x138A, RT_BINARY_BLOB = 0x138B, RT_PP9 = 0x0FAC;
constexpr uint16_t OA_DGG = 0xF000, OA_BSTORE = 0xF001, OA_DG = 0xF002, OA_SPGR = 0xF003, OA_SP = 0xF004,
                   OA_FBSE = 0xF007, OA_FSPGR = 0xF009, OA_FSP = 0xF00A, OA_FOPT = 0xF00B, OA_TEXTBOX = 0xF00D,
                   OA_CHILD_ANCHOR = 0xF00F, OA_ANCHOR = 0xF010, OA_CLIENT_DATA = 0xF011, OA_FOPT3 = 0xF122;
// Bits of the flags word that read_shape takes from the second half of OA_FSP. They separate the
// shapes that only describe a group or hold the background from those that are drawn.
constexpr uint32_t FSP_GROUP = 0x1, FSP_PATRIARCH = 0x4, FSP_BACKGROUND = 0x400;

// Several record types lead to the same kind of field; text_blocks looks them up by type and
// stores the kind under the field's character position.
const std::map<uint16_t, const char*> FIELD_ATOMS = {{0x0FF7, "date"},     {0x0FF8, "date"}, {0x1015, "date"},
                                                     {0x0FD8, "slidenum"}, {0x0FF9, "header"},
                                                     {0x0FFA, "footer"}};

// Used by scheme_of when no sheet up the chain supplies colours. The order matters, as rgb and
// text_rgb pick entries by index.
constexpr Scheme DEFAULT_SCHEME = {Rgb{255, 255, 255}, Rgb{0, 0, 0},     Rgb{128, 128, 128}, Rgb{0, 0, 0},
                                   Rgb{187, 224, 227}, Rgb{51, 51, 153}, Rgb{0, 153, 153},   Rgb{153, 204, 0}};

// `n` counts bytes, and an odd last byte is dropped: n = 5 gives two units.
std::u16string utf16(std::string_view b, size_t at, size_t n) {
  std::u16string s;
  for (size_t k = 0; k + 1 < n && at + k + 1 < b.size() + 1; k += 2) s.push_back(static_cast<char16_t>(le(b, at + k, 2)));
  return s;
}
// Widens byte for byte to U+0000 to U+00FF; without the uint8_t cast, bytes from 0x80 up would
// turn into other characters.
std::u16string latin1(std::string_view b, size_t at, size_t n) {
  std::u16string s;
  for (size_t k = 0; k < n && at + k < b.size(); ++k) s.push_back(static_cast<uint8_t>(b[at + k]));
  return s;
}

// Reads the fields a property mask names; false when one would pass `end`
// (what was read stays in `p`).
class Fields {
 public:
  Fields(std::string_view d, size_t at, size_t end) : d_(d), at_(at), end_(end) {}
  bool take(size_t n, uint32_t& v) {
    // On failure neither the cursor nor `v` changes.
    if (at_ + n > end_) return false;
    v = le(d_, at_, static_cast<int>(n));
    at_ += n;
    return true;
  }
  bool skip(size_t n) {
    if (at_ + n > end_) return false;
    at_ += n;
    return true;
  }
  size_t at() const { return at_; }
  // Tests before subtracting, because the unsigned difference would wrap to a huge number if the
  // start lay beyond the end.
  size_t left() const { return end_ > at_ ? end_ - at_ : 0; }

 private:
  std::string_view d_;
  size_t at_, end_;
};

int64_t sign16(uint32_t v) { return static_cast<int16_t>(v); }

// One field of a property table: the mask bits that name it, its key, its
// byte size and whether it is signed.
struct Field {
  uint32_t mask;
  const char* key;
  int bytes;
  bool is_signed;
};

// The rows stand in the order the fields are stored, not in the order of their mask bits: 0x0080
// comes before 0x0010. Nothing in the data marks where a field begins, so a moved row or a wrong
// size would shift what is read after it.
const Field PF_FIELDS[] = {{0x0080, "bchar", 2, false},   {0x0010, "bfont", 2, false}, {0x0040, "bsize", 2, true},
                           {0x0020, "bcolor", 4, false},  {0x0800, "align", 2, false}, {0x1000, "lnspc", 2, true},
                           {0x2000, "spcbef", 2, true},   {0x4000, "spcaft", 2, true}, {0x0100, "marl", 2, true},
                           {0x0400, "indent", 2, true},   {0x8000, "deftab", 2, false}};
// These are stored behind the tab stops, which is why they form a table of their own. Any of the
// three bits in 0xE0000 announces the same single two-byte field.
const Field PF_TAIL[] = {{0x10000, "falign", 2, false}, {0xE0000, "wrap", 2, false}, {0x200000, "dir", 2, false}};
const Field CF_FIELDS[] = {{0x10000, "font", 2, false},  {0x200000, "eafont", 2, false},
                           {0x400000, "ansifont", 2, false}, {0x800000, "symfont", 2, false},
                           {0x20000, "size", 2, false},  {0x40000, "color", 4, false},
                           {0x80000, "pos", 2, true}};

// Stops at the first field that does not fit; the caller must then stop as well, since the cursor
// no longer stands at a known field.
bool read_fields(Fields& f, uint32_t mask, const Field* begin, const Field* end, Props& p) {
  for (const Field* x = begin; x != end; ++x) {
    if (!(mask & x->mask)) continue;
    uint32_t v = 0;
    if (!f.take(x->bytes, v)) return false;
    p[x->key] = x->is_signed ? sign16(v) : static_cast<int64_t>(v);
  }
  return true;
}

// Reads one paragraph property set in its stored order: flag word, main fields, tab stops, tail
// fields. A key is set only when the mask names it, so an absent key can be told from a stated
// zero or false.
bool pf_props(Fields& f, uint32_t mask, Props& p) {
  // Any one of the four bits brings the whole two-byte word, but only the named bits of it are
  // recorded.
  if (mask & 0x000F) {
    uint32_t v = 0;
    if (!f.take(2, v)) return false;
    const std::pair<uint32_t, const char*> BITS[] = {{0x1, "bullet"}, {0x2, "bHasFont"}, {0x4, "bHasColor"},
                                                     {0x8, "bHasSize"}};
    for (auto [bit, key] : BITS)
      if (mask & bit) p[key] = (v & bit) != 0;
  }
  if (!read_fields(f, mask, std::begin(PF_FIELDS), std::end(PF_FIELDS), p)) return false;
  // The tab stops are not kept, yet their count and 4 bytes apiece have to be passed to reach the
  // tail fields.
  if (mask & 0x100000) {
    uint32_t n = 0;
    if (!f.take(2, n) || !f.skip(4 * static_cast<size_t>(n))) return false;
  }
  return read_fields(f, mask, std::begin(PF_TAIL), std::end(PF_TAIL), p);
}

bool cf_props(Fields& f, uint32_t mask, Props& p) {
  // As with paragraphs, one word serves all the low mask bits; it is present even when the bits
  // set are none of the four recorded here.
  if (mask & 0xFFFF) {
    uint32_t v = 0;
    if (!f.take(2, v)) return false;
    const std::pair<uint32_t, const char*> BITS[] = {{0x1, "b"}, {0x2, "i"}, {0x4, "u"}, {0x10, "shadow"}};
    for (auto [bit, key] : BITS)
      if (mask & bit) p[key] = (v & bit) != 0;
    // Bits 10 to 13 of the word hold a small number: 0x0801 gives 2, with the lowest bit being the
    // separate "b" flag.
    if (mask & 0x3C00) p["pp9rt"] = (v >> 10) & 0xF;
  }
  return read_fields(f, mask, std::begin(CF_FIELDS), std::end(CF_FIELDS), p);
}

// Maps a level from 0 to 4 to its paragraph and character properties, in that order. At most five
// levels are read whatever the count says.
std::map<int, std::pair<Props, Props>> master_styles(std::string_view d, const Rec& r) {
  std::map<int, std::pair<Props, Props>> out;
  Fields f(d, r.body, r.end());
  uint32_t count = 0;
  if (!f.take(2, count)) return out;
  for (uint32_t k = 0; k < std::min<uint32_t>(count, 5); ++k) {
    uint32_t level = k;
    // From instance 5 on, an explicit level number precedes each set; below that the position is
    // the level.
    if (r.inst >= 5 && !f.take(2, level)) break;
    Props pf, cf;
    uint32_t mask = 0;
    if (!f.take(4, mask)) break;
    bool whole = pf_props(f, mask, pf);
    if (whole && f.take(4, mask)) whole = cf_props(f, mask, cf);
    // A set that was cut short is still stored with what was read, and then the loop ends because
    // the next set's start is unknown.
    auto& slot = out[static_cast<int>(std::min<uint32_t>(level, 4))];
    slot = {pf, cf};
    if (!whole) break;
  }
  return out;
}

// Fills the two indents of up to five levels. Running out of data ends the reading but keeps the
// levels already set.
void read_ruler(std::string_view d, const Rec& r, TextBlock& t) {
  Fields f(d, r.body, r.end());
  uint32_t mask = 0, v = 0;
  if (!f.take(4, mask)) return;
  // The field of bit 0x2 is stored ahead of the one of bit 0x1. Both are unused but must be
  // skipped to reach the levels.
  if ((mask & 0x2) && !f.skip(2)) return;
  if ((mask & 0x1) && !f.skip(2)) return;
  if (mask & 0x4) {
    if (!f.take(2, v) || !f.skip(4 * static_cast<size_t>(v))) return;
  }
  for (int level = 0; level < 5; ++level) {
    // Each level has two mask bits: level 2 tests 0x20 for the first number and 0x400 for the
    // second.
    if (mask & (0x8u << level)) {
      if (!f.take(2, v)) return;
      t.ruler[level].first = sign16(v);
    }
    if (mask & (0x100u << level)) {
      if (!f.take(2, v)) return;
      t.ruler[level].second = sign16(v);
    }
  }
}

// Reads consecutive entries, each made of three masked parts, and keeps only the automatic flag,
// scheme and start number. The other fields are stepped over so that the next entry begins at the
// right byte.
std::vector<Numbering> numbering(std::string_view d, size_t start, size_t end) {
  std::vector<Numbering> out;
  Fields f(d, start, end);
  // Three 4-byte masks are the smallest possible entry, so fewer than 12 bytes cannot hold
  // another.
  while (f.left() >= 12) {
    Numbering n;
    uint32_t mask = 0, v = 0;
    if (!f.take(4, mask)) break;
    if ((mask & 0x800000) && !f.skip(2)) break;
    if (mask & 0x2000000) {
      if (!f.take(2, v)) break;
      n.automatic = v != 0;
    }
    if (mask & 0x1000000) {
      if (!f.take(2, v)) break;
      n.scheme = static_cast<int>(v);
      if (!f.take(2, v)) break;
      n.start = static_cast<int>(v);
    }
    if (!f.take(4, mask) || ((mask & 0x100000) && !f.skip(4))) break;
    if (!f.take(4, mask)) break;
    bool whole = true;
    for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x40u})
      if (whole && (mask & bit)) whole = f.skip(2);
    if (whole && (mask & 0x20)) whole = f.skip(4);
    // A counted list with 4 bytes per item.
    if (whole && (mask & 0x200)) whole = f.take(4, v) && f.skip(4 * static_cast<size_t>(v));
    // An incomplete entry is dropped and ends the list, unlike the property readers, which keep
    // partial results.
    if (!whole) break;
    out.push_back(n);
  }
  return out;
}

std::vector<Rec> children(std::string_view d, const Rec& r) { return records(d, r.body, r.end()); }

std::u16string cstring(std::string_view d, const Rec& r) { return utf16(d, r.body, r.len); }

// Trims NUL, CR, LF and space from both ends; tabs stay.
std::u16string strip(std::u16string s) {
  auto junk = [](char16_t c) { return c == 0 || c == u'\r' || c == u'\n' || c == u' '; };
  while (!s.empty() && junk(s.back())) s.pop_back();
  size_t from = 0;
  while (from < s.size() && junk(s[from])) ++from;
  return s.substr(from);
}

// For comparing prefixes only: characters outside ASCII become '?', so the result has the same
// length but is not the text.
std::string ascii_lower(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?');
  return out;
}

std::string narrow(std::u16string_view s) { return word::utf8_of(s); }

// The record instance tells the strings apart: 0 date, 1 header, 2 footer. If one occurs twice,
// the later wins.
HeadersFooters headers_footers(std::string_view d, const Rec& r) {
  HeadersFooters hf;
  for (const Rec& k : children(d, r)) {
    if (k.type == RT_HF_ATOM && k.len >= 4) hf.flags = static_cast<uint16_t>(le(d, k.body + 2, 2));
    if (k.type != RT_CSTRING) continue;
    if (k.inst == 0) hf.date = cstring(d, k);
    if (k.inst == 1) hf.header = cstring(d, k);
    if (k.inst == 2) hf.footer = cstring(d, k);
  }
  return hf;
}

// Descends through containers and collects the strings of instance 0 and 1 from the comments
// found. Drawings are not entered, and the depth limit bounds the recursion on deeply nested data.
void comment_walk(std::string_view d, size_t start, size_t end, int depth, std::vector<std::u16string>& out) {
  if (depth > MAX_COMMENT_DEPTH) return;
  for (const Rec& r : records(d, start, end)) {
    if (r.ver != 0xF || r.type == RT_DRAWING) continue;
    if (r.type != RT_COMMENT10) {
      comment_walk(d, r.body, r.end(), depth + 1, out);
      continue;
    }
    for (const Rec& k : children(d, r))
      if (k.type == RT_CSTRING && (k.inst == 0 || k.inst == 1)) out.push_back(cstring(d, k));
  }
}

// Gathers text atoms in stored order without regard to which sheet or shape owns them, so it needs
// neither the persist directory nor the slide lists. A record with version 0xF is a container and
// is entered.
void text_walk(std::string_view d, size_t start, size_t end, int depth, std::vector<TextAtom>& out) {
  if (depth > MAX_TEXT_DEPTH) return;
  for (const Rec& r : records(d, start, end)) {
    if (r.ver == 0xF) {
      text_walk(d, r.body, r.end(), depth + 1, out);
    } else if (r.type == RT_TEXT_CHARS) {
      out.push_back({r.type, r.inst, utf16(d, r.body, r.len)});
    } else if (r.type == RT_TEXT_BYTES) {
      out.push_back({r.type, r.inst, latin1(d, r.body, r.len)});
    } else if (r.type == RT_CSTRING && r.inst <= 1) {
      out.push_back({r.type, r.inst, cstring(d, r)});
    }
  }
}

// The stored order differs by record: 10, 20, 300, 400 read with top_first means left 20, top 10,
// right 300, bottom 400.
std::optional<Rect> rect32(std::string_view d, size_t at, bool top_first) {
  int32_t a = s32(d, at), b = s32(d, at + 4), c = s32(d, at + 8), e = s32(d, at + 12);
  return top_first ? Rect{double(b), double(a), double(c), double(e)} : Rect{double(a), double(b), double(c), double(e)};
}

}  // namespace

// Carries a rectangle from a group's own coordinates to those around it: subtract the inner origin
// (cl, ct), scale, add the outer origin (L, T). With L = 100, cl = 0 and sx = 0.5, x = 50 lands on
// 125.
struct Transform {
  double L = 0, T = 0, cl = 0, ct = 0, sx = 1, sy = 1;
  Rect map(const Rect& r) const {
    return {L + (r.l - cl) * sx, T + (r.t - ct) * sy, L + (r.r - cl) * sx, T + (r.b - ct) * sy};
  }
};

// Splits a range into records of an 8-byte header and a body, without descending. Bytes too few
// for a header at the end are ignored.
std::vector<Rec> records(std::string_view d, size_t start, size_t end) {
  std::vector<Rec> out;
  end = std::min(end, d.size());
  size_t at = start;
  while (at + 8 <= end) {
    Rec r;
    // The low four bits are the version and the other twelve the instance: 0x003F is version 15,
    // instance 3.
    uint32_t head = le(d, at, 2);
    r.ver = head & 0xF;
    r.inst = static_cast<uint16_t>(head >> 4);
    r.type = static_cast<uint16_t>(le(d, at + 2, 2));
    r.body = at + 8;
    // A length running past the range is cut to it, so a record's body stays inside its parent.
    // That record is then the last.
    r.len = std::min<size_t>(le(d, at + 4, 4), end - r.body);
    out.push_back(r);
    at = r.end();
  }
  return out;
}

// The first table in the chain that has the property decides, so callers list the closest one
// first; null entries are passed over.
std::optional<uint32_t> opt(const std::vector<const Opts*>& chain, uint16_t id) {
  for (const Opts* o : chain) {
    if (!o) continue;
    if (auto it = o->v.find(id); it != o->v.end()) return it->second;
  }
  return std::nullopt;
}

// The upper half of the value says which bits of the lower half are meant. For bit 0x10,
// 0x00100000 is a stated false, while 0x00000010 alone states nothing and the search goes on.
std::optional<bool> opt_bool(const std::vector<const Opts*>& chain, uint16_t id, uint32_t bit) {
  for (const Opts* o : chain) {
    if (!o) continue;
    auto it = o->v.find(id);
    if (it != o->v.end() && (it->second & (bit << 16))) return (it->second & bit) != 0;
  }
  return std::nullopt;
}

// The record holds a table of 6-byte entries, as many as its instance says, followed by the data
// of its complex entries in the same order. `data` therefore has to move past each complex entry,
// kept or not.
Opts read_opts(std::string_view d, const Rec& r) {
  Opts o;
  size_t n = r.inst, table = std::min(n * 6, r.len - r.len % 6);
  size_t data = r.body + std::min(n * 6, r.len);
  for (size_t at = r.body; at + 6 <= r.body + table; at += 6) {
    uint32_t head = le(d, at, 2), value = le(d, at + 2, 4);
    uint16_t id = head & 0x3FFF;
    // The first entry of an id wins; a repeat still moves `data`, or the later payloads would be
    // misplaced.
    bool fresh = !o.v.count(id);
    if (fresh) o.v[id] = value;
    if (!(head & 0x8000)) continue;
    // For a complex entry the value is the byte length of its data, and that length also stays in
    // o.v.
    size_t len = value;
    // Some writers state a vertex or segment array's size without its 6-byte
    // header; the array's own count and element size tell.
    if ((id == 0x0145 || id == 0x0146) && data + 6 <= r.end()) {
      size_t count = le(d, data, 2), item = le(d, data + 4, 2);
      if (item == 0xFFF0) item = 4;
      // With count 5, items of 4 bytes and a value of 20, the header was left out of the size, so
      // 26 bytes are taken.
      if (count * item == value) len = value + 6;
    }
    if (fresh && data + len <= r.end()) o.cx[id] = d.substr(data, len);
    data += len;
  }
  return o;
}

// Reads paragraph runs, then character runs, each as a character count and a property set. Both
// lists cover the same n characters from the start, which is why `seen` is reset between them.
void style_runs(std::string_view body, size_t n, Runs& pf, Runs& cf) {
  Fields f(body, 0, body.size());
  size_t seen = 0;
  // 10 bytes are the fixed start of a paragraph run (4 + 2 + 4), so the three takes below cannot
  // fail.
  while (seen < n && f.left() >= 10) {
    uint32_t count = 0, level = 0, mask = 0;
    f.take(4, count);
    f.take(2, level);
    f.take(4, mask);
    Props p;
    p["level"] = std::min<uint32_t>(level, 4);
    // Character runs begin where the paragraph runs end; if a paragraph run is cut short that
    // place is lost, so none are read.
    if (!pf_props(f, mask, p)) return;
    pf.emplace_back(count, std::move(p));
    // A run of count 0 still counts as one here, which limits how many such runs are accepted.
    seen += std::max<uint32_t>(count, 1);
  }
  seen = 0;
  while (seen < n && f.left() >= 8) {
    uint32_t count = 0, mask = 0;
    f.take(4, count);
    f.take(4, mask);
    Props p;
    if (!cf_props(f, mask, p)) return;
    cf.emplace_back(count, std::move(p));
    seen += std::max<uint32_t>(count, 1);
  }
}

// Turns a flat list of records into text blocks. A header or a text atom opens a block, and the
// records after it describe the block opened last, so their order carries the meaning. Styles are
// decoded in a second pass, when the length of the text is known.
std::vector<TextBlock> text_blocks(std::string_view d, const std::vector<Rec>& recs) {
  std::vector<TextBlock> out;
  std::vector<bool> has_text;
  // Link ids waiting for the range record that follows them.
  std::deque<std::optional<uint32_t>> queued;
  auto start = [&](int type) {
    out.emplace_back().type = type;
    has_text.push_back(false);
  };
  for (const Rec& r : recs) {
    if (r.type == RT_TEXT_HEADER && r.len >= 4) {
      start(static_cast<int>(le(d, r.body, 4)));
    } else if (r.type == RT_TEXT_CHARS || r.type == RT_TEXT_BYTES) {
      // Text that has no header, or a second text after the same header, gets its own block of
      // type 4 instead of overwriting the previous text.
      if (out.empty() || has_text.back()) start(4);
      out.back().text = r.type == RT_TEXT_CHARS ? utf16(d, r.body, r.len) : latin1(d, r.body, r.len);
      has_text.back() = true;
    } else if (r.type == RT_INTERACTIVE && r.inst == 0) {
      std::optional<uint32_t> id;
      for (const Rec& k : children(d, r))
        if (k.type == RT_INTERACTIVE_ATOM && k.len >= 16 && static_cast<uint8_t>(d[k.body + 8]) == 4)
          id = le(d, k.body + 4, 4);
      // Queued even when empty, so that ids and ranges stay paired one to one.
      queued.push_back(id);
    } else if (r.type == RT_TX_INTERACTIVE && r.len >= 8) {
      std::optional<uint32_t> id;
      if (!queued.empty()) id = queued.front(), queued.pop_front();
      int32_t b = s32(d, r.body), e = s32(d, r.body + 4);
      // The range is in characters, end excluded; a negative or empty one is dropped, though its
      // id has already left the queue.
      if (id && !out.empty() && b >= 0 && b < e) out.back().links.push_back({size_t(b), size_t(e), *id});
    } else if (out.empty()) {
      continue;
    } else if (r.type == RT_STYLE_TEXT_PROP) {
      out.back().style = std::pair{r.body, r.end()};
    } else if (r.type == RT_TEXT_RULER) {
      read_ruler(d, r, out.back());
    } else if (r.type == RT_MASTER_TEXT_PROP) {
      for (size_t at = r.body; at + 6 <= r.end(); at += 6)
        out.back().mlevels.emplace_back(le(d, at, 4), static_cast<int>(le(d, at + 4, 2)));
    } else if (auto f = FIELD_ATOMS.find(r.type); f != FIELD_ATOMS.end() && r.len >= 4) {
      out.back().fields[le(d, r.body, 4)] = f->second;
    }
  }
  for (TextBlock& t : out) {
    if (t.style) {
      // The runs cover one character more than the text, for the closing paragraph mark.
      style_runs(d.substr(t.style->first, t.style->second - t.style->first), t.text.size() + 1, t.pf, t.cf);
    } else {
      // Without style properties the levels come from the shorter list of counts and levels,
      // capped at 4 like those in style_runs.
      for (auto [count, level] : t.mlevels) t.pf.emplace_back(count, Props{{"level", std::min(level, 4)}});
    }
  }
  return out;
}

std::vector<TextAtom> texts(std::string_view d, size_t start, size_t end) {
  std::vector<TextAtom> out;
  text_walk(d, start, end, 0, out);
  return out;
}

std::vector<std::u16string> comments(std::string_view d, size_t start, size_t end) {
  std::vector<std::u16string> out;
  comment_walk(d, start, end, 0, out);
  return out;
}

// The top byte holds flags. With 0x08 the low byte is a scheme index: 0x08000004 is scheme[4].
// With 0x10 there is no fixed colour to give. Otherwise the bytes are red, green and blue from the
// lowest up, so 0x00FF0000 is pure blue.
std::optional<Rgb> rgb(uint32_t c, const Scheme& scheme) {
  uint8_t flag = static_cast<uint8_t>(c >> 24), red = c & 0xFF;
  if (flag & 0x08) return red < 8 ? std::optional<Rgb>(scheme[red]) : std::nullopt;
  if (flag & 0x10) return std::nullopt;
  return Rgb{red, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

// In text the top byte is itself the index, unlike in rgb: 0x01000000 is scheme[1], and 0xFE marks
// a literal colour, so 0xFE0000FF is pure red. Other values give no colour.
std::optional<Rgb> text_rgb(uint32_t c, const Scheme& scheme) {
  uint8_t index = static_cast<uint8_t>(c >> 24);
  if (index == 0xFE) return Rgb{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
  if (index < 8) return scheme[index];
  return std::nullopt;
}

// Throws when the file is not a readable compound file, lacks the document stream or is encrypted.
// If instead the document record cannot be reached, it returns with `ok` false, and the streams
// remain loaded but slides() gives nothing.
Reader::Reader(std::string_view file) {
  if (!cfb::is_compound(file)) throw Error(NOT_PPT);
  try {
    root_ = cfb::read(file);
  } catch (const std::exception&) {
    throw Error(DAMAGED, ErrorKind::damaged);
  }
  const cfb::Node* doc = cfb::find(root_, {"PowerPoint Document"});
  if (!doc || !doc->stream) throw Error(NOT_PPT);
  if (cfb::find(root_, {"EncryptedSummary"})) throw Error(PASSWORD, ErrorKind::encrypted);
  d_ = doc->data;
  if (const cfb::Node* p = cfb::find(root_, {"Pictures"}); p && p->stream) pics_ = p->data;
  const cfb::Node* cu = cfb::find(root_, {"Current User"});
  read_persist(cu && cu->stream ? std::string_view(cu->data) : std::string_view());
  if (!doc_ref_) return;
  auto it = persist_.find(*doc_ref_);
  if (it == persist_.end()) return;
  auto rec = container(it->second);
  if (!rec || rec->type != RT_DOCUMENT) return;
  // Says that the document record was found; it does not promise that its lists or sheets are
  // complete.
  ok = true;
  read_document(*rec);
}

// Follows the chain of edits from the newest back to the oldest and builds the map from persist id
// to stream offset. An unusable edit or directory discards the whole map, so a half-built state is
// not taken for the document.
void Reader::read_persist(std::string_view cu) {
  if (cu.size() < 20) return;
  std::set<size_t> visited;
  size_t off = le(cu, 16, 4);
  bool broken = false;
  // An offset met before ends the walk, which keeps a chain that points back at itself from
  // looping.
  while (visited.insert(off).second && off + 8 <= d_.size()) {
    if (le(d_, off + 2, 2) != RT_USER_EDIT) break;
    size_t len = std::min<size_t>(le(d_, off + 4, 4), d_.size() - off - 8), body = off + 8;
    if (len < 20) {
      broken = true;
      break;
    }
    // Taken from the first edit visited, the newest one.
    if (!doc_ref_) doc_ref_ = le(d_, body + 16, 4);
    size_t dir = le(d_, body + 12, 4);
    if (dir + 8 > d_.size()) {
      broken = true;
      break;
    }
    size_t dir_end = dir + 8 + le(d_, dir + 4, 4);
    if (dir_end > d_.size()) {
      broken = true;
      break;
    }
    for (size_t at = dir + 8; at + 4 <= dir_end && !broken;) {
      // One word opens a run of consecutive ids: 0x00300005 announces three offsets, for ids 5, 6
      // and 7.
      uint32_t head = le(d_, at, 4), id = head & 0xFFFFF, count = head >> 20;
      at += 4;
      if (at + 4 * static_cast<size_t>(count) > dir_end) broken = true;
      // emplace leaves an existing id alone. As newer edits come first, an object saved again
      // keeps its latest offset.
      for (uint32_t k = 0; k < count && !broken; ++k, at += 4) persist_.emplace(id + k, le(d_, at, 4));
    }
    if (broken) break;
    off = le(d_, body + 8, 4);
    if (off == 0) break;
  }
  if (broken) {
    persist_.clear();
    // Clearing this as well makes the constructor return with `ok` false.
    doc_ref_.reset();
  }
}

// Reads the single record at an offset from the persist map, which may point anywhere; nullopt
// when not even a header fits there.
std::optional<Rec> Reader::container(size_t off) const {
  if (off + 8 > d_.size()) return std::nullopt;
  auto recs = records(d_, off, off + 8 + std::min<size_t>(le(d_, off + 4, 4), d_.size() - off - 8));
  if (recs.empty()) return std::nullopt;
  return recs.front();
}

void Reader::read_document(const Rec& doc) {
  for (const Rec& r : children(d_, doc)) {
    switch (r.type) {
      case RT_DOCUMENT_ATOM:
        if (r.len < 32) break;
        size = std::pair{s32(d_, r.body), s32(d_, r.body + 4)};
        // Zero means there is no notes master.
        if (uint32_t nm = le(d_, r.body + 24, 4)) notes_master_ref = nm;
        if (r.len >= 34) first_slide = s16(d_, r.body + 32);
        break;
      case RT_ENVIRONMENT:
        for (const Rec& k : children(d_, r)) {
          if (k.type == RT_FONT_COLLECTION) {
            for (const Rec& f : children(d_, k)) {
              if (f.type != RT_FONT_ENTITY) continue;
              // The name takes at most 32 UTF-16 units and ends at the first NUL. An empty name is
              // still added, so an entry's index matches its place in the collection.
              std::u16string name = utf16(d_, f.body, std::min<size_t>(64, f.len));
              fonts.push_back(name.substr(0, name.find(u'\0')));
            }
          } else if (k.type == RT_TX_MASTER_STYLE && env_styles.empty()) {
            // Later style records are ignored once one has given any levels.
            env_styles = master_styles(d_, k);
          }
        }
        break;
      case RT_EX_OBJ_LIST:
        for (const Rec& k : children(d_, r)) {
          if (k.type != RT_EX_HYPERLINK) continue;
          std::optional<uint32_t> id;
          std::map<int, std::u16string> strings;
          for (const Rec& x : children(d_, k)) {
            if (x.type == RT_EX_HYPERLINK_ATOM && x.len >= 4) id = le(d_, x.body, 4);
            if (x.type == RT_CSTRING) strings[x.inst] = strip(cstring(d_, x));
          }
          // String 1 is preferred as the target and string 0 stands in when it is empty; string 3
          // is used below as the fragment.
          std::u16string target = strings[1].empty() ? strings[0] : strings[1];
          std::string lower = ascii_lower(target);
          bool known = false;
          for (const char* scheme : {"http:", "https:", "ftp:", "mailto:", "file:", "news:", "www."})
            known = known || lower.starts_with(scheme);
          // Targets without one of these prefixes, such as a jump to another slide, are not kept
          // as links.
          if (!id || !known) continue;
          std::string url = (lower.starts_with("www.") ? "http://" : "") + narrow(target);
          // A fragment is added only if the target does not already carry one.
          if (!strings[3].empty() && url.find('#') == std::string::npos) url += "#" + narrow(strings[3]);
          links.emplace(*id, url);
        }
        break;
      case RT_DRAWING_GROUP:
        for (const Rec& k : children(d_, r)) {
          if (k.type != OA_DGG) continue;
          for (const Rec& x : children(d_, k)) {
            if (x.type == OA_FOPT && dgg_opts.v.empty()) dgg_opts = read_opts(d_, x);
            if (x.type != OA_BSTORE) continue;
            for (const Rec& e : children(d_, x)) {
              if (e.type != OA_FBSE) {
                // Pictures are referred to by position, so an entry that cannot be used still
                // takes a slot; otherwise later numbers would point to the wrong picture.
                blips_.emplace_back();
                continue;
              }
              size_t name_len = e.len > 33 ? static_cast<uint8_t>(d_[e.body + 33]) : 0;
              // An entry is 36 bytes, then a name, then possibly the picture itself. If more than
              // 8 bytes follow the name, the picture is read from here; if not, byte 28 gives its
              // offset in the Pictures stream.
              if (e.len > 36 + name_len + 8) blips_.push_back(Stored{true, e.body + 36 + name_len, e.end()});
              else if (e.len >= 36) blips_.push_back(Stored{false, le(d_, e.body + 28, 4), pics_.size()});
              else blips_.emplace_back();
            }
          }
        }
        break;
      case RT_SLIDE_LIST: {
        if (r.inst > 2) break;
        // List 0 holds the slides, 1 the masters and 2 the notes, as slides(), master_of and
        // notes_for use them.
        auto& list = lists[r.inst];
        std::vector<Rec> pending;
        // Records after a persist atom belong to that entry, so they are collected and turned into
        // blocks once the next atom or the end of the list is reached.
        auto close = [&] {
          if (!list.empty()) list.back().blocks = text_blocks(d_, pending);
          pending.clear();
        };
        for (const Rec& k : children(d_, r)) {
          if (k.type == RT_SLIDE_PERSIST && k.len >= 16) {
            // Has to run before the push below, or the collected text would go to the new entry.
            close();
            list.push_back(ListEntry{le(d_, k.body, 4), le(d_, k.body + 12, 4), {}});
          } else if (!list.empty()) {
            pending.push_back(k);
          }
        }
        // The last entry has no atom after it to close it.
        close();
        break;
      }
      case RT_HEADERS_FOOTERS:
        if (r.inst == 3) hf_slide = headers_footers(d_, r);
        break;
      default:
        break;
    }
  }
}

// Returns the sheet of a persist id, read on first use and owned by sheets_, or nullptr if it is
// missing or of another type. `outline` counts only on that first read, so whoever asks first must
// pass it.
const Sheet* Reader::sheet(uint32_t ref, const std::vector<TextBlock>* outline) {
  if (auto it = sheets_.find(ref); it != sheets_.end()) return it->second.get();
  // A request for a sheet that is still being read gets nullptr instead of starting over.
  if (reading_.count(ref)) return nullptr;
  auto off = persist_.find(ref);
  if (off == persist_.end()) return nullptr;
  auto rec = container(off->second);
  if (!rec || (rec->type != RT_SLIDE && rec->type != RT_MAIN_MASTER && rec->type != RT_NOTES)) return nullptr;
  reading_.insert(ref);
  auto s = std::make_unique<Sheet>();
  s->persist = ref;
  s->rt = rec->type;
  // Must precede the drawing, because read_shape takes text from this copy and marks the blocks
  // used.
  if (outline) s->outline = *outline;
  for (const Rec& r : children(d_, *rec)) {
    if (r.type == RT_SLIDE_ATOM && r.len >= 22) {
      s->master = le(d_, r.body + 12, 4);
      s->notes = le(d_, r.body + 16, 4);
      s->flags = static_cast<uint16_t>(le(d_, r.body + 20, 2));
    } else if (r.type == RT_NOTES_ATOM && r.len >= 6) {
      s->slide_ref = le(d_, r.body, 4);
      s->flags = static_cast<uint16_t>(le(d_, r.body + 4, 2));
    } else if (r.type == RT_COLOR_SCHEME && r.inst == 1 && r.len >= 32) {
      // Four bytes per colour, the last of them ignored.
      Scheme sc;
      for (size_t k = 0; k < 8; ++k)
        sc[k] = Rgb{static_cast<uint8_t>(d_[r.body + 4 * k]), static_cast<uint8_t>(d_[r.body + 4 * k + 1]),
                    static_cast<uint8_t>(d_[r.body + 4 * k + 2])};
      s->scheme = sc;
    } else if (r.type == RT_TX_MASTER_STYLE) {
      s->styles[r.inst] = master_styles(d_, r);
    } else if (r.type == RT_DRAWING) {
      read_drawing(*s, r);
    } else if (r.type == RT_HEADERS_FOOTERS) {
      s->hf = headers_footers(d_, r);
    } else if (r.type == RT_COMMENT10) {
      for (const Rec& k : children(d_, r))
        if (k.type == RT_CSTRING && (k.inst == 0 || k.inst == 1)) s->comments.push_back(cstring(d_, k));
    } else if (r.ver == 0xF) {
      // Comments may sit deeper inside other containers; the search starts at depth 1 since this
      // container has already been entered.
      comment_walk(d_, r.body, r.end(), 1, s->comments);
    }
  }
  reading_.erase(ref);
  return (sheets_[ref] = std::move(s)).get();
}

void Reader::read_drawing(Sheet& s, const Rec& drawing) {
  for (const Rec& r : children(d_, drawing)) {
    if (r.type == OA_TEXTBOX) {
      for (TextBlock& t : text_blocks(d_, children(d_, r))) {
        Shape sh;
        // A text box standing directly in the drawing has no shape record, so it gets type 202,
        // which preset_geometry draws as a rectangle, and no position.
        sh.spt = 202;
        sh.text = std::move(t);
        s.shapes.push_back(std::move(sh));
      }
      continue;
    }
    if (r.type != OA_DG) continue;
    for (const Rec& k : children(d_, r)) {
      if (k.type == OA_SPGR) {
        // The outermost group brings no transform: its shapes carry anchors in sheet coordinates.
        read_group(s, k, std::nullopt, 1);
      } else if (k.type == OA_SP) {
        Shape sh = read_shape(s, k);
        // A background shape is kept apart from the drawn shapes, so it does not take part in
        // their stacking order.
        if (sh.flags & FSP_BACKGROUND) s.bg = std::move(sh);
        else if (!(sh.flags & (FSP_GROUP | FSP_PATRIARCH))) {
          sh.rect = sh.anchor;
          s.shapes.push_back(std::move(sh));
        }
      }
    }
  }
}

namespace {
// Inside a group with known coordinates the child rectangle is mapped; failing that the shape's
// own anchor counts. The raw child rectangle is used only when there is no transform to apply.
std::optional<Rect> place(const Shape& sh, const std::optional<Transform>& tf) {
  if (sh.child && tf) return tf->map(*sh.child);
  if (sh.anchor) return sh.anchor;
  if (!tf) return sh.child;
  return std::nullopt;
}
}  // namespace

// Flattens nested groups into s.shapes in stored order, giving each shape its final rectangle.
// Groups nested beyond MAX_GROUP_DEPTH are left out.
void Reader::read_group(Sheet& s, const Rec& group, const std::optional<Transform>& tf, int depth) {
  if (depth > MAX_GROUP_DEPTH) return;
  for (const Rec& r : children(d_, group)) {
    if (r.type == OA_SP) {
      Shape sh = read_shape(s, r);
      // The shape that describes the group itself is not drawn.
      if (sh.fspgr || (sh.flags & (FSP_GROUP | FSP_PATRIARCH))) continue;
      if (sh.flags & FSP_BACKGROUND) {
        s.bg = std::move(sh);
        continue;
      }
      sh.rect = place(sh, tf);
      s.shapes.push_back(std::move(sh));
    } else if (r.type == OA_SPGR) {
      std::optional<Transform> inner;
      auto kids = children(d_, r);
      // A group's first record describes it: its place outside and, in fspgr, the coordinate space
      // of its children.
      if (!kids.empty() && kids.front().type == OA_SP) {
        Shape g = read_shape(s, kids.front());
        // Placed with the outer transform, so the inner one leads straight to sheet coordinates at
        // any depth.
        auto at = place(g, tf);
        if (g.fspgr && at) {
          Transform t;
          t.L = at->l, t.T = at->t, t.cl = g.fspgr->l, t.ct = g.fspgr->t;
          double cw = g.fspgr->r - g.fspgr->l, ch = g.fspgr->b - g.fspgr->t;
          // A child space from 0 to 200 shown from 100 to 200 gives a scale of 0.5. A space
          // without width or height would divide by zero and keeps scale 1.
          t.sx = cw != 0 ? (at->r - at->l) / cw : 1.0;
          t.sy = ch != 0 ? (at->b - at->t) / ch : 1.0;
          inner = t;
        }
      }
      read_group(s, r, inner, depth + 1);
    }
  }
}

// Gathers one shape from its records and connects it with its text, which stands either in its own
// text box or in the sheet's outline.
Shape Reader::read_shape(Sheet& s, const Rec& sp) {
  Shape sh;
  std::vector<Numbering> pp9;
  for (const Rec& r : children(d_, sp)) {
    switch (r.type) {
      case OA_FSP:
        if (r.len < 8) break;
        sh.spt = r.inst;
        sh.flags = le(d_, r.body + 4, 4);
        break;
      case OA_FSPGR:
        if (r.len >= 16) sh.fspgr = rect32(d_, r.body, false);
        break;
      case OA_FOPT:
      case OA_FOPT3: {
        Opts o = read_opts(d_, r);
        // insert does not replace existing ids, so an earlier option table wins over a later one.
        sh.opts.v.insert(o.v.begin(), o.v.end());
        sh.opts.cx.insert(o.cx.begin(), o.cx.end());
        break;
      }
      case OA_ANCHOR:
        // The anchor comes with 32-bit or 16-bit numbers depending on its length, in both cases
        // with top before left.
        if (r.len >= 16) sh.anchor = rect32(d_, r.body, true);
        else if (r.len >= 8)
          sh.anchor = Rect{double(s16(d_, r.body + 2)), double(s16(d_, r.body)), double(s16(d_, r.body + 4)),
                           double(s16(d_, r.body + 6))};
        break;
      case OA_CHILD_ANCHOR:
        if (r.len >= 16) sh.child = rect32(d_, r.body, false);
        break;
      case OA_CLIENT_DATA:
        for (const Rec& k : children(d_, r)) {
          if (k.type == RT_PLACEHOLDER && k.len >= 5) sh.ph = static_cast<uint8_t>(d_[k.body + 4]);
          if (k.type != RT_PROG_TAGS) continue;
          for (const Rec& b : children(d_, k)) {
            if (b.type != RT_PROG_BINARY) continue;
            for (const Rec& blob : children(d_, b)) {
              if (blob.type != RT_BINARY_BLOB) continue;
              for (const Rec& a : children(d_, blob))
                if (a.type == RT_PP9) pp9 = numbering(d_, a.body, a.end());
            }
          }
        }
        break;
      case OA_TEXTBOX: {
        auto kids = children(d_, r);
        for (const Rec& k : kids)
          if (k.type == RT_OUTLINE_REF && k.len >= 4) sh.ref = s32(d_, k.body);
        auto blocks = text_blocks(d_, kids);
        if (!blocks.empty()) sh.text = std::move(blocks.front());
        break;
      }
      default:
        break;
    }
  }
  // Done after the loop, as the numbering and the text come from different records that may stand
  // in either order.
  if (sh.text) sh.text->pp9 = pp9;
  // The outline is consulted only if the shape has no text of its own, and a reference outside it
  // is ignored. The block is marked used before it is copied, so blocks no shape refers to can
  // still be told apart.
  if (sh.ref >= 0 && !sh.text && static_cast<size_t>(sh.ref) < s.outline.size()) {
    s.outline[sh.ref].used = true;
    sh.text = s.outline[sh.ref];
    sh.text->pp9 = pp9;
  }
  return sh;
}

// Gives the sheet to inherit from, or nullptr at the top. A notes master of type RT_NOTES comes
// out as its own master, so loops over this function need a step limit.
const Sheet* Reader::master_of(const Sheet& s) {
  if (s.rt == RT_MAIN_MASTER) return nullptr;
  if (s.rt == RT_NOTES) return notes_master_ref ? sheet(*notes_master_ref) : nullptr;
  const auto& masters = lists[1];
  for (const ListEntry& e : masters)
    if (e.slide_id == s.master) return sheet(e.persist, &e.blocks);
  // A slide whose master id matches no entry falls back to the first master.
  return masters.empty() ? nullptr : sheet(masters.front().persist, &masters.front().blocks);
}

// The nearest sheet with any styles supplies all of them; levels are not merged across sheets. The
// fallback is a member, so the returned reference outlives the call.
const Styles& Reader::styles_of(const Sheet& s) {
  const Sheet* at = &s;
  for (int step = 0; at && step <= MAX_INHERIT; ++step, at = master_of(*at))
    if (!at->styles.empty()) return at->styles;
  return no_styles_;
}

Scheme Reader::scheme_of(const Sheet& s) {
  const Sheet* at = &s;
  for (int step = 0; at && step <= MAX_INHERIT; ++step) {
    const Sheet* up = master_of(*at);
    // Flag 0x2 makes a sheet use its master's colours even if it stores its own. It is ignored for
    // a main master and where no master is found.
    bool follows = (at->flags & 0x2) && at->rt != RT_MAIN_MASTER && up;
    if (at->scheme && !follows) return *at->scheme;
    at = up;
  }
  return DEFAULT_SCHEME;
}

std::optional<word::Blip> Reader::blip(uint32_t idx) const {
  // Indexes start at 1, and 0 means no picture.
  if (idx == 0 || idx > blips_.size() || !blips_[idx - 1]) return std::nullopt;
  const Stored& s = *blips_[idx - 1];
  std::string_view from = s.in_doc ? d_ : pics_;
  if (s.off >= from.size()) return std::nullopt;
  // For the Pictures stream only the start is known, so the rest of the stream is offered.
  return word::blip(from, s.off, s.in_doc ? s.end : from.size());
}

std::optional<word::Blip> Reader::fill_blip(const std::vector<const Opts*>& chain) const {
  for (const Opts* o : chain) {
    if (!o) continue;
    // Checked before the plain value, because for embedded data o.v holds the byte length, not a
    // picture index.
    if (auto it = o->cx.find(0x0186); it != o->cx.end() && it->second.size() > 8)
      return word::blip(it->second, 0, it->second.size());
    if (auto it = o->v.find(0x0186); it != o->v.end() && it->second) return blip(it->second);
  }
  return std::nullopt;
}

// Tries the slide's notes id in the notes list, then the same number as a persist id, and finally
// the notes pages that name this slide themselves.
const Sheet* Reader::notes_for(const ListEntry& e, const Sheet& slide) {
  auto notes_at = [&](uint32_t ref) -> const Sheet* {
    const Sheet* n = sheet(ref);
    return n && n->rt == RT_NOTES ? n : nullptr;
  };
  if (slide.notes) {
    for (const ListEntry& n : lists[2])
      if (n.slide_id == slide.notes)
        if (const Sheet* got = notes_at(n.persist)) return got;
    if (persist_.count(slide.notes))
      if (const Sheet* got = notes_at(slide.notes)) return got;
  }
  // Built once, on the first slide that needs it, by scanning the persisted objects for notes.
  if (!orphan_notes_) {
    orphan_notes_.emplace();
    for (const auto& [ref, off] : persist_) {
      if (notes_master_ref && ref == *notes_master_ref) continue;
      auto rec = container(off);
      if (!rec || rec->type != RT_NOTES) continue;
      for (const Rec& r : children(d_, *rec)) {
        if (r.type != RT_NOTES_ATOM || r.len < 6) continue;
        // Zero names no slide and is left out; if two pages name the same slide, the one met first
        // stays.
        if (uint32_t id = le(d_, r.body, 4)) orphan_notes_->emplace(id, ref);
        break;
      }
    }
  }
  auto it = orphan_notes_->find(e.slide_id);
  // The number in a notes page is tried as a slide id first and as a persist id second.
  if (it == orphan_notes_->end()) it = orphan_notes_->find(e.persist);
  return it == orphan_notes_->end() ? nullptr : notes_at(it->second);
}

// Lists the slides in presentation order. Entries that cannot be read or are not slides are
// skipped, so the result may be shorter than the list.
std::vector<SlideRef> Reader::slides() {
  std::vector<SlideRef> out;
  if (!ok) return out;
  for (const ListEntry& e : lists[0]) {
    // Passing the entry's blocks here makes this the read that gives the slide its outline text.
    const Sheet* s = sheet(e.persist, &e.blocks);
    if (!s || s->rt != RT_SLIDE) continue;
    out.push_back({s, notes_for(e, *s), e.slide_id});
  }
  return out;
}

}  // namespace tw::legacy::ppt
