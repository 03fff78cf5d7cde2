// Value cores of labelled cells and the label tests.
#include <gtest/gtest.h>

#include "core/regex.h"
#include "formats/cells.h"

namespace tw {
namespace {

// A SpanRange is half-open: second is one past the last character, so the length is second -
// first.
std::u32string sub(std::u32string_view v, SpanRange r) { return std::u32string(v.substr(r.first, r.second - r.first)); }

std::vector<std::u32string> ids(std::u32string_view v, size_t min_digits = 4) {
  std::vector<std::u32string> out;
  for (auto r : id_runs(v, min_digits)) out.push_back(sub(v, r));
  return out;
}

TEST(IdRuns, NumbersWithoutTheirLabels) {
  using V = std::vector<std::u32string>;
  EXPECT_EQ(ids(U"SSN 123-45-6789"), V{U"123-45-6789"});
  EXPECT_EQ(ids(U"PASSPORT X1234567"), V{U"X1234567"});
  EXPECT_EQ(ids(U"ID NO. 12345"), V{U"12345"});
  EXPECT_EQ(ids(U"AB 123456"), V{U"AB 123456"});
  // The date holds eight digits, twice the default minimum of four, and still gives no id.
  EXPECT_EQ(ids(U"12.03.1985"), V{});
  EXPECT_EQ(ids(U"AB 123"), V{});
  EXPECT_EQ(ids(U"Nr 98765."), V{U"98765"});
}

TEST(DateRuns, FourForms) {
  // The fifth date is glued to the letter x, so the expected count stays at four.
  std::u32string v = U"born 12.03.1985, seen 2020-1-2, 3 March 2001 and Mar. 4, 1999; x12.03.1985";
  auto d = date_runs(v);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(sub(v, d[2]), U"3 March 2001");
  EXPECT_EQ(sub(v, d[3]), U"Mar. 4, 1999");
}

TEST(AddressCore, Cases) {
  std::u32string a = U"12 High Street, Leeds";
  EXPECT_EQ(address_core(a), (SpanRange{0, a.size()}));
  std::u32string b = U"12 High Street, Leeds (home)";
  // 21 is the length of "12 High Street, Leeds": both the bracketed note and the blank before it
  // are left out.
  EXPECT_EQ(address_core(b), (SpanRange{0, 21}));
  EXPECT_FALSE(address_core(U"123-456-789"));
  EXPECT_FALSE(address_core(U"12 a@b.com street"));
  EXPECT_FALSE(address_core(U"12 Road"));
  EXPECT_FALSE(address_core(U"12 Highstreet"));
}

TEST(PhoneCore, Cases) {
  std::u32string p = U" +44 20 7946-0958 ext. 12 ";
  // Only the outer blanks go; the extension belongs to the phone core.
  EXPECT_EQ(phone_core(p), (SpanRange{1, p.size() - 1}));
  EXPECT_FALSE(phone_core(U"123 456"));
  EXPECT_FALSE(phone_core(U"2020-01-02"));
  EXPECT_TRUE(phone_core(U"555 123 4567"));
}

TEST(LoginCore, Cases) {
  EXPECT_TRUE(login_core(U" jsmith "));
  EXPECT_FALSE(login_core(U"pending"));
  EXPECT_FALSE(login_core(U"1jsmith"));
}

TEST(FormLabel, StackedLabels) {
  LabelKindsFn kinds = [](std::u32string_view l) {
    // The callback knows the label only without its colon, so form_label has to strip that before
    // asking. It answers "id" and "other", and only "id" may come back.
    return l == U"Passport No." ? std::set<std::string>{"id", "other"} : std::set<std::string>{};
  };
  EXPECT_EQ(form_label(U"Passport No.:", kinds), std::set<std::string>{"id"});
  EXPECT_TRUE(form_label(U"Passport No. 2", kinds).empty());
  EXPECT_TRUE(form_label(U"Passport: X123", kinds).empty());
  EXPECT_TRUE(form_label(U"mail@x", kinds).empty());
}

TEST(OrgNumberLabel, Cases) {
  // This callback refuses every label, so each label accepted below is recognised by
  // org_number_label itself.
  LabelTestFn none = [](std::u32string_view) { return false; };
  EXPECT_TRUE(org_number_label(U"Tax number", none));
  EXPECT_TRUE(org_number_label(U"VAT no.", none));
  EXPECT_TRUE(org_number_label(U"IBAN", none));
  EXPECT_TRUE(org_number_label(U"Steuernummer", none));
  // "Taxi" merely starts with "tax", which is not enough.
  EXPECT_FALSE(org_number_label(U"Taxi driver", none));
  // The same word "tax" ends this text, yet at 65 characters it is refused as a label.
  EXPECT_FALSE(org_number_label(std::u32string(61, U'a') + U" tax", none));
}

TEST(Postcode, Shapes) {
  EXPECT_TRUE(detail::POSTCODE().full_match(U"SW1A 1AA"));
  EXPECT_TRUE(detail::POSTCODE().full_match(U"10115"));
  EXPECT_FALSE(detail::POSTCODE().full_match(U"ABCDE"));
  EXPECT_FALSE(detail::POSTCODE().full_match(U"12"));
}

}  // namespace
}  // namespace tw
