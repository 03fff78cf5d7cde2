// Machine-readable zones written as text: the fields of each layout, the
// check digits that make a zone, and the lines that only look like one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check_digits.h"
#include "core/text.h"
#include "detect/detect.h"
#include "detect/mrz_rules.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

std::vector<std::string> shown(const std::u32string& text, const std::vector<MrzField>& fields) {
  std::vector<std::string> out;
  for (const MrzField& f : fields) out.push_back(f.etype + ":" + to_utf8(text.substr(f.start, f.end - f.start)));
  return out;
}

// The specimen zones of the travel-document standard and made-up ones.
TEST(MrzFields, EachLayoutGivesItsPersonalFields) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\nL898902C36UTO7408122F1204159ZE184226B<<<<<10\n",
       {"PERSON:ERIKSSON", "PERSON:ANNA", "PERSON:MARIA", "PASSPORT:L898902C3", "DATE_OF_BIRTH:740812",
        "ID_NUMBER:ZE184226B"}},
      {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<\nD231458907UTO7408122F1204159<<<<<<<6",
       {"PERSON:ERIKSSON", "PERSON:ANNA", "PERSON:MARIA", "ID_NUMBER:D23145890", "DATE_OF_BIRTH:740812"}},
      {"I<UTOD231458907<<<<<<<<<<<<<<<\r\n7408122F1204159UTO<<<<<<<<<<<6\r\nERIKSSON<<ANNA<MARIA<<<<<<<<<<\r\n",
       {"ID_NUMBER:D23145890", "DATE_OF_BIRTH:740812", "PERSON:ERIKSSON", "PERSON:ANNA", "PERSON:MARIA"}},
      // Indented lines, a name line that lost closing fillers, and a wrong
      // expiry check digit: the two checked fields still hold.
      {"Passport\n   P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\n   1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n",
       {"PERSON:SMITH", "PERSON:JOHN", "PERSON:PETER", "PASSPORT:123456789", "DATE_OF_BIRTH:800101"}},
      // A one-letter name word is an initial and is left.
      {"P<GBRSMITH<<J<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n",
       {"PERSON:SMITH", "PASSPORT:123456789", "DATE_OF_BIRTH:800101"}},
  };
  for (const auto& c : cases) {
    const std::u32string text = u(c.text);
    EXPECT_EQ(shown(text, _mrz_fields(text)), c.want) << c.text;
  }
}

TEST(MrzFields, LinesThatOnlyLookLikeAZoneGiveNothing) {
  const char* cases[] = {
      // The document number's check digit is wrong (8 for 7).
      "P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\n1234567898GBR8001014M3001014<<<<<<<<<<<<<<02\n",
      // The birth date's check digit is wrong.
      "P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\n1234567897GBR8001015M3001014<<<<<<<<<<<<<<02\n",
      // A second line one character short.
      "P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\n1234567897GBR8001014M3001014<<<<<<<<<<<<<02\n",
      // The two lines on one line, and text around a line.
      "P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<< 1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n",
      "P<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\nMRZ: 1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n",
      // A name field opening with fillers, lower case.
      "P<GBR<<SMITH<JOHN<PETER<<<<<<<<<<<<<<<<<<<<\n1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n",
      "p<gbrsmith<<john<peter<<<<<<<<<<<<<<<<<<<<<\n1234567897gbr8001014m3001014<<<<<<<<<<<<<<02\n",
      "",
      "<<\n<<",
  };
  for (const char* c : cases) {
    const std::u32string text = u(c);
    EXPECT_TRUE(_mrz_fields(text).empty()) << c;
  }
}

TEST(MrzFields, CheckDigitWeighsSevenThreeOne) {
  EXPECT_EQ(mrz_check_digit(U"L898902C3"), 6);
  EXPECT_EQ(mrz_check_digit(U"740812"), 2);
  EXPECT_EQ(mrz_check_digit(U"ZE184226B<<<<<"), 1);
  EXPECT_EQ(mrz_check_digit(U"<<<"), 0);
  EXPECT_EQ(mrz_check_digit(U"12a"), -1);
}

// Through the whole of detection: no reading of the zone's characters as a
// code or a number takes the fields' places.
TEST(MrzFields, DetectionTypesTheZonesFields) {
  const std::u32string text =
      U"Passport copy\nP<GBRSMITH<<JOHN<PETER<<<<<<<<<<<<<<<<<<<<<\n1234567897GBR8001014M3001014<<<<<<<<<<<<<<02\n";
  std::vector<std::string> got;
  for (const Span& s : detect(text)) got.push_back(s.etype() + ":" + to_utf8(text.substr(s.start(), s.end() - s.start())));
  const std::vector<std::string> want = {"PERSON:SMITH", "PERSON:JOHN", "PERSON:PETER", "PASSPORT:123456789",
                                         "DATE_OF_BIRTH:800101"};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tw::detail
