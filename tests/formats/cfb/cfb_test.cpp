// Compound files: what the writer makes reads back the same, agrees with an
// independent reader, and every broken count or link of a file fails as
// damaged at once instead of looping or allocating without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/errors.h"
#include "formats/cfb/cfb.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

cfb::Node stream(const std::string& name, std::string data) {
  cfb::Node n;
  n.name = name;
  n.stream = true;
  n.data = std::move(data);
  return n;
}

cfb::Node storage(const std::string& name, std::vector<cfb::Node> kids) {
  cfb::Node n;
  n.name = name;
  n.kids = std::move(kids);
  n.clsid[0] = 0x42;
  return n;
}

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

cfb::Node sample() {
  cfb::Node root;
  root.name = "Root Entry";
  root.kids = {stream("small", pattern(4095, 'a')), stream("large", pattern(4096, 'b')), stream("empty", ""),
               storage("Sub", {stream("inner", "hello inner"), stream("\x01" "CompObj", pattern(70, 'c'))})};
  return root;
}

// Name -> data of every stream, storages as "name/".
void flat(const cfb::Node& n, const std::string& at, std::map<std::string, std::string>& out) {
  for (const auto& k : n.kids) {
    if (k.stream) out[at + k.name] = k.data;
    else {
      out[at + k.name + "/"] = "";
      flat(k, at + k.name + "/", out);
    }
  }
}

std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

