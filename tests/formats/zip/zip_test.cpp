// The zip container: every method read, untouched members written back byte
// for byte, unpacked sizes capped while streaming, damaged archives refused.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/zip/zip.h"

namespace tw::zip {
namespace {

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up only when the reader or an expectation fails on those bytes.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture() { return slurp(std::filesystem::path(ZIP_FIXTURES) / "methods.zip"); }

// The result refers to an entry held by the reader, so it is good only while `r` lives. A name
// that is absent throws, which ends the calling test as a failure.
const Entry& named(const Reader& r, const std::string& name) {
  for (const Entry& e : r.entries())
    if (e.name == name) return e;
  throw std::runtime_error("no entry " + name);
}

NewMember member(const std::string& name, uint16_t method = DEFLATED) {
  NewMember m;
  m.raw_name = name;
  m.method = method;
  return m;
}

// Members are written in the order given, so the first one's local header starts at byte 0; the
// tests that patch headers by offset count on this. The bytes are complete only after `finish`,
// which is why they are taken last.
std::string archive(const std::vector<std::pair<NewMember, std::string>>& members, std::string comment = "") {
  StringSink sink;
  Writer w(sink);
  for (const auto& [m, data] : members) w.add(m, data);
  w.finish(comment);
  return sink.bytes;
}

TEST(ZipRead, EveryMethodOfAnIndependentWriter) {
  std::string bytes = fixture();
  Reader r(memory_source(bytes));
  // Four files, one per method, plus a folder entry and the file inside it. An assertion, so the
  // lookups below do not run on a list of the wrong length.
  ASSERT_EQ(r.entries().size(), 6u);
  EXPECT_EQ(r.comment(), "archive comment");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Quarterly figures for the northern depot.\n";
  for (const char* name : {"stored.txt", "deflated.txt", "bzip2.txt", "lzma.txt"})
    EXPECT_EQ(r.read(named(r, name), 1 << 20), text) << name;
  EXPECT_TRUE(named(r, "folder/").is_dir());
  EXPECT_EQ(r.read(named(r, "folder/café.txt"), 100), "accents");
}

TEST(ZipWrite, CopyingEveryEntryGivesTheSameBytes) {
  std::string bytes = fixture();
  Reader r(memory_source(bytes));
  StringSink sink;
  Writer w(sink);
  for (const Entry& e : r.entries()) w.copy(r, e);
  w.finish(r.comment());
  // Comparing the whole output covers the directory and the archive comment as well as the
  // members' data.
  EXPECT_EQ(sink.bytes, bytes);
}

TEST(ZipWrite, OneReplacedMemberLeavesTheOthersByteForByte) {
  std::string bytes = fixture();
  Reader r(memory_source(bytes));
  StringSink sink;
  Writer w(sink);
  for (const Entry& e : r.entries()) {
    // `like` takes the old entry's name, times, method and attributes, which the loop below checks
    // field by field; only the content differs.
    if (e.name == "deflated.txt") w.add(NewMember::like(r, e), "changed");
    else w.copy(r, e);
  }
  w.finish(r.comment());
  Reader again(memory_source(sink.bytes));
  ASSERT_EQ(again.entries().size(), r.entries().size());
  for (size_t i = 0; i < r.entries().size(); ++i) {
    const Entry& a = r.entries()[i];
    const Entry& b = again.entries()[i];
    EXPECT_EQ(a.raw_name, b.raw_name);
    EXPECT_EQ(a.mod_time, b.mod_time);
    EXPECT_EQ(a.mod_date, b.mod_date);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.external_attr, b.external_attr);
    if (a.name == "deflated.txt") {
      EXPECT_EQ(again.read(b, 100), "changed");
      continue;
    }
    // Each record is cut out by its own archive's offsets, because the replaced member has another
    // length and moves the records after it.
    std::string_view old_rec = std::string_view(bytes).substr(a.local_offset, r.record_end(a) - a.local_offset);
    std::string_view new_rec =
        std::string_view(sink.bytes).substr(b.local_offset, again.record_end(b) - b.local_offset);
    EXPECT_EQ(old_rec, new_rec) << a.name;
    EXPECT_EQ(again.read(b, 1 << 20), r.read(a, 1 << 20));
  }
}

TEST(ZipWrite, NewMembersOfEveryMethodReadBack) {
  std::string data(1500000, 'x');  // more than one read block
  // Every seventh byte becomes a letter, so the data is not one single run: positions 0, 7, 14, 21
  // and 28 get a, h, o, v and c. A block lost or swapped on the way is then likelier to show than
  // with a constant fill.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
  for (uint16_t method : {STORED, DEFLATED, BZIP2, LZMA}) {
    std::string bytes = archive({{member("a.bin", method), data}});
    Reader r(memory_source(bytes));
    ASSERT_EQ(r.entries().size(), 1u);
    EXPECT_EQ(r.entries()[0].method, method);
    EXPECT_EQ(r.read(r.entries()[0], 4 << 20), data) << method;
  }
}

TEST(ZipWrite, StreamedMembersCarryZip64SizesAndManyEntriesAZip64Directory) {
  auto dir = std::filesystem::temp_directory_path() / "tw-zip-test-streamed";
  std::filesystem::create_directories(dir);
  std::string data(3 << 20, 'q');
  // The temporary stream is closed at the end of this statement, so the file is whole on disk
  // before `add_file` opens it.
  std::ofstream(dir / "in.bin", std::ios::binary) << data;
  StringSink sink;
  Writer w(sink);
  NewMember m = member("in.bin");
  m.force_zip64 = true;
  w.add_file(m, dir / "in.bin");
  // With the streamed file this makes 70,001 entries, more than the 65,535 a 16-bit entry count
  // can hold, so the count has to come from the Zip64 directory.
  for (int i = 0; i < 70000; ++i) w.add_empty(member("e" + std::to_string(i)));
  w.finish("");
  // Removed before the assertions, so a failed one leaves no directory behind; the reader needs
  // only the sink's bytes.
  std::filesystem::remove_all(dir);
  Reader r(memory_source(sink.bytes));
  ASSERT_EQ(r.entries().size(), 70001u);
  EXPECT_EQ(r.read(r.entries()[0], 4 << 20), data);
  EXPECT_EQ(r.entries().back().name, "e69999");
}

TEST(ZipNames, UnflaggedNamesAreTriedAsUtf8FirstThenCodePage437) {
  struct Case {
    std::string raw;
    bool flag;
    std::string name;
  } cases[] = {
      {"Dossier/r\xc3\xa9sum\xc3\xa9.txt", false, "Dossier/résumé.txt"},  // macOS archive utility
      {"r\x82sum\x82.txt", false, "résumé.txt"},                         // old DOS tools
      {"a\\b\\c.txt", false, "a/b/c.txt"},
      {"\xc3\xa9t\xc3\xa9.txt", true, "été.txt"},
  };
  // Each name is checked twice: decoded directly, then through a written archive, where the flag
  // has to survive in the headers. In the second case the byte 0x82 cannot start a UTF-8
  // character, so the name falls back to code page 437, where it is é.
  for (const Case& c : cases) {
    EXPECT_EQ(read_name(c.raw, c.flag), c.name);
    NewMember m = member(c.raw);
    m.utf8 = c.flag;
    std::string bytes = archive({{m, "x"}});
    EXPECT_EQ(Reader(memory_source(bytes)).entries()[0].name, c.name);
  }
}

// Sets the declared unpacked size of the only member in both headers.
std::string lie_about_size(std::string bytes, uint32_t size) {
  // The size sits 22 bytes into the local header, here at the start of the archive, and 24 bytes
  // into the central one. It is written low byte first: 1000 becomes E8 03 00 00. Both copies
  // change, so the headers still agree with each other.
  size_t central = bytes.find(std::string("PK\x01\x02", 4));
  for (size_t at : {size_t{22}, central + 24})
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  return bytes;
}

TEST(ZipCaps, UnpackedBytesStopAtTheCapOrTheDeclaredSizeWhicheverComesFirst) {
  std::string bomb(10 << 20, '\0');
  std::string honest = archive({{member("zeros.bin"), bomb}});
  // Ten megabytes of zeros must pack to under 100,000 bytes, or the cases below would not show a
  // small file unpacking to a large one.
  ASSERT_LT(honest.size(), 100000u);
  struct Case {
    uint32_t declared;
    uint64_t cap;
    ZipError::Kind kind;
  } cases[] = {
      {10u << 20, 1 << 20, ZipError::Kind::too_large},  // honest size over the cap: refused before unpacking
      {1000, 1 << 20, ZipError::Kind::damaged},         // lying small size: stops as soon as it is passed
      {0xFFFFFFF0u, 2 << 20, ZipError::Kind::too_large},
  };
  for (const Case& c : cases) {
    std::string bytes = lie_about_size(honest, c.declared);
    Reader r(memory_source(bytes));
    // Counted in the callback, so the bytes handed over before the error are known too. The bound
    // is the smaller of cap and declared size: 1,000 in the second case, 2 MiB in the third.
    uint64_t delivered = 0;
    try {
      r.extract(r.entries()[0], [&](const char*, size_t n) { delivered += n; }, c.cap);
      ADD_FAILURE() << "no error for declared size " << c.declared;
    } catch (const ZipError& e) {
      EXPECT_EQ(e.kind, c.kind) << c.declared;
    }
    EXPECT_LE(delivered, std::min<uint64_t>(c.cap, c.declared)) << c.declared;
  }
}

// 0 when the archive's first member reads as `data` in an address space of
// 1 GiB, for a death test's child.
int read_in_small_space(const std::string& bytes, const std::string& data) {
  // The limit holds for the whole process, and lowering the hard limit too means an ordinary
  // process cannot raise it again. Call this only in a child process, never in the test runner
  // itself.
  rlimit limit{1u << 30, 1u << 30};
  setrlimit(RLIMIT_AS, &limit);
  Reader r(memory_source(bytes));
  return r.read(r.entries()[0], 1 << 20) == data ? 0 : 1;
}

// An LZMA header may ask for a dictionary of gigabytes; the member decodes
// with one no larger than its data, so it reads in a small address space.
TEST(ZipCaps, AnLzmaDictionaryIsNoLargerThanTheMember) {
  std::string data = "Anna Berg, 12 Main Street.";
  std::string bytes = archive({{member("a.txt", LZMA), data}});
  uint64_t at = 0;
  {
    // This reader lives in its own scope, so it is gone before the bytes it was built on are
    // changed.
    Reader plain(memory_source(bytes));
    at = plain.data_offset(plain.entries()[0]);
  }
  // zip's LZMA frame: version (2 bytes), properties size (2), lc/lp/pb (1), dictionary size (4).
  for (int i = 0; i < 4; ++i) bytes[at + 5 + i] = '\xff';
  // The dictionary field now asks for almost 4 GiB, four times the child's address space. Exit
  // code 0 means the text was read correctly; a failed allocation or wrong text ends differently.
  EXPECT_EXIT(std::exit(read_in_small_space(bytes, data)), ::testing::ExitedWithCode(0), "");
}

TEST(ZipDamage, EveryCutOfAnArchiveFailsWithAZipError) {
  std::string bytes = fixture();
  // Cut 0 is the empty file. The archive ends in a 15-byte comment, so steps of 7 also try cuts
  // that lose nothing but part of the comment.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    std::string part = bytes.substr(0, cut);
    try {
      Reader r(memory_source(part));
      // The cut may be noticed on opening or only on reading a member, so both stand inside the
      // `try`. An exception of another type is not caught and fails the test.
      for (const Entry& e : r.entries()) r.read(e, 1 << 20);
      ADD_FAILURE() << "cut at " << cut << " read without error";
    } catch (const ZipError&) {
    }
  }
}

