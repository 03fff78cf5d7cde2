// Mail headers: parsing in place, encoded words, parameters, file names and
// message ids.
#include "formats/text/mail_headers.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/mail_transfer.h"

namespace tw {
namespace {

// A mark at the start of the head would otherwise count as part of the first header's name. The
// Header constructor steps over it and key() drops it, while render() still writes it because
// `name` keeps it.
constexpr std::u32string_view BOM = U"\uFEFF";

// Keys are lower-case because they are compared with Header::key(). A header listed here skips the
// field pass of redact_headers; those also listed in msgid_headers() still go through redact_msgid
// afterwards.
const std::set<std::u32string>& keep_headers() {
  static const std::set<std::u32string> k = {
      U"accept-language", U"arc-message-signature", U"arc-seal", U"auto-submitted", U"content-id",
      U"content-language", U"content-length", U"content-location-type", U"content-md5",
      U"content-transfer-encoding", U"date", U"dkim-signature", U"domainkey-signature", U"importance",
      U"in-reply-to", U"list-id", U"list-unsubscribe-post", U"message-id", U"mime-version", U"precedence",
      U"priority", U"references", U"resent-date", U"resent-message-id", U"thread-index", U"x-mimeole",
      U"x-ms-exchange-organization-scl", U"x-ms-has-attach", U"x-ms-tnef-correlator", U"x-msmail-priority",
      U"x-priority"};
  return k;
}

// In these headers a quoted string becomes a unit of its own in _header_units, so a quoted display
// name is read without its quotes. In other headers quote marks are ordinary text.
const std::set<std::u32string>& address_headers() {
  static const std::set<std::u32string> k = {
      U"bcc", U"cc", U"delivered-to", U"disposition-notification-to", U"errors-to", U"from", U"mail-followup-to",
      U"mail-reply-to", U"reply-to", U"resent-bcc", U"resent-cc", U"resent-from", U"resent-sender", U"resent-to",
      U"return-path", U"sender", U"to", U"x-original-to", U"x-receiver", U"x-sender"};
  return k;
}

// Two of these, original-message-id and x-message-id, are not in keep_headers(), so they pass
// through the field pass first and through redact_msgid after it.
const std::set<std::u32string>& msgid_headers() {
  static const std::set<std::u32string> k = {U"content-id", U"in-reply-to", U"message-id", U"original-message-id",
                                             U"references", U"resent-message-id", U"x-message-id"};
  return k;
}

// Space and tab alone, the two characters that can open a continuation line. param_blank also
// takes line ends, so that parameters can be parsed in a value that is still folded.
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool param_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }
bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}

// Header text whose characters are bytes (a marker stands for its own byte).
std::string as_bytes(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    // Three cases: ASCII as it is, a marker as the single byte it stands for, and anything else as
    // its UTF-8 bytes.
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if (is_marker(c))
      out.push_back(static_cast<char>(c - MARKER_BASE));
    else
      append_utf8(out, c);
  }
  return out;
}

// Folds (a line end and the blank after it) read as blanks.
std::u32string unfold(std::u32string_view v) {
  std::u32string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // The CR of a CRLF pair is dropped and the LF decides in the next round what the pair becomes.
    if (v[i] == U'\r' && i + 1 < v.size() && v[i + 1] == U'\n') continue;
    if (v[i] == U'\n') {
      // The LF goes and the blank after it stays, so "a;\r\n b" reads as "a; b". An LF with no
      // blank after it becomes a space, which keeps the words on both sides apart.
      if (i + 1 < v.size() && blank(v[i + 1])) continue;
      out.push_back(U' ');
      continue;
    }
    out.push_back(v[i]);
  }
  return out;
}

// Length of the encoded word at `i`, 0 when none; its parts through the
// out-parameters.
size_t encoded_word_at(std::u32string_view s, size_t i, std::u32string_view* charset = nullptr,
                       char* enc = nullptr, std::u32string_view* payload = nullptr) {
  if (s.substr(i, 2) != U"=?") return 0;
  // The character set runs up to "?" or "*". A language after the star is skipped, so
  // "=?utf-8*en?Q?a?=" gives the charset "utf-8".
  size_t p = i + 2, cs = p;
  while (p < s.size() && s[p] != U'?' && s[p] != U'*' && !is_space(s[p])) ++p;
  if (p == cs) return 0;
  size_t cs_end = p;
  if (p < s.size() && s[p] == U'*') {
    ++p;
    while (p < s.size() && s[p] != U'?' && !is_space(s[p])) ++p;
  }
  // The length test covers s[p], s[p + 1] and s[p + 2], which are read next without further
  // checks.
  if (p + 3 > s.size() || s[p] != U'?') return 0;
  char32_t e = s[p + 1];
  if (e != U'B' && e != U'b' && e != U'Q' && e != U'q') return 0;
  if (s[p + 2] != U'?') return 0;
  // The payload may be empty but holds no "?" and no white space. In "=?utf-8?Q?a?=" it starts at
  // 10, q stops at 11, and the length returned is 13.
  size_t pl = p + 3, q = pl;
  while (q < s.size() && s[q] != U'?' && !is_space(s[q])) ++q;
  if (q + 1 >= s.size() || s[q] != U'?' || s[q + 1] != U'=') return 0;
  // The out-parameters are written only once the whole word has matched, so a caller's defaults
  // survive a failed try.
  if (charset) *charset = s.substr(cs, cs_end - cs);
  if (enc) *enc = static_cast<char>(e);
  if (payload) *payload = s.substr(pl, q - pl);
  return q + 2 - i;
}

