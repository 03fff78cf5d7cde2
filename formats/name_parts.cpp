// Name-part labels, their values, and which values under them are names.
#include "formats/name_parts.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

// Reads column headers or keys as name-part labels and decides which values under them count as
// parts of a person's name. A label is first normalised and looked up in fixed word lists, giving
// a part and a strength. Values are then trimmed and checked for shape, and accepted_name_parts
// weighs them against each other, since a weak label needs support from the other part.
// sheet_name_parts runs all of this over a sheet's cells and turns the outcome into edits. The
// placeholder list is lower case, so lookups lower their text first.
const std::set<std::u32string>& NULLISH() {
  static const std::set<std::u32string> s{U"n/a", U"na",  U"none",  U"null",    U"nil",     U"unknown", U"tbd", U"tba",
                                          U"yes", U"no",  U"true",  U"false",   U"x",       U"-",       U"--",  U"?",
                                          U"n.a.", U"keine", U"aucun", U"ninguno", U"nessuno", U"geen",  U"brak"};
  return s;
}

// Letters joined by apostrophes, dots, hyphens or single spaces, 60 characters at most (1 + 58 +
// an optional final dot). A space must be followed by a letter, so a double space, digit or comma
// fails the full match.
const Regex& name_value_rx() {
  static const Regex rx(U"\\p{L}(?:[\\p{L}'’.\\-]|[ '’.\\-](?=\\p{L})){0,58}\\.?");
  return rx;
}

}  // namespace

std::optional<SchemaLabel> _schema_label(std::u32string_view label) {
  static const std::set<std::u32string> strong_last{
      U"last name", U"lastname", U"last names", U"surname", U"surnames", U"family name", U"familyname",
      U"family names", U"maiden name", U"birth name", U"nachname", U"familienname", U"zuname", U"geburtsname",
      U"nom de famille", U"nom de naissance", U"nom d usage", U"apellido", U"apellidos", U"primer apellido",
      U"segundo apellido", U"apellido paterno", U"apellido materno", U"cognome", U"achternaam", U"familienaam",
      U"nazwisko", U"příjmení", U"prijmeni", U"priezvisko", U"sobrenome", U"apelido", U"efternavn", U"efternamn",
      U"etternavn", U"sukunimi", U"vezetéknév", U"vezeteknev", U"soyadı", U"soyadi", U"soyad", U"lname", U"l name",
      U"last nm", U"surname s"};
  static const std::set<std::u32string> strong_first{
      U"first name", U"firstname", U"first names", U"given name", U"givenname", U"given names", U"forename",
      U"forenames", U"christian name", U"vorname", U"vornamen", U"rufname", U"prénom", U"prenom", U"prénoms",
      U"prenoms", U"voornaam", U"voornamen", U"imię", U"imie", U"křestní jméno", U"krestni jmeno", U"fornavn",
      U"förnamn", U"fornamn", U"etunimi", U"keresztnév", U"keresztnev", U"utónév", U"nombre de pila",
      U"primeiro nome", U"fname", U"f name", U"first nm", U"middle name", U"middle names", U"middlename",
      U"second given name", U"zweiter vorname", U"deuxième prénom", U"segundo nombre", U"secondo nome",
      U"tussenvoegsel"};
  // These words also have everyday uses, so they match only as the whole label and come back with
  // strong false.
  static const std::set<std::u32string> weak_last{U"last", U"family", U"nom", U"sn", U"surname"};
  static const std::set<std::u32string> weak_first{U"first", U"given", U"nombre", U"nome", U"jméno", U"jmeno",
                                                   U"middle", U"middle initial"};
  if (label.empty() || label.size() > 48) return std::nullopt;
  std::u32string s = nfc(label);
  size_t colon = s.rfind(U':');
  // Keeps what follows the last colon, so "person:Surname" becomes "Surname". A colon that ends
  // the label, as in "Surname:", is left for the separator step below.
  if (colon != std::u32string::npos && colon + 1 < s.size()) s = s.substr(colon + 1);
  static const Regex brackets(U"\\([^)]*\\)|\\[[^\\]]*\\]");
  std::u32string t;
  size_t pos = 0;
  // Copies the text between bracketed notes and moves pos past each one, so "Surname (s)" loses
  // its "(s)". The append after the loop adds the rest.
  for (const Match& m : brackets.find_all(s)) t.append(s, pos, m.start() - pos), pos = m.end();
  t.append(s, pos);
  std::u32string split;
  for (size_t i = 0; i < t.size(); ++i) {
    split += t[i];
    // Splits camel case where a lower-case letter meets an upper-case one: "lastName" becomes
    // "last Name". This must run before to_lower, which erases the boundary.
    if (is_lower(t[i]) && i + 1 < t.size() && is_upper(t[i + 1])) split += U' ';
  }
  std::u32string norm;
  for (char32_t c : split) {
    // Each run of separators becomes one space, with none at the start. The word lists are spelled
    // to fit: "Nom d'usage" turns into "nom d usage" and "Surname/s" into "surname s".
    bool sep = is_space(c) || c == U'_' || c == U'-' || c == U'.' || c == U':' || c == U'/' || c == U'*' ||
               c == U'#' || c == U'\'' || c == U'’';
    if (sep) {
      if (!norm.empty() && norm.back() != U' ') norm += U' ';
    } else {
      norm += c;
    }
  }
  norm = to_lower(trim(norm));
  if (norm.empty() || std::any_of(norm.begin(), norm.end(), is_decimal)) return std::nullopt;
  auto strong = [&](std::u32string_view x) -> std::optional<SchemaLabel> {
    if (strong_last.count(std::u32string(x))) return SchemaLabel{"last", true};
    if (strong_first.count(std::u32string(x))) return SchemaLabel{"first", true};
    return std::nullopt;
  };
  if (auto r = strong(norm)) return r;
  std::vector<size_t> starts;
  for (size_t i = 0; i < norm.size(); ++i)
    if (norm[i] != U' ' && (i == 0 || norm[i - 1] == U' ')) starts.push_back(i);
  // Tries the last three, two, then one words as a strong label, with at most three words dropped
  // in front. "customer last name" has three starts, so k = 2 drops one word and finds "last
  // name".
  for (size_t k : {3, 2, 1})
    if (starts.size() > k && starts.size() - k <= 3)
      if (auto r = strong(std::u32string_view(norm).substr(starts[starts.size() - k]))) return r;
  if (weak_last.count(norm)) return SchemaLabel{"last", false};
  if (weak_first.count(norm)) return SchemaLabel{"first", false};
  return std::nullopt;
}

