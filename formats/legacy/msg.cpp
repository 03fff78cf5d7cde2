// The Outlook message reader and the .eml it becomes: each property storage
// (message, recipient, attachment, attached message) is read with its own
// code page, falling back to the storage that holds it, and built into MIME
// parts, attached mails recursively within a fixed depth.
#include "formats/legacy/msg.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/codepages.h"
#include "formats/legacy/files.h"
#include "formats/legacy/lzfu.h"
#include "formats/legacy/mime.h"
#include "formats/legacy/rtf.h"
#include "formats/legacy/rtf_html.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"

namespace tw::legacy {
namespace {

constexpr const char* NOT_A_MESSAGE = "not an Outlook message";
constexpr const char* NESTED_DROPPED = "a deeply nested mail was dropped";
constexpr const char* NO_CONTENT = "an attachment without its content (link or embedded object) was left out";
constexpr size_t CHARSET_WINDOW = 4000;
constexpr size_t MAIL_NAME_CHARS = 120;
// Longest address and message id written; longer ones are not real and could
// not be folded.
constexpr size_t MAX_ADDRESS = 254;
// Serves Message-ID and Content-ID alike. A longer id is dropped, not cut, because a shortened one
// would no longer match the references to it.
constexpr size_t MAX_ID = 900;

// Property ids.
enum : uint16_t {
  SUBJECT = 0x0037, CLIENT_SUBMIT_TIME = 0x0039, SENT_REPRESENTING_NAME = 0x0042,
  SENT_REPRESENTING_EMAIL = 0x0065, RECIPIENT_TYPE = 0x0C15, SENDER_NAME = 0x0C1A, SENDER_EMAIL = 0x0C1F,
  DISPLAY_CC = 0x0E03, DISPLAY_TO = 0x0E04, DELIVERY_TIME = 0x0E06, BODY = 0x1000, RTF_COMPRESSED = 0x1009,
  HTML = 0x1013, INTERNET_MESSAGE_ID = 0x1035, DISPLAY_NAME = 0x3001, EMAIL_ADDRESS = 0x3003,
  CREATION_TIME = 0x3007, ATTACH_DATA = 0x3701, ATTACH_FILENAME = 0x3704, ATTACH_LONG_FILENAME = 0x3707,
  ATTACH_MIME_TAG = 0x370E, ATTACH_CONTENT_ID = 0x3712, SMTP_ADDRESS = 0x39FE, INTERNET_CODEPAGE = 0x3FDE,
  MESSAGE_LOCALE = 0x3FF1, MESSAGE_CODEPAGE = 0x3FFD, SENDER_SMTP = 0x5D01, SENT_REPRESENTING_SMTP = 0x5D02,
  LOCALE_ID = 0x66A1,
};

// Four hex digits of the id and four of the type follow: the subject in UTF-16 is
// "__substg1.0_0037001F".
constexpr std::string_view STREAM_PREFIX = "__substg1.0_";
constexpr std::string_view RECIPIENT_PREFIX = "__recip_version1.0_";
constexpr std::string_view ATTACHMENT_PREFIX = "__attach_version1.0_";
constexpr std::string_view ATTACHED_MESSAGE = "__substg1.0_3701000D";
constexpr std::string_view FIXED_STREAM = "__properties_version1.0";

// What a storage is decides the size of its fixed-property header.
enum class Kind { root, attached, holder };

// The 16-byte entries start right behind this header, so a wrong kind would shift each tag and
// value that fixed() reads.
size_t fixed_header(Kind k) { return k == Kind::root ? 32 : k == Kind::attached ? 24 : 8; }

struct Fixed {
  enum { integer, boolean, time } kind;
  long long value;  // a time in seconds since 1970
};

bool same_ascii(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

bool starts_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && same_ascii(s.substr(0, prefix.size()), prefix);
}

// Little-endian, so the loop counts down to take the highest byte first. The caller makes sure
// that at + bytes lies within s.
uint64_t le(std::string_view s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

std::string hex4(uint16_t v) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
}

// UTF-16LE as UTF-8, lone surrogates replaced, trailing NULs removed.
std::string utf16le(std::string_view raw) {
  std::u32string out;
  out.reserve(raw.size() / 2);
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    char32_t u = static_cast<char32_t>(le(raw, i, 2));
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
      char32_t lo = static_cast<char32_t>(le(raw, i + 2, 2));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
        // of 2 skips the low half just used.
        out += 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u;
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return to_utf8(out);
}

std::string trimmed(std::string_view utf8) { return to_utf8(trim(from_utf8(utf8))); }

// The first charset named in HTML: "charset", blanks, "=", blanks, any
// backslashes and quotes, then the name.
std::optional<std::string> html_charset(std::string_view html) {
  std::string head = lower_ascii(html.substr(0, CHARSET_WINDOW));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  // A hit that leads to no name is passed over and the search goes on, so the word "charset" in
  // running text does not hide a declaration after it.
  for (size_t at = head.find("charset"); at != std::string::npos; at = head.find("charset", at + 1)) {
    size_t i = at + 7;
    while (i < head.size() && blank(head[i])) ++i;
    if (i >= head.size() || head[i] != '=') continue;
    ++i;
    while (i < head.size() && blank(head[i])) ++i;
    while (i < head.size() && (head[i] == '\\' || head[i] == '"' || head[i] == '\'')) ++i;
    size_t start = i;
    while (i < head.size() && (std::isalnum(static_cast<unsigned char>(head[i])) || head[i] == '_' || head[i] == '.' ||
                               head[i] == ':' || head[i] == '-'))
      ++i;
    if (i > start) return head.substr(start, i - start);
  }
  return std::nullopt;
}

// Reads the number behind \ansicpg: "\ansicpg1252" gives 1252. At most nine digits are taken,
// which cannot overflow; a missing number or 0 counts as no declaration.
std::optional<long long> rtf_ansicpg(std::string_view rtf) {
  std::string_view head = rtf.substr(0, CHARSET_WINDOW);
  size_t at = head.find("\\ansicpg");
  if (at == std::string_view::npos) return std::nullopt;
  long long n = 0;
  size_t i = at + 8, start = i;
  while (i < head.size() && i - start < 9 && head[i] >= '0' && head[i] <= '9') n = n * 10 + (head[i++] - '0');
  if (i == start || n == 0) return std::nullopt;
  return n;
}

const std::string& windows_1252() {
  static const std::string c = known_codec("windows-1252").value_or("cp1252");
  return c;
}

// Compares the exact spelling, so c must be a name as known_codec returns it, not a raw charset
// label.
bool is_utf8_codec(const std::string& c) { return c == known_codec("utf-8").value_or("utf-8"); }

// One property storage.
class Msg {
 public:
  // Keeps a reference to the node and a pointer to the parent, so both must outlive this object.
  // build() and attachment() hold the outer Msg on the stack while the inner one is used.
  Msg(const cfb::Node& node, Kind kind, const Msg* parent) : node_(node), kind_(kind), parent_(parent) {}

