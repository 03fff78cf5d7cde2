// The file-level passes of the field pipeline. Every stand-in comes from the
// engine's stand-in of one value, so it is the run-wide stand-in of that
// value and type; every edit added or withdrawn is counted.
#include "formats/text/passes.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/pattern_flags.h"
#include "detect/tables_seam.h"
#include "formats/columns.h"
#include "formats/text/decoding.h"

namespace tw {
namespace {

Regex ci(const std::u32string& p, uint32_t extra = 0) { return Regex(p, PCRE2_CASELESS | extra); }

std::u32string_view view(std::u32string_view dec, const Edit& e) { return dec.substr(e.start, e.end - e.start); }

bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); });
}

// Orders by start, then end. The sort is stable, so edits over the same span keep the order in
// which they were found.
void sort_edits(std::vector<Edit>& edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
}

// Gives nullopt when the engine has no replace_value. Callers must handle that case: some withdraw
// the edit, others leave it as it was.
std::optional<std::u32string> stand_in(const FieldEngine& engine, std::u32string_view value, std::string_view etype) {
  if (!engine.replace_value) return std::nullopt;
  return engine.replace_value(value, etype);
}

bool quote(char32_t c) { return c == U'"' || c == U'\''; }

// Types whose span may have taken in the key in front of the value; _trim_kv_spans cuts these
// back.
const std::set<std::string>& KV_TRIM_TYPES() {
  static const std::set<std::string> s{"EMAIL", "PASSWORD", "USERNAME", "ID_NUMBER"};
  return s;
}

