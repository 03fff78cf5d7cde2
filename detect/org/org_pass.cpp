// The organisation pass. `org_words` learns, once per text, the words of the
// company names that name no person, so that a lone person span made only of
// such words ("Acme" after "Acme Ltd") is recognised as the company; the
// pass after the person post-passes separates persons from firm names.
#include "detect/org/org_pass.h"

#include <algorithm>
#include <optional>

#include "core/line_feeds.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/language_seam.h"
#include "detect/match_starts.h"
#include "detect/name_words.h"
#include "detect/org/brand_words.h"
#include "detect/org/org_contact.h"
#include "detect/org/office_addresses.h"
#include "detect/org/org_names.h"
#include "detect/chunk_pass.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_index.h"

namespace tw::detail {

const OrgWordSet& ORG_PASS_LEAD() {
  static const OrgWordSet s{
      U"a",        U"an",        U"at",         U"by",         U"co",          U"fw",         U"in",       U"of",
      U"on",       U"re",        U"to",         U"ach",        U"and",         U"for",        U"fwd",      U"its",
      U"our",      U"pay",       U"pos",        U"the",        U"via",         U"attn",       U"bill",     U"card",
      U"dear",     U"from",      U"memo",       U"name",       U"note",        U"orig",       U"paid",     U"sent",
      U"ship",     U"sold",      U"text",       U"that",       U"this",        U"visa",       U"wire",     U"with",
      U"your",     U"debit",     U"legal",      U"payee",      U"remit",       U"their",      U"zelle",    U"client",
      U"credit",   U"entity",    U"holder",     U"parent",     U"source",      U"vendor",     U"account",  U"between",
      U"company",  U"deposit",   U"invoice",    U"payment",    U"summary",     U"customer",   U"employer", U"merchant",
      U"payments", U"purchase",  U"received",   U"supplier",   U"transfer",    U"reference",  U"transfers", U"contractor",
      U"mastercard", U"registered", U"subsidiary", U"description", U"counterparty"};
  return s;
}

const OrgWordSet& ROLE_TITLES() {
  static const OrgWordSet s{
      U"cpa",       U"ea",         U"cma",        U"cfa",        U"cfp",        U"cia",       U"cisa",      U"acca",
      U"aca",       U"fca",        U"cta",        U"ata",        U"cima",       U"caia",      U"frm",       U"pmp",
      U"esq",       U"jd",         U"llm",        U"md",         U"dds",        U"dvm",       U"rn",        U"np",
      U"pa",        U"phd",        U"mba",        U"ceo",        U"cfo",        U"coo",       U"cto",       U"cio",
      U"cmo",       U"chro",       U"vp",         U"svp",        U"evp",        U"gc",        U"accountant", U"bookkeeper",
      U"auditor",   U"attorney",   U"lawyer",     U"solicitor",  U"barrister",  U"notary",    U"paralegal", U"counsel",
      U"advisor",   U"adviser",    U"consultant", U"broker",     U"realtor",    U"agent",     U"recruiter", U"controller",
      U"treasurer", U"secretary",  U"director",   U"manager",    U"founder",    U"cofounder", U"engineer",  U"designer",
      U"developer", U"analyst",    U"assistant",  U"intern",     U"contractor", U"freelancer", U"tutor",    U"teacher",
      U"senior",    U"junior",     U"chief",      U"head",       U"lead",       U"deputy",    U"associate", U"regional",
      U"general",   U"managing",   U"executive",  U"officer",    U"partner",    U"representative", U"rep", U"contact",
      U"buyer"};
  return s;
}

namespace {

using S = std::u32string;
using SV = std::u32string_view;

bool in(const OrgWordSet& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }

// ---- tables of the pass ----

const OrgWordSet& BUSINESS_WORDS() {
  static const OrgWordSet s{
      U"spv",      U"fund",     U"asset",     U"funds",      U"trust",      U"assets",     U"equity",
      U"feeder",   U"growth",   U"invest",    U"master",     U"realty",     U"capital",    U"custody",
      U"holding",  U"nominee",  U"vehicle",   U"venture",    U"advisers",   U"advisors",   U"holdings",
      U"nominees", U"partners", U"trustees",  U"ventures",   U"custodian",  U"depositary", U"depository",
      U"management", U"properties", U"securities", U"investments", U"opportunities"};
  return s;
}

const OrgWordSet& MONTHS() {
  static const OrgWordSet s{U"jan",     U"feb",      U"mar",   U"apr",   U"may",    U"jun",       U"jul",     U"aug",
                            U"sep",     U"sept",     U"oct",   U"nov",   U"dec",    U"january",   U"february", U"march",
                            U"april",   U"june",     U"july",  U"august", U"september", U"october", U"november",
                            U"december"};
  return s;
}

const OrgWordSet& THE_NOT() {
  static const OrgWordSet s{U"who",      U"whom",    U"whose",  U"which",     U"that",     U"boys",     U"girls",
                            U"kids",     U"twins",   U"children", U"couple",  U"parents",  U"family",   U"families",
                            U"sisters",  U"brothers", U"home",  U"house",     U"household", U"residence", U"estate"};
  return s;
}

// Firm, business and venue nouns, as one alternation (an "s?" makes the plural optional).
constexpr SV FIRM_NOUNS = UR"(Invest|Investments?|Fund|Funds|Capital|Ventures?|Partners|Holdings?|Equity|Advisors|)"
                          UR"(Advisers|Asset[ \t]+Management|Law|Legal|Attorneys)";
constexpr SV VENUE_NOUNS = UR"(Cantina|Lounge|Burgers?|Cafe|Café|Coffee|Bar|Grill|Kitchen|Restaurant|Bistro|Pizzeria|)"
                           UR"(Pizza|Bakery|Boulangerie|Deli|Diner|Tavern|Pub|Brewery|Hotel|Hostel|Spa|Salon|Boutique|)"
                           UR"(Market|Store|Shop|Garage)";
constexpr SV OTHER_NOUNS = UR"(Labs?|Tech|Technologies|Payments?|Pay|Money|Bank|Banking|Checking|Savings|Media|Studios?|)"
                           UR"(Group|AI|Ai|Software|Systems|Digital|Trade|Trading|Consulting|Solutions|Services|Agency|)"
                           UR"(Foundation|Finance|Financial|Apps?|Games|Network|Cloud|Health|Analytics|Data|Marketing|)"
                           UR"(Licensing|Entertainment|Mobile|Online|Global|International|Ads|Advertising|Orchestra|)"
                           UR"(Philharmonic|Symphony|Theatre|Theater|Museum|Academy|Institute)";
constexpr SV TAIL_NOUNS = UR"(Transport|Transportation|Logistics|Travel|Tours)";
constexpr SV PRODUCT_NOUNS = UR"(Code|Sheets|Docs|Desktop|API|SDK|Plugin|Extension|Bot|Assistant|Subscription|)"
                             UR"(Workspace|Chat|GPT|Premium|Enterprise|Console|Dashboard|Platform|Connect|SUBSCRIPTION)";

S org_nouns() { return ORG_NOUNS(); }

const OrgWordSet& ORG_NOUN_WORDS() {
  static const OrgWordSet s = [] {
    OrgWordSet out;
    static const Regex word(UR"([A-Za-zé]+)");
    for (SV list : {S(org_nouns()), S(PRODUCT_NOUNS)}) {
      // Each "X?" entry gives its plural; the letter words of every entry are taken.
      S expanded;
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == U'?') continue;
        expanded += list[i];
      }
      for (const Match& m : word.find_all(expanded)) out.insert(lower_word(m.str(expanded)));
    }
    out.erase(U"t");  // from the blank class of the two-word entry
    return out;
  }();
  return s;
}