// One parameter of a header value, by its place in the value.
struct Param {
  size_t start = 0;  // the ";"
  std::u32string name;  // lower-cased
  // Kept apart from eq_begin because a plain parameter that turns into an extended one gets its
  // "*" right here.
  size_t name_end = 0;
  std::u32string star;  // "", "*", "*0", "*1*"
  size_t eq_begin = 0, eq_end = 0;  // "=" with its blanks
  size_t val_begin = 0, val_end = 0;
  bool quoted = false;
  // A lone star means a single percent-encoded value; a longer one carries a segment number, as in
  // "name*0" or "name*1*". The two tests never hold together.
  bool extended() const { return star == U"*"; }
  bool continued() const { return star.size() > 1; }
};

// Takes the string with both quotes on. A backslash goes and the character after it stays; the
// bound i + 2 keeps a backslash right before the closing quote from reaching out to that quote.
std::u32string unquote(std::u32string_view q) {
  std::u32string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == U'\\' && i + 2 < q.size()) ++i;
    out.push_back(q[i]);
  }
  return out;
}

// Lengths of the quoted strings of one value (with both quotes), 0 when
// unterminated. A quote with no closing quote after it leaves every later
// quote without one too (a later quote is either seen by the first one's scan,
// which would close it, or escaped, after which both scans read alike), so
// the rest of the value is read once, not once for every quote in it.
class Quotes {
 public:
  explicit Quotes(std::u32string_view s) : s_(s) {}
  // The length counts both quotes, so callers can add it to their position. 0 covers both "no
  // quote here" and "never closed".
  size_t at(size_t i) {
    if (i >= s_.size() || s_[i] != U'"' || i >= open_from_) return 0;
    for (size_t p = i + 1; p < s_.size(); ++p) {
      if (s_[p] == U'\\') {
        ++p;
        continue;
      }
      if (s_[p] == U'"') return p + 1 - i;
    }
    open_from_ = i;
    return 0;
  }

 private:
  std::u32string_view s_;
  size_t open_from_ = std::u32string_view::npos;
};

// Positions refer to `v` as given, so callers can splice new text in place; they go stale once the
// value changes. For `a; name="b c"` the one parameter has start 1, name_end 7, val_begin 8 and
// val_end 13, the quotes included.
std::vector<Param> parse_params(std::u32string_view v) {
  std::vector<Param> out;
  Quotes quotes(v);
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == U'"') {  // a quoted string outside a parameter is passed over whole
      size_t n = quotes.at(i);
      // An unterminated quote is passed as a single character, so the parameters after it are
      // still found.
      i += n ? n : 1;
      continue;
    }
    if (v[i] != U';') {
      ++i;
      continue;
    }
    Param p;
    p.start = i;
    size_t k = i + 1;
    while (k < v.size() && param_blank(v[k])) ++k;
    if (k >= v.size() || !ascii_letter(v[k])) {
      // Reading resumes at the character that was no letter, not after it: in ";;name=a" the
      // second ";" can then open the parameter.
      i = k;
      continue;
    }
    size_t nb = k;
    while (k < v.size() && (ascii_letter(v[k]) || ascii_digit(v[k]) || v[k] == U'_' || v[k] == U'-')) ++k;
    p.name = to_lower(v.substr(nb, k - nb));
    p.name_end = k;
    if (k < v.size() && v[k] == U'*') {
      // Reads the star with its digits and an optional closing star: "*", "*0" or "*0*". A star
      // after the digits marks that segment as percent-encoded.
      size_t sb = k++;
      if (k < v.size() && ascii_digit(v[k])) {
        while (k < v.size() && ascii_digit(v[k])) ++k;
        if (k < v.size() && v[k] == U'*') ++k;
      }
      p.star = v.substr(sb, k - sb);
    }
    p.eq_begin = k;
    while (k < v.size() && blank(v[k])) ++k;
    // A word without "=" is no parameter and is not reported. Reading goes on from here, so a
    // following ";" is not missed.
    if (k >= v.size() || v[k] != U'=') {
      i = k;
      continue;
    }
    ++k;
    while (k < v.size() && blank(v[k])) ++k;
    p.eq_end = k;
    p.val_begin = k;
    // A quote that is never closed falls to the bare reading below, which ends at the next ";" or
    // blank.
    if (size_t n = quotes.at(k); n) {
      p.quoted = true;
      k += n;
    } else {
      while (k < v.size() && v[k] != U';' && !param_blank(v[k])) ++k;
    }
    p.val_end = k;
    out.push_back(p);
    i = k;
  }
  return out;
}

// Quotes and escapes are off, but encoded words and percent escapes are still in; decoding them is
// the caller's step, as it depends on the parameter's star.
std::u32string raw_value(std::u32string_view v, const Param& p) {
  std::u32string_view r = v.substr(p.val_begin, p.val_end - p.val_begin);
  return p.quoted ? unquote(r) : std::u32string(r);
}

bool has_encoded_word(std::u32string_view s) {
  for (size_t i = s.find(U"=?"); i != std::u32string_view::npos; i = s.find(U"=?", i + 1))
    if (encoded_word_at(s, i)) return true;
  return false;
}

// Writes in the wanted character set when the codec is known and can hold the text, otherwise in
// UTF-8. `used` tells the caller which label has to stand before the percent-encoded bytes.
std::u32string encode_param_text(std::u32string_view text, std::string_view charset, std::string* used) {
  if (auto bytes = encode_codec(text, charset); bytes && known_codec(charset)) {
    *used = std::string(charset);
    return ascii32(pct_encode(*bytes));
  }
  *used = "utf-8";
  return ascii32(pct_encode(to_utf8(text)));
}

}  // namespace