const std::set<std::string>& ID_TYPES() {
  static const std::set<std::string> s{"SSN",       "IBAN",     "PHONE",     "TAX_ID",      "PASSPORT",      "PASSWORD",
                                       "USERNAME",  "ID_NUMBER", "CREDIT_CARD", "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return s;
}

// Unlike ID_TYPES this holds ZIP and leaves out PASSWORD and USERNAME, because _gapped_amounts
// reasons about digits split over columns.
const std::set<std::string>& NUMBER_TYPES() {
  static const std::set<std::string> s{"SSN",       "ZIP",         "IBAN",           "PHONE",         "TAX_ID",
                                       "PASSPORT",  "ID_NUMBER",   "CREDIT_CARD",    "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return s;
}

// A bare key needs three characters and must not start with a digit; a shorter or digit-led key
// counts only when a quote follows. So "id=7" and "12:30" have no head here, while id="7 has one.
const Regex& kv_head_rx() {
  static const Regex rx(U"[A-Za-z_][A-Za-z0-9_.\\-]{2,40}[=:][ \\t]*[\"']?|[A-Za-z0-9_.\\-]{1,41}[=:][ \\t]*[\"']");
  return rx;
}

// The lookbehind makes the captured key start at a word's beginning, and \z ties it to the end of
// the searched text, so it is the key directly in front of an edit.
const Regex& key_before_rx() {
  static const Regex rx(U"(?<![A-Za-z0-9_.\\-])([A-Za-z_][A-Za-z0-9_.\\-]*)[=:][ \\t]*[\"']?\\z");
  return rx;
}

// The word must follow the start or a separator and run to the end of the key, with an optional
// id: "trace_id" and "http.status" match, "statuses" does not.
const Regex& machine_key_rx() {
  static const Regex rx = ci(
      U"(?:^|[_.\\-])(?:req|request|trace|span|corr|correlation|txn|tx|job|task|build|commit|sha|hash|etag|run|msg|"
      U"message|thread|pid|tid|proc|host|node|pod|container|region|zone|version|ver|rev|amount|amt|price|total|qty|"
      U"count|latency|duration|ms|ts|status|level|lvl|bytes|size)(?:[_.\\-]?id)?$");
  return rx;
}

// Deliberately unanchored: a hit anywhere in the key counts, so "author" matches through "auth". A
// wider list here means fewer edits withdrawn by the machine-key tests.
const Regex& secret_key_rx() {
  static const Regex rx = ci(
      U"pass|pwd|pin|secret|otp|token|auth|cred|key|login|user|name|owner|email|mail|ssn|tin|acct|account|card|iban|"
      U"phone|tel|dob|birth|license|passport|member|patient|client|cust|zip|post|tax|nhs|nino|employee|emp|person|"
      U"contact");
  return rx;
}

const Regex& kv_name_key_rx() {
  static const Regex rx = ci(
      U"(?:^|[_.\\-])(?:(?:full|first|last|display|given|sur|real|user|client|customer|contact)?name|user|customer|"
      U"client|contact|owner|author|person|patient|employee|member|signer|sender|recipient|payee|payer|holder|"
      U"manager|assignee|reporter|by|from|to|cc)$");
  return rx;
}

// Meant for full_match: the lazy value then leaves a closing quote to the last optional class, so
// group 2 holds the value without its quotes.
const Regex& kv_rx() {
  static const Regex rx(U"([A-Za-z_][A-Za-z0-9_.\\-]*)[=:]\\s*[\"']?(.*?)[\"']?");
  return rx;
}

const Regex& numberish_rx() {
  static const Regex rx = ci(U"[-+]?\\d+(?:[.,]\\d+)?(?:ms|s|kb|mb|gb|%)?");
  return rx;
}

const Regex& file_email_rx() {
  static const Regex rx = ci(
      U"@[^@\\s]*\\.(?:png|jpg|jpeg|gif|svg|webp|bmp|tif|tiff|ico|css|js|pdf|doc|docx|xls|xlsx|ppt|pptx|htm|html|"
      U"txt|csv)$");
  return rx;
}

// Names that are also everyday words. The entries must be lower case, since the lookup is made
// only with text that is already lower case.
const std::set<std::u32string>& PROSE_NAME_WORDS() {
  static const std::set<std::u32string> s{
      U"will",  U"may",   U"can",    U"june",  U"april", U"august", U"bill",   U"mark",   U"grant",  U"rose",
      U"hope",  U"faith", U"joy",    U"dawn",  U"summer", U"rich",  U"frank",  U"sue",    U"pat",    U"art",
      U"bob",   U"jack",  U"penny",  U"ray",   U"ruby",  U"guy",    U"gene",   U"miles",  U"lane",   U"drew",
      U"chase", U"chance", U"hunter", U"amber", U"holly", U"ivy",   U"iris",   U"lily",   U"violet", U"daisy",
      U"autumn", U"sky",  U"river",  U"stone", U"brook", U"rob",    U"nick",   U"wade",   U"gay",    U"don",
      U"norm",  U"jean",  U"carol",  U"bud"};
  return s;
}

// Two to four parts of at least two letters each, so an initial as in "j.smith" does not match.
const Regex& joined_name_rx() {
  static const Regex rx(U"\\p{L}{2,}(?:[_.]\\p{L}{2,}){1,3}");
  return rx;
}

const Regex& col_gap_rx() {
  static const Regex rx(U"\\t| {2,}");
  return rx;
}

// Meant for full_match. Digits without grouping may not start with 0 unless they are a lone 0, and
// may number seven at most, so "1,250.00" is an amount while "0012345" and "12345678" are not.
const Regex& plain_amount_rx() {
  static const Regex rx(
      U"[-+(]?[$€£¥]?(?:\\d{1,3}(?:[,.\\x{A0}']\\d{3})+|[1-9]\\d{0,6}|0)(?:[.,]\\d{1,2})?%?\\)?");
  return rx;
}

// Finds each "label: value" segment of a line. "Vendor: Acme | Total: 5" gives Vendor with Acme
// and Total with 5, because a segment may start after a separator and its value stops before the
// next one.
const Regex& kv_piece_rx() {
  static const Regex rx(
      U"(?:^|(?<= \\| )|(?<= · )|(?<=\\t))[ ]*(\\p{L}[^\\n:|·\\t]{0,40}?)[ ]*:[ ]*([^\\n]*?)(?= \\| | · |\\t|\\n|\\z)",
      PCRE2_MULTILINE);
  return rx;
}

// Takes a whole line holding one pair, with an optional list dash, quotes and trailing # or ;
// comment. The value must begin with a letter and cannot contain quotes, commas, # or ;.
const Regex& inline_kv_rx() {
  static const Regex rx(
      U"^[ \\t]*(?:-[ \\t]+)?[\"']?([\\p{L}_][\\p{L}\\d_ .\\-]{0,38})[\"']?[ \\t]*[:=][ \\t]*[\"']?"
      U"(\\p{L}[^\\r\\n\"'#;,]{0,58})[\"']?[ \\t]*(?:[#;][^\\r\\n]*)?\\r?$",
      PCRE2_MULTILINE);
  return rx;
}

// Lowers everything after the first letter too, so comparing a word with its result also tells
// whether the word was written in that form.
std::u32string capitalised(std::u32string_view w) {
  std::u32string out = to_lower(w);
  if (!out.empty()) out = to_upper(out.substr(0, 1)) + out.substr(1);
  return out;
}

// Withdraws the edits for which `drop` holds, counting each.
template <class Pred>
void withdraw_if(Field& f, FileStats* stats, Pred drop) {
  // Edits kept are moved out while the loop runs, so drop must judge by the edit it is given and
  // by the text, not by reading f.result.
  std::vector<Edit> kept;
  for (Edit& e : f.result) {
    if (drop(e))
      count_withdrawn(stats, e.etype);
    else
      kept.push_back(std::move(e));
  }
  f.result = std::move(kept);
}

}  // namespace

void count_added(FileStats* stats, const std::string& etype) {
  if (stats) stats->count(etype);
}

void count_withdrawn(FileStats* stats, const std::string& etype) {
  // The guard keeps a type's count from falling below zero.
  if (stats && stats->by_type_of(etype) > 0) stats->count(etype, -1);
}

void count_moved(FileStats* stats, const std::string& from, const std::string& to) {
  // Leaving early matters when the count is zero: withdrawing would then do nothing while adding
  // would still raise it.
  if (from == to) return;
  count_withdrawn(stats, from);
  count_added(stats, to);
}

std::u32string _sep_fake(std::u32string_view stand_in, std::u32string_view sep, std::u32string_view spelling) {
  std::u32string s(stand_in);
  bool ascii = is_ascii(spelling);
  if (sep == U"%20" && ascii) {
    std::u32string enc;
    static const char* hex = "0123456789ABCDEF";
    for (char32_t c : s) {
      if (c < 128) {
        enc += c;
        continue;
      }
      std::string bytes;
      append_utf8(bytes, c);
      for (unsigned char b : bytes) {
        enc += U'%';
        enc += static_cast<char32_t>(hex[b >> 4]);
        enc += static_cast<char32_t>(hex[b & 15]);
      }
    }
    s = std::move(enc);
  }
  std::u32string out;
  for (char32_t c : s) {
    if (c == U' ')
      out += sep;
    else
      out += c;
  }
  return out;
}

// ---- key and quote syntax ----

void _trim_kv_spans(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats) {
  std::u32string scratch;
  for (Field& f : fields) {
    // Fields without such an edit are skipped before any decoding or sorting.
    if (!std::any_of(f.result.begin(), f.result.end(), [](const Edit& e) { return KV_TRIM_TYPES().count(e.etype); }))
      continue;
    std::u32string_view dec = f.dec_view(scratch);
    // The loop looks at edits[i + 1] as the neighbour to the right, which holds only in sorted
    // order.
    sort_edits(f.result);
    std::vector<Edit> out;
    auto& edits = f.result;
    for (size_t i = 0; i < edits.size(); ++i) {
      Edit e = edits[i];
      if (!KV_TRIM_TYPES().count(e.etype)) {
        out.push_back(e);
        continue;
      }
      std::u32string_view v = view(dec, e);
      Match m;
      // The key must sit at the very start of the span and leave something after it; otherwise the
      // edit is passed on unchanged.
      if (!kv_head_rx().match_at(v, 0, &m) || m.end() >= v.size()) {
        out.push_back(e);
        continue;
      }
      std::u32string_view head = m.str(v);
      // An address is cut only when the @ lies after the head and the head ends in =, : or a
      // quote. A head ending in blanks leaves the edit whole.
      if (e.etype == "EMAIL") {
        bool at_after = v.substr(m.end()).find(U'@') != std::u32string_view::npos;
        char32_t last = head.back();
        if (!at_after || head.find(U'@') != std::u32string_view::npos ||
            !(last == U'=' || last == U':' || quote(last))) {
          out.push_back(e);
          continue;
        }
      }
      size_t vs = e.start + m.end(), ve = e.end;
      std::u32string_view value = std::u32string_view(dec).substr(vs, ve - vs);
      auto letters_only = [](std::u32string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) {
          return is_letter(c) || c == U'-' || c == U'\'' || c == U'’';
        });
      };
      // The value and a person right after it are one name.
      if (i + 1 < edits.size() && edits[i + 1].etype == "PERSON" && !value.empty() && is_upper(value[0]) &&
          letters_only(value) && (edits[i + 1].start == ve || (edits[i + 1].start == ve + 1 && dec[ve] == U' '))) {
        const Edit& p = edits[i + 1];
        std::u32string_view whole = std::u32string_view(dec).substr(vs, p.end - vs);
        auto s = stand_in(engine, whole, "PERSON");
        if (s && *s != whole) {
          out.push_back({vs, p.end, *s, "PERSON"});
          // Only the first type is withdrawn: the neighbour was already counted as a PERSON and
          // that count now stands for the joined edit. The extra step of i keeps the neighbour
          // from being added again.
          count_withdrawn(stats, e.etype);
          ++i;
          continue;
        }
      }
      // The head contains at least one key character and = or :, so vs is above zero here.
      char32_t before = dec[vs - 1];
      // An opening quote belongs to the head, so a matching closing quote inside the span must go
      // as well, or the replacement would swallow it.
      if (quote(before)) {
        if (!value.empty() && value.back() == before) --ve;
      } else if (e.etype != "EMAIL" && !value.empty() && is_upper(value[0])) {
        std::u32string key;
        for (char32_t c : head)
          if (!quote(c) && !is_space(c) && c != U'=' && c != U':') key += c;
        size_t close = std::u32string_view::npos;
        char32_t q = 0;
        // The whole pair may stand inside quotes, as in "author=Jane Doe" where the edit covers
        // only author=Jane. The first quote within 80 characters marks where the value ends, and
        // the edit can then grow to "Jane Doe" as a PERSON.
        for (size_t j = vs; j < dec.size() && j < vs + 80; ++j)
          if (quote(dec[j])) {
            close = j;
            q = dec[j];
            break;
          }
        static const Regex quoted_name(
            U"\\p{L}[\\p{L}'’.\\-]*(?:[ '’.\\-]{1,2}\\p{L}[\\p{L}'’.\\-]*){0,4}");
        if (close != std::u32string_view::npos && q && kv_name_key_rx().contains(key)) {
          std::u32string_view quoted = std::u32string_view(dec).substr(vs, close - vs);
          // Growing up to the quote must not run over the next edit, so one that starts before it
          // rules this out.
          bool next_before = i + 1 < edits.size() && edits[i + 1].start < close;
          if (quoted.size() >= value.size() && quoted.starts_with(value) && quoted_name.full_match(quoted) &&
              !next_before) {
            auto s = stand_in(engine, quoted, "PERSON");
            if (s && *s != quoted) {
              out.push_back({vs, close, *s, "PERSON"});
              count_moved(stats, e.etype, "PERSON");
              continue;
            }
          }
        }
      }
      std::u32string_view trimmed = std::u32string_view(dec).substr(vs, ve - vs);
      auto s = trimmed.empty() || !has_alnum(trimmed) ? std::nullopt : stand_in(engine, trimmed, e.etype);
      if (!s || *s == trimmed) {
        count_withdrawn(stats, e.etype);
        continue;
      }
      out.push_back({vs, ve, *s, e.etype});
    }
    f.result = std::move(out);
  }
}

