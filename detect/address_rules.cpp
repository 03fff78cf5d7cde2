// Street addresses and postcodes of one chunk. Each rule appends candidates;
// overlaps are settled later by priority. Patterns are compiled once on first
// use; the state-code alternation is built from the US state list.
#include "detect/address_rules.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/field_labels.h"
#include "detect/id_labels.h"
#include "detect/name_patterns.h"
#include "detect/phrase_alternation.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/chunk_pass.h"
#include "detect/raw_table.h"
#include "detect/resolution.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_tests.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

S up() { return U"[" + S(UP) + U"]"; }

Cand cand(size_t s, size_t e, std::string_view type, double score, int prio) {
  return Cand{s, e, std::string(type), score, prio, ""};
}

// The lower-cased word without a trailing dot.
S plain_lower(SV w) {
  if (!w.empty() && w.back() == U'.') w.remove_suffix(1);
  return lower_word(w);
}

bool org_word(SV w) {
  S lw = plain_lower(w);
  return tables_seam::ORG_SUFFIXES().count(lw) || ORG_FORM_WORDS().count(lw);
}

const S& STATE_ALT() {
  static const S alt = [] {
    std::vector<S> codes(tables_seam::US_STATE_ABBR().begin(), tables_seam::US_STATE_ABBR().end());
    std::sort(codes.begin(), codes.end());
    S out = U"(?:";
    for (size_t i = 0; i < codes.size(); ++i) out += (i ? U"|" : U"") + Regex::escape(codes[i]);
    return out + U")";
  }();
  return alt;
}

const Regex& STREET_RX() {
  static const Regex rx(U"(?<!\\w)(?:([0-9]{1,5}[A-Za-z]?(?:[-/][0-9]{1,4})?),?[ \\t]+)?((?:" + up() +
                        U"[\\w'’.-]*[ \\t]+){1,3}" + STREET_SUFFIX + U"\\.?)(?!\\w)");
  return rx;
}
const Regex& ROUTE_RX() {
  static const Regex rx(
      UR"((?<!\w)(?:([0-9]{1,5})[ \t]+)?((?:(?:Old|New)[ \t]+)?(?:(?:State|County|US|Farm)[ \t]+)?(?:Route|Highway|Hwy|Road|Interstate)[ \t]+[0-9]{1,4}[A-Z]?)(?!\w))");
  return rx;
}
const Regex& NUMBERED_ST_RX() {
  static const Regex rx(
      UR"((?<![\w-])([0-9]{1,5}[A-Za-z]?(?:-[0-9]{1,4})?)[ \t]+((?:(?:N|S|E|W|North|South|East|West)\.?[ \t]+)?[0-9]{1,3}(?:st|nd|rd|th)[ \t]+(?:St|Street|Ave|Avenue|Rd|Road|Blvd|Boulevard|Pl|Place|Dr|Drive|Ct|Court|Ln|Lane|Way|Ter|Terrace|Pkwy|Parkway)\.?)(?!\w))");
  return rx;
}
// A word with a closing dot that ends a sentence ("Friday.", "Leeds."), not
// an abbreviation or initials a street's name holds ("St.", "Capt.", "J.F.").
bool sentence_end_word(SV w) {
  static const TextSet long_abbreviations{U"capt", U"prof", U"cmdr", U"lieut", U"univ", U"bldg"};
  if (w.size() < 2 || w.back() != U'.') return false;
  const SV body = w.substr(0, w.size() - 1);
  if (body.size() <= 3 || body.find(U'.') != SV::npos) return false;
  return !long_abbreviations.count(LowerWord(body).view());
}

bool direction_word(const S& lw) {
  static const std::unordered_set<S> words{U"e",     U"n",     U"s",      U"w",         U"ne",        U"nw",
                                           U"se",    U"sw",    U"new",    U"old",       U"east",      U"west",
                                           U"great", U"lower", U"north",  U"south",     U"upper",     U"little",
                                           U"northeast", U"northwest", U"southeast", U"southwest"};
  return words.count(lw) > 0;
}
const Regex& STRONG_ADDR_CTX() {
  static const Regex rx = ci(
      UR"(address|street|residing|resides|lives|living|located|home|road|moved|house|turn|corner|junction)");
  return rx;
}
const Regex& WEAK_TYPE_CUE() {
  static const Regex rx = ci(UR"(address|street|residing|resides|lives|living|located|home|\bat\b|\bon\b)");
  return rx;
}
const Regex& STREET_AFTER_NUM_RX() {
  static const Regex rx(UR"([ \t]*,[ \t]*(?:No\.?|Number|#)?[ \t]*([0-9]{1,5}[A-Za-z]?)(?![\w/:])(?![.,][0-9]))");
  return rx;
}
const Regex& UNIT_AFTER_RX() {
  static const Regex rx = ci(
      UR"([ \t]*,?[ \t]*((?:(?:Apt|Apartment|Unit|Flat|Suite|Ste|Fl|Floor|Rm|Room)\.?[ \t]*#?[ \t]*|#[ \t]*)(?:[0-9]{1,5}[A-Za-z]?|[A-Za-z][0-9]{0,4})(?:-[0-9]{1,4})?)(?!\w))");
  return rx;
}
const Regex& CITY_AFTER_COMMA_RX() {
  static const Regex rx(U"[ \\t]*,[ \\t]*(" + NAMEWORD() + U"(?:[ \\t]+" + NAMEWORD() + U"){0,2})(?!\\w)");
  return rx;
}
const Regex& CAPS_STREET_RX() {
  static const Regex rx(
      UR"((?<!\w)([0-9]{1,5}[A-Z]?(?:-[0-9]{1,4})?)[ \t]+((?:(?:N|S|E|W|NE|NW|SE|SW|NORTH|SOUTH|EAST|WEST)\.?[ \t]+)?(?:[A-Z][A-Z'.-]*[ \t]+){1,3}(?:ROAD|RD|LANE|LN|STREET|ST|AVENUE|AVE|DRIVE|DR|CLOSE|WAY|COURT|CT|PLACE|PL|TERRACE|TER|BOULEVARD|BLVD|HIGHWAY|HWY|PARKWAY|PKWY|CIRCLE|CIR|CRESCENT|CRES|GROVE|SQUARE|SQ|TRAIL|TRL|LOOP|PIKE|ALLEY|PATH|MEWS|GARDENS|GDNS|HILL|RIDGE|ROW|WALK|CRT)\.?(?:[ \t]+(?:N|S|E|W|NE|NW|SE|SW))?(?:[ \t]*,?[ \t]*(?:APT|UNIT|STE|SUITE|FLAT|#)\.?[ \t]*#?[A-Z0-9-]{1,6})?)(?!\w))");
  return rx;
}
// The words that open a lower-case address phrase, whole.
constexpr SV LOWER_ADDR_CUES = U"live|lives|living|residing|resides|home|house|address|moved|staying";
const Regex& LOWER_ADDR_RX() {
  static const Regex rx(
      UR"(\b)" + phrase_alternation(LOWER_ADDR_CUES, false) + UR"(\b[^.\n]{0,15}?([0-9]{1,5}[ \t]+[a-z]+(?:[ \t]+[a-z]+)?[ \t]+(?:st|street|ave|avenue|rd|road|ln|lane|dr|drive|blvd|boulevard|ct|court|pl|place|way|terrace|close|crescent)\.?)(?!\w)(?:[ \t]*,?[ \t]*(?:apt|unit|suite|flat|#)\.?[ \t]*\w+)?(?:[ \t]*,[ \t]*([a-z]{3,}(?: [a-z]{3,})?)(?![a-z])(?:[ \t]*,?[ \t]+([a-z]{2})(?![a-z]))?(?:[ \t]+([0-9]{5}(?:-[0-9]{4})?)(?![0-9]))?)?)");
  return rx;
}
// The number is not followed by a dot or comma and a digit (an amount), "/" or ":".
// Every match opens with one of BUILDING_WORDS, whole.
constexpr SV BUILDING_WORDS = U"building|house|street|apt|apartment|flat|unit|suite|ste|room|bldg|block|lot|plot|no";
const Regex& BUILDING_RX() {
  static const Regex rx = ci(
      UR"((?<!\w)(?:building[ \t]+(?:number|no\.?|num|#)|(?:house|street)[ \t]+(?:number|no\.?)|(?:apt|apartment|flat|unit|suite|ste|room|bldg|building|house|block|lot|plot|no\.?)(?=[ \t]*[:#]))[ \t]*[:#-]?[ \t]*(?:</[^>]*>)*[ \t]*([0-9]{1,5}[A-Za-z]?)(?![\w/:])(?![.,][0-9]))");
  return rx;
}
// The street words after a house number; each stands at a word's start.
constexpr SV PREFIX_STREET_WORDS =
    U"Heol|Ffordd|Stryd|Lôn|Rhodfa|Rue|Avenue (?:de|du|des)|Boulevard (?:de|du|des)|Calle|Avenida|Paseo|Camino|Carrer|Rua|"
    U"Travessa|Via|Viale|Corso|Piazza|Strada|Chemin|Allée|Ulica";
