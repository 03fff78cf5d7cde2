// Label, line and company-block tests shared by the table rules and the
// text, Office and PDF readers.
#include "formats/labels.h"

#include <algorithm>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/pattern_flags.h"
#include "detect/org/org_vocabulary.h"
#include "detect/resolution.h"
#include "formats/common.h"

namespace tw {
namespace {

using WordSet = std::unordered_set<std::u32string>;

// Ignores case in the whole pattern. Patterns in which capitals carry meaning, such as LEGAL_CS,
// are built from Regex directly instead.
Regex ci(const std::u32string& p) { return Regex(p, PCRE2_CASELESS); }

// Alternatives joined longest first, so the longest word wins at a place.
std::u32string longest_first(std::vector<std::u32string> alts) {
  // The length compared is that of the pattern source, escapes included; alternatives of equal
  // length keep their order in the list.
  std::stable_sort(alts.begin(), alts.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::u32string out;
  for (const auto& a : alts) {
    if (!out.empty()) out += U'|';
    out += a;
  }
  return out;
}

// A house number, one to four words, then a street word that stands alone: "12b Old Mill Road"
// reads as 12b, two words and "road". The pattern has no end anchor, so a town may follow on the
// same line.
const Regex& street_line_rx() {
  static const Regex rx = ci(
      U"\\s*\\d{1,6}[A-Za-z]?\\s+(?:\\p{L}[\\w'.\\-]*\\s+){1,4}?(?<!\\p{L})(?:" +
      longest_first({U"street", U"st", U"avenue", U"ave", U"road", U"rd", U"way", U"lane", U"ln", U"drive", U"dr",
                     U"boulevard", U"blvd", U"court", U"ct", U"place", U"pl", U"parkway", U"pkwy", U"terrace",
                     U"ter", U"circle", U"cir", U"highway", U"hwy", U"square", U"sq", U"row", U"close",
                     U"crescent", U"walk", U"walks", U"fields", U"grove", U"gardens", U"hill", U"park", U"trail",
                     U"loop", U"plaza", U"alley", U"pike", U"turnpike", U"mews", U"straße", U"strasse", U"str",
                     U"weg", U"allee", U"platz", U"gasse", U"ring", U"damm"}) +
      U")(?!\\p{L})\\.?");
  return rx;
}

const WordSet& INSTITUTION_WORDS() {
  static const WordSet s{U"associates", U"consulting", U"department", U"authority",   U"council",
                         U"ministry",   U"office",     U"bureau",     U"association", U"society",
                         U"club",       U"trust",      U"university", U"college",     U"school",
                         U"hospital",   U"logistik",   U"tech",       U"heating"};
  return s;
}

// Trade and institution nouns as whole words: the organisation rules' trade
// nouns and the institution words above.
const Regex& business_rx() {
  // The words are plain text and are escaped before joining. The letter checks on both sides keep
  // "tech" from matching inside "technical". Built once, on first use.
  static const Regex rx = [] {
    std::vector<std::u32string> alts;
    for (const auto& w : INSTITUTION_WORDS()) alts.push_back(Regex::escape(w));
    for (const auto& w : detail::INDUSTRY()) alts.push_back(Regex::escape(w));
    return ci(U"(?<!\\p{L})(?:" + longest_first(alts) + U")(?!\\p{L})");
  }();
  return rx;
}

const Regex& ru_org_rx() {
  static const Regex rx(U"«[^»]{2,60}»");
  return rx;
}

// Small words a company name may hold in lower case; company_name_cell turns down a name with
// other lower-case words outside its legal form and quotes.
const WordSet& NAME_JOINERS() {
  static const WordSet s{U"&",  U"and", U"of", U"the", U"und", U"et", U"y",   U"e",   U"de", U"da",
                         U"di", U"du",  U"la", U"le",  U"van", U"von", U"der", U"den", U"del", U"zu"};
  return s;
}

// Just "kasse" is barred from running on into more letters; the other words also match inside
// longer ones, such as "Volksbank" or "banking". company_line uses this to turn a bank's line
// away.
const Regex& bank_rx() {
  static const Regex rx = ci(U"bank|banco|banque|sparkasse|credit\\s+union|savings|kasse(?!\\p{L})|банк");
  return rx;
}

// Case is ignored group by group, because RCS and KvK count only as written. Several alternatives
// want a digit after the words, so "HRB 1234" matches while "HRB" alone does not.
const Regex& register_rx() {
  static const Regex rx(
      U"(?<!\\p{L})(?:(?i:amtsgericht|registergericht|handelsregister|firmenbuch"
      U"|hr[ab]\\s*\\d"
      U"|registered\\s+in\\s+(?:england|scotland|wales|northern\\s+ireland|ireland)"
      U"|registered\\s+office"
      U"|company\\s+(?:(?:reg\\.?|registration\\.?)\\s+)?(?:number|no\\.?)\\s*:?\\s*\\p{L}{0,2}\\s*\\d"
      U"|companies\\s+house)"
      U"|RCS\\s+\\w"
      U"|KvK|KVK"
      U"|(?i:registro\\s+mercantil|огрн|kbo|crn\\s*:?\\s*\\d))(?!\\p{L})");
  return rx;
}

// Group 1 is the label without the blanks before its colon: "Phone : 5" gives "Phone". The label
// starts with a letter, has at most 41 characters, and something must follow the colon, so a bare
// "Address:" does not match.
const Regex& line_label_rx() {
  static const Regex rx(U"\\s*(\\p{L}[^\\n:]{0,40}?)\\s*:\\s*\\S");
  return rx;
}

// title_line needs at least one of these words before it takes a line for a job title.
const WordSet& TITLE_NOUNS() {
  static const WordSet s{
      U"manager",    U"director",     U"officer",      U"head",         U"lead",         U"leader",
      U"engineer",   U"accountant",   U"controller",   U"comptroller",  U"partner",      U"associate",
      U"counsel",    U"analyst",      U"specialist",   U"coordinator",  U"assistant",    U"consultant",
      U"president",  U"vice",         U"vp",           U"svp",          U"evp",          U"chief",
      U"ceo",        U"cfo",          U"coo",          U"cto",          U"cio",          U"cmo",
      U"chair",      U"chairman",     U"chairwoman",   U"chairperson",  U"secretary",    U"treasurer",
      U"administrator", U"supervisor", U"representative", U"executive", U"advisor",      U"adviser",
      U"architect",  U"developer",    U"designer",     U"clerk",        U"agent",        U"founder",
      U"cofounder",  U"co-founder",   U"principal",    U"attorney",     U"paralegal",    U"auditor",
      U"bookkeeper", U"recruiter",    U"buyer",        U"planner",      U"technician",   U"intern",
      U"trainee",    U"owner",        U"proprietor",   U"geschäftsführer", U"geschäftsführerin", U"leiter",
      U"leiterin",   U"prokurist",    U"prokuristin",  U"sachbearbeiter", U"sachbearbeiterin", U"referent",
      U"referentin", U"berater",      U"beraterin",    U"vertriebsleiter", U"abteilungsleiter", U"directeur",
      U"directrice", U"gérant",       U"gérante",      U"responsable",  U"gerente",      U"jefe",
      U"jefa",       U"directora",    U"директор",     U"менеджер",     U"бухгалтер",    U"руководитель"};
  return s;
}

// Words title_line passes over before its capital-letter test, so the lower-case "of" in "Head of
// Sales" does no harm.
const WordSet& TITLE_LINK() {
  static const WordSet s{U"of", U"and", U"&", U"for", U"the", U"to", U"at", U"de", U"des",
                         U"du", U"la",  U"le", U"und", U"für", U"der", U"die", U"y", U"en",
                         U"/",  U"-",   U"–", U"|",   U"·",   U",",   U"int'l"};
  return s;
}

// Words title_word accepts beside the nouns. They do not make a title by themselves: "Regional
// Sales" has no noun and fails title_line, while "chief" or "head" stands in both sets.
const WordSet& TITLE_MODIFIERS() {
  static const WordSet s{U"key",        U"senior",    U"junior",   U"chief",     U"head",      U"lead",
                         U"principal",  U"regional",  U"global",   U"general",   U"managing",  U"executive",
                         U"associate",  U"assistant", U"deputy",   U"vice",      U"acting",    U"interim",
                         U"account",    U"accounts",  U"sales",    U"finance",   U"financial", U"tax",
                         U"legal",      U"marketing", U"operations", U"product", U"project",   U"technical",
                         U"customer",   U"client",    U"office",   U"area",      U"district",  U"national",
                         U"international", U"corporate", U"group", U"staff"};
  return s;
}

bool has_kind(const std::set<std::string>& kinds, std::initializer_list<const char*> wanted) {
  for (const char* k : wanted)
    if (kinds.count(k)) return true;
  return false;
}

}  // namespace

namespace detail {

// Close to PRIVATE_MARK but not the same: this one has "mailing" and "permanent", the other has
// "mob" and "m". personal_label uses this one; the company-block tests use the other.
const Regex& PERSONAL_MARK() {
  static const Regex rx = ci(
      U"(?<![\\w])(?:home|personal|private|mobile|cell|residential|residence|mailing|permanent|emergency|spouse"
      U"|домашн\\w*|личн\\w*|моб\\w*|privat\\w*|perso\\w*)(?![\\w])");
  return rx;
}

// Mail signatures shorten "Mobile" to "Mob" or to an "M:" beside "T:", and the
// number after it is still the writer's own.
const Regex& PRIVATE_MARK() {
  // The single "m" counts only when its colon is in the searched text too, so a caller has to pass
  // the whole line, as private_line does, and not just the label.
  static const Regex rx = ci(
      U"(?<![\\w])(?:home|personal|private|mobile|mob|m(?=[ \\t]*+:)|cell|residential|residence|emergency|spouse"
      U"|домашн\\w*|личн\\w*|моб\\w*|privat\\w*|perso\\w*)(?![\\w])");
  return rx;
}

// Group 1 is the local part and group 2 the domain, which needs at least one dot; role_mailbox
// reads both groups.
const Regex& EMAIL_RX() {
  static const Regex rx(U"([\\w.+\\-]+)@([\\w\\-]+(?:\\.[\\w\\-]+)+)");
  return rx;
}

// The digit checks at both ends keep the shape from being found inside a longer run of digits.
const Regex& SSN_SHAPE() {
  static const Regex rx(U"(?<!\\d)\\d{3}-\\d{2}-\\d{4}(?!\\d)");
  return rx;
}

// The optional dot at the end belongs to the match, so "Acme Inc." ends at 9 and not at 8.
// company_line cuts names at these ends and looks for a separator right after them.
const Regex& LEGAL() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:" +
      longest_first({U"llc", U"l\\.l\\.c", U"llp", U"l\\.l\\.p", U"inc", U"incorporated", U"ltd", U"limited",
                     U"plc", U"corp", U"corporation", U"gmbh", U"mbh", U"pllc", U"pty", U"s\\.?a\\.?r\\.?l",
                     U"b\\.v", U"n\\.v", U"company", U"co\\.", U"cooperative", U"co-op", U"bank",
                     U"credit\\s+union", U"ооо", U"оао", U"зао", U"пао", U"ао", U"ип", U"тов", U"фоп", U"ohg",
                     U"e\\. ?k", U"s\\.a\\.", U"s\\.l\\.", U"s\\.r\\.l", U"s\\.p\\.a", U"bvba", U"a/s", U"aps",
                     U"sp\\. ?z ?o\\.? ?o\\.?", U"kft", U"zrt", U"s\\.r\\.o", U"d\\.o\\.o\\."}) +
      U")(?!\\p{L})\\.?");
  return rx;
}

// Short forms that would be ordinary words or fragments in lower case ("as", "se"), hence the
// exact capitals. A dot or word character before them rules them out as well.
const Regex& LEGAL_CS() {
  static const Regex rx(U"(?<![\\w.])(?:SAS|ApS|AG|SA|LP|PC|KG|SE|AB|AS|Oy|BV|NV|SL|UG|eG)(?!\\w)");
  return rx;
}

const Regex& ATTENTION() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:attn|attention|zhd|z\\.hd|z hd|z\\. hd|zu händen|à l'attention|a/a|вниманию)(?!\\p{L})");
  return rx;
}

}  // namespace detail

