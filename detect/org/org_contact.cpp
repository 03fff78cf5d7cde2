// Organisation contact ownership. Every decision reads the value's own item,
// its label, the text right after it and a bounded walk up the lines of its
// block; the walks are short. Only what a line of many values would read
// again for each of them is kept between values: a line's person test and
// how far its item was searched for a personal cue.
#include "detect/org/org_contact.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/check_digits.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/id_labels.h"
#include "detect/name_words.h"
#include "detect/org/org_names.h"
#include "detect/org/org_vocabulary.h"
#include "detect/org/role_mailboxes.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// ---- cue patterns ----

const Regex& PERSONAL_LINE() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:mobile|mob|mobil|móvil|celular|cellulare|cell|handy|direct|direkt|DD|home|privat|private|)"
      UR"(personal|whatsapp|signal|telegram|my|apartment|apt|flat|wohnung|кв|employee|payee|salary)(?!\w))"
      UR"(|(?<!\w)beneficiary\s+(?:name|account)(?!\w))"
      UR"(|(?<!\w)(?:text|call|reach|ring|phone|email|e-mail|contact|ping|message)\s+me(?!\w))"
      UR"(|моб|личн|особист|домашн|квартир)");
  return rx;
}

const Regex& PERSONAL_OWNER_LABEL() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:person|name|employee|recipient|contractor|owner|holder|guarantor|tenant|patient|student|)"
      UR"(member|applicant|borrower|insured|spouse|emergency)(?!\w))");
  return rx;
}

// "paid into your account (sort code 20-45-77, account 63849102)": the
// account a letter says is its reader's or writer's own is a person's, even
// in a sentence that names the company paying into it.
const Regex& OWN_ACCOUNT_BEFORE() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:your|my|his|her)[ \t]+(?:own[ \t]+)?(?:(?:bank|current|savings|personal|salary)[ \t]+)?)"
      UR"((?:account|acct|a/c)(?!\w)(?:(?!\n[ \t]*\n)[^.!?]){0,48}\z)");
  return rx;
}

const Regex& OFFICER_LINE() {
  static const Regex rx(
      UR"((?i)^[ \t]*(?:Geschäftsführ|Aufsichtsrat|Amministrator|Директор|Керівник|)"
      UR"((?:Vorstand|Directors?|Managing\s+Directors?|Board|Gérants?|Président)(?!\w)|Генеральн\w*\s+директор))");
  return rx;
}

const Regex& REGISTER_LINE() {
  static const Regex rx(
      U"(?i)(?<!\\w)(?:Amtsgericht|Registergericht|HRB|HRA|registered\\s+in|company\\s+(?:no|number)|VAT|"
      U"Steuer-?nummer|BIC|SWIFT|IBAN|BLZ|Sitz|registered\\s+office|инн|р/с|USt[-.]?\\s?Id|St\\.?-?Nr)(?!\\w)|" +
      S(RU_COMPANY_CODE_LABELS) + U"|" + S(RU_BANK_CODE_LABELS));
  return rx;
}

const Regex& BANK_WORD() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:bank|banca|banco|bancorp|banque|bank\s+name)(?!\w)|\w*sparkasse(?!\w)|(?<!\w)\p{L}+bank(?!\w))"
      UR"(|credit\s+union|building\s+society|N\.A\.|(?<!\w)банк)");
  return rx;
}

const Regex& CYR_LEGAL() {
  static const Regex rx(
      UR"((?<!\w)(?:ООО|ОАО|ЗАО|ПАО|АО|НАО|ТОО|ТОВ|ПрАТ|ПАТ|АТ)(?!\w)[ \t]*[«"“„])"
      UR"(|[Оо]бществ\w*\s+с\s+ограниченной|[Тт]овариств\w*\s+з\s+обмеженою)");
  return rx;
}

const Regex& CONTACT_ONLY() {
  static const Regex rx(
      UR"((?i)(?:(?<!\w)(?:tel|telephone|phone|ph|t|f|fax|e-mail|email|e|w|web|website|www|office|main|switchboard|)"
      UR"(reception|hotline|zentrale|telefon|телефон|тел|факс|сайт|почта|mail)(?!\w)\.?[ \t]*:?)"
      UR"(|[+(\d][\d ()+./x-]{5,})"
      UR"(|[\w.+-]+@[\w-]+(?:\.[\w-]+)+)"
      UR"(|(?:https?://|www\.)\S+)"
      UR"(|[|·•,;/ \t])+)");
  return rx;
}

const Regex& LIST_MARK() {
  static const Regex rx(UR"([ \t]*(?:\(?\d{1,2}[.)]|[a-z][.)]|[-*•–])[ \t]+)");
  return rx;
}

const Regex& ATTN_END() {
  static const Regex rx(UR"((?i)(?<!\w)(?:attn|attention|c/o|care\s+of|z\.?\s?Hd\.?)[.:]?[ \t]*\z)");
  return rx;
}

// ---- label patterns ----

const Regex& BANK_CODE_LABEL() {
  static const Regex rx(
      U"(?i)(?:(?<!\\w)(?:routing|transit|aba|rtn|sort\\s?code|bsb|ifsc|blz|bankleitzahl|bic|SWIFT(?:[ \\t/]+BIC)?|"
      U"clearing)(?!\\w)|" +
      S(RU_BANK_CODE_LABELS) + U")[^\\d\\n]{0,24}\\z");
  return rx;
}