std::optional<std::pair<size_t, size_t>> _name_part_value(std::u32string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && is_space(text[a])) ++a;
  while (b > a && is_space(text[b - 1])) --b;
  std::u32string_view t = text.substr(a, b - a);
  // Words such as "none" and "unknown" fit the name pattern, so placeholders must be turned away
  // before it is tried.
  if (t.empty() || NULLISH().count(to_lower(t))) return std::nullopt;
  size_t words = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (!is_space(t[i]) && (i == 0 || is_space(t[i - 1]))) ++words;
  if (words > 4 || !name_value_rx().full_match(t)) return std::nullopt;
  // The offsets count from the start of the untrimmed text, so callers can use them as positions
  // in the cell.
  return std::pair{a, b};
}

// Compares the whole view, so surrounding blanks would prevent a match; the caller trims first.
bool nullish_name_part(std::u32string_view trimmed) { return NULLISH().count(to_lower(trimmed)) > 0; }

bool label_like_value(std::u32string_view value, std::u32string_view label) {
  return to_lower(value) == to_lower(label) || _schema_label(value).has_value();
}

std::vector<size_t> accepted_name_parts(const std::vector<NamePartCand>& cands,
                                        const std::function<bool(size_t, size_t)>& near,
                                        const std::function<bool(size_t)>& named) {
  std::vector<size_t> accepted;
  bool any_strong = false, any_weak = false;
  for (size_t i = 0; i < cands.size(); ++i) {
    bool ok = cands[i].label.strong;
    // A weak candidate needs a near one of the other part, which may itself be weak. A candidate
    // never supports itself, because its own part is equal.
    for (size_t j = 0; !ok && j < cands.size(); ++j)
      ok = cands[j].label.part != cands[i].label.part && near(i, j);
    if (!ok) continue;
    accepted.push_back(i);
    (cands[i].label.strong ? any_strong : any_weak) = true;
  }
  // Weak labels can support each other by mere pairing, as "First" beside "Last" does, so without
  // a strong one at least one accepted value must read as a name.
  if (any_weak && !any_strong && std::none_of(accepted.begin(), accepted.end(), named)) return {};
  return accepted;
}

