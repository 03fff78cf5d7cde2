// VBA projects read for their texts: the compression of VBA streams, the
// records of the `dir` stream that name the modules and the project's
// descriptions, and the module source read line by line for literals and
// comments. The compound file is read by the shared reader, which checks
// every chain and size.
#include "formats/office/macros.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/text/codecs.h"

namespace tw::office {
namespace {

[[noreturn]] void damaged(const char* why) { throw Error(why, ErrorKind::damaged); }

// The caller makes sure that at + 1 lies inside the data, since indexing a view is unchecked. The
// bytes 34 12 (hex) give 0x1234; the casts stop a negative char from spreading its sign.
uint32_t le16(std::string_view d, size_t at) {
  return uint32_t(static_cast<uint8_t>(d[at])) | uint32_t(static_cast<uint8_t>(d[at + 1])) << 8;
}
uint32_t le32(std::string_view d, size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, hence the unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The codec of a project's code page.
std::string codec_of(uint32_t code_page) {
  // 65001 and 1200 are the Windows numbers of UTF-8 and little-endian UTF-16; other numbers become
  // a name such as "cp1252".
  if (code_page == 65001) return "utf-8";
  if (code_page == 1200) return "utf-16-le";
  return "cp" + std::to_string(code_page);
}

// Bytes decoded in a codec, undecodable bytes replaced: a line that does not
// decode whole is read byte by byte.
std::u32string decode_lenient(std::string_view raw, const std::string& codec) {
  if (auto whole = decode_codec(raw, codec)) return *whole;
  // An unknown codec falls back to cp1252. This relies on known_codec accepting that name, or the
  // call would repeat itself.
  if (!known_codec(codec)) return decode_lenient(raw, "cp1252");
  std::u32string out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    // The newline stays with its line, so the joined result keeps the line breaks that lines_of
    // needs later.
    end = end == std::string_view::npos ? raw.size() : end + 1;
    const std::string_view line = raw.substr(start, end - start);
    if (auto t = decode_codec(line, codec)) {
      out += *t;
    } else {
      // Only the line that failed is split into bytes. A byte that cannot be decoded alone becomes
      // U+FFFD, while the lines around it keep their full decoding.
      for (char c : line) {
        auto one = decode_codec(std::string_view(&c, 1), codec);
        out += one ? *one : std::u32string(1, U'\uFFFD');
      }
    }
    start = end;
  }
  return out;
}

bool blank(char32_t c) { return c == U' ' || c == U'\t'; }

std::u32string trimmed(std::u32string_view s, std::u32string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::u32string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return std::u32string(s.substr(b, e - b + 1));
}

void add(std::vector<std::u32string>& texts, std::u32string text) {
  if (!text.empty()) texts.push_back(std::move(text));
}

// One source line: its literals (when not blank) and its comment.
void read_line(std::u32string_view line, std::vector<std::u32string>& texts) {
  size_t lead = 0;
  while (lead < line.size() && blank(line[lead])) ++lead;
  // Attribute lines carry a module's settings, such as its VB_Name, and are not written by hand as
  // code, so their literals are not collected.
  if (line.substr(lead).starts_with(U"Attribute ")) return;
  // A copy of the line with its literals emptied, so that an apostrophe within a string does not
  // start a comment: x = "it's" ' note becomes x = "" ' note.
  std::u32string emptied;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != U'"') {
      emptied += line[i];
      continue;
    }
    std::u32string content;
    size_t j = i + 1;
    bool closed = false;
    while (j < line.size()) {
      if (line[j] != U'"') {
        content += line[j++];
      } else if (j + 1 < line.size() && line[j + 1] == U'"') {
        content += U'"';
        j += 2;
      } else {
        closed = true;
        break;
      }
    }
    // Without a closing quote no literal is recorded, and the rest of the line is copied as it
    // stands for the comment search.
    if (!closed) {
      emptied += line.substr(i);
      break;
    }
    if (!trimmed(content, U" \t").empty()) texts.push_back(content);
    emptied += U"\"\"";
    // i now stands on the closing quote, and the loop's own step moves past it.
    i = j;
  }
  if (size_t q = emptied.find(U'\''); q != std::u32string::npos) {
    add(texts, trimmed(std::u32string_view(emptied).substr(q + 1), U" \t"));
    return;
  }
  // `lead` also fits the emptied copy, because the blanks before the first quote are copied
  // unchanged. The comment itself is cut from the original line, so quoted words in it stay in
  // place.
  std::u32string_view rest = std::u32string_view(emptied).substr(lead);
  if (rest.size() >= 4 && (rest[0] == U'r' || rest[0] == U'R') && (rest[1] == U'e' || rest[1] == U'E') &&
      (rest[2] == U'm' || rest[2] == U'M') && rest[3] == U' ')
    add(texts, trimmed(line.substr(lead + 4), U" \t"));
}