const Regex& PREFIX_STREET_RX() {
  static const Regex rx(
      U"(?<![\\w.,])([0-9]{1,5}[A-Za-z]?),?[ \\t]+((?:" + S(PREFIX_STREET_WORDS) + U")"
      U"(?:[ \\t]+(?:y|yr|'r|de la|de|du|des|la|le|les|del|da|do|dos|das|di|della|dei|degli)(?!\\w))?(?:[ \\t]+" +
      up() + U"[\\w'’-]*(?:[ \\t]+(?:y|yr|de|du|des|la|le|del|da|do|di|della)(?=[ \\t]+" + up() +
      U"))?){1,3})(?=[ \\t]*(?:,|\\n|\\z|\\.(?:\\s|\\z))|[ \\t]+[A-Z]{1,2}[0-9])");
  return rx;
}
// The street words before a house number; "C/", "ul." and "al." stand as whole words.
constexpr SV PREFIX_STREET_NUM_WORDS =
    U"Calle|Avenida|Avda|Paseo|Camino|Carrer|Passeig|Ronda|Travesía|Travesia|Rua|Travessa|Largo|Via|Viale|Vicolo|Corso|"
    U"Piazza|Piazzale|Strada|Ulica|Aleja|Calea|Bulevardul";
const Regex& PREFIX_STREET_NUM_RX() {
  static const Regex rx(
      U"(?<![\\w/])((?:Calle|C/|Avenida|Avda\\.?|Paseo|Camino|Carrer|Passeig|Ronda|Travesía|Travesia|Rua|Travessa|Largo|"
      U"Via|Viale|Vicolo|Corso|Piazza|Piazzale|Strada|Ulica|ul\\.|Aleja|al\\.|Calea|Bulevardul)(?:[ \\t]+(?:de la|de "
      U"los|de las|del|de|da|do|dos|das|di|della|dei|degli|delle|dell['’]|d['’]|la|el|les))?(?:[ \\t]*" +
      up() +
      U"[\\w'’.-]*){1,3})[ \\t]*,?[ \\t]*(?:(?:nº|no|n°)\\.?[ \\t]*)?((?!(?:19|20)[0-9]{2}(?![\\w/]))[0-9]{1,4}[A-Za-z]?"
      U"(?:/[0-9]{1,4})?(?:[ \\t]*,[ \\t]*(?:[0-9]{1,2}[ºª°][ \\t]*(?:[Ii]zqda|[Ii]zq|[Dd]cha|[Ee]sq|[Dd]to|[A-Z](?!\\w))?"
      U"\\.?|(?:piso|planta|puerta|esc\\.?|interno|int\\.?|scala)[ \\t]+\\w{1,3}))?)(?!\\w)(?![.,][0-9])");
  return rx;
}
const Regex& FUSED_STREET_NUM_RX() {
  static const Regex rx(
      U"(?<!\\w)(" + up() +
      U"[a-zäöüßåæøéè]*(?:straße|strasse|str\\.|weg|gasse|platz|allee|damm|ufer|steig|pfad|chaussee|gracht|laan|straat|"
      U"plein|kade|singel|dijk|vej|gade|gatan|vägen|veien|gata|katu)|" +
      up() +
      U"[a-zäöüßåæø]+[ -](?:Straße|Strasse|Str\\.|Weg|Gasse|Platz|Allee|Damm|Gade|Vej|Gata))[ \\t]+([0-9]{1,4}[A-Za-z]?(?:"
      U"[-/][0-9]{1,4}[A-Za-z]?)?)(?!\\w)(?![.,][0-9])");
  return rx;
}
// The street words after a house number, at a word's start ("av." stands whole).
constexpr SV ROMANCE_STREET_WORDS =
    U"rue|avenue|boulevard|bd|chemin|allée|impasse|place|quai|route|cours|passage|square|faubourg|montée|rang|sentier|voie";
