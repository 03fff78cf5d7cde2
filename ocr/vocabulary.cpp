// The cover rules' vocabulary: word tables, label patterns, lexicon views and
// the word and line tests built on them.
#include "ocr/vocabulary.h"

#include <algorithm>
#include <atomic>

#include <unicode/uchar.h>

#include "core/text.h"
#include "core/errors.h"
#include "detect/field_labels.h"
#include "detect/language_seam.h"
#include "detect/pattern_flags.h"
#include "detect/tables_seam.h"
#include "detect/word_tests.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;

// Entries here and in the tables below are written in the folded form norm() gives, because the
// tests in this file fold a word before looking it up. An entry with a capital or an accent would
// not match. US_STATES_LIST is the exception.
const char* const TITLES_LIST[] = {
    "attn", "dame", "dear", "dr", "hello", "hi", "miss", "mr", "mrs", "ms", "mx", "prof", "rev", "sir",
};

// This table works in two directions: cap_word, name_word, surname_like and caps_name refuse these
// words as names, while form_words_only and office_line let them pass as filler. A new entry
// changes both.
const char* const STOP_LIST[] = {
    "account", "amex", "and", "applicant", "avenue", "borrower", "buyer", "card", "city", "client", "com",
    "company", "corp", "customer", "date", "dear", "director", "employee", "for", "gmail", "gmbh", "group",
    "guarantor", "holder", "hotmail", "icloud", "inc", "insured", "landlord", "lane", "llc", "ltd", "manager",
    "mastercard", "member", "miss", "mrs", "name", "names", "net", "org", "outlook", "owner", "patient", "plc",
    "regards", "road", "seller", "services", "signature", "signed", "signer", "sincerely", "sons", "spouse",
    "state", "street", "subscriber", "suite", "tenant", "tenants", "the", "visa", "witness", "yahoo",
};

// Ordinary words that can also be names, such as "baker" or "grace". They make surname_like refuse
// a word without a hyphen and caps_name refuse the whole line, but name_word does not consult
// them, so a name list hit still counts there.
const char* const COMMON_LIST[] = {
    "account", "amount", "april", "august", "baker", "balance", "banks", "bell", "best", "bill", "bishop",
    "black", "booker", "brown", "bush", "carter", "case", "cash", "chase", "cook", "dawn", "dean", "dental",
    "early", "english", "faith", "family", "field", "fields", "fisher", "ford", "frank", "french", "gay",
    "golden", "grace", "grant", "green", "group", "hall", "head", "health", "holiday", "honey", "hope", "house",
    "hunter", "joy", "king", "knight", "lamb", "lane", "law", "little", "long", "lord", "love", "major",
    "march", "mark", "mason", "medical", "member", "miller", "moody", "new", "noble", "number", "office",
    "pace", "page", "paris", "parks", "patient", "payment", "penny", "plan", "porter", "pound", "power",
    "powers", "price", "rich", "river", "rivers", "rose", "said", "service", "sharp", "short", "silver",
    "small", "spring", "sterling", "stone", "street", "summer", "swift", "taylor", "total", "turner", "walker",
    "wells", "white", "will", "winter", "wise", "woods", "worth", "young",
};

