// Reads the embedded Cyrillic place words, Russian filler words and romanised
// Chinese surnames once.
#include "core/tables/ru_words.h"

#include "core/tables/embed.h"

TW_EMBEDDED(ru_words)

namespace tw::ru_words::detail {

namespace {
WordList block(std::string_view name) { return section_list(embedded_ru_words(), name, false); }
}  // namespace

WordList build_cyr_place_words() { return block("CYR_PLACE_WORDS"); }
WordList build_ru_filler() { return block("RU_FILLER"); }
WordList build_zh_surnames() { return block("ZH_SURNAMES"); }

}  // namespace tw::ru_words::detail
