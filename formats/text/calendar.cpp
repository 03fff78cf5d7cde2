// Contact and calendar files: logical lines, properties, parameters, and
// values read through their folds, escapes and quoted-printable bytes.
#include "formats/text/calendar.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/passes.h"

namespace tw {
namespace {

const std::set<std::u32string>& skip_props() {
  static const std::set<std::u32string> k = {
      U"BEGIN", U"END", U"VERSION", U"PRODID", U"CALSCALE", U"METHOD", U"DTSTART", U"DTEND", U"DTSTAMP", U"DUE",
      U"COMPLETED", U"CREATED", U"LAST-MODIFIED", U"RECURRENCE-ID", U"RRULE", U"EXRULE", U"EXDATE", U"RDATE", U"TZID",
      U"TZNAME", U"TZOFFSETFROM", U"TZOFFSETTO", U"TZURL", U"STATUS", U"SEQUENCE", U"CLASS", U"TRANSP", U"PRIORITY",
      U"ACTION", U"TRIGGER", U"DURATION", U"REPEAT", U"PERCENT-COMPLETE", U"REV", U"KIND", U"X-WR-TIMEZONE",
      U"X-MICROSOFT-CDO-BUSYSTATUS", U"X-MICROSOFT-CDO-INTENDEDSTATUS", U"X-MICROSOFT-CDO-ALLDAYEVENT",
      U"X-MICROSOFT-CDO-IMPORTANCE", U"X-MICROSOFT-CDO-INSTTYPE", U"X-MICROSOFT-DISALLOW-COUNTER",
      U"X-MICROSOFT-CDO-APPT-SEQUENCE", U"X-MICROSOFT-CDO-OWNERAPPTID", U"X-MS-OLK-CONFTYPE",
      U"X-MS-OLK-AUTOFILLLOCATION", U"X-ABUID", U"X-ABSHOWAS", U"PROFILE", U"SOURCE"};
  return k;
}
const std::set<std::u32string> BINARY_PROPS = {U"KEY", U"LOGO", U"PHOTO", U"SOUND"};
const std::set<std::u32string> STRUCT_PROPS = {U"N", U"ADR", U"ORG", U"GENDER"};
const std::set<std::u32string> PERSONAL_PARAMS = {U"X-CN",  U"SENT-BY", U"SORT-AS", U"DELEGATED-TO", U"DELEGATED-FROM",
                                                  U"CN",    U"DIR",     U"EMAIL",   U"LABEL",        U"MEMBER"};
// Properties and parameters whose values are addresses written as URIs
// ("mailto:jane@example.org", "tel:+44-20-7946-0000"). Their scheme is the
// format's own syntax: it stays as written and detection never sees it, so
// it can neither be taken for a name nor swallowed into a replaced number.
const std::set<std::u32string> URI_PROPS = {U"ATTENDEE", U"ORGANIZER", U"TEL", U"IMPP", U"MEMBER", U"RELATED", U"CALADRURI"};
const std::set<std::u32string> URI_PARAMS = {U"SENT-BY", U"DELEGATED-TO", U"DELEGATED-FROM", U"MEMBER"};

// The length of an address scheme and its colon at text[i], or 0.
size_t scheme_length(std::u32string_view text, size_t i, size_t e) {
  static constexpr std::u32string_view SCHEMES[] = {U"mailto", U"tel", U"fax", U"sms", U"sip", U"sips", U"xmpp", U"im"};
  size_t j = i;
  while (j < e && j - i <= 6 && ((text[j] >= U'a' && text[j] <= U'z') || (text[j] >= U'A' && text[j] <= U'Z'))) ++j;
  if (j == i || j >= e || text[j] != U':') return 0;
  std::u32string word = to_lower(text.substr(i, j - i));
  return std::find(std::begin(SCHEMES), std::end(SCHEMES), word) != std::end(SCHEMES) ? j + 1 - i : 0;
}

bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}

// A break inside a logical line: [start, end) in the text.
struct Break {
  size_t start, end;
};

// The units of text [a, b): pieces between breaks, each break a FIXED unit
// read as nothing. With `uris`, an address scheme opening the value or one
// of its listed or quoted items is a FIXED unit read as nothing as well.
std::vector<U> value_units(std::u32string_view text, size_t a, size_t b, const std::vector<Break>& breaks,
                           bool structured, const std::optional<std::string>& qp_charset, bool escapes,
                           bool uris = false) {
  std::vector<U> units;
  std::u32string plain;
  auto flush = [&] {
    if (!plain.empty()) units.push_back(U::text(std::move(plain)));
    plain.clear();
  };
  auto piece = [&](size_t s, size_t e) {
    for (size_t i = s; i < e;) {
      char32_t c = text[i];
      if (uris && (i == a || text[i - 1] == U'"' || text[i - 1] == U',')) {
        if (size_t n = scheme_length(text, i, e)) {
          flush();
          units.emplace_back(FIXED, std::u32string(text.substr(i, n)), U"");
          i += n;
          continue;
        }
      }
      if (escapes && c == U'\\' && i + 1 < e) {
        char32_t n = text[i + 1];
        if (n == U'\\' || n == U';' || n == U',' || n == U'n' || n == U'N' || n == U':') {
          flush();
          units.emplace_back(ATOM, std::u32string(text.substr(i, 2)), (n == U'n' || n == U'N') ? U"\n" : std::u32string(1, n));
          i += 2;
          continue;
        }
      }
      if (structured && c == U';') {
        flush();
        units.emplace_back(FIXED, U";", U" ");
        ++i;
        continue;
      }
      if (qp_charset && c == U'=' && i + 2 < e && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
        // A run of escapes: bytes fed one by one; each character that comes
        // out is one atom of the escapes that made it.
        size_t j = i;
        std::string bytes;
        std::vector<size_t> ends;
        while (j + 2 < e && text[j] == U'=' && hex_value(text[j + 1]) >= 0 && hex_value(text[j + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex_value(text[j + 1]) * 16 + hex_value(text[j + 2])));
          j += 3;
          ends.push_back(j);
        }
        size_t from = 0, at = i;
        std::vector<U> made;
        for (size_t len = 1; from + len <= bytes.size();) {
          auto ch = decode_codec(std::string_view(bytes).substr(from, len), *qp_charset);
          if (ch && ch->size() == 1) {
            size_t stop = ends[from + len - 1];
            made.emplace_back(ATOM, std::u32string(text.substr(at, stop - at)), *ch);
            at = stop;
            from += len;
            len = 1;
          } else if (len < 4 && from + len < bytes.size()) {
            ++len;
          } else {
            break;
          }
        }
        if (!made.empty()) {
          flush();
          for (U& u : made) units.push_back(std::move(u));
        }
        // Escapes that do not decode stay literal.
        plain += text.substr(at, j - at);
        i = j;
        continue;
      }
      plain.push_back(c);
      ++i;
    }
  };
  size_t at = a;
  for (const Break& br : breaks) {
    if (br.end <= a || br.start >= b) continue;
    piece(at, br.start);
    flush();
    units.emplace_back(FIXED, std::u32string(text.substr(br.start, br.end - br.start)), U"");
    at = br.end;
  }
  piece(at, b);
  flush();
  return units;
}

void withdraw(FileStats* stats, const std::string& etype) {
  if (stats && stats->by_type_of(etype) > 0) stats->count(etype, -1);
}

// The decoded range of component `n` (from 0) of a structured value.
std::optional<std::pair<size_t, size_t>> component(const Field& f, size_t n) {
  size_t at = 0, parts = 0, start = 0;
  for (const U& u : f.units) {
    if (u.kind == FIXED && u.raw_text() == U";") {
      if (parts == n) return std::make_pair(start, at);
      ++parts;
      start = at + u.dec.size();
    }
    at += u.dec.size();
  }
  if (parts == n) return std::make_pair(start, at);
  return std::nullopt;
}

// The street part (the third) of a structured address.
std::optional<std::pair<size_t, size_t>> street_part(const Field& f) { return component(f, 2); }

// Puts one edit in place of the edits wholly inside its range; when an edit
// reaches out of the range, that reading stays and nothing is put.
bool put_over(std::vector<Edit>& edits, const Edit& edit, FileStats* stats) {
  auto crosses = [&](const Edit& e) {
    return e.start < edit.end && edit.start < e.end && (e.start < edit.start || e.end > edit.end);
  };
  if (std::any_of(edits.begin(), edits.end(), crosses)) return false;
  std::vector<Edit> kept;
  for (Edit& e : edits) {
    if (e.start < edit.end && edit.start < e.end)
      count_withdrawn(stats, e.etype);
    else
      kept.push_back(std::move(e));
  }
  kept.push_back(edit);
  count_added(stats, edit.etype);
  std::sort(kept.begin(), kept.end(), [](const Edit& x, const Edit& y) { return x.start < y.start; });
  edits = std::move(kept);
  return true;
}

// The street part of a home address with its blanks trimmed: [a, b) in the
// decoded value and its text, when it holds a letter.
struct Street {
  size_t a, b;
  std::u32string text;
};
std::optional<Street> street_of(const Field& f, const std::u32string& dec) {
  auto range = street_part(f);
  if (!range) return std::nullopt;
  auto [a, b] = *range;
  while (a < b && is_space(dec[a])) ++a;
  while (b > a && is_space(dec[b - 1])) --b;
  std::u32string street = dec.substr(a, b - a);
  if (!std::any_of(street.begin(), street.end(), is_letter)) return std::nullopt;
  return Street{a, b, std::move(street)};
}

// Every place (field, offset in its decoded value) where each of `wanted`
// stands, in field and offset order. An address book holds thousands of home
// addresses: searching every field for each street in turn takes time that
// grows with the square of the file, so each field is read once per distinct
// street length, with a rolling hash picking out the places to compare.
using StreetPlaces = std::map<std::u32string, std::vector<std::pair<size_t, size_t>>>;
StreetPlaces street_places(const std::vector<std::u32string>& decs, const std::set<std::u32string>& wanted) {
  constexpr uint64_t BASE = 1000003;
  auto hash_of = [](std::u32string_view s) {
    uint64_t h = 0;
    for (char32_t c : s) h = h * BASE + c;
    return h;
  };
  std::map<size_t, std::multimap<uint64_t, const std::u32string*>> by_length;
  for (const std::u32string& w : wanted) by_length[w.size()].emplace(hash_of(w), &w);
  StreetPlaces places;
  for (const auto& [len, hashes] : by_length) {
    uint64_t top = 1;  // BASE to the power len - 1: the weight of the character leaving the window
    for (size_t k = 1; k < len; ++k) top *= BASE;
    for (size_t i = 0; i < decs.size(); ++i) {
      std::u32string_view text = decs[i];
      if (text.size() < len) continue;
      uint64_t h = hash_of(text.substr(0, len));
      for (size_t p = 0;; ++p) {
        auto [lo, hi] = hashes.equal_range(h);
        for (auto it = lo; it != hi; ++it)
          if (text.substr(p, len) == *it->second) places[*it->second].emplace_back(i, p);
        if (p + len >= text.size()) break;
        h = (h - text[p] * top) * BASE + text[p + len];
      }
    }
  }
  for (auto& [street, at] : places) std::sort(at.begin(), at.end());
  return places;
}

// put_over for each of `adds` in turn, all of one length and in offset
// order, in one pass: a street standing thousands of times in one note would
// otherwise rebuild the note's edits for each place. Each is put unless an
// edit reaches out of it; an earlier one it overlaps reaches out of it, and
// the edits an earlier one took away lay inside that one, away from it, so
// only the last one put and the edits from before need looking at.
void put_all_over(std::vector<Edit>& edits, const std::vector<Edit>& adds, FileStats* stats) {
  std::vector<size_t> order(edits.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return edits[x].start < edits[y].start; });
  // The furthest end among the edits before each place in that order.
  std::vector<size_t> reach(order.size() + 1, 0);
  for (size_t k = 0; k < order.size(); ++k) reach[k + 1] = std::max(reach[k], edits[order[k]].end);
  std::vector<bool> taken(edits.size(), false);
  std::vector<Edit> put;
  for (const Edit& a : adds) {
    if (!put.empty() && put.back().end > a.start) continue;
    // Edits starting before `a`: one reaching into it crosses it.
    size_t first = std::lower_bound(order.begin(), order.end(), a.start,
                                    [&](size_t x, size_t v) { return edits[x].start < v; }) -
                   order.begin();
    if (reach[first] > a.start) continue;
    // Edits starting inside `a`: one ending past it crosses it.
    size_t last = first;
    bool crosses = false;
    for (; last < order.size() && edits[order[last]].start < a.end; ++last) {
      const Edit& e = edits[order[last]];
      if (a.start < e.end && e.end > a.end) crosses = true;
    }
    if (crosses) continue;
    for (size_t k = first; k < last; ++k) {
      const Edit& e = edits[order[k]];
      if (a.start < e.end && !taken[order[k]]) {
        taken[order[k]] = true;
        count_withdrawn(stats, e.etype);
      }
    }
    put.push_back(a);
    count_added(stats, a.etype);
  }
  if (put.empty()) return;
  std::vector<Edit> kept;
  for (size_t k = 0; k < edits.size(); ++k)
    if (!taken[k]) kept.push_back(std::move(edits[k]));
  for (Edit& a : put) kept.push_back(std::move(a));
  std::stable_sort(kept.begin(), kept.end(), [](const Edit& x, const Edit& y) { return x.start < y.start; });
  edits = std::move(kept);
}

