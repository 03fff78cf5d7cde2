// Long texts of one shape each (a long quoted cell, a dotted run, runs of
// capitalised words, web and mail addresses, digit groups, wide delimited
// rows, a single huge word, ...), generated to any length. Detection must read
// every one without a matching-limit error and in time proportional to its
// length; the long-text tests and the per-shape benchmark share them.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tw::long_shapes {

// `unit` repeated and cut at `length` characters.
inline std::u32string repeated(std::u32string_view unit, size_t length) {
  std::u32string out;
  out.reserve(length + unit.size());
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

// Lines made by `line(i)` for i = 0, 1, ... until the text holds `length`
// characters, cut there.
template <class Line>
std::u32string lines_of(size_t length, Line line) {
  std::u32string out;
  for (size_t i = 0; out.size() < length; ++i) out += line(i) + U"\n";
  out.resize(length);
  return out;
}

// Words of ordinary prose, chosen by a fixed walk so every run is the same.
inline std::u32string prose_words(size_t count, size_t seed) {
  static const char32_t* words[] = {U"the",    U"report", U"was",   U"sent",   U"to",    U"our",   U"office",
                                    U"after",  U"a",      U"long",  U"delay",  U"and",   U"we",    U"will",
                                    U"review", U"it",     U"with",  U"the",    U"board", U"next",  U"week",
                                    U"before", U"any",    U"final", U"answer", U"about", U"costs", U"is"};
  std::u32string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += U' ';
    out += words[(seed * 7 + i * 11 + i / 5) % std::size(words)];
  }
  return out;
}

struct Shape {
  const char* name;
  std::u32string (*make)(size_t length);
};

inline const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      // Ordinary prose with names, dates and an address: the yardstick.
      {"prose",
       [](size_t n) {
         return lines_of(n, [](size_t i) {
           return prose_words(60, i) + U". Ms Dana Okafor met Eli Novak on 12 March 2024 in Leeds. " +
                  prose_words(40, i + 1) + U".";
         });
       }},
      // A label, a tab and a quoted paragraph of about 400 words.
      {"quoted_cell", [](size_t n) { return lines_of(n, [](size_t i) { return U"Description\t\"" + prose_words(400, i) + U"\""; }); }},
      {"dotted_run", [](size_t n) { return repeated(U"ab.", n); }},
      {"capitalised_words", [](size_t n) { return repeated(U"Alder Brook Calder Dunmore Elgin ", n); }},
      {"web_addresses", [](size_t n) { return repeated(U"https://www.example.com/path/to/page?id=42&x=y ", n); }},
      {"mail_addresses", [](size_t n) { return repeated(U"someone.else@example.com ", n); }},
      {"mail_addresses_joined", [](size_t n) { return repeated(U"someone.else@example.com,", n); }},
      {"digit_groups", [](size_t n) { return repeated(U"1234 5678 ", n); }},
      {"hyphen_joined_names", [](size_t n) { return repeated(U"Smith-Jones-", n); }},
      {"quotes", [](size_t n) { return repeated(U"\"", n); }},
      {"quoted_words", [](size_t n) { return repeated(U"\"a\" 'b' ", n); }},
      {"brackets", [](size_t n) { return repeated(U"([{", n); }},
      {"wide_tab_rows",
       [](size_t n) {
         return lines_of(n, [](size_t) {
           std::u32string row;
           for (int c = 0; c < 2000; ++c) row += (c ? U"\t" : U"") + std::u32string(U"Cell") + char32_t(U'A' + c % 26);
           return row;
         });
       }},
      {"wide_comma_rows",
       [](size_t n) {
         return lines_of(n, [](size_t) {
           std::u32string row;
           for (int c = 0; c < 2000; ++c) row += (c ? U"," : U"") + std::u32string(U"v") + char32_t(U'a' + c % 26);
           return row;
         });
       }},
      {"one_word", [](size_t n) { return repeated(U"a", n); }},
      {"dotted_mail_domain", [](size_t n) { return U"x@" + repeated(U"ab.", n - 5) + U"com"; }},
      {"dotted_mail_local", [](size_t n) { return repeated(U"a.", n - 13) + U"a@example.com"; }},
      {"hex_colon_run", [](size_t n) { return repeated(U"ab:", n); }},
      {"entity_run", [](size_t n) { return repeated(U"&amp;", n); }},
      // One line of many record fields: names, dates of birth, mail addresses.
      // A name list written family name first, one comma after another.
      {"name_list", [](size_t n) { return repeated(U"Smith, John, ", n); }},
      {"record_line", [](size_t n) { return repeated(U"Ann Lee, DOB 01/02/1980, ann.lee@example.org; ", n); }},
      // Cyrillic: capitalised words and commas, street words, initials, slot titles.
      {"cyrillic_names", [](size_t n) { return repeated(U"Ветров, Глеб, Зоя Павловна, Браун ", n); }},
      {"cyrillic_streets", [](size_t n) { return repeated(U"ул. ", n); }},
      {"cyrillic_initials", [](size_t n) { return repeated(U"В.К. ", n); }},
      {"cyrillic_slots", [](size_t n) { return repeated(U"директор Ветров Глеб, ФИО: ", n); }},
      // Layout shapes: capitalised words that pair up at every word, one
      // gapped payroll row, a comma list of names, a name label that grows
      // part by part, header-only lines, one label line down a page, and
      // chat parties side by side.
      {"capitalised_pairs", [](size_t n) { return repeated(U"Ingrid Halvik Tomasz ", n); }},
      {"gapped_payroll_row", [](size_t n) { return repeated(U"0041 Halvik, Ingrid   5,416.67   ", n); }},
      {"payroll_row_with_ids",
       [](size_t n) { return repeated(U"0041 Halvik, Ingrid   5,416.67   Employee   AB123456   ", n); }},
      {"comma_name_list", [](size_t n) { return repeated(U"Ingrid Halvik, ", n); }},
      {"gapped_name_label", [](size_t n) { return U"Name  " + repeated(U"-  ", n - 6); }},
      {"header_only_lines", [](size_t n) { return repeated(U"Name    Gross    Employee ID\n", n); }},
      {"label_line_down_a_page", [](size_t n) { return repeated(U"Last name    First name\n", n); }},
      {"chat_parties", [](size_t n) { return repeated(U"Ingrid Halvik <> Tomasz Nowak ", n); }},
      // Running text, lists, chat logs, travel and payment records: a chat log of
      // one speaker, stamps without senders, one line of initials, name lines in
      // capitals, transfer words without a party, airline name fields, payroll
      // items, a long list of brand-like items and a long lower-case cc list.
      {"chat_one_speaker", [](size_t n) { return repeated(U"[10:42] Ingrid: ok see you then\n", n); }},
      {"chat_stamps", [](size_t n) { return repeated(U"12/03/2024, 10:42 - ", n); }},
      {"initials_line", [](size_t n) { return repeated(U"R. J. ", n); }},
      {"capitals_lines", [](size_t n) { return repeated(U"INGRID HALVIK\n", n); }},
      {"transfer_words", [](size_t n) { return repeated(U"ZELLE TO ", n); }},
      {"travel_names", [](size_t n) { return repeated(U"HALVIK/INGRID MRS ", n); }},
      {"payroll_items", [](size_t n) { return U"Payroll: " + repeated(U"Ingrid Halvik $2,310.00; ", n - 9); }},
      {"brand_list", [](size_t n) { return repeated(U"Acme, Globex, ", n); }},
      {"lower_cc_list", [](size_t n) { return U"cc: " + repeated(U"ingrid halvik, ", n - 4); }},
  };
  return all;
}

}  // namespace tw::long_shapes
