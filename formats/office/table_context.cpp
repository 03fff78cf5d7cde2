// Month and weekday cells and row labels.
#include "formats/office/table_context.h"

#include <map>
#include <set>

#include "core/text.h"

namespace tw::office {

namespace {

// Recognises cells that are a month or weekday and cleans row labels. month_label_cells builds on
// month_cell and needs a part's cells together, because one such word alone proves nothing. The
// words are lower case, as month_cell lowers its input before comparing.
constexpr std::u32string_view MONTH_WORDS[] = {
    U"jan",    U"january",  U"feb",       U"february", U"mar",    U"march",    U"apr",     U"april",
    U"may",    U"jun",      U"june",      U"jul",      U"july",   U"aug",      U"august",  U"sep",
    U"sept",   U"september", U"oct",      U"october",  U"nov",    U"november", U"dec",     U"december",
    U"mon",    U"monday",   U"tue",       U"tues",     U"tuesday", U"wed",     U"wednesday", U"thu",
    U"thur",   U"thurs",    U"thursday",  U"fri",      U"friday", U"sat",      U"saturday", U"sun",
    U"sunday"};

}  // namespace

std::u32string label_text(std::u32string_view text) {
  std::u32string_view t = trim(text);
  // One colon goes, with the blanks before it: "Total : " gives "Total", but "Name::" gives
  // "Name:".
  if (!t.empty() && t.back() == U':') t = trim(t.substr(0, t.size() - 1));
  return std::u32string(t);
}

bool month_cell(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (!t.empty() && t.back() == U'.') t.remove_suffix(1);
  // Nine letters is the longest word listed ("september", "wednesday").
  if (t.size() > 9) return false;
  std::u32string lower;
  for (char32_t c : t) {
    if (c >= U'A' && c <= U'Z') c += 32;
    if (c < U'a' || c > U'z') return false;
    lower += c;
  }
  for (std::u32string_view w : MONTH_WORDS)
    if (lower == w) return true;
  return false;
}

std::vector<size_t> month_label_cells(const std::vector<MonthCandidate>& cells) {
  // The first pass gathers the distinct beginnings per part and the second picks cells, so an
  // early cell profits from a later one. "Mar" and "March" both give "mar" and count once.
  std::map<std::string, std::set<std::u32string>> values;  // part -> first three letters
  for (const MonthCandidate& c : cells) {
    if (!month_cell(c.text)) continue;
    std::u32string_view t = trim(c.text);
    values[c.part].insert(to_lower(t.substr(0, 3)));
  }
  std::vector<size_t> out;
  for (size_t k = 0; k < cells.size(); ++k) {
    auto hit = values.find(cells[k].part);
    if (hit != values.end() && hit->second.size() >= 2 && month_cell(cells[k].text)) out.push_back(k);
  }
  return out;
}

}  // namespace tw::office
