// Font descriptions for the content-stream editor: encodings, codespace
// ranges, widths, and writing new text in the same font resource.
#include "formats/pdf/font_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"

namespace tw::pdf {

namespace {

// Turns a font dictionary into an FInfo, which then splits shown strings into codes and encodes
// new text for the same font. FInfo::read takes one of two paths: composite fonts get codespace
// ranges and, in one narrow case, widths from parse_w; simple fonts get their Widths array or a
// standard font code. What read stores in ranges, mode, widths and base14 decides everything codes
// and encode_same do later. StandardFonts supplies advances where a simple font has no widths of
// its own.
struct Base14Row {
  std::string_view base_font, code;
};

// The first twelve rows are the standard names themselves; the Arial names
// are read as the Helvetica they stand for.
constexpr Base14Row BASE14[] = {
    {"Helvetica", "helv"},         {"Helvetica-Bold", "hebo"},  {"Helvetica-Oblique", "heit"},
    {"Helvetica-BoldOblique", "hebi"}, {"Times-Roman", "tiro"},  {"Times-Bold", "tibo"},
    {"Times-Italic", "tiit"},      {"Times-BoldItalic", "tibi"}, {"Courier", "cour"},
    {"Courier-Bold", "cobo"},      {"Courier-Oblique", "coit"}, {"Courier-BoldOblique", "cobi"},
    {"Arial", "helv"},             {"ArialMT", "helv"},         {"Arial,Bold", "hebo"},
    {"Arial-BoldMT", "hebo"},      {"Arial,Italic", "heit"},    {"Arial-ItalicMT", "heit"},
    {"Arial,BoldItalic", "hebi"},  {"Arial-BoldItalicMT", "hebi"},
};

// Relies on pdf_tokens, which yields only brackets and numbers; the characters themselves are not
// checked.
bool is_number_token(std::string_view t) { return !t.empty() && t != "[" && t != "]"; }

// A hostile range is capped: no more than this many CIDs past the first.
constexpr long MAX_RANGE = 70'000;
// Ranges may overlap, so a short array of wide ranges could fill the same
// widths again and again: together they fill no more than twice the widest.
constexpr long MAX_RANGE_WIDTHS = 2 * MAX_RANGE;
// The largest CID kept: a range's end past it still fits the map's keys.
constexpr long MAX_CID = std::numeric_limits<int>::max() - MAX_RANGE;

// A CID token: a whole number from 0 to MAX_CID; anything else (negative,
// huge, not a number) names no glyph.
std::optional<long> cid_of(const std::string& token) {
  double v = std::trunc(std::strtod(token.c_str(), nullptr));
  // The negated test turns away NaN as well, and it comes before the cast because converting a
  // double that does not fit a long is undefined. "12.7" gives 12.
  if (!(v >= 0 && v <= static_cast<double>(MAX_CID))) return std::nullopt;
  return static_cast<long>(v);
}

// Tests only that one of the three keys is present; the program itself is not read.
bool has_program(const Document& doc, pdf_obj* descriptor) {
  if (!descriptor) return false;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
    if (doc.get(descriptor, key)) return true;
  return false;
}

}  // namespace

std::string base14_from_basefont(std::string_view base_font) {
  // The match is exact, so a name must have lost its subset prefix before it gets here.
  for (const auto& row : BASE14)
    if (row.base_font == base_font) return std::string(row.code);
  return {};
}

std::string base14_basefont(std::string_view code) {
  // The first twelve rows hold each code once, beside its standard name, so "helv" leads back to
  // Helvetica and not to Arial.
  for (size_t i = 0; i < 12; ++i)
    if (BASE14[i].code == code) return std::string(BASE14[i].base_font);
  return {};
}

std::string strip_subset(std::string name) {
  // "ABCDEF+Arial" becomes "Arial". Only the plus sign's place is checked, and a name with nothing
  // after it is left whole.
  if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
  return name;
}

// Makes a program on first request and keeps it. The pointer belongs to this object and is valid
// as long as it lives; unknown codes are not stored.
const FontProgram* StandardFonts::get(std::string_view code) {
  auto it = programs_.find(code);
  if (it != programs_.end()) return it->second.get();
  std::string base = base14_basefont(code);
  if (base.empty()) return nullptr;
  auto program = doc_.base14_program(base.c_str());
  // Taken before the move below, which leaves `program` empty.
  const FontProgram* p = program.get();
  programs_.emplace(std::string(code), std::move(program));
  return p;
}

// Prints the array as text and scans that, so nested arrays come out flat: [1 [500 -2.5]] gives
// "[", "1", "[", "500", "-2.5", "]", "]".
std::vector<std::string> pdf_tokens(const Document& doc, pdf_obj* value) {
  std::vector<std::string> out;
  if (!value) return out;
  pdf_obj* arr = doc.kind(value) == Document::Kind::ref ? doc.resolve(value) : value;
  if (doc.kind(arr) != Document::Kind::array) return out;
  std::string text = doc.object_text(arr);
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '[' || c == ']') {
      out.emplace_back(1, c);
      ++i;
      continue;
    }
    size_t start = i;
    if (c == '+' || c == '-') ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A token needs at least one digit. Otherwise the scan restarts one character after its start,
    // which is also how spaces are passed and why the loop ends.
    if (digits) out.push_back(text.substr(start, i - start));
    else i = start + 1;
  }
  return out;
}

