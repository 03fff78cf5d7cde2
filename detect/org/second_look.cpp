// The second look at PERSON and CITY spans against the whole text. Each rule
// reads the span, its line and a fixed window around it (at most 120
// characters before and 40 after), so a long text costs one pass; the
// Cyrillic person finder runs at most once per call, and only when a person
// span holds a Cyrillic letter.
#include "detect/org/second_look.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/regex.h"
#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/brand_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// ---- word sets ----

const TextSet& ORG_TAIL() {
  // Lower-case words that close a company name. org_run asks them about the last word of a run and
  // the word after it, trim_org_tail about the word after the span.
  static const TextSet s{
      U"ai", U"app", U"bar", U"bbq", U"hub", U"inc", U"inn", U"lab", U"llc", U"llp", U"ltd", U"one", U"pay", U"plc",
      U"pro", U"pub", U"spa", U"tea", U"apps", U"bank", U"cafe", U"café", U"club", U"corp", U"deli", U"fund", U"gmbh",
      U"labs", U"plus", U"shop", U"tech", U"cloud", U"diner", U"first", U"funds", U"games", U"grill", U"group",
      U"hotel", U"media", U"money", U"motel", U"pizza", U"prime", U"ramen", U"salon", U"store", U"sushi", U"works",
      U"agency", U"bakery", U"bistro", U"burger", U"church", U"cinema", U"clinic", U"coffee", U"eatery", U"gelato",
      U"global", U"hostel", U"hotels", U"invest", U"lounge", U"market", U"museum", U"resort", U"school", U"stores",
      U"studio", U"tavern", U"wallet", U"academy", U"brewery", U"burgers", U"cantina", U"cantine", U"capital",
      U"college", U"digital", U"finance", U"fintech", U"gallery", U"kitchen", U"limited", U"markets", U"network",
      U"osteria", U"resorts", U"studios", U"systems", U"theater", U"theatre", U"venture", U"advisors", U"advisory",
      U"boutique", U"creperie", U"exchange", U"festival", U"holdings", U"hospital", U"networks", U"partners",
      U"payments", U"pharmacy", U"pizzeria", U"platform", U"software", U"symphony", U"taqueria", U"ventures",
      U"analytics", U"brasserie", U"financial", U"institute", U"insurance", U"orchestra", U"solutions", U"trattoria",
      U"worldwide", U"consulting", U"foundation", U"patisserie", U"restaurant", U"securities", U"steakhouse",
      U"university", U"investments", U"restaurants", U"incorporated", U"philharmonic", U"technologies",
      U"international"};
  return s;
}

// Lower-case nouns that record_attr looks for right after a capitalised word, as in "Northgate
// payouts", where the capitalised word says whose records they are.
const TextSet& RECORD_NOUNS() {
  static const TextSet s{U"api",        U"csv",          U"p&l",          U"pnl",           U"fees",       U"side",
                         U"costs",      U"wires",        U"entity",       U"ledger",        U"orders",     U"portal",
                         U"exports",    U"payouts",      U"payroll",      U"reports",       U"revenue",    U"savings",
                         U"accounts",   U"balances",     U"checking",     U"deposits",      U"expenses",   U"invoices",
                         U"platform",   U"receipts",     U"revenues",     U"contracts",     U"dashboard",  U"transfers",
                         U"workspace",  U"agreements",   U"statements",   U"integration",   U"subscription",
                         U"transactions", U"subscriptions"};
  return s;
}

const TextSet& COMPASS_ADJ() {
  static const TextSet s{U"east",         U"west",         U"latin",        U"north",        U"south",
                         U"middle",       U"central",      U"eastern",      U"greater",      U"western",
                         U"northern",     U"southern",     U"northeast",    U"northwest",    U"southeast",
                         U"southwest",    U"continental",  U"sub-saharan",  U"northeastern", U"northwestern",
                         U"southeastern", U"southwestern"};
  return s;
}

// Kept in capitals, unlike the other sets here, because ach_code_trim looks up the three letters
// as written.
const TextSet& ACH_SEC() {
  static const TextSet s{U"ARC", U"BOC", U"CCD", U"CIE", U"CTX", U"IAT", U"POP", U"PPD", U"RCK", U"TEL", U"WEB"};
  return s;
}

// These words are also part of CONTRACT_TERMS. In contract_term they have a second way to qualify:
// a number or code after them, or an article before them.
const TextSet& DOC_PARTS() {
  static const TextSet s{U"annex",   U"annexe",     U"appendix", U"exhibit", U"schedule", U"attachment", U"addendum",
                         U"section", U"clause",     U"article",  U"recital", U"rider",    U"enclosure"};
  return s;
}

const TextSet& CONTRACT_TERMS() {
  static const TextSet s = [] {
    TextSet v{U"fee",      U"fees",     U"rate",     U"rates",   U"term",    U"terms",     U"price",    U"cost",
              U"costs",    U"charge",   U"charges",  U"period",  U"date",    U"amount",    U"payment",  U"payments",
              U"balance",  U"account",  U"accounts", U"party",   U"parties", U"notice",    U"notices",  U"services",
              U"service",  U"agreement", U"deposit", U"penalty", U"bonus",   U"cap",       U"floor",    U"margin"};
    // contract_term asks this set first and DOC_PARTS only afterwards, so without this merge a
    // word such as "annex" would be turned away before its own test.
    v.insert(DOC_PARTS().begin(), DOC_PARTS().end());
    return v;
  }();
  return s;
}

// Forms of address that merchant_name accepts beside the TITLES table, so that a title followed by
// given names ("Mama Rosa") can be read as a shop name on a merchant line.
const TextSet& TITLES_EXTRA() {
  static const TextSet s{U"don",     U"chef",    U"dona",     U"mama",     U"papa",      U"mamma",    U"nonna",
                         U"senor",   U"uncle",   U"auntie",   U"madame",   U"senora",    U"signor",   U"dottore",
                         U"maestro", U"signora", U"monsieur", U"senorita", U"signorina", U"mademoiselle"};
  return s;
}

// Every word of the brand list with the brands that are also family names, lower case.
const TextSet& brand_words_set() {
  static const TextSet s = [] {
    TextSet v;
    // Brands of several words are broken up, so each of their words is an entry of its own. That
    // is why venue_city, which asks about single-word spans, also checks that the word is no known
    // place.
    static const Regex word(UR"(\p{L}[\w'’&-]*)");
    for (const auto& b : tables_seam::brand_words())
      for (const Match& m : word.find_all(b)) v.insert(lower_word(m.str(b)));
    for (const auto& b : tables_seam::EPONYMOUS_BRANDS()) v.insert(S(b));
    return v;
  }();
  return s;
}

// ---- patterns ----

const Regex& WORD_RX() {
  // Apostrophes and hyphens belong to the word, so "O'Neil-Grant" is one word. The possessive
  // quantifier keeps the match from giving letters back.
  static const Regex rx(UR"(\p{L}[\w'’-]*+)");
  return rx;
}

