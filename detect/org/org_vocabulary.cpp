// The organisation vocabulary (legal forms, trade, institution, family-firm
// and place-feature words) and the word tests built on it. The sets that
// need the census or the name lists are built once per process on first use
// (function-local statics: safe when several file threads ask at once), so a
// caller that only asks for legal forms never loads the census.
#include "detect/org/org_vocabulary.h"

#include <algorithm>

#include "core/english_words.h"
#include "core/regex.h"
#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/brand_words.h"
#include "detect/tables_seam.h"
#include "detect/word_answers.h"
#include "detect/word_index.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

}  // namespace

// Keys are lower case and hold no dots, because legal_key strips dots before the lookup: "L.L.C."
// is found as "llc". A hyphen is not stripped, so "co-op" needs its own entry beside "coop".
const OrgWordTable& LEGAL_FORMS() {
  static const OrgWordTable s{
      U"inc", U"incorporated", U"llc", U"lc", U"llp", U"lp", U"lllp", U"pllc", U"pc", U"pa", U"ltd", U"limited",
      U"plc", U"corp", U"corporation", U"co", U"company", U"cooperative", U"coop", U"co-op", U"gmbh", U"ag", U"kg",
      U"ohg", U"ug", U"ev", U"sarl", U"sas", U"sa", U"sl", U"slu", U"srl", U"spa", U"sapa", U"bv", U"nv", U"vof",
      U"pty", U"uab", U"ou", U"oy", U"oyj", U"ab", U"asa", U"as", U"aps", U"kft", U"zrt", U"sro", U"doo", U"ooo",
      U"tov", U"pjsc", U"jsc", U"ojsc", U"cjsc", U"kk", U"spv", U"lda", U"ltda", U"bhd", U"sdn", U"nl", U"se", U"eg",
      U"mbb", U"partg", U"gbr", U"kgaa",
      U"ggmbh"};
  return s;
}

// A word listed here does two jobs: is_industry accepts it as a trade noun, and given_word,
// family_word and unknown_word refuse it as a name. Adding a word that is also a common surname
// therefore stops that surname from being seen in person_named.
const OrgWordTable& INDUSTRY() {
  static const OrgWordTable s{
      U"accountancy", U"accounting", U"accountants", U"advertising", U"advisors", U"advisers", U"advisory",
      U"aerospace", U"agency", U"agencies", U"agricultural", U"agriculture", U"airlines", U"airways", U"analytics",
      U"apparel", U"appliances", U"architects", U"architecture", U"assurance", U"auctions", U"automotive",
      U"aviation", U"bakery", U"bakeries", U"bancorp", U"bancshares", U"bank", U"banking", U"bistro", U"bookkeeping",
      U"boutique", U"brands", U"brewery", U"brewing", U"builders", U"cafe", U"capital", U"cargo", U"carpentry",
      U"catering", U"centre", U"center", U"chemicals", U"cleaners", U"cleaning", U"clinic", U"clinics", U"coffee",
      U"collective", U"communications", U"components", U"construction", U"consultancy", U"consultants",
      U"consulting", U"contractors", U"couriers", U"creamery", U"cutlery", U"dairy", U"dental", U"developers",
      U"development", U"devices", U"diagnostics", U"digital", U"distillery", U"distribution", U"distributors",
      U"dynamics", U"electric", U"electrical", U"electronics", U"energy", U"engineering", U"enterprises",
      U"entertainment", U"equipment", U"equity", U"exports", U"fabrication", U"farms", U"finance", U"financial",
      U"fisheries", U"fitness", U"florist", U"florists", U"flowers", U"foods", U"forwarding", U"foundation",
      U"freight", U"fund", U"funds", U"furniture", U"gallery", U"games", U"garage", U"gifts", U"grill", U"grocers",
      U"grocery", U"group", U"hardware", U"healthcare", U"holdings", U"hospitality", U"hotel", U"hotels", U"imaging",
      U"imports", U"industrial", U"industries", U"insurance", U"interiors", U"investments", U"kitchens",
      U"laboratories", U"labs", U"landscaping", U"laundry", U"leasing", U"lending", U"linen", U"logistics",
      U"lumber", U"machinery", U"manufacturing", U"marine", U"marketing", U"materials", U"media", U"medical",
      U"metals", U"mining", U"mortgage", U"motors", U"network", U"networks", U"nursery", U"nutrition", U"optical", U"outfitters",
      U"packaging", U"partners", U"pharma", U"pharmaceuticals", U"pharmacy", U"photography", U"plastics",
      U"plumbing", U"printing", U"produce", U"products", U"properties", U"publishing", U"realty", U"recycling",
      U"refrigeration", U"rentals", U"research", U"resources", U"restaurant", U"restaurants", U"robotics",
      U"roofing", U"roasters", U"roastery", U"salon", U"securities", U"semiconductors", U"services", U"shipping",
      U"software", U"solar", U"solutions", U"staffing", U"storage", U"studio", U"studios", U"supplies", U"supply",
      U"surgical", U"syndicate", U"systems", U"technologies", U"telecom", U"textiles", U"therapeutics", U"tools",
      U"trading", U"transport", U"transportation", U"travel", U"trucking", U"utilities", U"ventures", U"wholesale",
      U"winery", U"farm", U"design", U"designs", U"creative", U"florals", U"floral", U"bridal", U"jewelers",
      U"jewellers", U"jewelry", U"jewellery", U"barbershop", U"barbers", U"markets", U"shoppe", U"outlet",
      U"emporium", U"cosmetics", U"wellness", U"chiropractic", U"physiotherapy", U"veterinary", U"academy",
      U"tutoring", U"childcare", U"daycare", U"painting", U"painters", U"flooring", U"masonry", U"paving",
      U"excavating", U"excavation", U"welding", U"ironworks", U"metalworks", U"woodworks", U"millwork", U"cabinetry",
      U"signs", U"productions", U"films", U"resorts", U"motel", U"lodging", U"eatery", U"diner", U"tavern",
      U"pizzeria", U"trattoria", U"taqueria", U"cantina", U"bakehouse", U"patisserie", U"confections", U"chocolates",
      U"provisions", U"mercantile", U"merchants", U"traders", U"hvac", U"collision", U"towing", U"movers",
      U"hauling", U"janitorial", U"renovations", U"remodeling", U"restoration", U"appraisals", U"surveying",
      U"engineers", U"associates", U"recruiting", U"branding", U"wireless", U"distributing", U"machining",
      U"tooling", U"athletics", U"irrigation", U"orthodontics", U"dermatology", U"pediatrics", U"optometry",
      U"hospice", U"attorneys", U"realtors", U"brokerage", U"espresso", U"deli", U"apothecary", U"cpas",
      U"solicitors", U"advocates", U"lawyers", U"school", U"schools", U"elementary", U"library", U"museum",
      U"preschool", U"kindergarten", U"paediatrics", U"cardiology", U"dentistry", U"podiatry", U"audiology",
      U"orthopedics", U"radiology", U"union"};
  return s;
}

