// The text handler: registry contract, engine adapter and content reading.
#include "formats/text/handler.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "core/text.h"
#include "formats/text/entry.h"
#include "formats/text/mail.h"
#include "formats/text/markup.h"
#include "formats/text/sniff.h"

namespace tw {
namespace {

// Sniffing never looks further than this into a file.
constexpr size_t SNIFF_HEAD = 262144;

class TextHandler : public FormatHandler {
 public:
  explicit TextHandler(MailServices services) : services_(std::move(services)) {}
  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return text_handler_extensions(); }
  bool thread_safe() const override { return TEXT_THREAD_SAFE; }
  FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst,
                    HandlerEngine& engine) override {
    return process_text(src, dst, engine, services_);
  }
  std::optional<std::string> sniff_ext(const std::filesystem::path& path) override { return sniff_text_file(path); }

 private:
  MailServices services_;
};

}  // namespace

std::vector<std::string> text_handler_extensions() {
  std::vector<std::string> out;
  for (std::string_view e : PLAIN_EXTS) out.emplace_back(e);
  for (std::string_view e : XML_EXTS) out.emplace_back(e);
  for (std::string_view e : HTML_EXTS) out.emplace_back(e);
  for (std::string_view e : EML_EXTS) out.emplace_back(e);
  for (std::string_view e : MBOX_EXTS) out.emplace_back(e);
  out.insert(out.end(), CSV_EXTS.begin(), CSV_EXTS.end());
  out.insert(out.end(), JSON_EXTS.begin(), JSON_EXTS.end());
  return out;
}

FieldEngine field_engine(HandlerEngine& engine) {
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
  e.renames = &engine.file_renames();  // fixed before files are read
  e.name_values = [&engine] { return engine.file_name_persons(); };
  e.run_names = [&engine] { return engine.run_person_names(); };
  e.add_person = [&engine](const std::u32string& name) { engine.remember_person(name); };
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

}  // namespace

MailEngine mail_engine(HandlerEngine& engine, const MailServices& services) {
  MailEngine m;
  m.fields = field_engine(engine);
  if (services.name_part) {
    m.name_part = [&engine, fn = services.name_part](std::u32string_view name, FileStats* stats) {
      return fn(engine, name, stats);
    };
  } else {
    // The name read as text: every value detection finds in it replaced.
    m.name_part = [&engine](std::u32string_view name, FileStats* stats) {
      std::vector<Replacement> plan = engine.plan(name);
      std::u32string out;
      size_t at = 0;
      for (const Replacement& r : plan) {
        if (r.start() < at) continue;
        out += name.substr(at, r.start() - at);
        out += r.replacement();
        at = r.end();
        if (stats) stats->count(r.etype().empty() ? "OTHER" : r.etype());
      }
      out += name.substr(at);
      return out;
    };
  }
  if (services.seen) m.seen = [&engine, fn = services.seen] { return fn(engine); };
  m.claimed = services.claimed;
  if (services.attach)
    m.attach = [&engine, fn = services.attach](std::string_view payload, const std::string& ext, FileStats& stats) {
      return fn(engine, payload, ext, stats);
    };
  m.embedded = attachment_road();
  m.family = [fields = m.fields](std::u32string text, std::string_view kind, FileStats* stats) {
    return redact_text(std::move(text), kind, fields, stats);
  };
  m.sniff = services.sniff;
  if (!m.sniff)
    m.sniff = [](std::string_view payload, const std::string&) { return sniff_kind(payload); };
  return m;
}

FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                       const MailServices& services) {
  FileStats stats;
  // Embedded content (data: URIs, attachments) goes the mail road.
  MailEngine mail = mail_engine(engine, services);
  MarkupContextScope context(&mail);
  std::string ext = src.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (mail_ext(ext)) {
    std::string raw = read_bytes(src);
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

std::unique_ptr<FormatHandler> make_text_handler(MailServices services) {
  return std::make_unique<TextHandler>(std::move(services));
}

}  // namespace tw
