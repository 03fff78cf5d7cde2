// Code-page and locale tables of Outlook messages over the platform's
// converters, and replacing decoding line by line.
#include "formats/legacy/codepages.h"

#include <utility>

#include "formats/text/codecs.h"

namespace tw::legacy {
namespace {

// Maps the numbers an Outlook message carries to names of codecs the converters know, and turns
// bytes into text with them. A code page is looked up in a table of special numbers first, then in
// the ISO 8859 range, then by names built from the number. A locale is looked up by its full id
// and then by its primary language. Both lookups return a name only after known_codec has accepted
// it, so an empty result means that the caller has to choose a codec itself.
struct Named {
  long long number;
  const char* label;  // empty: the number names no 8-bit character set
};

constexpr Named CPID_NAMES[] = {
    {65001, "utf-8"},       {1200, ""},           {20866, "koi8-r"},         {21866, "koi8-u"},
    {50220, "iso-2022-jp"}, {50221, "iso-2022-jp"}, {50222, "iso-2022-jp"},  {51932, "euc-jp"},
    {51949, "euc-kr"},      {52936, "hz-gb-2312"}, {54936, "gb18030"},       {10000, "macintosh"},
    {10007, "x-mac-cyrillic"}, {10029, "x-mac-centraleurroman"}, {20127, ""}, {28591, "windows-1252"},
};

// These ids are asked before the table by language because the language alone would mislead or
// find nothing: 1028 has primary language 4, which LCID_ANSI gives windows-936, while this table
// gives it windows-950.
constexpr Named LCID_FULL[] = {
    {1028, "windows-950"},  {3076, "windows-950"},  {5124, "windows-950"},  {3098, "windows-1251"},
    {7194, "windows-1251"}, {8218, "windows-1251"}, {2115, "windows-1251"}, {2092, "windows-1251"},
    {1068, "windows-1254"}, {1091, "windows-1254"},
};

struct Languages {
  const char* label;
  std::initializer_list<int> primary;
};

const Languages LCID_ANSI[] = {
    {"windows-1251", {2, 25, 34, 35, 47, 63, 64, 67, 68, 80, 109}},
    {"windows-1250", {5, 14, 21, 24, 26, 27, 28, 36}},
    {"windows-1257", {37, 38, 39}},
    {"windows-1253", {8}},
    {"windows-1254", {31}},
    {"windows-1255", {13}},
    {"windows-1256", {1, 32, 41}},
    {"windows-1252", {3, 6, 7, 9, 10, 11, 12, 15, 16, 19, 20, 22, 29, 33, 45, 54, 56, 62, 65, 86}},
    {"windows-1258", {42}},
    {"windows-874", {30}},
    {"windows-932", {17}},
    {"windows-936", {4}},
    {"windows-949", {18}},
};

// The order of the labels is the order of preference, so the first one the converters know wins.
std::optional<std::string> first_known(std::initializer_list<std::string> labels) {
  for (const auto& l : labels)
    if (auto c = known_codec(l)) return c;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> codepage_codec(long long cp) {
  if (cp <= 0) return std::nullopt;
  for (const Named& n : CPID_NAMES) {
    if (n.number != cp) continue;
    // An empty label ends the search at once; without this the number would go on to the built
    // names below, such as "windows-1200".
    if (!*n.label) return std::nullopt;
    if (cp == 10007) return first_known({n.label, "macos-7_3-10.2", "mac-cyrillic"});
    if (cp == 10029) return first_known({n.label, "macos-29-10.2", "mac-centraleurroman"});
    return known_codec(n.label);
  }
  // 28592 gives iso-8859-2 and 28606 gives iso-8859-16; 28591 never gets here, since the table
  // above answers it.
  if (cp >= 28592 && cp <= 28606) return known_codec("iso-8859-" + std::to_string(cp - 28590));
  std::string num = std::to_string(cp);
  return first_known({"windows-" + num, "cp" + num, "ibm" + num});
}

std::optional<std::string> locale_codec(long long lcid) {
  if (lcid <= 0) return std::nullopt;
  const long long full = lcid & 0xFFFF;
  for (const Named& n : LCID_FULL)
    if (n.number == full) return known_codec(n.label);
  // The low ten bits are the primary language: 1031 is 0x407, which leaves 7 and so windows-1252.
  const int primary = static_cast<int>(lcid & 0x3FF);
  for (const Languages& l : LCID_ANSI)
    for (int p : l.primary)
      if (p == primary) return known_codec(l.label);
  return std::nullopt;
}

std::u32string decode_replacing(std::string_view raw, std::string_view codec) {
  if (auto whole = decode_codec(raw, codec)) return *whole;
  // Line by line, then character by character within a line that fails, so
  // one bad byte costs only its own line.
  std::u32string out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    // The line feed stays with its line, so joining the decoded lines gives back every line break.
    end = end == std::string_view::npos ? raw.size() : end + 1;
    std::string_view line = raw.substr(start, end - start);
    start = end;
    if (auto ok = decode_codec(line, codec)) {
      out += *ok;
      continue;
    }
    for (size_t i = 0; i < line.size();) {
      size_t used = 0;
      // The shortest length that decodes is taken: a three-byte UTF-8 character fails at lengths 1
      // and 2 and is taken at 3.
      for (size_t len = 1; len <= 4 && i + len <= line.size() && !used; ++len)
        if (auto one = decode_codec(line.substr(i, len), codec)) {
          out += *one;
          used = len;
        }
      if (!used) {
        out += U'\uFFFD';
        // An undecodable byte still moves the loop on by one, or it would never end.
        used = 1;
      }
      i += used;
    }
  }
  return out;
}

}  // namespace tw::legacy
