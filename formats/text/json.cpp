// JSON, JSON lines and JSON-like text: regions by how they parse, tokens
// found in place, records and their kinds, the column rules over records,
// numbers and the output that keeps every byte outside replaced values.
#include "formats/text/json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/pattern_flags.h"
#include "formats/labels.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/packed.h"
#include "formats/text/passes.h"
#include "formats/text/plain.h"
#include "formats/text/sweep.h"
#include "formats/text/tables.h"

namespace tw {
namespace detail {
namespace {

// These are the four whitespace characters of the JSON grammar and no others, so a no-break space
// is not skipped between tokens but counts as content.
bool blankc(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }
bool wordc(char32_t c) { return is_letter(c) || is_decimal(c) || c == U'_'; }

// Returns none both when fewer than n characters are left and when one of them is no hex digit.
// Callers then treat the escape as malformed and consume just the backslash and its letter.
std::optional<char32_t> hex_at(std::u32string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return std::nullopt;
  char32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    int h = hex_value(s[i + k]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(h);
  }
  return v;
}

void json_escape_char(std::u32string& out, char32_t c, bool ascii) {
  static const char* hex = "0123456789abcdef";
  auto u4 = [&](char32_t v) {
    out += U"\\u";
    for (int s = 12; s >= 0; s -= 4) out += static_cast<char32_t>(hex[(v >> s) & 15]);
  };
  switch (c) {
    case U'"': out += U"\\\""; return;
    case U'\\': out += U"\\\\"; return;
    case U'\b': out += U"\\b"; return;
    case U'\f': out += U"\\f"; return;
    case U'\n': out += U"\\n"; return;
    case U'\r': out += U"\\r"; return;
    case U'\t': out += U"\\t"; return;
    default: break;
  }
  if (c < 0x20) return u4(c);
  if (c >= 128 && ascii) {
    if (c > 0xFFFF) {
      char32_t v = c - 0x10000;
      u4(0xD800 + (v >> 10));
      u4(0xDC00 + (v & 0x3FF));
    } else {
      u4(c);
    }
    return;
  }
  out += c;
}

Escape json_escaper(bool ascii) {
  return [ascii](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s) json_escape_char(out, c, ascii);
    return out;
  };
}

// For text between single quotes: the double quote passes through bare and the single quote gets
// the backslash. All other characters follow the JSON rules.
Escape single_escaper(bool ascii) {
  return [ascii](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s) {
      if (c == U'"')
        out += c;
      else if (c == U'\'')
        out += U"\\'";
      else
        json_escape_char(out, c, ascii);
    }
    return out;
  };
}

std::u32string esc_comment(std::u32string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'*' && i + 1 < s.size() && s[i + 1] == U'/') {
      out += U"* ";
      continue;
    }
    out += s[i] == U'\r' || s[i] == U'\n' ? U' ' : s[i];
  }
  return out;
}

// Used with full_match to tell a schema-like key from a key that is itself data. "user_name" and
// "$ref" match and are left alone; "Jane Roe" or "Jane" do not, by the blank or the capital, and
// are also read as values.
const Regex& ident_key_rx() {
  static const Regex rx(U"[@$]?[a-z_][A-Za-z0-9_\\-]*");
  return rx;
}

// Keys whose integers are measurements or counters. The first branch needs a whole word between
// separators and ignores case, as in "created_at"; the second is case-sensitive and catches
// camel-case endings, as in "createdAt" or "pageCount". A hit alone does not skip the number:
// number_item also asks pii_key_rx.
const Regex& tech_key_rx() {
  static const Regex rx(
      U"(?i:(?:^|[_\\-. ])(?:created|updated|modified|deleted|timestamp|time|ts|epoch|at|ms|second|seconds|duration|"
      U"version|ver|rev|revision|count|total|sum|amount|amt|price|cost|fee|balance|qty|quantity|hour|minute|page|"
      U"pages|size|bytes|length|len|width|height|lat|lng|lon|latitude|longitude|score|rank|index|idx|offset|limit|"
      U"port|status|level|priority|order|position|pos|weight|percent|pct|rate|ratio|id|ids|seq|sequence|row|line|"
      U"lineno|record)(?:$|[_\\-. ]))|[a-z](?:At|Time|Count|Total|Amount|Price|Size|Version|Id|ID)$");
  return rx;
}

// The words of keys that say whom a record is about or comes from.
constexpr std::u32string_view PERSON_KEY_WORDS =
    U"member|patient|employee|student|customer|client|user|person|people|contact|owner|guest|subscriber|applicant|"
    U"beneficiary|holder|staff|worker|tenant|donor|sender|author|recipient|participant|peer|speaker|reporter|"
    U"assignee|requester|uploader|actor";

// Searched anywhere in the key without word bounds, so short entries also hit inside longer words.
// It overrules tech_key_rx: "order_id" is passed over, while "user_id" is read because of "user".
const Regex& pii_key_rx() {
  static const Regex rx(
      U"ssn|soc|tin|tax|phone|mobile|cell|fax|tel|account|acct|iban|card|cc|pan|dob|birth|passport|licence|license|"
      U"dl|nhs|nino|sin|insurance|mrn|ein|itin|routing|aba|bic|swift|zip|post|national|personal|citizen|voter|"
      U"social|resident|bsn|pesel|cpf|curp|dni|nif|nie|aadhaar|npi|medicare|medicaid|svnr|ahv|from_id|fromid|" +
          std::u32string(PERSON_KEY_WORDS),
      PCRE2_CASELESS);
  return rx;
}

// A key, as words, that holds records of people: "assignee", "members",
// "user_profile", "creator".
const Regex& person_parent_rx() {
  static const Regex rx(U"(?:^| )(?:" + std::u32string(PERSON_KEY_WORDS) + U"|creator|profile)s?(?: |$)",
                        PCRE2_CASELESS);
  return rx;
}

// The word must end the key: "entity_type" hits and "type_id" does not. Callers pass the key
// through key_words first, so "partyType" arrives as "party Type" and hits through its blank.
const Regex& kind_key_rx() {
  static const Regex rx(U"(?:^|[ _\\-.])(?:type|kind|entity|class|party|object)$", PCRE2_CASELESS);
  return rx;
}

const Regex& person_kind_rx() {
  static const Regex rx(
      U"person|individual|natural person|private person|private individual|human", PCRE2_CASELESS);
  return rx;
}

const Regex& org_kind_rx() {
  static const Regex rx(
      U"company|companies|organisations?|organizations?|business|businesses|corporations?|corporate|enterprise|"
      U"merchant|vendor|supplier|financial|financial institution|bank|nonprofit|non-profit|non profit|charity|"
      U"government|government agency|public body|agency|institution|fund|partnership|brand|legal entity|"
      U"legal person|employer|org",
      PCRE2_CASELESS);
  return rx;
}

// Matched in full against the key as words, so "displayName", read as "display Name", counts,
// while "name of branch" does not. The set is wide because it serves records already known to be
// of one kind.
const Regex& rec_name_key_rx() {
  static const Regex rx(
      U"(?:(?:display|legal|full|entity|company|merchant|vendor|organisation|organization|org|party|counterparty|"
      U"payee)[ _\\-]?)?name|company|merchant|vendor|counterparty|payee|party|title|label",
      PCRE2_CASELESS);
  return rx;
}

// The narrower list for persons' records. It leaves out "title", "label", "company" and the like,
// since in a person's record those hold something other than the person's name.
const Regex& person_name_key_rx() {
  static const Regex rx(
      U"(?:(?:display|full|legal|party|counterparty|payee|holder)[ _\\-]?)?name|payee|counterparty|party",
      PCRE2_CASELESS);
  return rx;
}

