// Column rules: names in columns of people, business names in organisation
// columns, counterparty and goods columns, one reading per column, the row
// subject's own details and a company's own rows, switchboards and shared
// mailboxes; plus the party rows of records named by role.
#include "formats/columns.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/english_words.h"
#include "core/check_digits.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/language_seam.h"
#include "detect/pattern_flags.h"
#include "detect/raw_table.h"
#include "detect/org/org_vocabulary.h"
#include "detect/tables_seam.h"
#include "detect/word_tests.h"
#include "formats/common.h"
#include "formats/labels.h"
#include "formats/references.h"

namespace tw {
namespace {

using Kinds = std::set<std::string>;

// The header patterns built with this put letter guards around their words, so "item" is found in
// "Item no." and not in "itemised".
Regex ci(const std::u32string& p) { return Regex(p, PCRE2_CASELESS); }

// A header's kinds are a handful: they are compared with `kind` in place,
// with no string made for a look-up (a table asks this for every cell).
bool has(const Kinds& k, std::string_view kind) {
  return std::any_of(k.begin(), k.end(), [&](const std::string& x) { return x == kind; });
}

// Searched inside a header, so "Counterparty name" counts. Such a column may mix firms and people,
// which is why it has a rule of its own.
const Regex& party_head_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:counterpart(?:y|ies)|counter part(?:y|ies)|other part(?:y|ies)|контрагент\\p{L}*|"
      U"gegenpartei|contrepartie|contraparte)(?!\\p{L})");
  return rx;
}

const Regex& goods_head_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:product|products|item|items|article|goods|service|services|sku|plan|package|subscription|"
      U"offering|app|application|course|model|catalog|catalogue|produkt|artikel|leistung|produit|producto|"
      U"prodotto|товар|услуга)(?!\\p{L})");
  return rx;
}

const Regex& street_head_rx() {
  static const Regex rx =
      ci(U"(?<!\\p{L})(?:street|line ?1|address ?1|addr ?1|straße|strasse|улица)(?!\\p{L})");
  return rx;
}

// Header words of a number that belongs to the firm. In a person's row they stop a phone cell from
// being marked; in a company's row with a contact they let the number be dropped.
const Regex& org_line_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:main|office|company|business|switchboard|fax|toll-?free|toll free|reception|front desk|"
      U"general|hotline|helpdesk|support|head office|hq|zentrale|центральн\\p{L}*|офис\\p{L}*|"
      U"бухгалтери\\p{L}*)(?!\\p{L})");
  return rx;
}

// A cell naming one of an organisation's own lines, not a person: "Switchboard", "Reception".
const Regex& org_line_cell_rx() {
  static const Regex rx = ci(
      U"[ \\t]*(?:main[ \\t]+)?(?:switchboard|reception|front[ \\t]+desk|help[ \\t]?desk|help[ \\t]?line|hotline|"
      U"head[ \\t]+office|main[ \\t]+(?:office|line|number)|customer[ \\t]+services?|general[ \\t]+enquiries|"
      U"out[ \\t]+of[ \\t]+hours)[ \\t]*");
  return rx;
}

// Headers of a row's label cells: the cell that says whose line the row is.
// A department, team or job-title column labels the person, never the line.
const Regex& line_label_head_rx() {
  static const Regex rx = ci(
      U"[ \\t]*(?:line|lines|type|label|description|desc|service|name|contact|entry|who|number[ \\t]+type|"
      U"phone[ \\t]+type|purpose|use)[ \\t]*:?[ \\t]*");
  return rx;
}

// A header of the address of the place someone works ("Business Street",
// "Work City", "Company Postcode").
const Regex& workplace_head_rx() {
  static const Regex rx = ci(U"(?<!\\p{L})(?:business|company|office|work|employer|firm)(?!\\p{L})");
  return rx;
}

// The address words of such a header.
const Regex& address_part_head_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:street|address|addr|city|town|state|province|county|region|country|post ?code|postal|zip|"
      U"po box)(?!\\p{L})");
  return rx;
}

// Header words of a line that leads to one person. They keep a phone number personal even in a
// company's row.
const Regex& contact_line_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:contact|attn|attention|direct|dial|rep|representative|person|ansprechpartner\\p{L}*|"
      U"контакт\\p{L}*|durchwahl|interlocuteur|contacto)(?!\\p{L})");
  return rx;
}

// Tried at the point where a phone span ends, to see whether an extension follows it outside the
// span.
const Regex& extension_rx() {
  static const Regex rx = ci(
      U"\\s*(?:x|ext\\.?|extension|доб\\.?|вн\\.?|durchwahl|dw\\.?|poste)\\s*\\d{1,6}(?![\\p{L}\\d_])");
  return rx;
}

// A phone span that covers its own extension ends in one.
const Regex& extension_tail_rx() {
  static const Regex rx = ci(U"(?:x|ext\\.?|extension|доб\\.?|вн\\.?|durchwahl|dw\\.?|poste)\\s*\\d{1,6}\\z");
  return rx;
}

// A cell such as "INV-2041" is a key, so it is passed over when the subject of a row is looked
// for.
const Regex& id_only_rx() {
  static const Regex rx(U"[A-Z]{0,6}[-_ ]?\\d[\\d\\-_/.:]*");
  return rx;
}

const Regex& two_letters_rx() {
  static const Regex rx(U"\\p{L}{2}");
  return rx;
}

// Compared with the whole lower-cased cell: "None" is no name, while a longer text containing it
// is not affected.
const std::set<std::u32string>& NULLISH() {
  static const std::set<std::u32string> s{U"n/a", U"na",  U"none",    U"null",   U"nil", U"unknown", U"tbd",
                                          U"tba", U"pending", U"vacant", U"same", U"yes", U"no"};
  return s;
}

const std::set<std::u32string>& COURTESY() {
  static const std::set<std::u32string> s{U"mr", U"mrs", U"ms", U"miss", U"mx", U"dr", U"prof", U"sir", U"dame"};
  return s;
}

// Words that by themselves show a legal vehicle. The larger list below adds words that may stand
// beside them but prove nothing alone.
const std::set<std::u32string>& VEHICLE_ANCHOR() {
  static const std::set<std::u32string> s{U"trust", U"estate",    U"ira",  U"ttee", U"trustee", U"trustees", U"custodian",
                                          U"cust",  U"fbo",       U"utma", U"ugma", U"jtwros",  U"nachlass", U"succession"};
  return s;
}

const std::set<std::u32string>& VEHICLE_WORDS() {
  static const std::set<std::u32string> s = [] {
    // Starting from a copy keeps the anchors a subset of the allowed words, which `person_vehicle`
    // needs: it tests each word against the larger list first.
    std::set<std::u32string> v = VEHICLE_ANCHOR();
    for (auto w : {U"family", U"living", U"revocable", U"irrevocable", U"of", U"the", U"roth", U"sep", U"simple",
                   U"rollover", U"traditional", U"inherited", U"beneficiary", U"jt", U"ten", U"joint", U"tenants",
                   U"wros", U"and", U"et", U"ux", U"decd", U"deceased", U"minor", U"u", U"a", U"ua", U"dtd", U"dated",
                   U"for"})
      v.insert(w);
    return v;
  }();
  return s;
}

// Gives a view into the argument. Callers subtract data pointers to get cell offsets, so the
// argument must be the cell's own text and not a temporary.
std::u32string_view stripped(std::u32string_view s) { return trim(s); }

size_t blank_word_count(std::u32string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (!is_space(s[i]) && (i == 0 || is_space(s[i - 1]))) ++n;
  return n;
}

// Everything that is not a letter separates: "O'Neil-Ray" gives "O", "Neil" and "Ray".
std::vector<std::u32string_view> letter_runs(std::u32string_view s) {
  std::vector<std::u32string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_letter(s[i])) ++i;
    size_t a = i;
    while (i < s.size() && is_letter(s[i])) ++i;
    if (i > a) out.push_back(s.substr(a, i - a));
  }
  return out;
}

