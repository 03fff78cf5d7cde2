// The text handler as the format registry sees it: plain-text files read
// through the run's shared engine and written back byte for byte outside the
// replaced values, and the text reading of content of no telling type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/text/fields.h"

namespace tw {

// The extensions the handler reads: the plain-text names. Tables, JSON,
// markup, mail and calendar or contact files have readers of their own; until
// those are built their extensions stay unclaimed, so such files fail as not
// loaded instead of being read as something they are not.
std::vector<std::string> text_handler_extensions();

// The field pipeline's view of the run's engine. The engine must outlive it.
FieldEngine field_engine(HandlerEngine& engine);

// The handler's file call: the file's record with status "unsupported" for a
// guessed character set, and its notes joined into the message.
FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine);

// The text reading of a file's start (".txt", ".json", ...), or none for
// content that is not text.
std::optional<std::string> sniff_text_file(const std::filesystem::path& path);

std::unique_ptr<FormatHandler> make_text_handler();

}  // namespace tw
