// Zip archives redacted member by member, and the content reader of files
// whose extension says nothing.
#include "formats/archive/archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "core/text.h"
#include "formats/common.h"
#include "formats/contract/extensions.h"
#include "formats/contract/files.h"
#include "formats/contract/inner_files.h"
#include "formats/contract/member_namer.h"
#include "formats/nesting.h"
#include "formats/text/decoding.h"
#include "formats/text/sniff.h"
#include "formats/zip/zip.h"
#include "formats/contract/liveness.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Redacts a ZIP archive into a new one: process unpacks the members to a work folder,
// redact_member and run_module hand each to the handler for its extension or its content, and
// Names gives the survivors their written paths. A nested archive leads run_module back into
// process, one level deeper on the same ArchiveRun. Members are read before any name or comment is
// redacted, and the output replaces the target only once it is complete. What was left out or is
// doubtful travels up as lists in FileStats::extra, which process_archive turns into one message.
const std::map<std::string, std::string>& why() {
  static const std::map<std::string, std::string> w = {
      {"not_checked", "file type not supported: left out of the archive"},
      {"unreadable", "could not be read: left out of the archive"},
      {"link", "link inside the archive: left out (not followed)"},
      {"too_large", "too large to unpack: left out of the archive"},
      {"encoding_guessed", "redacted, but the character set had to be guessed: check the accented names"},
      {"attachment_not_checked", "redacted, but an attachment inside could not be checked"},
  };
  return w;
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// below 0x80.
bool pure_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Splits a member name at slashes and drops empty, "." and ".." parts, so no path built from the
// result climbs out of its folder: "/a/../b//c" gives a, b, c. The ".." is dropped, not resolved.
// The result may be empty, which callers must test before using back().
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (!part.empty() && part != "." && part != "..") out.push_back(part);
    start = slash + 1;
  }
  return out;
}

// The work file's extension: the name's own when short and ASCII.
std::string work_ext(const std::string& last) {
  size_t dot = last.rfind('.');
  // A leading dot starts a hidden file's name, not an extension: ".profile" has none.
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = last.substr(dot);
  // The dot counts in the size, so at most eleven characters may follow it, and a bare final dot
  // gives no extension.
  if (ext.size() > 12 || ext.size() < 2 || !pure_ascii(ext)) return "";
  return lower_ascii(ext);
}

bool junk_dir(const std::string& part) { return lower_ascii(part) == "__macosx"; }

// Needs at least one part. Only the folders above the last part are tested by junk_dir; the last
// is a file name and goes to is_junk. When that test fails the member counts as wanted and goes on
// to be redacted.
bool junk(const std::vector<std::string>& parts) {
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    if (junk_dir(parts[i])) return true;
  try {
    return is_junk(parts.back());
  } catch (const std::exception&) {
    return false;
  }
}

// Adds one entry to the list named by key. For "left_out" it also raises a counter, "unchecked"
// for an unsupported type or a link and "failed" for the rest, so both must already be numbers in
// stats.extra. A reason missing from why() serves as its own text.
void note(FileStats& stats, const std::string& key, const std::string& path, const std::string& reason) {
  auto it = why().find(reason);
  stats.extra[key].push_back(Json{{"path", path}, {"reason", reason}, {"text", it == why().end() ? reason : it->second}});
  if (key == "left_out") {
    if (reason == "not_checked" || reason == "link") stats.extra["unchecked"] = stats.extra["unchecked"].get<long long>() + 1;
    else stats.extra["failed"] = stats.extra["failed"].get<long long>() + 1;
  }
}

// The two lists of a handler's result, or none when both are empty. Handlers need not set them, so
// a missing key or a value that is no array counts as an empty list.
std::optional<Json> inner_lists(const FileStats& res) {
  Json left = res.extra.contains("left_out") ? res.extra["left_out"] : Json::array();
  Json check = res.extra.contains("to_check") ? res.extra["to_check"] : Json::array();
  if (!left.is_array()) left = Json::array();
  if (!check.is_array()) check = Json::array();
  if (left.empty() && check.empty()) return std::nullopt;
  return Json{{"left_out", left}, {"to_check", check}};
}