TEST(CompoundFile, WrittenTreeReadsBackTheSame) {
  std::string bytes = cfb::write(sample());
  cfb::Node back = cfb::read(bytes);
  std::map<std::string, std::string> a, b;
  flat(sample(), "", a);
  flat(back, "", b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(back.kids.size(), 4u);
  EXPECT_EQ(cfb::find(back, {"sub"})->clsid[0], 0x42);
}

TEST(CompoundFile, SmallStreamsGoToTheMiniStreamLargeOnesToSectors) {
  std::string bytes = cfb::write(sample());
  // The 4,096-byte stream is in regular sectors: its bytes appear whole.
  EXPECT_NE(bytes.find(pattern(4096, 'b')), std::string::npos);
  // Header: one mini FAT sector, since small streams exist.
  EXPECT_EQ(static_cast<uint8_t>(bytes[64]), 1);
}

TEST(CompoundFile, TreeWithoutStreamsHasNoMiniFat) {
  cfb::Node root;
  root.name = "Root Entry";
  std::string bytes = cfb::write(root);
  EXPECT_EQ(bytes.size(), 512u * 3);  // header, directory, FAT
  EXPECT_EQ(bytes.substr(60, 4), std::string("\xFE\xFF\xFF\xFF"));
  EXPECT_TRUE(cfb::read(bytes).kids.empty());
}

TEST(CompoundFile, SiblingsOrderedByNameLengthThenUpperCase) {
  cfb::Node root;
  root.name = "Root Entry";
  root.kids = {stream("ab", "3"), stream("b", "2"), stream("a", "1")};
  std::string bytes = cfb::write(root);
  // Directory entries follow the root in that order: "a", "b", "ab".
  size_t dir = 512 * (1 + static_cast<uint8_t>(bytes[48]));
  EXPECT_EQ(bytes[dir + 128], 'a');
  EXPECT_EQ(bytes[dir + 256], 'b');
  EXPECT_EQ(bytes.substr(dir + 384, 4), std::string("a\0b\0", 4));
}

TEST(CompoundFile, OverOneHundredAndNineFatSectorsUsesDifat) {
  cfb::Node root;
  root.name = "Root Entry";
  for (int k = 0; k < 8; ++k) root.kids.push_back(stream("s" + std::to_string(k), pattern(1000000, static_cast<char>(k))));
  std::string bytes = cfb::write(root);
  uint32_t ndifat = static_cast<uint8_t>(bytes[72]);
  EXPECT_GE(ndifat, 1u);
  std::map<std::string, std::string> a, b;
  flat(root, "", a);
  flat(cfb::read(bytes), "", b);
  EXPECT_EQ(a, b);
}

TEST(CompoundFile, AnIndependentReaderAgrees) {
  if (run("command -v gsf").empty()) GTEST_SKIP() << "gsf is not installed";
  test::Scratch dir;
  std::string bytes = cfb::write(sample());
  test::write_file(dir / "x.cfb", bytes);
  std::string list = run("gsf list '" + (dir / "x.cfb").string() + "' 2>&1");
  for (const char* name : {"small", "large", "empty", "Sub/inner"}) EXPECT_NE(list.find(name), std::string::npos) << list;
  EXPECT_EQ(run("gsf cat '" + (dir / "x.cfb").string() + "' large"), pattern(4096, 'b'));
  EXPECT_EQ(run("gsf cat '" + (dir / "x.cfb").string() + "' small"), pattern(4095, 'a'));
  EXPECT_EQ(run("gsf cat '" + (dir / "x.cfb").string() + "' Sub/inner"), "hello inner");
}

void set32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

// The directory entry of a name (ASCII) in a written file.
size_t entry_of(const std::string& b, size_t dir_at, const std::string& name) {
  std::string wide;
  for (char c : name) wide += std::string{c, '\0'};
  for (size_t k = 0; k < 16; ++k)
    if (b.compare(dir_at + 128 * k, wide.size(), wide) == 0) return dir_at + 128 * k;
  return std::string::npos;
}

// A name filling all 32 slots without its terminator reads as the 31
// characters a name may have, so writing the tree back keeps the name.
TEST(CompoundFile, UnterminatedNameReadsAsTheNameTheWriterKeeps) {
  cfb::Node root;
  root.name = "Root Entry";
  root.kids = {stream("x", "data")};
  std::string b = cfb::write(root);
  size_t at = entry_of(b, 512 * (1 + static_cast<size_t>(static_cast<uint8_t>(b[48]))), "x");
  for (size_t k = 0; k < 32; ++k) b.replace(at + 2 * k, 2, std::string{static_cast<char>('a' + k % 26), '\0'});
  b[at + 64] = 64;
  cfb::Node back = cfb::read(b);
  ASSERT_EQ(back.kids.size(), 1u);
  EXPECT_EQ(back.kids[0].name, "abcdefghijklmnopqrstuvwxyzabcde");
  EXPECT_EQ(cfb::read(cfb::write(back)).kids[0].name, back.kids[0].name);
}

// Each damaged file fails as damaged, quickly.
TEST(CompoundFile, DamagedFilesFailClearly) {
  std::string good = cfb::write(sample());
  uint32_t fat0 = static_cast<uint8_t>(good[76]) | static_cast<uint8_t>(good[77]) << 8;
  size_t fat_at = 512 * (1 + static_cast<size_t>(fat0));
  size_t dir_at = 512 * (1 + static_cast<size_t>(static_cast<uint8_t>(good[48])));
  std::vector<std::pair<std::string, std::string>> cases;
  {
    std::string b = good;  // the large stream's chain points back at itself
    set32(b, fat_at + 4 * 7, 0);
    cases.emplace_back("cyclic FAT chain", b);
  }
  {
    std::string b = good;  // the large stream's chain goes on past the file's last sector
    set32(b, fat_at + 4 * 7, 100);
    cases.emplace_back("FAT pointing past the end", b);
  }
  {
    std::string b = good;  // FAT count beyond any file
    set32(b, 44, 0xFFFFFFFF);
    cases.emplace_back("FAT count", b);
  }
  {
    std::string b = good;  // a DIFAT sector linked to itself
    set32(b, 44, 200);
    set32(b, 68, 0);
    set32(b, 72, 1);
    cases.emplace_back("self-linked DIFAT", b);
  }
  {
    std::string b = good;  // the first child's left sibling is the root's child again
    uint32_t child = static_cast<uint8_t>(b[dir_at + 76]);
    set32(b, dir_at + 128 * child + 68, child);
    cases.emplace_back("sibling loop", b);
  }
  {
    std::string b = good;  // a stream claiming about 2^40 bytes
    set32(b, entry_of(b, dir_at, "large") + 120, 0xFFFFFF00);
    set32(b, entry_of(b, dir_at, "large") + 124, 0x100);
    cases.emplace_back("huge stream", b);
  }
  cases.emplace_back("cut header", good.substr(0, 300));
  for (const auto& [what, bytes] : cases) {
    auto t0 = std::chrono::steady_clock::now();
    try {
      cfb::read(bytes);
      ADD_FAILURE() << what << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged) << what;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << what;
  }
}

}  // namespace
}  // namespace tw
