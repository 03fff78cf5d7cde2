// Content sniffing and the byte-level text entry.
#include "formats/text/sniff.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/decoding.h"


namespace tw {
namespace {

// Decides from content whether bytes are text and which text format they hold, and maps an
// extension to a family of text formats. Known binary signatures are looked for first, then
// control characters in the decoded text are counted. sniff_kind builds on both tests and then
// tries formats from the strictest to the loosest: JSON, JSON lines, HTML, XML, mail, delimited
// tables, and plain text as the fallback. An empty optional means the bytes are not text, while
// check_text reports the same finding by throwing NotText.
struct Magic {
  std::string_view bytes, what;
};
// Entries holding a NUL need their length spelled out, as a view made from a bare literal ends at
// the first NUL. The xz literal is in two pieces because the 7 would otherwise be read as part of
// the hex escape.
const Magic MAGIC[] = {
    {std::string_view("PK\x03\x04", 4), "a zip archive"},
    {std::string_view("PK\x05\x06", 4), "a zip archive"},
    {std::string_view("\x1F\x8B", 2), "gzip-compressed"},
    {"%PDF-", "a PDF document"},
    {std::string_view("\x89PNG\r\n", 6), "an image"},
    {std::string_view("\xFF\xD8\xFF", 3), "an image"},
    {"GIF87a", "an image"},
    {"GIF89a", "an image"},
    {std::string_view("II*\x00", 4), "an image"},
    {std::string_view("MM\x00*", 4), "an image"},
    {std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "an old Office document"},
    {std::string_view("7z\xBC\xAF\x27\x1C", 6), "a 7-Zip archive"},
    {std::string_view("Rar!\x1A\x07", 6), "a RAR archive"},
    {std::string_view("\xFD" "7zXZ\x00", 6), "xz-compressed"},
    {std::string_view("\x28\xB5\x2F\xFD", 4), "zstd-compressed"},
    {std::string_view("SQLite format 3\x00", 16), "a database"},
    {std::string_view("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8), "an image"},
};

std::optional<std::string_view> signature(std::string_view raw) {
  for (const Magic& m : MAGIC)
    if (raw.substr(0, m.bytes.size()) == m.bytes) return m.what;
  // Three letters alone could open an ordinary text, so the digit and the six bytes after it must
  // match too.
  if (raw.size() >= 10 && raw.substr(0, 3) == "BZh" && raw[3] >= '1' && raw[3] <= '9' &&
      raw.substr(4, 6) == std::string_view("\x31\x41\x59\x26\x53\x59", 6))
    return "bzip2-compressed";
  return std::nullopt;
}

// Tab, line feed, vertical tab, form feed, carriage return and escape (0x1B, used by terminal
// colour codes) do not count as binary.
bool binary_ctrl(char32_t c) {
  return c <= 0x08 || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F) || c == 0x7F;
}

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

// Yields at least one line: empty text gives one empty line, and a final newline gives an empty
// last line. One carriage return before each break is dropped.
std::vector<std::u32string> split_lines(std::u32string_view t) {
  std::vector<std::u32string> out;
  size_t s = 0;
  while (s <= t.size()) {
    size_t nl = t.find(U'\n', s);
    size_t e = nl == std::u32string_view::npos ? t.size() : nl;
    std::u32string line(t.substr(s, e - s));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::u32string_view::npos) break;
    s = nl + 1;
  }
  return out;
}

// Accepts any complete JSON value, a bare number included, and returns false on bad input instead
// of throwing.
bool parses_as_json(std::u32string_view text) { return nlohmann::json::accept(to_utf8(text)); }

// Records of delimited lines: fields split at the delimiter, double quotes
// quoting fields (a doubled quote inside stands for one).
std::vector<size_t> field_counts(std::u32string_view text, char32_t d) {
  // A newline inside quotes does not end a record, and a blank line counts as a record of one
  // field. With a comma as delimiter, x,"1,2" gives 2.
  std::vector<size_t> counts;
  size_t fields = 1;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    any = true;
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"')
          ++i;
        else
          quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == d) {
      ++fields;
    } else if (c == '\n') {
      counts.push_back(fields);
      fields = 1;
      any = false;
    }
  }
  // The last record may lack its newline; text ending in a newline adds no extra record.
  if (any) counts.push_back(fields);
  return counts;
}

}  // namespace

