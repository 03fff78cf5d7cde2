// Temporary folders with random names and whole-file reads and writes.
#include "formats/contract/files.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tw {

namespace fs = std::filesystem;

// The low five bits of each random byte pick one of 32 characters, so byte 42 gives index 10, "a".
// Six bytes make 30 random bits between prefix and suffix.
TempDir::TempDir(std::string_view prefix, std::string_view suffix, const fs::path& parent) {
  fs::path base = parent.empty() ? fs::temp_directory_path() : parent;
  for (int attempt = 0;; ++attempt) {
    std::array<unsigned char, 6> rnd;
    randombytes_buf(rnd.data(), rnd.size());
    std::string name(prefix);
    for (unsigned char b : rnd) name += "0123456789abcdefghijklmnopqrstuv"[b & 31];
    name += suffix;
    fs::path p = base / name;
    std::error_code ec;
    // True only when this call made the folder. One that already exists gives false with no error,
    // so it is never adopted and the loop draws a new name.
    if (fs::create_directory(p, ec)) {
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = p;
      return;
    }
    // A real error ends the loop at once; taken names end it on the 102nd try, with `ec` still
    // clear.
    if (ec || attempt > 100) throw fs::filesystem_error("cannot create a temporary folder", base, ec);
  }
}

void TempDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  // Forgotten before the throw, so after a failed removal neither a second call nor the destructor
  // tries again.
  fs::path p = std::move(path_);
  path_.clear();
#ifndef _WIN32
  if (ec) throw fs::filesystem_error("cannot remove a temporary folder", p, ec);
#endif
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_bytes(const fs::path& path) {
  // Read straight into one buffer of the file's size: a string stream would
  // hold the file twice. A file of no size (a pipe) is read as a stream.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  std::streamoff size = in.tellg();
  std::string out;
  if (size < 0) {
    in.clear();
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    return out;
  }
  out.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // A file that shrank since it was measured fails here, instead of returning with the zero bytes
  // resize() left at its end.
  if (!in) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  return out;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the one check below covers a failed open, write or
  // flush.
  o.close();
  if (!o) throw fs::filesystem_error("cannot write file", path, std::make_error_code(std::errc::io_error));
}

}  // namespace tw
