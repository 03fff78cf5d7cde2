// The words the window uses for entity types: a long singular and plural for
// the summary, a short plural for a row, and the order kinds are listed in.
#pragma once

#include <cstddef>
#include <string>

namespace tw::ui {

struct KindWords {
  const char* etype;
  const char* one;
  const char* many;
  const char* shorter;
};

// The table's position of a type (the listing order); types outside the
// table rank after every listed one.
size_t kind_rank(const std::string& etype);
// The type's words; a type outside the table gets the "other" words.
const KindWords& kind_words(const std::string& etype);

}  // namespace tw::ui