  const cfb::Node* entry(std::string_view name) const {
    for (const cfb::Node& k : node_.kids)
      if (same_ascii(k.name, name)) return &k;
    return nullptr;
  }

  // The result points into the node tree, and is null when the name belongs to a storage.
  const std::string* stream(uint16_t id, std::string_view type) const {
    const cfb::Node* n = entry(std::string(STREAM_PREFIX) + hex4(id) + std::string(type));
    return n && n->stream ? &n->data : nullptr;
  }

  std::optional<std::string> bin_prop(uint16_t id) const {
    if (const std::string* s = stream(id, "0102")) return *s;
    return std::nullopt;
  }

  // Text as UTF-8.
  std::optional<std::string> str_prop(uint16_t id) const {
    if (const std::string* s = stream(id, "001F")) return utf16le(*s);
    const std::string* s = stream(id, "001E");
    if (!s) return std::nullopt;
    std::string_view raw = *s;
    while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
    // The code page is tried strictly first. If the bytes do not fit it, they are read again in a
    // fallback page with replacement, so a wrong declaration does not lose the property.
    if (auto text = decode_codec(raw, codepage())) return to_utf8(*text);
    return to_utf8(decode_replacing(raw, ansi_fallback()));
  }

  // The first present and non-empty text of the ids.
  std::optional<std::string> first_str(std::initializer_list<uint16_t> ids) const {
    for (uint16_t id : ids)
      if (auto s = str_prop(id); s && !s->empty()) return s;
    return std::nullopt;
  }