std::string cp437_to_utf8(std::string_view raw) { return zip::read_name(raw, false); }

// Returns the comment with the engine's replacements put in, as UTF-8. Any failure gives an empty
// comment, so text that could not be redacted is not carried over.
std::string redact_comment(const std::string& raw, HandlerEngine& engine) {
  if (raw.empty()) return "";
  try {
    std::string text = raw;
    std::u32string decoded = from_utf8(text);
    // Bytes that do not survive decoding and encoding again are not valid UTF-8, so they are read
    // as the older ZIP character set instead.
    if (to_utf8(decoded) != text) text = cp437_to_utf8(raw);
    std::u32string t = from_utf8(text), out;
    size_t pos = 0;
    for (const Replacement& r : engine.plan(t)) {
      // pos is the end of the text already dealt with. A replacement starting before it overlaps
      // the previous one and is skipped: after 0 to 5, one at 3 to 8 is passed over.
      if (r.start() < pos) continue;
      out += t.substr(pos, r.start() - pos) + r.replacement();
      pos = r.end();
    }
    return to_utf8(out + t.substr(pos));
  } catch (const std::exception&) {
    return "";
  }
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A failed file_size returns the largest value, so one missing file makes the sizes differ; when
  // both are missing the sizes agree but ec is set. Either way the files count as different.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::string ba(1 << 16, '\0'), bb(1 << 16, '\0');
  // A short read ends the loop by setting the stream's fail state. With exactly 65536 bytes the
  // first read is full and a second, empty one finds the end. Files that did not open never reach
  // eof, so the answer is false.
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

// The member-name renamer of one archive. Its namer is asked only once the
// members were read, so names get the values the contents revealed.
class Names {
 public:
  explicit Names(HandlerEngine& engine) : namer_(member_namer(engine)) {}

  // Each answer is kept in done_, so a folder shared by many members is renamed the same way in
  // every path and report. The key includes is_file because the namer is told whether it has a
  // file or a folder name.
  std::string part(const std::string& name, bool is_file) {
    auto key = std::make_pair(name, is_file);
    auto it = done_.find(key);
    if (it != done_.end()) return it->second;
    std::string out = name;
    try {
      out = to_utf8(namer_->part(from_utf8(name), is_file, nullptr));
    } catch (const std::exception&) {
      out = name;
    }
    done_[key] = out;
    return out;
  }

  std::string join(const std::vector<std::string>& parts, bool is_dir) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) out += '/';
      // Only the last part of a member that is no folder is a file name; the parts before it are
      // folders.
      out += part(parts[i], !is_dir && i + 1 == parts.size());
    }
    return out;
  }

  // The written path of a member, kept apart from every file path written so far.
  std::string path(const std::vector<std::string>& parts, bool is_dir) {
    std::string joined = join(parts, is_dir);
    if (is_dir) return joined + "/";
    std::string candidate = joined;
    size_t slash = joined.rfind('/');
    std::string folder = slash == std::string::npos ? "" : joined.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? joined : joined.substr(slash + 1);
    size_t dot = file.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : file.substr(dot);
    // Numbering starts at 2 and goes before the last extension: a second "docs/a.txt" becomes
    // "docs/a (2).txt", and a second ".env", which has no extension here, ".env (2)".
    for (int n = 2; taken_.count(candidate); ++n) candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
    taken_.insert(candidate);
    return candidate;
  }

  // The path shown in reports: redacted with the same cached parts as the written one, but not
  // entered in taken_, so asking for it uses up no name and adds no number.
  std::string label(const std::vector<std::string>& parts) { return join(parts, false); }

 private:
  std::unique_ptr<MemberNamer> namer_;
  std::map<std::pair<std::string, bool>, std::string> done_;
  std::set<std::string> taken_;
};