bool blank(const Cell& c) { return is_blank(c.text); }
// A rendered number or date can be replaced only whole, so the rules that judge or edit parts of a
// text leave it out.
bool filled(const Cell& c) { return !blank(c) && !c.rendered; }
bool head_of(const Cell& c) { return c.head && !c.head->empty(); }
std::u32string_view header(const Cell& c) { return c.head ? std::u32string_view(*c.head) : std::u32string_view{}; }

// Needs at least one capital: "123" has no lower-case letter and is still not all capitals.
bool all_caps(std::u32string_view s) {
  bool cased = false;
  for (char32_t c : s) {
    if (is_lower(c)) return false;
    cased |= is_upper(c);
  }
  return cased;
}

// Length of the type's spans inside the cell, summed.
size_t typed_length(const Cell& c, std::initializer_list<std::string_view> types) {
  size_t n = 0;
  for (const auto& s : c.spans)
    for (auto t : types)
      if (s.etype == t) n += s.end - s.start;
  return n;
}

// PERSON spans must cover four fifths of the stripped text, counted in integers: 9 of 11
// characters pass (45 against 44), 9 of 12 do not (45 against 48).
bool whole_person(const Cell& c) {
  std::u32string_view t = stripped(c.text);
  return !t.empty() && typed_length(c, {"PERSON"}) * 5 >= t.size() * 4;
}

bool has_type(const Cell& c, std::string_view etype) {
  return std::any_of(c.spans.begin(), c.spans.end(), [&](const CellSpan& s) { return s.etype == etype; });
}

bool has_any(const Cell& c, const std::set<std::string>& types) {
  return std::any_of(c.spans.begin(), c.spans.end(), [&](const CellSpan& s) { return types.count(s.etype) > 0; });
}

// The four-fifths measure again, for a range within the cell and spans of any type. The overlaps
// are summed, which counts each character once as long as the spans do not overlap; `add_span`
// keeps them apart. An empty range is not covered.
bool covered(const Cell& c, size_t a, size_t b) {
  if (b <= a) return false;
  size_t n = 0;
  for (const auto& s : c.spans) {
    size_t lo = std::max(a, s.start), hi = std::min(b, s.end);
    if (hi > lo) n += hi - lo;
  }
  return n * 5 >= (b - a) * 4;
}

SpanRange stripped_range(std::u32string_view t) {
  size_t a = 0, b = t.size();
  while (a < b && is_space(t[a])) ++a;
  while (b > a && is_space(t[b - 1])) --b;
  return {a, b};
}

const tables_seam::WordSet& given_names() { return tables_seam::name_lexicon().first; }

// Two or three capitalised words that detection read as a place although the first is a listed
// given name. In a column of people this is more likely a name, so `name_column` counts it as
// name-shaped.
bool given_led_place(const Cell& c) {
  std::u32string_view t = stripped(c.text);
  auto words = blank_words(t);
  if (words.size() < 2 || words.size() > 3) return false;
  for (auto w : words) {
    if (!is_upper(w[0])) return false;
    for (char32_t ch : w)
      if (!is_letter(ch) && ch != U'-') return false;
  }
  if (typed_length(c, {"CITY", "LOCATION"}) * 5 < t.size() * 4) return false;
  return given_names().count(to_lower(words[0])) && !org_name(t);
}

// "England, Harry": a family name that is also a place, written before the
// given name that detection read alone.
bool place_family_inverted(const Cell& c) {
  std::u32string_view t = stripped(c.text);
  size_t comma = t.find(U',');
  if (comma == std::u32string_view::npos || comma == 0) return false;
  std::u32string_view family = t.substr(0, comma), rest = stripped(t.substr(comma + 1));
  auto given = blank_words(rest);
  // The family name must be one word and at most two words may follow the comma, so longer comma
  // lists of places do not pass.
  if (given.empty() || given.size() > 2 || blank_words(family).size() != 1) return false;
  for (auto w : {family, given[0]}) {
    if (!is_upper(w[0])) return false;
    for (char32_t ch : w)
      if (!is_letter(ch) && ch != U'-') return false;
  }
  if (!given_names().count(to_lower(given[0])) || org_name(t)) return false;
  // The given name is read as a person and the family name is not.
  const size_t comma_at = static_cast<size_t>(t.data() - c.text.data()) + comma;
  // Both views point into the cell's text, so the pointer difference is the offset that spans are
  // measured in.
  const size_t given_at = static_cast<size_t>(given[0].data() - c.text.data());
  return std::any_of(c.spans.begin(), c.spans.end(), [&](const CellSpan& s) {
    return s.etype == "PERSON" && s.start > comma_at && s.start <= given_at && s.end >= given_at + given[0].size();
  });
}

// One telling word is enough: an industry or legal word, or an ordinary English word that is no
// name. It serves to take a PERSON reading away in an organisation column, after `name_shaped` has
// already said no.
bool business_evidence(std::u32string_view text) {
  if (org_name(text)) return true;
  static const Regex word(U"\\p{L}[\\p{L}\\d'&.\\-]*");
  for (const Match& m : word.find_all(text)) {
    std::u32string_view w = m.str(text);
    if (detail::is_industry(w) || detail::is_legal(w)) return true;
    // Words under four letters are too short to prove anything, and a word that is also a name
    // leaves the question open.
    if (w.size() >= 4 && english_word(w) && !name_word(w)) return true;
  }
  return false;
}

void add_span(Cell& c, size_t start, size_t end, const std::string& etype) {
  // The new span replaces every span it overlaps, while neighbours that just touch stay. Adding
  // (3, 9) keeps (0, 3); adding (2, 9) removes it.
  std::erase_if(c.spans, [&](const CellSpan& s) { return !(s.end <= start || s.start >= end); });
  c.spans.push_back({start, end, etype});
  std::sort(c.spans.begin(), c.spans.end(),
            [](const CellSpan& a, const CellSpan& b) { return std::tie(a.start, a.end, a.etype) < std::tie(b.start, b.end, b.etype); });
}

void drop_spans(Cell& c, const std::set<std::string>& types) {
  std::erase_if(c.spans, [&](const CellSpan& s) { return types.count(s.etype) > 0; });
}

// Each edit is applied first and then recorded, so the next rule sees it, and replaying the list
// in order on the same cells gives the same spans.
struct Out {
  std::vector<ColumnAction>& actions;
  void put(Cell* c, size_t a, size_t b, const std::string& etype) {
    ColumnAction act{ColumnAction::Kind::set, c, a, b, etype, {}};
    apply_action(act);
    actions.push_back(std::move(act));
  }
  void drop(Cell* c, std::set<std::string> types) {
    ColumnAction act{ColumnAction::Kind::drop, c, 0, 0, {}, std::move(types)};
    apply_action(act);
    actions.push_back(std::move(act));
  }
};

// A family name typed in lower case: a listed English family name ("smith"
// is also a word, yet after a given name in a column of people it is the
// name), or a family name of another locale that is no ordinary word, so
// that "Jo sales" or "Jo too" keeps its note.
bool lower_family_word(std::u32string_view word) {
  while (true) {
    // A double name is tested part by part: both halves of "smith-jones" must pass. An empty part,
    // as after a closing hyphen, refuses the word.
    size_t cut = std::min(word.find(U'-'), word.size());
    std::u32string part(word.substr(0, cut));
    if (part.empty() || !is_lower(part[0])) return false;
    // An English family name passes at once. One from the general list must also be no stop word,
    // no English word and not on the list of words that are not names.
    if (!tables_seam::en_last_names().count(part) &&
        (!tables_seam::name_lexicon().second.count(part) || tables_seam::NOT_NAMES().count(part) ||
         lang_seam::stop_words().count(part) || english_word(part)))
      return false;
    if (cut == word.size()) return true;
    word.remove_prefix(cut + 1);
  }
}

