// User names, passwords and secret-shaped tokens: labelled and bare handles,
// home-folder log-ins, labelled passwords and the token-shape tests that keep
// ordinary writing (amounts, times, compounds, paths) from reading as secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/text.h"
#include "detect/detect.h"
#include "detect/secret_rules.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

// (type, text) of every candidate of the rules over `text`.
std::vector<std::pair<std::string, std::string>> found(const char* text) {
  ChunkState st;
  std::u32string t = u(text);
  st.text = t;
  st.words.build(t);  // as the chunk pass does, so the word gates are at work
  secret_rules(st);
  std::vector<std::pair<std::string, std::string>> out;
  for (const Cand& c : st.cands) out.emplace_back(c.etype, to_utf8(t.substr(c.start, c.end - c.start)));
  return out;
}

bool has(const char* text, const char* type, const char* value) {
  auto all = found(text);
  return std::find(all.begin(), all.end(), std::make_pair(std::string(type), std::string(value))) != all.end();
}

TEST(HomeDirLogins, AccountNamesInPaths) {
  struct {
    const char* text;
    const char* login;  // "" for none
  } cases[] = {
      {"open /Users/kbramwell/Desktop/notes.txt", "kbramwell"},
      {"C:\\Documents and Settings\\onilsen\\My Documents", "onilsen"},
      {"cd /home/ubuntu/app", ""},
      {"C:\\Users\\Public\\file", ""},
      {"/Users/xxx/notes", ""},
      {"/Users/Ann Lee/notes", ""},  // a blank never stands in an account name
      {"/Users/12345/notes", ""},
      {"no path at all", ""},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    auto logins = _home_dir_logins(text);
    if (std::string(c.login).empty()) {
      EXPECT_TRUE(logins.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(logins.size(), 1u) << c.text;
    EXPECT_EQ(text.substr(logins[0].first, logins[0].second - logins[0].first), u(c.login)) << c.text;
  }
}

TEST(SecretRules, HomeFolderLoginIsAUserNameOrAMailbox) {
  auto all = found("/Users/kbramwell/Desktop/notes.txt and /home/jsmithgmail.com/inbox");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], std::make_pair(std::string("USERNAME"), std::string("kbramwell")));
  EXPECT_EQ(all[1], std::make_pair(std::string("EMAIL"), std::string("jsmithgmail.com")));
}

TEST(SecretRules, LabelledUserNames) {
  EXPECT_TRUE(has("Username: j.vellacott", "USERNAME", "j.vellacott"));
  EXPECT_TRUE(has("Login name\n    kbramwell7", "USERNAME", "kbramwell7"));
  EXPECT_TRUE(has("Login: kbramwell7.", "USERNAME", "kbramwell7"));
  EXPECT_TRUE(has("login: jsmith", "USERNAME", "jsmith"));
  EXPECT_TRUE(has("My user ID is ann_lee", "USERNAME", "ann_lee"));
  EXPECT_TRUE(found("Alias\n    river").empty());     // a weak label does not reach across the line
  EXPECT_TRUE(found("the user said hello").empty());  // weak label, ordinary word
  // A word that merely begins with a label word holds no label.
  EXPECT_TRUE(found("on Nickelodeon and Userxyzq").empty());
  // A label joined to the value by a bare hyphen names a page or a file.
  EXPECT_TRUE(found("See <a href=\"profile-005.html\">next</a>").empty());
  EXPECT_TRUE(found("open login-page2.html").empty());
  EXPECT_TRUE(has("Profile - kbramwell7", "USERNAME", "kbramwell7"));
  // A path's last segment before a blank names a page: the status after it is no user name.
  EXPECT_TRUE(found("GET /api/v2/users/18842/profile 200 12ms").empty());
  EXPECT_TRUE(found("served C:\\site\\login 302").empty());
  EXPECT_TRUE(has("see /docs/profile: kbramwell7", "USERNAME", "kbramwell7"));
}

TEST(SecretRules, LoginsOfANameAndAnInitial) {
  EXPECT_TRUE(has("ticket assigned to agent hannah.k by supervisor", "USERNAME", "hannah.k"));
  EXPECT_TRUE(has("assigned to j.smith yesterday", "USERNAME", "j.smith"));
  EXPECT_TRUE(has("owner: k.okafor", "USERNAME", "k.okafor"));
  for (const char* kept : {"e.g. this and i.e. that, at 9 a.m. today", "see fig.b and sec.a", "the will.b file",
                           "Fig.B shows it"})
    EXPECT_TRUE(found(kept).empty()) << kept;
}

TEST(SecretRules, HandlesWithTheirAtSign) {
  EXPECT_TRUE(has("Ping @kbramwell_7 today", "USERNAME", "@kbramwell_7"));
  EXPECT_TRUE(has("Venmo from @kayla-smith-22 +$45.00", "USERNAME", "@kayla-smith-22"));  // hyphen-joined parts
  EXPECT_TRUE(found("mail ann@example.org").empty());
}