const Regex& NUM_FIRST_ROMANCE_STREET_RX() {
  static const Regex rx(
      U"(?<![\\w.,/])([0-9]{1,4}(?:[ ]?(?:bis|ter|[A-Da-d]))?(?!\\w))[ \\t]*,?[ \\t]*((?:rue|avenue|av\\.|boulevard|bd|"
      U"chemin|allée|impasse|place|quai|route|cours|passage|square|faubourg|montée|rang|sentier|voie)(?:[ \\t]+(?:de "
      U"la|de l['’]|des|du|de|d['’]|la|le|les|l['’]))?(?:[ \\t]*" +
      up() + U"[\\w'’-]*){1,4})(?!\\w)");
  return rx;
}
constexpr SV HOME_UNIT_WORDS = U"Apt|Apartment|Flat";
const Regex& HOME_UNIT_RX() {
  static const Regex rx(U"(?<!\\w)(?:" + S(HOME_UNIT_WORDS) + UR"()\.?[ \t]*#?[ \t]*[0-9]{1,5}[A-Za-z]?(?=[ \t]*,))");
  return rx;
}
const Regex& AT_NUM_RX() {
  static const Regex rx(UR"((?<!\w)(?:at|@)[ \t]+([0-9]{1,5}[A-Za-z]?)(?![\w%°:])(?![.,][0-9]))");
  return rx;
}
const Regex& AT_NUM_BAD_AFTER() {
  static const Regex rx = ci(
      UR"(\A(?:[ \t]*(?:(?:a\.m|p\.m|o'clock|oclock|hour|minute|second|percent|unit|item|pcs|piece|degree|usd|gbp|eur|dollar|pound|euro|mph|kph|km|mile|cm|mm|kg|lb|year|month|day|week|time|people|person|user|customer|rpm|fps|dpi|ppi|gb|mb|tb|kb)|(?:am|pm|h|hr|hrs|min|mins|sec|secs|per|k|m|b|bn|x|ms)\b|%)|-[0-9]|/|\s*(?:and|to|-)\s*[0-9]))");
  return rx;
}
const Regex& AT_NUM_BAD_BEFORE() {
  static const Regex rx = ci(
      UR"()" + phrase_alternation(UR"(price|prices|priced|valued|cost|costs|rate|rates|rated|estimated|total|totaled|totalled|amount|capped|fixed|set|sold|bought|purchased|charged|billed|paid|pay|selling|trading|trade|trades|traded|closed|opened|peaked|stand|stands|stood|limit|limited|interest|apr|starting|level|speed|temperature|temp|score|scored|ranked|number|no|no\.|page|line|version|v|row|column|col|item|step|minute|second|hour|age|aged)", true) + UR"([ \t]+\z)");
  return rx;
}
// The words that open an address cue before a number (any word they start).
constexpr SV ADDR_LEAD_CUES = U"address|residing|resides|reside|live|lives|living|located";
const Regex& ADDR_LEAD_NUM_RX() {
  // The word boundary is tested first: the look-behinds then run only where a word opens.
  static const Regex rx = ci(
      UR"(\b(?<!mac )(?<!ip )(?<!ipv4 )(?<!ipv6 )(?<!email )(?<!e-mail )(?<!web ))" + phrase_alternation(ADDR_LEAD_CUES, true) + UR"(\w*[^.\n:]{0,25}?(?<![\w.,:-])([0-9]{1,5}[A-Za-z]?)(?=[ \t]+\p{L}))");
  return rx;
}
const Regex& US_ADDR_LINE_RX() {
  static const Regex rx(
      UR"((?<![\w/.-])([0-9]{1,6}[A-Za-z]?[ \t]+(?:[NSEW]\.?[ \t]+)?[A-Z][\p{L}'.-]*(?:[ \t]+[A-Z][\p{L}'.-]*){0,3}(?:,?[ \t]*(?:Unit|Apt\.?|Apartment|Suite|Ste\.?|#)[ \t]*[\w-]{1,6})?),[ \t]*[A-Z][\p{L}'.-]*(?:[ \t]+[A-Z][\p{L}'.-]*){0,2},?[ \t]*[A-Z]{2}[ \t]+[0-9]{5}(?:-[0-9]{4})?(?![0-9]))");
  return rx;
}
const Regex& HOUSE_NO_BEFORE_RX() {
  static const Regex rx(UR"((?<![\w.,/])[0-9]{1,6}[A-Za-z]?[ \t]+\z)");
  return rx;
}
const Regex& ADDR_TAIL_RX() {
  static const Regex rx(
      UR"([ \t]*,?[ \t]*(?:(?:Suite|Ste|Apt|Apartment|Unit|Fl|Floor|Bldg|Building|Rm|Room)\b\.?|#\w)|[ \t]*,[ \t]*(?:[A-Z][\p{L}'.-]*[ \t]*){1,4},?[ \t]*[A-Z]{2}[ \t]+[0-9]{5}\b)");
  return rx;
}
const Regex& UK_POSTCODE_RX() {
  static const Regex rx(UR"((?<!\w)[A-Z]{1,2}[0-9][A-Z0-9]?[ \t]?[0-9][A-Z]{2}(?!\w))");
  return rx;
}
const Regex& CA_POSTCODE_RX() {
  static const Regex rx(
      UR"((?<![\w-])[ABCEGHJ-NPRSTVXY][0-9][ABCEGHJ-NPRSTV-Z][ \t-]?[0-9][ABCEGHJ-NPRSTV-Z][0-9](?![\w-]))");
  return rx;
}
constexpr SV ZIP_LABELS = U"zip|post ?code|postal|pin ?code|region|area|district|zone|outcode|eircode";
const Regex& ZIP_CTX() {
  static const Regex rx = ci(
      U"(?:" + S(ZIP_LABELS) + UR"()(?:[ \t]*code)?[ \t]*[:#=-]?[ \t]*(?:<[^>]*>)*[ \t]*\z)");
  return rx;
}
// ZIP_CTX().contains(label), without the pattern call where no label word stands.
bool zip_label(SV label) {
  static const LiteralPhraseGate gate(ZIP_LABELS, true);
  return gate.may_hold(label) && ZIP_CTX().contains(label);
}
const Regex& US_CSZ_RX() {
  static const Regex rx(U"((?:" + up() + U"[\\w.'’-]*[ \\t]){0,2}" + up() + U"[\\w.'’-]*),[ \\t]*(" + STATE_ALT() +
                        U")[ \\t]+([0-9]{5}(?:-[0-9]{4})?)(?!\\w)");
  return rx;
}
const Regex& PC_TOWN_LINE_RX() {
  static const Regex rx(
      UR"((?<=\n)[ \t]*(?:[A-Z]{1,2}-)?([0-9]{4,5})[ \t]+[A-ZÀ-Þ][a-zß-ÿ]+(?:[ \t-][A-ZÀ-Þ]?[a-zß-ÿ]+)*[ \t]*$)",
      PCRE2_MULTILINE);
  return rx;
}
const Regex& UK_OUTWARD_RX() {
  static const Regex rx(UR"((?<!\w)[A-Z]{1,2}[0-9]{1,2}[A-Z]?(?!\w))");
  return rx;
}
const Regex& US_ZIP_RX() {
  static const Regex rx(
      UR"((?<![\w.$£€-])(?<![0-9],)[0-9]{5}(?:-[0-9]{4})?(?!\w)(?![.,][0-9])(?![ \t][0-9]{3}))");
  return rx;
}
// An Irish Eircode: a routing key (a letter and two digits, or D6W) and four letters or digits.
const Regex& EIRCODE_RX() {
  static const Regex rx(UR"((?<![\w-])(?:[AC-FHKNPRTV-Y][0-9]{2}|D6W)[ \t]?[0-9AC-FHKNPRTV-Y]{4}(?![\w-]))");
  return rx;
}
const Regex& PROVINCE_BEFORE_RX() {
  static const Regex rx(UR"((?:AB|BC|MB|NB|NL|NS|NT|NU|ON|PE|QC|SK|YT)[ \t,]+\z)");
  return rx;
}

// The scans that skip a text without their words, or try only the places
// where a match can open (the words that open it). Each finds what its
// pattern's find_all finds.
using Scan = std::vector<Match> (*)(const WordIndex& words, SV text);

// An Australian address ends with its state's code and a four-digit
// postcode ("Toowoomba QLD 4350"); group 1 is the postcode.
constexpr SV AU_STATES = U"NSW|VIC|QLD|SA|WA|TAS|NT|ACT";
const Regex& AU_POSTCODE_RX() {
  static const Regex rx(U"(?<![\\w-])(?:" + S(AU_STATES) + UR"()[ \t]+([0-9]{4})(?![\w-])(?![.,][0-9]))");
  return rx;
}
std::vector<Match> au_postcodes(const WordIndex& words, SV text) {
  static const WordListGate gate({}, split_bars(AU_STATES));
  return gate.find_all_at_words(AU_POSTCODE_RX(), words, text);
}
std::vector<Match> building_numbers(const WordIndex& words, SV text) {
  static const WordListGate gate({}, split_bars(BUILDING_WORDS));
  return gate.find_all_at_words(BUILDING_RX(), words, text);
}
std::vector<Match> lower_case_streets(const WordIndex& words, SV text) {
  static const WordListGate gate({}, split_bars(LOWER_ADDR_CUES));
  return gate.find_all_at_words(LOWER_ADDR_RX(), words, text);
}
std::vector<Match> address_lead_numbers(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(ADDR_LEAD_CUES), {});
  return gate.find_all_at_words(ADDR_LEAD_NUM_RX(), words, text);
}
std::vector<Match> prefix_streets_found(const WordIndex& words, SV text) {
  // "Avenue (?:de|du|des)" and "Boulevard (...)" stand for their first word.
  static const std::vector<S> firsts = [] {
    std::vector<S> out;
    for (SV w : split_bars(PREFIX_STREET_WORDS)) out.emplace_back(w.substr(0, w.find(U' ')));
    return out;
  }();
  static const WordGate gate(std::vector<SV>(firsts.begin(), firsts.end()));
  return gated_find_all(gate, PREFIX_STREET_RX(), words, text);
}
std::vector<Match> prefix_streets_with_number(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(PREFIX_STREET_NUM_WORDS), {U"c", U"ul", U"al"});
  return gate.find_all_at_words(PREFIX_STREET_NUM_RX(), words, text);
}
std::vector<Match> romance_streets_found(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(ROMANCE_STREET_WORDS), {U"av"});
  return gated_find_all(gate, NUM_FIRST_ROMANCE_STREET_RX(), words, text);
}
std::vector<Match> home_units(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(HOME_UNIT_WORDS), {});
  return gate.find_all_at_words(HOME_UNIT_RX(), words, text);
}