// person_named reads these from the anchor words: with one present, a lone family name no longer
// makes a person, while a given name followed by a family name still does.
const OrgWordTable& INSTITUTION() {
  static const OrgWordTable s{
      U"bank", U"bancorp", U"bancshares", U"banking", U"capital", U"fund", U"funds", U"ventures", U"equity",
      U"securities", U"investments", U"holdings", U"syndicate", U"insurance", U"assurance", U"foundation",
      U"university", U"college", U"hospital", U"clinic", U"court", U"school", U"schools", U"elementary", U"academy",
      U"library", U"museum", U"union"};
  return s;
}

// In person_named these mark the words before them as a family's name, so trade_word refuses them
// even though some look like plain plurals.
const OrgWordTable& FAMILY_WORDS() {
  static const OrgWordTable s{
      U"son", U"sons", U"bros", U"family", U"sisters", U"brothers", U"daughters"};
  return s;
}

// place_pair tests the second word of a pair against this whole list. Tests on single words use
// GEO_WORDS, the part of it that is rare as a surname.
const OrgWordTable& TOPO_WORDS() {
  static const OrgWordTable s{
      U"arch", U"area", U"arroyo", U"bar", U"basin", U"bay", U"beach", U"bench", U"bend", U"cape", U"channel",
      U"cliff", U"cliffs", U"crater", U"crossing", U"falls", U"flat", U"flats", U"forest", U"gap", U"glacier",
      U"gut", U"harbor", U"harbour", U"island", U"islands", U"isthmus", U"lake", U"lakes", U"lava", U"levee",
      U"plain", U"plains", U"range", U"rapids", U"reservoir", U"ridge", U"sea", U"slope", U"spring", U"springs",
      U"stream", U"summit", U"swamp", U"valley", U"woods", U"alley", U"avenue", U"bayou", U"bluff", U"bluffs",
      U"boulevard", U"branch", U"brook", U"brooks", U"burg", U"canyon", U"causeway", U"centre", U"circle", U"common",
      U"commons", U"corner", U"corners", U"course", U"court", U"courts", U"cove", U"coves", U"creek", U"crescent",
      U"crest", U"curve", U"dale", U"divide", U"drive", U"estate", U"estates", U"expressway", U"extension", U"field",
      U"fields", U"ford", U"fords", U"fork", U"forks", U"fort", U"freeway", U"garden", U"gardens", U"gateway",
      U"glen", U"glens", U"green", U"greens", U"grove", U"groves", U"haven", U"heights", U"highway", U"hill",
      U"hills", U"hollow", U"inlet", U"isle", U"junction", U"key", U"keys", U"knoll", U"knolls", U"landing", U"lane",
      U"light", U"lights", U"loaf", U"lock", U"locks", U"lodge", U"loop", U"manor", U"manors", U"meadow", U"meadows",
      U"mews", U"mill", U"mills", U"motorway", U"mount", U"mountain", U"mountains", U"neck", U"orchard", U"oval",
      U"overpass", U"park", U"parkway", U"pass", U"passage", U"path", U"pike", U"pine", U"pines", U"place", U"plaza",
      U"point", U"points", U"port", U"ports", U"prairie", U"radial", U"ramp", U"ranch", U"rest", U"ridges", U"river",
      U"road", U"roads", U"route", U"row", U"run", U"shoal", U"shoals", U"shore", U"shores", U"skyway", U"spur",
      U"square", U"station", U"street", U"streets", U"terrace", U"throughway", U"trace", U"track", U"trail",
      U"tunnel", U"turnpike", U"underpass", U"viaduct", U"view", U"views", U"village", U"villages", U"ville",
      U"vista", U"walk", U"way", U"ways", U"well", U"wells"};
  return s;
}