// ---- code mentions ----

namespace {

// An account code as chat services write them: capitals and digits, both.
bool account_code(std::u32string_view s) {
  // Six to fifteen characters, with at least one capital and one digit: "AB12CD" passes, "ABCDEF"
  // and "123456" do not.
  if (s.size() < 6 || s.size() > 15) return false;
  bool letter = false, digit = false;
  for (char32_t c : s) {
    if (c >= U'A' && c <= U'Z') letter = true;
    else if (c >= U'0' && c <= U'9') digit = true;
    else return false;
  }
  return letter && digit;
}

}  // namespace

void _code_mentions(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats) {
  // Without a planner a code cannot be read on its own, so the mentions stay usernames.
  if (!engine.plan) return;
  std::map<std::u32string, std::optional<Edit>> alone;  // a code's reading on its own
  for (Field& f : fields) {
    if (std::none_of(f.result.begin(), f.result.end(), [](const Edit& e) { return e.etype == "USERNAME"; })) continue;
    std::u32string dec = f.dec();
    for (Edit& e : f.result) {
      if (e.etype != "USERNAME" || e.end > dec.size() || e.end - e.start < 2 || dec[e.start] != U'@') continue;
      std::u32string code = dec.substr(e.start + 1, e.end - e.start - 1);
      if (!account_code(code)) continue;
      // The entry is made before planning, so a code that yields nothing is remembered as empty
      // and is not planned again for later mentions.
      auto [it, fresh] = alone.try_emplace(code);
      if (fresh)
        for (const Edit& r : engine.plan(code))
          if (r.start == 0 && r.end == code.size() && r.etype != "USERNAME" && !r.stand_in.empty()) it->second = r;
      if (!it->second) continue;
      count_moved(stats, e.etype, it->second->etype);
      // The start moves one place right so that the @ survives: an edit at 10 to 19 over
      // "@AB12CD34" becomes 11 to 19 over the code.
      e = Edit{e.start + 1, e.end, it->second->stand_in, it->second->etype};
    }
  }
}

