// Office-address fields and notice addresses of signature blocks. An office
// field opens only at the start of the text, after "|" or after a tab (a
// table cell or a form field): a label in running prose errs towards
// replacing the address.
#include "detect/org/office_addresses.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "detect/match_starts.h"
#include "detect/text_views.h"
#include "detect/org/org_contact.h"
#include "detect/raw_table.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;

// The bar or tab before the label is only looked behind at and stays outside the match; the
// separator after it (colon, bar or tab) is inside. keep_entity_addresses relies on this to tell a
// table cell from a form field.
const Regex& OFFICE_LABEL() {
  static const Regex rx(
      UR"((?i)(?:\A|(?<=[|\t]))[ \t]*)"
      UR"((?:(?:(?:the[ \t]+)?company(?:['’]?s)?[ \t]+)?(?:principal|registered|head|corporate|main|executive|company)[ \t]+)"
      UR"((?:offices?|address|place[ \t]+of[ \t]+business|executive[ \t]+offices?)(?:[ \t]+address)?)"
      UR"(|(?:headquarters|hq|office)[ \t]+address)"
      UR"(|headquarters|principal[ \t]+place[ \t]+of[ \t]+business))"
      UR"([ \t]*[:|\t][ \t]*)");
  return rx;
}

const Regex& NOTICE_ADDRESS() {
  static const Regex rx(
      UR"((?i)[ \t]*(?:(?:notice|mailing|business|principal|office|registered)[ \t]+)?address)"
      UR"((?:[ \t]+for[ \t]+notices)?[ \t]*:[ \t]*)");
  return rx;
}

// Lines of a signature block that entity_block_address may step over on its way up to the company
// line. The (?!\w) keeps "Bylaws" from reading as "by".
const Regex& SIGNATORY_FIELD() {
  static const Regex rx(
      UR"((?i)[ \t]*(?:by|name|print(?:ed)?[ \t]+name|title|its|signature|signed|date|e-?mail|phone|tel)(?!\w)[:.]?)");
  return rx;
}

const Regex& SIGNATURE_RULE() {
  static const Regex rx(UR"((?i)[ \t]*(?:by:?[ \t]*)?[_.-]{5,}[ \t]*)");
  return rx;
}

// Words that point to a home or to delivery through a person. Either kind of field is dropped when
// its value holds one, so its address spans stay.
const Regex& HOME_UNIT() {
  static const Regex rx(UR"((?i)(?<!\w)(?:apt|apartment|flat|unit[ \t]*#|c/o|care[ \t]+of|attn|attention)(?!\w))");
  return rx;
}

// Tells a new field ("Phone:") from a continuation line of the address above it.
const Regex& FIELD_LABEL_START() {
  static const Regex rx(UR"([ \t]*\p{L}[\w \t/]{0,24}:)");
  return rx;
}

// True for an empty string as well. A newline is not blank here, so callers pass single lines or
// ranges that start on one.
bool blank(SV s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r'; });
}

// A building or street named after a person ("Ellison House").
bool street_person(SV text, const Span& sp) {
  static const Regex noun(
      UR"([ \t]+(?:House|Building|Tower|Court|Centre|Center|Plaza|Chambers|Street|St|Road|Rd|Avenue|Ave|Lane|)"
      UR"(Square|Place|Way|Drive|Boulevard|Blvd)(?!\w))");
  // Twelve characters hold a blank and the longest noun, "Boulevard", with room left for the check
  // that the noun ends there.
  SV after = text.substr(sp.end(), 12);
  Match m;
  return noun.match_at(after, 0, &m) && m.end() <= after.size();
}

// Walks up from the address line, at most 12 lines, skipping blank lines, signature rules and
// signatory fields. The first other line decides: it must name an organisation that is no bank,
// carry no person span, and have a "by", "name" or "print" field below it.
bool entity_block_address(SV text, size_t ls, const std::vector<Range>& persons) {
  bool signatory = false;
  for (int k = 0; k < 12; ++k) {
    if (ls == 0) return false;
    Range above = line_bounds(text, ls - 1);
    SV t = text.substr(above.first, above.second - above.first);
    ls = above.first;
    // Skipped lines still use up the 12 steps. A bare "By: _____" counts as a rule, so it does not
    // set signatory; a filled "By:" or a "Name:" line does.
    if (blank(t) || SIGNATURE_RULE().full_match(t)) continue;
    Match m;
    if (SIGNATORY_FIELD().match_at(t, 0, &m)) {
      SV opener = trim(m.str(t));
      std::u32string lw = to_lower(opener);
      if (lw.starts_with(U"by") || lw.starts_with(U"name") || lw.starts_with(U"print")) signatory = true;
      continue;
    }
    bool person_on = std::any_of(persons.begin(), persons.end(),
                                 [&](const Range& p) { return p.first < above.second && p.second > above.first; });
    return signatory && org_line(t) && !bank_line(t) && !person_on;
  }
  return false;
}