// The label is followed by a code and then a blank, so it matches only where something stands
// behind the code. In "Exhibit B Jane Doe" the match ends at offset 10, where "Jane" starts.
const Regex& DOC_LABEL_RX() {
  static const Regex rx(
      UR"((?:Annex|Appendix|Exhibit|Schedule|Attachment|Addendum|Section|Part|Article|Clause|Item|Table|Figure|Form|)"
      UR"(Note|Step|Phase|Tier|Plan|Option|Series|Class|Round|Tranche|Box|Line|Page|Sheet|Tab)[ \t]+)"
      UR"((?:[A-Z]{1,2}|\d{1,3}[A-Z]?|[IVX]{1,4})\.?[ \t]+)");
  return rx;
}

// The code without its label, for a span that starts at the code while the label stands in the
// text before it. On its own it would also fit initials, so doc_label_fix pairs it with
// DOC_LABEL_BEFORE_RX.
const Regex& DOC_CODE_RX() {
  static const Regex rx(UR"((?:[A-Z]{1,2}|\d{1,3}[A-Z]?|[IVX]{1,4})\.?[ \t]+)");
  return rx;
}

// The label must run up to the end of the window, directly before the span. The caller gives 14
// characters: "Attachment" and a blank take 11, which leaves the look-behind a character to check.
const Regex& DOC_LABEL_BEFORE_RX() {
  static const Regex rx(
      UR"((?<![\w'’-])(?:Annex|Appendix|Exhibit|Schedule|Attachment|Addendum|Section|Part|Article|Clause|Item|Table|)"
      UR"(Figure|Form|Note|Step|Phase|Tier|Plan|Option|Series|Class|Round|Tranche)[ \t]+\z)");
  return rx;
}

// Evidence that a line is a bank statement entry: one of the four words in capitals, or an amount
// with two decimals such as "1,250.00".
const Regex& STATEMENT_LINE_RX() {
  static const Regex rx(UR"((?<!\w)(?:ACH|DEBIT|CREDIT|PMT)(?!\w)|\d[\d,]*\.\d\d(?!\w))");
  return rx;
}

// The acronyms match in capitals only, and the negative look-ahead stops a match inside a longer
// word such as "APIs".
const Regex& PRODUCT_ACRONYM_RX() {
  static const Regex rx(UR"([ \t]+(?:BI|AI|API|SDK|CRM|ERP|OS|DB|ML|VPN|IDE|CMS|HR|LMS|POS)(?!\w))");
  return rx;
}

const Regex& MONEY_WORDS_RX() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:bank|banking|accounts?|acct|checking|chk|saving|savings|sav|payouts?|paid[ \t]+out|)"
      UR"(transfers?|wires?|deposits?|ach|statements?|iban|routing|balance|sweep|overdraft|cards?|treasury|cash|)"
      UR"(settle|settles|settled|settlements?|payments?|funds|float|ledger|reconcil\w*)(?!\w))");
  return rx;
}

// Used with full_match: two to eight capitals or digits and nothing else. bank_brand takes such a
// word as an account's short name and not as part of a person's name.
const Regex& ACCT_ABBR_RX() {
  static const Regex rx(UR"([A-Z0-9]{2,8})");
  return rx;
}

// The match takes in the blank before the site words and an optional qualifier, so its start is
// the end of the place name: in "Leeds Distribution Centre" it begins right after "Leeds".
// site_name relies on this to cut the name out.
const Regex& SITE_RX() {
  static const Regex rx(
      UR"((?:[ \t]+(?:Regional|Main|Head|Corporate|Distribution|Fulfilment|Fulfillment|Operations|Service))?)"
      UR"([ \t]+(?:HQ|Headquarters|Offices?|Campus|Plant|Warehouse|Branch|Site|Hub|Depot|Factory|Center|Centre|DC|)"
      UR"(Facility|Mill|Yard)(?!\w))");
  return rx;
}

// Tried right after a city. Up to three capitalised words may stand before a convention or arts
// venue, and up to two before an airport, arena or stadium.
const Regex& VENUE_AFTER_RX() {
  static const Regex rx(
      UR"([ \t]+(?:(?:\p{Lu}[\w'’-]*[ \t]+){0,3}?(?:Convention|Conference|Exhibition|Expo|Events?|Civic|)"
      UR"(Performing[ \t]+Arts)[ \t]+(?:Center|Centre|Hall|Complex)(?!\w)|(?:\p{Lu}[\w'’-]*[ \t]+){0,2}?)"
      UR"((?:International[ \t]+)?(?:Airport|Arena|Stadium|Coliseum|Fairgrounds)(?!\w)))");
  return rx;
}

// At least one blank is needed before the legal form, with or without a comma, and it must be a
// whole word: ", Inc" and " LLC" match, " Income" does not.
const Regex& LEGAL_AFTER_RX() {
  static const Regex rx(UR"([ \t]*,?[ \t]+(?:Inc|LLC|Ltd|LTD|Limited|LIMITED|Corp|PLC|Plc|GmbH|LLP|INC|L\.P|LP)(?!\w))");
  return rx;
}

// refine searches for these anywhere in a person span, so one such phrase drops the whole span.
// The look-arounds stop a match inside longer words.
const Regex& LATIN_TERMS_RX() {
  static const Regex rx(
      UR"((?i)(?<!\p{L})(?:pro[ \t]+forma|pro[ \t]+rata|pro[ \t]+bono|pro[ \t]+tem|per[ \t]+diem|per[ \t]+annum|)"
      UR"(per[ \t]+capita|bona[ \t]+fide|ad[ \t]+hoc|ad[ \t]+valorem|de[ \t]+facto|de[ \t]+jure|de[ \t]+minimis|)"
      UR"(status[ \t]+quo|inter[ \t]+alia|pari[ \t]+passu|mutatis[ \t]+mutandis|prima[ \t]+facie|)"
      UR"(quid[ \t]+pro[ \t]+quo|force[ \t]+majeure|vice[ \t]+versa|ex[ \t]+officio|in[ \t]+situ|sine[ \t]+die)(?!\p{L}))");
  return rx;
}

// Up to 19 characters and a separator may stand before the label word, so "Transaction
// description:" matches. The list differs from MERCHANT_FIELD_RX: "memo" and "vendor" are only
// here, "counterparty" and a bare "payee" only there, so an edit to one does not carry over to the
// other.
const Regex& MERCHANT_LABEL_RX() {
  static const Regex rx(
      UR"((?i)[ \t]*(?:[\w \t]{0,19}[ \t_])?(?:description|descriptor|merchant|memo|narrative|details|vendor|)"
      UR"(payee[ _]name|statement[ _]text)[ \t]*:[ \t]*)");
  return rx;
}

const Regex& MERCHANT_FIELD_RX() {
  static const Regex rx(
      UR"((?i)[ \t]*(?:[\w \t]{0,19}[ \t_])?(?:description|descriptor|merchant[ _]name|merchant|payee[ _]name|payee|)"
      UR"(statement[ _]text|transaction[ _]text|counterparty)[ \t]*:[ \t]*)");
  return rx;
}

// ---- small helpers ----

bool has_cyr(SV t) {
  // The range from А to я covers the basic Russian letters. Ё and the Ukrainian letters have code
  // points outside it and are tested one by one.
  return std::any_of(t.begin(), t.end(), [](char32_t c) {
    return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё' || c == U'Ї' || c == U'ї' || c == U'І' || c == U'і' ||
           c == U'Є' || c == U'є' || c == U'Ґ' || c == U'ґ';
  });
}
bool has_ascii_letter(SV t) {
  return std::any_of(t.begin(), t.end(), [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); });
}

