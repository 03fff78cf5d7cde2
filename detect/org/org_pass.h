// The organisation pass of detection: the text's organisation words, learnt
// before anything else, and the pass after the person post-passes that drops
// person and place spans inside company names, replaces only the owner's
// name inside a sole trader's company name, and trims trade words off names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "detect/org/org_vocabulary.h"
#include "detect/raw_table.h"
#include "detect/word_index.h"

namespace tw {
class Regex;
}

namespace tw::detail {

using WordTest = std::function<bool(std::u32string_view)>;

// The lower-case words of the text's organisation names that name no person.
// `first_names`: lower-case given names; `is_surname`: a family-name test;
// `is_oov`, when given, is true for a word without a word vector;
// `person_words`, when given, is person_position_words(text) already worked out;
// `words`, when given, indexes `text` (scans whose words it lacks are skipped).
OrgWordSet org_words(std::u32string_view text, const FixedTextSet& first_names, const WordTest& is_surname,
                     const WordTest& is_oov = nullptr, const OrgWordSet* person_words = nullptr,
                     const WordIndex* words = nullptr);
// Detection's reading: its given-name set, surname test and vector test.
OrgWordSet org_words(std::u32string_view text, const OrgWordSet* person_words = nullptr,
                     const WordIndex* words = nullptr);

// The folder-wide scan reads company names with the same patterns: one to
// four capitalised words and a legal form (group 1 the name), and one to
// three capitalised words and a business or product noun (group 1 the name,
// group 2 the noun); ORG_NOUNS is the business-noun alternation as text.
const Regex& ORG_RX();
const Regex& ORG_NOUN_RX();
const std::u32string& ORG_NOUNS();
// False where ORG_NOUN_RX cannot match: no business or product noun follows
// blanks after a word holding a capital or digit. `words`, when it is the
// text's own index, says where the nouns stand without a scan of the text.
bool _noun_after_capital(std::u32string_view text, const WordIndex* words = nullptr);

// Lead and payment-context words that may open a company name ("attn", "paid",
// "vendor"), and job titles and designations; shared with the holder test.
const OrgWordSet& ORG_PASS_LEAD();
const OrgWordSet& ROLE_TITLES();

// The pass over the spans of the plain pass (sorted by start); `person_words`
// and `text_words` as `person_words` and `words` for org_words.
std::vector<Span> drop_org_persons(std::u32string_view text, const std::vector<Span>& spans, const OrgWordSet& words,
                                   const WordTest& is_surname = nullptr, const OrgWordSet* person_words = nullptr,
                                   const WordIndex* text_words = nullptr);
// The legal forms and partnership forms that close company names, and the
// gates closed where none of them stands.
const Regex& ORG_CLOSING_RX();
const PhraseGate& ORG_CLOSING_GATE();
const Regex& PARTNERS_CLOSING_RX();
const PhraseGate& PARTNERS_CLOSING_GATE();
// A capitalised given name before a family name (group 1 and group 2, an
// initial between them allowed), and every match of it in a text, found without the pattern.
const Regex& PERSON_PAIR();
std::vector<Match> _person_pairs(std::u32string_view text);
// The members of `fresh` (values re-read late) that the contact-ownership test leaves.
std::vector<Span> keep_org_values(std::u32string_view text, const std::vector<Span>& spans, std::vector<Span> fresh);
// Within a company name only the owner's name is replaced: trade words and legal forms come off person spans.
std::vector<Span> trim_trade_tail(std::u32string_view text, const std::vector<Span>& spans);
// Person and place spans inside an organisation range go; one that runs into a range keeps its outside part.
std::vector<Span> drop_inside(std::u32string_view text, const std::vector<Span>& spans, const std::vector<Range>& ranges);

}  // namespace tw::detail
