// The codec layer of the text formats: byte-order marks, declared and sniffed
// charsets, mostly-UTF-8 with stray-byte markers, the old-page fallback, and
// writing text back the way it was read.
#include "formats/text/decoding.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/codepage.h"

namespace tw {
namespace {

// Thread-local, so a page chosen on one thread never reaches another. StrayCodecScope swaps it,
// and _stray_atoms reads it to show stray bytes as characters.
thread_local std::string stray_codec_setting = "cp1252";
thread_local bool ascii_html_setting = false;

// Labels are compared with a lower-cased name, so an entry with a capital letter would never
// match.
struct Alias {
  std::string_view label, codec;
};
// One lookup only: the codec found is not looked up again as a label. gb2312 and gbk go to
// gb18030, which covers both, so characters beyond the smaller sets still decode.
constexpr Alias CHARSET_ALIAS[] = {
    {"x-mac-roman", "mac_roman"},
    {"mac", "mac_roman"},
    {"x-mac", "mac_roman"},
    {"macroman", "mac_roman"},
    {"x-mac-ce", "mac_latin2"},
    {"x-mac-centraleurroman", "mac_latin2"},
    {"mac-ce", "mac_latin2"},
    {"x-mac-cyrillic", "mac_cyrillic"},
    {"x-mac-ukrainian", "mac_cyrillic"},
    {"x-mac-greek", "mac_greek"},
    {"x-mac-turkish", "mac_turkish"},
    {"x-mac-icelandic", "mac_iceland"},
    {"x-mac-croatian", "mac_croatian"},
    {"x-mac-romanian", "mac_romanian"},
    {"windows-874", "cp874"},
    {"x-sjis", "shift_jis"},
    {"x-euc-jp", "euc_jp"},
    {"x-gbk", "gbk"},
    {"gb2312", "gb18030"},
    {"gbk", "gb18030"},
    {"x-euc-tw", "big5"},
    {"ks_c_5601-1987", "cp949"},
    {"ks_c_5601", "cp949"},
    {"euc-kr", "cp949"},
    {"x-cp1250", "cp1250"},
    {"x-cp1251", "cp1251"},
    {"x-cp1252", "cp1252"},
    {"x-ansi", "cp1252"},
    {"ansi", "cp1252"},
    {"iso-8859-8-i", "iso8859-8"},
    {"iso-8859-8-e", "iso8859-8"},
    {"iso_8859-8-i", "iso8859-8"},
    {"iso-8859-6-i", "iso8859-6"},
    {"iso-8859-6-e", "iso8859-6"},
};

// Labels that name no usable charset. They are refused before the alias table and known_codec are
// asked, which leaves the choice to the other ways of finding the codec.
constexpr std::string_view NO_CHARSET[] = {"x-unknown", "x-binaryenc", "unknown-8bit", "x-user-defined",
                                           "",          "8bit",        "none",         "binary",
                                           "default",   "unknown",     "_autodetect_all"};

struct Bom {
  std::string_view mark, codec;
};
// Order matters: the UTF-32 little-endian mark begins with the UTF-16 one (FF FE), so the longer
// must be tested first. The lengths are spelled out because two marks hold NUL bytes, at which a
// plain C string would end.
const Bom BOMS[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), "utf-32-le"},
    {std::string_view("\x00\x00\xFE\xFF", 4), "utf-32-be"},
    {std::string_view("\xEF\xBB\xBF", 3), "utf-8"},
    {std::string_view("\xFF\xFE", 2), "utf-16-le"},
    {std::string_view("\xFE\xFF", 2), "utf-16-be"},
};

const char* CUT_OFF_NOTE = "the file ends in the middle of a character (cut off): the last bytes were kept as they were";

// Continuation bytes a lead byte needs, or 0 for a byte that leads nothing.
size_t needs(unsigned char b) {
  // C0 and C1 could only start overlong forms, and F5 upwards would lie beyond U+10FFFF, so they
  // lead nothing.
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return 0;
}

// Bytes that are a lead byte followed by fewer continuation bytes than it needs.
bool cut_off_char(std::string_view b) {
  if (b.empty()) return false;
  size_t n = needs(static_cast<unsigned char>(b[0]));
  // A complete character is not cut off: E2 needs two more bytes, so E2 82 passes this test and E2
  // 82 AC fails it.
  if (n == 0 || b.size() - 1 >= n) return false;
  for (size_t i = 1; i < b.size(); ++i) {
    auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80 || c > 0xBF) return false;
  }
  return true;
}