Header::Header(std::u32string r) : raw(std::move(r)) {
  // The line end is split off into `end`, so a value can be changed without touching it. It stays
  // empty for a last line without one.
  size_t body_end = raw.size();
  if (body_end >= 2 && raw[body_end - 2] == U'\r' && raw[body_end - 1] == U'\n')
    end = U"\r\n";
  else if (body_end >= 1 && raw[body_end - 1] == U'\n')
    end = U"\n";
  body_end -= end.size();
  std::u32string_view body = std::u32string_view(raw).substr(0, body_end);
  size_t colon = body.find(U':');
  // A group that opens with a blank or a line end cannot start a header. It stays unnamed and its
  // whole text becomes the value.
  bool named = colon != std::u32string_view::npos && !body.empty() && !blank(body[0]) && body[0] != U'\r' &&
               body[0] != U'\n';
  if (named) {
    size_t p = body.substr(0, BOM.size()) == BOM ? BOM.size() : 0;
    size_t first = p;
    while (p < colon && body[p] >= 33 && body[p] <= 126) ++p;
    // The name must be printable ASCII right up to the colon, with blanks allowed only before the
    // colon. "Subject : x" is named, whereas "Dear all: hi" is not: p stops at 4, moves to 5 past
    // the blank, and the colon is at 8.
    if (p == first) named = false;
    while (named && p < colon && blank(body[p])) ++p;
    if (p != colon) named = false;
  }
  if (named) {
    // The name is kept exactly as written, with its case, byte order mark and blanks before the
    // colon, so that render() gives back the same text.
    name = body.substr(0, colon);
    value = body.substr(colon + 1);
  } else {
    value = body;
  }
}

// The form to compare with: lower-case, without the byte order mark and surrounding blanks. An
// unnamed header gives an empty key.
std::u32string Header::key() const {
  std::u32string_view n = name;
  if (n.substr(0, BOM.size()) == BOM) n.remove_prefix(BOM.size());
  return to_lower(trim(n));
}

std::u32string Header::render() const {
  // An unnamed header is written from `raw`, so a change to its `value` alone does not show.
  // redact_headers sets `raw` for this reason.
  if (name.empty()) return raw;
  return name + U":" + value + end;
}

// Gathers a line and the continuation lines after it into one Header, folds included. No character
// is dropped, so rendering the unchanged list gives the head back.
std::vector<Header> parse_headers(std::u32string_view head) {
  std::vector<Header> out;
  std::u32string group;
  size_t i = 0;
  while (i < head.size()) {
    size_t nl = head.find(U'\n', i);
    size_t e = nl == std::u32string_view::npos ? head.size() : nl + 1;
    std::u32string_view line = head.substr(i, e - i);
    bool cont = !line.empty() && blank(line[0]);
    // A continuation line at the very top has nothing to join and opens a group itself.
    if (!cont && !group.empty()) {
      out.emplace_back(std::move(group));
      // A moved-from string has no promised content, so it is emptied before the next line is
      // added.
      group.clear();
    }
    group += line;
    i = e;
  }
  if (!group.empty()) out.emplace_back(std::move(group));
  return out;
}

std::u32string render_headers(const std::vector<Header>& headers) {
  std::u32string out;
  for (const Header& h : headers) out += h.render();
  return out;
}

// The first Content-Type header decides. The second member is the whole value, parameters
// included, for param_get; with no such header the answer is "text/plain" and an empty value.
std::pair<std::string, std::u32string> content_type(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (h.key() != U"content-type") continue;
    std::u32string v = unfold(h.value);
    bool marks = std::any_of(v.begin(), v.end(), is_marker);
    std::u32string_view type = std::u32string_view(v).substr(0, std::min(v.find(U';'), v.size()));
    // The plain case: no markers in the value and an ASCII type. The type is then taken as
    // written, trimmed and lower-cased, and an empty one counts as text/plain.
    if (!marks && is_ascii(type)) {
      std::string t = lower_ascii(narrow(trim(type)));
      return {t.empty() ? "text/plain" : t, v};
    }
    // Stray bytes or letters of an unread page: the marks and the non-ASCII
    // runs that follow a ";" and its blanks and precede a letter go.
    std::u32string clean;
    for (char32_t c : v)
      if (!is_marker(c)) clean.push_back(c);
    std::u32string cleaner;
    for (size_t i = 0; i < clean.size(); ++i) {
      cleaner.push_back(clean[i]);
      if (clean[i] != U';') continue;
      size_t k = i + 1;
      while (k < clean.size() && blank(clean[k])) ++k;
      size_t r = k;
      while (r < clean.size() && clean[r] >= 0x80) ++r;
      // In "; éname=a" k stops at the "é" and r at the "n". The blank is copied and the loop
      // resumes at "n", giving "; name=a". A run with no letter after it stays.
      if (r > k && r < clean.size() && ascii_letter(clean[r])) {
        cleaner.append(clean, i + 1, k - i - 1);
        i = r - 1;
      }
    }
    std::u32string_view t2 = std::u32string_view(cleaner).substr(0, std::min(cleaner.find(U';'), cleaner.size()));
    std::string t;
    // Comments in brackets, nested ones too, and white space are left out, so "text/(x) html"
    // becomes "text/html".
    int depth = 0;
    for (char32_t c : t2) {
      if (c == U'(') ++depth;
      else if (c == U')' && depth > 0) --depth;
      else if (depth == 0 && c < 0x80 && !is_space(c)) t.push_back(static_cast<char>(c));
    }
    t = lower_ascii(t);
    auto token = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    };
    size_t slash = t.find('/');
    // Both sides of the first slash must be non-empty and made of token characters. A second slash
    // fails too, as "/" is not among them, and the type falls back to text/plain.
    bool ok = slash != std::string::npos && slash > 0 && slash + 1 < t.size() &&
              std::all_of(t.begin(), t.begin() + static_cast<long>(slash), token) &&
              std::all_of(t.begin() + static_cast<long>(slash) + 1, t.end(), token);
    return {ok ? t : "text/plain", cleaner};
  }
  return {"text/plain", U""};
}

