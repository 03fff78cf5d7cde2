// The format handlers built into this program. Each format adds its factory
// here. A handler that is not installed leaves its expected types failing
// with "support for this file type failed to load", never copied unredacted.
#include "app/format_handlers.h"

#include <memory>

#include "app/mail_services.h"
#include "core/tables/english.h"
#include "formats/archive/archive.h"
#include "formats/common.h"
#include "formats/legacy/handler.h"
#include "formats/office/handler.h"
#include "formats/text/handler.h"
#include "run/name_fit.h"
#include "run/registry.h"
#include "run/shared_engine.h"
#include "run/source_walk.h"

namespace tw {
namespace {

// The ordinary English words the formats' word tests read (a column of
// trade names, a header word that is no name).
std::string english_words() {
  std::string out;
  for (const std::string& w : *english::ENGLISH_WORDS) {
    out += w;
    out += ' ';
  }
  return out;
}

// The registry as the handlers of files inside files see it.
class RegistryMembers : public Members {
 public:
  explicit RegistryMembers(Registry& registry) : registry_(registry) {}
  FormatHandler* handler_for(const std::string& ext) override { return registry_.module_for(ext); }
  bool known_but_unavailable(const std::string& ext) override { return registry_.is_known_but_unavailable(ext); }
  std::optional<std::string> sniff(const std::filesystem::path& path) override { return registry_.sniff_type(path); }
  FileStats process(FormatHandler& handler, const std::filesystem::path& src, const std::filesystem::path& dst,
                    HandlerEngine& engine) override {
    return registry_.process(handler, src, dst, engine);
  }
  std::u32string rename_part(std::u32string_view name, bool is_file, HandlerEngine& engine) override {
    auto* shared = dynamic_cast<SharedEngine*>(&engine);
    return shared ? redact_name_part(name, *shared, is_file) : std::u32string(name);
  }
  bool is_junk(const std::string& name) override { return tw::is_junk(name); }

 private:
  Registry& registry_;
};

}  // namespace

std::shared_ptr<Members> registry_members(Registry& registry) { return std::make_shared<RegistryMembers>(registry); }

void install_format_handlers(Registry& registry) {
  std::shared_ptr<Members> members = registry_members(registry);
  set_english_words_source(english_words);
  registry.install("text", [&registry] { return make_text_handler(mail_services(registry)); });
  registry.install("office", [members] { return make_office_handler(*members); });
  registry.install("legacy", [members] { return make_legacy_handler(*members); });
  registry.install("archive", [members] { return make_archive_handler(*members); });
}

}  // namespace tw
