// Brand, invented-word and ordinary-word tests. The word sets and the
// compound tails are built once per process on first use (function-local
// statics, so concurrent first calls from several file threads are safe).
#include "detect/org/brand_words.h"

#include <algorithm>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// First parts of double given names and of surnames with an inner capital, such as "MaryAnn" or
// "VanDyke". Several are English words too ("van", "rose", "ten"), so camel_brand refuses these
// heads before it asks the English list.
const WordSet32& NAME_PREFIX() {
  static const WordSet32 s{U"abu",  U"ann",  U"ben",  U"bin",  U"dar",   U"del",   U"ibn",  U"jon",  U"kay",
                           U"lee",  U"lou",  U"mac",  U"mar",  U"sha",   U"ten",   U"ter",  U"van",  U"von",
                           U"anne", U"beth", U"fitz", U"mary", U"rose",  U"della", U"vander"};
  return s;
}

// Endings that mark a coined name by themselves: coined_brand asks only for three more letters
// before them, not for an English head.
constexpr SV BRAND_SUFFIX[] = {U"soft", U"ware", U"tech", U"tronic", U"tronics",
                               U"logic", U"pay", U"hub", U"desk", U"labs"};

// Endings that derive one word from another rather than join two. Cuts such as "ship" + "ment" are
// counted in _compound_tails like any other, so without this list the ending could pass there as
// the second half of a compound.
const WordSet32& DERIV() {
  static const WordSet32 s{U"able", U"ably", U"ally", U"ance", U"ence", U"eous", U"hood", U"ible", U"ings",
                           U"ious", U"less", U"like", U"ling", U"logy", U"ment", U"most", U"ness", U"ship",
                           U"sion", U"some", U"tion", U"ward", U"ways", U"wise", U"ament", U"ation", U"fully",
                           U"ments", U"ology", U"tical", U"wards", U"mental", U"ration", U"ability"};
  return s;
}

const WordSet32& COURTESY() {
  static const WordSet32 s{U"hej",      U"olá",       U"ciao",       U"dank",        U"gruß",        U"hola",
                           U"tack",     U"danke",     U"gruss",      U"grüße",       U"hallo",       U"merci",
                           U"salut",    U"děkuji",    U"grazie",     U"grüsse",      U"kiitos",      U"saluti",
                           U"servus",   U"bonjour",   U"gracias",    U"groeten",     U"saludos",     U"spasibo",
                           U"cordiali", U"dziękuję",  U"köszönöm",   U"obrigada",    U"obrigado",    U"mulțumesc",
                           U"hälsningar", U"pozdrawiam", U"atentamente", U"teşekkürler", U"cordialement",
                           U"atenciosamente"};
  return s;
}

// Abbreviations stand here without their full stop, since brand_plain has already stripped it:
// "inkl." is looked up as "inkl".
const WordSet32& DE_FUNCTION() {
  static const WordSet32 s{U"bei",   U"für",   U"ihr",    U"mit",    U"zum",    U"zur",     U"ihre",
                           U"inkl",  U"laut",  U"nach",   U"sehr",   U"zzgl",   U"bitte",   U"gemäß",
                           U"ihren", U"ihrer", U"netto",  U"unser",  U"brutto", U"gesamt",  U"unsere",
                           U"vielen", U"geehrte", U"unseren", U"geehrter", U"freundlichen"};
  return s;
}

// Used with full_match, so at least three letters must stand before the ending, as in "miet" +
// "vertrag". The ending "recht" counts only after s, n, er or t: "mietrecht" passes, the name
// "albrecht" does not.
const Regex& DE_NOUN_RX() {
  static const Regex rx(
      UR"((?i)[a-zäöüß]{3,}(?:ungen|ung|heit|keit|schaft|schrift|bericht|technik|adresse|nummer|datum|betrag|preis|)"
      UR"(rechnung|vertrag|lieferung|zahlung|angebot|auftrag|steuer|summe|protokoll|bedingungen|bar|tät|stelle|)"
      UR"(anschrift|konto|abteilung|leitung|vorrichtung|zeitraum|nr|(?<=s|n|er|t)recht))");
  return rx;
}

bool english(SV w) { return _english().contains(w); }
bool first_name(SV w) { return _first_names().contains(w); }
bool last_name(SV w) { return _last_names().contains(w); }

}  // namespace

// coined_brand and ordinary_word look words up in this form, because the lists are lower case.
// camel_brand takes the raw word instead, as it needs the capitals.
S brand_plain(SV w) {
  const S cut = cut_possessive(w);
  return lower_word(stripped(cut, U".,;:"));
}

const FixedTextSet& _english() { return tables_seam::english(); }

const WordSet32& _first_names() {
  static const WordSet32 s = [] {
    const auto& lexicon = tables_seam::name_lexicon().first;
    WordSet32 out(lexicon.begin(), lexicon.end());
    out.insert(tables_seam::en_first_names().begin(), tables_seam::en_first_names().end());
    out.insert(tables_seam::latin_given().begin(), tables_seam::latin_given().end());
    return out;
  }();
  return s;
}