// True when a gap between tokens holds syntax only: blanks, structure
// characters, the literal words, decimal numbers, negative integers,
// integers with an exponent and integers of at most four digits. Scanned by
// hand: a gap can be a hundred thousand brackets long.
bool syntax_gap(std::u32string_view g) {
  // The literals cover JSON, Python and JavaScript spellings, since JSON-like text may come from
  // any of them. Another word makes the whole gap content, to be read as plain text.
  static const std::set<std::u32string> WORDS{U"true", U"false", U"null", U"None", U"True",
                                              U"False", U"NaN", U"Infinity", U"undefined"};
  auto word = [](char32_t c) { return is_letter(c) || is_decimal(c) || c == U'_' || c == U'$'; };
  size_t i = 0, n = g.size();
  while (i < n) {
    char32_t c = g[i];
    if (is_space(c) || std::u32string_view(U",:;[]{}()=").find(c) != std::u32string_view::npos) {
      ++i;
      continue;
    }
    if (is_letter(c) || c == U'_' || c == U'$') {
      if (i > 0 && word(g[i - 1])) return false;
      size_t j = i;
      while (j < n && word(g[j])) ++j;
      if (!WORDS.count(std::u32string(g.substr(i, j - i)))) return false;
      i = j;
      continue;
    }
    if (ascii_digit(c) || c == U'-' || c == U'+' || c == U'.') {
      // A number that touches a word or a dot on its left is part of something larger. In "12-34"
      // the 12 passes, but the minus sign follows a digit, so the gap is refused and gets read as
      // text.
      if (i > 0 && (word(g[i - 1]) || g[i - 1] == U'.')) return false;
      size_t j = i;
      bool sign = g[j] == U'-' || g[j] == U'+', minus = g[j] == U'-';
      if (sign) ++j;
      size_t int_digits = 0, frac_digits = 0;
      while (j < n && ascii_digit(g[j])) ++j, ++int_digits;
      bool dot = j < n && g[j] == U'.';
      if (dot) {
        ++j;
        while (j < n && ascii_digit(g[j])) ++j, ++frac_digits;
      }
      bool exp = false;
      // The exponent is taken only when a digit really follows the "e" and its optional sign.
      // Otherwise j stays on the "e", and the word check below refuses the gap.
      if (j < n && (g[j] == U'e' || g[j] == U'E') && int_digits + frac_digits > 0) {
        size_t k = j + 1;
        if (k < n && (g[k] == U'+' || g[k] == U'-')) ++k;
        if (k < n && ascii_digit(g[k])) {
          while (k < n && ascii_digit(g[k])) ++k;
          j = k;
          exp = true;
        }
      }
      if (int_digits + frac_digits == 0) return false;
      if (j < n && (word(g[j]) || g[j] == U'.')) return false;
      // An unsigned integer passes up to four digits, so 2024 is syntax and 12345 is content that
      // has to be read. A dot, an exponent or a minus sign lifts the limit: 12345.6, 1e5 and
      // -12345 pass. A plain "+5" does not.
      bool ok = dot || exp || (minus && !dot) || (!sign && int_digits <= 4);
      if (!ok) return false;
      i = j;
      continue;
    }
    return false;
  }
  return true;
}

// A key as words: a blank between a lower-case and an upper-case ASCII letter.
std::u32string key_words(std::u32string_view key) {
  std::u32string out;
  for (size_t i = 0; i < key.size(); ++i) {
    out += key[i];
    if (key[i] >= U'a' && key[i] <= U'z' && i + 1 < key.size() && key[i + 1] >= U'A' && key[i + 1] <= U'Z') out += U' ';
  }
  return std::u32string(trim(out));
}

// Goes one step beyond key_words: underscores, hyphens and dots also become blanks, runs shrink to
// one and the ends are trimmed. "home__phone-No" becomes "home phone No", the form
// person_parent_rx and label_kinds are given.
std::u32string head_words(std::u32string_view key) {
  std::u32string w = key_words(key), out;
  for (char32_t c : w) {
    bool sep = c == U'_' || c == U'-' || c == U'.' || c == U' ';
    if (sep) {
      if (!out.empty() && out.back() != U' ') out += U' ';
    } else {
      out += c;
    }
  }
  return std::u32string(trim(out));
}

// The JSON reader of the strict test: standard JSON plus NaN and Infinity,
// failing beyond the depth limit instead of going deeper.
struct DepthSax {
  size_t depth = 0;
  bool too_deep = false;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(long long) { return true; }
  bool number_unsigned(unsigned long long) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(size_t) { return enter(); }
  bool key(std::string&) { return true; }
  bool end_object() { return leave(); }
  bool start_array(size_t) { return enter(); }
  bool end_array() { return leave(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  // Returning false makes the parser stop at once. Exactly JSON_MAX_DEPTH open containers are
  // still accepted; the next one sets the flag, which stays set.
  bool enter() {
    if (++depth > JSON_MAX_DEPTH) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth;
    return true;
  }
};

// `parent` is 0 for a record with no object around it; this is unambiguous because record numbers
// start at 1. `key` is the key the object stands under, taken from the enclosing array for an
// array's element.
struct RecInfo {
  int parent = 0;
  std::optional<std::u32string> key;
};

// The first four vectors run in parallel: entry k of each describes the same item, and Reader::add
// is what keeps them in step. The maps are filled by strict regions alone, so a block of loose or
// plain text has no records, and the field numbers in `values` index into `fields`.
struct Read {
  std::vector<Field> fields;
  std::vector<std::pair<size_t, size_t>> places;  // (start, end) in the text
  std::vector<bool> number;
  std::vector<std::optional<std::u32string>> keys;  // a number's key
  std::map<int, RecInfo> records;
  std::map<int, std::vector<std::pair<std::u32string, size_t>>> values;  // record -> (key, field)
  std::map<int, std::vector<std::u32string>> member_keys;  // record -> the keys of all its members
};

// Turns regions into items in text order. The same text and regions must give the same items in
// the same order, because edits are later stored by item number and applied to a fresh read. One
// Reader serves the regions of a block so that record numbers stay distinct within its Read.
class Reader {
 public:
  Reader(std::u32string_view text, bool ascii) : text_(text), json_esc_(json_escaper(ascii)), single_esc_(single_escaper(ascii)) {}

  void region(const JsonRegion& r, Read& out) {
    if (r.mode == "strict")
      strict(r, out);
    else if (r.mode == "loose")
      loose(r.start, r.end, out);
    else
      plain(r.start, r.end, std::nullopt, out);
  }

 private:
  // An array keeps the key it stands under and hands it to its elements: in {"members":[{...}]}
  // the inner object becomes a record with key "members". `record` stays 0 for arrays.
  struct Container {
    bool object;
    std::optional<std::u32string> key;
    int record = 0;
  };

  std::u32string_view text_;
  Escape json_esc_, single_esc_;
  int next_record_ = 1;

  // The nearest non-blank character before i, or 0 when there is none down to `lo`. Zero thus
  // means "at the start of the region", which the loose reader accepts as a place where a quoted
  // value may begin.
  char32_t prev_sig(size_t i, size_t lo) const {
    while (i > lo && blankc(text_[i - 1])) --i;
    return i > lo ? text_[i - 1] : 0;
  }
  char32_t next_sig(size_t i, size_t hi) const {
    while (i < hi && blankc(text_[i])) ++i;
    return i < hi ? text_[i] : 0;
  }

  void add(Read& out, size_t a, size_t b, Field f, bool number = false, std::optional<std::u32string> key = {}) {
    out.fields.push_back(std::move(f));
    out.places.push_back({a, b});
    out.number.push_back(number);
    out.keys.push_back(std::move(key));
  }

  // `a` and `b` lie inside the quotes, so the quotes themselves are never part of an item. The
  // quote style picks both the decoder and the escaper, and the two must agree: detection sees
  // decoded text, and a replacement has to be written in the notation of the string around it.
  void string_item(Read& out, size_t a, size_t b, bool single, const std::optional<std::u32string>& label) {
    std::u32string_view inner = text_.substr(a, b - a);
    const Escape& esc = single ? single_esc_ : json_esc_;
    auto [units, links] = _linkify(single ? _py_units(inner) : _json_units(inner), esc);
    Field f(std::move(units), label, esc);
    if (!links.empty()) f.links = std::move(links);
    add(out, a, b, std::move(f));
  }

  // A comment with no letter or digit, such as a row of dashes, makes no item. `a` and `b` leave
  // out the comment marks.
  void comment_item(Read& out, size_t a, size_t b) {
    std::u32string_view body = text_.substr(a, b - a);
    if (!std::any_of(body.begin(), body.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); })) return;
    add(out, a, b, Field({U::text(std::u32string(body))}, U"comment", esc_comment));
  }

