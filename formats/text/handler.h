// The text handler as the format registry sees it: plain-text, calendar,
// contact and mail files read through the run's shared engine and written
// back byte for byte outside the replaced values, and the text reading of
// content of no telling type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"
#include "formats/text/fields.h"
#include "formats/text/mail_headers.h"

namespace tw {

// The field pipeline's view of the run's engine. The engine must outlive it.
FieldEngine field_engine(HandlerEngine& engine);

// Mail's view of the run's engine, its attachments read through `files`
// (none: every attachment that is no text is left out). The engine and the
// files must outlive it.
MailEngine mail_engine(HandlerEngine& engine, InnerFiles* files);

// The handler's file call: the file's record with status "unsupported" for a
// guessed character set, and its notes joined into the message.
FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                       InnerFiles* files = nullptr);

// The text reading of a file's start (".txt", ".json", ...), or none for
// content that is not text.
std::optional<std::string> sniff_text_file(const std::filesystem::path& path);

// `files`, when given, must outlive the handler.
std::unique_ptr<FormatHandler> make_text_handler(InnerFiles* files = nullptr);

}  // namespace tw
