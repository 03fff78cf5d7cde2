// The cover rules for people and organisations on a picture: names the
// file's text already revealed, found again where the recogniser misread a
// letter; a firm named after its owner (the owner covered, the trade words
// kept); company names made of place words; an organisation's own contact
// data (shared mailboxes, its web site and what is printed with them); and
// name covers that are the run's organisation or brand phrases.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/format_handler.h"
#include "ocr/rows.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

// The left edge of a line's value: after a leading form field number, else the line's.
double value_x(const Line& line);

// Covers, as PERSON, the names the file's text revealed (engine.file_persons())
// wherever the picture shows them, also misread by a letter or two.
void document_names(const std::vector<Line>& lines, std::vector<CoverEntry>& cover, HandlerEngine& engine,
                    CoverInfo& info);

// Company names and their owners; t is one line's text, offsets into it.
bool opens_company_name(std::u32string_view t, size_t end);
bool company_word_after_name(std::u32string_view t, size_t s, size_t e, std::u32string_view prev, const WordSet& first,
                             const WordSet& last);
bool owner_of_firm(std::u32string_view t, size_t a, size_t b);
std::vector<std::pair<size_t, size_t>> company_phrases(std::u32string_view t);
bool company_word_person(std::u32string_view t, size_t a, size_t b);

// An organisation's own contact data.
bool role_local(std::u32string_view local, std::u32string_view domain);
bool role_mailbox(std::u32string_view addr);
bool org_contact_value(std::u32string_view v);
bool org_web(std::u32string_view host, const std::set<std::u32string>& person_words);
std::vector<std::pair<size_t, size_t>> org_contact_runs(std::u32string_view t,
                                                         const std::set<std::u32string>& person_words);
bool person_id_label(std::u32string_view t, size_t a);
std::vector<CoverEntry> drop_org_contact(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover);

// Drops name covers that are the run's organisation or brand phrases.
void drop_org_covers(const std::vector<Line>& lines, std::vector<CoverEntry>& cover, const HandlerEngine& engine);

// A house number and street line whose street word follows the street's own name.
bool street_line(std::u32string_view t);

}  // namespace tw::ocr