// UTF-8 with every byte of an ill-formed sequence turned into its marker.
std::u32string decode_marked(std::string_view raw, size_t& runs) {
  std::u32string out;
  out.reserve(raw.size());
  // Counts runs of neighbouring bad bytes, not the bytes: "a", FF, FE, "b" gives two markers but
  // one run. stray_count gives the number of bytes.
  runs = 0;
  bool in_run = false;
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += b;
      in_run = false;
      ++i;
      continue;
    }
    size_t need = needs(b);
    // The last continuation byte sits at i + need, which must still lie inside the input; a
    // sequence running past the end is ill-formed.
    bool ok = need > 0 && i + need < n;
    char32_t c = 0;
    if (ok) {
      // The second byte has a narrower range after four leads: E0 and F0 would otherwise allow
      // overlong forms, ED surrogates, and F4 values above U+10FFFF.
      unsigned char lo = 0x80, hi = 0xBF;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
      ok = s[i + 1] >= lo && s[i + 1] <= hi;
      // Keeps the payload bits of the lead; each continuation byte then adds six. E2 82 AC goes
      // 0x02, 0x82, 0x20AC.
      c = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
      for (size_t k = 1; ok && k <= need; ++k) {
        if (k > 1 && (s[i + k] < 0x80 || s[i + k] > 0xBF)) ok = false;
        c = (c << 6) | (s[i + k] & 0x3F);
      }
    }
    if (!ok) {
      // Only this one byte is consumed, and reading resumes at the next. A lead byte followed by
      // "A" therefore costs one marker and the "A" survives.
      out += MARKER_BASE + b;
      if (!in_run) ++runs;
      in_run = true;
      ++i;
      continue;
    }
    out += c;
    in_run = false;
    i += need + 1;
  }
  return out;
}

// Each byte becomes the code point of the same value, so nothing can fail and positions stay equal
// to byte offsets. This lets the regexes run over bytes of unknown charset.
std::u32string latin1_text(std::string_view raw) {
  std::u32string t(raw.size(), U'\0');
  for (size_t i = 0; i < raw.size(); ++i) t[i] = static_cast<unsigned char>(raw[i]);
  return t;
}

bool all_ascii(std::string_view raw) {
  return std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_non_ascii(std::u32string_view t) {
  return std::any_of(t.begin(), t.end(), [](char32_t c) { return c >= 0x80; });
}

const Regex& xml_decl_rx() {
  // Anchored at the start: only white space may come before the declaration, so a later mention of
  // one in the text does not count.
  static const Regex rx(U"\\A\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([A-Za-z0-9_.:\\-]+)[\"']");
  return rx;
}
const Regex& meta_charset_rx() {
  // Matches both the short form with a charset attribute and the older one with the charset inside
  // a content attribute. It cannot leave the tag, since no ">" may come before "charset".
  static const Regex rx(U"(?i)<meta[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:\\-]+)");
  return rx;
}

// Declared ahead because detail::_mostly_utf8 calls it before its definition.
std::optional<std::pair<std::u32string, Enc>> mostly_utf8(std::string_view raw, std::optional<LegacyGuess>* guess);

std::string with_commas(size_t n) {
  std::string s = std::to_string(n);
  // Works from the right so that places still to come do not shift: 1234567 becomes 1234,567 and
  // then 1,234,567. The index is signed because it must be able to drop below zero to end the
  // loop.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

}  // namespace

const std::string& tw_stray_codec() { return stray_codec_setting; }
bool tw_ascii_html() { return ascii_html_setting; }
// The old page is kept in the object and put back by the destructor, so nested scopes must end in
// reverse order, on the thread that opened them.
StrayCodecScope::StrayCodecScope(std::string page) : previous_(std::move(stray_codec_setting)) {
  stray_codec_setting = std::move(page);
}
StrayCodecScope::~StrayCodecScope() { stray_codec_setting = std::move(previous_); }
AsciiHtmlScope::AsciiHtmlScope(bool on) : previous_(ascii_html_setting) { ascii_html_setting = on; }
AsciiHtmlScope::~AsciiHtmlScope() { ascii_html_setting = previous_; }

size_t stray_count(std::u32string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), is_marker));
}

