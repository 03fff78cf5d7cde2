#include "formats/office/legal_forms.h"

namespace tw::office {

const Regex& legal_form() {
  static const Regex rx(
      U"(?i)\\b(?:l\\.l\\.c|llc|l\\.l\\.p|llp|incorporated|inc|limited|ltd|plc|corporation|corp|gmbh|pllc|pty|"
      U"s\\.?a\\.?r\\.?l|b\\.v|n\\.v|company)\\b\\.?|&\\s*(?:co|sons|partners)\\b");
  return rx;
}
const Regex& legal_form_cs() {
  static const Regex rx(U"(?<![\\w.])(?:AG|SA|LP|PC|Co\\.|KG|SE|AB|AS|Oy|BV|NV)(?!\\w)");
  return rx;
}

bool is_org(std::u32string_view text) { return legal_form().contains(text) || legal_form_cs().contains(text); }

bool legal_form_follows(std::u32string_view text, size_t at) {
  auto blanks = [&] {
    while (at < text.size() && (text[at] == U' ' || text[at] == U'\t' || text[at] == U'\u00A0')) ++at;
  };
  auto form_at = [&](size_t p) { return p < text.size() && (legal_form().match_at(text, p) || legal_form_cs().match_at(text, p)); };
  // One or two more capitalised words of the same name may stand between
  // ("Mercer Lyle LLP"); a comma or a wider gap before them ends the name.
  static const Regex more_words(UR"(((?: \p{Lu}[\p{L}'’-]*){1,2}) )");
  Match m;
  if (more_words.match_at(text, at, &m) && form_at(m.end())) return true;
  blanks();
  if (at < text.size() && text[at] == U',') {
    ++at;
    blanks();
  }
  return form_at(at);
}

}  // namespace tw::office