const Regex& REGISTER_LABEL() {
  static const Regex rx(
      U"(?i)(?:(?<!\\w)(?:VAT|UID|TVA|BTW|HRB|HRA|CRN|KvK|SIREN|SIRET|RCS|ABN|ACN|UEN|LEI|CIF|REGON|KRS|IČO)(?!\\w)"
      U"|(?<!\\w)USt[-.]?\\s?Id|(?<!\\w)(?:Umsatzsteuer|MwSt|Handelsregister|Registergericht)"
      U"|(?<!\\w)P\\.?\\s?IVA(?!\\w)|(?<!\\w)D-?U-?N-?S(?!\\w)"
      U"|(?<!\\w)company\\s+(?:no|number|reg\\w*)(?!\\w)|(?<!\\w)registered\\s+(?:no|number|in)(?!\\w)"
      // The abbreviated forms of letterheads and footers: "Co. Reg. No.", "Reg. in England No.".
      U"|(?<!\\w)co(?:\\.\\s*|\\s+)reg\\w*|(?<!\\w)reg\\.?\\s+in\\s+(?:england|scotland|wales|northern\\s+ireland|ireland)(?!\\w)"
      U"|(?<!\\w)companies\\s+house(?!\\w)|(?<!\\w)EIN(?!\\w).{0,4}\\((?:company|employer|business)"
      U"|(?<!\\w)(?:ORIG(?:INATOR)?\\s*(?:CO\\s*)?ID|CO(?:MPANY)?\\s*ID)(?!\\w)"
      U"|(?<!\\w)(?:PPD|CCD|CTX|WEB|TEL|ARC|BOC|POP|RCK|CIE)\\s*ID(?!\\w)|" +
      S(RU_COMPANY_CODE_LABELS) + U")[^\\d\\n]{0,30}\\z");
  return rx;
}

const Regex& INN_LABEL() {
  static const Regex rx(UR"((?<!\w)ИНН[ \t/:№]*(?:КПП[ \t:]*)?\z)");
  return rx;
}

const Regex& LICENCE_LABEL() {
  static const Regex rx(
      UR"((?i)(?:(?<!\w)(?:NMLS|(?:U\.?S\.?[ ]?)?DOT|MC|FMCSA|CRD|SEC\s+file|FRN|EORI|NPI)(?!\w))"
      UR"(|(?<!\w)(?:contractor(?:['’]s)?|business|trade|state|dealer|broker|lender|agency|firm)\s+)"
      UR"((?:licence|license|lic\.?|registration|reg\.?)(?!\w))[^\d\n]{0,16}\z)");
  return rx;
}

const Regex& ORG_AFTER_NAME() {
  static const Regex rx(UR"((?i)(?<!\w)(?:co|inc|llc|ltd|corp|company|bank|group)(?!\w))");
  return rx;
}

constexpr SV ORG_LINE_WORDS =
    UR"(office|main|switchboard|reception|front\s?desk|fax|hotline|zentrale|customer\s+(?:service|care|support)|)"
    UR"(toll[ -]?free|helpdesk|help\s+desk|support\s+line|general\s+(?:line|enquiries|inquiries)|приёмная|приемная|факс)";

const Regex& ORG_PHONE_LABEL() {
  static const Regex rx(U"(?i)(?<!\\w)(?:" + S(ORG_LINE_WORDS) + U"|general)(?!\\w)[^\\d\\n]{0,12}\\z");
  return rx;
}

const Regex& SSN_LABEL() {
  static const Regex rx(UR"((?i)(?<!\w)(?:ssn|social\s+security|tin|itin|taxpayer|tax\s+id|ein)(?!\w))");
  return rx;
}

const Regex& ROUTING_LABEL_LINE() {
  static const Regex rx(UR"((?i)[^\d\n]{0,30}(?<!\w)(?:routing|aba|rtn|transit)(?!\w)[^\d\n]{0,30})");
  return rx;
}

const Regex& ACCOUNT_WORD_END() {
  static const Regex rx(UR"((?i)(?:(?<!\w)(?:account|acct|konto|IBAN)(?!\w)|сч[её]т).{0,12}\z)");
  return rx;
}

// ---- item patterns ----

