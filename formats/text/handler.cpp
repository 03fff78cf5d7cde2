// The text handler: registry contract, engine adapter and content reading.
#include "formats/text/handler.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "core/text.h"
#include "formats/common.h"
#include "formats/text/entry.h"
#include "formats/text/mail.h"
#include "formats/text/sniff.h"
#include "run/name_fit.h"
#include "run/registry.h"

namespace tw {
namespace {

// Sniffing never looks further than this into a file.
constexpr size_t SNIFF_HEAD = 262144;

class TextHandler : public FormatHandler {
 public:
  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return text_handler_extensions(); }
  bool thread_safe() const override { return TEXT_THREAD_SAFE; }
  FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst,
                    SharedEngine& engine) override {
    return process_text(src, dst, engine);
  }
  std::optional<std::string> sniff_ext(const std::filesystem::path& path) override { return sniff_text_file(path); }
};

}  // namespace

std::vector<std::string> text_handler_extensions() {
  std::vector<std::string> out;
  for (std::string_view e : PLAIN_EXTS) out.emplace_back(e);
  for (std::string_view e : EML_EXTS) out.emplace_back(e);
  for (std::string_view e : MBOX_EXTS) out.emplace_back(e);
  return out;
}

FieldEngine field_engine(SharedEngine& engine) {
  FieldEngine e;
  e.plan = [&engine](std::u32string_view text) {
    std::vector<Replacement> plan = engine.plan(text);
    std::vector<Edit> edits;
    edits.reserve(plan.size());
    for (const Replacement& r : plan) edits.push_back({r.start(), r.end(), r.replacement(), r.etype()});
    return edits;
  };
  e.replace_value = [&engine](std::u32string_view value, std::string_view etype) -> std::optional<std::u32string> {
    std::u32string stand_in = engine.replace_value(value, etype);
    if (stand_in.empty()) return std::nullopt;
    return stand_in;
  };
  e.renames = &engine.renames;  // fixed before files are read
  return e;
}

namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::filesystem::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::filesystem::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  return out;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  o.close();
  if (!o) throw std::filesystem::filesystem_error("cannot write file", path, std::make_error_code(std::errc::io_error));
}

bool mail_ext(const std::string& e) {
  return std::find(EML_EXTS.begin(), EML_EXTS.end(), e) != EML_EXTS.end() ||
         std::find(MBOX_EXTS.begin(), MBOX_EXTS.end(), e) != MBOX_EXTS.end();
}

// An attachment through the handler of its type, in a temporary folder of
// its own. Only fixed names are used inside it: the attachment's own name
// never becomes part of a path.
std::optional<AttachmentOutput> attach_through(Registry& registry, SharedEngine& engine, std::string_view payload,
                                               const std::string& ext, FileStats& stats) {
  FormatHandler* handler = registry.module_for(ext);
  if (!handler) return std::nullopt;
  TempDir tmp("tw-att-");
  std::filesystem::path in = tmp.path() / ("in" + ext);
  write_bytes(in, payload);
  std::filesystem::create_directory(tmp.path() / "out");
  std::filesystem::path dst = tmp.path() / "out" / ("out" + ext);
  FileStats r = registry.process(*handler, in, dst, engine);
  std::string status;
  for (char c : r.status) status.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (status == "error" || status == "failed") throw AttachmentError("attachment failed");
  std::filesystem::path written = dst;
  std::optional<std::string> new_ext;
  if (r.output) {
    written = *r.output;
  } else if (r.converted_to) {
    std::string e = *r.converted_to;
    if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
    written = dst;
    written.replace_extension(e);
  }
  // A written file must lie inside the attachment's own folder.
  std::error_code ec;
  auto inside = std::filesystem::weakly_canonical(written, ec).string();
  auto root = std::filesystem::weakly_canonical(tmp.path(), ec).string() + "/";
  if (!std::filesystem::is_regular_file(written) || inside.rfind(root, 0) != 0)
    throw AttachmentError("attachment produced no output");
  std::string suffix = normal_ext(written.extension().string());
  if (suffix != ext) new_ext = suffix;
  AttachmentOutput out{read_bytes(written), new_ext};
  stats.merge(r);
  return out;
}

}  // namespace

MailEngine mail_engine(SharedEngine& engine, Registry& registry) {
  MailEngine m;
  m.fields = field_engine(engine);
  m.name_part = [&engine](std::u32string_view name, FileStats* stats) {
    NameCounts counts;
    std::u32string out = redact_name_part(name, engine, true, &counts);
    if (stats)
      for (const auto& [etype, n] : counts) stats->count(etype, n);
    return out;
  };
  m.seen = [&engine] {
    std::lock_guard guard(engine.lock());
    return engine.seen.items();
  };
  m.claimed = [&registry](const std::string& ext) {
    return registry.module_for(ext) != nullptr || registry.is_known_but_unavailable(ext);
  };
  m.attach = [&registry, &engine](std::string_view payload, const std::string& ext, FileStats& stats) {
    return attach_through(registry, engine, payload, ext, stats);
  };
  m.sniff = [&registry](std::string_view payload, const std::string& ext) -> std::optional<std::string> {
    try {
      TempDir tmp("tw-sniff-");
      std::filesystem::path part = tmp.path() / ("part" + ext);
      write_bytes(part, payload);
      return registry.sniff_type(part);
    } catch (const std::filesystem::filesystem_error&) {
      return sniff_kind(payload);
    }
  };
  return m;
}

FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, SharedEngine& engine) {
  FileStats stats;
  std::string ext = normal_ext(src.extension().string());
  if (mail_ext(ext)) {
    std::string raw = read_bytes(src);
    MailEngine mail = mail_engine(engine, Registry::global());
    std::string out = std::find(EML_EXTS.begin(), EML_EXTS.end(), ext) != EML_EXTS.end()
                          ? redact_eml(raw, mail, stats)
                          : redact_mbox(raw, mail, stats);
    if (dst.has_parent_path()) std::filesystem::create_directories(dst.parent_path());
    write_bytes(dst, out);
  } else {
    redact_text_file(src, dst, field_engine(engine), stats);
  }
  stats.status = text_status(stats);
  std::string message = text_message(stats);
  if (!message.empty()) stats.message = message;
  return stats;
}

std::optional<std::string> sniff_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the head tells sniffing that the head is not the whole file.
  std::string head(SNIFF_HEAD + 1, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return sniff_kind(head);
}

std::unique_ptr<FormatHandler> make_text_handler() { return std::make_unique<TextHandler>(); }

}  // namespace tw
