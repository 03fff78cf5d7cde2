// The maker's generic piece of feedback by mail: a "mailto:" link whose body
// fits the length every mail program takes (the extra block shortened first,
// the user's text only when that is gone, the footer never), and the facts a
// footer names (the program's version, the operating system). The program
// itself sends nothing: the user's mail program does, or not.
#pragma once

#include <string>
#include <string_view>

namespace tw::ui::kit {

inline constexpr size_t MAX_URL = 1900;   // characters of the whole link, encoded
inline constexpr size_t MAX_TEXT = 8000;  // the user's text is cut to this first
inline constexpr std::string_view CUT = "\n[…shortened, please add the rest here]";

// UTF-8 bytes as "%XX" except ASCII letters, digits and "_.-~/".
std::string percent_encode(std::string_view text);
// The link: at most MAX_URL characters unless the footer alone is longer.
// Blocks are cut at code points, never inside a character.
std::string mailto(std::string_view to, std::string_view subject, std::string_view text, std::string_view extra,
                   std::string_view footer);
// "Linux 6.1.0-18-amd64": the system's name and release.
std::string os_info();

}  // namespace tw::ui::kit
