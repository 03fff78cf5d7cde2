// JSON text redacted in place: JSON files, JSON lines (a broken line read on
// its own) and text that only looks like JSON (single quotes, bare keys,
// comments, cut-off documents). String, number and comment tokens are found
// where they stand, redacted with the nearest key as context and spliced
// back escaped as JSON; everything else stays byte for byte. An object is a
// table row whose keys are its headers; a record that says it is a company or
// a person has its name judged so; numbers under technical keys stay, and a
// number whose stand-in has as many digits stays a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text/fields.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// The note of a file whose unparsable parts were read as plain text.
inline constexpr const char* LOOSE_JSON_NOTE =
    "not standard JSON \xE2\x80\x94 the parts that do not parse were checked as plain text";

// Deepest nesting the strict reader accepts; deeper text is read loosely.
inline constexpr size_t JSON_MAX_DEPTH = 512;

std::u32string redact_json(std::u32string text, const FieldEngine& engine, FileStats* stats,
                           std::string_view ext = ".json");

namespace detail {

struct JsonRegion {
  size_t start = 0;
  size_t end = 0;
  std::string mode;  // "strict", "loose" or "plain"
  // A piece of a long array read on its own: it starts inside that array,
  // whose key it carries, with the key that was current where it starts.
  bool in_array = false;
  std::optional<std::u32string> array_key, current_key;
};
std::vector<JsonRegion> _json_regions(std::u32string_view text, std::string_view ext);
bool _json_strict(std::u32string_view s);
std::vector<U> _json_units(std::u32string_view inner);
std::vector<U> _py_units(std::u32string_view inner);
// "org", "person" or empty.
std::string _kind_of(std::u32string_view key, std::u32string_view value);

// A strict region longer than `chars` whose long arrays (at the top or right
// under the top-level object) are cut after element boundaries into pieces
// of about that size, so a big document is read in blocks.
std::vector<JsonRegion> _split_long_arrays(std::u32string_view text, const JsonRegion& region, size_t chars);

inline constexpr size_t JSON_BLOCK_ITEMS = 100000;
inline constexpr size_t JSON_REGION_CHARS = 1000000;
std::u32string _redact_json_blocks(std::u32string text, const FieldEngine& engine, FileStats* stats,
                                   std::string_view ext, size_t block_items, size_t region_chars = JSON_REGION_CHARS);

}  // namespace detail
}  // namespace tw
