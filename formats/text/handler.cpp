// The text handler: registry contract, engine adapter and content reading.
#include "formats/text/handler.h"

#include <algorithm>
#include <fstream>

#include "formats/text/entry.h"
#include "formats/text/sniff.h"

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
                    HandlerEngine& engine) override {
    return process_text(src, dst, engine);
  }
  std::optional<std::string> sniff_ext(const std::filesystem::path& path) override { return sniff_text_file(path); }
};

}  // namespace

std::vector<std::string> text_handler_extensions() {
  std::vector<std::string> out;
  for (std::string_view e : PLAIN_EXTS)
    if (std::find(FOLDED_EXTS.begin(), FOLDED_EXTS.end(), e) == FOLDED_EXTS.end()) out.emplace_back(e);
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
  return e;
}

FileStats process_text(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine) {
  FileStats stats;
  redact_text_file(src, dst, field_engine(engine), stats);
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