// ---- code ticks ----

void _code_ticks(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats) {
  std::u32string scratch;
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string_view dec = f.dec_view(scratch);
    if (dec.find(U'`') == std::u32string_view::npos) continue;
    std::vector<Edit> out;
    for (Edit& e : f.result) {
      std::u32string_view v = view(dec, e);
      if (v.empty() || (v.front() != U'`' && v.back() != U'`')) {
        out.push_back(std::move(e));
        continue;
      }
      size_t a = e.start, b = e.end;
      while (a < b && dec[a] == U'`') ++a;
      while (b > a && dec[b - 1] == U'`') --b;
      std::u32string_view inner = dec.substr(a, b - a);
      auto s = inner.empty() ? std::nullopt : stand_in(engine, inner, e.etype);
      // The narrowed span is tested again as a business figure. An edit that was nothing but ticks
      // leaves inner empty and is withdrawn here too.
      if (!s || *s == inner || business_figure(dec, a, b, e.etype)) {
        count_withdrawn(stats, e.etype);
        continue;
      }
      out.push_back({a, b, *s, e.etype});
    }
    f.result = std::move(out);
  }
}

// ---- joined names ----

void _joined_names(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats) {
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec;
    bool made = false;
    for (Edit& e : f.result) {
      if (e.etype != "PERSON" && e.etype != "USERNAME") continue;
      if (!made) dec = f.dec(), made = true;
      std::u32string_view v = view(dec, e);
      if (!joined_name_rx().full_match(v)) continue;
      bool under = v.find(U'_') != std::u32string_view::npos, dot = v.find(U'.') != std::u32string_view::npos;
      // With both separators present there is no single one to split by and to write back.
      if (under && dot) continue;
      char32_t sep = under ? U'_' : U'.';
      std::vector<std::u32string> parts;
      size_t a = 0;
      // Running i up to v.size() closes the last part, which has no separator after it.
      for (size_t i = 0; i <= v.size(); ++i)
        if (i == v.size() || v[i] == sep) parts.emplace_back(v.substr(a, i - a)), a = i + 1;
      bool lower = std::all_of(parts.begin(), parts.end(), [](const auto& p) { return to_lower(p) == p; });
      bool caps = std::all_of(parts.begin(), parts.end(), [](const auto& p) { return capitalised(p) == p; });
      if (!lower && !caps) continue;
      std::u32string spaced;
      for (const auto& p : parts) {
        if (!spaced.empty()) spaced += U' ';
        spaced += lower ? capitalised(p) : p;
      }
      auto s = stand_in(engine, spaced, "PERSON");
      if (!s || s->empty()) continue;
      std::u32string fake = lower ? to_lower(*s) : *s;
      fake = _sep_fake(fake, std::u32string(1, sep), v);
      if (fake == v) continue;
      count_moved(stats, e.etype, "PERSON");
      e.stand_in = std::move(fake);
      e.etype = "PERSON";
    }
  }
}

