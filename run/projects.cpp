// Project folders, their JSON files and keys.
#include "run/projects.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "core/text.h"
#include "run/config_folder.h"
#include "run/record.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using OJson = nlohmann::ordered_json;

// Takes the reason from errno at the moment of the throw, so a caller that cleans up first must
// save errno and put it back before calling.
[[noreturn]] void fail_errno(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string trimmed(std::string_view name) { return to_utf8(trim(from_utf8(name))); }

std::string random_hex(size_t digits) {
  // sodium_init gives 1 when the library was already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw Error("the secure random source is not available");
  // Rounds up so that an odd count has enough digits: 5 digits take 3 bytes, which make 6 digits,
  // and the last is cut off at the return.
  std::string bytes((digits + 1) / 2, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  static const char* HEX = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out.substr(0, digits);
}

// The name's plain ASCII letters and digits, runs of anything else as one
// "-", at most 40 characters; "project" when nothing is left.
std::string slug(std::string_view name) {
  std::string out;
  bool dash = false;
  // NFKD splits an accented letter into its base letter and a mark, and the mark is dropped
  // without setting `dash`: "Zoë & Co" becomes "zoe-co", not "zo-e-co".
  for (char32_t c : nfkd(from_utf8(name))) {
    if (c >= 0x80) continue;
    char ch = static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      // The "-" is written only once another kept character follows, so separators at either end
      // of the name leave none behind.
      if (dash && !out.empty()) out += '-';
      dash = false;
      out += ch;
    } else {
      dash = true;
    }
  }
  if (out.size() > 40) out.resize(40);
  return out.empty() ? "project" : out;
}

fs::path key_path(const std::string& id) {
  return id == DEFAULT_PROJECT ? app_config_dir() / "key.bin" : project_dir(id) / "key.bin";
}

// The error_code form makes a missing or unreachable path count as no folder instead of throwing.
bool folder_exists(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

}  // namespace

namespace detail {

// Writes the whole text to a ".tmp" beside the target and then renames it, so a failed write
// leaves the earlier file as it was.
void write_private_json(const fs::path& path, const OJson& value) {
  // The replace handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw.
  std::string text = value.dump(1, ' ', false, OJson::error_handler_t::replace);
  fs::path tmp = path;
  tmp += ".tmp";
  // The file is created with mode 0600, and O_NOFOLLOW makes the open fail when the ".tmp" name is
  // a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail_errno("cannot write", tmp);
  ::fchmod(fd, 0600);  // a leftover .tmp of a wider mode must not widen the file
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from `done`; an interrupted call
    // is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink can overwrite errno, so it is kept for the message. A write that returns
      // 0 reports no error of its own, hence EIO when errno is 0.
      int err = errno ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      errno = err;
      fail_errno("cannot write", tmp);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    fail_errno("cannot write", tmp);
  }
  // The rename stays within one folder and replaces the target in one step, so a reader finds the
  // old or the new text. It must come after the fsync, or a crash could leave the name on data
  // that never reached the disk.
  fs::rename(tmp, path);
}

// A missing, unreadable or malformed file, or one whose top level is no object, gives an empty
// object. Callers therefore test only for members, and cannot tell a damaged file from an absent
// one.
OJson read_json_object(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return OJson::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  OJson doc = OJson::parse(text, nullptr, false);
  return doc.is_object() ? doc : OJson::object();
}

}  // namespace detail

// The default project comes first and is listed even without a project.json; the sort covers only
// the others.
std::vector<ProjectEntry> list_projects() {
  std::vector<ProjectEntry> out;
  OJson def = detail::read_json_object(project_dir(DEFAULT_PROJECT) / "project.json");
  std::string def_name = def.contains("name") && def["name"].is_string() ? def["name"].get<std::string>() : "";
  out.push_back({DEFAULT_PROJECT, def_name.empty() ? DEFAULT_NAME : def_name});
  fs::path root = app_config_dir() / "projects";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  std::vector<ProjectEntry> found;
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string id = entry.path().filename().string();
    if (id == DEFAULT_PROJECT || !is_project_id(id) || !entry.is_directory()) continue;
    fs::path meta = entry.path() / "project.json";
    // create_project makes the folder before it writes project.json, so a folder without one may
    // be half made and is passed over.
    if (!fs::exists(meta, ec)) continue;
    OJson doc = detail::read_json_object(meta);
    std::string name = doc.contains("name") && doc["name"].is_string() ? doc["name"].get<std::string>() : "";
    found.push_back({id, name.empty() ? id : name});
  }
  std::sort(found.begin(), found.end(), [](const ProjectEntry& a, const ProjectEntry& b) {
    // Names compare without regard to case, and equal names fall back on the id, so the order
    // never depends on how the directory lists its entries.
    auto fa = casefold(from_utf8(a.name)), fb = casefold(from_utf8(b.name));
    return fa != fb ? fa < fb : a.id < b.id;
  });
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

// Returns the new id, the slug plus six random hex digits: "Halvard Freight" may become
// "halvard-freight-3fa91c". The name is checked before anything is created.
std::string create_project(std::string_view given) {
  std::string name = trimmed(given);
  if (name.empty()) throw std::invalid_argument("a project needs a name");
  fs::path root = app_config_dir() / "projects";
  make_private_dir(root);
  std::string base = slug(name), id;
  // mkdir claims the id, so two windows creating at once never share one.
  while (true) {
    id = base + "-" + random_hex(6);
    fs::path dir = root / id;
    if (::mkdir(dir.c_str(), 0700) == 0) break;
    if (errno != EEXIST) fail_errno("cannot create the project folder", dir);
  }
  make_private_dir(root / id);
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  OJson meta;
  meta["name"] = name;
  meta["created"] = now;
  detail::write_private_json(root / id / "project.json", meta);
  // Makes the key now rather than at first use; project_key insists on the folder, so this has to
  // follow the mkdir.
  project_key(id);
  return id;
}