std::vector<std::u32string_view> lines_of(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  size_t start = 0;
  // The loop runs one step past the end to deliver the last line. "a\r\nb" gives "a" and "b", and
  // empty text gives one empty line. The views point into `text`, which must outlive them.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U'\r' && text[i] != U'\n') continue;
    out.push_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == U'\r' && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  return out;
}

// The storage that holds the first stream whose path ends with "vba/dir".
const cfb::Node* vba_folder(const cfb::Node& node, const std::string& path) {
  for (const cfb::Node& kid : node.kids) {
    const std::string p = path.empty() ? kid.name : path + "/" + kid.name;
    if (kid.stream) {
      // The storage is returned rather than the stream, since the module streams are looked up
      // beside `dir`. The pointer leads into the tree held by the caller.
      if (ascii_lower(p).ends_with("vba/dir")) return &node;
      continue;
    }
    if (const cfb::Node* found = vba_folder(kid, p)) return found;
  }
  return nullptr;
}

const cfb::Node* stream_named(const cfb::Node& folder, const std::string& name) {
  const std::string want = ascii_lower(name);
  for (const cfb::Node& kid : folder.kids)
    if (kid.stream && ascii_lower(kid.name) == want) return &kid;
  return nullptr;
}

// A module's source: the name of its stream, and the offset in that stream where the compressed
// container begins.
struct Module {
  std::string stream;
  uint32_t offset = 0;
};

}  // namespace

std::string ovba_decompress(std::string_view d, size_t cap) {
  if (d.empty() || d[0] != 1) damaged("not a compressed VBA container");
  std::string out;
  size_t pos = 1;
  // pos never passes d.size(), so the unsigned difference cannot wrap. A single byte left at the
  // end is ignored.
  while (d.size() - pos >= 2) {
    const uint32_t header = le16(d, pos);
    pos += 2;
    // The low 12 bits hold the chunk's data length less one: a header of 0xB003 means four bytes
    // follow. The minimum keeps a truncated chunk inside the data.
    const size_t chunk_end = std::min(d.size(), pos + (header & 0x0FFF) + 1);
    const size_t chunk_start = out.size();
    // With the top bit clear the chunk is stored raw, and 4096 bytes are taken, or what is left,
    // whatever length the header gives.
    if (!(header & 0x8000)) {
      const size_t n = std::min<size_t>(4096, d.size() - pos);
      out.append(d.substr(pos, n));
      pos += n;
      if (out.size() > cap) damaged("VBA stream too large");
      continue;
    }
    while (pos < chunk_end) {
      // One flag byte governs up to eight items, lowest bit first: 0 is a literal byte, 1 a
      // two-byte copy token.
      const uint8_t flags = static_cast<uint8_t>(d[pos++]);
      for (int bit = 0; bit < 8 && pos < chunk_end; ++bit) {
        if (!(flags >> bit & 1)) {
          out += d[pos++];
          continue;
        }
        if (chunk_end - pos < 2) {
          pos = chunk_end;
          break;
        }
        const uint32_t token = le16(d, pos);
        pos += 2;
        // The split of a token depends on how much this chunk has produced so far. With 100 bytes
        // done, `bits` stops at 7 (128 >= 100), leaving 9 bits for the length.
        const size_t done = out.size() - chunk_start;
        int bits = 4;
        while (bits < 12 && (size_t{1} << bits) < done) ++bits;
        // With 10 bytes done, `bits` is 4 and the token 0x2001 means offset 3, length 4: after
        // "abc" it appends "abca".
        const size_t offset = (token >> (16 - bits)) + 1;
        const size_t length = (token & ((1u << (16 - bits)) - 1)) + 3;
        // This keeps the copy within its own chunk, and since offset is at least 1 it also proves
        // that `out` is not empty before out.back() is read.
        if (offset > done) damaged("bad VBA copy token");
        // The copy may overlap what it produces: a run of one byte, a
        // repeated pattern, or a plain copy from further back.
        if (offset == 1) {
          out.append(length, out.back());
        } else if (offset >= length) {
          out.append(out.data() + out.size() - offset, length);
        } else {
          for (size_t k = 0; k < length; ++k) out += out[out.size() - offset];
        }
        // Tested after each token, so the excess is at most one copy. Literals need no test of
        // their own: each costs a byte of input.
        if (out.size() > cap) damaged("VBA stream too large");
      }
    }
    pos = chunk_end;
  }
  return out;
}