// ---- readings that only break things ----

bool _machine_kv(std::u32string_view value) {
  // Decides whether a whole "key=value" text is technical. "retries=3" is, by its number, and
  // "status=active" is, by its key; "pin=1234" is not, because a secret key that is no machine key
  // is refused before the number is looked at.
  Match m;
  std::u32string_view v = trim(value);
  if (!kv_rx().full_match(v, &m)) return false;
  std::u32string_view key = m.str(v, 1), val = m.str(v, 2);
  bool machine = machine_key_rx().contains(key);
  if (secret_key_rx().contains(key) && !machine) return false;
  return numberish_rx().full_match(val) || machine;
}

void _drop_false_positives(std::vector<Field>& fields, FileStats* stats) {
  std::u32string scratch;
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string_view dec = f.dec_view(scratch);
    withdraw_if(f, stats, [&](const Edit& e) {
      std::u32string_view v = view(dec, e);
      if (e.etype == "EMAIL" && file_email_rx().contains(trim(v))) return true;
      if (e.etype == "PERSON" && to_lower(v) == v && PROSE_NAME_WORDS().count(std::u32string(v))) return true;
      if ((e.etype == "PASSWORD" || e.etype == "USERNAME" || e.etype == "ID_NUMBER") && _machine_kv(v)) return true;
      // Looking like an amount, a date or a sheet reference is not enough by itself;
      // business_figure must also agree from the text around the edit.
      if (money_amount(v) || date_figure(v) || sheet_reference(v)) {
        if (business_figure(dec, e.start, e.end, e.etype)) return true;
      }
      if (dotted_number(v) && business_figure(dec, e.start, e.end, e.etype)) return true;
      if (ID_TYPES().count(e.etype)) {
        // Only the 48 characters before the edit are searched for its key, clamped at the start of
        // the field.
        size_t from = e.start >= 48 ? e.start - 48 : 0;
        Match m;
        std::u32string_view before = dec.substr(from, e.start - from);
        if (key_before_rx().search(before, m)) {
          std::u32string_view key = m.str(before, 1);
          // Here a secret word outweighs a machine one, the reverse of _machine_kv: an edit after
          // "account_status=" is kept because the key also contains "account".
          if (machine_key_rx().contains(key) && !secret_key_rx().contains(key)) return true;
        }
      }
      if (f.links)
        for (const LinkRange& l : *f.links)
          if (l.start <= e.start && e.end <= l.end) {
            // A URL reading is a link to a personal profile as a whole: it
            // is the value, not a piece that only breaks its link.
            bool personal = e.etype == "SSN" || e.etype == "EMAIL" || e.etype == "PHONE" || e.etype == "PERSON" ||
                            e.etype == "URL";
            // The first link holding the whole edit decides, and later ones are not tried. Other
            // types go only when they contain URL punctuation, so a plain word inside a link keeps
            // its edit.
            return !personal && v.find_first_of(U"/?&=#") != std::u32string_view::npos;
          }
      return false;
    });
  }
}

