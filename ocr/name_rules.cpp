// Names and organisations on a picture.
#include "ocr/name_rules.h"

#include <algorithm>
#include <map>

#include "core/similarity.h"
#include "core/text.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/word_tests.h"
#include "ocr/address_blocks.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;
using Covers = std::vector<CoverEntry>;

// Cuts from both ends only; the same characters inside the word stay. The result is a view into w
// and lives no longer than w's text.
SV strip(SV w, SV chars) {
  while (!w.empty() && chars.find(w.front()) != SV::npos) w.remove_prefix(1);
  while (!w.empty() && chars.find(w.back()) != SV::npos) w.remove_suffix(1);
  return w;
}

// Returns a string of its own, because the stripped view points into the folded text that ends
// with this statement.
std::u32string folded_core(SV w, SV chars = U".,;:()'") { return std::u32string(strip(norm(w), chars)); }

// Runs of under four letters are not matched, so short name parts are neither collected nor looked
// for in document_names().
const Regex& NAME_TOKEN() {
  static const Regex rx(U"\\p{L}{4,}");
  return rx;
}

const Regex& EMAIL_AT() {
  static const Regex rx(U"[\\w.+\\-]+@[\\w\\-]+(?:\\.[\\w\\-]+)+");
  return rx;
}

const Regex& WEB_ADDR() {
  static const Regex rx(U"(?<![\\w@.])(?:https?://|www\\.)([\\w\\-]+(?:\\.[\\w\\-]+)+)", PCRE2_CASELESS);
  return rx;
}

const WordSet& ROLE_LOCAL() {
  static const WordSet set = [] {
    WordSet out;
    for (const char* w : {"accounts", "admissions", "appointments", "benefits", "billing", "claims", "collections",
                          "concierge", "contact", "customerservice", "custserv", "dispatch", "estimates", "facilities",
                          "frontdesk", "frontoffice", "info", "intake", "leasing", "maintenance", "management",
                          "office", "orders", "payments", "permits", "quotes", "reception", "records", "referrals",
                          "registrar", "rental", "rentals", "repairs", "residents", "scheduling", "service", "shop",
                          "store", "studio", "workorders"})
      out.insert(from_utf8(w));
    return out;
  }();
  return set;
}

// The entries are folded, so lookups need a folded word. If the table cannot be read the set is
// empty, and stays so, as it is built once.
const WordSet& role_mailboxes() {
  static const WordSet set = [] {
    WordSet out;
    try {
      for (const auto& w : tables_seam::ROLE_MAILBOXES()) out.insert(norm(w));
    } catch (...) {
      out.clear();
    }
    return out;
  }();
  return set;
}

bool is_suffix(SV w) { return org_suffixes().count(folded_core(w)) > 0; }

// Blank-separated words of t from `from` on, with their offsets.
std::vector<std::pair<size_t, SV>> words_from(SV t, size_t from, size_t at_most) {
  // Offsets count from the start of t, not from `from`; the list ends after `at_most` words.
  std::vector<std::pair<size_t, SV>> out;
  size_t i = from;
  while (i < t.size() && out.size() < at_most) {
    while (i < t.size() && is_space(t[i])) ++i;
    const size_t a = i;
    while (i < t.size() && !is_space(t[i])) ++i;
    if (i > a) out.emplace_back(a, t.substr(a, i - a));
  }
  return out;
}

}  // namespace

// Finds where the value itself begins, past a leading field number: in "3. Name" the match ends at
// 3 and the left edge is measured over "Name".
double value_x(const Line& line) {
  static const Regex field(U"^\\d{1,2}[a-z]?[.)]?\\h+(?=\\S)");
  Match m;
  if (!field.search(line.text, m)) return line.bbox()[0];
  // The range is taken unpadded, since padding would shift the measured edge to the left.
  const auto poly = line.region(m.end(), line.text.size(), false);
  if (poly.empty()) return line.bbox()[0];
  // On a leaning line either left corner may be the outer one, so the smallest x of the polygon is
  // used.
  double x = poly[0][0];
  for (const Point& p : poly) x = std::min<double>(x, p[0]);
  return x;
}

