// Dates in running text and the date-of-birth rules: which dates are dates of
// birth at once, which are certainly not, and which are candidates that the
// rest of the chunk pass decides. Only the current year is read from the
// clock, and callers (tests) may fix it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "detect/word_index.h"

namespace tw::detail {

inline constexpr int ADULT_YEARS = 5;
inline constexpr int OLD_YEARS = 21;
inline constexpr int OLDER_YEARS = 26;
inline constexpr int VERY_OLD_YEARS = 56;

struct DateMention {
  size_t start = 0;
  size_t end = 0;
  std::string kind;  // "full", "my" (month and two-digit year) or "partial"
  bool operator==(const DateMention&) const = default;
};

struct BirthDate {
  size_t start = 0;
  size_t end = 0;
  double score = 0;  // 0.9, 0.7 or 0.5
  bool operator==(const BirthDate&) const = default;
};

struct DateCandidate {
  size_t start = 0;
  size_t end = 0;
  size_t sentence_start = 0;
  size_t sentence_end = 0;
  std::string tier;  // "old", "strong" or "weak"
  bool operator==(const DateCandidate&) const = default;
};

struct DobResult {
  std::vector<BirthDate> births;
  std::vector<std::pair<size_t, size_t>> all_dates;
  std::vector<DateCandidate> candidates;
};

// Every date mention, sorted by start; `words`, when it indexes `text`, gives the word starts.
std::vector<DateMention> find_dates(std::u32string_view text, const WordIndex& words = WordIndex());
// The date patterns, and the matches of one, found by trying only the word
// starts (`words`) where it can match, or by a search of the whole text,
// which must give the same.
size_t _date_pattern_count();
std::vector<Match> _date_pattern_matches(size_t p, std::u32string_view text, const std::vector<size_t>& words);
std::vector<Match> _date_pattern_search(size_t p, std::u32string_view text);
// Dates of birth, all date ranges and undecided candidates; `today_year` is
// the current year unless given; `words` as for `find_dates`.
DobResult dob_dates(std::u32string_view text, std::optional<int> today_year = std::nullopt,
                    const WordIndex& words = WordIndex());
// The year a date's text names, or none when it holds no digit.
std::optional<int> _year_of(std::u32string_view date, std::optional<int> today_year = std::nullopt);
bool _plausible_numeric(std::u32string_view date);
// The dates module's own line prefix: up to 110 characters after the last block break.
std::u32string _line_prefix_dates(std::u32string_view text, size_t s);
// A version, release or section cue at the end of the text before a date ("v", "Release:", "§").
const Regex& VERSION_CTX();
// VERSION_CTX().contains(before), without the pattern call where no cue can end.
bool _version_cue_before(std::u32string_view before);
// A cue of a birth date (born, birth, DOB, aged, ...).
const Regex& BIRTH_CTX();
// Whether a birth cue stands in `near` or in `sentence`, two ends of one line
// prefix: `sentence` is either all of it or follows a sentence end's white space.
bool _birth_cue_near(std::u32string_view near, std::u32string_view sentence);
bool _birth_reaches(std::u32string_view line_prefix);
int current_year();

}  // namespace tw::detail