namespace detail {

std::optional<std::string> _codec_ok(std::string_view label) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
  while (!label.empty() && (label.front() == '"' || label.front() == '\'')) label.remove_prefix(1);
  while (!label.empty() && (label.back() == '"' || label.back() == '\'')) label.remove_suffix(1);
  // Lower-cased after white space and then quotes are stripped, since both tables below hold
  // lower-case labels.
  std::string l = lower_ascii(label);
  for (std::string_view no : NO_CHARSET)
    if (l == no) return std::nullopt;
  for (const Alias& a : CHARSET_ALIAS)
    if (l == a.label) {
      l = a.codec;
      break;
    }
  // Spellings to try, the label itself first: then without a leading "x-", without a final "-i" or
  // "-e", and with "cp-" closed up, so "cp-1252" becomes "cp1252". The first one known_codec
  // accepts wins.
  std::vector<std::string> tries{l};
  if (l.rfind("x-", 0) == 0) tries.push_back(l.substr(2));
  if (l.size() > 2 && (l.ends_with("-i") || l.ends_with("-e"))) tries.push_back(l.substr(0, l.size() - 2));
  if (auto p = l.find("cp-"); p != std::string::npos) tries.push_back(l.substr(0, p) + "cp" + l.substr(p + 3));
  for (const std::string& t : tries)
    if (auto c = known_codec(t)) return c;
  return std::nullopt;
}

// An XML declaration in the first 200 bytes wins over a meta tag in the first 4096. The label
// comes back as written, so callers pass it through _codec_ok before using it.
std::optional<std::string> _declared_charset(std::string_view raw) {
  Match m;
  std::u32string head = latin1_text(raw.substr(0, 200));
  if (xml_decl_rx().search(head, m)) return to_utf8(m.str(head, 1));
  std::u32string head4k = latin1_text(raw.substr(0, 4096));
  if (meta_charset_rx().search(head4k, m)) return to_utf8(m.str(head4k, 1));
  return std::nullopt;
}

