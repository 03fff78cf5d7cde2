// The person-name patterns and word sets shared by the chunk-pass person rules
// and the person post-passes. Each pattern is compiled once on first use.
#include "detect/name_patterns.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/match_starts.h"
#include "detect/name_words.h"
#include "detect/opening_words.h"
#include "detect/pattern_flags.h"
#include "detect/phrase_alternation.h"
#include "detect/start_scan.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

const std::u32string_view UP = U"A-Z\\x{C0}-\\x{D6}\\x{D8}-\\x{DE}\\x{100}-\\x{17F}";
const std::u32string_view LO = U"a-z\\x{DF}-\\x{F6}\\x{F8}-\\x{FF}\\x{100}-\\x{17F}";

namespace {

using S = std::u32string;

S up() { return U"[" + S(UP) + U"]"; }

// The characters of the UP and LO classes, and the quotes and hyphen that join name parts.
bool name_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) || (c >= 0x100 && c <= 0x17F);
}
bool name_small(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF) || (c >= 0x100 && c <= 0x17F);
}
bool joiner(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }

const S& COURTESY() {
  static const S s = U"(?:Mr|Mrs|Ms|Miss|Dr|Mx|Mister|Master|Mstr|Mayoress)";
  return s;
}

const S& FOREIGN_CONTACT_LABELS() {
  static const S s = phrase_alternation(
      UR"(ansprechpartner(?:in)?|ansprechperson|kontaktperson|(?:sachbearbeiter|bearbeiter|kundenbetreuer|kundenberater|betreuer|berater)(?:in)?|)"
      UR"(zust[äa]ndig(?:e|er|en)?|verantwortlich(?:e|er|en)?|interlocut(?:eur|rice)|personne[ \t]+[àa][ \t]+contacter|(?:dossier[ \t]+)?suivi[ \t]+par|)"
      UR"(responsable|persona[ \t]+de[ \t]+contacto|atendido[ \t]+por|referente|persona[ \t]+di[ \t]+riferimento|contatto|contactpersoon|)"
      UR"(behandeld[ \t]+door|pessoa[ \t]+de[ \t]+conta(?:c)?to|respons[áa]vel|osoba[ \t]+kontaktowa|opiekun(?:[ \t]+klienta)?)",
      true);
  return s;
}

}  // namespace

const std::u32string& FOREIGN_PERSON_LABELS() {
  static const S s = phrase_alternation(
      FOREIGN_CONTACT_LABELS() +
      UR"(|bearbeitet[ \t]+von|erstellt[ \t]+von|gepr[üu]ft[ \t]+von|freigegeben[ \t]+von|unterzeichnet[ \t]+von|vertreten[ \t]+durch|)"
      UR"(gesch[äa]ftsf[üu]hrer(?:in)?|inhaber(?:in)?|vorname|nachname|[ée]tabli[ \t]+par|pr[ée]par[ée][ \t]+par|r[ée]dig[ée][ \t]+par|)"
      UR"(sign[ée][ \t]+par|valid[ée][ \t]+par|repr[ée]sent[ée][ \t]+par|g[ée]rante?|pr[ée]nom|elaborado[ \t]+por|preparado[ \t]+por|)"
      UR"(firmado[ \t]+por|representado[ \t]+por|apellidos?|redatto[ \t]+da|preparato[ \t]+da|firmato[ \t]+da|rappresentato[ \t]+da|)"
      UR"(cognome|opgesteld[ \t]+door|voornaam|achternaam|sporz[ąa]dzi[łl]a?|wystawi[łl]a?|imi[ęe]|nazwisko)",
      true);
  return s;
}