// `base` is added to each range, so a caller that passes a span's text and its start gets offsets
// into the whole text.
std::vector<Range> word_ranges(SV t, size_t base = 0) {
  std::vector<Range> out;
  if (std::all_of(t.begin(), t.end(), [](char32_t c) { return c < 0x80; })) {
    // In ASCII the pattern's words are a letter, then letters, digits, "_",
    // "'" and "-": read without a pattern call per word.
    auto letter = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
    auto goes_on = [&](char32_t c) {
      return letter(c) || (c >= U'0' && c <= U'9') || c == U'_' || c == U'\'' || c == U'-';
    };
    for (size_t i = 0; i < t.size();) {
      if (!letter(t[i])) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < t.size() && goes_on(t[j])) ++j;
      out.emplace_back(base + i, base + j);
      i = j;
    }
    return out;
  }
  for (const Match& m : WORD_RX().find_all(t)) out.emplace_back(base + m.start(), base + m.end());
  return out;
}

// The result has one entry for each range, in the same order, so ps[k] is the plain form of the
// word at ws[k]. Callers index both together.
std::vector<S> plains_of(SV text, const std::vector<Range>& ws) {
  std::vector<S> out;
  for (auto [a, b] : ws) out.push_back(brand_plain(text.substr(a, b - a)));
  return out;
}

// These four look-ups compare exactly, so they expect a form already made plain by brand_plain or
// lower_word.
bool given(SV plain) { return _first_names().count(plain) > 0; }
bool family(SV plain) { return _last_names().count(plain) > 0; }
bool english(SV plain) { return _english().contains(plain); }
bool in_gaz(SV plain) { return tables_seam::PLACES().contains(plain); }

// The span's line, read at most LINE_REACH characters to either side: a
// longer line is a run of text rather than a record or table row, and reading
// it whole for every span would cost the square of its length.
constexpr size_t LINE_REACH = 600;
// Without a newline in reach this returns the cap, which is no true line start. The merchant tests
// refuse a span more than 120 or 80 characters into its line, so a capped start never reaches
// their label patterns.
size_t line_start(SV text, size_t s) {
  const size_t floor = s > LINE_REACH ? s - LINE_REACH : 0;
  while (s > floor && text[s - 1] != U'\n') --s;
  return s;
}
size_t line_end(SV text, size_t e) {
  const size_t ceil = std::min(text.size(), e + LINE_REACH);
  while (e < ceil && text[e] != U'\n') ++e;
  return e;
}

// Gives fewer than n characters near the start of the text: with s = 5 and n = 24 it returns the
// first five.
SV before(SV text, size_t s, size_t n) { return text.substr(s >= n ? s - n : 0, std::min(s, n)); }

// `rx` matches at `at` inside the window of `n` characters that starts there.
bool matches_within(const Regex& rx, SV text, size_t at, size_t n, Match* m = nullptr) {
  // Only the far end is cut. The text before `at` stays, so look-behinds still see it and match
  // offsets remain offsets into the whole text.
  return rx.match_at(text.substr(0, std::min(text.size(), at + n)), at, m);
}

// `word` is lower case with its closing punctuation removed, and empty when no word follows. Only
// a single space may stand between the span and the word.
struct NextWord {
  S word;
  // Belongs to the span's last word, not to `word`, and is set even when no word follows it.
  bool possessive = false;
  size_t word_start = 0;  // where the word as written starts (when there is one)
};

// The word after position e (an optional possessive, one blank, then the word).
NextWord next_word(SV text, size_t e) {
  static const Regex rx(UR"((['’][sS])? ((?:\p{L}[\w&'’.-]*+|&)))");
  static const Regex bare_possessive(UR"(['’][sS](?!\w))");
  Match m;
  if (matches_within(rx, text, e, 40, &m)) {
    // The pattern lets dots into a word, so "Inc." arrives with its dot and has to lose it to be
    // found in ORG_TAIL.
    S w = lower_word(m.str(text, 2));
    while (!w.empty() && SV(U".,;:'’").find(w.back()) != SV::npos) w.pop_back();
    return {w, m.matched(1), m.start(2)};
  }
  return {U"", bare_possessive.match_at(text, e), 0};
}

// Inside this unnamed namespace it hides the wider test of the same name from the organisation
// vocabulary. Given names and known places are refused first, and English words unless they are
// listed family names. What is left passes if it is listed or has the shape of a surname.
bool family_word(SV plain) {
  if (plain.empty() || given(plain)) return false;
  if (in_gaz(plain) || (english(plain) && !family(plain))) return false;
  return family(plain) || _surname_like(plain) || strong_surname_latin(plain);
}

// ---- the Cyrillic check ----

bool cyr_namey(SV w) {
  // One reading is enough: an entry in the lexicon, a surname ending or a patronymic.
  return !ru_morph::lexicon().analyze(w).empty() || ru_morph::strong_surname(w) ||
         ru_morph::patronymic_reading(w).has_value();
}

// Each word of a Cyrillic person span has to be confirmed. If all are, the span stays exactly as
// it was; if some are, it is replaced by one span for each run of confirmed words; if none is, it
// disappears.
std::vector<Span> cyr_fix(SV text, std::vector<Span> spans, std::vector<RefineNote>* notes) {
  if (!has_cyr(text)) return spans;
  std::optional<std::vector<ScoredRange>> ranges;
  std::vector<Span> out;
  for (const Span& sp : spans) {
    const SV t = text.substr(sp.start(), sp.end() - sp.start());
    if (sp.etype() != PERSON || !has_cyr(t)) {
      out.push_back(sp);
      continue;
    }
    const auto ws = word_ranges(t, sp.start());
    std::vector<bool> ok;
    for (auto [a, b] : ws) {
      const SV w = text.substr(a, b - a);
      if (!has_cyr(w)) {
        // A word without Cyrillic letters is outside this check and counts as confirmed, so it
        // does not break up a mixed span.
        ok.push_back(true);
        continue;
      }
      // A single word that mixes Cyrillic and ASCII letters is refused before the lexicon is
      // asked.
      if (has_ascii_letter(w)) {
        ok.push_back(false);
        continue;
      }
      if (cyr_namey(w)) {
        ok.push_back(true);
        continue;
      }
      // The finder over the whole text runs once, and only for a word that
      // the lexicon and the name endings leave unconfirmed.
      if (!ranges) ranges = cyr_persons(text);
      ok.push_back(std::any_of(ranges->begin(), ranges->end(), [&](const ScoredRange& r) {
        return r.start <= a && b <= r.end;
      }));
    }
    if (std::all_of(ok.begin(), ok.end(), [](bool b) { return b; })) {
      out.push_back(sp);
      continue;
    }
    if (notes) {
      // The last field of a note is true when the span is gone and false when a part of it
      // remains.
      const bool none = std::none_of(ok.begin(), ok.end(), [](bool b) { return b; });
      notes->push_back({sp.start(), sp.end(), "cyrillic check", none});
    }
    // Confirmed words that follow one another form one span. With ok = yes, yes, no, yes, the
    // result is one span over the first two words and another over the fourth, both with the old
    // type and score.
    for (size_t k = 0; k < ws.size();) {
      if (!ok[k]) {
        ++k;
        continue;
      }
      size_t j = k;
      while (j + 1 < ws.size() && ok[j + 1]) ++j;
      out.emplace_back(ws[k].first, ws[j].second, sp.etype(), sp.score());
      k = j + 1;
    }
  }
  return out;
}

