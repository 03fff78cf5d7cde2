// The handlers' table of file types.
#include "formats/contract/extensions.h"

namespace tw {
namespace {

// Builds two tables from handler name to extensions, each once on first use, and returns
// references to them. The wider table starts as a copy of the expected one and replaces its office
// and legacy rows, so the other rows are the same in both.
template <class... Families>
std::vector<std::string> joined(const Families&... families) {
  std::vector<std::string> out;
  (out.insert(out.end(), families.begin(), families.end()), ...);
  return out;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& expected_extensions() {
  // FOLDED_EXTS is not joined in because PLAIN_EXTS already holds its four entries.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"text", joined(PLAIN_EXTS, CSV_EXTS, JSON_EXTS, XML_EXTS, HTML_EXTS, EML_EXTS, MBOX_EXTS)},
      {"office", {".docx", ".docm", ".xlsx", ".xlsm", ".pptx", ".pptm"}},
      {"pdf", {".pdf"}},
      {"images", {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp", ".heic", ".heif"}},
      {"legacy", {".doc", ".xls", ".ppt", ".msg", ".rtf", ".odt", ".ods", ".odp"}},
      {"archive", {".zip"}},
  };
  return table;
}

const std::map<std::string, std::vector<std::string>>& declared_extensions() {
  static const std::map<std::string, std::vector<std::string>> table = [] {
    auto t = expected_extensions();
    t["office"] = joined(OFFICE_EXTS);
    // This assignment replaces the copied row, so a type added to the expected legacy row must be
    // added here too.
    t["legacy"] = {".rtf",  ".odt",  ".ods", ".odp", ".odg", ".ott", ".ots", ".otp", ".otg",
                   ".fodt", ".fods", ".fodp", ".fodg", ".doc", ".dot", ".xls", ".xlt", ".ppt",
                   ".pps",  ".pot",  ".msg", ".pages", ".numbers", ".key"};
    return t;
  }();
  return table;
}

std::string normal_ext(const std::string& ext) {
  if (ext.empty()) return ext;
  std::string out = ext;
  // Only ASCII letters change, whatever the locale: "PDF" ends up as ".pdf".
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (out[0] != '.') out.insert(out.begin(), '.');
  return out;
}

}  // namespace tw