// Words printed on forms. form_words_only needs each piece of a line to be a number or in this or
// a related table, so one missing word makes it answer false, while an added word is also barred
// as a surname by excluded_word.
const char* const FORM_WORDS_LIST[] = {
    "ach", "address", "administration", "agreement", "allergies", "america", "amount", "and", "applicant",
    "application", "approval", "are", "attention", "attn", "authorization", "auto", "avenue", "balance",
    "basic", "bcc", "benefits", "birth", "blk", "blu", "bonded", "branch", "brn", "brother", "card", "carrier",
    "cc", "certificate", "certified", "charge", "charges", "check", "checking", "child", "children", "city",
    "claim", "class", "client", "co", "commercial", "confidential", "contact", "contract", "copy", "county",
    "credit", "current", "date", "daughter", "day", "dear", "debit", "dep", "department", "dependent",
    "dependents", "deposit", "dept", "description", "details", "district", "dividend", "dob", "donor", "draft",
    "driver", "drivers", "driving", "due", "duplicate", "ein", "electric", "electricity", "email", "emergency",
    "employee", "employer", "employment", "end", "endorsements", "energy", "estimate", "exp", "explanation",
    "eye", "eyes", "father", "fax", "federal", "fee", "fees", "female", "filing", "for", "form", "forward",
    "friend", "from", "fw", "fwd", "gas", "government", "grn", "group", "gry", "hair", "head", "height",
    "hello", "here", "hgt", "history", "household", "husband", "hzl", "id", "identification", "identity",
    "important", "inbox", "income", "individual", "information", "instruction", "insurance", "intake",
    "interest", "internal", "invoice", "iss", "item", "items", "itin", "job", "jointly", "journeyman",
    "kingdom", "kwh", "language", "learner", "lease", "licence", "license", "licensed", "licenses", "line",
    "loan", "mail", "male", "married", "master", "medical", "medications", "member", "meter", "mobile", "month",
    "mother", "new", "none", "not", "note", "notes", "notice", "number", "occupation", "of", "official", "old",
    "online", "only", "or", "order", "organ", "organizer", "original", "other", "our", "page", "paid", "parent",
    "part", "payment", "permit", "personal", "phone", "plan", "please", "pmt", "pos", "position", "power",
    "preferred", "preparer", "previous", "primary", "prior", "qty", "quote", "rate", "re", "read", "reading",
    "real", "receipt", "ref", "reference", "references", "referral", "referred", "registered", "registration",
    "relationship", "remit", "renewal", "rent", "rental", "reply", "report", "republic", "request", "rest",
    "restr", "restrictions", "revenue", "review", "road", "savings", "schedule", "secondary", "section",
    "security", "self", "sent", "separately", "service", "sex", "share", "ship", "sign", "signature",
    "signatures", "since", "single", "sister", "site", "social", "sold", "son", "spouse", "ssn", "state",
    "statement", "states", "street", "subject", "subscriber", "subtotal", "summary", "supervisor", "tax",
    "taxes", "taxpayer", "tel", "temporary", "thank", "thanks", "that", "the", "this", "title", "to", "today",
    "total", "town", "transfer", "treasury", "under", "unit", "united", "usa", "usage", "use", "valid",
    "verification", "veteran", "void", "wages", "was", "water", "week", "weight", "welcome", "wgt", "wht",
    "wife", "with", "withdrawal", "year", "yes", "you", "your",
};

const char* const ROLE_WORDS_LIST[] = {
    "agent", "applicant", "authorized", "borrower", "broker", "buyer", "claimant", "client", "co", "contractor",
    "cosigner", "customer", "date", "employee", "employer", "guarantor", "guardian", "homeowner", "insured",
    "landlord", "lender", "lessee", "lessor", "member", "name", "notary", "occupant", "of", "owner", "parent",
    "participant", "patient", "print", "printed", "purchaser", "representative", "resident", "s", "seller",
    "signatory", "signature", "signer", "spouse", "subscriber", "tenant", "tenants", "vendor", "witness",
};

const char* const JOB_WORDS_LIST[] = {
    "accountant", "administrator", "agent", "analyst", "assistant", "associate", "attorney", "bartender",
    "broker", "carpenter", "cashier", "chef", "clerk", "consultant", "contractor", "cook", "coordinator",
    "custodian", "designer", "developer", "director", "doctor", "driver", "electrician", "engineer",
    "firefighter", "foreman", "guard", "homemaker", "hygienist", "janitor", "junior", "laborer", "lawyer",
    "lead", "manager", "mechanic", "nurse", "officer", "operator", "owner", "paralegal", "paramedic",
    "pharmacist", "physician", "pilot", "plumber", "president", "realtor", "receptionist", "representative",
    "retired", "secretary", "self-employed", "senior", "server", "specialist", "student", "supervisor",
    "teacher", "technician", "therapist", "unemployed", "welder",
};

const char* const ORG_WORDS_LIST[] = {
    "accountants", "administration", "advisers", "advisors", "ag", "agency", "apartments", "appraisals", "apts",
    "architects", "associates", "association", "authority", "automotive", "bakery", "bank", "board", "brewery",
    "brokerage", "bureau", "butchers", "bv", "cafe", "carpentry", "catering", "center", "centre", "chiropractic",
    "cleaning", "clinic", "co", "commission", "company", "condominiums", "condos", "construction", "consulting",
    "contracting", "contractors", "cooling", "cooperative", "corp", "corporation", "council", "couriers", "court",
    "ctr", "deli", "delicatessen", "dental", "dentistry", "department", "dept", "dermatology", "diner", "drugstore",
    "electric", "electrical", "energy", "engineering", "escrow", "excavating", "exterminators", "fcu", "fencing",
    "flooring", "florist", "florists", "foods", "foundation", "glassworks", "gmbh", "grocer", "groceries",
    "grocers", "grocery", "group", "hardware", "healthcare", "heating", "holdings", "homes", "hospital", "hvac",
    "inc", "industries", "institute", "insurance", "interiors", "international", "irrigation", "lab",
    "laboratories", "laboratory", "labs", "landscapers", "landscapes", "landscaping", "law", "legal", "lending",
    "limited", "llc", "llp", "loans", "lofts", "logistics", "lp", "ltd", "management", "market", "markets",
    "masonry", "media", "medicine", "ministry", "mortgage", "motors", "movers", "nv", "office", "optometry",
    "orthopedics", "outfitters", "painting", "partners", "paving", "pediatrics", "pest", "pharmacy", "physicians",
    "pizzeria", "plan", "plc", "pllc", "plumbing", "practice", "printing", "properties", "realtors", "realty",
    "rehabilitation", "remodeling", "residences", "residential", "restaurant", "roofing", "sa", "school",
    "services", "software", "solutions", "store", "stores", "studio", "studios", "supermarket", "supermarkets",
    "supplies", "supply", "surgery", "systems", "tax", "technologies", "therapy", "tire", "tires", "towing",
    "townhomes", "townhouses", "trading", "trucking", "trust", "union", "university", "upholstery", "veterinary",
    "wholesale",
};