  const std::map<uint16_t, Fixed>& fixed() const {
    if (fixed_) return *fixed_;
    // Set before the stream is looked up, so a storage without the table is remembered as empty
    // and not searched again.
    fixed_.emplace();
    const cfb::Node* n = entry(FIXED_STREAM);
    if (!n || !n->stream) return *fixed_;
    const std::string& d = n->data;
    // An entry is a 4-byte tag, 4 bytes passed over here and 8 bytes of value. A shorter remainder
    // at the end is ignored.
    for (size_t at = fixed_header(kind_); at + 16 <= d.size(); at += 16) {
      const uint32_t tag = static_cast<uint32_t>(le(d, at, 4));
      // Tag 0x3FFD0003 splits into type 0x0003 and id 0x3FFD, the MESSAGE_CODEPAGE integer.
      // emplace keeps the first entry when an id comes twice.
      const uint16_t type = tag & 0xFFFF, id = tag >> 16;
      // The cast to a signed 32-bit value keeps negatives: FFFFFFFF is stored as -1. Types not
      // listed here leave no entry, nor does a time that filetime() rejects.
      if (type == 0x0003)
        fixed_->emplace(id, Fixed{Fixed::integer, static_cast<int32_t>(le(d, at + 8, 4))});
      else if (type == 0x000B)
        fixed_->emplace(id, Fixed{Fixed::boolean, le(d, at + 8, 2) != 0});
      else if (type == 0x0040)
        if (auto t = filetime(le(d, at + 8, 8))) fixed_->emplace(id, Fixed{Fixed::time, *t});
    }
    return *fixed_;
  }

  std::optional<long long> integer(uint16_t id) const {
    auto it = fixed().find(id);
    if (it == fixed().end() || it->second.kind != Fixed::integer) return std::nullopt;
    return it->second.value;
  }

  std::optional<long long> time(uint16_t id) const {
    auto it = fixed().find(id);
    if (it == fixed().end() || it->second.kind != Fixed::time) return std::nullopt;
    return it->second.value;
  }

  // The code page of the storage's 8-bit strings: its own, its holder's,
  // its locale's, its Internet code page, its body's, else Windows-1252.
  const std::string& codepage() const {
    if (codepage_) return *codepage_;
    std::optional<std::string> c;
    if (auto n = integer(MESSAGE_CODEPAGE)) c = codepage_codec(*n);
    // A parent's codepage() always yields a page, so the steps below are reached only for the root
    // message. Recipients, attachments and attached mails without a usable MESSAGE_CODEPAGE
    // inherit instead.
    if (!c && parent_) c = parent_->codepage();
    if (!c) c = locale_cp();
    if (!c)
      if (auto n = integer(INTERNET_CODEPAGE)) c = codepage_codec(*n);
    if (!c) c = body_cp();
    codepage_ = c ? *c : windows_1252();
    return *codepage_;
  }

  std::optional<std::string> locale_cp() const {
    for (uint16_t id : {MESSAGE_LOCALE, LOCALE_ID})
      if (auto n = integer(id); n && *n > 0)
        if (auto c = locale_codec(*n)) return c;
    return std::nullopt;
  }

  // The decompressed RTF body, when there is one that decompresses.
  const std::optional<std::string>& rtf() const {
    if (rtf_done_) return rtf_;
    // Marked done before the attempt, so a body that fails to decompress is not tried again by
    // body_cp() or body().
    rtf_done_ = true;
    if (auto packed = bin_prop(RTF_COMPRESSED)) {
      try {
        rtf_ = lzfu_decompress(*packed);
      } catch (const Error&) {
      }
    }
    return rtf_;
  }

  std::optional<std::string> body_cp() const {
    // Where a compressed RTF body exists, its answer is final, even when it is none; the HTML
    // charset counts only without one.
    if (stream(RTF_COMPRESSED, "0102")) {
      if (!rtf()) return std::nullopt;
      if (auto n = rtf_ansicpg(*rtf())) return codepage_codec(*n);
      return std::nullopt;
    }
    if (auto html = bin_prop(HTML))
      if (auto name = html_charset(*html)) return known_codec(*name);
    return std::nullopt;
  }

