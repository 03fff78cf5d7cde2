// Home-address blocks and letterhead columns on a picture.
#include "ocr/address_blocks.h"

#include <algorithm>
#include <functional>

#include "core/tables/name_context.h"
#include "core/text.h"
#include "detect/pattern_flags.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;
using Lines = std::vector<Line>;
using Covers = std::vector<CoverEntry>;

Regex caseless(SV p) { return Regex(p, PCRE2_CASELESS); }

size_t words_in(SV t) { return blank_words(t).size(); }

bool has_digit(SV t) { return std::any_of(t.begin(), t.end(), is_decimal); }

SV strip(SV w, SV chars) {
  while (!w.empty() && chars.find(w.front()) != SV::npos) w.remove_prefix(1);
  while (!w.empty() && chars.find(w.back()) != SV::npos) w.remove_suffix(1);
  return w;
}

bool line_has_addr_cover(const Covers& cover, size_t li) {
  return std::any_of(cover.begin(), cover.end(), [&](const CoverEntry& c) { return c.line == li && addr_type(c.reason); });
}

// A segment holding one of these words is read as a form label, not as an address, so
// addr_seg_like turns it down.
const Regex& ADDR_LABEL_WORD() {
  static const Regex rx =
      caseless(U"\\b(?:address|name|zip|postcode|post code|number|code|city|signature|date)\\b");
  return rx;
}

// The phone label sits in a lookahead, so the cut takes the blanks before it and leaves the label
// with its number: "12 Oak Street Tel 555 1234" splits into "12 Oak Street" and "Tel 555 1234".
const Regex& SEGMENT_CUT() {
  // A separator between blanks, or the blanks before a phone label and its number.
  static const Regex rx = caseless(
      U"\\h[|\u2022\u00b7\u2013\u2014\\-]\\h|\\h+(?=(?:fax|tel|telephone|phone|ph|office|main|toll[\\h\\-]free)\\b\\.?:?\\h*[+(]?\\d)");
  return rx;
}

const Regex& ZIP_END() {
  static const Regex rx(U"[A-Z]{2}\\.?\\h*\\d{5}(?:-\\d{4})?\\z");
  return rx;
}

// Looser than CITY_LINE about the state: two or three letters of which the first must be a
// capital, with no blank needed before the ZIP. "Salem, Or97301" matches here and fails there. In
// exchange the comma is required.
const Regex& CITY_TOL() {
  static const Regex rx(U"\\p{L}[^\\d:]{1,40},\\h*[A-Z]\\p{L}{1,2}\\.?\\h*\\d{5}(?:-\\d{4})?\\h*\\.?");
  return rx;
}

// Marks a line as part of a form: a short item number or single letter before a word, a colon at
// the end, or a field word. block_under_company will not step over such a line.
const Regex& FIELD_LABEL() {
  static const Regex rx = caseless(
      U"^\\h*(?:\\d{1,2}[a-z]?|[a-z])\\h+\\p{L}|:\\h*\\z|\\b(?:address|name|city|zip|postcode|state|phone|email|e-mail|street)\\b");
  return rx;
}

// Group 1 is the role itself, which role_contacts hands to role_filled. At most 12 characters
// other than a colon may stand between the role and the contact word.
const Regex& ROLE_CONTACT() {
  static const Regex rx = caseless(
      U"\\b(landlord|manager|management company|employer|lender|insurer|insurance company|provider|agency|school"
      U"|pharmacy)(?:'s)?\\b[^:]{0,12}?\\b(?:phone|tel|telephone|fax|email|e-mail|address|contact)\\b");
  return rx;
}

const Regex& ORG_FIELD() {
  static const Regex rx = caseless(
      U"\\b(?:firm|company|business|employer|vendor|supplier|office|bank|branch|store|merchant|practice|agency"
      U"|preparer firm)(?:'s)?\\b[^.:]{0,20}?\\b(?:address|phone|tel|telephone|fax|email|e-mail|website)\\b");
  return rx;
}

// Suites and floors are left out on purpose of the match: a hit here turns a block under a company
// name into a person's home, and keeps a line from being read as an organisation's name.
const Regex& HOME_UNIT() {
  static const Regex rx = caseless(U"(?<!\\p{L})(?:apt|apartment|flat)\\b\\.?\\h*(?:no\\.?\\h*|#\\h*)?[\\d\\p{L}]");
  return rx;
}

// Used as a full match, so the tail of up to 30 characters is what lets a combined label such as
// "City, state, ZIP code" pass whole.
const Regex& CITY_LABEL() {
  static const Regex rx = caseless(
      U"\\W*(?:\\d{1,2}[a-z]?[.)]?\\h+)?(?:home |mailing )?(?:city|town|zip|postcode|post code|postal code)\\b"
      U"[\\w\\h/,&.\\-]{0,30}:?\\h*");
  return rx;
}

const Regex& ADDRESS_LABEL() {
  static const Regex rx = caseless(U"address|residence|domicile|lives at|resides");
  return rx;
}

