// process_file and the small file helpers it needs.
#include "run/dispatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/contract/refusals.h"
#include "run/fault_markers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

constexpr const char* NO_OUTPUT = "no output was written";

// Only the generic and system categories are accepted, because callers compare the number with
// errno constants; a code of another category could share ENOENT's number and mean something else.
// 0 means no such code.
int error_code_of(const std::exception& e) {
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    if (s->code().category() == std::generic_category() || s->code().category() == std::system_category())
      return s->code().value();
  }
  return 0;
}

// Answers in order of preference: the output the handler names (a relative one is taken from the
// planned folder), the planned name with the converted extension, the planned path. With
// /out/a.doc planned and "docx" as converted_to, the result is /out/a.docx.
fs::path written_path(const FileStats& r, const fs::path& planned) {
  if (r.output && !r.output->empty()) {
    fs::path p(*r.output);
    return p.is_absolute() ? p : planned.parent_path() / p;
  }
  if (r.converted_to && !r.converted_to->empty()) {
    std::string ext = *r.converted_to;
    if (ext[0] != '.') ext.insert(ext.begin(), '.');
    fs::path p = planned;
    return p.replace_extension(ext);
  }
  return planned;
}

// A dangling link still counts as an entry here, so it is noticed and can be removed.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A file whose content shows another type than its name says, read as that
// type on the road of files inside files: under a fixed name in a private
// temporary folder, its output moved to the planned path.
FileStats run_as(const Job& job, SharedEngine& engine, Registry& registry, FormatHandler& handler,
                 const std::string& kind) {
  InnerRun run = registry.run_file(handler, job.src, kind, job.out, engine);
  FileStats r = std::move(run.stats);
  // Both fields describe the inner run, not this job. They are cleared so that written_path does
  // not follow them, and converted_to is set again only when the output landed beside the planned
  // path under another name.
  r.output.reset();
  r.converted_to.reset();
  if (!run.written.empty() && run.written != job.out) r.converted_to = run.ext;
  r.extra["read_as"] = kind;
  return r;
}

// The dispatch's own failures, worded as they stand.
struct DispatchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// The particular codes are tested before the general system_error, which would otherwise claim
// them: a filesystem_error with ENOENT gives "FileNotFoundError", one with ENOSPC gives "OSError".
// A type not listed ends as "RuntimeError".
std::string error_kind(const std::exception& e) {
  if (dynamic_cast<const DispatchFailure*>(&e)) return "RuntimeError";
  int code = error_code_of(e);
  if (code == EACCES || code == EPERM) return "PermissionError";
  if (code == ENOENT) return "FileNotFoundError";
  if (code == EISDIR) return "IsADirectoryError";
  if (code == ENOTDIR) return "NotADirectoryError";
  if (dynamic_cast<const std::system_error*>(&e)) return "OSError";
  if (dynamic_cast<const nlohmann::json::exception*>(&e)) return "ValueError";
  if (dynamic_cast<const RegexError*>(&e)) return "RegexError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  return "RuntimeError";
}

// The words of a failure come from what the error is (its kind, system error
// code or type), never from its text, which may hold file contents.
std::string describe_error(const std::exception& e) {
  std::string name = error_kind(e);
  const auto* te = dynamic_cast<const Error*>(&e);
  ErrorKind kind = te ? te->kind : ErrorKind::unknown;
  if (kind == ErrorKind::setup) return te->tw_reason;
  int code = error_code_of(e);
  if (kind == ErrorKind::encrypted) return "password-protected or encrypted (" + name + ")";
  if (kind == ErrorKind::no_permission || code == EACCES || code == EPERM) return "no permission to read it (" + name + ")";
  if (code == ENOSPC) return "disk is full";
  if (code == ENAMETOOLONG) return "name or folder path too long (" + name + ")";
  // Parse errors of the JSON library and std::invalid_argument arrive here as "ValueError",
  // std::out_of_range as "IndexError", so they read as damage even when the thrower set no kind.
  if (kind == ErrorKind::damaged || name == "ValueError" || name == "IndexError")
    return "file looks damaged or corrupt (" + name + ")";
  return "could not be read (" + name + ")";
}

// Rethrows to recover the type, so the pointer must not be null. Something thrown that is not a
// std::exception gets the fixed wording.
std::string describe_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe_error(e);
  } catch (...) {
    return "could not be read (RuntimeError)";
  }
}

void copy_times(const fs::path& src, const fs::path& out) {
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0) return;
  // utimensat expects the access time first and the modification time second.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, out.c_str(), times, 0);
}

void copy_plain(const fs::path& src, const fs::path& out) {
  fs::copy_file(src, out, fs::copy_options::overwrite_existing);
  struct stat st {};
  // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
  if (::stat(src.c_str(), &st) == 0) ::chmod(out.c_str(), st.st_mode & 0777);
  // Comes last, since writing the bytes gives the copy a new modification time.
  copy_times(src, out);
}

void remove_path(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // remove_all never follows a link
}

