// Mail messages and mailboxes: heads and bodies found in place, parts
// redacted one by one, attachments through the registry or left out.
#include "formats/text/mail.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "core/regex.h"
#include "core/text.h"
#include "core/types.h"
#include "detect/org/role_mailboxes.h"
#include "formats/contract/refusals.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/codepage.h"
#include "formats/text/decoding.h"
#include "formats/text/entry.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/sniff.h"

namespace tw {
namespace {

// Redacts mail by taking a message apart, treating each piece by its type and joining the pieces
// again in their old order and layout. redact_mbox cuts a mailbox into messages for redact_eml,
// which splits head from body and sends the body on as a multipart, a nested message, text or an
// attachment; parts and attached messages come back to redact_eml one level deeper. Headers are
// redacted after the body, because the body's outcome can change the charset or a file extension
// they state. Notes and left-out attachments gather in the shared FileStats.
constexpr const char* LEFT_OUT_TEXT = "attachment of a type the app does not read: left out";
constexpr const char* LEFT_OUT_NOTE = "an attachment of a type the app does not read was left out of the copy";
constexpr const char* NO_HEADERS_NOTE = "no e-mail headers: treated as plain text";
constexpr const char* GUESS_NOTE = "character set was a guess (old Windows/Mac text) \xE2\x80\x94 check the accented names";

bool ascii_bytes(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}
bool text_family_ext(std::string_view e) {
  return in(PLAIN_EXTS, e) || in(CSV_EXTS, e) || in(JSON_EXTS, e) || in(XML_EXTS, e) || in(HTML_EXTS, e) ||
         in(EML_EXTS, e) || in(MBOX_EXTS, e);
}
bool markup_ext(std::string_view e) { return e == ".htm" || e == ".html" || e == ".xhtml" || e == ".xml"; }

// Head, separator and body of a message.
std::tuple<std::string_view, std::string_view, std::string_view> split_message(std::string_view raw) {
  // A message that opens with a blank line has an empty head. In each case the three views join up
  // to exactly `raw`, which lets the caller put untouched pieces back byte for byte.
  if (raw.substr(0, 2) == "\r\n") return {raw.substr(0, 0), raw.substr(0, 2), raw.substr(2)};
  if (raw.substr(0, 1) == "\n") return {raw.substr(0, 0), raw.substr(0, 1), raw.substr(1)};
  // The head keeps its last line end and the separator is the blank line alone: in "A:
  // b\r\n\r\nHi" the newline at 5 is followed by "\r\n", so the head is 6 bytes, the separator 2
  // and the body "Hi".
  for (size_t p = raw.find('\n'); p != std::string_view::npos; p = raw.find('\n', p + 1)) {
    size_t q = p + 1;
    if (q < raw.size() && raw[q] == '\r') ++q;
    if (q < raw.size() && raw[q] == '\n')
      return {raw.substr(0, p + 1), raw.substr(p + 1, q + 1 - (p + 1)), raw.substr(q + 1)};
  }
  // Without a blank line everything is head and the body is empty.
  return {raw, raw.substr(raw.size()), raw.substr(raw.size())};
}

// The decoded head together with the encoding it was read in, which is needed again to write
// changed headers and to find the boundary's bytes.
struct HeadReading {
  std::u32string text;
  Enc enc;
};

// Tries the strictest reading first: valid UTF-8, then UTF-8 with stray bytes, then a guessed
// legacy page. The guess comes last because it is the only reading that may need a warning.
HeadReading read_head(std::string_view head, FileStats& stats) {
  HeadReading r;
  if (auto t = decode_utf8_strict(head)) {
    r.text = std::move(*t);
    r.enc.codec = "utf-8";
    return r;
  }
  if (auto m = detail::_mostly_utf8(head); m && m->second.marks && m->second.tail.empty()) {
    r.text = std::move(m->first);
    r.enc = m->second;
    detail::_note_stray(detail::_stray_count(r.text, r.enc), r.enc, &stats);
    return r;
  }
  LegacyGuess g = guess_legacy(head, true);
  r.text = std::move(g.text);
  r.enc.codec = g.page;
  // A close second choice makes the guess uncertain, so both pages are recorded beside the note.
  if (g.runner_up) {
    stats.notes.emplace_back(GUESS_NOTE);
    stats.extra["encoding_uncertain"] = {g.page, *g.runner_up};
  }
  return r;
}

// A boundary in the head's bytes: characters the codec cannot write become "?".
std::string boundary_bytes(std::u32string_view b, const Enc& enc) {
  // The body is searched as raw bytes while the boundary comes from the decoded head, so it has to
  // go back into the head's own encoding. Encoding one character at a time keeps a single
  // unwritable one from spoiling the rest.
  std::string out;
  for (char32_t c : b) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    std::u32string one(1, c);
    auto bytes = enc.codec == "utf-8" ? std::optional<std::string>(to_utf8(one)) : encode_codec(one, enc.codec);
    out += bytes ? *bytes : "?";
  }
  return out;
}

// An empty text leaves an earlier message in place.
void set_message(FileStats& stats) {
  std::string m = text_message(stats);
  if (!m.empty()) stats.message = m;
}

}  // namespace