// Reads two kinds of entry, a first CID with a list of widths and a first and last CID with one
// width: [1 [500 600] 5 7 250] gives 1=500, 2=600 and 250 for 5 to 7. Later entries overwrite
// earlier ones. A token that does not fit ends the parse, and the widths read so far are kept.
std::map<int, double> parse_w(const std::vector<std::string>& tokens) {
  std::map<int, double> widths;
  long range_widths = MAX_RANGE_WIDTHS;  // left for the ranges still to come
  size_t i = 0, n = tokens.size();
  // Drops the outer brackets, so that a "[" met in the loop opens a width list.
  if (n >= 2 && tokens.front() == "[" && tokens.back() == "]") {
    i = 1;
    --n;
  }
  while (i < n) {
    if (!is_number_token(tokens[i])) break;
    std::optional<long> at = cid_of(tokens[i]);
    if (!at) break;
    long first = *at;
    ++i;
    if (i < n && tokens[i] == "[") {
      ++i;
      for (long cid = first; i < n && tokens[i] != "]"; ++cid, ++i) {
        if (!is_number_token(tokens[i])) return widths;
        // The first CID is bounded but the list's length is not, so each key is checked against
        // the int range.
        if (cid <= std::numeric_limits<int>::max()) widths[static_cast<int>(cid)] = std::strtod(tokens[i].c_str(), nullptr);
      }
      ++i;  // past "]"
      continue;
    }
    // i is at most n here, so the unsigned difference cannot wrap.
    if (n - i < 2) break;
    if (!is_number_token(tokens[i]) || !is_number_token(tokens[i + 1])) break;
    double end = std::trunc(std::strtod(tokens[i].c_str(), nullptr));
    double w = std::strtod(tokens[i + 1].c_str(), nullptr);
    i += 2;
    // An end before the first (or not a number) holds no CID.
    if (!(end >= static_cast<double>(first))) continue;
    // The cap is applied as a double, before the cast: first 10 with end 1e9 gives 70010.
    long last = static_cast<long>(std::min(end, static_cast<double>(first + MAX_RANGE)));
    // Cuts the range to what is left for all of them. Two entries from 0 to 1e9 fill 70001 and
    // then 69999 widths; a third gets last = -1 and fills none.
    last = std::min(last, first + range_widths - 1);
    for (long c = first; c <= last; ++c) widths[static_cast<int>(c)] = w;
    range_widths -= std::max(0L, last - first + 1);
  }
  return widths;
}

// Searches the CMap's text for codespace sections without interpreting the rest. "<00> <7F> <8140>
// <FEFE>" in one section gives a one-byte and a two-byte range.
std::vector<CodeRange> codespace(std::string_view cmap) {
  std::vector<CodeRange> out;
  size_t at = 0;
  for (;;) {
    size_t begin = cmap.find("begincodespacerange", at);
    if (begin == std::string_view::npos) break;
    begin += std::string_view("begincodespacerange").size();
    size_t end = cmap.find("endcodespacerange", begin);
    // A section without its end keyword runs to the end of the text.
    if (end == std::string_view::npos) end = cmap.size();
    std::vector<std::string> hexes;
    for (size_t i = begin; i < end; ++i) {
      if (cmap[i] != '<') continue;
      size_t close = cmap.find('>', i);
      if (close == std::string_view::npos || close > end) break;
      std::string digits;
      // Other characters are dropped, so "<81 40>" reads as 8140.
      for (size_t k = i + 1; k < close; ++k)
        if (hex_value(cmap[k]) >= 0) digits += cmap[k];
      hexes.push_back(digits);
      i = close;
    }
    for (size_t k = 0; k + 1 < hexes.size(); k += 2) {
      const std::string &lo = hexes[k], &hi = hexes[k + 1];
      // Both bounds must have the same whole number of bytes, at least one: codes indexes them
      // together and needs a positive length to move forward.
      if (lo.size() != hi.size() || lo.size() % 2 || lo.empty()) continue;
      CodeRange r;
      r.len = static_cast<int>(lo.size() / 2);
      for (size_t d = 0; d < lo.size(); d += 2) {
        r.low += static_cast<char>(hex_value(lo[d]) * 16 + hex_value(lo[d + 1]));
        r.high += static_cast<char>(hex_value(hi[d]) * 16 + hex_value(hi[d + 1]));
      }
      out.push_back(std::move(r));
    }
    at = end;
  }
  // codes takes the first range that fits, so this order makes the shorter code win. Bytes are
  // compared as unsigned, which puts 0x81 after 0x7F even where char is signed.
  std::sort(out.begin(), out.end(), [](const CodeRange& a, const CodeRange& b) {
    if (a.len != b.len) return a.len < b.len;
    auto ul = [](const std::string& s) { return std::basic_string_view<unsigned char>(
                                             reinterpret_cast<const unsigned char*>(s.data()), s.size()); };
    if (a.low != b.low) return ul(a.low) < ul(b.low);
    return ul(a.high) < ul(b.high);
  });
  return out;
}