// Gathers the listed paths into one pattern, then walks its matches: a match is copied as it
// stands and the text between matches goes through the engine. Entries of an unexpected shape are
// skipped, so a malformed list costs only the exemption of its paths.
std::string redact_note(const std::string& note, SharedEngine& engine, const Json& extra) {
  std::vector<std::u32string> paths;
  for (const char* list : {"left_out", "to_check"}) {
    if (!extra.is_object() || !extra.contains(list) || !extra[list].is_array()) continue;
    for (const auto& e : extra[list]) {
      if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
      std::u32string p = from_utf8(e["path"].get<std::string>());
      if (!p.empty() && std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
    }
  }
  std::u32string text = from_utf8(note);
  if (paths.empty()) return to_utf8(engine.redact(text));
  // Longest first, so that a path which begins another does not win the alternation: with "a.txt"
  // ahead of "a.txt.bak", the match would stop early and hand ".bak" to the engine.
  std::stable_sort(paths.begin(), paths.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  std::u32string pattern;
  for (const auto& p : paths) {
    if (!pattern.empty()) pattern += U'|';
    pattern += Regex::escape(p);
  }
  Regex rx(pattern);
  std::u32string out;
  size_t pos = 0;
  // Blank stretches, such as the space between two paths, are kept without asking the engine.
  auto stretch = [&](std::u32string_view s) { out += is_blank(s) ? std::u32string(s) : engine.redact(s); };
  for (const auto& m : rx.find_all(text)) {
    if (m.start() == m.end()) continue;
    stretch(std::u32string_view(text).substr(pos, m.start() - pos));
    out += text.substr(m.start(), m.end() - m.start());
    pos = m.end();
  }
  stretch(std::u32string_view(text).substr(pos));
  return to_utf8(out);
}

FileStats process_file(const Job& job, SharedEngine& engine, Registry& registry) {
  test_fault(job.src.filename().string());
  auto started = std::chrono::steady_clock::now();
  std::string ext = lower_ascii(job.src.extension().string());
  FormatHandler* handler = registry.handler_for(ext);
  std::optional<std::string> read_as;
  // An extension registered as unavailable is not sniffed: it has to reach the FAILED_TO_LOAD
  // failure below instead of being read as something else.
  if (!handler && !registry.unavailable(ext)) {
    std::optional<std::string> kind;
    // A sniff that fails counts as no finding, and the file goes on to be copied as unsupported.
    try {
      kind = registry.sniff(job.src);
    } catch (const std::exception&) {
    }
    if (kind && *kind != ext) {
      handler = registry.handler_for(*kind);
      if (handler) read_as = kind;
    }
  }

  if (engine.tally_standins) engine.take_standins(job.rel);  // left from an earlier reading
  FileStats result;
  std::optional<fs::path> written = job.out;
  try {
    if (!handler) {
      // Raised before the copy, because this is a type the program should read: copying it would
      // put its unredacted content into the output.
      if (registry.unavailable(ext)) throw DispatchFailure(FAILED_TO_LOAD);
      copy_plain(job.src, job.out);
      result.status = FileStatus::unsupported;
      result.message = COPIED_NOTE;
      result.extra = Json::object();
      result.set(FileFlag::copied_unchanged);
    } else {
      result = read_as ? run_as(job, engine, registry, *handler, *read_as)
                       : registry.process(*handler, job.src, job.out, engine);
      written = written_path(result, job.out);
      // A handler may report an error instead of throwing. Throwing here sends both through the
      // same cleanup, and the handler's text is not passed on: as a plain runtime_error it comes
      // out as "could not be read (RuntimeError)".
      if (result.status == FileStatus::error) {
        std::string text = result.error.value_or("");
        throw std::runtime_error(text.empty() ? "could not be read" : text);
      }
      if (!exists_no_follow(*written)) throw DispatchFailure(NO_OUTPUT);
      // When the output took another name, whatever stands at the planned path is removed, so the
      // job leaves one output.
      if (*written != job.out && exists_no_follow(job.out)) remove_path(job.out);
      copy_times(job.src, *written);
      if (result.message && !result.message->empty())
        result.message = redact_note(*result.message, engine, result.extra);
    }
  } catch (const std::exception& e) {
    remove_path(job.out);
    // If the handler threw, written still equals the planned path; it differs only when a later
    // step failed after a conversion, and then both places are cleared.
    if (written && *written != job.out) remove_path(*written);
    std::string reason;
    if (auto* te = dynamic_cast<const Error*>(&e); te && !te->tw_reason.empty()) reason = te->tw_reason;
    else if (dynamic_cast<const DispatchFailure*>(&e)) reason = e.what();
    else reason = describe_error(e);
    // Starting from an empty record drops the message and extras the handler had filled in before
    // the failure.
    result = FileStats{};
    result.status = FileStatus::error;
    result.error = reason;
    written.reset();
  }
  result.src = job.rel;
  if (written) {
    // The folder comes from the plan and the name from the file really written: out_rel "b/x.doc"
    // with x.docx on disk gives "b/x.docx".
    fs::path d(job.out_rel);
    result.dst = (d.parent_path() / written->filename()).string();
  } else {
    result.dst = job.out_rel;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (engine.tally_standins) {
    // Taken after a failure too, so that the counts do not stay behind for a later reading of the
    // same path; rows are made only for a file with status ok.
    StandinTally tally = engine.take_standins(job.rel);
    if (written && result.status == FileStatus::ok) {
      // The rows are an extra: if they cannot be built, the file keeps its ok status and simply
      // has none.
      try {
        const auto& options = engine.wrapped().options();
        result.extra["standins"] = standin_rows(tally, result, options && options->style() == "blocks");
      } catch (const std::exception&) {
      }
    }
  }
  return result;
}

}  // namespace tw
