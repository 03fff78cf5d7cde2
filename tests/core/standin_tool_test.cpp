// The tw-standin development tool, run as separate processes: the same key
// gives the same stand-ins in two processes.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/types.h"
#include "tests/core/probe.h"

namespace {

// Feeds input to the tool through a file and collects what it writes to standard output; its error
// output is discarded. The arguments go into a shell command unquoted, so they must hold nothing
// the shell would interpret. The status is the raw value from pclose: zero means a clean exit, and
// any other exit code has to be taken out with WEXITSTATUS.
std::string run(const std::string& args, const std::string& input, int* status) {
  std::string dir = testing::TempDir();
  // The process id keeps test programs running at the same time apart. Calls within one process
  // share the file and overwrite it, so they have to run one after the other.
  std::string in = dir + "/standin-in-" + std::to_string(getpid()) + ".txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(in) << input;
  std::string cmd = std::string(TW_STANDIN_BIN) + " " + args + " < " + in + " 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  *status = pclose(f);
  return out;
}

// Sixty-four hex digits make 32 bytes of 0xaa, the same key the tests give the library as a
// 32-byte string.
const std::string KEY(64, 'a');

TEST(StandinTool, TwoProcessesAgreeWithTheLibrary) {
  std::string input = "PERSON\tJohn Smith\nphone\t555-0100\nCRYPTO\tbc1qabc\n";
  int s1 = 0, s2 = 0;
  std::string a = run("--key-hex " + KEY, input, &s1), b = run("--key-hex " + KEY, input, &s2);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(a, b);
  tw::Pseudonymizer p(std::string(32, '\xaa'));
  EXPECT_EQ(a, p.replace_utf8("John Smith", "PERSON") + "\n" + p.replace_utf8("555-0100", "phone") + "\n" +
                   p.replace_utf8("bc1qabc", "CRYPTO") + "\n");
}

TEST(StandinTool, EveryTypeHasItsOwnHandler) {
  // One realistic value per type; none may come back as the fallback scramble
  // that a type without a handler gets.
  const std::pair<const char*, const char*> rows[] = {
      {"PERSON", "Dr. Jane van der Berg Jr., PhD"},
      {"ORG", "Smith & Sons Plumbing Ltd"},
      {"STREET_ADDRESS", "12 Maple Street, Springfield, IL 62701"},
      {"CITY", "Springfield, IL"},
      {"ZIP", "62701"},
      {"EMAIL", "jsmith@gmail.com"},
      {"PHONE", "(217) 555-0134"},
      {"CREDIT_CARD", "4111 1111 1111 1111"},
      {"IBAN", "GB82 WEST 1234 5698 7654 32"},
      {"ACCOUNT_NUMBER", "12345678"},
      {"SSN", "123-45-6789"},
      {"TAX_ID", "12-3456789"},
      {"PASSPORT", "123456789"},
      {"DRIVER_LICENSE", "S123-4567-8901"},
      {"ID_NUMBER", "943 476 5919"},
      {"USERNAME", "@jsmith"},
      {"PASSWORD", "Correct Horse 99!"},
      {"DATE_OF_BIRTH", "14 March 1985"},
      {"IP_ADDRESS", "192.168.10.42"},
      {"URL", "https://www.linkedin.com/in/jsmith"},
  };
  std::string input, want;
  tw::Pseudonymizer p(std::string(32, '\xaa'));
  for (const auto& [type, value] : rows) {
    input += std::string(type) + "\t" + value + "\n";
    const std::string out = p.replace_utf8(value, type);
    // A changed value alone proves little, since the fallback scramble changes it too; the
    // has_handler check at the end settles that.
    EXPECT_NE(out, value) << type;
    want += out + "\n";
  }
  // A type added to ALL_TYPES without a row here fails on the count.
  ASSERT_EQ(std::size(rows), tw::ALL_TYPES.size());
  int status = 0;
  EXPECT_EQ(run("--key-hex " + KEY, input, &status), want);
  EXPECT_EQ(status, 0);
  for (std::string_view type : tw::ALL_TYPES) EXPECT_TRUE(tw::PseudonymizerProbe::has_handler(type)) << type;
}

TEST(StandinTool, OneNameWordOneStandInInEveryCase) {
  // The key's name tables are built in each process; the same word gets the
  // same listed stand-in in every letter case, as the library gives it.
  int status = 0;
  // The last line repeats the first, so the word must get the same answer again after the other
  // cases and type labels.
  const std::string out = run("--key-hex " + KEY, "PERSON\tHarriet\nFIRST_NAME\tHARRIET\nNAME\tharriet\nPERSON\tHarriet\n", &status);
  EXPECT_EQ(status, 0);
  tw::Pseudonymizer p(std::string(32, '\xaa'));
  const std::string h = p.replace_utf8("Harriet", "PERSON");
  EXPECT_NE(h, "Harriet");
  std::string upper = h, lower = h;
  // The conversion goes byte by byte. The cast matters because toupper is undefined for negative
  // char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(out, h + "\n" + upper + "\n" + lower + "\n" + h + "\n");
}

TEST(StandinTool, RefusesBadKeysAndLines) {
  int status = 0;
  // The line is well formed here and only the key is bad: three hex digits do not fill whole
  // bytes. The second run has a good key and a line without a tab, so the two exit codes tell the
  // causes apart.
  run("--key-hex abc", "PERSON\tx\n", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  run("--key-hex " + KEY, "no tab here\n", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
