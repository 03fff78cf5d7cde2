// The text handler as the format registry sees it: plain-text, calendar,
// contact and mail files read through the run's shared engine and written
// back byte for byte outside the replaced values, and the text reading of
// content of no telling type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/text/fields.h"
#include "formats/text/mail_headers.h"

namespace tw {

// The extensions the handler reads: the plain-text names, calendar and
// contact files, delimited tables, JSON, markup, messages and mailboxes.
std::vector<std::string> text_handler_extensions();

// The field pipeline's view of the run's engine. The engine must outlive it.
FieldEngine field_engine(HandlerEngine& engine);

// What mail needs of the run that the handler contract does not carry: the
// stand-in of a file name, the values the run has replaced so far, and the
// registry's road for attachments (see MailEngine). The program installs
// them with the handler; without them a file name is redacted as text,
// message ids stay, and every attachment that is no text is left out.
struct MailServices {
  std::function<std::u32string(HandlerEngine&, std::u32string_view name, FileStats* stats)> name_part;
  std::function<std::vector<std::pair<std::u32string, std::string>>(HandlerEngine&)> seen;
  std::function<bool(const std::string& ext)> claimed;
  std::function<std::optional<AttachmentOutput>(HandlerEngine&, std::string_view payload, const std::string& ext,
                                                FileStats& stats)>
      attach;
  std::function<std::optional<std::string>(std::string_view payload, const std::string& ext)> sniff;
};

// Mail's view of the run's engine. The engine must outlive it.
MailEngine mail_engine(HandlerEngine& engine, const MailServices& services);

// The handler's file call: the file's record with status "unsupported" for a
// guessed character set, and its notes joined into the message.
FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                       const MailServices& services = {});

// The text reading of a file's start (".txt", ".json", ...), or none for
// content that is not text.
std::optional<std::string> sniff_text_file(const std::filesystem::path& path);

std::unique_ptr<FormatHandler> make_text_handler(MailServices services = {});

}  // namespace tw