std::string _stray_codec(std::u32string_view text) {
  try {
    std::string sample;
    size_t runs = 0;
    // At most 401 runs of markers are sampled, which bounds the work on a badly damaged file.
    for (size_t i = 0; i < text.size() && runs < 401;) {
      if (!is_marker(text[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < text.size() && is_marker(text[j])) ++j;
      // Up to 16 characters on each side give the guess some context. When two runs lie closer
      // than that, each also appears in the other's excerpt.
      size_t a = i >= 16 ? i - 16 : 0, b = std::min(text.size(), j + 16);
      if (runs) sample += '\n';
      for (size_t k = a; k < b; ++k) {
        char32_t c = text[k];
        // Markers turn back into their bytes and ASCII stays. A character already read as UTF-8
        // becomes a space, so it cannot sway the guess about the stray bytes.
        sample += is_marker(c) ? static_cast<char>(c - MARKER_BASE) : c < 0x80 ? static_cast<char>(c) : ' ';
      }
      ++runs;
      i = j;
    }
    std::string page = guess_legacy(sample, true).page;
    // Only a page listed in LEGACY_SINGLE is accepted, because _stray_atoms decodes stray bytes
    // one at a time. Any other guess, or an exception on the way, ends in cp1252.
    for (auto p : LEGACY_SINGLE)
      if (p == page) return page;
  } catch (const std::exception&) {
  }
  return "cp1252";
}

std::optional<std::pair<std::u32string, Enc>> _mostly_utf8(std::string_view raw) { return mostly_utf8(raw, nullptr); }

}  // namespace detail

namespace {

// The mostly-UTF-8 reading; the old-page guess it may make is handed out
// through `guess` so that the caller need not make it again.
std::optional<std::pair<std::u32string, Enc>> mostly_utf8(std::string_view raw, std::optional<LegacyGuess>* guess) {
  using namespace detail;
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    auto b0 = static_cast<unsigned char>(raw[i]), b1 = static_cast<unsigned char>(raw[i + 1]),
         b2 = static_cast<unsigned char>(raw[i + 2]);
    // These three bytes are the UTF-8 form of U+F780 to U+F7FF. A file holding such a private-use
    // character is not read with markers at all.
    if (b0 == 0xEF && (b1 == 0x9E || b1 == 0x9F) && b2 >= 0x80 && b2 <= 0xBF) return std::nullopt;
  }
  std::string_view body = raw;
  std::string tail;
  // Looks for a character cut off at the end. At most one length can match, since the piece must
  // start with a lead byte and go on with continuation bytes only. "abc" followed by E2 82 gives
  // the body "abc" and a two-byte tail.
  for (size_t k = 1; k <= 3; ++k) {
    if (raw.size() > k && cut_off_char(raw.substr(raw.size() - k))) {
      tail = std::string(raw.substr(raw.size() - k));
      body = raw.substr(0, raw.size() - k);
      break;
    }
  }
  size_t bad = 0;
  std::u32string text = decode_marked(body, bad);
  // With other bad bytes in the file, a lone lead byte at the end is weak evidence of a cut. It is
  // put back and read as one more stray byte.
  if (bad > 0 && tail.size() == 1) {
    tail.clear();
    body = raw;
    text = decode_marked(body, bad);
  }
  if (bad == 0) {
    // A one-byte tail counts only if the text already holds a non-ASCII character. Otherwise "caf"
    // plus E9, which is "café" on a Western page, would pass for cut-off UTF-8; it is left to the
    // old-page guess instead.
    if (!tail.empty() && (tail.size() > 1 || has_non_ascii(text))) {
      Enc e;
      e.codec = "utf-8";
      e.tail = tail;
      return std::make_pair(std::move(text), e);
    }
    return std::nullopt;
  }
  // Weighs likely non-ASCII characters against the bad runs; an unlikely one counts as bad too.
  // Counting stops once there are four likely ones to each bad: with one run, the fourth likely
  // character settles it.
  size_t valid = 0;
  for (char32_t c : text) {
    if (c < 0x80 || is_marker(c)) continue;
    if (valid >= 4 * bad) break;
    if (_likely_char(c))
      ++valid;
    else
      ++bad;
    if (valid >= 4 * bad) break;
  }
  // Without one likely multi-byte character nothing speaks for UTF-8.
  if (valid == 0) return std::nullopt;
  std::string stray = _stray_codec(text);
  // Too close to call by counting, so this reading competes with the best old page. Each run of
  // markers becomes a single "x", so that a damaged word is still scored as a word.
  if (valid < 4 * bad) {
    std::u32string xed;
    xed.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      if (!is_marker(text[i])) {
        xed += text[i++];
        continue;
      }
      xed += U'x';
      while (i < text.size() && is_marker(text[i])) ++i;
    }
    double p1 = _implausibility(xed).per_token();
    LegacyGuess g = guess_legacy(raw);
    double p2 = _implausibility(g.text).per_token();
    // A handicap for UTF-8 when bad outnumbers valid: 6 bad and 2 valid add 0.9. A lower score is
    // more plausible, and a tie goes to the old page.
    double margin = valid >= bad ? 0 : 0.3 * static_cast<double>(bad) / static_cast<double>(valid);
    if (p1 + margin >= p2 + _prior(g.page)) {
      if (guess) *guess = std::move(g);
      return std::nullopt;
    }
  }
  Enc e;
  e.codec = "utf-8";
  // Tells encode_strict to turn markers back into their bytes, and _stray_count to count them.
  e.marks = true;
  e.stray = stray;
  e.tail = tail;
  return std::make_pair(std::move(text), e);
}

}  // namespace

