// Detector noise, lead words and given names of one planned text; company-name tests.
#include "formats/office/final_rules.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/line_feeds.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/columns.h"
#include "formats/office/address_lines.h"
#include "formats/office/legal_forms.h"
#include "formats/office/name_propagation.h"
#include "formats/office/readers.h"

namespace tw::office {
namespace {

// Accepts "2024-W07", "2024W07" and, with a weekday from 1 to 7, "2024-W07-3"; the week must lie
// between 01 and 53.
const Regex& iso_week() {
  static const Regex rx(U"(?:19|20)\\d\\d-?W(?:0[1-9]|[1-4]\\d|5[0-3])(?:-?[1-7])?");
  return rx;
}
// Nine digits in a row match as well as "123-45-6789", since both separators are optional.
const Regex& ssn_shape() {
  static const Regex rx(U"\\d{3}[- ]?\\d{2}[- ]?\\d{4}");
  return rx;
}
// A country prefix ("GB") before a tax number, with the white space after it.
const Regex& country_prefix() {
  // The look-behind keeps the last two letters of a longer capitalised word from being taken for a
  // prefix.
  static const Regex rx(U"(?<!\\w)[A-Z]{2}\\s*\\z");
  return rx;
}
// The label words and punctuation that may stand between a company's name
// and its own number; the longest such tail.
const Regex& org_id_label() {
  // The possessive repeat never gives back what it took, so a run of label words that does not
  // reach the end fails at once instead of being tried again in shorter forms.
  static const Regex rx(
      U"(?i)(?:company|corporate|business|vat|ein|fein|federal|tax|tin|utr|crn|registration|registered|reg|no|nr|"
      U"number|reference|ref|id|ust-idnr|ustidnr|siren|siret|abn|acn|gst|kvk|[|#:(,.\\-\u2013\u2014/]|\\s)++\\z");
  return rx;
}
// Group 1 is the capitalised word, hyphenated or not, that ends the text before a name; a single
// initial may follow it. In "Dear Anna J. " the group is "Anna", because "Dear" is not followed by
// the end of the text or by a lone initial.
const Regex& given_before() {
  static const Regex rx(
      U"(?:^|(?<=[\\s(\\[\"'\u201C\u2018,;:]))([A-Z\u00C0-\u00D6\u00D8-\u00DE\u0100-\u017F]\\p{L}{1,20}"
      U"(?:-[A-Z\u00C0-\u00D6\u00D8-\u00DE\u0100-\u017F]\\p{L}{1,20})?)[ \\t]++(?:[A-Z]\\.[ \\t]*+)?\\z");
  return rx;
}
// AUTHOR or USERNAME at the start of a field instruction and its quoted argument.
const Regex& field_person_arg() {
  static const Regex rx(U"\\s*+(?i:AUTHOR|USERNAME)\\s++\"([^\"]++)\"");
  return rx;
}

// An absent function and a thrown exception both come back as an empty text, which the rules below
// read as "keep the change as it was".
std::u32string ask(const PersonFake& fake, std::u32string_view value) {
  try {
    return fake ? fake(value) : std::u32string();
  } catch (const std::exception&) {
    return {};
  }
}

// `persons` holds the starts of the text's person finds, sorted.
bool org_id_noise(std::u32string_view text, const Rep& r, const std::vector<size_t>& persons, const LineFeeds& feeds) {
  // Peels the text before the number from the right: "Acme Ltd, VAT no. GB " loses "GB ", then ",
  // VAT no. ", and "Acme Ltd" is left for org_ends to judge. A number shaped like a social
  // security number stays a find whatever stands before it.
  if (r.etype != "TAX_ID" && r.etype != "ID_NUMBER") return false;
  if (ssn_shape().full_match(trim(text.substr(r.start, r.end - r.start)))) return false;
  size_t ls = feeds.line_start(r.start);
  // A person found earlier on the same line may own the number, so it is kept. The binary search
  // relies on `persons` being sorted.
  if (auto p = std::lower_bound(persons.begin(), persons.end(), ls); p != persons.end() && *p < r.start) return false;
  // Only the end of the line matters; a long line is not scanned whole.
  size_t from = std::max(ls, r.start > 300 ? r.start - 300 : size_t{0});
  std::u32string_view before = text.substr(from, r.start - from);
  Match m;
  if (country_prefix().search(before, m)) before = before.substr(0, m.start());
  if (org_id_label().search(before, m)) before = before.substr(0, m.start());
  return org_ends(before);
}

}  // namespace

// The comparison is exact, so the caller lower-cases first; a hyphenated word is looked up whole.
bool not_given_word(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {
      U"by",     U"cc",      U"hi",      U"re",      U"to",       U"and",      U"ask",     U"for",   U"our",
      U"per",    U"ref",     U"say",     U"see",     U"sir",      U"tel",      U"the",     U"via",   U"attn",
      U"call",   U"case",    U"dear",    U"from",    U"king",     U"long",     U"name",    U"page",  U"said",
      U"with",   U"your",    U"hello",   U"madam",   U"major",    U"nurse",    U"thank",   U"young", U"client",
      U"doctor", U"remind",  U"signed",  U"thanks",  U"contact",  U"manager",  U"partner", U"witness",
      U"director", U"christian"};
  return W.count(lower) > 0;
}

bool lead_not_name(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {
      U"by",    U"cc",    U"hi",     U"re",     U"to",     U"and",     U"ask",     U"for",   U"hey",
      U"our",   U"per",   U"see",    U"the",    U"via",    U"attn",    U"call",    U"dear",  U"from",
      U"ping",  U"tell",  U"with",   U"your",   U"email",  U"hello",   U"thank",   U"cheers", U"invite",
      U"please", U"remind", U"signed", U"thanks", U"contact", U"regards", U"witness"};
  return W.count(lower) > 0;
}

bool org_ends(std::u32string_view text) {
  static const std::u32string_view JUNK = U",;:|\u00B7\u2022()-\u2013\u2014/";
  size_t end = text.size();
  while (end > 0 && (is_space(text[end - 1]) || JUNK.find(text[end - 1]) != std::u32string_view::npos)) --end;
  // Nothing but separators and white space names no company.
  if (end == 0) return false;
  // Only the last 80 characters are searched, which bounds the cost on long text.
  std::u32string_view tail = text.substr(end > 80 ? end - 80 : 0, std::min<size_t>(end, 80));
  std::optional<size_t> last = last_org_word_end(tail);
  for (const Regex* rx : {&legal_form(), &legal_form_cs()})
    for (const Match& m : rx->find_all(tail)) last = std::max(last.value_or(0), m.end());
  // The furthest end among organisation words and legal forms decides. In "Acme Ltd." at most the
  // dot may follow it; in "Acme Ltd invoices" the letters left over make the answer false.
  if (!last) return false;
  return std::all_of(tail.begin() + static_cast<long>(*last), tail.end(),
                     [](char32_t c) { return c == U' ' || c == U'.' || c == U','; });
}

std::vector<Rep> detector_noise(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake) {
  if (reps.empty()) return reps;
  std::vector<Rep> out;
  out.reserve(reps.size());
  // Read once for the whole text: a line of thousands of finds is not read
  // again for each of them.
  std::optional<LineFeeds> feeds;
  std::vector<size_t> persons;
  for (const Rep& p : reps)
    if (p.etype == "PERSON") persons.push_back(p.start);
  std::sort(persons.begin(), persons.end());
  for (const Rep& r : reps) {
    // A find outside the text or without length passes through unchanged; the substr below needs a
    // valid range.
    if (r.end > text.size() || r.start >= r.end) {
      out.push_back(r);
      continue;
    }
    std::u32string_view v = text.substr(r.start, r.end - r.start);
    if (r.etype != "PERSON" && iso_week().full_match(v)) continue;
    if ((r.etype == "TAX_ID" || r.etype == "ID_NUMBER") && !feeds) feeds.emplace(text);
    if (feeds && org_id_noise(text, r, persons, *feeds)) continue;
    if (r.etype == "PERSON") {
      // i ends the first run of letters and j starts the next word. "Thanks Dana" gives i = 6 and
      // j = 7, so the find moves 7 characters on and covers "Dana". In "Thanks, Dana" the comma
      // leaves j equal to i, and nothing is cut. One lead word at most is removed.
      size_t i = 0;
      while (i < v.size() && is_letter(v[i])) ++i;
      size_t j = i;
      while (j < v.size() && (v[j] == U' ' || v[j] == U'\t')) ++j;
      if (i > 0 && j > i && j < v.size() && is_letter(v[j]) && is_upper(v[0]) && lead_not_name(to_lower(v.substr(0, i)))) {
        std::u32string_view rest = v.substr(j);
        std::u32string f = ask(fake, rest);
        if (!f.empty() && f != rest) {
          out.push_back(Rep{r.start + j, r.end, std::u32string(rest), f, "PERSON"});
          continue;
        }
      }
    }
    out.push_back(r);
  }
  return out;
}

std::vector<Rep> with_first_name(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake) {
  if (std::none_of(reps.begin(), reps.end(), [](const Rep& r) { return r.etype == "PERSON"; })) return reps;
  const FixedTextSet* given = nullptr;
  try {
    // Without the list of given names no word can be confirmed, and the finds stay as they are.
    given = name_word_tools().given;
  } catch (const std::exception&) {
    given = nullptr;
  }
  if (!given) return reps;
  // Every find's end, sorted: the nearest end before a name is found by a
  // search, not by reading every find again for each name.
  std::vector<size_t> ends;
  ends.reserve(reps.size());
  for (const Rep& o : reps) ends.push_back(o.end);
  std::sort(ends.begin(), ends.end());
  std::vector<Rep> out;
  out.reserve(reps.size());
  LineFeeds feeds(text);
  for (const Rep& r : reps) {
    if (r.etype != "PERSON" || r.end > text.size() || r.start >= r.end) {
      out.push_back(r);
      continue;
    }
    // The search window starts at the line start or at the nearest find ending at or before this
    // one, whichever is later, so widening does not reach into that find or onto another line.
    size_t ws = feeds.line_start(r.start);
    if (auto after = std::upper_bound(ends.begin(), ends.end(), r.start); after != ends.begin())
      ws = std::max(ws, *std::prev(after));
    Match m;
    if (!given_before().search(text.substr(ws, r.start - ws), m)) {
      out.push_back(r);
      continue;
    }
    // Match offsets count from ws, so the text is rebased before the group is read.
    std::u32string_view w = m.str(text.substr(ws), 1);
    std::u32string low = to_lower(w);
    bool known = true;
    // Each hyphenated part must be a known given name: "anna-maria" is checked as "anna" and
    // "maria", and the first unknown part ends the loop.
    for (size_t a = 0; a <= low.size() && known;) {
      size_t b = low.find(U'-', a);
      if (b == std::u32string::npos) b = low.size();
      known = given->contains(std::u32string_view(low).substr(a, b - a));
      a = b + 1;
    }
    // Being a known given name is not enough when the word also serves as an ordinary word, a
    // title or part of a company name.
    if (!known || common_word(low) || title_token(low) || not_given_word(low) || has_org_word(w)) {
      out.push_back(r);
      continue;
    }
    size_t vs = ws + m.start(1);
    std::u32string_view value = text.substr(vs, r.end - vs);
    std::u32string f = ask(fake, value);
    if (f.empty() || f == value) {
      out.push_back(r);
      continue;
    }
    out.push_back(Rep{vs, r.end, std::u32string(value), f, "PERSON"});
  }
  return out;
}

std::vector<Rep> field_person_args(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake) {
  Match m;
  if (!field_person_arg().match_at(text, 0, &m)) return reps;
  std::u32string_view arg = m.str(text, 1);
  std::u32string_view value = trim(arg);
  if (value.empty() || !looks_like_person(value)) return reps;
  // The pointer difference is the white space trimmed off the front, which requires trim to answer
  // a view into arg. For AUTHOR " Dana Fox " the group starts at 8, so start is 9 and end is 17.
  size_t start = m.start(1) + static_cast<size_t>(value.data() - arg.data()), end = start + value.size();
  size_t covered = 0;
  for (const Rep& r : reps)
    if (r.etype == "PERSON" && r.start >= start && r.end <= end) covered += r.end - r.start;
  // One uncovered character is allowed for: "Dana" and "Fox" found apart cover 7 of the 8
  // characters of "Dana Fox", and the list stays. With "Fox" alone, 3 + 1 is below 8 and the name
  // is replaced whole.
  if (covered + 1 >= value.size()) return reps;
  std::u32string f = ask(fake, value);
  if (f.empty() || f == value) return reps;
  std::vector<Rep> out;
  // Finds of whatever type that overlap the name are dropped, so no two changes claim the same
  // text; those that merely touch its edges stay.
  for (const Rep& r : reps)
    if (r.end <= start || r.start >= end) out.push_back(r);
  out.push_back(Rep{start, end, std::u32string(value), f, "PERSON"});
  // The new change was appended last, so order by position is restored here.
  std::sort(out.begin(), out.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  return out;
}

}  // namespace tw::office