  // A number without a key is always kept. With a key it is dropped only when the key looks
  // technical and has nothing personal about it: "page_count" is dropped, "account_id" is kept.
  void number_item(Read& out, size_t a, size_t b, const std::optional<std::u32string>& key) {
    if (key && tech_key_rx().contains(*key) && !pii_key_rx().contains(*key)) return;
    add(out, a, b, Field({U::text(std::u32string(text_.substr(a, b - a)))}, key), true, key);
  }

  // Cuts the stretch into line chunks and makes an item of each, with `at` moving on by the
  // chunk's size so that the places follow one another. The label, if there is one, goes to all
  // chunks.
  void plain(size_t a, size_t b, const std::optional<std::u32string>& label, Read& out) {
    size_t at = a;
    for (size_t n : _line_chunk_sizes(text_.substr(a, b - a))) {
      auto [units, links] = _linkify({U::text(std::u32string(text_.substr(at, n)))});
      Field f(std::move(units), label);
      if (!links.empty()) f.links = std::move(links);
      add(out, at, at + n, std::move(f));
      at += n;
    }
  }

  // End of a double-quoted string opened at i (the closing quote's place, or hi).
  size_t string_end(size_t i, size_t hi, char32_t q, bool lines) const {
    size_t j = i + 1;
    while (j < hi) {
      if (text_[j] == U'\\') {
        // Steps over the escaped character as well, so \" does not close the string. j may land
        // one past `hi` here; the loop then ends and the return below does not use j.
        j += 2;
        continue;
      }
      if (text_[j] == q) return j;
      // With `lines` false the string has to close before the line does, and failure is npos. With
      // `lines` true an unclosed string runs to `hi`, so the caller must not assume that a quote
      // stands at the returned place.
      if (!lines && text_[j] == U'\n') return std::u32string_view::npos;
      ++j;
    }
    return lines ? hi : std::u32string_view::npos;
  }

  // For a block comment the result lies past the closing mark, or is `hi` when the mark is absent
  // or lies beyond the region. For a line comment it is the break itself, which stays outside.
  size_t comment_end(size_t i, size_t hi, bool block) const {
    if (!block) {
      size_t j = i + 2;
      while (j < hi && text_[j] != U'\n' && text_[j] != U'\r') ++j;
      return j;
    }
    size_t j = text_.find(U"*/", i + 2);
    return j == std::u32string_view::npos || j + 2 > hi ? hi : j + 2;
  }

  // Accepts a whole unsigned integer and sets `end` only on success. The neighbours decide: 3.14,
  // -5, 1e9 and A12 are refused, because their digits are part of a larger token. In loose text a
  // digit right after a quote mark is refused too.
  bool int_token(size_t i, size_t hi, size_t lo, bool loose, size_t& end) const {
    if (!ascii_digit(text_[i])) return false;
    if (i > lo) {
      char32_t p = text_[i - 1];
      if (wordc(p) || p == U'.' || p == U'+' || p == U'-' || (loose && (p == U'"' || p == U'\''))) return false;
    }
    size_t j = i;
    while (j < hi && ascii_digit(text_[j])) ++j;
    if (j < hi && (wordc(text_[j]) || text_[j] == U'.')) return false;
    end = j;
    return true;
  }

