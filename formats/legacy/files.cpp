// Reading a legacy file whole and the whole-or-nothing write of its copy.
#include "formats/legacy/files.h"

#include <fstream>

#include "formats/common.h"

namespace fs = std::filesystem;

namespace tw::legacy {

// Reads a file into memory byte for byte, and writes a copy by way of a temporary sibling, so the
// target is touched only by the closing replace, after the stream has reported no error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot open the file", path, std::make_error_code(std::errc::io_error));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void atomic_write(const fs::path& dst, std::string_view data) {
  if (dst.has_parent_path()) fs::create_directories(dst.parent_path());
  fs::path tmp = dst;
  tmp += ".tw-tmp";
  try {
    {
      // The block closes the stream before the sibling is renamed or removed.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      out.flush();
      if (!out) throw fs::filesystem_error("cannot write the copy", tmp, std::make_error_code(std::errc::io_error));
    }
    replace(tmp, dst);
  } catch (...) {
    std::error_code ec;
    // A failed removal must not hide the first error.
    fs::remove(tmp, ec);
    throw;
  }
}

}  // namespace tw::legacy
