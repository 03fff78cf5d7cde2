// Converts a Word 97-2003 document into a Word package through the first road
// that works: our own model and writer, else (for files Word 6/95 did not
// write) the text-only reading. The old file's summary properties go into the
// package either way, so the Office handler redacts them with the rest.
#include "formats/legacy/word_convert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/files.h"
#include "formats/legacy/word_model.h"
#include "formats/legacy/word_writer.h"

namespace fs = std::filesystem;

namespace tw::legacy::word {
namespace {

constexpr const char* NOT_WORD = "not a Word 97-2003 document";
constexpr const char* PASSWORD = "password-protected document: cannot be read without its password";
constexpr const char* WORD_95 = "Word 6.0/95 document: open it in Word, save it as .docx and run again";
constexpr const char* TEXT_ONLY = "only the text could be carried over (no formatting or tables)";
constexpr size_t PROP_MAX_CHARS = 255;

uint32_t le32(std::string_view b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
  return v;
}

// Bytes of a text property: UTF-8 when they are valid UTF-8, else Windows-1252.
std::string decode_bytes(std::string_view b) {
  std::string s(b);
  std::u32string u = from_utf8(s);
  if (to_utf8(u) == s && u.find(U'\uFFFD') == std::u32string::npos) return s;
  std::u16string w;
  for (char c : b) w.push_back(cp1252_char(static_cast<uint8_t>(c)));
  return utf8_of(w);
}

std::string clean(std::string s) {
  auto strip = [](char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && strip(s.back())) s.pop_back();
  size_t from = 0;
  while (from < s.size() && strip(s[from])) ++from;
  std::u32string u = from_utf8(s.substr(from));
  if (u.size() > PROP_MAX_CHARS) u.resize(PROP_MAX_CHARS);
  return to_utf8(u);
}

// A FILETIME (100-nanosecond steps since 1601, UTC) as a W3C date-time; ""
// for a time in 1980 or before (unset times read as 1601) or past year 9999.
std::string w3c_time(uint64_t filetime) {
  using namespace std::chrono;
  constexpr int64_t UNIX_FROM_1601 = 11644473600;
  sys_seconds t{seconds(static_cast<int64_t>(filetime / 10000000) - UNIX_FROM_1601)};
  sys_days day = floor<days>(t);
  year_month_day ymd{day};
  if (static_cast<int>(ymd.year()) <= 1980 || static_cast<int>(ymd.year()) > 9999) return "";
  hh_mm_ss hms{t - day};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return out;
}

// The text and time properties of a property-set stream's first section, by
// id; a time as its W3C date-time.
std::map<uint32_t, std::string> property_values(std::string_view ps) {
  std::map<uint32_t, std::string> out;
  if (ps.size() < 48) return out;
  size_t section = le32(ps, 44);
  if (section + 8 > ps.size()) return out;
  size_t count = le32(ps, section + 4);
  for (size_t k = 0; k < count && section + 8 + 8 * k + 8 <= ps.size(); ++k) {
    uint32_t pid = le32(ps, section + 8 + 8 * k);
    size_t at = section + le32(ps, section + 12 + 8 * k);
    if (at + 8 > ps.size()) continue;
    uint32_t type = le32(ps, at), n = le32(ps, at + 4);
    if (type == 30 && n <= ps.size() - at - 8) {
      out[pid] = clean(decode_bytes(ps.substr(at + 8, n)));
    } else if (type == 31 && n <= (ps.size() - at - 8) / 2) {
      std::u16string w;
      for (size_t c = 0; c < n; ++c)
        w.push_back(static_cast<char16_t>(static_cast<uint8_t>(ps[at + 8 + 2 * c]) |
                                          static_cast<uint8_t>(ps[at + 9 + 2 * c]) << 8));
      out[pid] = clean(utf8_of(w));
    } else if (type == 64 && at + 12 <= ps.size()) {
      out[pid] = w3c_time(le32(ps, at + 4) | static_cast<uint64_t>(le32(ps, at + 8)) << 32);
    }
  }
  return out;
}

}  // namespace

CoreProps summary_props(const cfb::Node& root) {
  CoreProps p;
  if (const cfb::Node* s = cfb::find(root, {"\x05" "SummaryInformation"}); s && s->stream) {
    auto t = property_values(s->data);
    p.title = t[2];
    p.subject = t[3];
    p.creator = t[4];
    p.keywords = t[5];
    p.description = t[6];
    p.last_modified_by = t[8];
    p.created = t[12];
    p.modified = t[13];
  }
  if (const cfb::Node* s = cfb::find(root, {"\x05" "DocumentSummaryInformation"}); s && s->stream)
    p.category = property_values(s->data)[2];
  return p;
}

void convert_doc(const fs::path& src, const fs::path& out, std::vector<std::string>& warnings) {
  std::string bytes = read_all(src);
  if (!cfb::is_compound(bytes)) throw Error(NOT_WORD);
  cfb::Node root = cfb::read(bytes);
  bytes.clear();
  const cfb::Node* word = cfb::find(root, {"WordDocument"});
  if (!word || !word->stream) throw Error(NOT_WORD);
  CoreProps props = summary_props(root);
  std::string_view w(word->data);
  if (w.size() > 12 && (static_cast<uint8_t>(w[11]) & 0x01)) throw Error(PASSWORD, ErrorKind::encrypted);
  bool old_word = w.size() > 4 && (static_cast<uint8_t>(w[2]) | static_cast<uint8_t>(w[3]) << 8) <= LAST_WORD95_NFIB;

  Package pkg;
  try {
    std::vector<std::string> notes = write_docx(root, pkg);
    pkg.props = props;
    pkg.save(out);
    warnings.insert(warnings.end(), notes.begin(), notes.end());
    return;
  } catch (const std::exception&) {
    std::error_code ec;
    fs::remove(out, ec);
  }
  if (old_word) throw Error(WORD_95);
  Package text = paragraphs_package(doc_text(root));
  text.props = props;
  text.save(out);
  warnings.push_back(TEXT_ONLY);
}

}  // namespace tw::legacy::word
