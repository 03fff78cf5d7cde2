// The source walk, the output folder and its unfinished marker.
#include "run/source_walk.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/contract/inner_files.h"
#include "run/dispatch.h"
#include "run/environment.h"
#include "run/name_fit.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Lists a source folder, picks the folder its copy goes to, and keeps a note in that folder while
// the copy is unfinished. walk_source fills one SourceTree through the recursive walk_into and
// then sorts its lists. choose_output resolves both paths, refuses nested ones, shortens a long
// name and leaves the search for a free folder to unique_dst, without writing anything.
// create_output then makes the folder and puts the note in at once; clear_unfinished takes it out.
std::vector<std::string> lower_parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) out.push_back(to_utf8(to_lower(from_utf8(part.string()))));
  return out;
}

// Comparing part by part puts "a/x" before "a b/x", since "a" is less than "a b"; as plain strings
// the space would sort before the slash. Names that differ only in case tie, and the stable sort
// leaves them in the order of the walk.
void sort_by_parts(std::vector<fs::path>& v) {
  std::stable_sort(v.begin(), v.end(), [](const fs::path& a, const fs::path& b) { return lower_parts(a) < lower_parts(b); });
}

void walk_into(const fs::path& root, const fs::path& rel, SourceTree& tree) {
  std::vector<std::pair<std::string, fs::file_status>> entries;
  std::error_code ec;
  fs::directory_iterator it(root / rel, ec), end;
  while (!ec && it != end) {
    // symlink_status does not follow links, so a link to a folder is not a directory to the loops
    // below and a loop of links cannot trap the recursion.
    entries.emplace_back(it->path().filename().string(), it->symlink_status(ec));
    if (ec) break;
    it.increment(ec);
  }
  // One failed entry gives up the whole listing: nothing read from this folder so far enters the
  // tree, just its path and the reason.
  if (ec) {
    tree.unreadable.emplace_back(rel, describe_error(std::system_error(ec)));
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> subfolders;
  for (const auto& [name, st] : entries) {
    if (!fs::is_directory(st)) continue;
    // A junk folder counts once; its contents are neither visited nor counted.
    if (is_junk(name, true)) ++tree.junk;
    else subfolders.push_back(rel / name);
  }
  for (const auto& [name, st] : entries) {
    if (fs::is_directory(st)) continue;
    if (fs::is_symlink(st)) {
      // A link to a folder is listed with the links and never entered.
      if (is_junk(name)) ++tree.junk;
      else tree.links.push_back(rel / name);
    } else if (is_junk(name)) {
      ++tree.junk;
    } else {
      tree.files.push_back(rel / name);
    }
  }
  for (const auto& sub : subfolders) {
    tree.folders.push_back(sub);
    walk_into(root, sub, tree);
  }
}

fs::path resolve(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // Links are followed in the part of the path that exists, and a missing tail is accepted, which
  // an output folder not yet created needs.
  fs::path out = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : out;
}

// "… (redacted)" or "… (redacted N)": the base before the tag.
std::optional<std::string> redacted_base(const std::string& name) {
  // The greedy group leaves just the last tag out: "Files (redacted) (redacted 2)" gives "Files
  // (redacted)".
  static const Regex rx(U"^(.*) \\(redacted(?: [0-9]+)?\\)\\z", 0x00000004u /* dotall */);
  Match m;
  std::u32string n = from_utf8(name);
  if (!rx.full_match(n, &m)) return std::nullopt;
  return to_utf8(m.str(n, 1));
}

}  // namespace

SourceTree walk_source(const fs::path& src) {
  SourceTree tree;
  walk_into(src, fs::path(), tree);
  sort_by_parts(tree.files);
  sort_by_parts(tree.folders);
  sort_by_parts(tree.links);
  return tree;
}

bool is_within(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    // "/a/b/" ends in an empty part, which would match no part of "/a/b/c" and wrongly put that
    // path outside.
    if (p->empty() && std::next(p) == parent.end()) break;  // a trailing separator
    if (c == child.end() || *c != *p) return false;
  }
  return true;
}

std::string tagged(const std::string& base, const std::string& tag) {
  std::u32string t = from_utf8(tag);
  return to_utf8(fit_segments({{from_utf8(base), false}}, t, MAX_NAME_BYTES) + t);
}

fs::path default_dst(const fs::path& src) {
  fs::path parent = src.parent_path();
  std::string name = src.filename().string();
  if (name.empty()) name = "source";
  return parent / tagged(name, " (redacted)");
}

bool usable(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) return false;
  fs::directory_iterator it(path, ec);
  // A folder that cannot be listed might hold something, so it counts as taken.
  if (ec) return false;
  return it == fs::directory_iterator();
}

fs::path unique_dst(const fs::path& dst) {
  if (usable(dst)) return dst;
  std::string name = dst.filename().string();
  auto base = redacted_base(name);
  // Numbering starts at 2 because the plain name stands for the first: "Files (redacted)" is
  // followed by "Files (redacted 2)", and "Out" by "Out (2)".
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = base ? tagged(*base, " (redacted " + std::to_string(n) + ")")
                                 : tagged(name, " (" + std::to_string(n) + ")");
    fs::path p = dst.parent_path() / candidate;
    if (usable(p)) return p;
  }
  throw Error("no free output folder name");
}

std::pair<fs::path, fs::path> choose_output(const fs::path& src_given, const std::optional<fs::path>& dst_given) {
  fs::path src = resolve(expand_user(src_given.string()));
  std::error_code ec;
  if (!fs::is_directory(src, ec)) throw Error("the source is not a folder", ErrorKind::setup);
  fs::path dst = dst_given ? resolve(expand_user(dst_given->string())) : resolve(default_dst(src));
  // Equal paths count as within, so naming the source itself as the output fails here.
  if (is_within(dst, src)) throw Error("the output folder must not be inside the source folder", ErrorKind::setup);
  if (is_within(src, dst)) throw Error("the source folder must not be inside the output folder", ErrorKind::setup);
  std::string name = dst.filename().string();
  if (name_bytes(from_utf8(name)) > MAX_NAME_BYTES) {
    auto base = redacted_base(name);
    if (base) {
      // The tag is cut from the name as given, with its leading space and number, so that
      // shortening takes from the base alone.
      std::string tag = name.substr(base->size());
      dst = dst.parent_path() / tagged(*base, tag);
    } else {
      dst = dst.parent_path() / to_utf8(fit_name(from_utf8(name), MAX_NAME_BYTES, false));
    }
  }
  // The free name is looked for after shortening, because the shortened name may itself be taken.
  return {src, unique_dst(dst)};
}

void create_output(const fs::path& dst) {
  fs::create_directories(dst);
  mark_unfinished(dst);
}

void mark_unfinished(const fs::path& dst) {
  std::ofstream out(dst / UNFINISHED_NOTE, std::ios::binary | std::ios::trunc);
  out << "Tarnwick stopped before it finished this copy, so some files are missing from it.\n"
         "Delete this folder and redact the original folder again.\n";
}

void clear_unfinished(const fs::path& dst) {
  std::error_code ec;
  fs::remove(dst / UNFINISHED_NOTE, ec);
}

fs::path expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return fs::path(path);
  if (path.size() > 1 && path[1] != '/') return fs::path(path);
  // The slash after "~" is skipped too: appending "/Docs" would replace the home folder, since an
  // absolute right-hand path wins. "~bob/x" was already returned unchanged above.
  return env::home() / path.substr(path.size() > 1 ? 2 : 1);
}

}  // namespace tw