// A home address's street is personal by the format's own word, whatever
// its wording: "8 Moss Side" or "Rose Cottage" have no street word for
// detection to go by. When detection found no street in that part, the part
// becomes one street address, and the same text elsewhere in the file (the
// address's printed label, a note) gets the same stand-in.
void home_street(size_t adr, std::vector<Field>& fields, const std::vector<std::u32string>& decs,
                 const StreetPlaces& places, const FieldEngine& engine, FileStats* stats) {
  Field& f = fields[adr];
  if (!engine.replace_value) return;
  auto found_street = street_of(f, decs[adr]);
  if (!found_street) return;
  const auto& [a, b, street] = *found_street;
  bool found = std::any_of(f.result.begin(), f.result.end(), [&](const Edit& e) {
    return e.etype == "STREET_ADDRESS" && e.start < b && a < e.end;
  });
  if (found) return;
  auto s = engine.replace_value(street, "STREET_ADDRESS");
  if (!s || s->empty() || *s == street) return;
  if (!put_over(f.result, {a, b, *s, "STREET_ADDRESS"}, stats)) return;
  auto alnum = [](char32_t c) { return is_letter(c) || is_digit(c); };
  auto at = places.find(street);
  if (at == places.end()) return;
  const auto& all = at->second;
  for (size_t k = 0; k < all.size();) {
    size_t i = all[k].first;
    std::vector<Edit> adds;
    for (; k < all.size() && all[k].first == i; ++k) {
      if (i == adr) continue;
      const std::u32string& text = decs[i];
      size_t p = all[k].second, e = p + street.size();
      if ((p > 0 && alnum(text[p - 1])) || (e < text.size() && alnum(text[e]))) continue;
      adds.push_back({p, e, *s, "STREET_ADDRESS"});
    }
    if (!adds.empty()) put_all_over(fields[i].result, adds, stats);
  }
}