bool blanks_then_digit(SV t, size_t i) {
  size_t k = i;
  while (k < t.size() && (t[k] == U' ' || t[k] == U'\t')) ++k;
  return k > i && ascii_digit_at(t, k);
}
// "Hauptstraße 5", "Haupt-Straße 5": a capital, letters (the street word's
// own, or a first word, a blank or hyphen and a second), blanks and a digit.
bool fused_street_start(SV t, size_t p) {
  if (!upper_at(t, p) && !(p < t.size() && t[p] >= 0xC0 && t[p] <= 0x17F)) return false;
  // A small letter of the street words, or a full stop: a-z, "äöüßåæøéè" and ".".
  // Asked of every character of most capitalised words, so the ASCII ones are settled by range.
  auto letter = [](char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || c == U'.';
    return SV(U"äöüßåæøéè").find(c) != SV::npos;
  };
  size_t i = p + 1;
  while (i < t.size() && letter(t[i])) ++i;
  if (blanks_then_digit(t, i)) return true;
  if (i >= t.size() || (t[i] != U' ' && t[i] != U'-')) return false;
  size_t j = i + 1;
  while (j < t.size() && (letter(t[j]) || upper_at(t, j))) ++j;
  return blanks_then_digit(t, j);
}
std::vector<Match> fused_streets(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(FUSED_STREET_NUM_RX(), text, starts_where(text, word_starts(index, text, scratch), fused_street_start));
}

// "at 12", "@ 12": the word "at" or an "@" after no word character, then a blank.
std::vector<Match> at_numbers_found(const WordIndex&, SV text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const bool at_word = text[i] == U'a' && text[i + 1] == U't' && (text[i + 2] == U' ' || text[i + 2] == U'\t');
    const bool at_sign = text[i] == U'@' && (text[i + 1] == U' ' || text[i + 1] == U'\t');
    if ((at_word || at_sign) && (i == 0 || !pattern_word_char(text[i - 1]))) starts.push_back(i);
  }
  return find_all_at(AT_NUM_RX(), text, starts);
}

// One or two capitals and a digit: a UK postcode or outward code.
bool uk_code_start(SV t, size_t p) {
  return upper_at(t, p) && (ascii_digit_at(t, p + 1) || (upper_at(t, p + 1) && ascii_digit_at(t, p + 2)));
}
std::vector<Match> uk_postcodes(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(UK_POSTCODE_RX(), text, starts_where(text, word_starts(index, text, scratch), uk_code_start));
}
std::vector<Match> uk_outward_codes(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(UK_OUTWARD_RX(), text, starts_where(text, word_starts(index, text, scratch), uk_code_start));
}
std::vector<Match> ca_postcodes(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(CA_POSTCODE_RX(), text, starts_where(text, word_starts(index, text, scratch), [](SV t, size_t p) {
                       return upper_at(t, p) && ascii_digit_at(t, p + 1);
                     }));
}
std::vector<Match> eircodes(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(EIRCODE_RX(), text, starts_where(text, word_starts(index, text, scratch), [](SV t, size_t p) {
                       return upper_at(t, p) && ascii_digit_at(t, p + 1);
                     }));
}
std::vector<Match> us_zips(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  return find_all_at(US_ZIP_RX(), text, starts_where(text, word_starts(index, text, scratch), [](SV t, size_t p) {
                       for (size_t k = 0; k < 5; ++k)
                         if (!ascii_digit_at(t, p + k)) return false;
                       return true;
                     }));
}
// A postcode and town line opens right after a line break.
std::vector<Match> postcode_town_lines(const WordIndex&, SV text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\n') continue;
    size_t k = i + 1;
    while (k < text.size() && (text[k] == U' ' || text[k] == U'\t')) ++k;
    if (ascii_digit_at(text, k) ||
        (upper_at(text, k) && (char_at(text, k + 1, U'-') || (upper_at(text, k + 1) && char_at(text, k + 2, U'-')))))
      starts.push_back(i + 1);
  }
  return find_all_at(PC_TOWN_LINE_RX(), text, starts);
}

// The line-gated street patterns run only on the lines that hold a short part
// every match holds; each of those parts holds a run of digits, so they are
// found from the text's digit runs without a pattern scan.
std::vector<Range> digit_runs(SV text) {
  std::vector<Range> runs;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!ascii_digit_at(text, i)) continue;
    size_t e = i;
    while (ascii_digit_at(text, e)) ++e;
    runs.emplace_back(i, e);
    i = e;
  }
  return runs;
}
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
// Where the blanks before `at` start (`at` itself when there are none).
size_t blanks_before(SV text, size_t at) {
  while (at > 0 && blank(text[at - 1])) --at;
  return at;
}
// "Route 66", "Hwy 1": a road word, blanks and a digit (the word may end a longer one).
std::vector<size_t> route_places(SV text, const std::vector<Range>& runs) {
  static constexpr SV ROADS[] = {U"Route", U"Highway", U"Hwy", U"Road", U"Interstate"};
  std::vector<size_t> out;
  for (auto [s, e] : runs) {
    const size_t b = blanks_before(text, s);
    if (b == s) continue;
    for (SV road : ROADS)
      if (b >= road.size() && text.substr(b - road.size(), road.size()) == road) {
        out.push_back(b - road.size());
        break;
      }
  }
  return out;
}
// "21st ": a digit, an ordinal ending and a blank.
std::vector<size_t> ordinal_places(SV text, const std::vector<Range>& runs) {
  std::vector<size_t> out;
  for (auto [s, e] : runs) {
    SV end = text.substr(e, std::min<size_t>(2, text.size() - e));
    if ((end == U"st" || end == U"nd" || end == U"rd" || end == U"th") && e + 2 < text.size() && blank(text[e + 2]))
      out.push_back(e - 1);
  }
  return out;
}
// "12 MAIN ", "4B OAK ": a digit, maybe a capital, blanks, capitals and a blank.
std::vector<size_t> capitals_places(SV text, const std::vector<Range>& runs) {
  std::vector<size_t> out;
  for (auto [s, e] : runs) {
    size_t j = e + (upper_at(text, e) ? 1 : 0);
    if (j >= text.size() || !blank(text[j])) continue;
    while (j < text.size() && blank(text[j])) ++j;
    if (!upper_at(text, j)) continue;
    ++j;
    while (j < text.size() && (upper_at(text, j) || text[j] == U'\'' || text[j] == U'.' || text[j] == U'-')) ++j;
    if (j < text.size() && blank(text[j])) out.push_back(e - 1);
  }
  return out;
}
// "IL 62704": two capitals, blanks and five digits.
std::vector<size_t> state_zip_places(SV text, const std::vector<Range>& runs) {
  std::vector<size_t> out;
  for (auto [s, e] : runs) {
    const size_t b = blanks_before(text, s);
    if (e - s >= 5 && b < s && b >= 2 && upper_at(text, b - 2) && upper_at(text, b - 1)) out.push_back(b - 2);
  }
  return out;
}
// ", IL 62704": a comma, blanks, a state code, blanks and five digits.
std::vector<size_t> city_state_zip_places(SV text, const std::vector<Range>& runs) {
  std::vector<size_t> out;
  for (auto [s, e] : runs) {
    const size_t b = blanks_before(text, s);
    if (e - s < 5 || b == s || b < 3 || !tables_seam::US_STATE_ABBR().count(text.substr(b - 2, 2))) continue;
    const size_t c = blanks_before(text, b - 2);
    if (c > 0 && text[c - 1] == U',') out.push_back(c - 1);
  }
  return out;
}