// Umlaut words are mostly listed with a plain-vowel spelling too, since the lookup folds case but
// not accents. These nouns count as trade words in is_industry and as firm anchors in
// person_named.
const OrgWordTable& DE_FIRM_NOUNS() {
  static const OrgWordTable s{
      U"partner", U"rechtsanwälte", U"rechtsanwalte", U"anwälte", U"anwalte", U"anwaltskanzlei", U"steuerberater",
      U"steuerberatung", U"wirtschaftsprüfer", U"wirtschaftsprufer", U"wirtschaftsprüfung", U"notare",
      U"patentanwälte"};
  return s;
}

// These nouns close a firm of partners without any legal form: partner_firm strips them like
// "LLP", and person_named accepts them as a firm anchor.
const OrgWordTable& PRO_FIRM() {
  static const OrgWordTable s{
      U"partners", U"associates", U"architects", U"attorneys", U"lawyers", U"solicitors", U"advocates",
      U"accountants", U"cpas", U"engineers", U"surveyors"};
  return s;
}

const OrgWordTable& STREET_TYPES() {
  static const OrgWordTable s{
      U"way", U"street", U"st", U"road", U"rd", U"avenue", U"ave", U"av", U"drive", U"dr", U"lane", U"ln",
      U"boulevard", U"blvd", U"court", U"ct", U"place", U"pl", U"parkway", U"pkwy", U"circle", U"cir", U"terrace",
      U"highway", U"hwy", U"row", U"close", U"crescent", U"square", U"sq", U"trail"};
  return s;
}

// Full words only, without abbreviations. In person_named such a noun turns itself and the word
// before it into a place, unless the text's person words hold the noun.
const OrgWordTable& STREET_NOUNS() {
  static const OrgWordTable s{
      U"street", U"avenue", U"road", U"drive", U"boulevard", U"court", U"place", U"square", U"terrace", U"parkway",
      U"highway", U"plaza"};
  return s;
}

const OrgWordTable& ORG_LEAD() {
  static const OrgWordTable s{
      U"a", U"an", U"as", U"at", U"be", U"by", U"fw", U"in", U"is", U"of", U"on", U"re", U"to", U"aka", U"and",
      U"dba", U"fka", U"for", U"fwd", U"its", U"our", U"pay", U"per", U"pos", U"the", U"via", U"was", U"attn",
      U"bill", U"card", U"dear", U"from", U"memo", U"name", U"note", U"paid", U"sent", U"ship", U"sold", U"that",
      U"this", U"were", U"wire", U"with", U"your", U"buyer", U"debit", U"legal", U"payee", U"remit", U"their",
      U"billed", U"client", U"credit", U"entity", U"holder", U"issued", U"lender", U"seller", U"signed", U"tenant",
      U"vendor", U"account", U"between", U"company", U"counsel", U"deposit", U"invoice", U"payment", U"shipped",
      U"approved", U"borrower", U"customer", U"employer", U"landlord", U"merchant", U"payments", U"prepared",
      U"purchase", U"received", U"reviewed", U"supplier", U"transfer", U"reference", U"contractor", U"registered",
      U"description"};
  return s;
}

// Short forms that are also everyday words: they count only in capitals.
static const OrgWordTable& LEGAL_UPPER_ONLY() {
  // Each entry must stand in LEGAL_FORMS as well, because legal_uncached looks there first and
  // consults this list only for words it found.
  static const OrgWordTable s{
      U"ab", U"ag", U"as", U"bv", U"eg", U"ev", U"kg", U"kk", U"lc", U"lp", U"nl", U"nv", U"ou", U"pa", U"pc", U"sa",
      U"se", U"sl", U"ug", U"sas", U"spa"};
  return s;
}

// Holds both joining words ("&", "and") and name particles ("de", "van"). person_named skips all
// of them as names but lets only the joining ones signal two partners.
const OrgWordTable& CONNECT() {
  static const OrgWordTable s{U"&",   U"e",   U"y",   U"de",  U"du",  U"et",  U"la",  U"le",
                            U"of",  U"and", U"del", U"der", U"des", U"und", U"van", U"von"};
  return s;
}