// "Jo smith" under "Name": detection read the given name alone, and the
// family name typed in lower case after it would come out beside the
// stand-in ("Ann smith"). The range from the read name to the cell's end
// when every word after it is such a family name; a note after the name
// ("Jo (manager)", "Jo and team") is no part of it.
std::optional<SpanRange> given_then_lower_family(const Cell& c) {
  std::u32string_view t = c.text;
  // The first PERSON span decides: after it every path returns, and later spans are not tried.
  for (const CellSpan& s : c.spans) {
    if (s.etype != "PERSON" || s.end > t.size()) continue;
    // Nothing but a courtesy title may stand before the read name, since the returned range starts
    // at the name.
    for (auto w : letter_runs(t.substr(0, s.start)))
      if (!COURTESY().count(to_lower(w))) return std::nullopt;
    auto read = letter_runs(t.substr(s.start, s.end - s.start));
    if (read.empty() || !given_names().count(to_lower(read.back()))) return std::nullopt;
    auto rest = blank_words(t.substr(s.end));
    // One to three words may follow, and a blank must come directly after the read name. "Jo
    // smith" with the span (0, 2) gives (0, 8); with "Jo, smith" the comma ends the attempt.
    if (rest.empty() || rest.size() > 3 || (s.end < t.size() && !is_space(t[s.end]))) return std::nullopt;
    if (!std::all_of(rest.begin(), rest.end(), lower_family_word)) return std::nullopt;
    return SpanRange{s.start, stripped_range(t).second};
  }
  return std::nullopt;
}

// Up to six letters and one separator, then the number: "INV-0042" gives "INV-" and "0042".
// Fifteen digits at most, so the value fits in 64 bits.
const Regex& keyed_rx() {
  static const Regex rx(U"\\s*(\\p{L}{0,6}[-_/ .#]?)([1-9]\\d{0,14}|0\\d{1,14})\\s*");
  return rx;
}

const Regex& whole_number_rx() {
  static const Regex rx(U"\\s*[1-9]\\d{0,14}\\s*");
  return rx;
}

// Two to 24 characters with at least one digit and one letter; plain words and plain numbers are
// no codes.
const Regex& code_cell_rx() {
  static const Regex rx(U"(?=.*\\d)(?=.*\\p{L})[\\p{L}\\d][\\p{L}\\d_\\-/.#]{1,23}");
  return rx;
}

// Full-matched, so an empty header counts as generic too. Such a header does not say whose number
// it is, and `code_column` will not build on it.
const Regex& generic_number_head_rx() {
  static const Regex rx = ci(U"[\\s.:#]*(?:(?:id|no|nr|num|number|#|code|key|ref|n°|№)[\\s.:#]*)?");
  return rx;
}

// Words of a header whose codes are a person's own, never the firm's
// references: a chat export's "user" and "creator" hold the ids its member
// lists and mentions hold too.
const Regex& not_ref_words_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:account|acct|iban|card|passport|licence|license|driver|dl|ssn|social|insurance|tax|tin|itin|"
      U"national|personal|member|membership|employee|staff|badge|patient|student|birth|dob|phone|tel|mobile|email|"
      U"e-mail|user|creator|konto|сч[её]т|паспорт)(?!\\p{L})");
  return rx;
}

// A header naming a product or business code: the firm's own data, never a
// person's ("SKU", "EAN-13", "Part no.", "Batch", "Invoice number").
const Regex& business_code_head_rx() {
  static const Regex rx = ci(
      U"[\\s.:#]*(?:(?:product|item|part|article|stock|catalog|catalogue|manufacturer|mfr|supplier|vendor)"
      U"[\\s_.\\-]*)?(?:sku|skus|ean|ean[\\s_\\-]*(?:8|13)|gtin|gtin[\\s_\\-]*(?:8|12|13|14)|upc|isbn|"
      U"isbn[\\s_\\-]*(?:10|13)|asin|mpn|barcode|bar code|item|part|article|art|artikel|product|model|batch|lot|"
      U"serial|invoice|inv|order|po|purchase order)"
      U"(?:[\\s_.\\-]*(?:no|nr|num|number|#|code|id|ref|nummer))?[\\s.:#]*");
  return rx;
}

// Every filled cell a GS1 barcode number: three or more whose check digits all
// hold are no accident.
bool barcode_column(const std::vector<Cell*>& cells) {
  // One filled cell that fails the check digit ends the test; blank and rendered cells are passed
  // over and do not count towards the three.
  size_t n = 0;
  for (const Cell* c : cells) {
    if (!filled(*c)) continue;
    if (!gs1_valid(stripped(c->text))) return false;
    ++n;
  }
  return n >= 3;
}

// The place of the match matters as well: `party_actions` takes the words before it as the role,
// "Supplier" in "Supplier VAT no". The lookbehinds leave out the registration numbers of students
// and pupils.
const Regex& business_number_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:ust-idnr|ust id|vat no|vat id|company number|company no|company reg\\p{L}*|"
      U"(?<!student )(?<!pupil )registration number|(?<!student )(?<!pupil )registration no|reg no|fein|ein|vat|ust|crn|ogrn|огрн|кпп|duns|lei|abn|acn|siren|"
      U"siret|hrb|kvk|nmls)(?!\\p{L})");
  return rx;
}

// Types that a run of plain digits is easily read as. They are dropped together when a column
// proves to hold keys or product codes.
const std::set<std::string>& KEY_NUMBER_TYPES() {
  static const std::set<std::string> s{"SSN",       "ZIP",         "PHONE",          "TAX_ID",        "PASSPORT",
                                       "ID_NUMBER", "CREDIT_CARD", "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return s;
}

// The types that count as a fitting reading for a kind. Anything but "postcode" and "id" gets the
// account list, so pass no other kind than "account" besides them.
const std::set<std::string>& value_types(std::string_view kind) {
  static const std::set<std::string> postcode{"ZIP", "CITY", "ADDRESS", "LOCATION", "STREET_ADDRESS"};
  static const std::set<std::string> id{"SSN", "TAX_ID", "PASSPORT", "ID_NUMBER", "DRIVER_LICENSE"};
  static const std::set<std::string> account{"IBAN", "CREDIT_CARD", "ACCOUNT_NUMBER"};
  return kind == "postcode" ? postcode : kind == "id" ? id : account;
}

// The distinct headers of a column; a column mostly has one.
std::vector<const std::u32string*> distinct_heads(const std::vector<Cell*>& cells) {
  // The cells mostly repeat one header, so it is compared with the last one found before the list
  // is searched. The pointers lead into the cells and last as long as they do.
  std::vector<const std::u32string*> out;
  for (const Cell* c : cells) {
    if (!c->head) continue;
    if (!out.empty() && *out.back() == *c->head) continue;
    if (std::none_of(out.begin(), out.end(), [&](const std::u32string* h) { return *h == *c->head; }))
      out.push_back(&*c->head);
  }
  return out;
}

Kinds column_kinds(const std::vector<Cell*>& cells, const KindsFn& kinds) {
  Kinds out;
  for (const std::u32string* h : distinct_heads(cells)) {
    auto k = kinds(*h);
    out.insert(k.begin(), k.end());
  }
  return out;
}

}  // namespace

void apply_action(const ColumnAction& a) {
  // The single place where an action changes a cell, used for edits made here and for replay. The
  // cell pointer must still be alive.
  if (a.kind == ColumnAction::Kind::set)
    add_span(*a.cell, a.start, a.end, a.etype);
  else
    drop_spans(*a.cell, a.types);
}

const NameWordTools& name_word_tools() {
  static const NameWordTools tools = [] {
    NameWordTools t;
    try {
      const auto& lex = tables_seam::name_lexicon();
      t.given = &lex.first;
      t.family = &lex.second;
    } catch (const std::exception&) {
      // Without the word lists both pointers stay null, and names are then judged by the score
      // alone.
      t.given = t.family = nullptr;
    }
    t.score = [](std::u32string_view w) { return lang_seam::name_score(w); };
    return t;
  }();
  return tools;
}