  // A single-byte page for strings the code page does not decode.
  std::string ansi_fallback() const {
    // Walks from this storage out to the root and takes the first locale or body page that is not
    // UTF-8. UTF-8 is passed over because it rejects many byte sequences that a legacy page can
    // still turn into characters.
    for (const Msg* m = this; m; m = m->parent_) {
      if (auto c = m->locale_cp(); c && !is_utf8_codec(*c)) return *c;
      if (auto c = m->body_cp(); c && !is_utf8_codec(*c)) return *c;
    }
    return windows_1252();
  }

  std::vector<const cfb::Node*> children(std::string_view prefix) const {
    std::vector<const cfb::Node*> out;
    for (const cfb::Node& k : node_.kids)
      if (!k.stream && starts_ascii(k.name, prefix)) out.push_back(&k);
    // Sorted by name, so the order of recipients and attachments does not depend on how the file
    // lists its storages.
    std::sort(out.begin(), out.end(), [](const cfb::Node* a, const cfb::Node* b) { return a->name < b->name; });
    return out;
  }

 private:
  // FILETIME ticks as seconds since 1970; none for 0 or past the year 9999.
  static std::optional<long long> filetime(uint64_t ticks) {
    // Ticks are 100 nanoseconds since 1601, and TO_1970 is the seconds from then to 1970:
    // 116444736000000000 ticks are 11644473600 seconds, which gives 0.
    constexpr uint64_t TICKS = 10'000'000, TO_1970 = 11'644'473'600ULL, LAST = 253'402'300'799ULL;
    if (ticks == 0) return std::nullopt;
    uint64_t secs = ticks / TICKS;
    // Keeps the year to four digits for the Date field. Times before 1970 pass and come out
    // negative.
    if (secs > TO_1970 + LAST) return std::nullopt;
    return static_cast<long long>(secs) - static_cast<long long>(TO_1970);
  }