TEST(SecretRules, MentionsByDisplayNameArePersons) {
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"thanks @Priya Raman for the notes", "PERSON", "Priya Raman"},
      {"please call @Kemal Öztürk back", "PERSON", "Kemal Öztürk"},
      {"cc @Dafydd Pritchard today", "PERSON", "Dafydd Pritchard"},  // a family name after an unlisted given name
      {"@Ngozi Eze raised the delay", "PERSON", "Ngozi Eze"},
      {"thanks @Priya Please see", "USERNAME", "@Priya"},           // a sentence goes on
      {"@Support Team please look", "USERNAME", "@Support"},
      {"@Kate O'Brien can you add it?", "PERSON", "Kate O'Brien"},   // an apostrophe in the family name
      {"ask @Sam McDonald first", "PERSON", "Sam McDonald"},
      {"cc @Lauren White", "PERSON", "Lauren White"},               // a most common family name, a word too
      {"@Kate Monday works", "USERNAME", "@Kate"},                   // a word, rarer as a family name
  };
  for (const auto& [text, type, value] : cases) EXPECT_TRUE(has(text, type, value)) << text;
}

TEST(SecretRules, AffixedGivenNames) {
  EXPECT_TRUE(has("the ex-Sophie said", "PERSON", "Sophie"));
  EXPECT_TRUE(found("a pre-London plan").empty());  // a place, not a given name
  EXPECT_TRUE(found("non-Smith").empty());           // a family name only
}

TEST(LooksHandle, TokenShapes) {
  struct {
    const char* tok;
    bool loose;
    bool handle;
  } cases[] = {
      {"jdoe77", false, true},         {"kbram.welly", false, true},   {"kbramwell", true, true},
      {"kbramwell", false, false},     {"JDoe77", false, false},      {"JDoe77", true, true},
      {"receipt2023", false, false},   {"photo017", false, false},    {"ledger2024_v2", false, false},
      {"memo3", false, false},         {"report.pdf", false, false},  {"example.com", false, false},
      {"3f2a9c1b", false, false},      {"abc12", false, false},       {"0x1f2e3d", false, false},
      {"10pm", false, false},          {"12kg", false, false},        {"sha256", false, false},
      {"mail.ru", false, false},       {"ab", false, false},          {"priya.raman", false, true},
      {"data.table", false, false},    {"she's", true, false},        {"they’re", true, false},
      {"form.dotm", false, false},     {"budget.xlsm", false, false}, {"minutes.odt", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(_looks_handle(u(c.tok), c.loose), c.handle) << c.tok;
}

TEST(LooksPassword, OrdinaryWritingIsNoSecret) {
  for (const char* tok : {"total=45", "delta=-3.5", "$40–55k", "pre-M&A", "Mary's", "12:30pm", "AA:BB:CC:DD:EE:FF",
                          "(optional)", "C:\\Users\\Public\\x", "~/docs/file", "Q&A", "C++", "Hello!", "word:Word",
                          "#ABC-123", "Item#:", "50%", "<b>bold</b>", "http://x.io/a?b", "a|b|c", "key=value",
                          "INV-2024/A1!", "`code`", "Server=db01;Database=Sales;User", "Source=x;Initial=y;",
                          "FEATURE_FLAGS=beta;darkmode;export"})
    EXPECT_FALSE(_looks_password(u(tok))) << tok;
}

TEST(LooksPassword, MixedClassesWithAStrongSymbol) {
  for (const char* tok : {"x9#Kq!2mZ", "Tr0ub4dor&3", "p@ss=W0rd", "hunter2$A", "Server=db01;Password=Hunter2!x;",
                          "a=b;c=d;x9#Kq!2mZ", "beta;x9#Kq=2mZ"}) EXPECT_TRUE(_looks_password(u(tok))) << tok;
}

TEST(SecretRules, LabelledPasswords) {
  EXPECT_TRUE(has("Password: Tr0ub4dor&3", "PASSWORD", "Tr0ub4dor&3"));
  EXPECT_TRUE(has("pwd = qwerty123", "PASSWORD", "qwerty123"));
  for (const char* text : {"password: sunshine", "Password: reset", "Password: INV-2024", "pin: #1234",
                           "password: expired."})
    EXPECT_TRUE(found(text).empty()) << text;
}

// A password an address carries before its host is found with the whole
// detection (the site's address is otherwise kept as it is), and the "@"
// that ends it makes no mail address of the password and the host.
TEST(SecretRules, PasswordsInAddressesAreFoundAndNoMailAddress) {
  struct {
    const char* text;
    const char* password;
  } cases[] = {
      {"DATABASE_URL=postgres://svc_app:S3cr3t!pw@db.internal:5432/app", "S3cr3t!pw"},
      {"mysql://root:hunter2@localhost/db", "hunter2"},
      {"see https://bob:pa55word@files.acme.co.uk/x today", "pa55word"},
      {"http://bob:pa55word@10.0.0.5:8080/", "pa55word"},
  };
  for (const auto& c : cases) {
    const std::u32string text = u(c.text);
    bool password = false;
    for (const Span& s : detect(text)) {
      const std::string value = to_utf8(text.substr(s.start(), s.end() - s.start()));
      EXPECT_NE(s.etype(), "EMAIL") << c.text << ": " << value;
      password |= s.etype() == "PASSWORD" && value == c.password;
    }
    EXPECT_TRUE(password) << c.text;
  }
  // An address without credentials stays as it is, a mail address beside it is one.
  const std::u32string plain = u("Write to anna.berg@example.org or see https://files.acme.co.uk/a?x=1");
  const std::vector<Span> spans = detect(plain);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].etype(), "EMAIL");
}