namespace detail {

// Without marks, a character in the marker range did not come from a stray byte, so it must not be
// counted.
size_t _stray_count(std::u32string_view text, const Enc& enc) { return enc.marks ? stray_count(text) : 0; }

// The cut-off note depends on the tail alone and is given even when n is 0. The byte count adds up
// over calls, while each note speaks of its own n.
void _note_stray(size_t n, const Enc& enc, FileStats* stats) {
  if (!stats) return;
  if (!enc.tail.empty()) {
    stats->set(FileFlag::cut_off);
    stats->notes.emplace_back(CUT_OFF_NOTE);
  }
  if (n == 0) return;
  size_t before = stats->extra.contains("stray_bytes") ? stats->extra["stray_bytes"].get<size_t>() : 0;
  stats->extra["stray_bytes"] = before + n;
  std::string note = n == 1 ? "1 byte is" : with_commas(n) + " bytes are";
  note += " not valid UTF-8 (the file is cut off, damaged or mixes character sets): kept as they were, the rest read as UTF-8";
  stats->notes.push_back(std::move(note));
}

// Splits plain units at their markers. A stray byte becomes an atom that keeps the marker as its
// raw text, so the byte is written back, and shows a readable character or U+FFFD in the decoded
// value.
void _stray_atoms(Field& field, FileStats* stats) {
  bool any = std::any_of(field.units.begin(), field.units.end(), [](const U& u) {
    return u.kind == PLAIN && std::any_of(u.dec.begin(), u.dec.end(), is_marker);
  });
  if (!any) return;
  const std::string page = tw_stray_codec();
  bool guessed = false;
  std::vector<U> out;
  std::vector<std::pair<size_t, size_t>> removed;
  size_t pos = 0;
  for (U& u : field.units) {
    // Taken before the unit may be moved away; `pos` counts in the decoded value as it was before
    // this change.
    size_t len = u.dec.size();
    if (u.kind != PLAIN || !u.literal() || !std::any_of(u.dec.begin(), u.dec.end(), is_marker)) {
      out.push_back(std::move(u));
      pos += len;
      continue;
    }
    const std::u32string& t = u.dec;
    size_t p = 0;
    for (size_t i = 0; i < t.size();) {
      if (!is_marker(t[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < t.size() && is_marker(t[j])) ++j;
      if (i > p) out.emplace_back(PLAIN, t.substr(p, i - p), t.substr(p, i - p), u.encoder);
      std::string bytes;
      for (size_t k = i; k < j; ++k) bytes += static_cast<char>(t[k] - MARKER_BASE);
      if (j - i >= 2 && cut_off_char(bytes)) {
        out.emplace_back(ATOM, t.substr(i, j - i), U"\uFFFD", u.encoder);
        // The whole run shows as one U+FFFD, so the decoded value shrinks. Three markers at 5 to 7
        // leave one character at 5, and the two positions from 6 on are noted as removed.
        removed.emplace_back(pos + i + 1, j - i - 1);
      } else {
        std::u32string read;
        for (char b : bytes) {
          auto r = decode_codec(std::string_view(&b, 1), page);
          // A byte the page does not define, or one that gives other than a single character,
          // shows as U+FFFD.
          read += r && r->size() == 1 ? (*r)[0] : U'\uFFFD';
        }
        bool letters = std::all_of(read.begin(), read.end(), [](char32_t c) { return c != 0xFFFD && is_letter(c); });
        char32_t before = i > 0 ? t[i - 1] : 0, after = j < t.size() ? t[j] : 0;
        bool letter_beside = (before && is_letter(before)) || (after && is_letter(after));
        bool digit_beside = (before && is_decimal(before)) || (after && is_decimal(after));
        bool punct = std::all_of(read.begin(), read.end(), [](char32_t c) {
          if (c == 0xFFFD) return false;
          auto m = U_GET_GC_MASK(static_cast<UChar32>(c));
          return (m & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) != 0;
        });
        // Letters are believed beside another letter or in a run of two or more, but never next to
        // a digit. On cp1252, "M", FC, "ller" shows "Müller", while FC between digits shows
        // U+FFFD.
        bool as_letters = letters && (letter_beside || read.size() >= 2) && !digit_beside;
        // Only letters make the encoding uncertain; punctuation, symbols and spaces are shown
        // without raising the flag.
        guessed = guessed || as_letters;
        for (size_t k = 0; k < read.size(); ++k) {
          char32_t shown = (as_letters || punct) ? read[k] : U'\uFFFD';
          out.emplace_back(ATOM, std::u32string(1, t[i + k]), std::u32string(1, shown), u.encoder);
        }
      }
      p = i = j;
    }
    if (p < t.size()) out.emplace_back(PLAIN, t.substr(p), t.substr(p), u.encoder);
    pos += len;
  }
  field.units = std::move(out);
  // Must follow the swap of units: the positions noted above are dropped to match the shorter
  // decoded value.
  drop_positions(field, removed);
  if (guessed && stats) {
    if (!stats->extra.contains("encoding_uncertain")) stats->extra["encoding_uncertain"] = {"utf-8", page};
    stats->set(FileFlag::stray_guess);
  }
}

// Hides up to three accented Latin, Greek or Cyrillic letters stuck to the end of a number. Each
// becomes an atom showing U+FFFD, one character for one, so the value keeps its length and no
// positions need dropping.
void _unglue_digits(Field& field) {
  auto glue = [](char32_t c) {
    // D7 and F7, the multiplication and division signs, are left out of the ranges.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x17F) ||
           (c >= 0x370 && c <= 0x4FF);
  };
  auto atoms_of = [&glue](const U& u) {
    std::vector<size_t> atoms;
    if (u.kind != PLAIN || !u.literal()) return atoms;
    const std::u32string& t = u.dec;
    for (size_t i = 1; i < t.size(); ++i) {
      if (!(t[i - 1] >= '0' && t[i - 1] <= '9') || !glue(t[i])) continue;
      size_t j = i;
      while (j < t.size() && glue(t[j])) ++j;
      // A run with another letter behind it is part of a word and stays: "12é" loses its "é",
      // "5ème" keeps its "è". Runs of four or more stay as well.
      if (j - i <= 3 && !(j < t.size() && is_letter(t[j])))
        for (size_t k = i; k < j; ++k) atoms.push_back(k);
      i = j;
    }
    return atoms;
  };
  // Ordinary values keep their units as they are: no copy, no reallocation.
  if (std::all_of(field.units.begin(), field.units.end(), [&](const U& u) { return atoms_of(u).empty(); })) return;
  std::vector<U> out;
  for (U& u : field.units) {
    std::vector<size_t> atoms = atoms_of(u);
    if (atoms.empty()) {
      out.push_back(std::move(u));
      continue;
    }
    const std::u32string& t = u.dec;
    size_t p = 0;
    for (size_t k : atoms) {
      if (k > p) out.emplace_back(PLAIN, t.substr(p, k - p), t.substr(p, k - p), u.encoder);
      out.emplace_back(ATOM, std::u32string(1, t[k]), U"\uFFFD", u.encoder);
      p = k + 1;
    }
    if (p < t.size()) out.emplace_back(PLAIN, t.substr(p), t.substr(p), u.encoder);
  }
  field.units = std::move(out);  // every unit was moved over
}

// An HTML page that is pure ASCII and declares no charset is marked "ascii" for writing. A
// character added later then fails encode_strict, and encode_text with markup writes it as a
// character reference instead of bytes the page has no label for.
Enc _ascii_markup(std::string_view raw, const Enc& enc, std::string_view ext, bool declared) {
  std::string e = lower_ascii(ext);
  if ((e != ".html" && e != ".htm" && e != ".xhtml") || declared || !enc.bom.empty() || enc.marks ||
      !enc.tail.empty() || enc.codec != "utf-8" || !all_ascii(raw))
    return enc;
  Match m;
  std::u32string head = latin1_text(raw.substr(0, 4096));
  if (meta_charset_rx().search(head, m)) return enc;
  std::u32string head200 = latin1_text(raw.substr(0, 200));
  if (xml_decl_rx().search(head200, m)) return enc;
  Enc a;
  a.codec = "ascii";
  return a;
}

std::u32string _css_ascii(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += c;
      continue;
    }
    char buf[16];
    // The space closes the escape. Without it a following hex digit would be read as part of it:
    // "é" then "a" must give "\e9 a", not "\e9a".
    snprintf(buf, sizeof buf, "\\%x ", static_cast<unsigned>(c));
    out += ascii32(buf);
  }
  return out;
}

std::u32string _js_ascii(std::u32string_view s) {
  std::u32string out;
  auto esc = [&](unsigned v) {
    char buf[16];
    snprintf(buf, sizeof buf, "\\u%04x", v);
    out += ascii32(buf);
  };
  for (char32_t c : s) {
    if (c < 0x80) {
      out += c;
    } else if (c > 0xFFFF) {
      esc(0xD800 + ((c - 0x10000) >> 10));
      esc(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      esc(c);
    }
  }
  return out;
}

}  // namespace detail

std::pair<std::u32string, Enc> decode_bytes(std::string_view raw, std::optional<std::string_view> hint,
                                            bool sniff_markup) {
  for (const Bom& b : BOMS) {
    if (raw.substr(0, b.mark.size()) != b.mark) continue;
    // The text is decoded without the mark, which is kept in the result so that writing puts it
    // back. If decoding fails, the codecs below get the bytes with the mark still on.
    if (auto text = decode_codec(raw.substr(b.mark.size()), b.codec)) {
      Enc e;
      e.codec = b.codec;
      e.bom = b.mark;
      return {std::move(*text), e};
    }
    break;  // no other mark is tried
  }
  // Tried in this order: the caller's hint, the charset declared in the markup, UTF-16 judged by
  // its NULs, then UTF-8. Duplicates and unknown labels drop out.
  std::vector<std::string> candidates;
  auto add = [&](std::optional<std::string> c) {
    if (c && std::find(candidates.begin(), candidates.end(), *c) == candidates.end()) candidates.push_back(*c);
  };
  if (hint) add(detail::_codec_ok(*hint));
  if (sniff_markup)
    if (auto d = detail::_declared_charset(raw)) add(detail::_codec_ok(*d));
  if (raw.size() >= 4) {
    size_t nuls = static_cast<size_t>(std::count(raw.begin(), raw.end(), '\0'));
    // More than a quarter NULs suggests UTF-16 without a mark. ASCII letters then have a zero high
    // byte, so a zero in second place means little-endian, as in 41 00.
    if (nuls > raw.size() / 4) add(std::string(raw[1] == '\0' ? "utf-16-le" : "utf-16-be"));
  }
  add(std::string("utf-8"));
  // Bytes 80 to 9F are control codes in ISO 8859-1 but mostly printable in cp1252, so a file using
  // them under the first name is read as the second.
  bool c1 = std::any_of(raw.begin(), raw.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
  });
  for (std::string codec : candidates) {
    if (codec == "iso8859-1" && c1) codec = "cp1252";
    auto text = decode_codec(raw, codec);
    if (!text) continue;
    // Strict UTF-8 reads only well-formed bytes, which always write back the
    // same; every other codec must prove it.
    if (codec != "utf-8") {
      auto back = encode_codec(*text, codec);
      if (!back || *back != raw) continue;
    }
    Enc e;
    e.codec = codec;
    if (codec != "utf-8") e.alt = detail::_label_doubt(raw, *text, codec);
    return {std::move(*text), e};
  }
  // Filled when mostly_utf8 has already weighed an old page and preferred it, which saves guessing
  // twice.
  std::optional<LegacyGuess> guessed;
  if (auto m = mostly_utf8(raw, &guessed)) return std::move(*m);
  LegacyGuess g = guessed ? std::move(*guessed) : guess_legacy(raw);
  Enc e;
  e.codec = g.page;
  e.alt = g.runner_up;
  return {std::move(g.text), e};
}