constexpr SV COMPANY_WORD = UR"((?:[A-Z][\w'’&-]*|[A-Z0-9][A-Z0-9&-]+))";

constexpr SV PARTNERSHIP_FORM_LIST = UR"(PLLC|LLP|L\.L\.P\.?|LLC|PLC|LP|L\.P\.?|PC|P\.C\.?|P\.A\.?)";
S partnership_forms() { return U"(?:" + S(PARTNERSHIP_FORM_LIST) + U")(?!\\w)"; }

const Regex& PARTNERS_RX() {
  static const Regex rx = [] {
    S w(COMPANY_WORD);
    return Regex(U"(" + w + U"(?:(?:[ \\t]*,[ \\t]*|[ \\t]+&[ \\t]+|[ \\t]+and[ \\t]+|[ \\t]+)" + w +
                 U"){1,7})[ \\t]*,?[ \\t]+" + partnership_forms());
  }();
  return rx;
}

// The company-name patterns try their leading words at every capital letter,
// yet each ends in a closing word after a blank or tab. A text where no
// closing word follows a blank cannot match and is not scanned; nor is one
// whose word index (when given) lacks every closing word.
std::vector<Match> find_all_closed(const Regex& name_rx, const Regex& closing_rx, const PhraseGate& closing_gate,
                                   const WordIndex* words, SV text) {
  if (words && !closing_gate.open(*words, text)) return {};
  if (!closing_rx.contains(text)) return {};
  return name_rx.find_all(text);
}

// The legal form that closes a match of PARTNERS_RX or ORG_RX (after group 1)
// is a police rank opening someone's name ("Quayle, PC Amrit Gill").
bool form_is_rank(SV text, const Match& m) {
  size_t form = m.end(1);
  while (form < m.end() && (text[form] == U' ' || text[form] == U'\t' || text[form] == U',')) ++form;
  return rank_before_name(text, form);
}

bool has_cyr(SV w) {
  return std::any_of(w.begin(), w.end(), [](char32_t c) { return c >= 0x400 && c <= 0x4FF; });
}

bool possessive(SV w) { return w.ends_with(U"'s") || w.ends_with(U"’s"); }

const OrgWordSet& census_top() {
  static const OrgWordSet s = [] {
    OrgWordSet out;
    const auto& gen = tables_seam::census_general();
    for (size_t i = 0; i < gen.size() && out.size() < 250; ++i) out.insert(gen[i]);
    return out;
  }();
  return s;
}
bool top_surname(SV w) { return in(census_top(), w); }

bool ordinary(SV w, const FixedTextSet& first_names) {
  return in(ORG_PASS_LEAD(), w) || (in(_english(), w) && !in(first_names, w) && !top_surname(w));
}

// One word of a company name: its lower-case form and how the name writes it.
struct NameWord {
  S word;
  S written;
};

std::vector<NameWord> name_words(SV phrase) {
  std::vector<S> raw = words_of(phrase);
  size_t lead = 0;
  while (lead < raw.size() && in(ORG_PASS_LEAD(), LowerWord(stripped(raw[lead], U".,:;")))) ++lead;
  std::vector<NameWord> out;
  for (size_t i = lead; i < raw.size(); ++i) {
    if (has_cyr(raw[i])) continue;
    S w = lower_word(strip_ends(raw[i], U".,:;'\u2019"));
    w = cut_possessive(w);
    if (w.empty() || in(MONTHS(), w) || has_digit(w)) continue;
    out.push_back({w, raw[i]});
  }
  return out;
}