std::vector<SheetNameEdit> sheet_name_parts(const std::vector<SheetNameCell>& cells,
                                            const std::function<bool(std::u32string_view)>& given_or_family) {
  struct Cand {
    size_t cell, start, end;
  };
  std::vector<SheetNameEdit> out;
  std::vector<Cand> cands;
  std::vector<NamePartCand> parts;
  // Parses each distinct header once; headers that are no label are remembered too, as an empty
  // optional.
  std::map<std::u32string, std::optional<SchemaLabel>, std::less<>> labels;
  for (size_t i = 0; i < cells.size(); ++i) {
    const SheetNameCell& c = cells[i];
    auto label = labels.find(c.head);
    if (label == labels.end()) label = labels.emplace(std::u32string(c.head), _schema_label(c.head)).first;
    if (!label->second || c.rendered) continue;
    if (auto r = _name_part_value(c.text)) {
      // cands and parts grow together, so an index returned by accepted_name_parts is valid in
      // both.
      cands.push_back({i, r->first, r->second});
      parts.push_back({*label->second});
      continue;
    }
    std::u32string_view t = trim(c.text);
    if (t.empty() || !nullish_name_part(t)) continue;
    // The pointer difference gives the offset of the trimmed text, which relies on trim returning
    // a view into c.text.
    size_t a = static_cast<size_t>(t.data() - c.text.data());
    out.push_back({i, a, a + t.size(), false});
  }
  // Placeholder edits stand even when no name candidate exists, and they come before the name
  // edits in the result.
  if (cands.empty()) return out;
  // The whole table counts as near, so rows are not compared.
  auto near = [](size_t, size_t) { return true; };
  auto named = [&](size_t i) {
    const Cand& c = cands[i];
    // Half-open ranges: a person reading that merely touches the value does not count.
    for (auto [a, b] : cells[c.cell].persons)
      if (a < c.end && b > c.start) return true;
    std::u32string_view v = cells[c.cell].text.substr(c.start, c.end - c.start);
    for (size_t k = 0; k < v.size();) {
      if (!is_letter(v[k])) {
        ++k;
        continue;
      }
      // Looks up each letter run on its own, so "O'Brien" is tried as "o" and then "brien".
      size_t e = k;
      while (e < v.size() && is_letter(v[e])) ++e;
      if (given_or_family(to_lower(v.substr(k, e - k)))) return true;
      k = e;
    }
    return false;
  };
  for (size_t i : accepted_name_parts(parts, near, named)) {
    const Cand& c = cands[i];
    const SheetNameCell& cell = cells[c.cell];
    bool exact = false, straddle = false;
    for (auto [a, b] : cell.persons) {
      exact |= a == c.start && b == c.end;
      // A reading that overlaps the value without lying inside it blocks the edit, as replacing
      // the value would cut through it. With the value at [1, 6), a reading at [0, 6) straddles
      // while [1, 4) gives way.
      straddle |= a < c.end && b > c.start && !(a >= c.start && b <= c.end);
    }
    for (auto [a, b] : cell.others) straddle |= a < c.end && b > c.start && !(a >= c.start && b <= c.end);
    // An exact person reading needs no edit, and a value that repeats its header or is a label
    // itself, such as a second header row, is left alone.
    if (exact || straddle || label_like_value(cell.text.substr(c.start, c.end - c.start), cell.head)) continue;
    out.push_back({c.cell, c.start, c.end, true});
  }
  return out;
}

}  // namespace tw
