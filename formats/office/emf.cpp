// Reading and rebuilding EMF records and the EMF+ records inside comments.
#include "formats/office/emf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/text.h"

namespace tw::office {
namespace {

constexpr uint32_t EMR_HEADER = 1, EMR_EOF = 14, EMR_GDICOMMENT = 70, EMR_EXTCREATEFONTINDIRECTW = 82,
                   EMR_SMALLTEXTOUT = 108;
constexpr uint32_t ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000, ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
constexpr uint32_t GDIC_BEGIN_GROUP = 2, GDIC_MULTIFORMATS = 0x40000004;
constexpr uint16_t PLUS_OBJECT = 0x4008, PLUS_DRAW_STRING = 0x401C, PLUS_DRAW_DRIVER_STRING = 0x4036;
constexpr uint16_t PLUS_OBJECT_IMAGE = 5;

// The text records: 8-bit or UTF-16, one string or several.
struct TextKind {
  bool wide, several;
};
const std::map<uint32_t, TextKind> EMR_TEXT = {
    {83, {false, false}}, {84, {true, false}}, {96, {false, true}}, {97, {true, true}}};

// The bitmap records and where their four bitmap fields (header offset,
// header size, bits offset, bits size) begin.
const std::map<uint32_t, size_t> EMR_BITMAP = {{76, 84}, {77, 84}, {78, 84}, {79, 96},
                                               {80, 48}, {81, 48}, {114, 84}, {116, 84}};

// Whether `len` bytes from `off` lie inside `size` bytes, without overflow.
bool fits(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

float lef(std::string_view b, size_t off) {
  uint32_t v = le32(b, off);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void putf(std::string& b, size_t off, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, off, v);
}

std::string bytes32(uint32_t v) {
  std::string s(4, '\0');
  put32(s, 0, v);
  return s;
}

// The text up to its first zero character.
std::u32string before_zero(std::u32string s) {
  size_t z = s.find(U'\0');
  if (z != std::u32string::npos) s.resize(z);
  return s;
}

// Advances from `off` (`len` bytes) re-spaced to `n` characters, x and y
// series each when in pairs.
std::string respaced(std::string_view rec, size_t off, size_t len, bool pairs, size_t n) {
  size_t step = pairs ? 8 : 4, count = len / step;
  std::vector<int32_t> xs, ys;
  for (size_t i = 0; i < count; ++i) {
    xs.push_back(les32(rec, off + i * step));
    if (pairs) ys.push_back(les32(rec, off + i * step + 4));
  }
  xs = respace(xs, n);
  if (pairs) ys = respace(ys, n);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += bytes32(static_cast<uint32_t>(xs[i]));
    if (pairs) out += bytes32(static_cast<uint32_t>(ys[i]));
  }
  return out;
}

}  // namespace

std::string fixed_utf16(std::u32string_view text, size_t bytes) {
  std::string out = utf16le(text);
  if (out.size() > bytes) {
    out.resize(bytes & ~size_t{1});
    // A high surrogate left without its pair becomes a zero character.
    if (out.size() >= 2) {
      uint16_t last = le16(out, out.size() - 2);
      if (last >= 0xD800 && last < 0xDC00) out.resize(out.size() - 2);
    }
  }
  out.resize(bytes, '\0');
  return out;
}

Emf::Emf(std::string data, DrawingSink& sink) : orig_(std::move(data)), sink_(sink) {
  std::string_view d = orig_;
  if (d.size() < 88 || le32(d, 0) != EMR_HEADER || d.substr(40, 4) != " EMF") throw DrawingError("not an EMF");
  size_t pos = 0;
  while (d.size() - pos >= 8) {
    uint32_t type = le32(d, pos), size = le32(d, pos + 4);
    if (size < 8 || size % 4 || size > d.size() - pos) throw DrawingError("bad EMF record");
    read_record(type, d.substr(pos, size), pos);
    pos += size;
    if (type == EMR_EOF) break;
  }
  tail_ = pos;
  std::string_view tail = d.substr(pos);
  if (tail.find_first_not_of('\0') != std::string_view::npos) sink_.probe(tail);
}

void Emf::read_record(uint32_t type, std::string_view rec, size_t off) {
  if (type == EMR_HEADER) return read_header(rec, off);
  if (EMR_TEXT.count(type)) return read_text(type, rec, off);
  if (type == EMR_SMALLTEXTOUT) return read_small_text(rec, off);
  if (type == EMR_GDICOMMENT) return read_comment(rec, off);
  if (type == EMR_EXTCREATEFONTINDIRECTW && rec.size() >= 104) {
    auto page = charset_page(static_cast<uint8_t>(rec[35]));
    if (page && *page != pages_.back()) pages_.push_back(std::move(*page));
    return;
  }
  if (auto b = EMR_BITMAP.find(type); b != EMR_BITMAP.end()) return read_bitmap(b->second, rec, off);
}

void Emf::add_other(size_t off, size_t len, Rebuild rebuild) {
  records_.push_back({off, len, Kind::other});
  records_.back().first = static_cast<uint32_t>(others_.size());
  others_.push_back(std::move(rebuild));
}

void Emf::read_header(std::string_view rec, size_t off) {
  if (rec.size() < 68) return;
  uint32_t chars = le32(rec, 60), at = le32(rec, 64);
  // A description laid over the header's own fields is those fields, not a
  // string: rewriting it would break the header.
  if (chars == 0 || at < 88 || !fits(at, uint64_t{chars} * 2, rec.size())) return;
  // The description's parts in order; each non-blank one is a string of its own.
  std::vector<std::u32string> parts;
  std::vector<DrawnText*> items;
  std::u32string all = from_utf16le(rec.substr(at, size_t{chars} * 2));
  for (size_t start = 0;;) {
    size_t z = all.find(U'\0', start);
    parts.push_back(all.substr(start, z == std::u32string::npos ? std::u32string::npos : z - start));
    items.push_back(nullptr);
    if (!is_blank(parts.back())) {
      groups.emplace_back(parts.back());
      items.back() = &groups.back();
    }
    if (z == std::u32string::npos) break;
    start = z + 1;
  }
  add_other(off, rec.size(), [parts, items, at, chars](std::string_view r) -> std::optional<std::string> {
    bool changed = false;
    std::u32string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) joined += U'\0';
      joined += items[i] ? items[i]->text : parts[i];
      changed = changed || (items[i] && items[i]->changed());
    }
    if (!changed) return std::nullopt;
    std::string s(r);
    std::string desc = fixed_utf16(joined, size_t{chars} * 2);
    s.replace(at, desc.size(), desc);
    return s;
  });
}