TEST(SecretRules, TrailingPunctuationIsNoPartOfAToken) {
  auto all = found("then use x9#Kq!2mZ!");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], std::make_pair(std::string("PASSWORD"), std::string("x9#Kq!2mZ")));
}

TEST(SecretRules, UserLabelScanSkippedOnlyWhereNoLabelCanStand) {
  expect_scans_agree(_secret_scans(), {
      "Username: jdoe42\nUSER ID = 7781\nlogin: j.smith\n(handle) @jo_99\nScreen name - neo1\nalias: zed_x\n"
      "NICK: \u212Aa\u017fper2\nnickname: bo.b\nuser: kim77\naccount name: ann_2\nprofile: http9\n"
      "my_username: sam_7\nx_login: tim.t\nuser-id: 123abc",
  });
}

// The plain reading of bare handles: every token the pattern finds in the
// whole text, kept when the handle test takes it.
std::vector<Range> plain_bare_handles(const std::u32string& text) {
  std::vector<Range> out;
  for (const Match& m : BARE_TOKEN_RX().find_all(text))
    if (_looks_handle(m.str(text), false)) out.emplace_back(m.start(), m.end());
  return out;
}

TEST(BareHandles, RunsWithoutThreeLettersAreSkippedOnlyWhereNoHandleCanStand) {
  const char* texts[] = {
      "ping jdoe77 or kbram.welly today",
      "12 March 2024, 14/02/2019 at 10:00:00 and 020 7946 0010",
      "ab1 abc1 a.b.c1 ab_c x_y_z1 a1b2c3 _abc9 abc9_ 9abc",
      "(jdoe77) [ann.lee_2] jo_99, sam.7.x; priya.raman.",
      "\u212Aab9 \u017fam_7 kel\u212A1 \u0660\u0661abc \u0969x_yz",                  // Kelvin sign, long s, Arabic and Devanagari digits
      "n\u00e9e99 \u00e9\u00e8\u00e01 \u0436\u0443\u043a1 a\u00a0bc1 ab\u202fc_1",  // accents, Cyrillic, no-break spaces
      "-jdoe77 /ann_2 user@host9.com http://x.io/bob_9 #tag_12 +kim77 =zed_9",
      "JDoe77 Ab.cd1 ab.CD1 AB_12 ab.12 a.b.1 12.ab 1.2.3abc",
      "mail x0@example.net, someone123@example.org> <jdoe77@host.io> (kim77) @user99",
      "a:bc12 a/bc12 a+bc12 a#bc12 a&bc12 a=bc12 a?bc12 a-bc12 a,bc12 a;bc12 a(bc12 a\"bc12 a'bc12",
      "\u00e9@bc12x @\u00e9abc12 \u0436@abc12 x@\u0436\u0443\u043a_1 a@b.c.d1 a@bc.d_e1 ab@c-d1e",
  };
  size_t handles = 0;
  for (const char* t : texts) {
    const std::u32string text = u(t);
    EXPECT_EQ(_bare_handles(text), plain_bare_handles(text)) << t;
    handles += plain_bare_handles(text).size();
  }
  EXPECT_GE(handles, 8u);  // the table holds handles, not only runs without one
  // Seeded random runs of the characters that decide a token's shape.
  const std::u32string pieces[] = {U"a", U"b", U"Q", U"1", U"7", U"_", U".", U" ", U"-", U"@", U"/", U"\u212A",
                                   U"\u017f", U"\u0661", U"\u00e9", U"\u00a0", U"\n", U"jo", U"x9", U"ann",
                                   U":", U"+", U"#", U"=", U"?", U"&", U",", U"(", U"kim"};
  uint32_t seed = 12345;
  for (int n = 0; n < 400; ++n) {
    std::u32string text;
    for (int k = 0; k < 24; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    EXPECT_EQ(_bare_handles(text), plain_bare_handles(text)) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
