// Web addresses and passwords: only the part that names a person changes in
// an address; a password keeps its layout and shares no long run with the old.
#include <gtest/gtest.h>

#include "core/case_style.h"
#include "core/pseudonymizer.h"
#include "core/text.h"

namespace tw {
namespace {

std::string U8(std::u32string_view s) { return to_utf8(s); }

class Web : public ::testing::Test {
 protected:
  static Pseudonymizer& p() {
    static Pseudonymizer* inst = new Pseudonymizer("web key");
    return *inst;
  }
  std::u32string R(std::u32string_view v, std::string_view t = "URL") { return p().replace(v, t); }
  std::u32string handle(std::u32string_view v) { return p().replace(v, "USERNAME"); }
};

TEST_F(Web, HandlesChangeAndTheRestStays) {
  struct Case {
    std::u32string url, before, handle, after;
  };
  const Case cases[] = {
      {U"https://www.linkedin.com/in/jsmith", U"https://www.linkedin.com/in/", U"jsmith", U""},
      {U"https://github.com/jsmith/", U"https://github.com/", U"jsmith", U"/"},
      {U"https://m.facebook.com/jsmith?ref=bookmarks", U"https://m.facebook.com/", U"jsmith", U"?ref=bookmarks"},
      {U"https://example.org/@jsmith", U"https://example.org/@", U"jsmith", U""},
      {U"https://example.org/staff/jsmith.jpg", U"https://example.org/staff/", U"jsmith", U".jpg"},
      {U"https://example.org/search?user=jsmith&page=2", U"https://example.org/search?user=", U"jsmith", U"&page=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(R(c.url), c.before + handle(c.handle) + c.after) << U8(c.url);
  // Generic web words are never handles; an address with no handle changes its domain's main label.
  const std::u32string generic = R(U"https://www.janedoe.net:8080/help/sites");
  EXPECT_TRUE(generic.starts_with(U"https://www.")) << U8(generic);
  EXPECT_TRUE(generic.ends_with(U".net:8080/help/sites")) << U8(generic);
  EXPECT_NE(generic, U"https://www.janedoe.net:8080/help/sites");
  // An e-mail address in a query keeps its encoding.
  const std::u32string q = R(U"https://a.io/c?to=john%40gmail.com");
  EXPECT_EQ(q, U"https://a.io/c?to=" + [&] {
    std::u32string e = p().replace(U"john@gmail.com", "EMAIL");
    return e.replace(e.find(U'@'), 1, U"%40");
  }());
  EXPECT_EQ(R(U"http://localhost"), U"http://localhost");
  EXPECT_EQ(R(U"mailto:info@acme.com"), U"mailto:info@acme.com");
}

TEST_F(Web, PasswordsKeepTheirLayout) {
  auto cls = [](char32_t c) { return is_digit(c) ? 0 : is_upper(c) ? 1 : is_lower(c) ? 2 : is_space(c) ? 4 : 3; };
  for (std::u32string v : {U"ab", U"Pa$$w0rd", U"Correct Horse Battery 99!", U"zzzzzzzzzzzz", U"ÄÖü-ß 1"}) {
    const std::u32string out = R(v, "PASSWORD");
    ASSERT_EQ(out.size(), v.size()) << U8(v);
    EXPECT_NE(out, v);
    for (size_t i = 0; i < v.size(); ++i) {
      if (cls(v[i]) == 3) EXPECT_NE(std::u32string_view(U"!@#$%^&*-_=+?.").find(out[i]), std::u32string::npos);
      else EXPECT_EQ(cls(out[i]), cls(v[i])) << U8(v) << " -> " << U8(out);
    }
    if (v.size() >= 5) EXPECT_LT(detail::_lcs_len(out, v), 5u) << U8(out);
  }
  // A run of five spaces always stays common, so no try is accepted: the answer still differs.
  for (std::u32string v : {U"a     b", U"1     ", U"!     "}) EXPECT_NE(R(v, "PASSWORD"), v) << U8(v);
}

}  // namespace
}  // namespace tw
