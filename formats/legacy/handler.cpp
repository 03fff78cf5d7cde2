// The legacy handler's entry: the blank test, the routes by extension and
// content, the hand-over of mislabelled files under their own name, and the
// conversion glue that names converted copies.
#include "formats/legacy/handler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "core/errors.h"
#include "core/text.h"
#include "formats/common.h"
#include "formats/contract/files.h"
#include "formats/legacy/context.h"
#include "formats/legacy/files.h"
#include "formats/legacy/msg.h"
#include "formats/legacy/rtf.h"
#include "formats/legacy/ppt_convert.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/xls.h"
#include "formats/opendocument/package.h"
#include "formats/text/codecs.h"
#include "formats/zip/zip.h"

namespace fs = std::filesystem;

namespace tw {
namespace legacy {
namespace {

// Routes one file by its extension and leading bytes to the code that can read it. process_legacy
// copies blank files, sends RTF and OpenDocument files to their own processors and gives the Word,
// Excel, PowerPoint and message families to sniff_other, which places mislabelled content; what it
// leaves unplaced goes to convert. Both the hand-over and the conversion work on a temporary file
// and end in delegate, which runs another type's handler through the InnerRunner and merges its
// record into the Context. A refusal travels as an exception, and the two callers of delegate
// remove their output before passing it on.
constexpr const char* CONVERTED_NOTE = "converted: original format couldn't be kept";
constexpr const char* IWORK_REASON =
    "Apple Pages / Numbers / Keynote files can't be checked yet: export it as a Word, Excel or PowerPoint file and "
    "run again (it was not copied)";
constexpr size_t BLANK_HEAD = 64 + 65536;
constexpr size_t SNIFF_BYTES = 4096;

// Extensions are put in lower case before they are looked up, so entries need lower-case letters
// and the dot; legacy_extensions announces whatever these families hold.
const std::vector<std::string> RTF_EXT = {".rtf"};
const std::vector<std::string> ODF_ZIP_EXT = {".odt", ".ods", ".odp", ".odg", ".ott", ".ots", ".otp", ".otg"};
const std::vector<std::string> ODF_FLAT_EXT = {".fodt", ".fods", ".fodp", ".fodg"};
const std::vector<std::string> DOC_EXT = {".doc", ".dot"};
const std::vector<std::string> XLS_EXT = {".xls", ".xlt"};
const std::vector<std::string> PPT_EXT = {".ppt", ".pps", ".pot"};
const std::vector<std::string> MSG_EXT = {".msg"};
const std::vector<std::string> IWORK_EXT = {".key", ".pages", ".numbers"};

bool in(const std::vector<std::string>& family, const std::string& ext) {
  return std::find(family.begin(), family.end(), ext) != family.end();
}

// The modern type a zip package under an old name is read as when its member
// names do not tell.
std::optional<std::string> ooxml_for(const std::string& ext) {
  if (ext == ".doc" || ext == ".dot" || ext == ".rtf") return ".docx";
  if (ext == ".xls" || ext == ".xlt") return ".xlsx";
  if (ext == ".ppt" || ext == ".pps" || ext == ".pot") return ".pptx";
  return std::nullopt;
}

std::string read_head(const fs::path& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot open the file", path, std::make_error_code(std::errc::io_error));
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  // A short file makes the read fail, but gcount still tells how much arrived, so an empty file
  // gives an empty string.
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// Leading byte-order-mark bytes and blanks skipped.
std::string_view after_lead(std::string_view head) {
  // strchr also finds the zero that ends its list, so the separate NUL test is what stops the skip
  // there. The bytes FF FE 3C 00 give a view starting at '<', while FE FF 00 3C stops at the zero
  // byte.
  size_t i = 0;
  while (i < head.size() && std::strchr("\xEF\xBB\xBF\xFF\xFE \t\r\n", head[i]) && head[i] != '\0') ++i;
  return head.substr(i);
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A mail header line: a letter, 1 to 40 letters, digits or hyphens, a colon
// and a blank.
bool header_line(std::string_view head) {
  if (starts(head, "From ")) return true;
  if (head.empty() || !std::isalpha(static_cast<unsigned char>(head[0]))) return false;
  // For "Subject: x" the scan stops at i = 7, before the colon and blank. An overlong name drives
  // i to 42, which the last test refuses.
  size_t i = 1;
  while (i < head.size() && i <= 41 && (std::isalnum(static_cast<unsigned char>(head[i])) || head[i] == '-')) ++i;
  return i >= 2 && i <= 41 && head.substr(i, 2) == ": ";
}

bool reads_as_text(std::string_view head) {
  if (head.empty() || head.find('\0') != std::string_view::npos) return false;
  // A cut multi-byte character at the end of the sniffed bytes is no fault.
  for (size_t cut = 0; cut < 4 && cut <= head.size(); ++cut)
    if (valid_utf8(head.substr(0, head.size() - cut))) return true;
  // Not UTF-8, so it may be an older 8-bit code page: high bytes pass, and control codes below 32
  // other than 9 to 13 refuse it.
  for (unsigned char c : head)
    if (c <= 8 || (c >= 14 && c <= 31)) return false;
  return true;
}

FileStats same_name_via(const fs::path& src, const fs::path& dst, Context& ctx, const std::string& real_ext);

FileStats route_rtf(const fs::path& src, const fs::path& dst, Context& ctx) { return process_rtf(src, dst, ctx); }

// A zip package under an old extension.
FileStats sniff_zip(const fs::path& src, const fs::path& dst, Context& ctx, const std::string& ext) {
  std::vector<std::string> names;
  std::string mimetype;
  try {
    zip::Reader reader(zip::file_source(src));
    for (const auto& e : reader.entries()) {
      names.push_back(e.name);
      if (e.name == "mimetype") {
        if (e.encrypted()) throw Error("encrypted member");
        mimetype = reader.head(e, 80);
      }
    }
  } catch (const std::exception&) {
    throw Error("damaged file: it looks like a zip package but cannot be opened", ErrorKind::damaged);
  }
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  auto any_under = [&](const std::string& p) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return starts(n, p); });
  };
  // OpenDocument is decided first, by the mimetype or by content.xml without the content-type
  // list. That list marks an Office package, whose folders outrank the extension: a .doc holding
  // xl/ members is read as .xlsx, and .docx is only its fallback when no known folder is present.
  if (starts(mimetype, "application/vnd.oasis.opendocument") || (has("content.xml") && !has("[Content_Types].xml")))
    return odf::process_package(src, dst, ctx);
  if (has("[Content_Types].xml")) {
    std::optional<std::string> real = any_under("word/") ? ".docx"
                                      : any_under("xl/") ? ".xlsx"
                                      : any_under("ppt/") ? ".pptx"
                                                          : ooxml_for(ext);
    if (real) return same_name_via(src, dst, ctx, *real);
  }
  throw Error("not a " + ext + " document (it is a zip archive of another kind)");
}

// Content that is not the format its old extension names; none for a genuine
// compound file or content that cannot be placed.
std::optional<FileStats> sniff_other(const fs::path& src, const fs::path& dst, Context& ctx, const std::string& ext) {
  std::string head = read_head(src, SNIFF_BYTES);
  // A genuine compound file must leave before the text tests; none lets the caller convert it, or
  // refuse it when the extension is .rtf.
  if (starts(head, CFB_MAGIC)) return std::nullopt;
  if (starts(head, "PK")) return sniff_zip(src, dst, ctx, ext);
  std::string_view lead = after_lead(head);
  if (starts(lead, "{\\rtf")) return route_rtf(src, dst, ctx);
  // Big-endian UTF-16 markup has a zero byte before its '<', where after_lead stops, so the
  // pattern 00 3C 00 is looked for in the first 8 bytes. The explicit length 3 keeps the zero
  // bytes in the pattern.
  if (starts(lead, "<") || head.substr(0, 8).find(std::string_view("\0<\0", 3)) != std::string_view::npos) {
    std::string lower = lower_ascii(head);
    for (const char* mark : {"<html", "<!doctype html", "<table", "urn:schemas-microsoft-com:office"})
      if (lower.find(mark) != std::string::npos) return same_name_via(src, dst, ctx, ".html");
    return same_name_via(src, dst, ctx, ".xml");
  }
  // A .msg is placed as mail only when it opens with a header line; the table and text guesses
  // below are not tried on it.
  if (ext == ".msg") {
    if (header_line(head)) return same_name_via(src, dst, ctx, ".eml");
    return std::nullopt;
  }
  if (!reads_as_text(head)) return std::nullopt;
  // Tabs are tested before commas because tab-separated cells may hold commas themselves, as in a
  // column of decimals like 1,5.
  if (in(XLS_EXT, ext) && head.find('\t') != std::string::npos) return same_name_via(src, dst, ctx, ".tsv");
  if (in(XLS_EXT, ext) && head.find(',') != std::string::npos) return same_name_via(src, dst, ctx, ".csv");
  return same_name_via(src, dst, ctx, ".txt");
}

// Runs the handler of `ext` on `in` writing `out` and merges its record.
void delegate(const std::string& ext, const fs::path& in, const fs::path& out, Context& ctx) {
  if (!ctx.inner()) throw Error("converted to " + ext + ", but the " + ext + " handler is unavailable");
  std::optional<FileStats> r = ctx.inner()(ext, in, out, ctx.engine());
  if (!r) throw Error("converted to " + ext + ", but the " + ext + " handler is unavailable");
  // A handler may report failure in its record instead of raising; turning that into an exception
  // lets the callers' catch blocks remove the output.
  if (r->status == FileStatus::error) {
    if (r->error && !r->error->empty()) throw Error(*r->error);
    throw Error("the converted " + ext + " could not be redacted");
  }
  ctx.merge_inner(*r);
  if (!fs::exists(out)) throw Error("the converted " + ext + " was not written");
}

FileStats same_name_via(const fs::path& src, const fs::path& dst, Context& ctx, const std::string& real_ext) {
  TempDir tmp("tw-legacy-");
  fs::path copy = tmp.path() / ("file" + real_ext);
  fs::copy_file(src, copy);
  try {
    delegate(real_ext, copy, dst, ctx);
  } catch (...) {
    std::error_code ec;
    fs::remove(dst, ec);
    throw;
  }
  return ctx.stats();
}

bool is_cfb(const fs::path& src) { return starts(read_head(src, 8), CFB_MAGIC); }

void xls_converter(const fs::path& src, const fs::path& out, std::vector<std::string>& warnings) {
  // sniff_other also returns none for content it cannot place, so the signature is tested before
  // the workbook reader runs.
  if (!is_cfb(src)) throw Error("not an Excel 97-2003 workbook");
  xls_to_xlsx(src, out, warnings);
}

bool is_blank_file(const fs::path& src) {
  // One byte more than BLANK_HEAD shows whether the file is longer: 65600 blanks pass, 65601 do
  // not. An empty file passes too, as all_of holds for no bytes.
  std::string head = read_head(src, BLANK_HEAD + 1);
  return head.size() <= BLANK_HEAD && std::all_of(head.begin(), head.end(), blank_byte);
}

std::string lower_name(const fs::path& p) { return to_utf8(casefold(from_utf8(p.filename().string()))); }

bool folder_holds(const fs::path& folder, const std::string& lower) {
  std::error_code ec;
  // A folder that cannot be listed ends the loop through the error code and counts as holding no
  // such name. Names are compared case-folded, so Report.DOCX matches report.docx.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (lower_name(it->path()) == lower) return true;
  return false;
}

}  // namespace

fs::path converted_path(const fs::path& src, const fs::path& dst, const std::string& new_ext) {
  fs::path plain = fs::path(dst).replace_extension(new_ext);
  std::string stem = src.stem().string();
  // For report.doc the copy is report.docx, unless the source folder holds, say, Report.DOCX or
  // the target path exists. Then the old extension enters the name: report (doc).docx, next report
  // (doc) (2).docx, with numbers up to 9999 before giving up.
  if (!folder_holds(src.parent_path(), lower_name(stem + new_ext)) && !fs::exists(plain)) return plain;
  std::string old = lower_ascii(src.extension().string());
  if (!old.empty() && old[0] == '.') old.erase(0, 1);
  std::string base = dst.stem().string() + " (" + old + ")";
  for (int n = 1; n < 10000; ++n) {
    std::string name = base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + new_ext;
    fs::path p = dst.parent_path() / name;
    if (!fs::exists(p) && !folder_holds(src.parent_path(), lower_name(name))) return p;
  }
  throw Error("no free name for the converted copy");
}

FileStats convert(const fs::path& src, const fs::path& dst, HandlerEngine& engine, const InnerRunner& inner,
                  const std::string& new_ext, const Converter& converter) {
  Context ctx(engine, inner);
  fs::path out = converted_path(src, dst, new_ext);
  TempDir tmp("tw-legacy-");
  fs::path modern = tmp.path() / ("converted" + new_ext);
  std::vector<std::string> warnings;
  converter(src, modern, warnings);
  for (const auto& w : warnings) ctx.warn(w);
  try {
    delegate(new_ext, modern, out, ctx);
  } catch (...) {
    std::error_code ec;
    // converted_path chose a path with no file at it, so this takes away a partial output, not an
    // older copy.
    fs::remove(out, ec);
    throw;
  }
  FileStats r = ctx.stats();
  r.converted_to = new_ext;
  r.output = out.string();
  r.notes.insert(r.notes.begin(), CONVERTED_NOTE);
  std::string lead = std::string(CONVERTED_NOTE) + " (saved as " + new_ext + ")";
  r.message = r.message ? lead + "; " + *r.message : lead;
  return r;
}

InnerRunner inner_runner(InnerFiles& files) {
  return [&files](const std::string& ext, const fs::path& src, const fs::path& dst,
                    HandlerEngine& engine) -> std::optional<FileStats> {
    FormatHandler* handler = files.handler_for(ext);
    if (!handler) return std::nullopt;
    return handler->process(src, dst, engine);
  };
}

}  // namespace legacy

