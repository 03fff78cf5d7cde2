// Candidate resolution at the end of a chunk pass: trimming, blocked ranges,
// an organisation's own letterhead contact data, priority between overlapping
// candidates (a losing name, town or street keeps what lies outside the
// winner), and the closing of small gaps around names and street units.
// Also the shared-mailbox test that other rules and formats call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "core/types.h"
#include "detect/chunk_pass.h"
#include "detect/org/letterheads.h"
#include "detect/start_scan.h"

namespace tw::detail {

std::vector<Span> _finalize(std::u32string_view text, std::vector<Cand> candidates, const std::vector<Range>& blocked,
                            const std::vector<Range>& personal_orgs);
// Gap closing over the chosen candidates, sorted by start.
std::vector<Cand> _join_fragments(std::u32string_view text, std::vector<Cand> chosen);
// The candidate is an organisation's own letterhead or office contact data.
// `memo`, when given, keeps what the letterhead tests work out about the
// text between calls, for callers that test many candidates.
bool _org_protected(std::u32string_view text, const Cand& cand, const std::vector<Range>& persons = {},
                    const std::vector<Range>& personal_orgs = {}, LetterheadMemo* memo = nullptr);
// Whether `window` may hold a word or phrase that ends a company line or
// opens its office contact data: a test of its words, much cheaper than the
// pattern, that never says no where the pattern would match. It reads plain
// ASCII text only (a word is a run of letters, digits and underscores; letter
// case is plain); any other text may hold one. With `places` given, adds
// where each word that may open a mark starts (and each "&"), for ASCII text.
bool _org_end_words_in(std::u32string_view window, std::vector<size_t>* places = nullptr);
// The company-line marks in `window`: the pattern's matches, tried only where
// the word test finds an opening word.
std::vector<Match> _org_end_marks(std::u32string_view window);
// The mark scan with its pattern, for tests that it finds what the pattern finds.
std::vector<ScanCheck> _org_end_scans();
// A phone on its own line beside a shared mailbox or a company website.
bool _org_contact_line(std::u32string_view text, const Cand& cand, const std::vector<Cand>& candidates);
// An e-mail local part is a shared role or team mailbox (of `domain` when given).
bool _role_local(std::u32string_view local, std::u32string_view domain = {});

// Lower-case legal forms and business words that end a company name.
const TextSet& ORG_FORM_WORDS();
// Lower-case words a person's name label is made of ("first", "name", "your", "print", ...).
const TextSet& NAME_LABEL_WORDS();
// Letter groups that look like a person's initials but are abbreviations,
// upper case ("P.O.", "C/O", "RE", "ATTN").
const TextSet& NOT_INITIALS();
// Pattern source of the street-type words (a non-capturing group, letter case as written).
extern const std::u32string STREET_SUFFIX;

}  // namespace tw::detail