namespace {

// Census position of a word; a word the census lacks counts as far down the list.
int census_position(SV w) { return census_rank_of(w).value_or(1'000'000); }

bool in(const OrgWordSet& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }
bool english(SV w) { return in(_english(), w); }
bool connector(SV w) { return in(CONNECT(), w); }

// The dotted spellings of a legal form ("L.L.P.", "P.C.") count as the form.
S legal_key(SV w) {
  // Case is kept, so "P.C." becomes "PC" and the capitals test in legal_uncached can still be made
  // on the result.
  S out;
  for (char32_t c : w)
    if (c != U'.') out += c;
  return out;
}
// Expects a lower-case word, as it folds dots but not case, and it skips the capitals rules of
// is_legal.
bool legal_word(SV w) { return in(LEGAL_FORMS(), legal_key(w)); }

// Given names that are also English words count only when common in the US.
const FixedTextSet& common_given() { return tables_seam::en_first_names(); }

bool has_cyrillic_letter(SV w) {
  static const Regex cyr(UR"([А-Яа-яЁёЇїІіЄєҐґ])");
  return cyr.contains(w);
}

// Lets lower-case words be put to is_industry, which refuses a token without a leading capital.
S capitalised(SV w) {
  S out(w);
  if (!out.empty()) {
    S first = to_upper(out.substr(0, 1));
    out = first + out.substr(1);
  }
  return out;
}

}  // namespace

// Keeps the feature words at census position 3000 or later. A word the census lacks counts as
// position 1,000,000 and so stays in, while a feature word that is a common surname is left out
// and can still be read as a family name.
const OrgWordTable& GEO_WORDS() {
  static const OrgWordTable s = [] {
    OrgWordSet out;
    for (const S& w : TOPO_WORDS())
      if (census_position(w) >= 3000) out.insert(w);
    return OrgWordTable(out);
  }();
  return s;
}

S org_plain(SV tok) { return lower_word(org_bare(tok)); }

// The possessive is removed before the punctuation, with either apostrophe: "Miller's" becomes
// "Miller". The result is a view into the caller's text, not a copy, and must not outlive it.
SV org_bare(SV w) {
  if (w.size() >= 2 && (w.back() == U's' || w.back() == U'S') && (w[w.size() - 2] == U'\'' || w[w.size() - 2] == U'\u2019'))
    w.remove_suffix(2);
  return stripped(w, U".,;:'\u2019");
}

namespace {
// Decides from the spelling of the token alone, which is what lets is_legal keep the answers. Case
// matters: "Inc." passes, "inc" does not.
bool legal_uncached(SV tok) {
  SV bare = tok;
  while (!bare.empty() && bare.back() == U',') bare.remove_suffix(1);
  // These forms begin with a small letter or mix cases, so they must be accepted before the
  // leading-capital test below turns them away.
  if (bare == U"e.V." || bare == U"eV" || bare == U"mbB") return true;
  if (tok.empty() || !is_upper(tok[0])) return false;
  // Most tokens hold no dot: they are read in place.
  S dotless;
  // Points either at the token itself or at dotless, which is declared outside the branch so that
  // its letters outlive the view.
  SV undotted = bare;
  if (bare.find(U'.') != SV::npos) undotted = dotless = legal_key(bare);
  const LowerWord lower(undotted);
  const SV w = lower;
  if (!in(LEGAL_FORMS(), w)) return false;
  // The mixed-case or dotted spellings are the company form. "Spa" and "SPA" are refused, since
  // both are also ways to write the everyday word.
  if (w == U"spa")
    return bare == U"SpA" || bare == U"S.p.A." || bare == U"S.p.A" || bare == U"S.P.A." || bare == U"S.P.A";
  // Checked on the undotted token in its own case: "AG" and "A.G." pass, "Ag" fails.
  if (in(LEGAL_UPPER_ONLY(), w))
    return std::none_of(undotted.begin(), undotted.end(), [](char32_t c) { return is_lower(c); });
  return true;
}
}  // namespace

// The cache is per thread, so no lock is needed. It stays correct only while legal_uncached
// depends on nothing but the token and fixed tables.
bool is_legal(SV tok) {
  // Asked with is_industry of every capitalised token of a line that may name a firm.
  thread_local WordAnswers<> answers;
  return answers.get(tok, legal_uncached);
}

namespace {
// Whether `word` ends, compared as a caseless pattern compares, with one of
// `endings` (lower case). The German institution and compound patterns below
// match whole words that end so; most words asked about end otherwise, and
// this test costs a small part of a pattern's call.
template <size_t N>
bool ends_with_one(SV word, const SV (&endings)[N]) {
  // Compares from the last letter backwards and matches when k reaches 0. For "Sparkasse" and
  // "kasse", from is 9 - 5 = 4, so letters 8 down to 4 are compared. Endings must be given in
  // lower case, as only the word is folded.
  for (SV e : endings) {
    if (word.size() < e.size()) continue;
    const size_t from = word.size() - e.size();
    size_t k = e.size();
    while (k > 0 && fold_char(word[from + k - 1]) == e[k - 1]) --k;
    if (k == 0) return true;
  }
  return false;
}
}  // namespace