// ---- business references ----

std::optional<References> _business_references(std::vector<Field>& fields, FileStats* stats) {
  // Learns references over all fields and withdraws the edits that refs.label marks as such. The
  // result is meant for _reference_consistency, which applies it to repeats elsewhere.
  References refs;
  static const Regex path_like(U"[\\p{L}\\d][./\\[][\\p{L}\\d]");
  static const Regex splitter(U"[./\\[\\]$@]+");
  std::u32string scratch;
  for (Field& f : fields) {
    bool any = std::any_of(f.result.begin(), f.result.end(), [](const Edit& e) { return REFERENCE_TYPES().count(e.etype); });
    if (!any) {
      std::u32string_view v = f.dec_view(scratch);
      // A field without an edit of a reference type still teaches, but only if it has a digit.
      if (std::any_of(v.begin(), v.end(), is_decimal)) refs.learn(v);
      continue;
    }
    std::u32string dec = f.dec();
    std::optional<std::u32string> label = f.label;
    // A path used as label is cut to its last two meaningful steps: "order.items[0].number" splits
    // into order, items, 0 and number, the index is dropped, and the label becomes "items number".
    // Labels with a space are taken as they are.
    if (label && label->find(U' ') == std::u32string::npos && path_like.contains(*label)) {
      std::vector<std::u32string> pieces;
      size_t pos = 0;
      for (const Match& m : splitter.find_all(*label)) {
        pieces.emplace_back(label->substr(pos, m.start() - pos));
        pos = m.end();
      }
      pieces.emplace_back(label->substr(pos));
      std::erase_if(pieces, [](const std::u32string& p) {
        return p.empty() || std::all_of(p.begin(), p.end(), is_decimal);
      });
      if (pieces.size() >= 2)
        label = pieces[pieces.size() - 2] + U" " + pieces.back();
      else if (!pieces.empty())
        label = pieces.back();
    }
    std::vector<TypedRange> spans;
    // spans must stay parallel to f.result, because the indices returned by refs.label are used on
    // f.result below.
    for (const Edit& e : f.result) spans.push_back({e.start, e.end, e.etype});
    std::set<size_t> idx = refs.label(dec, spans, label);
    if (idx.empty()) continue;
    std::vector<Edit> kept;
    for (size_t i = 0; i < f.result.size(); ++i) {
      if (idx.count(i))
        count_withdrawn(stats, f.result[i].etype);
      else
        kept.push_back(std::move(f.result[i]));
    }
    f.result = std::move(kept);
  }
  return refs;
}

// Needs the refs gathered from every field, so that a value recognised late also clears its edits
// in earlier fields. Absent refs, or refs that test false, leave all edits alone.
void _reference_consistency(std::vector<Field>& fields, FileStats* stats, const std::optional<References>& refs) {
  if (!refs || !*refs) return;
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec = f.dec();
    withdraw_if(f, stats, [&](const Edit& e) { return refs->repeated(view(dec, e), e.etype); });
  }
}

// ---- numbers over a column of amounts ----

