// The format handlers built into this program. Each format adds its factory
// here. A handler that is not installed leaves its expected types failing
// with "support for this file type failed to load", never copied unredacted.
#include "app/format_handlers.h"

#include <memory>
#include <string>

#include "app/pictures.h"
#include "formats/archive/archive.h"
#include "formats/common.h"
#include "formats/legacy/handler.h"
#include "formats/office/handler.h"
#include "formats/pdf/handler.h"
#include "formats/scan/scan_text.h"
#include "formats/text/handler.h"
#include "ocr/image_files.h"
#include "run/org_scan.h"
#include "run/registry.h"

namespace tw {

namespace {

// The holders of pictures hand them to `pictures`; picture files are read by
// `reader`, or by the built-in recogniser when none is given.
void install_with(Registry& registry, Pictures& pictures, ocr::OcrEngine* reader) {
  registry.install("text", [&registry] { return make_text_handler(&registry); });
  registry.install("office", [&registry, &pictures] { return make_office_handler(registry, pictures); });
  registry.install("legacy", [&registry, &pictures] { return make_legacy_handler(registry, &pictures); });
  registry.install("archive", [&registry] { return make_archive_handler(registry); });
  registry.install("pdf", [&registry, &pictures] { return pdf::make_pdf_handler(&registry, &pictures); });
  registry.install("images", [reader] { return ocr::make_image_handler(reader); });
}

}  // namespace

void install_format_handlers(Registry& registry) { install_with(registry, program_pictures(), nullptr); }

void install_format_handlers(Registry& registry, Pictures& pictures, ocr::OcrEngine& reader) {
  install_with(registry, pictures, &reader);
}

void install_program_scan(Registry& registry) {
  install_scan_reader([&registry](const std::filesystem::path& path) { return scan::scan_text(path, &registry); });
}

}  // namespace tw
