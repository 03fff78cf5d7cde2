// Role and function mailboxes: the core list of English role local parts,
// department words of other business languages, and local parts built from
// business-process nouns, plain English words and numbers.
#include "detect/org/role_mailboxes.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/english_words.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/name_words.h"
#include "detect/org/brand_words.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// The words are lower case and written without accents or umlauts ("buero", "comptabilite"), and
// the look-up is exact, so a caller must hand in a lower-cased piece.
const WordSet32& FOREIGN_ROLE_WORDS() {
  static const WordSet32 s{
      // German
      U"buchhaltung", U"rechnung", U"rechnungen", U"rechnungswesen", U"finanzen", U"finanzbuchhaltung", U"fibu",
      U"einkauf", U"verkauf", U"vertrieb", U"kontakt", U"zentrale", U"kundenservice", U"kundendienst", U"auftrag",
      U"bestellung", U"bestellungen", U"lager", U"versand", U"buero", U"sekretariat", U"verwaltung", U"empfang",
      U"anfrage", U"anfragen", U"presse", U"karriere", U"bewerbung", U"datenschutz", U"mahnwesen", U"zahlungen",
      U"personalabteilung", U"steuern", U"lohn", U"lohnbuchhaltung",
      // French
      U"comptabilite", U"compta", U"facturation", U"factures", U"facture", U"contact", U"commercial", U"ventes",
      U"achats", U"accueil", U"direction", U"administration", U"rh", U"recrutement", U"juridique", U"tresorerie",
      U"serviceclient", U"client", U"clients",
      // Spanish
      U"contabilidad", U"facturacion", U"facturas", U"ventas", U"compras", U"administracion", U"contacto",
      U"atencion", U"clientes", U"rrhh", U"tesoreria", U"pedidos",
      // Italian
      U"amministrazione", U"contabilita", U"fatture", U"fatturazione", U"vendite", U"acquisti", U"contatti",
      U"segreteria", U"ufficio", U"ordini",
      // Dutch
      U"boekhouding", U"administratie", U"facturen", U"factuur", U"verkoop", U"inkoop", U"klantenservice",
      // Polish
      U"ksiegowosc", U"faktury", U"sprzedaz", U"biuro", U"zamowienia",
      // Russian in Latin letters
      U"buh", U"buhgalteria", U"bukhgalteriya", U"buhgalteriya", U"bugalteria", U"schet", U"scheta", U"oplata",
      U"zakaz", U"zakazy", U"prodazhi", U"ofis", U"sekretar", U"kadry", U"priemnaya", U"zakupki", U"snab",
      U"snabzhenie", U"dogovor", U"dogovory", U"kancelyariya"};
  return s;
}

// One of these is enough to make a local part functional in _function_mailbox, provided its other
// pieces pass there too.
const WordSet32& FUNCTION_NOUNS() {
  static const WordSet32 s{
      U"onboarding", U"offboarding", U"setup", U"claims", U"underwriting", U"renewals", U"renewal", U"servicing",
      U"loans", U"lending", U"mortgage", U"mortgages", U"deposits", U"cards", U"escrow", U"closing", U"closings",
      U"title", U"titles", U"benefits", U"hiring", U"grants", U"audit", U"audits", U"filings", U"filing", U"docs",
      U"documents", U"records", U"requests", U"request", U"desk", U"team", U"teams", U"dept", U"department",
      U"admin", U"vendor", U"vendors", U"supplier", U"suppliers", U"contracts", U"contract", U"notices", U"notice",
      U"deals", U"deal", U"tenders", U"tender", U"bids", U"bid", U"quotes", U"quote", U"rfp", U"rfq", U"po",
      U"purchase", U"purchases", U"procurement", U"sourcing", U"expenses", U"expense", U"travel", U"fleet",
      U"assets", U"asset", U"tax", U"taxes", U"vat", U"customs", U"import", U"export", U"imports", U"exports",
      U"trade", U"trading", U"settlements", U"settlement", U"clearing", U"custody", U"treasury", U"cash",
      U"receipts", U"receipt", U"statements", U"statement", U"disputes", U"dispute", U"chargebacks", U"fraud",
      U"risk", U"kyc", U"aml", U"portal", U"service", U"services", U"operations", U"ops", U"accounts", U"account",
      U"payable", U"payables", U"receivable", U"receivables", U"billing", U"invoices", U"invoicing", U"payments",
      U"payroll", U"referral", U"referrals"};
  return s;
}

// These count as functional beside a longer word, but _function_mailbox refuses a local part made
// of nothing else: "hr-payroll" passes, "it.hr" does not. "po" is a function noun as well and
// still fails there on its own.
const WordSet32& DEPT_ACRONYMS() {
  static const WordSet32 s{U"it", U"hr", U"ap", U"ar", U"ir", U"pr", U"qa", U"cs", U"gl", U"po", U"hq", U"fp"};
  return s;
}

