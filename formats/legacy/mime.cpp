// The MIME builder of converted mail. Header values are folded only at
// blanks, and every run without a blank it writes is short (encoded words,
// checked addresses and ids), so no line can grow past the limit of 998.
#include "formats/legacy/mime.h"

#include <algorithm>

#include "formats/text/mail_transfer.h"

namespace tw::legacy::mime {
namespace {

// Builds mail text from parts, where head holds header lines that each end in CRLF and body holds
// content already in its transfer encoding. text_part, bytes_part and message_part make single
// parts, attach_as extends a part's head, multipart joins finished parts under a boundary, and
// message puts the mail's own fields in front. attach_as has to run before multipart, which copies
// the heads into its body. text_field and token_field both end in fold, the one place that breaks
// header lines.
constexpr size_t FOLD_AT = 78;
constexpr size_t BASE64_LINE = 76;
// UTF-8 bytes per encoded word: 45 bytes give 60 base64 characters, so a
// word stays within the 75 the standard allows.
constexpr size_t WORD_BYTES = 45;
// A word longer than this is written as encoded words, so it can be folded.
constexpr size_t LONG_WORD = 70;
constexpr size_t SAMPLE_LINES = 10;
constexpr const char* CRLF = "\r\n";

bool printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// ASCII text whose only control characters are tabs and line ends.
bool printable_ascii_or_tabs(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
  });
}

bool has_long_word(std::string_view s) {
  size_t run = 0;
  for (char c : s) {
    // Only a blank ends a run, since fold can break nowhere else: 70 characters pass, 71 do not.
    run = c == ' ' ? 0 : run + 1;
    if (run > LONG_WORD) return true;
  }
  return false;
}

bool atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Encoded words of UTF-8 text, cut at character boundaries, joined by blanks.
std::string encoded_words(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    // A cut inside a character steps back: 30 two-byte letters make 60 bytes, byte 45 is a second
    // half, so the first word takes 44. The bound i + 1 keeps at least one byte per word, so
    // malformed input cannot stall the loop.
    size_t end = std::min(utf8.size(), i + WORD_BYTES);
    while (end < utf8.size() && end > i + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // Mail readers drop the blank between neighbouring encoded words, so it adds nothing to the
    // text but gives fold a place to break.
    if (!out.empty()) out += ' ';
    out += "=?utf-8?B?" + base64_encode(utf8.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// "Name: value" folded at blanks before the line would pass 78 characters.
std::string fold(std::string_view name, std::string_view value) {
  std::string out;
  std::string line = std::string(name) + ":";
  bool line_has_word = false;
  size_t start = 0;
  // The bound includes value.size(), so an empty value still runs once and gives the name, a colon
  // and a blank.
  while (start <= value.size()) {
    size_t sp = value.find(' ', start);
    if (sp == std::string_view::npos) sp = value.size();
    std::string_view word = value.substr(start, sp - start);
    // A line of 70 takes a word of 7 (70 + 1 + 7 = 78) but not one of 8. After a break, the blank
    // added below becomes the leading blank that marks a continuation line.
    if (line_has_word && !word.empty() && line.size() + 1 + word.size() > FOLD_AT) {
      out += line + CRLF;
      line.clear();
      line_has_word = false;
    }
    line += ' ';
    line += word;
    line_has_word = line_has_word || !word.empty();
    start = sp + 1;
  }
  return out + line + CRLF;
}

std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A CR LF pair is consumed together, so it gives one line end, as a lone CR does.
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += CRLF;
    } else if (c == '\n') {
      out += CRLF;
    } else {
      out += c;
    }
  }
  return out;
}

std::string base64_lines(std::string_view bytes) {
  std::string one = base64_encode(bytes);
  std::string out;
  out.reserve(one.size() + one.size() / BASE64_LINE * 2 + 2);
  for (size_t i = 0; i < one.size(); i += BASE64_LINE) out += one.substr(i, BASE64_LINE) + CRLF;
  return out;
}

bool short_lines(std::string_view crlf_text) {
  size_t start = 0;
  while (start <= crlf_text.size()) {
    size_t end = crlf_text.find(CRLF, start);
    if (end == std::string_view::npos) end = crlf_text.size();
    if (end - start > FOLD_AT) return false;
    start = end + 2;
  }
  // A zero byte is not allowed in 7bit or 8bit data, so it forces an encoding.
  return crlf_text.find('\0') == std::string_view::npos;
}

std::string first_lines(std::string_view crlf_text, size_t n) {
  size_t at = 0;
  for (size_t k = 0; k < n && at != std::string_view::npos; ++k) {
    at = crlf_text.find(CRLF, at);
    if (at != std::string_view::npos) at += 2;
  }
  return std::string(crlf_text.substr(0, at == std::string_view::npos ? crlf_text.size() : at));
}

}  // namespace

std::string words(std::string_view utf8) {
  // Line breaks and other control characters fail printable_ascii, so they are encoded and cannot
  // start a new header line. A literal "=?" is encoded too, as a reader could take it for an
  // encoded word.
  if (printable_ascii(utf8) && !has_long_word(utf8) && utf8.find("=?") == std::string_view::npos)
    return std::string(utf8);
  return encoded_words(utf8);
}

std::string text_field(std::string_view name, std::string_view utf8) { return fold(name, words(utf8)); }

std::string token_field(std::string_view name, const std::vector<std::string>& tokens, std::string_view sep) {
  std::string value;
  for (size_t k = 0; k < tokens.size(); ++k) value += (k ? std::string(sep) : "") + tokens[k];
  return fold(name, value);
}