void _gapped_amounts(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine) {
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec;
    bool made = false, changed = false;
    std::vector<Edit> out;
    for (Edit& e : f.result) {
      if (!NUMBER_TYPES().count(e.etype)) {
        out.push_back(std::move(e));
        continue;
      }
      if (!made) dec = f.dec(), made = true;
      std::u32string_view v = view(dec, e);
      // Only an edit that spans a tab or a run of two or more spaces can reach over columns; the
      // rest pass through.
      if (!col_gap_rx().contains(v)) {
        out.push_back(std::move(e));
        continue;
      }
      size_t lead = 0;
      while (lead < v.size() && is_space(v[lead])) ++lead;
      std::u32string_view t = trim(v);
      std::vector<std::pair<size_t, size_t>> pieces;  // offsets in t
      size_t pos = 0;
      for (const Match& m : col_gap_rx().find_all(t)) {
        // Offsets are kept relative to the trimmed text; lead brings them back to positions in the
        // field later.
        if (m.start() > pos) pieces.push_back({pos, m.start()});
        pos = m.end();
      }
      if (pos < t.size()) pieces.push_back({pos, t.size()});
      if (pieces.size() < 2) {
        out.push_back(std::move(e));
        continue;
      }
      auto piece = [&](size_t k) { return t.substr(pieces[k].first, pieces[k].second - pieces[k].first); };
      bool all_amounts = true;
      for (size_t k = 0; k < pieces.size(); ++k) all_amounts &= plain_amount_rx().full_match(piece(k));
      changed = true;
      // "1,200  3,400" is two amounts side by side, so the edit goes altogether.
      if (all_amounts) {
        count_withdrawn(stats, e.etype);
        continue;
      }
      // True when the edit stops in the middle of a number: a digit follows directly, or a point
      // or comma and then a digit. This shows that the span ran into the next column.
      bool into_next = e.end < dec.size() && (is_decimal(dec[e.end]) || ((dec[e.end] == U'.' || dec[e.end] == U',') &&
                                                                        e.end + 1 < dec.size() && is_decimal(dec[e.end + 1])));
      bool later_amount = false;
      for (size_t k = 1; k < pieces.size(); ++k) {
        auto p = piece(k);
        // Bare digits are left out because they may be a further group of the same number;
        // "4,500.00" is clearly a separate amount.
        later_amount |= plain_amount_rx().full_match(p) && !std::all_of(p.begin(), p.end(), is_decimal);
      }
      // With neither sign the gap is taken as spacing inside one number: "0171  555" keeps its
      // edit whole.
      if (!into_next && !later_amount) {
        out.push_back(std::move(e));
        continue;
      }
      auto first = piece(0);
      size_t a = e.start + lead + pieces[0].first, b = a + first.size();
      size_t digits = std::count_if(first.begin(), first.end(), is_decimal);
      // Only the first column may survive, and only with four digits and no amount form. In
      // "0012345  4,500.00" the edit shrinks to "0012345"; had the first piece been "12", the edit
      // would be withdrawn.
      auto s = digits >= 4 && !plain_amount_rx().full_match(first) ? stand_in(engine, first, e.etype) : std::nullopt;
      if (!s || *s == first) {
        count_withdrawn(stats, e.etype);
        continue;
      }
      out.push_back({a, b, *s, e.etype});
    }
    f.result = std::move(out);
    if (changed) sort_edits(f.result);
  }
}

// ---- company parties in label and value segments ----

void _party_segments(std::vector<Field>& fields, FileStats* stats) {
  struct Ref {
    Field* field;
    size_t start, end;
  };
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec = f.dec();
    // A field without a colon cannot hold a segment, and very long ones are skipped to bound the
    // work.
    if (dec.find(U':') == std::u32string::npos || dec.size() > 200000) continue;
    std::vector<Cell> cells;
    std::vector<Ref> refs;
    for (const Match& m : kv_piece_rx().find_all(dec)) {
      size_t a = m.start(2), b = m.end(2);
      while (b > a && is_space(dec[b - 1])) --b;
      Cell c;
      c.head = std::u32string(m.str(dec, 1));
      c.text = dec.substr(a, b - a);
      for (const Edit& e : f.result)
        if (e.start >= a && e.end <= b) c.spans.push_back({e.start - a, e.end - a, e.etype});
      cells.push_back(std::move(c));
      refs.push_back({&f, a, b});
    }
    if (cells.empty()) continue;
    std::vector<Cell*> ptrs;
    // Pointers are taken only once cells is complete, since a later push_back could move its
    // elements.
    for (auto& c : cells) ptrs.push_back(&c);
    for (const ColumnAction& act : party_actions(ptrs)) {
      // refs runs parallel to cells, so the cell's position in the vector finds its range in the
      // field. This relies on act.cell being one of the pointers handed in.
      const Ref& r = refs[static_cast<size_t>(act.cell - cells.data())];
      withdraw_if(f, stats, [&](const Edit& e) { return e.start >= r.start && e.end <= r.end && act.types.count(e.etype); });
    }
  }
}

// ---- name-part labels ----

bool _lexicon_name(std::u32string_view word) {
  // Tries the word as written in lower case, then with accents folded, so "José" can also be found
  // as "jose". A failure of the lexicon or of the conversion counts as no name.
  try {
    const auto& lex = tables_seam::name_lexicon();
    std::u32string w = to_lower(nfc(word));
    if (lex.first.count(w) || lex.second.count(w)) return true;
    std::u32string folded = to_lower(fold_ascii(w));
    return lex.first.count(folded) || lex.second.count(folded);
  } catch (const std::exception&) {
    return false;
  }
}

