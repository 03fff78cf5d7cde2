// A business letter through the tw-detect tool: the firm's own name and
// shared mailboxes stay, the people in and around it are reported; and the
// organisation tests give the same answers from several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/text.h"
#include "detect/org/brand_words.h"
#include "detect/org/org_names.h"

namespace tw::detail {
namespace {

struct Found {
  std::string etype;
  std::string text;
};

// Runs the tool as a separate process, with the letter on standard input and one JSON object per
// output line. A failed directory creation or a non-zero exit gives an empty list, so callers must
// rule that out before checking that something is absent.
std::vector<Found> run_tool(const std::string& letter) {
  const char* dir = std::getenv("TW_TEST_TMP");
  std::string base = dir ? dir : "/tmp";
  std::string mk = "mkdir -p " + base;
  if (std::system(mk.c_str()) != 0) return {};
  // The process id in both names keeps test processes that run at the same time in one directory
  // from overwriting each other's files.
  std::string in = base + "/org-in-" + std::to_string(getpid()) + ".txt";
  std::string out = base + "/org-out-" + std::to_string(getpid()) + ".txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command below reads it.
  std::ofstream(in, std::ios::binary) << letter;
  std::string cmd = std::string(TW_DETECT_BIN) + " < " + in + " > " + out;
  std::vector<Found> found;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
      auto j = nlohmann::json::parse(line);
      found.push_back({j["etype"], j["text"]});
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return found;
}

bool reported(const std::vector<Found>& found, const std::string& etype, const std::string& text) {
  for (const auto& f : found)
    if (f.etype == etype && f.text == text) return true;
  return false;
}

// Looks for the finding inside the phrase, not the reverse, so a report of "Northwind" alone
// counts as touching the firm's name. A finding longer than the phrase does not.
bool any_inside(const std::vector<Found>& found, const std::string& phrase) {
  for (const auto& f : found)
    if (phrase.find(f.text) != std::string::npos) return true;
  return false;
}

TEST(OrgDetectTool, FirmNameAndSharedMailboxesStayPeopleGo) {
  const std::string letter =
      "Northwind Logistics Ltd\n"
      "14 Harbour Road, Leeds LS1 4AB\n\n"
      "Dear Mr Patel,\n\n"
      "Please send remittances to accounts@northwindlogistics.co.uk, staffing questions to "
      "hr@northwindlogistics.co.uk and anything else to info@northwindlogistics.co.uk.\n"
      "Your account manager is Sarah Okonkwo (sarah.okonkwo@northwindlogistics.co.uk).\n\n"
      "Our installer, Smith & Sons Plumbing Ltd, will call next week.\n\n"
      "Kind regards,\nEmily Carter\nNorthwind Logistics Ltd\n";
  auto found = run_tool(letter);
  // Stops here on an empty result, since the checks for absence below would all pass if the tool
  // had reported nothing.
  ASSERT_FALSE(found.empty());
  EXPECT_FALSE(any_inside(found, "Northwind Logistics Ltd"));
  for (const char* box : {"accounts@", "hr@", "info@"})
    EXPECT_FALSE(reported(found, "EMAIL", std::string(box) + "northwindlogistics.co.uk")) << box;
  EXPECT_TRUE(reported(found, "EMAIL", "sarah.okonkwo@northwindlogistics.co.uk"));
  EXPECT_TRUE(reported(found, "PERSON", "Sarah Okonkwo"));
  EXPECT_TRUE(reported(found, "PERSON", "Emily Carter"));
  // The owner's name inside the family firm is reported; its other words are not.
  EXPECT_TRUE(reported(found, "PERSON", "Smith"));
  // Compares whole texts under whatever type they were reported, so "Smith" passes while the full
  // firm name or one of its other words fails.
  for (const char* rest : {"Sons", "Plumbing", "Ltd", "Smith & Sons Plumbing Ltd"})
    for (const auto& f : found) EXPECT_NE(f.text, rest);
}

TEST(OrgWordsThreads, SameAnswersFromSeveralThreads) {
  const std::u32string text = U"Quote from John Smith Plumbing LLC.\nZentrovix Systems Ltd and Old Mill Bakery Ltd.";
  // The reference answer is computed on the main thread before the others start; each thread then
  // compares its own results with it.
  const auto expected = org_ranges(text);
  std::vector<std::thread> threads;
  // Uses int rather than bool because vector<bool> packs its elements into shared bits, and
  // threads writing neighbouring flags would then race.
  std::vector<int> ok(4, 0);
  // `t` is captured by value since the loop goes on changing it; the rest is shared by reference
  // and outlives the threads because they are joined below.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      bool same = true;
      for (int i = 0; i < 20; ++i) same = same && org_ranges(text) == expected && coined_brand(U"Lexisoft");
      ok[t] = same;
    });
  // The flags may be read only after every join, which makes each thread's write visible here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
}  // namespace tw::detail
