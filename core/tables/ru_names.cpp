// Reads the embedded Cyrillic name lists once.
#include "core/tables/ru_names.h"

#include "core/tables/embed.h"

// Cuts the embedded name text into word lists, one builder per section, and into diminutive
// entries. Each builder scans the whole text again and returns a fresh list, and a section that is
// absent or occurs twice throws.
TW_EMBEDDED(ru_names)

namespace tw::ru_names::detail {

namespace {
WordList block(std::string_view name) { return section_list(embedded_ru_names(), name, false); }
}  // namespace

WordList build_given_m() { return block("GIVEN_M"); }
WordList build_given_f() { return block("GIVEN_F"); }
WordList build_surname_m() { return block("SURNAME_M"); }
WordList build_surname_f() { return block("SURNAME_F"); }
WordList build_uk_given_m() { return block("UK_GIVEN_M"); }
WordList build_uk_given_f() { return block("UK_GIVEN_F"); }
WordList build_uk_surname() { return block("UK_SURNAME"); }
WordList build_bg_surname_m() { return block("BG_SURNAME_M"); }
WordList build_ambiguous() { return block("AMBIGUOUS"); }
WordList build_common_m() { return block("COMMON_M"); }
WordList build_common_f() { return block("COMMON_F"); }

// Reads this section line by line, since the colon splits each entry: "a: b c" gives "a" with the
// words "b" and "c". Blank lines and lines without a colon are skipped, not reported.
std::vector<Diminutive> build_diminutives() {
  std::vector<Diminutive> out;
  for (const std::string& line : section_list(embedded_ru_names(), "DIMINUTIVES", true)) {
    std::string_view l = trim_blanks(line);
    std::size_t colon = l.find(':');
    if (l.empty() || colon == std::string_view::npos) continue;
    out.push_back({std::string(trim_blanks(l.substr(0, colon))), split_words(l.substr(colon + 1))});
  }
  return out;
}

}  // namespace tw::ru_names::detail