// ---- rules of PERSON and CITY spans ----

// A span that stops one to three letters into a word ends at its last whole word.
std::optional<Range> word_edges(SV text, size_t s, size_t e) {
  // Only an end with letters on both sides cuts a word. For "Anna Kowalska" with the span ending
  // after "Ko" (e = 7), p goes back to 5, the piece has two letters, and the end moves to 4, after
  // "Anna".
  if (e >= text.size() || e == s || !is_letter(text[e]) || !is_letter(text[e - 1])) return Range{s, e};
  size_t p = e;
  while (p > s && is_letter(text[p - 1])) --p;
  // A span that is one cut word, a piece longer than three letters, or a piece not preceded by a
  // blank is left as it is.
  if (p == s || e - p > 3 || !space_char(text[p - 1])) return Range{s, e};
  while (p > s && !is_letter(text[p - 1]) && !is_digit(text[p - 1])) --p;
  // Nothing but punctuation and blanks stood before the piece, so no span is left.
  if (p == s) return std::nullopt;
  return Range{s, p};
}

// A house number and a street of any street type ("22 Aspen Grove,
// Todmorden"): a postal address, not a card payment's merchant line.
bool numbered_street(SV line) {
  static const Regex street(UR"((?<!\d)\d+[A-Za-z]?((?:[ \t]+\p{L}[\p{L}'’-]*\.?){1,4}))");
  for (const Match& m : street.find_all(line)) {
    // The street words are listed capitalised; a statement may write them in capitals.
    const std::vector<S> words = words_of(m.str(line, 1));
    auto street_word = [](const S& w) { return street_suffix_word(to_upper(w.substr(0, 1)) + to_lower(w.substr(1))); };
    // The first word is skipped because a street type needs a name before it: "22 Aspen Grove"
    // counts, "22 Grove" does not.
    if (words.size() >= 2 && std::any_of(words.begin() + 1, words.end(), street_word)) return true;
  }
  return false;
}

// True for a city that closes a merchant line, as Leeds does in "Merchant: CORNER DELI Leeds".
bool merchant_city(SV text, size_t s) {
  static const Regex letters(U"[A-Za-z]{2}");
  const size_t ls = line_start(text, s);
  if (s - ls > 120) return false;
  Match m;
  const SV line = text.substr(ls, s - ls);
  if (!MERCHANT_FIELD_RX().match_at(line, 0, &m)) return false;
  const SV between = line.substr(m.end());
  // Two letters in a row must stand between the label and the city. In "Merchant: Leeds" there is
  // nothing between them, so the city stays.
  return letters.contains(between) && !numbered_street(between);
}

// Judges single words only. A weekday or month always counts, and a trade noun counts when no
// capital follows its first letter. Other ordinary words count unless they are known places.
bool ordinary_place(SV frag) {
  if (frag.find_first_of(U" \t") != SV::npos) return false;
  const S plain = brand_plain(frag);
  if (WEEKDAYS_MONTHS().count(plain)) return true;
  // The std::min keeps the start iterator inside an empty fragment.
  const bool lower_tail = std::none_of(frag.begin() + std::min<size_t>(1, frag.size()), frag.end(),
                                       [](char32_t c) { return is_upper(c); });
  if (lower_tail && is_industry(frag)) return true;
  return ordinary_word(frag) && !in_gaz(plain);
}

bool site_at_end(SV t) {
  Match m;
  return SITE_RX().search(t, m) && m.end() == t.size();
}

// A city goes when a venue or site follows it, when the span itself ends in a site word, or when
// it is a single brand word that is no known place.
bool venue_city(SV text, size_t s, size_t e) {
  const SV t = text.substr(s, e - s);
  if (matches_within(VENUE_AFTER_RX(), text, e, 80) || SITE_RX().match_at(text, e) || site_at_end(t)) return true;
  return t.find_first_of(U" \t") == SV::npos && brand_words_set().count(brand_plain(t)) && !in_gaz(brand_plain(t));
}

// A person span such as "Leeds HQ" is a site when one or two words that form a known place stand
// before the site words. If one of those words is an English first name, the span stays a person.
bool site_name(SV t) {
  Match m;
  if (!SITE_RX().search(t, m) || m.end() != t.size()) return false;
  const SV head = trim(t.substr(0, m.start()));
  const auto ws = word_views(head);
  if (ws.empty() || ws.size() > 2 || !in_gaz(lower_word(collapse_spaces(head)))) return false;
  return std::none_of(ws.begin(), ws.end(), [](SV w) { return tables_seam::en_first_names().contains(LowerWord(w).view()); });
}

// The first word must be a compass adjective, and the rest is looked up as a whole: for "South
// East Asia" that is "east asia".
bool broad_region(SV frag) {
  const S low = lower_word(frag);
  const auto ws = word_views(low);
  if (ws.size() < 2 || !COMPASS_ADJ().count(ws[0])) return false;
  S rest;
  for (size_t k = 1; k < ws.size(); ++k) rest += (k > 1 ? U" " : U"") + S(ws[k]);
  return tables_seam::non_personal_places().contains(rest);
}

bool one_word(SV text, size_t s, size_t e) {
  const auto ws = word_ranges(text.substr(s, e - s), s);
  return ws.size() == 1;
}

// Applies to person and city spans of one word. A document part needs a code after it or a
// determiner before it; any listed term also qualifies through the capitalised word in front of
// it.
bool contract_term(SV text, size_t s, size_t e) {
  static const Regex code(UR"([ \t]+(?:[A-Z]{1,2}|\d{1,3}|[IVX]{1,4})(?:[.-]\d+)?(?!\w))");
  static const Regex determiner(UR"((?i)(?<![\w'’-])(?:a|an|the|this|each|any|such)[ \t]+\z)");
  static const Regex word_before(UR"((?<![\w'’-])(\p{Lu}\p{Ll}+)[ \t]+\z)");
  const SV t = text.substr(s, e - s);
  if (!one_word(text, s, e)) return false;
  const S plain = brand_plain(t);
  if (!CONTRACT_TERMS().count(plain)) return false;
  // Six characters hold the longest determiners with a blank ("this ", "each ") and one more for
  // the look-behind.
  if (DOC_PARTS().count(plain) && (matches_within(code, text, e, 8) || determiner.contains(before(text, s, 6))))
    return true;
  Match m;
  const SV win = before(text, s, 30);
  if (!word_before.search(win, m)) return false;
  const S w = lower_word(m.str(win, 1));
  // The word before must be ordinary English, as in "Monthly Fee". A title, given name or family
  // name there keeps the span, since the term may then be a surname such as "Price".
  return english(w) && !given(w) && !tables_seam::TITLES().contains(w) && !family(w);
}

