// Which stretches of one file or folder name are replaced, and by what. A name
// is text without context ('Invoices', 'scan_0042', 'utf8_export_v2'), so
// what detection finds in it is filtered by rules made for names, and every
// value replaced is recorded in the run's `seen` map so that contents and
// names agree.
#pragma once

#include <string>
#include <vector>

#include "run/shared_engine.h"

namespace tw {

inline constexpr double NAME_MIN_SCORE = 0.5;

struct NamePlanEntry {
  size_t start, end;  // offsets in the view the plan was made for
  std::u32string stand_in;
  std::string etype;
};

// The plan of one view of a name (its stem with underscores read as blanks).
std::vector<NamePlanEntry> name_plan(std::u32string_view view, SharedEngine& engine);

// Whole-value tests of name tokens that are never replaced.
bool all_date_groups(std::u32string_view value);
bool year_month_stamped(std::u32string_view value);
bool weak_file_handle(std::u32string_view token);
// The extent of a person span without generic words at its edges.
std::pair<size_t, size_t> trim_person(std::u32string_view view, size_t a, size_t b);

// The stand-in joined like the replaced text (underscores, or hyphens, for blanks).
std::u32string fit_style(std::u32string_view replaced, std::u32string_view stand_in);
// The stand-in with characters a file name never takes made "-"; never empty.
std::u32string clean_fake(std::u32string_view stand_in, std::u32string_view replaced);

}  // namespace tw