  // After a colon the container takes the key just read; otherwise, inside an array, it inherits
  // the array's key. The parent is the nearest enclosing object, with arrays skipped: in
  // {"user":{"phones":[{}]}} the innermost record has key "phones" and the record of "user" as its
  // parent.
  void open(std::vector<Container>& stack, char32_t c, const std::optional<std::u32string>& key, size_t i, size_t lo,
            Read& out) {
    std::optional<std::u32string> k;
    if (prev_sig(i, lo) == U':')
      k = key;
    else if (!stack.empty() && !stack.back().object)
      k = stack.back().key;
    Container ct{c == U'{', k, 0};
    if (ct.object) {
      ct.record = next_record_++;
      int parent = 0;
      for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->object) {
          parent = it->record;
          break;
        }
      out.records[ct.record] = RecInfo{parent, k};
    }
    stack.push_back(std::move(ct));
  }

  // A single scan that relies on the region having parsed, or being a piece cut out of such a
  // region. It doesn't check nesting again; it only tracks which object and key each value belongs
  // to.
  void strict(const JsonRegion& r, Read& out) {
    size_t a = r.start, b = r.end;
    std::vector<Container> stack;
    std::optional<std::u32string> key = r.current_key;
    // A piece that starts in the middle of an array gets that array back as its outermost
    // container, so its first elements still find the array's key.
    if (r.in_array) stack.push_back(Container{false, r.array_key, 0});
    size_t i = a;
    while (i < b) {
      char32_t c = text_[i];
      if (blankc(c)) {
        ++i;
      } else if (c == U'"') {
        size_t e = string_end(i, b, U'"', true);
        // In well-formed JSON a string followed by a colon is a key, which saves tracking whether
        // a key or a value is due.
        bool is_key = next_sig(std::min(e + 1, b), b) == U':';
        size_t ie = e;
        if (is_key) {
          std::u32string k;
          for (const U& u : _json_units(text_.substr(i + 1, ie - i - 1))) k += u.dec;
          // Keys can be data, as in {"Jane Roe": 5}. Such a key becomes an item without a label
          // and still serves as the label of its own value.
          if (!ident_key_rx().full_match(k)) string_item(out, i + 1, ie, false, std::nullopt);
          if (!stack.empty() && stack.back().object) out.member_keys[stack.back().record].push_back(k);
          key = k;
        } else {
          size_t before = out.fields.size();
          string_item(out, i + 1, ie, false, key);
          // Only strings that are direct members of an object enter `values`. Strings in an array
          // are read as items under the current key but take no part in the record and column
          // rules.
          if (!stack.empty() && stack.back().object && out.fields.size() > before)
            out.values[stack.back().record].push_back({key.value_or(U""), out.fields.size() - 1});
        }
        // An unclosed string ends at b, where e + 1 would step out of the region.
        i = std::min(e + 1, b);
      } else if (c == U'/' && i + 1 < b && (text_[i + 1] == U'/' || text_[i + 1] == U'*')) {
        bool block = text_[i + 1] == U'*';
        size_t e = comment_end(i, b, block);
        size_t body_end = block && e >= i + 4 && text_.substr(e - 2, 2) == U"*/" ? e - 2 : e;
        comment_item(out, i + 2, body_end);
        i = e;
      } else if (ascii_digit(c)) {
        size_t e;
        if (int_token(i, b, a, false, e)) {
          if (next_sig(e, b) != U':') number_item(out, i, e, key);
          i = e;
        } else {
          while (i < b && (wordc(text_[i]) || text_[i] == U'.' || text_[i] == U'+' || text_[i] == U'-')) ++i;
        }
      } else if (c == U'{' || c == U'[') {
        open(stack, c, key, i, a, out);
        ++i;
      } else if (c == U'}' || c == U']') {
        // The stack can be empty here: a piece cut from an array may also hold the closing
        // brackets of containers opened in an earlier piece.
        if (!stack.empty()) stack.pop_back();
        ++i;
      } else {
        ++i;
      }
    }
  }

  // Recognises tokens where it can and keeps `gap` at the end of the last one. Text between tokens
  // is not lost: flush_gap drops it if it is pure syntax and otherwise reads it as plain text.
  // Each branch that takes a token must flush before adding its item, so that items stay in text
  // order, and must then move `gap` itself.
  void loose(size_t a, size_t b, Read& out) {
    std::optional<std::u32string> key;
    size_t gap = a;
    auto flush_gap = [&](size_t to) {
      if (to <= gap) return;
      std::u32string_view g = text_.substr(gap, to - gap);
      if (!syntax_gap(g)) {
        size_t first = gap;
        while (first < to && blankc(text_[first])) ++first;
        // An unquoted value keeps its key: in {"name": Jane Roe} the gap after the key starts with
        // the colon, so the text is read under "name". Without a colon at either side the last key
        // says nothing about the gap.
        bool labelled = prev_sig(gap, a) == U':' || (first < to && text_[first] == U':');
        plain(gap, to, labelled ? key : std::nullopt, out);
      }
    };
    size_t i = a;
    while (i < b) {
      char32_t c = text_[i];
      char32_t before = prev_sig(i, a);
      size_t start = i, end = 0;
      if (c == U'"') {
        size_t e = string_end(i, b, U'"', true);
        flush_gap(start);
        bool is_key = next_sig(std::min(e + 1, b), b) == U':';
        if (is_key) {
          std::u32string k;
          for (const U& u : _json_units(text_.substr(i + 1, e - i - 1))) k += u.dec;
          if (!ident_key_rx().full_match(k)) string_item(out, i + 1, e, false, std::nullopt);
          key = k;
        } else {
          string_item(out, i + 1, e, false, key);
        }
        i = gap = std::min(e + 1, b);
        continue;
      }
      // A single quote opens a string only where a key or value can begin, and only if it closes
      // on the same line. An apostrophe, as in "don't", follows a letter and stays part of the
      // gap.
      if (c == U'\'' && (before == 0 || before == U'{' || before == U'[' || before == U',' || before == U':' || before == U'(')) {
        size_t e = string_end(i, b, U'\'', false);
        if (e != std::u32string_view::npos) {
          flush_gap(start);
          bool is_key = next_sig(e + 1, b) == U':';
          if (is_key) {
            std::u32string k;
            for (const U& u : _py_units(text_.substr(i + 1, e - i - 1))) k += u.dec;
            if (!ident_key_rx().full_match(k)) string_item(out, i + 1, e, true, std::nullopt);
            key = k;
          } else {
            string_item(out, i + 1, e, true, key);
          }
          i = gap = e + 1;
          continue;
        }
      }
      if (c == U'/' && i + 1 < b && (text_[i + 1] == U'*' ||
                                    (text_[i + 1] == U'/' && !(i > a && (text_[i - 1] == U':' || wordc(text_[i - 1]) ||
                                                                         text_[i - 1] == U'/'))))) {
        bool block = text_[i + 1] == U'*';
        size_t e = comment_end(i, b, block);
        flush_gap(start);
        size_t body_end = block && e >= i + 4 && text_.substr(e - 2, 2) == U"*/" ? e - 2 : e;
        comment_item(out, i + 2, body_end);
        i = gap = e;
        continue;
      }
      // An integer is an item of its own only as a complete value, with structure on both sides.
      // In "[12 Main Street]" the 12 is followed by a letter, so it stays in the gap and is read
      // together with the street.
      if (ascii_digit(c) && int_token(i, b, a, true, end) && (before == U':' || before == U'[' || before == U',')) {
        char32_t after = next_sig(end, b);
        if (after == 0 || after == U',' || after == U'}' || after == U']') {
          flush_gap(start);
          number_item(out, i, end, key);
          i = gap = end;
          continue;
        }
      }
      // Unquoted keys as JavaScript allows them, accepted after an opening brace or a comma when a
      // colon follows on the same line. A name that does not look like a schema key is also read
      // as a value, as quoted keys are.
      if ((is_letter(c) || c == U'_' || c == U'$') && (before == U'{' || before == U',') &&
          !(i > a && (wordc(text_[i - 1]) || text_[i - 1] == U'$' || text_[i - 1] == U'"' || text_[i - 1] == U'\''))) {
        size_t j = i + 1;
        while (j < b && (wordc(text_[j]) || text_[j] == U'$')) ++j;
        size_t k = j;
        while (k < b && (text_[k] == U' ' || text_[k] == U'\t')) ++k;
        if (k < b && text_[k] == U':') {
          flush_gap(start);
          std::u32string name(text_.substr(i, j - i));
          if (!ident_key_rx().full_match(name))
            add(out, i, j, Field({U::text(name)}, std::nullopt, ident));
          key = name;
          i = gap = j;
          continue;
        }
      }
      ++i;
    }
    // The tail after the last token would otherwise never be read.
    flush_gap(b);
  }
};

// JSON allows no leading zeros, so "0" passes and "007" does not.
bool is_json_int(std::u32string_view s) {
  if (s == U"0") return true;
  return !s.empty() && s[0] >= U'1' && s[0] <= U'9' && std::all_of(s.begin(), s.end(), ascii_digit);
}

// Tries to keep the number a number. With 5551234567 and the replacement "555-987-6543", the first
// splice strips the hyphens, finds ten digits for ten and writes 5559876543 bare. A replacement of
// another length, with letters, or one that leaves a leading zero makes the whole value a quoted
// string with the replacement as given. The edits must not overlap, as the text between them is
// copied by position.
std::u32string render_number(const Field& f, bool ascii) {
  std::u32string dec = f.dec();
  std::vector<Edit> edits = f.result;
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  bool all_fit = true;  // every stand-in is digits of the replaced count
  auto splice = [&](bool digits) {
    std::u32string out;
    size_t pos = 0;
    for (const Edit& e : edits) {
      out.append(dec, pos, e.start - pos);
      std::u32string_view replaced = std::u32string_view(dec).substr(e.start, e.end - e.start);
      std::u32string put = e.stand_in;
      if (digits) {
        std::u32string d;
        for (char32_t c : e.stand_in)
          if (!(c == U' ' || c == U'-' || c == U'(' || c == U')' || c == U'.' || c == U'+' || c == U'/')) d += c;
        if (std::all_of(d.begin(), d.end(), ascii_digit) && d.size() == replaced.size() &&
            std::all_of(replaced.begin(), replaced.end(), ascii_digit))
          put = d;
        else
          all_fit = false;
      }
      out += put;
      pos = e.end;
    }
    out.append(dec, pos, std::u32string::npos);
    return out;
  };
  // This call has to come before all_fit is tested, because it is the splice that clears the flag.
  std::u32string bare = splice(true);
  if (all_fit && is_json_int(bare)) return bare;
  return U"\"" + json_escaper(ascii)(splice(false)) + U"\"";
}

bool sweep_type(const std::string& t) { return t == "SSN" || t == "EMAIL" || t == "PHONE" || t == "PERSON"; }