// What became of one member. "ok" and "check" come with a written file; "left" means the member
// stays out and reason says why. read_as is the extension it was handled under, which may come
// from its content and not its name.
struct Outcome {
  std::string kind = "left";  // "ok", "check", "left"
  fs::path written;
  std::string reason;
  std::string read_as;
  std::optional<Json> lists;
};

// The archives nested in one archive together declare more than one archive
// may: a bomb of archives inside archives (each level small by itself) fails
// the whole archive instead of being unpacked level after level.
class TreeTooLarge : public ArchiveError {
 public:
  TreeTooLarge() : ArchiveError("archive too large to unpack") {}
};

// One object serves a whole tree of archives. declared_ grows over all levels, so a nested archive
// must run on the same object: a fresh one would start the sum at zero.
class ArchiveRun {
 public:
  ArchiveRun(HandlerEngine& engine, InnerFiles& files) : engine_(engine), files_(files) {}

  FileStats process(const fs::path& src, const fs::path& dst, int depth);

 private:
  Outcome redact_member(const fs::path& src, const fs::path& dst, int depth, FileStats& stats);
  Outcome run_module(const std::string& ext, const fs::path& src, const fs::path& dst, int depth, FileStats& stats);

  HandlerEngine& engine_;
  InnerFiles& files_;
  uint64_t declared_ = 0;  // unpacked sizes declared by every level read so far
};

// Redacts src as a file of type ext. The member's stats are merged into the caller's only for "ok"
// and "check", so a member that stays out adds none of its own.
Outcome ArchiveRun::run_module(const std::string& ext, const fs::path& src, const fs::path& dst, int depth,
                               FileStats& stats) {
  Outcome o;
  if (ext == ".zip") {
    try {
      FileStats nested = process(src, dst, depth + 1);
      stats.merge(nested);
      o.kind = "ok";
      o.written = dst;
      // This takes the nested archive's counters along with its lists; process reads only the two
      // lists from it.
      o.lists = nested.extra;
    } catch (const TreeTooLarge&) {
      // Passed on ahead of the general clause, so a tree over the limit ends every level. Other
      // failures of a nested archive, such as a password, cost only that member.
      throw;
    } catch (const std::exception&) {
      o.reason = "unreadable";
    }
    return o;
  }
  FormatHandler* handler = files_.handler_for(ext);
  if (!handler) {
    // The choice decides the counter in note: "unreadable" goes to "failed", "not_checked" to
    // "unchecked".
    o.reason = files_.unavailable(ext) ? "unreadable" : "not_checked";
    return o;
  }
  InnerRun run;
  try {
    run = files_.run_file(*handler, src, ext, dst, engine_);
  } catch (const std::exception&) {
    o.reason = "unreadable";
    return o;
  }
  const FileStats& res = run.stats;
  // A run that reports no error but wrote no file is a failure too.
  if (res.status == FileStatus::error || run.written.empty()) {
    o.reason = "unreadable";
    return o;
  }
  fs::path written = run.written;
  std::error_code ec;
  o.written = written;
  if (res.status == FileStatus::unsupported) {
    bool guessed = res.flag(FileFlag::encoding_uncertain);
    bool attach = res.flag(FileFlag::unchecked_attachments);
    // These two flags mark a file that was redacted with a doubt, so it stays in the copy and is
    // listed for checking. When both are set, the guessed character set is the reason given.
    if (guessed || attach) {
      stats.merge(res);
      o.kind = "check";
      o.reason = guessed ? "encoding_guessed" : "attachment_not_checked";
      o.lists = inner_lists(res);
      return o;
    }
    // A document whose content could not all be checked stays out of the copy.
    fs::remove(written, ec);
    o.written.clear();
    o.reason = "not_checked";
    return o;
  }
  stats.merge(res);
  o.kind = "ok";
  o.lists = inner_lists(res);
  return o;
}