// Meant for full_match on one word. A bank needs one of the listed prefixes, so "Volksbank"
// matches and a bare "Bank" does not; the other endings need at least three letters before them,
// so "Finanzamt" matches and "Amt" does not.
const Regex& DE_INSTITUTION_RX() {
  static const Regex rx(
      UR"((?i)(?:sparkasse|(?:volks|landes|raiffeisen|post|kredit|handels|spar|genossenschafts|hypotheken|privat|)"
      UR"(direkt|commerz|hypovereins|girozentrale|bürger|sparda|deutsche)bank|[a-zäöüß]{3,}(?:kasse|gericht|amt)))");
  return rx;
}

// Each ending needs three or more letters before it, except "kanzlei", which may stand alone. A
// new ending must also go into ENDINGS in de_compound, or the cheap test there rejects the word
// before the pattern sees it.
const Regex& DE_COMPOUND_RX() {
  static const Regex rx(
      UR"((?i)(?:[a-zäöüß]{3,}(?:sparkasse|kasse|gericht|amt|bedarf|handel|technik|logistik|werke?|bau|)"
      UR"(versicherung(?:en)?|gesellschaft|verwaltung|beratung|vertrieb|zentrum|verlag|apotheke|klinik|kanzlei|)"
      UR"(stiftung|verband|genossenschaft|brauerei|bäckerei|spedition|immobilien|dienste?|systeme)|kanzlei))");
  return rx;
}

// The ending test runs first because it is cheap and settles most words. A word that also looks
// like a surname is refused, so a family name ending in "amt" or "bank" is not taken for an
// office.
bool de_institution(SV p) {
  static constexpr SV ENDINGS[] = {U"bank", U"kasse", U"gericht", U"amt"};
  return ends_with_one(p, ENDINGS) && DE_INSTITUTION_RX().full_match(p) && !_surname_like(lower_word(p));
}

bool de_compound(SV p) {
  // Must cover each ending DE_COMPOUND_RX accepts. "sparkasse" needs no entry because "kasse"
  // already lets it through to the pattern.
  static constexpr SV ENDINGS[] = {
      U"kasse",    U"gericht",  U"amt",       U"bedarf",   U"handel",     U"technik",        U"logistik",
      U"werk",     U"werke",    U"bau",       U"versicherung", U"versicherungen", U"gesellschaft", U"verwaltung",
      U"beratung", U"vertrieb", U"zentrum",   U"verlag",   U"apotheke",   U"klinik",         U"kanzlei",
      U"stiftung", U"verband",  U"genossenschaft", U"brauerei", U"bäckerei", U"spedition",   U"immobilien",
      U"dienst",   U"dienste",  U"systeme"};
  const bool compound = ends_with_one(p, ENDINGS) && DE_COMPOUND_RX().full_match(p);
  // Institutions count as compounds too, which brings in the bank names that the compound pattern
  // does not list.
  return (compound || de_institution(p)) && !_surname_like(lower_word(p));
}

// The capital is tested on the raw token before the cache is asked, so a lower-case "bakery" in
// running text is no trade noun here. Callers holding lower-case words go through capitalised
// first.
bool is_industry(SV tok) {
  if (tok.empty() || !is_upper(tok[0])) return false;
  // Asked of every capitalised token of a line that may name a firm, in each pass that reads firms.
  thread_local WordAnswers<> answers;
  return answers.get(tok, [](SV t) {
    const LowerWord p(org_bare(t));
    return in(INDUSTRY(), p) || in(DE_FIRM_NOUNS(), p) || de_compound(p);
  });
}

bool cyr_family(SV w) {
  // A surname shape that also reads as a given name is no family word.
  if (!ru_morph::strong_surname(w)) return false;
  // One given-name reading among several is enough to refuse the word. A strong surname shape with
  // no readings at all is accepted.
  const auto& readings = ru_morph::lexicon().analyze(w);
  return std::none_of(readings.begin(), readings.end(), [](const ru_morph::Reading& r) { return r.kind == "given"; });
}

// True for a word of three or more letters that none of the name, place, trade or legal lists
// explains and that is not a coined brand. It does not ask whether the word looks like a surname,
// so callers test that themselves.
bool unknown_word(SV w) {
  if (w.size() < 3 || !all_letters(w)) return false;
  if (english(w) || in(_given_any(), w) || in(tables_seam::PLACES(), w) || in(GEO_WORDS(), w) || in(INDUSTRY(), w) ||
      in(LEGAL_FORMS(), w) || de_compound(w))
    return false;
  return !coined_brand(w);
}

// An English word counts as a given name only if the common US list holds it too; otherwise
// everyday words in the wide name lists would start false person names.
bool given_word(SV w) {
  if (!in(_given_any(), w) || in(GEO_WORDS(), w) || in(INDUSTRY(), w)) return false;
  return !english(w) || in(common_given(), w);
}

