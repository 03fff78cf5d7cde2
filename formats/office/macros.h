// The macro probe: a package's VBA project is never changed, but its string
// literals, comments and project properties are read out of the compound
// file and planned like any other text, so a project that holds personal
// data is reported instead of passing as checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/office/engine.h"
#include "formats/office/tally.h"

namespace tw::office {

// A decompressed VBA stream may hold this many bytes; a copy token of two
// bytes can stand for four kilobytes, so a small stream could otherwise
// inflate without end.
inline constexpr size_t VBA_STREAM_CAP = 64u << 20;

// One compressed VBA container decompressed. Raises a damaged tw::Error:
// "not a compressed VBA container", "bad VBA copy token", or "VBA stream too
// large" past `cap`.
std::string ovba_decompress(std::string_view data, size_t cap = VBA_STREAM_CAP);

// The texts of a VBA project (the bytes of its compound file), in order: the
// project's descriptions and paths from its `dir` stream, every module's
// string literals and comments, the properties of its PROJECT stream.
// Raises for a project it cannot read (a damaged tw::Error).
std::vector<std::u32string> vba_texts(std::string_view project);

// The probe of one macro member: reported as holding personal data when a
// text of it plans a change, as unreadable when it cannot be read.
void probe_macro(std::string_view project, const std::string& name, const OfficeEngine& engine, Tally& tally);

}  // namespace tw::office