const Regex& ITEM_SPLIT() {
  static const Regex rx(UR"([ \t]*(?:[|·•;,\t]|[ \t]{2,})[ \t]*)");
  return rx;
}
const Regex& MAIL_ITEM() {
  static const Regex rx(UR"(([\w.+-]+)@([\w-]+(?:\.[\w-]+)+))");
  return rx;
}
const Regex& URL_ITEM() {
  static const Regex rx(UR"((?i)(?:https?://|www\.)\S+|[\w-]+(?:\.[\w-]+)*\.(?:com|org|net|co|io|biz|de|uk|eu|us|ca)\S*)");
  return rx;
}
const Regex& PHONE_ITEM() {
  static const Regex rx(UR"(\+?[\d(][\d ()+./-]{5,}\d(?:[ ]?(?:x|ext\.?)[ ]?\d+)?)");
  return rx;
}
const Regex& CONTACT_WORDS() {
  static const Regex rx(
      UR"((?i)(?:(?<!\w)(?:questions?|enquiries|inquiries|contact(?:\s+us)?|tel|telephone|phone|ph|fax|t|f|e|w|)"
      UR"(e-mail|email|web|website|call|office|main|support|help|or|and|reach\s+us)(?!\w)\.?[ \t]*:?[ \t]*)+)");
  return rx;
}
const Regex& STORE_CODE() {
  static const Regex rx(UR"((?i)(?:#|(?<!\w)(?:No\.?|store|loc))[ ]?\d{1,5}(?!\w))");
  return rx;
}
const Regex& SENTENCE_END() {
  static const Regex rx(UR"(\S+[.!?]["'”’)\]]?[ \t]+(?=[A-Z]))");
  return rx;
}
const Regex& ADDRESS_ON_LINE() {
  static const Regex rx(
      UR"((?<!\w)\d{1,6}[A-Za-z]?[ \t]+(?:[NSEW]\.?[ \t]+)?(?:[A-Z][\w'’-]*[ \t]+){0,4})"
      UR"((?:Street|St|Road|Rd|Avenue|Ave|Av|Boulevard|Blvd|Drive|Dr|Lane|Ln|Way|Court|Ct|Place|Pl|Parkway|Pkwy|)"
      UR"(Circle|Cir|Terrace|Highway|Hwy|Row|Close|Crescent|Square|Sq|Trail|Plaza|Pike)(?!\w)\.?)"
      UR"(|(?<!\w)(?:Suite|Ste|Floor|Fl)\.?[ \t]*#?[ \t]*\d|(?<!\w)\d{1,3}(?:st|nd|rd|th)[ \t]+Floor)"
      UR"(|(?<!\w)[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?(?!\w)|(?<!\w)\d{4,5}[ \t]+[A-ZÄÖÜ][\wäöüß]+)"
      UR"(|[a-zäöüß](?:straße|strasse|weg|platz|allee|gasse|ring|damm|ufer)[ \t]+\d)");
  return rx;
}

const OrgWordSet& VENUE() {
  static const OrgWordSet s{U"cafe",    U"coffee", U"restaurant", U"bistro", U"grill",   U"bar",     U"pub",
                            U"diner",   U"deli",   U"bakery",     U"pizza",  U"pizzeria", U"kitchen", U"hotel",
                            U"inn",     U"motel",  U"hostel",     U"resort", U"spa",     U"salon",   U"florist",
                            U"flower",  U"gift",   U"market",     U"store",  U"shop",    U"pharmacy", U"garage",
                            U"parking", U"taxi",   U"cab",        U"airline", U"airways", U"rail",   U"station",
                            U"cinema",  U"theater", U"theatre",   U"museum", U"gallery", U"club",    U"gym",
                            U"fitness", U"studio", U"clinic"};
  return s;
}

bool of_type(const Span& s, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), s.etype()) != types.end();
}
bool org_type(const Span& s) { return of_type(s, {IBAN, PHONE, TAX_ID, ID_NUMBER, ACCOUNT_NUMBER}); }
bool licence_type(const Span& s) { return of_type(s, {TAX_ID, ID_NUMBER, ACCOUNT_NUMBER, DRIVER_LICENSE}); }
bool same_value_type(const Span& s) { return of_type(s, {IBAN, PHONE, ACCOUNT_NUMBER}); }

bool blank(SV s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r'; });
}

size_t digit_count(SV s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }));
}

