// The road every file inside a file takes: a private temporary folder with
// fixed names, the handler run under its lock group, and its output taken
// back only from inside that folder.
#include "formats/contract/inner_files.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"
#include "formats/contract/extensions.h"
#include "formats/contract/files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto [fe, pe] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fe == f.end() && pe != p.end();
}

// The file a handler wrote for the planned output `planned`: the path its
// record names (relative to the planned folder), the planned path under the
// converted extension, or the planned path; empty when its record is an
// error or no such file lies inside `folder`.
fs::path output_of(const FileStats& r, const fs::path& planned, const fs::path& folder) {
  if (r.status == FileStatus::error) return {};
  fs::path p = planned;
  if (r.output && !r.output->empty()) {
    fs::path named(*r.output);
    p = named.is_absolute() ? named : planned.parent_path() / named;
  } else if (r.converted_to && !r.converted_to->empty()) {
    p.replace_extension(normal_ext(*r.converted_to));
  }
  // Whatever the handler names must be a file of the folder it was given.
  std::error_code ec;
  if (!inside(p, folder) || !fs::is_regular_file(fs::symlink_status(p, ec))) return {};
  return p;
}

// Runs the handler on the input "in<ext>" of `folder`, its output planned as
// "out/out<ext>"; the file it wrote, or empty.
fs::path run_in(InnerFiles& files, FormatHandler& handler, const fs::path& folder, const std::string& ext,
                HandlerEngine& engine, FileStats& stats) {
  fs::create_directory(folder / "out");
  fs::path planned = folder / "out" / ("out" + ext);
  stats = files.process(handler, folder / ("in" + ext), planned, engine);
  return output_of(stats, planned, folder);
}

}  // namespace

std::optional<std::string> InnerFiles::sniff_bytes(std::string_view bytes, const std::string& ext) {
  TempDir tmp("tw-sniff-");
  fs::path part = tmp.path() / ("part" + ext);
  write_bytes(part, bytes);
  return sniff(part);
}

InnerRun InnerFiles::run_bytes(FormatHandler& handler, std::string_view bytes, const std::string& ext,
                               HandlerEngine& engine) {
  TempDir tmp("tw-inner-");
  write_bytes(tmp.path() / ("in" + ext), bytes);
  InnerRun run;
  fs::path written = run_in(*this, handler, tmp.path(), ext, engine, run.stats);
  if (written.empty()) return run;
  run.bytes = read_bytes(written);
  run.ext = normal_ext(written.extension().string());
  return run;
}

InnerRun InnerFiles::run_file(FormatHandler& handler, const fs::path& src, const std::string& ext,
                              const fs::path& dst, HandlerEngine& engine) {
  TempDir tmp("tw-inner-");
  // The file is seen under the fixed name through a link, or a copy where no
  // link can be made.
  fs::path in = tmp.path() / ("in" + ext);
  std::error_code ec;
  fs::create_symlink(fs::absolute(src), in, ec);
  if (ec) fs::copy_file(src, in);
  InnerRun run;
  fs::path written = run_in(*this, handler, tmp.path(), ext, engine, run.stats);
  if (written.empty()) return run;
  run.ext = normal_ext(written.extension().string());
  run.written = dst;
  if (run.ext != normal_ext(ext)) run.written.replace_extension(written.extension());
  fs::rename(written, run.written, ec);
  if (ec) fs::copy_file(written, run.written, fs::copy_options::overwrite_existing);
  return run;
}

bool is_junk(const std::string& name, bool is_dir) {
  static const char* JUNK_NAMES[] = {"icon\r", ".ds_store", "thumbs.db", ".directory", ".localized", "desktop.ini",
                                     "ehthumbs.db"};
  static const char* JUNK_DIRS[] = {".trashes", ".fseventsd", "$recycle.bin", ".spotlight-v100", ".temporaryitems",
                                    ".documentrevisions-v100", "system volume information", "__macosx"};
  std::string low = to_utf8(to_lower(from_utf8(name)));
  if (is_dir) return std::find(std::begin(JUNK_DIRS), std::end(JUNK_DIRS), low) != std::end(JUNK_DIRS);
  if (std::find(std::begin(JUNK_NAMES), std::end(JUNK_NAMES), low) != std::end(JUNK_NAMES)) return true;
  if (name.rfind("~$", 0) == 0 || name.rfind("._", 0) == 0) return true;
  return name.rfind("~", 0) == 0 && low.ends_with(".tmp");
}

}  // namespace tw
