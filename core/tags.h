// The fixed texts every stand-in depends on: the label from which the subkey
// is derived and the tag of every keyed decision. Changing any of them changes
// every stand-in ever made with a key, so they never change once chosen; a
// golden test guards them. A new decision gets a new tag here, distinct from
// all others.
#pragma once

#include <string_view>

namespace tw::tags {

// HMAC-SHA-256 label: the subkey is HMAC(key, LABEL).
inline constexpr std::string_view LABEL = "tarnwick/pseudonymizer/v1";

// Keyed core.
inline constexpr std::string_view TABLE = "tb";       // order of a keyed table
inline constexpr std::string_view CHARACTER = "ch";   // index of a character outside its alphabet

// Entry and dispatch.
inline constexpr std::string_view FALLBACK = "fb";    // same-shape scramble when a handler fails
inline constexpr std::string_view UNLISTED = "ut|";   // prefix of the tweak for a type name outside the table

}  // namespace tw::tags
