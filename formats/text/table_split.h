// A very large table (.csv, .tsv), JSON lines export or JSON document that is
// one array of records read on all the run's file threads: its records are
// cut into blocks at record boundaries in one streaming pass (offsets only),
// each block with the table's header in front (an array's opening and closing
// brackets around it) is written to a private temporary folder and redacted as a task of the run's
// pool through the run's one engine, and the outputs are joined back in
// order. A value one block replaced and another missed is replaced there too,
// cell by cell, so a stand-in is quoted as its cell needs. Anything that goes
// wrong leaves the file to be read in one go, with no part file or block left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/contract/format_handler.h"
#include "formats/contract/tasks.h"

namespace tw {

// Reads one block file into its output through `engine` (the text handler's
// own reading of a file in one go).
using BlockReader = std::function<FileStats(const std::filesystem::path& src, const std::filesystem::path& dst,
                                            HandlerEngine& engine)>;

// The file's record when it was read in blocks (its output written), or none
// when it is to be read in one go (nothing written).
std::optional<FileStats> split_table(const std::filesystem::path& src, const std::filesystem::path& dst,
                                     HandlerEngine& engine, const BlockReader& read_block);

namespace detail {

inline constexpr size_t SPLIT_MIN_RECORDS = 4000;
// Bytes per record a table must average at least for its size to be worth a split.
inline constexpr uint64_t SPLIT_MIN_BYTES_PER_RECORD = 40;
// How far past a planned cut a cut may move to find two records of the
// header's width.
inline constexpr size_t SPLIT_CUT_REACH = 200;
// Memory a block takes while it is read, per byte of it (a staff list's
// block of 1.3 MB took about 100 MB: its cells' fields and their edits, the
// decoded text, the output).
inline constexpr double SPLIT_BLOCK_COST = 80.0;
// Memory the blocks in flight may take together, whatever the file's size:
// the blocks of a big file stay small, so four threads take little more than one.
inline constexpr double SPLIT_IN_FLIGHT = 128.0 * 1024 * 1024;

// Record ends of a file in one streaming pass. With `quotes` a line break
// inside double quotes ends nothing.
struct RecordScan {
  uint64_t size = 0;
  uint64_t bom = 0;               // 3 when the file opens with a UTF-8 byte-order mark
  std::vector<uint64_t> ends;     // offsets just after each record end
  bool balanced = true;           // the quotes close at the end
  bool text = true;               // strict UTF-8 without NUL
  // The first byte past U+007F of each record that has one: the JSON writer
  // escapes a stand-in's letters only in a file that is all ASCII, so a
  // block must be all ASCII exactly when the whole file is.
  std::vector<uint64_t> wide;
};
RecordScan _scan_records(const std::filesystem::path& path, bool quotes);

// The elements of a JSON document that is one top-level array of objects, in
// one streaming pass that keeps to strings and their escapes; `array` is
// false for anything else (another document, brackets that do not close,
// an element that is no object, nesting deeper than the strict reader takes).
struct ArrayScan {
  uint64_t size = 0;
  bool array = false;
  std::vector<uint64_t> starts, ends;  // each element's first byte and the offset just after it
  std::vector<uint64_t> wide;          // as RecordScan's, per element
};
ArrayScan _scan_array(const std::filesystem::path& path);

// The records per block TW_TABLE_SPLIT fixes ("0": none at all), or 0 for the
// automatic sizing.
std::optional<size_t> _fixed_block(const std::optional<std::string>& setting);
// Automatic sizing: records per block for a file of `records` records and
// `bytes` bytes, or none when it is not worth a split.
std::optional<size_t> _block_records(size_t records, uint64_t bytes, int threads, const MachineFigures& machine);

// A record's cell texts: line breaks at its end dropped, split at delimiters
// outside double quotes, each stripped of blanks, quotes, blanks.
std::vector<std::u32string> _split_cells(std::u32string_view record, char32_t delim);

// The planned blocks: the header bytes every block file starts with, the
// trailer bytes it ends with, and the byte ranges of the blocks. The bytes
// between two blocks' ranges (an array's comma) are copied at the join.
struct SplitPlan {
  std::string header;
  std::string trailer;
  std::vector<std::pair<uint64_t, uint64_t>> blocks;
  char32_t delim = U',';
};
std::optional<SplitPlan> _plan_csv(const std::filesystem::path& path, std::string_view ext, const RecordScan& scan,
                                   size_t per_block);
std::optional<SplitPlan> _plan_lines(const RecordScan& scan, size_t per_block);
std::optional<SplitPlan> _plan_array(const std::filesystem::path& path, const ArrayScan& scan, size_t per_block);

// The values a block's own reading must have replaced wherever it met them:
// full names of two words or more, e-mail addresses, phone numbers.
bool _sweep_value(std::u32string_view value, std::string_view etype);
// The candidates of a text the sweep looks up: e-mail addresses, phone
// numbers and runs of 2 to 4 words.
std::vector<std::u32string> _sweep_candidates(std::u32string_view text);
// Every occurrence of a value, neither preceded nor followed by a letter,
// digit or underscore, replaced; the number replaced.
size_t _replace_whole(std::u32string& text, std::u32string_view value, std::u32string_view stand_in);
// A delimited block's text with the missed values replaced in its cells; a
// bare cell that gains a delimiter, quote or line break is quoted.
struct Swap {
  std::u32string value;
  std::u32string stand_in;
  std::string etype;
};
std::u32string _sweep_cells(std::u32string_view text, char32_t delim, const std::vector<Swap>& swaps,
                            FileStats& stats);

}  // namespace detail
}  // namespace tw