namespace detail {

// One CRLF anywhere decides for CRLF; a body without line ends gets a plain newline.
std::string _eol_of(std::string_view bytes) { return bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

// Encodings other than base64 and quoted-printable, an empty one included, pass through unchanged;
// _encode_cte mirrors this.
std::string _decode_cte(std::string_view body, std::string_view cte) {
  std::string c = lower_ascii(cte);
  if (c == "base64") return base64_decode_lenient(body);
  if (c == "quoted-printable") return qp_decode(body);
  return std::string(body);
}

// `old_body` is read only for its layout, meaning its line end, line width and whether it closed
// with a newline, so that the new body looks like the one it replaces.
std::string _encode_cte(std::string_view data, std::string_view cte, std::string_view old_body) {
  std::string c = lower_ascii(cte);
  std::string eol = _eol_of(old_body);
  bool old_ends = !old_body.empty() && old_body.back() == '\n';
  if (c == "base64") {
    size_t first = old_body.find('\n');
    std::string_view line = old_body.substr(0, first == std::string_view::npos ? old_body.size() : first);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first old line sets the width if it holds whole groups of four: 64 characters give lines
    // of 64, while 62 fall back to 76.
    size_t width = (line.size() >= 4 && line.size() <= 998 && line.size() % 4 == 0) ? line.size() : 76;
    std::string b64 = base64_encode(data);
    std::string out;
    // Line ends go between lines only; the last one is added below if the old body had it.
    for (size_t i = 0; i < b64.size(); i += width) {
      if (i) out += eol;
      out.append(b64, i, width);
    }
    if (old_ends) out += eol;
    return out;
  }
  if (c == "quoted-printable") {
    std::string out = qp_encode(data, eol);
    // The encoder's ending is fitted to the old body's: a missing line end is added, and one that
    // neither the old body nor the data had is taken off, as two bytes for CRLF or one for a
    // newline.
    bool out_ends = !out.empty() && out.back() == '\n';
    bool data_ends = !data.empty() && data.back() == '\n';
    if (old_ends && !out_ends) out += eol;
    if (!old_ends && !data_ends && out_ends) out.resize(out.size() - (out.size() >= 2 && out[out.size() - 2] == '\r' ? 2 : 1));
    return out;
  }
  return std::string(data);
}

// Gives the extension in lower case with its dot, or an empty string unless it is 1 to 12 ASCII
// letters or digits: "Report.PDF" gives ".pdf", "notes." gives nothing. The check also makes the
// narrowing at the end lossless.
std::string _safe_suffix(std::u32string_view filename) {
  size_t dot = filename.rfind(U'.');
  if (dot == std::u32string_view::npos || dot + 1 >= filename.size()) return "";
  std::u32string_view s = filename.substr(dot + 1);
  if (s.size() > 12) return "";
  for (char32_t c : s)
    if (!((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))) return "";
  return "." + lower_ascii(narrow(s));
}

// A usable extension outranks the content type, so "scan.pdf" sent as text/plain is no text here
// and goes to _redact_attachment.
std::optional<std::string> _text_kind(std::string_view ctype, std::u32string_view filename) {
  std::string ext = _safe_suffix(filename);
  if (!ext.empty()) {
    // Message and mailbox extensions are turned away because _redact_attachment has its own
    // branches for them, with the depth limit.
    if (text_family_ext(ext) && !in(EML_EXTS, ext) && !in(MBOX_EXTS, ext)) return ext;
    return std::nullopt;
  }
  static const std::map<std::string, std::string, std::less<>> kinds = {
      {"text/html", ".html"},          {"text/csv", ".csv"},         {"text/tab-separated-values", ".tsv"},
      {"text/xml", ".xml"},            {"application/xml", ".xml"},  {"application/json", ".json"},
      {"text/markdown", ".md"},        {"text/calendar", ".ics"},    {"text/x-vcalendar", ".ics"},
      {"application/ics", ".ics"},     {"application/x-ics", ".ics"}, {"text/vcard", ".vcf"},
      {"text/x-vcard", ".vcf"},        {"text/directory", ".vcf"},   {"application/vcard", ".vcf"},
      {"application/x-vcard", ".vcf"}};
  std::string t = lower_ascii(ctype);
  if (auto it = kinds.find(t); it != kinds.end()) return it->second;
  // Unlisted text types are read as plain text.
  if (t.rfind("text/", 0) == 0) return ".txt";
  return std::nullopt;
}

// Records the attachment as left out and returns what stands in its place: nothing, or a single
// line end.
std::string _left_out_attachment(std::string_view body, std::string_view cte, std::u32string_view filename,
                                 const MailEngine& engine, FileStats& stats) {
  std::string path = "attachment";
  // The report carries the name only after name_part has treated it; if that throws, the neutral
  // word stays.
  if (!filename.empty() && engine.name_part) {
    try {
      path = to_utf8(engine.name_part(filename, &stats));
    } catch (const std::exception&) {
      path = "attachment";
    }
  }
  if (!stats.extra.contains("left_out") || !stats.extra["left_out"].is_array()) stats.extra["left_out"] = Json::array();
  stats.extra["left_out"].push_back({{"path", path}, {"reason", "not_checked"}, {"text", LEFT_OUT_TEXT}});
  if (!stats.extra.contains("to_check")) stats.extra["to_check"] = Json::array();
  stats.notes.emplace_back(LEFT_OUT_NOTE);
  set_message(stats);
  std::string c = lower_ascii(cte);
  // An encoded body that closed with a line end keeps one, so what follows still begins on a new
  // line.
  if ((c == "base64" || c == "quoted-printable") && !body.empty() && body.back() == '\n') return _eol_of(body);
  return "";
}

AttachmentResult _redact_attachment(std::string_view body, std::string_view cte, std::string_view ctype,
                                    std::u32string_view filename, const MailEngine& engine, FileStats& stats,
                                    int depth) {
  // The type comes from the file name, then from the content type, and from the bytes only when
  // those two give nothing readable. Aliases are folded before `claimed` is asked, so the handlers
  // see one spelling.
  std::string ext = _safe_suffix(filename);
  if (ext.empty()) ext = mime_ext(ctype);
  if (ext == ".jpe") ext = ".jpg";
  if (ext == ".htm") ext = ".html";
  std::string payload = _decode_cte(body, cte);
  bool claimed = !ext.empty() && engine.claimed && engine.claimed(ext);
  if (ext.empty() || !(text_family_ext(ext) || claimed)) {
    // Sniffing may replace the extension, so the claim has to be asked again for the new one.
    // Nothing recognised means the attachment is left out.
    std::optional<std::string> sniffed = engine.sniff ? engine.sniff(payload, ext) : std::nullopt;
    if (!sniffed) return {_left_out_attachment(body, cte, filename, engine, stats), std::nullopt};
    ext = *sniffed;
    claimed = engine.claimed && engine.claimed(ext);
  }
  // At the depth limit this test fails and the message drops to the text branch below, which ends
  // the recursion.
  if (ext == ".eml" && depth < MESSAGE_DEPTH) {
    std::string out = redact_eml(payload, engine, stats, depth + 1);
    // Unchanged content returns the body as it came, since encoding it again could move its line
    // breaks.
    if (out == payload) return {std::string(body), std::nullopt};
    return {_encode_cte(out, cte, body), std::nullopt};
  }
  if (text_family_ext(ext)) {
    // Messages too deep to read as messages, and mailboxes, read as plain text.
    std::string read_as = in(EML_EXTS, ext) || in(MBOX_EXTS, ext) ? ".txt" : ext;
    std::optional<std::string> out;
    try {
      out = _redact_owned_bytes(payload, read_as, engine.fields, &stats);
    } catch (const NotText&) {
      // Bytes that are no text under a text name: not read, so not copied.
      return {_left_out_attachment(body, cte, filename, engine, stats), std::nullopt};
    }
    // No result counts as no change, so the encoded body stays.
    if (!out) return {std::string(body), std::nullopt};
    return {_encode_cte(*out, cte, body), std::nullopt};
  }
  std::optional<AttachmentOutput> done = engine.attach ? engine.attach(payload, ext, stats) : std::nullopt;
  if (!done) {
    // A claimed type that yields no output stops the work with an error instead of being quietly
    // left out; only unclaimed types take the softer way below.
    if (claimed) throw Error(ATTACHMENT_NOT_PROCESSED);
    return {_left_out_attachment(body, cte, filename, engine, stats), std::nullopt};
  }
  // A new extension alone is reason enough to go on, because the caller has to rename the
  // attachment.
  if (done->bytes == payload && !done->new_ext) return {std::string(body), std::nullopt};
  return {_encode_cte(done->bytes, cte, body), done->new_ext};
}

// Finds the delimiter lines first, then runs each part through redact_eml and copies the
// delimiters and line ends between parts from the old body.
std::string _redact_multipart(std::string_view body, std::string_view boundary, const MailEngine& engine,
                              FileStats& stats, int depth) {
  // `start` is where the delimiter line begins and `after` where the next line begins, which is
  // where a part starts.
  struct Delim {
    size_t start, after;
    bool close;
  };
  std::vector<Delim> delims;
  std::string dash = "--" + std::string(boundary);
  for (size_t ls = 0; ls < body.size();) {
    size_t nl = body.find('\n', ls);
    size_t le = nl == std::string_view::npos ? body.size() : nl;
    size_t after = nl == std::string_view::npos ? body.size() : nl + 1;
    std::string_view line = body.substr(ls, le - ls);
    if (line.substr(0, dash.size()) == dash) {
      std::string_view rest = line.substr(dash.size());
      bool close = rest.substr(0, 2) == "--";
      if (close) rest.remove_prefix(2);
      // After the boundary only blanks and a carriage return may follow, so with boundary "ab" the
      // line "--ab1" of an inner multipart is no delimiter.
      size_t k = 0;
      while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t')) ++k;
      if (k < rest.size() && rest[k] == '\r') ++k;
      if (k == rest.size()) delims.push_back({ls, after, close});
    }
    ls = after;
  }
  if (delims.empty()) return std::string(body);
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < delims.size() && !delims[i].close; ++i) {
    size_t start = delims[i].after;
    size_t end = body.size();
    if (i + 1 < delims.size()) {
      end = delims[i + 1].start;
      // The line end before a delimiter belongs to the delimiter, not the part. In
      // "--b\r\nX\r\n--b--" the next delimiter starts at 8, `end` moves back to 6 and the part is
      // "X".
      if (end >= 1 && body[end - 1] == '\n') {
        --end;
        if (end >= 1 && body[end - 1] == '\r') --end;
      }
    }
    // Two delimiter lines in a row put `end` before `start`; the length would wrap around. As `at`
    // stays put, the next copy includes these bytes.
    if (end < start) continue;
    std::string part = redact_eml(body.substr(start, end - start), engine, stats, depth + 1);
    out += body.substr(at, start - at);
    out += part;
    at = end;
  }
  out += body.substr(at);
  return out;
}

}  // namespace detail


