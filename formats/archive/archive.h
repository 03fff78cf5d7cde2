// The zip archive handler: every member redacted by the handler of its type
// (read by its content when its extension says nothing), member and folder
// names renamed like file names, archives inside archives to a fixed depth,
// and nothing that could not be checked put into the copy. Also the content
// reader for files of unknown type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"

namespace tw {

// An archive that cannot be read; the reason holds no name or content.
class ArchiveError : public Error {
 public:
  using Error::Error;
};

inline constexpr int ARCHIVE_MAX_DEPTH = 8;
inline constexpr uint64_t MAX_MEMBER_BYTES = 4294967296ull;
inline constexpr uint64_t MAX_TOTAL_BYTES = 34359738368ull;
inline constexpr size_t SNIFF_BYTES = 1048576;

// The extension to read a file as, from its content: document signatures,
// Office and OpenDocument packages, zip, then the text kinds; none otherwise.
std::optional<std::string> sniff_ext(const std::filesystem::path& path);

// One archive: members read through `files`, result with the gap lists in
// `extra` and its message.
FileStats process_archive(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                          InnerFiles& files);

// `files` must outlive the handler.
std::unique_ptr<FormatHandler> make_archive_handler(InnerFiles& files);

}  // namespace tw