using namespace detail;

// PERSON is left out on purpose of this set; company_block_keeps adds it to a copy for street
// lines.
const std::set<std::string>& ORG_ROW_TYPES() {
  static const std::set<std::string> s{"ZIP",     "CITY",     "IBAN",      "PHONE",          "TAX_ID",
                                       "ADDRESS", "LOCATION", "ID_NUMBER", "ACCOUNT_NUMBER", "STREET_ADDRESS"};
  return s;
}

// True when the label speaks of a person and of no organisation. The limit of 60 counts the label
// as given, blanks included.
bool person_owned(std::u32string_view label) {
  std::u32string_view t = trim(label);
  if (t.empty() || label.size() > 60) return false;
  std::u32string work = _norm(label);
  std::set<std::string> kinds;
  // The order of the phrases matters: a phrase that is found is blanked out, so a later one cannot
  // count the same words again.
  for (const auto& [phrase, kind] : PHRASES()) {
    size_t pos = work.find(phrase);
    if (pos == std::u32string::npos) continue;
    kinds.insert(std::string(kind));
    while (pos != std::u32string::npos) {
      // The bar takes the place of the words and keeps a blank on either side, so neighbouring
      // phrases can still match; the next search starts behind its three characters.
      work.replace(pos, phrase.size(), U" | ");
      pos = work.find(phrase, pos + 3);
    }
  }
  return kinds.count("person") && !kinds.count("org");
}