// Gives equal numbers in one block the same replacement and type. Only number items replaced as a
// whole by a single edit take part. A type from sweep_type scores 2 and a personal key 1, so
// 123456789 found as SSN under "ssn" scores 3 and beats a finding of another type under "ref" with
// 0.
void unify_numbers(Read& r, FileStats* stats) {
  struct Best {
    Edit edit;
    int score;
  };
  std::map<std::u32string, Best> best;
  std::vector<size_t> whole;
  for (size_t k = 0; k < r.fields.size(); ++k) {
    if (!r.number[k] || r.fields[k].result.size() != 1) continue;
    const Edit& e = r.fields[k].result[0];
    if (e.start != 0 || e.end != r.fields[k].dec_size()) continue;
    whole.push_back(k);
    int score = (sweep_type(e.etype) ? 2 : 0) + (r.keys[k] && pii_key_rx().contains(*r.keys[k]) ? 1 : 0);
    std::u32string digits = r.fields[k].dec();
    auto it = best.find(digits);
    // Strictly greater, so on a tie the first occurrence in the text decides for the later ones.
    if (it == best.end() || score > it->second.score) best[digits] = {e, score};
  }
  for (size_t k : whole) {
    Edit& e = r.fields[k].result[0];
    const Edit& b = best[r.fields[k].dec()].edit;
    if (e.stand_in == b.stand_in && e.etype == b.etype) continue;
    count_moved(stats, e.etype, b.etype);
    e.stand_in = b.stand_in;
    e.etype = b.etype;
  }
}

// The record kinds of one read: which records say they are companies or persons.
struct RecordKinds {
  // Stored case-folded with spaces collapsed; whoever looks a name up here has to bring it into
  // the same form first.
  std::vector<std::u32string> org_names;
  std::map<int, size_t> company_field;  // record -> its "company name" field
  // The field that holds a person's name, with the other string fields of the same record, where
  // that name may turn up again.
  std::vector<std::pair<size_t, std::vector<size_t>>> person;

  // Has to run before detection, since it works by setting labels. A record counts only if its
  // members name exactly one kind; one that says both person and company is left alone. The result
  // tells the caller whether there is any record step to run.
  bool finalize(Read& r) {
    std::set<std::u32string> person_names;
    for (const auto& [rec, vals] : r.values) {
      std::set<std::string> kinds;
      for (const auto& [key, k] : vals) {
        std::string kind = _kind_of(key, r.fields[k].dec());
        if (!kind.empty()) kinds.insert(kind);
      }
      if (kinds.size() != 1) continue;
      bool is_person = *kinds.begin() == "person";
      for (const auto& [key, k] : vals) {
        std::u32string words = key_words(key);
        if (!rec_name_key_rx().full_match(words) || (is_person && !person_name_key_rx().full_match(words))) continue;
        std::u32string v(trim(r.fields[k].dec()));
        // A name is a single line of at most 79 characters that starts with a letter or digit.
        // This keeps descriptions and placeholders such as "-" from being taken for names.
        static const Regex name_value(U"[\\p{L}\\d][^\\r\\n]{0,78}");
        if (!name_value.full_match(v)) continue;
        if (is_person) {
          r.fields[k].label = U"full name";
          person_names.insert(casefold(collapse_spaces(v)));
          std::vector<size_t> others;
          for (const auto& [k2, f2] : vals)
            if (f2 != k) others.push_back(f2);
          person.push_back({k, others});
        } else {
          r.fields[k].label = U"company name";
          org_names.push_back(casefold(collapse_spaces(v)));
          company_field[rec] = k;
        }
      }
    }
    // A name that also belongs to a person's record is not treated as a company's, so the vetoes
    // cannot withdraw it where the person is meant. Its company_field entry stays, which is why
    // veto_own_words looks the name up again.
    std::erase_if(org_names, [&](const auto& n) { return person_names.count(n) > 0; });
    return !org_names.empty() || !person.empty();
  }

  // Within a company's own record, a PERSON or USERNAME edit is withdrawn when each of its words
  // occurs in the company's name. For "Harper Stone Ltd", a person "Harper Stone" goes and "Harper
  // Jones" stays. Edits of other types are not touched.
  void veto_own_words(Read& r, std::vector<Field>& fields, FileStats* stats) const {
    static const Regex word(U"[\\p{L}\\d]+");
    for (const auto& [rec, k] : company_field) {
      std::u32string name = casefold(collapse_spaces(trim(fields[k].dec())));
      if (std::find(org_names.begin(), org_names.end(), name) == org_names.end()) continue;
      std::set<std::u32string> own;
      for (const Match& m : word.find_all(name)) own.insert(std::u32string(m.str(name)));
      for (const auto& [key, f] : r.values[rec]) {
        Field& fld = fields[f];
        if (fld.result.empty()) continue;
        std::u32string dec = fld.dec();
        std::vector<Edit> kept;
        for (Edit& e : fld.result) {
          bool drop = false;
          if (e.etype == "PERSON" || e.etype == "USERNAME") {
            std::u32string v = casefold(std::u32string_view(dec).substr(e.start, e.end - e.start));
            auto ws = word.find_all(v);
            drop = !ws.empty() && std::all_of(ws.begin(), ws.end(), [&](const Match& m) { return own.count(std::u32string(m.str(v))) > 0; });
          }
          if (drop)
            count_withdrawn(stats, e.etype);
          else
            kept.push_back(std::move(e));
        }
        fld.result = std::move(kept);
      }
    }
  }