Outcome ArchiveRun::redact_member(const fs::path& src, const fs::path& dst, int depth, FileStats& stats) {
  // A member is content inside content: it counts against the one nesting
  // limit of mail parts, attachments and embedded data on this thread, so
  // archives and messages inside each other cannot recurse without bound.
  NestingScope level;
  std::string ext = src.extension().string();
  bool known = !ext.empty() && (ext == ".zip" || files_.claimed(ext));
  if (known) {
    Outcome o = run_module(ext, src, dst, depth, stats);
    o.read_as = ext;
    // A member that failed under its own extension gets a second try by content, as the name may
    // be wrong. There is no second try when the extension is reported unavailable.
    if (o.kind != "left" || files_.unavailable(ext)) return o;
  }
  std::optional<std::string> sniffed;
  try {
    sniffed = files_.sniff(src);
  } catch (const std::exception&) {
  }
  // Content of the same type as the name would only repeat the run that has just failed.
  if (!sniffed || (known && *sniffed == ext)) {
    Outcome o;
    o.reason = known ? "unreadable" : "not_checked";
    return o;
  }
  // The second try writes beside the first under another name: "out5.dat" found to be a PDF goes
  // to "out5_as.pdf".
  fs::path out = dst.parent_path() / (dst.stem().string() + "_as" + *sniffed);
  Outcome o = run_module(*sniffed, src, out, depth, stats);
  o.read_as = *sniffed;
  if (o.kind == "left" && known) o.reason = "unreadable";
  return o;
}

// A member that will be written. entry points into the reader's own list, so the reader must live
// until the writing loop ends. For folders written, input and read_as stay empty.
struct Kept {
  const zip::Entry* entry;
  std::vector<std::string> parts;
  bool dir = false;
  fs::path written, input;
  std::string read_as;
};

