// Fuzz target: the zip reader. The directory is read, every member unpacked
// under a cap, and the archive copied member by member with the writer that
// keeps members byte for byte; the copy must read back with the same names,
// and every member that unpacked from the archive must unpack from the copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "formats/zip/zip.h"

namespace {

constexpr uint64_t CAP = 16u << 20;

bool drain(const tw::zip::Reader& reader, const tw::zip::Entry& e) {
  try {
    uint64_t seen = 0;
    reader.extract(e, [&seen](const char*, size_t n) { seen += n; }, CAP);
    return true;
  } catch (const tw::zip::ZipError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tw::zip::Reader reader(tw::zip::memory_source(bytes));
    std::vector<bool> unpacked;
    for (const auto& e : reader.entries()) unpacked.push_back(drain(reader, e));
    tw::zip::StringSink sink;
    tw::zip::Writer writer(sink);
    for (const auto& e : reader.entries()) writer.copy(reader, e);
    writer.finish(reader.comment());
    tw::zip::Reader copy(tw::zip::memory_source(sink.bytes));
    if (copy.entries().size() != reader.entries().size()) std::abort();
    for (size_t i = 0; i < copy.entries().size(); ++i)
      if (copy.entries()[i].raw_name != reader.entries()[i].raw_name ||
          (unpacked[i] && !drain(copy, copy.entries()[i])))
        std::abort();
  } catch (const tw::zip::ZipError&) {
  }
  return 0;
}