std::vector<S> plain_words(const std::vector<NameWord>& ws) {
  std::vector<S> out;
  for (const auto& w : ws) out.push_back(w.word);
  return out;
}

bool strong_owner(const std::vector<S>& words) { return sole_trader_head(words) == "strong"; }

// Given names the text writes right before a family name.
OrgWordSet person_given(SV text, const FixedTextSet& first_names, const WordTest& is_surname) {
  OrgWordSet out;
  for (const Match& m : _person_pairs(text)) {
    S a = lower_word(m.str(text, 1)), b = lower_word(m.str(text, 2));
    S b_head = b.substr(0, b.find(U'-'));
    if (in(first_names, a) && is_surname(b_head) && !in(ORG_NOUN_WORDS(), b) && !ordinary(b, first_names))
      out.insert(a);
  }
  return out;
}

void add_words(OrgWordSet& out, const std::vector<S>& words) {
  for (const S& w : words)
    if (w.size() >= 2) out.insert(w);
}

}  // namespace

const Regex& PERSON_PAIR() {
  static const Regex rx(UR"((?<![\w'’-])([A-Z][a-z]+)[ \t]+(?:[A-Z]\.[ \t]*)?([A-Z][a-z]+(?:-[A-Z][a-z]+)?)(?![\w'’]))");
  return rx;
}

std::vector<Match> _person_pairs(SV text) {
  // The pattern read by hand. Both words are a capital and small ASCII
  // letters, all of them (a shorter run leaves a letter that nothing after
  // it takes), with every blank between them; an initial and a full stop may
  // come first when the second word follows them. The second word takes a
  // hyphen and a second part when no word character or quote follows that
  // part, else it ends before the hyphen. Each match is the first from the
  // end of the one before, as find_all has it.
  auto lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  auto upper = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto quote = [](char32_t c) { return c == U'\'' || c == U'\u2019'; };
  const size_t n = text.size();
  auto free_after = [&](size_t e) { return e >= n || !(pattern_word_char(text[e]) || quote(text[e])); };
  auto small_run = [&](size_t i) {
    while (i < n && lower(text[i])) ++i;
    return i;
  };
  // The end of a second word at `s`, or 0 where none stands there.
  auto second_end = [&](size_t s) -> size_t {
    if (s >= n || !upper(text[s])) return 0;
    const size_t e = small_run(s + 1);
    if (e == s + 1) return 0;
    if (e + 1 < n && text[e] == U'-' && upper(text[e + 1])) {
      const size_t e2 = small_run(e + 2);
      if (e2 > e + 2 && free_after(e2)) return e2;
    }
    return free_after(e) ? e : 0;
  };
  std::vector<Match> out;
  for (size_t p = 0; p < n; ++p) {
    if (!upper(text[p]) || (p > 0 && (pattern_word_char(text[p - 1]) || quote(text[p - 1]) || text[p - 1] == U'-')))
      continue;
    const size_t q = small_run(p + 1);
    if (q == p + 1 || q >= n || !blank(text[q])) continue;
    size_t r = q;
    while (r < n && blank(text[r])) ++r;
    size_t s = r, e = 0;
    if (r + 1 < n && upper(text[r]) && text[r + 1] == U'.') {
      s = r + 2;
      while (s < n && blank(text[s])) ++s;
      e = second_end(s);
    }
    if (e == 0) e = second_end(s = r);
    if (e == 0) continue;
    Match m;
    m.groups.assign(3, {p, e});
    m.groups[1] = {p, q};
    m.groups[2] = {s, e};
    out.push_back(m);
    p = e - 1;
  }
  return out;
}

const std::u32string& ORG_NOUNS() {
  static const S nouns = S(FIRM_NOUNS) + U"|" + S(OTHER_NOUNS) + U"|" + S(VENUE_NOUNS) + U"|" + S(TAIL_NOUNS);
  return nouns;
}

namespace {

// The legal forms that close a company name ("Ltd", "GmbH", ...), as one
// alternation.
const S& LEGAL_FORM_ALT() {
  static const S alt = [] {
    // Longer forms first, so a dotted or spelled-out form is not cut short.
    std::vector<S> forms{U"Inc", U"Incorporated", U"LLC", U"L.L.C", U"LLP", U"L.L.P", U"L.P", U"LP", U"Ltd", U"Limited",
                         U"PLC", U"Plc", U"Corp", U"Corporation", U"GmbH", U"AG", U"SARL", U"SAS", U"S.A", U"SA",
                         U"BV", U"NV", U"Pty", U"UAB", U"OÜ", U"OU", U"OOO", U"ООО", U"LTD", U"INC", U"CORP",
                         U"LIMITED", U"Co", U"KG", U"Lda", U"LDA", U"SRL", U"S.r.l", U"Srl", U"SpA", U"S.p.A", U"AB",
                         U"ApS", U"AS", U"Oy", U"PC", U"P.C", U"PLLC", U"LLLP", U"SPV"};
    std::stable_sort(forms.begin(), forms.end(), [](const S& a, const S& b) { return a.size() > b.size(); });
    S alt;
    for (const S& f : forms) alt += (alt.empty() ? U"" : U"|") + Regex::escape(f);
    return alt;
  }();
  return alt;
}

}  // namespace

const Regex& ORG_CLOSING_RX() {
  static const Regex rx(U"[ \\t](?:" + LEGAL_FORM_ALT() + U")\\b");
  return rx;
}

const PhraseGate& ORG_CLOSING_GATE() {
  static const PhraseGate gate(LEGAL_FORM_ALT(), true);
  return gate;
}

