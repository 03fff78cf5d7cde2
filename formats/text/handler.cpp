// The text handler: registry contract, engine adapter and content reading.
#include "formats/text/handler.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "core/text.h"
#include "formats/contract/files.h"
#include "formats/contract/member_namer.h"
#include "formats/text/entry.h"
#include "formats/text/mail.h"
#include "formats/text/markup.h"
#include "formats/text/sniff.h"
#include "formats/text/table_split.h"

namespace tw {
namespace {

// Sniffing never looks further than this into a file.
constexpr size_t SNIFF_HEAD = 262144;

class TextHandler : public FormatHandler {
 public:
  explicit TextHandler(InnerFiles* files) : files_(files) {}
  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return declared_extensions().at("text"); }
  bool thread_safe() const override { return TEXT_THREAD_SAFE; }
  FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst,
                    HandlerEngine& engine) override {
    // A very large table is read in blocks on all the run's file threads.
    BlockReader read = [this](const std::filesystem::path& s, const std::filesystem::path& d, HandlerEngine& e) {
      return process_text(s, d, e, files_);
    };
    if (std::optional<FileStats> split = split_table(src, dst, engine, read)) return *split;
    return process_text(src, dst, engine, files_);
  }
  std::optional<std::string> sniff_ext(const std::filesystem::path& path) override { return sniff_text_file(path); }

 private:
  InnerFiles* files_;
};

}  // namespace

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

bool mail_ext(const std::string& e) {
  return std::find(EML_EXTS.begin(), EML_EXTS.end(), e) != EML_EXTS.end() ||
         std::find(MBOX_EXTS.begin(), MBOX_EXTS.end(), e) != MBOX_EXTS.end();
}

// An attachment through the handler of its type, in a temporary folder of its
// own; none when no handler reads the type.
std::optional<AttachmentOutput> attach_through(InnerFiles& files, HandlerEngine& engine, std::string_view payload,
                                               const std::string& ext, FileStats& stats) {
  FormatHandler* handler = files.handler_for(ext);
  if (!handler) return std::nullopt;
  InnerRun run = files.run_bytes(*handler, payload, ext, engine);
  if (run.stats.status == FileStatus::error) throw AttachmentError("attachment failed");
  if (!run.bytes) throw AttachmentError("attachment produced no output");
  std::optional<std::string> new_ext;
  if (run.ext != ext) new_ext = run.ext;
  stats.merge(run.stats);
  return AttachmentOutput{std::move(*run.bytes), new_ext};
}

}  // namespace

MailEngine mail_engine(HandlerEngine& engine, InnerFiles* files) {
  MailEngine m;
  m.fields = field_engine(engine);
  // Attachment names are asked after the body parts before them were read,
  // so one namer per mail file gives them the values the run has replaced by
  // then, as archive members get them: 'Tenancy - K Zawadzka.docx' beside a
  // letter to Katarzyna Zawadzka.
  std::shared_ptr<MemberNamer> namer = member_namer(engine);
  m.name_part = [namer](std::u32string_view name, FileStats* stats) { return namer->part(name, true, stats); };
  m.seen = [&engine] { return engine.values_seen(); };
  m.embedded = attachment_road();
  m.family = [fields = m.fields](std::u32string text, std::string_view kind, FileStats* stats) {
    return redact_text(std::move(text), kind, fields, stats);
  };
  m.sniff = [](std::string_view payload, const std::string&) { return sniff_kind(payload); };
  m.org_words = &engine.org_words();
  m.brand_words = &engine.brand_words();
  m.forget = [&engine](const std::u32string& value) { engine.forget(value); };
  if (!files) return m;
  m.claimed = [files](const std::string& ext) { return files->claimed(ext); };
  m.attach = [files, &engine](std::string_view payload, const std::string& ext, FileStats& stats) {
    return attach_through(*files, engine, payload, ext, stats);
  };
  m.sniff = [files](std::string_view payload, const std::string& ext) -> std::optional<std::string> {
    try {
      return files->sniff_bytes(payload, ext);
    } catch (const std::filesystem::filesystem_error&) {
      return sniff_kind(payload);
    }
  };
  return m;
}

FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                       InnerFiles* files) {
  FileStats stats;
  // Embedded content (data: URIs, attachments) goes the mail road.
  MailEngine mail = mail_engine(engine, files);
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

std::unique_ptr<FormatHandler> make_text_handler(InnerFiles* files) {
  return std::make_unique<TextHandler>(files);
}

}  // namespace tw
