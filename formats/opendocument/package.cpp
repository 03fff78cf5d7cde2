// OpenDocument packages and flat files, member by member, in two passes.
#include "formats/opendocument/package.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/files.h"
#include "formats/legacy/objects.h"
#include "formats/legacy/pictures.h"
#include "formats/nesting.h"
#include "formats/office/xml.h"
#include "formats/opendocument/tree.h"
#include "formats/text/codecs.h"
#include "formats/text/mail_transfer.h"
#include "formats/zip/zip.h"

namespace fs = std::filesystem;

namespace tw::odf {
namespace {

constexpr const char* PREVIEW_REMOVED = "an embedded object's preview picture was removed (it is redrawn on open)";
constexpr const char* OBJECT_REMOVED = "an embedded object could not be checked and was removed";
constexpr const char* DOCUMENT_REMOVED = "an embedded document could not be checked and was removed";
constexpr const char* BLOB_BLANKED = "a part of the document that could not be read held personal data and was blanked";
constexpr const char* TOO_MANY_CELLS =
    "the workbook holds more than 1,000,000 cells, too many to read; split it into smaller workbooks";
// fails_file recognizes this refusal by its text, so both places have to use this constant.
constexpr const char* TOO_LARGE = "a part of the file is too large to unpack; could not be read";

const std::vector<std::string>& picture_exts() {
  static const std::vector<std::string> s = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp"};
  return s;
}

bool ends_with_any(const std::string& lower, const std::vector<std::string>& exts) {
  return std::any_of(exts.begin(), exts.end(), [&](const std::string& e) { return lower.ends_with(e); });
}

std::string last_component(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
std::string first_component(const std::string& name) { return name.substr(0, name.find('/')); }

// The four names count in whatever folder they stand, which covers embedded objects such as Object
// 1/content.xml. Other .xml members count unless they lie in META-INF.
bool is_xml_part(const std::string& name) {
  std::string last = last_component(name);
  if (last == "content.xml" || last == "styles.xml" || last == "meta.xml" || last == "settings.xml") return true;
  return name.ends_with(".xml") && !name.starts_with("META-INF/");
}

// The refusal when cells would be too many to read.
void check_cells(std::string_view xml) {
  // Start tags are counted in the raw text, before a tree is built for an oversized sheet. The
  // count runs on over both tags, and a cell with a repeat attribute counts once.
  if (xml.find("office:spreadsheet") == std::string_view::npos) return;
  size_t cells = 0;
  for (std::string_view tag : {"<table:table-cell", "<table:covered-table-cell"})
    for (size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + tag.size()))
      if (++cells > MAX_CELLS) throw Error(TOO_MANY_CELLS);
}

std::optional<std::string> gunzip(std::string_view data, uint64_t cap) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // Checked after each block, so out passes the cap by at most 64 KiB before the error is
    // thrown. A size of exactly cap is allowed.
    if (out.size() > cap) {
      inflateEnd(&z);
      throw zip::ZipError(zip::ZipError::Kind::too_large, "member too large to unpack");
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // A stream that is damaged or cut short gives no value, even if part of it was unpacked; binary
  // then judges the packed bytes as they stand.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Gzip with a time stamp of 0.
std::string gzip(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the largest possible result, so one deflate call with Z_FINISH
  // completes. It depends on the settings made in deflateInit2 and has to come after it.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool picture_signature(std::string_view d) {
  return starts(d, "\x89PNG") || starts(d, "\xFF\xD8\xFF") || starts(d, "BM") || starts(d, "II*\0") ||
         starts(d, "MM\0*") || starts(d, "GIF8");
}
bool wmf(std::string_view d) {
  return starts(d, "\xD7\xCD\xC6\x9A") || starts(d, std::string_view("\x01\x00\x09\x00", 4)) ||
         starts(d, std::string_view("\x02\x00\x09\x00", 4));
}
bool emf(std::string_view d) { return starts(d, std::string_view("\x01\x00\x00\x00", 4)) && d.substr(40, 4) == " EMF"; }
bool svg(std::string_view d) {
  // A byte order mark and blanks may come first, but the first angle bracket must fall within 512
  // bytes and the svg tag within 4096.
  size_t i = starts(d, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < d.size() && i < 512 && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
  return i < d.size() && i < 512 && d[i] == '<' && d.substr(0, 4096).find("<svg") != std::string_view::npos;
}

// Rethrown from inside an embedded document: these fail the whole file.
bool fails_file(const Error& e) {
  // Exhausted unpacking room and too deep nesting concern the file as a whole. Other errors inside
  // an embedded document cost just that document, which nested replaces with empty bytes.
  if (auto* z = dynamic_cast<const zip::ZipError*>(&e); z && z->kind == zip::ZipError::Kind::too_large) return true;
  return std::string_view(e.what()) == NESTING_REASON || std::string_view(e.what()) == TOO_LARGE;
}

// Other members, read in the real pass only.
std::string binary(const std::string& data, legacy::Context& ctx, FileState& st, bool top = true) {
  if (ctx.dry()) return data;
  // One layer of gzip is opened and its content judged by the rules below; top is false on the
  // inner call, so gzip inside gzip stays closed. Unchanged content returns the stored bytes, as
  // packing again could alter them.
  if (top && starts(data, "\x1F\x8B")) {
    uint64_t room = st.unpacked >= UNPACKED_CAP ? 0 : UNPACKED_CAP - st.unpacked;
    std::optional<std::string> inner;
    try {
      inner = gunzip(data, room);
    } catch (const zip::ZipError&) {
      throw Error(TOO_LARGE);
    }
    if (inner) {
      st.unpacked += inner->size();
      std::string fresh = binary(*inner, ctx, st, false);
      return fresh == *inner ? data : gzip(fresh);
    }
  }
  if (wmf(data)) return legacy::vector_redact(data, ctx, legacy::DrawingKind::wmf);
  if (emf(data)) return legacy::vector_redact(data, ctx, legacy::DrawingKind::emf);
  if (picture_signature(data)) return legacy::ocr_image(data, ctx);
  if (svg(data) && valid_utf8(data)) {
    std::u32string text = from_utf8(data);
    std::u32string fresh = legacy::xml_redact_text(text, ctx);
    return fresh == text ? data : to_utf8(fresh);
  }
  // Data of no known format cannot be edited in place, so a finding replaces the whole of it with
  // a blank picture.
  if (ctx.has_pii(legacy::blob_texts(data))) {
    ctx.warn(BLOB_BLANKED);
    return std::string(legacy::blank_png());
  }
  return data;
}

// One run over one package; an embedded package gets a Pass of its own with the same FileState.
// scope_ goes in front of names kept there, so Object 1 of an embedded package is not confused
// with Object 1 outside. drop_ holds removals known from the dry pass, dropped_ the members this
// run left out, and failed_now_ the objects that failed in the real pass.
class Pass {
 public:
  Pass(legacy::Context& ctx, FileState& st, std::string scope) : ctx_(ctx), st_(st), scope_(std::move(scope)) {}

  std::string run(std::string_view data) {
    std::unique_ptr<zip::Reader> reader;
    try {
      reader = std::make_unique<zip::Reader>(zip::memory_source(data));
    } catch (const std::exception&) {
      throw Error("not a valid OpenDocument file (damaged zip)", ErrorKind::damaged);
    }
    const auto& entries = reader->entries();
    const zip::Entry* content = nullptr;
    const zip::Entry* manifest = nullptr;
    for (const auto& e : entries) {
      if (e.name == "content.xml" && !content) content = &e;
      if (e.name == "META-INF/manifest.xml" && !manifest) manifest = &e;
    }
    if (!content) throw Error("not an OpenDocument file (no content.xml)", ErrorKind::damaged);
    std::string manifest_bytes = manifest ? read(*reader, *manifest) : "";
    // Encryption shows in the zip flags or, in OpenDocument's own scheme, as encryption-data in
    // the manifest. Both are checked before the other members are unpacked.
    bool encrypted = std::any_of(entries.begin(), entries.end(), [](const zip::Entry& e) { return e.encrypted(); });
    if (encrypted || manifest_bytes.find("encryption-data") != std::string::npos)
      throw Error("password-protected document: cannot be read without its password", ErrorKind::encrypted);

    // Removals are settled before members are read, because a preview can stand ahead of its
    // object in the zip. With scope_ a.odt/, the note a.odt/Object 1 drops
    // ObjectReplacements/Object 1; notes outside the scope are passed over.
    if (!ctx_.dry()) {
      for (const auto& obj : st_.changed_objects)
        if (obj.starts_with(scope_) && obj.size() > scope_.size())
          drop_[("ObjectReplacements/" + obj.substr(scope_.size()))] = PREVIEW_REMOVED;
      for (const auto& m : st_.ole_drop)
        if (m.starts_with(scope_) && m.size() > scope_.size()) drop_[m.substr(scope_.size())] = OBJECT_REMOVED;
    }
    // Settings come last because they are compared with the sheet names and personal values the
    // other members bring up. The manifest waits until the removals are known.
    std::vector<const zip::Entry*> order;
    for (const auto& e : entries)
      if (&e != manifest && last_component(e.name) != "settings.xml") order.push_back(&e);
    for (const auto& e : entries)
      if (&e != manifest && last_component(e.name) == "settings.xml") order.push_back(&e);
    // Keyed by entry and not by name, so two members of one name stay apart. No value leaves a
    // member out; an empty string is still written.
    std::map<const zip::Entry*, std::optional<std::string>> out;
    for (const zip::Entry* e : order) out[e] = member(*reader, *e);
    // An object that failed only now goes together with its preview, so the
    // manifest never names a member the copy lacks.
    for (const std::string& obj : failed_now_) {
      std::string preview = "ObjectReplacements/" + obj;
      for (const auto& [e, bytes] : out)
        if (e->name == preview && bytes) {
          out[e] = std::nullopt;
          dropped_.insert(preview);
          ctx_.warn(PREVIEW_REMOVED);
        }
    }
    if (manifest) out[manifest] = dropped_.empty() ? manifest_bytes : cut_manifest(manifest_bytes, dropped_);

    zip::StringSink sink;
    zip::Writer writer(sink);
    // Writing follows the original order, not the reading order, so a mimetype member at the front
    // stays there, where OpenDocument readers expect it.
    for (const auto& e : entries) {
      auto it = out.find(&e);
      if (it == out.end() || !it->second) continue;
      zip::NewMember m = zip::NewMember::like(*reader, e);
      if (e.is_dir()) writer.add_empty(m);
      else writer.add(m, *it->second);
    }
    writer.finish("");
    return std::move(sink.bytes);
  }

 private:
  std::string read(const zip::Reader& reader, const zip::Entry& e) {
    // The unpacking room is shared by the whole file, embedded packages included. The test ahead
    // of the subtraction keeps room from wrapping to a huge number.
    uint64_t room = st_.unpacked >= UNPACKED_CAP ? 0 : UNPACKED_CAP - st_.unpacked;
    try {
      std::string bytes = reader.read(e, room);
      st_.unpacked += bytes.size();
      return bytes;
    } catch (const zip::ZipError& z) {
      if (z.kind == zip::ZipError::Kind::too_large) throw Error(TOO_LARGE);
      throw Error("not a valid OpenDocument file (damaged zip)", ErrorKind::damaged);
    }
  }

  std::optional<std::string> member(const zip::Reader& reader, const zip::Entry& e) {
    const std::string& name = e.name;
    // drop_ is empty in the dry pass, so this removal and its warning happen in the real pass,
    // without reading the member.
    auto d = drop_.find(name);
    if (d != drop_.end()) {
      ctx_.warn(d->second);
      dropped_.insert(name);
      return std::nullopt;
    }
    if (e.is_dir()) return std::string();
    std::string data = read(reader, e);
    if (name == "mimetype") return data;
    std::string lower = lower_ascii(name);
    std::optional<std::string> fresh = rule(name, lower, data);
    // Covers objects stored as folders, such as Object 1/content.xml. Their preview still shows
    // the old content, and a note made in the dry pass lets the real pass drop it.
    if (fresh && *fresh != data && name.starts_with("Object ") && name.find('/') != std::string::npos)
      st_.changed_objects.insert(scope_ + first_component(name));
    return fresh;
  }

  std::optional<std::string> rule(const std::string& name, const std::string& lower, const std::string& data) {
    // Has to precede the picture rule below: a thumbnail shows a page of the document as it was,
    // so it is blanked instead of being read.
    if (lower.starts_with("thumbnails/") && ends_with_any(lower, picture_exts())) return legacy::blank_image(data, ctx_);
    if (is_xml_part(name)) {
      // The office suite stores empty settings parts ("current.xml"): nothing to read.
      if (data.find_first_not_of(" \t\r\n") == std::string::npos) return data;
      // The whole name is compared, so cells in Object 1/content.xml are not counted here. An
      // embedded package is counted in its own run, and too many cells there remove that document,
      // not the file.
      if (name == "content.xml") check_cells(data);
      try {
        return redact_xml(data, ctx_, st_);
      } catch (const Error&) {
        throw;
      } catch (const std::exception&) {
        throw Error("damaged OpenDocument part (not well-formed XML)", ErrorKind::damaged);
      }
    }
    if (ends_with_any(lower, picture_exts())) return legacy::ocr_image(data, ctx_);
    // A known extension is enough wherever the member stands; without one the bytes decide, and
    // then only for members inside a folder.
    if (ends_with_any(lower, {".odt", ".ods", ".odp", ".odg"}) || (name.find('/') != std::string::npos && looks_like_odf(data)))
      return nested(name, data);
    if (starts(data, legacy::CFB_MAGIC)) return ole(name, data);
    if (!data.empty() && !lower.starts_with("meta-inf/")) return binary(data, ctx_, st_);
    return data;
  }

  std::string nested(const std::string& name, const std::string& data) {
    try {
      // Opened inside the try, so that an error it raises also goes through fails_file.
      NestingScope level;
      return redact_package(data, ctx_, st_, scope_ + name + "/");
    } catch (const Error& e) {
      if (fails_file(e)) throw;
      ctx_.warn(DOCUMENT_REMOVED);
      // Empty bytes and not a missing value: the member stays in the zip, so its manifest entry
      // still has a target.
      return std::string();
    }
  }

  std::optional<std::string> ole(const std::string& name, const std::string& data) {
    std::string obj = first_component(name);
    std::string fresh;
    try {
      fresh = legacy::ole2_redact(data, ctx_);
    } catch (const legacy::ObjFail&) {
      // A failure in the dry pass is noted, and the real pass then drops object and preview from
      // the start. One that first appears in the real pass comes too late for drop_, so run
      // removes the preview after the other members are done.
      if (ctx_.dry()) {
        st_.ole_drop.insert(scope_ + name);
        st_.changed_objects.insert(scope_ + obj);
      } else {
        ctx_.warn(OBJECT_REMOVED);
        dropped_.insert(name);
        failed_now_.push_back(obj);
      }
      return std::nullopt;
    }
    if (ctx_.dry() && changes(data)) st_.changed_objects.insert(scope_ + obj);
    return fresh;
  }

  // Whether an object's content may change: a payload stream, streams whose
  // texts hold personal data, or a tree that cannot be read.
  bool changes(const std::string& data) {
    cfb::Node tree;
    try {
      tree = cfb::read(data);
    } catch (const std::exception&) {
      // Doubt counts as a change: that costs a preview which is redrawn on opening, while a kept
      // one could show redacted text.
      return true;
    }
    std::vector<std::u32string> texts;
    bool payload = false;
    std::function<void(const cfb::Node&)> visit = [&](const cfb::Node& n) {
      for (const cfb::Node& k : n.kids) {
        if (!k.stream) {
          visit(k);
          continue;
        }
        std::string l = lower_ascii(k.name);
        if (l == "\x01ole10native" || l == "package" || l == "contents") payload = true;
        auto t = legacy::blob_texts(k.data);
        texts.insert(texts.end(), t.begin(), t.end());
      }
    };
    visit(tree);
    return payload || ctx_.has_pii(texts);
  }

  legacy::Context& ctx_;
  FileState& st_;
  std::string scope_;
  std::map<std::string, const char*> drop_;
  std::set<std::string> dropped_;
  std::vector<std::string> failed_now_;
};

}  // namespace

bool looks_like_odf(std::string_view data) {
  // An OpenDocument zip begins with its mimetype member, stored uncompressed, so its name and
  // content stand side by side in the first bytes and nothing has to be unpacked.
  return starts(data, "PK") && data.substr(0, 200).find("mimetypeapplication/vnd.oasis.opendocument") != std::string_view::npos;
}

std::string cut_manifest(std::string_view m, const std::set<std::string>& dropped) {
  std::string out;
  size_t at = 0;
  while (true) {
    size_t open = m.find("<manifest:file-entry", at);
    if (open == std::string_view::npos) break;
    size_t close = m.find('>', open);
    if (close == std::string_view::npos) break;
    std::string_view tag = m.substr(open, close + 1 - open);
    bool cut = false;
    size_t path = tag.find("manifest:full-path=");
    // The attribute name with its equals sign has 19 characters, so path + 19 is the opening
    // quote, single or double, and the value begins at path + 20. An entry that is not
    // self-closing is kept.
    if (tag.ends_with("/>") && path != std::string_view::npos && path + 20 < tag.size()) {
      char q = tag[path + 19];
      size_t end = tag.find(q, path + 20);
      if (end != std::string_view::npos) {
        std::string value(tag.substr(path + 20, end - path - 20));
        // The ampersand is decoded last, so that an escaped entity is not decoded twice: &amp;lt;
        // has to end as &lt; and no further.
        for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
          for (size_t k = value.find(from); k != std::string::npos; k = value.find(from, k + 1)) value.replace(k, std::strlen(from), to);
        cut = dropped.count(value) > 0;
      }
    }
    if (!cut) {
      out.append(m.substr(at, close + 1 - at));
    } else {
      // The blanks and line break in front of a cut entry go with it. ws stops at at, since the
      // text before that is already in out.
      size_t ws = open;
      while (ws > at && std::string_view(" \t\r\n").find(m[ws - 1]) != std::string_view::npos) --ws;
      out.append(m.substr(at, ws - at));
    }
    at = close + 1;
  }
  out.append(m.substr(at));
  return out;
}

std::string redact_package(std::string_view data, legacy::Context& ctx, FileState& st, const std::string& scope) {
  return Pass(ctx, st, scope).run(data);
}

std::string redact_flat(std::string_view data, legacy::Context& ctx, FileState& st) {
  std::string xml;
  try {
    check_cells(data);
    xml = redact_xml(data, ctx, st);
  } catch (const office::EntityDeclared&) {
    throw Error("damaged flat OpenDocument file (XML entity declarations)", ErrorKind::damaged);
  } catch (const Error&) {
    throw;
  } catch (const std::exception&) {
    throw Error("damaged flat OpenDocument file (not well-formed XML)", ErrorKind::damaged);
  }
  // Embedded pictures stand in the XML as base64; without that element name the second parse is
  // spared.
  if (xml.find("binary-data") == std::string::npos) return xml;
  office::Doc doc = office::parse_xml(xml);
  if (!doc) return xml;
  bool changed = false;
  walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* el) {
    if (!is(el, "office:binary-data")) return true;
    std::string b64;
    for (char32_t c : own_text_nodes(el))
      if (!is_space(c) && c < 0x80) b64 += static_cast<char>(c);
    std::string bytes = base64_decode_lenient(b64);
    if (bytes.empty()) return false;
    std::string fresh = binary(bytes, ctx, st);
    if (fresh == bytes) return false;
    // next is read before c is freed. The old text may be spread over several nodes, so they are
    // cleared before the new one is added.
    for (xmlNode* c = el->children; c;) {
      xmlNode* next = c->next;
      xmlUnlinkNode(c);
      xmlFreeNode(c);
      c = next;
    }
    std::string line = base64_encode(fresh);
    xmlAddChild(el, xmlNewDocTextLen(el->doc, reinterpret_cast<const xmlChar*>(line.data()), static_cast<int>(line.size())));
    changed = true;
    return false;
  });
  return changed ? office::serialize_xml(doc.get(), xml) : xml;
}

namespace {
template <class Fn>
FileStats two_pass(const fs::path& src, const fs::path& dst, legacy::Context& ctx, Fn&& fn) {
  std::string data = legacy::read_all(src);
  // One state serves both passes: names, renamed sheets and failed objects noted in the dry pass
  // steer the real one. The output of the first call is discarded.
  FileState st;
  ctx.set_dry(true);
  fn(data, st);
  ctx.begin_real_pass();
  // Both passes unpack the whole file; without the reset the second would start with its room
  // partly used up.
  st.unpacked = 0;
  // fn finishes before atomic_write is entered, so an error in the real pass leaves dst as it was.
  legacy::atomic_write(dst, fn(data, st));
  return ctx.stats();
}
}  // namespace

FileStats process_package(const fs::path& src, const fs::path& dst, legacy::Context& ctx) {
  return two_pass(src, dst, ctx, [&](const std::string& data, FileState& st) { return redact_package(data, ctx, st); });
}

FileStats process_flat(const fs::path& src, const fs::path& dst, legacy::Context& ctx) {
  return two_pass(src, dst, ctx, [&](const std::string& data, FileState& st) { return redact_flat(data, ctx, st); });
}

}  // namespace tw::odf