  // Makes sure that a person record's name is replaced in its name field and wherever it recurs in
  // that record's strings. Values of more than four words or without a letter are passed over as
  // unlikely names, as is a name for which the engine offers no different value.
  void force_person(std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats) const {
    for (const auto& [k, others] : person) {
      std::u32string name(trim(fields[k].dec()));
      size_t words = 0;
      for (size_t i = 0; i < name.size(); ++i)
        if (!is_space(name[i]) && (i == 0 || is_space(name[i - 1]))) ++words;
      if (words > 4 || !std::any_of(name.begin(), name.end(), is_letter) || !engine.replace_value) continue;
      auto s = engine.replace_value(name, "PERSON");
      if (!s || *s == name) continue;
      std::vector<size_t> all{k};
      all.insert(all.end(), others.begin(), others.end());
      for (size_t f : all) {
        Field& fld = fields[f];
        std::u32string dec = fld.dec();
        for (size_t p = dec.find(name); p != std::u32string::npos; p = dec.find(name, p + 1)) {
          size_t e = p + name.size();
          // Only whole words count: the name "Ann" must not hit inside "Annual".
          if ((p > 0 && wordc(dec[p - 1])) || (e < dec.size() && wordc(dec[e]))) continue;
          // An occurrence already covered by a PERSON edit is left alone, so a longer finding such
          // as a full name with its title keeps its one replacement.
          bool inside = std::any_of(fld.result.begin(), fld.result.end(), [&](const Edit& x) {
            return x.etype == "PERSON" && x.start <= p && x.end >= e;
          });
          if (inside) continue;
          std::vector<Edit> kept;
          // Edits of a field must not overlap, so those that touch the name give way to it and are
          // taken off the counts. Sorting afterwards restores text order.
          for (Edit& x : fld.result) {
            if (x.end <= p || x.start >= e)
              kept.push_back(std::move(x));
            else
              count_withdrawn(stats, x.etype);
          }
          kept.push_back({p, e, *s, "PERSON"});
          count_added(stats, "PERSON");
          std::sort(kept.begin(), kept.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
          fld.result = std::move(kept);
        }
      }
    }
  }
};

// A record's bare "name" that names a thing is read without its label:
// under "name" detection takes a lone lower-case word for a user's login,
// right in a user's record and wrong for a channel, a ticket's component or
// a reaction's emoji. A record under a key of people ("assignee", "members")
// or with a member that tells of a person keeps the label.
void unlabel_thing_names(Read& r) {
  struct KeyReading {
    bool person, name;
  };
  // Keys repeat from record to record, so each distinct key is judged once and the answer kept.
  std::map<std::u32string, KeyReading> readings;
  auto reading = [&](const std::u32string& key) {
    auto it = readings.find(key);
    if (it == readings.end()) it = readings.emplace(key, KeyReading{person_key(key), name_key(key)}).first;
    return it->second;
  };
  for (const auto& [rec, vals] : r.values) {
    std::vector<size_t> names;
    // The label must still equal the key. A field that finalize has relabelled as a full or
    // company name is thereby left out, so this function has to run after it.
    for (const auto& [key, k] : vals)
      if (bare_name_key(key) && r.fields[k].label == key && thing_name_shape(r.fields[k].dec())) names.push_back(k);
    if (names.empty()) continue;
    const RecInfo& info = r.records[rec];
    if (info.key && (person_parent_rx().contains(head_words(*info.key)) || reading(*info.key).person)) continue;
    const auto& keys = r.member_keys[rec];
    if (std::any_of(keys.begin(), keys.end(), [&](const auto& key) { return reading(key).person; })) continue;
    bool person = std::any_of(vals.begin(), vals.end(), [&](const auto& kv) {
      std::u32string dec = r.fields[kv.second].dec();
      return person_value(dec, reading(kv.first).name) || _kind_of(kv.first, dec) == "person";
    });
    if (person) continue;
    for (size_t k : names) r.fields[k].label.reset();
  }
}

// Lays the records out as a table for the column rules: each record is a row, and each short
// string member a cell headed by the record's key and its own. "firstName" in an object under
// "customer" gets the head "customer first Name".
void json_columns(Read& r, std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats) {
  std::map<int, std::vector<Cell>> rows;
  for (const auto& [rec, vals] : r.values) {
    const RecInfo& info = r.records[rec];
    std::u32string rec_key = info.key ? head_words(*info.key) : U"";
    for (const auto& [key, k] : vals) {
      if (key.empty()) continue;
      std::u32string dec = fields[k].dec();
      std::u32string_view v = trim(dec);
      // Long or multi-line values are running text and not cells.
      if (v.size() > 200 || v.find_first_of(U"\r\n") != std::u32string_view::npos) continue;
      Cell c;
      std::u32string head = std::u32string(trim(rec_key + U" " + head_words(key)));
      c.head = head;
      c.col = to_utf8(head);
      c.text = dec;
      // The cell points into `fields`, so that vector must not grow or move before the table has
      // been applied.
      c.ref = TableRef{&fields[k], 0};
      // Edits already found go along as spans, so the column rules see what detection has made of
      // the cell.
      for (const Edit& e : fields[k].result) c.spans.push_back({e.start, e.end, e.etype});
      rows[rec].push_back(std::move(c));
    }
  }
  static const std::set<std::string> VALUE_OBJECT{"id", "dob", "email", "phone", "account", "address", "username"};
  // Walks from the highest number down. Numbers are given as objects open, so a nested object
  // comes before the one around it, and the cells of a value object inside another can climb more
  // than one level.
  for (auto it = r.records.rbegin(); it != r.records.rend(); ++it) {
    const auto& [rec, info] = *it;
    if (!info.parent || !info.key || !rows.count(rec)) continue;
    // An object that only spells out one value, such as an address with street and city, belongs
    // to its owner's row. Its cells move up if its key has at least one kind and all of them are
    // in VALUE_OBJECT.
    auto kinds = label_kinds(head_words(*info.key));
    if (kinds.empty() || !std::all_of(kinds.begin(), kinds.end(), [](const auto& k) { return VALUE_OBJECT.count(k); }))
      continue;
    // Ancestors without cells of their own have no row and are skipped. If none has one, the
    // record stays a row by itself.
    int up = info.parent;
    while (up && !rows.count(up)) up = r.records[up].parent;
    if (!up) continue;
    auto& dest = rows[up];
    for (Cell& c : rows[rec]) dest.push_back(std::move(c));
    rows.erase(rec);
  }
  Rows table;
  for (auto& [rec, cells] : rows) table.push_back(std::move(cells));
  _apply_table(table, engine, stats, &fields);
}

}  // namespace

std::vector<U> _json_units(std::u32string_view inner) {
  std::vector<U> units;
  std::u32string plain;
  auto flush = [&] {
    if (!plain.empty()) units.push_back(U::text(std::move(plain))), plain.clear();
  };
  size_t i = 0, n = inner.size();
  while (i < n) {
    if (inner[i] != U'\\' || i + 1 >= n) {
      plain += inner[i++];
      continue;
    }
    flush();
    char32_t c = inner[i + 1];
    size_t len = 2;
    char32_t dec = c;
    if (c == U'u') {
      if (auto v = hex_at(inner, i + 2, 4)) {
        len = 6;
        dec = *v;
        if (*v >= 0xD800 && *v < 0xDC00 && i + 12 <= n && inner[i + 6] == U'\\' && inner[i + 7] == U'u')
          if (auto lo = hex_at(inner, i + 8, 4); lo && *lo >= 0xDC00 && *lo < 0xE000) {
            len = 12;
            dec = 0x10000 + ((*v - 0xD800) << 10) + (*lo - 0xDC00);
          }
      }
    } else {
      switch (c) {
        case U'b': dec = U'\b'; break;
        case U'f': dec = U'\f'; break;
        case U'n': dec = U'\n'; break;
        case U'r': dec = U'\r'; break;
        case U't': dec = U'\t'; break;
        default: dec = c;
      }
    }
    units.emplace_back(ATOM, std::u32string(inner.substr(i, len)), std::u32string(1, dec));
    i += len;
  }
  flush();
  return units;
}

// The counterpart of _json_units for single-quoted strings. It knows more escapes, such as \x41,
// and treats an unknown one differently: "\d" keeps its backslash and decodes to two characters,
// where the JSON reader would yield the letter alone.
std::vector<U> _py_units(std::u32string_view inner) {
  std::vector<U> units;
  std::u32string plain;
  auto flush = [&] {
    if (!plain.empty()) units.push_back(U::text(std::move(plain))), plain.clear();
  };
  size_t i = 0, n = inner.size();
  while (i < n) {
    if (inner[i] != U'\\' || i + 1 >= n) {
      plain += inner[i++];
      continue;
    }
    flush();
    char32_t c = inner[i + 1];
    size_t len = 2;
    std::u32string dec;
    auto hex = [&](size_t digits) {
      if (auto v = hex_at(inner, i + 2, digits)) {
        len = 2 + digits;
        dec = std::u32string(1, *v);
      } else {
        dec = std::u32string(1, c);
      }
    };
    switch (c) {
      case U'x': hex(2); break;
      case U'u': hex(4); break;
      case U'U': hex(8); break;
      case U'n': dec = U"\n"; break;
      case U'r': dec = U"\r"; break;
      case U't': dec = U"\t"; break;
      case U'b': dec = U"\b"; break;
      case U'f': dec = U"\f"; break;
      case U'v': dec = U"\v"; break;
      case U'a': dec = U"\a"; break;
      case U'\'': case U'"': case U'\\': dec = std::u32string(1, c); break;
      default:
        if (c >= U'0' && c <= U'7') {
          dec = std::u32string(1, static_cast<char32_t>(c - U'0'));
        } else if (c == U'N') {
          dec = std::u32string(1, c);  // a named character reads as the text after its backslash
        } else {
          dec = inner.substr(i, 2);
        }
    }
    units.emplace_back(ATOM, std::u32string(inner.substr(i, len)), dec);
    i += len;
  }
  flush();
  return units;
}

