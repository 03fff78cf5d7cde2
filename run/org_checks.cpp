// The word-level checks behind the run's organisation vocabulary: a span's
// script split, acronym-shaped words and document-word user names.
#include "run/org_checks.h"

#include "core/text.h"

namespace tw {
namespace {

using S = std::u32string;
using SV = std::u32string_view;

// Words that name a kind of document or record: a user-name guess made only
// of them (and digits) is a file's or form's reference, not a login.
const std::set<S> DOC_REF_WORDS = {
    U"box",        U"doc",       U"inv",      U"lot",       U"rev",       U"tax",       U"bill",      U"case",
    U"copy",       U"data",      U"demo",     U"docs",      U"file",      U"form",      U"item",      U"list",
    U"note",       U"page",      U"part",     U"room",      U"scan",      U"step",      U"test",      U"unit",
    U"week",       U"year",      U"batch",    U"bills",     U"draft",     U"files",     U"final",     U"forms",
    U"month",      U"notes",     U"order",    U"phase",     U"quote",     U"round",     U"sheet",     U"table",
    U"taxes",      U"agenda",    U"backup",   U"budget",    U"client",    U"drafts",    U"export",    U"folder",
    U"import",     U"ledger",    U"letter",   U"orders",    U"quotes",    U"report",    U"return",    U"sample",
    U"ticket",     U"vendor",    U"account",  U"archive",   U"budgets",   U"chapter",   U"clients",   U"example",
    U"exhibit",    U"expense",   U"invoice",  U"letters",   U"meeting",   U"mileage",   U"minutes",   U"payroll",
    U"project",    U"quarter",   U"receipt",  U"reports",   U"returns",   U"section",   U"summary",   U"vendors",
    U"version",    U"accounts",  U"appendix", U"contract",  U"customer",  U"document",  U"estimate",  U"expenses",
    U"invoices",   U"meetings",  U"projects", U"receipts",  U"schedule",  U"contracts", U"customers", U"documents",
    U"estimates",  U"statement", U"attachment", U"statements"};

// The script of a word by its first letter: "cyr", "lat", "x", or "" without a letter.
std::string script_of(SV word) {
  for (char32_t c : word) {
    if (!is_letter(c)) continue;
    // Digits and signs before the first letter are skipped, so "2nd" is judged by its "n". Letters
    // outside the two ranges tested here share the label "x", which means that two words in
    // different scripts of that kind compare as equal.
    if (c >= 0x400 && c <= 0x4FF) return "cyr";
    if (c < 0x80 || (c >= 0xC0 && c <= 0x24F)) return "lat";
    return "x";
  }
  return "";
}

}  // namespace

// Looks for the single place where the words change script and asks which side consists of
// organisation words. For 'Поставки Halvard Freight' the scripts are cyr, lat, lat, so the change
// is at k = 1; if only the tail is an organisation, the range of 'Поставки' is returned. On no
// result `drop_org_persons` keeps the item whole.
std::optional<std::pair<size_t, size_t>> org_trim(SV text, size_t a, size_t b, const std::set<S>& words) {
  if (words.empty()) return std::nullopt;
  const auto ws = letter_words(text, a, b);
  if (ws.size() < 2) return std::nullopt;
  std::vector<std::string> scripts;
  for (auto [s, e] : ws) scripts.push_back(script_of(text.substr(s, e - s)));
  for (size_t k = 1; k < ws.size(); ++k) {
    if (scripts[k] == scripts[k - 1]) continue;
    // The only place the script changes, or none at all.
    const bool head_one = std::all_of(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(k),
                                      [&](const auto& x) { return x == scripts[0]; });
    const bool tail_one = std::all_of(scripts.begin() + static_cast<std::ptrdiff_t>(k), scripts.end(),
                                      [&](const auto& x) { return x == scripts[k]; });
    // Three runs, such as lat, cyr, lat, fail at the first change because the tail is mixed: there
    // is no one border to cut at.
    if (!head_one || !tail_one) return std::nullopt;
    const size_t head_end = ws[k - 1].second, tail_start = ws[k].first;
    const bool head_org = org_only(text, ws[0].first, head_end, words);
    const bool tail_org = org_only(text, tail_start, b, words);
    // The range ends with the last word of the head, so blanks and marks between the two parts
    // belong to neither.
    if (tail_org && !head_org) return std::make_pair(ws[0].first, head_end);
    if (head_org && !tail_org) return std::make_pair(tail_start, ws.back().second);
    // Both sides or neither being an organisation gives no ground for choosing a part.
    return std::nullopt;
  }
  return std::nullopt;
}

bool acronym_name(SV word) {
  if (word.size() >= 2 && (word[0] == U'M' || word[0] == U'm') && (word[1] == U'c' || word[1] == U'C')) return false;
  // Without this test "MacDONALD" would pass below, as "ac" stands right before "DON".
  if (word.size() >= 3 && to_lower(word.substr(0, 3)) == U"mac") return false;
  size_t lower = 0, upper = 0;
  for (char32_t c : word) {
    if (c >= U'a' && c <= U'z') {
      // A small letter after capitals starts a new run, so capitals on either side of it are not
      // added up.
      if (upper) lower = 0, upper = 0;
      ++lower;
    } else if (c >= U'A' && c <= U'Z' && lower >= 2) {
      // `lower` is kept while capitals are counted: "myCORP" reaches lower = 2, then C, O, R make
      // three and the answer is true.
      if (++upper >= 3) return true;
    } else {
      // A digit, a mark, a non-ASCII letter or a capital after fewer than two small letters clears
      // both counts; "iPHONE" therefore fails.
      lower = upper = 0;
    }
  }
  return false;
}

bool holds_acronym_name(SV text, size_t a, size_t b) {
  for (auto [s, e] : letter_words(text, a, b))
    if (acronym_name(text.substr(s, e - s))) return true;
  return false;
}

bool document_word_handle(SV text, size_t a, size_t b) {
  b = std::min(b, text.size());
  if (a >= b) return false;
  const SV value = text.substr(a, b - a);
  bool any = false;
  for (size_t i = 0; i < value.size();) {
    if (!is_letter(value[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < value.size() && is_letter(value[j])) ++j;
    // Single letters count neither for nor against, so "v2_report" is judged by "report" alone,
    // while "x_2024" has no word to judge and ends as false.
    if (j - i >= 2) {
      if (!DOC_REF_WORDS.count(to_lower(value.substr(i, j - i)))) return false;
      any = true;
    }
    i = j;
  }
  if (!any) return false;
  size_t line = text.rfind(U'\n', a == 0 ? 0 : a - 1);
  // At a = 0 the search may still hit a line break at offset 0; a line start of 1 would then make
  // `a - line` wrap around.
  line = line == SV::npos || a == 0 ? 0 : line + 1;
  if (a - line > 40) line = a - 40;
  // The label must end at most three non-word characters before the value: in "login: quote2023"
  // it does, and the value stays a user name.
  static const Regex label(
      UR"((?i)(?:user(?:[ _\-]?name)?|login|handle|account[ _\-]?name|screen[ _\-]?name|nick(?:name)?|alias|gamertag|@)\W{0,3}\z)");
  return !label.contains(text.substr(line, a - line));
}

}  // namespace tw
