// A folder of business letters through the program: each organisation's own
// name, trade words and shared mailboxes come back byte-identical, while the
// people in and around it (an owner inside a firm name, a signatory, a
// personal mailbox) are replaced. The letters are generated here from small
// lists, so the organisation and personal values are known exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>

#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

struct Letter {
  std::string text;
  std::vector<std::string> org_values;       // must stay as written
  std::vector<std::string> personal_values;  // must go
};

// Letters from a company to a client, signed by an employee; some companies
// are named after their owner ("Okafor & Daughters Ltd").
std::vector<Letter> generate_letters() {
  struct Firm {
    std::string name, host, owner;  // owner: the person the firm is named after, if any
  };
  const std::vector<Firm> firms{
      {"Northwind Logistics Ltd", "northwindlogistics.co.uk", ""},
      {"Harbour Glass Roofing Ltd", "harbourglassroofing.co.uk", ""},
      {"Old Mill Bakery Ltd", "oldmillbakery.co.uk", ""},
      {"Zentrovix Systems GmbH", "zentrovix.de", ""},
      {"Bright Harbour Consulting LLP", "brightharbour.com", ""},
      {"Okafor & Daughters Ltd", "okafordaughters.co.uk", "Okafor"},
      {"Smith & Sons Plumbing Ltd", "smithandsons.co.uk", "Smith"},
  };
  const std::vector<std::pair<std::string, std::string>> people{
      {"Jane", "Doe"}, {"Sarah", "Okonkwo"}, {"Emily", "Carter"}, {"Marcos", "Reyes"}, {"Ines", "Halvorsen"}};
  const std::vector<std::string> clients{"Patel", "Lindqvist", "Moreau"};
  const std::vector<std::string> boxes{"accounts", "info", "hr", "invoices", "sales"};
  std::vector<Letter> out;
  for (size_t i = 0; i < firms.size() * 3; ++i) {
    const Firm& f = firms[i % firms.size()];
    const auto& [given, family] = people[i % people.size()];
    const std::string& client = clients[i % clients.size()];
    const std::string box = boxes[i % boxes.size()] + "@" + f.host;
    const std::string personal = [&] {
      std::string g = given, s = family;
      for (char& c : g) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return g + "." + s + "@" + f.host;
    }();
    Letter l;
    l.text = f.name + "\n\nDear Mr " + client + ",\n\nThank you for your order. Please send remittances to " + box +
             ".\nFor anything else write to me at " + personal + ".\n\nYours sincerely,\n\n" + given + " " + family +
             ", Head of People, " + f.name + "\n";
    l.org_values = {f.name, box};
    if (!f.owner.empty()) {
      // The owner's name goes; the rest of the firm name stays.
      l.org_values = {f.name.substr(f.owner.size()), box};
      l.personal_values.push_back(f.owner + " &");
    }
    l.personal_values.push_back(given + " " + family);
    l.personal_values.push_back(personal);
    l.personal_values.push_back("Mr " + client);
    out.push_back(std::move(l));
  }
  return out;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(OrgLetters, OrganisationValuesStayAndPersonalValuesGo) {
  test::Scratch dir;
  const auto letters = generate_letters();
  for (size_t i = 0; i < letters.size(); ++i)
    test::write_file(dir / ("Letters/letter-" + std::to_string(i) + ".txt"), letters[i].text);
  std::string cmd = "cd '" + dir.path().string() + "' && TW_CONFIG_DIR='" + (dir / "cfg").string() + "' '" +
                    TARNWICK_BIN + "' --cli -q Letters >/dev/null 2>&1 </dev/null";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  size_t org_total = 0, org_kept = 0, personal_total = 0, personal_gone = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    const std::string copy = test::read_file(dir / ("Letters (redacted)/letter-" + std::to_string(i) + ".txt"));
    ASSERT_FALSE(copy.empty()) << i;
    for (const auto& v : letters[i].org_values) {
      ++org_total;
      if (count_of(copy, v) == count_of(letters[i].text, v)) ++org_kept;
      else ADD_FAILURE() << "organisation value changed: " << v;
    }
    for (const auto& v : letters[i].personal_values) {
      ++personal_total;
      if (copy.find(v) == std::string::npos) ++personal_gone;
      else ADD_FAILURE() << "personal value kept: " << v;
    }
  }
  std::cout << "organisation values kept " << org_kept << "/" << org_total << ", personal values replaced "
            << personal_gone << "/" << personal_total << "\n";
  EXPECT_GE(org_kept * 100, org_total * 95);
  EXPECT_EQ(personal_gone, personal_total);
}

}  // namespace
}  // namespace tw