// Of the tests in this file, caps_name alone reads this table. It adds words such as "capital" and
// "physical" that ORG_WORDS leaves out, so orgish does not treat them as a sign of an
// organisation.
const char* const ORG_NONNAME_LIST[] = {
    "analytics", "bank", "capital", "center", "centre", "chiropractic", "clinic", "credit", "dental",
    "dermatology", "electrical", "family", "federal", "financial", "freight", "group", "health", "healthcare",
    "holdings", "insurance", "logistics", "management", "medical", "medicine", "mutual", "national",
    "orthopedics", "partners", "pediatrics", "pharmacy", "physical", "plumbing", "property", "rehabilitation",
    "roofing", "savings", "services", "supply", "therapy", "trust", "union",
};

// Read by surname_like for words without a hyphen. "people's" keeps its apostrophe because norm()
// keeps it too.
const char* const GEO_WORDS_LIST[] = {
    "acres", "allegheny", "american", "anchor", "apex", "appalachian", "aspen", "atlantic", "bay", "bayfront",
    "beacon", "bend", "birch", "blue", "bridge", "brook", "canyon", "capital", "capitol", "cascade", "cascades",
    "cedar", "central", "chesapeake", "citizens", "city", "coast", "coastal", "colony", "columbia", "commerce",
    "commercial", "community", "compass", "country", "county", "creek", "crossing", "crossroads", "cypress",
    "delaware", "desert", "dogwood", "eagle", "east", "eastern", "elm", "empire", "estates", "evergreen",
    "falcon", "falls", "farmers", "ferry", "fire", "first", "forest", "fork", "fort", "frontier", "gardens",
    "gateway", "glen", "golden", "granite", "great", "green", "grove", "guaranty", "gulf", "harbor",
    "harborview", "harbour", "hawk", "heights", "heritage", "hill", "hills", "home", "horizon", "hudson",
    "iron", "island", "islands", "junction", "keystone", "lake", "lakes", "lakeside", "lakeview", "landing",
    "landmark", "liberty", "lighthouse", "magnolia", "maple", "marine", "market", "meadow", "meadows",
    "merchants", "mesa", "metro", "midwest", "mill", "mills", "mississippi", "missouri", "moon", "mount",
    "mountain", "mt", "mutual", "national", "new", "north", "northern", "oak", "oaks", "ocean", "old",
    "pacific", "palmetto", "park", "peak", "people's", "peoples", "pine", "pines", "pinnacle", "pioneer",
    "plains", "plaza", "point", "port", "potomac", "prairie", "premier", "rain", "rapids", "red", "redwood",
    "republic", "ridge", "river", "rivers", "riverside", "rock", "rocky", "seaside", "secure", "security",
    "sequoia", "shore", "shores", "sierra", "silver", "sky", "snow", "sound", "south", "southern", "spring",
    "springs", "square", "standard", "star", "state", "station", "stone", "summit", "sun", "sunrise", "sunset",
    "timber", "title", "town", "tri", "true", "trust", "twin", "union", "united", "valley", "village", "water",
    "west", "western", "willow", "wind", "woods",
};

// Kept in capitals because orgish looks up the piece as printed, before folding. That keeps "CO"
// in an address apart from the folded "co" of ORG_WORDS.
const char* const US_STATES_LIST[] = {
    "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA", "ID", "IL", "IN", "KS", "KY",
    "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH",
    "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY",
};

// Takes the array by reference so that its length is deduced. The words are converted to UTF-32
// but not folded, so each list must already be in the form its lookups use.
template <size_t N>
WordSet make_set(const char* const (&list)[N]) {
  WordSet s;
  for (const char* w : list) s.insert(from_utf8(w));
  return s;
}

bool has(const WordSet& s, SV w) { return s.count(std::u32string(w)) > 0; }

// The text without the given characters at either end.
SV strip_chars(SV w, SV chars) {
  // The second loop stops at `a`, so text made up wholly of the given characters gives an empty
  // view. The result points into the caller's text, which must outlive it.
  size_t a = 0, b = w.size();
  while (a < b && chars.find(w[a]) != SV::npos) ++a;
  while (b > a && chars.find(w[b - 1]) != SV::npos) --b;
  return w.substr(a, b - a);
}