void Emf::read_text(uint32_t type, std::string_view rec, size_t off) {
  const TextKind kind = EMR_TEXT.at(type);
  const size_t width = kind.wide ? 2 : 1;
  size_t first = 36, count = 1;
  if (kind.several) {
    if (rec.size() < 40) throw DrawingError("bad text record");
    count = le32(rec, 36);
    first = 40;
    if (count == 0) return;
  }
  if (!fits(first, uint64_t{count} * 40, rec.size())) throw DrawingError("bad text record");
  const size_t first_part = parts_.size();
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    size_t at = first + 40 * i;
    uint32_t chars = le32(rec, at + 8), str = le32(rec, at + 12), opts = le32(rec, at + 16), adv = le32(rec, at + 36);
    if (!fits(str, uint64_t{chars} * width, rec.size())) throw DrawingError("bad text record");
    TextPart p{at, str, size_t{chars} * width};
    p.pairs = (opts & ETO_PDY) != 0;
    uint64_t adv_len = uint64_t{chars} * (p.pairs ? 8 : 4);
    if (adv != 0 && chars > 0 && fits(adv, adv_len, rec.size())) {
      p.adv_off = adv;
      p.adv_len = static_cast<size_t>(adv_len);
    }
    if (chars > 0 && (opts & ETO_GLYPH_INDEX)) {
      sink_.reports.push_back("vector");
    } else if (chars > 0) {
      std::string_view raw = rec.substr(str, p.str_len);
      std::vector<double> xs;
      xs.reserve(chars);
      for (size_t k = 0; k < p.adv_len; k += p.pairs ? 8 : 4) xs.push_back(les32(rec, p.adv_off + k));
      emf_items.emplace_back(kind.wide ? from_utf16le(raw) : decode_page(raw, pages_.back()), les32(rec, at),
                             les32(rec, at + 4), std::move(xs));
      p.item = &emf_items.back();
      any = true;
    }
    parts_.push_back(p);
  }
  if (!any) {
    parts_.resize(first_part);
    return;
  }
  Record r{off, rec.size(), Kind::text, kind.wide};
  r.page = static_cast<uint32_t>(pages_.size() - 1);
  r.fixed = static_cast<uint32_t>(first + 40 * count);
  r.first = static_cast<uint32_t>(first_part);
  r.count = static_cast<uint32_t>(count);
  records_.push_back(r);
}

