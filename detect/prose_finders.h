// Person finders for the names that running text and pasted records carry
// outside any label the other rules read: a word that widens a name already
// found, a second name joined by "and", a name in capitals on a line of its
// own, initials before a surname, addressee and chat-verb names in lower
// case, payroll lines, airline name fields, the other party of a transfer,
// the speakers of a chat log, and "Surname, Given" after a routing word. The
// person rules call each at its place in their order; each only proposes.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

using PersonFinds = std::vector<PersonEntry>;

// The working list with each name widened by at most one name word on either
// side; same order, same scores.
PersonFinds _extend_names(ChunkState& st);
// A second full name joined by "and" to one already found (0.55).
PersonFinds _coordinated_names(ChunkState& st);
// A name in capitals standing alone on its line ("INGRID HALVIK").
std::vector<Range> _caps_line_persons(std::u32string_view text);
// Initials before a surname ("R. J. Halvik"): 0.6 in a slot or with a listed
// surname, 0.55 otherwise.
PersonFinds _initial_persons(ChunkState& st);
// Names of "cc:", "attendees:" and similar lists, also in lower case.
PersonFinds _lower_list_persons(ChunkState& st);
// Lower-case given names after chat verbs ("thanks beatrice"), or after "to"
// or "for" with a department or a day after them ("to fiona in finance").
PersonFinds _lower_prose_persons(ChunkState& st);
// Lower-case given names owning an action item ("- tomasz to book the room")
// or opening one before its colon ("- marta: finished the doc").
PersonFinds _action_item_persons(ChunkState& st);
// Lower-case given names addressed where a sentence opens ("nadia can you
// cover the shift?").
PersonFinds _addressed_persons(ChunkState& st);
// People paid by name on a payroll line.
PersonFinds _paid_list_persons(ChunkState& st);
// The name field of airline records: two ranges per record, surname and given names.
std::vector<Range> _travel_record_persons(std::u32string_view text);
// (the other party of a transfer or bank statement line as a person, payees
// that are institutions)
std::pair<PersonFinds, std::vector<Range>> _payment_party_persons(ChunkState& st);
// (speakers of a timestamped chat log, senders that are user names)
std::pair<PersonFinds, std::vector<Range>> _chat_speakers(ChunkState& st);
// "Surname, Given" after a routing word ("From: Halvik, Ingrid").
PersonFinds _inverted_slot_names(ChunkState& st);

// The chat verbs, transfer lines, routing slots, payroll items and chat lines these
// finders read, each tried only where a match can open; `_prose_scans` pairs
// each with its pattern for the tests.
std::vector<Match> _chat_verb_leads(const WordIndex& words, std::u32string_view text);
std::vector<Match> _payment_parties(const WordIndex& words, std::u32string_view text);
std::vector<Match> _statement_code_parties(const WordIndex& words, std::u32string_view text);
std::vector<Match> _statement_cell_parties(const WordIndex& words, std::u32string_view text);
std::vector<Match> _inverted_slots(const WordIndex& words, std::u32string_view text);
std::vector<Match> _paid_items(const WordIndex& words, std::u32string_view text);
std::vector<Match> _chat_speaker_lines(const WordIndex& words, std::u32string_view text);
std::vector<Match> _chat_header_lines(const WordIndex& words, std::u32string_view text);
std::vector<ScanCheck> _prose_scans();

// A lower-case word of a list under a label of people alone ("attendees:",
// "cc:") that is a given name rather than a login: one that is no English
// word, also in its Polish spelling ("oliwia").
bool _people_list_given(std::u32string_view label, std::u32string_view word);

// The sender's words of a chat line read as a person's name.
bool _chat_sender_person(const std::vector<std::u32string_view>& words);

}  // namespace tw::detail