// Gathers the name words of the persons the engine already knows, then covers each line's words
// that equal one or, under stricter conditions, closely resemble one.
void document_names(const std::vector<Line>& lines, Covers& cover, HandlerEngine& engine, CoverInfo& info) {
  std::set<std::u32string> persons;
  // If the engine cannot give its persons, the cover is left unchanged.
  try {
    persons = engine.file_persons();
  } catch (...) {
    return;
  }
  if (persons.empty()) return;
  const auto& org_words = engine.org_words();
  // Words that also occur in ordinary, form, job, place or organisation vocabulary are refused;
  // otherwise one such word in a name would be covered throughout the picture.
  auto name_like = [&](const std::u32string& w) {
    for (const WordSet* s : {&COMMON(), &FORM_WORDS(), &STOP(), &ORG_WORDS(), &JOB_WORDS(), &ROLE_WORDS(), &places()})
      if (s->count(w)) return false;
    return !org_words.count(w) && !vocabulary_word(w);
  };
  std::set<std::u32string> known;
  // Grouped by first letter to keep the near matching short. A word whose first letter was misread
  // therefore finds no near match.
  std::map<char32_t, std::vector<std::u32string>> by_first;
  for (const auto& value : persons)
    for (const Match& m : NAME_TOKEN().find_all(value)) {
      std::u32string w = norm(m.str(value));
      // The insertion into `known` comes last, so refused words never enter it and by_first holds
      // no duplicates.
      if (w.empty() || !name_like(w) || !known.insert(w).second) continue;
      by_first[w[0]].push_back(w);
    }
  if (known.empty()) return;
  for (size_t i = 0; i < lines.size(); ++i) {
    const SV t = lines[i].text;
    int org_line = -1;  // decided once, when first needed
    for (const Match& m : NAME_TOKEN().find_all(t)) {
      const std::u32string w = norm(m.str(t));
      bool hit = known.count(w) > 0;
      // Near matches need at least five letters on both sides, as short words resemble each other
      // too easily.
      if (!hit && m.end() - m.start() >= 5 && name_like(w)) {
        if (org_line < 0) org_line = orgish(t) ? 1 : 0;
        const auto group = by_first.find(w[0]);
        // On a line that reads like an organisation, exact matches alone count.
        if (!org_line && group != by_first.end())
          for (const auto& k : group->second) {
            // The lengths may differ by at most two letters.
            if (k.size() < 5 || (k.size() > w.size() ? k.size() - w.size() : w.size() - k.size()) > 2) continue;
            // The bound is tested first, so the ratio is computed just for pairs that pass it.
            if (similarity_bound(w, k) < 0.75 || similarity_ratio(w, k) < 0.75) continue;
            hit = true;
            break;
          }
      }
      if (!hit) continue;
      // The positions come from the line's own text, not from the folded word.
      cover.push_back({i, m.start(), m.end(), "PERSON"});
      ++info.propagated;
    }
  }
}

// `end` must be the blank right after a name. True when capitalised words or "&" lead from there
// to a company suffix within five words.
bool opens_company_name(SV t, size_t end) {
  if (org_suffixes().empty() || end >= t.size() || !is_space(t[end])) return false;
  const auto words = words_from(t, end, 5);
  for (size_t k = 0; k < words.size(); ++k) {
    const SV w = words[k].second;
    // The suffix needs at least one word before it: with "ltd" as a suffix, " Building Ltd" passes
    // and " Ltd" alone does not.
    if (is_suffix(w)) return k >= 1;
    if ((!is_upper(w[0]) && w != U"&") || SV(U";:)").find(w.back()) != SV::npos) return false;
    // A comma ends the name unless the suffix follows at once, as in "Building, Ltd".
    if (w.back() == U',' && !(k + 1 < words.size() && is_suffix(words[k + 1].second))) return false;
  }
  return false;
}

// Tests whether the word at s, which follows the name word `prev`, belongs to a company name. The
// character before s must be a blank, since opens_company_name() starts there.
bool company_word_after_name(SV t, size_t s, size_t e, SV prev, const WordSet& first, const WordSet& last) {
  if (s == 0 || !opens_company_name(t, s - 1)) return false;
  std::vector<std::u32string> run;
  for (const auto& [at, w] : words_from(t, s, 5)) {
    if (is_suffix(w)) break;
    run.push_back(folded_core(w));
  }
  if (run.empty()) return false;
  std::vector<std::u32string> head{folded_core(prev)};
  head.insert(head.end(), run.begin(), run.end());
  // A strong sole trader reading means the words before the suffix include a person's name, so the
  // word is not given to the company.
  if (detail::sole_trader_head(head) == "strong") return false;
  if (detail::trade_word(run[0])) return true;
  // Without a trade word, the run must hold two words before the suffix and must not begin with a
  // known first or last name.
  return !first.count(run[0]) && !last.count(run[0]) && run.size() >= 2;
}

