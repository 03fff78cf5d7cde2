// The organisation names one text writes, and every later mention of them:
// firms after a professional-role label, names that spell the text's own web
// host, capitalised runs ending in a legal form or trade noun, and quoted
// Cyrillic company names. While reading company names it also records the
// owners' whole names that sole traders' company names carry, so that only
// the owner's name is replaced and the trade words stay.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/types.h"
#include "detect/org/org_vocabulary.h"
#include "detect/raw_table.h"
#include "detect/word_index.h"


namespace tw::detail {

// The owner's two-word name inside a company name.
struct OwnerRecord {
  size_t start = 0;
  size_t end = 0;
  std::string kind;     // "strong" or "weak", as sole_trader_head gives it
  size_t name_end = 0;  // end of the company name that carries it
  bool operator==(const OwnerRecord&) const = default;
};

struct OrgNames {
  std::vector<Range> ranges;            // before later mentions and merging
  std::set<std::u32string> phrases;     // lower case, words joined by one blank
  std::vector<OwnerRecord> owners;      // in the order the line scan meets them
};

// Merged character ranges of the organisation names of `text` and of their
// later mentions. `spans`: the text's detected spans, when known; `people`,
// when given, receives the owner records; `person_words`, when given, is
// person_position_words(text) already worked out by the caller; `words`,
// when given, indexes `text` (label scans whose words it lacks are skipped).
std::vector<Range> org_ranges(std::u32string_view text, const std::vector<Span>* spans = nullptr,
                              std::vector<OwnerRecord>* people = nullptr, const OrgWordSet* person_words = nullptr,
                              const WordIndex* words = nullptr);
// The same finder without later mentions, with the phrases (read by the
// folder-wide scan) and the owner records.
OrgNames _names(std::u32string_view text, const std::vector<Span>* spans = nullptr,
                const OrgWordSet* person_words = nullptr, const WordIndex* words = nullptr);
// The phrases of `_names(text)` alone, without the steps that only find ranges.
std::set<std::u32string> _name_phrases(std::u32string_view text);
// The role labels after which a firm is named ("counsel", "auditors"), and
// the gate that is closed where none of them stands.
const Regex& PROVIDER_LABEL();
const PhraseGate& PROVIDER_LABEL_GATE();
// Every match of PROVIDER_LABEL (what find_all gives), tried only where a label can open.
std::vector<Match> _provider_labels(std::u32string_view text);
// The words a text writes where a family name stands (after a title, after a
// given name, before a comma and a given name), lower case, with their hyphen parts.
// `words`, when given, indexes `text`.
OrgWordSet person_position_words(std::u32string_view text, const WordIndex* words = nullptr);
// Web addresses and e-mail addresses with their hosts (group 1 an address's
// local part, group 2 the host), and every match of it in a text, found by
// trying only the places where a match can open.
const Regex& HOST_RX();
std::vector<Match> _host_matches(std::u32string_view text);
// Host names without a scheme ("acme.com"; group 1 the registrable label),
// and every match of it in a text, found by trying only the runs of host
// characters that can hold one.
const Regex& BARE_HOST_RX();
std::vector<Match> _bare_host_matches(std::u32string_view text);
// A word, a comma and a second word (a family name before a given name), and
// every match of it in a text, tried only before commas.
const Regex& SURNAME_COMMA();
std::vector<Match> _surname_commas(std::u32string_view text);
// A word, blanks, an optional initial and a second word (a given name before
// a family name), and every match of it in a text, found without the pattern.
const Regex& CAP_PAIR();
std::vector<Match> _cap_pairs(std::u32string_view text);
// A capitalised word or a word in capitals that may be a brand, and every
// match of it in a text, found without the pattern.
const Regex& BRAND_CANDIDATE_RX();
std::vector<Match> _brand_candidates(std::u32string_view text);
// Two to four capitalised words, joined by blanks and "&" or "and", and every
// match of it in a text, found without the pattern.
const Regex& CAPITAL_RUN_RX();
std::vector<Match> _capital_runs(std::u32string_view text);
// What may stand between two tokens of a name: one or two blanks, or a hyphen
// or en dash with at most one blank on each side (`[ \t]{1,2}|[ \t]?[-–][ \t]?`
// as a whole); a comma and one or two blanks (`,[ \t]{1,2}`).
bool _name_gap(std::u32string_view gap);
bool _name_comma_gap(std::u32string_view gap);
// The business host names of a text (registrable labels, hyphens removed);
// free-mail hosts and hosts of personal mailboxes left out. `bare` adds hosts
// written without a scheme.
OrgWordSet host_labels(std::u32string_view text, bool bare = false);
// A line of two to five capitalised words that may name a business (group 1
// the name, group 2 its last word); multi-line, so a window can be searched.
const Regex& TRADE_LINE_RX();
// A recipient label ("bill to", "customer", "tenant", "name", ...), as whole words.
const Regex& RECIPIENT_LABEL();
// A whole line of two to five capitalised words that names a business by its
// last word, a trade noun ("Harbour Glass Roofing"), with no digit in the name.
bool trade_line(std::u32string_view line);
// The line at `line_start` belongs to a person's block: a recipient label
// within four lines above, or a line above whose last capitalised word is a
// word of `line` (a sole trader's business repeating the family name above it).
bool _recipient_block(std::u32string_view text, size_t line_start, std::u32string_view line);

}  // namespace tw::detail
