// Formula literals, identifier uses, sheet references and printer blobs.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/opendocument/names.h"
#include "formats/text/mail_transfer.h"

namespace tw::odf {
namespace {

// Stands in for the real replacement: whatever formula_literals hands to its callback comes back
// in capitals, so the expected strings show exactly which characters were read.
std::u32string upper_fn(std::u32string_view s) { return to_upper(s); }

TEST(OdfNames, FormulaLiteralsAloneAreRead) {
  struct Case {
    std::u32string in, want;
  };
  // The quoted sheet name in [$'Anna Berg'.B2] stays as it is, while single-quoted arguments are
  // read like double-quoted ones. Doubled quotes stay doubled, and a literal without a closing
  // quote is read to the end.
  std::vector<Case> cases = {
      {U"of:=IF([.A1]=\"anna@x.org\";1;0)", U"of:=IF([.A1]=\"ANNA@X.ORG\";1;0)"},
      {U"of:=[$'Anna Berg'.B2]&\"say \"\"hi\"\"\"", U"of:=[$'Anna Berg'.B2]&\"SAY \"\"HI\"\"\""},
      {U"of:=HYPERLINK('C:\\docs\\anna.odt')", U"of:=HYPERLINK('C:\\DOCS\\ANNA.ODT')"},
      {U"of:=HYPERLINK('//server/anna')", U"of:=HYPERLINK('//SERVER/ANNA')"},
      {U"of:=\"open end", U"of:=\"OPEN END"},
      {U"of:=SUM([.A1:.A9])", U"of:=SUM([.A1:.A9])"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(formula_literals(c.in, upper_fn)), to_utf8(c.want));
}

TEST(OdfNames, IdentifierUsesAreWholeTokensOutsideQuotes) {
  // One key is a prefix of the other. Replacing by prefix would turn AnnaBerg into CoraBerg, where
  // the whole token must give CoraDale.
  std::map<std::u32string, std::u32string> ren = {{U"AnnaBerg", U"CoraDale"}, {U"Anna", U"Cora"}};
  struct Case {
    std::u32string in, want;
  };
  std::vector<Case> cases = {
      {U"ooow:AnnaBerg > 3", U"ooow:CoraDale > 3"},
      {U"ooow:AnnaBerg2 + \"AnnaBerg\"", U"ooow:AnnaBerg2 + \"AnnaBerg\""},
      {U"of:=Anna([.A1])", U"of:=Anna([.A1])"},    // a function
      {U"of:=[Anna.A1]+[$Anna.B2]", U"of:=[Anna.A1]+[$Anna.B2]"},  // sheet references
      {U"Anna", U"Cora"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(rename_idents(c.in, ren)), to_utf8(c.want));
}

TEST(OdfNames, RenamedSheetsFollowInReferences) {
  // Berg is written without quotes, but its new name holds an apostrophe, so each reference has to
  // gain quotes and double it: $Berg.A1 becomes $'Dale''s'.A1. Ann tests the token edges: Anne.A1
  // and xAnn.A1 stay, and so does a bare Ann with no cell after it.
  std::map<std::u32string, std::u32string> ren = {{U"Anna Berg", U"Cora Dale"}, {U"Berg", U"Dale's"}, {U"Ann", U"Cor"}};
  struct Case {
    std::u32string in, want;
  };
  std::vector<Case> cases = {
      {U"of:=['Anna Berg'.A1]", U"of:=['Cora Dale'.A1]"},
      {U"'Anna Berg'.A1:'Anna Berg'.B4", U"'Cora Dale'.A1:'Cora Dale'.B4"},
      {U"of:=[$Berg.A1]+[Berg.B1]", U"of:=[$'Dale''s'.A1]+['Dale''s'.B1]"},
      {U"Ann.A1 Anne.A1 xAnn.A1 Ann", U"Cor.A1 Anne.A1 xAnn.A1 Ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(rename_refs(c.in, ren)), to_utf8(c.want));
}

TEST(OdfNames, PrinterBlobsAreReadAsLatin1AndUtf16) {
  std::string utf16;
  for (char c : std::string("Anna")) utf16 += std::string{c, '\0'};
  // The explicit length of 10 keeps the closing zero byte, which a plain C string would lose. It
  // also puts the UTF-16 text at an even offset.
  std::u32string view = b64_text(from_utf8(base64_encode(std::string("\x01HP Anna\x02\x00", 10) + utf16)));
  // The blob says "HP Anna" and the search is in lower case, so the view must be folded to lower
  // case.
  EXPECT_NE(view.find(U"hp anna"), std::u32string::npos);
  // The search starts at the first line break, so the one-byte reading before it cannot satisfy
  // this check; the match has to come from the UTF-16 reading.
  EXPECT_NE(view.find(U"anna", view.find(U'\n')), std::u32string::npos);
  EXPECT_EQ(b64_text(U"!!!"), U"");
}

}  // namespace
}  // namespace tw::odf
