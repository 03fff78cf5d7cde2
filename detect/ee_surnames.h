// East-European family names written in Latin letters, told by their endings
// ("Kovalenko", "Petrova", "Beridze"); the name rules of every script share it.
#pragma once

#include <string_view>

namespace tw::detail {

// A Latin word of at least five letters (a final possessive aside) with a
// strong East-Slavic, Georgian or Armenian surname ending, and no English word.
bool strong_surname_latin(std::u32string_view w);

}  // namespace tw::detail