namespace {

// Positions index the text given to uu_blocks. A changed block is rebuilt from these pieces: the
// begin line up to the name, the new name, `eol`, the new body and the old end line.
struct UuBlock {
  size_t start = 0;        // the begin line
  size_t name_start = 0, name_end = 0;
  std::u32string eol;      // the begin line's line end
  size_t body_start = 0, body_end = 0;
  size_t end_line = 0, end = 0;  // the end line and after it
  bool base64 = false;
};

bool octal_mode(std::u32string_view s) {
  return (s.size() == 3 || s.size() == 4) && std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'7'; });
}

// Collects complete blocks in text order, none overlapping another. A begin line needs a blank, an
// octal mode, a blank and a file name.
std::vector<UuBlock> uu_blocks(std::u32string_view text) {
  std::vector<UuBlock> out;
  auto line_at = [&](size_t p) {
    size_t nl = text.find(U'\n', p);
    return nl == std::u32string_view::npos ? text.size() : nl + 1;
  };
  for (size_t p = 0; p < text.size();) {
    size_t e = line_at(p);
    std::u32string_view line = text.substr(p, e - p);
    size_t body_len = line.size();
    std::u32string eol;
    if (body_len && line[body_len - 1] == U'\n') --body_len, eol = U"\n";
    if (body_len && line[body_len - 1] == U'\r') --body_len, eol.insert(eol.begin(), U'\r');
    std::u32string_view head = line.substr(0, body_len);
    UuBlock b;
    size_t k = 0;
    // The longer keyword is tested first, because "begin-base64" also starts with "begin".
    if (head.substr(0, 12) == U"begin-base64") b.base64 = true, k = 12;
    else if (head.substr(0, 5) == U"begin") k = 5;
    else {
      p = e;
      continue;
    }
    size_t blanks = k;
    while (k < head.size() && (head[k] == U' ' || head[k] == U'\t')) ++k;
    size_t ms = k;
    while (k < head.size() && head[k] != U' ' && head[k] != U'\t') ++k;
    size_t me = k;
    while (k < head.size() && (head[k] == U' ' || head[k] == U'\t')) ++k;
    // A name may hold blanks inside but not at its end: "begin 644 my file.txt  " gives positions
    // 10 to 21.
    size_t ne = head.size();
    while (ne > k && (head[ne - 1] == U' ' || head[ne - 1] == U'\t')) --ne;
    // Ordinary sentences that open with "begin" fail here: "beginning" has no blank after the
    // keyword, and "begin the day" has no octal mode.
    if (blanks == ms || me == k || !octal_mode(head.substr(ms, me - ms)) || ne <= k) {
      p = e;
      continue;
    }
    b.start = p;
    b.name_start = p + k;
    b.name_end = p + ne;
    b.eol = eol;
    b.body_start = e;
    bool closed = false;
    for (size_t q = e; q < text.size();) {
      size_t qe = line_at(q);
      std::u32string_view l = text.substr(q, qe - q);
      size_t n = l.size();
      while (n && (l[n - 1] == U'\n' || l[n - 1] == U'\r' || l[n - 1] == U' ' || l[n - 1] == U'\t')) --n;
      if (l.substr(0, n) == U"end" || l.substr(0, n) == U"====") {
        b.body_end = q;
        b.end_line = q;
        b.end = qe;
        closed = true;
        break;
      }
      q = qe;
    }
    // The search ran to the end of the text without a closing line, so no later begin line could
    // be closed either. Stopping saves scanning the rest again for each of them.
    if (!closed) break;
    out.push_back(b);
    p = b.end;
  }
  return out;
}