// Applied to the text before a cover and anchored at its end, so in "PO Box 12345" it matches the
// "PO Box " that leads up to the number.
const Regex& ORG_NUMBER_LEAD() {
  static const Regex rx = caseless(U"\\b(?:box|bin|drawer)\\h*#?\\h*\\z");
  return rx;
}

bool web_line(SV t) { return WEB_LINE().full_match(t); }
bool phone_or_email(SV t) { return PHONE_LINE().full_match(t) || EMAIL_LINE().full_match(t); }

// The x where a line's value begins: its first value character, else its left edge.
double value_x_at(const Layout& layout, size_t li, size_t vs) {
  if (vs == 0) return layout.left(li);
  const auto poly = layout.lines()[li].region(vs, vs + 1, false);
  if (poly.empty()) return layout.left(li);
  // The smallest x over the region's points, so the result does not depend on the order of the
  // corners or on a slight tilt.
  double x = poly[0][0];
  for (const Point& p : poly) x = std::min<double>(x, p[0]);
  return x;
}

void withdraw(Covers& cover, const std::function<bool(const CoverEntry&)>& drop) {
  cover.erase(std::remove_if(cover.begin(), cover.end(), drop), cover.end());
}

// The lines whose labels include `label`.
std::vector<size_t> values_of(const Neighbours& nb, size_t label) {
  std::vector<size_t> out;
  for (const auto& [value, labels] : nb.entries)
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) out.push_back(value);
  return out;
}

}  // namespace

// Group 1 is the house number; an item number in front is skipped only if another digit follows.
// In "7a. 12 Oak Street" group 1 is "12", and in "12 Oak Street" it is "12" as well. street_rests
// starts its cover at this group, so the item number stays out of it.
const Regex& HOUSE() {
  static const Regex rx(
      U"^\\h*(?:\\d{1,2}[a-z]?[.)]?\\h+(?=\\d))?(\\d{1,6}[A-Za-z]?(?:[-/]\\d{1,5}[A-Za-z]?)?)\\h+(?=\\p{L}{2})");
  return rx;
}

// Searched for inside a line, and therefore stricter than CITY_LINE: the US form needs a comma
// before the state, and the British form needs a blank between its halves, as in "YO21 3AB".
const Regex& STATE_ZIP() {
  static const Regex rx(U",\\h*[A-Z]{2}\\.?\\h+\\d{5}\\b|\\b[A-Z]{1,2}\\d[A-Z\\d]?\\h+\\d[A-Z]{2}\\b");
  return rx;
}

// Takes US, British and Canadian codes after a town. No digit or colon may come before the code,
// so a line that also holds a house or flat number does not pass as a town line.
const Regex& CITY_LINE() {
  static const Regex rx(
      U"\\h*\\p{L}[^\\d:]{1,40}?,?\\h+(?:[A-Z]{2}\\.?\\h+\\d{5}(?:-\\d{4})?|[A-Z]{1,2}\\d[A-Z\\d]?\\h*\\d[A-Z]{2}"
      U"|[A-Z]\\d[A-Z]\\h?\\d[A-Z]\\d)\\h*\\.?");
  return rx;
}

// A flat or unit opening the line, also after "of" or "at" ("of Flat 3, ...")
// and also with its number run into it, as small print is read ("Flat77").
const Regex& UNIT_LINE() {
  static const Regex rx = caseless(
      U"^\\h*(?:(?:of|at)\\h+)?(?:apt|apartment|unit|suite|ste|flat|floor|fl|room|rm|bldg|building|p\\.?\\h?o\\.?\\h?box|c/o)"
      U"(?:\\b\\.?\\h*#?\\h*\\w|(?=\\d))");
  return rx;
}

// From first to last digit the number spans at least nine characters, so a five-digit ZIP or a
// bare "555-1234", which has eight, is not a phone line.
const Regex& PHONE_LINE() {
  static const Regex rx = caseless(
      U"\\h*(?:(?:tel|phone|mobile|mob|cell|ph|home|office|main|work|direct|fax|t|m|h|f|o)\\.?\\h*:?\\h*)?"
      U"[+(]?\\d[\\d\\h().\\-]{7,}\\d\\h*");
  return rx;
}

const Regex& EMAIL_LINE() {
  static const Regex rx = caseless(U"\\h*(?:e-?mail\\h*:?\\h*)?\\S+@\\S+\\.[\\p{L}\\d]+\\h*");
  return rx;
}

const Regex& WEB_LINE() {
  static const Regex rx = caseless(U"\\h*(?:https?://|www\\.)\\S+\\h*");
  return rx;
}

