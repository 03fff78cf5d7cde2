// OpenDocument files redacted in their own format: a package member by
// member (its XML parts through the document passes, embedded documents
// through this again, OLE objects checked, the preview thumbnail blanked,
// pictures kept and reported), written anew with every member's name, time,
// method and attributes, "mimetype" first as in the source; a flat file as
// one XML document. Both are read twice: a dry pass that learns the file's
// values and names, then the real pass that writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "formats/contract/file_stats.h"
#include "formats/legacy/context.h"
#include "formats/opendocument/document.h"

namespace tw::odf {

// A package and everything it holds may unpack to this many bytes in a pass.
inline constexpr uint64_t UNPACKED_CAP = 1ull << 30;
// A spreadsheet with more cells than this is refused before it is parsed.
inline constexpr size_t MAX_CELLS = 1'000'000;

// One pass over a package: the new package's bytes. `scope` places nested
// packages ("Object 2/"). Raises tw::Error with the file's reason.
std::string redact_package(std::string_view data, legacy::Context& ctx, FileState& st, const std::string& scope = "");
// One pass over a flat file.
std::string redact_flat(std::string_view data, legacy::Context& ctx, FileState& st);

// Both passes, the copy written whole at `dst`.
FileStats process_package(const std::filesystem::path& src, const std::filesystem::path& dst, legacy::Context& ctx);
FileStats process_flat(const std::filesystem::path& src, const std::filesystem::path& dst, legacy::Context& ctx);

// Bytes that begin like an OpenDocument package.
bool looks_like_odf(std::string_view data);

// The manifest without the file entries of `dropped` (each cut with the
// white space before it); every other byte stays.
std::string cut_manifest(std::string_view manifest, const std::set<std::string>& dropped);

}  // namespace tw::odf