std::string phrase(std::string_view utf8) {
  if (!printable_ascii(utf8) || has_long_word(utf8) || utf8.find("=?") != std::string_view::npos)
    return encoded_words(utf8);
  // Sales Team stays bare; Sales, North holds a comma, which atext refuses, and is quoted.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c == ' ' || atext(c); })) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

Part text_part(std::string_view subtype, std::string_view utf8) {
  std::string text = crlf_lines(utf8);
  Part p;
  p.head = "Content-Type: text/" + std::string(subtype) + "; charset=\"utf-8\"" + CRLF;
  if (short_lines(text)) {
    p.head += std::string("Content-Transfer-Encoding: ") + (printable_ascii_or_tabs(text) ? "7bit" : "8bit") + CRLF;
    p.body = std::move(text);
    return p;
  }
  std::string sample = first_lines(text, SAMPLE_LINES);
  // The first ten lines stand for the whole text. Mostly ASCII text is smaller as
  // quoted-printable, where an escaped byte takes three characters; text in other scripts is
  // smaller as base64.
  if (qp_encode(sample, CRLF).size() <= base64_lines(sample).size()) {
    p.head += std::string("Content-Transfer-Encoding: quoted-printable") + CRLF;
    p.body = qp_encode(text, CRLF);
  } else {
    p.head += std::string("Content-Transfer-Encoding: base64") + CRLF;
    p.body = base64_lines(text);
  }
  return p;
}

Part bytes_part(std::string_view media_type, std::string_view bytes) {
  Part p;
  p.head = "Content-Type: " + std::string(media_type) + CRLF + "Content-Transfer-Encoding: base64" + CRLF;
  p.body = base64_lines(bytes);
  return p;
}

Part message_part(std::string message) {
  // message/rfc822 may not be sent as base64 or quoted-printable, so the message goes in unchanged
  // and only the label depends on its bytes.
  bool ascii = std::all_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  Part p;
  p.head = std::string("Content-Type: message/rfc822") + CRLF + "Content-Transfer-Encoding: " +
           (ascii ? "7bit" : "8bit") + CRLF;
  p.body = std::move(message);
  return p;
}

void attach_as(Part& part, std::string_view filename, std::string_view content_id) {
  std::vector<std::string> params = {"attachment;"};
  // Blanks are excluded as well, since token_field folds at blanks and could break the line inside
  // the quoted name.
  if (printable_ascii(filename) && filename.size() <= LONG_WORD && filename.find_first_of("\"\\") == std::string_view::npos &&
      filename.find(' ') == std::string_view::npos) {
    params.push_back("filename=\"" + std::string(filename) + "\"");
  } else {
    // RFC 2231 segments of at most 60 characters, never splitting a %XX.
    std::string pct = pct_encode(filename);
    std::vector<std::string> segments;
    for (size_t i = 0; i < pct.size();) {
      // With i = 0 and a '%' at 58, a cut at 60 would split the triplet after its first digit, so
      // it moves back to 58 and the triplet opens the next segment.
      size_t end = std::min(pct.size(), i + 60);
      if (end < pct.size() && end >= 1 && pct[end - 1] == '%') end -= 1;
      else if (end < pct.size() && end >= 2 && pct[end - 2] == '%') end -= 2;
      segments.push_back(pct.substr(i, end - i));
      i = end;
    }
    if (segments.empty()) segments.push_back("");
    for (size_t k = 0; k < segments.size(); ++k) {
      std::string key = segments.size() == 1 ? "filename*=" : "filename*" + std::to_string(k) + "*=";
      std::string value = (k == 0 ? "utf-8''" : "") + segments[k];
      params.push_back(key + value + (k + 1 < segments.size() ? ";" : ""));
    }
  }
  part.head += token_field("Content-Disposition", params, " ");
  if (!content_id.empty()) part.head += "Content-ID: <" + std::string(content_id) + ">" + CRLF;
}

Part multipart(std::string_view subtype, const std::vector<Part>& parts) {
  std::string boundary;
  // The search is by substring, so a trailing 1 also clashes with 10. An inner multipart names its
  // boundary in its head, so the outer one takes a different number.
  for (unsigned n = 0;; ++n) {
    boundary = "=_tw_part_" + std::to_string(n);
    bool clash = std::any_of(parts.begin(), parts.end(), [&](const Part& p) {
      return p.head.find(boundary) != std::string::npos || p.body.find(boundary) != std::string::npos;
    });
    if (!clash) break;
  }
  Part out;
  out.head = "Content-Type: multipart/" + std::string(subtype) + "; boundary=\"" + boundary + "\"" + CRLF;
  // The CRLF after a head makes the empty line that ends the headers; the one after a body belongs
  // to the next boundary line, not to the content.
  for (const Part& p : parts) out.body += "--" + boundary + CRLF + p.head + CRLF + p.body + CRLF;
  out.body += "--" + boundary + "--" + CRLF;
  return out;
}

std::string message(const std::string& fields, const Part& content) {
  // fields must be empty or end in CRLF, or MIME-Version would run into the last field.
  return fields + "MIME-Version: 1.0" + CRLF + content.head + CRLF + content.body;
}

bool plain_media_type(std::string_view type) {
  size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size() || type.size() > LONG_WORD)
    return false;
  for (size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    if (i == slash) continue;
    // The list holds the slash and the semicolon, so a second slash or a type followed by
    // parameters returns false.
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace tw::legacy::mime