// Built on first use and shared afterwards. Entries are lower case, and callers strip punctuation
// and apply norm before looking a word up.
const std::set<std::u32string>& STREETS() {
  static const std::set<std::u32string> set = [] {
    std::set<std::u32string> out;
    for (const char* w :
         {"av", "ct", "dr", "fl", "ln", "pl", "rd", "sq", "st", "apt", "ave", "box", "cir", "hwy", "row", "ste",
          "ter", "way", "bldg", "blvd", "cres", "flat", "hill", "lane", "mews", "park", "pkwy", "road", "room",
          "unit", "close", "court", "drive", "floor", "grove", "house", "place", "suite", "avenue", "square",
          "street", "cottage", "gardens", "highway", "parkway", "terrace", "crescent", "boulevard"})
      out.insert(from_utf8(w));
    // An exception leaving the initializer would reach the caller and make the next call build the
    // set again, so a failing table is tolerated here.
    try {
      for (const auto& w : *name_context::STREET_SUFFIXES) out.insert(to_lower(from_utf8(w)));
    } catch (...) {
      // The fixed words alone.
    }
    return out;
  }();
  return set;
}

// The reason "address", which the rules below give to their own covers, is not among these. Those
// covers therefore do not count as evidence in line_has_addr_cover, and the withdrawals that test
// addr_type leave them in place.
bool addr_type(std::string_view reason) { return reason == "ZIP" || reason == "CITY" || reason == "STREET_ADDRESS"; }

// The share of a line's letters and digits lying under covers with the given reasons. Positions
// are marked first, so overlapping covers count once. With "Ann Lee" covered, "Contact Ann Lee"
// gives 6 of 13, about 0.46; a line without letters or digits gives 0.
double cov_frac(const Lines& lines, const Covers& cover, size_t li, const std::set<std::string>& reasons) {
  const SV t = lines[li].text;
  std::vector<bool> in(t.size(), false);
  for (const auto& c : cover) {
    if (c.line != li || !reasons.count(c.reason)) continue;
    const size_t b = std::min(c.end, t.size());
    // A labelled value with a digit in it says little about a name, so it must not help a line
    // reach the threshold for person lines.
    if (c.reason == "label-value" && c.start < b && has_digit(t.substr(c.start, b - c.start))) continue;
    for (size_t k = c.start; k < b; ++k) in[k] = true;
  }
  size_t all = 0, hit = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    if (!is_letter(t[k]) && !is_decimal(t[k])) continue;
    ++all;
    if (in[k]) ++hit;
  }
  return all ? double(hit) / all : 0.0;
}

// Counts covers of whatever reason, but only the text from start on, so an uncovered label does
// not lower the share. In "Address: 12 Oak St" from position 9, a cover over "12 Oak" gives 5 of
// 7, about 0.71.
double cov_frac_from(const Lines& lines, const Covers& cover, size_t li, size_t start) {
  const SV t = lines[li].text;
  std::vector<bool> in(t.size(), false);
  for (const auto& c : cover)
    if (c.line == li)
      for (size_t k = c.start; k < std::min(c.end, t.size()); ++k) in[k] = true;
  size_t all = 0, hit = 0;
  for (size_t k = start; k < t.size(); ++k) {
    if (!is_letter(t[k]) && !is_decimal(t[k])) continue;
    ++all;
    if (in[k]) ++hit;
  }
  return all ? double(hit) / all : 0.0;
}

bool addr_seg_like(const Lines& lines, const Covers& cover, size_t li, SV value) {
  if (alnum(value) == 0) return false;
  // Tested before the label words, since an e-mail address may itself contain one, such as "name"
  // before the at sign.
  if (phone_or_email(value)) return true;
  if (ADDR_LABEL_WORD().contains(value)) return false;
  const size_t n = words_in(value);
  // A leading number alone proves little, as lists and sentences start with one too. It needs an
  // address cover on the line or a street word after the number: "12 Oak Street" passes through
  // "Street". The word limits here and below keep running text out.
  if (HOUSE().contains(value) && n <= 9) {
    if (line_has_addr_cover(cover, li)) return true;
    const auto words = blank_words(value);
    for (size_t k = 1; k < words.size(); ++k)
      if (STREETS().count(norm(strip(words[k], U".,#")))) return true;
  }
  if (UNIT_LINE().contains(value) || CITY_LINE().full_match(value)) return true;
  if (STATE_ZIP().contains(value) && n <= 7) return true;
  return line_has_addr_cover(cover, li) && n <= 7;
}

// Judges the value without its label. One address-like segment is enough, which lets a line such
// as a clinic's name, a bar and a phone number pass, although the full-match patterns would fail
// on the line as a whole.
bool addr_like(const Lines& lines, const Covers& cover, size_t li) {
  const SV t = lines[li].text;
  const SV value = t.substr(value_start(t));
  std::vector<SV> segments;
  size_t from = 0;
  for (const Match& m : SEGMENT_CUT().find_all(value)) {
    segments.push_back(value.substr(from, m.start() - from));
    from = m.end();
  }
  segments.push_back(value.substr(from));
  std::erase_if(segments, [](SV s) { return is_blank(s); });
  // With fewer than two non-blank segments the uncut value is judged.
  if (segments.size() >= 2)
    return std::any_of(segments.begin(), segments.end(), [&](SV s) { return addr_seg_like(lines, cover, li, s); });
  return addr_seg_like(lines, cover, li, value);
}