// The codec in the result is empty when the label was not what the text was read with, and the
// final flag is true when the reading rests on a guess.
CharsetReading charset_decode(std::string_view data, std::string_view label) {
  std::optional<std::string> codec = detail::_codec_ok(label);
  if (all_ascii(data)) return {latin1_text(data), codec ? codec : std::optional<std::string>("ascii"), false};
  static const std::string_view UNICODE_CODECS[] = {"utf-8", "utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-7"};
  bool unicode = codec && std::find(std::begin(UNICODE_CODECS), std::end(UNICODE_CODECS), *codec) != std::end(UNICODE_CODECS);
  // Tried before an old-page label, because text in such a page with non-ASCII bytes rarely
  // happens to be well-formed UTF-8.
  if (!unicode)
    if (auto t = decode_utf8_strict(data)) return {std::move(*t), std::nullopt, false};
  if (codec) {
    if (auto t = decode_codec(data, *codec)) {
      auto doubt = detail::_label_doubt(data, *t, *codec);
      if (!doubt) return {std::move(*t), codec, false};
      if (auto better = decode_codec(data, *doubt)) return {std::move(*better), std::nullopt, true};
    }
  }
  // Still needed for Unicode labels, which skipped the first try: data labelled UTF-16 that fails
  // to decode may be plain UTF-8.
  if (auto t = decode_utf8_strict(data)) return {std::move(*t), std::nullopt, false};
  LegacyGuess g = guess_legacy(data, codec && *codec != "ascii");
  return {std::move(g.text), std::nullopt, true};
}