// Whether a street word stands whole at `q`, as `STREET_SUFFIX\.?(?!\w)`
// anchored there reads it. Every street word is ASCII letters, so the
// pattern matches only where the run of ASCII letters at `q` is one of them
// and no word character follows; a character beyond ASCII after the run is
// left to the pattern.
bool street_word_at(SV text, size_t q) {
  static const Regex street_word(STREET_SUFFIX + U"\\.?(?!\\w)");
  static const std::optional<std::vector<S>> words = [] {
    auto w = literal_phrases(STREET_SUFFIX);
    auto letters = [](const S& x) {
      return !x.empty() && std::all_of(x.begin(), x.end(), [](char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
      });
    };
    if (w && !std::all_of(w->begin(), w->end(), letters)) w.reset();
    if (w) std::sort(w->begin(), w->end());
    return w;
  }();
  if (!words) return street_word.match_at(text, q);
  size_t e = q;
  while (e < text.size() && ((text[e] >= U'a' && text[e] <= U'z') || (text[e] >= U'A' && text[e] <= U'Z'))) ++e;
  if (!std::binary_search(words->begin(), words->end(), text.substr(q, e - q))) return false;
  if (e == text.size()) return true;
  if (text[e] >= 0x80) return street_word.match_at(text, q);
  return !pattern_word_char(text[e]);
}