// The patterns run on the result of digitfix, not on the text as read; address_rest applies its
// patterns to the text unchanged.
bool city_like(SV text) {
  const std::u32string t = digitfix(text);
  return CITY_LINE().full_match(t) || CITY_TOL().full_match(t) || STATE_ZIP().contains(t) || ZIP_END().contains(t);
}

// Accepts two to eight words that start with a capital and end in an organisation word. A closing
// bracket is dropped first, so in "Whitby Dental Practice (North)" the word looked up is
// "Practice". The word count is checked before words[0] is read.
bool org_name_line(SV text) {
  static const Regex paren(U"\\h*\\([^()]*\\)\\z");
  SV t = trim(text);
  Match m;
  if (paren.search(t, m)) t = trim(t.substr(0, m.start()));
  const auto words = blank_words(t);
  if (words.size() < 2 || words.size() > 8 || t.find(U':') != SV::npos) return false;
  if (!is_upper(words[0][0]) || is_label(t)) return false;
  // "Flat 9, Larpool Court": a home's unit, though its building's name ends
  // in a word that names bodies too.
  if (HOME_UNIT().contains(t)) return false;
  const std::u32string last = norm(strip(words.back(), U".,()"));
  if (ORG_WORDS().count(last)) return true;
  return org_suffixes().count(std::u32string(strip(last, U"."))) > 0;
}

size_t addr_end(SV text, size_t start) {
  // A second label: a word right before a colon and a blank. A label of two
  // words leaves its first word in the value: a street's last word is never
  // taken for part of the next label.
  static const Regex label(U"\\h+\\p{L}[\\p{L}.#'/\\-]{1,25}:\\h");
  Match m;
  if (!label.search(text, start, m)) return text.size();
  // In "12 Oak Street Phone: 555" from 0 the match starts at 13, and the value is "12 Oak Street".
  // A match right at start would leave an empty value, so the text then runs to its end.
  return m.start() > start ? m.start() : text.size();
}

// Finds contact columns standing beside a company's name rather than under it, where
// block_under_company would not reach them. Runs of address, web and e-mail lines are gathered
// downwards and added to org_block whole if a company line lies next to them.
void letterhead_columns(const Layout& layout, const Covers& cover, const std::set<size_t>& person_lines,
                        const std::set<size_t>& person_block, std::set<size_t>& org_block) {
  const Lines& lines = layout.lines();
  std::vector<size_t> company;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!person_lines.count(i) && org_name_line(lines[i].text)) company.push_back(i);
  if (company.empty()) return;
  auto glued = [&](size_t i) {
    const auto& l = lines[i].labels;
    return std::find(l.begin(), l.end(), "glued-rest") != l.end();
  };
  // Marks the lines that have another line over them, so that a column is started from its top
  // line and not again from its middle. Glued lines do not mark the line below them.
  std::vector<bool> above(lines.size(), false);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (glued(k)) continue;
    if (auto b = layout.below(k, layout.left(k))) above[*b] = true;
  }
  auto contact = [&](size_t i) {
    const SV t = lines[i].text;
    return glued(i) || addr_like(lines, cover, i) || WEB_LINE().full_match(t) || EMAIL_LINE().full_match(t);
  };
  for (size_t j = 0; j < lines.size(); ++j) {
    if (above[j] || person_lines.count(j) || person_block.count(j) || org_block.count(j) || !contact(j)) continue;
    std::vector<size_t> col{j};
    // Each step looks down from the left edge of the column's first line, so small shifts further
    // down do not add up. Seven lines are the limit.
    for (size_t cur = j; col.size() < 7;) {
      const auto nx = layout.below(cur, layout.left(j));
      if (!nx || person_lines.count(*nx) || person_block.count(*nx) || !contact(*nx)) break;
      col.push_back(cur = *nx);
    }
    double x0 = layout.left(col[0]), y0 = layout.top(col[0]), x1 = layout.right(col[0]), y1 = layout.bottom(col[0]);
    std::vector<double> heights;
    for (size_t k : col) {
      x0 = std::min<double>(x0, layout.left(k));
      y0 = std::min<double>(y0, layout.top(k));
      x1 = std::max<double>(x1, layout.right(k));
      y1 = std::max<double>(y1, layout.bottom(k));
      heights.push_back(layout.h(k));
    }
    std::sort(heights.begin(), heights.end());
    // The median height sets the scale for the distances below, so one oversized line does not
    // stretch them.
    const double h = heights[heights.size() / 2];
    for (size_t c : company) {
      if (std::find(col.begin(), col.end(), c) != col.end()) continue;
      if (layout.bottom(c) < y0 - 1.5 * h || layout.top(c) > y1 + 1.5 * h) continue;
      // The company must begin clearly left of the column or near its right edge and beyond; a
      // name starting above the column's own width does not count. With h = 20, x0 = 400 and x1 =
      // 600, its left edge must be under 340 or at least 588.
      if (layout.left(c) < x0 - 3 * h || layout.left(c) >= x1 - 0.6 * h) {
        org_block.insert(col.begin(), col.end());
        break;
      }
    }
  }
}