const Regex& PARTNERS_CLOSING_RX() {
  static const Regex rx(U"[ \\t]" + partnership_forms());
  return rx;
}

const PhraseGate& PARTNERS_CLOSING_GATE() {
  static const PhraseGate gate(PARTNERSHIP_FORM_LIST, true);
  return gate;
}

const Regex& ORG_RX() {
  static const Regex rx = [] {
    S w(COMPANY_WORD);
    return Regex(U"(" + w + U"(?:[ \\t]+" + w + U"){0,3})[ \\t]*,?[ \\t]+(?:" + LEGAL_FORM_ALT() + U")\\b\\.?");
  }();
  return rx;
}

const Regex& ORG_NOUN_RX() {
  static const Regex rx = [] {
    S w(COMPANY_WORD);
    // "Olu Adeyemi      Mobile: 07700 ..." labels a phone; it names no firm.
    return Regex(U"(" + w + U"(?:[ \\t]+" + w + U"){0,2})[ \\t]+(?!(?i:mobile)[ \\t]*:)((?i:" + org_nouns() + U")|" +
                 S(PRODUCT_NOUNS) + U")\\b(?![\\w'’])");
  }();
  return rx;
}

bool _noun_after_capital(SV text, const WordIndex* words) {
  // A match ends in a business or product noun after blanks, and the word
  // before the blanks holds the capital or digit that opens its last name
  // word. The nouns are found by their letters up to the first one that may
  // be missing ("Ventures?"), compared without case.
  static const std::vector<std::u32string> folded_nouns = opening_letters(ORG_NOUNS() + U"|" + S(PRODUCT_NOUNS), 64);
  static const CaselessPrefixes nouns(folded_nouns);
  static const FoldedWordList noun_list(folded_nouns, {});
  if (nouns.empty()) return true;
  // Characters a name word is made of, any non-ASCII character counted in.
  auto word_char = [](char32_t c) {
    return c >= 0x80 || c == U'_' || c == U'\'' || c == U'&' || c == U'-' || (c >= U'0' && c <= U'9') ||
           (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  };
  // With the text's own word index, the words that open like a noun are
  // read from it (each distinct word compared once), and those after a blank
  // kept: its words are folded as the caseless compare reads the letters.
  std::vector<size_t> places;
  if (words && words->indexes(text)) {
    for (size_t p : words->starts_of(noun_list))
      if (p > 0 && (text[p - 1] == U' ' || text[p - 1] == U'\t')) places.push_back(p);
  } else {
    places = nouns.places(text, U" \t");
  }
  for (size_t n : places) {
    size_t e = n - 1;
    while (e > 0 && (text[e - 1] == U' ' || text[e - 1] == U'\t')) --e;
    for (size_t k = e; k > 0 && word_char(text[k - 1]); --k)
      if ((text[k - 1] >= U'A' && text[k - 1] <= U'Z') || (text[k - 1] >= U'0' && text[k - 1] <= U'9')) return true;
  }
  return false;
}

OrgWordSet org_words(SV text, const FixedTextSet& first_names, const WordTest& is_surname, const WordTest& is_oov,
                     const OrgWordSet* person_words, const WordIndex* text_words) {
  OrgWordSet out;
  const OrgWordSet given_before_family = person_given(text, first_names, is_surname);
  const OrgWordSet own_persons = person_words ? OrgWordSet() : person_position_words(text);
  const OrgWordSet& persons = person_words ? *person_words : own_persons;

  for (const Match& m : find_all_closed(PARTNERS_RX(), PARTNERS_CLOSING_RX(), PARTNERS_CLOSING_GATE(), text_words, text)) {
    if (form_is_rank(text, m)) continue;
    SV name = m.str(text, 1);
    std::vector<S> words = plain_words(name_words(name));
    static const Regex joiner(UR"(,|&|(?<!\w)and(?!\w))");
    bool joined = joiner.contains(name);
    if (words.size() < (joined ? 2u : 3u)) continue;
    if (std::any_of(words.begin(), words.end(), [&](const S& w) { return ordinary(w, first_names); })) continue;
    if (!joined && ((in(first_names, words[0]) && words.size() <= 3 && !top_surname(words[0])) || strong_owner(words)))
      continue;
    add_words(out, words);
  }

  static const Regex firm_rx(U"(?i)(?:" + S(FIRM_NOUNS) + UR"(|LLP|L\.L\.P|L\.P)\.?\z)");
  static const Regex venue_rx(U"(?i)(?:" + S(VENUE_NOUNS) + U")\\z");
  static const Regex product_rx(U"(?:" + S(PRODUCT_NOUNS) + U")");
  static const Regex acronym(UR"([A-Z]{2,5})");
  static const Regex letters(UR"([^\W\d_]+)");
  for (int pass = 0; pass < 2; ++pass) {
    const bool noun_match = pass == 1;
    // Trade nouns ("group", "services") stand in most texts in any case, so
    // only the legal forms are looked for first.
    const auto matches = noun_match ? (_noun_after_capital(text, text_words) ? ORG_NOUN_RX().find_all(text) : std::vector<Match>{})
                                     : find_all_closed(ORG_RX(), ORG_CLOSING_RX(), ORG_CLOSING_GATE(), text_words, text);
    for (const Match& m : matches) {
      if (!noun_match && form_is_rank(text, m)) continue;
      std::vector<NameWord> nws = name_words(m.str(text, 1));
      std::vector<S> words = plain_words(nws);
      if (words.empty() || strong_owner(words)) continue;
      S tail = S(text.substr(m.end(1), m.end() - m.end(1)));
      tail = strip_ends(tail, U" \t,");
      bool firm = firm_rx.contains(tail) ||
                  (std::any_of(words.begin(), words.end(), [](const S& w) { return in(BUSINESS_WORDS(), w); }) &&
                   words.size() >= 2 && !(in(first_names, words[0]) && !top_surname(words[0])));
      bool product = noun_match && product_rx.full_match(tail);
      std::vector<S> nouns;
      if (noun_match)
        for (const Match& w : letters.find_all(tail)) nouns.push_back(lower_word(w.str(tail)));
      std::vector<S> given, family;
      for (const S& w : words) {
        if (in(first_names, w) && !(firm && top_surname(w))) given.push_back(w);
        if (is_surname(w) && (!in(first_names, w) || top_surname(w))) family.push_back(w);
      }
      bool all_first = std::all_of(words.begin(), words.end(), [&](const S& w) { return in(first_names, w); });
      bool has_possessive = false;
      for (const S& raw : words_of(m.str(text, 1)))
        if (possessive(raw)) has_possessive = true;
      if (firm && !given.empty() && (!family.empty() || (words.size() >= 2 && !all_first))) continue;
      if (!firm) {
        if (!family.empty() && !(product && words.size() == 1)) continue;
        if (has_possessive && given.empty()) continue;
        if (given.size() >= 2 && !venue_rx.contains(tail)) continue;
        if (is_oov && !product) {
          bool vectorless = std::any_of(words.begin(), words.end(), [&](const S& w) {
            return is_oov(w) && !in(first_names, w) && (noun_match || in(persons, w));
          });
          if (vectorless) continue;
        }
        if (noun_match && !given.empty()) {
          std::vector<S> distinct;
          for (const NameWord& nw : nws) {
            if (acronym.full_match(nw.written) || in(ROLE_TITLES(), nw.word) || tables_seam::TITLES().count(nw.word) ||
                (ordinary(nw.word, first_names) && !in(first_names, nw.word)))
              continue;
            distinct.push_back(nw.word);
          }
          if (!distinct.empty() && std::all_of(distinct.begin(), distinct.end(), [&](const S& w) {
                return std::find(given.begin(), given.end(), w) != given.end();
              }))
            continue;
        }
        bool all_given = given.size() == words.size();
        if (all_given && (noun_match || has_possessive ||
                          std::any_of(given.begin(), given.end(), [&](const S& g) { return in(given_before_family, g); })))
          continue;
      }
      add_words(out, words);
      add_words(out, nouns);
    }
  }
  return out;
}

OrgWordSet org_words(SV text, const OrgWordSet* person_words, const WordIndex* words) {
  return org_words(text, _given_any(), [](SV w) { return _surname_like(w); },
                   [](SV w) { return lang_seam::is_oov_safe(w); }, person_words, words);
}

// ---- the pass ----

namespace {

bool is_type(const Span& s, std::string_view t) { return s.etype() == t; }
bool overlaps_range(size_t s, size_t e, size_t a, size_t b) { return s < b && a < e; }

const Regex& CAP_NAME_WORD() {
  static const Regex rx(UR"((?:[A-Z]|[А-ЯЁЇІЄҐ])[\w'’-]+)");
  return rx;
}

// A letter-initial word, not written as an acronym, that a name list holds or no list knows.
bool name_left(SV part) {
  static const Regex word(UR"([^\W\d_][\w'’-]*)");
  static const Regex acronym(UR"([A-Z]{2,5})");
  for (const Match& m : word.find_all(part)) {
    SV w = m.str(part);
    if (acronym.full_match(w)) continue;
    S p = org_plain(w);
    if (in(_given_any(), p) || _surname_like(p) || unknown_word(p)) return true;
  }
  return false;
}

// "Reg" of a company's register label ("Co. Reg. No.", "VAT Reg No"): a label word, not a person's name.
bool register_label_word(SV text, const Span& s) {
  static const Regex before(UR"((?i)(?<!\w)(?:co|company|vat)(?:\.[ \t]*|[ \t]+)\z)");
  static const Regex after(UR"((?i)\.?[ \t]*(?:no|number|nr)\b)");
  if (lower_word(text.substr(s.start(), s.end() - s.start())) != U"reg") return false;
  SV head = text.substr(s.start() >= 10 ? s.start() - 10 : 0, std::min<size_t>(10, s.start()));
  Match m;
  return before.contains(head) && after.match_at(text.substr(s.end(), 12), 0, &m);
}

// A numbered list item that opens with a company named after a street holds no address.
void drop_house_number(SV text, std::vector<Span>& kept, const Span& street) {
  if (!is_type(street, STREET_ADDRESS) || kept.empty() || !is_type(kept.back(), STREET_ADDRESS)) return;
  static const Regex number(UR"(\d{1,6}[A-Za-z]?)");
  static const Regex blanks(UR"([ \t]*)");
  const Span& last = kept.back();
  if (last.end() > street.start()) return;
  if (number.full_match(text.substr(last.start(), last.end() - last.start())) &&
      blanks.full_match(text.substr(last.end(), street.start() - last.end())))
    kept.pop_back();
}

// A full UK or Canadian postcode, as a pattern.
const S UK_CA_POSTCODE =
    UR"((?:[A-Z]{1,2}[0-9][A-Z0-9]?[ \t]?[0-9][A-Z]{2}|[ABCEGHJ-NPRSTVXY][0-9][ABCEGHJ-NPRSTV-Z][ \t-]?[0-9][ABCEGHJ-NPRSTV-Z][0-9])(?![\w-]))";

// A street after a house number and before a town with a full UK or
// Canadian postcode ("42 Willow Bank, Norwich NR2 4AB"): a home address,
// even where its words also name a company ("Willow Bank").
bool street_before_postcode(SV text, const Span& s) {
  static const Regex number_before(UR"((?:^|[\s,:])[0-9]{1,5}[A-Za-z]?,?[ \t]+\z)");
  static const Regex town_postcode_after(
      UR"([ \t]*(?:,[ \t]*|\r?\n[ \t]*)\p{Lu}[\p{L}'’-]*(?:[ \t]+\p{Lu}[\p{L}'’-]*){0,2}[ \t]*(?:,[ \t]*|\r?\n[ \t]*)?)" +
      UK_CA_POSTCODE);
  const size_t from = s.start() > 12 ? s.start() - 12 : 0;
  return number_before.contains(text.substr(from, s.start() - from)) && town_postcode_after.match_at(text, s.end());
}

// A town between a house number's street and a postcode ("42 Thornhill
// Crescent\nOssett\nWF5 9DL", "27 Mill Lane, Ossett WF5 9DL"): a postal
// address's town, even where the same word names an organisation elsewhere
// in the text ("Ossett Health Centre").
bool town_of_postal_address(SV text, const Span& s) {
  static const Regex street_before(
      UR"((?:^|[\s,:])[0-9]{1,5}[A-Za-z]?,?[ \t]+\p{Lu}[\p{L}'’.-]*(?:[ \t]+\p{L}[\p{L}'’.-]*){0,4})"
      UR"([ \t]*(?:,[ \t]*|\r?\n[ \t]*)\z)");
  static const Regex postcode_after(UR"([ \t]*(?:,[ \t]*|\r?\n[ \t]*)?)" + UK_CA_POSTCODE);
  const size_t from = s.start() > 80 ? s.start() - 80 : 0;
  return street_before.contains(text.substr(from, s.start() - from)) && postcode_after.match_at(text, s.end());
}

}  // namespace

std::vector<Span> drop_inside(SV text, const std::vector<Span>& spans, const std::vector<Range>& ranges) {
  if (ranges.empty()) return spans;
  static const Regex digit(UR"(\d)");
  std::vector<Span> kept;
  for (const Span& sp : spans) {
    const std::string& t = sp.etype();
    SV body = text.substr(sp.start(), sp.end() - sp.start());
    bool candidate = t == PERSON || t == CITY || t == "LOCATION" || t == STREET_ADDRESS || t == USERNAME;
    if (!candidate || (t == USERNAME && (body.empty() || !is_upper(body[0]))) ||
        (t == STREET_ADDRESS && (digit.contains(body) || street_before_postcode(text, sp)))) {
      kept.push_back(sp);
      continue;
    }
    // The range the span touches: one that contains it, else the earliest overlapping one.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), Range{sp.end(), SIZE_MAX}, [](const Range& a, const Range& b) {
      return a.first < b.first;
    });
    std::optional<Range> hit;
    while (it != ranges.begin()) {
      --it;
      if (it->second <= sp.start()) break;
      if (!overlaps_range(sp.start(), sp.end(), it->first, it->second)) continue;
      hit = *it;
      if (it->first <= sp.start() && sp.end() <= it->second) break;
    }
    if (!hit) {
      kept.push_back(sp);
      continue;
    }
    auto [rs, re] = *hit;
    if (rs <= sp.start() && sp.end() <= re) {
      drop_house_number(text, kept, sp);
      continue;
    }
    if (t == USERNAME) {
      kept.push_back(sp);
      continue;
    }
    std::optional<Range> outside;
    constexpr SV edge = U" \t,;:.-";
    if (sp.start() < rs) {
      SV part = text.substr(sp.start(), rs - sp.start());
      SV trimmed = trim(part);
      if (trimmed.size() >= 2 && CAP_NAME_WORD().contains(trimmed)) {
        size_t e = rs;
        while (e > sp.start() && edge.find(text[e - 1]) != SV::npos) --e;
        outside = Range{sp.start(), e};
      }
    }
    if (!outside && sp.end() > re) {
      SV part = text.substr(re, sp.end() - re);
      if (CAP_NAME_WORD().contains(part)) {
        size_t s = re;
        while (s < sp.end() && edge.find(text[s]) != SV::npos) ++s;
        outside = Range{s, sp.end()};
      }
    }
    if (!outside || t != PERSON) {
      drop_house_number(text, kept, sp);
      continue;
    }
    if (outside->second <= outside->first || !name_left(text.substr(outside->first, outside->second - outside->first)))
      continue;
    kept.emplace_back(outside->first, outside->second, sp.etype(), sp.score());
  }
  sort_spans(kept);
  return kept;
}

