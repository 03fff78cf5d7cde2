// The head of one mail message or MIME part: headers located in place and
// written back byte for byte outside the replaced values. Encoded words are
// read for detection and written back as encoded words in their character
// set, quoted display names are unquoted and quoted again, file names in
// the content type and disposition get the attachment's stand-in in the
// notation they had, and message ids change only where they hold values
// already known to be personal, so that threads keep working.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text/fields.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// The redacted bytes of an attachment and its new extension, when its
// handler converted it.
struct AttachmentOutput {
  std::string bytes;
  std::optional<std::string> new_ext;
};

// An attachment of a read type that could not be redacted; the file fails.
// It carries no reason of its own: the run words it.
class AttachmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MailEngine;
// The attachment road for a payload of a media type under a file name, at a
// depth of nesting: its new bytes and extension.
using EmbeddedRoad = std::function<AttachmentOutput(const MailEngine& engine, std::string_view payload,
                                                    std::string_view ctype, std::u32string_view filename,
                                                    FileStats& stats, int depth)>;
// The family dispatch of decoded text read as one kind.
using FamilyRoad = std::function<std::u32string(std::u32string text, std::string_view kind, FileStats* stats)>;

// What mail needs of the run beyond field detection: the stand-in of a file
// name (its suffix kept, counts added to the statistics), the values the run
// has replaced so far with their types, and the format registry's road for
// attachments.
struct MailEngine {
  FieldEngine fields;
  std::function<std::u32string(std::u32string_view name, FileStats* stats)> name_part;
  std::function<std::vector<std::pair<std::u32string, std::string>>()> seen;
  // True when a handler claims the extension or is expected to.
  std::function<bool(const std::string& ext)> claimed;
  // Redacts a payload through the handler of its extension with the same
  // engine, its record merged into `stats`; none when no handler reads it.
  std::function<std::optional<AttachmentOutput>(std::string_view payload, const std::string& ext, FileStats& stats)>
      attach;
  // The extension a payload's content shows it to be, or none.
  std::function<std::optional<std::string>(std::string_view payload, const std::string& ext)> sniff;
  // Embedded content in markup goes the mail attachment road, and markup
  // hands the text it holds of other kinds (a JSON script) to the family
  // dispatch; both are set by the text handler, so that markup does not
  // build on the readers that build on it.
  EmbeddedRoad embedded;
  FamilyRoad family;
  // The run's organisation and brand words (lower case); none outside a run.
  const std::set<std::u32string>* org_words = nullptr;
  const std::set<std::u32string>* brand_words = nullptr;
  // Withdraws a value the run remembered as replaced and the copy keeps.
  std::function<void(const std::u32string& value)> forget;
};

// The extension the media type's files usually have, or empty.
std::string mime_ext(std::string_view ctype);

struct Header {
  std::u32string raw;    // the header's text, continuation lines included
  std::u32string name;   // as written; empty for a line that is no header
  std::u32string value;  // after the first colon, inner line ends included
  std::u32string end;    // the final line end: CR LF, LF or empty
  explicit Header(std::u32string raw);
  // The name trimmed, a leading byte-order mark removed, lower-cased.
  std::u32string key() const;
  std::u32string render() const;
};

std::vector<Header> parse_headers(std::u32string_view head);
std::u32string render_headers(const std::vector<Header>& headers);

// (media type, unfolded value) of the first content type.
std::pair<std::string, std::u32string> content_type(const std::vector<Header>& headers);
// The first header of a key with folds read as blanks, trimmed; empty when absent.
std::u32string header_value(const std::vector<Header>& headers, std::u32string_view key);
// The decoded value of a parameter (RFC 2231 and RFC 2047 alike), or none.
std::optional<std::u32string> param_get(std::u32string_view value, std::u32string_view name);
// Declares a charset in the first content type (the head is left alone
// without one).
void set_charset(std::vector<Header>& headers, std::string_view charset);

// An encoded word of the text in the charset ("utf-8" when it cannot hold
// the text or is no known label), B or Q as given.
std::u32string make_ew(std::u32string_view text, std::string_view charset = "utf-8", char enc = 'b');
// `s` with every encoded word decoded.
std::u32string ew_decode_all(std::u32string_view s, FileStats* stats = nullptr);

// A file name's stand-in, with the new extension in place of its last suffix.
std::u32string new_filename(std::u32string_view name, const MailEngine& engine, FileStats* stats,
                            const std::optional<std::u32string>& new_ext);
// A content-type or disposition value with its file names redacted.
std::u32string redact_filename_params(std::u32string_view value, const MailEngine& engine, FileStats* stats,
                                      const std::optional<std::u32string>& new_ext,
                                      const std::vector<std::u32string>& others);
// A message-id value with known personal values replaced inside its ids.
std::u32string redact_msgid(std::u32string_view value, const MailEngine& engine, FileStats* stats);

// The header pass of one message: every header redacted in place. The
// stray-byte page in force is the caller's.
void redact_headers(std::vector<Header>& headers, const MailEngine& engine, FileStats* stats,
                    const std::optional<std::u32string>& new_ext);

namespace detail {

struct DecodedWord {
  std::u32string text;
  std::string charset;  // the charset to write a changed word back in
};
DecodedWord _decode_ew_cs(std::string_view charset, char enc, std::string_view payload, FileStats* stats);

struct Rfc2231 {
  std::string charset;  // the charset to write back in
  std::u32string language;
  std::u32string text;
};
Rfc2231 _rfc2231_decode(std::u32string_view v);
// Continued segments by number: (text, encoded).
std::u32string _join_continuations(const std::map<int, std::pair<std::u32string, bool>>& segments);

std::vector<U> _header_units(std::u32string_view value, bool address, FileStats* stats = nullptr);
std::u32string _hdr_plain_escape(std::u32string_view s);
std::u32string _quoted_encoder(std::u32string_view s);
void _ew_spacing(Field& field);

}  // namespace detail
}  // namespace tw
