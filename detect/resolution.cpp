// Candidate resolution, letterhead protection, gap closing and the
// shared-mailbox test. Word sets and patterns are built once on first use.
#include "detect/resolution.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/address_rules.h"
#include "detect/field_labels.h"
#include "detect/language_seam.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/letterheads.h"
#include "detect/chunk_pass.h"
#include "detect/phrase_alternation.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_index.h"
#include "detect/word_answers.h"

namespace tw::detail {

namespace {

using WordSet = TextSet;

// Lower-case words that may stand between a company line and its address without breaking the
// link. In _org_protected another lower-case word of more than three characters reads as prose and
// ends the protection.
const WordSet& ADDRESSISH_WORDS() {
  static const WordSet s
{U"e-mail", U"box", U"ext", U"fax", U"tel", U"web", U"www", U"call", U"desk", U"find", U"free", U"head", U"http", U"lane", U"line", U"mail", U"main", U"open", U"road", U"site", U"toll", U"unit", U"based", U"drive", U"email", U"floor", U"hours", U"https", U"moved", U"phone", U"reach", U"remit", U"sales", U"store", U"suite", U"their", U"visit", U"write", U"avenue", U"branch", U"number", U"office", U"street", U"address", U"contact", U"general", U"located", U"offices", U"payment", U"service", U"support", U"website", U"building", U"customer", U"payments", U"showroom", U"corporate", U"enquiries", U"extension", U"inquiries", U"reception", U"relocated", U"telephone", U"warehouse", U"registered", U"switchboard", U"headquarters"}
;  return s;
}
// The Russian and Ukrainian counterpart, consulted together with the English set.
const WordSet& CYR_ADDRESSISH() {
  static const WordSet s
{U"дом", U"тел", U"офис", U"сайт", U"факс", U"этаж", U"адрес", U"город", U"місто", U"почта", U"район", U"улица", U"шоссе", U"адреса", U"вулиця", U"корпус", U"россия", U"будинок", U"область", U"поштова", U"телефон", U"україна", U"переулок", U"почтовый", U"провулок", U"проспект", U"строение", U"юридична", U"помещение", U"фактический", U"юридический"}
;  return s;
}
}  // namespace

// _join_fragments checks these before taking a surname after an initial: with "John" chosen in
// "John T. Plumbing", the word "Plumbing" is not drawn into the name.
const WordSet& ORG_FORM_WORDS() {
  static const WordSet s
{U"inc", U"incorporated", U"llc", U"l.l.c", U"llp", U"ltd", U"limited", U"plc", U"corp", U"corporation", U"co", U"company", U"gmbh", U"pty", U"ag", U"holdings", U"group", U"bank", U"bancorp", U"partners", U"associates", U"enterprises", U"industries", U"sons", U"bros", U"brothers", U"consulting", U"consultants", U"solutions", U"services", U"systems", U"technologies", U"logistics", U"traders", U"trading", U"supplies", U"plumbing", U"construction", U"builders", U"electrical", U"airlines", U"insurance", U"foundation", U"institute", U"agency", U"joinery", U"joiners", U"bookkeeping", U"carpentry", U"roofing", U"heating", U"landscaping", U"landscapes", U"cleaning", U"cleaners", U"removals", U"upholstery", U"decorating", U"decorators", U"haulage", U"catering", U"photography", U"accountancy", U"architects", U"surveyors", U"solicitors", U"lettings", U"electrics", U"glazing", U"plastering", U"carpets", U"kitchens", U"bathrooms", U"gardening", U"tiling", U"fencing", U"garage", U"bakery", U"hardware", U"chiropractic", U"physiotherapy", U"opticians", U"salon", U"barbers", U"florist", U"florists", U"butchers", U"couriers", U"taxis", U"tutoring", U"coaching", U"design", U"designs", U"plasterers", U"groundworks", U"scaffolding", U"locksmiths", U"brickwork", U"interiors", U"renovations", U"handyman", U"drainage", U"autos", U"motors", U"co.", U"inc.", U"ltd.", U"corp."}
;  return s;
}

// Words of form labels and party nouns that may stand before an initial and a name but are no
// given name. They keep a label such as "Print" from being joined to the name after it.
const WordSet& NAME_LABEL_WORDS() {
  static const WordSet s = [] {
    WordSet v
{U"a/c", U"a", U"b", U"c", U"d", U"e", U"f", U"s", U"if", U"in", U"jr", U"mi", U"of", U"on", U"or", U"sr", U"and", U"the", U"full", U"last", U"type", U"your", U"block", U"first", U"given", U"joint", U"legal", U"named", U"other", U"print", U"title", U"family", U"maiden", U"middle", U"please", U"return", U"suffix", U"account", U"initial", U"letters", U"printed", U"capitals", U"initials", U"preferred"}
;
    v.insert(PARTY_NOUNS().begin(), PARTY_NOUNS().end());
    return v;
  }();
  return s;
}

// Looked up with blanks removed and letters raised, so "P. O. " is found as "P.O.". Dotted and
// bare spellings need their own entries, because dots are kept in the key.
const TextSet& NOT_INITIALS() {
  static const WordSet s
{U"M:", U"T:", U"C/O", U"A.G.", U"A.M.", U"B.V.", U"E.U.", U"K.K.", U"L.P.", U"N.A.", U"N.B.", U"N.V.", U"P.A.", U"P.C.", U"P.M.", U"P.O.", U"P.S.", U"S.A.", U"S.L.", U"U.K.", U"U.N.", U"U.S.", U"L.L.C.", U"L.L.P.", U"P.P.S.", U"S.R.L.", U"P.L.L.C.", U"E", U"F", U"M", U"T", U"W", U"AM", U"CC", U"EU", U"FW", U"LP", U"NA", U"NB", U"PC", U"PM", U"PO", U"PS", U"RE", U"UK", U"US", U"BCC", U"FWD", U"TEL", U"ATTN"}
;  return s;
}

namespace {
// Checked for initials after a name alone: "M.D." behind a surname is a degree, while "J.D." in
// front of one may still be a person's initials.
const WordSet& CREDENTIAL_INITIALS() {
  static const WordSet s
{U"D.C.", U"D.O.", U"E.A.", U"J.D.", U"M.D.", U"N.P.", U"R.N.", U"PH.D.", U"C.P.A.", U"D.D.S."}
;  return s;
}
// Compared as written; CITY_STATE_TAIL captures capitals only, so no lowering is needed.
const WordSet& CA_PROVINCES() {
  static const WordSet s{U"AB", U"BC", U"MB", U"NB", U"NL", U"NS", U"NT", U"NU", U"ON", U"PE", U"QC", U"SK", U"YT"};
  return s;
}

}  // namespace

// Built while the program loads, unlike the patterns inside functions, so the start-up code of
// another source file must not rely on it. A surname followed by one of these words is taken as a
// street by _join_fragments.
const std::u32string STREET_SUFFIX = phrase_alternation(U"Road|Rd|Lane|Ln|Street|St|Avenue|Ave|Drive|Dr|Close|Way|Crescent|Cres|Court|Ct|Place|Pl|Terrace|Gardens|Villas|Boulevard|Blvd|Highway|Hwy|Parkway|Pkwy|Circle|Cir|Mews|Grove|Row|Walk|Square|Sq|Hill|Rise|Vale|Crossing|Trail|Trl|Alley|Plaza|Path|Pike|Loop|Wynd|Brow|Croft|Fold|Parade|Quay|Wharf|Yard|Green|Meadow|Meadows|Park|Gate|Lea|Heights|End|View|Common|Hollow|Ridge|Glen|Gdns|Ter|Pde|Cottages", false);

namespace {
// The closing word of an ORG_INDUSTRY_LINE_RX line, where case counts: "Logistics" ends such a
// line and "logistics" in running text does not. It too is built at load time.
const std::u32string INDUSTRY_WORDS = phrase_alternation(U"Airlines|Airways|Insurance|Assurance|Motors|Pharmacy|Dental|Medical|Medicine|Lab|Labs|Laboratories|Studio|Studios|Media|Software|Foods|Bakery|Hotel|Hotels|Restaurant|Realty|Properties|Capital|Ventures|Networks|Communications|Telecom|Energy|Utilities|Logistics|Transport|Freight|Academy|School|Trust|Foundation|Charity|Museum|Stores|Supermarket|Supermarkets|Pharma|Pharmaceuticals|Analytics|Consulting|Consultants|Solutions|Services|Systems|Technologies|Digital|Marketing|Electric|Electrical|Engineering|Manufacturing|Industries|Traders|Trading|Supplies|Distributors|Wholesale|Outfitters|Apparel|Toys|Furniture|Interiors|Printing|Accountants|Solicitors|Attorneys", false);

// Free consumer mail providers: a shared-looking local part there is still a person's.
const Regex& FREEMAIL_RX() {
  // Compares the first label of the domain, between "@" and the first dot: "@gmail.com" and
  // "@yahoo.co.uk" match, "@mymail.com" does not. The caller has to put the "@" in front.
  static const Regex rx = ci(
      UR"(@(?:gmail|googlemail|yahoo|ymail|rocketmail|hotmail|outlook|live|msn|aol|icloud|me|mac|protonmail|proton|pm|gmx|zoho|yandex|mail|inbox|fastmail|tutanota|hushmail|btinternet|btopenworld|sky|talktalk|virginmedia|ntlworld|blueyonder|tiscali|eircom|comcast|verizon|att|sbcglobal|bellsouth|charter|cox|earthlink|shaw|rogers|sympatico|bigpond|optusnet|web|t-online|freenet|orange|laposte|libero|seznam|wp|onet|rambler|qq|163)\.)");
  return rx;
}
// Finds e-mail addresses, links and bare domains. Group 1 is set for an e-mail address alone, and
// org_contact_blank tells the kinds apart by it, so another capturing group must not be put before
// it.
const Regex& ORG_CONTACT_TOKEN_RX() {
  static const Regex rx = ci(
      UR"((?<![\w.+-])([\w.+'-]+)@[\w-]+(?:\.[\w-]+)+|(?:https?://|www\.)[^\s<>|·•,;]+|(?<![\w@.-])[a-z0-9-]+(?:\.[a-z0-9-]+)*\.(?:com|net|org|io|co|uk|biz|info|us|ca|ie|eu|de|fr|au)\b(?:/[^\s<>|·•,;]*)?)");
  return rx;
}
// Takes a run of labels such as "Tel / "-free "Call or text"-like chains built from the listed
// words, and also matches an empty string, so a phone number that opens its item needs no label.
const Regex& CONTACT_LABEL_RX() {
  static const Regex rx = ci(
      UR"((?:(?:tel|telephone|phone|ph|t|f|fax|call|office|main|switchboard|reception|enquiries|general|email|e-mail|e|w|web|website|or|and)\.?[ \t]*:?[ \t]*)*)");
  return rx;
}
// Caseless as a whole, with case switched back on for the short marks: "M:" or "C." is a label,
// and "Dr" needs a capitalised word after it. The Russian and Ukrainian stems have no closing
// boundary, so inflected forms match too.
const Regex& PERSONAL_CUE_RX() {
  static const Regex rx = ci(
      UR"(\b)" + phrase_alternation(UR"(lives|living|my|your|she|he|her|his|him|born|private|cell|name|handy)", true) + UR"(\b|\b(?:home|resid|personal|patient|employee|tenant|customer|client|моб|privat)|\b(?:bill(?:ed)? to|ship(?:ped)? to|sold to|deliver(?:ed)? to|delivery to)|mailing address of|mobile|мобильн|мобільн|личн|особист|домашн|(?-i:\b(?:M|Mob|C)\b[ \t]*[:.]|\b(?:Mr|Mrs|Ms|Miss|MR|MRS|MISS)\b(?![ \t]+[0-9])|\bDr\b\.?(?=[ \t]+\p{Lu})))");
  return rx;
}
// Tied to the end of the string, so the department must be the last thing before the phone number.
// One e-mail address may stand between the two.
const Regex& DEPT_PHONE_LABEL_RX() {
  static const Regex rx = ci(
      UR"((?<!\w)(?:accounts?[ \t]+(?:payable|receivable)|accounts[ \t]+(?:team|department|dept)|reception|switchboard|sales[ \t]+(?:team|desk|line)|customer[ \t]+(?:service|support)|help[ \t]?desk|head[ \t]+office|main[ \t]+office)[ \t]*[:\-–]?[ \t]*(?:[\w.+'-]+@[\w-]+(?:\.[\w-]+)+[ \t]*[,;/|]?[ \t]*)?\z)");
  return rx;
}
// Written in title case or capitals only, so "flat" as an adjective does not count. A unit number
// or letter must follow.
const Regex& HOME_UNIT_WORD_RX() {
  static const Regex rx(UR"(\b(?:Apartment|APARTMENT|Apt|APT|Flat|FLAT|кв|квартира)\b\.?[ \t]*#?[ \t]*\w{1,6})");
  return rx;
}
const Regex& SOLE_OWNER_RX() {
  static const Regex rx(
      UR"(\b(?:SOLE[ \t]+(?:MBR|MEMBER|PROP|PROPRIETOR|OWNER)|Sole[ \t]+(?:Mbr|Member|Proprietor|Owner))\b)");
  return rx;
}
// Tells a mobile from a landline by the 7 after "0" or "+44": "07700 900123" reads as 0, 7700,
// 900, 123, while "020 7946 0000" fails.
const Regex& UK_MOBILE_RX() {
  static const Regex rx(UR"((?:\+44[ \t.-]*(?:\(0\)[ \t.-]*)?|\(?0)7[0-9]{3}\)?[ \t.-]*[0-9]{3}[ \t.-]*[0-9]{3})");
  return rx;
}
// The closing words, institutions and office phrases that mark a company line. A new alternative
// also needs its first word in ORG_END_OPENERS, since _org_end_marks tries ASCII text only at the
// places found through that table.
const Regex& ORG_END_RX() {
  static const Regex rx = [] {
    std::u32string office =
        U"registered office|head office|headquarters|HQ|our offices?|our store|our shop|our branch|their offices?|"
        U"their (?:store|shop|branch|warehouse|plant|factory|headquarters|HQ)|main office|"
        U"our(?: \\w+){1,2} (?:branch|office|store|shop|showroom|warehouse|depot|clinic|surgery|practice)|"
        U"offices?(?: (?:is|are))? (?:at|in)|main line|main number|reception|switchboard|front desk|toll[ -]free|"
        U"customer service|customer support|help ?line|hotline|our showroom|our warehouse|our address|visit us|"
        U"business address|company address|office address|remit to|remittance address|corporate office|"
        U"call us|contact us|phone us|ring us|text us|reach us|email us|e-mail us|write to us|visit us|find us|"
        U"message us|registered in (?:england|scotland|wales|northern ireland|ireland)|"
        U"company (?:no|number|reg|registration)|vat (?:no|reg|registration|number)";
    // A blank between words stands for any run of white space; an optional
    // blank (" ?") for none or any run; a blank inside a class for one white
    // space character, so "toll[ -]free" takes no "+".
    std::u32string spaced;
    bool in_class = false;
    for (size_t i = 0; i < office.size(); ++i) {
      const char32_t c = office[i];
      if (c == U'[') in_class = true;
      else if (c == U']') in_class = false;
      // "head office" becomes "head\s+office", "help ?line" becomes "help\s*line" with the
      // question mark skipped, and "toll[ -]free" becomes "toll[\s-]free".
      if (c != U' ') spaced += c;
      else if (in_class) spaced += U"\\s";
      else if (i + 1 < office.size() && office[i + 1] == U'?') spaced += U"\\s*", ++i;
      else spaced += U"\\s+";
    }
    // Each place tries only the words and phrases that can open there.
    const std::u32string forms = phrase_alternation(
        UR"(Inc|LLC|L\.L\.C|LLP|Ltd|Limited|PLC|Corp|Corporation|Co|Company|GmbH|Pty|S\.A|AG|B\.V|N\.V|Plumbing|)"
        UR"(Builders|Construction|Associates|Partners|Bros|Brothers|Credit\s+Union|Building\s+Society|Group|Holdings|)"
        UR"(Bank|Society|University|College|Hospital|Clinic)",
        true);
    // The institution names sit in a case-sensitive group, so "Practice" or "Council" counts and
    // the ordinary words "practice" and "council" do not.
    return ci(
        U"\\b" + forms + UR"(\b\.?|(?<=[ \t])&\s+Sons\b\.?|(?-i:\b(?:Surgery|Practice|Council|Authority|Agency|Bank,?\s+N\.A|HM\s+Revenue\s+(?:&|and)\s+Customs|HMRC|Internal\s+Revenue\s+Service|IRS|Inland\s+Revenue|DWP|DVLA|Companies\s+House|Land\s+Registry)\b\.?|\bDepartment(?:\s+of(?:\s+the)?)?(?:\s+\p{Lu}[\w&]*)*)|\b)" +
        phrase_alternation(spaced, true) + U"\\b");
  }();
  return rx;
}
// One to four capitalised words or ampersands, then an industry word, from the start of a line:
// "Harper & Cole Logistics" uses three of the four. No boundary closes the pattern, so
// company_line_before checks the character after it.
const Regex& ORG_INDUSTRY_LINE_RX() {
  static const Regex rx(U"^[ \\t]*(?:(?:\\p{Lu}[\\w'’-]*,?|&)[ \\t]+){1,4}" + INDUSTRY_WORDS + U"\\.?", PCRE2_MULTILINE);
  return rx;
}
// Tried where an address part starts: "Flat 3" or "#4" marks it as a unit that belongs to the
// street beside it.
const Regex& UNIT_LEAD_RX() {
  static const Regex rx = ci(UR"(\b(?:Apt|Apartment|Unit|Flat|Suite|Ste|Fl|Floor|Rm|Room|Bldg|Building)\b\.?|#)");
  return rx;
}
const Regex& CITY_STATE_TAIL() {
  static const Regex rx(UR"((?:,[ \t]*|[ \t]+)([A-Z]{2})\z)");
  return rx;
}

// False without a letter. A letter that has no case counts, since a lower-case one is all that
// refuses.
bool is_all_upper(std::u32string_view s) {
  bool letter = false;
  for (char32_t c : s) {
    if (is_lower(c)) return false;
    if (is_letter(c)) letter = true;
  }
  return letter;
}

// A trailing US state or Canadian province code of a town, when the town itself has 3 letters or more.
size_t city_end_without_state(std::u32string_view text, size_t s, size_t e) {
  Match m;
  std::u32string_view t = slice(text, s, e);
  // Positions in m count from s. In "Austin, TX" the tail starts at 6, so the town ends after
  // "Austin"; in "LA CA" it starts at 2 and the whole text is kept.
  if (!CITY_STATE_TAIL().search(t, m) || m.start() < 3) return e;
  std::u32string code(m.str(t, 1));
  // Two capitals that are no listed code stay part of the town.
  if (tables_seam::US_STATE_ABBR().count(code) || CA_PROVINCES().count(code)) return s + m.start();
  return e;
}

// The token itself when it is personal contact data, otherwise one blank.
std::u32string org_contact_blank(std::u32string_view token, const Match& m, std::u32string_view base) {
  // The match must come from base, because its positions are read against it. Returning the token
  // means personal, one blank means the organisation's own; _org_contact_line compares the result
  // with that blank.
  if (m.matched(1)) {
    std::u32string_view local = m.str(base, 1);
    // The one character skipped after the local part is the "@".
    std::u32string_view domain = token.substr(local.size() + 1);
    if (!_role_local(local, domain)) return std::u32string(token);
    return U" ";
  }
  std::u32string lower = to_lower(token);
  // A personal host counts wherever it appears in the link, path included.
  for (const auto& host : tables_seam::PERSONAL_URL_HOSTS())
    if (lower.find(host) != std::u32string::npos) return std::u32string(token);
  return U" ";
}

// Every contact token of `s` replaced by `replace(token, match)`.
template <class F>
std::u32string replace_tokens(std::u32string_view s, F replace) {
  // The result may differ in length from s, so positions in it cannot be used in the original
  // text.
  std::u32string out;
  size_t pos = 0;
  for (const Match& m : ORG_CONTACT_TOKEN_RX().find_all(s)) {
    out.append(s.substr(pos, m.start() - pos));
    out += replace(m.str(s), m);
    pos = m.end();
  }
  out.append(s.substr(pos));
  return out;
}

// Offsets into the whole text, not into the window; the end is exclusive.
struct Mark {
  size_t start;
  size_t end;
};

// A company word at s..e that names a street: "Bank Terrace", "College
// Road", or the last name word after a house number ("42 Willow Bank,").
// Such a word opens no company line, so a home address after it stays a
// person's.
bool street_name_mark(std::u32string_view text, size_t s, size_t e) {
  // The caseless word list keeps this test to names that also occur in streets. Trace of "42
  // Willow Bank,": the text before the mark ends in "42 Willow ", a house number with one
  // capitalised word, and a comma follows, so the mark is refused.
  static const std::unordered_set<std::u32string> words{U"bank", U"college", U"hospital", U"university", U"clinic"};
  if (!words.count(to_lower(slice(text, s, e)))) return false;
  static const Regex street_type_after(UR"([ \t]+(\p{L}+\.?)(?!\w))");
  Match m;
  if (street_type_after.match_at(text, e, &m) && street_suffix_word(m.str(text, 1))) return true;
  static const Regex number_before(UR"((?:^|[\s,:])[0-9]{1,5}[A-Za-z]?,?[ \t]+(?:\p{Lu}\p{Ll}+[ \t]+){0,2}\z)");
  static const Regex end_after(UR"([ \t]*(?:,|\r?\n|\z))");
  return end_after.match_at(text, e) && number_before.contains(before(text, s, 40));
}

// A record's label word right after `e`: "number", "ID", "records", ...
bool record_label_after(std::u32string_view text, size_t e) {
  static const Regex label_after = ci(
      UR"([ \t]+(?:number|no|nos|num|id|ref|reference|records?|details|account|acc|card|code|reg|registration)(?!\w))");
  return label_after.match_at(text, e);
}

// "Hospital number:", "University ID", "Clinic no.", "Bank details": an
// institution's word used as a record's label names no company, so a home
// address under a patient's or student's number stays the person's.
bool record_label_mark(std::u32string_view text, size_t s, size_t e) {
  static const std::unordered_set<std::u32string> words{U"bank",   U"college", U"hospital",
                                                        U"university", U"clinic", U"society"};
  return words.count(to_lower(slice(text, s, e))) && record_label_after(text, e);
}

// "Co. Cork", "Co Dublin": the Irish county of an address, no company.
bool irish_county_mark(std::u32string_view text, size_t s, size_t e) {
  const std::u32string_view mark = slice(text, s, e);
  // The exact spelling is required, so "CO" in capitals remains a company form even before a
  // county.
  if (mark != U"Co" && mark != U"Co.") return false;
  static const Regex county_word(UR"([ \t]+(\p{Lu}\p{Ll}+)(?!\w))");
  Match m;
  return county_word.match_at(text, e, &m) && _irish_county(m.str(text, 1));
}

// The company line that ends furthest into `window` (the text from `wstart`
// up to a candidate), by its closing words, its trade noun or its shape.
std::optional<Mark> company_line_before(std::u32string_view text, size_t wstart, std::u32string_view window) {
  // The window may begin in the middle of a line, where the multiline "^" matches all the same.
  // This tells a real line start from such a cut.
  const bool window_begins_line = wstart == 0 || text[wstart - 1] == U'\n';
  std::optional<Mark> mark;
  // The filter that each found mark goes through. The street, county and record tests apply to
  // closing words and trade lines, the cut-line and label tests to industry lines.
  auto consider = [&](size_t s, size_t e, bool industry) {
    // A dot or "@" before the mark means it lies inside a domain or an e-mail address.
    if (s > 0 && (text[s - 1] == U'.' || text[s - 1] == U'@')) return;
    // A letter, digit or hyphen after the mark means it is the front of a longer word, such as
    // "Trust" in "Trusted".
    if (e < text.size() && (is_word_char(text[e]) || text[e] == U'-')) return;
    if (!industry && (street_name_mark(text, s, e) || irish_county_mark(text, s, e) || record_label_mark(text, s, e)))
      return;
    if (industry && s == wstart && !window_begins_line) return;
    // "National Insurance number:", "Medical records": a trade word that
    // labels a person's number opens no company line either.
    if (industry && record_label_after(text, e)) return;
    // The mark that ends nearest the candidate wins; on equal ends the one found first stays.
    if (!mark || e > mark->end) mark = Mark{s, e};
  };
  for (const Match& m : _org_end_marks(window)) consider(wstart + m.start(), wstart + m.end(), false);
  for (const Match& m : find_all_at(ORG_INDUSTRY_LINE_RX(), window, line_starts(window)))
    consider(wstart + m.start(), wstart + m.end(), true);
  // These ranges are already offsets into the text, so wstart is not added as it is for the two
  // pattern scans.
  for (const Range& r : trade_lines(text, wstart, window)) consider(r.first, r.second, false);
  return mark;
}

}  // namespace

namespace {
// Decides by exclusion and answers false in doubt, so an unclear address counts as a person's.
// Listed role mailboxes are accepted first, even at a free mail provider.
bool role_local_uncached(std::u32string_view local_in, std::u32string_view domain) {
  const auto& roles = tables_seam::ROLE_MAILBOXES();
  const std::u32string local = to_lower(local_in);
  std::u32string squeezed;
  for (char32_t c : local)
    if (c != U'.' && c != U'_' && c != U'-' && c != U'+') squeezed += c;
  // The squeezed form lets "no-reply" and "no.reply" meet an entry written "noreply".
  if (roles.count(local) || roles.count(squeezed)) return true;
  if (!domain.empty() && FREEMAIL_RX().contains(U"@" + std::u32string(domain))) return false;

  std::vector<std::u32string> parts;
  std::u32string cur;
  // A "+" does not split here; it stays inside its part, and the letters-only test below then
  // refuses the address.
  for (char32_t c : local) {
    if (c == U'.' || c == U'_' || c == U'-') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  // An address with no usable part, or with three or more, is not read as a team's.
  if (parts.empty() || parts.size() > 2) return false;
  for (const auto& p : parts)
    if (p.size() < 3 || !std::all_of(p.begin(), p.end(), [](char32_t c) { return is_letter(c); })) return false;

  static const WordSet team_tails{U"business", U"desk", U"dept", U"department", U"office", U"admin", U"unit", U"line"};
  auto tail_ok = [&](const std::u32string& w) { return roles.count(w) || team_tails.count(w); };
  // With two parts the second must name a role or team, as "office" does in "london.office". The
  // first part is still tested below for being a name.
  if (parts.size() == 2 && !tail_ok(parts[1])) return false;

  const auto& [given, family] = tables_seam::name_lexicon();
  auto listed_name = [&](const std::u32string& w) { return given.count(w) || family.count(w); };
  // A long word the dictionary does not know may be two words run together. For "salesdesk" the
  // cuts start after three letters; at the fifth they give "sales" and "desk", which pass if
  // "sales" is a known word and no listed name.
  if (parts.size() == 1 && parts[0].size() >= 7 && lang_seam::is_oov(parts[0])) {
    const std::u32string& w = parts[0];
    for (size_t cut = 3; cut + 3 <= w.size(); ++cut) {
      std::u32string head = w.substr(0, cut), tail = w.substr(cut);
      if (tail_ok(tail) && !lang_seam::is_oov(head) && !listed_name(head)) return true;
    }
    return false;
  }
  for (const auto& p : parts) {
    // From here a single name-like or unknown part is enough to make the address personal.
    if (listed_name(p) || tables_seam::en_first_names().count(p) || lang_seam::is_oov(p)) return false;
    auto score = lang_seam::name_score(p);
    // A part without a score is treated like one with a high score: not shown to be a plain word.
    if (!score || *score > 0.05) return false;
  }
  return true;
}
}  // namespace

bool _role_local(std::u32string_view local_in, std::u32string_view domain) {
  // An address written again (a mail's headers and signature, a table's
  // column) is asked again by each pass that reads addresses. The key holds the
  // local part's length, so no two addresses share one.
  thread_local WordAnswers<> answers;
  std::u32string key(1, static_cast<char32_t>(local_in.size()));
  key.append(local_in).append(domain);
  return answers.get(key, [&](std::u32string_view) { return role_local_uncached(local_in, domain); });
}

namespace {

// The lower-case words that open a company-line mark, each with the words
// that must follow it (none listed: it may stand alone or before any word).
const std::unordered_map<std::u32string, std::vector<std::u32string>, TextHash, std::equal_to<>>& ORG_END_OPENERS() {
  // Words are cut at each character that is no ASCII letter, digit or underscore, so "L.L.C" is
  // held as "l" before "l" and "e-mail" as "e" before "mail". Only the next word is noted;
  // ORG_END_RX checks the rest.
  static const auto openers = [] {
    std::unordered_map<std::u32string, std::vector<std::u32string>, TextHash, std::equal_to<>> m;
    for (const char32_t* w :
         {U"inc", U"llc", U"llp", U"ltd", U"limited", U"plc", U"corp", U"corporation", U"co", U"company", U"gmbh",
          U"pty", U"ag", U"plumbing", U"builders", U"construction", U"associates", U"partners", U"bros", U"brothers",
          U"group", U"holdings", U"bank", U"society", U"university", U"college", U"hospital", U"clinic", U"sons",
          U"surgery", U"practice", U"council", U"authority", U"agency", U"hmrc", U"irs", U"dwp", U"dvla",
          U"headquarters", U"hq", U"reception", U"switchboard", U"helpline", U"hotline", U"our", U"their"})
      m[w];
    const std::pair<const char32_t*, std::vector<std::u32string>> pairs[] = {
        {U"l", {U"l"}},
        {U"s", {U"a"}},
        {U"b", {U"v"}},
        {U"n", {U"v"}},
        {U"credit", {U"union"}},
        {U"building", {U"society"}},
        {U"hm", {U"revenue"}},
        {U"internal", {U"revenue"}},
        {U"inland", {U"revenue"}},
        {U"companies", {U"house"}},
        {U"land", {U"registry"}},
        {U"registered", {U"office", U"in"}},
        {U"head", {U"office"}},
        {U"main", {U"office", U"line", U"number"}},
        {U"office", {U"is", U"are", U"at", U"in", U"address"}},
        {U"offices", {U"is", U"are", U"at", U"in"}},
        {U"front", {U"desk"}},
        {U"toll", {U"free"}},
        {U"customer", {U"service", U"support"}},
        {U"help", {U"line"}},
        {U"business", {U"address"}},
        {U"remit", {U"to"}},
        {U"remittance", {U"address"}},
        {U"corporate", {U"office"}},
        {U"e", {U"mail"}},
        {U"write", {U"to"}},
        {U"vat", {U"no", U"reg", U"registration", U"number"}},
    };
    for (const auto& [w, next] : pairs) m[w] = next;
    for (const char32_t* w : {U"visit", U"call", U"contact", U"phone", U"ring", U"text", U"reach", U"email", U"find",
                              U"message"})
      m[w] = {U"us"};
    return m;
  }();
  return openers;
}

}  // namespace

// A quick test that may say yes too often but must not miss a mark. Text with a character past
// ASCII gets true at once and leaves places empty. Without places the search stops at the first
// find; with places it reads on and lists the openers and ampersands in text order.
bool _org_end_words_in(std::u32string_view window, std::vector<size_t>* places) {
  if (std::any_of(window.begin(), window.end(), [](char32_t c) { return c >= 0x80; })) return true;
  auto word_char = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  };
  const auto& openers = ORG_END_OPENERS();
  // Bit k of lengths[c]: some opener of k letters starts with c. Most words
  // of a window are settled by it without a look-up.
  struct Lengths {
    std::array<uint64_t, 128> by_first{};
    bool every = false;  // an opener of another shape: every word is looked up
  };
  static const Lengths lengths = [&] {
    Lengths l;
    for (const auto& [w, next] : openers) {
      // The table has 128 slots and 64 bits, so an opener outside these bounds switches to looking
      // up every word. "bank" sets bit 4 under "b".
      if (w.empty() || w[0] >= 0x80 || w.size() >= 64) l.every = true;
      else l.by_first[w[0]] |= uint64_t(1) << w.size();
    }
    return l;
  }();
  // Carried over blanks and punctuation until the next word, so "head office" over two lines is
  // still found. The pattern itself decides later whether the gap is allowed.
  const std::vector<std::u32string>* wanted_next = nullptr;
  bool found = false;
  std::u32string word;
  for (size_t i = 0; i < window.size();) {
    if (!word_char(window[i])) {
      // "& Sons" opens its mark at the ampersand.
      if (places && window[i] == U'&') places->push_back(i);
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < window.size() && word_char(window[i])) ++i;
    const size_t size = i - start;
    const char32_t first = window[start] >= U'A' && window[start] <= U'Z' ? window[start] + (U'a' - U'A') : window[start];
    // The size test comes before the shift, since shifting a 64-bit value by 64 or more is
    // undefined. The first letter is ASCII here, so it is a valid index.
    const bool may_open = lengths.every || (size < 64 && (lengths.by_first[first] >> size & 1));
    // Most words follow no opener, open none and are no "department...":
    // those are passed over without being lowered.
    if (!wanted_next && !may_open && !(first == U'd' && size >= 10)) continue;
    word.clear();
    for (size_t k = start; k < i; ++k)
      word += window[k] >= U'A' && window[k] <= U'Z' ? window[k] + (U'a' - U'A') : window[k];
    // Checked before the word is looked at as an opener, because it may be both: "office"
    // completes "head office" and can itself open "office address".
    if (wanted_next && std::find(wanted_next->begin(), wanted_next->end(), word) != wanted_next->end()) found = true;
    wanted_next = nullptr;
    auto it = may_open ? openers.find(word) : openers.end();
    const bool department = word.starts_with(U"department");
    if (department || (it != openers.end() && it->second.empty())) found = true;
    // An opener is listed even when its follower has not been seen yet; a place that leads nowhere
    // costs one failed try of the pattern.
    if (places && (department || it != openers.end())) places->push_back(start);
    if (it != openers.end() && !it->second.empty()) wanted_next = &it->second;
    if (found && !places) return true;
  }
  return found;
}

// Finds the marks without running the large pattern over the whole window. A window with no
// possible opening returns empty at once.
std::vector<Match> _org_end_marks(std::u32string_view window) {
  std::vector<size_t> places;
  if (!_org_end_words_in(window, &places)) return {};
  if (std::any_of(window.begin(), window.end(), [](char32_t c) { return c >= 0x80; })) {
    // Past ASCII a caseless compare may take another letter for an ASCII one
    // ("ſ" for "s"), so every word is tried, save those that open with a
    // Cyrillic letter: every mark opens at a word's start with a letter that
    // compares as an ASCII one, or at the ampersand of "& Sons".
    places.clear();
    for (size_t i = 0; i < window.size(); ++i) {
      const char32_t c = window[i];
      // Must agree with the pattern's idea of a word boundary, or a mark could start at a place
      // that is not tried.
      const bool word_start = pattern_word_char(c) && (i == 0 || !pattern_word_char(window[i - 1]));
      if (c == U'&' || (word_start && !(c >= 0x0400 && c < 0x0530))) places.push_back(i);
    }
  }
  // The places are in ascending order, as both ways of collecting them read the window from front
  // to back.
  return find_all_at(ORG_END_RX(), window, places);
}

// Hands out the full pattern beside the scan that stands in for it, under one label. The word
// index goes unused, since _org_end_marks works from the text alone.
std::vector<ScanCheck> _org_end_scans() {
  return {{"company-line mark", &ORG_END_RX(),
           [](const WordIndex&, std::u32string_view text) { return _org_end_marks(text); }}};
}

// True means the address or phone belongs to a company's letterhead, and _finalize then drops the
// candidate. It looks for a company line shortly before the candidate, then for signs that a
// person comes between the two or owns the data. A memo may be shared only between calls with the
// same text and persons.
bool _org_protected(std::u32string_view text, const Cand& cand, const std::vector<Range>& persons,
                    const std::vector<Range>& personal_orgs, LetterheadMemo* memo) {
  const bool phone = cand.etype == PHONE;
  if (cand.etype != STREET_ADDRESS && cand.etype != CITY && cand.etype != ZIP && !phone) return false;
  // A mobile number is kept as a person's even right under a company line.
  if (phone && UK_MOBILE_RX().full_match(trim(slice(text, cand.start, cand.end)))) return false;
  // A number marked as the organisation's own line right after it: "020 7946 0000 (switchboard)".
  static const Regex org_line_after = ci(
      UR"([ 	]*[(\[][ 	]*(?:switchboard|reception|main[ 	]+(?:line|office|number)|head[ 	]+office|front[ 	]+desk|)"
      UR"(general[ 	]+enquiries|help[ 	]?desk|help[ 	]?line|customer[ 	]+(?:service|services|support))[ 	]*[)\]])");
  if (phone && org_line_after.match_at(text, cand.end)) return true;

  // At most 160 characters are looked at, and a blank line cuts the window shorter, because a
  // company named above it belongs to another block.
  size_t wstart = cand.start > 160 ? cand.start - 160 : 0;
  std::u32string_view window = slice(text, wstart, cand.start);
  // The last blank line ("\n\n") of the window, read back from its end.
  size_t blank_line = std::u32string_view::npos;
  // Stops at index 1, so window[i - 1] exists; a window of one character or none skips the loop.
  for (size_t i = window.size(); i-- > 1;)
    if (window[i] == U'\n' && window[i - 1] == U'\n') {
      blank_line = i - 1;
      break;
    }
  if (blank_line != std::u32string_view::npos) {
    // Start and window move together, past both line breaks; the marks' offsets depend on the two
    // agreeing.
    wstart += blank_line + 2;
    window = window.substr(blank_line + 2);
  }

  // Candidates that start at one place (a street and the city read in it)
  // share the window, and so its company line.
  std::optional<Mark> mark;
  if (memo) {
    // An empty entry is an answer too: it records that this window has no company line, so the
    // search is not repeated.
    auto [it, fresh] = memo->company_lines.try_emplace(Range{wstart, cand.start});
    if (fresh) {
      mark = company_line_before(text, wstart, window);
      if (mark) it->second = Range{mark->start, mark->end};
    } else if (it->second) {
      mark = Mark{it->second->first, it->second->second};
    }
  } else {
    mark = company_line_before(text, wstart, window);
  }
  if (!mark) return false;

  // Worked out once from the persons of the first call that gets this far and then reused.
  if (memo && !memo->holders) memo->holders = holder_persons(text, persons);
  const bool held = memo ? holder_between_sifted(text, mark->end, cand.start, *memo->holders, cand.etype, mark->start,
                                                 &memo->sole_traders)
                         : holder_between(text, mark->end, cand.start, persons, cand.etype, mark->start);
  // Someone who holds the address or number between the company line and the candidate takes
  // precedence over the company.
  if (held) return false;
  // A personal organisation shields nothing. It counts when it overlaps the mark or ends up to two
  // characters before it: an end at 50 covers a mark starting at 52, but not one at 53.
  for (const Range& o : personal_orgs)
    if (o.first <= mark->end && o.second + 2 >= mark->start) return false;

  size_t line_end = text.find(U'\n', cand.end);
  if (line_end == std::u32string_view::npos) line_end = text.size();
  if (!phone) {
    // Reaches to the end of the candidate's line, so a flat number written after the street is
    // seen as well.
    std::u32string_view rest = slice(text, mark->end, line_end);
    if (HOME_UNIT_WORD_RX().contains(rest) || SOLE_OWNER_RX().contains(rest)) return false;
  }
  const std::u32string_view between = slice(text, mark->end, cand.start);
  // "held by Northgate Lettings Ltd for 16 Sorrel Way": the address the
  // company acts for (a let home, a client's site) is not its own.
  static const Regex acts_for = ci(UR"(\A[ \t]*for[ \t]+)");
  if (!phone && acts_for.contains(between)) return false;
  if (phone && !persons.empty() && between.find(U'\n') != std::u32string_view::npos) {
    // A person named in the two lines above the company line owns the phone.
    size_t mark_line = text.rfind(U'\n', mark->start == 0 ? 0 : mark->start - 1);
    if (mark_line != std::u32string_view::npos && mark->start > 0) {
      size_t above = mark_line;
      // Each step moves to the previous line break, so two steps cover two lines. The text's start
      // ends the walk early.
      for (int k = 0; k < 2 && above > 0; ++k) {
        size_t prev = text.rfind(U'\n', above - 1);
        above = prev == std::u32string_view::npos ? 0 : prev;
      }
      // Does not reach past the window, so a person above a blank line is left out.
      size_t from = std::max(above, wstart);
      for (const Range& p : persons)
        if (p.first >= from && p.second <= mark_line) return false;
    }
  }
  // Accepted ahead of the stricter tests below, which would refuse a label such as "accounts
  // payable" for its lower-case words.
  if (phone && DEPT_PHONE_LABEL_RX().contains(between) && !PERSONAL_CUE_RX().contains(between) && between.size() <= 120)
    return true;

  // The company's own links and role addresses become blanks, while personal ones stay and can
  // then fail the word test: "stone" from "amy.stone@" is a lower-case word no address list holds.
  const std::u32string tail =
      replace_tokens(between, [&](std::u32string_view tok, const Match& m) { return org_contact_blank(tok, m, between); });
  // The distance is measured after the blanking, so a long web link does not push the address away
  // from its company.
  if (tail.size() > 120 || PERSONAL_CUE_RX().contains(tail)) return false;
  static const Regex word(UR"(\p{L}[\w'’-]*)");
  for (const Match& m : word.find_all(tail)) {
    std::u32string_view w = m.str(tail);
    // Capitalised words may be parts of an address, and words of up to three characters say too
    // little; both are passed over.
    if (!is_lower(w[0]) || w.size() <= 3) continue;
    std::u32string lower = to_lower(w);
    if (!ADDRESSISH_WORDS().count(lower) && !CYR_ADDRESSISH().count(lower)) return false;
  }
  static const Regex sentence(UR"([.!?]\s+\p{Lu}\w*\s+\p{Ll})");
  std::u32string_view mark_text = slice(text, mark->start, mark->end);
  // When the mark carries its own closing dot, the look starts one character earlier. For "Ltd. We
  // moved" the slice opens with ". We m", which matches a new sentence; the text after the mark
  // alone would have lost that dot.
  if (!mark_text.empty() && std::u32string_view(U".!?").find(mark_text.back()) != std::u32string_view::npos) {
    if (sentence.contains(slice(text, mark->end - 1, cand.start))) return false;
  } else if (sentence.contains(tail)) {
    return false;
  }
  return true;
}

// True for a phone number that shares its line with an organisation's e-mail address or website
// and has no sign of a person there. _finalize drops such a number, even with no company line
// above it.
bool _org_contact_line(std::u32string_view text, const Cand& cand, const std::vector<Cand>& candidates) {
  if (cand.etype != PHONE) return false;
  // The check for zero keeps start - 1 from wrapping round to the largest size_t.
  size_t ls = cand.start == 0 ? std::u32string_view::npos : text.rfind(U'\n', cand.start - 1);
  ls = ls == std::u32string_view::npos ? 0 : ls + 1;
  size_t le = text.find(U'\n', cand.end);
  if (le == std::u32string_view::npos) le = text.size();
  std::u32string_view line = slice(text, ls, le);
  // A person's name or address on the line settles it before the slower
  // look for a personal cue (a row of a contact table holds both).
  for (const Cand& c : candidates)
    if ((c.etype == PERSON || c.etype == EMAIL || c.etype == USERNAME || c.etype == URL) && overlaps(c.start, c.end, ls, le))
      return false;
  if (PERSONAL_CUE_RX().contains(line)) return false;
  size_t tokens = 0;
  bool personal = false;
  for (const Match& m : ORG_CONTACT_TOKEN_RX().find_all(line)) {
    ++tokens;
    if (org_contact_blank(m.str(line), m, line) != U" ") personal = true;
  }
  // At least one contact token must show that the line is an organisation's, and one personal
  // token is enough to refuse it.
  if (tokens == 0 || personal) return false;

  std::u32string_view before = line.substr(0, cand.start - ls);
  // Two blanks, not one, so the split below sees a divider where the contact stood.
  std::u32string masked = replace_tokens(before, [](std::u32string_view, const Match&) { return std::u32string(U"  "); });
  static const Regex item_split(UR"([|·•;\t]| {2,}| [-–—] )");
  size_t last = 0;
  for (const Match& m : item_split.find_all(masked)) last = m.end();
  std::u32string_view item = trim(std::u32string_view(masked).substr(last));
  static const Regex label_colon(UR"([\p{L}\p{N} .&'’-]*:[ \t]*)");
  // A wording outside the list also passes when it ends in a colon, such as "Bookings:". Free text
  // before the number does not.
  return CONTACT_LABEL_RX().full_match(item) || label_colon.full_match(item);
}

// Expects candidates sorted by start and free of overlap, as _finalize hands them over. A first
// pass widens each person over initials and names beside it; a second merges neighbours that form
// one address or one name.
std::vector<Cand> _join_fragments(std::u32string_view text, std::vector<Cand> chosen) {
  const auto& [given, family] = tables_seam::name_lexicon();
  const auto& not_names = tables_seam::NOT_NAMES();
  // Keeps the widening from running into another candidate; self is left out because a person may
  // touch its own range.
  auto free = [&](size_t s, size_t e, size_t self) {
    for (size_t i = 0; i < chosen.size(); ++i)
      if (i != self && overlaps(chosen[i].start, chosen[i].end, s, e)) return false;
    return true;
  };
  static const Regex left_word_initial(
      UR"((?:^|(?<=[\s(\["'“”‘’,;:]))(\p{Lu}[\w'’-]*)[ \t]+\p{Lu}\.?[ \t]+\z)");
  static const Regex left_initials(UR"((?:^|(?<=[\s(\["'“”‘’,;:]))((?:\p{Lu}(?:\.[ \t]?|[ \t]+)){1,3})\z)");
  // The possessive "*+" keeps the word whole: the pattern cannot give back letters to satisfy the
  // look-ahead and capture half a surname.
  static const Regex right_initial_word(UR"([ \t]+\p{Lu}\.?[ \t]+(\p{Lu}[\w'’-]*+)(?![\w'’-]))");
  static const Regex right_initials(UR"([ \t]+([A-ZА-ЯЁЇІЄҐ]\.(?:[ \t]?[A-ZА-ЯЁЇІЄҐ]\.)?)(?!\w))");
  static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b");
  static const Regex only_a_i(UR"((?:[AI][ \t]+)+)");

  auto squeeze_upper = [](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s)
      if (c != U' ' && c != U'\t') out += c;
    return to_upper(out);
  };
  auto capitalised = [](std::u32string_view w) {
    std::u32string low = to_lower(w);
    return to_upper(low.substr(0, 1)) + low.substr(1);
  };

  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i].etype != PERSON) continue;
    const std::u32string frag(slice(text, chosen[i].start, chosen[i].end));
    std::u32string bare;
    for (char32_t c : frag)
      if (c != U' ' && c != U'-') bare += c;
    // Neighbouring words must share this style, so "SMITH" does not draw in a title-case word
    // before it, nor "Smith" one in capitals.
    const bool caps = is_all_upper(bare) && bare == to_upper(bare);
    // At most 40 characters and only the current line, so an initial on the line above is not
    // taken.
    auto line_before = [&](size_t pos) {
      size_t from = pos > 40 ? pos - 40 : 0;
      std::u32string_view b = slice(text, from, pos);
      size_t nl = b.rfind(U'\n');
      return nl == std::u32string_view::npos ? b : b.substr(nl + 1);
    };

    Match m;
    std::u32string_view lb = line_before(chosen[i].start);
    size_t lb_start = chosen[i].start - lb.size();
    // With "Stone" chosen in "Anna K. Stone", the start moves to "Anna" if that is a listed given
    // name and no label or excluded word. In capitals a name-like word is enough without being
    // listed.
    if (left_word_initial.search(lb, m)) {
      std::u32string_view w = m.str(lb, 1);
      std::u32string lw = to_lower(w);
      size_t ws = lb_start + m.start(1);
      if (is_all_upper(w) == caps && free(ws, chosen[i].start, i) && !NAME_LABEL_WORDS().count(lw) && !not_names.count(lw) &&
          (given.count(lw) || (caps && _vocative_word(capitalised(w), given, family))))
        chosen[i].start = ws;
    }
    // Read again because the step above may have moved the start.
    lb = line_before(chosen[i].start);
    lb_start = chosen[i].start - lb.size();
    if (left_initials.search(lb, m)) {
      std::u32string_view ini = m.str(lb, 1);
      std::u32string key = squeeze_upper(ini);
      size_t is = lb_start + m.start(1);
      size_t letters = std::count_if(ini.begin(), ini.end(), [](char32_t c) { return is_letter(c); });
      bool dotted = ini.find(U'.') != std::u32string_view::npos;
      bool lone_a_or_i = letters == 1 && (ini[0] == U'A' || ini[0] == U'I') && !dotted;
      // Dotted initials or two letters are enough. A lone undotted letter needs a name in capitals
      // and must not be A or I, which are words of their own; a run such as "A I " is refused as
      // well.
      if (free(is, chosen[i].start, i) && !NOT_INITIALS().count(key) && (dotted || letters >= 2 || (caps && !lone_a_or_i)) &&
          !only_a_i.full_match(ini))
        chosen[i].start = is;
    }
    // Counts the words of the original fragment, before the widening above, so added initials do
    // not use up the limit.
    size_t words = 0;
    for (size_t k = 0; k < frag.size(); ++k)
      if (!is_space(frag[k]) && (k == 0 || is_space(frag[k - 1]))) ++words;
    if (words <= 2 && right_initial_word.match_at(text, chosen[i].end, &m)) {
      std::u32string_view w = m.str(text, 1);
      std::u32string lw = to_lower(w);
      // In "John T. Smith Road" the word after the initial belongs to a street, so the name stays
      // as it was. Twelve more characters are shown to the pattern to find the suffix.
      bool street = street_after.match_at(text.substr(0, std::min(text.size(), m.end() + 12)), m.end());
      if (free(chosen[i].end, m.end(), i) && is_all_upper(w) == caps && !not_names.count(lw) &&
          !ORG_FORM_WORDS().count(lw) && !tables_seam::ORG_SUFFIXES().count(lw) &&
          (family.count(lw) || (caps && _vocative_word(capitalised(w), given, family))) && !street)
        chosen[i].end = m.end();
    }
    // For a surname written first, as in "Stone J.K."; degrees and common abbreviations are
    // refused.
    if (words == 1 && right_initials.match_at(text, chosen[i].end, &m)) {
      std::u32string key = squeeze_upper(m.str(text, 1));
      if (free(chosen[i].end, m.end(), i) && !NOT_INITIALS().count(key) && !CREDENTIAL_INITIALS().count(key))
        chosen[i].end = m.end();
    }
    size_t e = chosen[i].end;
    // Takes in the dot of a closing initial: in "Stone J." the J stands after a blank. A name
    // ending in a whole word leaves the full stop outside. The length test keeps e - 2 within the
    // name.
    if (e - chosen[i].start > 2 && e < text.size() && text[e] == U'.' && is_upper(text[e - 1]) &&
        !is_word_char(text[e - 2]) && free(e, e + 1, i))
      chosen[i].end = e + 1;
  }

  // Merge neighbouring street parts and name pieces.
  static const Regex street_gap(UR"([ \t]*,[ \t]*)");
  static const Regex person_gap(UR"([ \t]+(?:(\p{Lu}\.?)[ \t]+)?)");
  static const Regex single_initial(UR"(\p{L}\.?)");
  static const Regex leading_initial(UR"(\p{Lu}\.?[ \t]+\p{L})");
  std::vector<Cand> out;
  for (Cand& c : chosen) {
    if (!out.empty()) {
      Cand& prev = out.back();
      if (prev.end <= c.start && prev.etype == c.etype) {
        std::u32string_view gap = slice(text, prev.end, c.start);
        // A comma alone does not join two streets; one of them must open with a unit, as "Flat 3"
        // does before "16 Sorrel Way". The text is cut at the part's end, so the pattern cannot
        // read beyond it while offsets stay valid.
        if (c.etype == STREET_ADDRESS && street_gap.full_match(gap) &&
            (UNIT_LEAD_RX().match_at(text.substr(0, c.end), c.start) ||
             UNIT_LEAD_RX().match_at(text.substr(0, prev.end), prev.start))) {
          prev.end = c.end;
          continue;
        }
        // An initial that the later piece took from the gap counts as one in the gap
        // (TOMAS V BERG chosen as TOMAS and V BERG).
        Match gm;
        // Two names side by side with a plain blank stay apart. They merge when an initial links
        // them: in the gap, as the whole earlier piece, as its dotted end, or at the head of the
        // later piece.
        if (c.etype == PERSON && person_gap.full_match(gap, &gm) &&
            (gm.matched(1) || text[prev.end - 1] == U'.' || single_initial.full_match(slice(text, prev.start, prev.end)) ||
             leading_initial.match_at(text.substr(0, c.end), c.start))) {
          // The merged piece keeps the earlier one's score and priority.
          prev.end = c.end;
          continue;
        }
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

namespace {
// Blocked ranges by start, with the farthest end among each start and those
// before it: a candidate asks in one search whether a blocked range touches
// it or holds it, however many ranges a long text blocks.
class FarthestEnds {
 public:
  // Takes a sorted copy, so the caller's order does not matter. For (0,50), (10,20), (30,35) the
  // farthest ends are 50, 50, 50, and a query at 32 still sees the long first range.
  explicit FarthestEnds(const std::vector<Range>& ranges) : ranges_(ranges) {
    std::sort(ranges_.begin(), ranges_.end());
    size_t far = 0;
    for (const Range& r : ranges_) farthest_.push_back(far = std::max(far, r.second));
  }
  bool empty() const { return ranges_.empty(); }
  // The farthest end among the ranges that start before `at` (or at it, with
  // `at_too`); 0 when there are none.
  size_t reach_past(size_t at, bool at_too) const {
    // upper_bound counts ranges starting at the position itself, lower_bound stops before them.
    auto it = at_too ? std::upper_bound(ranges_.begin(), ranges_.end(), at, [](size_t a, const Range& r) { return a < r.first; })
                     : std::lower_bound(ranges_.begin(), ranges_.end(), at, [](const Range& r, size_t a) { return r.first < a; });
    const size_t n = static_cast<size_t>(it - ranges_.begin());
    return n ? farthest_[n - 1] : 0;
  }

 private:
  std::vector<Range> ranges_;
  std::vector<size_t> farthest_;
};
}  // namespace

// Trims and filters the candidates, settles clashes by rank, joins fragments and returns spans in
// text order. The letterhead tests see the persons as first proposed, including those that lose
// later.
std::vector<Span> _finalize(std::u32string_view text, std::vector<Cand> candidates, const std::vector<Range>& blocked,
                            const std::vector<Range>& personal_orgs) {
  std::vector<Range> persons;
  for (const Cand& c : candidates)
    if (c.etype == PERSON) persons.emplace_back(c.start, c.end);
  // Lives for this one call, as its answers hold for this text and these persons only.
  LetterheadMemo memo;
  const FarthestEnds blocked_ends(blocked);

  std::vector<Cand> survivors;
  for (Cand c : candidates) {
    size_t s = std::min(c.start, text.size()), e = std::min(c.end, text.size());
    while (s < e && is_space(text[s])) ++s;
    const bool password = c.etype == PASSWORD;
    // A password may end in punctuation of its own, so it loses white space alone.
    while (e > s && (is_space(text[e - 1]) ||
                     (!password && std::u32string_view(U".,;:").find(text[e - 1]) != std::u32string_view::npos)))
      --e;
    if (s >= e) continue;
    if (c.etype == CITY) e = city_end_without_state(text, s, e);
    c.start = s;
    c.end = e;
    // A blocked range touches when it starts before e and ends after s; it holds the candidate
    // when it starts at or before s and ends at or after e. Against a blocked 10–20, the candidate
    // 15–25 is touched but not inside.
    const bool touches = blocked_ends.reach_past(e, false) > s;
    const bool inside = !blocked_ends.empty() && blocked_ends.reach_past(s, true) >= e;
    // Links pass regardless. Others that touch a blocked range go, unless their priority is 80 or
    // more and they stick out of it: 15–25 above can stay, 12–18 cannot.
    if (c.etype != URL && touches && !(c.prio >= 80 && !inside)) continue;
    if (_org_protected(text, c, persons, personal_orgs, &memo)) continue;
    if (_org_contact_line(text, c, candidates)) continue;
    survivors.push_back(std::move(c));
  }

  // Higher priority first, then the longer range, then the earlier start. The sort is stable, so
  // full ties keep the order in which they were proposed.
  std::stable_sort(survivors.begin(), survivors.end(), [](const Cand& a, const Cand& b) {
    if (a.prio != b.prio) return a.prio > b.prio;
    if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
    return a.start < b.start;
  });

  // What is chosen never overlaps itself (a candidate joins only where it
  // clashes with nothing chosen, a loser's parts only where no winner
  // stands), so the chosen ranges are kept by start, and a candidate clashes
  // exactly when the last range starting before its end reaches past its start.
  std::vector<Cand> chosen;
  std::map<size_t, size_t> taken;  // start -> end of each chosen range
  // Returns the first chosen range that ends after s. Looking back one entry is enough because the
  // ranges do not overlap.
  auto first_after = [&](size_t s) {
    auto it = taken.lower_bound(s);
    if (it != taken.begin() && std::prev(it)->second > s) --it;
    return it;
  };
  for (const Cand& c : survivors) {
    const auto from = first_after(c.start);
    const bool clash = from != taken.end() && from->first < c.end;
    if (!clash) {
      chosen.push_back(c);
      taken.emplace(c.start, c.end);
      continue;
    }
    // Other types lose whole: a piece of an e-mail address or a phone number has no meaning by
    // itself.
    if (c.etype != PERSON && c.etype != CITY && c.etype != STREET_ADDRESS) continue;
    // The loser keeps the parts of its range that no winner covers.
    std::vector<Range> parts;
    size_t at = c.start;
    // A loser at 10–30 against a winner at 15–20 leaves 10–15 and 20–30.
    for (auto it = from; it != taken.end() && it->first < c.end; ++it) {
      if (at < it->first) parts.emplace_back(at, it->first);
      at = std::max(at, it->second);
    }
    if (at < c.end) parts.emplace_back(at, c.end);
    for (auto [s, e] : parts) {
      while (s < e && !is_letter(text[s]) && !is_digit(text[s])) ++s;
      while (e > s && !is_letter(text[e - 1]) && !is_digit(text[e - 1])) --e;
      if (c.etype == CITY) e = city_end_without_state(text, s, e);
      // A remainder shorter than three characters, or one that opens with a digit or a lower-case
      // letter, is dropped. The order matters: an empty part is refused before text[s] is read.
      if (e - s < 3 || !is_upper(text[s])) continue;
      Cand part = c;
      part.start = s;
      part.end = e;
      chosen.push_back(part);
      // Parts count as taken as well, so a later and weaker candidate cannot overlap them.
      taken.emplace(s, e);
    }
  }
  // _join_fragments compares each piece with the one before it, so rank order has to give way to
  // text order here.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Cand& a, const Cand& b) { return a.start < b.start; });
  std::vector<Span> spans;
  // Scores are rounded to four decimals: 0.87654 becomes 8765.4, then 8765, then 0.8765.
  for (const Cand& c : _join_fragments(text, std::move(chosen)))
    spans.emplace_back(c.start, c.end, c.etype, std::nearbyint(c.score * 10000.0) / 10000.0);
  return spans;
}

}  // namespace tw::detail
