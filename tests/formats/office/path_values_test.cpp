// Paths inside values: which folder is a login, and how a changed component
// is written back with the separators and escapes of the path around it.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/path_values.h"

namespace tw::office {
namespace {

Rep at(const PathValue& pv, std::u32string_view what, std::u32string_view with) {
  size_t s = pv.text().find(what);
  EXPECT_NE(s, std::u32string::npos) << to_utf8(what);
  return {s, s + what.size(), std::u32string(what), std::u32string(with), "USERNAME"};
}

TEST(PathValues, LoginsAreTheFoldersUnderHomeFolders) {
  struct Case {
    std::u32string value, user;  // user: empty when none
  } cases[] = {
      {U"C:\\Users\\mlarsen\\AppData\\Roaming\\Normal.dotm", U"mlarsen"},
      {U"C:\\Users\\Public\\Documents\\x.docx", U""},
      {U"C:\\Users\\m\\x.docx", U""},  // one letter
      {U"/home/dwhitcombe/reports/q1.xlsx", U"dwhitcombe"},
      {U"C:\\Documents and Settings\\jkaur\\Desktop\\a.doc", U"jkaur"},
      {U"file:///C:/Users/Dana%20Whitcombe/x.docx", U"Dana Whitcombe"},
      {U"\\\\server\\share\\Users\\tolland\\f.xlsx", U"tolland"},
      {U"D:\\Projects\\Users.txt", U""},
      {U"see the plan", U""},
  };
  for (const Case& c : cases) {
    PathValue pv(c.value);
    auto users = pv.user_spans();
    if (c.user.empty()) {
      EXPECT_TRUE(users.empty()) << to_utf8(c.value);
      continue;
    }
    ASSERT_EQ(users.size(), 1u) << to_utf8(c.value);
    EXPECT_EQ(to_utf8(users[0].name), to_utf8(c.user));
    EXPECT_EQ(pv.text().substr(users[0].start, users[0].end - users[0].start), users[0].name);
  }
  EXPECT_TRUE(holds_path(U"Template: C:\\Users\\mlarsen\\Normal.dotm"));
  EXPECT_FALSE(holds_path(U"ratio 3:4 and/or 5"));
}

TEST(PathValues, AnAccountsLoginIsTheNameAfterItsDomain) {
  struct Case {
    std::u32string account, login;  // login: empty when none
  } cases[] = {
      {U"HOLLINS\\cbetancourt", U"cbetancourt"},
      {U" cbetancourt ", U"cbetancourt"},
      {U"HOLLINS\\Administrator", U""},  // a shared account
      {U"dana.whitcombe@example.com", U""},  // a mail address is read as text
      {U"HOLLINS\\m", U""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_utf8(account_login(c.account).value_or(U"")), to_utf8(c.login)) << to_utf8(c.account);
}

TEST(PathValues, ChangedComponentsAreWrittenBackInTheirPath) {
  PathValue win(U"C:\\Users\\mlarsen\\AppData\\Normal.dotm; backup C:\\Users\\mlarsen");
  EXPECT_EQ(to_utf8(*win.rebuild({at(win, U"mlarsen", U"tbrook")})),
            "C:\\Users\\tbrook\\AppData\\Normal.dotm; backup C:\\Users\\mlarsen");
  // Escapes: a replaced component is encoded again, the others keep theirs as they were.
  PathValue url(U"file:///C:/Users/Dana%20Whitcombe/My%20Files/a%2Bb.docx");
  EXPECT_EQ(to_utf8(*url.rebuild({at(url, U"Dana Whitcombe", U"Lena Märsh")})),
            "file:///C:/Users/Lena%20M%C3%A4rsh/My%20Files/a%2Bb.docx");
  // A change across a separator cannot be written.
  PathValue across(U"C:\\Users\\mlarsen\\AppData");
  size_t s = across.text().find(U"mlarsen");
  EXPECT_FALSE(across.rebuild({Rep{s, s + 9, U"mlarsen\nAp", U"x", "PERSON"}}).has_value());
  // Invalid escapes are no escapes; an unchanged component is written as it stood.
  PathValue bad(U"file:///srv/%G1%C3/Users/%ZZ/mlarsen");
  EXPECT_EQ(to_utf8(*bad.rebuild({})), "file:///srv/%G1%C3/Users/%ZZ/mlarsen");
  // Underscores read as blanks, kept when written.
  PathValue under(U"/home/dana_whitcombe/x");
  EXPECT_EQ(to_utf8(under.text()), "home\ndana whitcombe\nx");
}

TEST(PathValues, AHugePathIsCutInLinearTime) {
  std::u32string value = U"C:\\Users\\mlarsen\\";
  while (value.size() < 1'000'000) value += U"folder name\\";
  PathValue pv(value);
  ASSERT_EQ(pv.user_spans().size(), 1u);
  auto out = pv.rebuild({at(pv, U"mlarsen", U"tbrook")});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), value.size() - 1);
}

}  // namespace
}  // namespace tw::office