// Holds only the two sources merged here; coined_brand asks for a census rank separately, and
// later.
const WordSet32& _last_names() {
  static const WordSet32 s = [] {
    const auto& lexicon = tables_seam::name_lexicon().second;
    WordSet32 out(lexicon.begin(), lexicon.end());
    out.insert(tables_seam::en_last_names().begin(), tables_seam::en_last_names().end());
    return out;
  }();
  return s;
}

// Cuts each long word at every place, counts how often each tail follows an English head, once
// over the English words and once over the census names, and keeps the tails that are common in
// the first and rare in the second.
const WordSet32& _compound_tails() {
  static const WordSet32 tails = [] {
    // Views into the English set, so counting every cut allocates nothing.
    std::unordered_set<SV> eng;
    eng.reserve(_english().size());
    for (const S& w : _english()) eng.insert(w);
    // Every cut with an English head of 3+ letters and an English tail of 4+.
    auto count = [&](const auto& words, std::unordered_map<SV, int>& into) {
      for (const S& word : words) {
        SV w = word;
        // A head of three letters and a tail of four make seven the shortest word that can be cut.
        if (w.size() < 7) continue;
        for (size_t k = 3; k + 4 <= w.size(); ++k) {
          auto tail = eng.find(w.substr(k));
          if (tail != eng.end() && eng.count(w.substr(0, k))) ++into[*tail];
        }
      }
    };
    std::unordered_map<SV, int> d, f;
    count(_english(), d);
    count(tables_seam::census_all(), f);
    WordSet32 out;
    for (const auto& [tail, n] : d) {
      auto in_census = f.find(tail);
      int fn = in_census == f.end() ? 0 : in_census->second;
      // The tail must end at least 8 English compounds and at most a quarter as many census names:
      // with n = 8, two names keep it (4 * 2 <= 8) and three drop it (12 > 8).
      if (n >= 8 && 4 * fn <= n && tail.size() >= 4 && !DERIV().contains(tail)) out.insert(S(tail));
    }
    return out;
  }();
  return tails;
}

bool camel_brand(SV w) {
  static const Regex shape(UR"((?:[A-Z][a-z]+){2,})");
  if (!shape.full_match(w)) return false;
  // The full match above guarantees a second capital, so the scan stops inside the word: for
  // "PayStream" at 3, which gives the head "pay".
  size_t second = 1;
  while (second < w.size() && !(w[second] >= U'A' && w[second] <= U'Z')) ++second;
  S head = lower_word(w.substr(0, second));
  S whole = lower_word(w);
  // The whole word is looked up too, so a listed name written with an inner capital is not taken
  // for a brand.
  if (NAME_PREFIX().count(head) || first_name(whole) || last_name(whole)) return false;
  return head.size() >= 3 && english(head);
}

bool coined_brand(SV w) {
  S p = brand_plain(w);
  if (p.size() < 7 || !all_letters(p) || english(p) || first_name(p) || last_name(p)) return false;
  if (_surname_like(p) || strong_surname_latin(p) || tables_seam::PLACES().count(p)) return false;
  // This test comes before the census one, so a brand ending wins even over a word with a census
  // rank. "zentrosoft" has 10 letters and needs 4 + 3.
  for (SV suffix : BRAND_SUFFIX)
    if (SV(p).ends_with(suffix) && p.size() >= suffix.size() + 3) return true;
  if (census_rank_of(p)) return false;
  const auto& tails = _compound_tails();
  // Tries every cut that leaves a head of three letters and a tail of four, the same limits
  // _compound_tails counts with.
  for (size_t k = 3; k + 4 <= p.size(); ++k)
    if (english(SV(p).substr(0, k)) && tails.count(p.substr(k))) return true;
  return false;
}

// Name lists are asked first and win over all later tests. A plain English word gets false here
// unless it is also a listed greeting or function word, because the noun and plural branches both
// require a word outside the English list.
bool ordinary_word(SV w) {
  S p = brand_plain(w);
  if (!all_letters(p) || first_name(p) || last_name(p)) return false;
  // Placed before the surname-shape tests, so a greeting that happens to look like a surname is
  // still accepted.
  if (COURTESY().count(p) || DE_FUNCTION().count(p)) return true;
  if (_surname_like(p) || strong_surname_latin(p)) return false;
  if (p.size() >= 8 && !english(p) && (DE_NOUN_RX().full_match(p) || de_compound(p))) return true;
  if (p.size() >= 6 && !english(p)) {
    // Both endings are tried because either may leave the listed stem: "s" gives "invoice" from
    // "invoices", "es" gives "branch" from "branches".
    for (SV ending : {SV(U"s"), SV(U"es")}) {
      if (!SV(p).ends_with(ending)) continue;
      S stem = p.substr(0, p.size() - ending.size());
      // The stem must not be a name either, or the plural or genitive of a name that is also an
      // English word would count as everyday vocabulary.
      if (english(stem) && !first_name(stem) && !_surname_like(stem)) return true;
    }
  }
  return false;
}

}  // namespace tw::detail
