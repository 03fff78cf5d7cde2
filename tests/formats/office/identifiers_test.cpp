// Bookmark names, validation lists and in-document link targets after names
// were replaced.
#include "formats/office/identifiers.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::office {
namespace {

// Matches whole strings only, so a changed result shows that the caller cut its text into pieces
// first: "Dana Lee" and "Lee" are answered, while " Lee" with its blank would come back as it went
// in.
std::u32string redact_literal(std::u32string_view text) {
  if (text == U"Dana Lee") return U"Mara Chen";
  if (text == U"Lee") return U"Chen";
  return std::u32string(text);
}

TEST(Identifiers, NamesReadWithSeparatorsAsBlanks) {
  EXPECT_EQ(xl_name_text(U"Dana_Whitcombe.x\\y"), U"Dana Whitcombe x y");
}

TEST(Bookmarks, CleanedValidAndUnique) {
  // Taken names are held in folded case. "Lara Fenwick" therefore meets the first two entries and
  // ends as Lara_Fenwick3, and 45 capital Ls, cut to 40, meet the last one.
  std::set<std::u32string> taken = {U"lara_fenwick", U"lara_fenwick2", U"_ref1234",
                                    casefold(std::u32string(40, U'L'))};
  struct Case {
    std::u32string new_name, old_name, out;
  } cases[] = {
      {U"Lara Fen-wick", U"Dana", U"Lara_Fen_wick"},
      {U"Lara", U"_Ref1234", U"_Lara"},
      {U"1st Lara", U"Dana", U"B1st_Lara"},
      {std::u32string(45, U'a'), U"Dana", std::u32string(40, U'a')},
      {U"Lara Fenwick", U"Dana", U"Lara_Fenwick3"},
      {U"Lara_Fenwick", U"LARA_FENWICK", U"Lara_Fenwick"},  // its own old name is free
      {std::u32string(45, U'L'), U"Dana", std::u32string(39, U'L') + U"2"},
      {U"", U"Dana", U"B"},
  };
  for (const Case& c : cases) {
    // The old name matters twice: a leading underscore in it is carried over to the new name, and
    // an entry in the taken set that is only the old name itself does not force a number.
    std::u32string got = clean_bookmark(c.new_name, c.old_name, taken);
    EXPECT_EQ(got, c.out) << to_utf8(c.new_name);
    // The limit counts the number too: a clash at full length gives up a letter, 39 Ls and "2",
    // instead of growing to 41.
    EXPECT_LE(got.size(), 40u);
  }
}

TEST(ValidationLists, ItemsKeepTheirBlanks) {
  // The literal lookup knows no padded names, so the two blanks before and the one after must be
  // set aside and put back around the answer.
  EXPECT_EQ(keep_pad(U"  Dana Lee ", redact_literal), U"  Mara Chen ");
  EXPECT_EQ(keep_pad(U"   ", redact_literal), U"   ");
  SheetRenames renames = {{U"Smith", U"Jones"}};
  // A quoted list is rewritten item by item: " Lee" keeps its blank and the empty item between two
  // commas survives. Without quotes the same call reads a cell reference and follows the sheet
  // renames.
  EXPECT_EQ(rewrite_list(U"\"Dana Lee, Lee,,Other\"", redact_literal, renames), U"\"Mara Chen, Chen,,Other\"");
  EXPECT_EQ(rewrite_list(U"Smith!$A$1:$A$9", redact_literal, renames), U"Jones!$A$1:$A$9");
}

TEST(LinkTargets, PercentCoding) {
  // Escaped bytes are joined before they are read as UTF-8, so %C3%A9 gives one letter. An escape
  // with bad digits or cut short stays as written.
  EXPECT_EQ(percent_decode(U"Dana%20Lee%C3%A9%zz%4"), U"Dana Leeé%zz%4");
  EXPECT_EQ(percent_encode(U"Zoë Lee/x!$'()*+,;=:@-._~"), U"Zo%C3%AB%20Lee%2Fx!$'()*+,;=:@-._~");
}

TEST(LinkTargets, FollowBookmarksSheetsAndNames) {
  // Bookmark and defined name keys are in folded case, which is how #DANA_Lee and #Pay_Lee find
  // their entries.
  std::map<std::u32string, std::u32string> bookmarks = {{U"dana_lee", U"Mara_Chen"}};
  SheetRenames sheets = {{U"Smith", U"Jones Data"}};
  NameRenames names = {{U"pay_lee", U"Pay_Chen"}};
  LinkRenames renames{&bookmarks, &sheets, &names, nullptr};
  // Unlike redact_literal this finds a name inside a longer text, so it accounts for Notes_Dana
  // becoming Notes_Mara. It knows nothing of "Lee", which leaves Notes%20Lee unchanged.
  auto words = [](std::u32string_view body) {
    std::u32string out(body);
    if (auto at = out.find(U"Dana"); at != out.npos) out.replace(at, 4, U"Mara");
    return out;
  };
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"#DANA_Lee", U"#Mara_Chen"},
      {U"#Smith!A1", U"#'Jones Data'!A1"},
      {U"#'Smith'!B2:C3", U"#'Jones Data'!B2:C3"},
      {U"#Pay_Lee", U"#Pay_Chen"},
      {U"#Notes_Dana", U"#Notes_Mara"},
      {U"#Summary!A1", U"#Summary!A1"},
      {U"#Smith%21A1", U"#'Jones%20Data'!A1"},
      {U"#Notes%20Dana", U"#Notes%20Mara"},
      {U"#Notes%20Lee", U"#Notes%20Lee"},  // nothing personal: answered as it was
      {U"https://example.org/Dana", U"https://example.org/Dana"},
  };
  // A target that came with escapes goes back with them: Smith%21A1 is recognised as a sheet
  // reference and its new blank is written %20, whereas Smith!A1 gets a plain blank. The web
  // address holds "Dana" too but does not start with "#", so it stays.
  for (const Case& c : cases) EXPECT_EQ(rewrite_relref(c.in, renames, redact_literal, words), c.out) << to_utf8(c.in);
}