namespace {

// The state of one run of the address rules over a reading.
struct Blocks {
  const Layout& layout;
  const Lines& lines;
  const Neighbours& nb;
  Covers& cover;
  CoverInfo& info;
  std::set<size_t> person_lines, person_block, org_block, tag_lines, role_lines, home_lines;

  SV text(size_t i) const { return lines[i].text; }
  bool outside_blocks(size_t i) const { return !person_block.count(i) && !org_block.count(i); }

  // Covers the value up to a second label, so that the labels stay readable. None of the later
  // withdrawals removes the reason "address" given here.
  void cover_value(size_t i) {
    const size_t vs = value_start(text(i));
    cover.push_back({i, vs, addr_end(text(i), vs), "address"});
    ++info.label_values;
  }

  void find_person_lines() {
    static const std::set<std::string> names{"PERSON", "signature", "propagated", "label-value"};
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV t = text(i);
      // Address lines and organisations can carry the same covers as names, for example as a
      // labelled value, so they are ruled out before the share is measured.
      if (alnum(t) < 3 || orgish(t) || HOUSE().contains(t) || STATE_ZIP().contains(t)) continue;
      if (cov_frac(lines, cover, i, names) >= 0.6) person_lines.insert(i);
    }
  }

  // Walks down at most six lines from each person line, along that line's left edge. Further
  // person lines are passed over, so two names above one address work; a line already in a block,
  // or one unlike an address, ends the walk.
  void blocks_under_persons() {
    for (size_t p : person_lines) {
      size_t cur = p;
      for (int step = 0; step < 6; ++step) {
        const auto nx = layout.below(cur, layout.left(p));
        if (!nx || person_block.count(*nx)) break;
        cur = *nx;
        if (person_lines.count(cur)) continue;
        if (!addr_like(lines, cover, cur)) break;
        // A phone or e-mail line inside the block stays readable but does not end it.
        if (phone_or_email(text(cur).substr(value_start(text(cur))))) continue;
        person_block.insert(cur);
        cover_value(cur);
      }
    }
  }

  // Takes "Mill Clinic, 12 Oak Street": the part before the first comma, colon or semicolon must
  // read as an organisation's name and the rest as an address. Later separators are left in the
  // rest.
  void company_and_address_on_one_line(size_t i) {
    const SV t = text(i);
    const size_t cut = t.find_first_of(U",:;");
    if (cut == SV::npos) return;
    const SV rest = t.substr(cut + 1);
    if (is_blank(rest) || !org_name_line(t.substr(0, cut))) return;
    if (STATE_ZIP().contains(rest) || HOUSE().contains(trim(rest)) || city_like(trim(rest))) org_block.insert(i);
  }

  // Collects up to seven steps of address or web lines under a company's name, which may also
  // stand after a label. The block becomes the organisation's, or a person's home if a line in it
  // has an apartment or flat number.
  void block_under_company(size_t i) {
    const SV t = text(i);
    if (!org_name_line(t) && !org_name_line(t.substr(value_start(t)))) return;
    const double hi = layout.h(i);
    const std::pair<double, double> span{layout.left(i) - 2 * hi, layout.right(i)};
    std::vector<size_t> found;
    bool stepped = false;
    for (size_t cur = i, step = 0; step < 7; ++step) {
      // Until the first address line is found the search gets the larger limit, 4.0 instead of
      // 1.4. The span reaches two line heights left of the name, so an address set slightly
      // further out is still considered.
      const auto nx = layout.below(cur, layout.left(i), found.empty() ? 4.0 : 1.4, span);
      if (!nx || person_lines.count(*nx) || person_block.count(*nx)) break;
      const SV nt = trim(text(*nx));
      if (is_label(nt) && ((!nt.empty() && nt.back() == U':') || words_in(nt) <= 5)) break;
      cur = *nx;
      if (addr_like(lines, cover, cur) || web_line(text(cur))) {
        found.push_back(cur);
        continue;
      }
      // One line that is no address may stand between name and address, such as "Caring since
      // 1962". It is noted as a tag line even if no address follows, because tag_line_covers needs
      // it either way; a second such line ends the search.
      if (found.empty() && !stepped && !FIELD_LABEL().contains(text(cur))) {
        stepped = true;
        // A greeting under the block opens the letter: it is no tag line.
        static const Regex greeting = caseless(U"\\h*(?:dear|hi|hello)\\b");
        if (text(cur).find(U':') == SV::npos && !greeting.match_at(text(cur), 0)) tag_lines.insert(cur);
        continue;
      }
      break;
    }
    if (found.empty()) return;
    // An apartment number makes the block a person's home after all.
    const bool home = std::any_of(found.begin(), found.end(), [&](size_t k) { return HOME_UNIT().contains(text(k)); });
    if (!home) {
      org_block.insert(found.begin(), found.end());
      return;
    }
    std::sort(found.begin(), found.end());
    for (size_t k : found) {
      // Phone, e-mail and web lines take part in finding the block but get no address cover when
      // it turns out to be a home.
      if (phone_or_email(text(k)) || web_line(text(k))) continue;
      person_block.insert(k);
      cover_value(k);
    }
  }