// A home address's town (the fourth part) and postcode (the sixth) are as
// personal as its street: detection reads them run together with the other
// parts, where a town or postcode is easily missed. A part detection left
// untouched is replaced whole, and so is the same text in the property's
// own parameters (its printed LABEL); other properties keep it, since a
// work address may share the town.
void home_town_and_postcode(size_t adr, size_t first_field, std::vector<Field>& fields, const FieldEngine& engine,
                            FileStats* stats) {
  if (!engine.replace_value) return;
  const std::pair<size_t, const char*> parts[] = {{3, "CITY"}, {5, "ZIP"}};
  for (const auto& [n, etype] : parts) {
    Field& f = fields[adr];
    auto range = component(f, n);
    if (!range) continue;
    std::u32string dec = f.dec();
    auto [a, b] = *range;
    while (a < b && is_space(dec[a])) ++a;
    while (b > a && is_space(dec[b - 1])) --b;
    std::u32string part = dec.substr(a, b - a);
    auto alnum = [](char32_t c) { return is_letter(c) || is_digit(c); };
    if (!std::any_of(part.begin(), part.end(), alnum)) continue;
    const bool found = std::any_of(f.result.begin(), f.result.end(), [&](const Edit& e) { return e.start < b && a < e.end; });
    if (found) continue;
    auto s = engine.replace_value(part, etype);
    if (!s || s->empty() || *s == part) continue;
    if (!put_over(f.result, {a, b, *s, etype}, stats)) continue;
    for (size_t i = first_field; i < adr; ++i) {
      Field& g = fields[i];
      std::u32string text = g.dec();
      // A parameter keeps its escapes: "\n" before the part is a line break.
      auto word_before = [&](size_t p) {
        return p > 0 && alnum(text[p - 1]) && !(p >= 2 && text[p - 1] == U'n' && text[p - 2] == U'\\');
      };
      for (size_t p = text.find(part); p != std::u32string::npos; p = text.find(part, p + 1)) {
        size_t e = p + part.size();
        if (word_before(p) || (e < text.size() && alnum(text[e]))) continue;
        put_over(g.result, {p, e, *s, etype}, stats);
      }
    }
  }
}

}  // namespace