  const cfb::Node& node_;
  Kind kind_;
  const Msg* parent_;
  // Caches that const methods fill on first use, without a lock, so one Msg must not be shared
  // between threads.
  mutable std::optional<std::map<uint16_t, Fixed>> fixed_;
  mutable std::optional<std::string> codepage_;
  mutable std::optional<std::string> rtf_;
  mutable bool rtf_done_ = false;
};

// ---- Headers --------------------------------------------------------------

std::string rfc5322_date(long long secs) {
  static const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounds down for negative seconds too: -1 gives day -1 and a remainder of 86399, which is
  // 23:59:59 on Wednesday, 31 December 1969.
  long long day = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - day * 86400;
  // Civil date of a day count since 1970-01-01.
  long long z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  // Years are counted from 1 March, so a leap day falls at a year's end. Day 0 gives z 719468, era
  // 4, doe 135080, yoe 369, y 1969, doy 306, mp 10, d 1 and m 1.
  long long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so 1969 becomes 1970 in that
  // example.
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s, %02lld %s %04lld %02lld:%02lld:%02lld +0000", days[((day % 7) + 7) % 7], d,
                months[m - 1], y, rem / 3600, rem / 60 % 60, rem % 60);
  return buf;
}

// "Name <address>", the name or the address alone, or nothing.
std::optional<std::string> mailbox(const Msg& m, uint16_t name_id, std::initializer_list<uint16_t> candidates,
                                   std::optional<uint16_t> second_name = std::nullopt) {
  std::optional<std::string> raw = m.str_prop(name_id);
  if ((!raw || raw->empty()) && second_name) raw = m.str_prop(*second_name);
  std::string name = raw ? trimmed(*raw) : "";
  std::string address;
  // The first candidate that smtp_address() accepts wins, so a directory-style Exchange address is
  // passed over in favour of a later SMTP one.
  for (uint16_t id : candidates) {
    auto a = m.str_prop(id);
    if (!a) continue;
    std::string t = trimmed(*a);
    if (smtp_address(t)) {
      address = t;
      break;
    }
  }
  if (!name.empty() && !address.empty()) return mime::phrase(name) + " <" + address + ">";
  if (!name.empty()) return mime::phrase(name);
  if (!address.empty()) return address;
  return std::nullopt;
}

// A display list taken as it stands (encoded words where it needs them).
std::string display_list(const std::string& utf8) { return mime::words(utf8); }

std::string head_fields(const Msg& m) {
  std::string fields;
  if (auto from = mailbox(m, SENDER_NAME, {SENDER_SMTP, SENDER_EMAIL, SENT_REPRESENTING_SMTP, SENT_REPRESENTING_EMAIL},
                          SENT_REPRESENTING_NAME))
    fields += mime::token_field("From", {*from}, ", ");
  std::vector<std::string> to, cc, bcc;
  for (const cfb::Node* r : m.children(RECIPIENT_PREFIX)) {
    Msg rec(*r, Kind::holder, &m);
    auto box = mailbox(rec, DISPLAY_NAME, {SMTP_ADDRESS, EMAIL_ADDRESS});
    if (!box) continue;
    // 2 is Cc and 3 is Bcc; a missing type or another value goes to To.
    long long type = rec.integer(RECIPIENT_TYPE).value_or(1);
    (type == 2 ? cc : type == 3 ? bcc : to).push_back(*box);
  }
  // The display strings stand in only when no recipient storage gave an entry for that field. The
  // whole list is added as one token because its names are not split.
  if (to.empty())
    if (auto d = m.str_prop(DISPLAY_TO); d && !d->empty()) to.push_back(display_list(*d));
  if (cc.empty())
    if (auto d = m.str_prop(DISPLAY_CC); d && !d->empty()) cc.push_back(display_list(*d));
  if (!to.empty()) fields += mime::token_field("To", to, ", ");
  if (!cc.empty()) fields += mime::token_field("Cc", cc, ", ");
  if (!bcc.empty()) fields += mime::token_field("Bcc", bcc, ", ");
  if (auto subject = m.str_prop(SUBJECT)) {
    // A line break inside the subject would end the header field, so both characters turn into
    // spaces before the field is built.
    std::replace(subject->begin(), subject->end(), '\r', ' ');
    std::replace(subject->begin(), subject->end(), '\n', ' ');
    fields += mime::text_field("Subject", *subject);
  }
  for (uint16_t id : {CLIENT_SUBMIT_TIME, DELIVERY_TIME, CREATION_TIME})
    if (auto t = m.time(id)) {
      fields += "Date: " + rfc5322_date(*t) + "\r\n";
      break;
    }
  if (auto id = m.str_prop(INTERNET_MESSAGE_ID)) {
    std::string t = trimmed(*id);
    // An id with a blank, a control character or a non-ASCII byte is left out whole, since this
    // field is written raw, without encoding or folding.
    bool plain = std::all_of(t.begin(), t.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (!t.empty() && plain && t.size() <= MAX_ID) fields += "Message-ID: " + t + "\r\n";
  }
  return fields;
}

// ---- Bodies and attachments -------------------------------------------------

std::string crlf_breaks(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += c == U'\n' ? std::string("\r\n") : to_utf8(std::u32string(1, c));
  return out;
}

// HTML bytes read in the first charset that reads them whole.
std::string html_text(const Msg& m, std::string_view html) {
  std::optional<std::string> declared;
  if (auto name = html_charset(html)) declared = known_codec(*name);
  std::optional<std::string> internet;
  if (auto n = m.integer(INTERNET_CODEPAGE)) internet = codepage_codec(*n);
  for (const std::optional<std::string>& c :
       {declared, internet, std::optional<std::string>(m.codepage()), std::optional<std::string>(m.ansi_fallback())}) {
    if (!c || c->empty()) continue;
    if (auto text = decode_codec(html, *c)) return to_utf8(*text);
  }
  // When none of them fits, the declared page, or else the storage's, is used with replacement, so
  // the body is still kept.
  return to_utf8(decode_replacing(html, declared ? *declared : m.codepage()));
}

mime::Part body(const Msg& m) {
  std::optional<std::string> plain = m.str_prop(BODY);
  // An empty text counts as absent, so the RTF body can still supply one and no empty alternative
  // is written.
  if (plain && plain->empty()) plain.reset();
  std::optional<std::string> html;
  if (auto bytes = m.bin_prop(HTML))
    html = html_text(m, *bytes);
  else if (auto text = m.str_prop(HTML); text && !text->empty())
    html = text;
  if (html && html->empty()) html.reset();
  if (!html && m.rtf()) {
    // What this road gives before a failure stays; the rest is left out.
    const std::string& rtf = *m.rtf();
    try {
      // HTML carried inside the RTF comes first, then a conversion of the RTF itself, which is
      // skipped when \fromtext marks the RTF as plain text.
      html = rtf_html(rtf);
      if (!html && !rtf_says(rtf, "\\fromtext")) html = rtf_to_html(rtf);
      // Plain text is taken from the RTF only if the message has none, and not when the RTF wraps
      // HTML that was recovered above.
      if (!plain && (!html || !rtf_says(rtf, "\\fromhtml"))) plain = crlf_breaks(rtf_plain_text(rtf));
    } catch (const std::exception&) {
    }
  }
  // Plain goes before HTML because readers of multipart/alternative prefer the last form they can
  // show.
  if (plain && html) return mime::multipart("alternative", {mime::text_part("plain", *plain), mime::text_part("html", *html)});
  if (html) return mime::text_part("html", *html);
  // With no body at all an empty text part is still returned, which build() needs as its first
  // part.
  return mime::text_part("plain", plain.value_or(""));
}

std::string safe_filename(std::string_view utf8) {
  std::u32string name = from_utf8(utf8);
  for (char32_t& c : name)
    if (c < 0x20 || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos) c = U'_';
  return to_utf8(name);
}

bool ends_ascii(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && same_ascii(s.substr(s.size() - tail.size()), tail);
}

std::string attached_mail_name(const std::string& name, const Msg& inner) {
  std::string base = name;
  // attachment() passes "attachment" when no name is stored; the mail's subject then takes its
  // place, with "message" as the last resort.
  if (base == "attachment") {
    auto subject = inner.str_prop(SUBJECT);
    base = subject ? trimmed(*subject) : "";
    if (base.empty()) base = "message";
  }
  // The subject has not been through safe_filename() yet, so it is applied here. Cutting by code
  // points cannot split a UTF-8 sequence.
  std::u32string cut = from_utf8(safe_filename(base));
  if (cut.size() > MAIL_NAME_CHARS) cut.resize(MAIL_NAME_CHARS);
  std::string out = to_utf8(cut);
  if (ends_ascii(out, ".msg")) return out.substr(0, out.size() - 4) + ".eml";
  if (!ends_ascii(out, ".eml")) out += ".eml";
  return out;
}

// The media types of the extensions attachments most often carry.
std::string guessed_type(const std::string& name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {"pdf", "application/pdf"}, {"doc", "application/msword"}, {"dot", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"xls", "application/vnd.ms-excel"}, {"ppt", "application/vnd.ms-powerpoint"},
      {"msg", "application/vnd.ms-outlook"}, {"rtf", "application/rtf"}, {"zip", "application/zip"},
      {"json", "application/json"}, {"xml", "application/xml"}, {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"png", "image/png"}, {"gif", "image/gif"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"bmp", "image/bmp"}, {"txt", "text/plain"}, {"csv", "text/csv"}, {"htm", "text/html"},
      {"html", "text/html"}, {"ics", "text/calendar"}, {"vcf", "text/vcard"}, {"eml", "message/rfc822"}};
  // The text behind the last dot decides: "a.tar.PDF" looks up "pdf". No dot or an unlisted ending
  // gives application/octet-stream.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  auto it = types.find(lower_ascii(name.substr(dot + 1)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// A Content-ID without blanks, brackets or anything outside visible ASCII.
std::string content_id(const Msg& a) {
  auto raw = a.str_prop(ATTACH_CONTENT_ID);
  if (!raw) return "";
  std::string id = *raw;
  auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>'; };
  while (!id.empty() && strip(id.back())) id.pop_back();
  size_t lead = 0;
  while (lead < id.size() && strip(id[lead])) ++lead;
  id.erase(0, lead);
  // What remains must pass whole; otherwise the part gets no Content-ID, rather than an altered
  // one that a cid: link would not match.
  bool plain = std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F && c != '<' && c != '>'; });
  return plain && id.size() <= MAX_ID ? id : "";
}