SV tail_chars(SV s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

// ---- the reader of one text ----

class Owners {
 public:
  Owners(SV text, const std::vector<Span>& spans) : text_(text) {
    for (const Span& s : spans)
      if (s.etype() == PERSON) persons_.emplace_back(s.start(), s.end());
    std::sort(persons_.begin(), persons_.end());
    for (const Range& p : persons_) longest_person_ = std::max(longest_person_, p.second - p.first);
    for (size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == U'\n') newlines_.push_back(i);
      if (text_[i] > 0x10FFFF || (text_[i] >= 0xD800 && text_[i] <= 0xDFFF)) invalid_.push_back(i);
    }
  }

  bool owned(const Span& sp) const;
  bool personal_item(const Span& sp) const { return personal_cue_in_item(sp) || PERSONAL_LINE().contains(after(sp)); }

 private:
  SV text_;
  std::vector<Range> persons_;  // sorted by start
  size_t longest_person_ = 0;
  // Where each line break stands: a text of one long line asks for its line
  // once per candidate, so finding the line by searching the text each time
  // costs the square of the line's length.
  std::vector<size_t> newlines_;
  // Where the text holds code units no pattern can match (lone surrogates):
  // there the patterns themselves decide, as they cut a match at them.
  std::vector<size_t> invalid_;
  // How far the last item searched for a personal cue was read, and what was
  // found: the values of one long line share an item that only grows.
  mutable struct {
    size_t start = SIZE_MAX, end = 0;
    std::optional<size_t> cue_end;  // where a cue found in it ends
  } cue_search_;
  // The last line whose item cut (and field cut) was read, how far, and the
  // cut found.
  struct Cut {
    size_t line = SIZE_MAX, end = 0, cut = 0;
  };
  mutable Cut item_cut_, field_cut_;
  // The last line asked whether it is a person's line, and the answer.
  mutable std::optional<std::pair<size_t, bool>> person_line_;

  bool invalid_in(size_t s, size_t e) const {
    auto it = std::lower_bound(invalid_.begin(), invalid_.end(), s);
    return it != invalid_.end() && *it < e;
  }
  // Whether a person find starts in [s, e) or runs into it from before.
  bool person_touches(size_t s, size_t e) const {
    size_t from = s > longest_person_ ? s - longest_person_ : 0;
    for (auto it = std::lower_bound(persons_.begin(), persons_.end(), Range{from, 0});
         it != persons_.end() && it->first < e; ++it)
      if (it->second > s) return true;
    return false;
  }

  SV at(size_t s, size_t e) const { return text_.substr(s, e - s); }
  SV value(const Span& sp) const { return at(sp.start(), sp.end()); }

  Range line_of(size_t pos) const {
    auto next = std::lower_bound(newlines_.begin(), newlines_.end(), pos);
    size_t ls = next == newlines_.begin() ? 0 : *std::prev(next) + 1;
    size_t le = next == newlines_.end() ? text_.size() : *next;
    return {ls, le};
  }
  // The line above the one starting at ls; none at the start of the text.
  std::optional<Range> line_above(size_t ls) const {
    if (ls == 0) return std::nullopt;
    return line_of(ls - 1);
  }
  SV line_text(Range r) const {
    SV l = at(r.first, r.second);
    if (l.ends_with(U'\r')) l.remove_suffix(1);
    return l;
  }
  std::vector<Range> persons_on(Range line) const {
    std::vector<Range> out;
    size_t from = line.first > longest_person_ ? line.first - longest_person_ : 0;
    auto it = std::lower_bound(persons_.begin(), persons_.end(), Range{from, 0});
    for (; it != persons_.end() && it->first < line.second; ++it)
      if (it->second > line.first) out.push_back(*it);
    return out;
  }

  // The text before a value on its line after the last separator ("·",
  // "•", "|", ";" or two or more blanks or tabs).
  SV own_item(const Span& sp) const {
    Range line = line_of(sp.start());
    SV before = at(line.first, sp.start());
    if (!invalid_in(line.first, sp.start())) return at(item_start(line.first, sp.start()), sp.start());
    static const Regex sep(UR"((?:[·•|;]|[ \t]{2,})(?!.*(?:[·•|;]|[ \t]{2,})))");
    Match m;
    if (sep.search(before, m)) return before.substr(m.end());
    return before;
  }
  // Where the item before `end` starts on the line starting at `ls`: just
  // after the last separator, read back from `end`, the cut the pattern of
  // own_item makes. Back only to where the last value of the same line was
  // read: before that the last cut found there holds, so a long line of
  // values is read once.
  size_t item_start(size_t ls, size_t end) const {
    auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
    auto& last = item_cut_;
    const bool same_line = last.line == ls && last.end <= end;
    const size_t stop = same_line ? last.end : ls;
    size_t k = end;
    while (k > stop) {
      char32_t c = text_[k - 1];
      if (c == U'·' || c == U'•' || c == U'|' || c == U';') break;
      if (!blank(c)) {
        --k;
        continue;
      }
      size_t run_end = k;
      while (k > ls && blank(text_[k - 1])) --k;  // a run is measured whole
      if (run_end - k >= 2) {
        k = run_end;
        break;
      }
    }
    size_t cut = k > stop ? k : (same_line && k == stop ? last.cut : ls);
    last = {ls, end, cut};
    return cut;
  }
  // Just after the last ",", "|", tab or ":" before `end` on the line
  // starting at `ls`, else the line's start. Read back only to where the last
  // value of the same line was read: before that, what was found there holds.
  size_t field_start_before(size_t ls, size_t end) const {
    auto& last = field_cut_;
    const bool same_line = last.line == ls && last.end <= end;
    const size_t stop = same_line ? last.end : ls;
    size_t k = end;
    while (k > stop && SV(U",|\t:").find(text_[k - 1]) == SV::npos) --k;
    size_t cut = k > stop ? k : (same_line ? last.cut : ls);
    last = {ls, end, cut};
    return cut;
  }
  // A personal cue (PERSONAL_LINE) in the value's own item. The values of a
  // long line without separators share one item that grows with each: what
  // the last one read is kept, so the item is read once, not once a value.
  bool personal_cue_in_item(const Span& sp) const {
    SV item = own_item(sp);
    size_t b = sp.start(), a = b - item.size();
    auto& seen = cue_search_;
    Match m;
    // A cue that ended before the last item's end ended on a character of
    // the text, so it stands in this longer item too.
    if (seen.start == a && seen.end <= b && seen.cue_end && *seen.cue_end < seen.end) return true;
    size_t from = 0;
    if (seen.start == a && seen.end <= b && !seen.cue_end && !invalid_in(a, b)) {
      // Nothing stood in the shorter item, so a cue here ends past its end: it
      // starts at most a word, blanks and a short word before that end.
      size_t p = seen.end - std::min<size_t>(8, seen.end - a);
      while (p > a && !is_letter(text_[p - 1]) && !is_digit(text_[p - 1])) --p;
      from = (p - a > 12 ? p - 12 : a) - a;
    }
    bool found = PERSONAL_LINE().search(item, from, m);
    seen = {a, b, found ? std::optional<size_t>(a + m.end()) : std::nullopt};
    return found;
  }
  SV after(const Span& sp) const {
    Range line = line_of(sp.start());
    SV rest = at(std::min(sp.end(), line.second), line.second);
    static const Regex stop(UR"([·•|;,]|[ \t]{2,})");
    Match m;
    // Only the first 24 characters are kept: a separator starting after them
    // changes nothing, so the rest of the line is not searched.
    if (stop.search(rest.substr(0, 25), m)) rest = rest.substr(0, m.start());
    return rest.substr(0, 24);
  }
  // The end of the text before a value on its line, or of the line above when
  // the value opens its line. Only its last characters are ever read, so only
  // those are kept: copying a long line whole for each value of it would cost
  // the square of the line's length.
  S label_before(const Span& sp) const {
    constexpr size_t KEEP = 64;
    Range line = line_of(sp.start());
    SV before = at(line.first, sp.start());
    if (!blank(before) || line.first == 0) return S(tail_chars(before, KEEP));
    auto above = line_above(line.first);
    SV up = line_text(*above);
    while (!up.empty() && (up.back() == U' ' || up.back() == U'\t')) up.remove_suffix(1);
    return S(tail_chars(up, KEEP - 1)) + U" ";
  }

  // Under a person's signature, a phone that its own item labels as the
  // company's line ("Main:", "Switchboard", "Acme Ltd:") or that is marked so
  // right after it ("(switchboard)") is the company's number. A fax under an
  // attention line may be the person's own, so "Fax" alone does not mark it.
  bool company_phone_mark(const Span& sp) const {
    static const Regex mark_after(U"(?i)\\A[ \\t]*[(\\[][ \\t]*(?:" + S(ORG_LINE_WORDS) + U"|general)(?!\\w)");
    static const Regex fax_label(UR"((?i)(?<!\w)fax(?!\w)[^\d\n]{0,12}\z)");
    SV label = tail_chars(own_item(sp), 40);
    return (ORG_PHONE_LABEL().contains(label) && !fax_label.contains(label)) || licensee_line(own_item(sp)) ||
           mark_after.contains(after(sp));
  }

  bool officer_line(Range l) const { return OFFICER_LINE().contains(line_text(l)); }
  bool register_line(Range l) const { return REGISTER_LINE().contains(line_text(l)); }

  bool person_line(Range l) const {
    if (person_line_ && person_line_->first == l.first) return person_line_->second;
    bool answer = person_line_uncached(l);
    person_line_ = {l.first, answer};
    return answer;
  }
  bool person_line_uncached(Range l) const {
    for (const Range& p : persons_on(l)) {
      if (p.first < l.first) continue;
      SV head = at(l.first, p.first);
      Match m;
      if (LIST_MARK().match_at(head, 0, &m)) head = head.substr(m.end());
      if (head.size() <= 40 && digit_count(head) == 0) return true;
    }
    return false;
  }

  bool trade_noun_line(Range l) const {
    SV t = line_text(l);
    return trade_line(t) && !_recipient_block(text_, l.first, t);
  }

  std::string line_kind(Range l) const {
    SV t = line_text(l);
    if (blank(t)) return "stop";
    if (OFFICER_LINE().contains(t)) return "skip";
    if (PERSONAL_REQ().contains(t)) return "person";
    if (org_line(t) || trade_noun_line(l)) {
      if (bank_line(t)) return "bank";
      auto ps = persons_on(l);
      if (!ps.empty() && !register_line(l)) {
        size_t first_person = ps.front().first;
        // The first legal-form token of the line.
        std::optional<size_t> first_legal;
        size_t i = l.first;
        while (i < l.first + t.size()) {
          while (i < l.first + t.size() && space_char(text_[i])) ++i;
          size_t s = i;
          while (i < l.first + t.size() && !space_char(text_[i])) ++i;
          if (i > s && is_legal(strip_ends(at(s, i), U".,"))) {
            first_legal = s;
            break;
          }
        }
        if (first_legal && first_person < *first_legal) return "person";
      }
      return "org";
    }
    if (register_line(l) || CONTACT_ONLY().full_match(t)) return "skip";
    if (person_line(l)) return "person";
    if (bank_line(t)) return "bank";
    return "other";
  }

  bool attention_line(Range l) const {
    auto ps = persons_on(l);
    if (ps.empty()) return false;
    SV before = at(l.first, std::max(l.first, ps.front().first));
    if (ATTN_END().contains(before)) return true;
    if (!blank(before)) return false;
    auto above = line_above(l.first);
    return above && ATTN_END().contains(line_text(*above));
  }

  bool officer_above(size_t ls) const {
    for (int k = 0; k < 4; ++k) {
      auto above = line_above(ls);
      if (!above) return false;
      if (officer_line(*above)) return true;
      if (persons_on(*above).empty()) return false;
      ls = above->first;
    }
    return false;
  }

  bool person_just_above(size_t ls) const {
    for (int k = 0; k < 3; ++k) {
      auto above = line_above(ls);
      if (!above || blank(line_text(*above))) return false;
      if (!persons_on(*above).empty() && !officer_above(above->first) && !officer_line(*above) &&
          !attention_line(*above))
        return true;
      ls = above->first;
    }
    return false;
  }

  std::string owner_above(size_t pos, bool signature_phone) const {
    size_t ls = line_of(pos).first;
    for (int k = 0; k < 9; ++k) {
      auto above = line_above(ls);
      if (!above) return "";
      std::string kind = line_kind(*above);
      if (kind == "stop") return "";
      if (kind == "org") return signature_phone && person_just_above(above->first) ? "signature" : "org";
      if (kind == "person" && !officer_above(above->first)) return "person";
      ls = above->first;
    }
    return "";
  }

  bool routing_candidates_one(size_t ls) const {
    SV window = text_.substr(ls, 2000);
    size_t count = 0, a = 0;
    for (int k = 0; k < 25 && a <= window.size(); ++k) {
      size_t b = window.find(U'\n', a);
      if (b == SV::npos) b = window.size();
      SV l = window.substr(a, b - a);
      if (k > 0 && blank(l)) break;
      S bare;
      for (char32_t c : trim(l))
        if (c != U' ' && c != U'\t' && c != U'-') bare += c;
      if (aba_valid(bare)) ++count;
      if (b >= window.size()) break;
      a = b + 1;
    }
    return count == 1;
  }

  bool stacked_routing(const Span& sp) const {
    Range line = line_of(sp.start());
    if (trim(line_text(line)) != trim(value(sp))) return false;
    S digits;
    for (char32_t c : value(sp))
      if (c >= U'0' && c <= U'9') digits += c;
    if (!aba_valid(digits)) return false;
    size_t ls = line.first;
    for (int k = 0; k < 12; ++k) {
      auto above = line_above(ls);
      if (!above || blank(line_text(*above))) return false;
      if (ROUTING_LABEL_LINE().full_match(line_text(*above))) return routing_candidates_one(above->first);
      ls = above->first;
    }
    return false;
  }

  static bool licensee_line(SV line) {
    constexpr SV edge = U" \t,;:-–|·(";
    size_t a = 0, b = line.size();
    while (a < b && edge.find(line[a]) != SV::npos) ++a;
    while (b > a && edge.find(line[b - 1]) != SV::npos) --b;
    SV t = line.substr(a, b - a);
    return !t.empty() && (org_line(t) || bank_line(t) || !org_ranges(t).empty());
  }

  bool licensee_org(const Span& sp) const {
    Range line = line_of(sp.start());
    SV before = at(line.first, sp.start());
    SV tail48 = tail_chars(before, 48);
    Match m;
    Range label_line = line;
    if (LICENCE_LABEL().search(tail48, m)) {
      size_t label_start = sp.start() - tail48.size() + m.start();
      for (const Range& p : persons_on(line))
        if (p.first >= line.first && p.first < label_start &&
            !ORG_AFTER_NAME().contains(at(std::min(p.second, label_start), label_start)))
          return false;  // a loan officer's own licence number
      SV lead = at(line.first, label_start);
      if (!blank(lead) && !trim(lead).empty()) {
        constexpr SV edge = U" \t,;:-–|·(";
        bool only_edge = std::all_of(lead.begin(), lead.end(), [&](char32_t c) { return edge.find(c) != SV::npos; });
        if (!only_edge) return licensee_line(lead);
      }
      if (org_holder_after(at(sp.end(), line.second))) return true;
    } else {
      if (!blank(before) || line.first == 0) return false;
      auto above = line_above(line.first);
      S probe = S(line_text(*above));
      while (!probe.empty() && (probe.back() == U' ' || probe.back() == U'\t')) probe.pop_back();
      probe += U' ';
      if (!LICENCE_LABEL().contains(probe)) return false;
      label_line = *above;
    }
    if (label_line.first > 0) {
      auto up = line_above(label_line.first);
      SV t = line_text(*up);
      if (!blank(t) && persons_on(*up).empty() && licensee_line(t)) return true;
    }
    return owner_above(sp.start(), false) == "org";
  }

  bool personal_requisites(const Span& sp) const {
    Range line = line_of(sp.start());
    SV before = at(line.first, sp.start());
    if (PERSONAL_REQ().contains(before)) return true;
    if (org_line(before)) return false;
    size_t ls = line.first;
    for (int k = 0; k < 10; ++k) {
      auto above = line_above(ls);
      if (!above) return false;
      SV t = line_text(*above);
      if (blank(t)) return false;
      if (PERSONAL_REQ().contains(t)) return true;
      if (org_line(t) && !bank_line(t)) return false;
      ls = above->first;
    }
    return false;
  }

  bool merchant_phone(const Span& sp) const {
    Range line = line_of(sp.start());
    size_t field_start = field_start_before(line.first, sp.start());
    SV field = at(field_start, sp.start());
    if (blank(field)) return false;
    if (person_touches(field_start, sp.start())) return false;
    static const Regex word(UR"([A-Za-z][\p{L}'&-]+)");
    auto words = word.find_all(field);
    if (words.empty()) return false;
    for (const Match& w : words)
      if (!is_all_caps(w.str(field))) return false;
    if (STORE_CODE().contains(field)) return true;
    for (const Match& w : words) {
      S lw = lower_word(w.str(field));
      S title = lw;
      title[0] = to_upper(S(1, title[0]))[0];
      S stem = lw;
      while (!stem.empty() && stem.back() == U's') stem.pop_back();
      if (is_industry(title) || VENUE().count(stem)) return true;
    }
    return false;
  }

  static bool org_holder_after(SV rest) {
    static const Regex paren(UR"([ \t]*\(([^()\n]{2,80})\))");
    Match m;
    if (!paren.match_at(rest, 0, &m)) return false;
    SV inside = trim(m.str(rest, 1));
    return !PERSONAL_LINE().contains(inside) && !PERSONAL_REQ().contains(inside) && org_line(inside);
  }

  bool org_holder_before(Range line, const Span& sp) const {
    SV t = line_text(line);
    if (!persons_on(line).empty() || PERSONAL_LINE().contains(t) || PERSONAL_REQ().contains(t) ||
        PERSONAL_OWNER_LABEL().contains(t))
      return false;
    SV before = at(line.first, sp.start());
    size_t from = 0;
    for (const Match& m : SENTENCE_END().find_all(before)) {
      SV word = trim(m.str(before));
      if (is_legal(word)) continue;  // "Inc." ends no sentence
      from = m.end();
    }
    SV rest = before.substr(from);
    static const Regex split(UR"([,;:(]|[ \t]{2,})");
    size_t a = 0;
    for (const Match& m : split.find_all(rest)) {
      SV piece = rest.substr(a, m.start() - a);
      if (org_line(piece) && !bank_line(piece)) return true;
      a = m.end();
    }
    SV piece = rest.substr(a);
    return org_line(piece) && !bank_line(piece);
  }

  bool contact_line(Range line, const Span& sp) const {
    SV t = line_text(line);
    constexpr SV edge = U" \t>";
    size_t a = 0, b = t.size();
    while (a < b && edge.find(t[a]) != SV::npos) ++a;
    while (b > a && edge.find(t[b - 1]) != SV::npos) --b;
    SV rest = t.substr(a, b - a);
    static const Regex lead_label(UR"(\p{L}[\w/ -]{0,24}:[ \t]+)");
    Match m;
    while (lead_label.match_at(rest, 0, &m)) {
      SV label = m.str(rest);
      if (label.find(U'@') != SV::npos) break;
      if (PERSONAL_OWNER_LABEL().contains(label)) return false;
      rest = rest.substr(m.end());
    }
    bool role = false, website = false;
    size_t s = 0;
    auto read_item = [&](SV item) {
      item = trim(item);
      if (item.empty()) return true;
      Match cw;
      if (CONTACT_WORDS().match_at(item, 0, &cw)) item = trim(item.substr(cw.end()));
      if (item.empty()) return true;
      Match mail;
      if (MAIL_ITEM().full_match(item, &mail)) {
        if (!role_mailbox(mail.str(item, 1), mail.str(item, 2))) return false;
        role = true;
        return true;
      }
      if (URL_ITEM().full_match(item)) {
        website = true;
        return true;
      }
      return PHONE_ITEM().full_match(item);
    };
    for (const Match& sep : ITEM_SPLIT().find_all(rest)) {
      if (!read_item(rest.substr(s, sep.start() - s))) return false;
      s = sep.end();
    }
    if (!read_item(rest.substr(s))) return false;
    if (role) return true;
    return website && owner_above(sp.start(), false) == "org";
  }
};