// `key` must be lower-case to match. The first header of that name counts, and a missing one
// cannot be told from an empty one.
std::u32string header_value(const std::vector<Header>& headers, std::u32string_view key) {
  for (const Header& h : headers)
    if (h.key() == key) return std::u32string(trim(unfold(h.value)));
  return U"";
}

namespace detail {

DecodedWord _decode_ew_cs(std::string_view charset, char enc, std::string_view payload, FileStats* stats) {
  std::optional<std::string> bytes;
  if (enc == 'b' || enc == 'B')
    bytes = base64_decode_word(payload);
  else
    bytes = q_decode(payload);
  // A base64 payload that does not decode is shown as its own text, under the label it came with.
  if (!bytes) return {ascii32(payload), std::string(charset)};
  CharsetReading r = charset_decode(*bytes, charset);
  if (r.guessed && stats)
    stats->notes.emplace_back(
        "a mail header named a character set that is unknown or does not fit its bytes; it was read as old "
        "Windows/Mac text \xE2\x80\x94 check the names");
  bool keeps = r.codec && known_codec(charset);
  return {std::move(r.text), keeps ? std::string(charset) : std::string("utf-8")};
}

Rfc2231 _rfc2231_decode(std::u32string_view v) {
  Rfc2231 out;
  std::string cs = "us-ascii";
  std::u32string_view data = v;
  size_t a = v.find(U'\'');
  // Both apostrophes are needed for a prefix: "utf-8'en'a%20b" gives the language "en" and the
  // text "a b". With fewer, the whole value is data and the character set is taken as us-ascii.
  size_t b = a == std::u32string_view::npos ? a : v.find(U'\'', a + 1);
  if (b != std::u32string_view::npos) {
    cs = narrow(v.substr(0, a));
    out.language = v.substr(a + 1, b - a - 1);
    data = v.substr(b + 1);
  }
  // A prefix may leave the character set empty, as in "''abc"; such a value is read, and later
  // written, as UTF-8.
  std::string label = cs.empty() ? "utf-8" : cs;
  CharsetReading r = charset_decode(pct_decode(as_bytes(data)), label);
  out.text = std::move(r.text);
  out.charset = r.codec ? cs : "utf-8";
  if (out.charset.empty()) out.charset = "utf-8";
  return out;
}

// The map puts the segments in number order, whatever their order in the header. Percent-decoded
// bytes collect in `pending` and are decoded together, because a character may be split: "%C3"
// ending one segment and "%A9" opening the next make one "é".
std::u32string _join_continuations(const std::map<int, std::pair<std::u32string, bool>>& segments) {
  std::string charset = "utf-8";
  std::string pending;
  std::u32string out;
  auto flush = [&] {
    if (pending.empty()) return;
    out += charset_decode(pending, charset).text;
    pending.clear();
  };
  for (const auto& [num, seg] : segments) {
    const auto& [text, encoded] = seg;
    if (encoded) {
      std::u32string_view data = text;
      // The character set prefix is looked for in segment 0 alone; in later segments an apostrophe
      // is part of the name.
      if (num == 0) {
        size_t a = data.find(U'\'');
        size_t b = a == std::u32string_view::npos ? a : data.find(U'\'', a + 1);
        if (b != std::u32string_view::npos) {
          std::string cs = narrow(data.substr(0, a));
          if (!cs.empty()) charset = cs;
          data = data.substr(b + 1);
        }
      }
      pending += pct_decode(as_bytes(data));
    } else {
      // The waiting bytes come before this plain segment, so they must be written out first.
      flush();
      out += text;
    }
  }
  flush();
  return out;
}

}  // namespace detail

// An extended value wins over a plain one wherever it stands, and the last extended one counts.
// Among plain ones the first counts. Numbered segments are joined only when neither form was
// found.
std::optional<std::u32string> param_get(std::u32string_view value, std::u32string_view name) {
  std::u32string want = to_lower(name);
  std::optional<std::u32string> found;
  std::map<int, std::pair<std::u32string, bool>> segments;
  for (const Param& p : parse_params(value)) {
    if (p.name != want) continue;
    std::u32string v = raw_value(value, p);
    if (p.extended()) {
      found = detail::_rfc2231_decode(v).text;
    } else if (p.continued()) {
      int num = 0;
      for (char32_t c : p.star)
        if (ascii_digit(c)) num = std::min(num * 10 + static_cast<int>(c - U'0'), 100000);
      // A closing star marks the segment as percent-encoded. A repeated number replaces the
      // earlier segment.
      segments[num] = {v, p.star.back() == U'*'};
    } else if (!found) {
      found = ew_decode_all(v);
    }
  }
  if (!found && !segments.empty()) return detail::_join_continuations(segments);
  return found;
}

