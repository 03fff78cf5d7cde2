// The settings sheet's tables, the checks on what the page sends, and the
// window's preferences file.
#include "ui/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "core/types.h"
#include "run/config_folder.h"

namespace fs = std::filesystem;

namespace tw::ui {

// Translates between the settings page's Json and RunOptions, checks project names, and keeps the
// window's preferences on disk. The tables feed the page through settings_meta, and their ids come
// back in what it sends, so they must agree with the names the run code uses: options_view looks
// these ids up among the switched-off categories, while options_from_view compares the page's ids
// with GROUPS(). Bad input ends in a thrown SheetRefusal, so no half-filled options are returned.
const std::vector<Choice> CATEGORIES = {
    {"names", "Names"},
    {"contacts", "Contacts"},
    {"addresses", "Addresses"},
    {"ids", "ID numbers"},
    {"finance", "Bank and card numbers"},
};

// An id here that is not in STYLES would be saved as "realistic" by options_from_view, without a
// refusal.
const std::vector<Choice> STYLE_WORDS = {
    {"realistic", "Realistic stand-ins"},
    {"labels", "Labels like [PERSON_1]"},
    {"blocks", "Black bars"},
};

// Also the list of accepted types: rule_from_view turns a hide rule's type that is not listed here
// into PERSON.
const std::vector<Choice> HIDE_TYPES = {
    {"PERSON", "Name"},
    {"EMAIL", "Email address"},
    {"PHONE", "Phone number"},
    {"STREET_ADDRESS", "Address"},
    {"ID_NUMBER", "ID number"},
    {"ACCOUNT_NUMBER", "Account number"},
};

// rule_from_view compares against these same ids as literals, so a new kind has to be added in
// both places.
const std::vector<Choice> RULE_KIND_WORDS = {
    {"replace", "Replace"},
    {"keep", "Never touch"},
    {"hide", "Always hide"},
};

namespace {

Json choices(const std::vector<Choice>& table) {
  Json list = Json::array();
  for (const auto& c : table) list.push_back(Json{{"id", c.id}, {"label", c.label}});
  return list;
}

bool listed(const std::vector<Choice>& table, std::string_view id) {
  return std::any_of(table.begin(), table.end(), [&](const Choice& c) { return c.id == id; });
}

// An entry as text: a missing or null one is "", a text is itself, anything
// else its JSON.
std::string entry_text(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Text counts as true whenever it is not empty, so "0" and "false" are true; an empty list or
// object is false.
bool truth(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return !it->get<std::string>().empty();
  return !it->empty();
}

[[noreturn]] void refuse(const std::string& sentence) { throw SheetRefusal(sentence); }

// The number i counts from 1 and is used only in the refusals, so the user can find the rule.
Rule rule_from_view(const Json& entry, size_t i) {
  const std::string n = std::to_string(i);
  if (!entry.is_object()) refuse("Rule " + n + " can’t be read.");
  const std::string kind = entry_text(entry, "kind");
  // Trimmed code points, not bytes, are what the limits below measure: 200 two-byte letters still
  // fit.
  const std::u32string text(trim(from_utf8(entry_text(entry, "text"))));
  const std::u32string to(trim(from_utf8(entry_text(entry, "to"))));
  std::string etype = entry_text(entry, "etype");
  if (etype.empty()) etype = std::string(PERSON);
  if (kind != "replace" && kind != "keep" && kind != "hide")
    refuse("Rule " + n + ": choose Replace, Never touch or Always hide.");
  if (text.empty()) refuse("Rule " + n + ": type the words the rule is about.");
  if (text.size() > MAX_RULE_TEXT || to.size() > MAX_RULE_TEXT)
    refuse("Rule " + n + " is too long (up to 200 characters).");
  if (kind == "replace" && to.empty()) refuse("Rule " + n + ": type what to put instead of “" + to_utf8(text) + "”.");
  // Only a hide rule keeps its type; a keep rule sent with EMAIL is stored as PERSON. Likewise
  // "to" survives only for replace, though its length is checked for each kind.
  if (kind != "hide" || !listed(HIDE_TYPES, etype)) etype = std::string(PERSON);
  return Rule(kind, text, kind == "replace" ? to : std::u32string(), etype);
}

// One line, ", " and ": " between items, everything past ASCII escaped.
void write_one_line(std::string& out, const nlohmann::ordered_json& v) {
  // The library's compact dump puts no spaces after separators, so containers are walked by hand:
  // a list under "a" comes out as {"a": [1, 2]}.
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [k, item] : v.items()) {
      if (!first) out += ", ";
      first = false;
      out += nlohmann::ordered_json(k).dump(-1, ' ', true);
      out += ": ";
      write_one_line(out, item);
    }
    out += '}';
    return;
  }
  if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      write_one_line(out, v[i]);
    }
    out += ']';
    return;
  }
  out += v.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns true only once the new text is in place; until the rename the old file stays untouched,
// so a failed write loses nothing.
bool write_private(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, rather than write
  // through it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // a leftover .tmp of a wider mode must not widen the file
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from done; an interrupted call
    // is retried, other failures leave done short.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, or a crash could leave the final name on a file whose
  // contents never reached the disk.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  // close comes first in the test so that it runs even when ok is false; swapped, a failed write
  // would leak the descriptor.
  if (::close(fd) != 0 || !ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) ::unlink(tmp.c_str());
  return !ec;
}

}  // namespace