// A named street ends with its street word after a blank ("Larch Lane"),
// and holds at most four blank-separated tokens before it (a house number and
// up to three words): it is tried only at the words of those tokens.
std::vector<Match> named_streets_found(const WordIndex& index, SV text) {
  std::vector<size_t> scratch;
  const std::vector<size_t>& words = word_starts(index, text, scratch);
  std::vector<size_t> starts;
  auto token_start = [&](size_t end) {
    while (end > 0 && text[end - 1] != U' ' && text[end - 1] != U'\t') --end;
    return end;
  };
  for (size_t q : words) {
    if (!upper_at(text, q) || q == 0 || (text[q - 1] != U' ' && text[q - 1] != U'\t') || !street_word_at(text, q))
      continue;
    size_t from = q;
    for (int tokens = 0; tokens < 4; ++tokens) {
      const size_t b = blanks_before(text, from);
      if (b == from) break;
      from = token_start(b);
    }
    for (auto it = std::lower_bound(words.begin(), words.end(), from); it != words.end() && *it < q; ++it)
      starts.push_back(*it);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return find_all_at(STREET_RX(), text, starts);
}

// A house number, a street named without a street type, and a town after a
// comma or a line break. Groups: number, street, town.
const Regex& STREET_BEFORE_TOWN_RX() {
  static const Regex rx(
      UR"((?<![\w.,/:-])([0-9]{1,4}[A-Za-z]?),?[ \t]+(\p{Lu}\p{Ll}+(?:[ \t]+\p{Lu}\p{Ll}+){0,2}))"
      UR"((?:,[ \t]*|[ \t]*\r?\n[ \t]*)(\p{Lu}\p{Ll}+(?:[ \t]+\p{Lu}\p{Ll}+){0,2})(?![\w'’-]))");
  return rx;
}
// Its matches open with a whole run of one to four digits (a longer run
// would leave a digit where a letter, comma or blank must stand), maybe a
// letter and a comma, blanks, a capital and a small letter: it is tried only
// at such runs (a letter beyond ASCII is left to the pattern).
std::vector<Match> streets_before_towns_found(SV text, const std::vector<Range>& runs) {
  auto ascii_letter = [&](size_t i) {
    return i < text.size() && ((text[i] >= U'a' && text[i] <= U'z') || (text[i] >= U'A' && text[i] <= U'Z'));
  };
  auto capital_word = [&](size_t i) {
    if (i + 1 >= text.size()) return false;
    if (text[i] >= 0x80) return true;
    return upper_at(text, i) && (text[i + 1] >= 0x80 || (text[i + 1] >= U'a' && text[i + 1] <= U'z'));
  };
  std::vector<size_t> starts;
  for (auto [s, e] : runs) {
    if (e - s > 4) continue;
    size_t k = e;
    if (ascii_letter(k)) ++k;
    if (char_at(text, k, U',')) ++k;
    if (k >= text.size() || !blank(text[k])) continue;
    while (k < text.size() && blank(text[k])) ++k;
    if (capital_word(k)) starts.push_back(s);
  }
  return find_all_at(STREET_BEFORE_TOWN_RX(), text, starts);
}

// The blank-separated words of a range, as (start, end) offsets.
std::vector<Range> words_in(SV text, size_t s, size_t e) { return blank_words(text, s, e); }

class StreetRules {
 public:
  explicit StreetRules(ChunkState& st) : st_(st), text_(st.text), runs_(digit_runs(st.text)) {}

  void run() {
    named_streets(named_streets_found(st_.words, text_), true);
    named_streets(on_gated_lines(ROUTE_RX(), route_places(text_, runs_)), false);
    named_streets(on_gated_lines(NUMBERED_ST_RX(), ordinal_places(text_, runs_)), false);
    streets_before_towns();
    caps_streets();
    lower_case_addresses();
    for (const Match& m : building_numbers(st_.words, text_)) {
      // "Tel no: 029 2018 0451", "Passport no: 5334": "no" there is the
      // number word of another label, and the number is no house's.
      if (!_ctx_type(_line_prefix(text_, m.start(1), 30)).empty()) continue;
      add(m.start(1), m.end(1), 0.6, 54);
    }
    prefix_streets();
    street_then_number(prefix_streets_with_number(st_.words, text_));
    street_then_number(fused_streets(st_.words, text_));
    romance_streets();
    for (const Match& m : home_units(st_.words, text_)) add(m.start(), m.end(), 0.6, 54);
    at_numbers();
    // "I live 5 minutes away": a count of minutes, miles or people after an address cue is no house number.
    for (const Match& m : address_lead_numbers(st_.words, text_))
      if (!AT_NUM_BAD_AFTER().contains(after(text_, m.end(1), 14))) add(m.start(1), m.end(1), 0.5, 53);
    us_address_lines();
    for (auto [s, e] : cyr_home_addresses(text_)) {
      st_.cands.push_back({s, e, std::string(STREET_ADDRESS), 0.75, 57, "field"});
      st_.street_ranges.emplace_back(s, e);
    }
    postcodes();
  }

 private:
  void add(size_t s, size_t e, double score, int prio, std::string_view type = STREET_ADDRESS) {
    st_.cands.push_back(cand(s, e, type, score, prio));
  }

  void named_streets(const std::vector<Match>& matches, bool named) {
    for (const Match& m : matches) {
      bool numbered = m.matched(1);
      std::vector<Range> words = words_in(text_, m.start(2), m.end(2));
      // The pattern reads across a sentence's end ("on Friday. The King
      // Street"): the street starts after it, and a number before it is not
      // the street's.
      for (size_t i = words.size() - 1; i-- > 0;)
        if (sentence_end_word(slice(text_, words[i].first, words[i].second))) {
          words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          numbered = false;
          break;
        }
      // Leading filler words are no part of the street, unless they give its direction after a house number.
      // After a house number the one word before the street type is the street's name, whatever it also
      // means ("3 Bank Terrace", "5 Church Road"): dropping it would lose the whole address.
      static const std::unordered_set<S> fillers{U"at", U"in", U"of", U"on", U"to", U"the", U"via"};
      while (words.size() > 1) {
        S first = lower_word(text_.substr(words[0].first, words[0].second - words[0].first));
        if (!tables_seam::NOT_NAMES().count(first) && !fillers.count(first)) break;
        if (numbered && words.size() >= 3 && direction_word(plain_lower(first))) break;
        if (numbered && words.size() == 2 && !fillers.count(first)) break;
        words.erase(words.begin());
      }
      if (words.size() < 2) continue;
      auto word = [&](size_t i) { return text_.substr(words[i].first, words[i].second - words[i].first); };
      const S type = plain_lower(word(words.size() - 1));
      if (!numbered) {
        const S prefix = to_lower(_line_prefix(text_, words[0].first, 40));
        if (named && words.size() == 2 && _first_last({word(0), word(1)}) && !STRONG_ADDR_CTX().contains(prefix))
          continue;
        if (named && STREET_WEAK().count(type) && !WEAK_TYPE_CUE().contains(prefix)) continue;
        if (type == U"st" || type == U"dr") continue;
        bool org = false;
        for (size_t i = 0; i + 1 < words.size() && !org; ++i) {
          S lw = lower_word(word(i));
          org = lw != U"bank" && tables_seam::ORG_SUFFIXES().count(lw) > 0;
        }
        if (org) continue;
      }
      const size_t street_start = words.front().first, street_end = words.back().second;
      if (numbered) add(m.start(1), m.end(1), 0.7, 55);
      add(street_start, street_end, 0.7, 55);
      st_.street_ranges.emplace_back(numbered ? m.start(1) : street_start, street_end);
      Match tail;
      if (STREET_AFTER_NUM_RX().match_at(text_, street_end, &tail)) add(tail.start(1), tail.end(1), 0.6, 54);
      if (UNIT_AFTER_RX().match_at(text_, street_end, &tail)) add(tail.start(1), tail.end(1), 0.6, 54);
      if (CITY_AFTER_COMMA_RX().match_at(text_, street_end, &tail)) {
        S town = to_lower(tail.str(text_, 1));
        if (!tables_seam::non_personal_places().count(town) && !tables_seam::NOT_NAMES().count(town))
          add(tail.start(1), tail.end(1), 0.55, 30, CITY);
      }
    }
  }

  // A house number and a street named without a street type, then a comma
  // or a line break and a known town ("8 Moss Side, Manchester"), at the
  // start of a line or after a flat number or an address cue. The street's
  // words must read as names, not as a count of things ("3 Nights, Paris").
  // A full UK or Canadian postcode after the town makes the line an address
  // whatever the street's words are ("42 Willow Bank, Norwich NR2 4AB",
  // "9 The Paddocks, Wymondham NR18 0QJ").
  void streets_before_towns() {
    static const Regex line_start(UR"(\A[ \t*•-]*(?:(?i:flat|apartment|apt|unit)\.?[ \t]*[0-9]{1,4}[A-Za-z]?,[ \t]*)?\z)");
    static const Regex postcode_after(
        UR"([ \t]*(?:,[ \t]*|\r?\n[ \t]*)?(?:[A-Z]{1,2}[0-9][A-Z0-9]?[ \t]?[0-9][A-Z]{2}|[ABCEGHJ-NPRSTVXY][0-9][ABCEGHJ-NPRSTV-Z][ \t-]?[0-9][ABCEGHJ-NPRSTV-Z][0-9])(?![\w-]))");
    for (const Match& m : streets_before_towns_found(text_, runs_)) {
      const S town = to_lower(m.str(text_, 3));
      const bool coded = postcode_after.match_at(text_, m.end(3));
      if ((!coded && !tables_seam::PLACES().count(town)) || tables_seam::non_personal_places().count(town)) continue;
      std::vector<Range> words = words_in(text_, m.start(2), m.end(2));
      auto word = [&](size_t i) { return text_.substr(words[i].first, words[i].second - words[i].first); };
      bool named = coded || (!_ordinary_word(word(0)) && !_wordlike(word(0)));
      for (size_t i = 0; i < words.size() && named; ++i) {
        const S lw = lower_word(word(i));
        named = coded ? lw == U"bank" || !org_word(word(i))
                      : !street_suffix_word(word(i)) && !tables_seam::NOT_NAMES().count(LowerWord(word(i)).view()) &&
                            !org_word(word(i));
      }
      if (!named || _overlaps(m.start(), m.end(3), st_.all_dates) || _overlaps(m.start(), m.end(3), st_.street_ranges))
        continue;
      // "1 Oliver Twist, London" in a numbered list is a person and a town.
      const bool person = std::any_of(st_.cands.begin(), st_.cands.end(), [&](const Cand& c) {
        return c.etype == PERSON && c.start < m.end(2) && m.start(2) < c.end;
      });
      if (person) continue;
      const S prefix = _line_prefix(text_, m.start(), 40);
      if (!coded && !line_start.contains(prefix) && !WEAK_TYPE_CUE().contains(LowerWord(prefix).view())) continue;
      add(m.start(1), m.end(1), 0.6, 54);
      add(m.start(2), m.end(2), 0.65, 55);
      st_.street_ranges.emplace_back(m.start(1), m.end(2));
      add(m.start(3), m.end(3), 0.55, 30, CITY);
    }
  }

  void caps_streets() {
    for (const Match& m : on_gated_lines(CAPS_STREET_RX(), capitals_places(text_, runs_))) {
      std::vector<Range> words = words_in(text_, m.start(2), m.end(2));
      bool org = false;
      for (size_t i = 0; i + 1 < words.size() && !org; ++i)
        org = org_word(text_.substr(words[i].first, words[i].second - words[i].first));
      if (org) continue;
      add(m.start(1), m.end(1), 0.7, 55);
      add(m.start(2), m.end(2), 0.7, 55);
      st_.street_ranges.emplace_back(m.start(1), m.end(2));
    }
  }

  void lower_case_addresses() {
    for (const Match& m : lower_case_streets(st_.words, text_)) {
      add(m.start(1), m.end(1), 0.6, 55);
      if (m.matched(2) && !tables_seam::NOT_NAMES().contains(m.str(text_, 2))) add(m.start(2), m.end(2), 0.55, 31, CITY);
      if (m.matched(4)) add(m.start(4), m.end(4), 0.6, 52, ZIP);
    }
  }

  void prefix_streets() {
    for (const Match& m : prefix_streets_found(st_.words, text_)) {
      add(m.start(1), m.end(1), 0.6, 54);
      add(m.start(2), m.end(2), 0.65, 55);
      st_.street_ranges.emplace_back(m.start(1), m.end(2));
    }
  }

  void street_then_number(const std::vector<Match>& matches) {
    for (const Match& m : matches) {
      std::vector<Range> words = words_in(text_, m.start(1), m.end(1));
      bool org = false;
      for (size_t i = 1; i < words.size() && !org; ++i)
        org = org_word(text_.substr(words[i].first, words[i].second - words[i].first));
      if (org) continue;
      add(m.start(1), m.end(1), 0.65, 55);
      add(m.start(2), m.end(2), 0.6, 54);
      st_.street_ranges.emplace_back(m.start(1), m.end(2));
    }
  }

  // A company's registered address in French, Belgian or Swiss form is the company's.
  void romance_streets() {
    static const Regex seat = ci(UR"(siège|siege|registered office|head office|\bsitz\b)");
    for (const Match& m : romance_streets_found(st_.words, text_)) {
      size_t ls = text_.rfind(U'\n', m.start() == 0 ? 0 : m.start() - 1);
      ls = (ls == SV::npos || m.start() == 0) ? 0 : ls + 1;
      if (m.start() > 0 && text_[m.start() - 1] == U'\n') ls = m.start();
      size_t le = text_.find(U'\n', m.end());
      SV line = text_.substr(ls, (le == SV::npos ? text_.size() : le) - ls);
      if (seat.contains(line)) continue;
      bool company = false;
      for (const S& w : words_of(line)) {
        S stripped;
        for (char32_t c : w)
          if (c != U'.' && c != U',') stripped += c;
        if (is_legal(w) || ORG_FORM_WORDS().count(LowerWord(stripped).view())) company = true;
      }
      if (company) continue;
      add(m.start(1), m.end(1), 0.6, 54);
      add(m.start(2), m.end(2), 0.65, 55);
      st_.street_ranges.emplace_back(m.start(1), m.end(2));
    }
  }

  void at_numbers() {
    static const Regex capital_after(UR"([ \t]*,[ \t]*\p{Lu})");
    for (const Match& m : at_numbers_found(st_.words, text_)) {
      if (AT_NUM_BAD_AFTER().contains(after(text_, m.end(1), 14))) continue;
      if (AT_NUM_BAD_BEFORE().contains(before(text_, m.start(), 20))) continue;
      SV number = m.str(text_, 1);
      long value = 0;
      for (char32_t c : number)
        if (c >= U'0' && c <= U'9') value = value * 10 + (c - U'0');
      if (value <= 24 && !capital_after.match_at(text_, m.end(1))) continue;
      add(m.start(1), m.end(1), 0.4, 40);
    }
  }

  void us_address_lines() {
    for (const Match& m : on_gated_lines(US_ADDR_LINE_RX(), state_zip_places(text_, runs_))) {
      std::vector<Range> words = words_in(text_, m.start(1), m.end(1));
      bool org = false;
      for (size_t i = 1; i < words.size() && !org; ++i) {
        SV w = text_.substr(words[i].first, words[i].second - words[i].first);
        if (!w.empty() && w.back() == U',') w.remove_suffix(1);
        org = org_word(w);
      }
      if (!org) add(m.start(1), m.end(1), 0.6, 54);
    }
  }

  void postcodes() {
    for (const Match& m : uk_postcodes(st_.words, text_)) add(m.start(), m.end(), 0.6, 52, ZIP);
    static const Regex letter_comma(UR"(\p{L},[ \t]*\z)");
    for (const Match& m : ca_postcodes(st_.words, text_)) {
      if (letter_comma.contains(before(text_, m.start(), 4)) || zip_label(_line_prefix(text_, m.start(), 40)) ||
          PROVINCE_BEFORE_RX().contains(before(text_, m.start(), 6)))
        add(m.start(), m.end(), 0.6, 53, ZIP);
    }
    // An Eircode's shape is common among codes: it is taken with a letter in
    // its last four after a known town or county ("Cork P31 KX72", "Dublin,
    // D02 X285", "Dublin 5, D05 X2K8" with the city's postal district), or
    // after a postcode label. An address block may give the code a line of
    // its own under the town ("Cork\nT12 X5P8").
    static const Regex town_before(UR"((\p{Lu}\p{Ll}+)(?:[ \t]+(?:[0-9]{1,2}|6W))?,?(?:[ \t]+|[ \t]*\r?\n[ \t]*)\z)");
    for (const Match& m : eircodes(st_.words, text_)) {
      SV code = m.str(text_);
      const bool lettered = std::any_of(code.end() - 4, code.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; });
      SV head = before(text_, m.start(), 24);
      Match town;
      const bool after_town = lettered && town_before.search(head, town) &&
                              (_irish_county(town.str(head, 1)) || tables_seam::PLACES().count(LowerWord(town.str(head, 1)).view()) > 0);
      if (after_town || zip_label(_line_prefix(text_, m.start(), 40))) add(m.start(), m.end(), 0.6, 52, ZIP);
    }
    for (const Match& m : city_state_zips()) {
      if (!tables_seam::non_personal_places().count(LowerWord(m.str(text_, 1)).view())) add(m.start(1), m.end(1), 0.6, 31, CITY);
      add(m.start(3), m.end(3), 0.7, 52, ZIP);
    }
    town_lines_under_streets();
    zips_by_context();
    for (const Match& m : au_postcodes(st_.words, text_)) add(m.start(1), m.end(1), 0.6, 52, ZIP);
    labelled_addresses();
  }

  // "Address: The Old Rectory, Little Snoring, Norfolk NR21 0HZ": under an
  // address label the whole value up to its postcode is the address, house
  // names and villages included, though no street word stands in it. It
  // yields to every reading inside it (a street, a town, a name) and covers
  // what they leave.
  void labelled_addresses() {
    std::vector<size_t> zips;
    for (const Cand& c : st_.cands)
      if (c.etype == ZIP && c.prio >= 52) zips.push_back(c.start);
    std::sort(zips.begin(), zips.end());
    zips.erase(std::unique(zips.begin(), zips.end()), zips.end());
    size_t done_line = SV::npos;
    for (size_t z : zips) {
      size_t ls = z == 0 ? SV::npos : text_.rfind(U'\n', z - 1);
      ls = ls == SV::npos ? 0 : ls + 1;
      if (ls == done_line) continue;  // the first postcode of a line ends its value
      const size_t colon = text_.find(U':', ls);
      if (colon == SV::npos || colon >= z || colon - ls > 40) continue;
      if (!label_kinds(text_.substr(ls, colon - ls)).count("address")) continue;
      size_t a = colon + 1, b = z;
      while (a < b && (text_[a] == U' ' || text_[a] == U'\t')) ++a;
      while (b > a && (text_[b - 1] == U' ' || text_[b - 1] == U'\t' || text_[b - 1] == U',')) --b;
      done_line = ls;
      // A unit word before its number ("Room 14, Hartley Hall") is no part of
      // the value to cover: alone it is an ordinary word, and a stand-in made
      // of it alone scrambled its letters.
      static const Regex unit_lead = ci(UR"((?:Apt|Apartment|Unit|Flat|Suite|Ste|Fl|Floor|Rm|Room|Bldg|Building)\.?[ \t]*#?[ \t]*(?=[0-9]))");
      Match unit;
      if (unit_lead.match_at(text_.substr(0, b), a, &unit)) a = unit.end();
      if (b - a < 3 || !std::any_of(text_.begin() + a, text_.begin() + b, [](char32_t c) { return is_letter(c); }))
        continue;
      add(a, b, 0.6, 29);
    }
  }

  // The matches of a pattern that never crosses a line break, searched only on
  // the lines of `places` (ascending), where a short part every match holds stands.
  std::vector<Match> on_gated_lines(const Regex& rx, const std::vector<size_t>& places) {
    std::vector<Match> out;
    size_t done = 0;
    for (size_t at : places) {
      if (at < done) continue;
      size_t ls = at == 0 ? SV::npos : text_.rfind(U'\n', at - 1);
      ls = ls == SV::npos ? 0 : ls + 1;
      size_t le = text_.find(U'\n', at);
      le = le == SV::npos ? text_.size() : le;
      for (Match m : rx.find_all(text_.substr(ls, le - ls))) {
        for (auto& g : m.groups)
          if (g.first != Match::npos) g = {g.first + ls, g.second + ls};
        out.push_back(std::move(m));
      }
      done = le;
    }
    return out;
  }

  // Town, state code and ZIP: a comma, a state code and five digits stand together.
  std::vector<Match> city_state_zips() { return on_gated_lines(US_CSZ_RX(), city_state_zip_places(text_, runs_)); }

  // "D-12345 Berlin" on the line under a street line.
  void town_lines_under_streets() {
    std::vector<Range> streets = st_.street_ranges;
    for (const Cand& c : st_.cands)
      if (c.etype == STREET_ADDRESS) streets.emplace_back(c.start, c.end);
    if (streets.empty()) return;
    for (const Match& m : postcode_town_lines(st_.words, text_)) {
      const size_t above_end = text_.rfind(U'\n', m.start() - 1);  // the line break before the postcode's line
      if (above_end == SV::npos) continue;
      size_t above_start = above_end == 0 ? 0 : text_.rfind(U'\n', above_end - 1);
      above_start = (above_start == SV::npos || above_end == 0) ? 0 : above_start + 1;
      size_t line_end = above_end;
      if (line_end > above_start && text_[line_end - 1] == U'\r') --line_end;
      bool under = std::any_of(streets.begin(), streets.end(), [&](const Range& r) {
        return r.first >= above_start && r.first < line_end && (r.second == line_end || r.second + 1 == line_end);
      });
      if (under) add(m.start(1), m.end(1), 0.6, 52, ZIP);
    }
  }

  // The number at `at` is the value of a label naming a person's own
  // number: in "employee ID 88213" the "ID" is no state code.
  bool person_number(size_t at) const {
    const Regex& rx = PERSON_ID_LABEL();
    static const int value = rx.group_number(U"v");
    const size_t from = at > 40 ? at - 40 : 0;
    size_t end = at;
    while (end < text_.size() && is_decimal(text_[end])) ++end;
    const SV window = text_.substr(from, end - from);
    for (const Match& m : rx.find_all(window))
      if (m.matched(value) && from + m.start(value) == at) return true;
    return false;
  }

  void zips_by_context() {
    std::vector<Range> addresses = st_.street_ranges;
    for (const Cand& c : st_.cands)
      if (c.etype == CITY || c.etype == ZIP) addresses.emplace_back(c.start, c.end);
    addresses.insert(addresses.end(), st_.model_places.begin(), st_.model_places.end());
    static const Regex comma_or_blank(UR"(,[ \t]*\z| \z)");
    static const Regex state_or_comma(U"(?:" + STATE_ALT() + U"[ \\t]+|,[ \\t]+)\\z");
    static const Regex two_letters(UR"(\p{L}\p{L})");
    // The label test reads the line prefix, the dearest of the three: it goes last.
    auto taken = [&](const Match& m, bool us) {
      SV three = before(text_, m.start(), 3);
      if (comma_or_blank.contains(three)) {
        size_t comma = three.rfind(U',');
        size_t sep = comma != SV::npos ? m.start() - three.size() + comma : m.start() - 1;
        size_t lo = sep == 0 ? 0 : sep - 1, hi = std::max(m.start(), sep + 1);
        if (std::any_of(addresses.begin(), addresses.end(), [&](const Range& r) { return r.second >= lo && r.second <= hi; }))
          return true;
      }
      SV six = before(text_, m.start(), 6);
      if (us && state_or_comma.contains(six) && two_letters.contains(six) && !person_number(m.start())) return true;
      return zip_label(_line_prefix(text_, m.start(), 40));
    };
    for (const Match& m : uk_outward_codes(st_.words, text_))
      if (taken(m, false)) add(m.start(), m.end(), 0.55, 51, ZIP);
    for (const Match& m : us_zips(st_.words, text_))
      if (taken(m, true)) add(m.start(), m.end(), 0.55, 51, ZIP);
  }

  ChunkState& st_;
  SV text_;
  std::vector<Range> runs_;  // the text's runs of digits
};

}  // namespace