std::optional<std::string> Emf::rebuilt_text(const Record& r, std::string_view rec) const {
  const TextPart* parts = parts_.data() + r.first;
  const TextPart* end = parts + r.count;
  if (std::none_of(parts, end, [](const TextPart& p) { return p.item && p.item->changed(); })) return std::nullopt;
  const size_t width = r.wide ? 2 : 1;
  std::string s(rec.substr(0, r.fixed));
  for (const TextPart* p = parts; p != end; ++p) {
    const bool mine = p->item && p->item->changed();
    std::string str = !mine ? std::string(rec.substr(p->str_off, p->str_len))
                            : r.wide ? utf16le(p->item->text) : encode_page(p->item->text, pages_[r.page]);
    size_t chars = str.size() / width;
    put32(s, p->at + 8, static_cast<uint32_t>(chars));
    put32(s, p->at + 12, static_cast<uint32_t>(s.size()));
    s += str;
    pad4(s);
    if (p->adv_len == 0) {
      put32(s, p->at + 36, 0);
      continue;
    }
    put32(s, p->at + 36, static_cast<uint32_t>(s.size()));
    s += mine ? respaced(rec, p->adv_off, p->adv_len, p->pairs, chars) : std::string(rec.substr(p->adv_off, p->adv_len));
  }
  put32(s, 4, static_cast<uint32_t>(s.size()));
  return s;
}

void Emf::read_small_text(std::string_view rec, size_t off) {
  if (rec.size() < 36) throw DrawingError("bad text record");
  uint32_t chars = le32(rec, 16), opts = le32(rec, 20);
  const size_t start = (opts & ETO_NO_RECT) ? 36 : 52;
  const bool eight = (opts & ETO_SMALL_CHARS) != 0;
  if (!fits(start, uint64_t{chars} * (eight ? 1 : 2), rec.size())) throw DrawingError("bad text record");
  if (chars == 0) return;
  if (opts & ETO_GLYPH_INDEX) {
    sink_.reports.push_back("vector");
    return;
  }
  std::string_view raw = rec.substr(start, chars * (eight ? 1 : 2));
  std::u32string text;
  if (eight)
    for (char c : raw) text += static_cast<char32_t>(static_cast<unsigned char>(c));
  else
    text = from_utf16le(raw);
  emf_items.emplace_back(std::move(text), les32(rec, 8), les32(rec, 12));
  records_.push_back({off, rec.size(), Kind::small_text});
  records_.back().first = static_cast<uint32_t>(small_.size());
  small_.push_back({&emf_items.back(), start, opts});
}

std::optional<std::string> Emf::rebuilt_small_text(const SmallText& t, std::string_view rec) const {
  if (!t.item->changed()) return std::nullopt;
  const std::u32string& text = t.item->text;
  const bool latin1 = std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x100; });
  std::string s(rec.substr(0, t.start)), str;
  uint32_t o = t.opts;
  if ((o & ETO_SMALL_CHARS) && latin1) {
    for (char32_t c : text) str += static_cast<char>(c);
  } else {
    // An 8-bit record cannot hold this stand-in: it becomes a UTF-16 one.
    str = utf16le(text);
    o &= ~ETO_SMALL_CHARS;
  }
  put32(s, 16, static_cast<uint32_t>((o & ETO_SMALL_CHARS) ? str.size() : str.size() / 2));
  put32(s, 20, o);
  s += str;
  pad4(s);
  put32(s, 4, static_cast<uint32_t>(s.size()));
  return s;
}

void Emf::read_comment(std::string_view rec, size_t off) {
  if (rec.size() < 12) return;
  // A data size past the record is read up to the record's end.
  size_t n = std::min<uint64_t>(le32(rec, 8), rec.size() - 12);
  std::string_view data = rec.substr(12, n);
  if (data.substr(0, 4) == "EMF+") return read_plus(data, off, rec.size());
  if (data.substr(0, 4) != "GDIC") {
    sink_.probe(data);
    return;
  }
  if (data.size() < 8) return;
  uint32_t kind = le32(data, 4);
  if (kind == GDIC_MULTIFORMATS) {
    sink_.reports.push_back("vector");
    return;
  }
  if (kind != GDIC_BEGIN_GROUP || data.size() < 28) return;
  uint32_t chars = le32(data, 24);
  if (!fits(28, uint64_t{chars} * 2, data.size())) return;
  std::u32string desc = before_zero(from_utf16le(data.substr(28, size_t{chars} * 2)));
  if (is_blank(desc)) return;
  groups.emplace_back(std::move(desc));
  DrawnText* item = &groups.back();
  add_other(off, rec.size(), [item, chars](std::string_view r) -> std::optional<std::string> {
    if (!item->changed()) return std::nullopt;
    std::string s(r);
    std::string desc = fixed_utf16(item->text, size_t{chars} * 2);
    s.replace(40, desc.size(), desc);
    return s;
  });
}