// Takes values 0 to 63. Zero would be a space, which is easily lost at a line's end, hence the
// backtick form.
char uu_char(unsigned v, bool backtick) { return v == 0 && backtick ? '`' : static_cast<char>(32 + v); }

}  // namespace

namespace detail {

bool _has_uu(std::u32string_view text) { return !uu_blocks(text).empty(); }

// Each line is decoded alone: its first character gives the byte count, the rest hold six bits
// each.
std::string _uu_decode(std::string_view body) {
  std::string out;
  for (size_t p = 0; p < body.size();) {
    size_t nl = body.find('\n', p);
    size_t e = nl == std::string_view::npos ? body.size() : nl;
    std::string_view line = body.substr(p, e - p);
    p = e + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == "`" || line == " ") continue;
    // "M" is 77, so 77 - 32 = 45 bytes, a full line.
    unsigned count = (static_cast<unsigned char>(line[0]) - 32u) & 63u;
    // The count character plus the fewest characters that can hold the bytes: 45 bytes need 185 /
    // 3 = 61, one byte needs 9 / 3 = 3. Anything beyond that is ignored.
    size_t need = (count * 4 + 5) / 3;
    std::string chars(line.substr(1, std::min(line.size(), need) - 1));
    while (chars.size() < (count + 2) / 3 * 4) chars.push_back(' ');
    std::string bytes;
    for (size_t i = 0; i + 3 < chars.size() && bytes.size() < count; i += 4) {
      unsigned v[4];
      for (int j = 0; j < 4; ++j) {
        unsigned char c = static_cast<unsigned char>(chars[i + static_cast<size_t>(j)]);
        if (c < 32 || c > 96) throw AttachmentError("uuencoded attachment could not be decoded");
        // The mask turns the backtick, 96 - 32 = 64, into zero just like the space.
        v[j] = (c - 32u) & 63u;
      }
      bytes.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
      bytes.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
      bytes.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
    }
    if (bytes.size() < count) throw AttachmentError("uuencoded attachment could not be decoded");
    // Groups always yield three bytes, so the padding of a short last group is cut off: a count of
    // 1 keeps one byte of three.
    bytes.resize(count);
    out += bytes;
  }
  return out;
}

