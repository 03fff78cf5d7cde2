// Mail messages and mailboxes, read and written as bytes: a message is never
// parsed into objects and serialised again. Its head and body are found in
// place; the body is redacted by its content type (every part of a multipart
// body, an attached message as a message, a text part through its transfer
// encoding and character set, anything else as an attachment through the
// format registry, or left out and listed when no handler reads its type);
// then the head, so that the header pass knows the body's values and the
// attachments' new names. Every other byte stays.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text/mail_headers.h"
#include "formats/contract/file_stats.h"

namespace tw {

// Attached messages below this depth are read as messages.
inline constexpr int MESSAGE_DEPTH = 8;

// The attachment routine below as the road markup reaches it by.
EmbeddedRoad attachment_road();

std::string redact_mbox(std::string_view raw, const MailEngine& engine, FileStats& stats);
std::string redact_eml(std::string_view raw, const MailEngine& engine, FileStats& stats, int depth = 0);

namespace detail {

std::string _redact_multipart(std::string_view body, std::string_view boundary, const MailEngine& engine,
                              FileStats& stats, int depth);
std::string _decode_cte(std::string_view body, std::string_view cte);
std::string _encode_cte(std::string_view data, std::string_view cte, std::string_view old_body);
std::string _eol_of(std::string_view bytes);
// The text-family extension a part is read as, or none.
std::optional<std::string> _text_kind(std::string_view ctype, std::u32string_view filename);
// The extension of a file name: its last suffix, lower-cased, only when it is
// made of ASCII letters and digits (a name is never trusted further).
std::string _safe_suffix(std::u32string_view filename);

struct AttachmentResult {
  std::string body;
  std::optional<std::string> new_ext;
};
AttachmentResult _redact_attachment(std::string_view body, std::string_view cte, std::string_view ctype,
                                    std::u32string_view filename, const MailEngine& engine, FileStats& stats,
                                    int depth);
// Plain text with uuencoded (or begin-base64) files in it: the text between
// the blocks redacted as plain text, each file through the attachment road
// with its name redacted.
std::u32string _redact_with_uu(std::u32string_view text, const MailEngine& engine, FileStats& stats, int depth);
// True when the text holds a uuencoded or begin-base64 block.
bool _has_uu(std::u32string_view text);
// Lenient uudecoding; raises AttachmentError when a line does not decode.
std::string _uu_decode(std::string_view body);
std::string _uu_encode(std::string_view data, std::string_view line_end, bool backtick);

// The words of the firms a message's sender and recipients write from: the
// registrable label of each address's domain ("brightwater-energy" of
// "brightwater-energy.co.uk"), split at hyphens, words of three letters or
// more; webmail domains give none.
std::set<std::u32string> _firm_words(const std::vector<Header>& headers);
// text[start:end] is made of those words and stands right before "team",
// "colleagues", "support" or "customer service": a greeting of the firm.
bool _firm_greeting(std::u32string_view text, size_t start, size_t end, const std::set<std::u32string>& firms);

std::string _left_out_attachment(std::string_view body, std::string_view cte, std::u32string_view filename,
                                 const MailEngine& engine, FileStats& stats);

}  // namespace detail
}  // namespace tw
