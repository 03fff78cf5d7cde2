// The Word, Excel and PowerPoint handler of the format registry: a package redacted
// in place, written beside the destination and renamed over it.
#pragma once

#include <filesystem>
#include <memory>

#include "formats/archive/members.h"
#include "formats/contract/format_handler.h"

namespace tw {

// The extensions of Word, Excel and PowerPoint packages (documents, templates,
// macro-enabled files and slide shows).
const std::vector<std::string>& office_extensions();

// `members` runs the handlers of embedded files of other types; without it
// such files are kept and reported as not checked.
FileStats process_office(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                         Members* members);

// `members` must outlive the handler.
std::unique_ptr<FormatHandler> make_office_handler(Members& members);

}  // namespace tw