std::string _uu_encode(std::string_view data, std::string_view line_end, bool backtick) {
  std::string out;
  // 45 bytes become a count character and 60 data characters.
  for (size_t i = 0; i < data.size(); i += 45) {
    std::string_view chunk = data.substr(i, 45);
    out.push_back(uu_char(static_cast<unsigned>(chunk.size()), backtick));
    // Three bytes become four characters: "Cat" splits into 16, 54, 5 and 52, which gives the line
    // "#0V%T". A short last group is filled with zeros, and the count character tells the reader
    // where the data stops.
    for (size_t k = 0; k < chunk.size(); k += 3) {
      unsigned b0 = static_cast<unsigned char>(chunk[k]);
      unsigned b1 = k + 1 < chunk.size() ? static_cast<unsigned char>(chunk[k + 1]) : 0;
      unsigned b2 = k + 2 < chunk.size() ? static_cast<unsigned char>(chunk[k + 2]) : 0;
      out.push_back(uu_char(b0 >> 2, backtick));
      out.push_back(uu_char(((b0 & 3) << 4) | (b1 >> 4), backtick));
      out.push_back(uu_char(((b1 & 15) << 2) | (b2 >> 6), backtick));
      out.push_back(uu_char(b2 & 63, backtick));
    }
    out += line_end;
  }
  // A line of count zero closes the data; the "end" line is the caller's to add.
  out.push_back(backtick ? '`' : ' ');
  out += line_end;
  return out;
}

