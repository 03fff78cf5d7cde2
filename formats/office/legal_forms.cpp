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
  blanks();
  if (at < text.size() && text[at] == U',') {
    ++at;
    blanks();
  }
  return at < text.size() && (legal_form().match_at(text, at) || legal_form_cs().match_at(text, at));
}

}  // namespace tw::office