namespace {

S label_list(std::initializer_list<std::u32string_view> words) {
  std::vector<S> v;
  for (auto w : words) {
    S p;
    for (char32_t c : w) p += c == U' ' ? S(U"[ \\t]+") : S(1, c);
    v.push_back(p);
  }
  std::stable_sort(v.begin(), v.end(), [](const S& a, const S& b) { return a.size() > b.size(); });
  return phrase_alternation(v, true);
}

const std::u32string_view TITLE_WORDS =
    U"Mr|Mrs|Ms|Miss|Mx|Dr|Prof|Sir|Dame|Lady|Lord|Mister|Master|Mstr|Madam|Madame|Mayor|Mayoress|Rev|Herr|Frau|"
    U"Monsieur|Mme|Mlle|Señor|Señora|Sr|Sra|Capt|Captain|Judge|HHJ|Hon";

const S& TITLES_ALT() {
  static const S s = U"(?:" + S(TITLE_WORDS) + U")";
  return s;
}

S word_set_alt(const NameWordSet& set) {
  std::vector<S> v(set.begin(), set.end());
  std::sort(v.begin(), v.end(), [](const S& a, const S& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  S out = U"(?:";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? U"|" : U"") + Regex::escape(v[i]);
  return out + U")";
}

// The company-form words as they follow a name, capitalised.
const NameWordSet& ORG_FORM_CAPS() {
  static const NameWordSet caps = [] {
    NameWordSet out;
    for (const S& w : ORG_FORM_WORDS()) {
      if (w.find(U'.') != S::npos || w.empty()) continue;
      S c = w;
      c[0] = to_upper(S(1, c[0]))[0];
      out.insert(c);
    }
    return out;
  }();
  return caps;
}

const S& ORG_FORM() {
  static const S s = word_set_alt(ORG_FORM_CAPS());
  return s;
}

}  // namespace

const S& NAMEWORD() {
  static const S s = up() + UR"([\w'’-]*)";
  return s;
}

const S& NAMESEQ() {
  static const S s = NAMEWORD() + U"(?:[ \\t]+" + NAMEWORD() + U"){0,3}";
  return s;
}

const S& PERSON_LABELS() {
  static const S s = [] {
    const S qualifiers = label_list(
        {U"full", U"first", U"given", U"last", U"middle", U"family", U"maiden", U"legal", U"preferred", U"student",
         U"patient", U"employee", U"client", U"customer", U"applicant", U"insured", U"member", U"participant", U"tenant",
         U"guest", U"contact", U"soldier", U"crew", U"player", U"parent", U"guardian", U"child", U"spouse", U"owner",
         U"holder", U"account holder", U"cardholder", U"beneficiary", U"taxpayer", U"recipient", U"sender"});
    const S objects = label_list({U"account", U"card", U"cheque", U"check", U"policy", U"lease", U"deed", U"title",
                                  U"employee", U"account holder", U"cardholder", U"insured", U"applicant", U"patient",
                                  U"payee", U"recipient", U"beneficiary", U"claimant", U"borrower"});
    const S name = U"(?:(?:" + qualifiers + UR"([ \t_-]*)?name|surname|nickname|user[ \t]+name)(?:[ \t]+(?:on|of)[ \t]+(?:the[ \t]+)?)" +
                   objects + U")?";
    const S singles = label_list(
        {U"surname", U"forename", U"patient", U"student", U"employee", U"staff", U"staff member", U"worker",
         U"applicant", U"insured", U"policyholder",
         U"policy holder", U"beneficiary", U"guardian", U"parent", U"spouse", U"attendee", U"participant", U"trainee",
         U"intern", U"candidate", U"cardholder", U"card holder", U"account holder", U"taxpayer", U"claimant",
         U"signed by", U"signed", U"signature", U"prepared by", U"approved by", U"reviewed by", U"submitted by",
         U"authorised by", U"authorized by", U"issued to", U"attn", U"attention", U"recipient", U"addressee",
         // The people a ticket or case export names beside the assignee.
         U"reporter", U"creator", U"requester", U"requestor", U"requested by", U"raised by", U"opened by",
         U"submitter", U"watcher", U"assigned to", U"resolved by", U"closed by",
         U"emergency contact", U"contact person", U"next of kin", U"doctor", U"physician", U"nurse", U"teacher",
         U"tutor", U"coordinator", U"supervisor", U"advisor", U"adviser", U"counsel", U"counselor", U"counsellor",
         U"therapist", U"consultant", U"inspector", U"auditor", U"sole trader", U"auditee", U"author", U"editor",
         U"lead", U"leader", U"manager", U"director", U"officer", U"agent", U"representative", U"contact", U"from",
         U"to", U"cc", U"bcc", U"by", U"dependent", U"dependant", U"child", U"son", U"daughter", U"mother", U"father",
         U"wife", U"husband", U"partner"});
    return U"(?:" + FOREIGN_PERSON_LABELS() + U"|" + name + U"|" + singles + U"|" + role_alternation() + U")";
  }();
  return s;
}

// ---- word sets ----

const NameWordSet& COMMON_LOWER() {
  static const NameWordSet s{U"art",   U"don",    U"eve",   U"guy",   U"joy",    U"max",    U"may",    U"pat",
                             U"ray",   U"rod",    U"sky",   U"sue",   U"bill",   U"case",   U"cash",   U"dawn",
                             U"dean",  U"drew",   U"earl",  U"gene",  U"gray",   U"grey",   U"hill",   U"hope",
                             U"jack",  U"june",   U"king",  U"lane",  U"long",   U"love",   U"mark",   U"page",
                             U"rich",  U"rose",   U"sage",  U"will",  U"wood",   U"april",  U"black",  U"brown",
                             U"chase", U"faith",  U"frank", U"grant", U"green",  U"major",  U"miles",  U"penny",
                             U"price", U"rusty",  U"sandy", U"white", U"young",  U"august", U"autumn", U"golden",
                             U"street", U"summer", U"winter"};
  return s;
}

const NameWordSet& WEEKDAYS_MONTHS() {
  static const NameWordSet s{U"monday",  U"tuesday",  U"wednesday", U"thursday", U"friday",    U"saturday", U"sunday",
                             U"mon",     U"tue",      U"tues",      U"wed",      U"thu",       U"thur",     U"thurs",
                             U"fri",     U"sat",      U"sun",       U"january",  U"february",  U"march",    U"april",
                             U"may",     U"june",     U"july",      U"august",   U"september", U"october",  U"november",
                             U"december", U"jan",     U"feb",       U"mar",      U"apr",       U"jun",      U"jul",
                             U"aug",     U"sep",      U"sept",      U"oct",      U"nov",       U"dec"};
  return s;
}

const NameWordSet& NAMEY_FIRST() {
  static const NameWordSet s{U"ivy",   U"jan",   U"joy",   U"may",   U"dawn",  U"hope",   U"iris",
                             U"june",  U"rose",  U"amber", U"april", U"faith", U"grace",  U"hazel",
                             U"holly", U"olive", U"pearl", U"august", U"autumn", U"summer", U"sterling"};
  return s;
}

const NameWordSet& PAIR_BAD_FIRST() {
  static const NameWordSet s{
      U"art",    U"guy",     U"ivy",     U"joy",     U"may",      U"bill",     U"dawn",     U"ford",     U"hope",
      U"iris",   U"june",    U"kent",    U"page",    U"rich",     U"rose",     U"will",     U"york",     U"amber",
      U"april",  U"devon",   U"faith",   U"grace",   U"hazel",    U"holly",    U"india",    U"major",    U"olive",
      U"paris",  U"pearl",   U"price",   U"royal",   U"august",   U"aurora",   U"austin",   U"autumn",   U"dallas",
      U"denver", U"jordan",  U"london",  U"summer",  U"sydney",   U"winter",   U"chelsea",  U"general",  U"houston",
      U"lincoln", U"orlando", U"phoenix", U"carolina", U"florence", U"sterling", U"victoria", U"christian"};
  return s;
}

const NameWordSet& HARD_NOT_SURNAME() {
  static const NameWordSet s{U"date",   U"house",  U"judge",  U"mayor",  U"payer",  U"sales",  U"doctor",
                             U"holder", U"master", U"parent", U"pastor", U"safari", U"street", U"company"};
  return s;
}

// Degrees, honours, fellowships and professional letters written after a
// name ("Dr Amelia Hart MBBS MRCGP", "Sir Keith Bland OBE"), without dots.
const NameWordSet& POST_NOMINALS() {
  static const NameWordSet s{
      U"ba",     U"bsc",    U"bed",     U"beng",   U"bmus",    U"bphil",    U"bpharm",  U"bds",    U"bvsc",
      U"mbbs",   U"mbchb",  U"bmbs",    U"llb",    U"llm",     U"lld",      U"ma",      U"msc",    U"mres",
      U"mphil",  U"mba",    U"meng",    U"mchem",  U"mphys",   U"mmath",    U"mpharm",  U"md",     U"dphil",
      U"phd",    U"dsc",    U"dlitt",   U"edd",    U"dclinpsy", U"pgce",    U"pgdip",   U"mrcgp",  U"mrcp",
      U"mrcs",   U"mrcog",  U"mrcpsych", U"mrcpch", U"mrcpath", U"frcs",    U"frcp",    U"frcpath", U"frcog",
      U"frca",   U"frcr",   U"frcgp",   U"frcpsych", U"frcpch", U"frcpe",   U"frcse",   U"frcsed", U"frcophth",
      U"fdsrcs", U"ffph",   U"fmedsci", U"frs",    U"frse",    U"freng",    U"fba",     U"fca",    U"aca",
      U"acca",   U"fcca",   U"cima",    U"acma",   U"fcma",    U"cta",      U"mcipd",   U"fcipd",  U"mrics",
      U"frics",  U"riba",   U"ceng",    U"ieng",   U"miet",    U"mice",     U"fice",    U"fhea",   U"sfhea",
      U"rgn",    U"rmn",    U"cpa",     U"cfa",    U"frsa",    U"obe",      U"mbe",     U"cbe",    U"kbe",
      U"dbe",    U"gbe",    U"kcb",     U"gcb",    U"kcmg",    U"cmg",      U"gcmg",    U"kcvo",   U"cvo",
      U"lvo",    U"mvo",    U"gcvo",    U"dso",    U"qpm",     U"qfsm",     U"bem",     U"qc",     U"kc",
      U"jp",     U"dl",     U"mp",      U"msp"};
  return s;
}

const NameWordSet& ORG_TAIL_WORDS() {
  static const NameWordSet s{
      U"law",         U"cafe",        U"labs",         U"tech",         U"farms",         U"foods",
      U"hotel",       U"legal",       U"lofts",        U"media",        U"tools",         U"bakery",
      U"condos",      U"dental",      U"motors",       U"realty",       U"supply",        U"capital",
      U"medical",     U"roofing",     U"systems",      U"traders",      U"trading",       U"builders",
      U"electric",    U"pharmacy",    U"plumbing",     U"software",     U"supplies",      U"ventures",
      U"financial",   U"insurance",   U"logistics",    U"accounting",   U"apartments",    U"consulting",
      U"electrical",  U"industries",  U"properties",   U"residences",   U"restaurant",    U"enterprises",
      U"landscaping", U"condominiums", U"construction", U"technologies", U"manufacturing"};
  return s;
}

const NameWordSet& US_STATE_NAMES() {
  static const NameWordSet s{
      U"alabama",     U"alaska",      U"arizona",   U"arkansas",  U"california",    U"colorado",  U"connecticut",
      U"delaware",    U"florida",     U"georgia",   U"hawaii",    U"idaho",         U"illinois",  U"indiana",
      U"iowa",        U"kansas",      U"kentucky",  U"louisiana", U"maine",         U"maryland",  U"massachusetts",
      U"michigan",    U"minnesota",   U"mississippi", U"missouri", U"montana",      U"nebraska",  U"nevada",
      U"ohio",        U"oklahoma",    U"oregon",    U"pennsylvania", U"tennessee",  U"texas",     U"utah",
      U"vermont",     U"virginia",    U"washington", U"wisconsin", U"wyoming"};
  return s;
}

const NameWordSet& LABEL_VERBS() {
  static const NameWordSet s{U"pay",     U"bill",    U"made",    U"mail",    U"paid",     U"send",
                             U"sent",    U"ship",    U"sold",    U"remit",   U"billed",   U"charge",
                             U"issued",  U"mailed",  U"return",  U"charged", U"deliver",  U"invoice",
                             U"payable", U"shipped", U"invoiced", U"prepared", U"returned", U"delivered"};
  return s;
}

const NameWordSet& LOC_ORG_WORDS() {
  static const NameWordSet s{
      U"co",        U"inc",       U"inn",        U"llc",        U"llp",         U"ltd",        U"plc",
      U"pub",       U"area",      U"bank",       U"cafe",       U"corp",        U"gmbh",       U"mall",
      U"arena",     U"board",     U"group",      U"hotel",      U"lodge",       U"motel",      U"store",
      U"trust",     U"agency",    U"branch",     U"center",     U"centre",      U"cinema",     U"clinic",
      U"credit",    U"dental",    U"health",     U"hostel",     U"museum",      U"office",     U"rating",
      U"region",    U"resort",    U"school",     U"airport",    U"college",     U"company",    U"council",
      U"gallery",   U"limited",   U"medical",    U"society",    U"stadium",     U"station",    U"surgery",
      U"theater",   U"theatre",   U"entrance",   U"holdings",   U"hospital",    U"ministry",   U"partners",
      U"pharmacy",  U"practice",  U"services",   U"committee",  U"institute",   U"solutions",  U"associates",
      U"department", U"foundation", U"healthcare", U"restaurant", U"university", U"association", U"corporation"};
  return s;
}

const NameWordSet& BODY_OF_WORDS() {
  static const NameWordSet s{
      U"academy",    U"agency",     U"archdiocese", U"association", U"bank",      U"board",       U"bureau",
      U"cathedral",  U"chamber",    U"church",      U"college",     U"commission", U"committee",  U"company",
      U"corporation", U"council",   U"court",       U"department",  U"diocese",   U"duchy",       U"federation",
      U"foundation", U"friends",    U"guild",       U"hospital",    U"house",     U"institute",   U"institution",
      U"league",     U"ministry",   U"museum",      U"office",      U"school",    U"society",     U"trust",
      U"union",      U"university"};
  return s;
}

bool body_word_before_of(std::u32string_view text, size_t s, size_t e) {
  static const Regex of_after(UR"([ \t]+of[ \t]+\p{Lu})");
  return of_after.match_at(text, e) && BODY_OF_WORDS().count(LowerWord(last_word_of(text.substr(s, e - s))).view()) > 0;
}

// ---- titles, greetings, labels ----

const Regex& TITLE_RX() {
  // At most four titles in a row ("Rt Hon Sir ..."): the repetition stays bounded on any text.
  static const Regex rx(U"(?<!\\w)(?:" + TITLES_ALT() + U"\\.?[ \\t]+){1,4}((?:[A-Z]\\.[ \\t]*){0,2}" + NAMESEQ() + U")");
  return rx;
}

// Read as the name's initials, a rank would be replaced with the name, and
// read as a legal form it would make the name before it a company's. Before
// a single word ("DC Marsh") the letters may as well be initials, and are
// left to the name.
const Regex& RANK_BEFORE_NAME_RX() {
  static const Regex rx(
      UR"((?:DC|DS|DI|DCI|DSI|DCS|DSU|PC|WPC|PCSO|PS|Insp|Supt|Ch[ \t]+Insp|Ch[ \t]+Supt)\.?[ \t]+)"
      UR"((?=\p{Lu}[\p{L}'’-]+[ \t]+\p{Lu}[\p{L}'’-]))");
  return rx;
}

const PhraseGate& TITLE_GATE() {
  // A title ends before its optional full stop and blanks.
  static const PhraseGate gate(TITLE_WORDS, true);
  return gate;
}

const Regex& GREET_RX() {
  static const S title = U"(?:(?:Mr|Mrs|Ms|Miss|Dr|Mx|Mister|Master|Mstr|Mayoress|Sir|Madam)\\.?[ \\t]+)?";
  // The name may stand between emphasis marks ("Dear *Wei*,", "Dear _Wei_,")
  // when the closing mark follows on the same line. An underscore is a word
  // character, so between underscores the name is read without them.
  static const Regex rx = ci(U"(?<!\\w)" + phrase_alternation(tables_seam::GREETINGS(), true) + U"[,!:]?[ \\t]+(?|" +
                             U"_{1,2}(?=[^\\W_][^_\\n]{0,60}_)" + title +
                             UR"(([^\W_](?:[^\W_]|[.'’-])*+(?:[ \t]+(?:[^\W_]|['’-])++){0,2})|)" +
                             U"(?:\\*{1,3}(?=\\w[^*\\n]{0,60}\\*))?" + title +
                             UR"((@?\w[\w.'’-]*(?:[ \t]+[\w'’-]+){0,2})))");
  return rx;
}

namespace {
// The gate of the words that phrases open with, given as their first letters
// (`opening_letters`), each compared as a prefix of a word of the text.
WordListGate opening_letters_gate(const std::vector<std::u32string>& openings) {
  return WordListGate(std::vector<std::u32string_view>(openings.begin(), openings.end()), {});
}
}  // namespace

std::vector<Match> _greetings(const WordIndex& words, std::u32string_view text) {
  // A match opens with a greeting at a word's start (after `(?<!\w)`): only
  // the words that start like one are tried, read from the text's own index
  // without a pass over its characters. Each greeting's whole first word is
  // compared, so that "that", "more" and "every" are no "thanks", "morning"
  // or "evening".
  static const std::vector<S> openings = opening_letters(tables_seam::GREETINGS(), 64);
  if (openings.empty()) return GREET_RX().find_all(text);
  static const WordListGate gate = opening_letters_gate(openings);
  return find_all_at(GREET_RX(), text, gate.starts(words, text));
}

namespace {
// An optional "p.p.", "pp" or "per pro" and blanks: signed on behalf of the
// person named after it, who is the one to find.
const S& PER_PRO() {
  static const S s = UR"((?:(?:p\.[ \t]?p\.?|pp\.?|per[ \t]+pro\.?)[ \t]+)?)";
  return s;
}
}  // namespace

namespace {
// Shop exports qualify their name columns in brackets ("Last Name (Billing)"):
// the customer's name all the same.
const S& FIELD_PERSON_SOURCE() {
  static const S s =
      U"(?<!\\w)" + PERSON_LABELS() +
      UR"(s?[ \t]*(?:(?:#|no\.?)[ \t]*)?(?:\((?:print|printed|please[ \t]+print|block[ \t]+capitals|in[ \t]+full|as[ \t]+on[ \t]+\w+|billing|shipping|delivery|home|mailing|postal)\)[ \t]*)?)"
      UR"((?:(?::|=|\||–|(?<!\p{L})-|-(?!\p{L}))(?:</\w+>)*|(?:</\w+>)+)[ \t]*(?:<\w[^>]*>)*[ \t]*["']?)" +
      PER_PRO() +
      U"((?:" + COURTESY() + UR"(\.?[ \t]+)?))" + UR"((@?\w[\w.'’-]*(?:,?[ \t]+[\w'’-]+){0,3}))";
  return s;
}
}  // namespace

const Regex& FIELD_PERSON_RX() {
  static const Regex rx = ci(FIELD_PERSON_SOURCE());
  return rx;
}

namespace {
// Whether, from `p` on, the first character that is neither a word
// character nor a blank is one of `marks` (or a full stop right after "no",
// when `no_stop`): a label, its blanks and what may stand between it and its
// mark are made of those.
bool mark_follows(std::u32string_view text, size_t p, std::u32string_view marks, bool no_stop) {
  while (p < text.size() && (pattern_word_char(text[p]) || text[p] == U' ' || text[p] == U'\t')) ++p;
  if (p >= text.size()) return false;
  if (marks.find(text[p]) != std::u32string_view::npos) return true;
  return no_stop && text[p] == U'.' && p >= 2 && (text[p - 2] | 0x20) == U'n' && (text[p - 1] | 0x20) == U'o';
}
}  // namespace

std::vector<Match> _field_persons(const WordIndex& words, std::u32string_view text) {
  // A match opens with a label word, and its mark (or a "#", "no.", bracket
  // or closing tag before it) comes after word characters and blanks alone:
  // only the words that start like a label and reach such a character are tried.
  static const OpeningGate gate(FIELD_PERSON_SOURCE());
  return gate.find_all(FIELD_PERSON_RX(), words, text, [](std::u32string_view t, size_t p) {
    return mark_follows(t, p, U":=|–-#(<", true);
  });
}

const Regex& WEAK_PERSON_LABEL() {
  static const Regex rx = ci(
      U"(?:" + FOREIGN_CONTACT_LABELS() +
      UR"(|from|to|cc|bcc|by|lead|leader|manager|director|officer|agent|representative|contact|author|editor|consultant|)"
      UR"(inspector|auditor|coordinator|supervisor|advisor|adviser|counsel\w*|therapist|doctor|physician|nurse|teacher|tutor|)"
      UR"(partner|signature|prepared[ \t]+by|approved[ \t]+by|reviewed[ \t]+by|submitted[ \t]+by|authori[sz]ed[ \t]+by|attn|attention)\b)");
  return rx;
}

const Regex& NAME_LABEL_LINE_RX() {
  static const Regex rx = ci(
      UR"(^[ \t]*(?:(?:first|given|last|family|middle|full|legal|maiden)[ \t]*names?|surname|forename|)"
      UR"(individual(?:'?s'?)?[ \t]+(?:first|last)[ \t]+name(?:[ \t]+or[ \t]+entity'?s[ \t]+legal[ \t]+name)?))"
      UR"((?:\(s\))?[ \t]*:?[ \t]*\r?\n[ \t]*)"
      UR"(((?:[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}][\w'’-]+)(?:[ \t]+[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}][\w'’-]+){0,2})[ \t]*$)",
      PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _name_label_lines(std::u32string_view text) {
  // A match opens a line.
  return find_all_at(NAME_LABEL_LINE_RX(), text, line_starts(text));
}

const Regex& FORM_LABEL_WORD_RX() {
  static const Regex rx = ci(
      UR"(\b(?:name|names|date|birth|suffix|address|number|e-?mail|phone|country|state|city|zip|postal|code|type|id|)"
      UR"(identifier|information|jurisdiction|issuing|document|none|n/a|unknown)\b)");
  return rx;
}

namespace {
const S& LABEL_SPAN_SOURCE() {
  static const S s =
      UR"((?:(?:ihr|ihre|unser|unsere|your|our|votre|notre|su|vuestro|uw|il[ \t]+vostro|la[ \t]+vostra|wasz|wasza|nasz|nasza|seu|sua|vosso|vossa)[ \t]+)?)" +
      PERSON_LABELS();
  return s;
}

// Its first word is read before the pattern runs: most spans open with a
// name, which no label or possessive starts like.
const OpeningGate& LABEL_SPAN_OPENINGS() {
  static const OpeningGate gate(LABEL_SPAN_SOURCE());
  return gate;
}
}  // namespace

const Regex& LABEL_SPAN_RX() {
  static const Regex rx = ci(LABEL_SPAN_SOURCE());
  return rx;
}

bool _label_span_at(std::u32string_view text, size_t at, Match* m) {
  return LABEL_SPAN_OPENINGS().may_open(text, at) && LABEL_SPAN_RX().match_at(text, at, m);
}

bool _label_span_whole(std::u32string_view text) {
  return LABEL_SPAN_OPENINGS().may_open(text, 0) && LABEL_SPAN_RX().full_match(text);
}

// ---- sign-offs, vocatives, pairs ----

namespace {
const std::u32string_view SIGNOFF_WORDS =
    UR"(Regards|Sincerely|Best|Thanks|Thank[ \t]+you|Cheers|Yours(?:[ \t]+(?:truly|faithfully|sincerely))?|Warmly|Respectfully)";
}  // namespace

const Regex& SIGNOFF_RX() {
  static const Regex rx = ci(U"(?:" + S(SIGNOFF_WORDS) + UR"(),?[ \t]*(?:\r?\n)++[ \t]*)" + PER_PRO() + U"(" + NAMESEQ() +
                             U")");
  return rx;
}

namespace {
// Whether a closing word at `p` can reach what must follow it: from `p` on,
// the first character that is neither a letter of the word (an ASCII letter,
// or the long s or Kelvin sign that a caseless pattern reads as an s or a k)
// nor one of `skip` is one of `then`.
bool closing_reaches(std::u32string_view text, size_t p, std::u32string_view skip, std::u32string_view then) {
  for (; p < text.size(); ++p) {
    const char32_t c = text[p];
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'\u017F' || c == U'\u212A';
    if (letter || skip.find(c) != std::u32string_view::npos) continue;
    return then.find(c) != std::u32string_view::npos;
  }
  return false;
}
}  // namespace

std::vector<Match> _signoffs(std::u32string_view text) {
  // A match opens with a closing word, which a comma or a line break ends:
  // only the places that start like one and reach one of those are tried.
  static const CaselessPrefixes openings(opening_letters(SIGNOFF_WORDS, 3));
  if (openings.empty()) return SIGNOFF_RX().find_all(text);
  return find_all_at(SIGNOFF_RX(), text, starts_where(text, openings.places(text), [](std::u32string_view t, size_t p) {
                       return closing_reaches(t, p, U" \t", U",\r\n");
                     }));
}

namespace {
const std::u32string_view LOWER_SIGNOFF_WORDS = U"thx|thanks|thank[ \\t]+you|ty|cheers|regards|best|ta|later|xo|xx";
}  // namespace

const Regex& LOWER_SIGNOFF_RX() {
  static const Regex rx = ci(
      UR"((?<!\w)(?:)" + S(LOWER_SIGNOFF_WORDS) +
          UR"()[ \t]*[,.!]*[ \t]*(?:[-–—~][ \t]*|\r?\n[ \t]*)([a-z]{3,12})[ \t]*[.!]?[ \t]*$)",
      PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _lower_signoffs(const WordIndex& words, std::u32string_view text) {
  // A match opens with a closing word at a word's start (after `(?<!\w)`),
  // then a dash, tilde or line break after blanks and stops: only the words
  // that start like one and reach one are tried.
  static const std::vector<S> openings = opening_letters(LOWER_SIGNOFF_WORDS, 4);
  if (openings.empty()) return LOWER_SIGNOFF_RX().find_all(text);
  static const WordListGate gate = opening_letters_gate(openings);
  return find_all_at(LOWER_SIGNOFF_RX(), text, starts_where(text, gate.starts(words, text), [](std::u32string_view t, size_t p) {
                       return closing_reaches(t, p, U" \t,.!", U"-–—~\r\n");
                     }));
}

std::vector<Match> _one_word_signoffs(std::u32string_view text) {
  static const Regex rx = ci(U"(?:" + S(SIGNOFF_WORDS) +
                             UR"(),[ \t]*(?:\r?\n[ \t]*)?(?-i:([A-Z][a-z]{1,11}))[ \t]*[.!]?[ \t]*(?=\r?\n|\z))");
  static const CaselessPrefixes openings(opening_letters(SIGNOFF_WORDS, 3));
  if (openings.empty()) return rx.find_all(text);
  return find_all_at(rx, text, starts_where(text, openings.places(text), [](std::u32string_view t, size_t p) {
                       return closing_reaches(t, p, U" \t", U",");
                     }));
}

namespace {
constexpr std::u32string_view SIGN_DASHES = U"-\u2013\u2014~";

// The line that ends at `end` (a line break or the text's end), without it.
std::u32string_view line_before(std::u32string_view text, size_t end) {
  size_t start = text.rfind(U'\n', end == 0 ? 0 : end - 1);
  start = start == std::u32string_view::npos || start >= end ? 0 : start + 1;
  return text.substr(start, end - start);
}
}  // namespace

std::optional<LastLineSign> _last_line_sign(std::u32string_view text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  const std::u32string_view line = line_before(text, end);
  const size_t line_start = end - line.size();
  if (line_start == 0) return std::nullopt;
  const auto blank_or_quote = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'>'; };
  size_t i = 0;
  while (i < line.size() && blank_or_quote(line[i])) ++i;
  // A dash or a kiss ("x lucy") before the name. Two or more x's are left:
  // read as a mask, they would join the name.
  const size_t kiss = i + 1;
  const bool kissed = kiss < line.size() && (line[i] == U'x' || line[i] == U'X') &&
                      (line[kiss] == U' ' || line[kiss] == U'\t');
  const bool dashed = !kissed && i < line.size() && SIGN_DASHES.find(line[i]) != std::u32string_view::npos;
  if (kissed) i = kiss;
  if (kissed || dashed)
    for (++i; i < line.size() && (line[i] == U' ' || line[i] == U'\t');) ++i;
  const size_t a = i;
  while (i < line.size() && line[i] >= U'a' && line[i] <= U'z') ++i;
  const size_t b = i;
  if (i < line.size() && (line[i] == U'.' || line[i] == U'!')) ++i;
  if (i != line.size() || b - a < 2 || b - a > 12) return std::nullopt;
  // The lines before: blank ones (a quote's marks alone count as blank),
  // then the last line written.
  const auto unquoted = [&](std::u32string_view l) {
    while (!l.empty() && blank_or_quote(l.front())) l.remove_prefix(1);
    return trim(l);
  };
  size_t prev_end = line_start - 1;
  bool blank_between = false;
  std::u32string_view prev;
  while (true) {
    prev = line_before(text, prev_end);
    if (!unquoted(prev).empty() || prev_end == prev.size()) break;
    blank_between = true;
    prev_end -= prev.size() + 1;
  }
  const std::u32string_view written = unquoted(prev);
  if (written.empty()) return std::nullopt;
  if (dashed && SIGN_DASHES.find(written[0]) != std::u32string_view::npos) return std::nullopt;
  if (!dashed && !kissed &&
      (!blank_between || std::u32string_view(U".!?,").find(written.back()) == std::u32string_view::npos))
    return std::nullopt;
  return LastLineSign{line_start + a, line_start + b, dashed || kissed};
}

const Regex& DASH_SIGNOFF_RX() {
  static const Regex rx(
      UR"((?:^|(?<=[ \t]))[-–—~][ \t]*([A-Z][\w'’-]{1,30}(?:[ \t]+[A-Z][\w'’-]{1,30})?)[ \t]*[.!]?[ \t]*(?=$|\n|<))",
      PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _dash_signoffs(std::u32string_view text) {
  // A match opens with its dash or tilde.
  return find_all_at(DASH_SIGNOFF_RX(), text, char_places(text, U"-–—~"));
}

const Regex& VOCATIVE_RX() {
  static const Regex rx(UR"((?:^|(?<=[\n>]))[ \t]*([A-Z][\w'’-]{1,30}(?:[ \t]+[A-Z][\w'’-]{1,30})?),[ \t]*(?=[a-z]))",
                        PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _vocatives(std::u32string_view text) {
  // A match opens at a line's start or after a ">", with blanks, a capital,
  // and word characters, quotes, hyphens and blanks up to a comma: only the
  // line starts that read so are tried.
  auto may_open = [](std::u32string_view t, size_t p) {
    while (p < t.size() && (t[p] == U' ' || t[p] == U'\t')) ++p;
    if (p >= t.size() || t[p] < U'A' || t[p] > U'Z') return false;
    while (p < t.size() && (pattern_word_char(t[p]) || joiner(t[p]) || t[p] == U' ' || t[p] == U'\t')) ++p;
    return p < t.size() && t[p] == U',';
  };
  return find_all_at(VOCATIVE_RX(), text, starts_where(text, line_starts(text, U">"), may_open));
}

const Regex& PAIR_RX() {
  static const Regex rx(
      UR"((?<![\w'’\-.@/])(?=(([A-Z][a-z]{1,15}(?:-[A-Z][a-z]{1,15})?)[ \t]+(?:[A-Z]\.?[ \t]+)?((?:Mc|Mac|O'|O’)?[A-Z][a-z]{1,20}(?:-[A-Z][a-z]{1,20})?)(?![\w@'’-]|\.\w))))");
  return rx;
}

const Regex& SHORT_GIVEN_PAIR_RX() {
  static const Regex rx(UR"((?<![\w'’&@/.-])(\p{Lu}\p{Ll}+)[ \t]+(\p{Lu}\p{Ll}))"
                        UR"((?=['’]s\b|(?![\w'’@-]|\.\w|[ \t]+\p{Lu})))");
  return rx;
}

std::vector<Match> _short_given_pairs(std::u32string_view text) {
  // A match ends in a word of two letters after blanks, which nothing but
  // an apostrophe's s, a full stop or other characters that end a word
  // follow. Two matches never overlap: the second word of one would open the
  // other, and a capital after blanks stops the first. So a match is tried
  // at each word before such a short word, and only at the places of that
  // word where a capital can stand before small letters alone.
  auto ascii_lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  auto ascii_word = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  };
  std::vector<size_t> starts;
  const size_t n = text.size();
  for (size_t i = 1; i + 2 < n + 1; ++i) {
    if (text[i - 1] != U' ' && text[i - 1] != U'\t') continue;
    if (!(upper_at(text, i) || text[i] >= 0x80) || !(ascii_lower(text[i + 1]) || text[i + 1] >= 0x80)) continue;
    if (i + 2 < n && ascii_word(text[i + 2])) continue;
    size_t j = i - 1;
    while (j > 0 && (text[j - 1] == U' ' || text[j - 1] == U'\t')) --j;
    // Back over the small letters of the first word to the capital that may
    // open it: a letter beyond ASCII that is neither small nor a capital
    // ends the walk, as an ASCII character other than a small letter does.
    for (size_t k = j; k > 0;) {
      const char32_t c = text[--k];
      if (c >= 0x80) {
        if (is_upper(c)) starts.push_back(k);
        if (!is_lower(c)) break;
        continue;
      }
      if (c >= U'A' && c <= U'Z') starts.push_back(k);
      if (!ascii_lower(c)) break;
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return find_all_at(SHORT_GIVEN_PAIR_RX(), text, starts);
}

const Regex& LOWER_PAIR_RX() {
  static const Regex rx(
      UR"((?<![\w@./\-'’])(?=(([a-z]{2,15}(?:-[a-z]{3,15})?)[ \t]+((?:o['’])?[a-z]{3,20}(?:-[a-z]{3,20})?)(?![\w@-]|\.\w))))");
  return rx;
}

namespace {
const std::u32string_view PARTICLE_WORDS =
    UR"(van[ \t]+der|van[ \t]+den|van[ \t]+de|von[ \t]+der|de[ \t]+la|de[ \t]+los|de[ \t]+las|van|von|de|da|di|du|del|della|dos|das|ter|ten|al|el|bin|ibn|af)";
const S& PARTICLES() {
  static const S s = U"(?:" + S(PARTICLE_WORDS) + U")";
  return s;
}
}  // namespace

const Regex& PARTICLE_AFTER_RX() {
  static const Regex rx(U"[ \\t]+" + PARTICLES() + UR"((?:[ \t]+|-)([A-Z][\w'’]+(?:-[A-Z][\w'’]+)?)(?![\w-]))");
  return rx;
}

const Regex& PARTICLE_RX() {
  static const Regex rx(U"(?<![\\w-])" + PARTICLES() + UR"((?:[ \t]+|-)([A-Z][\w'’]{2,}(?:-[A-Z][\w'’]+)?)(?![\w-]))");
  return rx;
}

const PhraseGate& PARTICLE_GATE() {
  static const PhraseGate gate(PARTICLE_WORDS, true);
  return gate;
}

namespace {
const std::u32string_view INLINE_SIGNOFF_WORDS =
    UR"(best[ \t]+regards|kind[ \t]+regards|warm[ \t]+regards|regards|sincerely|best|many[ \t]+thanks|thanks|)"
    UR"(thank[ \t]+you|cheers|yours[ \t]+truly|yours[ \t]+faithfully|yours[ \t]+sincerely|warmly|respectfully)";
}  // namespace

const Regex& INLINE_SIGNOFF_RX() {
  static const S sign_title =
      UR"((?:CEO|CFO|COO|CTO|CIO|CPA|VP|SVP|EVP|MD|GM|Director|Manager|Head|Lead|Controller|Accountant|Partner|Associate|)"
      UR"(Analyst|Officer|Founder|Co-founder|Cofounder|President|Counsel|Attorney|Engineer|Consultant|Coordinator|Specialist|)"
      UR"(Assistant|Administrator|Bookkeeper|Treasurer|Secretary|Owner|Principal|Advisor|Adviser|Senior|Sr\.?|Junior|Jr\.?|)"
      UR"(Chief|Executive|Supervisor|Representative|Agent|Paralegal|Recruiter|Planner|Buyer|Clerk|[Dd]irect|[Mm]obile|[Cc]ell|)"
      UR"([Tt]el\.?|[Pp]hone|[Oo]ffice|[Ee]xt\.?|\+?\(?\d))";
  static const Regex rx(
      UR"((?<!\w)(?i:)" +
          phrase_alternation(INLINE_SIGNOFF_WORDS, true) +
          UR"()[ \t]*,[ \t]+()" +
          NAMEWORD() + U"(?:[ \\t]+" + NAMEWORD() + U"){1,3})" + UR"((?:[ \t]*(?:,|\||–|—|[ \t]-[ \t])[ \t]*)" +
          sign_title + UR"(|[ \t]*[.!]?[ \t]*$))",
      PCRE2_MULTILINE);
  return rx;
}

namespace {
std::vector<Match> inline_signoffs(const WordIndex& words, std::u32string_view text) {
  // A match opens with a closing word and a comma after blanks: only the
  // words that start like one and reach a comma are tried.
  // The word opens a word, as the pattern's `(?<!\w)` asks, and is compared
  // whole ("your" is not tried as "yours", nor "kin" as "kind").
  static const std::vector<S> openings = opening_letters(INLINE_SIGNOFF_WORDS, 64);
  if (openings.empty()) return INLINE_SIGNOFF_RX().find_all(text);
  static const WordListGate gate = opening_letters_gate(openings);
  return find_all_at(INLINE_SIGNOFF_RX(), text,
                     starts_where(text, gate.starts(words, text), [](std::u32string_view t, size_t p) {
                       return closing_reaches(t, p, U" \t", U",");
                     }));
}
}  // namespace

std::vector<Match> _inline_signoffs(const WordIndex& words, std::u32string_view text) {
  // Asked by the chunk's person rules, then by the pass over the whole text.
  thread_local KeptMatches kept;
  return kept.get(text, [&] { return inline_signoffs(words, text); });
}

// ---- family name, given name ----

const Regex& LAST_FIRST_RX() {
  // Name words are bounded (no name runs past 40 letters), so a long hyphenated run costs linear time.
  static const Regex rx(U"(?<![\\w,&])(" + up() + U"[a-zA-Z" + S(LO) + U"'’-]{1,40}+|" + up() + U"[" + S(UP) +
                        U"'’-]{1,40}+),[ \\t]+(" + up() + U"[" + S(LO) + U"'’-]{1,40}+|" + up() + U"[" + S(UP) +
                        U"'’-]{1,40}+)(?:[ \\t]+" + up() + UR"(\.?(?!\w))?(?![\w'’-]))");
  return rx;
}

namespace {

// The places of the run that ends right before `end`, walking back over the
// characters `in_run` takes (at most `longest` of them), where `opens` holds:
// where a match whose first word is that run may start.
template <class InRun, class Opens>
void run_openings(std::u32string_view text, size_t end, size_t longest, InRun in_run, Opens opens,
                  std::vector<size_t>& out) {
  for (size_t k = end; k > 0 && end - k < longest && in_run(text[k - 1]); --k)
    if (opens(text[k - 1])) out.push_back(k - 1);
}

std::vector<size_t> sorted_unique(std::vector<size_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}
}  // namespace

std::vector<Match> _last_firsts(std::u32string_view text) {
  // A match's first word (at most 41 letters, quotes and hyphens, opening
  // with a capital) ends right before a comma.
  std::vector<size_t> starts;
  auto in_run = [](char32_t c) { return name_capital(c) || name_small(c) || joiner(c); };
  for (size_t i = find_char(text, U','); i != std::u32string_view::npos; i = find_char(text, U',', i + 1))
    run_openings(text, i, 41, in_run, name_capital, starts);
  return find_all_at(LAST_FIRST_RX(), text, sorted_unique(std::move(starts)));
}

namespace {
// The labels of a name slot, as the slot pattern reads them.
const S& SLOT_LABELS() {
  static const S s = U"(?<!\\w)(?:" + PERSON_LABELS() +
                     UR"(|payee|vendor|investor|holder|contractor|member|subscriber|owner|employee|worker|consultant|freelancer|individual|director|officer|nominee))";
  return s;
}
}  // namespace

const Regex& LF_SLOT_BEFORE_RX() {
  static const Regex rx = ci(
      UR"((?:(?:^|[\n|\t])[ \t]*(?:(?:[-*•·◦▪–>]|[0-9]{1,3}[.)]|[a-z][.)])[ \t]+)?(?:\[[ xX]?\][ \t]*)?|)" +
      SLOT_LABELS() + UR"([ \t]*(?:\([^)\n]{0,30}\))?[ \t]*(?::|=|-|–|\|)[ \t]*)\z)");
  return rx;
}

const Regex& LF_SLOT_AFTER_RX() {
  static const Regex rx(UR"([ \t]*(?:\z|\n|\||\t|  |[,;(])|[ \t]*[-–—] |[ \t]*[–—]|[ \t]*:(?: |\z))");
  return rx;
}

const Regex& LF_VERB_BEFORE_RX() {
  static const Regex rx = ci(
      UR"((?<!\w)(?:called|phoned|rang|e-?mailed|texted|messaged|pinged|contacted|met(?:[ \t]+with)?|)"
      UR"((?:please[ \t]+)?(?:ask|tell|call|phone|ring|e-?mail|text|message|ping|contact|remind|thank|invite|chase)|)"
      UR"((?:check|confirm|liaise|speak|talk|meet|sync|align)(?:ed|s|ing)?[ \t]+with|spoke[ \t]+(?:to|with)|talked[ \t]+(?:to|with)|)"
      UR"(follow(?:ed|ing)?[ -]?up[ \t]+with|reached[ \t]+out[ \t]+to|heard[ \t]+(?:back[ \t]+)?from|)"
      UR"(reminded|asked|told|thanked|invited|reimbursed|interviewed|onboarded|chased|)"
      UR"((?:escalated|assigned|handed(?:[ \t]+over)?)[ \t]+to|wait(?:s|ing)?[ \t]+(?:on|for)|)"
      UR"((?:reviewed|approved|prepared|signed|countersigned|witnessed|sent|submitted|checked|requested|raised|owned|assigned|)"
      UR"(authored|drafted|confirmed|led|chaired|initiated|completed|uploaded|entered|authori[sz]ed)[ \t]+by)[ \t]+\z)");
  return rx;
}

bool _slot_label_before(std::u32string_view window) {
  // The pattern ends with blanks after a label's mark, or after a line's
  // start (the window's start, a line break, a bar or a tab), a list marker
  // or a check box: before those blanks stands nothing, a tab or one of these.
  size_t n = window.size();
  bool tab = false;
  for (; n > 0 && (window[n - 1] == U' ' || window[n - 1] == U'\t'); --n) tab = tab || window[n - 1] == U'\t';
  if (!tab && n > 0 && std::u32string_view(U":=-–|\n*•·◦▪>.)]").find(window[n - 1]) == std::u32string_view::npos)
    return false;
  // A match opens at the window's start, at a line break, bar or tab, or at
  // a word that opens like a label: only those places are tried.
  static const OpeningGate labels(SLOT_LABELS());
  std::vector<size_t> starts{0};
  for (size_t i : word_starts(window))
    if (i > 0 && labels.may_open(window, i) && mark_follows(window, i, U"(:=-–|", false)) starts.push_back(i);
  for (size_t i = window.find_first_of(U"\n|\t"); i != std::u32string_view::npos; i = window.find_first_of(U"\n|\t", i + 1))
    starts.push_back(i);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  Match m;
  return search_at(LF_SLOT_BEFORE_RX(), window, starts, 0, m);
}

bool _contact_verb_before(std::u32string_view window) {
  // The pattern ends with blanks.
  if (window.empty() || (window.back() != U' ' && window.back() != U'\t')) return false;
  return LF_VERB_BEFORE_RX().contains(window);
}

const Regex& LF_VERB_AFTER_RX() {
  static const Regex rx(UR"([ \t]*(?:\z|\n|[,;:.()!?])|[ \t]+[a-z])");
  return rx;
}

// ---- lists of names ----

const Regex& SLASH_LIST_RX() {
  static const Regex rx(UR"((?<![\w/])[A-Z][\w'’-]+(?: ?/ ?[A-Z][\w'’-]+){2,5}(?![\w/]))");
  return rx;
}

std::vector<Match> _slash_lists(std::u32string_view text) {
  // The first word ends right before a slash, or a blank and a slash.
  std::vector<size_t> starts;
  auto in_run = [](char32_t c) { return pattern_word_char(c) || joiner(c); };
  auto capital = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  for (size_t i = find_char(text, U'/'); i != std::u32string_view::npos; i = find_char(text, U'/', i + 1)) {
    const size_t end = i > 0 && text[i - 1] == U' ' ? i - 1 : i;
    run_openings(text, end, text.size(), in_run, capital, starts);
  }
  return find_all_at(SLASH_LIST_RX(), text, sorted_unique(std::move(starts)));
}

namespace {
const S& INITIAL_ITEM() {
  static const S s = U"[" + S(UP) + U"][" + S(LO) + U"]+(?:['’-][" + S(UP) + U"][" + S(LO) + UR"(]+)?[ \t]+[A-Z]\.?)";
  return s;
}
}  // namespace

const Regex& INITIAL_LIST_RX() {
  static const Regex rx(UR"((?<![\w/]))" + INITIAL_ITEM() + UR"((?:[ \t]*[/;][ \t]*)" + INITIAL_ITEM() +
                        UR"(){1,5}(?![\w/]))");
  return rx;
}

const Regex& INITIAL_ITEM_RX() {
  static const Regex rx(U"(" + INITIAL_ITEM() + U")");
  return rx;
}

std::vector<Match> _initial_lists(std::u32string_view text) {
  // The first item (a family name, blanks and a capital with an optional
  // full stop) ends, after blanks, right before a slash or a semicolon.
  std::vector<size_t> starts;
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto in_run = [](char32_t c) { return name_capital(c) || name_small(c) || joiner(c); };
  for (size_t i : char_places(text, U"/;")) {
    size_t k = i;
    while (k > 0 && blank(text[k - 1])) --k;
    if (k > 0 && text[k - 1] == U'.') --k;
    if (k == 0 || text[k - 1] < U'A' || text[k - 1] > U'Z') continue;
    --k;
    if (k == 0 || !blank(text[k - 1])) continue;
    while (k > 0 && blank(text[k - 1])) --k;
    run_openings(text, k, text.size(), in_run, name_capital, starts);
  }
  return find_all_at(INITIAL_LIST_RX(), text, sorted_unique(std::move(starts)));
}

const Regex& PAREN_LIST_RX() {
  static const Regex rx(
      UR"(\([ \t]*[A-Z][a-z][\w'’-]*(?:[ \t]*(?:[,;&/]|[ \t]and)[ \t]*[A-Z][a-z][\w'’-]*){1,5}[ \t]*\))");
  return rx;
}

std::vector<Match> _paren_lists(std::u32string_view text) {
  // A match opens with its bracket.
  return find_all_at(PAREN_LIST_RX(), text, char_places(text, U"("));
}

const Regex& POSSESSIVE_NAME_RX() {
  static const Regex rx(U"(?<![\\w'’&.-])([" + S(UP) + U"][a-z]+(?:[-'’][" + S(UP) + U"][a-z]+)?)['’]s[ \\t]+((?:[" +
                        S(UP) + UR"(][\w-]*)(?:[ \t]+[)" + S(UP) + UR"(][\w-]*){0,2}))");
  return rx;
}

std::vector<Match> _possessive_names(std::u32string_view text) {
  // The name ends right before an apostrophe and an s.
  std::vector<size_t> starts;
  auto in_run = [](char32_t c) { return name_capital(c) || (c >= U'a' && c <= U'z') || joiner(c); };
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if ((text[i] == U'\'' || text[i] == U'\u2019') && text[i + 1] == U's')
      run_openings(text, i, text.size(), in_run, name_capital, starts);
  return find_all_at(POSSESSIVE_NAME_RX(), text, sorted_unique(std::move(starts)));
}

const Regex& FAMILY_FIRM_RX() {
  static const Regex rx(U"(?<![\\w'’&.-])([" + S(UP) + U"][a-z]+(?:[-'’][" + S(UP) + U"][a-z]+)?|[" + S(UP) +
                        U"]['’][" + S(UP) + U"][a-z]+|[" + S(UP) + U"]{3,})[ \\t]+(?:(?:&|and)[ \\t]+(?:Sons?|"
                        U"Daughters?|Brothers|Sisters)\\b|Brothers\\b|Bros\\b\\.?|Family[ \\t]+[" + S(UP) + U"][a-z]+)");
  return rx;
}

std::vector<Match> _family_firms(const WordIndex& words, std::u32string_view text) {
  // Every match holds one of these as a whole word.
  static const std::vector<S> marks = [] {
    std::vector<S> v;
    for (const char32_t* w : {U"son", U"sons", U"daughter", U"daughters", U"brothers", U"sisters", U"bros", U"family"})
      v.push_back(fold_word(w));
    return v;
  }();
  if (words.indexes(text) && std::none_of(marks.begin(), marks.end(), [&](const S& w) { return words.has_word(w); }))
    return {};
  return FAMILY_FIRM_RX().find_all(text);
}

const Regex& LONE_CAPITAL_RX() {
  static const Regex rx(UR"((?<![\w'’\-.@/&])[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}]{2,}(?![\w'’\-@]))");
  return rx;
}

std::vector<Match> _lone_capitals(std::u32string_view text) {
  // The pattern read by hand: a capital that no word character, quote,
  // hyphen, dot, "@", "/" or "&" comes before, and two or more small letters
  // of Latin-1, all of them (a shorter run would leave a letter, which the
  // end forbids), then no word character, quote, hyphen or "@".
  auto small = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
  };
  auto glued = [](char32_t c, std::u32string_view also) {
    return pattern_word_char(c) || joiner(c) || also.find(c) != std::u32string_view::npos;
  };
  std::vector<Match> out;
  const size_t n = text.size();
  for (size_t p = 0; p < n; ++p) {
    if (!name_capital(text[p]) || (p > 0 && glued(text[p - 1], U".@/&"))) continue;
    size_t e = p + 1;
    while (e < n && small(text[e])) ++e;
    if (e - p < 3 || (e < n && glued(text[e], U"@"))) continue;
    Match m;
    m.groups.assign(1, {p, e});
    // Room for a few at the first word, as find_all makes: most texts asked are names of two or three words.
    if (out.empty()) out.reserve(4);
    out.push_back(m);
    p = e - 1;
  }
  return out;
}

const Regex& LETTER_WORD_RX() {
  static const Regex rx(UR"(\p{L}[\w'’-]*)");
  return rx;
}

std::vector<Match> _letter_words(std::u32string_view text) {
  // The pattern read by hand: a letter, then every word character, quote and hyphen after it.
  std::vector<Match> out;
  const size_t n = text.size();
  for (size_t p = 0; p < n; ++p) {
    if (!is_letter(text[p])) continue;
    size_t e = p + 1;
    while (e < n && (pattern_word_char(text[e]) || joiner(text[e]))) ++e;
    Match m;
    m.groups.assign(1, {p, e});
    // Room for a few at the first word, as find_all makes: most texts asked are names of two or three words.
    if (out.empty()) out.reserve(4);
    out.push_back(m);
    p = e - 1;
  }
  return out;
}

// ---- cells and label guards ----

const Regex& CELL_LF_RX() {
  static const S cw = UR"(\p{L}[\w'’-]*)";
  static const Regex rx(cw + U"(?:[ \\t]+" + cw + U")?,[ \\t]*" + cw + UR"((?:[ \t](?:\p{L}\.?(?!\w)|)" + cw + U"))?");
  return rx;
}

const Regex& THING_NAME_LABEL() {
  static const Regex rx = ci(
      UR"((?:product[ \t]+line|line[ \t]+item|payee[ \t]+business|product|item|project|company|business|trading|brand|model|part|)"
      UR"(service|plan|event|team|store|shop|vendor|supplier|org|organisation|organization|bank|street|road|city|town|school|)"
      UR"(course|program|programme|device|host|server|app|application|software|package|campaign|task|ticket|document|doc|report|)"
      UR"(sheet|tab|field|column|table|database|db|domain|site|website|venue|location|place|building|room|department|dept|)"
      UR"(division|unit|group|category|fund|portfolio|form|template|sku|asset|property|vehicle|vessel|file|folder|feature|)"
      UR"(release|version|milestone|sprint|epic|module|component|display|legal|registered|account|job|position|role|title|)"
      UR"(class|merchant|hotel|restaurant|clinic|hospital|practice|pharmacy|charity|club|society|association|network|wifi|)"
      UR"(ssid|printer|machine|computer|workstation)[ \t_-]*\z)");
  return rx;
}

const Regex& PARTY_LABEL_RX() {
  static const Regex rx = ci(
      UR"((?:^|(?<=[>|\t])|(?<=[^\w\s'’]))[ \t]*(?:(?:bill|billed|ship|shipped|sold|remit|remittance|invoice|invoiced|)"
      UR"(invoices|deliver|delivered|delivery|payable|paid|pay|send|sent|charge|charged|charges|mail|mailed|return|returned|)"
      UR"(made[ \t]+out)[ \t]+(?:to|for)|from|to|issued[ \t]+by|supplied[ \t]+by|provided[ \t]+by)[ \t]*(?:(?:#|no\.?)[ \t]*)?)"
      UR"((?::|=|\||-|–|(?:</\w+>)+)[ \t]*(?:<\w[^>]*>)*[ \t]*\z)");
  return rx;
}

const Regex& BARE_NAME_LABEL_RX() {
  static const Regex rx = ci(UR"(["']?name["']?[ \t]*[:=][ \t]*)");
  return rx;
}

const Regex& MERCHANT_FIELD_RX() {
  static const Regex rx = ci(
      UR"((?:description|desc|merchant|vendor|supplier|payee[ \t]+business|category|memo|details|narrative|counterparty|bank[ \t]+description)[ \t]*[:=|][ \t]*\z)");
  return rx;
}

const Regex& LABEL_AFTER_RX() {
  static const Regex rx = ci(UR"((?:[ \t]*\r?\n)?[ \t]*[-–]?[ \t]*(?:to|by|for|from|out[ \t]+to)\b)");
  return rx;
}

namespace {
const std::u32string_view DBA_MARKS = UR"(DBA|D/B/A|d/b/a|dba|T/A|t/a|[tT]rading[ \t]+[aA]s)";
}  // namespace

const S& DBA_MARK() {
  static const S s = U"(?:" + S(DBA_MARKS) + U")";
  return s;
}

const PhraseGate& DBA_GATE() {
  static const PhraseGate gate(DBA_MARKS, true);
  return gate;
}

const Regex& NAME_BEFORE_DBA_RX() {
  static const Regex rx(U"(?<!\\w)(" + up() + UR"([\w'’-]{1,40}+(?:[ \t]+)" + up() + UR"(\.?)?(?:[ \t]+)" + up() +
                        UR"([\w'’-]{1,40}+){1,2})[ \t]+)" + DBA_MARK() + U"(?![\\w/])");
  return rx;
}

const Regex& DBA_IN_NAME_RX() {
  static const Regex rx(U"[ \\t]+" + DBA_MARK() + U"(?![\\w/])");
  return rx;
}

const Regex& DBA_BEFORE_RX() {
  static const Regex rx(DBA_MARK() + U"[ \\t]+\\z");
  return rx;
}

// ---- company and place context ----

const Regex& ORG_AFTER_RX() {
  static const Regex rx(U"(?: (?:& )?" + up() + UR"([\w'’-]*){0,3}(?: \((?:Pty|Pvt|Private|Proprietary)\.?\))?)" +
                        UR"((?: (?:& )?| ?, ?(?=(?:Inc|LLC|Ltd|LLP|Corp|Co|PLC|GmbH)\b)))" + ORG_FORM() + U"(?!\\w)\\.?");
  return rx;
}

bool _org_after(std::u32string_view text, size_t at, Match* m) {
  // A match opens with a comma, or with a blank before "&", "(", a comma, a
  // capital of the name words or the first letter of a company form: most
  // names are followed by none of those.
  static const std::u32string firsts = [] {
    std::u32string out = U"&(,";
    for (const S& w : ORG_FORM_CAPS()) out += w[0];
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  if (at >= text.size()) return false;
  if (text[at] != U',') {
    if (text[at] != U' ' || at + 1 >= text.size()) return false;
    const char32_t c = text[at + 1];
    if (!name_capital(c) && !std::binary_search(firsts.begin(), firsts.end(), c)) return false;
  }
  // The company form is a whole word after a blank or a comma, among the
  // first few words; before it stand only words, blanks, commas, "&" and a
  // bracketed "(Pty)". Forms that are not whole words are not looked for so.
  static const bool forms_are_words = std::all_of(ORG_FORM_CAPS().begin(), ORG_FORM_CAPS().end(), [](const S& w) {
    return std::all_of(w.begin(), w.end(), pattern_word_char);
  });
  if (!forms_are_words) return ORG_AFTER_RX().match_at(text, at, m);
  const size_t n = text.size();
  int words = 0;
  for (size_t q = at; q < n && words < 6;) {
    const char32_t c = text[q];
    if (!pattern_word_char(c)) {
      if (std::u32string_view(U" ,&().'\u2019-").find(c) == std::u32string_view::npos) return false;
      ++q;
      continue;
    }
    size_t r = q;
    while (r < n && pattern_word_char(text[r])) ++r;
    if (q > at && (text[q - 1] == U' ' || text[q - 1] == U',')) {
      ++words;
      if (ORG_FORM_CAPS().contains(text.substr(q, r - q))) return ORG_AFTER_RX().match_at(text, at, m);
    }
    q = r;
  }
  return false;
}

const Regex& PLACE_AFTER_RX() {
  static const Regex rx(UR"([ \t]*,?[ \t]*(?:)" + word_set_alt(NameWordSet(tables_seam::US_STATE_ABBR().begin(), tables_seam::US_STATE_ABBR().end())) +
                        UR"(\b(?![ \t]+[a-z])|[0-9]{5}\b|[A-Z]{1,2}[0-9][A-Z0-9]?[ ]?[0-9][A-Z]{2}\b))");
  return rx;
}

const Regex& CITYLINE_AFTER_RX() {
  static const Regex rx(UR"(,[ \t]*[A-Z]{2}[ \t]+[0-9]{5}(?:-[0-9]{4})?(?![0-9]))");
  return rx;
}

// Well-known firms and brands named after people, and companies whose names
// are made of family names: a range they match is never a person. Single
// words that are common family names are left out on purpose, since a match
// removes every person it overlaps.
namespace {
const std::u32string_view FIRM_PHRASES =
      UR"__(Freshfields[ \t]+Bruckhaus[ \t]+Deringer|Charles[ \t]+Russell[ \t]+Speechlys|)__"
      UR"__(Herbert[ \t]+Smith[ \t]+Freehills|PricewaterhouseCoopers|Norton[ \t]+Rose[ \t]+Fulbright|)__"
      UR"__(Eversheds[ \t]+Sutherland|Moore[ \t]+Kingston[ \t]+Smith|Penguin[ \t]+Random[ \t]+House|)__"
      UR"__(Willis[ \t]+Towers[ \t]+Watson|Abercrombie[ \t]*&[ \t]*Fitch|Booz[ \t]+Allen[ \t]+Hamilton|)__"
      UR"__(Christian[ \t]+Louboutin|Hargreaves[ \t]+Lansdown|Salvatore[ \t]+Ferragamo|)__"
      UR"__(Sullivan[ \t]*&[ \t]*Cromwell|Hodder[ \t]*&[ \t]*Stoughton|Jean[ \t]+Paul[ \t]+Gaultier|)__"
      UR"__(McKinsey[ \t]*&[ \t]*Company|Smith[ \t]*&[ \t]*Williamson|Stephenson[ \t]+Harwood|)__"
      UR"__(Yves[ \t]+Saint[ \t]+Laurent|Addleshaw[ \t]+Goddard|Alexander[ \t]+McQueen|)__"
      UR"__(Frankie[ \t]*&[ \t]*Benny['’]s|John[ \t]+Wiley[ \t]*&[ \t]*Sons|)__"
      UR"__(Marks[ \t]+and[ \t]+Spencer|Oscar[ \t]+de[ \t]+la[ \t]+Renta|Saffery[ \t]+Champness|)__"
      UR"__(Simmons[ \t]*&[ \t]*Simmons|Slaughter[ \t]+and[ \t]+May|Vivienne[ \t]+Westwood|)__"
      UR"__(Charles[ \t]+Tyrwhitt|Crockett[ \t]*&[ \t]*Jones|Douglas[ \t]*&[ \t]*Gordon|)__"
      UR"__(Dun[ \t]*&[ \t]*Bradstreet|Houghton[ \t]+Mifflin|Kirkland[ \t]*&[ \t]*Ellis|)__"
      UR"__(Latham[ \t]*&[ \t]*Watkins|Price[ \t]+Waterhouse|Simon[ \t]*&[ \t]*Schuster|)__"
      UR"__(St[ \t]+James['’]s[ \t]+Place|Stella[ \t]+McCartney|Arthur[ \t]+Andersen|Begbies[ \t]+Traynor|)__"
      UR"__(Brooks[ \t]+Brothers|Clifford[ \t]+Chance|Dolce[ \t]*&[ \t]*Gabbana|)__"
      UR"__(Harley-Davidson|Harry[ \t]+Ramsden['’]s|Lehman[ \t]+Brothers|)__"
      UR"__(Marsh[ \t]*&[ \t]*Parsons|Mishcon[ \t]+de[ \t]+Reya|Persimmon[ \t]+Homes|Strutt[ \t]*&[ \t]*Parker|)__"
      UR"__(Thomson[ \t]+Reuters|Wachtell[ \t]+Lipton|Bain[ \t]*&[ \t]*Company|)__"
      UR"__(Baker[ \t]+McKenzie|Balfour[ \t]+Beatty|Brewin[ \t]+Dolphin|Captain[ \t]+Morgan|Charles[ \t]+Schwab|)__"
      UR"__(Christian[ \t]+Dior|Close[ \t]+Brothers|Cravath[ \t]+Swaine|Giorgio[ \t]+Armani|Grant[ \t]+Thornton|)__"
      UR"__(Hackett[ \t]+London|Harper[ \t]+Collins|Harvey[ \t]+Nichols|Irwin[ \t]+Mitchell|Johnnie[ \t]+Walker|)__"
      UR"__(Kingston[ \t]+Smith|Kreston[ \t]+Reeves|Laing[ \t]+O['’]Rourke|Marsh[ \t]+McLennan|)__"
      UR"__(Moet[ \t]*&[ \t]*Chandon|Moore[ \t]+Stephens|Morgan[ \t]+Sindall|Morgan[ \t]+Stanley|)__"
      UR"__(Moët[ \t]*&[ \t]*Chandon|Osborne[ \t]+Clarke|Pinsent[ \t]+Masons|)__"
      UR"__(Taylor[ \t]+Wessing|Thierry[ \t]+Mugler|Tommy[ \t]+Hilfiger|Veuve[ \t]+Clicquot|)__"
      UR"__(Willmott[ \t]+Dixon|Allen[ \t]*&[ \t]*Overy|Bairstow[ \t]+Eves|Barratt[ \t]+Homes|)__"
      UR"__(Ben[ \t]*&[ \t]*Jerry['’]s|Burges[ \t]+Salmon|Ernst[ \t]*&[ \t]*Young|Faber[ \t]*&[ \t]*Faber|)__"
      UR"__(Galliford[ \t]+Try|Goldman[ \t]+Sachs|HarperCollins|Hogan[ \t]+Lovells|)__"
      UR"__(Jack[ \t]+Daniel['’]s|Louis[ \t]+Vuitton|Merrill[ \t]+Lynch|)__"
      UR"__(Ralph[ \t]*&[ \t]*Russo|Sidley[ \t]+Austin|Taylor[ \t]+Wimpey|Towers[ \t]+Watson|)__"
      UR"__(Travers[ \t]+Smith|Aston[ \t]+Martin|Calvin[ \t]+Klein|Carter[ \t]+Jonas|Clarks[ \t]+Shoes|)__"
      UR"__(Dom[ \t]+Pérignon|Estee[ \t]+Lauder|Estée[ \t]+Lauder|Hermes[ \t]+Paris|)__"
      UR"__(Kelly[ \t]+Services|Knight[ \t]+Frank|Levi[ \t]+Strauss|Morgan[ \t]+Lewis|)__"
      UR"__(Oliver[ \t]+Wyman|Paco[ \t]+Rabanne|Price[ \t]+Bailey|Ralph[ \t]+Lauren|Skadden[ \t]+Arps|)__"
      UR"__(Tommy[ \t]+Bahama|White[ \t]*&[ \t]*Case|Baker[ \t]+Botts|Baker[ \t]+Tilly|)__"
      UR"__(Bird[ \t]*&[ \t]*Bird|Dr\.[ \t]+Martens|Farrer[ \t]*&[ \t]*Co|)__"
      UR"__(Freshfields|Jose[ \t]+Cuervo|Julius[ \t]+Baer|)__"
      UR"__(Mayer[ \t]+Brown|McGraw[ \t]+Hill|Papa[ \t]+John['’]s|Premier[ \t]+Inn|)__"
      UR"__(Rolls-Royce|Sainsbury['’]s|Tim[ \t]+Hortons|Uncle[ \t]+Ben['’]s|)__"
      UR"__(Walt[ \t]+Disney|Warner[ \t]+Bros|Booz[ \t]+Allen|Davis[ \t]+Polk|Dr[ \t]+Martens|)__"
      UR"__(Jimmy[ \t]+Choo|Lands['’][ \t]+End|Linklaters|Max[ \t]+Factor|)__"
      UR"__(McDonald['’]s|Mr[ \t]+Kipling|Travelodge|Birds[ \t]+Eye|)__"
      UR"__(Carl['’]s[ \t]+Jr|DLA[ \t]+Piper|Dr[ \t]+Oetker|Ferragamo|Hugo[ \t]+Boss|)__"
      UR"__(Jones[ \t]+Day|Kellogg['’]s|Rathbones|Church['’]s|Clinique|Deloitte|)__"
      UR"__(L\.L\.Bean|Mulberry|Allianz|Foxtons|Kiehl['’]s|Lancôme|)__"
      UR"__(Ray-Ban|Savills|Wendy['’]s|Hermès|Hiscox|Revlon|Aviva)__";

const S& FIRM_PHRASE_SOURCE() {
  static const S s = U"(?<!\\w)" + phrase_alternation(FIRM_PHRASES, false) + U"(?!\\w)";
  return s;
}
}  // namespace

const Regex& FIRM_PHRASE_RX() {
  static const Regex rx(FIRM_PHRASE_SOURCE());
  return rx;
}

std::vector<Match> _firm_phrases(const WordIndex& words, std::u32string_view text) {
  // Asked by the chunk's person rules, then by the passes over the whole text.
  thread_local KeptMatches kept;
  return kept.get(text, [&] {
    if (!FIRM_PHRASE_GATE().open(words, text)) return std::vector<Match>{};
    return FIRM_PHRASE_RX().find_all(text);
  });
}

const PhraseGate& FIRM_PHRASE_GATE() {
  static const PhraseGate gate(FIRM_PHRASES, true);
  return gate;
}

namespace {
// "J.P. Morgan" is written out as its three openings ("JP", "J.", "J "), the
// same names as one "J\.?[ \t]*P" would match, so that the gate reads a whole
// "J" or a word starting "JP" rather than any word starting with "J".
const std::u32string_view BRAND_PHRASES =
      UR"(Johnson[ \t]*(?:&|and)[ \t]*Johnson|Morgan[ \t]+Stanley|JP\.?[ \t]*Morgan|J\.[ \t]*P\.?[ \t]*Morgan|J[ \t]+P\.?[ \t]*Morgan|Procter[ \t]*(?:&|and)[ \t]*Gamble|)"
      UR"(Wells[ \t]+Fargo|Marks[ \t]*(?:&|and)[ \t]*Spencer|M&S|Black[ \t]*(?:&|and)[ \t]*Decker|Merrill[ \t]+Lynch|Lloyds[ \t]+Bank|)"
      UR"(Goldman[ \t]+Sachs|Dow[ \t]+Jones|Ben[ \t]+Sherman|Harley[ \t]*-?[ \t]*Davidson|Rolls[ \t]*-?[ \t]*Royce|Abercrombie[ \t]*(?:&|and)[ \t]*Fitch|)"
      UR"(Dolce[ \t]*(?:&|and)[ \t]*Gabbana|Bang[ \t]*(?:&|and)[ \t]*Olufsen|Crabtree[ \t]*(?:&|and)[ \t]*Evelyn|Fortnum[ \t]*(?:&|and)[ \t]*Mason|)"
      UR"(Smith[ \t]*(?:&|and)[ \t]*Wesson|Barnes[ \t]*(?:&|and)[ \t]*Noble|Hewlett[ \t]*-?[ \t]*Packard|Charles[ \t]+Tyrwhitt|Holland[ \t]*(?:&|and)[ \t]*Barrett)";

const S& BRAND_PHRASE_SOURCE() {
  static const S s = U"(?<!\\w)" + phrase_alternation(BRAND_PHRASES, false) + U"(?!\\w)";
  return s;
}
}  // namespace

const Regex& BRAND_PHRASE_RX() {
  static const Regex rx(BRAND_PHRASE_SOURCE());
  return rx;
}

std::vector<Match> _brand_phrases(const WordIndex& words, std::u32string_view text) {
  // Asked twice by the chunk's person rules, then by the passes over the whole text.
  thread_local KeptMatches kept;
  return kept.get(text, [&] {
    if (!BRAND_PHRASE_GATE().open(words, text)) return std::vector<Match>{};
    return BRAND_PHRASE_RX().find_all(text);
  });
}

const PhraseGate& BRAND_PHRASE_GATE() {
  static const PhraseGate gate(BRAND_PHRASES, true);
  return gate;
}

const Regex& VERB_RX() {
  static const Regex rx(
      UR"([ \t]+(?:will|would|can|could|should|shall|may|might|must|is|was|has|had|have|does|did|also|still|just|already|)"
      UR"(never|then|said|sent|took|made|gave|got|went|came|told|wrote|met|paid|left|found|brought|bought|thinks|thought|knows|)"
      UR"(knew|kept|ran|led|held|sat|set|put|read|spoke|saw|built|won|lost|began|chose|)"
      UR"((?:need|want|plan|send|say|take|make|give|get|go|come|tell|write|meet|pay|leave|find|bring|buy|ask|confirm|own|)"
      UR"(handle|lead|run|join|sign|review|approve|manage|cover|hold|keep|prepare|share|check|update|agree|note|call|email|)"
      UR"(e-mail|expect|work|attend|report|request|reply|respond|suggest|propose|draft|circulate|upload|forward|submit|follow)(?:e?s)?|)"
      UR"([a-z]+ed)\b|,[ \t]*(?:can|could|would|will|please|pls|kindly|let|do|did|are|is|have)\b)");
  return rx;
}

const Regex& VENUE_AFTER_RX() {
  static const Regex rx = ci(
      UR"([ \t]+(?:office|offices|church|chapel|cathedral|station|airport|hotel|inn|school|academy|college|university|hospital|)"
      UR"(clinic|surgery|centre|center|branch|store|mall|stadium|arena|museum|gallery|library|campus|team|department|dept|trust|)"
      UR"(council|parish|depot|warehouse|site|plant|studio|lounge)\b)");
  return rx;
}

const Regex& IDENTITY_DOC_RX() {
  static const Regex rx = ci(
      UR"(passport|driver(?:'s|s)?[ \t]+licen[cs]e|identity[ \t]+card|\bid[ \t]+card|resident[ \t]+card|green[ \t]+card|)"
      UR"(employment[ \t]+authori[sz]ation|\bvisa\b|birth[ \t]+certificate|social[ \t]+security[ \t]+card|national[ \t]+id|)"
      UR"(\bI-(?:551|766|94)\b|паспорт|удостоверени[ея][ \t]+личности|reisepass|personalausweis)");
  return rx;
}

const Regex& HYPHEN_PLACE_RX() {
  static const Regex rx(
      UR"((?:-(?:on|upon|super|under|over|in|le|by|en|sur|am|the|de|la|les|sous|next|cum|with)(?:-(?:the|le|la))?-[A-Z][a-z]+){1,5})");
  return rx;
}

const NameWordSet& USPS_SUFFIX() {
  static const NameWordSet set = [] {
    NameWordSet s;
    for (std::u32string_view w : {U"alley", U"avenue", U"branch", U"bridge", U"brook", U"brooks", U"burg", U"burgs", U"bypass", U"camp",
                 U"canyon", U"cape", U"causeway", U"center", U"centers", U"circle", U"circles", U"cliff", U"cliffs", U"club",
                 U"common", U"corner", U"corners", U"course", U"court", U"courts", U"cove", U"coves", U"creek", U"crescent",
                 U"crest", U"crossing", U"crossroad", U"curve", U"dale", U"dam", U"divide", U"drive", U"drives", U"estate",
                 U"estates", U"expressway", U"extension", U"extensions", U"fall", U"falls", U"ferry", U"field", U"fields",
                 U"flat", U"flats", U"ford", U"fords", U"forest", U"forge", U"forges", U"fork", U"forks", U"fort", U"freeway",
                 U"garden", U"gardens", U"gateway", U"glen", U"glens", U"green", U"greens", U"grove", U"groves", U"harbor",
                 U"harbors", U"haven", U"heights", U"highway", U"hill", U"hills", U"hollow", U"inlet", U"island", U"islands",
                 U"isle", U"junction", U"junctions", U"key", U"keys", U"knoll", U"knolls", U"lake", U"lakes", U"land",
                 U"landing", U"lane", U"light", U"lights", U"loaf", U"lock", U"locks", U"lodge", U"loop", U"mall", U"manor",
                 U"manors", U"meadow", U"meadows", U"mews", U"mill", U"mills", U"mission", U"motorway", U"mount",
                 U"mountain", U"mountains", U"neck", U"orchard", U"oval", U"overpass", U"park", U"parks", U"parkway",
                 U"parkways", U"pass", U"passage", U"path", U"pike", U"pine", U"pines", U"place", U"plain", U"plains",
                 U"plaza", U"point", U"points", U"port", U"ports", U"prairie", U"radial", U"ramp", U"ranch", U"rapid",
                 U"rapids", U"rest", U"ridge", U"ridges", U"river", U"road", U"roads", U"route", U"row", U"rue", U"run",
                 U"shoal", U"shoals", U"shore", U"shores", U"skyway", U"spring", U"springs", U"spur", U"spurs", U"square",
                 U"squares", U"station", U"stravenue", U"stream", U"street", U"streets", U"summit", U"terrace",
                 U"throughway", U"trace", U"track", U"trafficway", U"trail", U"tunnel", U"turnpike", U"underpass", U"union",
                 U"unions", U"valley", U"valleys", U"via", U"viaduct", U"view", U"views", U"village", U"villages", U"ville",
                 U"vista", U"walk", U"walks", U"wall", U"way", U"ways", U"well", U"wells", U"rd", U"ln", U"st", U"ave",
                 U"dr", U"ct", U"pl", U"blvd", U"hwy", U"pkwy", U"cir", U"sq", U"trl", U"ter", U"close", U"wynd", U"quay",
                 U"wharf", U"yard", U"parade", U"rise", U"vale", U"gate"})
      s.insert(S(w));
    return s;
  }();
  return set;
}

bool street_suffix_word(std::u32string_view w) {
  static const Regex rx(STREET_SUFFIX + U"\\.?");
  // The street words as plain texts, sorted: a look-up in place of a pattern
  // call for each of the many words asked about.
  static const std::optional<std::vector<std::u32string>> words = [] {
    auto out = literal_phrases(STREET_SUFFIX);
    if (out) std::sort(out->begin(), out->end());
    return out;
  }();
  if (!words) return rx.full_match(w);
  auto listed = [&](std::u32string_view x) { return std::binary_search(words->begin(), words->end(), x); };
  return listed(w) || (w.ends_with(U'.') && listed(w.substr(0, w.size() - 1)));
}

bool affix_hyphen_before(std::u32string_view text, size_t pos) {
  if (pos == 0 || text[pos - 1] != U'-') return false;
  size_t n = 0;
  while (n < pos - 1 && text[pos - 2 - n] >= U'a' && text[pos - 2 - n] <= U'z') ++n;
  if (n < 2 || n > 5) return false;
  size_t start = pos - 1 - n;
  return start == 0 || (!is_word_char(text[start - 1]) && text[start - 1] != U'-');
}

bool affix_hyphen_after(std::u32string_view text, size_t pos) {
  if (pos >= text.size() || text[pos] != U'-') return false;
  size_t n = 0;
  while (pos + 1 + n < text.size() && text[pos + 1 + n] >= U'a' && text[pos + 1 + n] <= U'z') ++n;
  if (n < 2 || n > 10) return false;
  size_t end = pos + 1 + n;
  return end == text.size() || (!is_word_char(text[end]) && text[end] != U'-');
}

}  // namespace tw::detail
