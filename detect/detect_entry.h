// The inner stages of the detection entry, for the rules that re-run part of
// detection on texts of their own and for tests (which may fix the year that
// the date-of-birth rules count from).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "detect/raw_table.h"
#include "detect/word_index.h"

namespace tw::detail {

// The longest text analysed by one chunk pass.
inline constexpr size_t CHUNK = 20000;

// The (start, end) windows a text is cut into: at most CHUNK long, cut after
// the last line break, else the last blank, in the second half of a window.
std::vector<Range> chunk_windows(std::u32string_view text);
// One chunk, with its raw-table layout installed for the pass. `words`, when
// given, indexes the text the chunk was cut from (it serves a chunk that is
// the whole text).
std::vector<Span> _detect_chunk(std::u32string_view text, std::optional<int> today_year = std::nullopt,
                                const WordIndex* words = nullptr);
// Chunking and chunk passes only; `words` as for _detect_chunk.
std::vector<Span> _detect_all(std::u32string_view text, std::optional<int> today_year = std::nullopt,
                              const WordIndex* words = nullptr);
// The plain pass alone.
std::vector<Span> _detect_plain(std::u32string_view text, std::optional<int> today_year = std::nullopt);
// The closing step of the plain pass: Russian personal accounts that the
// organisation pass dropped (from `before`) come back; organisation accounts go.
std::vector<Span> settle_ru_accounts(std::u32string_view text, const std::vector<Span>& before, std::vector<Span> kept);
// detect() with the current year fixed.
std::vector<Span> detect_with_year(std::u32string_view text, std::optional<int> today_year);

}  // namespace tw::detail