// The rank must match exactly at `at`, and its match has to include the blanks after it: the name
// is read from the end of the match to the next space, so a match ending on a blank would leave an
// empty word.
bool rank_before_name(SV text, size_t at) {
  Match rank;
  if (!RANK_BEFORE_NAME_RX().match_at(text, at, &rank)) return false;
  size_t e = rank.end();
  while (e < text.size() && !space_char(text[e])) ++e;
  return given_word(LowerWord(org_bare(text.substr(rank.end(), e - rank.end()))));
}

// Expects a lower-case word. `persons` holds the words the text itself uses as person names, and
// `legal` says that a legal form stands beside the name, which makes the test on unknown words
// stricter.
bool family_word(SV w, const OrgWordSet& persons, bool legal) {
  if (w.find(U'-') != SV::npos) {
    // One part that is a family or given name settles the whole word. Parts under three letters
    // are skipped, so the "al" of "al-hassan" is not tested. The parts hold no hyphen, so the
    // recursion goes one level deep.
    size_t a = 0;
    while (a <= w.size()) {
      size_t b = w.find(U'-', a);
      if (b == SV::npos) b = w.size();
      SV part = w.substr(a, b - a);
      if (part.size() >= 3 && (family_word(part, persons, legal) || given_word(part))) return true;
      a = b + 1;
    }
    return false;
  }
  if (in(GEO_WORDS(), w) || in(INDUSTRY(), w) || in(LEGAL_FORMS(), w)) return false;
  if (has_cyrillic_letter(w)) return cyr_family(w);
  // A word outside the surname data may still be a rare family name. Beside a legal form it could
  // as well be an invented company name, so there it counts only if `persons` holds it.
  if (!_surname_like(w)) return unknown_word(w) && (!legal || in(persons, w));
  // A rare surname that reads as an everyday word ("Glass", "Field") is the word.
  return !(english(w) && census_position(w) >= 1500);
}

// Looser than family_word about English words: a surname shape within the first 3000 census
// positions is enough, with no check against the trade, place or legal lists.
bool family_word_any(SV w) { return _surname_like(w) && census_position(w) < 3000; }

// Punctuation is stripped first, so "Attn:" is recognised as "attn".
bool run_lead(SV tok) { return in(ORG_LEAD(), LowerWord(stripped(tok, U".,:"))); }

// The first word must be an English or feature word and no given name, and the feature word must
// not be one the text uses for a person. This keeps a person whose surname is also a feature word
// from turning into a place.
bool place_pair(SV w, SV nxt, const OrgWordSet& persons) {
  return in(TOPO_WORDS(), nxt) && !in(persons, nxt) && !given_word(w) && (english(w) || in(GEO_WORDS(), w));
}

// Connectors pass, so "plumbing and heating" can be walked word by word. Family-firm words are
// refused before the plural test, which might otherwise accept "sons" or "brothers".
bool trade_word(SV w) {
  if (connector(w)) return true;
  S p = org_plain(w);
  if (!all_letters(p) || in(FAMILY_WORDS(), p)) return false;
  return is_industry(capitalised(p)) || english_plural_form(p);
}

bool anchors_have_legal(const std::vector<S>& anchors) {
  return std::any_of(anchors.begin(), anchors.end(), [](const S& a) { return legal_word(a); });
}

