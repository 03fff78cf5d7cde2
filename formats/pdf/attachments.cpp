// Attached files through the road of files inside files: the handler of
// the file's type in a private temporary folder, its output written back
// into the same stream; anything that cannot be redacted is emptied in
// place, so no byte of it reaches the copy.
#include "formats/pdf/attachments.h"

#include <cstdio>

#include "core/text.h"
#include "formats/nesting.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/uri.h"

namespace tw::pdf {
namespace {

// Decodes and encodes again: bytes that do not survive the round trip are not text. Only then may
// redact_file take the text road, since a lossy decoding would alter the file's own bytes.
bool valid_utf8(const std::string& bytes) { return to_utf8(from_utf8(bytes)) == bytes; }

// Gives the 16 raw digest bytes, not hex digits, the form a PDF's CheckSum string takes.
std::string md5(const std::string& bytes) {
  fz_md5 state;
  fz_md5_init(&state);
  fz_md5_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char digest[16];
  fz_md5_final(&state, digest);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

// The result goes into warnings and the left-out list, so an exception of an unexpected type gives
// a fixed phrase and its what() text is not passed on.
std::string reason_of(const std::exception& e) {
  if (auto* err = dynamic_cast<const tw::Error*>(&e)) return err->tw_reason;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return "the handler failed";
}

}  // namespace

std::vector<Replacement> KnownEngine::plan(std::u32string_view text) { return memory_.plan(text, false); }

// Built from plan, so both views of a text agree; each span gets the fixed score 1.0.
std::vector<Span> KnownEngine::spans(std::u32string_view text) {
  std::vector<Span> out;
  for (const Replacement& r : plan(text)) out.emplace_back(r.start(), r.end(), r.etype(), 1.0);
  return out;
}

// Looks at the part after the last slash: "a/b.tar.GZ" gives ".gz". A leading dot (".profile"), a
// closing dot ("notes.") or any other character in the extension ("x.a_b") gives none, and the
// file then has no handler.
std::string attachment_ext(std::u32string_view name) {
  size_t slash = name.rfind(U'/');
  std::u32string_view last = slash == std::u32string_view::npos ? name : name.substr(slash + 1);
  size_t dot = last.rfind(U'.');
  if (dot == std::u32string_view::npos || dot == 0 || dot + 1 == last.size()) return "";
  std::string ext = ".";
  for (char32_t c : last.substr(dot + 1)) {
    bool alnum = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (!alnum) return "";
    ext += static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
  }
  return ext;
}

std::string quoted_name(std::u32string_view name) {
  bool single = name.find(U'\'') != std::u32string_view::npos;
  bool dbl = name.find(U'"') != std::u32string_view::npos;
  // "it's" goes into double quotes and needs no escape; a name holding both kinds stays in single
  // quotes and its single quotes are escaped below.
  char32_t quote = single && !dbl ? U'"' : U'\'';
  std::u32string out(1, quote);
  for (char32_t c : name) {
    if (c == U'\\' || c == quote) {
      out += U'\\';
      out += c;
    } else if (c == U'\n') {
      out += U"\\n";
    } else if (c == U'\r') {
      out += U"\\r";
    } else if (c == U'\t') {
      out += U"\\t";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += ascii32(buf);
    } else {
      out += c;
    }
  }
  out += quote;
  return to_utf8(out);
}

void replace_file_stream(Document& doc, int xref, const std::string& bytes) {
  doc.write_stream(xref, bytes);
  fz_context* ctx = doc.ctx();
  pdf_obj* dict = doc.object(xref);
  // Computed before the guarded call: MuPDF raises errors by longjmp, which skips C++ destructors,
  // so the callback should create no strings of its own.
  std::string digest = md5(bytes);
  guarded(ctx, "an attached file cannot be written", [&] {
    int64_t n = static_cast<int64_t>(bytes.size());
    if (pdf_dict_get(ctx, dict, PDF_NAME(DL))) pdf_dict_put_int(ctx, dict, PDF_NAME(DL), n);
    pdf_obj* params = pdf_dict_get(ctx, dict, PDF_NAME(Params));
    if (!pdf_is_dict(ctx, params)) return;
    pdf_dict_put_int(ctx, params, PDF_NAME(Size), n);
    // Size is set in any Params dictionary, but DL and CheckSum only where they already stand, so
    // no new optional key appears. The dictionary takes over the new string's reference.
    if (pdf_dict_get(ctx, params, PDF_NAME(CheckSum)))
      pdf_dict_put_drop(ctx, params, PDF_NAME(CheckSum), pdf_new_string(ctx, digest.data(), digest.size()));
  });
}

// Empties the stream but keeps the object, so references to it stay valid. `name` goes into the
// list as given, so callers must pass the redacted one.
void Attachments::leave_out(int xref, const std::string& name, const std::string& why) {
  replace_file_stream(doc_, xref, "");
  left_out.push_back(Json{{"path", name}, {"reason", "not_checked"}, {"text", "attached file left out: " + why}});
}

void Attachments::carry_gaps(const std::string& name, const FileStats& inner) {
  for (const char* key : {"left_out", "to_check"}) {
    if (!inner.extra.contains(key) || !inner.extra[key].is_array()) continue;
    for (const Json& item : inner.extra[key]) {
      Json copy = item.is_object() ? item : Json{{"text", item.is_string() ? item.get<std::string>() : item.dump()}};
      std::string path = copy.contains("path") && copy["path"].is_string() ? copy["path"].get<std::string>() : "";
      // Paths are nested under the attachment: "a.txt" inside "pack.docx" becomes
      // "pack.docx/a.txt", and an item without a path gets "pack.docx" itself.
      copy["path"] = path.empty() ? name : name + "/" + path;
      (std::string(key) == "left_out" ? left_out : to_check).push_back(copy);
    }
  }
  // An unsupported result that came with neither list would otherwise pass unnoticed, so it gets
  // one entry of its own to check.
  bool listed = inner.extra.contains("to_check") || inner.extra.contains("left_out");
  if (inner.status == FileStatus::unsupported && !listed)
    to_check.push_back(Json{{"path", name}, {"text", inner.message.value_or("partly checked")}});
}

std::optional<std::string> Attachments::redact_file(const std::u32string& name, const std::string& bytes) {
  std::string shown = to_utf8(memory_.redact_str(name));
  // Taken from the original name, not from `shown`: redaction may change the name, and the handler
  // is chosen by this extension.
  std::string ext = attachment_ext(name);
  FormatHandler* handler = files_ && !ext.empty() ? files_->handler_for(ext) : nullptr;
  // Archives are not opened inside a PDF: they take the text road.
  if (handler && handler->name() == "archive") handler = nullptr;
  if (!handler) {
    // The bytes decide here, not the name: a readable file of unknown type is redacted as plain
    // text, and a binary one is refused.
    if (valid_utf8(bytes)) return to_utf8(memory_.redact_str(from_utf8(bytes)));
    warn_("attached file " + quoted_name(from_utf8(shown)) + " not checked (unsupported type)", false);
    return std::nullopt;
  }
  try {
    // Opened inside the try and alive for the whole inner run; an exception from it ends like a
    // handler's failure, with the file left out.
    NestingScope level;
    KnownEngine known(memory_, engine_);
    InnerRun run = files_->run_bytes(*handler, bytes, ext, known);
    // The stream stays under the name its specification gives, so output of another type would no
    // longer match that name's extension and is refused.
    bool converted = run.stats.converted_to || run.ext != ext;
    if (run.bytes && !converted && run.stats.status != FileStatus::error) {
      // Counts and gaps are taken over only for output that is kept; a refused run adds nothing to
      // the totals.
      for (const auto& [type, n] : run.stats.by_type) stats_.count(type, n);
      carry_gaps(shown, run.stats);
      return run.bytes;
    }
    warn_("attached file " + quoted_name(from_utf8(shown)) + " could not be processed (" +
              (converted ? "converted to another type" : "no copy written") + ")",
          false);
  } catch (const std::exception& e) {
    warn_("attached file " + quoted_name(from_utf8(shown)) + " could not be processed (" + reason_of(e) + ")", false);
  }
  warn_("attached file " + quoted_name(from_utf8(shown)) + " not checked (unsupported type)", false);
  return std::nullopt;
}

void Attachments::filespec(pdf_obj* spec) {
  int num = doc_.xref_of(spec);
  // Marked before any work, so a specification reached by several ways is handled once. A direct
  // object has number 0 and cannot be tracked this way.
  if (num && !sets_.filespecs_done.insert(num).second) return;
  spec = doc_.resolve(spec);
  if (doc_.kind(spec) != Document::Kind::dict) return;
  std::u32string name;
  // UF, the Unicode name, is preferred; F serves when UF is missing or empty. With neither, the
  // name stays empty and the content takes the text road.
  for (const char* key : {"UF", "F"}) {
    pdf_obj* v = doc_.get(spec, key);
    if (doc_.kind(v) != Document::Kind::string) continue;
    name = from_utf8(text_of_string(doc_, v));
    if (!name.empty()) break;
  }
  pdf_obj* ef = doc_.resolve(doc_.get(spec, "EF"));
  if (doc_.kind(ef) == Document::Kind::dict) {
    for (int i = 0, n = doc_.length(ef); i < n; ++i) {
      int xref = doc_.xref_of(doc_.value_at(ef, i));
      // EF often names one stream under both F and UF. Without this check the second entry would
      // redact the already redacted bytes again. A value without an object number is skipped.
      if (!xref || sets_.streams_done.count(xref) || !doc_.is_stream(xref)) continue;
      sets_.streams_done.insert(xref);
      std::string shown = to_utf8(memory_.redact_str(name));
      std::string bytes;
      try {
        bytes = doc_.stream(xref);
      } catch (const PdfError& e) {
        warn_("attached file " + quoted_name(from_utf8(shown)) + " could not be processed (" + e.tw_reason + ")", false);
        // A stream that cannot be read cannot be redacted either, so it is emptied rather than
        // kept; the other entries still get their turn.
        leave_out(xref, shown, e.tw_reason);
        continue;
      }
      std::optional<std::string> out = redact_file(name, bytes);
      if (!out) {
        leave_out(xref, shown, "no handler could redact it");
        continue;
      }
      // Unchanged content is not rewritten, so its stream, size and checksum stay as they were.
      if (*out != bytes) replace_file_stream(doc_, xref, *out);
    }
  }
  for (const char* key : {"F", "UF", "Desc"}) {
    pdf_obj* v = doc_.get(spec, key);
    if (doc_.kind(v) != Document::Kind::string) continue;
    std::u32string t = from_utf8(text_of_string(doc_, v));
    std::u32string out = redact_text(memory_, t);
    // Written only on a change, so a string without findings keeps its original encoding.
    if (out != t) doc_.put_text(spec, key, to_utf8(out));
  }
}

// Works in two passes: the name tree first, then a sweep over the object table for specifications
// the tree does not list. A tree that cannot be read therefore does not stop the sweep.
void Attachments::embedded_files(DocumentStrings& strings) {
  pdf_obj* tree = nullptr;
  try {
    fz_context* ctx = doc_.ctx();
    guarded(ctx, "the PDF's catalog cannot be read", [&] {
      tree = pdf_dict_getp(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Root)), "Names/EmbeddedFiles");
    });
  } catch (const PdfError&) {
    tree = nullptr;
  }
  FilespecFn each = [this](pdf_obj* spec) { filespec(spec); };
  try {
    if (tree) strings.name_tree(tree, &each);
  } catch (const PdfError& e) {
    warn_("name tree EmbeddedFiles not checked (" + e.tw_reason + ")", true);
  }
  int n = 0;
  guarded(doc_.ctx(), "the PDF is damaged", [&] { n = pdf_xref_len(doc_.ctx(), doc_.raw()); });
  // Object 0 heads the list of free objects, so the sweep starts at 1. `n` is fixed beforehand:
  // objects added meanwhile are not visited.
  for (int x = 1; x < n; ++x) {
    if (sets_.filespecs_done.count(x)) continue;
    // A damaged object ends only its own turn; the sweep goes on with the next number.
    try {
      if (doc_.is_stream(x)) continue;
      pdf_obj* obj = doc_.object(x);
      if (doc_.kind(obj) != Document::Kind::dict || !doc_.get(obj, "EF")) continue;
      sets_.filespecs_done.insert(x);
      filespec(obj);
    } catch (const PdfError&) {
    }
  }
}

}  // namespace tw::pdf