// Finds address fields line by line and returns the range of each value, label excluded, when the
// lines above show that a company signs.
std::vector<Range> signature_addresses(SV text, const std::vector<Span>& spans) {
  std::vector<Range> persons, out;
  for (const Span& s : spans)
    if (s.etype() == PERSON) persons.emplace_back(s.start(), s.end());
  size_t ls = 0;
  while (ls <= text.size()) {
    Range line = line_bounds(text, ls);
    SV t = text.substr(line.first, line.second - line.first);
    Match m;
    // The plain search spares most lines the pattern.
    if (to_lower(t).find(U"address") != std::u32string::npos && NOTICE_ADDRESS().match_at(t, 0, &m)) {
      size_t start = line.first + m.end(), end = line.second;
      // An address may run over two more lines; a blank line or a new label ends it sooner.
      for (int k = 0; k < 2 && end < text.size(); ++k) {
        Range next = line_bounds(text, end + 1);
        SV nt = text.substr(next.first, next.second - next.first);
        if (blank(nt) || FIELD_LABEL_START().match_at(nt, 0)) break;
        end = next.second;
      }
      SV range = text.substr(start, end - start);
      if (!HOME_UNIT().contains(range) && !blank(range) && range.find_first_not_of(U" \t\r\n") != SV::npos &&
          entity_block_address(text, line.first, persons))
        out.emplace_back(start, end);
    }
    if (line.second >= text.size()) break;
    ls = line.second + 1;
  }
  return out;
}

}  // namespace

// Dropping a span leaves its text unreplaced, so this removes the address spans that lie in a
// company's own office or notice field and returns the others in their order.
std::vector<Span> keep_entity_addresses(SV text, std::vector<Span> spans) {
  // Without an address span nothing is dropped, not even a person span before a street noun.
  const bool addresses = std::any_of(spans.begin(), spans.end(), [](const Span& s) {
    return s.etype() == STREET_ADDRESS || s.etype() == CITY || s.etype() == ZIP;
  });
  if (!addresses) return spans;
  std::vector<Range> fields;
  // The label opens the text or follows a bar or a tab.
  for (const Match& m : find_all_at(OFFICE_LABEL(), text, line_starts(text, U"|\t"))) {
    size_t a = m.end();
    size_t le = line_bounds(text, a).second;
    // A bar inside the match means the label and value are table cells, so the value ends at the
    // next bar on the line; otherwise it runs to the line's end.
    if (m.str(text).find(U'|') != SV::npos) {
      size_t bar = text.find(U'|', a);
      if (bar != SV::npos && bar < le) le = bar;
    }
    SV field = text.substr(a, le - a);
    auto [bs, be] = text_block(text, a);
    // The whole surrounding text block is checked for PERSONAL_REQ, not just the field, so one
    // such match keeps the address spans of this field.
    if (HOME_UNIT().contains(field) || blank(field) || PERSONAL_REQ().contains(text.substr(bs, be - bs))) continue;
    fields.emplace_back(a, le);
  }
  // Leaving out the first letter finds both "Address" and "address" with one search.
  if (find_text(text, U"ddress") != SV::npos) {
    auto notices = signature_addresses(text, spans);
    fields.insert(fields.end(), notices.begin(), notices.end());
  }
  if (fields.empty()) return spans;
  std::vector<Span> out;
  for (const Span& s : spans) {
    // A span must lie wholly within one field; one that reaches past its edge is kept.
    bool inside = std::any_of(fields.begin(), fields.end(),
                              [&](const Range& r) { return r.first <= s.start() && s.end() <= r.second; });
    // A person span goes only when a building or street noun follows it, so a person named inside
    // the field is still kept.
    bool address_part = s.etype() == ZIP || s.etype() == CITY || s.etype() == STREET_ADDRESS ||
                        (s.etype() == PERSON && street_person(text, s));
    if (inside && address_part) continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace tw::detail
