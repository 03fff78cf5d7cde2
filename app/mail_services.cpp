// Mail's services over the run: name fitting, the engine's memory of
// replaced values and attachments through the registry.
#include "app/mail_services.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>

#include "formats/common.h"
#include "formats/text/mail.h"
#include "formats/text/sniff.h"
#include "run/name_fit.h"
#include "run/registry.h"
#include "run/shared_engine.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Copies through the stream buffer in binary mode, so line breaks and NUL bytes arrive unchanged.
// A failed open and a failed read both raise filesystem_error, the type that the sniff service
// below catches.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  return out;
}

// Closes before testing the stream, because buffered bytes may reach the disk only at the close;
// testing earlier could miss a full disk.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  o.close();
  if (!o) throw fs::filesystem_error("cannot write file", path, std::make_error_code(std::errc::io_error));
}

// Compares whole components after resolving links and dots, so /t/ab is not inside /t/a. The
// folder must be used up and at least one component must remain, which means a folder is not
// inside itself. A path that cannot be resolved counts as outside.
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto [fe, pe] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fe == f.end() && pe != p.end();
}

// An attachment through the handler of its type, in a temporary folder of its
// own (under the system's temporary folder, which a supervised run points at
// its private folder). Only fixed names are used inside it: the attachment's
// own name never becomes part of a path.
std::optional<AttachmentOutput> attach_through(Registry& registry, HandlerEngine& engine, std::string_view payload,
                                               const std::string& ext, FileStats& stats) {
  FormatHandler* handler = registry.module_for(ext);
  // No handler gives an empty result, which the caller can tell apart from a handler that failed,
  // since that raises AttachmentError.
  if (!handler) return std::nullopt;
  TempDir tmp("tw-att-");
  fs::path in = tmp.path() / ("in" + ext);
  write_bytes(in, payload);
  fs::create_directory(tmp.path() / "out");
  fs::path dst = tmp.path() / "out" / ("out" + ext);
  FileStats r = registry.process(*handler, in, dst, engine);
  if (r.status == FileStatus::error) throw AttachmentError("attachment failed");
  fs::path written = dst;
  // A path named by the handler wins over a converted type; with neither, the output is expected
  // at `dst`. A converted type of "docx" gains its dot and turns out/out.doc into out/out.docx.
  if (r.output) {
    written = *r.output;
  } else if (r.converted_to) {
    std::string e = *r.converted_to;
    if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
    written.replace_extension(e);
  }
  // Whatever the handler names must lie inside the attachment's own folder.
  if (!inside(written, tmp.path()) || !fs::is_regular_file(written)) throw AttachmentError("attachment produced no output");
  std::optional<std::string> new_ext;
  std::string suffix = normal_ext(written.extension().string());
  // `ext` is compared as passed, so it must already be in the form normal_ext returns for an
  // unchanged type to leave `new_ext` empty.
  if (suffix != ext) new_ext = suffix;
  AttachmentOutput out{read_bytes(written), new_ext};
  // Merged only once the output has been read, so an attachment that raises adds nothing to the
  // caller's counts.
  stats.merge(r);
  return out;
}

}  // namespace

MailServices mail_services(Registry& registry) {
  MailServices s;
  s.name_part = [](HandlerEngine& engine, std::u32string_view name, FileStats* stats) {
    auto* shared = dynamic_cast<SharedEngine*>(&engine);
    // For an engine other than the shared one the name comes back as it was given and nothing is
    // counted.
    if (!shared) return std::u32string(name);
    NameCounts counts;
    std::u32string out = redact_name_part(name, *shared, true, &counts);
    if (stats)
      for (const auto& [etype, n] : counts) stats->count(etype, n);
    return out;
  };
  s.seen = [](HandlerEngine& engine) {
    std::vector<std::pair<std::u32string, std::string>> out;
    auto* shared = dynamic_cast<SharedEngine*>(&engine);
    if (!shared) return out;
    // Held until the list has been taken, so no other holder of the lock can change `seen`
    // meanwhile.
    std::lock_guard guard(shared->lock());
    return shared->seen.items();
  };
  s.claimed = [&registry](const std::string& ext) {
    // A type that is known but unavailable also counts as claimed, even though attach_through
    // answers with nothing when module_for finds no handler.
    return registry.module_for(ext) != nullptr || registry.is_known_but_unavailable(ext);
  };
  s.attach = [&registry](HandlerEngine& engine, std::string_view payload, const std::string& ext, FileStats& stats) {
    return attach_through(registry, engine, payload, ext, stats);
  };
  s.sniff = [&registry](std::string_view payload, const std::string& ext) -> std::optional<std::string> {
    // The registry sniffs a file on disk, so the payload is first written out under its extension.
    // If that raises filesystem_error, the answer comes from the bytes in memory alone, without
    // `ext`.
    try {
      TempDir tmp("tw-sniff-");
      fs::path part = tmp.path() / ("part" + ext);
      write_bytes(part, payload);
      return registry.sniff_type(part);
    } catch (const fs::filesystem_error&) {
      return sniff_kind(payload);
    }
  };
  return s;
}

}  // namespace tw
