// Reading and rebuilding WMF records and the EMF carried in their comments.
#include "formats/office/wmf.h"

#include <algorithm>
#include <map>

namespace tw::office {
namespace {

constexpr uint16_t META_EOF = 0, META_CREATEFONTINDIRECT = 0x02FB, META_TEXTOUT = 0x0521,
                   META_EXTTEXTOUT = 0x0A32, META_ESCAPE = 0x0626, META_BITBLT = 0x0922, META_STRETCHBLT = 0x0B23;
constexpr uint16_t ETO_GLYPH_INDEX = 0x10, MFCOMMENT = 15;
constexpr size_t WMFC_DATA = 44, WMFC_MIN_CHUNK = 1024;

// The records carrying a packed device-independent bitmap, by the offset of its header.
const std::map<uint16_t, size_t> WMF_DIB = {{0x0940, 22}, {0x0B41, 26}, {0x0F43, 28}, {0x0D33, 24}};

bool fits(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

std::string le16s(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32s(uint32_t v) { return le16s(uint16_t(v & 0xFFFF)) + le16s(uint16_t(v >> 16)); }

void pad2(std::string& s) {
  if (s.size() % 2) s += '\0';
}

}  // namespace

Wmf::Wmf(std::string data, DrawingSink& sink) : orig_(std::move(data)), sink_(sink) {
  std::string_view d = orig_;
  if (d.substr(0, 4) == "\xD7\xCD\xC6\x9A") hoff_ = 22;
  if (d.size() < hoff_ + 18) throw DrawingError("not a WMF");
  uint16_t type = le16(d, hoff_), words = le16(d, hoff_ + 2);
  if ((type != 1 && type != 2) || words != 9) throw DrawingError("not a WMF");
  size_t pos = hoff_ + 18;
  while (d.size() - pos >= 6) {
    uint64_t size = uint64_t{le32(d, pos)} * 2;
    if (size < 6 || size > d.size() - pos) throw DrawingError("bad WMF record");
    uint16_t function = le16(d, pos + 4);
    Record r{pos, static_cast<size_t>(size), std::nullopt, nullptr};
    read_record(function, d.substr(pos, r.len), r);
    records_.push_back(std::move(r));
    pos += static_cast<size_t>(size);
    if (function == META_EOF) break;
  }
  if (escapes_.empty()) return;
  // The embedded EMF: the chunks joined in order.
  std::string joined;
  for (size_t i : escapes_) {
    std::string_view rec = d.substr(records_[i].off, records_[i].len);
    uint32_t chunk = le32(rec, 32);
    if (!fits(WMFC_DATA, chunk, rec.size())) {
      sink_.reports.push_back("vector-bad");
      escapes_.clear();
      return;
    }
    joined += rec.substr(WMFC_DATA, chunk);
  }
  try {
    emf = std::make_unique<Emf>(std::move(joined), sink_);
  } catch (const DrawingError&) {
    sink_.reports.push_back("vector-bad");
    escapes_.clear();
  }
}

void Wmf::read_record(uint16_t function, std::string_view rec, Record& out) {
  if (function == META_CREATEFONTINDIRECT && rec.size() >= 20) {
    if (auto page = charset_page(static_cast<uint8_t>(rec[19]))) page_ = *page;
    return;
  }
  if (function == META_TEXTOUT) return read_text_out(rec, out);
  if (function == META_EXTTEXTOUT) return read_ext_text_out(rec, out);
  if (function == META_ESCAPE && rec.size() >= WMFC_DATA && le16(rec, 6) == MFCOMMENT && rec.substr(10, 4) == "WMFC") {
    escapes_.push_back(records_.size());
    return;
  }
  if (auto dib = WMF_DIB.find(function); dib != WMF_DIB.end()) {
    // The variants without a bitmap hold only their parameters.
    if (rec.size() / 2 == size_t{static_cast<uint16_t>(function >> 8)} + 3u) return;
    if (!fits(dib->second, 40, rec.size())) return;
    if (!sink_.bitmap) {
      sink_.reports.push_back("picture");
      return;
    }
    std::string copy(rec);
    std::optional<bool> covered = sink_.bitmap(copy, dib->second, std::nullopt, std::nullopt);
    if (!covered) sink_.reports.push_back("picture");
    if (covered && *covered) {
      out.replaced = std::move(copy);
      sink_.pictures_changed = true;
    }
    return;
  }
  if ((function == META_BITBLT || function == META_STRETCHBLT) && rec.size() > 30) sink_.reports.push_back("picture");
}

void Wmf::read_text_out(std::string_view rec, Record& out) {
  if (rec.size() < 8) throw DrawingError("bad text record");
  uint16_t len = le16(rec, 6);
  const size_t padded = (size_t{len} + 1) & ~size_t{1};
  if (!fits(8, padded + 4, rec.size())) throw DrawingError("bad text record");
  if (len == 0) return;
  // The string is followed by y, then x.
  items.emplace_back(decode_page(rec.substr(8, len), page_), static_cast<int16_t>(le16(rec, 10 + padded)),
                     static_cast<int16_t>(le16(rec, 8 + padded)));
  DrawnText* item = &items.back();
  out.rebuild = [item, padded, page = page_](std::string_view r) -> std::optional<std::string> {
    if (!item->changed()) return std::nullopt;
    std::string str = encode_page(item->text, page);
    std::string s = le32s(0) + le16s(META_TEXTOUT) + le16s(static_cast<uint16_t>(str.size())) + str;
    pad2(s);
    s += r.substr(8 + padded, 4);
    put32(s, 0, static_cast<uint32_t>(s.size() / 2));
    return s;
  };
}

void Wmf::read_ext_text_out(std::string_view rec, Record& out) {
  if (rec.size() < 14) throw DrawingError("bad text record");
  uint16_t len = le16(rec, 10), opts = le16(rec, 12);
  const size_t start = (opts & 0x6) ? 22 : 14;
  const size_t padded = (size_t{len} + 1) & ~size_t{1};
  if (!fits(start, len, rec.size())) throw DrawingError("bad text record");
  if (len == 0) return;
  if (opts & ETO_GLYPH_INDEX) {
    sink_.reports.push_back("vector");
    return;
  }
  const bool has_adv = fits(start + padded, size_t{len} * 2, rec.size());
  std::vector<double> adv;
  if (has_adv)
    for (size_t i = 0; i < len; ++i) adv.push_back(static_cast<int16_t>(le16(rec, start + padded + 2 * i)));
  items.emplace_back(decode_page(rec.substr(start, len), page_), static_cast<int16_t>(le16(rec, 8)),
                     static_cast<int16_t>(le16(rec, 6)), adv);
  DrawnText* item = &items.back();
  out.rebuild = [item, start, has_adv, page = page_](std::string_view r) -> std::optional<std::string> {
    if (!item->changed()) return std::nullopt;
    std::string str = encode_page(item->text, page);
    std::string s(r.substr(0, start));
    put16(s, 10, static_cast<uint16_t>(str.size()));
    s += str;
    pad2(s);
    if (has_adv) {
      std::vector<int32_t> old;
      for (double a : item->adv) old.push_back(static_cast<int32_t>(a));
      for (int32_t a : respace(old, str.size())) s += le16s(static_cast<uint16_t>(static_cast<int16_t>(a)));
    }
    put32(s, 0, static_cast<uint32_t>(s.size() / 2));
    return s;
  };
}

std::string Wmf::emf_comments(const std::string& fresh) const {
  size_t chunk = WMFC_MIN_CHUNK;
  for (size_t i : escapes_) chunk = std::max<size_t>(chunk, le32(orig_, records_[i].off + 32));
  uint16_t x = 0;
  for (size_t i = 0; i + 1 < fresh.size(); i += 2) x ^= le16(fresh, i);
  const uint16_t checksum = static_cast<uint16_t>(~x);
  const size_t count = (fresh.size() + chunk - 1) / chunk;
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    std::string_view part = std::string_view(fresh).substr(k * chunk, chunk);
    size_t remaining = fresh.size() - k * chunk - part.size();
    std::string body = "WMFC" + le32s(1) + le32s(0x10000) + le16s(checksum) + le32s(0) +
                       le32s(static_cast<uint32_t>(count)) + le32s(static_cast<uint32_t>(part.size())) +
                       le32s(static_cast<uint32_t>(remaining)) + le32s(static_cast<uint32_t>(fresh.size()));
    body += part;
    std::string rec = le32s(0) + le16s(META_ESCAPE) + le16s(MFCOMMENT) + le16s(static_cast<uint16_t>(body.size())) + body;
    pad2(rec);
    put32(rec, 0, static_cast<uint32_t>(rec.size() / 2));
    out += rec;
  }
  return out;
}

std::string Wmf::build() const {
  std::string_view d = orig_;
  std::optional<std::string> carried;
  if (emf) {
    std::string fresh = emf->build();
    if (fresh != emf->orig()) carried = emf_comments(fresh);
  }
  std::string out(d.substr(0, hoff_ + 18));
  bool changed = false;
  size_t largest = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    std::string_view base = r.replaced ? std::string_view(*r.replaced) : d.substr(r.off, r.len);
    std::optional<std::string> rebuilt = r.rebuild ? r.rebuild(base) : std::nullopt;
    if (rebuilt) base = *rebuilt;
    changed = changed || r.replaced || rebuilt;
    if (carried && std::find(escapes_.begin(), escapes_.end(), i) != escapes_.end()) {
      // The new comments stand where the first old one stood.
      if (i == escapes_.front()) out += *carried;
      continue;
    }
    largest = std::max(largest, base.size());
    out += base;
  }
  if (carried) {
    changed = true;
    for (size_t p = 0; p < carried->size();) {
      size_t len = size_t{le32(*carried, p)} * 2;
      largest = std::max(largest, len);
      p += len;
    }
  }
  if (!changed) return orig_;
  const Record* last = records_.empty() ? nullptr : &records_.back();
  out += d.substr(last ? last->off + last->len : hoff_ + 18);
  if (out == d) return orig_;
  put32(out, hoff_ + 6, static_cast<uint32_t>((out.size() - hoff_) / 2));
  put32(out, hoff_ + 12, static_cast<uint32_t>(largest / 2));
  return out;
}

}  // namespace tw::office
