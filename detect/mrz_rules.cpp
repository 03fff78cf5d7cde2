// Machine-readable zones written as text. A zone's layout is fixed by the
// travel-document standard: each field stands at a known place on a line of
// known width, and the document number and the date of birth each carry a
// check digit. A line of capitals, digits and "<" of the right width whose
// two check digits hold is taken as a zone; nothing else is read as one.
#include "detect/mrz_rules.h"

#include <algorithm>
#include <array>

#include "core/check_digits.h"
#include "core/types.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;

// Where the fields stand in one layout. Lines count from the zone's first.
struct Place {
  int line;
  size_t at;
  size_t size;
};
struct Layout {
  size_t width;
  int lines;
  Place names;      // the name field runs from `at` to the line's end
  Place number;     // nine characters and a check digit after them
  Place birth;      // YYMMDD and a check digit after it
  std::array<Place, 2> personal;  // optional data fields (size 0: none)
};

// Passports (two lines of 44), two-line cards and visas (36), identity
// cards (three lines of 30).
constexpr Layout LAYOUTS[] = {
    {44, 2, {0, 5, 39}, {1, 0, 9}, {1, 13, 6}, {{{1, 28, 14}, {0, 0, 0}}}},
    {36, 2, {0, 5, 31}, {1, 0, 9}, {1, 13, 6}, {{{1, 28, 7}, {0, 0, 0}}}},
    {30, 3, {2, 0, 30}, {0, 5, 9}, {1, 0, 6}, {{{0, 15, 15}, {1, 18, 11}}}},
};

bool mrz_char(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'<'; }
bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A field's check digit holds: the character after it is the field's sum.
bool checked(SV line, size_t at, size_t size) {
  if (at + size >= line.size() || !digit(line[at + size])) return false;
  return mrz_check_digit(line.substr(at, size)) == static_cast<int>(line[at + size] - U'0');
}

struct Line {
  size_t start;  // offset of the line's first character after its blanks
  SV text;       // without the blanks around it
};

std::vector<Line> text_lines(SV text) {
  std::vector<Line> out;
  for (size_t p = 0; p <= text.size();) {
    size_t e = text.find(U'\n', p);
    if (e == SV::npos) e = text.size();
    size_t a = p, b = e;
    while (a < b && (text[a] == U' ' || text[a] == U'\t')) ++a;
    while (b > a && (text[b - 1] == U' ' || text[b - 1] == U'\t' || text[b - 1] == U'\r')) --b;
    out.push_back({a, text.substr(a, b - a)});
    p = e + 1;
  }
  return out;
}

bool zone_line(SV line, size_t width) {
  return line.size() == width && std::all_of(line.begin(), line.end(), mrz_char);
}

// The zone of `layout` starting at line k, if its lines have the shape and
// the two check digits hold.
bool zone_at(const std::vector<Line>& lines, size_t k, const Layout& layout) {
  if (k + layout.lines > lines.size()) return false;
  // The name line carries no checked field; a copy may have lost some of its
  // closing fillers, never a character of the fields.
  for (int i = 0; i < layout.lines; ++i) {
    const SV line = lines[k + i].text;
    const bool short_names = i == layout.names.line && line.size() < layout.width &&
                             line.size() > layout.names.at + 4 && line.back() == U'<';
    if (!zone_line(line, short_names ? line.size() : layout.width)) return false;
  }
  // A document code opens the zone: a capital, then a capital or "<".
  const SV first = lines[k].text;
  if (first[0] < U'A' || first[0] > U'Z') return false;
  // The name field holds the "<<" that parts the surname from the given names.
  const SV names = lines[k + layout.names.line].text.substr(layout.names.at);
  if (names.find(U"<<") == SV::npos || names[0] < U'A' || names[0] > U'Z') return false;
  const SV number_line = lines[k + layout.number.line].text;
  const SV birth_line = lines[k + layout.birth.line].text;
  const SV birth = birth_line.substr(layout.birth.at, layout.birth.size);
  if (!std::all_of(birth.begin(), birth.end(), digit)) return false;
  return checked(number_line, layout.number.at, layout.number.size) &&
         checked(birth_line, layout.birth.at, layout.birth.size);
}

// The part of [at, at + size) of a line without the "<" fillers at its ends.
void add_trimmed(std::vector<MrzField>& out, const Line& line, size_t at, size_t size, std::string_view etype) {
  size_t a = at, b = std::min(at + size, line.text.size());
  while (a < b && line.text[a] == U'<') ++a;
  while (b > a && line.text[b - 1] == U'<') --b;
  if (a < b) out.push_back({line.start + a, line.start + b, std::string(etype)});
}

void read_zone(const std::vector<Line>& lines, size_t k, const Layout& layout, std::vector<MrzField>& out) {
  const Line& name_line = lines[k + layout.names.line];
  // Each name word on its own, so a word keeps the stand-in its name has
  // elsewhere; a one-letter word is an initial and tells little.
  for (size_t p = layout.names.at; p < name_line.text.size();) {
    if (name_line.text[p] == U'<') {
      ++p;
      continue;
    }
    size_t e = p;
    while (e < name_line.text.size() && name_line.text[e] != U'<') ++e;
    if (e - p >= 2) out.push_back({name_line.start + p, name_line.start + e, std::string(PERSON)});
    p = e;
  }
  const bool passport = lines[k].text[0] == U'P';
  const Place& n = layout.number;
  add_trimmed(out, lines[k + n.line], n.at, n.size, passport ? PASSPORT : ID_NUMBER);
  const Place& b = layout.birth;
  add_trimmed(out, lines[k + b.line], b.at, b.size, DATE_OF_BIRTH);
  for (const Place& o : layout.personal)
    if (o.size) add_trimmed(out, lines[k + o.line], o.at, o.size, ID_NUMBER);
}

}  // namespace

std::vector<MrzField> _mrz_fields(SV text, std::vector<std::pair<size_t, size_t>>* zone_lines) {
  std::vector<MrzField> out;
  // Most texts hold no run of fillers at all: nothing to read then.
  if (find_text(text, U"<<") == SV::npos) return out;
  const std::vector<Line> lines = text_lines(text);
  for (size_t k = 0; k < lines.size(); ++k) {
    for (const Layout& layout : LAYOUTS) {
      if (!zone_at(lines, k, layout)) continue;
      read_zone(lines, k, layout, out);
      for (int i = 0; zone_lines && i < layout.lines; ++i)
        zone_lines->emplace_back(lines[k + i].start, lines[k + i].start + lines[k + i].text.size());
      k += layout.lines - 1;
      break;
    }
  }
  std::sort(out.begin(), out.end(), [](const MrzField& a, const MrzField& b) { return a.start < b.start; });
  return out;
}

}  // namespace tw::detail
