// The fixed texts every stand-in depends on: the label from which the subkey
// is derived and the tag of every keyed decision. Changing any of them changes
// every stand-in ever made with a key, so they never change once chosen; a
// golden test guards them. A new decision gets a new tag here, distinct from
// all others.
#pragma once

#include <string_view>

namespace tw::tags {

// HMAC-SHA-256 label: the subkey is HMAC(key, LABEL).
inline constexpr std::string_view LABEL = "tarnwick/pseudonymizer/v1";

// Keyed core.
inline constexpr std::string_view TABLE = "tb";       // order of a keyed table
inline constexpr std::string_view CHARACTER = "ch";   // index of a character outside its alphabet

// Entry and dispatch.
inline constexpr std::string_view FALLBACK = "fb";    // same-shape scramble when a handler fails
inline constexpr std::string_view UNLISTED = "ut|";   // prefix of the tweak for a type name outside the table


// Shared last-four map.
inline constexpr std::string_view LAST4 = "l4";

// Phone numbers.
inline constexpr std::string_view PHONE_SHORT = "ph.s";      // fewer than four digits: same-shape scramble
inline constexpr std::string_view PHONE_ONE = "ph.1";        // national number of one digit
inline constexpr std::string_view PHONE_REST = "ph.r";       // national digits after the kept head
inline constexpr std::string_view PHONE_NANP10 = "ph.n10";   // ten NANP digits within an area-code group
inline constexpr std::string_view PHONE_NANP10_HASH = "ph.n10h";  // ten NANP digits with an invalid area code or exchange
inline constexpr std::string_view PHONE_NANP7 = "ph.n7";     // seven-digit local NANP number
inline constexpr std::string_view PHONE_NANP7_HASH = "ph.n7h";  // seven digits with an invalid exchange
inline constexpr std::string_view PHONE_EXT = "ph.x";        // extension digits

// Payment cards, IBANs, sort codes and account numbers.
inline constexpr std::string_view CARD_TAIL = "cd.t";        // card-tail digits left of the last four
inline constexpr std::string_view CARD_MIDDLE = "~cd.m";     // middle digits of a long card (holds its real tail)
inline constexpr std::string_view CARD_SHORT = "cd.s";       // body of a short card
inline constexpr std::string_view CARD_SHAPE = "cd.sh";      // card value with fewer than four digits
inline constexpr std::string_view CARD_MASKED = "cd.mk";     // digit runs of a masked card
inline constexpr std::string_view IBAN_SHAPE = "ib.sh";      // value that is no IBAN
inline constexpr std::string_view IBAN_BBAN = "ib.b";        // BBAN outside the UK and Ireland
inline constexpr std::string_view SORT_CODE = "sc";          // six-digit UK sort code
inline constexpr std::string_view ACCOUNT_HEAD = "~ac.h";    // account digits before the last four (holds them)
inline constexpr std::string_view ACCOUNT_HEAD_ZEROS = "z";  // suffix: second pass over a head of zeros

// Identity, tax and licence numbers.
inline constexpr std::string_view GENERIC_ID = "id";         // any identifier of no recognised form
inline constexpr std::string_view SSN_PAIR = "~ssn.p";       // area and group of an issued SSN (holds the serial)
inline constexpr std::string_view SSN_900 = "ssn.9";         // area and group from 900 (holds the serial)
inline constexpr std::string_view SSN_ODD = "ssn.o";         // all nine digits of an unissued SSN
inline constexpr std::string_view NINO = "ni";               // NINO with an allocated prefix
inline constexpr std::string_view NINO_UNALLOCATED = "ni.u"; // prefix and suffix of a NINO with another prefix
inline constexpr std::string_view NINO_DIGITS = "ni.d";      // digits of a NINO with another prefix
inline constexpr std::string_view EIN = "ein";
inline constexpr std::string_view ITIN = "itin";             // holds the real last four digits
inline constexpr std::string_view VAT = "vat";

// ZIP codes and postcodes.
inline constexpr std::string_view ZIP5 = "zp";               // last three digits of a ZIP, per two-digit prefix
inline constexpr std::string_view ZIP_SPLIT = "s";           // mark of the split ranges of prefix 00
inline constexpr std::string_view ZIP4 = "zp4";              // ZIP+4 extension (holds the real ZIP)
inline constexpr std::string_view ZIP_SHAPE = "zp.sh";       // value that is neither a ZIP nor a postcode
inline constexpr std::string_view UK_AREA = "uka";           // postcode area within its group
inline constexpr std::string_view UK_AREA_SHAPE = "uka.sh";  // outward letters that are no postcode area
inline constexpr std::string_view UK_INWARD = "ukin";        // inward code (holds the real outward code)

// IP addresses.
inline constexpr std::string_view IP = "ip";

// Dates of birth.
inline constexpr std::string_view DOB_SHAPE = "dob.sh";      // date that cannot be read
inline constexpr std::string_view DOB_CURRENT = "dob.c";     // month and day within the current year
inline constexpr std::string_view DOB_MAY = "dob.m";         // the number beside a 5
inline constexpr std::string_view DOB_DIAG = "dob.d";        // month equal to day, both 12 or below
inline constexpr std::string_view DOB_PAIR = "dob.p";        // unordered pair of small numbers
inline constexpr std::string_view DOB_ORIENT = "dob.o";      // orientation of the new pair
inline constexpr std::string_view DOB_LATE = "dob.l";        // month and day with a day from 13
inline constexpr std::string_view YEAR_OFFSET = "yr.o";      // keyed start of the year windows
inline constexpr std::string_view YEAR = "yr";               // year within its window
inline constexpr std::string_view BARE_YEAR = "yr.b";        // offset of a bare year that would stay

// Name classes, extension names, person maps and class maps.
inline constexpr std::string_view INITIAL_MAP = "im";      // keyed cycle of the letters of one initial tier
inline constexpr std::string_view EXT_ORDER = "xo";        // order of the extension names of one kind and letter
inline constexpr std::string_view PERSON_MAP = "pm";       // salt of a class half's person map
inline constexpr std::string_view LEN_JITTER = "pm.lj";    // length jitter of names paired within a letter
inline constexpr std::string_view COMMON_JITTER = "pm.cj"; // jitter of commonness when a letter has too few targets
inline constexpr std::string_view SPREAD = "pm.sp";        // offset of sources spread over targets
inline constexpr std::string_view TIER_STRONG = "pm.t1";   // strong surname-like given names onto surname-like rich ones
inline constexpr std::string_view TIER_SURNAME_LIKE = "pm.t2";  // surname-like given names onto surname-like ones
inline constexpr std::string_view TIER_RICH = "pm.t3";     // names with several listed short forms onto such names
inline constexpr std::string_view TIER_LISTED = "pm.t4";   // names with a same-letter listed short form
inline constexpr std::string_view TIER_SAME_LETTER = "pm.t5";  // names with any same-letter short form
inline constexpr std::string_view TIER_DUAL = "pm.du";     // surnames as usual as first names
inline constexpr std::string_view TIER_GAELIC = "pm.ga";   // Gaelic surnames of the American class
inline constexpr std::string_view TIER_WORLD_LISTED = "pm.wl";  // listed surnames of a world region
inline constexpr std::string_view FINAL_STAGE = "pm.f";    // what the tiers left of a letter
inline constexpr std::string_view BORROW = "pm.b";         // candidate drawn from a related class
inline constexpr std::string_view REPAIR = "pm.r";         // where a look-alike's swap search starts
inline constexpr std::string_view PICK = "pk";             // keyed pick from pools of names
inline constexpr std::string_view DERANGE = "dr";          // order of a group of street words

// Static per-key name table, hash pools, unknown names and name words.
inline constexpr std::string_view SPARE_ORDER = "st.sp";     // order of the spare given names
inline constexpr std::string_view CENSUS_FAMILY_PICK = "cf"; // census surname of a class's own family
inline constexpr std::string_view CENSUS_PROBE = "cp";       // census surname for a listed or unknown surname
inline constexpr std::string_view PROPOSAL_ORDER = "st.po";  // order in which class names claim their targets
inline constexpr std::string_view PENDING_ORDER = "st.pe";   // order in which the other listed names are resolved
inline constexpr std::string_view STATIC_PROBE = "st.pr";    // probes of a pool before its scan
inline constexpr std::string_view DUPLICATE = "st.du";       // offset of a given-name duplicate
inline constexpr std::string_view CENSUS_BIJECTION = "cb";   // tweak of a tier's census bijection
inline constexpr std::string_view CENSUS_JITTER = "cb.j";    // length jitter of census surnames
inline constexpr std::string_view CENSUS_OFFSET = "cb.o";    // offset of a census pairing
inline constexpr std::string_view CENSUS_REPAIR = "cb.r";    // where a census look-alike's swap search starts
inline constexpr std::string_view CENSUS_STAGE[] = {"cb.1", "cb.2", "cb.3", "cb.4", "cb.5", "cb.6"};
inline constexpr std::string_view STREET_CHOICE = "sw";      // nature word or surname for a street word
inline constexpr std::string_view NICK_ORDER = "nk.o";       // order of the short forms to link
inline constexpr std::string_view NICK_FREE = "nk.f";        // order of the free short forms and reserves

// Whole person names, other scripts and Cyrillic names.
inline constexpr std::string_view PERSON_PIECE = "pn.o";    // a token of a name that is no name word
inline constexpr std::string_view SCRIPT_PICK = "sn.pk";    // same-script name from one list
inline constexpr std::string_view SCRIPT_GENDER = "sn.g";   // gender of a name in both given lists
inline constexpr std::string_view SCRIPT_SCRAMBLE = "sn.sc"; // letters of a script without lists
inline constexpr std::string_view CYR_INITIAL = "cy.i";     // Cyrillic initial
inline constexpr std::string_view CYR_GIVEN_M = "cy.gm";    // Cyrillic masculine given name
inline constexpr std::string_view CYR_GIVEN_F = "cy.gf";    // Cyrillic feminine given name
inline constexpr std::string_view CYR_SURNAME = "cy.s";     // Cyrillic surname
inline constexpr std::string_view CYR_PATRONYMIC = "cy.p";  // Cyrillic patronymic

// Local parts, e-mail addresses and user names.
inline constexpr std::string_view LOCAL_DIGITS = "lp.d";    // digit run of a local part
inline constexpr std::string_view EMAIL_LOCAL = "em.sh";    // local part the rewrite left as it was
inline constexpr std::string_view USERNAME_LOCAL = "un.sh"; // user name the rewrite left as it was

// Web addresses and passwords.
inline constexpr std::string_view URL_SHAPE = "url.sh";     // web address with white space inside
inline constexpr std::string_view PASSWORD = "pw";          // password tries

// Towns, cities and streets.
inline constexpr std::string_view US_CITY = "ct.us";        // city within its state's list
inline constexpr std::string_view COMPOSITE_PLACE = "ct.c"; // invented place name
inline constexpr std::string_view HOUSE = "hs";             // house number (a street key follows when known)
inline constexpr std::string_view UNIT_LETTER = "hs.ul";    // place of a unit letter outside A-H
inline constexpr std::string_view UNIT_SHIFT = "hs.us";     // shift of a unit letter, by the number before it
inline constexpr std::string_view COMPASS = "cmp";          // one keyed cycle of the compass directions
inline constexpr std::string_view STREET_CLASH = "sw.c";    // street word when the stand-in is the street's own
inline constexpr std::string_view CYR_STREET = "cy.st";     // Cyrillic street name
inline constexpr std::string_view CYR_POSTCODE = "cy.pc";   // Russian or Ukrainian postcode
inline constexpr std::string_view ADDRESS_SHAPE = "ad.sh";  // address the rules left as it was

}  // namespace tw::tags