// nullopt: drop; else the (possibly shortened) span.
std::optional<Range> ach_code_trim(SV text, size_t s, size_t e) {
  static const Regex tail(UR"([ \t]+([A-Z]{3})\z)");
  Match m;
  const SV t = text.substr(s, e - s);
  if (!tail.search(t, m) || !ACH_SEC().count(m.str(t, 1))) return Range{s, e};
  const size_t ls = line_start(text, s);
  // The three letters alone prove little, so the line must also look like a statement entry. In
  // "ACH Anna Berg PPD" the span "Anna Berg PPD" then ends after "Berg".
  if (!STATEMENT_LINE_RX().contains(text.substr(ls, line_end(text, e) - ls))) return Range{s, e};
  const size_t ne = s + m.start();
  // Without a word before the code there is no name to keep.
  if (word_ranges(text.substr(s, ne - s)).empty()) return std::nullopt;
  return Range{s, ne};
}

// A bank closing a payee's name right before the account's details ("Paid
// to: C Nwosu Barclays sort code 20-32-06") is where the account is held:
// the span ends before it. Only banks whose name no family bears are
// cut ("Chase", "Halifax" may close a name).
size_t bank_after_payee(SV text, size_t s, size_t e) {
  static const NameSet BANKS{U"barclays", U"lloyds", U"natwest", U"hsbc", U"santander", U"nationwide", U"monzo",
                             U"revolut", U"tsb"};
  static const Regex account_after(UR"((?i)[ \t]+(?:sort[ \t-]*code|acc|acct|account|a/c|iban|bic|swift)(?!\w))");
  const auto ws = word_ranges(text.substr(s, e - s), s);
  // With fewer than two words the bank would be the whole span, and cutting it would leave
  // nothing.
  if (ws.size() < 2) return e;
  const SV last = text.substr(ws.back().first, ws.back().second - ws.back().first);
  if (!is_upper(last[0]) || !BANKS.count(brand_plain(last))) return e;
  // The new end is that of the word before the bank: "C Nwosu Barclays" keeps its first seven
  // characters, "C Nwosu". Without account words behind it the span is unchanged.
  return account_after.match_at(text, e) ? ws[ws.size() - 2].second : e;
}

// A word joined by "and" to a second place that opens a public body's name
// is the first place of that name, not a given name: "Sandwell and West
// Birmingham NHS Trust", "Sandwell and Dudley Council".
bool place_opening_body(SV text, size_t s, size_t e) {
  static const Regex body_after(
      UR"([ \t]+(?:and|&)[ \t]+((?:North|South|East|West|Central|Greater)[ \t]+)?(\p{Lu}[\w'’-]*)[ \t]+)"
      UR"((?:\p{Lu}[\w'’-]*[ \t]+){0,3}(?:NHS|Council|Police|Constabulary|Authority|Fire[ \t]+and[ \t]+Rescue)(?![\w'’-]))");
  if (!one_word(text, s, e) || given(brand_plain(text.substr(s, e - s)))) return false;
  Match m;
  // The second name counts through a compass word ("West Birmingham") or as a known place
  // ("Dudley"). With neither, the words may join two people and the span stays.
  return body_after.match_at(text, e, &m) &&
         (m.matched(1) || tables_seam::PLACES().contains(LowerWord(m.str(text, 2)).view()));
}

// An English word that is no given name counts as a table heading when its line splits into at
// least three short cells, as "Region | Owner | Status" does.
bool header_word(SV text, size_t s, size_t e) {
  static const Regex split(UR"([ \t]*(?:\||\t|;|,|[ \t]{2,})[ \t]*)");
  static const Regex bad(UR"([\d@])");
  if (!one_word(text, s, e)) return false;
  const S plain = brand_plain(text.substr(s, e - s));
  if (!english(plain) || given(plain)) return false;
  const size_t ls = line_start(text, s);
  const SV line = text.substr(ls, line_end(text, e) - ls);
  size_t cells = 0, from = 0;
  // Returns false to reject the whole line. A blank cell, such as the one before a leading bar, is
  // accepted but not counted; a digit, an at sign or more than four words marks a data row or
  // running text.
  auto cell = [&](SV c) {
    if (is_blank(c)) return true;
    if (word_views(c).size() > 4 || bad.contains(c)) return false;
    ++cells;
    return true;
  };
  Match m;
  while (split.search(line, from, m)) {
    if (m.end() == m.start()) break;
    if (!cell(line.substr(from, m.start() - from))) return false;
    from = m.end();
  }
  // The text after the last separator is a cell too, and the loop does not reach it.
  if (!cell(line.substr(from))) return false;
  return cells >= 3;
}

bool product_word(SV text, size_t s, size_t e) {
  static const Regex word_before(UR"(([A-Za-z]+\.?)[ \t]+\z)");
  if (!one_word(text, s, e) || !PRODUCT_ACRONYM_RX().match_at(text, e)) return false;
  Match m;
  const SV win = before(text, s, 30);
  // A title or given name before the word makes it a likely surname, so it is kept despite the
  // acronym. The given-name test is tried on the lower-cased word and again on its plain form.
  if (word_before.search(win, m)) {
    const S w = lower_word(m.str(win, 1));
    if (tables_seam::TITLES().contains(w) || given(w) || given(brand_plain(w))) return false;
  }
  const S plain = brand_plain(text.substr(s, e - s));
  return english(plain) && !given(plain);
}

// Separates a bank whose name is also a family name from a person of that name. The early returns
// are reasons to keep the person; after them the span still needs a sign of an account in its
// shape or its position.
bool bank_brand(SV text, size_t s, size_t e) {
  static const Regex courtesy(
      UR"((?i)(?<![\w'’-])(?:mrs|mr|ms|miss|dr|dear|hi|hello|hey|thanks|thank[ \t]+you|cc|by)\.?,?[ \t]*\z)");
  static const Regex cap_after(UR"([ \t]+(\p{Lu}[\w'’-]*+))");
  static const Regex nickname(UR"([ \t]+[A-Z]{2,8}(?!\w))");
  static const Regex slash_after(UR"(/[A-Z])");
  static const Regex slash_before(UR"(\p{L}/\z)");
  static const Regex held_at(UR"((?i)(?<!\w)(?:at|with)[ \t]+\z)");
  static const Regex bar_before(UR"(\|[ \t]*\z)");
  const auto ws = word_ranges(text.substr(s, e - s), s);
  if (ws.empty()) return false;
  const SV first = text.substr(ws[0].first, ws[0].second - ws[0].first);
  if (!is_upper(first[0]) || !tables_seam::EPONYMOUS_BRANDS().contains(brand_plain(first))) return false;
  // Further words in the span may only be account abbreviations. A given or family name among them
  // keeps the span, even when written in capitals.
  for (size_t k = 1; k < ws.size(); ++k) {
    const SV w = text.substr(ws[k].first, ws[k].second - ws[k].first);
    const S p = brand_plain(w);
    if (!ACCT_ABBR_RX().full_match(w) || given(p) || family(p)) return false;
  }
  Match m;
  // A capitalised word after the span that is no abbreviation may be the rest of a person's name,
  // so the span is not called a bank.
  if (matches_within(cap_after, text, e, 30, &m) && !ACCT_ABBR_RX().full_match(m.str(text, 1))) return false;
  if (courtesy.contains(before(text, s, 24))) return false;
  const size_t ls = line_start(text, s);
  const SV line = text.substr(ls, line_end(text, e) - ls);
  if (!MONEY_WORDS_RX().contains(line)) return false;
  // Two words here mean brand plus abbreviation, since the loop above let nothing else through. An
  // abbreviation or a slash and a capital right after the span says the same.
  if (ws.size() >= 2 || nickname.match_at(text, e) || slash_after.match_at(text, e)) return true;
  const SV pre = before(text, s, 24);
  if (slash_before.contains(pre) || held_at.contains(pre)) return true;
  // The text before the span on its own line, at most 24 characters of it. If it is blank or ends
  // with a bar, and the line holds a bar, the span opens a table cell.
  const SV line_pre = text.substr(std::max(ls, s >= 24 ? s - 24 : 0), s - std::max(ls, s >= 24 ? s - 24 : 0));
  return (is_blank(line_pre) || bar_before.contains(pre)) && line.find(U'|') != SV::npos;
}