// Raises when the codes cannot be split. A font that can be split but not written keeps mode none,
// which encode_same answers with none.
FInfo FInfo::read(const Document& doc, int xref) {
  using K = Document::Kind;
  FInfo f;
  f.xref = xref;
  pdf_obj* font = doc.object(xref);
  f.name = strip_subset(doc.name(doc.get(font, "BaseFont")));
  std::string subtype = doc.name(doc.get(font, "Subtype"));
  f.type0 = subtype == "Type0";
  if (f.type0) {
    pdf_obj* enc = doc.get(font, "Encoding");
    K enc_kind = doc.kind(enc);
    std::string enc_name;
    if (enc_kind == K::name) {
      enc_name = doc.name(enc);
      f.vertical = enc_name.size() >= 2 && enc_name.compare(enc_name.size() - 2, 2, "-V") == 0;
      // These encodings are split into plain two-byte codes over the full range. Other predefined
      // CMaps are known by name only, with no codespace in the document to read.
      if (enc_name == "Identity-H" || enc_name == "Identity-V" || enc_name.find("UCS2") != std::string::npos ||
          enc_name.find("UTF16") != std::string::npos)
        f.ranges = std::vector<CodeRange>{CodeRange{2, std::string("\0\0", 2), std::string("\xff\xff", 2)}};
      else
        throw CSError("predefined CMap");
    } else if (enc_kind == K::ref && doc.is_stream(doc.xref_of(enc))) {
      f.ranges = codespace(doc.stream(doc.xref_of(enc)));
      f.vertical = doc.number(doc.get(enc, "WMode")) == 1;
      // Without ranges, codes would fail on the first byte of any string, so the font is refused
      // here.
      if (f.ranges->empty()) throw CSError("CMap without codespace");
    } else {
      throw CSError("CMap");
    }
    pdf_obj* descendants = doc.resolve(doc.get(font, "DescendantFonts"));
    pdf_obj* first =
        doc.kind(descendants) == K::array && doc.length(descendants) > 0 ? doc.item(descendants, 0) : nullptr;
    // A missing descendant, or one that is not a reference, leaves the mode at none; the ranges
    // found above still serve codes.
    if (first && doc.kind(first) == K::ref) {
      pdf_obj* descriptor = doc.get(first, "FontDescriptor");
      f.embedded = has_program(doc, descriptor);
      pdf_obj* cid_to_gid = doc.get(first, "CIDToGIDMap");
      bool identity_map = !cid_to_gid || (doc.kind(cid_to_gid) == K::name && doc.name(cid_to_gid) == "Identity");
      // Only with all of these conditions is a two-byte code also the CID and the glyph number in
      // the embedded program, which encode_same depends on. Identity-V does not qualify.
      if (enc_name == "Identity-H" && doc.name(doc.get(first, "Subtype")) == "CIDFontType2" && descriptor &&
          doc.get(descriptor, "FontFile2") && identity_map) {
        f.mode = FontMode::identity;
        // Keyed by CID, here the same as the glyph number. Only W is read, so a glyph it leaves
        // out has no width and encode_same refuses it.
        f.widths = parse_w(pdf_tokens(doc, doc.get(first, "W")));
      }
    }
    return f;
  }
  f.embedded = has_program(doc, doc.get(font, "FontDescriptor"));
  pdf_obj* widths = doc.resolve(doc.get(font, "Widths"));
  bool has_widths = doc.kind(widths) == K::array;
  if (has_widths) {
    // A first code far outside any byte (1e30, or near the largest int) is
    // damage: it would not fit an int, or its codes would run past the end.
    double first_char = std::trunc(doc.number(doc.get(font, "FirstChar")));
    // With the limit on first_char below, the largest key is 65536 + 65535 = 131071, well inside
    // an int.
    int n = std::min(doc.length(widths), 65536);
    if (first_char >= -65536 && first_char <= 65536)
      for (int i = 0; i < n; ++i)
        f.widths[static_cast<int>(first_char) + i] = doc.number(doc.resolve(doc.item(widths, i)));
  }
  // The standard metrics serve only a font that brings neither a program nor widths.
  if (!f.embedded && !has_widths) f.base14 = base14_from_basefont(f.name);
  pdf_obj* enc = doc.get(font, "Encoding");
  // The encoding must be the bare name; an encoding dictionary, which can reassign single codes,
  // leaves the mode at none.
  if (doc.kind(enc) == K::name && doc.name(enc) == "WinAnsiEncoding" &&
      (subtype == "Type1" || subtype == "TrueType" || subtype == "MMType1") && (has_widths || !f.base14.empty()))
    f.mode = FontMode::winansi;
  return f;
}

