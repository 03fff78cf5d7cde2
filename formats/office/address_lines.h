// Address-line rules of the office handler and its name-word tests. Detection
// often reads the words of an address (a street named like a person, a town
// named like a surname) as a person; whether such a line is a person's home or
// a company's office depends on what stands above it. These rules settle that
// line by line: a company's street and town stay as written, the street line
// of a person's address that detection missed is replaced whole. The rules
// never change a record: they answer yes or no, or return new records.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/columns.h"
#include "formats/office/engine.h"

namespace tw::office {

using Lines = std::vector<std::pair<size_t, size_t>>;

// Lines split at LF: (start, end) per line, the LF excluded. An empty text is
// one empty line; a text ending in LF ends with an empty line.
Lines text_lines(std::u32string_view text);
// The line holding `pos` (a position at an LF belongs to the line it ends)
// with up to `before` lines above it and `after` below, as `text_lines`
// gives them.
Lines lines_near(std::u32string_view text, size_t pos, size_t before, size_t after);
// The characters of the lines `lines_near` has given on this thread. The
// rules below read a find's lines only when what stands right around it
// could make them true, so a paragraph written as one line of thousands of
// names is not read once a name; checks of that read this count.
size_t line_characters_read();

// The rules below answer false at once for a find that is not a PERSON find
// or whose text holds an LF. They read only the records' start, end and type.

// `b`, a find of a paragraph's bare reading, reads as a company's place (an
// address line the context reading left alone) and is not added on top of the
// context reading `got`. All offsets are the paragraph's own.
bool company_place_person(std::u32string_view text, const Rep& b, const std::vector<Rep>& got,
                          const std::vector<Rep>& bare);

// `r`, one of the context reading's finds `got` (told apart by identity), is
// the street name of a company's address block and is withdrawn.
bool company_street_person(std::u32string_view text, const Rep& r, const std::vector<Rep>& got);

// The town on line j when lines j-2 to j are a company's address block: a line
// with an organisation word, a house number and street, a town and postcode.
std::optional<std::pair<size_t, size_t>> company_city_span(std::u32string_view text, const Lines& lines, size_t j);

// `r` is exactly the town of a company's address block and is withdrawn.
bool company_city_person(std::u32string_view text, const Rep& r, const std::vector<Rep>& got);

// `r` is the street of a company's address written on one line after the
// company's name ("Acme Ltd, 12 Mill Lane, Town, OR 97035") and is withdrawn;
// the caller keeps its range. `text` is the reading's whole text (context
// lines then the unit) and `reps` are relative to it.
bool company_street_inline(std::u32string_view text, const Rep& r, const std::vector<Rep>& reps);

// `phone`, a phone find of a paragraph's bare reading, stands under a firm's
// letterhead lines in `text`, the story reading's whole text (context lines
// then the paragraph): detection's own judgement of that reading, which is
// why the reading left the number alone. `persons` are the story reading's
// person finds in the same offsets; one named anywhere above the phone (a
// presenter under the firm's name) may own it, so the answer is then false,
// as it is for a mobile number.
bool firm_letterhead_phone(std::u32string_view text, const Rep& phone,
                           const std::vector<std::pair<size_t, size_t>>& persons);

// New STREET_ADDRESS records for whole street lines above a line where a
// town or postcode was found, and the finds they replace. `reps` are
// relative to `text`.
std::pair<std::vector<Rep>, std::vector<Rep>> personal_street_lines(const OfficeEngine& engine,
                                                                    std::u32string_view text,
                                                                    const std::vector<Rep>& reps);

// One stand-in of `value` as `etype` from the engine; none without one. Errors
// pass to the caller.
std::optional<std::u32string> fake_value(const OfficeEngine& engine, std::u32string_view value,
                                         std::string_view etype);

// The text holds one of the organisation words as a whole word.
bool has_org_word(std::u32string_view text);
// Where the last organisation word of the text ends (its "." included), or
// none.
std::optional<size_t> last_org_word_end(std::u32string_view text);
// Lower-case title and suffix tokens, without dots ("dr", "mrs", "phd").
bool title_token(std::u32string_view lower_word);
// Lower-case name particles ("van", "de", "bin").
bool name_particle(std::u32string_view lower_word);

// A one-word person find in a sheet name reads as an ordinary word (a score
// of at most 0.0). Never for more than one word, nor without a score.
bool sheet_word_noise(std::u32string_view value, const NameWordTools& tools);
bool sheet_word_noise(std::u32string_view value);

using NameWordFn = std::function<bool(std::u32string_view)>;
// Every word of a cell can be part of a name: no digit, and at least one word
// of two letters or more that is neither a title nor a particle.
bool name_like(std::u32string_view text, const NameWordFn& is_name_word);
bool name_like(std::u32string_view text);

}  // namespace tw::office