TEST(References, RewrittenByWhereTheyStand) {
  SheetRenames sheets = {{U"Smith", U"Jones Data"}};
  NameRenames names = {{U"pay_lee", U"Pay_Chen"}};
  LinkRenames renames{nullptr, &sheets, &names, nullptr};
  struct Case {
    RefKind kind;
    std::u32string in, out;
  } cases[] = {
      {RefKind::Formula, U"=Smith!A1&\"Lee\"", U"='Jones Data'!A1&\"Chen\""},
      {RefKind::List, U"\"Lee ,Dana Lee\"", U"\"Chen ,Mara Chen\""},
      {RefKind::Known, U"Dana Lee", U"Mara Chen"},
      {RefKind::SheetName, U"Smith", U"Jones Data"},
      {RefKind::SheetName, U"Lee", U"Lee"},
      {RefKind::XlName, U"PAY_LEE", U"Pay_Chen"},
      {RefKind::XlName, U"Lee", U"Lee"},
      {RefKind::Title, U"Smith", U"Jones Data"},
      {RefKind::Title, U"Smith!$A$1:$B$2", U"'Jones Data'!$A$1:$B$2"},
      {RefKind::Title, U"Dana Lee", U"Mara Chen"},
      {RefKind::RelRef, U"#Smith!A1", U"#'Jones Data'!A1"},
      {RefKind::ExternalSheet, U"Dana Lee", U"Mara Chen"},
      {RefKind::ExternalSheet, U"Smith", U"Smith"},  // another workbook's Smith, not this one's
  };
  // The kind decides whether the literal lookup may answer when no rename matches: "Lee" stays as
  // a sheet or defined name, while a title falls through to it and "Dana Lee" becomes "Mara Chen".
  for (const Case& c : cases) EXPECT_EQ(rewrite_reference(c.kind, c.in, renames, redact_literal), c.out) << to_utf8(c.in);
  // A replacement handed in by the caller wins over the literal lookup, which would have answered
  // "Mara Chen".
  EXPECT_EQ(rewrite_reference(RefKind::Known, U"Dana Lee", renames, redact_literal, {}, U"Ross"), U"Ross");
}

}  // namespace
}  // namespace tw::office
