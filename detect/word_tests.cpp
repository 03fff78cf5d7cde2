// Ordinary-word and document-type tests.
#include "detect/word_tests.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/org/role_mailboxes.h"
#include "detect/tables_seam.h"

namespace tw {
namespace {

#include "detect/word_lists.inc"

using WordSet = std::unordered_set<std::u32string_view>;

// The set stores views, not copies, so the array passed in must outlive it; a word listed twice
// collapses into one entry.
template <size_t N>
WordSet make_set(const std::u32string_view (&words)[N]) {
  return WordSet(std::begin(words), std::end(words));
}

// Built on the first call and shared by every later one. The language guarantees that threads
// arriving together initialise the local static just once, and the set is only read afterwards.
const WordSet& generic_set() {
  static const WordSet s = make_set(GENERIC_NAME_WORDS);
  return s;
}
const WordSet& doc_set() {
  static const WordSet s = make_set(DOC_WORDS);
  return s;
}
const WordSet& doc_type_set() {
  static const WordSet s = make_set(DOC_TYPE_WORDS);
  return s;
}

// Takes both the straight apostrophe and U+2019, the curly one that word processors put in its
// place.
bool is_apos(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Words of a stretch: runs of letters joined by hyphens or apostrophes.
std::vector<std::pair<size_t, size_t>> joined_words(std::u32string_view text, size_t a, size_t b) {
  // Unlike `letter_words`, this does not clamp the range, so `b` must not exceed `text.size()`.
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = a;
  while (i < b) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < b) {
      if (is_letter(text[j])) ++j;
      else if ((text[j] == U'-' || is_apos(text[j])) && j + 1 < b && is_letter(text[j + 1])) ++j;
      else break;
    }
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

}  // namespace

// The three look-ups compare exactly as given, so the caller has to pass the word already lowered
// or folded.
bool in_generic_name_words(std::u32string_view w) { return generic_set().count(w) > 0; }
bool in_doc_words(std::u32string_view w) { return doc_set().count(w) > 0; }
bool in_doc_type_words(std::u32string_view w) { return doc_type_set().count(w) > 0; }

bool generic_word(std::u32string_view word) {
  std::u32string w = to_lower(word);
  // Beyond the lists the test needs detection's word vectors and name lists;
  // without them a word is not taken for ordinary.
  return in_generic_name_words(w) || in_doc_words(w) || in_doc_type_words(w);
}

// Holds only if each run of letters is a placeholder, a function word or a role mailbox; the first
// run that is none of these ends the test with false. Digits and punctuation are skipped, so
// "unassigned / bot 2" passes.
bool names_no_person(std::u32string_view value) {
  // What a tracker writes where no person is meant: an empty slot, the
  // tracker itself or its rules. A team is told by its shared-mailbox and
  // function words.
  static const WordSet placeholders{U"unassigned", U"nobody",    U"none",      U"unknown",  U"anonymous",
                                    U"automation", U"automated", U"system",    U"bot",      U"jira",
                                    U"servicenow", U"zendesk",   U"freshdesk", U"github",   U"devops"};
  // Stays false for a value without letters, so "123" or an empty value is not reported as naming
  // no person.
  bool any = false;
  for (size_t i = 0; i < value.size();) {
    if (!is_letter(value[i])) {
      ++i;
      continue;
    }
    // The run stops at hyphens and apostrophes too, so each part of a joined word has to pass by
    // itself.
    size_t j = i;
    while (j < value.size() && is_letter(value[j])) ++j;
    const std::u32string lw = to_lower(value.substr(i, j - i));
    if (!placeholders.count(lw) && !detail::function_word(lw) && !detail::role_mailbox(lw)) return false;
    any = true;
    i = j;
  }
  return any;
}

bool doc_type_word(std::u32string_view word) {
  static const std::u32string strip = U".,;:()[]\u00ab\u00bb\"'-_";
  size_t a = 0, b = word.size();
  while (a < b && strip.find(word[a]) != std::u32string::npos) ++a;
  while (b > a && strip.find(word[b - 1]) != std::u32string::npos) --b;
  // A word made of nothing but the stripped characters ends here, before any look-up.
  if (a == b) return false;
  std::u32string w = casefold(word.substr(a, b - a));
  // Case folding and lower-casing can give different text for the same word, so an entry is found
  // whichever of the two forms the list holds.
  return in_doc_type_words(w) || in_doc_type_words(to_lower(word.substr(a, b - a)));
}

// Trims document-type words off both ends of the stretch and returns what is left. If "invoice" is
// listed and the names are not, "Invoice Anna Berg" over [0, 17) gives [8, 17). A listed word
// standing between two others stays.
std::optional<std::pair<size_t, size_t>> doc_type_cut(std::u32string_view text, size_t a, size_t b) {
  auto words = joined_words(text, a, b);
  auto is_doc = [&](const std::pair<size_t, size_t>& w) { return doc_type_word(text.substr(w.first, w.second - w.first)); };
  // No value means there was nothing to cut, which the caller can tell from the empty span
  // returned when everything was cut. The `empty` test must come first, as `front` and `back` need
  // a word.
  if (words.empty() || (!is_doc(words.front()) && !is_doc(words.back()))) return std::nullopt;
  size_t lo = 0, hi = words.size();
  while (lo < hi && is_doc(words[lo])) ++lo;
  while (hi > lo && is_doc(words[hi - 1])) --hi;
  // Every word was a document type, so `lo` has reached `words.size()` and indexing with it below
  // would run past the end.
  if (lo == hi) return std::make_pair(a, a);
  return std::make_pair(words[lo].first, words[hi - 1].second);
}

bool generic_handle(std::u32string_view token) {
  bool any = false;
  for (size_t i = 0; i < token.size();) {
    if (!is_letter(token[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < token.size() && is_letter(token[j])) ++j;
    // Single letters neither count as evidence nor spoil the result: "x7" has no run of two or
    // more, so `any` stays false and so does the answer.
    if (j - i >= 2) {
      any = true;
      if (!generic_word(token.substr(i, j - i))) return false;
    }
    i = j;
  }
  return any;
}

// This test needs detection's word vectors and name lists, which this build
// does not have: it answers no.
bool name_handle(std::u32string_view) { return false; }

// The file-type branch demands digits, so "pdf2" and "v12b" fit while a bare "pdf" does not;
// encoding names such as "ascii" or "gbk" need none.
bool technical_token(std::u32string_view value) {
  static const Regex rx(
      U"(?:utf[-_ ]?(?:7|8|16|32)(?:[-_ ]?(?:le|be|bom|sig|no[-_ ]?bom|with[-_ ]?bom))*"
      U"|latin[-_ ]?[0-9]{1,2}"
      U"|(?:json|jsonl|ndjson|xml|csv|tsv|xhtml|htm|html|txt|md|yaml|yml|ini|log|eml|vcf|ics|pdf|doc|docx|xls|xlsx|"
      U"ppt|pptx|rtf|odt|ods|tif|tiff|png|jpg|jpeg|heic|mp3|mp4|zip|bak|old|tmp|v)[-_ ]?[0-9]{1,3}[a-z]?"
      U"|(?:cp|ibm|windows|win)[-_ ]?[0-9]{3,4}"
      U"|iso[-_ ]?8859(?:[-_ ]?[0-9]{1,2})?"
      U"|mac[-_ ]?roman|(?:us[-_ ]?)?ascii|gb2312|gb18030|gbk|big5|s[-_ ]?jis|shift[-_ ]?jis|euc[-_ ]?(?:kr|jp|cn)"
      U"|koi8[-_ ]?[ru]"
      U"|rfc[-_ ]?[0-9]{3,4}"
      U"|iso[-_ ]?[0-9]{4,5}(?:[-_]?[0-9]{1,2})?)",
      PCRE2_CASELESS);
  return rx.full_match(value);
}

// The closing digits are optional here, so "scan" fits as well as "IMG_0042" and "clip_image001".
bool generic_file_token(std::u32string_view value) {
  static const Regex rx(
      U"(?:clip[ _-]?)?(?:image|img|dsc|dscn|dscf|pic|picture|photo|scan|scanned|screenshot|page|file|doc|item|props|"
      U"header|oledata|themedata|colorschememapping|filelist|editdata|slide|sheet|chart|frame|video|vid|audio|rec|"
      U"recording|attachment|att|outlook|untitled|document|copy|part|section|table|figure|fig)[ _-]?[0-9]*",
      PCRE2_CASELESS);
  return rx.full_match(value);
}

namespace {

// The legal forms an organisation name may close with, in lower case; a
// span of nothing else names no organisation.
const std::set<std::u32string> LEGAL_FORM_WORDS = {
    U"ag",  U"bv",  U"co",  U"lp",  U"nv",  U"o\u00fc", U"sa",   U"inc",  U"llc",     U"llp",         U"ltd",
    U"ooo", U"\u043e\u043e\u043e", U"plc", U"pty", U"sas", U"uab", U"corp", U"gmbh", U"sarl", U"limited",
    U"corporation", U"incorporated"};

// The words of text[a:b] in lower case, each without a final "'s": runs of
// letters with at most one apostrophe-joined continuation.
std::vector<std::u32string> stretch_words(std::u32string_view text, size_t a, size_t b) {
  std::vector<std::u32string> out;
  for (const auto& [s, e] : letter_words(text, a, b)) {
    std::u32string w = to_lower(text.substr(s, e - s));
    // Turns "acme's" into "acme" so that it meets the bare form in the word sets; other
    // continuations, as in "o'brien", stay. The size test guards the look at the last character
    // but one.
    if (w.size() >= 2 && w.back() == U's' && is_apos(w[w.size() - 2])) w.resize(w.size() - 2);
    if (!w.empty()) out.push_back(std::move(w));
  }
  return out;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> letter_words(std::u32string_view text, size_t a, size_t b) {
  std::vector<std::pair<size_t, size_t>> out;
  // Both ends are clamped, so a range reaching past the text is shortened and one lying wholly
  // outside gives no words.
  b = std::min(b, text.size());
  size_t i = std::min(a, b);
  while (i < b) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < b && is_letter(text[j])) ++j;
    // Only one continuation is joined: "rock'n'roll" gives "rock'n" and "roll". Hyphens always
    // split, unlike in `joined_words`.
    if (j + 1 < b && is_apos(text[j]) && is_letter(text[j + 1])) {
      j += 1;
      while (j < b && is_letter(text[j])) ++j;
    }
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

bool legal_form_word(std::u32string_view lower_word) { return LEGAL_FORM_WORDS.count(std::u32string(lower_word)) > 0; }

// True when each word is one of `words` or a legal form and at least one is not a legal form. Only
// the last word may instead be a cut-off beginning.
bool org_only(std::u32string_view text, size_t a, size_t b, const std::set<std::u32string>& words) {
  if (words.empty()) return false;
  b = std::min(b, text.size());
  const auto ws = stretch_words(text, a, b);
  if (ws.empty() || std::all_of(ws.begin(), ws.end(), [](const auto& w) { return legal_form_word(w); })) return false;
  for (size_t i = 0; i < ws.size(); ++i) {
    const auto& w = ws[i];
    if (words.count(w) || legal_form_word(w)) continue;
    // A name cut short at the end of a cell: its last word begins an organisation word.
    const bool last = i + 1 == ws.size() && i > 0;
    // A cut-off word needs another word before it and three characters or more, since a shorter
    // beginning would fit too many entries.
    if (!last || w.size() < 3) return false;
    // The name counts as cut short only where the text itself ends, give or take trailing space.
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(b), text.end(), is_space)) return false;
    // Entries starting with `w` sort directly from `w` onwards, so checking the first one not
    // below it is enough: "logis" lands on "logistics" if that is listed and nothing sorts
    // between.
    auto it = words.lower_bound(w);
    if (it == words.end() || it->compare(0, w.size(), w) != 0) return false;
  }
  return true;
}

bool org_phrase(std::u32string_view text, size_t start, size_t end, const std::set<std::u32string>& org_words,
                const std::set<std::u32string>& brand_words) {
  if (org_only(text, start, end, org_words)) return true;
  const auto words = stretch_words(text, start, end);
  if (words.empty()) return false;
  // An organisation word lets brand, legal-form and ordinary words stand beside it. Without one,
  // the phrase passes only if all its words are ordinary: a brand word clears `ordinary_only`
  // without setting `org`, so a brand plus ordinary words is refused.
  bool org = false, ordinary_only = true;
  for (const auto& w : words) {
    if (org_words.count(w) && !legal_form_word(w)) {
      org = true;
      ordinary_only = false;
    } else if (brand_words.count(w) || legal_form_word(w)) {
      ordinary_only = false;
    } else if (!(w.size() > 1 && generic_word(w))) {
      return false;
    }
  }
  return org || ordinary_only;
}

// The label matches in any case, but group `v` is case-sensitive: 1 to 20 capitals, digits,
// slashes or hyphens with at least one digit. "Employee ID: AB-1234" gives "AB-1234". The closing
// look-ahead refuses a partial value, so "staff no. 77a" does not match as "77".
const Regex& PERSON_ID_LABEL() {
  static const Regex rx(
      U"(?i)\\b(?:(?:employee|staff|personnel|payroll|worker|associate|badge|clock|emp|member|membership|patient"
      U"|student|pupil|matriculation|enrolment|applicant|candidate|beneficiary|policyholder|cardholder|tenant"
      U"|resident)\\h*(?:id\\b|identifier\\b|no\\b\\.?|nr\\b\\.?|num\\b\\.?|number\\b|#|\u2116|code\\b)"
      U"|personalnummer|mitarbeiternummer|matrikelnummer|\u0442\u0430\u0431\u0435\u043b\u044c\u043d\u044b\u0439\\h+\u043d\u043e\u043c\u0435\u0440"
      U"|\u043d\u043e\u043c\u0435\u0440\\h+\u043f\u0440\u043e\u043f\u0443\u0441\u043a\u0430)"
      U"\\h*[:#.]?\\h*(?-i:(?<v>(?=[A-Z0-9/\\-]*\\d)[A-Z0-9/\\-]{1,20}))(?![A-Za-z0-9/\\-])");
  return rx;
}

}  // namespace tw