// Changes the first Content-Type header and does nothing when there is none; no header is added.
void set_charset(std::vector<Header>& headers, std::string_view charset) {
  for (Header& h : headers) {
    if (h.key() != U"content-type") continue;
    std::u32string quoted = U"\"" + ascii32(charset) + U"\"";
    for (const Param& p : parse_params(h.value)) {
      if (p.name != U"charset" || !p.star.empty()) continue;
      // The replaced range includes any old quotes. The positions of the other parameters are
      // stale after this, hence the return.
      h.value.replace(p.val_begin, p.val_end - p.val_begin, quoted);
      return;
    }
    // Trailing blanks go so that the new parameter follows the last one directly. The line end is
    // held in `end` and is not affected.
    size_t e = h.value.size();
    while (e > 0 && param_blank(h.value[e - 1])) --e;
    h.value.resize(e);
    h.value += U"; charset=" + quoted;
    return;
  }
}

std::u32string make_ew(std::u32string_view text, std::string_view charset, char enc) {
  std::string label(charset);
  std::optional<std::string> bytes;
  if (known_codec(label)) bytes = encode_codec(text, label);
  if (!bytes) {
    label = "utf-8";
    bytes = to_utf8(text);
  }
  std::string payload = (enc == 'b' || enc == 'B') ? base64_encode(*bytes) : q_encode(*bytes);
  return ascii32("=?" + label + "?" + std::string(1, enc) + "?" + payload + "?=");
}