// Tests a copy in which NaN and Infinity are replaced by 0, since the parser rejects them;
// "-Infinity" becomes "-0", which is valid. Strings have to be tracked so that "NaN" inside one is
// left as it is. Byte order marks outside strings are dropped.
bool _json_strict(std::u32string_view s) {
  // NaN and the infinities, standing outside strings, read as numbers.
  std::string utf8;
  utf8.reserve(s.size());
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (in_string) {
      // An escape is copied as a pair, so that an escaped quote does not end the string.
      if (c == U'\\' && i + 1 < s.size()) {
        append_utf8(utf8, c);
        append_utf8(utf8, s[++i]);
        continue;
      }
      if (c == U'"') in_string = false;
      append_utf8(utf8, c);
      continue;
    }
    if (c == U'"') in_string = true;
    if (s.substr(i, 3) == U"NaN") {
      utf8 += "0";
      i += 2;
      continue;
    }
    if (s.substr(i, 8) == U"Infinity") {
      utf8 += "0";
      i += 7;
      continue;
    }
    if (c == 0xFEFF) continue;
    append_utf8(utf8, c);
  }
  DepthSax sax;
  try {
    return nlohmann::json::sax_parse(utf8, &sax) && !sax.too_deep;
  } catch (const std::exception&) {
    return false;
  }
}

// Tries the strictest reading first: the whole text as one document, then line by line, then a
// guess from the first character. The regions follow one another without holes and cover the text,
// so positions in them are positions in the text.
std::vector<JsonRegion> _json_regions(std::u32string_view text, std::string_view ext) {
  size_t lead = 0;
  while (lead < text.size() && text[lead] == 0xFEFF) ++lead;
  std::u32string_view body = text.substr(lead);
  if (is_blank(body) || _json_strict(body)) return {{0, text.size(), "strict"}};
  std::vector<std::pair<size_t, size_t>> lines;
  for (size_t i = 0; i < text.size();) {
    size_t j = text.find(U'\n', i);
    j = j == std::u32string_view::npos ? text.size() : j + 1;
    lines.push_back({i, j});
    i = j;
  }
  auto first_sig = [&](size_t a, size_t b) -> char32_t {
    while (a < b && (blankc(text[a]) || text[a] == 0xFEFF)) ++a;
    return a < b ? text[a] : 0;
  };
  std::vector<std::string> modes;
  size_t parsing = 0;
  for (auto [a, b] : lines) {
    std::u32string_view l = text.substr(a, b - a);
    char32_t f = first_sig(a, b);
    if (is_blank(l) || l.find_first_not_of(U"\uFEFF \t\r\n") == std::u32string_view::npos) {
      // Blank lines count as strict so that they join the run of parsed lines around them and
      // don't break it up.
      modes.push_back("strict");
    } else if ((f == U'{' || f == U'[') && _json_strict(l)) {
      modes.push_back("strict");
      // Only lines that hold an object or array count as evidence for JSON lines. A bare number or
      // quoted word also parses, but lists of those occur in ordinary text.
      ++parsing;
    } else if (_json_strict(l)) {
      modes.push_back("strict");
    } else {
      modes.push_back(f == U'{' || f == U'[' ? "loose" : "plain");
    }
  }
  // Without a telling extension two such lines are needed; a single one could be a stray snippet
  // in a log or a note.
  bool per_line = ext == ".jsonl" || ext == ".ndjson" || parsing >= 2;
  if (per_line) {
    std::vector<JsonRegion> out;
    // Lines that parse on their own are whole documents: a long run of them
    // is cut into regions of about a million characters, so that a big file
    // of JSON lines is read in blocks.
    for (size_t k = 0; k < lines.size(); ++k) {
      bool full = !out.empty() && out.back().mode == "strict" && out.back().end - out.back().start >= JSON_REGION_CHARS;
      // Neighbouring lines of one mode are joined, except loose ones: a broken line stays alone,
      // so an unclosed string or comment in it cannot swallow the next line.
      if (!out.empty() && out.back().mode == modes[k] && modes[k] != "loose" && !full)
        out.back().end = lines[k].second;
      else
        out.push_back({lines[k].first, lines[k].second, modes[k]});
    }
    return out;
  }
  // Looks past leading comments for the first real character, so a commented configuration file is
  // still seen as JSON-like.
  size_t i = 0;
  while (i < text.size()) {
    if (blankc(text[i]) || text[i] == 0xFEFF) {
      ++i;
    } else if (text.substr(i, 2) == U"//") {
      while (i < text.size() && text[i] != U'\n') ++i;
    } else if (text.substr(i, 2) == U"/*") {
      size_t e = text.find(U"*/", i + 2);
      i = e == std::u32string_view::npos ? text.size() : e + 2;
    } else {
      break;
    }
  }
  char32_t f = i < text.size() ? text[i] : 0;
  bool loose = f == U'{' || f == U'[' || f == U'"' || f == U'\'';
  return {{0, text.size(), loose ? "loose" : "plain"}};
}

// Cuts an oversized strict region behind commas of an outer array, so that one huge document can
// be read in blocks. The pieces join up without holes, and each later one carries the array's key
// and the last key read, which the strict reader needs to go on as if it had not been cut.
std::vector<JsonRegion> _split_long_arrays(std::u32string_view text, const JsonRegion& region, size_t chars) {
  if (region.mode != "strict" || region.end - region.start <= chars) return {region};
  struct Open {
    bool array;
    std::optional<std::u32string> key;
  };
  std::vector<Open> stack;
  std::optional<std::u32string> key;
  char32_t prev = 0;  // the last significant character
  std::vector<JsonRegion> out;
  size_t piece = region.start;
  JsonRegion current = region;
  size_t i = region.start;
  while (i < region.end) {
    char32_t c = text[i];
    if (blankc(c)) {
      ++i;
      continue;
    }
    if (c == U'"') {
      size_t j = i + 1;
      while (j < region.end && text[j] != U'"') j += text[j] == U'\\' ? 2 : 1;
      size_t next = std::min(j + 1, region.end);
      size_t k = next;
      while (k < region.end && blankc(text[k])) ++k;
      if (k < region.end && text[k] == U':') {
        std::u32string decoded;
        for (const U& u : _json_units(text.substr(i + 1, std::min(j, region.end) - i - 1))) decoded += u.dec;
        key = decoded;
      }
      prev = U'"';
      i = next;
      continue;
    }
    if (c == U'{' || c == U'[') {
      std::optional<std::u32string> k;
      if (prev == U':')
        k = key;
      else if (!stack.empty() && stack.back().array)
        k = stack.back().key;
      stack.push_back({c == U'[', k});
    } else if ((c == U'}' || c == U']') && !stack.empty()) {
      stack.pop_back();
    } else if (c == U',' && !stack.empty() && stack.back().array && stack.size() <= 2 && i + 1 - piece >= chars) {
      current.end = i + 1;
      out.push_back(current);
      piece = i + 1;
      current = JsonRegion{piece, region.end, "strict", true, stack.back().key, key};
    }
    prev = c;
    ++i;
  }
  current.end = region.end;
  out.push_back(current);
  return out;
}

// Reads a record's kind from one member, in two ways: the value of a key such as "entity_type",
// with "natural_person" read as "natural person", or a line of a longer text that consists of
// nothing but the kind. If the candidates contradict each other, or there are none, the result is
// empty.
std::string _kind_of(std::u32string_view key, std::u32string_view value) {
  std::vector<std::u32string> cands;
  if (kind_key_rx().contains(key_words(key)) && value.size() <= 40) {
    std::u32string v(trim(value));
    std::replace(v.begin(), v.end(), U'_', U' ');
    cands.push_back(v);
  }
  size_t breaks = std::count(value.begin(), value.end(), U'\n');
  // Two line feeds mean at least three lines, the size of a small form pasted into one value. Of
  // these only lines of up to 30 characters are considered.
  if (breaks >= 2) {
    size_t i = 0;
    while (i <= value.size()) {
      size_t j = value.find(U'\n', i);
      if (j == std::u32string_view::npos) j = value.size();
      std::u32string_view l = value.substr(i, j - i);
      size_t a = 0, b = l.size();
      while (a < b && (l[a] == U' ' || l[a] == U'\t' || l[a] == 0xA0 || l[a] == U'\r')) ++a;
      while (b > a && (l[b - 1] == U' ' || l[b - 1] == U'\t' || l[b - 1] == 0xA0 || l[b - 1] == U'\r')) --b;
      if (b > a && b - a <= 30) cands.emplace_back(l.substr(a, b - a));
      i = j + 1;
    }
  }
  std::set<std::string> said;
  for (const auto& c : cands) {
    if (person_kind_rx().full_match(c))
      said.insert("person");
    else if (org_kind_rx().full_match(c))
      said.insert("org");
  }
  return said.size() == 1 ? *said.begin() : std::string();
}

