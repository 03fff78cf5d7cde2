// A generator of small VBA projects for the macro probe's tests: a compound
// file with a `dir` stream naming the modules, one stream per module (a
// stand-in performance cache, then the compressed source) and a PROJECT
// stream. Streams are packed with a compressor of the generator's own that
// writes literal-only chunks, so the reader's copy tokens are tested on the
// format's documented examples instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/cfb/cfb.h"

namespace tw::test {

inline std::string vba_le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
inline std::string vba_le32(uint32_t v) { return vba_le16(v & 0xFFFF) + vba_le16(v >> 16); }

// A compressed container whose chunks hold only literals.
inline std::string vba_compress(const std::string& data) {
  std::string out(1, '\x01');
  for (size_t at = 0; at < data.size(); at += 3584) {
    const std::string piece = data.substr(at, 3584);
    std::string body;
    for (size_t k = 0; k < piece.size(); k += 8) body += '\0' + piece.substr(k, 8);
    out += vba_le16(0xB000 | uint32_t(body.size() - 1)) + body;
  }
  return out;
}

inline std::string vba_record(uint32_t id, const std::string& data) {
  return vba_le16(id) + vba_le32(uint32_t(data.size())) + data;
}

struct VbaModule {
  std::string name;    // module and stream name
  std::string source;  // in the project's code page
};

struct VbaProject {
  uint16_t code_page = 1252;
  std::string description;
  std::vector<VbaModule> modules;
  std::string project_stream = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nName=\"VBAProject\"\r\n";
  bool dir_signature = true;  // false: the dir stream's first byte is not 1
};

// The project's compound file.
inline std::string vba_project(const VbaProject& p) {
  const std::string cache = "CACHE-CACHE-";
  std::string dir = vba_record(1, vba_le32(1)) + vba_record(3, vba_le16(p.code_page)) +
                    vba_record(4, "VBAProject") + vba_record(5, p.description) +
                    vba_le16(9) + vba_le32(4) + std::string(6, '\x01');
  for (const VbaModule& m : p.modules)
    dir += vba_record(25, m.name) + vba_record(26, m.name) + vba_record(49, vba_le32(uint32_t(cache.size()))) +
           vba_record(43, "");
  dir += vba_le16(16) + vba_le32(0);
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node vba;
  vba.name = "VBA";
  auto stream = [](const std::string& name, std::string data) {
    cfb::Node n;
    n.name = name;
    n.stream = true;
    n.data = std::move(data);
    return n;
  };
  std::string packed_dir = vba_compress(dir);
  if (!p.dir_signature) packed_dir[0] = '\x02';
  vba.kids.push_back(stream("dir", packed_dir));
  for (const VbaModule& m : p.modules) vba.kids.push_back(stream(m.name, cache + vba_compress(m.source)));
  vba.kids.push_back(stream("_VBA_PROJECT", std::string("\xCC\x61\xFF\xFF\x00\x00\x00", 7)));
  root.kids.push_back(std::move(vba));
  root.kids.push_back(stream("PROJECT", p.project_stream));
  return cfb::write(root);
}

}  // namespace tw::test