bool bare_name_key(std::u32string_view key) { return to_lower(trim(key)) == U"name"; }

// Tells an identifier from a person's name: "build-agent_2" passes, "Build-agent" fails for its
// capital, and "2024" fails because at least one lower-case letter is required.
bool thing_name_shape(std::u32string_view value) {
  static const Regex rx(U"[\\p{Ll}\\d]+(?:[-_][\\p{Ll}\\d]+)*");
  std::u32string_view v = trim(value);
  return std::any_of(v.begin(), v.end(), is_lower) && rx.full_match(v);
}

bool person_key(std::u32string_view key) {
  const std::u32string normal = _norm(key);
  static const std::u32string_view NAME = U" name ";
  // A bare "name" does not say whose name it is, so it is refused before the kinds are asked;
  // bare_name_key is the test for that case.
  if (normal == NAME) return false;
  const std::set<std::string> kinds = label_kinds(key);
  // One of these kinds is enough, whatever else the key says; below this point a key needs the
  // person kind.
  if (has_kind(kinds, {"email", "phone", "dob", "address", "postcode", "id", "account", "username", "contact"}))
    return true;
  if (!kinds.count("person")) return false;
  if (!normal.ends_with(NAME)) return true;
  // The word before "name" says whose name it is: a person's ("display",
  // "real", "employee") or a thing's ("project", "channel").
  static const WordSet PERSON_NAME_WORDS{U"display", U"real",  U"full",  U"legal",  U"preferred", U"first",
                                         U"last",    U"given", U"family", U"middle", U"maiden",   U"birth",
                                         U"nick",    U"user",  U"screen", U"login",  U"member",   U"holder"};
  // Cuts the six characters of " name " off the normalised key: " display name " leaves "display".
  // Of several words just the last one decides, so "project channel name" is judged by "channel".
  const std::u32string_view before = trim(std::u32string_view(normal).substr(0, normal.size() - NAME.size()));
  const size_t blank = before.rfind(U' ');
  const std::u32string_view word = blank == std::u32string_view::npos ? before : before.substr(blank + 1);
  return PERSON_NAME_WORDS.count(std::u32string(word)) > 0 || has_kind(label_kinds(word), {"person", "contact"});
}