bool _irish_county(SV word) {
  static const std::unordered_set<SV> counties{
      U"Antrim",  U"Armagh",   U"Carlow",    U"Cavan",     U"Clare",     U"Cork",     U"Derry",   U"Donegal",
      U"Down",    U"Dublin",   U"Fermanagh", U"Galway",    U"Kerry",     U"Kildare",  U"Kilkenny", U"Laois",
      U"Leitrim", U"Limerick", U"Londonderry", U"Longford", U"Louth",    U"Mayo",     U"Meath",   U"Monaghan",
      U"Offaly",  U"Roscommon", U"Sligo",    U"Tipperary", U"Tyrone",    U"Waterford", U"Westmeath", U"Wexford",
      U"Wicklow"};
  return counties.count(word) > 0;
}

bool _house_street(SV text, size_t s, size_t e) {
  std::vector<Range> words = blank_words(text, s, e);
  if (words.size() < 2 || !HOUSE_NO_BEFORE_RX().contains(before(text, s, 10))) return false;
  bool typed = false;
  for (size_t i = 1; i < words.size() && !typed; ++i) {
    SV w = text.substr(words[i].first, words[i].second - words[i].first);
    typed = street_suffix_word(w) || USPS_SUFFIX().count(plain_lower(w)) > 0;
  }
  if (!typed) return false;
  if (ADDR_TAIL_RX().match_at(text, e)) return true;
  static const std::unordered_set<S> unit_words{U"suite", U"ste", U"apt", U"unit", U"fl", U"floor", U"bldg", U"rm"};
  SV last = text.substr(words.back().first, words.back().second - words.back().first);
  return unit_words.count(plain_lower(last)) > 0;
}