// nullopt: drop; else the span, possibly starting after a document label.
std::optional<Range> doc_label_fix(SV text, size_t s, size_t e) {
  Match m;
  const SV t = text.substr(s, e - s);
  size_t rest = 0;
  // `rest` is where the text behind the label starts, counted from the span's start. With neither
  // a whole label nor a code that has its label in front, the span is returned unchanged.
  if (DOC_LABEL_RX().match_at(t, 0, &m)) rest = m.end();
  else if (DOC_CODE_RX().match_at(t, 0, &m) && DOC_LABEL_BEFORE_RX().contains(before(text, s, 14))) rest = m.end();
  else return Range{s, e};
  const auto ws = word_ranges(t.substr(rest), s + rest);
  // A single word behind the label is a heading ("Exhibit B Pricing") and not a full name, so the
  // span goes.
  if (ws.size() < 2) return std::nullopt;
  const auto ps = plains_of(text, ws);
  const bool brand = std::any_of(ws.begin(), ws.end(), [&](Range r) { return camel_brand(text.substr(r.first, r.second - r.first)); });
  // Only the first and the last word are looked up, so a middle name need not be known. The span
  // then starts at the given name, without its label.
  if (given(ps.front()) && family(ps.back()) && !brand) return Range{ws.front().first, e};
  return std::nullopt;
}

// The start never changes, and the caller compares only the end. A cut is made only when the last
// word is a given name and no family name, because then it may belong to the company name that
// follows.
Range trim_org_tail(SV text, size_t s, size_t e) {
  const SV t = text.substr(s, e - s);
  const auto ws = word_ranges(t, s);
  if (ws.size() < 2) return {s, e};
  const S last = brand_plain(text.substr(ws.back().first, ws.back().second - ws.back().first));
  const bool given_last = given(last) && !family_word(last);
  const size_t comma = t.find(U',');
  if (comma != SV::npos && ORG_TAIL().count(next_word(text, e).word) && given_last)
    return comma == 0 ? Range{s, e} : Range{s, s + comma};
  if (LEGAL_AFTER_RX().match_at(text, e) && given_last) return {s, ws[ws.size() - 2].second};
  return {s, e};
}

// Brands glued from English words or built on English endings are written in
// Latin letters: a word without one is neither, and the tests cost a lexicon
// walk per word, so such words (most of a Cyrillic text's names) skip them.
bool latin_brand_shape(SV w) { return has_ascii_letter(w); }

// Tried twice, because the first form loses every closing "s" and apostrophe: "PayHub's" becomes
// "PayHub", but "PayLabs" becomes "PayLab". The second form loses only a real possessive.
bool camel_word(SV w) {
  if (!latin_brand_shape(w)) return false;
  S bare(w);
  while (!bare.empty() && (bare.back() == U's' || bare.back() == U'\'' || bare.back() == U'’')) bare.pop_back();
  return (!bare.empty() && camel_brand(bare)) || camel_brand(cut_possessive(w));
}

// ---- runs of adjacent person spans ----

bool org_run(SV text, size_t s, size_t e) {
  // Tells whether a run of person words is a company name, either by its own last word or by the
  // word that follows it.
  const SV t = text.substr(s, e - s);
  const auto ws = word_ranges(t, s);
  if (ws.empty()) return false;
  const auto ps = plains_of(text, ws);
  // A given name first and a family name last make a person, whatever follows, unless the last
  // word is itself a company word.
  if (ws.size() >= 2 && given(ps.front()) && family(ps.back()) && !ORG_TAIL().count(ps.back())) return false;
  if (ws.size() >= 2 && ORG_TAIL().count(ps.back()) &&
      std::none_of(ps.begin(), ps.end() - 1, [](const S& p) { return family_word(p); }))
    return true;
  const NextWord nw = next_word(text, e);
  if (!ORG_TAIL().count(nw.word) || t.find(U',') != SV::npos) return false;
  // next_word returns lower case, so the word is read again from the text to see how it was
  // written.
  const SV as_written = WORD_RX().match_at(text, nw.word_start) ? text.substr(nw.word_start, nw.word.size()) : SV{};
  // A company word written small after a capitalised name is the sentence
  // going on ("Ingrid Halvik works here"), not the rest of a company name.
  if (!as_written.empty() && is_lower(as_written[0]) && std::any_of(t.begin(), t.end(), [](char32_t c) { return is_upper(c); }))
    return false;
  // A following word of at most four letters in capitals, such as "LLC", counts only when the run
  // is in capitals too.
  const bool short_caps = !as_written.empty() && is_all_caps(as_written) &&
                          std::count_if(as_written.begin(), as_written.end(), [](char32_t c) { return is_letter(c); }) <= 4;
  if (short_caps && !is_all_caps(t)) return false;
  const bool run_possessive = t.size() >= 2 && (t.back() == U's' || t.back() == U'S') &&
                              (t[t.size() - 2] == U'\'' || t[t.size() - 2] == U'’');
  // The possessive may lie behind the span or inside it. "Anna's Kitchen" is a company name for a
  // lone given name; with more words the possessive points to a person who owns something.
  if (nw.possessive || run_possessive) return ws.size() == 1 && given(ps.front());
  if (std::any_of(ps.begin(), ps.end(), [](const S& p) { return family_word(p); })) return false;
  return true;
}

// A single capitalised word followed by a record noun, with an optional period between them:
// "Northgate Q3 payouts". A possessive keeps the span, since a person can own records.
bool record_attr(SV text, size_t s, size_t e) {
  static const Regex shape(UR"(\p{Lu}\p{Ll}+|\p{Lu}{3,})");
  static const Regex noun_after(
      UR"([ \t]+(?:(?:[A-Z][a-z]{2}[-–][A-Z][a-z]{2}|Q[1-4]|H[12]|\d{4}|FY\d{2,4})[ \t]+)?([\w&]+))");
  static const Regex opening(UR"((?:[.!?:]|\n)\s*\z)");
  static const Regex courtesy(UR"((?<![\w'’-])(?:mrs|mr|ms|dr|dear|hi|hello|thanks|thank[ \t]+you)\.?[ \t]*\z)");
  static const Regex possessive(UR"(['’][sS](?!\w))");
  const SV t = text.substr(s, e - s);
  if (!shape.full_match(t) || possessive.match_at(text, e)) return false;
  Match m;
  if (!matches_within(noun_after, text, e, 40, &m) || !RECORD_NOUNS().count(LowerWord(m.str(text, 1)).view())) return false;
  // At the start of the text, a sentence or a line, or after a colon, the capital letter says
  // nothing about a name, so the span is kept.
  if (s == 0 || opening.contains(before(text, s, 4))) return false;
  // The pattern is in lower case and has no case flag, so the window is lowered before the test.
  return !courtesy.contains(LowerWord(before(text, s, 20)).view());
}

