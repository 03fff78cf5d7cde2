// The Office handler: diagnosis of files that cannot be opened, the package
// pipeline, the atomic write and the result with its not-checked message.
#include "formats/office/handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/text.h"
#include "detect/field_labels.h"
#include "formats/common.h"
#include "formats/contract/extensions.h"
#include "formats/contract/files.h"
#include "formats/office/address_lines.h"
#include "formats/office/package.h"
#include "formats/office/xml.h"
#include "formats/zip/zip.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// A filesystem error while reading is turned into an OfficeFileError, so the caller gets the same
// kind of error as for a file that opens but cannot be used. Other exceptions pass through.
std::string slurp(const fs::path& p) {
  try {
    return read_bytes(p);
  } catch (const fs::filesystem_error&) {
    throw office::OfficeFileError("could not be read");
  }
}

// Runs the handler of an embedded file's type on its bytes. Packages inside
// packages are the package pipeline's own, and pictures stay as they are.
office::Delegate delegate_to(InnerFiles* files, HandlerEngine& engine) {
  if (!files) return {};
  // The lambda keeps the pointer and a reference to the engine, so both must outlive the delegate.
  return [files, &engine](const std::string& ext, std::string_view bytes,
                          office::Tally& tally) -> std::optional<office::Delegated> {
    FormatHandler* handler = files->handler_for(ext);
    if (!handler || handler->name() == "office" || handler->name() == "images") return std::nullopt;
    InnerRun run;
    try {
      run = files->run_bytes(*handler, bytes, ext, engine);
    } catch (const std::exception&) {
      // A failing inner handler costs only its own embedded file: the exception ends here as "no
      // result" and the rest of the package goes on.
      return std::nullopt;
    }
    const FileStats& res = run.stats;
    bool converted = res.converted_to || res.output;
    if (res.status == FileStatus::unsupported) {
      // Read in part: what the handler wrote replaces the original, which
      // would otherwise stay in the copy unredacted; nothing when it wrote none.
      for (const auto& [type, n] : res.by_type) tally.by_type[type] += n;
      return office::Delegated{!converted && run.bytes ? *run.bytes : std::string(), false};
    }
    // Counts are added only past this check, so a run whose result is dropped here leaves the
    // tally as it was.
    if (res.status != FileStatus::ok || converted || !run.bytes) return std::nullopt;
    for (const auto& [type, n] : res.by_type) tally.by_type[type] += n;
    return office::Delegated{*run.bytes, true};
  };
}

std::string message_of(const std::vector<std::string>& unchecked, const std::vector<std::string>& warnings) {
  std::vector<std::string> pieces;
  if (!unchecked.empty()) {
    std::map<std::string, int> reasons;
    // Reasons are grouped by the text before " (", so "chart (a.xml)" and "chart (b.xml)" become
    // "chart (x2)". A reason without " (" is kept whole.
    for (const auto& u : unchecked) ++reasons[u.substr(0, u.find(" ("))];
    std::string p = "not checked: ";
    bool first = true;
    for (const auto& [r, n] : reasons) {
      p += (first ? "" : "; ") + r + (n > 1 ? " (x" + std::to_string(n) + ")" : "");
      first = false;
    }
    pieces.push_back(p + " \u2014 kept unchanged");
  }
  if (!warnings.empty()) {
    std::set<std::string> distinct;
    // What stands before the first ": " is dropped, and the set then merges warnings that differ
    // only in that prefix and sorts the rest.
    for (const auto& w : warnings) {
      size_t colon = w.find(": ");
      distinct.insert(colon == std::string::npos ? w : w.substr(colon + 2));
    }
    std::string p;
    for (const auto& w : distinct) p += (p.empty() ? "" : "; ") + w;
    pieces.push_back(p);
  }
  std::string m;
  for (const auto& p : pieces) m += (m.empty() ? "" : "; ") + p;
  // The limit is 300 bytes, not characters. The cut moves back while it would fall on a UTF-8
  // continuation byte: a three-byte dash at bytes 299 to 301 gives a cut at 299, so the dash goes
  // as a whole.
  if (m.size() > 300) {
    size_t cut = 300;
    while (cut > 0 && (static_cast<unsigned char>(m[cut]) & 0xC0) == 0x80) --cut;
    m.resize(cut);
  }
  return m;
}