// Decides whether a company name carries a person's name. `words` are the lower-case words of the
// name and `anchor_words` the legal form or nouns that close it. The tests run from strongest to
// weakest evidence, and their order matters: each return relies on the earlier cases having been
// ruled out.
bool person_named(const std::vector<S>& words, const std::vector<S>& anchor_words, const OrgWordSet& persons) {
  if (words.empty()) return false;
  const size_t n = words.size();

  // A family firm ("Smith & Sons"): the words before the family-firm word are the family's.
  auto family_firm = [](const S& w) { return in(FAMILY_WORDS(), w); };
  bool in_words = std::any_of(words.begin(), words.end(), family_firm);
  // "smith & sons" gives the head {smith} and returns true. Only a head of exactly two words that
  // form a place, as in a creek or valley name before "brothers", returns false. If the
  // family-firm word is in the anchors, the head is the whole name without connectors.
  if (in_words || std::any_of(anchor_words.begin(), anchor_words.end(), family_firm)) {
    std::vector<S> head;
    for (const S& w : words) {
      if (family_firm(w)) break;
      if (!connector(w)) head.push_back(w);
    }
    return !(head.size() == 2 && place_pair(head[0], head[1], persons));
  }

  const bool legal = anchors_have_legal(anchor_words);
  // The three vectors run parallel to `words`; connectors keep false in the family and given
  // flags. A word may be both family and place, which is why later tests ask for family without
  // place.
  std::vector<bool> family(n, false), given(n, false), place(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (connector(words[i])) continue;
    family[i] = family_word(words[i], persons, legal);
    given[i] = given_word(words[i]);
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    const S &a = words[k], &b = words[k + 1];
    if (connector(a) || connector(b)) continue;
    // A given name and family name before a feature word stay a name.
    if (family[k] && k > 0 && given[k - 1] && !connector(words[k - 1])) continue;
    // Any of four signs makes the pair a place: a rare-as-surname feature word, a street noun the
    // text does not use for a person, two English words where the second is no name, or a
    // place_pair.
    bool is_place = in(GEO_WORDS(), b) || (in(STREET_NOUNS(), b) && !in(persons, b)) ||
                    (english(a) && english(b) && !family[k + 1] && !given[k + 1]) || place_pair(a, b, persons);
    if (is_place) place[k] = place[k + 1] = true;
  }
  // Trade words directly after a leading place belong to the place's business, so they lose their
  // name flags. The walk stops at the first word that is no trade word or that the text uses for a
  // person.
  if (n > 2 && place[0] && place[1]) {
    for (size_t i = 2; i < n && trade_word(words[i]) && !in(persons, words[i]); ++i) {
      place[i] = true;
      family[i] = given[i] = false;
    }
  }
  bool given_family = false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (given[i] && family[i + 1] && !place[i + 1]) given_family = true;

  std::vector<size_t> names;
  for (size_t i = 0; i < n; ++i)
    if (!connector(words[i])) names.push_back(i);
  // Narrower than connector: a particle such as "van" or "de" sits inside one name and must not
  // make it look like two partners.
  auto joiner = [](const S& w) {
    return w == U"&" || w == U"and" || w == U"und" || w == U"et" || w == U"y" || w == U"e";
  };
  bool joined = names.size() >= 2 && (std::any_of(words.begin(), words.end(), joiner) ||
                                      (!anchor_words.empty() && joiner(anchor_words.front())));
  // Counts words that could each be a partner's surname. Trade nouns are skipped; a non-English
  // word counts unless it is a common US given name, and once names are joined, an English word
  // that is no given name counts too.
  size_t partners = 0;
  for (size_t i : names) {
    const S& w = words[i];
    if (in(INDUSTRY(), w)) continue;
    bool eng = english(w);
    if (family[i] || (!eng && (!given[i] || !in(tables_seam::en_first_names(), w))) || (joined && eng && !given[i]))
      ++partners;
  }
  bool firm_anchor = std::any_of(anchor_words.begin(), anchor_words.end(), [](const S& a) {
    return legal_word(a) || in(DE_FIRM_NOUNS(), a) || in(PRO_FIRM(), a);
  });
  // "ellison & hart" before "llp", with both read as family names, gives two partners and returns
  // false. This must stand before the lone family name test below, which would return true for the
  // same words. A full name such as "john smith & jones" is exempt through given_family.
  if (joined && !given_family && partners >= 2 && firm_anchor) return false;  // a partner firm
  if (given_family) return true;
  // Placed after the given_family return, so "john smith" before "foundation" is still a person
  // while "smith" before "foundation" is not.
  if (std::any_of(anchor_words.begin(), anchor_words.end(), [](const S& a) { return in(INSTITUTION(), a); }))
    return false;
  for (size_t i : names)
    if (family[i] && !place[i]) return true;
  // Two or more given names with no family name count as a person if at least one is on the common
  // US list. A single given name falls through to false.
  if (names.size() >= 2 && std::all_of(names.begin(), names.end(), [&](size_t i) {
        return given[i] && !family[i] && !place[i];
      }))
    return std::any_of(names.begin(), names.end(),
                       [&](size_t i) { return in(tables_seam::en_first_names(), words[i]); });
  return false;
}

// Returns "strong", "weak" or an empty string for no pair. The given name must be on the common US
// list. "weak" is for a surname shape that family_word turned down, for example a rare surname
// that is also an everyday word.
std::string sole_trader_pair(SV g, SV f) {
  if (connector(g) || connector(f) || in(FAMILY_WORDS(), g) || in(FAMILY_WORDS(), f)) return "";
  if (!given_word(g) || !in(tables_seam::en_first_names(), g)) return "";
  if (in(GEO_WORDS(), f) || in(STREET_NOUNS(), f) || in(INDUSTRY(), f) || in(LEGAL_FORMS(), f)) return "";
  if (family_word(f)) return "strong";
  if (_surname_like(f) && !given_word(f)) return "weak";
  return "";
}

// `core` is a name and the words after it, in lower case. The first two must be the owner's and
// the rest trade words, so one unexplained word gives an empty result.
std::string sole_trader_head(const std::vector<S>& core) {
  if (core.size() < 2) return "";
  if (core.size() > 2 && connector(core[2])) return "";  // two partners joined by "&" or "and"
  for (size_t i = 2; i < core.size(); ++i)
    if (!trade_word(core[i])) return "";
  std::string kind = sole_trader_pair(core[0], core[1]);
  // Covers a given name outside the common US list, which sole_trader_pair refuses. It needs a
  // third word, already shown to be a trade word, as support, and so rates only "weak".
  if (kind.empty() && core.size() > 2 && !connector(core[1]) && given_word(core[0]) && family_word(core[1]) &&
      !given_word(core[1]))
    return "weak";
  return kind;
}