// Asks just whether the key ends in the word "name", so "project name" and a bare "name" pass too;
// person_key is the stricter test.
bool name_key(std::u32string_view key) { return _norm(key).ends_with(U" name "); }

// An e-mail address counts under whatever key it stands. Otherwise the key must be a name key and
// the trimmed value must start with a capital.
bool person_value(std::u32string_view value, bool under_name_key) {
  if (value.find(U'@') != std::u32string_view::npos && EMAIL_RX().contains(value)) return true;
  const std::u32string_view v = trim(value);
  return under_name_key && !v.empty() && is_upper(v[0]);
}

// One role address among several is enough.
bool role_mailbox(std::u32string_view text) {
  for (const Match& m : EMAIL_RX().find_all(text)) {
    std::u32string_view local = m.str(text, 1), domain = m.str(text, 2);
    try {
      if (_role_local(local, domain)) return true;
    } catch (const std::exception&) {
      // If the role test throws, that address is judged by this short list instead, and the search
      // goes on with the next one.
      static const WordSet fallback{U"info", U"billing", U"accounts", U"office", U"contact", U"sales", U"support"};
      if (fallback.count(to_lower(local))) return true;
    }
  }
  return false;
}

// The match is tied to the start of the text but not to its end; an empty text or one over 120
// characters is no street line.
bool street_line(std::u32string_view text) {
  return !text.empty() && text.size() <= 120 && street_line_rx().match_at(text, 0);
}

