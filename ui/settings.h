// The settings sheet's side of projects: the sheet's fixed lists, a project's
// run options as the plain records the page edits and back again (with every
// check on what the page sends), the sentences about project names and put-
// back texts, and the window's preferences file, which remembers the current
// project.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/projects.h"
#include "run/results.h"
#include "run/run_options.h"

namespace tw::ui {

inline constexpr size_t MAX_RULES = 500;
inline constexpr size_t MAX_RULE_TEXT = 200;
inline constexpr size_t MAX_PROJECT_NAME = 80;
inline constexpr size_t MAX_RESTORE_TEXT = 2'000'000;

struct Choice {
  std::string_view id, label;
};
// The category groups in the sheet's order, the styles' words, the types an
// always-hide rule may name and the rule kinds.
extern const std::vector<Choice> CATEGORIES;
extern const std::vector<Choice> STYLE_WORDS;
extern const std::vector<Choice> HIDE_TYPES;
extern const std::vector<Choice> RULE_KIND_WORDS;

// What the sheet sent cannot be saved; what() is one sentence for the user.
class SheetRefusal : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// {"categories", "styles", "hide_types", "kinds"}: each a list of {id, label}.
Json settings_meta();
// {"rules", "categories_on", "style", "report"}.
Json options_view(const RunOptions& options);
// The sheet's data as run options for `project` (none: the default
// project), the record of stand-ins on; SheetRefusal otherwise.
RunOptions options_from_view(std::optional<std::string> project, const Json& data);

// The user's name for a project trimmed, or the sentence that refuses it:
// empty, longer than 80 code points, or equal under full case folding to
// the name of another listed project than `self`.
struct NameCheck {
  std::string name, refusal;
};
NameCheck check_project_name(std::string_view given, const std::vector<ProjectEntry>& projects,
                             std::string_view self = {});

// The sentence of a finished put-back: `n` put back, `ambiguous` stand-ins
// left because the record gives each two real values.
std::string restore_message(size_t n, size_t ambiguous);

// window.json in the configuration folder: an object read back whole (a
// missing or unreadable file, or one that is not a JSON object, is empty)
// and written whole, other keys kept as they were, through a 0600 sibling
// renamed over it. A failure to write is ignored.
std::filesystem::path prefs_path();
nlohmann::ordered_json load_prefs();
void save_prefs(const nlohmann::ordered_json& prefs);

}  // namespace tw::ui