namespace detail {

std::vector<LogicalLine> _v_logical_lines(std::u32string_view text) {
  std::vector<LogicalLine> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = line_end(text, i);
    std::u32string_view first = text.substr(i, e - i);
    std::u32string_view head = first.substr(0, std::min(first.find(U':'), first.size()));
    bool qp = to_upper(head).find(U"QUOTED-PRINTABLE") != std::u32string::npos;
    LogicalLine l{i, e, qp};
    while (l.end < text.size()) {
      std::u32string_view prev = text.substr(i, l.end - i);
      bool fold = blank(text[l.end]);
      bool soft = false;
      if (qp) {
        size_t k = prev.size();
        while (k > 0 && (prev[k - 1] == U'\n' || prev[k - 1] == U'\r')) --k;
        soft = k < prev.size() && k > 0 && prev[k - 1] == U'=';
      }
      if (!fold && !soft) break;
      i = l.end;
      l.end = line_end(text, l.end);
    }
    out.push_back(l);
    i = l.end;
  }
  return out;
}

std::u32string _v_label(std::u32string_view name, bool parameter) {
  // An event's LOCATION is where it takes place (an office, a firm, a room),
  // read as a venue: a bare "Location" label makes any name after it a town.
  // A home address written there is still read as one.
  static const std::map<std::u32string, std::u32string> props = {
      {U"FN", U"Full name"},  {U"N", U"Name"},          {U"EMAIL", U"Email"},         {U"TEL", U"Phone"},
      {U"ADR", U"Address"},   {U"BDAY", U"Birthday"},   {U"ANNIVERSARY", U"Anniversary"}, {U"NICKNAME", U"Nickname"},
      {U"NOTE", U"Note"},     {U"ORG", U"Organization"}, {U"TITLE", U"Title"},         {U"ROLE", U"Role"},
      {U"URL", U"URL"},       {U"IMPP", U"Chat"},        {U"SUMMARY", U"Summary"},     {U"DESCRIPTION", U"Description"},
      {U"LOCATION", U"Venue"}, {U"ATTENDEE", U"Attendee"}, {U"ORGANIZER", U"Organizer"}, {U"CONTACT", U"Contact"},
      {U"COMMENT", U"Comment"}, {U"UID", U"Id"},          {U"X-WR-CALNAME", U"Calendar"}};
  std::u32string up = to_upper(name);
  if (parameter && up == U"CN") return U"Name";
  if (parameter && up == U"LABEL") return U"Address";
  if (auto it = props.find(up); it != props.end()) return it->second;
  std::u32string out;
  bool in_run = false;
  for (char32_t c : up) {
    bool letter = is_letter(c);
    out.push_back(letter ? (in_run ? to_lower(std::u32string(1, c))[0] : c) : c);
    in_run = letter;
  }
  return out;
}