void check_text(std::string_view raw, const std::u32string* text) {
  if (auto what = signature(raw)) throw NotText("not a text file: the content is " + std::string(*what));
  // Short texts skip the count here; sniff_kind holds them to a stricter rule of its own.
  if (!text || text->size() < 64) return;
  size_t n = std::min<size_t>(text->size(), 200000);
  size_t ctrl = static_cast<size_t>(std::count_if(text->begin(), text->begin() + static_cast<ptrdiff_t>(n), binary_ctrl));
  // Up to 2 percent of the sampled characters may be control characters, with a floor of 16: 10000
  // characters allow 200, and 500 still allow 16.
  if (ctrl > std::max<size_t>(16, n / 50)) throw NotText("not a text file: the content is binary data");
}

namespace detail {

// Tells a table laid out with blanks from a delimited one. A gap is two or more spaces between
// characters that are neither blank nor the delimiter, and a line counts when it has at least as
// many gaps as delimiters: "Rent  1,200" has one of each and counts. Nine tenths of the lines, and
// no fewer than three, must count.
bool _space_aligned(const std::vector<std::u32string>& lines, char32_t d) {
  size_t count = 0;
  for (const auto& l : lines) {
    std::u32string_view s = trim(l);
    size_t gaps = 0, delims = static_cast<size_t>(std::count(s.begin(), s.end(), d));
    auto solid = [&](char32_t c) { return !is_space(c) && c != d; };
    for (size_t i = 0; i < s.size(); ++i) {
      if (!solid(s[i])) continue;
      size_t j = i + 1;
      while (j < s.size() && s[j] == ' ') ++j;
      if (j - i - 1 >= 2 && j < s.size() && solid(s[j])) {
        ++gaps;
        i = j;  // the closing character belongs to this gap
      }
    }
    count += gaps >= 1 && gaps >= delims;
  }
  return count >= std::max<size_t>(3, lines.size() * 9 / 10);
}

std::optional<std::string> _delimited_kind(const std::vector<std::u32string>& lines, const DelimiterGuess& guess) {
  if (lines.size() < 3) return std::nullopt;
  std::u32string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? U"\n" : U"") + lines[i];
  std::vector<char32_t> order;
  // The guessed delimiter is tried first and not repeated below; the first one that passes all
  // tests wins.
  if (guess)
    if (auto g = guess(joined)) order.push_back(*g);
  for (char32_t d : {U',', U';', U'\t', U'|'})
    if (std::find(order.begin(), order.end(), d) == order.end()) order.push_back(d);
  for (char32_t d : order) {
    std::vector<size_t> counts = field_counts(joined, d);
    if (counts.empty()) continue;
    std::map<size_t, size_t> freq;
    for (size_t c : counts) ++freq[c];
    // Finds the commonest field count; on a tie the one met first stays, as only a higher
    // frequency replaces it.
    size_t best = counts[0], top = 0;
    for (size_t c : counts)
      if (freq[c] > top) top = freq[c], best = c;
    // A commonest count of 1 means the delimiter does not split the lines. Of 20 records, 18 must
    // agree on the count.
    if (best < 2 || top < std::max<size_t>(3, counts.size() * 9 / 10)) continue;
    // Commas inside the amounts of a space-aligned table can give even counts, so such a table is
    // passed over. Tabs are exempt.
    if (d != '\t' && _space_aligned(lines, d)) continue;
    return std::string(d == '\t' ? ".tsv" : ".csv");
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<std::string> sniff_kind(std::string_view raw, bool complete, const DelimiterGuess& guess) {
  if (signature(raw)) return std::nullopt;
  if (raw.empty()) return ".txt";
  std::string_view head = raw.substr(0, 262144);
  // Set when the end of the content is not in view, so the last line may be broken off and a
  // whole-document parse proves nothing.
  bool cut = head.size() < raw.size() || !complete;
  size_t nuls = static_cast<size_t>(std::count(head.begin(), head.end(), '\0'));
  // Without a byte order mark, UTF-16 shows by its NULs: mostly ASCII text has one in nearly every
  // second byte, well over a quarter. Fewer NULs mean binary data.
  bool utf16 = head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF" || nuls > head.size() / 4;
  if (nuls && !utf16) return std::nullopt;
  // Half a UTF-16 unit at the end cannot be decoded.
  if (utf16 && head.size() % 2) head = head.substr(0, head.size() - 1);
  std::u32string text = decode_bytes(head).first;
  try {
    check_text(head, &text);
  } catch (const NotText&) {
    return std::nullopt;
  }
  // Below the length where check_text starts counting, a single control character is enough to
  // reject.
  if (text.size() < 64 && std::any_of(text.begin(), text.end(), binary_ctrl)) return std::nullopt;
  size_t b = 0;
  while (b < text.size() && (text[b] == 0xFEFF || text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
  std::u32string_view body = std::u32string_view(text).substr(b);
  if (!body.empty() && (body[0] == '{' || body[0] == '[')) {
    if (!cut) {
      size_t e = body.size();
      while (e > 0 && (body[e - 1] == 0xFEFF || body[e - 1] == ' ' || body[e - 1] == '\t' || body[e - 1] == '\r' ||
                       body[e - 1] == '\n'))
        --e;
      if (parses_as_json(body.substr(0, e))) return ".json";
    }
    std::vector<std::u32string> lines = split_lines(body);
    if (lines.size() > 20) lines.resize(20);
    std::vector<std::u32string> filled;
    for (auto& l : lines)
      if (!is_blank(l)) filled.push_back(l);
    // The last line may be cut midway and would then fail to parse.
    if (cut && !filled.empty()) filled.pop_back();
    size_t ok = 0;
    while (ok < filled.size() && parses_as_json(filled[ok])) ++ok;
    // Two leading lines must each parse alone. A log opening with "[INFO]" fails at its first line
    // and goes on to the tests below.
    if (ok >= 2) return ".jsonl";
  }
  std::u32string low = to_lower(body.substr(0, 2048));
  // Must come before the XML test, whose pattern also matches an html tag; a page opening with an
  // XML declaration is caught by the search in the first 512 characters.
  if (low.rfind(U"<!doctype html", 0) == 0 || low.rfind(U"<html", 0) == 0 ||
      low.substr(0, 512).find(U"<html") != std::u32string::npos)
    return ".html";
  static const Regex xml_start(U"\\A(?:<\\?xml|<[a-z_][\\w.:\\-]*[\\s>/])");
  if (xml_start.contains(low)) return ".xml";
  {
    static const Regex header_line(
        U"(?im)^(?:from|to|subject|date|received|return-path|message-id|mime-version|content-type|delivered-to|"
        U"reply-to):[ \\t]");
    // Three known headers near the top are not enough: the body must itself open with a "name: "
    // line, so a note that quotes a mail further down is not taken for one.
    static const Regex header_like(U"\\A[\\w\\-]+:[ \\t]");
    std::u32string_view top = body.substr(0, 4096);
    if (header_line.find_all(top).size() >= 3 && header_like.contains(body)) return ".eml";
  }
  std::vector<std::u32string> lines = split_lines(body);
  if (lines.size() > 40) lines.resize(40);
  std::vector<std::u32string> filled;
  for (auto& l : lines)
    if (!is_blank(l)) filled.push_back(l);
  // Drops the possibly broken last line, but keeps the three lines that _delimited_kind needs.
  if (cut && filled.size() > 3) filled.pop_back();
  if (auto k = detail::_delimited_kind(filled, guess)) return k;
  return ".txt";
}

std::string text_family(std::string_view kind, std::u32string_view text) {
  std::string k = lower_ascii(kind);
  if (in(CSV_EXTS, k)) return "csv";
  if (in(JSON_EXTS, k)) return "json";
  if (in(XML_EXTS, k)) return "xml";
  if (in(HTML_EXTS, k)) return "html";
  if (in(FOLDED_EXTS, k)) return "folded";
  if (in(PLAIN_EXTS, k)) {
    // Calendar and contact data under a plain-text extension is recognised by its opening BEGIN
    // line, after an optional byte order mark and blanks. An extension in none of the sets gets no
    // such look and is plain.
    static const Regex v_start(U"(?i)\\A[\\x{FEFF}\\s]*BEGIN:(?:VCALENDAR|VCARD|VEVENT|VTODO|VJOURNAL)[ \\t\\f\\v]*(?:\\r?\\n|\\r|\\z)");
    if (v_start.contains(text.substr(0, 200))) return "folded";
  }
  return "plain";
}

}  // namespace tw
