// Character references and the escapes of markup values: named and numeric
// references, text and attribute escapes, links inside attributes and
// quoted-printable payloads written back like the original.
#include "formats/text/markup.h"
#include "formats/text/markup_doc.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/plain.h"
#include "formats/text/sniff.h"
#include "formats/text/tables.h"

namespace tw {
namespace {

bool hex_digit(char32_t c) { return ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

}  // namespace

using markup_doc::lower_ascii;

namespace detail {

// Takes the name without its ampersand. A name with a semicolon and the same name without one are
// separate keys, so the caller passes the semicolon when it wants that form. The table is built on
// the first call and lives on, so the pointer stays valid; null means the name is unknown.
const std::u32string* _entity(std::u32string_view name) {
  static const std::unordered_map<std::u32string, std::u32string> table = [] {
    std::unordered_map<std::u32string, std::u32string> t;
    static const std::pair<const char32_t*, const char32_t*> rows[] = {
#include "formats/text/html_entities.inc"
    };
    t.reserve(std::size(rows));
    for (const auto& [k, v] : rows) t.emplace(k, v);
    return t;
  }();
  auto it = table.find(std::u32string(name));
  return it == table.end() ? nullptr : &it->second;
}

// Cuts the text into units that keep the source spelling beside the decoded text: plain runs, one
// ATOM for each decoded reference, and in XML a FIXED unit for a named reference the table lacks.
// An ampersand that starts no reference stays plain text.
std::vector<U> _entity_units(std::u32string_view s, bool xml) {
  std::vector<U> units;
  std::u32string plain;
  auto flush = [&] {
    if (!plain.empty()) units.push_back(U::text(std::move(plain)));
    plain.clear();
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] != U'&') {
      plain.push_back(s[i++]);
      continue;
    }
    size_t k = i + 1;
    std::optional<std::u32string> dec;
    bool named = false;
    if (k < s.size() && s[k] == U'#') {
      ++k;
      bool hex = k < s.size() && (s[k] == U'x' || s[k] == U'X');
      if (hex) ++k;
      // Six hex or seven decimal digits are enough for the highest code point, 10FFFF or 1114111,
      // and the cap keeps the number within what stoul can hold.
      size_t ds = k;
      while (k < s.size() && k - ds < (hex ? 6u : 7u) && (hex ? hex_digit(s[k]) : ascii_digit(s[k]))) ++k;
      if (k > ds) {
        // For "&#x41;" the digits are "41", read in base 16 as 65, and the semicolon is taken too,
        // so the unit pairs the raw "&#x41;" with "A".
        unsigned long v = std::stoul(narrow(s.substr(ds, k - ds)), nullptr, hex ? 16 : 10);
        bool semi = k < s.size() && s[k] == U';';
        if (semi) ++k;
        // XML requires the semicolon. Without it nothing is decoded and the ampersand falls
        // through to plain text; HTML accepts the number as it stands.
        if (xml && !semi) {
          dec.reset();
        } else if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          // Zero, surrogates and numbers past the last code point are not characters, so they
          // decode to the replacement character while the unit still holds the original spelling.
          dec = std::u32string(1, U'\uFFFD');
        } else {
          dec = std::u32string(1, static_cast<char32_t>(v));
        }
      }
    } else if (k < s.size() && ascii_letter(s[k])) {
      named = true;
      size_t ns = k;
      while (k < s.size() && k - ns < 32 && (ascii_letter(s[k]) || ascii_digit(s[k]))) ++k;
      bool semi = k < s.size() && s[k] == U';';
      if (semi) {
        if (const std::u32string* v = _entity(s.substr(ns, k + 1 - ns))) {
          dec = *v;
          ++k;
        }
      }
      if (!dec && !xml) {
        // The longest legacy name without a semicolon.
        for (size_t e = k; e > ns; --e)
          if (const std::u32string* v = _entity(s.substr(ns, e - ns))) {
            dec = *v;
            k = e;
            break;
          }
      }
      // XML may declare entities of its own, so an unknown name is kept whole as a FIXED unit with
      // empty decoded text instead of being read as letters.
      if (!dec && xml && semi) {
        flush();
        units.emplace_back(FIXED, std::u32string(s.substr(i, k + 1 - i)), U"");
        i = k + 1;
        continue;
      }
    }
    // Just the ampersand is consumed here, although k may be far ahead: the characters after it
    // are scanned again as ordinary text.
    if (!dec || (*dec == s.substr(i, k - i))) {
      plain.push_back(s[i++]);
      continue;
    }
    (void)named;
    flush();
    units.emplace_back(ATOM, std::u32string(s.substr(i, k - i)), *dec);
    i = k;
  }
  flush();
  return units;
}

