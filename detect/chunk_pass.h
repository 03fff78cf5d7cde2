// The chunk pass: for one chunk of at most 20,000 characters, the model's
// parse and recognisers, the blocked regions and the first candidates (e-mail
// addresses, IBANs, cards, IP addresses, profile links, dates of birth), then
// the later rule stretches in their fixed order, and the resolution of all
// candidates into spans. Also the small tests that many rules share.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/types.h"
#include "detect/dates.h"
#include "detect/language_seam.h"
#include "detect/raw_table.h"
#include "detect/start_scan.h"
#include "detect/word_index.h"

namespace tw::detail {

// A candidate of the chunk pass; the higher `prio` wins an overlap.
struct Cand {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
  double score = 1.0;
  int prio = 0;
  std::string src;  // "ner", "field" or "rel" for towns; empty otherwise
  bool operator==(const Cand&) const = default;
};

// One person name of the chunk pass's working list.
struct PersonEntry {
  size_t start = 0;
  size_t end = 0;
  double score = 0;
  bool operator==(const PersonEntry&) const = default;
};

// Everything one chunk pass builds up, handed from step to step.
// The credentials a web or database address carries before its host
// ("postgres://app:S3cr3t!@db.internal/app"): the password's range and the
// place of the "@" that ends them.
struct UrlCredentials {
  Range password;
  size_t at = 0;
};

struct ChunkState {
  std::u32string_view text;
  // The text with its no-break and thin spaces as the plain blanks they stand
  // for, made once per chunk (`plain_spaced`): number checks read this copy.
  std::u32string spaced;
  std::span<const Cell> cells;  // the chunk's raw-table cells, kept by its RawTableScope
  std::vector<Cand> cands;
  std::vector<Range> blocked;
  std::optional<std::vector<Match>> pwd_labels;  // password labels and values, read once by the blocking step
  std::vector<Range> model_persons;
  std::vector<Range> model_places;
  std::vector<lang_seam::Entity> model_entities;
  std::vector<lang_seam::Token> tokens;  // the parse, read by the date-of-birth decision
  std::vector<Range> strong_ivs;
  std::vector<UrlCredentials> credentials;  // read once, before the e-mail and address candidates
  std::vector<Range> email_ranges;      // e-mail addresses found by the pattern fallback
  std::vector<DateCandidate> date_candidates;
  std::vector<Range> all_dates;         // every date range of the dates module
  std::vector<Range> personal_orgs;
  // Person rules: the working list of names, the entries that came from a
  // slot (title, label, greeting, sign-off, layout) or a travel record, and
  // the organisation ranges the rules consult and extend.
  std::vector<PersonEntry> persons;
  std::set<Range> slot_set;
  std::set<Range> travel_set;
  std::vector<Range> orgs;
  std::vector<Range> model_orgs;
  std::vector<Range> firm_ivs;
  // Streets found by the street rules, from the house number (if any) to the street's end.
  std::vector<Range> street_ranges;
  std::optional<int> today_year;        // fixed by tests; the clock's year otherwise
  // The chunk's words, so a label-list scan that cannot match here is skipped
  // (`WordGate::open`); empty, so every gate open, when a test builds the state by hand.
  WordIndex words;
};

// The chunk's plain-spaced copy, made on first use (a test may build the state by hand).
std::u32string_view plain_spaced(ChunkState& st);

// One chunk: the spans of personal data in it. `words`, when given and built
// over this very text, is taken as the chunk's word index.
std::vector<Span> _detect_chunk_inner(std::u32string_view text, const std::vector<Cell>& cells,
                                      std::optional<int> today_year = std::nullopt, const WordIndex* words = nullptr);

// The first steps, each adding to the state (exposed for tests).
void block_regions(ChunkState& st);                                               // B
void recogniser_candidates(ChunkState& st, const std::vector<lang_seam::Result>& results);  // C
void labelled_ibans(ChunkState& st);                                              // D
void email_candidates(ChunkState& st);                                            // E
void url_candidates(ChunkState& st);                                              // F, G
void date_candidates(ChunkState& st);                                             // H

// Regions of spreadsheet formulas and sheet references, string literals left out.
std::vector<Range> _formula_spans(std::u32string_view text);
// The number at `s` stands right after a transaction or reference label.
bool _txn_reference(std::u32string_view text, size_t s, std::u32string_view digits, bool personal_head = true);
// The one payment-card test: 13 to 19 digits, Luhn, not a transaction reference.
bool _card_number(std::u32string_view text, size_t s, std::u32string_view digits);

bool overlaps(size_t s1, size_t e1, size_t s2, size_t e2);

// The first steps' scans that run only around an "@" or where a link can open,
// each with its pattern (for tests).
std::vector<ScanCheck> _first_step_scans();

// Words that make an employer-number shape a person's (my, individual, sole ...).
const Regex& PERSONAL_EIN_CTX();
// Words of a personal identifier's label (tax, passport, patient, policy ...).
const Regex& PERSONAL_ID_WORD();

}  // namespace tw::detail
