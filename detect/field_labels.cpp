// The field-label vocabulary and its tests. Tables and patterns are built once
// on first use and never change, so every function here is safe from any thread.
#include "detect/field_labels.h"
#include "detect/pattern_flags.h"
#include "detect/phrase_alternation.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/text.h"

namespace tw {

// A bare alternation without a group of its own. DOC_NUMBER and ORG_NUMBER splice it between other
// alternatives inside (?:...), and any new user must group it too, or text beside it would bind to
// the first or last word alone.
const std::u32string_view DOC_NUMBER_WORDS = U"policy (?:no|number|#)|invoice|order|po|reference|ref|case|claim|ticket";

// Also an ungrouped alternation, so it needs a (?:...) around it. The literals are joined into one
// string: the bar ending each line but the last keeps the neighbouring words apart.
const std::u32string_view REFERENCE_LABELS =
    U"trace|txn|trans(?:action)?|auth(?:orisation|orization)?|approval|batch|ref(?:erence)?|invoice|inv|"
    U"confirmation|conf|receipt|order|rrn|arn|stan|sequence|seq|journal|voucher|ticket|booking|reservation|"
    U"tracking|settlement";

namespace detail {

// Words stand in their natural spelling, and PHRASES() brings them to the form that _norm gives a
// label. Row order matters only between phrases of equal length, which keep it in the stable sort
// there. names_birth builds its pattern from the "dob" row, so a word added to that row changes
// both label_kinds and names_birth.
const std::vector<std::pair<std::string_view, std::vector<std::u32string>>>& KIND_WORDS() {
  static const std::vector<std::pair<std::string_view, std::vector<std::u32string>>> table{
      {"person", {U"name", U"full name", U"legal name", U"preferred name", U"employee", U"employee name", U"staff", U"worker", U"contractor", U"payee", U"beneficiary", U"account holder", U"holder", U"cardholder", U"card holder", U"card member", U"member name", U"passenger", U"traveler", U"traveller", U"guest", U"patient", U"tenant", U"applicant", U"candidate", U"insured", U"policyholder", U"policy holder", U"spouse", U"dependent", U"dependant", U"next of kin", U"emergency contact", U"contact name", U"surname", U"last name", U"first name", U"given name", U"family name", U"investor", U"shareholder", U"stockholder", U"holder name", U"recipient", U"student", U"participant", U"attendee", U"signatory", U"signer", U"requester", U"requestor", U"submitted by", U"prepared by", U"approved by", U"reviewed by", U"cardmember", U"remitter", U"payer", U"sender", U"ordering party", U"originator", U"фио", U"ф.и.о", U"имя", U"фамилия", U"отчество", U"сотрудник", U"работник", U"получатель", U"плательщик", U"піб", U"прізвище", U"ім'я", U"працівник", U"отримувач", U"vorname", U"nachname", U"mitarbeiter", U"mitarbeiterin", U"empfänger", U"kontoinhaber", U"inhaber", U"nom", U"prénom", U"prenom", U"salarié", U"salarie", U"bénéficiaire", U"beneficiaire", U"titulaire", U"nombre", U"apellido", U"apellidos", U"empleado", U"beneficiario", U"titular"}},
      {"contact", {U"contact", U"contact person", U"ap contact", U"ar contact", U"billing contact", U"sales contact", U"attn", U"attention", U"representative", U"rep", U"sales rep", U"account manager", U"relationship manager", U"account executive", U"ansprechpartner", U"ansprechpartnerin", U"контактное лицо", U"контакт", U"interlocuteur", U"contacto"}},
      {"org", {U"company", U"company name", U"vendor", U"vendor name", U"supplier", U"merchant", U"employer", U"bank", U"bank name", U"institution", U"issuer", U"insurer", U"carrier", U"customer name", U"organisation", U"organization", U"firm", U"entity", U"legal entity", U"business name", U"business", U"dba", U"doing business as", U"trade name", U"trading name", U"counterparty", U"контрагент", U"организация", U"поставщик", U"банк", U"firma", U"unternehmen", U"lieferant", U"société", U"societe", U"fournisseur", U"empresa", U"proveedor"}},
      {"id", {U"ssn", U"social security", U"social security number", U"sin", U"nino", U"national insurance", U"tin", U"itin", U"tax id", U"taxpayer id", U"tax number", U"tax no", U"tax identification", U"personal id", U"national id", U"id number", U"id no", U"id #", U"identification number", U"document number", U"document no", U"doc no", U"passport", U"passport no", U"passport number", U"driver license", U"driver's license", U"drivers license", U"driver licence", U"driving licence", U"license no", U"licence no", U"dl no", U"a-number", U"alien number", U"uscis number", U"steuer-id", U"steuer id", U"steueridentifikationsnummer", U"steuernummer", U"personalausweis", U"ausweisnummer", U"инн", U"снилс", U"паспорт", U"рнокпп", U"ипн", U"ідентифікаційний", U"pesel", U"nif", U"nie", U"dni", U"codice fiscale", U"bsn", U"numéro de sécurité sociale", U"nir", U"permit number", U"visa number", U"employee id", U"employee no", U"employee number", U"staff id", U"staff no", U"staff number", U"personnel no", U"personnel number", U"badge", U"badge no", U"badge id", U"member id", U"member no", U"member number", U"membership no", U"membership number", U"patient id", U"patient no", U"student id", U"student no", U"student number", U"resident id", U"id card", U"identity card", U"identity document", U"license number", U"licence number"}},
      {"account", {U"iban", U"account number", U"account no", U"account #", U"acct", U"acct no", U"acct #", U"bank account", U"card number", U"card no", U"card #", U"pan", U"счёт", U"счет", U"расчётный счёт", U"лицевой счёт", U"рахунок", U"kontonummer", U"numéro de compte", U"numero de cuenta", U"cuenta"}},
      {"dob", {U"date of birth", U"dob", U"birth date", U"birthdate", U"birthday", U"born", U"дата рождения", U"дата народження", U"geburtsdatum", U"date de naissance", U"fecha de nacimiento", U"data di nascita", U"d.o.b", U"geb."}},
      {"address", {U"address", U"home address", U"mailing address", U"residential address", U"residence", U"street address", U"permanent address", U"contact address", U"адрес", U"адреса", U"адрес регистрации", U"anschrift", U"adresse", U"wohnadresse", U"dirección", U"direccion", U"domicilio", U"indirizzo", U"street", U"street line", U"address line", U"address 1", U"address1", U"addr", U"addr1", U"straße", U"strasse", U"улица"}},
      {"postcode", {U"postcode", U"post code", U"postal code", U"zip", U"zip code", U"zipcode", U"plz", U"postleitzahl", U"code postal", U"código postal", U"codigo postal", U"индекс", U"почтовый индекс"}},
      {"phone", {U"phone", U"telephone", U"tel", U"fax", U"telefax", U"mobile", U"cell", U"cell phone", U"mobile phone", U"home phone", U"телефон", U"моб", U"мобильный", U"телефон мобильный", U"handy", U"telefon", U"téléphone", U"portable", U"teléfono", U"móvil"}},
      {"email", {U"email", U"e-mail", U"mail", U"personal email", U"почта", U"эл. почта", U"courriel", U"correo"}},
      {"place", {U"city", U"cities", U"town", U"village", U"location", U"place", U"county", U"state", U"province", U"region", U"country", U"district", U"suburb", U"locality", U"municipality", U"territory", U"area", U"destination", U"origin", U"branch", U"site", U"depot", U"store", U"venue", U"port", U"airport", U"station", U"office", U"ort", U"stadt", U"wohnort", U"ville", U"lieu", U"ciudad", U"localidad", U"città", U"город", U"населенный пункт", U"місто"}},
      {"username", {U"username", U"user name", U"login", U"user id", U"userid", U"handle", U"screen name", U"логин"}},
  };
  return table;
}

namespace {

// The apostrophe is not a separator here, so words such as "ім'я" stay whole.
const Regex& norm_space() {
  static const Regex rx(UR"([\s_\-./:#()\[\],;*]+)");
  return rx;
}

// Every run of separators becomes one blank.
std::u32string squeeze_separators(std::u32string_view s) {
  std::u32string out;
  size_t pos = 0;
  Match m;
  while (norm_space().search(s, pos, m)) {
    out.append(s.substr(pos, m.start() - pos));
    out += U' ';
    pos = m.end();
  }
  out.append(s.substr(pos));
  return out;
}

// `from` must not be empty: an empty string is found at every position and the loop would not end.
std::u32string replace_all(std::u32string s, std::u32string_view from, std::u32string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::u32string::npos) {
    s.replace(pos, from.size(), to);
    // Stepping over the inserted text keeps a replacement that itself contains `from` from being
    // replaced again.
    pos += to.size();
  }
  return s;
}

// The blank on each side lets a plain substring search match whole words: " ort " is not found in
// " port ".
std::u32string pad(std::u32string_view s) { return U" " + std::u32string(trim(s)) + U" "; }

bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

}  // namespace

// The position of a phrase here is its priority. PHRASES_BY_FIRST_WORD stores these positions and
// label_kinds tries phrases by rising position.
const std::vector<std::pair<std::u32string, std::string_view>>& PHRASES() {
  static const std::vector<std::pair<std::u32string, std::string_view>> phrases = [] {
    std::vector<std::pair<std::u32string, std::string_view>> v;
    // The "#" must become " no " before the separators are squeezed, since "#" is a separator
    // itself and would be lost. "id #" thus ends as " id no ".
    for (const auto& [kind, words] : KIND_WORDS())
      for (const auto& w : words) v.emplace_back(pad(squeeze_separators(to_lower(replace_all(w, U"#", U" no ")))), kind);
    // Longest first, so a specific phrase uses up its words before a shorter one inside it can
    // claim them. "Bank name" matches " bank name " (org), and nothing is left for " name "
    // (person).
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return v;
  }();
  return phrases;
}

namespace {
// The phrases by their first word. A phrase is padded with blanks, so where
// it stands in a padded label its first word is one of the label's words
// (split at blanks); and replacing found phrases by " | " never makes a
// phrase without a bar appear where none stood. A label is therefore asked
// only about the phrases its own words open, in the phrases' order.
struct PhrasesByFirstWord {
  // Values are positions in PHRASES(). The transparent hash and comparison allow lookup by a
  // string_view, without building a string for each word of a label.
  std::unordered_map<std::u32string, std::vector<uint32_t>, TextHash, std::equal_to<>> by_word;
  std::vector<uint32_t> always;  // phrases without a first word, or with a bar
};
const PhrasesByFirstWord& PHRASES_BY_FIRST_WORD() {
  static const PhrasesByFirstWord index = [] {
    PhrasesByFirstWord out;
    const auto& phrases = detail::PHRASES();
    for (uint32_t k = 0; k < phrases.size(); ++k) {
      const std::u32string_view p = phrases[k].first;
      const size_t end = p.find(U' ', 1);
      // For " tax id " the blank is found at 4 and the key is "tax". An empty phrase would be two
      // blanks, with `end` at 1; it has no key and goes to `always`, as does a phrase with a bar,
      // because the bars that label_kinds inserts could complete it.
      if (p.size() < 2 || p[0] != U' ' || end == std::u32string_view::npos || end == 1 ||
          p.find(U'|') != std::u32string_view::npos) {
        out.always.push_back(k);
        continue;
      }
      out.by_word[std::u32string(p.substr(1, end - 1))].push_back(k);
    }
    return out;
  }();
  return index;
}

// The phrases that may stand in `normal` (a padded label), in their order.
std::vector<uint32_t> phrases_to_try(std::u32string_view normal) {
  const PhrasesByFirstWord& index = PHRASES_BY_FIRST_WORD();
  std::vector<uint32_t> out = index.always;
  for (size_t from = 0; from <= normal.size();) {
    size_t end = normal.find(U' ', from);
    if (end == std::u32string_view::npos) end = normal.size();
    if (end > from)
      if (auto it = index.by_word.find(normal.substr(from, end - from)); it != index.by_word.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    from = end + 1;
  }
  // Sorting restores the longest-first order, which the order of words in the label does not give:
  // in " bank account number " the word "bank" comes first, yet " account number " must be tried
  // before the shorter " bank account ". A word that occurs twice adds its phrases twice, hence
  // the unique step.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
}  // namespace

// A cheap test before a costlier one: false means the text cannot end with `word`, true means only
// that it may. `word` must be given in lower case, and no word boundary is checked in front of it.
bool may_end_with_word(std::u32string_view text, std::u32string_view word) {
  if (text.size() < word.size()) return false;
  const std::u32string_view end = text.substr(text.size() - word.size());
  for (size_t i = word.size(); i-- > 0;) {
    const char32_t c = end[i];
    // Only an ASCII character can rule the word out. A character from 0x80 up passes unchecked,
    // since caseless matching can equate some of them with ASCII letters, as it does the long s
    // with "s".
    if (c < 0x80 && ((c >= U'A' && c <= U'Z') ? c + 0x20 : c) != word[i]) return false;
  }
  return true;
}

// Gives labels and table phrases one common form: lower case, single blanks between words and one
// blank at either end. "Acct#" becomes " acct no " and "AccountHolder" becomes " account holder ".
std::u32string _norm(std::u32string_view label) {
  std::u32string s(trim(nfc(label)));
  s = replace_all(std::move(s), U"#", U" no ");
  std::u32string split;
  for (size_t i = 0; i < s.size(); ++i) {
    split += s[i];
    // The split at a lower-to-upper step has to come before to_lower, which erases the step. It
    // covers ASCII letters only, and a run of capitals stays together: "userID" gives "user ID".
    if (is_ascii_lower(s[i]) && i + 1 < s.size() && is_ascii_upper(s[i + 1])) split += U' ';
  }
  s = to_lower(split);
  // "Driver's license" is reduced to " driver license ", a form the table lists. This runs after
  // lower-casing, so a capital "'S" is covered as well.
  static const Regex possessive(UR"((?<=\p{L})['’]s\b)");
  std::u32string kept;
  size_t pos = 0;
  Match m;
  while (possessive.search(s, pos, m)) {
    kept.append(s, pos, m.start() - pos);
    pos = m.end();
  }
  kept.append(s, pos);
  return pad(squeeze_separators(kept));
}

}  // namespace detail

using detail::_norm;

// The borders bar letters only, not digits or underscores as \b would. "PO123" therefore matches,
// while the "po" inside "report" does not.
const Regex& DOC_NUMBER() {
  static const Regex rx(U"(?<!\\p{L})(?:" + std::u32string(DOC_NUMBER_WORDS) + U")(?!\\p{L})", PCRE2_CASELESS);
  return rx;
}

// Numbers that belong to an organisation or a business document rather than a person. label_kinds
// uses a match anywhere in the label to strike "id" and "account".
const Regex& ORG_NUMBER() {
  static const Regex rx(U"(?<!\\p{L})(?:routing|aba|sort code|swift|bic|vat|ust|ein|employer|company no|"
                        U"company number|company reg\\w*|registration|reg\\.? no|ogrn|огрн|кпп|бик|окпо|duns|lei|" +
                            std::u32string(DOC_NUMBER_WORDS) + U"|payroll id|gl|ledger|nominal)(?!\\p{L})",
                        PCRE2_CASELESS);
  return rx;
}

// A test of shape only, with no check digits computed: two capitals, two digits, then three to
// eight groups of two to four characters with at most one blank before each. That allows 10 to 36
// characters without blanks; "XX00 1234 5678 90" fits with three groups.
const Regex& IBAN_SHAPE() {
  static const Regex rx(UR"([A-Z]{2}[0-9]{2}(?:\s?[A-Z0-9]{2,4}){3,8})");
  return rx;
}

// Entries must be lower-case single words, because party_label looks up single lower-cased words.
// A noun added here also enters PARTY_NOUNS and role_alternation.
const TextSet& ROLE_NOUNS() {
  static const TextSet s{
U"annuitant", U"assignee", U"assignor", U"borrower", U"buyer", U"creditor", U"debtor", U"executor", U"executrix", U"grantee", U"grantor", U"guarantor", U"landlord", U"lender", U"lessee", U"lessor", U"licensee", U"licensor", U"mortgagee", U"mortgagor", U"obligor", U"optionee", U"proprietor", U"purchaser", U"seller", U"settlor", U"shareholder", U"signatory", U"signer", U"stockholder", U"tenant", U"trustee", U"unitholder", U"witness"
  };
  return s;
}

const TextSet& PARTY_NOUNS() {
  static const TextSet s = [] {
    TextSet v{
U"applicant", U"beneficiary", U"cardholder", U"child", U"claimant", U"client", U"contact", U"customer", U"decedent", U"dependant", U"dependent", U"employee", U"forename", U"forenames", U"guardian", U"holder", U"individual", U"insured", U"member", U"name", U"names", U"owner", U"parent", U"participant", U"partner", U"patient", U"payee", U"person", U"policyholder", U"recipient", U"spouse", U"student", U"surname", U"surnames", U"taxpayer"
    };
    v.insert(ROLE_NOUNS().begin(), ROLE_NOUNS().end());
    return v;
  }();
  return s;
}

// Collects the kind of every table phrase found in the label, then settles conflicts step by step.
// The steps depend on their order, since a kind struck early is not brought back later. An empty
// set means that no kind is known or none survived.
std::set<std::string> label_kinds(std::u32string_view label) {
  std::u32string_view t = trim(label);
  // More than 60 characters, or more than 8 words below, is taken as running text rather than a
  // label.
  if (t.empty() || t.size() > 60) return {};
  size_t words = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (!is_space(t[i]) && (i == 0 || is_space(t[i - 1]))) ++words;
  if (words > 8) return {};

  const std::u32string normal = _norm(t);
  // `work` is used up as phrases are found; `normal` stays whole for the later tests that look at
  // the complete label.
  std::u32string work = normal;
  std::set<std::string> kinds;
  for (uint32_t k : detail::phrases_to_try(normal)) {
    const auto& [phrase, kind] = detail::PHRASES()[k];
    if (work.find(phrase) == std::u32string::npos) continue;
    kinds.insert(std::string(kind));
    size_t pos = 0;
    while ((pos = work.find(phrase, pos)) != std::u32string::npos) {
      // The blanks around the bar still serve as borders for the neighbouring words, while the bar
      // stops words on its two sides from joining into a phrase that the label does not contain.
      work.replace(pos, phrase.size(), U" | ");
      pos += 3;
    }
  }
  auto has = [&](const char* k) { return kinds.count(k) > 0; };

  // "Email address" matches both " email " and " address " but asks for one thing, so "address"
  // goes. The raw label is searched because _norm has turned the hyphen of "e-mail" into a blank.
  // "Email / home address" keeps both kinds.
  if (has("email") && has("address")) {
    std::u32string lowered = detail::replace_all(to_lower(t), U"email", U"e-mail");
    if (lowered.find(U"e-mail address") != std::u32string::npos) kinds.erase("address");
  }
  if (has("account") && has("username") && normal.find(U"account name") != std::u32string::npos) kinds.erase("account");
  // The bare word "account" is not in the table, so "Employee account" has given only "person" so
  // far. Adding "account" here lets the next step remove "person". "Payee account name" still asks
  // for a name, which the lookahead respects.
  if (has("person")) {
    static const Regex account_word(U" (?:account|acct|konto|compte|cuenta) (?!(?:name|holder|owner) )");
    if (account_word.contains(normal)) kinds.insert("account");
  }
  // A label that names a concrete datum asks for that datum, not for the person or place beside
  // it: "Employee phone" leaves just "phone". One such kind is enough, as the erasures are the
  // same for each.
  for (const char* k : {"id", "dob", "email", "phone", "account", "address", "postcode", "username"}) {
    if (has(k)) {
      kinds.erase("person");
      kinds.erase("place");
      break;
    }
  }
  if (has("place") && (has("org") || has("person") || has("contact"))) kinds.erase("place");
  // This comes after "id" and "account" have struck out "person". "Employee tax id ref" therefore
  // ends with no kind at all, and would end as "person" if the two steps were swapped. "Employer
  // id number" keeps "org".
  if (ORG_NUMBER().contains(t)) {
    kinds.erase("id");
    kinds.erase("account");
  }
  // "Contact phone" asks for the number, so "contact" yields to it.
  if (has("contact") && (has("address") || has("phone") || has("email"))) kinds.erase("contact");
  // "Contact employee" is a business contact and loses "person"; a label with "emergency" in it
  // keeps both kinds.
  if (has("contact") && has("person") && normal.find(U"emergency") == std::u32string::npos) kinds.erase("person");
  return kinds;
}

// Reads the label that ends right before a value: one to four words and a colon at the very end of
// `prefix`. The label must begin at the start, or after a bar, a tab or two blanks, which separate
// columns. "Total: 5  Tax ID: " yields the kinds of "Tax ID"; without such a label the set is
// empty.
std::set<std::string> label_kinds_before(std::u32string_view prefix) {
  static const Regex label_colon(
      UR"((?:^|[|\t]|[ \t]{2})[ \t]*(\p{L}[\p{L}'’.-]*(?:[ \t]\p{L}[\p{L}'’.-]*){0,3})[ \t]*:[ \t]*\z)");
  Match m;
  if (!label_colon.search(prefix, m)) return {};
  return label_kinds(m.str(prefix, 1));
}

// Picks the type from the label `head`, its `kind` and the value `run`; the first test that fits
// wins. A birth label decides whatever the value looks like, and an IBAN-shaped value outranks
// every other kind.
std::string value_type(std::u32string_view head, std::string_view kind, std::u32string_view run) {
  const std::u32string h = to_lower(head);
  auto contains = [&](std::u32string_view w) { return h.find(w) != std::u32string::npos; };
  const std::u32string normal = _norm(h);
  // Short words need whole-word search: "sin" also stands inside "business" and "dl" inside
  // "handle".
  auto normal_word = [&](std::u32string_view w) { return normal.find(U" " + std::u32string(w) + U" ") != std::u32string::npos; };

  if (kind == "dob") return "DATE_OF_BIRTH";
  if (IBAN_SHAPE().full_match(run)) return "IBAN";
  if (kind == "account") {
    // Only digits count, so blanks and hyphens in a card number do not matter. Under a "card"
    // label, 16 digits give CREDIT_CARD, while a value showing just the last four gives
    // ACCOUNT_NUMBER.
    size_t digits = std::count_if(run.begin(), run.end(), [](char32_t c) { return is_decimal(c); });
    return contains(U"card") && digits >= 13 ? "CREDIT_CARD" : "ACCOUNT_NUMBER";
  }
  if (contains(U"passport") || contains(U"паспорт")) return "PASSPORT";
  if (contains(U"licen") || normal_word(U"dl")) return "DRIVER_LICENSE";
  if (contains(U"ssn") || contains(U"social") || contains(U"снилс") || normal_word(U"sin") || normal_word(U"nino") ||
      normal_word(U"insurance"))
    return "SSN";
  // "tin" must be a complete word between blanks, as a substring search would also find it in
  // "accounting".
  bool tin_word = false;
  for (size_t i = 0; i < h.size();) {
    while (i < h.size() && is_space(h[i])) ++i;
    size_t j = i;
    while (j < h.size() && !is_space(h[j])) ++j;
    if (std::u32string_view(h).substr(i, j - i) == U"tin") tin_word = true;
    i = j;
  }
  if (contains(U"tax") || contains(U"steuer") || contains(U"инн") || tin_word) return "TAX_ID";
  // The fallback for every other label, whatever `kind` was passed.
  return "ID_NUMBER";
}

// Tells whether a birth label from the table stands anywhere in the text, with no letter directly
// before or after it, so "reborn" does not count.
bool names_birth(std::u32string_view text) {
  static const Regex rx = [] {
    std::u32string alts;
    static const Regex letters(UR"(\p{L}+)");
    for (const auto& [kind, words] : detail::KIND_WORDS()) {
      if (kind != "dob") continue;
      for (const auto& w : words) {
        std::u32string alt;
        // Only the letter runs of a table word are kept, and anything but letters and digits may
        // stand between them. "d.o.b" thus also matches "DOB" and "D. O. B.", and "geb." matches
        // without its dot.
        for (const Match& m : letters.find_all(w)) {
          if (!alt.empty()) alt += UR"([^\p{L}\p{N}]*)";
          alt += Regex::escape(m.str(w));
        }
        if (!alts.empty()) alts += U'|';
        alts += alt;
      }
    }
    return Regex(U"(?<!\\p{L})(?:" + alts + U")(?!\\p{L})", PCRE2_CASELESS);
  }();
  return !text.empty() && rx.contains(text);
}

// True when each word of the label is a party noun ("Employee / Guardian", "Tenant 2", as digits
// and signs are ignored), or when the whole label is one or two words followed by "to" or "for",
// such as "Issued to".
bool party_label(std::u32string_view label) {
  std::u32string_view t = trim(label);
  static const Regex letters(UR"(\p{L}+)");
  auto runs = letters.find_all(t);
  // Needed because all_of is true for an empty list: a label without letters would otherwise pass
  // as a party.
  if (runs.empty()) return false;
  bool all_party = std::all_of(runs.begin(), runs.end(),
                               [&](const Match& m) { return PARTY_NOUNS().count(to_lower(m.str(t))) > 0; });
  static const Regex recipient(UR"(\p{L}+(?:[ \t]+\p{L}+)?[ \t]+(?:to|for))", PCRE2_CASELESS);
  return all_party || recipient.full_match(t);
}

// A pattern fragment for the role nouns, with an optional "co" or "co-" directly in front. It is
// built once, and the returned reference stays valid for the whole run.
const std::u32string& role_alternation() {
  static const std::u32string alt = [] {
    std::vector<std::u32string> alts;
    for (const auto& noun : ROLE_NOUNS()) {
      const std::u32string tail = U"holder";
      // Splits compounds so that both spellings match: "unitholder" becomes "unit[ \t]?holder",
      // which also reads "unit holder". The lower-case check makes sure a letter precedes
      // "holder".
      if (noun.size() > tail.size() && noun.ends_with(tail) && is_lower(noun[noun.size() - tail.size() - 1]))
        alts.push_back(noun.substr(0, noun.size() - tail.size()) + U"[ \\t]?holder");
      else
        alts.push_back(noun);
    }
    // Longest first, then alphabetical. The second key makes the order complete, so the pattern
    // does not depend on the order in which the set is walked.
    std::sort(alts.begin(), alts.end(), [](const auto& a, const auto& b) {
      return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    return U"(?:(?:co-?)?" + detail::phrase_alternation(alts, true) + U")";
  }();
  return alt;
}

}  // namespace tw
