// Identifier and password label patterns, compiled once on first use, and the
// label-type reader that picks the label standing last before a value.
#include "detect/id_labels.h"
#include "detect/pattern_flags.h"

#include "detect/field_labels.h"
#include "detect/phrase_alternation.h"

namespace tw::detail {

const std::u32string_view RU_COMPANY_CODE_LABELS = U"\\b(?:ОГРН|КПП|ОКПО|ОКВЭД|ОКТМО|ОКАТО|ЕДРПОУ|ЄДРПОУ|КВЕД)\\b";
const std::u32string_view RU_BANK_CODE_LABELS =
    U"\\b(?:БИК|МФО)\\b|\\bк/с|\\bкорр?\\.?[ \\t]*(?:сч[её]т|/с)|\\bкорреспондентск\\w*[ \\t]+сч[её]т";

namespace {

Regex caseless(std::u32string_view p) { return Regex(p, PCRE2_CASELESS); }

}  // namespace

// The label words of each identifier type, as pattern text, in tie-break order.
constexpr std::array<std::pair<std::string_view, std::u32string_view>, 8> ID_LABEL_WORDS{{
    {"SSN",
     UR"(social|ssn|\bsin\b|nino|national insurance|\bni\b|\bnin\b|socialnum|soc\b|ssa|снилс|pesel|sozialversicherung)"},
    {"TAX_ID",
     UR"(tax|\btin\b|itin|\bein\b|\butr\b|\bvat\b|taxnum|fiscal|steuer|\b(?:инн|ипн|іпн)\b|рнокпп|(?-i:\bINN\b)|\b(?:nif|cpf|tfn|ird)\b)"},
    {"PASSPORT",
     UR"(passport|паспорт|reisepass|pasaporte|passeport|passaporto|paszport)"},
    {"DRIVER_LICENSE",
     UR"(driv|licence|license|\bdl\b|\blic\b|führerschein|водительск|посвідчення водія)"},
    {"CREDIT_CARD",
     UR"(card|\bcc\b|visa|mastercard|amex|discover|maestro|\bкарт|kreditkarte|tarjeta)"},
    {"ACCOUNT_NUMBER",
     UR"(account|acct|a/c|\bacc\b|routing|sort code|sortcode|bank|iban|bic|swift|accountnum|wallet|checking|savings|balance|\bсч[её]т|\bсч\.|\bр/с|рахун|konto)"},
    {"PHONE",
     UR"(phone|direct line|landline|tel\b|tel:|telephone|mobile|cell|fax|call|dial|whatsapp|sms|text\b|contact|reach|\bтел\b|тел\.|телефон|\bмоб\b|моб\.|мобильн|мобільн|\bhandy\b)"},
    {"ID_NUMBER",
     UR"(\bid\b|identif|member|patient|student|employee|badge|card no|cardno|policy|insurance|nhs|medicare|medicaid|record|mrn|hospital no\b|hospital number|hospital #|voter|citizen|national|personal|customer|client|application ref|application number|application no\b|ausweis|удостоверени|посвідчення)"}}};

const std::array<std::pair<std::string_view, const Regex*>, 8>& ID_CTX() {
  static const std::vector<Regex> rx = [] {
    std::vector<Regex> out;
    for (const auto& [type, words] : ID_LABEL_WORDS) out.push_back(caseless(words));
    return out;
  }();
  static const std::array<std::pair<std::string_view, const Regex*>, 8> table = [] {
    std::array<std::pair<std::string_view, const Regex*>, 8> out;
    for (size_t k = 0; k < out.size(); ++k) out[k] = {ID_LABEL_WORDS[k].first, &rx[k]};
    return out;
  }();
  return table;
}

namespace {

// The gates of ID_CTX's patterns, in its order: most label texts hold the
// words of one type or none, so most of the eight patterns need no call.
const std::vector<LiteralPhraseGate>& ID_GATES() {
  static const std::vector<LiteralPhraseGate> gates = [] {
    std::vector<LiteralPhraseGate> out;
    for (const auto& [type, words] : ID_LABEL_WORDS) out.emplace_back(words, true);
    return out;
  }();
  return gates;
}

}  // namespace

bool id_label_in(std::string_view etype, std::u32string_view text) {
  for (size_t k = 0; k < ID_LABEL_WORDS.size(); ++k)
    if (ID_LABEL_WORDS[k].first == etype) return ID_GATES()[k].may_hold(text) && ID_CTX()[k].second->contains(text);
  return ID_GATES().back().may_hold(text) && ID_CTX().back().second->contains(text);
}

const Regex& id_ctx_of(std::string_view etype) {
  for (const auto& [type, rx] : ID_CTX())
    if (type == etype) return *rx;
  return *ID_CTX().back().second;
}

// The labels of numbers that are never a person's, as pattern text.
const std::u32string& NOT_ID_LABELS() {
  // A standing order is a payment, not an order with a number: the sort code
  // and account under it are the payer's.
  static const std::u32string labels = U"(?<!\\p{L})(?<!standing[ \\t\\n])(?:" + std::u32string(REFERENCE_LABELS) +
                                       UR"()|\bpo\b|sku|item|part|model|serial|product|catalog|catalogue|quantity|qty|unit|units|price|amount|total|subtotal|cost|fee|salary|income|wages|usd|gbp|eur|shipment|imei|\bvin|\bpage|(?<!direct )\bline|\bbox|\bform|\bomb|version|\bver|build|release|case|lot|file|(?<!identifying )(?<!identity )(?<!identification )(?<!travel )(?<!id )(?:document|doc)|report|project|job|work order|cheque|ein|vat|company|registration|reg|rmn|ups|fedex|usps|asset|asset tag|\btag|equipment|inventory|stock|room|suite|store|branch|practice|plan|grant|award|contract|claim form|coupon|promo|discount)";
  return labels;
}

const Regex& NOT_ID_CTX() {
  static const Regex rx = caseless(
      U"(?:" + NOT_ID_LABELS() + UR"()[ \t]*(?:no\.?|nr\.?|num|number|#|id|code)?[ \t]*[:#=-]?[ \t]*\z)");
  return rx;
}

namespace {

// The characters that the number-label tail "[ \t]*(?:no\.?|nr\.?|num|number|#|id|code)?[ \t]*[:#=-]?[ \t]*\z"
// holds, small letters standing for both cases.
constexpr std::u32string_view NUMBER_LABEL_TAIL = U" \t.#:=-nrumbeidco";

// Whether a label whose every word ends with an ASCII letter can end in
// `text` before a number-label tail: the last character before the longest
// run of tail characters at the text's end, or one inside that run, is a
// letter. A character beyond ASCII there (a label in another script, a
// Kelvin sign or long s a caseless pattern reads as k or s) may end one too.
bool label_may_end(std::u32string_view text) {
  auto ascii_letter = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
  size_t g = text.size();
  bool letter_in_tail = false;
  while (g > 0 && text[g - 1] < 0x80 &&
         NUMBER_LABEL_TAIL.find(ascii_letter(text[g - 1]) ? text[g - 1] | 0x20 : text[g - 1]) != std::u32string_view::npos) {
    letter_in_tail = letter_in_tail || ascii_letter(text[g - 1]);
    --g;
  }
  return letter_in_tail || (g > 0 && (ascii_letter(text[g - 1]) || text[g - 1] >= 0x80));
}

}  // namespace

// Whether one of NOT_ID_CTX's labels may end where a number-label tail
// starts: every place of the run of tail characters at the end is tried, with
// the labels' texts (look-behinds and word boundaries left out) that end with
// the letter before it.
bool not_id_label_may_end(std::u32string_view text) {
  static const std::optional<std::array<std::vector<std::u32string>, 26>> by_last = [] {
    std::optional<std::array<std::vector<std::u32string>, 26>> out;
    auto labels = literal_phrases(NOT_ID_LABELS());
    if (!labels) return out;
    out.emplace();
    for (std::u32string& l : *labels) {
      for (char32_t& c : l)
        if (c >= U'A' && c <= U'Z') c += 0x20;
      if (l.empty() || l.back() < U'a' || l.back() > U'z') return decltype(out){};
      (*out)[l.back() - U'a'].push_back(l);
    }
    return out;
  }();
  if (!by_last) return label_may_end(text);
  size_t g = text.size();
  while (g > 0 && text[g - 1] < 0x80 &&
         NUMBER_LABEL_TAIL.find(text[g - 1] >= U'A' && text[g - 1] <= U'Z' ? text[g - 1] | 0x20 : text[g - 1]) !=
             std::u32string_view::npos)
    --g;
  for (size_t t = text.size(); t >= std::max<size_t>(g, 1); --t) {
    const char32_t c = text[t - 1];
    if (c >= 0x80) return true;
    const char32_t lower = c >= U'A' && c <= U'Z' ? c | 0x20 : c;
    if (lower < U'a' || lower > U'z') continue;
    const std::u32string_view head = text.substr(0, t);
    for (const std::u32string& l : (*by_last)[lower - U'a'])
      if (may_end_with_word(head, l)) return true;
  }
  return false;
}

bool not_id_label(std::u32string_view near) { return not_id_label_may_end(near) && NOT_ID_CTX().contains(near); }

bool bank_code_label(std::u32string_view near) { return label_may_end(near) && BANK_CODE_CTX().contains(near); }

const Regex& COMPANY_ID_CTX() {
  static const Regex rx = caseless(
      UR"((?:\b(?:fein|ein)\b|employer identification|employer(?:'s|s)?[ \t]+(?:id|tax|federal)|company no|company number|company reg|(?<!student )(?<!pupil )registration no|(?<!student )(?<!pupil )registration number|\b(?:vat|crn)\b|companies house|registered charity|charity no|charity number|charity reg|duns|\b(?:abn|acn|gst)\b|business number|business tax|business registration|corporate id|corporate number|registered in (?:england|scotland|wales|northern ireland|ireland)(?:[ \t]+(?:and|&)[ \t]+wales)?|)" +
      std::u32string(RU_COMPANY_CODE_LABELS) + UR"()[^\n]{0,14}\z)");
  return rx;
}

const Regex& BANK_CODE_CTX() {
  static const Regex rx = caseless(
      UR"((?:\brouting|\b(?:aba|rtn)\b|sort[ \t-]*code|transit|bsb|\b(?:swift|bic)\b|)" +
      std::u32string(RU_BANK_CODE_LABELS) + UR"()[ \t]*(?:no\.?|nr\.?|number|num|#|code)?[ \t]*[:#=-]?[ \t]*\z)");
  return rx;
}

namespace {
const std::u32string_view PWD_LABELS =
    UR"(password|passwd|pwd|pass ?code|passphrase|pass word|pin(?: ?code)?|credentials?|secret|security code|security answer|access code|login code)";
}  // namespace

const Regex& PWD_LABEL_RX() {
  static const Regex rx = caseless(
      UR"((?<!\w)(?:)" + std::u32string(PWD_LABELS) + UR"()(?!\p{L})(?:[ \t]+(?:is|was|used|set|to|of|=)(?!\p{L}))*[ \t]*[:=-]?[ \t]*(?:<[^>]*>)*[ \t]*(?:(?:used|is|to|be|as)[ \t]+)?["'“‘*]?(\S{3,40}?)["'”’*]?(?=[.,;:!?)]?(?:\s|\z|<)))");
  return rx;
}