bool Owners::owned(const Span& sp) const {
  SV v = value(sp);
  if (sp.etype() == EMAIL) {
    size_t at_sign = v.find(U'@');
    return at_sign != SV::npos && at_sign + 1 < v.size() && role_mailbox(v.substr(0, at_sign), v.substr(at_sign + 1));
  }
  if (sp.etype() == SSN) {
    if (!stacked_routing(sp)) return false;
    auto [bs, be] = text_block(text_, sp.start());
    return !SSN_LABEL().contains(at(bs, be));
  }
  if (!org_type(sp) && !licence_type(sp)) return false;
  const bool phone = sp.etype() == PHONE;
  const S label = label_before(sp);
  if (!phone) {
    size_t digits = digit_count(v);
    if (digits >= 6 && digits <= 11 && BANK_CODE_LABEL().contains(tail_chars(label, 40)) &&
        !ACCOUNT_WORD_END().contains(tail_chars(label, 16)))
      return true;
    if (stacked_routing(sp)) return true;
  }
  if (licence_type(sp) && licensee_org(sp)) return true;
  if (!org_type(sp)) return false;
  if (!phone) {
    SV l48 = tail_chars(label, 48);
    if (REGISTER_LABEL().contains(l48) || (INN_LABEL().contains(l48) && digit_count(v) == 10))
      return !personal_requisites(sp);
  }
  if (sp.etype() == ID_NUMBER || (sp.etype() == TAX_ID && digit_count(v) == 9)) return false;
  if (personal_item(sp)) return false;
  if (PERSONAL_OWNER_LABEL().contains(tail_chars(own_item(sp), 40))) return false;
  if (phone && merchant_phone(sp)) return true;
  Range line = line_of(sp.start());
  // The sentence may wrap onto the number's line.
  if (of_type(sp, {ACCOUNT_NUMBER, IBAN}) && OWN_ACCOUNT_BEFORE().contains(tail_chars(at(0, sp.start()), 100)))
    return false;
  if (of_type(sp, {ACCOUNT_NUMBER, IBAN}) &&
      (org_holder_after(at(sp.end(), line.second)) || org_holder_before(line, sp)))
    return true;
  if (phone && !person_touches(line.first, line.second) && contact_line(line, sp)) return true;
  SV item = own_item(sp);
  size_t item_start = sp.start() - item.size();
  // "Jane Doe | Main: 0113 496 0000": an item of its own names the company's line.
  const bool person_in_item = person_touches(item_start, sp.start());
  if (phone && !person_in_item && person_line(line) && company_phone_mark(sp)) return true;
  if (person_line(line)) return false;
  if (auto p = std::lower_bound(persons_.begin(), persons_.end(), Range{item_start, 0});
      p != persons_.end() && p->first < sp.start())
    return false;
  const bool signature_phone =
      phone && !ORG_PHONE_LABEL().contains(tail_chars(at(line.first, sp.start()), 40));
  std::string owner = owner_above(sp.start(), signature_phone);
  if (owner == "org") return true;
  const bool marked = phone && company_phone_mark(sp);
  if (owner == "signature") return marked || ADDRESS_ON_LINE().contains(line_text(line));
  return owner == "person" && marked;
}

