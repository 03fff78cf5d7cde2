// The organisation vocabulary and its word tests: legal forms, trade and
// institution nouns, family-firm and place-feature words, and the tests that
// decide whether the words of a company name are the firm's own or carry a
// person's name (a sole trader's, a family firm's). Detection, the folder
// scan, the table formats and the scan cover rules all ask these same tests
// so that they agree on what a company name is.
//
// Words are lower case unless a test says it takes a token as written.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "core/text_set.h"

namespace tw::detail {

using OrgWordSet = TextSet;
// The fixed word tables below: built once, then asked for every token, so a
// look-up probes one flat array instead of walking a hash bucket. They are
// walked in the order a TextSet of the same words would give.
using OrgWordTable = FixedTextSet;

// Public word tables.
const OrgWordTable& LEGAL_FORMS();   // written without dots: "llc", "gmbh", "s.a." as "sa"
const OrgWordTable& INDUSTRY();      // trade, profession and institution nouns that end company names
const OrgWordTable& INSTITUTION();   // a name anchored by one is an organisation even with a given name in it
const OrgWordTable& FAMILY_WORDS();  // son, sons, bros, family, sisters, brothers, daughters
const OrgWordTable& TOPO_WORDS();    // topographic and street-feature words
const OrgWordTable& GEO_WORDS();     // TOPO_WORDS that are not common family names

// Tables shared with the organisation-name finder.
const OrgWordTable& DE_FIRM_NOUNS();  // Rechtsanwälte, Steuerberater, ...
const OrgWordTable& PRO_FIRM();       // partners, associates, solicitors, ...
const OrgWordTable& STREET_TYPES();   // way, street, st, road, rd, ...
const OrgWordTable& STREET_NOUNS();   // street, avenue, road, ...
const OrgWordTable& CONNECT();        // "&", and, of, und, van, von, ...
const OrgWordTable& ORG_LEAD();       // lead words that may stand before a company name

// The token as written, less a final possessive, stripped of . , ; : and
// apostrophes at both ends, lower case.
std::u32string org_plain(std::u32string_view tok);
// org_plain before lower-casing, as a view into `tok`.
std::u32string_view org_bare(std::u32string_view tok);

// Token tests (the token as written).
bool is_legal(std::u32string_view tok);
bool is_industry(std::u32string_view tok);
// German trade or institution compounds ("Maschinenbau", "Kreissparkasse"), not surnames.
bool de_compound(std::u32string_view p);
bool de_institution(std::u32string_view p);
// The whole-word patterns those two ask after a cheap test of the word's ending.
const Regex& DE_COMPOUND_RX();
const Regex& DE_INSTITUTION_RX();

// One-word tests. `persons` are the words the text writes where a family name
// stands; `legal` says the company name carries a legal form.
bool family_word(std::u32string_view w, const OrgWordSet& persons = {}, bool legal = false);
bool unknown_word(std::u32string_view w);
bool given_word(std::u32string_view w);
bool family_word_any(std::u32string_view w);
bool trade_word(std::u32string_view w);
bool run_lead(std::u32string_view tok);
// A Cyrillic family name by its shape, and no given name.
bool cyr_family(std::u32string_view w);
bool place_pair(std::u32string_view w, std::u32string_view nxt, const OrgWordSet& persons = {});
// A police rank at `at` opening a given name and a second name word ("DS
// Peter Quayle and PC Amrit Gill"): "PC" there is no legal form closing a
// firm's name before it.
bool rank_before_name(std::u32string_view text, size_t at);

// The core words of a company name carry a person's name (so they stay
// redactable). `anchor_words`: the plain forms of the legal forms and trade
// nouns that ended the name, in order.
bool person_named(const std::vector<std::u32string>& words, const std::vector<std::u32string>& anchor_words,
                  const OrgWordSet& persons = {});
// "strong", "weak" or "": the first two words are an owner's given and family name.
std::string sole_trader_pair(std::u32string_view g, std::u32string_view f);
// "strong", "weak" or "": a company name's core words open with its owner's name, trade words after it.
std::string sole_trader_head(const std::vector<std::u32string>& core);
bool anchors_have_legal(const std::vector<std::u32string>& anchors);

// A registered company that is no sole trader named after a person: made-up
// or trade words, a partnership of family names, or a place. `before` is the
// text in front of the name.
bool coined_company(std::u32string_view name, std::u32string_view before = {});

}  // namespace tw::detail
