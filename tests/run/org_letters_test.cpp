// A folder of business letters through the program: each organisation's own
// name, trade words, shared mailboxes, office address, switchboard, VAT and
// company numbers come back byte-identical, while the people in and around it
// (an owner inside a firm name, a signatory with their own mobile, home
// address and mailboxes) are replaced. The letters are generated here from small
// lists, so the organisation and personal values are known exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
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

// A UK VAT number with valid check digits: the weighted sum of the first
// seven digits (weights 8 down to 2) plus the last two is a multiple of 97.
std::string uk_vat_digits(const std::string& seven) {
  int sum = 0;
  for (size_t i = 0; i < 7; ++i) sum += (seven[i] - '0') * static_cast<int>(8 - i);
  const int check = (97 - sum % 97) % 97;
  return seven + static_cast<char>('0' + check / 10) + static_cast<char>('0' + check % 10);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Letters from a company to a client, signed by an employee who also gives
// their own mobile, home address and personal mailbox. Each letterhead carries
// the company's registered office, switchboard, VAT and company numbers in one
// of a few layouts; some companies are named after their owner ("Okafor &
// Daughters Ltd").
std::vector<Letter> generate_letters() {
  struct Firm {
    std::string name, host, owner;  // owner: the person the firm is named after, if any
    std::string street, town, postcode, phone, vat7, company_no;
  };
  const std::vector<Firm> firms{
      {"Northwind Logistics Ltd", "northwindlogistics.co.uk", "", "14 Quayside Road", "Felixstowe", "IP11 3TW",
       "01394 675200", "2817364", "04567891"},
      {"Harbour Glass Roofing Ltd", "harbourglassroofing.co.uk", "", "Unit 7, Dockside Business Park", "Bristol",
       "BS1 6QD", "0117 496 0321", "3940271", "08812345"},
      {"Old Mill Bakery Ltd", "oldmillbakery.co.uk", "", "2 Mill Lane", "Ludlow", "SY8 1BB", "01584 872110",
       "5172839", "SC412786"},
      {"Zentrovix Systems GmbH", "zentrovix.de", "", "88 Kingsway", "London", "WC2B 6AA", "020 7946 0872", "6620183",
       "FC031552"},
      {"Bright Harbour Consulting LLP", "brightharbour.com", "", "3 Castle Street", "Edinburgh", "EH2 3AH",
       "0131 496 0754", "7301945", "SO305117"},
      {"Okafor & Daughters Ltd", "okafordaughters.co.uk", "Okafor", "41 Station Road", "Leicester", "LE1 3BG",
       "0116 496 0288", "8845120", "11203456"},
      {"Smith & Sons Plumbing Ltd", "smithandsons.co.uk", "Smith", "9 Chapel Street", "Leeds", "LS1 4DL",
       "0113 496 0917", "1268573", "07390128"},
  };
  struct Person {
    std::string given, family, mobile, street, town, postcode, mail;
  };
  const std::vector<Person> people{
      {"Jane", "Doe", "07700 900461", "22 Acacia Avenue", "Reading", "RG1 4AB", "jane.doe74@gmail.com"},
      {"Sarah", "Okonkwo", "07700 900127", "5 Primrose Close", "Swindon", "SN2 7HX", "sokonkwo@hotmail.co.uk"},
      {"Emily", "Carter", "+44 7700 900583", "17 Beech Grove", "York", "YO24 1LP", "emilyc.home@outlook.com"},
      {"Marcos", "Reyes", "07700 900914", "3 Orchard Way", "Norwich", "NR4 6TJ", "marcos.reyes@yahoo.co.uk"},
      {"Ines", "Halvorsen", "07700 900356", "60 Fern Road", "Cardiff", "CF5 1QW", "ines.halvorsen@btinternet.com"}};
  const std::vector<std::string> clients{"Patel", "Lindqvist", "Moreau"};
  const std::vector<std::string> boxes{"accounts", "info", "hr", "invoices", "sales"};
  std::vector<Letter> out;
  for (size_t i = 0; i < firms.size() * 3; ++i) {
    const Firm& f = firms[i % firms.size()];
    const Person& p = people[i % people.size()];
    const std::string& client = clients[i % clients.size()];
    const std::string box = boxes[i % boxes.size()] + "@" + f.host;
    const std::string personal = lower(p.given) + "." + lower(p.family) + "@" + f.host;
    const std::string vat_digits = uk_vat_digits(f.vat7);
    const std::string vat = (i % 2 == 0) ? "GB " + vat_digits.substr(0, 3) + " " + vat_digits.substr(3, 4) + " " +
                                               vat_digits.substr(7)
                                         : "GB" + vat_digits;
    const std::string office = f.street + ", " + f.town + " " + f.postcode;

    std::string head;
    switch (i % 5) {
      case 0:  // name, then one line each
        head = f.name + "\n" + f.street + "\n" + f.town + "\n" + f.postcode + "\nSwitchboard: " + f.phone +
               "\nVAT registration number: " + vat + "\nRegistered in England and Wales no. " + f.company_no + "\n";
        break;
      case 1:  // name, office line, a line of bar-separated numbers
        head = f.name + "\nRegistered office: " + office + "\nTel: " + f.phone + " | VAT No. " + vat +
               " | Company No. " + f.company_no + "\n";
        break;
      case 2:  // one bar-separated line, numbers on a tab-separated line below
        head = f.name + " | " + office + " | T " + f.phone + "\nVAT Reg No: " + vat + "\tCompany number: " +
               f.company_no + "\n";
        break;
      case 3:  // abbreviated labels
        head = f.name + "\n" + office + "\nT: " + f.phone + "\nVAT: " + vat + "  Co. Reg. No. " + f.company_no + "\n";
        break;
      default:  // name and office, numbers in a footer line under the signature
        head = f.name + "\n" + office + "\nTelephone: " + f.phone + "\n";
        break;
    }
    std::string foot;
    if (i % 5 == 4) {
      foot = "\n" + f.name + ". Reg. in England No. " + f.company_no + ". VAT Reg. No. " + vat + ".\n";

    }
    std::string own;
    switch (i % 2) {
      case 0:
        own = "While I am working from home my mobile is " + p.mobile + ", and post reaches me at " + p.street + ", " +
              p.town + " " + p.postcode + ". My personal e-mail is " + p.mail + ".\n";
        break;
      default:
        own = "Please return the signed copy to my home address:\n\n" + p.street + "\n" + p.town + "\n" + p.postcode +
              "\n\nYou can also call me on " + p.mobile + " or write to " + p.mail + ".\n";
        break;
    }

    // Some letters open with the employee's own postal block under the letterhead.
    const std::string recipient = (i % 4 == 3) ? "\nPrivate & Confidential\n" + p.given + " " + p.family + "\n" +
                                                     p.street + "\n" + p.town + " " + p.postcode + "\n"
                                               : "";
    Letter l;
    l.text = head + recipient + "\nDear Mr " + client + ",\n\nThank you for your order. Please send remittances to " + box +
             ".\nFor anything else write to me at " + personal + ".\n" + own + "\nYours sincerely,\n\n" + p.given +
             " " + p.family + ", Head of People, " + f.name + "\n" + foot;
    l.org_values = {f.name, box, f.street, f.postcode, f.phone, vat, f.company_no};
    if (i % 5 == 3) l.org_values.push_back("Co. Reg. No. " + f.company_no);  // the label too stays as written
    if (!f.owner.empty()) {
      // The owner's name goes; the rest of the firm name stays.
      l.org_values[0] = f.name.substr(f.owner.size());
      l.personal_values.push_back(f.owner + " &");
    }
    l.personal_values.push_back(p.given + " " + p.family);
    l.personal_values.push_back(personal);
    l.personal_values.push_back("Mr " + client);
    for (const std::string* v : {&p.mobile, &p.street, &p.postcode, &p.mail}) l.personal_values.push_back(*v);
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