S norm_val(const Span& sp, SV v) {
  S out(1, static_cast<char32_t>(sp.etype()[0]));
  for (char32_t c : v)
    if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z')) out += c;
    else if (c >= U'a' && c <= U'z') out += c - 32;
  return out;
}

}  // namespace

const Regex& PERSONAL_REQ() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:ИП|ФОП)(?!\w)|индивидуальн\w*\s+предпринимател|фізична\s+особа|самозанят)"
      UR"(|(?<!\w)sole\s+(?:trader|proprietor|proprietorship|member)(?!\w)|(?<!\w)self[- ]employed(?!\w))"
      UR"(|(?<!\w)(?:freelanc|Einzelunternehm|Reisepass|Geburtsdatum))"
      UR"(|(?<!\w)(?:passport|pass[ ]?no|date\s+of\s+birth|DOB|SSN)(?!\w)|паспорт|дата\s+рождения|дата\s+народження|СНИЛС)");
  return rx;
}

const Regex& ORG_LINE_LABEL() {
  static const Regex rx(U"(?i)(?<!\\w)(?:" + S(ORG_LINE_WORDS) + U")(?!\\w)");
  return rx;
}

std::pair<size_t, size_t> line_bounds(SV text, size_t pos) {
  size_t ls = pos == 0 ? SV::npos : text.rfind(U'\n', pos - 1);
  size_t le = text.find(U'\n', pos);
  return {ls == SV::npos ? 0 : ls + 1, le == SV::npos ? text.size() : le};
}