// Without ranges every byte is a code. Otherwise the ranges are tried in order at each position:
// with 00 to 7F and 8140 to FEFE, the bytes 41 81 40 split into [0, 1) and [1, 3).
std::vector<std::pair<size_t, size_t>> FInfo::codes(std::string_view s) const {
  std::vector<std::pair<size_t, size_t>> out;
  if (!ranges) {
    for (size_t i = 0; i < s.size(); ++i) out.emplace_back(i, i + 1);
    return out;
  }
  size_t i = 0;
  while (i < s.size()) {
    bool taken = false;
    for (const CodeRange& r : *ranges) {
      size_t len = static_cast<size_t>(r.len);
      // A longer code cut off by the end of the string does not fit; if no shorter range fits
      // either, the string raises.
      if (i + len > s.size()) continue;
      bool inside = true;
      for (size_t k = 0; k < len && inside; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        // Each byte is held to its own bounds: 8230 lies outside 8140 to FEFE, because 30 is below
        // 40.
        inside = b >= static_cast<unsigned char>(r.low[k]) && b <= static_cast<unsigned char>(r.high[k]);
      }
      if (!inside) continue;
      out.emplace_back(i, i + len);
      i += len;
      taken = true;
      break;
    }
    if (!taken) throw CSError("code outside the codespace");
  }
  return out;
}

// All or nothing: one character the font cannot show makes the whole answer none. On success both
// lists hold one entry per character.
std::optional<FInfo::Encoded> FInfo::encode_same(std::u32string_view text, const FontProgram* program,
                                                 StandardFonts& standard) const {
  try {
    Encoded out;
    if (mode == FontMode::winansi) {
      auto bytes = encode_codec(text, "cp1252");
      // One byte per character is required, because the loop below uses one index for text and
      // bytes.
      if (!bytes || bytes->size() != text.size()) return std::nullopt;
      const FontProgram* std_program = nullptr;
      // A font without widths takes its advances from the built-in standard program.
      if (widths.empty()) {
        if (base14.empty()) return std::nullopt;
        std_program = standard.get(base14);
        if (!std_program) return std::nullopt;
      }
      // An embedded program may lack glyphs, so each character is looked up first. Spaces are
      // exempt, as they draw nothing.
      if (embedded) {
        if (!program) return std::nullopt;
        for (char32_t c : text)
          if (!is_space(c) && program->glyph(c) == 0) return std::nullopt;
      }
      for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>((*bytes)[i]);
        double adv;
        if (std_program) {
          adv = std_program->advance(std_program->glyph(text[i]));
        } else {
          auto it = widths.find(b);
          double w = it == widths.end() ? 0 : it->second;
          // A missing or zero width is refused, since the advance would be unknown or nil. A width
          // of 500 gives 0.5 em.
          if (w <= 0) return std::nullopt;
          adv = w / 1000;
        }
        out.codes.emplace_back(1, static_cast<char>(b));
        out.advances.push_back(adv);
      }
      return out;
    }
    if (mode == FontMode::identity && program) {
      for (char32_t c : text) {
        int gid = program->glyph(c);
        auto it = widths.find(gid);
        double w = it == widths.end() ? 0 : it->second;
        // Glyph 0 means the program has no glyph for the character.
        if (gid == 0 || w <= 0) return std::nullopt;
        std::string code;
        // High byte first: glyph 300 is 0x012C and becomes the bytes 01 2C.
        code += static_cast<char>((gid >> 8) & 0xFF);
        code += static_cast<char>(gid & 0xFF);
        out.codes.push_back(code);
        out.advances.push_back(w / 1000);
      }
      return out;
    }
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // a font that cannot be read cannot show the text either
  }
}

}  // namespace tw::pdf