// Doubt counts as a name: a missing scorer, no score or an exception all answer true. A word is
// refused only when it is in neither list and its score is 0.1 or less.
bool name_word(std::u32string_view word, const NameWordTools& tools) {
  std::u32string lower = to_lower(word);
  if ((tools.given && tools.given->count(lower)) || (tools.family && tools.family->count(lower))) return true;
  if (!tools.score) return true;
  try {
    std::optional<double> s = tools.score(word);
    return !s || *s > 0.1;
  } catch (const std::exception&) {
    return true;
  }
}

// Remembers answers for all threads. The lock is not held while a word is scored, so two threads
// may work out the same word; the second insertion then changes nothing.
bool name_word(std::u32string_view word) {
  static std::mutex mu;
  static std::unordered_map<std::u32string, bool> memo;
  std::u32string key(word);
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
  }
  bool answer = name_word(word, name_word_tools());
  std::lock_guard<std::mutex> lock(mu);
  // The whole memo is thrown away at 20000 words, which bounds its memory without any record of
  // use.
  if (memo.size() >= 20000) memo.clear();
  memo.emplace(std::move(key), answer);
  return answer;
}

// Tells from the text alone whether a cell could be a person's name, whatever detection read. The
// cheap tests of length and digits come before the word lists and the scores.
bool name_shaped(std::u32string_view text) {
  std::u32string_view t = stripped(text);
  if (t.empty() || t.size() > 60 || blank_word_count(t) > 5 || !is_letter(t[0])) return false;
  if (std::any_of(t.begin(), t.end(), is_decimal)) return false;
  if (NULLISH().count(to_lower(t)) || names_no_person(t) || org_name(t) || t.find(U'@') != std::u32string_view::npos)
    return false;
  if (org_line_cell_rx().full_match(t)) return false;
  std::vector<std::u32string_view> words;
  for (auto w : letter_runs(t))
    if (w.size() > 1 && !COURTESY().count(to_lower(w))) words.push_back(w);
  if (words.empty()) return false;
  // A lone word of up to four capitals, such as "HR", is taken for an abbreviation.
  if (words.size() == 1 && all_caps(words[0]) && words[0].size() <= 4) return false;
  return std::all_of(words.begin(), words.end(), [](auto w) { return name_word(w); });
}

bool place_head(std::u32string_view head) { return !head.empty() && label_kinds(head).count("place") > 0; }

bool street_head(std::u32string_view head) { return street_head_rx().contains(head); }

// A trust, estate or account named after a person: once the PERSON spans are taken out, every
// remaining word must be on the vehicle list and one must be an anchor. "Smith Family Trust"
// passes; "Smith and family" has no anchor. A legal form in the text makes it a company.
bool person_vehicle(std::u32string_view text, const std::vector<CellSpan>& spans) {
  bool person = false;
  for (const auto& s : spans) person |= s.etype == "PERSON";
  if (!person || text.size() > 100 || legal_form(text)) return false;
  std::u32string rest(text);
  // The name is overwritten with blanks, not erased, so the offsets of further spans still fit.
  for (const auto& s : spans)
    if (s.etype == "PERSON")
      for (size_t i = s.start; i < s.end && i < rest.size(); ++i) rest[i] = U' ';
  auto words = letter_runs(rest);
  if (words.empty()) return false;
  bool anchor = false;
  for (auto w : words) {
    std::u32string l = to_lower(w);
    if (!VEHICLE_WORDS().count(l)) return false;
    anchor |= VEHICLE_ANCHOR().count(l) > 0;
  }
  return anchor;
}

// Decides whether a column holds people and returns the cells still to be marked; cells already
// read as whole names are not among them. No value means no column of people, while an empty list
// means that it is one with nothing to add.
std::optional<std::vector<Cell*>> name_column(const std::vector<Cell*>& cells, bool person_head) {
  std::vector<Cell*> fill;
  for (Cell* c : cells)
    if (filled(*c)) fill.push_back(c);
  // Without a header that announces people, one organisation name is enough to give the column up.
  if (!person_head)
    for (Cell* c : fill)
      if (org_name(c->text)) return std::nullopt;
  std::vector<Cell*> found, shaped;
  for (Cell* c : fill) {
    if (whole_person(*c)) {
      found.push_back(c);
      continue;
    }
    std::u32string_view t = c->text;
    while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
    // A text ending in a colon is a label within the column and not an entry.
    if ((name_shaped(c->text) || given_led_place(*c) || place_family_inverted(*c)) && !t.ends_with(U':'))
      shaped.push_back(c);
  }
  // At least as many cells must have been read as names as would be added on shape alone, so
  // guesses never outnumber the evidence.
  if (found.size() < (person_head ? 1 : NAME_COLUMN_MIN) || found.size() < shaped.size()) return std::nullopt;
  // Names read and guessed must make up three fifths of the filled cells: 6 of 10 pass, 5 of 10 do
  // not.
  if (!person_head && 5 * (found.size() + shaped.size()) < 3 * fill.size()) return std::nullopt;
  if (person_head) return shaped;
  std::vector<Cell*> out;
  for (Cell* c : shaped) {
    size_t n = blank_word_count(c->text);
    // Without a person header a single word is too weak, and more than four words are rather a
    // phrase.
    if (n >= 2 && n <= 4) out.push_back(c);
  }
  return out;
}

bool people_column(const std::vector<Cell*>& cells) { return name_column(cells).has_value(); }

// Finds names by position: the columns directly to the left of one that holds numbers of the form
// 000-00-0000. It needs at least three rows, and no headers.
std::vector<Cell*> id_row_name_cells(Rows& rows) {
  if (rows.size() < 3 || rows[0].empty()) return {};
  size_t width = rows[0].size();
  // Rows may differ in length; staying within the shortest keeps every column index valid in every
  // row.
  for (const auto& r : rows) width = std::min(width, r.size());
  std::optional<size_t> id_col;
  static const Regex ssn(U"\\d{3}-\\d{2}-\\d{4}");
  for (size_t col = 0; col < width && !id_col; ++col) {
    size_t n = 0;
    for (auto& r : rows) n += ssn.full_match(stripped(r[col].text));
    // The first column where four fifths of the rows have the form is taken: 4 of 5 rows are
    // enough.
    if (n * 5 >= rows.size() * 4) id_col = col;
  }
  if (!id_col || *id_col == 0) return {};
  std::vector<Cell*> out;
  // Walks left from the number column and stops at the first column that fails a test, so the
  // names must stand next to the number without a gap.
  for (size_t col = *id_col; col-- > 0;) {
    std::vector<Cell*> cells;
    for (auto& r : rows)
      if (!blank(r[col]) && !r[col].rendered) cells.push_back(&r[col]);
    if (cells.empty() || cells.size() * 4 < rows.size() * 3) break;
    std::set<std::u32string> distinct;
    for (Cell* c : cells) distinct.insert(casefold(stripped(c->text)));
    // Mostly repeated values, such as a department on every row, are categories and not people.
    // Fewer than half distinct ends the walk.
    if (distinct.size() * 2 < cells.size()) break;
    if (!std::all_of(cells.begin(), cells.end(), [](Cell* c) { return name_shaped(c->text); })) break;
    for (Cell* c : cells)
      if (!whole_person(*c)) out.push_back(c);
  }
  return out;
}

// Recognises a column of running keys: one common prefix, no duplicates, at least five values and
// an almost steady direction. Blank cells are skipped; any other cell that does not fit ends the
// test.
bool record_keys(const std::vector<Cell*>& cells) {
  std::optional<std::u32string> prefix;
  std::vector<unsigned long long> numbers;
  for (const Cell* c : cells) {
    if (stripped(c->text).empty()) continue;
    Match m;
    if (!keyed_rx().full_match(c->text, &m)) return false;
    std::u32string p = to_upper(m.str(c->text, 1));
    // A bare number with leading zeros is refused, since padding without a prefix may belong to a
    // personal number.
    if (p.empty() && !whole_number_rx().full_match(c->text)) return false;
    if (prefix && *prefix != p) return false;
    prefix = p;
    unsigned long long v = 0;
    for (char32_t d : m.str(c->text, 2)) v = v * 10 + (d - U'0');
    numbers.push_back(v);
  }
  if (numbers.size() < 5) return false;
  std::vector<unsigned long long> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  size_t up = 0, pairs = numbers.size() - 1;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) up += numbers[i + 1] > numbers[i];
  // Nine tenths of the steps between neighbours must go the same way, up or down. Eleven values
  // have ten steps: nine up pass (90 against 90), eight do not.
  return 10 * std::max(up, pairs - up) >= 9 * pairs;
}