std::vector<Span> trim_trade_tail(SV text, const std::vector<Span>& spans) {
  std::vector<Span> out;
  for (const Span& sp : spans) {
    if (!is_type(sp, PERSON)) {
      out.push_back(sp);
      continue;
    }
    std::vector<Range> toks;
    size_t i = sp.start();
    while (i < sp.end()) {
      while (i < sp.end() && (space_char(text[i]) || text[i] == U',')) ++i;
      size_t s = i;
      while (i < sp.end() && !space_char(text[i]) && text[i] != U',') ++i;
      if (i > s) toks.emplace_back(s, i);
    }
    if (toks.empty()) {
      out.push_back(sp);
      continue;
    }
    auto tok = [&](size_t k) { return text.substr(toks[k].first, toks[k].second - toks[k].first); };
    auto trade = [&](size_t k) { return is_industry(tok(k)) && !family_word_any(org_plain(tok(k))); };
    if (toks.size() == 1 && (is_industry(tok(0)) || is_legal(tok(0)))) {
      S p = org_plain(tok(0));
      if (!in(_given_any(), p) && !_surname_like(p)) continue;
    }
    size_t last = toks.size();
    while (last > 1 && (is_legal(tok(last - 1)) || trade(last - 1))) --last;
    size_t first = 0;
    while (first + 1 < last && trade(first) && !in(_given_any(), org_plain(tok(first)))) ++first;
    SV kept_last = tok(last - 1);
    bool has_letter = std::any_of(kept_last.begin(), kept_last.end(), [](char32_t c) { return is_letter(c); });
    if ((first == 0 && last == toks.size()) || !has_letter) {
      out.push_back(sp);
      continue;
    }
    out.emplace_back(toks[first].first, toks[last - 1].second, sp.etype(), sp.score());
  }
  sort_spans(out);
  return out;
}

