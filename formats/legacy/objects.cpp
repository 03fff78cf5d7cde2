// Embedded objects: OLE1 objects, compound files, packaged files and data
// stores opened, their payload redacted by the handler of its own type, the
// names and paths stored with them redacted, and everything else probed for
// personal data.
#include "formats/legacy/objects.h"

#include <algorithm>
#include <fstream>

#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/common.h"
#include "formats/contract/files.h"
#include "formats/legacy/files.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/zip/zip.h"

namespace fs = std::filesystem;

namespace tw::legacy {
namespace {

// Counts the handler runs open on this thread, so objects inside objects stop at EMBED_MAX. Being
// thread-local, files handled in parallel do not add to each other's depth.
thread_local int embed_depth = 0;

// Written in lower case because walk_streams() compares them with lower-cased names. A stream
// listed here makes the object fail when it holds readable text.
const std::vector<std::string>& binary_doc_streams() {
  static const std::vector<std::string> s = {"powerpoint document", "book",          "0table",
                                             "1table",              "workbook",      "contents_ole",
                                             "worddocument",        "visiodocument", "encryptedpackage"};
  return s;
}

const std::vector<std::u32string>& home_dirs() {
  static const std::vector<std::u32string> s = {U"documents and settings", U"home", U"users"};
  return s;
}

// Folder names under a home directory that belong to no particular person. redact_path() does not
// force them to a user name but still sends them through redact_fname().
const std::vector<std::u32string>& generic_users() {
  static const std::vector<std::u32string> s = {
      U"all users", U"default user", U"root",    U"user",    U"admin",    U"guest",    U"owner",     U"public",
      U"shared",    U"appdata",      U"default", U"desktop", U"library",  U"onedrive", U"documents", U"administrator"};
  return s;
}

bool listed(const std::vector<std::u32string>& list, std::u32string_view v) {
  return std::find(list.begin(), list.end(), to_lower(v)) != list.end();
}

// A cursor over object bytes whose every read is bounds-checked.
struct Cursor {
  std::string_view b;
  size_t at = 0;
  // at never passes b.size(), so the subtraction cannot wrap, while at + n could overflow where
  // size_t is 32 bits.
  void need(size_t n) const {
    if (n > b.size() - at) throw ObjFail("short field");
  }
  uint16_t u16() {
    need(2);
    uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
    at += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  std::string bytes(size_t n) {
    need(n);
    std::string v(b.substr(at, n));
    at += n;
    return v;
  }
  std::string asciiz() {
    size_t end = b.find('\0', at);
    if (end == std::string_view::npos) throw ObjFail("unterminated text");
    std::string v(b.substr(at, end - at));
    at = end + 1;
    return v;
  }
  std::string lpas() { return bytes(u32()); }
  std::string rest() {
    std::string v(b.substr(at));
    at = b.size();
    return v;
  }
};

void put16(std::string& o, uint32_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& o, uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

// Accepts whatever bytes it gets: if the strict cp1252 reading fails, each byte becomes the code
// point of the same number.
std::u32string from_ansi(std::string_view raw) {
  if (auto t = decode_codec(raw, "cp1252")) return *t;
  std::u32string out;
  for (char c : raw) out += static_cast<unsigned char>(c);
  return out;
}

// Encodes one character at a time, so a character outside cp1252 costs a single "?" and not the
// whole text.
std::string to_ansi(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    auto b = encode_codec(std::u32string(1, c), "cp1252");
    out += b ? *b : "?";
  }
  return out;
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The extension a stored name may bring into a temporary name: a dot and 1
// to 10 ASCII letters or digits, else none.
std::string safe_ext(std::string_view ext) {
  if (ext.size() < 2 || ext.size() > 11 || ext[0] != '.') return {};
  for (char c : ext.substr(1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return lower_ascii(ext);
}

std::string ooxml_ext(std::string_view blob) {
  std::vector<std::string> names;
  try {
    zip::Reader r(zip::memory_source(blob));
    for (const auto& e : r.entries()) names.push_back(e.name);
  } catch (const std::exception&) {
    throw ObjFail("damaged zip");
  }
  auto any = [&](std::string_view p) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return starts(n, p); });
  };
  if (any("word/")) return ".docx";
  if (any("xl/")) return ".xlsx";
  if (any("ppt/")) return ".pptx";
  if (std::find(names.begin(), names.end(), "content.xml") != names.end()) return ".odt";
  throw ObjFail("zip of no known document kind");
}

std::string sniff_ext(std::string_view blob) {
  if (starts(blob, "PK\x03\x04")) return ooxml_ext(blob);
  if (starts(blob, "%PDF-")) return ".pdf";
  if (starts(blob, "\x89PNG\r\n\x1a\n")) return ".png";
  if (starts(blob, "\xFF\xD8\xFF")) return ".jpg";
  if (starts(blob, "BM")) return ".bmp";
  // The length 4 is given because both marks contain a NUL, at which a plain literal would be cut
  // short: "MM\0*" would match a mere "MM".
  if (starts(blob, std::string_view("II*\0", 4)) || starts(blob, std::string_view("MM\0*", 4))) return ".tif";
  size_t i = 0;
  while (i < blob.size() && std::string_view("\xEF\xBB\xBF\xFF\xFE \t\r\n").find(blob[i]) != std::string_view::npos) ++i;
  if (blob.substr(i, 5) == "{\\rtf") return ".rtf";
  return {};
}

bool is_picture(const std::string& ext) { return ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".tif"; }

// Tries UTF-16 with a byte order mark, then strict UTF-8, then cp1252. None means binary, which
// blob_texts() answers by scanning for printable runs.
std::optional<std::u32string> decode_text(std::string_view blob) {
  if (starts(blob, "\xFF\xFE") || starts(blob, "\xFE\xFF")) {
    bool le = blob[0] == '\xFF';
    std::u32string out;
    for (size_t k = 2; k + 1 < blob.size(); k += 2) {
      char32_t u = le ? (static_cast<uint8_t>(blob[k]) | static_cast<uint8_t>(blob[k + 1]) << 8)
                      : (static_cast<uint8_t>(blob[k]) << 8 | static_cast<uint8_t>(blob[k + 1]));
      // Joins a low half with the high half stored just before: D83D then DE00 becomes 1F600. A
      // half without a partner is kept as it is.
      if (u >= 0xDC00 && u <= 0xDFFF && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
        out.back() = 0x10000 + ((out.back() - 0xD800) << 10) + (u - 0xDC00);
      else
        out += u;
    }
    return out;
  }
  if (blob.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view body = starts(blob, "\xEF\xBB\xBF") ? blob.substr(3) : blob;
  if (auto t = decode_utf8_strict(body)) return *t;
  // from_ansi() accepts any bytes, so a control character other than 9 to 13 in the first 64 KB is
  // what rules text out.
  for (unsigned char c : blob.substr(0, 65536))
    if (c < 9 || (c >= 14 && c <= 31)) return std::nullopt;
  return from_ansi(blob);
}

std::u32string html_unescape(std::u32string_view s) {
  static const std::vector<std::pair<std::u32string, char32_t>> named = {
      {U"amp", U'&'}, {U"lt", U'<'}, {U"gt", U'>'}, {U"quot", U'"'}, {U"apos", U'\''}, {U"nbsp", U'\u00A0'}};
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(U';', i);
    if (semi == std::u32string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::u32string_view name = s.substr(i + 1, semi - i - 1);
    std::optional<char32_t> c;
    if (!name.empty() && name[0] == U'#') {
      bool hex = name.size() > 1 && (name[1] == U'x' || name[1] == U'X');
      std::string digits = to_utf8(name.substr(hex ? 2 : 1));
      try {
        if (!digits.empty()) c = static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
      } catch (const std::exception&) {
      }
    } else {
      for (const auto& [n, v] : named)
        if (n == name) c = v;
    }
    // An unknown name, an unreadable number or a value past U+10FFFF leaves the ampersand as it
    // stands, and scanning goes on with the next character.
    if (!c || *c > 0x10FFFF) {
      out += s[i];
      continue;
    }
    out += *c;
    i = semi;
  }
  return out;
}

std::vector<std::u32string> xml_text_nodes(std::u32string_view s) {
  std::vector<std::u32string> out;
  for (size_t gt = s.find(U'>'); gt != std::u32string_view::npos; gt = s.find(U'>', gt + 1)) {
    size_t lt = s.find(U'<', gt + 1);
    std::u32string_view t = s.substr(gt + 1, (lt == std::u32string_view::npos ? s.size() : lt) - gt - 1);
    if (!is_blank(t)) out.push_back(html_unescape(t));
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'"' && s[i] != U'\'') continue;
    size_t close = s.find(s[i], i + 1);
    if (close == std::u32string_view::npos) break;
    std::u32string_view v = s.substr(i + 1, close - i - 1);
    if (v.find_first_of(U" @") != std::u32string_view::npos) out.push_back(html_unescape(v));
    i = close;
  }
  return out;
}

// An ending of 1 to 6 ASCII letters or digits is kept: for "offer 12.docx" the part "offer 12" is
// redacted and ".docx" put back. An empty name, or one that is just an ending, is returned
// unchanged.
std::u32string redact_fname(Context& ctx, std::u32string_view name) {
  size_t dot = name.rfind(U'.');
  size_t cut = name.size();
  if (dot != std::u32string_view::npos && name.size() - dot >= 2 && name.size() - dot <= 7) {
    bool ok = true;
    for (char32_t c : name.substr(dot + 1)) ok = ok && c < 128 && std::isalnum(static_cast<int>(c));
    if (ok) cut = dot;
  }
  if (cut == 0) return std::u32string(name);
  return ctx.redact_slug(name.substr(0, cut)) + std::u32string(name.substr(cut));
}

// Splits the path into runs of separators, which are copied, and parts. In "C:\Users\jdoe\a.txt"
// the drive is copied, "jdoe" is forced to a user name because "Users" came before it, and "Users"
// and "a.txt" go through redact_fname().
std::u32string redact_path(Context& ctx, std::u32string_view path) {
  std::u32string out;
  std::u32string prev;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    bool sep = path[i] == U'\\' || path[i] == U'/';
    while (j < path.size() && (path[j] == U'\\' || path[j] == U'/') == sep) ++j;
    std::u32string_view part = path.substr(i, j - i);
    if (sep) {
      out += part;
    } else {
      bool drive = part.size() == 2 && part[1] == U':';
      if (drive || part == U"." || part == U".." || part == U"~") out += part;
      else if (part.size() >= 2 && listed(home_dirs(), prev) && !listed(generic_users(), part))
        out += ctx.force(part, "USERNAME");
      else
        out += redact_fname(ctx, part);
      // Holds the part as read, not its redacted form, or the test for a home directory could
      // miss.
      prev = part;
    }
    i = j;
  }
  return out;
}

std::string redact_ansi_name(Context& ctx, const std::string& raw, bool is_path) {
  std::u32string v = from_ansi(raw);
  std::u32string r = is_path ? redact_path(ctx, v) : redact_fname(ctx, v);
  // An unchanged name returns its original bytes, so bytes that cp1252 cannot write back stay
  // intact.
  return r == v ? raw : to_ansi(r);
}

// Runs the handler of the embedded file's type on it.
std::pair<std::string, std::string> run_embedded(Context& ctx, std::string ext, std::string_view blob) {
  // A dry run returns the payload before the depth and type checks, so these raise nothing then.
  if (ctx.dry()) return {std::string(blob), ext};
  if (embed_depth >= EMBED_MAX) throw ObjFail("nested too deeply");
  if (!ctx.inner()) throw ObjFail("no handler road");
  // The extension becomes part of a file name below, so one that safe_ext() refuses is dropped.
  // Text is then handled as ".txt", and other data fails.
  ext = safe_ext(ext);
  if (ext.empty() && decode_text(blob)) ext = ".txt";
  if (ext.empty()) throw ObjFail("no type");
  // Must live until the function returns, as the result is read back from inside it. "out" is a
  // folder of its own so that the place of the output can be checked.
  TempDir tmp("tw-obj-");
  fs::path in = tmp.path() / ("embedded" + ext);
  fs::create_directory(tmp.path() / "out");
  fs::path out = tmp.path() / "out" / ("embedded" + ext);
  atomic_write(in, blob);
  std::optional<FileStats> r;
  {
    NestingScope scope;
    // The count must go back down on each way out, or later objects on this thread would hit the
    // limit early. Ordinary exceptions become ObjFail; others pass through unchanged.
    ++embed_depth;
    try {
      r = ctx.inner()(ext, in, out, ctx.engine());
    } catch (const std::exception&) {
      --embed_depth;
      throw ObjFail("handler failed");
    } catch (...) {
      --embed_depth;
      throw;
    }
    --embed_depth;
  }
  if (!r) throw ObjFail("no handler");
  // Anything not read whole fails: nothing unchecked is kept as checked.
  if (r->status != FileStatus::ok) throw ObjFail("handler did not read it whole");
  fs::path written = out;
  std::string new_ext = ext;
  if (r->output && !r->output->empty()) {
    fs::path o(*r->output);
    if (o.is_relative()) o = out.parent_path() / o;
    std::error_code ec;
    // Both paths are resolved before comparing, so that ".." and symbolic links are seen through;
    // the file must lie directly in the folder.
    fs::path real = fs::weakly_canonical(o, ec), folder = fs::weakly_canonical(tmp.path() / "out", ec);
    if (ec || real.parent_path() != folder) throw ObjFail("output outside its folder");
    written = real;
    new_ext = lower_ascii(written.extension().string());
  } else if (r->converted_to && !r->converted_to->empty()) {
    new_ext = lower_ascii(*r->converted_to);
    if (new_ext[0] != '.') new_ext.insert(new_ext.begin(), '.');
    if (safe_ext(new_ext).empty()) throw ObjFail("odd converted type");
    written = fs::path(out).replace_extension(new_ext);
  }
  if (!fs::exists(written)) throw ObjFail("nothing written");
  // Reached only after the checks above, so a failed object merges no result.
  ctx.merge_inner(*r, "embedded file: ");
  std::ifstream f(written, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return {data, new_ext.empty() ? ext : new_ext};
}

// Reads the package record in stored order, runs the payload through run_embedded(), redacts the
// names stored around it and writes the fields back in the same order.
std::string pkg_redact(std::string_view native, Context& ctx) {
  Cursor c{native};
  uint16_t sig = c.u16();
  std::string label = c.asciiz(), source = c.asciiz();
  uint16_t reserved = c.u16(), kind = c.u16();
  if (kind != 3) throw ObjFail("packaged link");
  std::string temp = c.lpas();
  if (!temp.empty() && temp.back() == '\0') temp.pop_back();
  std::string data = c.lpas();
  std::vector<std::u32string> tail;
  bool tail_ok = false;
  try {
    // Works on a copy of the cursor. If the tail does not parse to its last byte, tail_ok is false
    // and the tail is left out of the result, so its unread names are not carried over.
    Cursor t = c;
    for (int k = 0; k < 3 && t.at < t.b.size(); ++k) {
      uint32_t n = t.u32();
      // n counts 16-bit units. Comparing it with half the bytes left avoids multiplying an
      // unchecked length.
      if (n > (t.b.size() - t.at) / 2) throw ObjFail("tail");
      std::string raw = t.bytes(static_cast<size_t>(n) * 2);
      std::u32string s;
      for (size_t i = 0; i + 1 < raw.size(); i += 2)
        s += static_cast<char32_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8);
      tail.push_back(s);
    }
    tail_ok = t.at == t.b.size() && !tail.empty();
  } catch (const ObjFail&) {
    tail_ok = false;
  }
  auto last = [](const std::string& p) {
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
  };
  std::string name = !label.empty() ? label : !last(source).empty() ? last(source) : last(temp);
  std::string ext = lower_ascii(fs::path(name).extension().string());
  auto [fresh, new_ext] = run_embedded(ctx, ext, data);
  std::string new_label = label.empty() ? label : redact_ansi_name(ctx, label, false);
  std::string new_source = redact_ansi_name(ctx, source, true);
  std::string new_temp = redact_ansi_name(ctx, temp, true);
  // If the payload came back as another type, the stored names follow: with ".doc" turned into
  // ".docx", "offer.doc" becomes "offer.docx". Names with another ending stay.
  auto reext = [&](std::string s) {
    if (new_ext == ext || ext.empty() || s.size() < ext.size()) return s;
    if (lower_ascii(s.substr(s.size() - ext.size())) == ext) s = s.substr(0, s.size() - ext.size()) + new_ext;
    return s;
  };
  std::string out;
  put16(out, sig);
  out += reext(new_label) + '\0';
  out += reext(new_source) + '\0';
  put16(out, reserved);
  put16(out, kind);
  // The NUL is part of the counted length here, unlike the label and source, which carry no
  // length.
  std::string t = reext(new_temp) + '\0';
  put32(out, static_cast<uint32_t>(t.size()));
  out += t;
  put32(out, static_cast<uint32_t>(fresh.size()));
  out += fresh;
  if (tail_ok) {
    for (size_t k = 0; k < tail.size(); ++k) {
      // The second of up to three strings is treated as a bare file name, the others as paths.
      std::u32string s = k == 1 ? redact_fname(ctx, tail[k]) : redact_path(ctx, tail[k]);
      if (new_ext != ext && !ext.empty() && s.size() >= ext.size() &&
          lower_ascii(to_utf8(s.substr(s.size() - ext.size()))) == ext)
        s = s.substr(0, s.size() - ext.size()) + ascii32(new_ext);
      // The count is in 16-bit units. Writing "?" for a character above FFFF keeps one unit per
      // character, so the count stays true.
      put32(out, static_cast<uint32_t>(s.size()));
      for (char32_t ch : s) put16(out, ch > 0xFFFF ? U'?' : ch);
    }
  }
  return out;
}

// Redacts what it can, drops presentation and property streams with personal data, and throws
// ObjFail for what it cannot handle. Children are moved into kept, so after a throw the tree is
// partly emptied and must be discarded.
void walk_streams(cfb::Node& node, bool top, Context& ctx, bool& changed) {
  std::vector<cfb::Node> kept;
  for (cfb::Node& k : node.kids) {
    if (!k.stream) {
      walk_streams(k, false, ctx, changed);
      kept.push_back(std::move(k));
      continue;
    }
    std::string lname = lower_ascii(k.name);
    const std::string& d = k.data;
    if (top && k.name == "\x01Ole10Native") {
      Cursor c{d};
      uint32_t n = c.u32();
      std::string payload = c.bytes(n);
      std::string fresh = pkg_redact(payload, ctx);
      if (fresh != payload) {
        std::string nd;
        put32(nd, static_cast<uint32_t>(fresh.size()));
        k.data = nd + fresh;
        changed = true;
      }
    } else if (top && (lname == "package" || lname == "contents") && !sniff_ext(d).empty()) {
      auto [fresh, ext] = run_embedded(ctx, sniff_ext(d), d);
      if (fresh != d) {
        k.data = fresh;
        changed = true;
      }
    } else if (std::find(binary_doc_streams().begin(), binary_doc_streams().end(), lname) !=
                   binary_doc_streams().end() &&
               !printable(d).empty()) {
      // Such a stream cannot be rewritten here, so one with readable text fails the object instead
      // of passing through.
      throw ObjFail("whole binary document");
    } else if (starts(k.name, "\x02OlePres") || starts(k.name, "\x05")) {
      if (ctx.has_pii(printable(d))) {
        // Skipping the push into kept removes the stream from the tree. The embedded payload is
        // held in other streams, so the object itself remains.
        changed = true;
        continue;
      }
    } else if (starts(d, "PK\x03\x04") || starts(d, "%PDF") || cfb::is_compound(d)) {
      throw ObjFail("nested document");
    } else if (ctx.has_pii(blob_texts(d))) {
      throw ObjFail("personal data in a stream");
    }
    kept.push_back(std::move(k));
  }
  node.kids = std::move(kept);
}

}  // namespace

std::string ole2_redact(std::string_view data, Context& ctx) {
  cfb::Node tree;
  try {
    tree = cfb::read(data);
  } catch (const std::exception&) {
    throw ObjFail("damaged compound file");
  }
  bool changed = false;
  walk_streams(tree, true, ctx, changed);
  // Without a change the original bytes are returned rather than a rewritten tree, so an untouched
  // object stays identical.
  if (!changed || ctx.dry()) return std::string(data);
  return cfb::write(tree);
}

namespace {

std::string ole1_redact(std::string_view raw, Context& ctx) {
  Cursor c{raw};
  uint32_t version = c.u32(), format = c.u32();
  if (format != 2) throw ObjFail("not an embedded object");
  std::string cls = c.lpas(), topic = c.lpas(), item = c.lpas();
  std::string native = c.lpas();
  std::string pres = c.rest();
  std::string klass;
  for (char ch : cls)
    if (ch) klass += ch;
  klass = lower_ascii(to_utf8(trim(from_ansi(klass))));
  std::string fresh = native;
  std::string kind = sniff_ext(native);
  if (cfb::is_compound(native)) fresh = ole2_redact(native, ctx);
  else if (klass == "package") fresh = pkg_redact(native, ctx);
  else if (is_picture(kind)) throw ObjFail("pictures are not read here");
  else if (!kind.empty()) fresh = run_embedded(ctx, kind, native).first;
  else {
    // Native data of unknown kind cannot be rewritten, so it is searched together with the topic,
    // item and presentation. Personal data fails the object; otherwise it is returned as it came.
    std::vector<std::u32string> texts = blob_texts(native);
    for (const std::string& n : {topic, item}) texts.push_back(from_ansi(n));
    auto p = printable(pres);
    texts.insert(texts.end(), p.begin(), p.end());
    if (ctx.has_pii(texts)) throw ObjFail("personal data in an object");
    return std::string(raw);
  }
  // Takes off trailing NULs for the redaction and puts one back. A value that is empty or just
  // NULs is returned unchanged.
  auto name_field = [&](const std::string& v) {
    std::string t = v;
    while (!t.empty() && t.back() == '\0') t.pop_back();
    if (t.empty()) return v;
    return redact_ansi_name(ctx, t, true) + '\0';
  };
  std::string new_topic = name_field(topic), new_item = name_field(item);
  if (pres.size() >= 8) {
    Cursor p{pres};
    p.u32();
    uint32_t pformat = p.u32();
    // A nonzero format means a stored presentation of the content follows. Once the payload
    // changed, or the presentation holds personal data, it is replaced by a version and format 0,
    // which stands for no presentation.
    if (pformat != 0 && (fresh != native || ctx.has_pii(printable(pres)))) {
      pres.clear();
      put32(pres, version);
      put32(pres, 0);
    }
  }
  std::string out;
  put32(out, version);
  put32(out, format);
  for (const std::string* f : {&cls, &new_topic, &new_item, &fresh}) {
    put32(out, static_cast<uint32_t>(f->size()));
    out += *f;
  }
  out += pres;
  return out == raw ? std::string(raw) : out;
}

}  // namespace

std::u32string xml_redact_text(std::u32string_view s, Context& ctx) {
  std::u32string out;
  size_t at = 0;
  while (at < s.size()) {
    size_t lt = s.find(U'<', at);
    if (lt == std::u32string_view::npos) {
      out += s.substr(at);
      break;
    }
    size_t gt = s.find(U'>', lt);
    if (gt == std::u32string_view::npos) {
      out += s.substr(at);
      break;
    }
    out += s.substr(at, gt + 1 - at);
    size_t next = s.find(U'<', gt + 1);
    size_t end = next == std::u32string_view::npos ? s.size() : next;
    std::u32string_view text = s.substr(gt + 1, end - gt - 1);
    std::u32string_view tag = s.substr(lt + 1, gt - lt - 1);
    size_t name_end = 0;
    while (name_end < tag.size() && (is_letter(tag[name_end]) || is_digit(tag[name_end]) ||
                                     std::u32string_view(U"_:.-").find(tag[name_end]) != std::u32string_view::npos))
      ++name_end;
    // Closing tags, comments and declarations begin with a character outside the name set, so
    // name_end is 0 and the text behind them is copied unchanged.
    bool opening = name_end > 0 && (tag.empty() || tag.back() != U'/');
    if (!opening || is_blank(text)) {
      out += text;
      at = end;
      continue;
    }
    std::u32string name(tag.substr(0, name_end));
    size_t colon = name.rfind(U':');
    if (colon != std::u32string::npos) name = name.substr(colon + 1);
    std::u32string decoded = html_unescape(text);
    // The element name without its prefix serves as context: "dc:creator" gives "creator: ". The
    // text is planned with its entities resolved, so the offsets refer to decoded and not to text.
    Plan plan = ctx.plan(decoded, name + U": ");
    if (plan.empty()) {
      out += text;
    } else {
      std::u32string fresh;
      size_t k = 0;
      // Expects the items in order and without overlap, because k only moves forward.
      for (const Item& i : plan) {
        fresh += decoded.substr(k, i.start - k) + i.replacement;
        k = i.end;
      }
      fresh += decoded.substr(k);
      // The decoded text must be escaped again. With an empty plan the original text is copied
      // instead, so its own entities survive.
      for (char32_t ch : fresh) {
        if (ch == U'&') out += U"&amp;";
        else if (ch == U'<') out += U"&lt;";
        else if (ch == U'>') out += U"&gt;";
        else out += ch;
      }
    }
    at = end;
  }
  return out;
}


std::vector<std::u32string> printable(std::string_view data) {
  std::vector<std::u32string> out;
  auto keep = [&](std::u32string run) {
    // Short runs and runs with fewer than three letters turn up in binary data by chance: "AB12"
    // is dropped, "text" is kept.
    if (run.size() < 4) return;
    if (std::count_if(run.begin(), run.end(), [](char32_t c) { return is_letter(c); }) >= 3) out.push_back(run);
  };
  auto good = [](unsigned char b) { return (b >= 0x20 && b <= 0x7E) || b >= 0xA0; };
  std::string run;
  for (size_t i = 0; i <= data.size(); ++i) {
    if (i < data.size() && good(static_cast<unsigned char>(data[i]))) {
      run += data[i];
      continue;
    }
    if (run.size() >= 4) keep(from_ansi(run));
    run.clear();
  }
  // Looks for UTF-16LE text, a printable byte followed by 0, from an even and then from an odd
  // offset, since nothing says how the text is aligned.
  for (size_t from = 0; from < 2; ++from) {
    std::string wide;
    for (size_t i = from; i + 1 < data.size() + 1; i += 2) {
      bool ok = i + 1 < data.size() && data[i + 1] == '\0' && good(static_cast<unsigned char>(data[i]));
      if (ok) {
        wide += data[i];
        continue;
      }
      if (wide.size() >= 4) keep(from_ansi(wide));
      wide.clear();
    }
    if (wide.size() >= 4) keep(from_ansi(wide));
  }
  return out;
}

std::vector<std::u32string> blob_texts(std::string_view blob) {
  auto text = decode_text(blob);
  if (!text) return printable(blob);
  std::u32string_view t = trim(*text);
  if (!t.empty() && t[0] == U'<') {
    auto nodes = xml_text_nodes(*text);
    // The whole text is added because the pieces leave out tags and attribute values without a
    // blank or "@".
    nodes.push_back(*text);
    return nodes;
  }
  return {*text};
}

std::string objdata_redact(std::string_view raw, Context& ctx) {
  if (raw.size() >= 8) {
    Cursor c{raw};
    uint32_t w0 = c.u32(), w1 = c.u32();
    // Bytes with another version or format are not taken for an OLE1 header. Formats 1, 3 and 5
    // are sent on too, and ole1_redact() refuses them.
    if ((w0 == 0x0501 || w0 == 0x0500 || w0 == 1) && (w1 == 1 || w1 == 2 || w1 == 3 || w1 == 5))
      return ole1_redact(raw, ctx);
  }
  if (cfb::is_compound(raw)) return ole2_redact(raw, ctx);
  if (ctx.has_pii(blob_texts(raw))) throw ObjFail("personal data in object data");
  return std::string(raw);
}

// None means personal data was found in a form that is not rewritten here; otherwise the result is
// the store, redacted where it was text.
std::optional<std::string> datastore_redact(std::string_view raw, Context& ctx) {
  std::string_view data = raw;
  bool wrapped = false;
  std::string native;
  if (raw.size() >= 12) {
    Cursor c{raw};
    uint32_t w0 = c.u32(), w1 = c.u32();
    if ((w0 == 0x0501 || w0 == 0x0500) && w1 == 2) {
      wrapped = true;
      try {
        // Class, topic and item are skipped. native is declared outside the block because data
        // keeps a view of it; a short field falls back to the raw bytes.
        c.lpas();
        c.lpas();
        c.lpas();
        native = c.lpas();
        data = native;
      } catch (const ObjFail&) {
        data = raw;
      }
    }
  }
  if (cfb::is_compound(data)) {
    try {
      cfb::Node tree = cfb::read(data);
      std::vector<std::u32string> texts;
      std::vector<const cfb::Node*> todo = {&tree};
      while (!todo.empty()) {
        const cfb::Node* n = todo.back();
        todo.pop_back();
        for (const cfb::Node& k : n->kids) {
          if (k.stream) {
            auto t = blob_texts(k.data);
            texts.insert(texts.end(), t.begin(), t.end());
          } else {
            todo.push_back(&k);
          }
        }
      }
      if (ctx.has_pii(texts)) return std::nullopt;
    } catch (const std::exception&) {
      if (ctx.has_pii(printable(data))) return std::nullopt;
    }
    return std::string(raw);
  }
  auto text = decode_text(data);
  // Binary or wrapped data is searched, not rewritten, because a new payload would not fit the
  // lengths in the wrapper.
  if (!text || wrapped) {
    if (ctx.has_pii(blob_texts(data))) return std::nullopt;
    return std::string(raw);
  }
  std::u32string_view t = trim(*text);
  std::u32string fresh = (!t.empty() && t[0] == U'<') ? xml_redact_text(*text, ctx) : ctx.redact(*text);
  if (fresh == *text) return std::string(raw);
  if (starts(raw, "\xFF\xFE")) {
    std::string out = "\xFF\xFE";
    for (char32_t c : fresh) {
      if (c > 0xFFFF) {
        // U+1F600 is split into D83D and DE00, since 0xF600 >> 10 is 0x3D and its low ten bits are
        // 0x200.
        put16(out, 0xD800 + ((c - 0x10000) >> 10));
        put16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        put16(out, c);
      }
    }
    return out;
  }
  // The UTF-8 mark is kept if there was one; changed text that did not begin with the UTF-16LE
  // mark comes out as UTF-8.
  return (starts(raw, "\xEF\xBB\xBF") ? std::string("\xEF\xBB\xBF") : std::string()) + to_utf8(fresh);
}

}  // namespace tw::legacy
