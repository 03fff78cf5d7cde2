// Writes a VBA project (vbaProject.bin) for the macro tests with libgsf's
// compound-file writer, so the program's own reader meets a file it did not
// write. The modules are packed by a compressor of this generator's own that
// finds repeats and writes copy tokens, so the reader's decompression is
// checked on more than literal chunks. Built and run by
// make_macro_fixture.sh only (never by the build).
//
//   vba-project-writer OUT
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string record(uint32_t id, const std::string& data) { return le16(id) + le32(uint32_t(data.size())) + data; }

// The compressed container of `data`: chunks of up to 4096 bytes, each a run
// of flag bytes and eight tokens, a token being a literal or the longest
// earlier match inside the chunk.
std::string compress(const std::string& data) {
  std::string out(1, '\x01');
  for (size_t start = 0; start < data.size(); start += 4096) {
    const size_t end = std::min(data.size(), start + 4096);
    std::string body;
    size_t pos = start;
    while (pos < end) {
      const size_t flag_at = body.size();
      body += '\0';
      for (int bit = 0; bit < 8 && pos < end; ++bit) {
        const size_t diff = pos - start;
        int bits = 4;
        while ((size_t(1) << bits) < diff) ++bits;
        const size_t max_len = (0xFFFFu >> bits) + 3;
        size_t best_len = 0, best_off = 0;
        for (size_t off = 1; off <= diff; ++off) {
          size_t len = 0;
          while (pos + len < end && len < max_len && data[pos + len] == data[pos + len - off]) ++len;
          if (len > best_len) best_len = len, best_off = off;
        }
        if (best_len >= 3) {
          const uint32_t token = uint32_t((best_off - 1) << (16 - bits)) | uint32_t(best_len - 3);
          body += le16(token);
          body[flag_at] = char(body[flag_at] | (1 << bit));
          pos += best_len;
        } else {
          body += data[pos++];
        }
      }
    }
    if (body.size() > 4096) {
      std::fprintf(stderr, "a chunk did not compress\n");
      std::exit(1);
    }
    out += le16(0xB000 | uint32_t(body.size() + 2 - 3)) + body;
  }
  return out;
}

struct Module {
  std::string name, source;
};

void put(GsfOutfile* dir, const char* name, const std::string& data) {
  GsfOutput* s = gsf_outfile_new_child(dir, name, FALSE);
  gsf_output_write(s, data.size(), reinterpret_cast<const guint8*>(data.data()));
  gsf_output_close(s);
  g_object_unref(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vba-project-writer OUT\n");
    return 2;
  }
  std::string sums;
  for (int i = 0; i < 300; ++i) sums += "  total = total + " + std::to_string(i % 7) + " ' running sum\r\n";
  const std::vector<Module> modules = {
      {"Module1", "Attribute VB_Name = \"Module1\"\r\nSub Greet()\r\n  Dim client As String\r\n"
                  "  client = \"Dana Whitcombe\"\r\n  MsgBox \"Dear \" & client\r\nEnd Sub\r\n"},
      {"Totals", "Attribute VB_Name = \"Totals\"\r\nFunction Total()\r\n" + sums + "  Total = total\r\nEnd Function\r\n"},
  };
  const std::string cache = "PERFORMANCE-CACHE";
  std::string dir = record(1, le32(1)) + record(3, le16(1252)) + record(4, "VBAProject") + record(5, "") +
                    le16(9) + le32(4) + std::string(6, '\x01');
  for (const Module& m : modules)
    dir += record(25, m.name) + record(26, m.name) + record(49, le32(uint32_t(cache.size()))) + record(43, "");
  dir += le16(16) + le32(0);

  gsf_init();
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(argv[1], &err);
  if (!sink) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  GsfOutfile* vba = GSF_OUTFILE(gsf_outfile_new_child(root, "VBA", TRUE));
  put(vba, "dir", compress(dir));
  for (const Module& m : modules) put(vba, m.name.c_str(), cache + compress(m.source));
  put(vba, "_VBA_PROJECT", std::string("\xCC\x61\xFF\xFF\x00\x00\x00", 7));
  gsf_output_close(GSF_OUTPUT(vba));
  g_object_unref(vba);
  put(root, "PROJECT", "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nModule=Module1\r\nModule=Totals\r\n"
                       "Name=\"VBAProject\"\r\n");
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  g_object_unref(sink);
  gsf_shutdown();
  return 0;
}
