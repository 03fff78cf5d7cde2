// The summary text.
#include <gtest/gtest.h>

#include "run/summary.h"

namespace tw {
namespace {

// Fills in only the output path and the status; a test that needs a message, an error or an extra
// flag sets it on the returned value.
FileStats file(const std::string& dst, const std::string& status) {
  FileStats f;
  f.dst = dst;
  f.status = status_named(status);
  return f;
}

// The loop runs one step past the last character, so the end of the text closes a line just as a
// newline does: "a\nb" gives "a" and "b", "a\n" gives "a" and "", and empty text gives one empty
// line.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '\n') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

TEST(Summary, OneCleanFile) {
  Report r;
  r.files.push_back(file("a.txt", "ok"));
  // Under 0.05, so at one decimal the time reads "0.0 s".
  r.seconds = 0.04;
  EXPECT_EQ(summarize(r), "Done. 1 file: 1 redacted, 0 copied unchecked, 0 could not be read.\n"
                          "No personal details were found.\nTook 0.0 s.");
}

TEST(Summary, KindsLargestFirstWithPluralWords) {
  Report r;
  r.files.push_back(file("a.txt", "ok"));
  // The smaller count comes first here, so the expected line, names before email addresses, can't
  // come from keeping this order.
  r.by_type = {{"EMAIL", 2}, {"PERSON", 1250}};
  r.replacements = 1252;
  EXPECT_EQ(lines_of(summarize(r))[1], "Replaced 1,252 personal details: 1,250 names, 2 email addresses.");
  r.by_type = {{"PERSON", 1}};
  r.replacements = 1;
  EXPECT_EQ(lines_of(summarize(r))[1], "Replaced 1 personal details: 1 name.");
}

// Six entries, but the headline says 4 files: one copied, one partly checked and two errors. The
// folder and the link are reported only in their own lines.
TEST(Summary, EverySectionTheUserMustLookAt) {
  Report r;
  FileStats copied = file("blob.bin", "unsupported");
  copied.message = "not checked: file type not supported, copied unchanged";
  copied.extra["copied_unchanged"] = true;
  r.files.push_back(copied);
  FileStats inside = file("box.zip", "ok");
  // The status stays "ok"; this count alone moves the file out of "redacted" and supplies the "1
  // item inside".
  inside.extra["failed"] = 1;
  r.files.push_back(inside);
  FileStats gone = file("deep/x.txt", "error");
  // Same status as b.pdf below, yet the two belong in different sections.
  gone.error = "not written: the run stopped unexpectedly";
  r.files.push_back(gone);
  FileStats bad = file("b.pdf", "error");
  bad.error = "file looks damaged or corrupt (RuntimeError)";
  r.files.push_back(bad);
  FileStats folder = file("F", "error");
  folder.error = "folder could not be created: disk is full";
  folder.extra["folder"] = true;
  r.files.push_back(folder);
  FileStats link = file("l", "skipped");
  link.extra["link"] = true;
  r.files.push_back(link);
  r.skipped_junk = 1;
  // Sections keep their own order, not that of the entries: the folder was added after both failed
  // files but is listed before them.
  EXPECT_EQ(summarize(r),
            "Not complete. 4 files: 0 redacted, 1 redacted but not fully checked, 1 copied unchecked, 2 could not be "
            "read or written.\n"
            "No personal details were found.\n"
            "Copied unchecked: not checked, copied unchanged because the file type is not supported (check or remove "
            "these yourself before sharing):\n"
            "  - blob.bin\n"
            "Redacted, but something inside was not checked or was left out (look at these before sharing; anything "
            "left out is not in the copy):\n"
            "  - box.zip: 1 item inside could not be read and was left out\n"
            "Folders that could not be created (left out of the copy with everything inside them):\n"
            "  - F: folder could not be created: disk is full\n"
            "Not written, left out of the copy (a name or folder path got too long; shorten the folder names in the "
            "original and run again):\n"
            "  - deep/x.txt: not written: the run stopped unexpectedly\n"
            "Could not be read, left out of the copy:\n"
            "  - b.pdf: file looks damaged or corrupt (RuntimeError)\n"
            "1 shortcut/link not followed.\n"
            "1 system or temporary file left out (Finder/Windows thumbnails, Office lock files like ~$...).\n"
            "Took 0.0 s.");
}

TEST(Plural, WordsOfEveryShape) {
  EXPECT_EQ(plural(2, "date of birth"), "2 dates of birth");
  EXPECT_EQ(plural(2, "name inside a company name"), "2 names inside company names");
  EXPECT_EQ(plural(2, "personal web link"), "2 personal web links");
  // A bare slash makes both words plural; the spaced slash in the next case changes only the last
  // word.
  EXPECT_EQ(plural(2, "postcode/ZIP"), "2 postcodes/ZIPs");
  EXPECT_EQ(plural(2, "social security / insurance number"), "2 social security / insurance numbers");
  EXPECT_EQ(plural(3, "street address"), "3 street addresses");
  EXPECT_EQ(plural(1, "date of birth"), "1 date of birth");
  EXPECT_EQ(plural(1200, "IBAN"), "1,200 IBANs");
}

TEST(NameWasCut, OnlyWhereTheSourceHadNoEllipsis) {
  // The escaped bytes are a UTF-8 ellipsis. The dot after them also ends the last hex escape,
  // which would otherwise take in any hex digit that followed.
  EXPECT_TRUE(name_was_cut("a/long name.txt", "a/long\xE2\x80\xA6.txt"));
  EXPECT_FALSE(name_was_cut("a/x\xE2\x80\xA6.txt", "a/x\xE2\x80\xA6.txt"));
  EXPECT_FALSE(name_was_cut("a.txt", "b.txt"));
}

}  // namespace
}  // namespace tw