// Works in passes to bound memory: count the items and form blocks, detect block by block and keep
// only the edits, carry names found in one block to the others, then read once more to write.
// Fields live no longer than their block's turn, so the item number is the one link between
// passes.
std::u32string _redact_json_blocks(std::u32string text, const FieldEngine& engine, FileStats* stats,
                                   std::string_view ext, size_t block_items, size_t region_chars) {
  std::vector<JsonRegion> regions;
  for (const JsonRegion& r : _json_regions(text, ext))
    for (JsonRegion& piece : _split_long_arrays(text, r, region_chars)) regions.push_back(std::move(piece));
  bool ascii = is_ascii(text);
  if (stats && std::any_of(regions.begin(), regions.end(), [](const JsonRegion& r) { return r.mode == "loose"; }))
    stats->notes.emplace_back(LOOSE_JSON_NOTE);

  // Blocks of whole regions, each read on its own; a region is never split.
  std::vector<std::pair<size_t, size_t>> blocks;
  std::vector<size_t> first_item;  // global index of each block's first item
  std::vector<size_t> block_sizes;
  {
    Reader counter(text, ascii);
    size_t r = 0, items = 0;
    while (r < regions.size()) {
      size_t b = r, n = 0;
      // Regions are added until the block holds at least block_items. With a limit of 100 and
      // regions of 60, 60 and 10 items, the blocks hold 120 and 10. The second condition puts at
      // least one region in each block, so the loop always moves on.
      while (b < regions.size() && (n < block_items || b == r)) {
        Read probe;
        counter.region(regions[b++], probe);
        n += probe.fields.size();
      }
      blocks.push_back({r, b});
      first_item.push_back(items);
      block_sizes.push_back(n);
      items += n;
      r = b;
    }
  }
  // Starts a new Reader each time, which gives the same items in the same order as the count
  // above. A change that lets a read depend on anything but the text and its regions would attach
  // edits to the wrong items.
  auto read_block = [&](size_t bi) {
    Reader reader(text, ascii);
    Read read;
    for (size_t r = blocks[bi].first; r < blocks[bi].second; ++r) reader.region(regions[r], read);
    return read;
  };
  // A block read again after detection: edits count positions in the
  // prepared text (wide gaps closed, controls hidden), so its fields are
  // prepared the same way before they take their edits.
  auto reread_block = [&](size_t bi) {
    Read read = read_block(bi);
    for (Field& f : read.fields) _prepare(f, nullptr);
    return read;
  };

  // The edits of every item, held compactly between the blocks.
  FieldEdits all_edits(blocks.empty() ? 0 : first_item.back() + block_sizes.back());
  bool changed = false;
  KnownTypes known;
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    Read read = read_block(bi);
    if (read.fields.empty()) continue;
    RecordKinds kinds;
    // The labels have to be settled before detection uses them, and in this order: finalize names
    // the companies and persons, then unlabel_thing_names looks at the names still under their own
    // key.
    bool records = kinds.finalize(read);
    unlabel_thing_names(read);
    RecordStep step;
    if (records) {
      // The vetoes come before the forced names, so a person's name put in by force_person is not
      // withdrawn again in this step.
      step.apply = [&](std::vector<Field>& fields, FileStats* st) {
        if (!kinds.org_names.empty()) {
          veto_trade_names(fields, kinds.org_names, st);
          kinds.veto_own_words(read, fields, st);
        }
        kinds.force_person(fields, engine, st);
      };
      step.after_sweep = [&](std::vector<Field>& fields, FileStats* st) {
        if (kinds.org_names.empty()) return;
        veto_trade_names(fields, kinds.org_names, st);
        kinds.veto_own_words(read, fields, st);
      };
    }
    ColumnStep columns;
    if (!read.values.empty())
      columns = [&](std::vector<Field>& fields, FileStats* st) {
        // A failure in the column rules must not cost the file its other edits, so it ends here
        // and the block goes on.
        try {
          json_columns(read, fields, engine, st);
        } catch (const std::exception&) {
        }
      };
    redact_fields(engine, read.fields, stats, false, columns, records ? &step : nullptr);
    _link_fixups(read.fields, engine);
    // Comes after detection and link fixups, since it needs the final edits to choose among them,
    // and before the edits are stored.
    unify_numbers(read, stats);
    // With a single block there is no other one to carry names to, so none are collected.
    if (blocks.size() > 1)
      for (auto& [v, kv] : _known_names(read.fields, engine)) known.add(v, kv.etype);
    for (size_t k = 0; k < read.fields.size(); ++k)
      if (!read.fields[k].result.empty()) {
        all_edits.set(first_item[bi] + k, read.fields[k].result);
        changed = true;
      }
  }
  // Needs the names of all blocks, so it cannot be merged into the loop above: a name first
  // recognised in the last block may stand unmarked in the first.
  if (blocks.size() > 1 && !known.empty()) {
    const KnownElsewhere elsewhere(known);
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
      Read read = reread_block(bi);
      // The earlier edits are put back before the sweep, so it works around them instead of
      // starting from bare text.
      for (size_t k = 0; k < read.fields.size(); ++k)
        if (!all_edits.none(first_item[bi] + k)) read.fields[k].result = all_edits.of(first_item[bi] + k);
      std::vector<std::vector<Edit>> before;
      for (const Field& f : read.fields) before.push_back(f.result);
      _sweep_known(read.fields, stats, engine, &elsewhere);
      for (size_t k = 0; k < read.fields.size(); ++k)
        if (read.fields[k].result != before[k]) {
          all_edits.set(first_item[bi] + k, read.fields[k].result);
          changed = true;
        }
    }
  }
  // With no edit at all the source goes back as it came, without being rendered again.
  if (!changed) return text;

  // Written packed, so that the source text can be let go before the result
  // is unpacked.
  PackedOut out;
  // The end of what has been written. Items come in ascending places without overlap, so the text
  // up to the next edited item can be copied as it stands; this also carries over items and blocks
  // without edits.
  size_t pos = 0;
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    bool any = false;
    // A block without edits is not read a third time; its text goes out with the next copy or with
    // the tail.
    for (size_t k = 0; k < block_sizes[bi] && !any; ++k) any = !all_edits.none(first_item[bi] + k);
    if (!any) continue;
    Read read = reread_block(bi);
    for (size_t k = 0; k < read.fields.size(); ++k) {
      if (all_edits.none(first_item[bi] + k)) continue;
      Field& f = read.fields[k];
      f.result = all_edits.of(first_item[bi] + k);
      auto [a, b] = read.places[k];
      out.append(std::u32string_view(text).substr(pos, a - pos));
      out.append(read.number[k] ? render_number(f, ascii) : f.render());
      pos = b;
    }
  }
  // Copies the rest behind the last edit. It must be done before the source text is given up
  // below.
  out.append(std::u32string_view(text).substr(pos));
  std::u32string().swap(text);  // swapped, not assigned: assigning keeps the buffer
  all_edits = FieldEdits();
  release_free_memory();
  return out.unpack();
}

}  // namespace detail

std::u32string redact_json(std::u32string text, const FieldEngine& engine, FileStats* stats, std::string_view ext) {
  return detail::_redact_json_blocks(std::move(text), engine, stats, ext, detail::JSON_BLOCK_ITEMS);
}

}  // namespace tw