// Joins the words of [a, b) with those up to the company suffix and asks whether the whole reads
// as a sole trader's firm. Here a weak reading is enough, unlike in company_word_after_name().
bool owner_of_firm(SV t, size_t a, size_t b) {
  if (!opens_company_name(t, b)) return false;
  std::vector<std::u32string> run;
  for (SV w : blank_words(t.substr(a, b - a))) run.push_back(folded_core(w));
  for (const auto& [at, w] : words_from(t, b, 5)) {
    if (is_suffix(w)) break;
    run.push_back(folded_core(w));
  }
  const std::string kind = detail::sole_trader_head(run);
  return kind == "strong" || kind == "weak";
}

// Starts from each capitalised organisation word and grows a phrase both ways. A phrase holding
// two such words is returned once for each, so ranges may repeat or overlap.
std::vector<std::pair<size_t, size_t>> company_phrases(SV t) {
  static const Regex word(U"\\p{L}[\\w'.\\-]*|&");
  const auto words = word.find_all(t);
  auto org_word = [&](size_t k) {
    const SV w = words[k].str(t);
    if (!is_upper(w[0])) return false;
    const std::u32string f = folded_core(w, U".,()'");
    return ORG_WORDS().count(f) || org_suffixes().count(f);
  };
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = 0; k < words.size(); ++k) {
    if (!org_word(k)) continue;
    size_t first = k;
    // Leftwards up to six words are taken, with nothing but blanks between them, so a comma ends
    // the phrase on this side.
    for (int step = 0; step < 6 && first > 0; ++step) {
      const size_t p = first - 1;
      if (!is_blank(t.substr(words[p].end(), words[first].start() - words[p].end()))) break;
      const SV w = words[p].str(t);
      const std::u32string f = folded_core(w, U".");
      // Lower-case words break the phrase, except "and", "of" and "the", which may stand inside a
      // company's name.
      if (!is_upper(w[0]) && w != U"&" && f != U"and" && f != U"of" && f != U"the") break;
      // A title, "to" or "from" is not part of the name even when capitalised.
      if (TITLES().count(f) || f == U"to" || f == U"from") break;
      first = p;
    }
    size_t last = k;
    while (last + 1 < words.size()) {
      const SV between = t.substr(words[last].end(), words[last + 1].start() - words[last].end());
      // Rightwards commas are allowed too, but just further organisation words or "&" are taken.
      if (!std::all_of(between.begin(), between.end(), [](char32_t c) { return is_space(c) || c == U','; })) break;
      if (!org_word(last + 1) && words[last + 1].str(t) != U"&") break;
      ++last;
    }
    out.emplace_back(words[first].start(), words[last].end());
  }
  return out;
}

// True when the range lies in a company phrase and has a place or form word but no other known
// name word.
bool company_word_person(SV t, size_t a, size_t b) {
  static const Regex family_firm(
      U"&\\h*(?:sons?|associates|partners|co\\b|company)|\\b(?:sons|brothers|bros|daughters?)\\b|'s\\b",
      PCRE2_CASELESS);
  const auto& [first, last] = names();
  for (const auto& [ps, pe] : company_phrases(t)) {
    // The range may end one character past the phrase, for instance on a closing mark.
    if (!(ps <= a && b <= pe + 1)) continue;
    // A firm named after a family keeps its person: "& Sons", "Brothers" or a possessive ends the
    // test with false.
    if (family_firm.contains(t.substr(ps, pe - ps))) return false;
    size_t place = 0;
    bool name = false;
    for (SV w : blank_words(t.substr(a, std::min(b, t.size()) - a))) {
      const std::u32string f = folded_core(w, U".,&()'");
      if (f.empty()) continue;
      // Place and form words are tested first, so a word that is both a place and a surname counts
      // as a place.
      if (GEO_WORDS().count(f) || places().count(f) || FORM_WORDS().count(f)) ++place;
      else if (first.count(f) || last.count(f)) name = true;
    }
    if (place > 0 && !name) return true;
  }
  return false;
}

// Expects folded text. If the detector's own test throws, the mailbox counts as not being a role.
bool role_local(SV local, SV domain) {
  const std::u32string l(local);
  if (ROLE_LOCAL().count(l) || role_mailboxes().count(l)) return true;
  try {
    return detail::_role_local(local, domain);
  } catch (...) {
    return false;
  }
}