// Declared ahead because build() and attachment() call each other. depth is 0 for the message
// itself and grows by one for each mail attached within.
std::string build(const Msg& m, int depth, std::vector<std::string>& warnings);

// The part of one attachment, or none when it is left out. Bytes of a
// message or multipart type are not a part of that type (a multipart body
// needs its boundary), so they travel as plain bytes.
std::optional<mime::Part> attachment(const Msg& a, int depth, std::vector<std::string>& warnings) {
  std::string name = a.first_str({ATTACH_LONG_FILENAME, ATTACH_FILENAME, DISPLAY_NAME}).value_or("attachment");
  name = safe_filename(name);
  std::string cid = content_id(a);
  if (const cfb::Node* inner_node = a.entry(ATTACHED_MESSAGE); inner_node && !inner_node->stream) {
    // With the limit at 6, a mail at depth 5 can still open an attached mail at depth 6, while one
    // attached to that is dropped with a warning.
    if (depth >= MSG_MAX_ATTACHED_DEPTH) {
      warnings.push_back(NESTED_DROPPED);
      return std::nullopt;
    }
    // The attachment is its parent, so the code page search goes from the inner mail through the
    // attachment to the outer message.
    Msg inner(*inner_node, Kind::attached, &a);
    mime::Part part = mime::message_part(build(inner, depth + 1, warnings));
    mime::attach_as(part, attached_mail_name(name, inner), cid);
    return part;
  }
  auto data = a.bin_prop(ATTACH_DATA);
  if (!data) {
    warnings.push_back(NO_CONTENT);
    return std::nullopt;
  }
  std::string type = lower_ascii(trimmed(a.str_prop(ATTACH_MIME_TAG).value_or("")));
  if (!mime::plain_media_type(type)) type = guessed_type(name);
  mime::Part part;
  // text_part() takes UTF-8, so bytes that are not valid UTF-8 cannot go that way. They travel in
  // base64 as application/octet-stream instead of under a text type whose charset is unknown.
  if (type.rfind("text/", 0) == 0 && valid_utf8(*data))
    part = mime::text_part(type.substr(5), *data);
  else if (type.rfind("text/", 0) == 0 || type.rfind("message/", 0) == 0 || type.rfind("multipart/", 0) == 0)
    part = mime::bytes_part("application/octet-stream", *data);
  else
    part = mime::bytes_part(type, *data);
  // Comes after the branches because they assign the whole part and would wipe a disposition set
  // earlier.
  mime::attach_as(part, name, cid);
  return part;
}