// Works in four steps: check the declared sizes, read and redact the members, write the copy, then
// report. Trouble with the archive as a whole throws, while trouble with one member normally only
// leaves that member out.
FileStats ArchiveRun::process(const fs::path& src, const fs::path& dst, int depth) {
  FileStats stats;
  stats.extra = Json{{"unchecked", 0}, {"failed", 0}, {"left_out", Json::array()}, {"to_check", Json::array()}};
  if (depth > ARCHIVE_MAX_DEPTH) throw ArchiveError("archive nested too deeply");
  std::unique_ptr<zip::Reader> reader;
  try {
    reader = std::make_unique<zip::Reader>(zip::file_source(src));
  } catch (const std::exception&) {
    throw ArchiveError("damaged or not a ZIP archive");
  }
  TempDir work("tw-zip-");
  uint64_t total = 0;
  for (const zip::Entry& e : reader->entries()) {
    // One encrypted member fails the whole archive, and does so before anything is unpacked.
    if (e.encrypted()) throw ArchiveError("password-protected archive: it cannot be read");
    total += e.usize;
    // The size is also tested alone because one near 2^64 would wrap total round to a small number
    // and pass the first test.
    if (total > MAX_TOTAL_BYTES || e.usize > MAX_TOTAL_BYTES) throw ArchiveError("archive too large to unpack");
  }
  declared_ += total;
  // Each level may pass the check above and still fail here: an outer archive declaring 0.6 of the
  // limit and a nested one declaring 0.5 add up to 1.1. The outermost cannot fail here by itself,
  // as the sum starts at zero.
  if (declared_ > MAX_TOTAL_BYTES) throw TreeTooLarge();

  std::vector<Kept> kept;
  std::vector<std::pair<std::vector<std::string>, std::string>> left, check;
  std::vector<std::pair<std::vector<std::string>, Json>> inner;
  bool passed_over = false;
  for (const zip::Entry& e : reader->entries()) {
    beat();
    std::vector<std::string> parts = components(e.name);
    if (parts.empty()) {
      // Set for members dropped without a report. It is remembered because the result then differs
      // from the source and may not be replaced by a plain copy of it.
      passed_over = true;
      continue;
    }
    if (e.is_dir()) {
      // All parts are tested here, since the last part of a folder entry is a folder as well;
      // junk() would leave it out.
      if (std::any_of(parts.begin(), parts.end(), junk_dir)) {
        passed_over = true;
        continue;
      }
      kept.push_back({&e, parts, true, {}, {}, {}});
      continue;
    }
    if (junk(parts)) {
      passed_over = true;
      continue;
    }
    if (e.is_link()) {
      left.emplace_back(parts, "link");
      continue;
    }
    if (e.usize > MAX_MEMBER_BYTES) {
      left.emplace_back(parts, "too_large");
      continue;
    }
    std::string ext = work_ext(parts.back());
    // Work files are named by entry number, such as "in7.docx", so two members of the same name
    // cannot collide and only a short extension comes from the member's own name.
    fs::path in = work.path() / ("in" + std::to_string(e.index) + ext);
    fs::path out = work.path() / ("out" + std::to_string(e.index) + ext);
    try {
      // The limit is given again because the declared size tested above need not match the data
      // that comes out.
      reader->extract_to(e, in, MAX_MEMBER_BYTES);
    } catch (const zip::ZipError& err) {
      std::error_code ec;
      fs::remove(in, ec);
      left.emplace_back(parts, err.kind == zip::ZipError::Kind::too_large ? "too_large" : "unreadable");
      continue;
    }
    Outcome o = redact_member(in, out, depth, stats);
    std::error_code ec;
    // An outcome without a file on disk is treated as left out whatever its kind, so the writing
    // loop can count on k.written being there.
    if (o.kind == "left" || o.written.empty() || !fs::exists(o.written, ec)) {
      fs::remove(in, ec);
      if (!o.written.empty()) fs::remove(o.written, ec);
      left.emplace_back(parts, o.reason.empty() ? "unreadable" : o.reason);
      continue;
    }
    if (o.kind == "check") check.emplace_back(parts, o.reason);
    // Held back until the end, because the report needs redacted names and the namer may be asked
    // only after the last member was read.
    if (o.lists) inner.emplace_back(parts, *o.lists);
    kept.push_back({&e, parts, false, o.written, in, o.read_as});
  }

  Names names(engine_);
  std::string comment = redact_comment(reader->comment(), engine_);
  // The copy grows beside the target and is moved over it at the end. If anything throws, the part
  // file is removed and an existing dst stays as it was.
  fs::path part = dst;
  part += ".tw-part";
  try {
    // True as long as the result equals the source: nothing dropped, and the same archive comment.
    // The loop clears it at the first member that has to be rewritten.
    bool untouched = !passed_over && left.empty() && comment == reader->comment();
    {
      // Sink and writer live only in this block, so the part file is released before it is
      // overwritten or moved; Windows refuses to replace a file that is still open.
      zip::FileSink sink(part);
      zip::Writer writer(sink);
      for (Kept& k : kept) {
        beat();
        const zip::Entry& e = *k.entry;
        std::string path = names.path(k.parts, k.dir);
        if (!k.dir) {
          std::string wext = k.written.extension().string();
          // The name follows the file when a handler wrote another type than it read: "a.doc"
          // written as .docx becomes "a.docx". A PDF found inside "scan.dat" and written as .pdf
          // keeps its name, since read_as is .pdf too.
          if (lower_ascii(wext) != lower_ascii(k.read_as)) {
            size_t slash = path.rfind('/');
            size_t dot = path.rfind('.');
            // A dot in a folder name is no extension: in "a.b/readme" the dot lies before the
            // slash, so nothing is cut and the new extension is added at the end.
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
            path += wext;
          }
        }
        std::string mcomment = redact_comment(e.comment_raw, engine_);
        zip::NewMember m = zip::NewMember::like(*reader, e);
        // A second copy of the name in the extra fields, or a local header that
        // names the member otherwise, is never carried over (readers would show
        // that name, which nothing read): such an entry is always rewritten.
        bool names_elsewhere = zip::holds_unicode_extra(m.local_extra) || zip::holds_unicode_extra(m.central_extra);
        bool same = !names_elsewhere && path == e.name && mcomment == e.comment_raw &&
                    (k.dir || same_file(k.input, k.written)) && reader->local_name(e) == e.raw_name;
        std::error_code ec;
        // The input may go only now, as same_file above has just read it. Deleting as the loop
        // runs keeps the work folder from growing further.
        if (!k.input.empty()) fs::remove(k.input, ec);
        if (same && zip::method_supported(e.method)) {
          writer.copy(*reader, e);
        } else {
          untouched = false;
          // The extra fields are dropped whole, since one of them may repeat the old name.
          m.local_extra.clear();
          m.central_extra.clear();
          m.raw_name = path;
          m.utf8 = !pure_ascii(path);
          m.comment_raw = mcomment;
          if (!zip::method_supported(m.method)) m.method = zip::DEFLATED;
          // Bits 1 and 2 of the ZIP flags tell how hard deflate worked and mean this only for that
          // method, so they are kept when both old and new data are deflated. Flags 0x080A give 2.
          m.keep_flags = m.method == zip::DEFLATED && e.method == zip::DEFLATED ? (e.flags & 6) : 0;
          if (k.dir) {
            writer.add_empty(m);
          } else {
            m.force_zip64 = true;
            writer.add_file(m, k.written);
          }
        }
        if (!k.written.empty()) fs::remove(k.written, ec);
      }
      writer.finish(comment);
      sink.close();
    }
    // Nothing changed: the copy is the archive itself, byte for byte.
    if (untouched) fs::copy_file(src, part, fs::copy_options::overwrite_existing);
    replace(part, dst);
  } catch (...) {
    std::error_code ec;
    fs::remove(part, ec);
    throw;
  }

  // The labels come from the same cache as the written paths, so a report names folders and files
  // as the copy does, and members left out are also listed under redacted names.
  for (const auto& [parts, reason] : left) note(stats, "left_out", names.label(parts), reason);
  for (const auto& [parts, reason] : check) note(stats, "to_check", names.label(parts), reason);
  for (const auto& [parts, lists] : inner) {
    std::string base = names.label(parts);
    for (const char* key : {"left_out", "to_check"}) {
      if (!lists.contains(key) || !lists[key].is_array()) continue;
      for (const Json& entry : lists[key]) {
        std::string reason = entry.value("reason", std::string());
        // The nested level has already redacted its paths, so they are only put behind the nested
        // archive's own label: "docs/x.pdf" inside "mail.zip" becomes "mail.zip/docs/x.pdf".
        note(stats, key, base + "/" + entry.value("path", std::string()), reason.empty() ? "unreadable" : reason);
      }
    }
  }
  return stats;
}