namespace {

// The cells of a line laid out as a table: runs of text apart by a tab or by
// two blanks or more, as (start, end) within the line.
std::vector<std::pair<size_t, size_t>> layout_cells(SV line) {
  std::vector<std::pair<size_t, size_t>> cells;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == U' ' || line[i] == U'\t' || line[i] == U'\r')) ++i;
    if (i == line.size()) break;
    size_t end = i;
    while (end < line.size() && line[end] != U'\t' && line[end] != U'\r' &&
           !(line[end] == U' ' && (end + 1 == line.size() || line[end + 1] == U' ')))
      ++end;
    cells.emplace_back(i, end);
    i = end;
  }
  return cells;
}

// A header line and the line of values under it, cut into cells once for all
// the values of that line: a line of thousands of names is not cut again for
// each of them.
struct FormRows {
  size_t line = SIZE_MAX, row_end = 0;
  bool tabbed = false;
  std::vector<std::pair<size_t, size_t>> row_cells;
  // The header's cells that are name labels: where each lies and which cell it is.
  struct Label {
    size_t from, to, column;
  };
  std::vector<Label> labels;
};

// A name column's value in a form laid out as a header line over a line of
// values ("Last name   First name" over "HALVIK      INGRID"): the value is a
// cell of its own under a cell that is a name label.
bool under_name_label(SV text, const Span& s, size_t line, const LineFeeds& feeds, FormRows& rows) {
  static const Regex label(
      UR"((?i)(?:sur|family[ \t]|last[ \t]|first[ \t]|fore|given[ \t]|middle[ \t]|maiden[ \t])name(?:\(s\)|s)?:?)");
  if (line == 0) return false;
  const size_t row_end = feeds.line_end(s.end());
  if (rows.line != line || rows.row_end != row_end) {
    const size_t above = feeds.line_start(line - 1);
    const SV head = text.substr(above, line - 1 - above);
    const SV row = text.substr(line, row_end - line);
    rows = {line, row_end, head.find(U'\t') != SV::npos || row.find(U'\t') != SV::npos, layout_cells(row), {}};
    const auto head_cells = layout_cells(head);
    for (size_t k = 0; k < head_cells.size(); ++k) {
      const auto [from, to] = head_cells[k];
      if (label.full_match(head.substr(from, to - from))) rows.labels.push_back({from, to, k});
    }
  }
  const std::pair<size_t, size_t> cell(s.start() - line, s.end() - line);
  const auto value = std::lower_bound(rows.row_cells.begin(), rows.row_cells.end(), cell);
  if (value == rows.row_cells.end() || *value != cell) return false;
  // Tab-separated rows line up by cell; rows laid out with blanks by column.
  const size_t column = static_cast<size_t>(value - rows.row_cells.begin());
  for (const FormRows::Label& l : rows.labels)
    if (rows.tabbed ? l.column == column : value->first + 2 >= l.from && value->first < l.to) return true;
  return false;
}