std::optional<std::string> encode_strict(std::u32string_view text, const Enc& enc) {
  std::string body;
  // With marks there is no character that cannot be written, so this path never fails; the other
  // one gives nothing as soon as the codec cannot take the text.
  if (enc.marks) {
    body.reserve(text.size());
    for (char32_t c : text) {
      if (is_marker(c))
        body += static_cast<char>(c - MARKER_BASE);
      else
        append_utf8(body, c);  // a lone surrogate in its three-byte form
    }
  } else {
    auto b = encode_codec(text, enc.codec);
    if (!b) return std::nullopt;
    body = std::move(*b);
  }
  if (enc.bom.empty() && enc.tail.empty()) return body;
  std::string out;
  out.reserve(enc.bom.size() + body.size() + enc.tail.size());
  out += enc.bom;
  out += body;
  out += enc.tail;
  return out;
}

std::string encode_text(std::u32string_view text, const Enc& enc, bool markup) {
  if (auto b = encode_strict(text, enc)) return std::move(*b);
  // Remembers the answer for each character, so a repeated one is tested once. Reached only
  // without marks, since encode_strict cannot fail with them.
  std::unordered_map<char32_t, bool> fits;
  auto fit = [&](char32_t c) {
    auto it = fits.find(c);
    if (it != fits.end()) return it->second;
    bool f = fits_codec(c, enc.codec);
    fits.emplace(c, f);
    return f;
  };
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if ((c < 0x80 && fit(c)) || fit(c)) {
      out += c;
      continue;
    }
    if (markup) {
      // Decimal character reference: "é" becomes "&#233;".
      out += U"&#" + ascii32(std::to_string(static_cast<unsigned>(c))) + U";";
      continue;
    }
    std::u32string folded = fold_ascii(std::u32string_view(&c, 1));
    // The folded form is used only if every character of it fits, since folding leaves other
    // scripts as they are. "é" may become "e"; a Chinese character the codec lacks becomes "?".
    bool ok = !folded.empty() && std::all_of(folded.begin(), folded.end(), fit);
    out += ok ? folded : U"?";
  }
  auto body = encode_codec(out, enc.codec);
  if (!body) {  // a sequence that fits only character by character: keep what fits
    std::u32string safe;
    for (char32_t c : out) safe += fit(c) ? c : U'?';
    body = encode_codec(safe, enc.codec);
  }
  return enc.bom + body.value_or(std::string()) + enc.tail;
}

