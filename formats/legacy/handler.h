// The handler of old and foreign office formats: RTF, OpenDocument, Word,
// Excel and PowerPoint 97-2003, Outlook messages and Apple iWork files. Each
// file is routed by its content: blank files are copied, mislabelled files are
// handed to the handler of what they hold under their own name, RTF is
// redacted in place, and what cannot be read is refused, never copied.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/contract/inner_files.h"
#include "formats/contract/format_handler.h"
#include "formats/legacy/inner.h"

namespace tw {

// The handler's 24 extensions, lower case with their dot.
const std::vector<std::string>& legacy_extensions();

class Pictures;

// Reads `src` and writes its copy at `dst` (or at the converted name the
// result's `output` gives). Raises an Error with a fixed reason for a file
// that is refused. Pictures and drawings of RTF and OpenDocument files are
// read through `pictures`; without it they are kept and reported.
FileStats process_legacy(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                         const legacy::InnerRunner& inner, Pictures* pictures = nullptr);

// `members` and `pictures` must outlive the handler.
std::unique_ptr<FormatHandler> make_legacy_handler(InnerFiles& files, Pictures* pictures = nullptr);

namespace legacy {

// Makes a file's unredacted modern form at the given path, or raises.
using Converter = std::function<void(const std::filesystem::path& src, const std::filesystem::path& out,
                                     std::vector<std::string>& warnings)>;

// The copy's path for a file converted to `new_ext`: `dst` with the new
// extension, or "stem (old).new" when the source folder holds a file of the
// source's stem and the new extension in any letter case, and the first free
// "stem (old) (n).new" when that name is taken too. Never an existing file.
std::filesystem::path converted_path(const std::filesystem::path& src, const std::filesystem::path& dst,
                                     const std::string& new_ext);

// Converts `src` with `converter` in a private temporary folder and hands the
// result to the handler of `new_ext`, writing the converted copy; the result
// carries `converted_to`, `output` and the converted note.
FileStats convert(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                  const InnerRunner& inner, const std::string& new_ext, const Converter& converter);

}  // namespace legacy
}  // namespace tw