bool personal_label(std::u32string_view label) { return !label.empty() && PERSONAL_MARK().contains(label); }

// Wider than legal_form, since a trade or institution noun is enough: "City Hospital" passes here
// through "hospital" alone.
bool org_name(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (t.empty() || t.size() > 120) return false;
  return LEGAL().contains(t) || LEGAL_CS().contains(t) || business_rx().contains(t) || ru_org_rx().contains(t);
}

// The stricter test that company_name_cell builds on: a legal form or a «quoted» name is needed,
// and trade nouns do not count.
bool legal_form(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (t.empty() || t.size() > 120) return false;
  return LEGAL().contains(t) || LEGAL_CS().contains(t) || ru_org_rx().contains(t);
}

bool owner_number(std::u32string_view value) { return SSN_SHAPE().contains(value); }

// Decides whether the whole text is a company name and not a sentence that mentions one. It has at
// most eight words, the legal form stands at an edge, and what remains without legal forms and
// quotes has no separators and no lower-case words except joiners.
bool company_name_cell(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (!legal_form(t) || blank_words(t).size() > 8) return false;
  // The legal form must lead or close the name.
  auto leads_or_closes = [&](const Regex& rx) {
    // Blanks, dots and commas after the form still count as closing. Every match is tried, because
    // an early one may stand in the middle while a later one closes the name.
    for (const Match& m : rx.find_all(t)) {
      if (m.start() == 0) return true;
      size_t i = m.end();
      while (i < t.size() && (is_space(t[i]) || t[i] == U'.' || t[i] == U',')) ++i;
      if (i == t.size()) return true;
    }
    return false;
  };
  // A «quoted» name is exempt from the edge rule and may stand anywhere.
  if (!leads_or_closes(LEGAL()) && !leads_or_closes(LEGAL_CS()) && !ru_org_rx().contains(t)) return false;
  std::u32string rest;
  size_t pos = 0;
  // Matches of LEGAL are replaced by a blank before the separator and lower-case tests, so that
  // "gmbh" in small letters is not taken for prose.
  for (const Match& m : LEGAL().find_all(t)) {
    rest.append(t.substr(pos, m.start() - pos));
    rest += U' ';
    pos = m.end();
  }
  rest.append(t.substr(pos));
  static const Regex quoted(U"«[^»]*»|\"[^\"]*\"|“[^”]*”");
  std::u32string bare;
  pos = 0;
  // Quoted parts go as well: commas or lower-case words inside quotes belong to the name.
  for (const Match& m : quoted.find_all(rest)) {
    bare.append(rest, pos, m.start() - pos);
    bare += U' ';
    pos = m.end();
  }
  bare.append(rest, pos);
  std::u32string_view tail = bare;
  while (!tail.empty() && (is_space(tail.back()) || tail.back() == U',')) tail.remove_suffix(1);
  // Trailing commas were trimmed first, so "Acme, Inc." passes, while "Smith, Jones LLC" keeps its
  // inner comma and is refused.
  if (tail.find_first_of(U",;/|") != std::u32string_view::npos) return false;
  for (std::u32string_view w : blank_words(bare)) {
    // "Bank of the West" passes because "of" and "the" are joiners; "we left the company" closes
    // with a legal word but fails at "we".
    if (!is_lower(w[0])) continue;
    std::u32string core;
    for (char32_t c : to_lower(w))
      if (c != U'.' && c != U',') core += c;
    if (!NAME_JOINERS().count(core)) return false;
  }
  return true;
}