// Collects values under name-part labels from labelled fields and from "key: value" lines, lets
// accepted_name_parts choose among them by nearness and by signs of a real name, then turns each
// accepted value into one PERSON edit. Nothing is replaced until all candidates are known, because
// they support one another.
void _schema_names(std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats, bool table) {
  struct Cand {
    size_t field;
    size_t line;
    // Set only for a pair found inside a text; a labelled field has its key outside the decoded
    // text.
    std::optional<size_t> key_start;
    size_t start, end;  // the value, in the field's decoded text
    SchemaLabel label;
    std::u32string label_text;
  };
  std::vector<Cand> cands;
  // Labels that are not name parts are stored as well, so a repeated label is judged once.
  std::map<std::u32string, std::optional<SchemaLabel>> memo;
  auto schema = [&](const std::u32string& l) {
    auto it = memo.find(l);
    if (it == memo.end()) it = memo.emplace(l, _schema_label(l)).first;
    return it->second;
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    Field& f = fields[i];
    if (f.label) {
      auto sl = schema(*f.label);
      if (!sl) continue;
      std::u32string dec = f.dec();
      if (auto r = _name_part_value(dec)) {
        cands.push_back({i, 0, std::nullopt, r->first, r->second, *sl, *f.label});
      } else if (!f.result.empty()) {
        std::u32string_view t = trim(dec);
        // The label fits but the value is a placeholder, so a PERSON edit over exactly that
        // trimmed text is withdrawn and no candidate is made.
        if (!t.empty() && nullish_name_part(t)) {
          size_t a = static_cast<size_t>(t.data() - dec.data()), b = a + t.size();
          withdraw_if(f, stats, [&](const Edit& e) { return e.etype == "PERSON" && e.start == a && e.end == b; });
        }
      }
      // A labelled field is not searched for inline pairs, whatever its label gave.
      continue;
    }
    std::u32string dec = f.dec();
    if (dec.size() >= 1000000 || dec.find_first_of(U":=") == std::u32string::npos) continue;
    std::vector<size_t> line_starts{0};
    for (size_t k = 0; k < dec.size(); ++k)
      if (dec[k] == U'\n') line_starts.push_back(k + 1);
    for (const Match& m : inline_kv_rx().find_all(dec)) {
      std::u32string key(trim(m.str(dec, 1)));
      auto sl = schema(key);
      if (!sl) continue;
      auto r = _name_part_value(m.str(dec, 2));
      if (!r) continue;
      size_t line = static_cast<size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), m.start()) -
                                        line_starts.begin()) - 1;
      // The offsets in r count from the value group, so the group's start is added to reach
      // positions in the field.
      cands.push_back({i, line, m.start(1), m.start(2) + r->first, m.start(2) + r->second, *sl, key});
    }
  }
  if (cands.empty()) return;
  std::vector<NamePartCand> parts;
  // parts keeps the order of cands, so indices passed to near and named, and those returned, can
  // be used on cands directly.
  for (const Cand& c : cands) parts.push_back({c.label});
  auto near = [&](size_t i, size_t j) {
    const Cand &c = cands[i], &o = cands[j];
    if (table) return true;
    if (o.field == c.field && (o.line > c.line ? o.line - c.line : c.line - o.line) <= 4) return true;
    return o.line == 0 && c.line == 0 && (o.field > c.field ? o.field - c.field : c.field - o.field) <= 4;
  };
  auto named = [&](size_t i) {
    const Cand& c = cands[i];
    const Field& f = fields[c.field];
    // A PERSON edit that merely touches the value is enough; failing that, one word of it in the
    // lexicon is.
    for (const Edit& e : f.result)
      if (e.etype == "PERSON" && e.start < c.end && e.end > c.start) return true;
    std::u32string dec = f.dec();
    static const Regex word(U"\\p{L}+");
    std::u32string_view v = std::u32string_view(dec).substr(c.start, c.end - c.start);
    for (const Match& m : word.find_all(v))
      if (_lexicon_name(m.str(v))) return true;
    return false;
  };
  std::vector<const Cand*> accepted;
  for (size_t i : accepted_name_parts(parts, near, named)) accepted.push_back(&cands[i]);
  for (const Cand* c : accepted) {
    Field& f = fields[c->field];
    // An edit lying between the key's start and the value has read the label as data, so it goes
    // even if the value itself ends up unchanged.
    if (c->key_start)
      withdraw_if(f, stats, [&](const Edit& e) { return e.start >= *c->key_start && e.end <= c->start; });
    std::u32string dec = f.dec();
    std::u32string_view v = std::u32string_view(dec).substr(c->start, c->end - c->start);
    bool exact = false, straddle = false;
    for (const Edit& e : f.result) {
      exact |= e.etype == "PERSON" && e.start == c->start && e.end == c->end;
      bool overlap = e.start < c->end && e.end > c->start, inside = e.start >= c->start && e.end <= c->end;
      // An edit reaching across the value's border could not be replaced without changing text
      // outside it, so such a value is skipped.
      straddle |= overlap && !inside;
    }
    if (exact || straddle || label_like_value(v, c->label_text)) continue;
    auto s = stand_in(engine, v, "PERSON");
    if (!s || *s == v) continue;
    withdraw_if(f, stats, [&](const Edit& e) { return e.start >= c->start && e.end <= c->end; });
    f.result.push_back({c->start, c->end, *s, "PERSON"});
    count_added(stats, "PERSON");
    sort_edits(f.result);
  }
}

}  // namespace tw