void Emf::read_plus(std::string_view data, size_t off, size_t len) {
  // Each EMF+ record is kept as read or, when its string changed, rebuilt
  // from it.
  struct Plus {
    size_t off, len;
    DrawnText* item;
    std::function<std::string(std::string_view)> rebuild;
  };
  std::vector<Plus> recs;
  size_t pos = 4;
  bool any = false;
  while (data.size() - pos >= 12) {
    std::string_view head = data.substr(pos);
    uint16_t type = le16(head, 0), flags = le16(head, 2);
    uint32_t size = le32(head, 4);
    if (size < 12 || size > head.size()) throw DrawingError("bad EMF+ record");
    std::string_view r = head.substr(0, size);
    Plus p{pos, size, nullptr, nullptr};
    if (type == PLUS_DRAW_STRING && size >= 40) {
      uint32_t chars = le32(r, 20);
      if (!fits(40, uint64_t{chars} * 2, size)) throw DrawingError("bad EMF+ string");
      plus_items.emplace_back(from_utf16le(r.substr(40, size_t{chars} * 2)), lef(r, 24), lef(r, 28));
      DrawnText* item = p.item = &plus_items.back();
      any = true;
      p.rebuild = [item](std::string_view old) {
        std::string s(old.substr(0, 24));
        std::string str = utf16le(item->text);
        put32(s, 20, static_cast<uint32_t>(str.size() / 2));
        s += old.substr(24, 16);
        s += str;
        pad4(s);
        put32(s, 4, static_cast<uint32_t>(s.size()));
        put32(s, 8, static_cast<uint32_t>(s.size() - 12));
        return s;
      };
    } else if (type == PLUS_DRAW_DRIVER_STRING && size >= 28) {
      uint32_t opts = le32(r, 16), matrix = le32(r, 20), n = le32(r, 24);
      uint64_t need = uint64_t{n} * 2 + uint64_t{n} * 8 + (matrix ? 24 : 0);
      if (!fits(28, need, size)) throw DrawingError("bad EMF+ driver string");
      if (!(opts & 1)) {
        sink_.reports.push_back("vector");
      } else if (n > 0) {
        const size_t pos_at = 28 + size_t{n} * 2;
        float x0 = lef(r, pos_at), y0 = lef(r, pos_at + 4);
        float dx = 8.0f, dy = 0.0f;
        if (n > 1) {
          dx = (lef(r, pos_at + (n - 1) * 8) - x0) / static_cast<float>(n - 1);
          dy = (lef(r, pos_at + (n - 1) * 8 + 4) - y0) / static_cast<float>(n - 1);
        }
        plus_items.emplace_back(from_utf16le(r.substr(28, size_t{n} * 2)), x0, y0,
                                std::vector<double>(n, std::fabs(dx)));
        DrawnText* item = p.item = &plus_items.back();
        any = true;
        std::string transform(matrix ? r.substr(pos_at + size_t{n} * 8, 24) : std::string_view());
        p.rebuild = [item, x0, y0, dx, dy, transform](std::string_view old) {
          std::string s(old.substr(0, 28));
          std::string glyphs = utf16le(item->text);
          size_t m = glyphs.size() / 2;
          put32(s, 24, static_cast<uint32_t>(m));
          s += glyphs;
          for (size_t k = 0; k < m; ++k) {
            std::string xy(8, '\0');
            putf(xy, 0, x0 + dx * static_cast<float>(k));
            putf(xy, 4, y0 + dy * static_cast<float>(k));
            s += xy;
          }
          s += transform;
          pad4(s);
          put32(s, 4, static_cast<uint32_t>(s.size()));
          put32(s, 8, static_cast<uint32_t>(s.size() - 12));
          return s;
        };
      }
    } else if (type == PLUS_OBJECT && ((flags >> 8) & 0x7F) == PLUS_OBJECT_IMAGE) {
      sink_.reports.push_back("picture");
    }
    recs.push_back(std::move(p));
    pos += size;
  }
  if (!any) return;
  const size_t end = pos;
  add_other(off, len, [recs = std::move(recs), end, data_len = data.size()](std::string_view r) -> std::optional<std::string> {
    auto mine = [](const Plus& p) { return p.item && p.item->changed(); };
    if (std::none_of(recs.begin(), recs.end(), mine)) return std::nullopt;
    std::string_view data = r.substr(12, data_len);
    std::string d = "EMF+";
    for (const Plus& p : recs) {
      std::string_view old = data.substr(p.off, p.len);
      d += mine(p) ? p.rebuild(old) : std::string(old);
    }
    d += data.substr(end);
    if (d == data) return std::nullopt;
    std::string s = bytes32(EMR_GDICOMMENT) + bytes32(0) + bytes32(static_cast<uint32_t>(d.size())) + d;
    pad4(s);
    put32(s, 4, static_cast<uint32_t>(s.size()));
    return s;
  });
}