// Gives the offset in the line just past the company name, or none. A labelled line is judged by
// its label first and then by its value; an unlabelled one is tried whole and then by its leading
// part.
std::optional<size_t> company_line(std::u32string_view text) {
  Match m;
  if (line_label_rx().match_at(text, 0, &m)) {
    std::u32string_view label = m.str(text, 1);
    std::set<std::string> kinds = label_kinds(label);
    // A label of one of these kinds, or one marked private or for someone's attention, rules the
    // line out even if its value is a company name.
    if (has_kind(kinds, {"id", "dob", "email", "phone", "person", "account", "address", "contact"}) ||
        PRIVATE_MARK().contains(label) || ATTENTION().contains(label))
      return std::nullopt;
    size_t colon = text.find(U':', m.start(1));
    size_t v = colon + 1;
    while (v < text.size() && is_space(text[v])) ++v;
    std::u32string_view value = text.substr(v);
    // A second colon right after the first, as in "a::b", is not a label and its value.
    if (value.empty() || value.substr(0, 2).find(U':') != std::u32string_view::npos) return std::nullopt;
    // The value may carry a label of its own, so the same test runs on it; it is shorter each
    // time, so this ends. The inner offset counts from the value: for "Payee: Acme Ltd", 7 + 8 =
    // 15 when the label is allowed.
    auto inner = company_line(value);
    if (!inner) return std::nullopt;
    return v + *inner;
  }
  size_t comma = text.find(U',');
  // Only the part before the first comma is tested, or the whole text without one, so "Acme Ltd,
  // Bank Street" is not turned away.
  if (bank_rx().contains(text.substr(0, comma))) return std::nullopt;
  if (company_name_cell(text)) return rstrip(text).size();
  // Candidate ends are the places where a legal form or a closing » stops. Sorted, they are tried
  // from the shortest leading part to the longest, and the first that fits wins.
  std::vector<size_t> ends;
  for (const Match& x : LEGAL().find_all(text)) ends.push_back(x.end());
  for (const Match& x : LEGAL_CS().find_all(text)) ends.push_back(x.end());
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == U'»') ends.push_back(i + 1);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  // What may follow a name. A plain hyphen needs blanks on both sides, so a hyphenated word is not
  // split. "Acme Ltd, 5 Mill Road" fails as a whole name but is cut at 8, before the comma.
  static const Regex follows(U"\\s*[,·|–—]|\\s+-\\s");
  for (size_t e : ends)
    if (company_name_cell(text.substr(0, e)) && follows.match_at(text, e)) return e;
  return std::nullopt;
}

bool register_entry(std::u32string_view text) { return register_rx().contains(text); }

// Skips titles from `first` on, with their dots and blanks: in "Mr. and Mrs. Smith" it moves from
// 0 to 4, 8 and 13, where "Smith" starts. Without a title it returns `first`; a line of titles
// alone gives the line's length.
size_t after_courtesy_titles(std::u32string_view line, size_t first) {
  static const std::set<std::u32string> TITLES{U"mr",   U"mrs",  U"ms",   U"miss", U"mx",  U"dr", U"prof",
                                               U"sir",  U"dame", U"lady", U"lord", U"rev", U"and", U"&"};
  size_t at = first;
  while (at < line.size()) {
    size_t end = at;
    while (end < line.size() && !is_space(line[end]) && line[end] != U'.') ++end;
    if (end == at || !TITLES.count(casefold(line.substr(at, end - at)))) break;
    if (end < line.size() && line[end] == U'.') ++end;
    while (end < line.size() && is_space(line[end])) ++end;
    at = end;
  }
  return at;
}