bool role_mailbox(SV addr) {
  const std::u32string folded = norm(addr);
  // Brackets, quotes and blanks around the address are removed at both ends. `a` points into
  // `folded`, which must outlive it.
  const SV a = strip(trim(folded), U"<(\"' ");
  const size_t at = a.find(U'@');
  // Without an "@" the whole text is taken as the local part and the domain is empty.
  SV local = a.substr(0, at), domain = at == SV::npos ? SV{} : a.substr(at + 1);
  while (!local.empty() && (is_decimal(local.back()) || SV(U".-_").find(local.back()) != SV::npos)) local.remove_suffix(1);
  // Trailing digits and marks are already gone, so "accounts2" is tested as "accounts", while a
  // local part made of digits alone ends up empty and fails.
  if (local.empty() || local.size() > 40) return false;
  if (role_local(local, domain)) return true;
  // The recogniser's look-alikes: 0 for o, 1 for l, 5 for s, 8 for b, and i for l.
  std::u32string repaired(local);
  for (char32_t& c : repaired) {
    if (c == U'0') c = U'o';
    else if (c == U'1') c = U'l';
    else if (c == U'5') c = U's';
    else if (c == U'8') c = U'b';
  }
  // Besides the repaired word, each variant swaps one i or l: "b1lling" is repaired to "bllling",
  // and swapping its second letter gives "billing". Two wrong letters of this kind are not undone.
  std::vector<std::u32string> candidates{repaired};
  for (size_t k = 0; k < repaired.size(); ++k)
    if (repaired[k] == U'i' || repaired[k] == U'l') {
      std::u32string v = repaired;
      v[k] = repaired[k] == U'i' ? U'l' : U'i';
      candidates.push_back(std::move(v));
    }
  for (const auto& c : candidates)
    if (c != local && role_local(c, domain)) return true;
  return false;
}

// Judges the first mail address in v. Just blanks and the marks , ; : ( may stand before it; what
// follows is not looked at.
bool org_contact_value(SV v) {
  Match m;
  if (!EMAIL_AT().search(v, m) || !role_mailbox(m.str(v))) return false;
  const SV before = v.substr(0, m.start());
  return std::all_of(before.begin(), before.end(), [](char32_t c) { return is_space(c) || SV(U",;:(").find(c) != SV::npos; });
}

// A person's word of four or more letters inside the host marks the site as personal. Shorter
// words are ignored, as they turn up inside unrelated hosts.
bool org_web(SV host, const std::set<std::u32string>& person_words) {
  const std::u32string h = norm(host);
  for (const auto& w : person_words)
    if (w.size() >= 4 && h.find(w) != std::u32string::npos) return false;
  return true;
}

std::vector<std::pair<size_t, size_t>> org_contact_runs(SV t, const std::set<std::u32string>& person_words) {
  if (t.find(U'@') == SV::npos && !WEB_ADDR().contains(t)) return {};
  // The cuts divide the line into pieces, and a piece is returned whole if it holds a role mailbox
  // or an organisation's web address.
  std::vector<size_t> cuts{0};
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] == U';') cuts.push_back(k + 1);
    // A stop after a letter does not cut, so "St. James" stays in one piece; "Unit 4. Office" is
    // cut after the stop.
    if (t[k] != U'.' || (k > 0 && is_letter(t[k - 1]))) continue;
    size_t j = k + 1;
    while (j < t.size() && is_space(t[j])) ++j;
    if (j > k + 1 && j < t.size() && is_upper(t[j])) cuts.push_back(k + 1);
  }
  // The end of the text closes the last piece.
  cuts.push_back(t.size());
  const auto mails = EMAIL_AT().find_all(t);
  const auto webs = WEB_ADDR().find_all(t);
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const size_t a = cuts[c], b = cuts[c + 1];
    bool contact = false;
    for (const Match& m : mails)
      if (m.start() >= a && m.end() <= b && role_mailbox(m.str(t))) contact = true;
    for (const Match& m : webs)
      if (m.start() >= a && m.end() <= b && org_web(m.str(t, 1), person_words)) contact = true;
    if (contact) out.emplace_back(a, b);
  }
  return out;
}

// True when the value group of a personal number label starts exactly at a.
bool person_id_label(SV t, size_t a) {
  try {
    const Regex& rx = PERSON_ID_LABEL();
    const int v = rx.group_number(U"v");
    for (const Match& m : rx.find_all(t))
      if (m.matched(v) && m.start(v) == a) return true;
    return false;
  } catch (...) {
    return true;  // without the pattern the value stays covered
  }
}