// Names the first five entries and counts the rest: seven give five paths and " and 2 more".
std::string paths_list(const Json& entries) {
  std::string out;
  size_t n = entries.size();
  for (size_t i = 0; i < std::min<size_t>(n, 5); ++i) {
    if (i) out += ", ";
    out += entries[i].value("path", std::string());
  }
  if (n > 5) out += " and " + std::to_string(n - 5) + " more";
  return out;
}

class ArchiveHandler : public FormatHandler {
 public:
  explicit ArchiveHandler(InnerFiles& files) : files_(files) {}
  std::string name() const override { return "archive"; }
  std::vector<std::string> extensions() const override { return declared_extensions().at("archive"); }
  // The handler keeps no state between calls: each process call builds its own ArchiveRun with its
  // own sums and lists.
  bool thread_safe() const override { return true; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    return process_archive(src, dst, engine, files_);
  }
  // The tw:: is needed: without it the name would find this method and call itself without end.
  std::optional<std::string> sniff_ext(const fs::path& path) override { return tw::sniff_ext(path); }

 private:
  InnerFiles& files_;
};

}  // namespace

// Starts the run at depth 0 and sums up its lists in stats.message, the two sentences joined by ";
// ". With both lists empty the message is left alone. Failures of the whole archive reach the
// caller as exceptions.
FileStats process_archive(const fs::path& src, const fs::path& dst, HandlerEngine& engine, InnerFiles& files) {
  ArchiveRun run(engine, files);
  FileStats stats = run.process(src, dst, 0);
  std::vector<std::string> pieces;
  const Json& left = stats.extra["left_out"];
  const Json& check = stats.extra["to_check"];
  if (!left.empty()) {
    size_t n = left.size();
    pieces.push_back(std::to_string(n) +
                     (n == 1 ? " file inside could not be checked and was left out of the archive: "
                             : " files inside could not be checked and were left out of the archive: ") +
                     paths_list(left));
  }
  if (!check.empty()) {
    size_t n = check.size();
    pieces.push_back(std::to_string(n) +
                     (n == 1 ? " file inside redacted but worth a look: " : " files inside redacted but worth a look: ") +
                     paths_list(check));
  }
  if (!pieces.empty()) {
    std::string message;
    for (const auto& p : pieces) message += (message.empty() ? "" : "; ") + p;
    stats.message = message;
  }
  return stats;
}