std::pair<size_t, size_t> text_block(SV text, size_t pos) {
  size_t s = pos == 0 ? SV::npos : text.rfind(U"\n\n", pos - 1);
  size_t e = text.find(U"\n\n", pos);
  return {s == SV::npos ? 0 : s + 2, e == SV::npos ? text.size() : e};
}

bool org_line(SV line) {
  if (PERSONAL_REQ().contains(line)) return false;  // a sole trader's line names no organisation
  if (CYR_LEGAL().contains(line)) return true;
  static const Regex token(UR"(\p{L}[\w'’.&-]*)");
  auto toks = token.find_all(line);
  for (size_t i = 1; i < toks.size(); ++i) {
    if (!is_legal(strip_ends(toks[i].str(line), U".,"))) {
      // A legal form keeps its own dots ("S.A."); try the token as written too.
      if (!is_legal(toks[i].str(line))) continue;
    }
    SV prev = toks[i - 1].str(line);
    if (!prev.empty() && is_upper(prev[0])) return true;
  }
  return false;
}

bool bank_line(SV line) { return BANK_WORD().contains(line); }

bool aba_valid(SV digits) {
  if (!aba_sum_valid(digits)) return false;
  int prefix = static_cast<int>(digits[0] - U'0') * 10 + static_cast<int>(digits[1] - U'0');
  bool known = prefix <= 12 || (prefix >= 21 && prefix <= 32) || (prefix >= 61 && prefix <= 72) || prefix == 80;
  return known && digits != U"000000000";
}

std::vector<Span> keep_org_contact(SV text, std::vector<Span> spans) {
  bool candidates = std::any_of(spans.begin(), spans.end(), [](const Span& s) {
    return org_type(s) || licence_type(s) || s.etype() == EMAIL || s.etype() == SSN;
  });
  if (!candidates) return spans;
  Owners owners(text, spans);
  std::vector<bool> owned(spans.size());
  std::set<S> org_values;
  for (size_t i = 0; i < spans.size(); ++i) {
    owned[i] = owners.owned(spans[i]);
    if (owned[i] && same_value_type(spans[i]))
      org_values.insert(norm_val(spans[i], text.substr(spans[i].start(), spans[i].end() - spans[i].start())));
  }
  std::vector<Span> out;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (owned[i]) continue;
    // A company number owned in one place stays wherever it recurs, unless marked personal there.
    if (same_value_type(s) && org_values.count(norm_val(s, text.substr(s.start(), s.end() - s.start()))) &&
        !owners.personal_item(s))
      continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace tw::detail