// One byte out for each character in, so offsets in the result match those in the text.
std::string narrow(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return -1;
}

// Umlauts must be spelled out before fold_ascii, which would strip the dots: "Müller" gives
// "Mueller" here but "Muller" there. Only precomposed letters are caught. `caps` is for words in
// capitals: "MÜLLER" gives "MUELLER", not "MUeLLER".
std::u32string fold_german(std::u32string_view s, bool caps) {
  std::u32string out;
  for (char32_t c : s) {
    switch (c) {
      case U'ä': out += U"ae"; break;
      case U'ö': out += U"oe"; break;
      case U'ü': out += U"ue"; break;
      case U'Ä': out += caps ? U"AE" : U"Ae"; break;
      case U'Ö': out += caps ? U"OE" : U"Oe"; break;
      case U'Ü': out += caps ? U"UE" : U"Ue"; break;
      case U'ß': out += caps ? U"SS" : U"ss"; break;
      default: out += c;
    }
  }
  return fold_ascii(out);
}

std::u32string fold_ascii(std::u32string_view s) {
  // These letters have no decomposition in Unicode, so NFKD would leave them unchanged; they are
  // mapped by hand first.
  static const std::pair<char32_t, std::u32string_view> FOLD[] = {
      {U'ø', U"o"},  {U'Ø', U"O"},  {U'ł', U"l"},  {U'Ł', U"L"},  {U'ß', U"ss"}, {U'æ', U"ae"}, {U'Æ', U"AE"},
      {U'œ', U"oe"}, {U'Œ', U"OE"}, {U'đ', U"d"},  {U'Đ', U"D"},  {U'þ', U"th"}, {U'Þ', U"Th"}, {U'ı', U"i"}};
  std::u32string mapped;
  for (char32_t c : s) {
    bool done = false;
    for (auto& [from, to] : FOLD)
      if (c == from) {
        mapped += to;
        done = true;
        break;
      }
    if (!done) mapped += c;
  }
  std::u32string out;
  // Decomposing splits "é" into "e" and a combining accent, and the accent is dropped. Letters of
  // other scripts remain, so the result need not be ASCII.
  for (char32_t c : nfkd(mapped))
    if (combining_class(c) == 0) out += c;
  return out;
}

}  // namespace tw
