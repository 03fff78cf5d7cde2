// Towns and cities of one chunk, and the decision that keeps a town only
// where it tells where a person lives, comes from or can be found: the
// places of an organisation's site, unit or event, and places with no
// personal data or cue around them, are dropped.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "detect/chunk_pass.h"
#include "detect/start_scan.h"

namespace tw::detail {

// Towns of the chunk (model places, labelled fields, address phrases, the
// gazetteer, "patients from X"), appended to its candidates.
void town_rules(ChunkState& st);
// The town rules' scans that a word gate skips, each with its pattern (for tests).
std::vector<ScanCheck> _town_scans();
// The capitalised words and runs of them that may name a town of the
// gazetteer (their first word opens one of its names), as the candidate
// pattern finds them; `every_place` searches the pattern at every place
// (for tests), else a plain reading skips the single words it can tell.
std::vector<Match> _gazetteer_candidates(std::u32string_view text, bool every_place);

// How the town decision drops the model's and the gazetteer's towns: the
// towns of an organisation's site or event, the towns with no personal data
// or cue in the window around them (characters each side, never across a
// blank line; 0: the sentence). The run sets them once from its environment;
// a tool that never goes through the run keeps these defaults.
struct PlaceSettings {
  bool drop_org_places = true;
  bool drop_uncued_places = true;
  size_t cue_window = 150;
};
void set_place_settings(const PlaceSettings& settings);
PlaceSettings place_settings();

// The candidates without the model and gazetteer towns that are not
// personal, as the place settings say; `orgs` are the organisation ranges
// named after a person, whose letterhead claims no town.
std::vector<Cand> _drop_nonpersonal_places(std::u32string_view text, const std::vector<Cand>& cands,
                                           const std::vector<Range>& orgs);

// The plain proper-noun place inside [s, e), if any.
std::optional<Range> _clean_loc(std::u32string_view text, size_t s, size_t e);
// The end of the place ending at `e`, carried over the capitalised words that continue it.
size_t _extend_place(std::u32string_view text, size_t e, const std::vector<Range>& persons,
                     const std::vector<Range>& orgs);
// The sentence around [s, e).
Range _sentence_bounds(std::u32string_view text, size_t s, size_t e);
// The window of w characters on each side of [s, e), clipped to the paragraph.
Range _para_window(std::u32string_view text, size_t s, size_t e, size_t w);

// The test for an insurer's or bank's words before a place and its pattern,
// which it calls only where one of the words stands (for tests).
std::pair<const Regex*, bool (*)(std::u32string_view)> _org_place_before_check();
// The test for an article before a place ("die", "la") and its pattern (for tests).
std::pair<const Regex*, bool (*)(std::u32string_view)> _article_before_check();
}  // namespace tw::detail
