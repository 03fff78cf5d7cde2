// Links that follow renamed files: a relative or "file:" link whose path
// names a file or folder the run renamed is pointed at the new name, written
// with the escaping the link used.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text/fields.h"

namespace tw {

// Old name (composed form) -> new name; none where one name got two.
using Renames = std::map<std::u32string, std::optional<std::u32string>>;

namespace detail {

// The edits that point the path segments of the link at positions [a, b) of
// the decoded value `full` at their new names (type PERSON). Web addresses
// and other schemes but "file:" are never rewritten. `wiki`: an extension
// (.md, .markdown, .txt, .canvas, .pdf) may be implied.
std::vector<Edit> _rename_segments(std::u32string_view full, size_t a, size_t b, const Renames& renames, bool wiki);

// Points the links of every field at renamed files and folders: edits that
// overlap a renaming edit give way to it. Counts stay as they were.
void _link_fixups(std::vector<Field>& fields, const FieldEngine& engine);

}  // namespace detail
}  // namespace tw