SV rstrip_chars(SV w, SV chars) {
  size_t b = w.size();
  while (b > 0 && chars.find(w[b - 1]) != SV::npos) --b;
  return w.substr(0, b);
}

std::u32string without(SV w, SV chars) {
  std::u32string out;
  for (char32_t c : w)
    if (chars.find(c) == SV::npos) out += c;
  return out;
}

// Empty input is false, because all_of alone would be true for it and let a word of bare
// punctuation through as letters.
bool all_letters(SV w) { return !w.empty() && std::all_of(w.begin(), w.end(), is_letter); }
bool has_digit(SV w) { return std::any_of(w.begin(), w.end(), is_digit); }
bool all_decimal(SV w) { return !w.empty() && std::all_of(w.begin(), w.end(), is_decimal); }

// The pieces are views into `t`, in order, with their punctuation and case untouched. orgish needs
// that to compare state codes before folding.
std::vector<SV> split_blanks(SV t) {
  std::vector<SV> out;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_space(t[i])) ++i;
    const size_t start = i;
    while (i < t.size() && !is_space(t[i])) ++i;
    if (i > start) out.push_back(t.substr(start, i - start));
  }
  return out;
}

// Pieces of a line cut at blanks and slashes, folded and stripped, empties dropped.
std::vector<std::u32string> line_pieces(SV t) {
  // "Name/Address: (Home)" is cut into "Name", "Address:" and "(Home)", then becomes "name",
  // "address", "home". A lone "-" strips down to nothing and is dropped.
  std::vector<std::u32string> out;
  size_t i = 0;
  auto sep = [](char32_t c) { return is_space(c) || c == U'/'; };
  while (i < t.size()) {
    while (i < t.size() && sep(t[i])) ++i;
    const size_t start = i;
    while (i < t.size() && !sep(t[i])) ++i;
    if (i == start) continue;
    // Held in a named variable because `piece` is a view into it; the piece is copied into `out`
    // before this string goes away.
    const std::u32string folded = norm(t.substr(start, i - start));
    const SV piece = strip_chars(folded, U".,:;()'/&-#");
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

Regex caseless(SV pattern) { return Regex(pattern, PCRE2_CASELESS); }

}  // namespace

// Decomposes first so that an accent becomes a separate mark that can be dropped: "É" turns into
// "E" plus a mark, then "e". The length can change, as when the ligature "ﬁ" becomes two letters,
// so offsets into the result do not fit the original text.
std::u32string norm(SV text) {
  std::u32string out;
  for (char32_t c : nfkd(text))
    if (!(U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK)) out += c;
  return casefold(out);
}

// Defines an accessor that builds its set on the first call, which also keeps the conversion out
// of program start-up. The accessor's name must be the array's name without _LIST.
#define TW_TABLE(NAME)                                \
  const WordSet& NAME() {                             \
    static const WordSet set = make_set(NAME##_LIST); \
    return set;                                       \
  }
TW_TABLE(TITLES)
TW_TABLE(STOP)
TW_TABLE(COMMON)
TW_TABLE(FORM_WORDS)
TW_TABLE(ROLE_WORDS)
TW_TABLE(JOB_WORDS)
TW_TABLE(ORG_WORDS)
TW_TABLE(ORG_NONNAME)
TW_TABLE(GEO_WORDS)
TW_TABLE(US_STATES)
#undef TW_TABLE

const Regex& PERSON_LABEL() {
  // Whole words are required, so "username" does not match through "name". "User name" does match,
  // and matches NOT_PERSON_LABEL as well, so one pattern alone does not settle what a label is.
  // "Reference" counts when a contact word follows it, as in "reference phone".
  static const Regex rx = caseless(
      U"\\b(?:names?|surname|forename|given|first|last|middle|maiden|signature|signed|sign here|signatory|patient"
      U"|employee|cardholder|card holder|account holder|holder|taxpayer|spouse|applicant|beneficiary|insured"
      U"|policyholder|member|claimant|client|customer|recipient|attn|attention|dependent|guardian|next of kin"
      U"|emergency contact|witness|tenant|landlord|borrower|payee|claimed by|prepared by|date of birth"
      U"|d\\.?o\\.?b|birth ?date|born|ssn|social security|national insurance|ni number|nino|itin|passport"
      U"|licence no|license no|licence number|license number|driver|id number|id no|personal|home address"
      U"|residential|home phone|mobile|cell|personal email|e-?mail|character reference"
      U"|references?\\h+(?:name|phone|cell|mobile|tel|telephone|email|contact)"
      U"|co-?signer|co-?applicant|guarantor|contact name|contact person)\\b");
  return rx;
}

const Regex& NOT_PERSON_LABEL() {
  // The first group has no word boundary at its end, so "corporat" covers "corporate" and
  // "corporation". "bank" and "relation" stand in a second group with a boundary on both sides,
  // which keeps "Banks" from matching.
  static const Regex rx = caseless(
      U"\\b(?:business|company|entity|employer|corporat|vendor|supplier|store|merchant|firm|organisation"
      U"|organization|agency|office|branch|school|hospital|practice|insurer|carrier|issuer|product|item|file"
      U"|user ?name|place of birth|country|nationality|sex|gender|eye|height|type|class|category|status|title"
      U"|position|job|statement|period|occupation|profession|relationship|invoice|receipt)"
      U"|\\b(?:bank|relation)\\b");
  return rx;
}

const Regex& MONEY_LABEL() {
  // Bounded at both ends, so a plural matches where the pattern spells it out: "benefit" and
  // "benefits" both do.
  static const Regex rx = caseless(
      U"\\b(?:wages|withheld|tips|compensation|income|amount|total|subtotal|balance|benefits?|contributions?"
      U"|deductions?|premiums?|earnings|salary|interest|dividends?|refund)\\b");
  return rx;
}

const Regex& NONPERS_CTX() {
  // The closing boundary matters for the short entries: without it "exp" would match "expert" and
  // "reg" would match "regular". "npl" and "np1" sit beside "npi", so a reading that took the last
  // letter for an l or a 1 still matches.
  static const Regex rx = caseless(
      U"\\b(?:routing|aba|swift|bic|control number|control no|invoice|order|tracking|confirmation|transaction"
      U"|receipt|permit|sku|model|iss|issue|issued|issue date|date of issue|exp|expire|expires|expiry|expiration"
      U"|statement|due|period|claim|cpt|icd|hcpcs|fax|contractor|registration|reg|vat|ein|fein|employer"
      U"|company no|reference|ref|npi|npl|np1|dea|provider|meter|premise|escrow|file no|file number|closing)\\b");
  return rx;
}

const Regex& STRONG_ID_CTX() {
  // The stems outside the last group match anywhere in a word, so "licen" finds both "licence" and
  // "license". "card" and "dl" are bounded because they also occur inside words such as "discard"
  // and "handle".
  static const Regex rx = caseless(
      U"ssn|social|passport|licen|birth|iban|account|holder|member|patient|loan|employee|customer|client"
      U"|taxpayer|\\b(?:dob|card|dl)\\b");
  return rx;
}

// ---- lexicon views ---------------------------------------------------------

namespace {

// Points at the current StandInLookups without owning it. The atomic covers the pointer and not
// the object's lifetime, so the object must outlive the calls that may have loaded it.
std::atomic<const StandInLookups*> stand_ins{nullptr};

// The name lists as the rules compare them: a folded word from a picture
// finds an accented entry too. A list that cannot be had leaves both empty.
template <class Lexicon>
std::pair<WordSet, WordSet> folded_names(const Lexicon& lexicon) {
  // Pair order is kept throughout: the lexicon's first set goes to `first`, its second to
  // `second`. name_word relies on that, since its retry without apostrophes looks in the second
  // set alone.
  std::pair<WordSet, WordSet> out;
  try {
    // Binding to a const reference keeps a list returned by value alive to the end of the block,
    // as happens with the lambda the StandInLookups constructor passes.
    const auto& lex = lexicon();
    for (const auto& w : lex.first) out.first.insert(norm(w));
    for (const auto& w : lex.second) out.second.insert(norm(w));
    // The entries as listed are kept beside their folded forms, so a lookup finds either spelling.
    out.first.insert(lex.first.begin(), lex.first.end());
    out.second.insert(lex.second.begin(), lex.second.end());
  } catch (...) {
    // A failure can come after some words were inserted, so both sets are reset and callers do not
    // get half a list.
    out = {};
  }
  return out;
}

// Throws where the language model is missing; called inside each guard that asks it.
void ask_language_model() {
  // The throw is caught in ordinary_word, vocabulary_word and vector_name, which then answer
  // false, just as they do when the real lookup throws.
  const StandInLookups* s = stand_ins.load();
  if (s && s->lookups().language_model_missing) throw Error("language model missing");
}

}  // namespace

// The name sets are folded before `this` is stored, so a reader that sees the pointer also sees
// finished sets. Storing replaces an earlier instance's pointer.
StandInLookups::StandInLookups(Lookups lookups) : lookups_(std::move(lookups)) {
  // Without a name_lexicon lookup names_ is not filled here, and names() falls back to the
  // built-in lists.
  if (lookups_.name_lexicon) names_ = folded_names([this] { return lookups_.name_lexicon(); });
  stand_ins.store(this);
}

// Clears the pointer without checking whose it is, so lifetimes must not overlap: the end of
// either of two instances would switch the lookups back to the built-in ones.
StandInLookups::~StandInLookups() { stand_ins.store(nullptr); }

std::set<std::string> label_kinds(SV label) {
  const StandInLookups* s = stand_ins.load();
  if (s && s->lookups().label_kinds) return s->lookups().label_kinds(label);
  // The tw:: is needed: an unqualified call would find this function itself and recurse.
  return tw::label_kinds(label);
}

const std::pair<WordSet, WordSet>& names() {
  static const std::pair<WordSet, WordSet> sets = folded_names(tables_seam::name_lexicon);
  const StandInLookups* s = stand_ins.load();
  if (s && s->lookups().name_lexicon) return s->names();
  return sets;
}

const WordSet& places() {
  static const WordSet set = [] {
    WordSet out;
    try {
      for (const auto& w : tables_seam::non_personal_places()) out.insert(norm(w));
    } catch (...) {
      // Drops whatever was collected before the failure. The empty set is then kept, since the
      // static is initialised once and the lookup is not tried again.
      out.clear();
    }
    return out;
  }();
  return set;
}

const WordSet& org_suffixes() {
  static const WordSet set = [] {
    WordSet out;
    try {
      for (const auto& w : tables_seam::ORG_SUFFIXES()) {
        const std::u32string folded = norm(w);
        // The word tests look up one word at a time, so a suffix containing a blank could not
        // match and is left out.
        if (std::any_of(folded.begin(), folded.end(), is_space)) continue;
        // Callers strip a word's outer dots before the lookup, so "inc." has to be stored as
        // "inc". Dots inside an entry stay.
        const SV trimmed = strip_chars(folded, U".");
        if (!trimmed.empty()) out.emplace(trimmed);
      }
    } catch (...) {
      out.clear();
    }
    return out;
  }();
  return set;
}

// ---- word tests ------------------------------------------------------------

bool ordinary_word(SV w) {
  // False also covers "cannot tell", so a missing model makes no word ordinary.
  try {
    ask_language_model();
    return generic_word(w);
  } catch (...) {
    return false;
  }
}

bool vocabulary_word(SV w) {
  // The vector table answers by a direct lookup, so no per-word memory is kept.
  try {
    ask_language_model();
    if (lang_seam::is_oov(w)) return false;
    const auto score = lang_seam::name_score(w);
    // A word without a score is not vouched for. vector_name asks for more than 0.05, so a known
    // word scoring 0.03 is neither vocabulary here nor a name there.
    return score && *score <= 0.0;
  } catch (...) {
    return false;
  }
}

bool cap_word(SV w) {
  // Hyphens and apostrophes are ignored for the count, so "O'Neil" counts as five letters. Other
  // punctuation stays and fails the letter test below, a trailing comma included.
  const std::u32string bare = without(w, U"-'\u2019");
  if (bare.size() < 3 || !all_letters(bare)) return false;
  // Reading w[0] is valid because at least three characters were counted above. A word that opens
  // with an apostrophe or a hyphen fails here.
  if (!is_upper(w[0])) return false;
  const std::u32string folded = norm(w);
  return !has(TITLES(), folded) && !has(STOP(), folded);
}

bool name_word(SV w, const WordSet& first, const WordSet& last, bool strict) {
  // "Quill," is tested as "Quill" and "J." as "J". The word must start with a capital even when
  // its folded form is in a list.
  const SV core = rstrip_chars(w, U".,");
  if (core.empty() || !is_upper(core[0])) return false;
  const std::u32string folded = norm(core);
  if (has(TITLES(), folded) || has(STOP(), folded)) return false;
  // A single capital passes as an initial without any list lookup, unless the caller asked for
  // strict; strict also refuses two-letter words, listed or not.
  if (core.size() == 1) return !strict;
  if (strict && core.size() < 3) return false;
  if (has(first, folded) || has(last, folded)) return true;
  // Covers surname lists that hold the spelling without an apostrophe: "O'Brien" folds to
  // "o'brien" and is looked up again as "obrien". First names get no such second try.
  return has(last, without(folded, U"'\u2019"));
}

bool vector_name(SV w) {
  try {
    ask_language_model();
    // The length is tested first, so stepping past the first character is valid. The first
    // letter's case is not tested here; surname_like has already done that through cap_word. An
    // unknown word in full capitals answers false.
    if (lang_seam::is_oov(w)) {
      // A capitalised word no vocabulary knows.
      return w.size() >= 4 && std::all_of(w.begin() + 1, w.end(), is_lower);
    }
    const auto score = lang_seam::name_score(w);
    return score && *score > 0.05;
  } catch (...) {
    return false;
  }
}

namespace {

// Expects a word already folded by norm(). COMMON, GEO_WORDS and places() are left out on purpose
// of the callers' use: surname_like tests them separately, for words without a hyphen only.
bool excluded_word(const std::u32string& folded) {
  for (const WordSet* s : {&STOP(), &FORM_WORDS(), &ORG_WORDS(), &TITLES(), &JOB_WORDS(), &ROLE_WORDS(), &org_suffixes()})
    if (has(*s, folded)) return true;
  return false;
}

// Needs at least one letter, since a string of digits also equals its own upper-case form.
bool all_caps(SV w) { return std::any_of(w.begin(), w.end(), is_letter) && to_upper(w) == w; }

}  // namespace

// `rest` is the text after the word and `n_words` a word count the caller supplies. A negative
// `step` leaves the hyphenated branch as the only way to a yes.
bool surname_like(SV w, SV rest, size_t n_words, int step) {
  const SV core = rstrip_chars(w, U".,;:");
  if (core.empty() || has_digit(core)) return false;
  if (core.find(U'-') != SV::npos) {
    // A double-barrelled surname, on either side of the name.
    bool capital = false;
    size_t start = 0;
    // "Smith-Jones" is tested as "Smith" and "Jones". "Smith-" leaves an empty last part and
    // "X-Ray" a part of one character, so both are refused.
    for (;;) {
      const size_t dash = core.find(U'-', start);
      const SV part = core.substr(start, dash == SV::npos ? SV::npos : dash - start);
      const std::u32string letters = without(part, U"'\u2019");
      if (part.size() < 2 || !all_letters(letters)) return false;
      if (is_upper(part[0])) capital = true;
      // Refuses compounds such as "Co-Signer", because "co" is a form word. COMMON and GEO_WORDS
      // are not asked, so "stone" as one half of a hyphenated name is not refused on their
      // account.
      if (excluded_word(norm(part))) return false;
      if (dash == SV::npos) break;
      start = dash + 1;
    }
    // One capitalised part is enough, while "follow-up" has none and is refused.
    return capital;
  }
  if (step < 0 || !cap_word(w)) return false;
  // Capitals say little in a longer line that may be a heading, so a word in full capitals is
  // refused from four words on. The four-word allowance below therefore serves mixed case only.
  if (all_caps(core) && n_words > 3) return false;
  const std::u32string folded = norm(core);
  if (excluded_word(folded) || has(COMMON(), folded) || has(GEO_WORDS(), folded) || has(places(), folded))
    return false;
  // A short sign-off line such as "– Ada Quill".
  const bool nothing_after =
      std::all_of(rest.begin(), rest.end(), [](char32_t c) { return is_space(c) || SV(U".,;:!-\u2013\u2014)").find(c) != SV::npos; });
  // An empty `rest` counts as nothing after. This answer comes before the language model is asked,
  // so short sign-offs are still accepted when the model is missing.
  if (n_words <= 4 && nothing_after) return true;
  return vector_name(core);
}

// One unsuitable word refuses the whole line. "ADA QUILL" has two words of three letters or more,
// and passes if neither is in a table and no label pattern matches.
bool caps_name(const std::vector<std::u32string>& words) {
  int long_words = 0;
  std::u32string joined;
  for (const auto& w : words) {
    const SV core = rstrip_chars(w, U".,");
    const std::u32string letters = without(core, U"-'\u2019");
    if (!all_letters(letters) || to_upper(core) != core) return false;
    if (!joined.empty()) joined += U' ';
    joined += w;
    if (letters.size() == 1) continue;  // an initial
    // Two letters are too many for an initial and too few for a counted word, so "JO QUILL" is
    // refused.
    if (letters.size() == 2) return false;
    const std::u32string folded = norm(core);
    for (const WordSet* s : {&FORM_WORDS(), &STOP(), &TITLES(), &ORG_WORDS(), &ORG_NONNAME(), &COMMON(), &ROLE_WORDS(),
                             &places(), &org_suffixes()})
      if (has(*s, folded)) return false;
    ++long_words;
  }
  // Catches label words the tables lack, such as "GIVEN", "WITHHELD" and "ROUTING". The patterns
  // run on the joined words so that phrases of several words can match too.
  for (const Regex* rx : {&PERSON_LABEL(), &NOT_PERSON_LABEL(), &MONEY_LABEL(), &NONPERS_CTX()})
    if (rx->contains(joined)) return false;
  // Initials alone, as in "J. R.", leave the count at zero and are not a name.
  return long_words > 0;
}

// ---- line tests ------------------------------------------------------------

bool form_words_only(SV t) {
  const auto pieces = line_pieces(t);
  // A blank line, or one of bare punctuation, has no pieces and must not pass as form words.
  if (pieces.empty()) return false;
  for (const auto& p : pieces) {
    // line_pieces also cuts at slashes, so "Date: 12/31/2024" gives "date", "12", "31", "2024" and
    // passes. "12.50" keeps its inner dot and does not.
    if (all_decimal(p)) continue;
    if (!has(FORM_WORDS(), p) && !has(STOP(), p) && !has(ROLE_WORDS(), p) && !has(TITLES(), p)) return false;
  }
  return true;
}

// Needs a place and a role word, with nothing that could be a person's name. With "ohio" in
// places(), "Ohio Department of Health" takes its place from the first word and its role from
// "department"; "of" is passed over and "health" must be a vocabulary word outside the name lists.
bool office_line(SV t) {
  if (has_digit(t)) return false;
  const auto pieces = line_pieces(t);
  if (pieces.size() < 3) return false;
  bool place = false, role = false;
  const auto& [first, last] = names();
  for (const auto& p : pieces) {
    // Tested before the name lists, so a place that is also a surname counts as a place and does
    // not refuse the line.
    if (has(places(), p)) {
      place = true;
      continue;
    }
    if (has(FORM_WORDS(), p) || has(ROLE_WORDS(), p) || has(TITLES(), p)) {
      const size_t letters = static_cast<size_t>(std::count_if(p.begin(), p.end(), is_letter));
      // Stop words and words under four letters do not prove an office: "state" is a stop word and
      // "of" is too short. They are still passed over without refusing the line.
      if (!has(STOP(), p) && letters >= 4) role = true;
      continue;
    }
    if (has(first, p) || has(last, p)) return false;
    // Any other word must be known and not name-like. If the language model is missing,
    // vocabulary_word is false and such a line is not taken for an office.
    if (!has(STOP(), p) && !vocabulary_word(p)) return false;
  }
  return place && role;
}

bool orgish(SV s) {
  // Case matters here: two capitals, blanks and five digits, as in "CO 80202". The final boundary
  // also allows a hyphen and more digits after the five.
  static const Regex zip(U"\\b[A-Z]{2}\\.?,?\\h+\\d{5}\\b");
  const bool zip_line = zip.contains(s);
  for (const SV piece : split_blanks(s)) {
    // In "Denver, CO 80202" the "CO" would fold to "co", an ORG_WORDS entry, and make the address
    // an organisation. Without the ZIP code the skip is off, so "Quill & CO" still counts as one.
    if (zip_line && has(US_STATES(), std::u32string(strip_chars(piece, U".,")))) continue;
    const std::u32string folded = norm(piece);
    const std::u32string word(strip_chars(folded, U".,&()'"));
    if (word.empty()) continue;
    if (has(ORG_WORDS(), word) || has(org_suffixes(), word)) return true;
  }
  return false;
}

// ---- offsets and labels ----------------------------------------------------

std::pair<size_t, size_t> token_bounds(SV t, size_t a, size_t b) {
  a = std::min(a, t.size());
  // `a` is limited first because clamp needs its lower bound to be no greater than its upper one.
  // A reversed range becomes an empty one at `a`.
  b = std::clamp(b, a, t.size());
  while (a > 0 && !is_space(t[a - 1])) --a;
  while (b < t.size() && !is_space(t[b])) ++b;
  // In "Name: (Quill), x" the range 8 to 10 widens to 6 to 14, which is "(Quill),", and is then
  // trimmed to 7 to 12, which is "Quill". A token made only of these marks ends up empty.
  const SV closing = U".,;:)]'\"", opening = U"([\'\"";
  while (b > a && closing.find(t[b - 1]) != SV::npos) --b;
  while (a < b && opening.find(t[a]) != SV::npos) ++a;
  return {a, b};
}

size_t value_start(SV s) {
  // "Name: Ada" gives 6, the offset of "A". The lookahead requires a value without consuming it,
  // so "Name:" alone gives 0, and the ban on digits before the colon makes "Time 10:30" give 0 as
  // well.
  static const Regex rx(U"^\\s*[^:\\d]{2,40}:\\s*(?=\\S)");
  Match m;
  return rx.search(s, m) ? m.end() : 0;
}

std::u32string own_label(SV s) {
  static const Regex colon(U"^([^:\\d]{2,40}):");
  // For numbered fields without a colon: "4d DLN 99988" gives "DLN". A colon label is tried first
  // and wins.
  static const Regex numbered(U"^\\d{1,2}[a-z]?\\h+([A-Za-z]{2,6})\\h+(\\S+)");
  Match m;
  if (colon.search(s, m)) return std::u32string(trim(m.str(s, 1)));
  // The word after the label must hold a digit, otherwise an address such as "3 Oak Street" would
  // give "Oak" as its label.
  if (numbered.search(s, m) && has_digit(m.str(s, 2))) return std::u32string(m.str(s, 1));
  return {};
}

}  // namespace tw::ocr