std::string build(const Msg& m, int depth, std::vector<std::string>& warnings) {
  NestingScope level;
  std::string fields = head_fields(m);
  std::vector<mime::Part> parts = {body(m)};
  for (const cfb::Node* node : m.children(ATTACHMENT_PREFIX)) {
    Msg a(*node, Kind::holder, &m);
    if (auto part = attachment(a, depth, warnings)) parts.push_back(std::move(*part));
  }
  // A single part becomes the message's own content, with no multipart around it.
  if (parts.size() == 1) return mime::message(fields, parts[0]);
  return mime::message(fields, mime::multipart("mixed", parts));
}

}  // namespace

bool smtp_address(std::string_view a) {
  if (a.size() > MAX_ADDRESS) return false;
  size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
  for (char c : a) {
    // The first "@" is passed over here; a second one is refused by the search after the loop.
    if (c == '@') continue;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') return false;
    if (std::string_view("/<>\"(),;:=").find(c) != std::string_view::npos) return false;
  }
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  // Non-ASCII blanks (no-break space and the like) count as white space too.
  std::u32string wide = from_utf8(a);
  return std::none_of(wide.begin(), wide.end(), [](char32_t c) { return is_space(c); });
}

std::string msg_to_eml(std::string_view bytes, std::vector<std::string>& warnings) {
  if (!cfb::is_compound(bytes)) throw Error(NOT_A_MESSAGE);
  cfb::Node root = cfb::read(bytes);
  // Other programs' documents are compound files too; a property stream at the root is what marks
  // this one as a message.
  bool has_property = std::any_of(root.kids.begin(), root.kids.end(),
                                  [](const cfb::Node& k) { return k.stream && starts_ascii(k.name, STREAM_PREFIX); });
  if (!has_property) throw Error(NOT_A_MESSAGE);
  Msg message(root, Kind::root, nullptr);
  return build(message, 0, warnings);
}

void convert_msg(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings) {
  // The output is written after the whole mail is built, so an error on the way leaves out
  // untouched.
  std::string eml = msg_to_eml(read_all(src), warnings);
  atomic_write(out, eml);
}

}  // namespace tw::legacy