// Takes contact details off the cover when they stand in an organisation's contact run. The
// persons covered are gathered first, because org_web() needs their words.
Covers drop_org_contact(const std::vector<Line>& lines, const Covers& cover) {
  static const std::set<std::string> released{"ZIP", "CITY", "PHONE", "STREET_ADDRESS", "ID_NUMBER", "TAX_ID"};
  static const Regex letters(U"\\p{L}+");
  std::set<std::u32string> person_words;
  for (const auto& c : cover) {
    if (c.reason != "PERSON") continue;
    const SV t = lines[c.line].text;
    // The bounds are cut so that a cover reaching past the text, or reversed, gives a shorter or
    // empty piece instead of an error.
    const SV covered = t.substr(std::min(c.start, t.size()), c.end - std::min(c.start, c.end));
    for (const Match& m : letters.find_all(covered)) person_words.insert(norm(m.str(covered)));
  }
  std::map<size_t, std::vector<std::pair<size_t, size_t>>> runs;
  for (const auto& c : cover) {
    // Runs are worked out once per line, and just for lines with a cover that could be released.
    if (!released.count(c.reason) || runs.count(c.line)) continue;
    auto r = org_contact_runs(lines[c.line].text, person_words);
    // A run that touches a person's cover is discarded, so details next to a name stay covered.
    std::erase_if(r, [&](const auto& run) {
      return std::any_of(cover.begin(), cover.end(), [&](const CoverEntry& p) {
        return p.line == c.line && p.reason == "PERSON" && p.start < run.second && p.end > run.first;
      });
    });
    runs[c.line] = std::move(r);
  }
  if (std::all_of(runs.begin(), runs.end(), [](const auto& kv) { return kv.second.empty(); })) return cover;
  Covers out;
  for (const auto& c : cover) {
    bool inside = false;
    // The cover must lie wholly inside one run; a partial overlap is not enough.
    if (released.count(c.reason))
      for (const auto& [a, b] : runs[c.line])
        if (c.start >= a && c.end <= b) inside = true;
    // A number behind a personal label stays covered even inside an organisation's run.
    if (inside && (c.reason == "ID_NUMBER" || c.reason == "TAX_ID") && person_id_label(lines[c.line].text, c.start))
      inside = false;
    if (!inside) out.push_back(c);
  }
  return out;
}

void drop_org_covers(const std::vector<Line>& lines, Covers& cover, const HandlerEngine& engine) {
  const auto& orgs = engine.org_words();
  const auto& brands = engine.brand_words();
  auto name_cover = [](const CoverEntry& c) { return c.reason == "PERSON" || c.reason == "propagated"; };
  // Widens a cover to whole tokens before it is judged. The bounds are cut to the text first, and
  // a blank range is not widened.
  auto widened = [&](const CoverEntry& c) {
    const SV t = lines[c.line].text;
    const size_t a = std::min(c.start, t.size()), b = std::clamp(c.end, a, t.size());
    return is_blank(t.substr(a, b - a)) ? std::pair{a, b} : token_bounds(t, a, b);
  };
  auto phrase = [&](const CoverEntry& c) {
    const auto [a, b] = widened(c);
    return org_phrase(lines[c.line].text, a, b, orgs, brands);
  };
  std::vector<CoverEntry> dropped;
  for (const auto& c : cover) {
    if (!name_cover(c) || !phrase(c)) continue;
    // An organisation phrase stays covered if another name cover that is no such phrase adjoins
    // it, as the two may be parts of one name.
    const bool adjacent_name = std::any_of(cover.begin(), cover.end(), [&](const CoverEntry& o) {
      if (&o == &c || o.line != c.line || !name_cover(o)) return false;
      // Up to one character may lie between them: for a cover [0, 5), one starting at 6 adjoins
      // and one starting at 7 does not.
      if (o.start > c.end + 1 || o.end + 1 < c.start) return false;
      if (o.start >= c.start && o.end <= c.end) return false;
      return !phrase(o);
    });
    if (!adjacent_name) dropped.push_back(c);
  }
  // Removal waits until the whole list has been judged, so the result does not depend on the order
  // of the covers. Equal entries go together.
  std::erase_if(cover, [&](const CoverEntry& c) { return std::find(dropped.begin(), dropped.end(), c) != dropped.end(); });
}

bool street_line(SV t) {
  const SV value = t.substr(value_start(t));
  Match m;
  if (!HOUSE().search(value, m)) return false;
  const auto words = blank_words(value.substr(m.end(1)));
  // Starts at the second word after the house number, so a street type needs a word before it: "14
  // Rowan Close" can pass, "14 Close" cannot.
  for (size_t k = 1; k < words.size(); ++k)
    if (STREETS().count(norm(strip(words[k], U".,#")))) return true;
  return false;
}

}  // namespace tw::ocr