// Empty pieces are dropped, so "vendor--payments" and "vendor-payments" both give two pieces, and
// a local part of separators alone gives none.
std::vector<S> local_pieces(SV lower_local) {
  std::vector<S> out;
  S cur;
  for (char32_t c : lower_local) {
    if (c == U'.' || c == U'_' || c == U'-' || c == U'+') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has no promised content, so it is emptied by hand before the next
      // piece begins.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool in(const WordSet32& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }

bool name_word(SV w) { return in(_first_names(), w) || in(_last_names(), w); }

// Words that are also a given or family name are left out, so that a person's address is not read
// as plain English.
bool plain_word(SV w) { return w.size() >= 3 && english_mailbox_form(w) && !name_word(w); }

}  // namespace

// The closing dot ties the match to a whole first label: "@web.de" matches, "@webshop.de" and
// "@mail2.example" do not.
const Regex& FREEMAIL() {
  // First labels of the big international webmail services and of the main
  // national ones (Germany, France, Italy, Czech Republic, Poland, Russia,
  // Ukraine, China).
  static const Regex rx(
      UR"((?i)@(?:gmail|googlemail|yahoo|ymail|hotmail|outlook|live|msn|aol|icloud|protonmail|proton|zoho|gmx|web|)"
      UR"(t-online|freenet|orange|laposte|free|sfr|libero|virgilio|seznam|centrum|wp|onet|interia|mail|yandex|)"
      UR"(rambler|ukr|qq|163)\.)");
  return rx;
}

bool function_word(SV w) {
  return in(FUNCTION_NOUNS(), w) || in(tables_seam::ROLE_MAILBOXES(), w) || in(FOREIGN_ROLE_WORDS(), w);
}

namespace {
bool role_mailbox_read(SV local, SV domain) {
  // The role list is asked before the webmail test, so its yes stands even for a webmail host. The
  // word tests below it are not tried for such a host.
  if (_role_local(local, domain)) return true;
  if (!domain.empty() && FREEMAIL().match_at(U"@" + S(domain), 0)) return false;
  S lower = lower_word(local);
  std::vector<S> pieces = local_pieces(lower);
  if (pieces.empty() || pieces.size() > 3) return false;
  if (pieces.size() <= 2) {
    bool listed = std::all_of(pieces.begin(), pieces.end(), [](const S& p) {
      return in(FOREIGN_ROLE_WORDS(), p) || in(tables_seam::ROLE_MAILBOXES(), p);
    });
    bool foreign = std::any_of(pieces.begin(), pieces.end(), [](const S& p) { return in(FOREIGN_ROLE_WORDS(), p); });
    // At least one foreign word is required here. A pair made only of English role words goes on
    // to _function_mailbox, which knows the same role list through function_word.
    if (listed && foreign) return true;
  }
  return _function_mailbox(lower);
}
}  // namespace

bool role_mailbox(SV local, SV domain) {
  // The same addresses are asked about again and again (by the host names
  // and by the contact lines, of each chunk and of the whole text): each
  // thread keeps its answers, keyed by the local part's length, the local
  // part and the domain, and starts afresh past its bound.
  thread_local std::unordered_map<S, bool> answers;
  // The leading length keeps the two parts apart: without it, local "ab" with domain "c" and local
  // "a" with domain "bc" would share the key "abc".
  S key(1, static_cast<char32_t>(local.size()));
  key.append(local).append(domain);
  if (auto it = answers.find(key); it != answers.end()) return it->second;
  if (answers.size() >= 4096) answers.clear();
  const bool role = role_mailbox_read(local, domain);
  answers.emplace(std::move(key), role);
  return role;
}

// Each piece must be explained as a known word or a glued pair; one unexplained piece refuses the
// whole local part.
bool _function_mailbox(SV local) {
  static const Regex number_run(UR"(\d{3})");
  // This looks at the whole local part before the digits are cut off below. Three digits in a row
  // let plain English words pass without a function noun.
  const bool numbered = number_run.contains(local);
  std::vector<S> words;
  for (S chunk : local_pieces(local)) {
    // Digits come off both ends of a piece: "invoices001" leaves "invoices", and "001" leaves
    // nothing and is skipped. Digits inside a piece stay and fail the letter test.
    size_t a = 0, b = chunk.size();
    while (a < b && chunk[a] >= U'0' && chunk[a] <= U'9') ++a;
    while (b > a && chunk[b - 1] >= U'0' && chunk[b - 1] <= U'9') --b;
    SV piece = SV(chunk).substr(a, b - a);
    if (piece.empty()) continue;
    if (!all_letters(piece)) return false;
    // This comes before the name test, so a function word that is also somebody's name is still
    // accepted.
    if (in(DEPT_ACRONYMS(), piece) || function_word(piece) || plain_word(piece)) {
      words.emplace_back(piece);
      continue;
    }
    if (name_word(piece)) return false;
    // A glued pair such as "vendorpayments": both halves words, one of them a function noun.
    bool split = false;
    // Both halves have at least three letters, so a piece under six letters is never split. For
    // "vendorpayments" the cut at k = 6 gives "vendor" and "payments", both function nouns. The
    // first cut that fits is taken.
    for (size_t k = 3; k + 3 <= piece.size() && !split; ++k) {
      SV head = piece.substr(0, k), tail = piece.substr(k);
      bool fh = function_word(head), ft = function_word(tail);
      if ((fh || plain_word(head)) && (ft || plain_word(tail)) && (fh || ft)) {
        words.emplace_back(head);
        words.emplace_back(tail);
        split = true;
      }
    }
    if (!split) return false;
  }
  // A local part of digits or separators alone arrives here without words, and a number by itself
  // names no department.
  if (words.empty()) return false;
  bool functional = std::any_of(words.begin(), words.end(),
                                [](const S& w) { return function_word(w) || in(DEPT_ACRONYMS(), w); });
  bool all_acronyms = std::all_of(words.begin(), words.end(), [](const S& w) { return in(DEPT_ACRONYMS(), w); });
  // Digits do not rescue short forms: "hr123" is numbered and functional, yet its only word is an
  // acronym, so the answer is no.
  return (numbered || functional) && !all_acronyms;
}

}  // namespace tw::detail