void Emf::read_bitmap(size_t fields, std::string_view rec, size_t off) {
  if (rec.size() < fields + 16) return;
  uint32_t head_off = le32(rec, fields), head_len = le32(rec, fields + 4), bits_off = le32(rec, fields + 8),
           bits_len = le32(rec, fields + 12);
  if (head_off == 0 || head_len == 0 || bits_off == 0 || bits_len == 0) return;
  if (!fits(head_off, head_len, rec.size()) || !fits(bits_off, bits_len, rec.size()))
    throw DrawingError("bad bitmap record");
  auto replace = [&](std::string fresh) {
    records_.push_back({off, rec.size(), Kind::picture});
    records_.back().first = static_cast<uint32_t>(pictures_.size());
    pictures_.push_back(std::move(fresh));
    sink_.pictures_changed = true;
  };
  uint32_t compression = head_len >= 20 ? le32(rec, head_off + 16) : 0;
  if (compression == 4 || compression == 5) {
    if (!sink_.picture) {
      sink_.reports.push_back("picture");
      return;
    }
    std::optional<std::string> fresh = sink_.picture(rec.substr(bits_off, bits_len));
    if (!fresh || *fresh == rec.substr(bits_off, bits_len)) return;
    if (bits_off + ((uint64_t{bits_len} + 3) & ~uint64_t{3}) != rec.size()) {
      // The stream cannot grow or shrink where records follow it inside.
      sink_.reports.push_back("picture");
      return;
    }
    std::string s(rec.substr(0, bits_off));
    s += *fresh;
    pad4(s);
    put32(s, fields + 12, static_cast<uint32_t>(fresh->size()));
    if (head_len >= 24) put32(s, head_off + 20, static_cast<uint32_t>(fresh->size()));
    put32(s, 4, static_cast<uint32_t>(s.size()));
    return replace(std::move(s));
  }
  if (!sink_.bitmap) {
    sink_.reports.push_back("picture");
    return;
  }
  std::string copy(rec);
  std::optional<bool> covered = sink_.bitmap(copy, head_off, bits_off, bits_len);
  if (!covered) {
    sink_.reports.push_back("picture");
    return;
  }
  if (*covered) replace(std::move(copy));
}

std::optional<std::string> Emf::rebuilt(const Record& r, std::string_view rec) const {
  switch (r.kind) {
    case Kind::text: return rebuilt_text(r, rec);
    case Kind::small_text: return rebuilt_small_text(small_[r.first], rec);
    case Kind::other: return others_[r.first](rec);
    case Kind::picture: break;
  }
  return std::nullopt;
}

std::string Emf::build() const {
  std::string_view d = orig_;
  std::string out;
  bool changed = false;
  size_t done = 0;  // input bytes up to here are copied into `out` lazily
  auto splice = [&](const Record& r, std::string_view fresh) {
    if (!changed) out.reserve(d.size() + 1024);
    changed = true;
    out.append(d.substr(done, r.off - done));
    out.append(fresh);
    done = r.off + r.len;
  };
  for (const Record& r : records_) {
    if (r.kind == Kind::picture) {
      splice(r, pictures_[r.first]);
      continue;
    }
    if (std::optional<std::string> fresh = rebuilt(r, d.substr(r.off, r.len))) splice(r, *fresh);
  }
  if (!changed) return orig_;
  out.append(d.substr(done));
  if (out == d) return orig_;
  put32(out, 48, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace tw::office