// Works character by character on the input, so the ampersands it writes are not escaped a second
// time.
std::u32string _esc_text(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c == U'&') out += U"&amp;";
    else if (c == U'<') out += U"&lt;";
    else if (c == U'>') out += U"&gt;";
    else out.push_back(c);
  }
  return out;
}

// A quote of 0 means an unquoted value, where both quote signs, blanks and tabs must be escaped.
// In a quoted value just the enclosing quote is, so a double quote inside single quotes stays as
// it is.
Escape _esc_attr(char32_t quote) {
  return [quote](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : _esc_text(s)) {
      if (c == U'"' && quote != U'\'') out += U"&quot;";
      else if (c == U'\'' && quote != U'"') out += U"&#39;";
      else if (quote == 0 && c == U' ') out += U"&#32;";
      else if (quote == 0 && c == U'\t') out += U"&#9;";
      else out.push_back(c);
    }
    return out;
  };
}

// Expects a run made up of whole "%XX" triples. "%C3%A9" has the lead byte C3, which asks for two
// bytes, and becomes one ATOM that decodes to "é".
std::vector<U> _pct_atoms(std::u32string_view run) {
  std::vector<U> out;
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(std::stoul(narrow(run.substr(i + 1, 2)), nullptr, 16)); };
  size_t n = run.size() / 3;
  for (size_t k = 0; k < n;) {
    unsigned char b = byte_at(k * 3);
    // The lead byte gives the length of the UTF-8 sequence; 0 marks a byte that cannot start one,
    // such as a continuation byte.
    size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (len && k + len <= n) {
      std::string bytes;
      for (size_t j = 0; j < len; ++j) bytes.push_back(static_cast<char>(byte_at((k + j) * 3)));
      if (auto ch = decode_utf8_strict(bytes); ch && ch->size() == 1) {
        out.emplace_back(ATOM, std::u32string(run.substr(k * 3, len * 3)), *ch);
        k += len;
        continue;
      }
    }
    // A byte that starts no complete character keeps its escape as plain text, and moving on by
    // one triple lets the next byte start a character of its own.
    out.push_back(U::text(std::u32string(run.substr(k * 3, 3))));
    k += 1;
  }
  return out;
}

// Undoes two layers in order, character references first and percent escapes second. Just PLAIN
// units are searched for percent signs, so the sign from "&#37;" does not join the digits after
// it.
std::vector<U> _url_units(std::u32string_view s, bool xml) {
  std::vector<U> out;
  for (U& u : _entity_units(s, xml)) {
    if (u.kind != PLAIN || u.dec.find(U'%') == std::u32string::npos) {
      out.push_back(std::move(u));
      continue;
    }
    const std::u32string& t = u.dec;
    std::u32string plain;
    for (size_t i = 0; i < t.size();) {
      size_t j = i;
      while (j + 2 < t.size() && t[j] == U'%' && hex_digit(t[j + 1]) && hex_digit(t[j + 2])) j += 3;
      if (j == i) {
        plain.push_back(t[i++]);
        continue;
      }
      if (!plain.empty()) out.push_back(U::text(std::move(plain)));
      plain.clear();
      for (U& a : _pct_atoms(t.substr(i, j - i))) out.push_back(std::move(a));
      i = j;
    }
    if (!plain.empty()) out.push_back(U::text(std::move(plain)));
  }
  return out;
}

// Learns the link's own habits from the original value and returns an escape that follows them.
// The closure holds the two flags and the attribute escape, not the view of the value.
Escape _esc_url_attr(char32_t quote, std::u32string_view value) {
  bool high = false;
  for (size_t i = 0; i + 2 < value.size(); ++i)
    if (value[i] == U'%' && (value[i + 1] == U'8' || value[i + 1] == U'9' || (value[i + 1] >= U'A' && value[i + 1] <= U'F') ||
                             (value[i + 1] >= U'a' && value[i + 1] <= U'f')) &&
        hex_digit(value[i + 2]))
      high = true;
  // Blanks are written as "%20" if the value did so, or if it percent-escaped non-ASCII bytes and
  // has no bare blank.
  bool pct_blank = value.find(U"%20") != std::u32string_view::npos || (high && value.find(U' ') == std::u32string_view::npos);
  Escape attr = _esc_attr(quote);
  return [high, pct_blank, attr](std::u32string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    static const std::u32string_view RAW = U"@.+-_~!$'()*,;=:/?&#[]";
    std::u32string out;
    for (char32_t c : s) {
      if (c >= 0x80) {
        if (!high) {
          out.push_back(c);
          continue;
        }
        for (unsigned char b : to_utf8(std::u32string(1, c))) out += {U'%', char32_t(HEX[b >> 4]), char32_t(HEX[b & 15])};
      } else if (c == U' ') {
        out += pct_blank ? U"%20" : U" ";
      } else if (ascii_letter(c) || ascii_digit(c) || RAW.find(c) != std::u32string_view::npos) {
        out.push_back(c);
      } else {
        // A literal percent sign is not in RAW, so it becomes "%25" and cannot be taken for the
        // start of an escape.
        out += {U'%', char32_t(HEX[c >> 4]), char32_t(HEX[c & 15])};
      }
    }
    // The attribute escape runs last, because RAW lets ampersands and quotes through and they
    // still need their references.
    return attr(out);
  };
}