std::u32string ew_decode_all(std::u32string_view s, FileStats* stats) {
  std::u32string out;
  size_t i = 0;
  size_t last_word_end = std::u32string_view::npos;
  while (i < s.size()) {
    std::u32string_view cs, payload;
    char enc = 'b';
    if (size_t n = encoded_word_at(s, i, &cs, &enc, &payload)) {
      // Blanks between two encoded words are not shown.
      if (last_word_end != std::u32string_view::npos) {
        // The characters since the last word were pushed to `out` one by one, so cutting
        // gap.size() off its end removes exactly the gap.
        std::u32string_view gap = s.substr(last_word_end, i - last_word_end);
        if (std::all_of(gap.begin(), gap.end(), [](char32_t c) { return param_blank(c); }))
          out.resize(out.size() - gap.size());
      }
      out += detail::_decode_ew_cs(narrow(cs), enc, narrow(payload), stats).text;
      i += n;
      last_word_end = i;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

namespace detail {

std::u32string _hdr_plain_escape(std::u32string_view s) {
  if (is_ascii(s)) return std::u32string(s);
  return make_ew(s, "utf-8", 'Q');
}

std::u32string _quoted_encoder(std::u32string_view s) {
  // An encoded word is not recognised inside quotes, so it stands without them.
  if (!is_ascii(s)) return make_ew(s, "utf-8", 'B');
  std::u32string out = U"\"";
  for (char32_t c : s) {
    if (c == U'\\' || c == U'"') out.push_back(U'\\');
    out.push_back(c);
  }
  out.push_back(U'"');
  return out;
}

// Cuts the value into units in reading order, each with its raw text and the text it shows. Names
// are thus looked for in decoded text, and each replaced piece is written back in its own
// encoding.
std::vector<U> _header_units(std::u32string_view value, bool address, FileStats* stats) {
  std::vector<U> units;
  // Runs parallel to `units`: each push to one needs a push to the other, or the gap pass at the
  // end reads the wrong entries.
  std::vector<bool> is_word;
  std::u32string plain;
  Quotes quotes(value);
  auto flush = [&] {
    if (plain.empty()) return;
    units.push_back(U::text(std::move(plain)));
    is_word.push_back(false);
    plain.clear();
  };
  static const EncoderPtr quoted = std::make_shared<Encoder>(Encoder{_quoted_encoder, false});
  size_t i = 0;
  while (i < value.size()) {
    std::u32string_view cs, payload;
    char enc = 'b';
    if (size_t n = encoded_word_at(value, i, &cs, &enc, &payload)) {
      flush();
      DecodedWord w = _decode_ew_cs(narrow(cs), enc, narrow(payload), stats);
      std::string charset = w.charset;
      auto encoder = std::make_shared<Encoder>(Encoder{[charset, enc](std::u32string_view t) {
        return t.empty() ? std::u32string() : make_ew(t, charset, enc);
      }, false});
      units.emplace_back(BOX, std::u32string(value.substr(i, n)), std::move(w.text), std::move(encoder));
      is_word.push_back(true);
      i += n;
      continue;
    }
    // Covers the line end and one blank, shown as a single space, so a name broken over two lines
    // is read as one. Further blanks go to the plain text.
    size_t fold = 0;
    if (value[i] == U'\n' && i + 1 < value.size() && blank(value[i + 1]))
      fold = 2;
    else if (value[i] == U'\r' && i + 2 < value.size() && value[i + 1] == U'\n' && blank(value[i + 2]))
      fold = 3;
    if (fold) {
      flush();
      units.emplace_back(ATOM, std::u32string(value.substr(i, fold)), U" ");
      is_word.push_back(false);
      i += fold;
      continue;
    }
    if (address && value[i] == U'"') {
      // A quote that is never closed gives 0 and is added to the plain text like any other
      // character.
      if (size_t n = quotes.at(i)) {
        flush();
        std::u32string_view q = value.substr(i, n);
        units.emplace_back(BOX, std::u32string(q), ew_decode_all(unquote(q), stats), quoted);
        is_word.push_back(false);
        i += n;
        continue;
      }
    }
    plain.push_back(value[i++]);
  }
  flush();
  // Whitespace between two encoded words is not displayed.
  for (size_t a = 0; a < units.size(); ++a) {
    if (!is_word[a]) continue;
    size_t b = a + 1;
    while (b < units.size() && !is_word[b] && units[b].kind != BOX &&
           std::all_of(units[b].dec.begin(), units[b].dec.end(), [](char32_t c) { return blank(c); }))
      ++b;
    // A gap of blanks or folds between two words is now shown as nothing while its raw text is
    // kept, so a name split over two encoded words is read in one piece.
    if (b < units.size() && is_word[b] && b > a + 1)
      for (size_t k = a + 1; k < b; ++k) units[k] = U(FIXED, units[k].raw_text(), U"");
  }
  return units;
}

void _ew_spacing(Field& field) {
  std::vector<size_t> starts = unit_starts(field.units);
  std::vector<size_t> word_end, word_start;
  for (size_t i = 0; i < field.units.size(); ++i) {
    const U& u = field.units[i];
    // A quoted string is a BOX too; the "=?" at the start of the raw text tells an encoded word
    // from it.
    if (u.kind == BOX && u.raw_text().rfind(U"=?", 0) == 0) {
      word_start.push_back(starts[i]);
      word_end.push_back(starts[i + 1]);
    }
  }
  if (word_end.empty()) return;
  std::u32string dec = field.dec();
  auto inside_word = [&](size_t pos) {
    for (size_t k = 0; k < word_start.size(); ++k)
      if (word_start[k] <= pos && pos < word_end[k]) return true;
    return false;
  };
  for (Edit& e : field.result) {
    if (is_ascii(e.stand_in) || inside_word(e.start)) continue;
    size_t p = e.start;
    while (p > 0 && blank(dec[p - 1])) --p;
    // Positions are in the decoded text. With a word at 0 to 4, a blank at 4 and an edit from 5, p
    // goes back to 4, which is a word end, so a blank is put in front. Without a blank between
    // them nothing is added.
    bool before = p < e.start && std::find(word_end.begin(), word_end.end(), p) != word_end.end();
    size_t q = e.end;
    while (q < dec.size() && blank(dec[q])) ++q;
    bool after = q > e.end && std::find(word_start.begin(), word_start.end(), q) != word_start.end();
    if (before) e.stand_in.insert(e.stand_in.begin(), U' ');
    if (after) e.stand_in.push_back(U' ');
  }
}

}  // namespace detail

std::u32string new_filename(std::u32string_view name, const MailEngine& engine, FileStats* stats,
                            const std::optional<std::u32string>& new_ext) {
  std::u32string out(name);
  // A name without a letter or digit holds nothing to replace and is kept, as it is when the
  // engine has no name_part.
  if (has_alnum(name) && engine.name_part) out = engine.name_part(name, stats);
  if (new_ext) {
    size_t dot = out.rfind(U'.');
    // The last suffix is replaced, so "report.doc" with "docx" becomes "report.docx". A dot at the
    // very start opens the name and is not cut. An empty new_ext just removes the suffix.
    if (dot != std::u32string::npos && dot > 0) out.resize(dot);
    std::u32string ext = *new_ext;
    if (!ext.empty() && ext[0] != U'.') ext.insert(ext.begin(), U'.');
    out += ext;
  }
  return out;
}

std::u32string redact_filename_params(std::u32string_view value_in, const MailEngine& engine, FileStats* stats,
                                      const std::optional<std::u32string>& new_ext,
                                      const std::vector<std::u32string>& others) {
  static const std::u32string_view NAMES[] = {U"filename", U"name"};
  std::u32string value(value_in), tail;
  // Continued names become one extended parameter with the whole name's
  // stand-in, written after everything else and final from then on.
  for (std::u32string_view pname : NAMES) {
    std::vector<Param> segs;
    for (const Param& p : parse_params(value))
      if (p.name == pname && p.continued()) segs.push_back(p);
    if (segs.empty()) continue;
    std::optional<std::u32string> whole = param_get(value, pname);
    if (!whole) continue;
    std::u32string stand_in = new_filename(*whole, engine, stats, new_ext);
    // When the name does not change, its segments stay as they were written.
    if (stand_in == *whole) continue;
    // Erased from the back so that the positions of the segments still to go stay valid.
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) value.erase(it->start, it->val_end - it->start);
    while (!value.empty() && param_blank(value.back())) value.pop_back();
    tail += U"; " + std::u32string(pname) + U"*=utf-8''" + ascii32(pct_encode(to_utf8(stand_in)));
  }
  std::vector<Param> params = parse_params(value);
  auto is_name = [](const Param& p) { return (p.name == U"filename" || p.name == U"name") && !p.continued(); };
  auto decoded = [](std::u32string_view v, const Param& p) {
    std::u32string raw = raw_value(v, p);
    return p.extended() ? detail::_rfc2231_decode(raw).text : ew_decode_all(raw);
  };
  // The names from this value and from `others` in decoded form, so that an ASCII spelling can be
  // matched with the full one even if that stands in the other header.
  std::vector<std::u32string> known;
  for (const Param& p : params)
    if (is_name(p)) known.push_back(decoded(value, p));
  for (const std::u32string& o : others)
    for (const Param& p : parse_params(o))
      if (is_name(p)) known.push_back(decoded(o, p));
  std::map<std::u32string, std::u32string> memo;
  auto stand_in_of = [&](const std::u32string& name) -> std::u32string {
    if (auto it = memo.find(name); it != memo.end()) return it->second;
    std::u32string out;
    bool done = false;
    if (is_ascii(name)) {
      for (const std::u32string& k : known) {
        if (is_ascii(k)) continue;
        if (fold_ascii(k) == name) {
          out = fold_ascii(new_filename(k, engine, stats, new_ext));
          done = true;
        } else if (fold_german(k) == name) {
          out = fold_german(new_filename(k, engine, stats, new_ext));
          done = true;
        }
        if (done) break;
      }
    }
    if (!done) out = new_filename(name, engine, stats, new_ext);
    // A name often stands in both `filename` and `name`; the second time it gets the same answer
    // without another pass through the engine.
    memo[name] = out;
    return out;
  };
  std::u32string out;
  size_t at = 0;
  for (const Param& p : params) {
    if (!is_name(p)) continue;
    std::u32string raw = raw_value(value, p);
    std::u32string name = decoded(value, p);
    std::u32string s = stand_in_of(name);
    if (s == name) continue;
    std::u32string written;
    // Where the old text is cut. It is moved back to the end of the name when the parameter
    // changes its form.
    size_t from = p.val_begin;
    if (p.extended()) {
      detail::Rfc2231 r = detail::_rfc2231_decode(raw);
      std::string used;
      std::u32string pct = encode_param_text(s, r.charset, &used);
      written = used == r.charset ? ascii32(r.charset) + U"'" + r.language + U"'" + pct : U"utf-8''" + pct;
    } else if (has_encoded_word(raw)) {
      std::u32string_view cs;
      char enc = 'b';
      // The first valid encoded word gives the character set and encoding for the whole new name,
      // which is written as one word.
      for (size_t i = raw.find(U"=?"); i != std::u32string::npos; i = raw.find(U"=?", i + 1))
        if (encoded_word_at(raw, i, &cs, &enc)) break;
      detail::DecodedWord w = detail::_decode_ew_cs(narrow(cs), enc, "", nullptr);
      written = U"\"" + make_ew(s, known_codec(narrow(cs)) ? narrow(cs) : w.charset, enc) + U"\"";
    } else if (is_ascii(s)) {
      std::u32string esc;
      bool special = false;
      for (char32_t c : s) {
        if (c == U'\\' || c == U'"') esc.push_back(U'\\');
        esc.push_back(c);
        if (c == U' ' || std::u32string_view(U";\"()<>@,:\\/[]?=").find(c) != std::u32string_view::npos) special = true;
      }
      written = (p.quoted || special) ? U"\"" + esc + U"\"" : esc;
    } else {
      // The parameter becomes an extended one, with the spacing it had.
      from = p.name_end;
      written = U"*" + value.substr(p.eq_begin, p.eq_end - p.eq_begin) + U"utf-8''" +
                ascii32(pct_encode(to_utf8(s)));
    }
    out += value.substr(at, from - at);
    out += written;
    at = p.val_end;
  }
  out += value.substr(at);
  return out + tail;
}

// Replaces in message ids only what the engine has already met, so it has to run after the passes
// that find names and addresses. Everything outside <local@domain> is copied as it is.
std::u32string redact_msgid(std::u32string_view value, const MailEngine& engine, FileStats* stats) {
  if (!engine.seen || !engine.fields.replace_value) return std::u32string(value);
  auto seen = engine.seen();
  if (seen.empty()) return std::u32string(value);
  std::map<std::u32string, std::u32string> emails;  // lower -> value (the last met)
  std::map<std::u32string, std::u32string> words;   // lower -> word (the first met)
  for (const auto& [v, etype] : seen) {
    if (etype == "EMAIL" && v.find(U'@') != std::u32string::npos) {
      std::u32string t(trim(v));
      // A later spelling of the same address replaces the earlier one here, whereas emplace below
      // keeps the first spelling of a word.
      emails[to_lower(t)] = t;
    } else if (etype == "PERSON" || etype == "USERNAME") {
      for (size_t i = 0; i < v.size();) {
        if (!is_letter(v[i])) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < v.size() && is_letter(v[j])) ++j;
        // Shorter words are left out, since a run of two or three letters turns up in generated
        // ids by chance. Local parts have the same minimum of four below.
        if (j - i >= 4) words.emplace(to_lower(v.substr(i, j - i)), v.substr(i, j - i));
        i = j;
      }
    }
  }
  if (emails.empty() && words.empty()) return std::u32string(value);
  std::vector<std::pair<std::u32string, std::u32string>> locals;  // lower local part -> e-mail
  for (const auto& [low, v] : emails) {
    size_t at = low.find(U'@');
    if (at >= 4) locals.emplace_back(low.substr(0, at), v);
  }
  // Longest first, so that "anna.schmidt" is replaced as a whole before "anna" can match its
  // beginning.
  std::stable_sort(locals.begin(), locals.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  auto count = [&](const char* t) {
    if (stats) stats->count(t);
  };
  std::u32string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t lt = value.find(U'<', i);
    if (lt == std::u32string_view::npos) break;
    size_t k = lt + 1;
    while (k < value.size() && value[k] != U'<' && value[k] != U'>' && value[k] != U'@' && !is_space(value[k])) ++k;
    if (k == lt + 1 || k >= value.size() || value[k] != U'@') {
      // Not an id. The text is copied up to and including this "<" and the search goes on right
      // behind it, so a real id further on is still found.
      out += value.substr(i, lt + 1 - i);
      i = lt + 1;
      continue;
    }
    size_t d = k + 1;
    while (d < value.size() && value[d] != U'<' && value[d] != U'>' && !is_space(value[d])) ++d;
    if (d == k + 1 || d >= value.size() || value[d] != U'>') {
      out += value.substr(i, lt + 1 - i);
      i = lt + 1;
      continue;
    }
    std::u32string local(value.substr(lt + 1, k - lt - 1));
    std::u32string_view domain = value.substr(k + 1, d - k - 1);
    out += value.substr(i, lt - i);
    i = d + 1;
    std::u32string whole = local + U"@" + std::u32string(domain);
    if (auto it = emails.find(to_lower(whole)); it != emails.end()) {
      auto s = engine.fields.replace_value(it->second, "EMAIL");
      if (s && s->find(U'@') != std::u32string::npos) {
        count("EMAIL");
        out += U"<" + *s + U">";
        continue;
      }
    }
    std::u32string new_local = local;
    for (const auto& [low_local, email] : locals) {
      size_t at = to_lower(new_local).find(low_local);
      // The position comes from the lower-cased text and is used in the original, which works only
      // while both have the same length.
      if (at == std::u32string::npos || to_lower(new_local).size() != new_local.size()) continue;
      auto s = engine.fields.replace_value(email, "EMAIL");
      if (!s) continue;
      size_t sa = s->find(U'@');
      if (sa == std::u32string::npos) continue;
      new_local.replace(at, low_local.size(), s->substr(0, sa));
      count("EMAIL");
    }
    std::u32string rebuilt;
    for (size_t p = 0; p < new_local.size();) {
      if (!is_letter(new_local[p])) {
        rebuilt.push_back(new_local[p++]);
        continue;
      }
      size_t q = p;
      while (q < new_local.size() && is_letter(new_local[q])) ++q;
      std::u32string word = new_local.substr(p, q - p);
      auto it = q - p >= 4 ? words.find(to_lower(word)) : words.end();
      std::optional<std::u32string> s;
      if (it != words.end()) s = engine.fields.replace_value(it->second, "PERSON");
      if (!s) {
        rebuilt += word;
      } else {
        std::u32string folded;
        for (char32_t c : fold_ascii(*s))
          if (is_word_char(c)) folded.push_back(c);
        if (folded.empty()) folded = word;
        if (to_lower(word) == word)
          folded = to_lower(folded);
        else if (to_upper(word) == word)
          folded = to_upper(folded);
        rebuilt += folded;
        count("PERSON");
      }
      p = q;
    }
    new_local = rebuilt;
    if (new_local != local)
      out += U"<" + new_local + U"@" + std::u32string(domain) + U">";
    else
      out += value.substr(lt, d + 1 - lt);
  }
  out += value.substr(i);
  return out;
}

void redact_headers(std::vector<Header>& headers, const MailEngine& engine, FileStats* stats,
                    const std::optional<std::u32string>& new_ext) {
  // Copied before the loop changes any value, so that file names in either header can be compared
  // with the original names of both.
  std::vector<std::u32string> others;
  for (const Header& h : headers)
    if (h.key() == U"content-type" || h.key() == U"content-disposition") others.push_back(h.value);
  std::vector<Field> fields;
  // The index of the header each field came from, parallel to `fields`, since skipped headers
  // leave gaps.
  std::vector<size_t> owner;
  for (size_t i = 0; i < headers.size(); ++i) {
    Header& h = headers[i];
    // A line that could not be read as a header may still hold names, so it is treated as one
    // piece of plain text.
    if (h.name.empty()) {
      if (!has_alnum(h.value)) continue;
      fields.emplace_back(std::vector<U>{U::text(h.value)});
      owner.push_back(i);
      continue;
    }
    std::u32string key = h.key();
    // Two families are kept by their prefix, in addition to the listed names.
    if (keep_headers().count(key) || key.rfind(U"x-ms-exchange", 0) == 0 || key.rfind(U"arc-", 0) == 0) continue;
    if (key == U"content-type" || key == U"content-disposition") {
      h.value = redact_filename_params(h.value, engine, stats, new_ext, others);
      continue;
    }
    if (!has_alnum(h.value)) continue;
    fields.emplace_back(detail::_header_units(h.value, address_headers().count(key) > 0, stats),
                        std::u32string(trim(h.name)), detail::_hdr_plain_escape);
    owner.push_back(i);
  }
  // All fields go in one call instead of header by header; the results are then written back
  // through `owner`.
  if (!fields.empty()) redact_fields(engine.fields, fields, stats);
  for (size_t f = 0; f < fields.size(); ++f) {
    // A field without edits is not rendered, so its header keeps the text it had.
    if (fields[f].result.empty()) continue;
    detail::_ew_spacing(fields[f]);
    Header& h = headers[owner[f]];
    if (h.name.empty())
      h.raw = fields[f].render() + h.end;
    else
      h.value = fields[f].render();
  }
  // Last, so that redact_msgid asks for the seen values after the field pass. It also reaches the
  // headers that keep_headers() left out above.
  for (Header& h : headers)
    if (msgid_headers().count(h.key())) h.value = redact_msgid(h.value, engine, stats);
}

// Expects the bare type, without parameters, as content_type() returns it first. Upper and lower
// case are the same, the extension comes with its dot, and an unlisted type gives an empty string.
std::string mime_ext(std::string_view ctype) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"application/pdf", ".pdf"},
      {"application/msword", ".doc"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
      {"application/vnd.ms-excel", ".xls"},
      {"application/vnd.ms-powerpoint", ".ppt"},
      {"application/rtf", ".rtf"},
      {"application/zip", ".zip"},
      {"application/json", ".json"},
      {"application/xml", ".xml"},
      {"application/ics", ".ics"},
      {"image/jpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/gif", ".gif"},
      {"image/tiff", ".tif"},
      {"image/bmp", ".bmp"},
      {"image/webp", ".webp"},
      {"text/plain", ".txt"},
      {"text/html", ".html"},
      {"text/csv", ".csv"},
      {"text/xml", ".xml"},
      {"text/calendar", ".ics"},
      {"text/vcard", ".vcf"},
      {"text/x-vcard", ".vcf"},
      {"message/rfc822", ".eml"},
  };
  std::string key(ctype);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  auto it = table.find(key);
  return it == table.end() ? "" : it->second;
}

}  // namespace tw