// Looks only at the label before the first colon, and unlike line_role it accepts a label with
// nothing after it. A private mark decides at once; otherwise the label must mean a person and not
// an organisation too.
bool person_line(std::u32string_view text) {
  size_t colon = text.find(U':');
  if (colon == std::u32string_view::npos) return false;
  std::u32string_view label = text.substr(0, colon);
  if (label.empty() || label.size() > 40) return false;
  if (PRIVATE_MARK().contains(label)) return true;
  auto kinds = label_kinds(label);
  return kinds.count("person") && !kinds.count("org");
}

// The normalised label of a line that has both label and value, else none; blocks are compared by
// this form.
std::optional<std::u32string> line_role(std::u32string_view line) {
  Match m;
  if (!line_label_rx().match_at(line, 0, &m)) return std::nullopt;
  return _norm(m.str(line, 1));
}

bool ends_company_block(std::u32string_view line, const std::optional<std::u32string>& block_role, bool names_person) {
  auto role = line_role(line);
  if (!role) return false;
  // A label that begins with the block's own label continues the block, so "Bill to address" may
  // follow "Bill to". A block opened without a label is not ended by this test.
  if (block_role && *role != *block_role && !role->starts_with(*block_role)) return true;
  // With a person on the line, a contact or attention label keeps the block open; other labels
  // close it.
  if (!names_person) return false;
  return !label_kinds(*role).count("contact") && !ATTENTION().contains(*role);
}

// Takes at most 80 characters and seven words, with no digit, @ or colon. Words other than links
// must start with a capital, and one of them must be a title noun.
bool title_line(std::u32string_view line) {
  std::u32string_view t = trim(line);
  if (t.empty() || t.size() > 80) return false;
  for (char32_t c : t)
    if (is_decimal(c) || c == U'@' || c == U':') return false;
  auto words = blank_words(t);
  if (words.empty() || words.size() > 7) return false;
  bool noun = false;
  for (std::u32string_view w : words) {
    std::u32string core;
    for (char32_t c : w)
      if (c != U'.' && c != U',' && c != U';' && c != U'(' && c != U')') core += c;
    core = casefold(core);
    if (core.empty() || TITLE_LINK().count(core)) continue;
    std::u32string_view lead = w;
    if (!lead.empty() && lead[0] == U'(') lead.remove_prefix(1);
    if (lead.empty() || !is_upper(lead[0])) return false;
    // Plurals are tried beside the word itself: "Managers" is found as "manager".
    std::u32string single = core;
    while (!single.empty() && single.back() == U's') single.pop_back();
    if (TITLE_NOUNS().count(core) || TITLE_NOUNS().count(single)) noun = true;
  }
  return noun;
}

// Judges the word at [start, end) by its line: "Legal" in "Legal Counsel" counts, because the
// whole line reads as a title. The range must hold a single word from the modifier or noun sets.
bool title_word(std::u32string_view text, size_t start, size_t end) {
  if (start >= end || end > text.size()) return false;
  std::u32string_view w = trim(text.substr(start, end - start));
  if (w.empty() || std::any_of(w.begin(), w.end(), is_space)) return false;
  std::u32string f = casefold(w);
  if (!TITLE_MODIFIERS().count(f) && !TITLE_NOUNS().count(f)) return false;
  // Finds the line around the word by the nearest newline on each side, or the edges of the text
  // where there is none.
  size_t a = text.rfind(U'\n', start == 0 ? 0 : start - 1);
  a = (a == std::u32string_view::npos || start == 0) ? 0 : a + 1;
  if (start > 0 && text[start - 1] == U'\n') a = start;
  size_t b = text.find(U'\n', end);
  if (b == std::u32string_view::npos) b = text.size();
  std::u32string_view line = text.substr(a, b - a);
  // A word alone on its line is not enough, even a title noun.
  return blank_words(line).size() >= 2 && title_line(line);
}

