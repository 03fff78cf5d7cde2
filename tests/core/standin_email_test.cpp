// E-mail addresses, user names and other handle-like text: rewritten word by
// word with separators and domains kept; role mailboxes of an organisation stay.
#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/text.h"
#include "tests/core/probe.h"

namespace tw {
namespace {

std::string U8(std::u32string_view s) { return to_utf8(s); }

class Mail : public ::testing::Test {
 protected:
  static Pseudonymizer& p() {
    static Pseudonymizer* inst = new Pseudonymizer("mail key");
    return *inst;
  }
  std::u32string R(std::u32string_view v, std::string_view t = "EMAIL") { return p().replace(v, t); }
};

TEST_F(Mail, RoleMailboxesStayOnlyAtACompanyDomain) {
  for (std::u32string v : {U"info@acme.com", U" mailto:Billing@Acme.co.uk ", U"no-reply@shop.example"})
    EXPECT_EQ(R(v), v) << U8(v);
  EXPECT_NE(R(U"info@gmail.com"), U"info@gmail.com");
  EXPECT_NE(R(U"info2@acme.com"), U"info2@acme.com");
}

TEST_F(Mail, DomainAndSeparatorsStay) {
  struct Case {
    std::u32string in;
    std::u32string domain;
  };
  for (const Case& c : {Case{U"mary.jones@Example.COM", U"@Example.COM"}, Case{U"m_jones+news@x.org", U"@x.org"},
                        Case{U"Mary-Jones@hotmail.co.uk", U"@hotmail.co.uk"}}) {
    const std::u32string out = R(c.in);
    EXPECT_TRUE(out.ends_with(c.domain)) << U8(out);
    EXPECT_NE(casefold(out), casefold(c.in));
    const size_t at = c.in.find(U'@');
    ASSERT_EQ(out.find(U'@'), out.size() - c.domain.size()) << U8(out);
    for (size_t i = 0; i < at; ++i)
      if (!is_letter(c.in[i])) EXPECT_NE(out.find(c.in[i]), std::u32string::npos) << U8(out);
  }
  EXPECT_EQ(R(U"mary.jones@example.com"), R(U"mary", "USERNAME") + U"." + R(U"jones", "USERNAME") + U"@example.com");
}

TEST_F(Mail, YearsAndDigitsInALocalPart) {
  PseudonymizerProbe k(p());
  const std::u32string out = R(U"ann1985@yahoo.com");
  const std::u32string year = out.substr(out.find(U'@') - 4, 4);
  EXPECT_EQ(year, ascii32(std::to_string(k.year(1985))));
  const std::u32string odd = R(U"ann42@yahoo.com");
  EXPECT_NE(odd.substr(odd.find(U'@') - 2, 2), U"42");
  // Digits of another script are numbers too, never a failure that loses the domain.
  const std::u32string arabic = R(U"ann\u0661\u0669\u0668\u0665@yahoo.com");
  EXPECT_TRUE(arabic.ends_with(U"@yahoo.com")) << U8(arabic);
  const std::u32string future = R(U"ann2999@yahoo.com");
  EXPECT_NE(future.substr(future.find(U'@') - 4, 4), U"2999");
}

TEST_F(Mail, DisplayNameAndBrackets) {
  const std::u32string out = R(U"John Smith <john.smith@acme.com>, ");
  EXPECT_EQ(out, R(U"John Smith", "PERSON") + U" <" + R(U"john.smith@acme.com") + U">, ");
}

TEST_F(Mail, ALocalPartTheRewriteLeavesIsScrambled) {
  // A separators-only local part has nothing to change.
  EXPECT_EQ(R(U"._@acme.com"), U"._@acme.com");
  // Text with no "@" and no mail domain that the rewrite gives back is scrambled all the same.
  for (std::u32string v : {U"x.y", U"bob", U"\u00B2\u00B3", U"\u00B2_\u00B3"}) {
    const std::u32string out = R(v);
    EXPECT_NE(casefold(out), casefold(v)) << U8(v);
  }
  // A web-mail domain written without its "@" keeps the domain.
  const std::u32string glued = R(U"jsmithgmail.com");
  EXPECT_TRUE(glued.ends_with(U"gmail.com")) << U8(glued);
  EXPECT_NE(glued, U"jsmithgmail.com");
}

TEST_F(Mail, UserNames) {
  EXPECT_EQ(R(U"@jsmith", "USERNAME"), U"@" + R(U"jsmith", "USERNAME"));
  EXPECT_EQ(R(U"jsmith@corp.example", "USERNAME"), R(U"jsmith@corp.example"));
  EXPECT_EQ(R(U"JSMITH", "USERNAME"), to_upper(R(U"jsmith", "USERNAME")));
  EXPECT_NE(R(U"zz_top", "USERNAME"), U"zz_top");
  const std::u32string under = R(U"john_smith_77", "USERNAME");
  EXPECT_EQ(under[under.size() - 3], U'_');
}

}  // namespace
}  // namespace tw