// Tells the type from content alone: first by the opening bytes, then by looking inside a ZIP, and
// last by judging the start of the file as text. A file that cannot be opened or read gives none.
std::optional<std::string> sniff_ext(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(8, '\0');
    in.read(head.data(), 8);
    head.resize(static_cast<size_t>(in.gcount()));
    // The TIFF marks hold a zero byte, so their length is given; taken as plain literals they
    // would end before it.
    static const std::pair<std::string_view, const char*> MAGIC[] = {
        {"%PDF-", ".pdf"},           {"\x89PNG\r\n", ".png"}, {"\xFF\xD8\xFF", ".jpg"},
        {"GIF87a", ".gif"},          {"GIF89a", ".gif"},      {std::string_view("II*\0", 4), ".tif"},
        {std::string_view("MM\0*", 4), ".tif"}, {"{\\rtf", ".rtf"}};
    for (const auto& [sig, ext] : MAGIC)
      if (head.compare(0, sig.size(), sig) == 0 && head.size() >= sig.size()) return std::string(ext);
    // The second mark is the end record, with which an archive without members begins.
    if (head.rfind(std::string("PK\x03\x04", 4), 0) == 0 || head.rfind(std::string("PK\x05\x06", 4), 0) == 0) {
      try {
        zip::Reader r(zip::file_source(path));
        // Office documents are ZIP files, told apart by their main part. Without this step they
        // would pass as plain archives and be redacted member by member.
        for (const auto& [main, ext] : {std::pair{"word/document.xml", ".docx"}, std::pair{"xl/workbook.xml", ".xlsx"},
                                        std::pair{"ppt/presentation.xml", ".pptx"}})
          for (const zip::Entry& e : r.entries())
            if (e.name == main) return std::string(ext);
        for (const zip::Entry& e : r.entries()) {
          if (e.name != "mimetype") continue;
          // Only the first 100 bytes count. Dropping what is not ASCII removes a byte order mark,
          // and the trim below a final line break, so either still leaves an exact match.
          std::string raw = r.read(e, 1 << 16).substr(0, 100), ascii;
          for (char c : raw)
            if (static_cast<unsigned char>(c) < 0x80) ascii += c;
          std::string t = to_utf8(trim(from_utf8(ascii)));
          if (t == "application/vnd.oasis.opendocument.text") return ".odt";
          if (t == "application/vnd.oasis.opendocument.spreadsheet") return ".ods";
          if (t == "application/vnd.oasis.opendocument.presentation") return ".odp";
        }
        return ".zip";
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    // A file shorter than eight bytes left the stream in a failed state, in which seekg would do
    // nothing.
    in.clear();
    in.seekg(0);
    // One byte more than needed is asked for, to learn whether the file ends here: exactly
    // SNIFF_BYTES is complete, one more is not and is cut back.
    std::string body(SNIFF_BYTES + 1, '\0');
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<size_t>(in.gcount()));
    bool complete = body.size() <= SNIFF_BYTES;
    if (!complete) body.resize(SNIFF_BYTES);
    return sniff_kind(body, complete);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The handler holds only a reference to files, which must outlive it.
std::unique_ptr<FormatHandler> make_archive_handler(InnerFiles& files) {
  return std::make_unique<ArchiveHandler>(files);
}

}  // namespace tw