class PersonIndex {
 public:
  explicit PersonIndex(std::vector<Range> r) : r_(std::move(r)) {}
  // Whether some person overlaps [s, e): the persons are sorted and never overlap.
  bool overlaps(size_t s, size_t e) const {
    // Finds the first person that ends after s; it overlaps if it starts before e. With persons
    // [0,5) and [10,15), the query [5,10) finds the second, which starts at 10, so there is no
    // overlap. Unsorted ranges would break the search.
    auto it = std::lower_bound(r_.begin(), r_.end(), s, [](const Range& r, size_t v) { return r.second <= v; });
    return it != r_.end() && it->first < e;
  }

 private:
  std::vector<Range> r_;
};

// A span is a brand when it fills one item of a list of at least four whose direct neighbours look
// like brands and are not person spans themselves.
bool brand_list_member(SV text, size_t s, size_t e, const PersonIndex& persons) {
  static const Regex markup(UR"(<\w|\w>)");
  static const Regex brand_item(UR"(\p{Lu}[\w&.'’-]*(?: \p{Lu}[\w&.'’-]*){0,2})");
  static const Regex lead(UR"((?i)(?:and|or|&)[ \t]+)");
  constexpr size_t MAX_ITEM = 200;  // longer runs are no brand names: the look stays a fixed window
  if (markup.contains(text.substr(s >= 40 ? s - 40 : 0, (e - (s >= 40 ? s - 40 : 0)) + 40))) return false;
  auto is_sep = [](char32_t c) { return c == U',' || c == U';' || c == U'/'; };
  auto left_end = [](char32_t c) { return c == U'\n' || c == U'|' || c == U'\t' || c == U':'; };
  auto right_end = [](char32_t c) { return c == U'\n' || c == U'|' || c == U'\t'; };
  // Items of the list as ranges, trimmed, nearest first on each side.
  static const Regex item_lead(UR"([ \t]*(?:(?i:and|or|&)[ \t]+)?)");
  auto trimmed = [&](size_t a, size_t b) {
    while (a < b && (text[a] == U' ' || text[a] == U'\t')) ++a;
    while (b > a && (text[b - 1] == U' ' || text[b - 1] == U'\t')) --b;
    Match m;
    // Cutting the text at b keeps a leading "and" from being matched beyond the item's end.
    if (lead.match_at(text.substr(0, b), a, &m)) a = m.end();
    return Range{a, b};
  };
  // The span covers its item whole: only blanks and a leading "and", "or"
  // or "&" beside it up to the item's edges.
  size_t a = s;
  while (a > 0 && !is_sep(text[a - 1]) && !left_end(text[a - 1]) && s - a <= MAX_ITEM) --a;
  size_t b = e;
  while (b < text.size() && !is_sep(text[b]) && !right_end(text[b]) && b - e <= MAX_ITEM) ++b;
  // If other words share the item with the span, it is part of a phrase and no list entry.
  if (!item_lead.full_match(text.substr(a, s - a)) || !is_blank(text.substr(e, b - e))) return false;
  std::vector<Range> before_items, after_items;
  size_t p = a;
  // At most three items are read on each side, which bounds the work in a long list. p moves to
  // the start of the item just read, so the next turn tests the separator before it.
  while (before_items.size() < 3 && p > 0 && is_sep(text[p - 1])) {
    size_t q = p - 1;
    while (q > 0 && !is_sep(text[q - 1]) && !left_end(text[q - 1]) && p - q <= MAX_ITEM) --q;
    if (p - q > MAX_ITEM) return false;
    before_items.push_back(trimmed(q, p - 1));
    p = q;
  }
  p = b;
  while (after_items.size() < 3 && p < text.size() && is_sep(text[p])) {
    size_t q = p + 1;
    while (q < text.size() && !is_sep(text[q]) && !right_end(text[q]) && q - p <= MAX_ITEM) ++q;
    if (q - p > MAX_ITEM) return false;
    after_items.push_back(trimmed(p + 1, q));
    p = q;
  }
  // "A, B, Span, C" is just long enough: two items before, one after and the span itself. A span
  // at either end of the list does not qualify.
  if (before_items.size() + after_items.size() + 1 < 4 || before_items.empty() || after_items.empty()) return false;
  auto brand_like = [&](Range r) {
    return r.first < r.second && brand_item.full_match(text.substr(r.first, r.second - r.first)) &&
           !persons.overlaps(r.first, r.second);
  };
  if (!brand_like(before_items[0]) || !brand_like(after_items[0])) return false;
  int near = 0;
  for (size_t k = 0; k < 2; ++k) {
    if (k < before_items.size() && brand_like(before_items[k])) ++near;
    if (k < after_items.size() && brand_like(after_items[k])) ++near;
  }
  return near >= 2;
}

// Works only on a line that opens with a merchant label, with the span at most 80 characters in.
// Then a title with given names, a store number right before the span, or a known town right after
// it is enough.
bool merchant_name(SV text, size_t s, size_t e) {
  static const Regex store_code(UR"((?:^|(?<=[ \t*#]))(?:[A-Za-z]{0,4}|#)\d{2,6}[ \t]*(?:\*[ \t]*)?\z)");
  static const Regex town_after(UR"([ \t,]+(\p{Lu}\p{Ll}+|\p{Lu}{3,})(?!\w))");
  const size_t ls = line_start(text, s);
  if (s - ls > 80) return false;
  Match m;
  if (!MERCHANT_LABEL_RX().match_at(text.substr(0, s), ls, &m)) return false;
  const auto ws = word_ranges(text.substr(s, e - s), s);
  const auto ps = plains_of(text, ws);
  if (ws.size() >= 2 && (tables_seam::TITLES().contains(ps[0]) || TITLES_EXTRA().count(ps[0])) &&
      std::all_of(ps.begin() + 1, ps.end(), [](const S& p) { return given(p) && !family_word(p); }))
    return true;
  // Only the text between label and span is searched, and the code must touch the span, as "#1234
  // " does.
  if (store_code.contains(text.substr(m.end(), s - m.end()))) return true;
  return matches_within(town_after, text, e, 30, &m) && in_gaz(lower_word(m.str(text, 1)));
}