// Walks the blocks in order with `at` as the end of what has been written: text between blocks is
// redacted as plain text, each block as an attachment.
std::u32string _redact_with_uu(std::u32string_view text, const MailEngine& engine, FileStats& stats, int depth) {
  std::u32string out;
  size_t at = 0;
  auto plain = [&](size_t upto) {
    if (upto > at) out += redact_text(std::u32string(text.substr(at, upto - at)), ".txt", engine.fields, &stats);
  };
  for (const UuBlock& b : uu_blocks(text)) {
    plain(b.start);
    std::u32string_view body = text.substr(b.body_start, b.body_end - b.body_start);
    std::string ascii = narrow(body);
    std::string bytes;
    if (b.base64) {
      // Line breaks and other characters outside the base64 alphabet are dropped before decoding.
      std::string clean;
      for (char c : ascii)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') clean.push_back(c);
      bytes = base64_decode_lenient(clean);
    } else {
      bytes = _uu_decode(ascii);
    }
    std::u32string name(text.substr(b.name_start, b.name_end - b.name_start));
    // The bytes are already decoded, so the transfer encoding is empty and the result comes back
    // as raw bytes too.
    AttachmentResult r = _redact_attachment(bytes, "", "application/octet-stream", name, engine, stats, depth);
    std::optional<std::u32string> ext;
    if (r.new_ext) ext = from_utf8(*r.new_ext);
    std::u32string new_name = new_filename(name, engine, &stats, ext);
    // Only when both name and content are unchanged is the block copied whole, keeping its exact
    // encoding.
    if (r.body == bytes && new_name == name) {
      out += text.substr(b.start, b.end - b.start);
      at = b.end;
      continue;
    }
    out += text.substr(b.start, b.name_start - b.start);
    out += new_name;
    out += b.eol;
    std::string eol = to_utf8(b.eol.empty() ? std::u32string(U"\n") : b.eol);
    std::string new_body;
    if (b.base64) {
      size_t first = ascii.find('\n');
      std::string_view line = std::string_view(ascii).substr(0, first == std::string::npos ? ascii.size() : first);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t width = line.empty() ? 76 : line.size();
      std::string b64 = base64_encode(r.body);
      for (size_t i = 0; i < b64.size(); i += width) new_body += b64.substr(i, width) + eol;
    } else {
      // The old body shows which sign for zero it used, and the new one follows it. A left-out
      // attachment has no bytes and shrinks to the single line of count zero.
      new_body = _uu_encode(r.body, eol, ascii.find('`') != std::string::npos);
    }
    out += from_utf8(new_body);
    out += text.substr(b.end_line, b.end - b.end_line);
    at = b.end;
  }
  plain(text.size());
  return out;
}

// Gathers lower-case words from the mail domains in the address headers; _firm_greeting compares
// lower-cased words against them.
std::set<std::u32string> _firm_words(const std::vector<Header>& headers) {
  static const std::set<std::u32string> address_keys = {U"from", U"to", U"cc", U"bcc", U"reply-to", U"sender"};
  static const std::set<std::u32string> second_level = {U"ac", U"co", U"com", U"edu", U"gov", U"ltd",
                                                        U"net", U"org", U"plc"};
  static const Regex domain(UR"(@((?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,24}))");
  std::set<std::u32string> out;
  for (const Header& h : headers) {
    if (!address_keys.count(h.key())) continue;
    for (const Match& m : domain.find_all(h.value)) {
      std::u32string host = to_lower(m.str(h.value, 1));
      // A webmail address says nothing of a firm.
      if (detail::FREEMAIL().match_at(U"@" + host, 0)) continue;
      std::vector<std::u32string> labels;
      // Running one step past the end closes the last label without a separate case.
      for (size_t a = 0, i = 0; i <= host.size(); ++i)
        if (i == host.size() || host[i] == U'.') {
          labels.push_back(host.substr(a, i - a));
          a = i + 1;
        }
      const size_t n = labels.size();
      if (n < 2) continue;
      // Picks the registered name: "mail.acme.com" gives "acme", and "brightwater-energy.co.uk"
      // steps over "co" to "brightwater-energy".
      const std::u32string& label = n >= 3 && second_level.count(labels[n - 2]) ? labels[n - 3] : labels[n - 2];
      for (size_t a = 0, i = 0; i <= label.size(); ++i)
        if (i == label.size() || label[i] == U'-') {
          std::u32string word = label.substr(a, i - a);
          // Hyphenated labels count word by word, here "brightwater" and "energy". Words under
          // three characters or with digits are too weak as evidence and are dropped.
          if (word.size() >= 3 && std::all_of(word.begin(), word.end(), [](char32_t c) { return is_letter(c); })) out.insert(word);
          a = i + 1;
        }
    }
  }
  return out;
}

