// Role and function mailboxes and the free-mail test.
#include "detect/org/role_mailboxes.h"

#include <gtest/gtest.h>

#include "core/regex.h"
#include "core/text.h"

namespace tw::detail {
namespace {

TEST(RoleMailboxes, DepartmentAndFunctionMailboxes) {
  struct Case {
    const char* local;
    const char* domain;
    bool expected;
  };
  const Case cases[] = {
      {"rechnung", "acme.de", true},
      {"rechnung", "gmx.de", false},          // free mail: only the core role list counts
      {"info", "gmail.com", true},            // ...which holds info
      {"buchhaltung.meier", "acme.de", false},  // a department word joined to a family name
      {"team.baker", "acme.com", false},      // a family name that is also an English word
      {"vendor-payments", "acme.com", true},
      {"vendorpayments", "acme.com", true},   // glued function nouns
      {"invoices001", "acme.com", true},
      {"kontakt", "acme.de", true},
      {"sarah.okonkwo", "acme.com", false},
      {"a.b.c.d", "acme.com", false},         // four or more pieces
      {"hr2024", "acme.com", false},          // a department acronym and a year
      {"ap.team", "acme.com", true},
      {"inv0ice", "acme.com", false},         // a digit between letters
      {"accounts", "northwind.co.uk", true},
      {"hr", "northwind.co.uk", true},
      // A clinic's or a practice's own mailboxes.
      {"referrals", "westbrook-physio.co.uk", true},
      {"reception", "westbrook-physio.co.uk", true},
      {"bookings", "westbrook-physio.co.uk", true},
      {"appointments", "westbrook-physio.co.uk", true},
      {"enquiries", "westbrook-physio.co.uk", true},
      {"inquiries", "westbrook-physio.co.uk", true},
      {"referrals.smith", "westbrook-physio.co.uk", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(role_mailbox(from_utf8(c.local), from_utf8(c.domain)), c.expected) << c.local << "@" << c.domain;
  // Answers kept from earlier asks belong to their own local part and domain:
  // asked again in the other order, each gives its own answer.
  for (size_t i = std::size(cases); i-- > 0;)
    EXPECT_EQ(role_mailbox(from_utf8(cases[i].local), from_utf8(cases[i].domain)), cases[i].expected)
        << cases[i].local << "@" << cases[i].domain << " asked again";
}

TEST(RoleMailboxes, FunctionMailboxShapes) {
  struct Case {
    const char* local;
    bool expected;
  };
  const Case cases[] = {
      {"vendorpayments", true}, {"invoices001", true}, {"ap.team", true},
      {"ap", false},            // every word a department acronym
      {"hr2024", false},
      {"john42", false},        // a given name and digits
      {"payroll2024", true},
      {"claims.smith", false},  // a family name is no word of a function mailbox
      {"000", false},           // no pieces once the digits go
  };
  for (const auto& c : cases) EXPECT_EQ(_function_mailbox(from_utf8(c.local)), c.expected) << c.local;
}

TEST(RoleMailboxes, FreeMailLooksAtTheFirstLabelOnly) {
  EXPECT_TRUE(FREEMAIL().match_at(U"@gmail.com", 0));
  EXPECT_TRUE(FREEMAIL().match_at(U"@GMX.de", 0));
  EXPECT_TRUE(FREEMAIL().match_at(U"@mail.ru", 0));
  EXPECT_FALSE(FREEMAIL().match_at(U"@acme.com", 0));
  EXPECT_FALSE(FREEMAIL().match_at(U"@gmailer.com", 0));
  EXPECT_TRUE(function_word(U"payables"));
  EXPECT_TRUE(function_word(U"buchhaltung"));
  EXPECT_FALSE(function_word(U"smith"));
}

}  // namespace
}  // namespace tw::detail
