// Detection reads the compiled-in reference tables as sets of code-point
// strings; each set is converted once, on first use, and then read without a
// lock by every thread.
#include "detect/tables_seam.h"

#include "core/errors.h"
#include "core/tables/gazetteer.h"
#include "core/tables/lexicons.h"
#include "core/text.h"

namespace tw::tables_seam {
namespace {

template <class Words>
WordSet widen(const Words& words) {
  WordSet out;
  out.reserve(words.size());
  for (const auto& w : words) out.insert(from_utf8(w));
  return out;
}

}  // namespace

const std::pair<WordSet, WordSet>& name_lexicon() {
  static const std::pair<WordSet, WordSet> lex{widen(lexicons::name_lexicon().given),
                                               widen(lexicons::name_lexicon().family)};
  return lex;
}

const WordSet& en_first_names() {
  static const WordSet s = widen(lexicons::en_first_names());
  return s;
}

const WordSet& NOT_NAMES() {
  static const WordSet s = widen(*lexicons::NOT_NAMES);
  return s;
}

const WordSet& ORG_SUFFIXES() {
  static const WordSet s = widen(*lexicons::ORG_SUFFIXES);
  return s;
}

const WordSet& ROLE_MAILBOXES() {
  static const WordSet s = widen(*lexicons::ROLE_MAILBOXES);
  return s;
}

const std::vector<std::u32string>& PERSONAL_URL_HOSTS() {
  static const std::vector<std::u32string> v = [] {
    std::vector<std::u32string> out;
    for (std::string_view h : lexicons::PERSONAL_URL_HOSTS) out.push_back(from_utf8(h));
    return out;
  }();
  return v;
}

const WordSet& US_STATE_ABBR() {
  static const WordSet s = widen(*lexicons::US_STATE_ABBR);
  return s;
}

const WordSet& PLACES() {
  static const WordSet s = widen(*gazetteer::PLACES);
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