// True only if a group word follows the range after blanks and every word inside it is a firm
// word, so a single other word keeps the person.
bool _firm_greeting(std::u32string_view text, size_t start, size_t end, const std::set<std::u32string>& firms) {
  static const Regex word(UR"(\p{L}+)");
  static const Regex group_after(UR"((?i)\A[ \t]+(?:team|colleagues|support|customer[ \t]+service)\b)");
  if (start >= end || end > text.size() || firms.empty()) return false;
  if (!group_after.contains(text.substr(end))) return false;
  const std::u32string_view value = text.substr(start, end - start);
  // Stays false for a range without letters, which would otherwise pass with nothing checked.
  bool any = false;
  for (const Match& m : word.find_all(value)) {
    if (!firms.count(to_lower(m.str(value)))) return false;
    any = true;
  }
  return any;
}

}  // namespace detail

namespace {

// The body's engine: a person found right before "team", "colleagues",
// "support" or "customer service" is the firm when its words are those of
// the sender's or the recipients' mail domains or the run's organisation
// words ("Dear Brightwater team," to support@brightwater-energy.co.uk). The
// run forgets it again, so no later reading takes it for a person.
MailEngine firm_aware(const MailEngine& engine, const std::vector<Header>& headers) {
  std::set<std::u32string> firms = detail::_firm_words(headers);
  for (const auto* words : {engine.org_words, engine.brand_words})
    if (words) firms.insert(words->begin(), words->end());
  if (firms.empty() || !engine.fields.plan) return engine;
  MailEngine out = engine;
  // The old plan, `forget` and the words are captured by value because the returned engine
  // outlives this call. In nested messages the wrappers stack, so an outer message's firm words
  // still hold inside its parts.
  out.fields.plan = [plan = engine.fields.plan, forget = engine.forget, firms](std::u32string_view text) {
    std::vector<Edit> edits = plan(text);
    std::erase_if(edits, [&](const Edit& e) {
      if (e.etype != PERSON || !detail::_firm_greeting(text, e.start, e.end, firms)) return false;
      if (forget) forget(nfc(text.substr(e.start, e.end - e.start)));
      return true;
    });
    return edits;
  };
  return out;
}

}  // namespace