std::u32string _v_value_escape(std::u32string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == U'\\') out += U"\\\\";
    else if (c == U';') out += U"\\;";
    else if (c == U',') out += U"\\,";
    else if (c == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') out += U"\\n", ++i;
    else if (c == U'\n') out += U"\\n";
    else out.push_back(c);
  }
  return out;
}

std::u32string _v_param_escape(std::u32string_view s, bool quoted) {
  auto bad = [&](char32_t c) {
    return c == U'"' || c == U'\n' || c == U'\r' || (!quoted && (c == U';' || c == U':' || c == U','));
  };
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    if (!bad(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    while (!out.empty() && is_space(out.back())) out.pop_back();
    while (i < s.size() && (bad(s[i]) || is_space(s[i]))) ++i;
    out.push_back(U' ');
  }
  return out;
}

std::u32string _qp_text(std::u32string_view s, std::string_view charset) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::u32string out;
  for (char32_t c : s) {
    if (c >= 32 && c < 127 && c != U'=') {
      out.push_back(c);
      continue;
    }
    std::u32string one(1, c);
    std::string bytes;
    if (auto b = encode_codec(one, charset))
      bytes = *b;
    else
      bytes = to_utf8(one);
    for (unsigned char b : bytes) out += {U'=', static_cast<char32_t>(HEX[b >> 4]), static_cast<char32_t>(HEX[b & 15])};
  }
  return out;
}

}  // namespace detail