bool _keep_url_result(std::u32string_view decoded, const Edit& result) {
  static const std::set<std::u32string> EXTS = {
      U"png", U"jpg", U"jpeg", U"gif", U"svg", U"webp", U"bmp", U"tif", U"tiff", U"ico", U"css", U"js", U"mjs",
      U"json", U"xml", U"htm", U"html", U"pdf", U"doc", U"docx", U"xls", U"xlsx", U"ppt", U"pptx", U"txt", U"csv",
      U"zip", U"woff", U"woff2", U"ttf", U"otf", U"eot", U"mp3", U"mp4", U"mov", U"wav", U"thmx", U"mso", U"emz", U"wmz"};
  // An empty range or one past the end of the text cannot be tested, so the result is kept.
  if (result.end > decoded.size() || result.start >= result.end) return true;
  std::u32string_view t = trim(decoded.substr(result.start, result.end - result.start));
  size_t dot = t.rfind(U'.');
  bool file_ext = dot != std::u32string_view::npos && EXTS.count(lower_ascii(t.substr(dot + 1)));
  // An address that ends in a file extension is a picture's name with an at
  // sign before its scale factor.
  if (file_ext && result.etype == "EMAIL") return false;
  // A file name such as "image001" or a character set such as "utf-8" is
  // part of the link, not a value of its own.
  std::u32string bare(file_ext ? t.substr(0, dot) : t);
  // Underscores become blanks so that the word tests see separate words.
  std::replace(bare.begin(), bare.end(), U'_', U' ');
  return !(technical_token(bare) || generic_file_token(bare));
}

// Encodes the bytes in the style of the old payload. An ASCII character it had escaped stays
// escaped even if it also appears bare: after "a%2Cb" a comma is written "%2C".
std::string _requote_like(std::string_view bytes, std::u32string_view payload) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::set<char32_t> escaped, raw;
  bool raw_high = false;
  for (size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == U'%' && i + 2 < payload.size() && hex_digit(payload[i + 1]) && hex_digit(payload[i + 2])) {
      unsigned v = static_cast<unsigned>(std::stoul(narrow(payload.substr(i + 1, 2)), nullptr, 16));
      if (v < 0x80) escaped.insert(static_cast<char32_t>(v));
      i += 2;
      continue;
    }
    raw.insert(payload[i]);
    if (payload[i] >= 0x80) raw_high = true;
  }
  static const std::u32string_view SAFE = U"/:;,=?@!$'()*+-._~";
  auto keep_raw = [&](char32_t c) {
    // Characters outside the usual set stay bare if the old payload had them bare. The percent
    // sign is excluded whatever the payload did.
    return c != U'%' && !escaped.count(c) && (ascii_letter(c) || ascii_digit(c) || SAFE.find(c) != std::u32string_view::npos || raw.count(c));
  };
  std::string out;
  auto esc = [&](unsigned char b) { out += {'%', HEX[b >> 4], HEX[b & 15]}; };
  // Bare non-ASCII text is kept if the new bytes are valid UTF-8; otherwise the byte loop below
  // escapes each high byte.
  if (raw_high) {
    if (auto text = decode_utf8_strict(bytes)) {
      for (char32_t c : *text) {
        if (c >= 0x80)
          append_utf8(out, c);
        else if (keep_raw(c))
          out.push_back(static_cast<char>(c));
        else
          esc(static_cast<unsigned char>(c));
      }
      return out;
    }
  }
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80 && keep_raw(b))
      out.push_back(ch);
    else
      esc(b);
  }
  return out;
}

}  // namespace detail
}  // namespace tw