// Returns head, separator and body joined. `new_body` starts as the old bytes and is replaced only
// by a branch that has something new.
std::string redact_eml(std::string_view raw, const MailEngine& engine, FileStats& stats, int depth) {
  using namespace detail;
  std::optional<NestingScope> level;
  // Only nested calls open a scope; it lasts until this call returns.
  if (depth > 0) level.emplace();
  auto [head, sep, body] = split_message(raw);
  HeadReading hr = read_head(head, stats);
  std::vector<Header> headers = parse_headers(hr.text);
  // For the body and everything nested in it; this message's own headers are redacted with
  // `engine`.
  const MailEngine body_engine = firm_aware(engine, headers);
  // The first header that is not blank decides whether this is mail at all; a mailbox "From " line
  // counts as well. Parts are not tested, since a part may rightly have no headers.
  if (depth == 0) {
    for (const Header& h : headers) {
      std::u32string raw_text = h.raw;
      // A byte order mark would hide a blank line or a leading "From ".
      raw_text.erase(std::remove(raw_text.begin(), raw_text.end(), U'\uFEFF'), raw_text.end());
      if (is_blank(raw_text)) continue;
      if (h.name.empty() && raw_text.rfind(U"From ", 0) != 0) {
        stats.notes.emplace_back(NO_HEADERS_NOTE);
        set_message(stats);
        return redact_text_bytes(raw, ".txt", engine.fields, &stats);
      }
      break;
    }
  }
  auto [type, ctype_value] = content_type(headers);
  std::string cte = lower_ascii(narrow(header_value(headers, U"content-transfer-encoding")));
  std::u32string disposition = header_value(headers, U"content-disposition");
  // The disposition's file name goes before the content type's `name`, which serves only as the
  // fallback.
  std::optional<std::u32string> filename = param_get(disposition, U"filename");
  if (!filename) filename = param_get(ctype_value, U"name");
  std::u32string name = filename.value_or(U"");

  std::string new_body(body);
  std::optional<std::u32string> new_ext;
  if (type.rfind("multipart/", 0) == 0) {
    if (auto b = param_get(ctype_value, U"boundary"); b && !b->empty())
      new_body = _redact_multipart(body, boundary_bytes(*b, hr.enc), body_engine, stats, depth);
  } else if (type == "message/rfc822" && depth < MESSAGE_DEPTH) {
    std::string payload = _decode_cte(body, cte);
    std::string out = redact_eml(payload, body_engine, stats, depth + 1);
    if (out != payload) new_body = _encode_cte(out, cte, body);
  } else if (auto kind = _text_kind(type, name)) {
    std::optional<std::u32string> charset_param = param_get(ctype_value, U"charset");
    std::optional<std::string> charset;
    // A charset of blanks counts as none, so decode_bytes gets no label to go by.
    if (charset_param && !trim(*charset_param).empty()) charset = narrow(trim(*charset_param));
    std::string payload = _decode_cte(body, cte);
    bool markup = markup_ext(*kind);
    auto [text, enc] = charset ? decode_bytes(payload, std::string_view(*charset), markup) : decode_bytes(payload, std::nullopt, markup);
    Enc writing = _ascii_markup(payload, enc, *kind, charset.has_value());
    bool ascii_html = writing.codec == "ascii" && in(HTML_EXTS, *kind);
    std::u32string out;
    if (*kind == ".txt" && _has_uu(text)) {
      size_t strays = _stray_count(text, enc);
      {
        // The stray page applies only while the text is being redacted, and only if the text has
        // such marks.
        std::optional<StrayCodecScope> page;
        if (enc.marks) page.emplace(enc.stray);
        out = _redact_with_uu(text, body_engine, stats, depth);
      }
      _note_stray(strays, enc, &stats);
    } else {
      AsciiHtmlScope scope(ascii_html);
      out = _redact_text_enc(text, enc, *kind, body_engine.fields, &stats, redact_text);
    }
    // Text with an alternative reading gets a second pass, which starts from the first result and
    // may replace it.
    if (enc.alt) out = _second_reading(payload, text, out, enc, *kind, body_engine.fields, &stats, redact_text);
    if (out != text) {
      std::string bytes;
      if (ascii_html) {
        // The writing is chosen in order: ASCII markup stays ASCII, then the part's own encoding
        // if it can hold every character, and UTF-8 last, with the header's charset changed to
        // match.
        bytes = encode_text(out, writing, true);
      } else if (auto strict = encode_strict(out, enc)) {
        bytes = std::move(*strict);
        // A pure ASCII part without a charset needed no label; once other characters have come in,
        // the reader has to be told how to decode them.
        if (!charset && ascii_bytes(payload) && !ascii_bytes(bytes)) set_charset(headers, "utf-8");
      } else {
        Enc utf8;
        utf8.codec = "utf-8";
        utf8.marks = enc.marks;
        bytes = encode_text(out, utf8);
        set_charset(headers, "utf-8");
      }
      new_body = _encode_cte(bytes, cte, body);
    }
  } else {
    // A changed extension is kept for redact_headers, so the file name in the headers can follow
    // the new type.
    AttachmentResult r = _redact_attachment(body, cte, type, name, body_engine, stats, depth);
    new_body = std::move(r.body);
    if (r.new_ext) new_ext = from_utf8(*r.new_ext);
  }

  std::u32string before = render_headers(headers);
  {
    StrayCodecScope scope(hr.enc.marks ? hr.enc.stray : std::string("cp1252"));
    redact_headers(headers, engine, &stats, new_ext);
  }
  std::u32string after = render_headers(headers);
  std::string out;
  // The comparison is with the head as first read, so a charset set above counts as a change too.
  // An unchanged head goes out as its original bytes, not encoded again.
  if (after == hr.text)
    out = std::string(head);
  else
    out = encode_text(after, hr.enc);
  out += sep;
  out += new_body;
  return out;
}

// Wraps _redact_attachment for callers that hold decoded bytes: the empty transfer encoding means
// the result is raw bytes too.
EmbeddedRoad attachment_road() {
  return [](const MailEngine& road, std::string_view payload, std::string_view ctype, std::u32string_view filename,
            FileStats& stats, int depth) {
    detail::AttachmentResult r = detail::_redact_attachment(payload, "", ctype, filename, road, stats, depth);
    return AttachmentOutput{std::move(r.body), std::move(r.new_ext)};
  };
}

std::string redact_mbox(std::string_view raw, const MailEngine& engine, FileStats& stats) {
  std::vector<size_t> starts;
  for (size_t p = 0; p < raw.size();) {
    // "From " opens a message only at the very start or after a blank line, with either kind of
    // line end, so a sentence beginning with "From" inside a paragraph does not split a message.
    bool at_start = p == 0 || (p >= 2 && raw[p - 1] == '\n' && raw[p - 2] == '\n') ||
                    (p >= 3 && raw[p - 1] == '\n' && raw[p - 2] == '\r' && raw[p - 3] == '\n');
    if (at_start && raw.substr(p, 5) == "From ") starts.push_back(p);
    size_t nl = raw.find('\n', p);
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  if (starts.empty()) return redact_eml(raw, engine, stats, 0);
  // Text before the first such line becomes a piece of its own, so the pieces cover the whole
  // mailbox.
  if (starts[0] != 0) starts.insert(starts.begin(), 0);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : raw.size();
    // Depth 0 makes each piece a top-level message, so the header test is made for each one
    // separately.
    out += redact_eml(raw.substr(starts[i], end - starts[i]), engine, stats, 0);
  }
  return out;
}

}  // namespace tw
