// The page the window shows: its three assets, built into the program, put
// together into one text with the platform's words and a content policy that
// lets only this page's own style and script run.
#pragma once

#include <optional>
#include <string>

namespace tw::ui {

// The page text for a forced theme ("light", "dark") or none (follow the
// system).
std::string build_html(const std::optional<std::string>& theme);

}  // namespace tw::ui
