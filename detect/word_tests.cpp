// Ordinary-word and document-type tests.
#include "detect/word_tests.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/tables_seam.h"

namespace tw {
namespace {

#include "detect/word_lists.inc"

using WordSet = std::unordered_set<std::u32string_view>;

template <size_t N>
WordSet make_set(const std::u32string_view (&words)[N]) {
  return WordSet(std::begin(words), std::end(words));
}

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

bool is_apos(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Words of a stretch: runs of letters joined by hyphens or apostrophes.
std::vector<std::pair<size_t, size_t>> joined_words(std::u32string_view text, size_t a, size_t b) {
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

bool in_generic_name_words(std::u32string_view w) { return generic_set().count(w) > 0; }
bool in_doc_words(std::u32string_view w) { return doc_set().count(w) > 0; }
bool in_doc_type_words(std::u32string_view w) { return doc_type_set().count(w) > 0; }

bool generic_word(std::u32string_view word) {
  std::u32string w = to_lower(word);
  // Beyond the lists the test needs detection's word vectors and name lists;
  // without them a word is not taken for ordinary.
  return in_generic_name_words(w) || in_doc_words(w) || in_doc_type_words(w);
}

bool doc_type_word(std::u32string_view word) {
  static const std::u32string strip = U".,;:()[]\u00ab\u00bb\"'-_";
  size_t a = 0, b = word.size();
  while (a < b && strip.find(word[a]) != std::u32string::npos) ++a;
  while (b > a && strip.find(word[b - 1]) != std::u32string::npos) --b;
  if (a == b) return false;
  std::u32string w = casefold(word.substr(a, b - a));
  return in_doc_type_words(w) || in_doc_type_words(to_lower(word.substr(a, b - a)));
}

std::optional<std::pair<size_t, size_t>> doc_type_cut(std::u32string_view text, size_t a, size_t b) {
  auto words = joined_words(text, a, b);
  auto is_doc = [&](const std::pair<size_t, size_t>& w) { return doc_type_word(text.substr(w.first, w.second - w.first)); };
  if (words.empty() || (!is_doc(words.front()) && !is_doc(words.back()))) return std::nullopt;
  size_t lo = 0, hi = words.size();
  while (lo < hi && is_doc(words[lo])) ++lo;
  while (hi > lo && is_doc(words[hi - 1])) --hi;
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

bool generic_file_token(std::u32string_view value) {
  static const Regex rx(
      U"(?:clip[ _-]?)?(?:image|img|dsc|dscn|dscf|pic|picture|photo|scan|scanned|screenshot|page|file|doc|item|props|"
      U"header|oledata|themedata|colorschememapping|filelist|editdata|slide|sheet|chart|frame|video|vid|audio|rec|"
      U"recording|attachment|att|outlook|untitled|document|copy|part|section|table|figure|fig)[ _-]?[0-9]*",
      PCRE2_CASELESS);
  return rx.full_match(value);
}

namespace {

// A legal form, compared without dots at its ends; none when the list cannot be had.
bool legal_form(std::u32string_view w) {
  try {
    const auto& forms = tables_seam::ORG_SUFFIXES();
    if (forms.count(std::u32string(w))) return true;
    std::u32string_view bare = w;
    while (!bare.empty() && bare.front() == U'.') bare.remove_prefix(1);
    while (!bare.empty() && bare.back() == U'.') bare.remove_suffix(1);
    return !bare.empty() && (forms.count(std::u32string(bare)) || forms.count(std::u32string(bare) + U"."));
  } catch (...) {
    return false;
  }
}

}  // namespace

bool org_phrase(std::u32string_view text, size_t start, size_t end, const std::set<std::u32string>& org_words,
                const std::set<std::u32string>& brand_words) {
  static const std::u32string edge = U".,;:!?()[]\"\u201c\u201d";
  end = std::min(end, text.size());
  start = std::min(start, end);
  std::vector<std::u32string> words;
  const std::u32string_view stretch = text.substr(start, end - start);
  size_t i = 0;
  while (i < stretch.size()) {
    while (i < stretch.size() && is_space(stretch[i])) ++i;
    const size_t a = i;
    while (i < stretch.size() && !is_space(stretch[i])) ++i;
    size_t b = i, s = a;
    while (s < b && edge.find(stretch[s]) != std::u32string::npos) ++s;
    while (b > s && edge.find(stretch[b - 1]) != std::u32string::npos) --b;
    if (b == s) continue;
    std::u32string w = to_lower(stretch.substr(s, b - s));
    if (w.size() > 2 && w[w.size() - 1] == U's' && is_apos(w[w.size() - 2])) w.resize(w.size() - 2);
    if (!w.empty()) words.push_back(std::move(w));
  }
  if (words.empty()) return false;
  if (std::all_of(words.begin(), words.end(), [&](const auto& w) { return org_words.count(w) > 0; })) return true;
  bool org = false, ordinary_only = true;
  for (const auto& w : words) {
    if (org_words.count(w)) {
      org = true;
      ordinary_only = false;
    } else if (brand_words.count(w) || legal_form(w)) {
      ordinary_only = false;
    } else if (!(w.size() > 1 && generic_word(w))) {
      return false;
    }
  }
  return org || ordinary_only;
}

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