  // Catches an office's address line that has no company name nearby: a suite or floor plus, in
  // another part of the line, a phone number, e-mail or web address. Labelled lines are skipped,
  // as their label decides whose address it is.
  void office_lines() {
    static const Regex cut(U"\\h[|\u2022\u00b7]\\h");
    static const Regex office = caseless(U"\\b(?:suite|ste|floor|fl)\\b");
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!outside_blocks(i) || person_lines.count(i)) continue;
      const SV t = text(i);
      const size_t vs = value_start(t);
      if (vs > 0 && is_label(t.substr(0, vs))) continue;
      if (!office.contains(t)) continue;
      const SV value = t.substr(vs);
      std::vector<SV> segs;
      size_t from = 0;
      for (const Match& m : cut.find_all(value)) {
        segs.push_back(value.substr(from, m.start() - from));
        from = m.end();
      }
      segs.push_back(value.substr(from));
      std::erase_if(segs, [](SV s) { return is_blank(s); });
      if (segs.size() < 2) continue;
      if (std::any_of(segs.begin(), segs.end(), [](SV s) { return phone_or_email(s) || web_line(s); }))
        org_block.insert(i);
    }
  }

  void org_fields() {
    for (const auto& [value, labels] : nb.entries) {
      if (person_block.count(value)) continue;
      for (size_t l : labels)
        if (ORG_FIELD().contains(text(l)) && addr_like(lines, cover, value)) {
          org_block.insert(value);
          break;
        }
    }
  }

  // A role is filled by an organisation when another line names the role and
  // its value is organisation-like.
  bool role_filled(const std::u32string& role, size_t field) {
    // Leaving off the first letter lets a misread initial through: "andlord" is found in
    // "Iandlord" as well as in "landlord".
    const std::u32string bare = role.substr(1);
    for (size_t k = 0; k < lines.size(); ++k) {
      // A line asking for the role's phone or address does not say who fills the role, so neither
      // this field nor others like it are used as proof.
      if (k == field || ROLE_CONTACT().contains(text(k))) continue;
      const std::u32string low = to_lower(text(k));
      if (low.find(role) == std::u32string::npos && low.find(bare) == std::u32string::npos) continue;
      const SV t = text(k);
      const size_t vs = value_start(t);
      if (vs > 0 && orgish(t.substr(vs))) return true;
      for (size_t v : values_of(nb, k))
        if (orgish(text(v))) return true;
      const auto run = layout.row_run(k);
      for (size_t r = 1; r < run.size(); ++r)
        if (orgish(text(run[r]))) return true;
    }
    return false;
  }

  // Gathers contact details of roles held by organisations, withdraws their covers, and passes
  // address lines among them to org_block. It must run before org_block_covers, which then handles
  // those lines too.
  void role_contacts() {
    static const Regex phone_only(U"[\\d\\h().+\\-]+");
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV t = text(i);
      Match m;
      if (ROLE_CONTACT().search(t, m) && role_filled(to_lower(m.str(t, 1)), i)) {
        // The line itself counts only if its own label names the role's contact. A mention
        // elsewhere in the line brings in its values and the lines beside it, but not the line.
        if (ROLE_CONTACT().contains(own_label(t))) role_lines.insert(i);
        for (size_t v : values_of(nb, i)) role_lines.insert(v);
        const auto run = layout.row_run(i);
        // The run's first entry is left out, so this relies on row_run returning at least one.
        role_lines.insert(run.begin() + 1, run.end());
      }
      if (ORG_FIELD().contains(t) && value_start(t) == 0 && words_in(t) <= 5) {
        const auto run = layout.row_run(i);
        for (size_t r = 1; r < run.size(); ++r) {
          const SV rt = text(run[r]);
          if (!person_block.count(run[r]) && alnum(rt) <= 15 && phone_only.full_match(rt)) role_lines.insert(run[r]);
        }
      }
    }
    if (role_lines.empty()) return;
    static const std::set<std::string> contact{"URL", "EMAIL", "PHONE", "PERSON", "propagated", "label-value"};
    withdraw(cover, [&](const CoverEntry& c) {
      if (!role_lines.count(c.line) || !(addr_type(c.reason) || contact.count(c.reason))) return false;
      // A person's name on a line that does not read as an organisation stays covered, even when
      // the role is filled by an organisation.
      return !(c.reason == "PERSON" && !orgish(text(c.line)));
    });
    // The address covers on these lines are gone by now, so addr_like judges them by their text
    // alone.
    for (size_t i : role_lines)
      if (addr_like(lines, cover, i)) org_block.insert(i);
  }

  // Withdraws covers on an organisation's lines, then covers of the same phone numbers elsewhere.
  // Identity numbers such as SSN stay unless their place shows a box number or a ZIP.
  void org_block_covers() {
    if (org_block.empty()) return;
    static const Regex zip(U"\\d{5}(?:-\\d{4})?");
    static const Regex state_before(U"[A-Z]{2}\\.?\\h+\\z");
    withdraw(cover, [&](const CoverEntry& c) {
      if (!org_block.count(c.line)) return false;
      if (addr_type(c.reason) || c.reason == "URL" || c.reason == "PHONE" || c.reason == "PERSON" ||
          c.reason == "propagated" || c.reason == "TAX_ID")
        return true;
      if (c.reason != "SSN" && c.reason != "ID_NUMBER" && c.reason != "ACCOUNT_NUMBER") return false;
      const SV t = text(c.line);
      const SV before = t.substr(0, std::min(c.start, t.size()));
      if (ORG_NUMBER_LEAD().contains(before)) return true;
      const SV covered = trim(t.substr(std::min(c.start, t.size()), c.end - std::min(c.start, c.end)));
      // A ZIP can be taken for an identity number: in "Salem, OR 97301-1234" the text before the
      // cover ends in a state and the covered part has the shape of a ZIP, so the cover goes.
      return state_before.contains(before) && zip.full_match(covered);
    });
    static const Regex phone_run(U"[+(]?\\d[\\d\\h().\\-]{8,}\\d");
    std::set<std::u32string> phones;
    for (size_t i : org_block)
      for (const Match& m : phone_run.find_all(text(i))) {
        std::u32string d;
        for (char32_t c : m.str(text(i)))
          if (is_decimal(c)) d += c;
        // Comparing the last ten digits makes a number with a leading country code equal to the
        // same number without it. Shorter numbers are not collected.
        if (d.size() >= 10) phones.insert(d.substr(d.size() - 10));
      }
    if (phones.empty()) return;
    withdraw(cover, [&](const CoverEntry& c) {
      // The same number stays covered inside a person's block and on lines where label_prefix
      // finds a label.
      if (c.reason != "PHONE" || person_block.count(c.line) || label_prefix(text(c.line)) >= 0) return false;
      const SV t = text(c.line);
      std::u32string d;
      for (size_t k = c.start; k < std::min(c.end, t.size()); ++k)
        if (is_decimal(t[k])) d += t[k];
      return d.size() >= 10 && phones.count(d.substr(d.size() - 10));
    });
  }

  // A slogan under a company's name easily draws false covers. Identity covers on it are dropped
  // outright, but a name cover stays if one of its words is in the first-name or last-name table.
  void tag_line_covers() {
    if (tag_lines.empty()) return;
    static const std::set<std::string> ids{"DRIVER_LICENSE", "ID_NUMBER", "TAX_ID", "label-value", "labelled-id"};
    const auto& [first, last] = names();
    withdraw(cover, [&](const CoverEntry& c) {
      if (!tag_lines.count(c.line)) return false;
      if (ids.count(c.reason)) return true;
      if (c.reason != "PERSON" && c.reason != "propagated") return false;
      const SV t = text(c.line);
      const SV covered = t.substr(std::min(c.start, t.size()), c.end - std::min(c.start, c.end));
      for (SV w : blank_words(covered)) {
        const std::u32string f = norm(strip(w, U".,&()'"));
        if (first.count(f) || last.count(f)) return false;
      }
      return true;
    });
  }

  // Extends a partial cover to the whole street. In "3. 12 Penny Lane", with the value starting at
  // 0, a is 3 and b is 16. A PERSON cover on "Penny" counts because "Lane" is a street word, and
  // the new cover takes "12 Penny Lane".
  void street_rests() {
    static const std::set<std::string> names{"PERSON", "propagated"};
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!outside_blocks(i)) continue;
      const SV t = text(i);
      const size_t vs = value_start(t);
      Match m;
      if (!HOUSE().search(t.substr(vs), m)) continue;
      const size_t a = vs + m.start(1), b = addr_end(t, vs);
      if (b <= a) continue;
      const SV street = t.substr(a, b - a);
      const auto words = blank_words(street);
      if (words.size() > 10) continue;
      bool street_word = false;
      for (size_t k = 1; k < words.size(); ++k)
        if (STREETS().count(norm(strip(words[k], U".,#")))) street_word = true;
      const bool covered = std::any_of(cover.begin(), cover.end(), [&](const CoverEntry& c) {
        // A cover that ends before the house number, say on the item number, is no evidence. Name
        // covers need a street word in support; address covers do not.
        return c.line == i && c.end > a && (addr_type(c.reason) || (street_word && names.count(c.reason)));
      });
      if (covered) cover.push_back({i, a, b, "address"});
    }
  }

  // Follows the lines under line i (at most twice) while they read as the
  // rest of an address, covering each visual line whole.
  void follow_down(size_t i, double x, bool (Blocks::*more)(size_t, SV) const, bool skip_covered) {
    size_t cur = i;
    for (int step = 0; step < 2; ++step) {
      auto nx = layout.below(cur, x);
      // If nothing lies under the value, the first step tries the line's left edge, where an
      // address may continue under its label.
      if (!nx && step == 0) nx = layout.below(cur, layout.left(i));
      if (!nx || org_block.count(*nx)) return;
      cur = *nx;
      const auto run = layout.row_run(cur);
      // The test sees the whole visual line, since a town and its ZIP may have been read as
      // separate pieces that would not pass one by one.
      const std::u32string joined = layout.row_text(cur);
      if (!(this->*more)(cur, joined)) return;
      for (size_t k : run)
        if (!skip_covered || cov_frac_from(lines, cover, k, 0) < 0.95) cover.push_back({k, 0, text(k).size(), "address"});
      ++info.label_values;
    }
  }

  // Wider than town_rest, because an address label has already vouched for the lines above: a
  // further house line or an existing address cover is accepted too.
  bool address_rest(size_t cur, SV joined) const {
    if (!own_label(joined).empty() || is_label(joined) || orgish(joined)) return false;
    return CITY_LINE().full_match(joined) || STATE_ZIP().contains(joined) || UNIT_LINE().contains(joined) ||
           HOUSE().contains(joined) || ZIP_END().contains(trim(joined)) || line_has_addr_cover(cover, cur);
  }

  bool town_rest(size_t, SV joined) const {
    if (!own_label(joined).empty() || orgish(joined)) return false;
    return city_like(joined) || UNIT_LINE().contains(joined);
  }

  void address_labels() {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (org_block.count(i)) continue;
      const SV t = text(i);
      const std::u32string label = own_label(t);
      if (!ADDRESS_LABEL().contains(label) || NOT_PERSON_LABEL().contains(label) || ORG_FIELD().contains(label)) continue;
      const size_t vs = value_start(t);
      // The label alone is not enough: at least 0.4 of the value must already be covered. Covers
      // added by street_rests count here, so that step has to come first.
      if (vs == 0 || is_blank(t.substr(vs)) || cov_frac_from(lines, cover, i, vs) < 0.4) continue;
      follow_down(i, value_x_at(layout, i, vs), &Blocks::address_rest, false);
    }
  }

  void home_lines_and_towns() {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (org_block.count(i)) continue;
      const SV t = text(i);
      const size_t vs = value_start(t);
      if (!HOUSE().contains(t.substr(vs)) || cov_frac_from(lines, cover, i, vs) < 0.6) continue;
      home_lines.insert(i);
    }
    // A separate loop, because follow_down adds covers. Followed in the first loop, those covers
    // could raise later lines over 0.6 and make them home lines in turn.
    for (size_t i : home_lines) follow_down(i, value_x_at(layout, i, value_start(text(i))), &Blocks::town_rest, true);
  }

  // Handles forms with the town in a field of its own. It needs a home line somewhere in the
  // reading, as a short value of up to five words is accepted here without looking like a town.
  void city_fields() {
    if (home_lines.empty()) return;
    for (const auto& [value, labels] : nb.entries) {
      if (org_block.count(value)) continue;
      const bool city_label = std::any_of(labels.begin(), labels.end(), [&](size_t l) {
        return CITY_LABEL().full_match(text(l)) && !ORG_FIELD().contains(text(l)) && !NOT_PERSON_LABEL().contains(text(l));
      });
      if (!city_label) continue;
      const SV t = text(value);
      if (city_like(t) || (words_in(t) <= 5 && !orgish(t))) {
        cover.push_back({value, 0, t.size(), "address"});
        ++info.label_values;
      }
    }
  }
};

}  // namespace

// The order matters. Persons claim their blocks first, so the company rules can stop at them; then
// the organisation's lines are collected and their covers withdrawn. The steps that extend covers
// come last, so they build on what is left and keep out of org_block.
void address_blocks(const Layout& layout, const Neighbours& nb, Covers& cover, CoverInfo& info) {
  Blocks b{layout, layout.lines(), nb, cover, info, {}, {}, {}, {}, {}, {}};
  b.find_person_lines();
  b.blocks_under_persons();
  for (size_t i = 0; i < b.lines.size(); ++i) {
    if (b.person_lines.count(i) || b.person_block.count(i)) continue;
    b.company_and_address_on_one_line(i);
    b.block_under_company(i);
  }
  letterhead_columns(layout, cover, b.person_lines, b.person_block, b.org_block);
  b.office_lines();
  b.org_fields();
  b.role_contacts();
  b.org_block_covers();
  b.tag_line_covers();
  b.street_rests();
  b.address_labels();
  b.home_lines_and_towns();
  b.city_fields();
}

}  // namespace tw::ocr