// A code as a whole cell: a letter or digit, then 1 to 23 word characters,
// "-", "/", "." or "#", with a digit and a letter.
bool code_cell(std::u32string_view v) {
  static const Regex rx(U"[\\p{L}\\p{Nd}][\\w\\-/.#]{1,23}");
  if (!rx.full_match(v)) return false;
  bool digit = false, letter = false;
  for (char32_t c : v) {
    digit = digit || is_decimal(c);
    letter = letter || is_letter(c);
  }
  return digit && letter;
}

// The header must say something, and nothing personal. At least five cells and four fifths of the
// filled ones must then look like references, so a few codes in a column of notes prove nothing.
bool code_column(const std::vector<Cell*>& cells) {
  std::set<std::u32string> heads;
  for (const Cell* c : cells) heads.insert(std::u32string(c->head ? stripped(*c->head) : std::u32string_view{}));
  if (heads.empty()) return false;
  for (const auto& h : heads)
    if (h.empty() || h == INFERRED_NAME || generic_number_head_rx().full_match(h) || not_ref_words_rx().contains(h))
      return false;
  size_t filled_n = 0, codes = 0;
  for (const Cell* c : cells) {
    if (!filled(*c)) continue;
    ++filled_n;
    std::u32string_view t = stripped(c->text);
    if (code_cell_rx().full_match(t) && detail::_reference_value(t)) ++codes;
  }
  return filled_n >= 5 && codes >= 5 && 5 * codes >= 4 * filled_n;
}

// Works out the edits and applies none; the caller must apply them. The tests run from the
// strongest evidence down, and the first that holds for the column returns: product codes, running
// keys, reference codes. After that, cells without a reading are filled in from their neighbours.
std::vector<ColumnAction> column_consistency(const std::vector<Cell*>& cells, const KindsFn& kinds) {
  std::vector<ColumnAction> out;
  Kinds k = column_kinds(cells, kinds);
  auto any = [&](std::initializer_list<const char*> ks) {
    for (const char* x : ks)
      if (k.count(x)) return true;
    return false;
  };
  // Product and business codes are the firm's own: a column under a header
  // that names one keeps its values, and so does a column of barcodes whose
  // check digits hold under a header that names nothing personal.
  bool code_heads = std::all_of(cells.begin(), cells.end(), [](const Cell* c) {
    return c->head && business_code_head_rx().full_match(*c->head);
  });
  // The test over all cells is true for an empty column, hence the separate check. Barcodes are
  // recognised by value and need a header that announces nothing personal, while a header naming a
  // business code is enough by itself.
  if (!cells.empty() && (code_heads || (!any({"id", "dob", "phone", "person", "account", "contact", "postcode", "username"}) &&
                                        barcode_column(cells)))) {
    std::set<std::string> numbers = KEY_NUMBER_TYPES();
    numbers.insert(CODE_NOISE_TYPES().begin(), CODE_NOISE_TYPES().end());
    for (Cell* c : cells)
      if (has_any(*c, numbers)) out.push_back({ColumnAction::Kind::drop, c, 0, 0, {}, numbers});
    return out;
  }
  if (!any({"id", "dob", "phone", "person", "account", "contact", "postcode", "username"}) && record_keys(cells)) {
    std::set<std::string> ten = KEY_NUMBER_TYPES();
    ten.insert(CODE_NOISE_TYPES().begin(), CODE_NOISE_TYPES().end());
    for (Cell* c : cells)
      if (has_any(*c, ten)) out.push_back({ColumnAction::Kind::drop, c, 0, 0, {}, ten});
    return out;
  }
  // Only noise types are dropped here, for letters mixed with digits are weaker proof than running
  // keys.
  if (k.empty() && code_column(cells)) {
    for (Cell* c : cells)
      if (has_any(*c, CODE_NOISE_TYPES())) out.push_back({ColumnAction::Kind::drop, c, 0, 0, {}, CODE_NOISE_TYPES()});
    return out;
  }
  if (any({"org", "person", "contact"})) return out;
  std::u32string head;
  for (const Cell* c : cells)
    if (c->head) {
      // The first header found stands for the column when `value_type` chooses a type from it.
      head = *c->head;
      break;
    }
  for (const char* kind : {"postcode", "id", "account"}) {
    if (!k.count(kind)) continue;
    const auto& types = value_types(kind);
    std::vector<Cell*> fill, read;
    for (Cell* c : cells)
      if (filled(*c)) {
        fill.push_back(c);
        if (has_any(*c, types)) read.push_back(c);
      }
    // Neighbours speak for a cell only when at least three of them were read as the announced kind
    // and they make up half of the filled cells.
    if (read.size() < 3 || read.size() * 2 < fill.size()) continue;
    for (Cell* c : fill) {
      // A cell with any reading at all keeps it; just the empty-handed ones are completed.
      if (!c->spans.empty()) continue;
      if (std::string_view(kind) == "postcode") {
        auto [a, b] = stripped_range(c->text);
        if (detail::POSTCODE().full_match(std::u32string_view(c->text).substr(a, b - a)))
          out.push_back({ColumnAction::Kind::set, c, a, b, "ZIP", {}});
      } else {
        for (auto [a, b] : id_runs(c->text))
          out.push_back({ColumnAction::Kind::set, c, a, b, value_type(head, kind, std::u32string_view(c->text).substr(a, b - a)), {}});
      }
    }
  }
  return out;
}

namespace detail {

// Takes a closing "name", with words such as "legal" before it, off the normalised label, so
// "supplier legal name" and "supplier" give the same role. A role is one to three words of
// letters, at most 30 characters; a label that is just "name" has none.
std::optional<std::u32string> _party_key(std::u32string_view label) {
  static const Regex tail(U"(?:(?:full|legal|registered|company|business|trading) )?name \\z");
  static const Regex party_label(U"\\p{L}+(?: \\p{L}+){0,2}");
  std::u32string s = _norm(label);
  Match m;
  if (tail.search(s, m)) s = s.substr(0, m.start()) + U" ";
  std::u32string role(trim(s));
  if (role.empty() || role.size() > 30 || !party_label.full_match(role)) return std::nullopt;
  return role;
}

}  // namespace detail

