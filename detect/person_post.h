// The person post-passes over the whole text, after the chunk passes: the
// document-type word before a name in a title, one-line signatures, field
// labels read as names, record lines and field slots, lone given names, and
// the spreading of known names to their other mentions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/types.h"
#include "detect/raw_table.h"
#include "detect/word_index.h"

namespace tw::detail {

// The well-known firm and brand phrases of a text, found on first need and
// then shared by the post-passes that keep person names off them.
class FirmPhrases {
 public:
  // `words`, when given, indexes `text` and must outlive this.
  explicit FirmPhrases(std::u32string_view text, const WordIndex* words = nullptr) : text_(text), words_(words) {}
  const std::vector<Range>& ranges();

 private:
  std::u32string_view text_;
  const WordIndex* words_;
  std::optional<std::vector<Range>> ranges_;
};

// A field label and its value on one line (group 1 the label, group 2 the
// value), and every match of it in a text, tried only where a field opens.
const Regex& FIELD_SLOT_RX();
std::vector<Match> _field_slots(std::u32string_view text);

// A speaker's name before a colon ("Priya Raman: morning"; group 1 the
// name), and every match of it in a text, tried only on lines with a colon.
const Regex& SPEAKER_RX();
std::vector<Match> _speakers(std::u32string_view text);
// Identifier labels that end a record field ("Ann Lee SSN:", "(DOB)"), and a
// test that `s` may end with one: after any trailing blanks it ends with a
// colon, a "#" or the last two letters of a label word, in any letter case
// (anything beyond ASCII there is left to the pattern).
const Regex& ID_LABEL_TAIL_RX();
bool _may_end_with_id_label(std::u32string_view s);

// The six post-passes, run in this order; each returns a new list sorted by start.
std::vector<Span> _drop_doc_type_lead(std::u32string_view text, std::vector<Span> spans);
// `words`, when given, is the text's word index.
std::vector<Span> _keep_signed_names(std::u32string_view text, std::vector<Span> spans, const WordIndex* words = nullptr);
std::vector<Span> _field_label_persons(std::u32string_view text, std::vector<Span> spans);
// The two that keep names off firm phrases share `firms` (of the same text) when given.
// Two or three capitalised name words standing alone (group 1 the run), and
// every match of it in a text, found without the pattern.
const Regex& CUE_RUN_RX();
std::vector<Match> _cue_runs(std::u32string_view text);
std::vector<Span> _slot_record_persons(std::u32string_view text, std::vector<Span> spans, FirmPhrases* firms = nullptr);
std::vector<Span> _lone_given_persons(std::u32string_view text, std::vector<Span> spans);
// A nickname in quotes or brackets between a person's given name and family
// name ("Oluwaseun ("Seun") Adebayo-Clarke") is a name of that person too.
std::vector<Span> _quoted_nicknames(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _propagate_known_names(std::u32string_view text, std::vector<Span> spans,
                                         FirmPhrases* firms = nullptr);
// A one-word person span in its possessive ("Hallworth's contact") that is
// the registrable label of an e-mail or web domain the spans hold
// (hallworth.co.uk) names the firm, unless the word belongs to a full name
// found in the text ("Bernard Ashby" beside ashby.co.uk): it goes.
std::vector<Span> _drop_domain_possessives(std::u32string_view text, std::vector<Span> spans);

// The full names of one-line signatures ("Kind regards, Priya Natarajan, Director").
std::vector<Range> _signature_names(const WordIndex& words, std::u32string_view text);
// Where a person span ends when its last word is the label of the next field.
std::optional<size_t> _trailing_label_cut(std::u32string_view text, const Span& span);
// A one-word span at a line start is the label of a person value after it.
bool _label_slot(std::u32string_view text, const Span& span, const std::vector<Span>& spans);

}  // namespace tw::detail