std::u32string redact_folded(std::u32string_view text, const FieldEngine& engine, FileStats* stats) {
  using namespace detail;
  struct Place {
    size_t field;
    size_t start, end;
  };
  std::vector<Field> fields;
  std::vector<Place> places;
  std::vector<size_t> uids;
  std::vector<std::pair<size_t, size_t>> home_adrs;  // (the ADR's field, the first field of its line)
  std::vector<std::pair<size_t, size_t>> removed;
  auto add_field = [&](Field f, size_t a, size_t b) {
    places.push_back({fields.size(), a, b});
    fields.push_back(std::move(f));
    return fields.size() - 1;
  };
  std::vector<LogicalLine> lines = _v_logical_lines(text);
  for (size_t li = 0; li < lines.size(); ++li) {
    const LogicalLine& line = lines[li];
    size_t body_end = line.end;
    while (body_end > line.start && (text[body_end - 1] == U'\r' || text[body_end - 1] == U'\n')) --body_end;
    std::u32string_view body = text.substr(line.start, body_end - line.start);
    if (is_blank(body)) continue;
    // Breaks, and the unfolded line with each of its characters' place.
    std::vector<Break> breaks;
    std::u32string unf;
    std::vector<size_t> pos;
    for (size_t i = line.start; i < body_end;) {
      char32_t c = text[i];
      size_t n = 0;
      if (c == U'\n' && i + 1 < body_end && blank(text[i + 1])) n = 2;
      else if (c == U'\r' && i + 2 < body_end && text[i + 1] == U'\n' && blank(text[i + 2])) n = 3;
      else if (line.quoted_printable && c == U'=' && i + 1 < body_end && text[i + 1] == U'\n') n = 2;
      else if (line.quoted_printable && c == U'=' && i + 2 < body_end && text[i + 1] == U'\r' && text[i + 2] == U'\n') n = 3;
      if (n) {
        breaks.push_back({i, i + n});
        i += n;
        continue;
      }
      unf.push_back(c);
      pos.push_back(i);
      ++i;
    }
    auto at = [&](size_t k) { return k < pos.size() ? pos[k] : body_end; };
    // The first ":" outside double quotes.
    size_t colon = std::u32string::npos;
    bool inq = false;
    for (size_t k = 0; k < unf.size(); ++k) {
      if (unf[k] == U'"') inq = !inq;
      else if (unf[k] == U':' && !inq) {
        colon = k;
        break;
      }
    }
    size_t ne = 0;
    auto name_char = [](char32_t c) {
      return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.';
    };
    while (ne < unf.size() && name_char(unf[ne])) ++ne;
    if (colon == std::u32string::npos || ne == 0 || ne > colon || (unf[ne] != U';' && unf[ne] != U':')) {
      add_field(Field(value_units(text, line.start, body_end, breaks, false, std::nullopt, false)), line.start, body_end);
      continue;
    }
    std::u32string name = to_upper(std::u32string_view(unf).substr(0, ne));
    if (size_t dot = name.rfind(U'.'); dot != std::u32string::npos) name = name.substr(dot + 1);
    // Parameters.
    std::map<std::u32string, std::u32string> params;
    std::string encoding;
    bool home = false;  // a TYPE of "home", or vCard 2.1's bare HOME
    const size_t first_field = fields.size();
    for (size_t k = ne; k < colon && unf[k] == U';';) {
      size_t pn = ++k;
      while (k < colon && unf[k] != U'=' && unf[k] != U';') ++k;
      std::u32string pname = to_upper(trim(std::u32string_view(unf).substr(pn, k - pn)));
      std::u32string pval;
      if (k < colon && unf[k] == U'=') {
        size_t vs = ++k;
        bool q = false;
        while (k < colon && (q || unf[k] != U';')) {
          if (unf[k] == U'"') q = !q;
          ++k;
        }
        std::u32string_view raw = std::u32string_view(unf).substr(vs, k - vs);
        bool quoted = raw.size() >= 2 && raw.front() == U'"' && raw.back() == U'"';
        pval = quoted ? std::u32string(raw.substr(1, raw.size() - 2)) : std::u32string(raw);
        if (PERSONAL_PARAMS.count(pname) && has_alnum(pval)) {
          size_t a = vs + (quoted ? 1 : 0), b = k - (quoted ? 1 : 0);
          Escape esc = [quoted](std::u32string_view s) { return _v_param_escape(s, quoted); };
          add_field(Field(value_units(text, at(a), at(b), breaks, false, std::nullopt, false, URI_PARAMS.count(pname) > 0),
                          _v_label(pname, true), esc),
                    at(a), at(b));
        }
      } else if (pname == U"QUOTED-PRINTABLE" || pname == U"BASE64" || pname == U"B") {
        encoding = narrow(pname);
      }
      params[pname] = pval;
      if (pname == U"ENCODING") encoding = narrow(to_upper(pval));
      if (pname == U"HOME" || (pname == U"TYPE" && to_lower(pval).find(U"home") != std::u32string::npos)) home = true;
    }
    if (skip_props().count(name)) continue;
    std::u32string_view value = std::u32string_view(unf).substr(colon + 1);
    bool base64 = encoding == "B" || encoding == "BASE64";
    bool binary_value = params.count(U"VALUE") && to_upper(params[U"VALUE"]) == U"BINARY";
    if (BINARY_PROPS.count(name) && (base64 || binary_value || to_lower(value.substr(0, 5)) == U"data:")) {
      size_t cut_end = line.end;
      // The blank line that ends a vCard 2.1 base64 value goes with it.
      if (li + 1 < lines.size() && is_blank(text.substr(lines[li + 1].start, lines[li + 1].end - lines[li + 1].start)) &&
          lines[li + 1].end > lines[li + 1].start) {
        std::u32string_view next = text.substr(lines[li + 1].start, lines[li + 1].end - lines[li + 1].start);
        if (std::all_of(next.begin(), next.end(), [](char32_t c) { return c == U'\r' || c == U'\n'; })) cut_end = lines[li + 1].end;
      }
      removed.emplace_back(line.start, cut_end);
      continue;
    }
    if (base64) continue;
    bool qp = encoding == "QUOTED-PRINTABLE";
    std::optional<std::string> charset;
    if (qp) {
      std::string cs = params.count(U"CHARSET") ? narrow(params[U"CHARSET"]) : "";
      charset = !cs.empty() && known_codec(cs) ? cs : "utf-8";
    }
    Escape esc = _v_value_escape;
    if (charset) {
      std::string cs = *charset;
      esc = [cs](std::u32string_view s) { return _qp_text(_v_value_escape(s), cs); };
    }
    size_t a = at(colon + 1);
    size_t f = add_field(Field(value_units(text, a, body_end, breaks, STRUCT_PROPS.count(name) > 0, charset, true,
                                           URI_PROPS.count(name) > 0),
                               _v_label(name, false), esc),
                         a, body_end);
    if (name == U"UID") uids.push_back(f);
    if (name == U"ADR" && home) home_adrs.emplace_back(f, first_field);
  }
  if (!fields.empty()) redact_fields(engine, fields, stats);
  if (!home_adrs.empty()) {
    // The decoded values stay as they are: only the edits change from here on.
    std::vector<std::u32string> decs;
    decs.reserve(fields.size());
    for (const Field& f : fields) decs.push_back(f.dec());
    std::set<std::u32string> streets;
    for (auto [f, first_field] : home_adrs)
      if (auto street = street_of(fields[f], decs[f])) streets.insert(street->text);
    StreetPlaces places = street_places(decs, streets);
    for (auto [f, first_field] : home_adrs) {
      home_street(f, fields, decs, places, engine, stats);
      home_town_and_postcode(f, first_field, fields, engine, stats);
    }
  }
  // A UID keeps only the addresses read as e-mail addresses elsewhere.
  if (!uids.empty()) {
    std::set<std::u32string> emails;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (std::find(uids.begin(), uids.end(), i) != uids.end()) continue;
      std::u32string dec = fields[i].dec();
      for (const Edit& e : fields[i].result)
        if (e.etype == "EMAIL") emails.insert(to_lower(std::u32string_view(dec).substr(e.start, e.end - e.start)));
    }
    for (size_t u : uids) {
      std::u32string dec = fields[u].dec();
      std::vector<Edit> kept;
      for (const Edit& e : fields[u].result) {
        if (e.etype == "EMAIL" && emails.count(to_lower(std::u32string_view(dec).substr(e.start, e.end - e.start))))
          kept.push_back(e);
        else
          withdraw(stats, e.etype);
      }
      fields[u].result = std::move(kept);
    }
  }
  struct Change {
    size_t start, end;
    std::u32string with;
  };
  std::vector<Change> changes;
  for (const Place& p : places)
    if (!fields[p.field].result.empty()) changes.push_back({p.start, p.end, fields[p.field].render()});
  for (const auto& [a, b] : removed) changes.push_back({a, b, U""});
  if (!removed.empty() && stats) stats->notes.emplace_back("contact photo removed");
  if (changes.empty()) return std::u32string(text);
  std::stable_sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) { return x.start < y.start; });
  std::u32string out;
  size_t done = 0;
  for (const Change& c : changes) {
    if (c.start < done) continue;
    out += text.substr(done, c.start - done);
    out += c.with;
    done = c.end;
  }
  out += text.substr(done);
  return out;
}

}  // namespace tw
