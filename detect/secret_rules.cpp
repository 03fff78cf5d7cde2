// User names, passwords and secret-shaped tokens, and the token tests they
// stand on. Patterns and word sets are built once, on first use.
#include "detect/secret_rules.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <unordered_set>

#include "core/text.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;
using WordSet = std::unordered_set<S>;

Regex ci(SV p) { return Regex(p, PCRE2_CASELESS); }

// Short pieces that file-style names use besides words.
const WordSet& FILEISH_SHORT() {
  static const WordSet w{U"p",  U"q",  U"v",  U"w",  U"ct", U"fy", U"hr", U"id",
                         U"it", U"no", U"pg", U"po", U"pt", U"sa", U"vs"};
  return w;
}

// Words of file and folder names.
const WordSet& FILEISH_WORDS() {
  static const WordSet w{
      U"pg",         U"po",        U"att",       U"bak",       U"bug",       U"day",       U"dir",       U"doc",
      U"img",        U"inv",       U"irs",       U"job",       U"log",       U"lot",       U"new",       U"old",
      U"pic",        U"rev",       U"rpt",       U"run",       U"ssa",       U"tab",       U"tax",       U"tmp",
      U"vat",        U"ver",       U"bill",      U"book",      U"call",      U"case",      U"clip",      U"copy",
      U"data",       U"deck",      U"docs",      U"file",      U"form",      U"hmrc",      U"item",      U"logs",
      U"memo",       U"note",      U"page",      U"part",      U"plan",      U"proj",      U"room",      U"scan",
      U"site",       U"stub",      U"task",      U"temp",      U"test",      U"unit",      U"week",      U"year",
      U"annex",      U"audio",     U"audit",     U"batch",     U"bills",     U"build",     U"chart",     U"draft",
      U"files",      U"final",     U"floor",     U"image",     U"issue",     U"month",     U"notes",     U"order",
      U"photo",      U"quote",     U"sales",     U"sheet",     U"slide",     U"store",     U"story",     U"table",
      U"taxes",      U"track",     U"video",     U"agenda",    U"backup",    U"budget",    U"client",    U"export",
      U"folder",     U"import",    U"income",    U"ledger",    U"letter",    U"report",    U"return",    U"review",
      U"sample",     U"screen",    U"ticket",    U"vendor",    U"account",   U"archive",   U"capture",   U"chapter",
      U"exhibit",    U"expense",   U"invoice",   U"journal",   U"meeting",   U"minutes",   U"payroll",   U"payslip",
      U"paystub",    U"project",   U"receipt",   U"release",   U"returns",   U"section",   U"summary",   U"version",
      U"accounts",   U"appendix",  U"contract",  U"customer",  U"document",  U"estimate",  U"expenses",  U"proposal",
      U"purchase",   U"schedule",  U"supplier",  U"untitled",  U"workbook",  U"purchases", U"recording", U"statement",
      U"timesheet",  U"attachment", U"screenshot", U"transcript"};
  return w;
}

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A word of a file-style name that reads as ordinary writing.
bool plain_word(const S& w) {
  if (FILEISH_WORDS().count(w) || FILEISH_SHORT().count(w) || NAMEY_FIRST().count(w) || COMMON_LOWER().count(w) ||
      tables_seam::NOT_NAMES().count(w))
    return true;
  return w.size() >= 3 && !is_given(w) && !is_family(w) && _wordlike(w);
}

}  // namespace

const Regex& BIZ_REF_PREFIX() {
  static const Regex rx = ci(
      UR"(\A(?:INV|INVOICE|DOC|ORDER|ORD|REF|PO|SO|SKU|TKT|TICKET|CASE|CLM|CLAIM|ITEM|PART|PROJ|PRJ|REQ|RFQ|QUOTE|QT|BILL|RCPT|RECEIPT|TXN|TRX|BATCH|LOT|MODEL|SERIAL|SN|ISO|EN|IEC|ANSI|RFC|FORM|SCHEDULE|BOX|LINE|PAGE|REV|VER|V|VERSION|BUILD|RELEASE|CHAPTER|SECTION|TABLE|FIG|ACT|HR|S|SB|AB|HB)[-_ ])");
  return rx;
}

const Regex& UNIT_TAIL() {
  static const Regex rx = ci(
      UR"([0-9]+(?:[.,][0-9]+)?(?:st|nd|rd|th|am|pm|kg|g|mg|mcg|ml|l|cl|cm|mm|m|km|k|bn|b|x|s|sec|h|hr|hrs|min|mins|yr|yrs|px|pt|gb|mb|kb|tb|ghz|mhz|hz|kw|kwh|w|v|mah|lb|lbs|oz|ft|in|mi|mph|kph|p|d|y|q|gbp|usd|eur))");
  return rx;
}

bool _word_number_token(SV t) {
  std::vector<S> words;
  bool any_part = false;
  size_t i = 0;
  while (i < t.size()) {
    char32_t c = t[i];
    if (c == U'.' || c == U'_' || c == U'-') {
      ++i;
      continue;
    }
    any_part = true;
    if (ascii_digit(c)) {
      size_t j = i;
      while (j < t.size() && ascii_digit(t[j])) ++j;
      if (j - i > 8) return false;
      i = j;
    } else if (is_letter(c)) {
      size_t j = i;
      while (j < t.size() && is_letter(t[j])) ++j;
      words.push_back(lower_word(t.substr(i, j - i)));
      i = j;
    } else {
      return false;
    }
  }
  if (!any_part) return false;
  if (std::none_of(words.begin(), words.end(), [](const S& w) { return w.size() >= 3; })) return false;
  for (const S& w : words) {
    if (w.size() < 3 && !FILEISH_SHORT().count(w)) return false;
    if (plain_word(w)) continue;
    bool halves = false;
    for (size_t cut = 3; w.size() >= 6 && cut + 3 <= w.size() && !halves; ++cut)
      halves = plain_word(w.substr(0, cut)) && plain_word(w.substr(cut));
    if (!halves) return false;
  }
  return true;
}

}  // namespace tw::detail