namespace {

// Only forms used by partnerships and professional practices. "ltd" or "inc" is left out, since
// surnames before those say little about partners.
const OrgWordSet& PARTNERSHIP_FORMS() {
  static const OrgWordSet s{U"lp", U"pa", U"pc", U"llp", U"lllp", U"pllc"};
  return s;
}

// Family names before a partnership form or professional-firm noun ("Ellison
// Hart LLP", "Ellison Hart L.L.P."). A dotted form comes as one-letter tokens
// and is read as the form they spell.
bool partner_firm(std::vector<S> tokens) {
  // Takes off one closing dot, so "L." becomes a one-letter token that the spelling step below can
  // join.
  for (S& t : tokens)
    if (!t.empty() && t.back() == U'.') t.pop_back();
  bool stripped = false;
  // Repeats until nothing more comes off the end, so a noun and a form together, as in "Attorneys
  // LLP", are both removed.
  while (!tokens.empty()) {
    S last = lower_word(tokens.back());
    if (in(PARTNERSHIP_FORMS(), last) || in(PRO_FIRM(), last)) {
      tokens.pop_back();
      stripped = true;
      continue;
    }
    // One-letter tokens at the end that together spell a partnership form.
    size_t k = tokens.size();
    S letters;
    while (k > 0 && tokens[k - 1].size() == 1) letters.insert(letters.begin(), tokens[--k][0]);
    bool spelled = false;
    // Tries the longest run of letters first and needs at least two. For {Ellison, Hart, L, L, P},
    // k is 2 and the letters are "LLP", which match at from = 2 and leave {Ellison, Hart}.
    // Starting later lets an initial before the form stay.
    for (size_t from = k; from + 2 <= tokens.size() && !spelled; ++from) {
      S form = lower_word(SV(letters).substr(from - k));
      if (in(PARTNERSHIP_FORMS(), form)) {
        tokens.resize(from);
        stripped = spelled = true;
      }
    }
    if (!spelled) break;
  }
  // Something must have been stripped, and two to four names must remain: "Hart LLP" leaves one
  // name and is not a partner firm. Each remaining word must look like a surname and be no given
  // name, so a full personal name fails.
  if (!stripped || tokens.size() < 2 || tokens.size() > 4) return false;
  return std::all_of(tokens.begin(), tokens.end(), [](const S& t) {
    S lt = lower_word(t);
    return !t.empty() && is_upper(t[0]) && _surname_like(lt) && !in(tables_seam::en_first_names(), lt) &&
           !given_word(lt);
  });
}

}  // namespace

// True when the name reads as a partner firm, a place or an invented name and so holds no owner to
// replace. `name` is the company name and `before` the text in front of it, from which capitalised
// words are taken back into the name.
bool coined_company(SV name, SV before) {
  S text;
  if (!before.empty()) {
    static const Regex lead_words(UR"((?:(?<=[ \t\n|>(])|^)((?:[A-Z][\w'’-]*[ \t])+)\z)");
    // Limits the search to the last 80 characters: with 200 characters before the name, it starts
    // at 120. The run must reach the end of `before`, and its last blank is kept so that appending
    // the name gives separate words.
    SV tail = before.substr(before.size() > 80 ? before.size() - 80 : 0);
    Match m;
    if (lead_words.search(tail, m)) text = S(m.str(tail, 1));
  }
  text += name;
  // Tokens begin with a letter, so "&" disappears and "Hart & Cole" gives two tokens. One closing
  // dot is kept, which splits "L.L.P." into three tokens for partner_firm to join.
  static const Regex token_rx(UR"([^\W\d_][\w'’-]*\.?)");
  std::vector<S> raw;
  for (const Match& m : token_rx.find_all(text)) raw.emplace_back(m.str(text));
  if (partner_firm(raw)) return true;

  std::vector<S> core, legal_plain;
  for (const S& t : raw) {
    if (is_legal(t)) {
      legal_plain.push_back(org_plain(t));
      continue;
    }
    if (!is_industry(t)) core.push_back(org_plain(t));
  }
  // A leading place settles a two-word core at once. With more words, person_named must also find
  // no person, since an owner's name may follow the place.
  if (core.size() >= 2 && place_pair(core[0], core[1]) &&
      (core.size() == 2 || !person_named(core, legal_plain)))
    return true;
  // From here the name must be invented, which is accepted only when a legal form closes it and at
  // least one word stands before it.
  if (raw.size() < 2 || !is_legal(raw.back())) return false;
  for (size_t i = 0; i + 1 < raw.size(); ++i) {
    S t = raw[i];
    if (t.back() == U'.') t.pop_back();
    S lt = lower_word(t);
    // One given name, surname shape, hyphen or small initial letter rejects the whole name. The
    // surname test comes before the trade test, so a trade word that also looks like a surname
    // rejects it as well.
    if (t.empty() || !is_upper(t[0]) || in(_given_any(), lt) || _surname_like(lt) || lt.find(U'-') != S::npos)
      return false;
    // "Zentrix Logistics GmbH" passes if unknown_word holds for "zentrix", as "Logistics" is a
    // trade noun. An ordinary English word outside the trade lists fails here.
    if (!is_industry(t) && !unknown_word(lt)) return false;
  }
  return true;
}

}  // namespace tw::detail
