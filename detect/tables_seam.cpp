// STAND-IN CONTENTS. Small excerpts of the reference word lists and the
// gazetteer, just enough for the detection tests; the real tables replace
// these bodies, and nothing else in detection changes.
#include "detect/tables_seam.h"

#include "core/errors.h"

namespace tw::tables_seam {

const std::pair<WordSet, WordSet>& name_lexicon() {
  static const std::pair<WordSet, WordSet> lex{
      {U"john", U"mary", U"anna", U"james", U"priya", U"ola", U"tomas", U"maria", U"jose", U"david", U"k", U"sarah"},
      {U"smith", U"adeyemi", U"berg", U"jones", U"ramirez", U"brown", U"patel", U"hughes"}};
  return lex;
}

const WordSet& en_first_names() {
  static const WordSet s{U"john", U"mary", U"anna", U"james", U"maria", U"david", U"sarah"};
  return s;
}

const WordSet& NOT_NAMES() {
  static const WordSet s{U"a",      U"account", U"address", U"admin", U"attn",   U"bank",  U"city",   U"client",
                         U"co",     U"company", U"contact", U"dear",  U"dr",     U"email", U"mr",     U"office",
                         U"phone",  U"street",  U"team,",   U"the",   U"total",  U"name",  U"n/a",    U"e-mail"};
  return s;
}

const WordSet& ORG_SUFFIXES() {
  static const WordSet s{U"inc", U"inc.", U"llc", U"ltd", U"ltd.", U"limited", U"plc", U"corp", U"co", U"group",
                         U"bank", U"partners", U"associates", U"gmbh", U"company"};
  return s;
}

const WordSet& ROLE_MAILBOXES() {
  static const WordSet s{U"accounts", U"admin",    U"billing", U"contact", U"enquiries", U"finance", U"hello",
                         U"help",     U"hr",       U"info",    U"noreply", U"no-reply",  U"office",  U"payroll",
                         U"sales",    U"service",  U"support", U"team",    U"desk"};
  return s;
}

const std::vector<std::u32string>& PERSONAL_URL_HOSTS() {
  static const std::vector<std::u32string> v{U"linkedin.com/in/", U"facebook.com/", U"twitter.com/", U"x.com/",
                                             U"instagram.com/",   U"github.com/",   U"gitlab.com/",  U"tiktok.com/@",
                                             U"medium.com/@"};
  return v;
}

const WordSet& US_STATE_ABBR() {
  static const WordSet s{U"AL", U"CA", U"DC", U"FL", U"IL", U"MA", U"NY", U"TX", U"WA"};
  return s;
}

const WordSet& PLACES() {
  static const WordSet s{U"springfield", U"ely", U"reading", U"catalonia", U"toronto", U"london", U"leeds"};
  return s;
}

void check_tables() {
  const auto& lex = name_lexicon();
  bool missing = lex.first.empty() || lex.second.empty() || en_first_names().empty() || NOT_NAMES().empty() ||
                 ORG_SUFFIXES().empty() || ROLE_MAILBOXES().empty() || PERSONAL_URL_HOSTS().empty() ||
                 US_STATE_ABBR().empty() || PLACES().empty();
  if (missing) throw Error("detection word list missing");
}

}  // namespace tw::tables_seam
