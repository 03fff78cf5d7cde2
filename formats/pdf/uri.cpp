// Decoding, alignment and re-encoding of address-like strings, and their
// redaction parameter by parameter.
#include "formats/pdf/uri.h"

#include <algorithm>
#include <functional>

#include "core/text.h"
#include "formats/pdf/memory.h"

namespace tw::pdf {
namespace {

// Characters left as they are in newly written text. The query set lacks & ; = + # ? and %, so a
// replacement put into a parameter cannot start another parameter or end the query.
constexpr std::u32string_view URI_SAFE_PATH = U"/:@!$&'()*+,;=?#~[]\\%-._";
constexpr std::u32string_view URI_SAFE_QUERY = U"/:@!$'()*,~-._";

// Matched anywhere inside a lower-cased key, so "username" and "customer_id" both count.
const std::u32string_view PERSON_KEY_WORDS[] = {
    U"author",  U"client", U"customer", U"manager",  U"owner",     U"person",   U"name",
    U"modifiedby", U"editor", U"contact", U"employee", U"patient",  U"recipient", U"sender",
    U"signer",  U"user",   U"reviewer", U"approver", U"preparer",  U"creator"};
// Matched against the whole key and tested first: "creator" alone is no person key, while a longer
// key containing it still is.
const std::u32string_view NOT_PERSON_KEYS[] = {U"producer", U"creator", U"creatortool", U"title",
                                               U"subject",  U"keywords", U"company"};

// Above this product of lengths the alignment keeps only the common head
// and tail, so a long string cannot take quadratic time.
constexpr size_t ALIGN_MAX_CELLS = size_t{16} << 20;

bool hex_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
// The caller must have checked hex_digit. The tests rely on the ASCII order of digits, upper case,
// then lower case.
int hex_value(char32_t c) {
  if (c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a') return static_cast<int>(c - U'a') + 10;
  return static_cast<int>(c - U'A') + 10;
}

// A web address: after optional blanks, http://, https://, ftp:// or www.
bool plus_url(std::u32string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  std::u32string head = to_lower(text.substr(i, 8));
  for (std::u32string_view scheme : {U"http://", U"https://", U"ftp://", U"www."})
    if (head.compare(0, scheme.size(), scheme) == 0) return true;
  return false;
}

// Anything not plain is written as its UTF-8 bytes, one escape each: U+00E9 becomes %C3%A9.
std::u32string percent_encode(char32_t c, std::u32string_view safe) {
  bool plain = (c < 0x80 && (is_letter(c) || is_digit(c))) || c == U'_' || c == U'.' || c == U'-' || c == U'~' ||
               safe.find(c) != std::u32string_view::npos;
  if (plain) return std::u32string(1, c);
  static const char* digits = "0123456789ABCDEF";
  std::u32string out;
  for (unsigned char b : to_utf8(std::u32string_view(&c, 1))) {
    out += U'%';
    out += static_cast<char32_t>(digits[b >> 4]);
    out += static_cast<char32_t>(digits[b & 15]);
  }
  return out;
}

// The decoded characters of a run of escapes: a valid UTF-8 group wholly in
// the run is one character with all its escapes as unit; any other byte is
// its Latin-1 character.
void decode_run(const std::vector<unsigned char>& bytes, std::u32string_view src, size_t at, UriReading& r) {
  // Each byte took three source characters, so byte k starts at `at + 3 * k`. %C3%A9 yields one
  // character whose unit is all six source characters; a lone %E9 yields the same character with a
  // unit of three.
  size_t k = 0;
  while (k < bytes.size()) {
    unsigned char b = bytes[k];
    // The lead byte gives the group's length. Continuation bytes and values above 247 cannot lead
    // a group and count as single bytes.
    size_t n = b < 0x80 ? 1 : (b >= 192 && b <= 223) ? 2 : (b >= 224 && b <= 239) ? 3 : (b >= 240 && b <= 247) ? 4 : 1;
    if (n > 1 && k + n <= bytes.size()) {
      std::string group(bytes.begin() + static_cast<long>(k), bytes.begin() + static_cast<long>(k + n));
      std::u32string cp;
      try {
        cp = from_utf8(group);
      } catch (...) {
        cp.clear();
      }
      // Encoding back must give the same bytes, which rejects groups the decoder repaired or
      // replaced. An escaped U+FFFD is turned down as well and read byte by byte.
      bool valid = cp.size() == 1 && cp[0] != 0xFFFD && to_utf8(cp) == group;
      if (valid) {
        r.text += cp[0];
        r.units.emplace_back(src.substr(at + 3 * k, 3 * n));
        k += n;
        continue;
      }
    }
    r.text += static_cast<char32_t>(b);
    r.units.emplace_back(src.substr(at + 3 * k, 3));
    ++k;
  }
}

// The longest common block of a[alo,ahi) and b[blo,bhi): the earliest in a,
// then in b, on ties.
AlignRun longest_match(std::u32string_view a, std::u32string_view b, size_t alo, size_t ahi, size_t blo, size_t bhi) {
  // Two rolling rows stand in for the full table. Column 0 stays zero, so a block cannot reach
  // back before blo. The strict comparison below keeps the first of equally long blocks, and with
  // no common character the result is an empty run.
  size_t best_i = alo, best_j = blo, best = 0;
  // run[j - blo + 1]: length of the common block ending at a[i - 1], b[j].
  std::vector<size_t> prev(bhi - blo + 1, 0), cur(bhi - blo + 1, 0);
  for (size_t i = alo; i < ahi; ++i) {
    for (size_t j = blo; j < bhi; ++j) {
      size_t k = a[i] == b[j] ? prev[j - blo] + 1 : 0;
      cur[j - blo + 1] = k;
      if (k > best) {
        best = k;
        best_i = i + 1 - k;
        best_j = j + 1 - k;
      }
    }
    std::swap(prev, cur);
  }
  return {'e', best_i, best_i + best, best_j, best_j + best};
}

}  // namespace

// Covers both strings in order with runs tagged e (equal), r (replaced), d (deleted) or i
// (inserted). "abc" against "axc" gives e for "a", r for "b" to "x", e for "c". Two strings of
// 4096 characters just fit the cell limit and are still compared in full.
std::vector<AlignRun> align(std::u32string_view a, std::u32string_view b) {
  std::vector<AlignRun> blocks;
  if (a.size() * b.size() > ALIGN_MAX_CELLS) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // The tail stops where the head ended in either string, so the two blocks cannot overlap: "aa"
    // against "aaa" gives a head of 2 and no tail.
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    if (head) blocks.push_back({'e', 0, head, 0, head});
    if (tail) blocks.push_back({'e', a.size() - tail, a.size(), b.size() - tail, b.size()});
  } else {
    std::function<void(size_t, size_t, size_t, size_t)> match = [&](size_t alo, size_t ahi, size_t blo, size_t bhi) {
      if (alo >= ahi || blo >= bhi) return;
      AlignRun m = longest_match(a, b, alo, ahi, blo, bhi);
      if (m.a1 == m.a0) return;
      // Left part, block, right part: this order leaves `blocks` sorted in both strings, which the
      // gap pass below depends on.
      match(alo, m.a0, blo, m.b0);
      blocks.push_back(m);
      match(m.a1, ahi, m.b1, bhi);
    };
    match(0, a.size(), 0, b.size());
  }
  std::vector<AlignRun> runs;
  size_t i = 0, j = 0;
  // An empty block at both ends makes the loop emit whatever follows the last match; being empty,
  // it adds no equal run itself.
  blocks.push_back({'e', a.size(), a.size(), b.size(), b.size()});
  for (const AlignRun& m : blocks) {
    char tag = i < m.a0 && j < m.b0 ? 'r' : i < m.a0 ? 'd' : j < m.b0 ? 'i' : 0;
    if (tag) runs.push_back({tag, i, m.a0, j, m.b0});
    if (m.a1 > m.a0) runs.push_back(m);
    i = m.a1;
    j = m.b1;
  }
  return runs;
}

// Reads escapes, and plus signs within a web address's query, into text with one source unit per
// character. The query range is returned in positions of the decoded text. Empty when there is
// nothing to decode or decoding changes nothing, as with a stray "%zz".
std::optional<UriReading> uri_decode(std::u32string_view text) {
  std::optional<std::pair<size_t, size_t>> src_query;
  if (plus_url(text)) {
    size_t q = text.find(U'?');
    if (q != std::u32string_view::npos) {
      size_t hash = text.find(U'#', q + 1);
      src_query = {q + 1, hash == std::u32string_view::npos ? text.size() : hash};
    }
  }
  bool plus = src_query && text.substr(src_query->first, src_query->second - src_query->first).find(U'+') !=
                               std::u32string_view::npos;
  if (text.find(U'%') == std::u32string_view::npos && !plus) return std::nullopt;

  UriReading r;
  std::optional<size_t> qs, qe;
  size_t i = 0;
  // Turns the query's source bounds into decoded ones as the scan reaches them. A run of escapes
  // cannot jump over a bound, because the "?" and "#" that set them are literal characters.
  auto note = [&] {
    if (!src_query) return;
    if (!qs && i >= src_query->first) qs = r.text.size();
    if (!qe && i >= src_query->second) qe = r.text.size();
  };
  while (i < text.size()) {
    note();
    if (text[i] == U'%' && i + 2 < text.size() && hex_digit(text[i + 1]) && hex_digit(text[i + 2])) {
      size_t at = i;
      std::vector<unsigned char> bytes;
      while (i + 2 < text.size() && text[i] == U'%' && hex_digit(text[i + 1]) && hex_digit(text[i + 2])) {
        bytes.push_back(static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
        i += 3;
      }
      decode_run(bytes, text, at, r);
      continue;
    }
    bool in_query = src_query && i >= src_query->first && i < src_query->second;
    if (text[i] == U'+' && in_query) {
      r.text += U' ';
      r.units.emplace_back(U"+");
    } else {
      r.text += text[i];
      r.units.emplace_back(1, text[i]);
    }
    ++i;
  }
  // A query that runs to the end of the text gets its end only here, after the loop.
  note();
  if (src_query) r.query = std::pair{qs.value_or(r.text.size()), qe.value_or(r.text.size())};
  if (r.text == text) return std::nullopt;
  return r;
}

// Kept characters come back in their source spelling, so only the changed parts are encoded anew.
// It needs exactly one unit per character of reading.text, since equal runs index `units` by text
// position.
std::u32string uri_reencode(const UriReading& reading, std::u32string_view redacted) {
  std::u32string out;
  for (const AlignRun& run : align(reading.text, redacted)) {
    if (run.tag == 'e') {
      for (size_t k = run.a0; k < run.a1; ++k) out += reading.units[k];
      continue;
    }
    if (run.tag == 'd') continue;
    // The end is inclusive, so text added right at the end of the last parameter is still encoded
    // as query text.
    bool in_query = reading.query && run.a0 >= reading.query->first && run.a0 <= reading.query->second;
    for (size_t k = run.b0; k < run.b1; ++k) {
      char32_t c = redacted[k];
      if (in_query && c == U' ') out += U'+';
      else out += percent_encode(c, in_query ? URI_SAFE_QUERY : URI_SAFE_PATH);
    }
  }
  return out;
}

std::u32string unquote_uri(std::u32string_view text) {
  auto r = uri_decode(text);
  return r ? r->text : std::u32string(text);
}

bool person_key(std::u32string_view key) {
  std::u32string low = to_lower(key);
  for (std::u32string_view k : NOT_PERSON_KEYS)
    if (low == k) return false;
  for (std::u32string_view w : PERSON_KEY_WORDS)
    if (low.find(w) != std::u32string::npos) return true;
  return false;
}

// Separators become pieces of their own and empty pieces are kept, so joining the result gives the
// query back: "a=1&b=2" yields "a=1", "&", "b=2", and an empty query yields one empty piece.
std::vector<std::u32string> split_query(std::u32string_view query) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (char32_t c : query) {
    if (c == U'&' || c == U';') {
      out.push_back(cur);
      out.emplace_back(1, c);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

namespace {

// `text` and `q` are both in decoded form. Keys and separators are copied unchanged and only
// values are redacted, with the key deciding whether a value is taken as a person. The first "="
// splits a piece, so "a=b=c" has the value "b=c".
std::u32string redact_query_url(FileMemory& memory, std::u32string_view text, std::pair<size_t, size_t> q) {
  std::u32string out = memory.redact_str(text.substr(0, q.first));
  for (const std::u32string& piece : split_query(text.substr(q.first, q.second - q.first))) {
    if (piece.empty() || piece == U"&" || piece == U";") {
      out += piece;
      continue;
    }
    size_t eq = piece.find(U'=');
    if (eq == std::u32string::npos) {
      out += memory.redact_str(piece);
      continue;
    }
    std::u32string_view key = std::u32string_view(piece).substr(0, eq);
    out += piece.substr(0, eq + 1);
    out += memory.redact_str(std::u32string_view(piece).substr(eq + 1), person_key(trim(key)));
  }
  out += memory.redact_str(text.substr(q.second));
  return out;
}

}  // namespace

// Redacts the decoded reading, then writes the result back in the source's spelling. With a query,
// `personish` is not used, because each parameter's key decides instead.
std::u32string redact_text(FileMemory& memory, std::u32string_view text, bool personish) {
  auto reading = uri_decode(text);
  if (!reading) return memory.redact_str(text, personish);
  std::u32string redacted = reading->query ? redact_query_url(memory, reading->text, *reading->query)
                                           : memory.redact_str(reading->text, personish);
  // With nothing redacted the source is returned exactly, escapes included.
  if (redacted == reading->text) return std::u32string(text);
  std::u32string out = uri_reencode(*reading, redacted);
  // redact_str saw only decoded text, so the re-encoded form is handed to the memory separately.
  memory.add_output(out);
  return out;
}

}  // namespace tw::pdf
