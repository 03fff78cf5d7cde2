// Folder tests and the free-space sentence.
#include "ui/folder_checks.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "run/environment.h"
#include "ui/job.h"
#include "ui/platform.h"

namespace fs = std::filesystem;

namespace tw::ui {

namespace {

// Screens a folder before a run and estimates whether its copy will fit on the disk. check_folder
// and space_problem both answer with an empty string for "go ahead" and a full sentence for a
// refusal. The space test takes three steps: space_needed adds up a job's files, free_space
// measures the disk, and space_problem compares the two, wording the sizes with size_words.
bool is_root(const fs::path& p) { return p.parent_path() == p; }

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? p : r;
}

}  // namespace

std::string check_folder(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "That folder can’t be found. It may have been moved or renamed.";
  // Tested before the directory check, because a .lnk is a plain file and would otherwise get the
  // vaguer "That’s a file" sentence.
  if (platform_flags().win && lower_ascii(path.extension().string()) == ".lnk")
    return "That’s a shortcut. Open it and drop the folder itself, or use Choose Folder….";
  if (!fs::is_directory(path, ec)) return "That’s a file, not a folder. Drop the folder it’s in, or put it in a folder first.";
  // A link to the root or to the home folder is as whole as what it leads to.
  const fs::path real = resolved(path);
  if (is_root(fs::absolute(path, ec)) || is_root(real)) return "That’s a whole disk. Choose a folder instead.";
  if (real == resolved(env::home())) return "That’s your whole home folder. Choose a smaller folder.";
  return "";
}

std::string size_words(long long bytes) {
  constexpr long long GIB = 1'073'741'824, MIB = 1'048'576;
  char buf[64];
  if (bytes >= GIB) {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / GIB);
    return buf;
  }
  // Halves go to the even number (nearbyint under the default rounding mode).
  long long mib = static_cast<long long>(std::nearbyint(static_cast<double>(bytes) / MIB));
  // 300,000 bytes round to 0 and are lifted to "1 MB"; 2.5 MiB rounds to the even "2 MB".
  return std::to_string(std::max(1LL, mib)) + " MB";
}

long long space_needed(const Job& job) {
  long long sum = 0;
  for (const auto& row : job.rows()) {
    std::error_code ec;
    auto size = fs::file_size(job.src() / fs::path(row.rel), ec);
    // A file whose size cannot be read adds nothing to the estimate.
    if (!ec) sum += static_cast<long long>(size);
  }
  // Files of 1,000,000,000 bytes need 1,100,000,000 plus the margin of 209,715,200, so
  // 1,309,715,200.
  return static_cast<long long>(static_cast<double>(sum) * 1.1) + SPACE_MARGIN;
}

std::optional<long long> free_space(const fs::path& folder) {
  std::error_code ec;
  fs::path at = fs::is_directory(folder, ec) ? folder : folder.parent_path();
  auto info = fs::space(at, ec);
  if (ec) return std::nullopt;
  return static_cast<long long>(info.available);
}

std::string space_problem(long long need, std::optional<long long> free) {
  if (!free || *free >= need) return "";
  return "There isn’t enough free space for the copy: it needs about " + size_words(need) + ", and " +
         size_words(*free) + " is free on that disk. Free up some space, or choose a smaller folder.";
}

}  // namespace tw::ui
