// A small MIME message builder for converted mail: header fields folded at
// 78 characters with RFC 2047 words for text that is not plain ASCII, text
// parts in UTF-8 with the lightest fitting transfer encoding, attachments of
// bytes in base64 with RFC 2231 file names, attached messages, and
// multipart bodies. Everything is written with CR LF line ends, and no line is
// longer than 998 octets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::legacy::mime {

// One entity: its header fields (already rendered, each ending in CR LF)
// and its body.
struct Part {
  std::string head;
  std::string body;
};

// An unstructured field (Subject): encoded words where the text needs them.
std::string text_field(std::string_view name, std::string_view utf8);
// A field of ready ASCII tokens folded between the tokens (`sep` joins them,
// such as ", " for address lists). Every token must be short; the caller
// checks.
std::string token_field(std::string_view name, const std::vector<std::string>& tokens, std::string_view sep);

// Text as it stands when it is plain ASCII words, else as encoded words.
std::string words(std::string_view utf8);

// A display name as an RFC 5322 phrase: as it is when it is plain ASCII
// words, quoted when it holds special characters, else encoded words.
std::string phrase(std::string_view utf8);

// A text part of the subtype ("plain", "html") from UTF-8 text; line ends
// become CR LF.
Part text_part(std::string_view subtype, std::string_view utf8);
// Bytes of a media type in base64.
Part bytes_part(std::string_view media_type, std::string_view bytes);
// A whole message as an attached message part.
Part message_part(std::string message);
// Sets the attachment disposition and file name of a part, and its
// Content-ID when one is given.
void attach_as(Part& part, std::string_view filename, std::string_view content_id);

// A multipart entity of the subtype holding the parts, with a boundary that
// occurs in none of them.
Part multipart(std::string_view subtype, const std::vector<Part>& parts);

// A whole message: the fields in order, then MIME-Version and the content's
// own fields, then its body.
std::string message(const std::string& fields, const Part& content);

// Whether the text is a media type of plain tokens ("type/subtype").
bool plain_media_type(std::string_view type);

}  // namespace tw::legacy::mime