// Changes only the shown name: the id and the folder stay, and other members such as "created" are
// written back as read.
void rename_project(std::optional<std::string_view> given, std::string_view new_name) {
  std::string id = project_id(given);
  std::string name = trimmed(new_name);
  if (name.empty()) throw std::invalid_argument("a project needs a name");
  fs::path meta = project_dir(id) / "project.json";
  OJson doc = detail::read_json_object(meta);
  // The default project may have no project.json yet, but for any other id an empty document means
  // not found. The test comes before make_private_dir so that an unknown id gets no folder.
  if (id != DEFAULT_PROJECT && doc.empty()) throw ProjectNotFound(id);
  doc["name"] = name;
  make_private_dir(project_dir(id));
  detail::write_private_json(meta, doc);
}

void delete_project(std::optional<std::string_view> given) {
  std::string id = project_id(given);
  if (id == DEFAULT_PROJECT) throw std::invalid_argument("the default project cannot be deleted");
  std::error_code ec;
  // remove_all treats a missing folder as nothing to remove, so a project already gone raises no
  // error here.
  fs::remove_all(project_dir(id), ec);
}

std::string project_key(std::optional<std::string_view> given) {
  std::string id = project_id(given);
  if (id == DEFAULT_PROJECT) return load_or_create_key();
  // Checked first because the call below is meant to create a missing key, which only an existing
  // project should get.
  if (!folder_exists(project_dir(id))) throw ProjectNotFound(id);
  return load_or_create_key(key_path(id));
}

// Swaps the key for a fresh one, keeping the old one as ".old" until the new one exists so that a
// failure can be undone.
void reset_stand_ins(std::optional<std::string_view> given) {
  std::string id = project_id(given);
  if (id != DEFAULT_PROJECT && !folder_exists(project_dir(id))) throw ProjectNotFound(id);
  fs::path key = key_path(id);
  fs::path old = key;
  old += ".old";
  std::error_code ec;
  // symlink_status looks at the name itself, so even a link with no target counts as present and
  // is moved aside.
  bool had = fs::exists(fs::symlink_status(key, ec));
  if (had) fs::rename(key, old);
  try {
    load_or_create_key(key);
  } catch (...) {
    // Whatever was left under the key's name is removed before the old key returns. Errors here
    // are ignored so that the caller sees the first failure.
    if (had) {
      std::error_code ignored;
      fs::remove(key, ignored);
      fs::rename(old, key, ignored);
    }
    throw;
  }
  if (had) fs::remove(old, ec);
  // Cleared last, so a failure to make the new key leaves the mapping untouched beside the
  // restored old key.
  clear_mapping(id);
}

RunOptions load_options(std::optional<std::string_view> given) {
  std::string id = project_id(given);
  fs::path dir = project_dir(id);
  RunOptions::Fields f;
  if (id != DEFAULT_PROJECT) f.project = id;
  OJson rules = detail::read_json_object(dir / "rules.json");
  if (rules.contains("rules") && rules["rules"].is_array())
    for (const auto& r : rules["rules"]) {
      try {
        f.rules.push_back(Rule::from_dict(r));
      } catch (const std::exception&) {
        // A rule that cannot be read is skipped; the others still apply.
      }
    }
  OJson settings = detail::read_json_object(dir / "settings.json");
  // Settings go into a copy, so `f` keeps just the project and its rules as the fallback. With
  // categories ["a", 5] the 5 throws after "a" was inserted; the copy is dropped whole, a valid
  // style included.
  RunOptions::Fields with_settings = f;
  try {
    if (settings.contains("categories")) {
      const auto& cats = settings["categories"];
      if (!cats.is_array()) throw std::invalid_argument("categories");
      for (const auto& c : cats) with_settings.categories.insert(c.get<std::string>());
    }
    if (settings.contains("style")) with_settings.style = settings["style"].get<std::string>();
    if (settings.contains("report")) with_settings.report = settings["report"].get<bool>();
    if (settings.contains("record")) with_settings.record = settings["record"].get<bool>();
    // Built inside the try, so values the constructor rejects with a standard exception also lead
    // to the defaults.
    return RunOptions(std::move(with_settings));
  } catch (const std::exception&) {
    // Settings that make no valid options never stop a run: the defaults, with the rules.
    return RunOptions(std::move(f));
  }
}

void save_options(std::optional<std::string_view> given, const RunOptions& options) {
  std::string id = project_id(given);
  fs::path dir = project_dir(id);
  // Only the default project may have its folder made by saving; any other id must already have
  // one.
  if (id != DEFAULT_PROJECT && !folder_exists(dir)) throw ProjectNotFound(id);
  make_private_dir(dir);
  OJson rules;
  // Set up front so that an empty rule list is written as [] under the key load_options looks for.
  rules["rules"] = OJson::array();
  for (const auto& r : options.rules()) rules["rules"].push_back(r.to_dict());
  detail::write_private_json(dir / "rules.json", rules);
  OJson settings;
  settings["categories"] = OJson::array();
  for (const auto& c : options.categories()) settings["categories"].push_back(c);
  settings["style"] = options.style();
  settings["report"] = options.report();
  settings["record"] = options.record();
  detail::write_private_json(dir / "settings.json", settings);
}

}  // namespace tw