// Searches the whole line for a private mark, where person_line looks just at the label, so "Tel
// 555, mobile 556" is caught here.
bool private_line(std::u32string_view line) {
  if (PRIVATE_MARK().contains(line)) return true;
  auto role = line_role(line);
  if (!role) return false;
  auto kinds = label_kinds(*role);
  return kinds.count("contact") || kinds.count("person");
}

// Walks the text line by line with two pieces of state, whether a block is open and the label it
// opened under, and returns ranges in text offsets with the types they apply to. A company line
// opens a block, the following lines are added to it, and an ending line clears both.
std::vector<KeptRange> company_block_keeps(std::u32string_view text, const std::vector<TypedRange>& spans) {
  // A block opens only at a company line, and a company line holds a legal
  // form or a «quoted» name: a text with neither has no block, and its lines
  // are not each read for one (most prose has none, and reading every line
  // cost more than the rest of the text's passes).
  if (text.find(U'»') == std::u32string_view::npos && !LEGAL().contains(text) && !LEGAL_CS().contains(text))
    return {};
  std::vector<size_t> person_starts;
  for (const auto& s : spans)
    if (s.etype == "PERSON") person_starts.push_back(s.start);
  // Sorted because both person_in and the ending tests below use binary search.
  std::sort(person_starts.begin(), person_starts.end());
  auto person_in = [&](size_t a, size_t b) {  // a PERSON span starts in [a, b)
    auto it = std::lower_bound(person_starts.begin(), person_starts.end(), a);
    return it != person_starts.end() && *it < b;
  };
  std::set<std::string> with_person = ORG_ROW_TYPES();
  with_person.insert("PERSON");

  std::vector<KeptRange> out;
  bool in_block = false;
  std::optional<std::u32string> role;
  size_t start = 0;
  // The bound includes text.size(), so the empty line after a final newline is visited as well;
  // the last line sets `next` to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t nl = text.find(U'\n', start);
    size_t end = nl == std::u32string_view::npos ? text.size() : nl;
    std::u32string_view line = text.substr(start, end - start);
    size_t next = nl == std::u32string_view::npos ? text.size() + 1 : nl + 1;
    // An overlong line is not examined and closes an open block, so the lines after it need a new
    // company line.
    if (line.size() > 200) {
      in_block = false;
      role.reset();
      start = next;
      continue;
    }
    // Tested before the ending rules, so a company line inside an open block starts a new one
    // under its own label, or under none.
    if (auto e = company_line(line)) {
      in_block = true;
      role = line_role(line);
      // The name and the rest of the line are separate ranges, so a person in the rest costs only
      // the rest. "Acme Ltd, 5 Mill Road" starting at 100 gives 100 to 108 and 108 to 121.
      out.push_back({start, start + *e, ORG_ROW_TYPES()});
      if (!person_in(start + *e, end)) out.push_back({start + *e, end, ORG_ROW_TYPES()});
      start = next;
      continue;
    }
    size_t first = 0;
    while (first < line.size() && is_space(line[first])) ++first;
    bool names_person = person_in(start, end);
    // A PERSON span ends the block when it starts the line, directly or behind courtesy titles.
    // One further along does not by itself, but its line gets no range.
    bool ends = is_blank(line) || person_line(line) || rstrip(line).ends_with(U":") ||
                std::binary_search(person_starts.begin(), person_starts.end(), start + first) ||
                std::binary_search(person_starts.begin(), person_starts.end(), start + after_courtesy_titles(line, first)) ||
                (in_block && ends_company_block(line, role, names_person));
    if (ends) {
      in_block = false;
      role.reset();
    } else if (in_block && !names_person && !private_line(line)) {
      // Reached only inside a block, for a line where no PERSON span starts and nothing private is
      // marked. Other lines that do not end the block are passed over and leave it open.
      out.push_back({start, end, street_line(line) ? with_person : ORG_ROW_TYPES()});
    }
    start = next;
  }
  return out;
}

}  // namespace tw