const PhraseGate& PWD_LABEL_GATE() {
  // A digit may follow a label ("pin1234"), so a label word is only a word's start.
  static const PhraseGate gate(PWD_LABELS, false);
  return gate;
}

std::string _ctx_type(std::u32string_view pre, std::string_view fallback) {
  // A state-and-ZIP tail or an e-mail address must not be read as a label.
  static const Regex state_zip(UR"(,[ \t]+[A-Z]{2}[ \t]+[0-9]{5}(?:-[0-9]{4})?\b)");
  static const Regex ap_team = caseless(
      UR"([\w.+'-]+@[\w-]+(?:\.[\w-]+)+|accounts?[ \t]+(?:payable|receivable)|accounts[ \t]+(?:team|department|dept|office))");
  auto substitute = [](const Regex& rx, std::u32string_view s, std::u32string_view by) {
    std::u32string out;
    size_t pos = 0;
    for (const Match& m : rx.find_all(s)) {
      out.append(s.substr(pos, m.start() - pos));
      out.append(by);
      pos = m.end();
    }
    out.append(s.substr(pos));
    return out;
  };
  const std::u32string cleaned = substitute(ap_team, substitute(state_zip, pre, U", ~"), U"~");

  std::string best(fallback);
  size_t best_start = 0;
  bool found = false;
  for (size_t k = 0; k < ID_CTX().size(); ++k) {
    const auto& [type, rx] = ID_CTX()[k];
    if (!ID_GATES()[k].may_hold(cleaned)) continue;
    for (const Match& m : rx->find_all(cleaned)) {
      if (!found || m.start() > best_start) {
        found = true;
        best_start = m.start();
        best = std::string(type);
      }
    }
  }
  return best;
}

}  // namespace tw::detail