// Handles records whose fields carry a role, such as "Supplier", "Supplier address" and "Supplier
// VAT no". It first decides which roles are companies, then drops the personal readings from those
// roles' detail fields.
std::vector<ColumnAction> party_actions(const std::vector<Cell*>& cells) {
  std::map<std::u32string, bool> decided;  // role -> is a company
  std::vector<std::u32string> company_order;
  for (Cell* c : cells) {
    if (!c->head || is_blank(c->text)) continue;
    auto role = detail::_party_key(*c->head);
    if (!role) continue;
    Kinds k = label_kinds(*c->head);
    bool detail_label = false;
    for (const char* x : {"id", "phone", "account", "address", "postcode", "dob", "email", "username"})
      detail_label |= k.count(x) > 0;
    // A field such as "Supplier phone" holds a detail and not the party's name, so it has no say
    // in what the party is.
    if (detail_label) continue;
    bool company = company_name_cell(stripped(c->text));
    if (has_type(*c, "PERSON") && !company) {
      // A person outweighs companies for good: once a role is false, the branch below cannot make
      // it true, in whatever order the cells come.
      decided[*role] = false;
    } else if (company && !(decided.count(*role) && !decided[*role])) {
      if (!decided.count(*role)) company_order.push_back(*role);
      decided[*role] = true;
    }
  }
  for (Cell* c : cells) {
    if (!c->head || is_blank(c->text)) continue;
    Match m;
    if (!business_number_rx().search(*c->head, m)) continue;
    if (!std::any_of(c->text.begin(), c->text.end(), is_decimal) || owner_number(c->text)) continue;
    auto role = detail::_party_key(std::u32string_view(*c->head).substr(0, m.start()));
    // A business number is weaker evidence than a name, so it decides a role only where no name
    // cell did.
    if (role && !decided.count(*role)) {
      decided[*role] = true;
      company_order.push_back(*role);
    }
  }
  std::vector<std::u32string> roles;
  for (const auto& r : company_order)
    if (decided[r]) roles.push_back(r);
  // Longer roles come first, so that "supplier agent" is tried before "supplier" and its fields
  // are not credited to the shorter role.
  std::stable_sort(roles.begin(), roles.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<ColumnAction> out;
  if (roles.empty()) return out;
  for (Cell* c : cells) {
    if (!c->head) continue;
    std::u32string s = detail::_norm(*c->head);
    if (detail::PRIVATE_MARK().contains(s)) continue;
    const std::u32string* role = nullptr;
    for (const auto& k : roles) {
      std::u32string lead = U" " + k + U" ";
      // The blanks on both sides make the role match whole words, and the length test demands that
      // something follows it: the name field itself is not edited.
      if (s.starts_with(lead) && s.size() > k.size() + 2) {
        role = &k;
        break;
      }
    }
    if (!role) continue;
    std::u32string rest = s.substr(role->size() + 1);
    Kinds k = label_kinds(rest);
    bool detail_kind = false;
    for (const char* x : {"id", "phone", "account", "address", "postcode"}) detail_kind |= k.count(x) > 0;
    if (!detail_kind && !business_number_rx().contains(rest)) continue;
    // A person's name in the cell, or a number that is its owner's own, stays protected even under
    // a company's role.
    if (has_type(*c, "PERSON") || owner_number(c->text)) continue;
    if (has_any(*c, ORG_ROW_TYPES())) {
      drop_spans(*c, ORG_ROW_TYPES());
      out.push_back({ColumnAction::Kind::drop, c, 0, 0, {}, ORG_ROW_TYPES()});
    }
  }
  return out;
}

namespace {

// One reading of a table's columns and rows: the edits each rule implies,
// applied to the cells as they are made, so later rules see earlier ones.
class TableReading {
 public:
  // Keeps a reference to the rows and pointers to their cells, so no row or cell may be added or
  // removed while it works. Copying is forbidden because `out` and `kinds_fn` are tied to this
  // very object.
  explicit TableReading(Rows& rows) : rows(rows) { group_columns(); }
  TableReading(const TableReading&) = delete;
  TableReading& operator=(const TableReading&) = delete;

  std::vector<ColumnAction> run() {
    // The order matters: row rules depend on the PERSON spans that the column rules add and
    // remove, and the phone rule comes last so that it can take back a number marked in
    // `row_subject`. The action list is moved out at the end, so this runs once per object.
    names_in_people_columns();
    business_names_in_org_columns();
    people_in_counterparty_columns();
    no_people_in_goods_columns();
    one_reading_per_column();
    for (auto& row : rows) row_subject(row);
    role_mailboxes_and_switchboards();
    return std::move(actions);
  }

 private:
  Rows& rows;
  std::vector<ColumnAction> actions;
  // Holds a reference to `actions` and must be declared after it.
  Out out{actions};
  // Each distinct header is classified once. The map never moves its entries, so the references
  // handed out stay good while further headers are added.
  std::map<std::u32string, Kinds, std::less<>> memo;
  std::vector<std::vector<Cell*>> columns;
  KindsFn kinds_fn = [this](std::u32string_view h) { return kinds(h); };

  const Kinds& kinds(std::u32string_view h) {
    auto it = memo.find(h);
    if (it == memo.end()) it = memo.emplace(std::u32string(h), label_kinds(h)).first;
    return it->second;
  }
  const Kinds& head_kinds(const Cell& c) { return kinds(header(c)); }

  // The headed cells of each column, columns in the order first seen.
  void group_columns() {
    std::map<ColumnKey, size_t> index;
    for (auto& row : rows)
      for (Cell& c : row) {
        // Cells without a header belong to no column here, which is what lets the column rules
        // read `*c->head` directly.
        if (!head_of(c)) continue;
        auto [it, fresh] = index.emplace(c.col, columns.size());
        if (fresh) columns.emplace_back();
        columns[it->second].push_back(&c);
      }
  }

  static std::set<std::u32string> heads_of(const std::vector<Cell*>& col) {
    std::set<std::u32string> h;
    for (const std::u32string* x : distinct_heads(col)) h.insert(*x);
    return h;
  }

  // Names in columns of people.
  void names_in_people_columns() {
    for (auto& col : columns) {
      Kinds k = column_kinds(col, kinds_fn);
      // "Customer name" is also a firm's label, so it gives the column that
      // kind alone; under such a header the column is weighed like "Client"
      // below, and a column of firms is still left alone.
      const bool org_only = k.size() == 1 && has(k, "org");
      // A header that means an organisation besides something else is left to the organisation
      // rule.
      if (has(k, "org") && !org_only) continue;
      bool person_head;
      if (has(k, "person") || has(k, "contact")) {
        auto hs = heads_of(col);
        // An inferred header was itself guessed from the values, so it does not count as an
        // announcement, and the stricter thresholds of `name_column` apply.
        person_head = !(hs.size() == 1 && *hs.begin() == INFERRED_NAME);
      } else if (k.empty() || org_only) {
        // A header such as "Client" or "Customer" announces a person's name,
        // yet a client may be a firm: the column is one of people while none
        // of its cells names an organisation.
        auto hs = heads_of(col);
        auto announces = [](const std::u32string& h) { return detail::CSV_PERSON_HEADER().full_match(trim(h)); };
        person_head = std::all_of(hs.begin(), hs.end(), announces) &&
                      std::none_of(col.begin(), col.end(), [](Cell* c) { return filled(*c) && org_name(c->text); });
        // A column with the organisation kind alone goes on only if its header announces people
        // and no cell names a firm. One with no kind goes on either way, under the stricter
        // thresholds when the header is no help.
        if (org_only && (hs.empty() || !person_head)) continue;
      } else {
        continue;
      }
      if (auto cells = name_column(col, person_head))
        for (Cell* c : *cells) {
          auto [a, b] = stripped_range(c->text);
          out.put(c, a, b, "PERSON");
        }
      if (!person_head) continue;
      // Runs after the whole cells are marked, so it meets those where detection read the given
      // name alone.
      for (Cell* c : col)
        if (filled(*c) && !whole_person(*c))
          if (auto r = given_then_lower_family(*c)) out.put(c, r->first, r->second, "PERSON");
    }
  }

  // Business names in organisation columns.
  void business_names_in_org_columns() {
    for (auto& col : columns) {
      if (!std::any_of(col.begin(), col.end(), [&](Cell* c) { return has(head_kinds(*c), "org"); })) continue;
      for (Cell* c : col)
        if (!c->rendered && whole_person(*c) && !name_shaped(c->text) && business_evidence(c->text))
          out.drop(c, {"PERSON"});
    }
  }

  // People in counterparty columns.
  void people_in_counterparty_columns() {
    for (auto& col : columns) {
      if (!std::any_of(col.begin(), col.end(), [](Cell* c) { return party_head_rx().contains(*c->head); })) continue;
      // One whole name already read shows that this column lists people at all; without it nothing
      // is added.
      if (!std::any_of(col.begin(), col.end(), [](Cell* c) { return !c->rendered && whole_person(*c); })) continue;
      for (Cell* c : col) {
        if (c->rendered || whole_person(*c)) continue;
        // Any other reading, such as an organisation, already explains the cell and is not
        // overruled.
        if (std::any_of(c->spans.begin(), c->spans.end(), [](const CellSpan& s) { return s.etype != "PERSON"; })) continue;
        std::u32string spaced(stripped(c->text));
        // Turns "Smith, Ann" into two words. The replacement is made in a copy; the marked range
        // comes from the cell itself.
        std::replace(spaced.begin(), spaced.end(), U',', U' ');
        auto words = blank_words(spaced);
        if (words.size() < 2 || words.size() > 4 || !name_shaped(c->text) || all_caps(spaced)) continue;
        std::u32string first(words[0]);
        bool initial = first.size() == 2 && is_upper(first[0]) && first[1] == U'.';
        while (!first.empty() && first.back() == U'.') first.pop_back();
        // The first word must be an initial such as "J." or a listed given name, since firms with
        // capitalised names look much the same.
        if (!initial && !given_names().count(to_lower(first))) continue;
        auto [a, b] = stripped_range(c->text);
        out.put(c, a, b, "PERSON");
      }
    }
  }

  // Goods columns: a single word read as a name there is a product's. A cell
  // of four words or more is written out ("wife Maureen visiting 2pm" under
  // "Plan / Issues"): a name in its sentence stays a person's.
  void no_people_in_goods_columns() {
    static const Regex name_words = ci(U"(?<!\\p{L})names?(?!\\p{L})");
    for (auto& col : columns) {
      auto hs = heads_of(col);
      if (!std::any_of(hs.begin(), hs.end(), [](const auto& h) { return goods_head_rx().contains(h); })) continue;
      bool personal = false;
      for (const auto& h : hs) {
        std::u32string rest;
        size_t pos = 0;
        for (const Match& m : name_words.find_all(h)) {
          // The word "name" is cut from the header before it is classified, so "Product name" is
          // not taken for a person's column while "Customer contact name" can still be one.
          rest.append(h, pos, m.start() - pos);
          pos = m.end();
        }
        rest.append(h, pos);
        auto k = label_kinds(rest);
        personal |= has(k, "person") || has(k, "contact");
      }
      if (personal) continue;
      for (Cell* c : col) {
        if (c->rendered || !has_type(*c, "PERSON")) continue;
        if (blank_word_count(c->text) > 3) continue;
        bool single = true;
        for (const auto& s : c->spans)
          if (s.etype == "PERSON") {
            std::u32string_view v = trim(std::u32string_view(c->text).substr(s.start, s.end - s.start));
            single &= std::none_of(v.begin(), v.end(), is_space);
          }
        // One name of several words keeps all PERSON spans of the cell, because the drop works by
        // type and could not spare it.
        if (single) out.drop(c, {"PERSON"});
      }
    }
  }

  // One reading per column.
  void one_reading_per_column() {
    for (auto& col : columns)
      for (auto& act : column_consistency(col, kinds_fn)) {
        // Both branches apply the edit and record it. They are needed because `column_consistency`
        // only proposes.
        if (act.kind == ColumnAction::Kind::set) {
          out.put(act.cell, act.start, act.end, act.etype);
        } else {
          apply_action(act);
          actions.push_back(std::move(act));
        }
      }
  }

  // A row's subject, the first cell that reads as text: in a person's row
  // the person's own details beside it are marked; in a company's row the
  // company's own numbers and addresses are not personal.
  void row_subject(std::vector<Cell>& row) {
    std::vector<Cell*> headed;
    for (Cell& c : row)
      if (head_of(c)) headed.push_back(&c);
    // Subject and details are both told by their headers, so a row without any is left alone.
    if (headed.empty()) return;
    Cell* subject = nullptr;
    for (Cell& c : row)
      if (!c.rendered && two_letters_rx().contains(c.text) && !id_only_rx().full_match(stripped(c.text))) {
        subject = &c;
        break;
      }
    // The first text cell is the subject even when it has no header, and the row is then not
    // judged; a later cell does not take its place.
    if (!subject || !head_of(*subject)) return;
    // Found before the row is edited, because the choice depends on the cells' present readings
    // and the marking below must leave these cells out.
    std::set<Cell*> workplace = employer_address(headed, subject);
    if (is_person_row(headed, subject))
      mark_person_details(headed, subject, workplace);
    else
      drop_company_details(headed, subject);
    // Applies to both kinds of row: readings that detection itself put on the employer's address
    // are removed as well.
    for (Cell* c : workplace)
      if (has_any(*c, ORG_ROW_TYPES())) out.drop(c, ORG_ROW_TYPES());
  }

  // A row about a person: a whole name under a person header (or as the
  // subject), else a vehicle of a person's.
  bool is_person_row(const std::vector<Cell*>& headed, const Cell* subject) {
    bool person_row = false;
    for (Cell* c : headed) {
      const Kinds& k = head_kinds(*c);
      // A contact is named in a company's row too, so a contact header proves nothing. Under an
      // organisation header a whole name may be a firm's.
      if (!c->rendered && whole_person(*c) && !has(k, "contact") && !has(k, "org") && (has(k, "person") || c == subject))
        person_row = true;
    }
    if (!person_row)
      for (Cell* c : headed) {
        const Kinds& k = head_kinds(*c);
        // Trusts and estates often stand under a client or organisation header, so that header is
        // accepted here although it is not for a plain name.
        if (!c->rendered && person_vehicle(c->text, c->spans) && !has(k, "contact") &&
            (c == subject || has(k, "person") || has(k, "org") || party_head_rx().contains(header(*c))))
          person_row = true;
      }
    return person_row;
  }

  // In a row that names a company under an organisation header (an address
  // book's "Company" column, the person's employer), the cells under a
  // workplace address header ("Business Street", "Business Postal Code")
  // hold that company's own address, which stays as it stays in the
  // company's own rows; the home address beside it stays personal.
  std::set<Cell*> employer_address(const std::vector<Cell*>& headed, const Cell* subject) {
    std::set<Cell*> out_cells;
    bool employer = std::any_of(headed.begin(), headed.end(), [&](const Cell* c) {
      const Kinds& k = head_kinds(*c);
      // The employer must be recognisable from its name; an organisation header over any other
      // text is not enough.
      return !c->rendered && has(k, "org") && !has(k, "person") && org_name(c->text);
    });
    if (!employer) return out_cells;
    for (Cell* c : headed) {
      if (c == subject || c->rendered) continue;
      const Kinds& k = head_kinds(*c);
      std::u32string_view head = header(*c);
      if (!(has(k, "address") || has(k, "postcode") || has(k, "place") || address_part_head_rx().contains(head)))
        continue;
      // Every sign of a private address wins: a personal or private header, a person's name in the
      // cell, or a number that is its owner's own.
      if (has(k, "person") || has(k, "contact") || !workplace_head_rx().contains(head) ||
          detail::PRIVATE_MARK().contains(head) || has_type(*c, "PERSON") || owner_number(c->text))
        continue;
      out_cells.insert(c);
    }
    return out_cells;
  }

  // The subject's own identifiers, addresses, postcodes, logins and phones;
  // the cells of the company's address (`workplace`) excepted.
  void mark_person_details(const std::vector<Cell*>& headed, const Cell* subject,
                           const std::set<Cell*>& workplace) {
    static const char* const VALUE_KINDS[] = {"id", "account", "dob", "address", "postcode", "username"};
    for (Cell* c : headed) {
      if (c == subject || workplace.count(c)) continue;
      const Kinds& k = head_kinds(*c);
      std::u32string_view text = c->text, head = header(*c);
      // A header may announce several kinds, and each is tried in turn. A `continue` in this loop
      // gives up one kind, not the cell.
      for (const char* kind : VALUE_KINDS) {
        if (!has(k, kind)) continue;
        std::string_view kd = kind;
        if (kd == "address" && !c->rendered) {
          auto core = address_core(text);
          if (!core) continue;
          std::u32string_view v = text.substr(core->first, core->second - core->first);
          bool street = street_line(v) || street_head(head);
          // Without a comma or line break the text may be anything, so it needs a personal header
          // or the look of a street.
          if (v.find_first_of(U",\n") == std::u32string_view::npos && !personal_label(head) && !street) continue;
          bool inner = std::any_of(c->spans.begin(), c->spans.end(), [&](const CellSpan& s) {
            return (s.etype == "PERSON" || s.etype == "EMAIL" || s.etype == "PHONE") && s.start >= core->first &&
                   s.end <= core->second;
          });
          // A clear street line replaces the readings inside it. Otherwise a name, e-mail address
          // or phone number in the range would be lost under the new span, so the cell is left as
          // it is.
          if ((street || !inner) && !covered(*c, core->first, core->second))
            out.put(c, core->first, core->second, "STREET_ADDRESS");
        } else if (kd == "postcode" && !c->rendered) {
          auto [a, b] = stripped_range(text);
          if (b > a && detail::POSTCODE().full_match(text.substr(a, b - a)) && !covered(*c, a, b))
            out.put(c, a, b, "ZIP");
        } else if (kd == "id" || kd == "account" || kd == "dob") {
          // Rendered cells are not excluded here, unlike in the other branches: a displayed number
          // or date may well be the identifier or the birthday.
          auto runs = kd == "dob" ? date_runs(text) : id_runs(text);
          // Adding a span changes the spans and not the text, so the offsets of the remaining runs
          // stay right.
          for (auto [a, b] : runs)
            if (!covered(*c, a, b)) out.put(c, a, b, value_type(head, kind, std::u32string_view(c->text).substr(a, b - a)));
        } else if (kd == "username" && !c->rendered) {
          auto core = login_core(text);
          if (!core) continue;
          bool inside = std::any_of(c->spans.begin(), c->spans.end(), [&](const CellSpan& s) {
            return (s.etype == "USERNAME" || s.etype == "EMAIL") && s.start <= core->first && s.end >= core->second;
          });
          if (!inside) out.put(c, core->first, core->second, "USERNAME");
        }
      }
      if (has(k, "email") && !c->rendered) mark_own_addresses(c);
      // A line of the firm, such as "Office phone", is not the person's own number.
      if (has(k, "phone") && !c->rendered && !org_line_rx().contains(head)) {
        auto core = phone_core(c->text);
        if (!core) continue;
        bool known = std::any_of(c->spans.begin(), c->spans.end(), [&](const CellSpan& s) {
          // The existing span may start one character later, past a "+" or "(", and end up to
          // eight earlier, before an extension. Without this slack the same number would be marked
          // again.
          return s.etype == "PHONE" && s.start <= core->first + 1 && s.end + 8 >= core->second;
        });
        if (!known) out.put(c, core->first, core->second, "PHONE");
      }
    }
  }

  // An address under an e-mail header in a person's row is that person's own,
  // even where it reads like a numbered or functional mailbox on its own
  // ("staff148@", "student2041@" in a roster); only the core role mailboxes
  // ("info@", "sales@") stay shared.
  void mark_own_addresses(Cell* c) {
    for (const Match& m : detail::EMAIL_RX().find_all(c->text)) {
      const size_t a = m.start(), b = m.end();
      bool read = std::any_of(c->spans.begin(), c->spans.end(),
                              [&](const CellSpan& s) { return s.etype == "EMAIL" && s.start < b && s.end > a; });
      // An address that any EMAIL span touches is already dealt with and is not marked again.
      if (!read && !role_mailbox(m.str(c->text))) out.put(c, a, b, "EMAIL");
    }
  }

  // A company's own numbers and addresses beside its name, unless a person
  // stands in the row.
  void drop_company_details(const std::vector<Cell*>& headed, const Cell* subject) {
    const Kinds& sk = head_kinds(*subject);
    bool pure_person = has(sk, "person") && !has(sk, "org");
    // The subject must name an organisation. Under a header for people alone the stricter company
    // test must agree, since a surname can resemble a firm.
    if (!org_name(subject->text) || (pure_person && !company_name_cell(subject->text))) return;
    bool person_beside = false, contact = false, own_channels = false;
    for (Cell* c : headed) {
      if (c == subject) continue;
      const Kinds& k = head_kinds(*c);
      person_beside |= whole_person(*c) && has(k, "person");
      contact |= whole_person(*c) && has(k, "contact");
    }
    // A whole name under a person header may own any detail in the row, so nothing is dropped.
    if (person_beside) return;
    if (contact)
      for (Cell* c : headed) {
        const Kinds& k = head_kinds(*c);
        // Tells whether the contact has a phone or e-mail column of their own, such as "Contact
        // phone". If so, a plain "Phone" column can be taken as the company's.
        own_channels |= c != subject && contact_line_rx().contains(header(*c)) && (has(k, "email") || has(k, "phone"));
      }
    for (Cell* c : headed) {
      if (c == subject || detail::PRIVATE_MARK().contains(header(*c))) continue;
      const Kinds& k = head_kinds(*c);
      std::u32string_view head = header(*c);
      if (contact && has(k, "phone")) {
        bool contact_line = contact_line_rx().contains(head), org_line = org_line_rx().contains(head);
        // With a contact in the row, "Direct dial" stays personal in any case, "Office phone" is
        // dropped, and "Phone" is dropped only if the contact has a channel of their own.
        if (contact_line || (!org_line && !own_channels)) continue;
      }
      // A header that announces none of the detail kinds can still qualify by its wording as an
      // organisation's number, unless it speaks of a person or contact.
      bool relevant = has(k, "id") || has(k, "phone") || has(k, "account") || has(k, "address") || has(k, "postcode") ||
                      (!has(k, "person") && !has(k, "contact") &&
                       org_number_label(head, [](std::u32string_view l) { return ORG_NUMBER().contains(l); }));
      if (!relevant) continue;
      if (has_type(*c, "PERSON") || owner_number(c->text)) continue;
      if (has_any(*c, ORG_ROW_TYPES())) out.drop(c, ORG_ROW_TYPES());
    }
  }

  // Role mailboxes and switchboards.
  void role_mailboxes_and_switchboards() {
    for (auto& row : rows) {
      std::vector<Cell*> cells;
      for (Cell& c : row)
        if (head_of(c) && !c.rendered) cells.push_back(&c);
      size_t addresses = 0, roles = 0;
      // Only the row's label cells name an organisation's own line: a person's
      // department ("Customer Service") leaves that person's mobile theirs.
      const bool org_line_row = std::any_of(cells.begin(), cells.end(), [&](Cell* c) {
        if (!org_line_cell_rx().full_match(c->text)) return false;
        const Kinds& k = head_kinds(*c);
        return has(k, "person") || has(k, "contact") || header(*c) == INFERRED_NAME ||
               line_label_head_rx().full_match(header(*c));
      });
      // Counts over the whole row: a shared mailbox in one cell says something about the phone
      // number in another.
      for (Cell* c : cells)
        for (const Match& m : detail::EMAIL_RX().find_all(c->text)) {
          ++addresses;
          roles += role_mailbox(m.str(c->text));
        }
      for (Cell* c : cells) {
        // A private mark on the header protects the number, except where a label cell says
        // outright that the row is the organisation's line.
        if (!has(head_kinds(*c), "phone") || (detail::PRIVATE_MARK().contains(header(*c)) && !org_line_row)) continue;
        if (!has_type(*c, "PHONE") || has_type(*c, "PERSON")) continue;
        // Shared mailboxes alone make the number shared. Next to a personal address they do so
        // only for a phone column that is not the contact's line.
        bool role_row = roles > 0 && (roles == addresses || !contact_line_rx().contains(header(*c)));
        // True when every phone span is followed by an extension or ends in one. The test above
        // makes sure that there is at least one such span.
        bool switchboard = std::all_of(c->spans.begin(), c->spans.end(), [&](const CellSpan& s) {
          return s.etype != "PHONE" || extension_rx().match_at(c->text, s.end) ||
                 extension_tail_rx().contains(std::u32string_view(c->text).substr(s.start, s.end - s.start));
        });
        if (role_row || switchboard || org_line_row) out.drop(c, {"PHONE"});
      }
    }
  }
};

}  // namespace

// Edits the spans in `rows` and also returns the edits in order. The actions point to cells of
// `rows`, so use them before the rows are moved or resized.
std::vector<ColumnAction> table_actions(Rows& rows) { return TableReading(rows).run(); }

}  // namespace tw