// The whole value after a label asking for a person's name on its line
// ("Surname:   HALVIK"), or a value under such a label in the line above: a
// firm that shares the word does not make it the firm's there.
bool name_label_value(SV text, const Span& s, const LineFeeds& feeds, FormRows& rows) {
  static const Regex label(
      UR"((?i)[ \t]*(?:sur|family[ \t]|last[ \t]|first[ \t]|fore|given[ \t]|middle[ \t]|maiden[ \t])name(?:\(s\)|s)?[ \t]*:[ \t]*)");
  const size_t line = feeds.line_start(s.start());
  if (!label.full_match(text.substr(line, s.start() - line))) return under_name_label(text, s, line, feeds, rows);
  for (size_t i = s.end(); i < text.size() && text[i] != U'\n'; ++i)
    if (text[i] != U' ' && text[i] != U'\t' && text[i] != U'\r') return false;
  return true;
}

}  // namespace

std::vector<Span> drop_org_persons(SV text, const std::vector<Span>& spans, const OrgWordSet& words,
                                   const WordTest& is_surname_in, const OrgWordSet* person_words,
                                   const WordIndex* text_words) {
  const WordTest is_surname = is_surname_in ? is_surname_in : [](SV) { return false; };
  std::vector<OwnerRecord> owners;
  std::vector<Range> ranges = org_ranges(text, &spans, &owners, person_words, text_words);
  std::vector<Span> cur = drop_inside(text, spans, ranges);

  // The owners' whole names inside sole traders' company names.
  std::vector<Range> owner_names;
  static const Regex trade_token(UR"([^\W\d_][\w'’.-]*|&)");
  for (const OwnerRecord& o : owners) {
    if (o.kind == "weak" && std::none_of(spans.begin(), spans.end(), [&](const Span& s) {
          return is_type(s, PERSON) && overlaps_range(s.start(), s.end(), o.start, o.end);
        }))
      continue;
    bool all_persons = true;
    std::vector<size_t> hits;
    for (size_t k = 0; k < cur.size(); ++k) {
      const Span& s = cur[k];
      if (!overlaps_range(s.start(), s.end(), o.start, o.name_end)) continue;
      hits.push_back(k);
      if (!is_type(s, PERSON) || s.start() < o.start || s.end() > o.name_end) {
        all_persons = false;
        continue;
      }
      size_t from = std::max(o.end, s.start());
      SV after = from < s.end() ? text.substr(from, s.end() - from) : SV();
      for (const Match& m : trade_token.find_all(after))
        if (!trade_word(m.str(after))) all_persons = false;
    }
    if (!all_persons) continue;
    for (size_t k = hits.size(); k-- > 0;) cur.erase(cur.begin() + hits[k]);
    cur.emplace_back(o.start, o.end, std::string(PERSON), 0.6);
    sort_spans(cur);
    owner_names.emplace_back(o.start, o.end);
  }

  cur = trim_trade_tail(text, cur);
  cur = keep_org_contact(text, std::move(cur));
  cur = keep_entity_addresses(text, std::move(cur));

  // Lone person or place words that are the text's organisation words.
  static const Regex letter_word(UR"([^\W\d_][\w'’-]*)");
  std::optional<LineFeeds> feeds;
  FormRows rows;
  auto all_org = [&](const Span& s) {
    if (std::find(owner_names.begin(), owner_names.end(), Range{s.start(), s.end()}) != owner_names.end()) return false;
    if (is_type(s, PERSON)) {
      if (!feeds) feeds.emplace(text);
      if (name_label_value(text, s, *feeds, rows)) return false;
    }
    SV body = text.substr(s.start(), s.end() - s.start());
    size_t n = 0;
    for (const Match& m : letter_word.find_all(body)) {
      S w = cut_possessive(lower_word(m.str(body)));
      if (in(ORG_PASS_LEAD(), w)) continue;
      if (!in(words, w)) return false;
      ++n;
    }
    return n > 0;
  };
  auto joins = [&](const Span& a, const Span& b) {
    if (!is_type(a, PERSON) || !is_type(b, PERSON) || a.end() > b.start()) return false;
    SV gap = text.substr(a.end(), b.start() - a.end());
    if (!std::all_of(gap.begin(), gap.end(), [](char32_t c) { return space_char(c); })) return false;
    return has_cyr(text.substr(a.start(), a.end() - a.start())) == has_cyr(text.substr(b.start(), b.end() - b.start()));
  };
  static const Regex the_attr(UR"((?:^|\W)(?:The|the|A|a|An|an)[ \t]+\z)");
  static const Regex noun_after(UR"([ \t]+([a-z]{3,}))");
  static const Regex cap_ascii(UR"([A-Z][a-z]+)");
  std::vector<Span> out;
  for (size_t k = 0; k < cur.size(); ++k) {
    const Span& s = cur[k];
    if (!is_type(s, PERSON) && !is_type(s, CITY)) {
      out.push_back(s);
      continue;
    }
    if (is_type(s, PERSON) && register_label_word(text, s)) continue;
    auto glued_to = [&](const Span& other) { return words.empty() || !all_org(other); };
    bool glued = (k > 0 && joins(cur[k - 1], s) && glued_to(cur[k - 1])) ||
                 (k + 1 < cur.size() && joins(s, cur[k + 1]) && glued_to(cur[k + 1]));
    if (!glued) {
      SV body = text.substr(s.start(), s.end() - s.start());
      bool article = false;
      if (cap_ascii.full_match(body)) {
        SV before6 = text.substr(s.start() >= 6 ? s.start() - 6 : 0, std::min<size_t>(6, s.start()));
        SV after16 = text.substr(s.end(), 16);
        Match m;
        S lw = lower_word(body);
        // A listed given or family name ("the Heidi break-up video") and a plural
        // ("the Tagbanuas remain", "the Johnsons") keep reading as people.
        bool listed = in(_given_any(), lw) || is_family(lw) || census_rank_of(lw).has_value();
        article = the_attr.contains(before6) && noun_after.match_at(after16, 0, &m) &&
                  !in(THE_NOT(), m.str(after16, 1)) && !is_surname(lw) && !listed && lw.back() != U's';
      }
      if (article || (!words.empty() && all_org(s) && !(is_type(s, CITY) && town_of_postal_address(text, s)))) continue;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<Span> keep_org_values(SV text, const std::vector<Span>& spans, std::vector<Span> fresh) {
  if (fresh.empty()) return fresh;
  // (span, index among the fresh values or -1), sorted by start for the contact pass.
  std::vector<std::pair<Span, long>> all;
  for (const Span& s : spans) all.emplace_back(s, -1);
  for (size_t i = 0; i < fresh.size(); ++i) all.emplace_back(fresh[i], static_cast<long>(i));
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.start() < b.first.start(); });
  std::vector<Span> merged;
  for (const auto& entry : all) merged.push_back(entry.first);
  const std::vector<Span> left = keep_org_contact(text, merged);
  // The pass only leaves spans out, so walking both lists in order pairs each kept span with its entry.
  std::vector<bool> kept(fresh.size(), false);
  size_t j = 0;
  for (const auto& [s, index] : all) {
    if (j < left.size() && left[j] == s) {
      ++j;
      if (index >= 0) kept[index] = true;
    }
  }
  std::vector<Span> out;
  for (size_t i = 0; i < fresh.size(); ++i)
    if (kept[i]) out.push_back(fresh[i]);
  return out;
}

}  // namespace tw::detail