const std::vector<std::string>& legacy_extensions() {
  // Built once, on the first call, and then shared by reference. It reads the family lists, so it
  // must not be called from another file's static initialisers, which may run before those lists
  // exist.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto* family : {&legacy::RTF_EXT, &legacy::ODF_ZIP_EXT, &legacy::ODF_FLAT_EXT, &legacy::DOC_EXT,
                               &legacy::XLS_EXT, &legacy::PPT_EXT, &legacy::MSG_EXT, &legacy::IWORK_EXT})
      out.insert(out.end(), family->begin(), family->end());
    return out;
  }();
  return all;
}

FileStats process_legacy(const fs::path& src, const fs::path& dst, HandlerEngine& engine,
                         const legacy::InnerRunner& inner, Pictures* pictures) {
  using namespace legacy;
  std::string ext = lower_ascii(src.extension().string());
  Context ctx(engine, inner, office_hooks());
  ctx.set_pictures(pictures);
  // The blank test comes before the routes, so a blank file is copied even under an iWork
  // extension that is refused below. Reading BLANK_HEAD bytes takes the whole file here, as
  // is_blank_file has just found it no longer than that.
  if (is_blank_file(src)) {
    atomic_write(dst, read_head(src, BLANK_HEAD));
    return ctx.stats();
  }
  if (in(RTF_EXT, ext)) {
    if (starts(after_lead(read_head(src, SNIFF_BYTES)), "{\\rtf")) return route_rtf(src, dst, ctx);
    // RTF has no conversion to fall back on, so a compound file or content that cannot be placed
    // is refused here.
    if (auto r = sniff_other(src, dst, ctx, ext)) return *r;
    throw Error("not an RTF document");
  }
  if (in(ODF_ZIP_EXT, ext)) {
    std::string head = read_head(src, SNIFF_BYTES);
    if (starts(head, "PK")) return sniff_zip(src, dst, ctx, ext);
    if (starts(after_lead(head), "<")) return odf::process_flat(src, dst, ctx);
    return odf::process_package(src, dst, ctx);
  }
  if (in(ODF_FLAT_EXT, ext)) return odf::process_flat(src, dst, ctx);
  if (in(IWORK_EXT, ext)) throw Error(IWORK_REASON);
  if (in(DOC_EXT, ext) || in(XLS_EXT, ext) || in(PPT_EXT, ext) || in(MSG_EXT, ext)) {
    // Content that was placed keeps the name dst; only what comes back as none reaches the
    // converters, which write under a new extension.
    if (auto r = sniff_other(src, dst, ctx, ext)) return *r;
    if (in(DOC_EXT, ext)) return convert(src, dst, engine, inner, ".docx", word::convert_doc);
    if (in(XLS_EXT, ext)) return convert(src, dst, engine, inner, ".xlsx", xls_converter);
    if (in(PPT_EXT, ext))
      return convert(src, dst, engine, inner, ".pptx", ppt::convert_ppt);
    return convert(src, dst, engine, inner, ".eml", convert_msg);
  }
  throw Error("unsupported file type " + ext);
}

namespace {

// Binds the file registry and the pictures to process_legacy. The runner is built once in the
// constructor, and process changes no member between files.
class LegacyHandler : public FormatHandler {
 public:
  LegacyHandler(InnerFiles& files, Pictures* pictures) : inner_(legacy::inner_runner(files)), pictures_(pictures) {}
  std::string name() const override { return "legacy"; }
  std::vector<std::string> extensions() const override { return legacy_extensions(); }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    return process_legacy(src, dst, engine, inner_, pictures_);
  }

 private:
  legacy::InnerRunner inner_;
  Pictures* pictures_;
};

}  // namespace

std::unique_ptr<FormatHandler> make_legacy_handler(InnerFiles& files, Pictures* pictures) {
  return std::make_unique<LegacyHandler>(files, pictures);
}

}  // namespace tw
