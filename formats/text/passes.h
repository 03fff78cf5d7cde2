// File-level passes over the edits of all fields of one text-family file:
// key and quote syntax cut off readings, code-span backticks, names written
// as one joined token, readings that only break links, file names or logs,
// labelled business references and their repetitions, number readings that
// run over a column of amounts, company parties in "label: value" segments,
// and values under name-part labels ("Surname", "Vorname", "lastName").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/name_parts.h"
#include "formats/references.h"
#include "formats/text/field_engine.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// Counting: an added edit +1, a withdrawn one -1 while the count is above 0.
void count_added(FileStats* stats, const std::string& etype);
void count_withdrawn(FileStats* stats, const std::string& etype);
void count_moved(FileStats* stats, const std::string& from, const std::string& to);

// A word in the given-name or family-name lists (its accents folded too).
bool _lexicon_name(std::u32string_view word);
// A stand-in with its blanks written as `sep` ("%20" percent-encodes the
// non-ASCII letters of a stand-in for an ASCII spelling).
std::u32string _sep_fake(std::u32string_view stand_in, std::u32string_view sep, std::u32string_view spelling);

void _trim_kv_spans(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats);
void _code_ticks(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats);
void _joined_names(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats);
// A chat mention of an account code ("<@U024BE7LH>") names the account the
// bare code names elsewhere ("user": "U024BE7LH"): read as a handle, the
// mention would get a stand-in of its own, so its code takes the reading the
// code gets on its own and the "@" stays.
void _code_mentions(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats);
void _drop_false_positives(std::vector<Field>& fields, FileStats* stats);
std::optional<References> _business_references(std::vector<Field>& fields, FileStats* stats);
void _gapped_amounts(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine);
void _reference_consistency(std::vector<Field>& fields, FileStats* stats, const std::optional<References>& refs);
void _party_segments(std::vector<Field>& fields, FileStats* stats);
void _schema_names(std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats, bool table);

bool _machine_kv(std::u32string_view value);

}  // namespace tw