std::vector<std::u32string> vba_texts(std::string_view project) {
  const cfb::Node root = cfb::read(project);
  const cfb::Node* folder = vba_folder(root, "");
  if (!folder) damaged("no VBA dir stream");
  const cfb::Node* dir_stream = stream_named(*folder, "dir");
  if (!dir_stream) damaged("no VBA dir stream");
  const std::string dir = ovba_decompress(dir_stream->data);

  std::vector<std::u32string> texts;
  std::string codec = "cp1252";
  std::vector<Module> modules;
  std::optional<std::string> current;
  // A record is a two-byte id, a four-byte size and its data. Record 9 is always followed by six
  // bytes, whatever its size field says.
  for (size_t pos = 0; dir.size() - pos >= 6;) {
    const uint32_t id = le16(dir, pos);
    const size_t size = id == 9 ? 6 : le32(dir, pos + 2);
    pos += 6;
    // A record that overruns the stream ends the reading but keeps the texts and modules found so
    // far.
    if (size > dir.size() - pos) break;
    const std::string_view data = std::string_view(dir).substr(pos, size);
    pos += size;
    switch (id) {
      case 3:
        // The code page applies to the records that follow; those before it were decoded as
        // cp1252.
        if (size >= 2) codec = codec_of(le16(data, 0));
        break;
      case 25:
      case 26:
        // The later of these records replaces the earlier, and record 49 then pairs its offset
        // with the name last seen.
        current = to_utf8(decode_lenient(data, codec));
        break;
      case 49:
        if (size >= 4 && current) modules.push_back({*current, le32(data, 0)});
        break;
      case 5: case 6: case 12: case 28: case 61: case 64: case 72:
        // The explicit length 2 is needed because the set begins with a NUL, at which a plain
        // literal would end.
        add(texts, trimmed(decode_lenient(data, id == 64 || id == 72 ? "utf-16-le" : codec), std::u32string(U"\0 ", 2)));
        break;
      default:
        break;
    }
  }
  // Modules are read after the whole of `dir`, so the final codec applies to them. A module
  // without a stream is skipped, but an offset past its stream's end raises.
  for (const Module& m : modules) {
    const cfb::Node* stream = stream_named(*folder, m.stream);
    if (!stream) continue;
    if (m.offset > stream->data.size()) damaged("not a compressed VBA container");
    const std::u32string source = decode_lenient(ovba_decompress(std::string_view(stream->data).substr(m.offset)), codec);
    for (std::u32string_view line : lines_of(source)) read_line(line, texts);
  }
  // Looked up among the root's direct streams, not in the folder of `dir`, and skipped when it is
  // not there.
  if (const cfb::Node* props = stream_named(root, "PROJECT")) {
    static const std::vector<std::u32string> KEYS = {U"HelpFile", U"Name", U"Description", U"ExeName32"};
    const std::u32string text = decode_lenient(props->data, codec);
    for (std::u32string_view line : lines_of(text)) {
      const size_t eq = line.find(U'=');
      if (eq == std::u32string_view::npos) continue;
      // The key must match in exact letter case once its blanks are trimmed. The value then loses
      // its quotes: Name="Budget" adds Budget.
      if (std::find(KEYS.begin(), KEYS.end(), trimmed(line.substr(0, eq), U" \t")) == KEYS.end()) continue;
      add(texts, trimmed(line.substr(eq + 1), U"\" \t"));
    }
  }
  return texts;
}

void probe_macro(std::string_view project, const std::string& name, const OfficeEngine& engine, Tally& tally) {
  std::vector<std::u32string> texts;
  try {
    texts = vba_texts(project);
  } catch (const std::exception&) {
    tally.unchecked.push_back(unchecked_entry("macro-bad", name));
    return;
  }
  for (const std::u32string& text : texts) {
    if (engine.plan(text).empty()) continue;
    tally.unchecked.push_back(unchecked_entry("macro", name));
    // One entry is enough for the project, so the first text that plans a change ends the search.
    return;
  }
}

}  // namespace tw::office