bool _street_context(SV text, size_t s, size_t e) {
  if (HOUSE_NO_BEFORE_RX().contains(before(text, s, 10))) return true;
  if (WEAK_TYPE_CUE().contains(LowerWord(_line_prefix(text, s, 40)).view())) return true;
  if (ADDR_TAIL_RX().match_at(text, e) || PLACE_AFTER_RX().match_at(text, e)) return true;
  Match town;
  return CITY_AFTER_COMMA_RX().match_at(text, e, &town) && tables_seam::PLACES().count(LowerWord(town.str(text, 1)).view()) > 0;
}

void street_rules(ChunkState& st) { StreetRules(st).run(); }

std::vector<std::pair<const char*, std::vector<size_t> (*)(SV)>> _street_line_gates() {
  return {{"route", [](SV t) { return route_places(t, digit_runs(t)); }},
          {"ordinal", [](SV t) { return ordinal_places(t, digit_runs(t)); }},
          {"capitals", [](SV t) { return capitals_places(t, digit_runs(t)); }},
          {"state and ZIP", [](SV t) { return state_zip_places(t, digit_runs(t)); }},
          {"town, state and ZIP", [](SV t) { return city_state_zip_places(t, digit_runs(t)); }}};
}

std::vector<ScanCheck> _street_scans() {
  return {{"named street", &STREET_RX(), named_streets_found},
          {"street before a town", &STREET_BEFORE_TOWN_RX(),
           [](const WordIndex&, SV t) { return streets_before_towns_found(t, digit_runs(t)); }},
          {"building", &BUILDING_RX(), building_numbers},
          {"lower-case street", &LOWER_ADDR_RX(), lower_case_streets},
          {"address lead number", &ADDR_LEAD_NUM_RX(), address_lead_numbers},
          {"prefix street", &PREFIX_STREET_RX(), prefix_streets_found},
          {"prefix street number", &PREFIX_STREET_NUM_RX(), prefix_streets_with_number},
          {"romance street", &NUM_FIRST_ROMANCE_STREET_RX(), romance_streets_found},
          {"home unit", &HOME_UNIT_RX(), home_units},
          {"at and a number", &AT_NUM_RX(), at_numbers_found},
          {"fused street", &FUSED_STREET_NUM_RX(), fused_streets},
          {"UK postcode", &UK_POSTCODE_RX(), uk_postcodes},
          {"UK outward code", &UK_OUTWARD_RX(), uk_outward_codes},
          {"CA postcode", &CA_POSTCODE_RX(), ca_postcodes},
          {"Eircode", &EIRCODE_RX(), eircodes},
          {"US ZIP", &US_ZIP_RX(), us_zips},
          {"AU postcode", &AU_POSTCODE_RX(), au_postcodes},
          {"postcode town line", &PC_TOWN_LINE_RX(), postcode_town_lines}};
}

std::pair<const Regex*, bool (*)(SV)> _zip_label_check() { return {&ZIP_CTX(), zip_label}; }
}  // namespace tw::detail
