// The run tests read files with the scan the program installs, minus the
// content sniffing of its registry.
#include "formats/scan/scan_text.h"
#include "run/org_scan.h"

namespace tw::test {
namespace {

const bool SCAN_READER_INSTALLED = [] {
  install_scan_reader([](const std::filesystem::path& path) { return scan::scan_text(path); });
  return true;
}();

}  // namespace
}  // namespace tw::test