TEST(ZipDamage, FlippedDataBytesAreCaughtByTheChecksumOrTheDecoder) {
  std::string bytes = fixture();
  Reader r(memory_source(bytes));
  for (const Entry& e : r.entries()) {
    // An entry without content, such as the folder, has no data byte to flip.
    if (e.usize == 0) continue;
    std::string bad = bytes;
    // The middle byte of the packed data is changed in a fresh copy, so each round damages one
    // member only. The directory stays intact, so the entry's index finds the same member in `rb`.
    bad[r.data_offset(e) + e.csize / 2] ^= 0x55;
    Reader rb(memory_source(bad));
    EXPECT_THROW(rb.read(rb.entries()[e.index], 1 << 20), ZipError) << e.name;
  }
}

TEST(ZipDamage, AZip64SizeThatWrapsPastTheEndIsRefusedWhenCopied) {
  // A compressed size of 2^64 - 8 in the Zip64 field: added to the data's
  // offset it wraps round to a point inside the member's own local header.
  NewMember m = member("a.txt", STORED);
  // Field id 1, length 8, then the value low byte first. The data starts at 30 + 5 = 35, after the
  // fixed header and the name, and 35 + 2^64 - 8 wraps to 27.
  m.central_extra = std::string("\x01\x00\x08\x00", 4) + std::string("\xf8\xff\xff\xff\xff\xff\xff\xff", 8);
  std::string bytes = archive({{m, "hello world"}});
  size_t central = bytes.find(std::string("PK\x01\x02", 4));
  // All ones in the 32-bit compressed size sends the reader to the Zip64 field for the real value;
  // without this the field would not be used.
  for (int i = 0; i < 4; ++i) bytes[central + 20 + i] = '\xff';
  Reader r(memory_source(bytes));
  ASSERT_EQ(r.entries()[0].csize, ~uint64_t{7});
  EXPECT_THROW(r.read(r.entries()[0], 100), ZipError);
  StringSink sink;
  Writer w(sink);
  EXPECT_THROW(w.copy(r, r.entries()[0]), ZipError);
  // The refusal must come before the first byte is written, or the output would hold part of a
  // member.
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(ZipDamage, EncryptedMembersAndUnknownMethodsAreRefused) {
  NewMember enc = member("secret.txt");
  // Only the flag is set and the data is plain, so the refusal has to come from the flag and not
  // from a failure to decode.
  enc.keep_flags = FLAG_ENCRYPTED;
  std::string bytes = archive({{enc, "x"}});
  Reader r(memory_source(bytes));
  EXPECT_TRUE(r.entries()[0].encrypted());
  try {
    r.read(r.entries()[0], 100);
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_EQ(e.kind, ZipError::Kind::encrypted);
  }
  std::string odd = archive({{member("a.txt", STORED), "abc"}});
  size_t central = odd.find(std::string("PK\x01\x02", 4));
  // The method is at offset 8 of the local header and 10 of the central one. Changing the low byte
  // is enough, since the high byte of a stored member's method is already 0.
  odd[8] = odd[central + 10] = 9;  // deflate64
  Reader ro(memory_source(odd));
  try {
    ro.read(ro.entries()[0], 100);
    ADD_FAILURE();
  } catch (const ZipError& e) {
    EXPECT_EQ(e.kind, ZipError::Kind::method);
  }
}

}  // namespace
}  // namespace tw::zip