// Works on the spans that survived the single-span rules. Neighbouring person spans are judged
// together, because a company name may have been found in pieces.
std::vector<Span> person_runs(SV text, const std::vector<Span>& spans, std::vector<RefineNote>* notes) {
  std::vector<Range> ranges;
  for (const Span& sp : spans)
    if (sp.etype() == PERSON) ranges.emplace_back(sp.start(), sp.end());
  const PersonIndex persons(std::move(ranges));
  auto note = [&](const Span& sp, const char* rule) {
    if (notes) notes->push_back({sp.start(), sp.end(), rule, true});
  };
  std::vector<Span> out;
  for (size_t i = 0; i < spans.size();) {
    if (spans[i].etype() != PERSON) {
      out.push_back(spans[i++]);
      continue;
    }
    size_t j = i + 1;
    // The order test comes first because the offsets are unsigned: for overlapping spans the
    // subtraction would wrap round. A gap is at most two blanks or tabs, so a line break ends the
    // run.
    while (j < spans.size() && spans[j].etype() == PERSON && spans[j].start() >= spans[j - 1].end() &&
           spans[j].start() - spans[j - 1].end() <= 2) {
      const SV gap = text.substr(spans[j - 1].end(), spans[j].start() - spans[j - 1].end());
      if (gap.find_first_not_of(U" \t") != SV::npos) break;
      ++j;
    }
    // `last` closes the part of the run that is judged and kept, `j` the run itself. They differ
    // when the final span is a lone given name before a legal form.
    size_t last = j;
    if (j - i >= 2) {
      const Span& tail = spans[j - 1];
      const auto ws = word_ranges(text.substr(tail.start(), tail.end() - tail.start()), tail.start());
      const S p = ws.size() == 1 ? brand_plain(text.substr(ws[0].first, ws[0].second - ws[0].first)) : S();
      if (ws.size() == 1 && given(p) && !family_word(p) && LEGAL_AFTER_RX().match_at(text, tail.end())) {
        note(tail, "given name before a legal form");
        last = j - 1;
      }
    }
    const size_t s = spans[i].start(), e = spans[last - 1].end();
    const char* why = nullptr;
    // The company test sees the whole run; the other three need a run of one span, because they
    // read its direct surroundings as those of a single name.
    if (org_run(text, s, e)) why = "organisation run";
    else if (last - i == 1 && record_attr(text, s, e)) why = "record attribute";
    else if (last - i == 1 && brand_list_member(text, s, e, persons)) why = "brand list member";
    else if (last - i == 1 && merchant_name(text, s, e)) why = "merchant name";
    if (why) {
      for (size_t k = i; k < last; ++k) note(spans[k], why);
    } else {
      out.insert(out.end(), spans.begin() + i, spans.begin() + last);
    }
    // Continuing at j and not at `last` is what drops a given name cut off above.
    i = j;
  }
  return out;
}

// One hook for the whole program, held in a function so that it exists at its first use. An empty
// hook means no tracing.
RefineTrace& refine_trace() {
  static RefineTrace trace;
  return trace;
}

}  // namespace

void set_refine_trace(RefineTrace trace) { refine_trace() = std::move(trace); }

// The Cyrillic check runs first, then the single-span rules, then person_runs on what is left.
// Spans of other types pass through unchanged. Person spans are expected in text order, since
// PersonIndex searches them by halves.
std::vector<Span> refine(SV text, std::vector<Span> spans, std::vector<RefineNote>* notes) {
  // The inner call gets a notes list, so this branch is not taken a second time. A caller that
  // passes its own list gets the notes there, and the hook is not called.
  if (refine_trace() && !notes) {
    std::vector<RefineNote> traced;
    std::vector<Span> out = refine(text, std::move(spans), &traced);
    refine_trace()(text, traced);
    return out;
  }
  if (std::none_of(spans.begin(), spans.end(), [](const Span& s) { return s.etype() == PERSON || s.etype() == CITY; }))
    return spans;
  // The word sets are built on the first text that has a span to look at,
  // not in the middle of a later one.
  static const bool sets_built = (_first_names(), _last_names(), _english(), brand_words_set(), true);
  (void)sets_built;
  // This may split one span into several, so it has to come before the loop that judges each span.
  spans = cyr_fix(text, std::move(spans), notes);
  std::vector<Span> out;
  out.reserve(spans.size());
  for (const Span& sp : spans) {
    const bool person = sp.etype() == PERSON, city = sp.etype() == CITY;
    if (!person && !city) {
      out.push_back(sp);
      continue;
    }
    // The working edges, which the trims below move. Notes about a dropped span use the original
    // edges from `sp`.
    size_t s = sp.start(), e = sp.end();
    const char* why = nullptr;
    auto drop = [&](const char* rule) {
      why = rule;
      return true;
    };
    auto t = [&] { return text.substr(s, e - s); };
    if (auto r = word_edges(text, s, e)) {
      if (r->second != e && notes) notes->push_back({s, e, "cut word piece", false});
      e = r->second;
    } else {
      drop("cut word piece");
    }
    // The first rule that fits gives the reason, so the order decides which name appears in the
    // notes when several would fit.
    if (!why) {
      if (city && merchant_city(text, s)) drop("merchant's town");
      else if (city && ordinary_place(t())) drop("everyday word");
      else if (city && venue_city(text, s, e)) drop("venue or brand");
      else if (person && site_name(t())) drop("company site");
      else if (person && place_opening_body(text, s, e)) drop("place opening a body's name");
      else if (city && broad_region(t())) drop("broad region");
      else if (person && LATIN_TERMS_RX().contains(t())) drop("latin term");
      else if (contract_term(text, s, e)) drop("contract term");
    }
    // Trims come before the drop tests, so the table, product and bank tests see the span without
    // a payment code or a closing bank name.
    if (!why && person) {
      if (auto r = ach_code_trim(text, s, e)) {
        if (r->second != e && notes) notes->push_back({s, e, "ACH code", false});
        e = r->second;
        if (const size_t ne = bank_after_payee(text, s, e); ne != e) {
          if (notes) notes->push_back({s, e, "bank after the payee", false});
          e = ne;
        }
        if (header_word(text, s, e)) drop("table header word");
        else if (product_word(text, s, e)) drop("product word");
        else if (bank_brand(text, s, e)) drop("bank name");
      } else {
        drop("ACH code");
      }
    }
    if (why) {
      if (notes) notes->push_back({sp.start(), sp.end(), why, true});
      continue;
    }
    // The remaining rules deal with names of people, so a city is finished here.
    if (city) {
      out.emplace_back(s, e, sp.etype(), sp.score());
      continue;
    }
    if (auto r = doc_label_fix(text, s, e)) {
      if (r->first != s && notes) notes->push_back({s, e, "document label", false});
      s = r->first;
    } else {
      if (notes) notes->push_back({sp.start(), sp.end(), "document label", true});
      continue;
    }
    if (Range r = trim_org_tail(text, s, e); r.second != e) {
      if (notes) notes->push_back({s, e, "company tail", false});
      e = r.second;
    }
    // The words are read again because the label and company trims may have moved both edges.
    const auto ws = word_ranges(t(), s);
    std::vector<SV> words;
    for (auto [a, b] : ws) words.push_back(text.substr(a, b - a));
    // One camel-case word drops the span. A coined brand does so only if the other words are
    // coined too or are English words that are no given names. Ordinary words drop it only when
    // every word is one, and a span without words is kept.
    if (std::any_of(words.begin(), words.end(), camel_word)) drop("camel-case brand");
    else if (std::any_of(words.begin(), words.end(), [](SV w) { return latin_brand_shape(w) && coined_brand(w); }) &&
             std::all_of(words.begin(), words.end(), [](SV w) {
               if (latin_brand_shape(w) && coined_brand(w)) return true;
               const S p = brand_plain(w);
               return english(p) && !given(p);
             }))
      drop("coined brand");
    else if (!words.empty() && std::all_of(words.begin(), words.end(), [](SV w) { return ordinary_word(w); }))
      drop("ordinary words");
    if (why) {
      if (notes) notes->push_back({sp.start(), sp.end(), why, true});
      continue;
    }
    out.emplace_back(s, e, sp.etype(), sp.score());
  }
  // Runs last because whether spans are neighbours depends on their final edges.
  return person_runs(text, out, notes);
}

}  // namespace tw::detail