// The bytes go to a temporary file in the destination's own folder, which then takes the
// destination's place. Until that last step an existing destination is untouched, and any failure
// removes the temporary file.
void write_atomically(const fs::path& src, const fs::path& dst, std::string_view bytes) {
  fs::path folder = dst.parent_path().empty() ? fs::path(".") : dst.parent_path();
  fs::create_directories(folder);
  std::string ext = dst.extension().string();
  std::string name = (folder / (".tw-XXXXXX" + ext)).string();
  // mkstemps fills in the X's in place and must be told how many characters follow them: for
  // ".docx" the suffix length is 5.
  int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd < 0) throw std::runtime_error("could not write the copy");
  fs::path tmp = name;
  try {
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped. With
    // empty input it does not run and the file stays empty.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("could not write the copy");
      done += static_cast<size_t>(n);
    }
    struct stat st;
    // mkstemps creates the file readable by its owner only, so the source's permission bits are
    // copied. This is best effort: a failure does not stop the write.
    if (::stat(src.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    // Some write errors show only on close, so its result counts too. Setting fd to -1 keeps the
    // catch block from closing it twice.
    if (::close(fd) != 0) {
      fd = -1;
      throw std::runtime_error("could not write the copy");
    }
    fd = -1;
    replace(tmp, dst);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    // The error_code form does not throw on a failed removal, so the first exception is the one
    // passed on.
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
}

class OfficeHandler : public FormatHandler {
 public:
  OfficeHandler(InnerFiles& files, Pictures& pictures) : files_(files), pictures_(pictures) {}
  std::string name() const override { return "office"; }
  std::vector<std::string> extensions() const override { return declared_extensions().at("office"); }
  bool thread_safe() const override { return true; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    return process_office(src, dst, engine, &files_, &pictures_);
  }

 private:
  InnerFiles& files_;
  Pictures& pictures_;
};

}  // namespace

office::OfficeEngine office_engine(HandlerEngine& engine) {
  office::OfficeEngine e;
  e.plan = [&engine](std::u32string_view text) { return engine.plan(text); };
  e.replace_value = [&engine](std::u32string_view value, std::string_view etype) {
    return engine.replace_value(value, etype);
  };
  e.label_kinds = [](std::u32string_view label) { return label_kinds(label); };
  e.name_word = [](std::u32string_view word) { return tw::name_word(word); };
  e.remember = [&engine](const std::u32string& value, const std::string& etype) { engine.remember(value, etype); };
  return e;
}

FileStats process_office(const fs::path& src, const fs::path& dst, HandlerEngine& engine, InnerFiles* files,
                         Pictures* pictures) {
  std::string data = slurp(src);
  FileStats stats;
  // An empty file is copied as empty with default stats, before open_error could refuse it.
  if (data.empty()) {
    write_atomically(src, dst, data);
    return stats;
  }
  // Both this check and the redaction come before the write, so a file refused by either leaves no
  // copy.
  if (auto why = office::open_error(data)) throw office::OfficeFileError(*why);
  office::PackageEnv env{office_engine(engine), delegate_to(files, engine), {pictures, &engine}};
  office::Tally tally;
  std::string out;
  try {
    out = office::redact_package(data, env, tally);
  } catch (const zip::ZipError& e) {
    // Zip errors become reasons a user can read; other exceptions from the pipeline pass through
    // unchanged.
    switch (e.kind) {
      case zip::ZipError::Kind::method: throw office::OfficeFileError("file uses an unsupported compression; could not be read");
      case zip::ZipError::Kind::too_large: throw office::OfficeFileError("a part of the file is too large to unpack; could not be read");
      case zip::ZipError::Kind::encrypted: throw office::OfficeFileError("password-protected or encrypted");
      default: throw office::OfficeFileError("file looks damaged or incomplete");
    }
  }
  write_atomically(src, dst, out);
  for (const auto& [type, n] : tally.by_type)
    if (n > 0) stats.count(type, n);
  stats.notes = tally.warnings;
  stats.notes.insert(stats.notes.end(), tally.unchecked.begin(), tally.unchecked.end());
  if (tally.ocr) stats.ocr = true;
  // After OCR the box count is set even when it is zero; without OCR it is set only when above
  // zero.
  if (tally.ocr || tally.boxes > 0) stats.boxes = tally.boxes;
  // The copy has already been written here: the status says it was only partly checked. Warnings
  // alone add a message but leave the status as it is.
  if (!tally.unchecked.empty()) stats.status = FileStatus::unsupported;
  if (!tally.unchecked.empty() || !tally.warnings.empty()) stats.message = message_of(tally.unchecked, tally.warnings);
  return stats;
}

std::unique_ptr<FormatHandler> make_office_handler(InnerFiles& files, Pictures& pictures) {
  return std::make_unique<OfficeHandler>(files, pictures);
}

}  // namespace tw