Json settings_meta() {
  Json kinds = choices(RULE_KIND_WORDS);
  return Json{{"categories", choices(CATEGORIES)},
              {"styles", choices(STYLE_WORDS)},
              {"hide_types", choices(HIDE_TYPES)},
              {"kinds", std::move(kinds)}};
}

Json options_view(const RunOptions& options) {
  Json rules = Json::array();
  for (const auto& r : options.rules())
    rules.push_back(Json{{"kind", r.kind()}, {"text", to_utf8(r.text())}, {"to", to_utf8(r.to())}, {"etype", r.etype()}});
  // The options hold the categories switched off, the page wants those switched on: with only
  // "finance" off, the other four are sent.
  Json on = Json::array();
  for (const auto& c : CATEGORIES)
    if (!options.categories().count(std::string(c.id))) on.push_back(c.id);
  return Json{{"rules", std::move(rules)}, {"categories_on", std::move(on)}, {"style", options.style()},
              {"report", options.report()}};
}

RunOptions options_from_view(std::optional<std::string> project, const Json& given) {
  const Json data = given.is_object() ? given : Json::object();
  RunOptions::Fields f;
  f.project = std::move(project);
  // On const Json, [] with a missing key is undefined, so contains must be asked first. A null
  // counts as no rules.
  Json rules = data.contains("rules") && !data["rules"].is_null() ? data["rules"] : Json::array();
  if (!rules.is_array() || rules.size() > MAX_RULES) refuse("Up to 500 rules per project.");
  for (size_t i = 0; i < rules.size(); ++i) f.rules.push_back(rule_from_view(rules[i], i + 1));
  std::set<std::string> on;
  // A missing list leaves every group on, while an empty one switches them all off. Ids that match
  // no group are ignored, since the loop below walks GROUPS().
  const bool some_on = data.contains("categories_on") && data["categories_on"].is_array();
  if (some_on)
    for (const auto& c : data["categories_on"])
      if (c.is_string()) on.insert(c.get<std::string>());
  for (const auto& g : GROUPS())
    if (some_on && !on.count(std::string(g.name))) f.categories.insert(std::string(g.name));
  // All groups may be off as long as one replace or hide rule remains; keep rules hide nothing and
  // do not count.
  const bool hides = std::any_of(f.rules.begin(), f.rules.end(), [](const Rule& r) { return r.kind() != "keep"; });
  if (f.categories.size() == GROUPS().size() && !hides)
    refuse("Leave at least one kind of detail switched on, or nothing would be hidden.");
  f.style = entry_text(data, "style");
  if (std::find(STYLES.begin(), STYLES.end(), f.style) == STYLES.end()) f.style = "realistic";
  f.report = truth(data, "report");
  f.record = true;
  return RunOptions(std::move(f));
}

// The trimmed name is returned even with a refusal. self is a project's id, so a project may keep
// its own name or change just its case.
NameCheck check_project_name(std::string_view given, const std::vector<ProjectEntry>& projects, std::string_view self) {
  const std::u32string name(trim(from_utf8(given)));
  NameCheck out{to_utf8(name), ""};
  if (name.empty()) {
    out.refusal = "Give the project a name.";
    return out;
  }
  if (name.size() > MAX_PROJECT_NAME) {
    out.refusal = "That name is too long (up to 80 characters).";
    return out;
  }
  const std::u32string folded = casefold(name);
  for (const auto& p : projects)
    if (p.id != self && casefold(from_utf8(p.name)) == folded) {
      out.refusal = "There’s already a project called “" + out.name + "”.";
      break;
    }
  return out;
}

// Three put back and one ambiguous give "Put back 3 real details." followed by the sentence on the
// one left.
std::string restore_message(size_t n, size_t ambiguous) {
  std::string left;
  if (ambiguous > 0)
    left = ambiguous == 1
               ? "1 stand-in was left as it is: this project’s record gives it two different real values."
               : thousands(static_cast<long long>(ambiguous)) +
                     " stand-ins were left as they are: this project’s record gives each two different real values.";
  if (n == 0 && ambiguous == 0) return "Nothing to put back: no stand-ins from this project were found in the text.";
  if (n == 0) return "Nothing was put back. " + left;
  std::string msg = "Put back " + thousands(static_cast<long long>(n)) + (n == 1 ? " real detail." : " real details.");
  return ambiguous ? msg + " " + left : msg;
}

fs::path prefs_path() { return app_config_dir() / "window.json"; }

nlohmann::ordered_json load_prefs() {
  std::ifstream in(prefs_path(), std::ios::binary);
  if (!in) return nlohmann::ordered_json::object();
  std::stringstream buf;
  buf << in.rdbuf();
  // With exceptions off, broken or empty text gives a discarded value, which the next line turns
  // into an empty object.
  auto doc = nlohmann::ordered_json::parse(buf.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return nlohmann::ordered_json::object();
  return doc;
}

void save_prefs(const nlohmann::ordered_json& prefs) {
  std::error_code ec;
  // An error here needs no check: without the folder, opening the temporary file fails and
  // write_private returns false.
  fs::create_directories(app_config_dir(), ec);
  std::string text;
  write_one_line(text, prefs.is_object() ? prefs : nlohmann::ordered_json::object());
  write_private(prefs_path(), text);  // a choice that cannot be kept lives on in memory
}

}  // namespace tw::ui
