// Links follow the files and folders the run renamed: relative and "file:"
// links are pointed at the new names with the link's own escaping; web
// addresses, ambiguous names and the query part stay as written.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/link_renames.h"
#include "formats/text/plain.h"

namespace tw {
namespace {

const Renames RENAMES = {
    {U"Anna Berg.txt", U"Mia Stone.txt"},
    {U"Clients", U"Folder 1"},
    {U"Report.pdf", std::nullopt},  // two files of this name got two new names
    {U"Anna Berg.md", U"Mia Stone.md"},
    {U"Zoé.png", U"Lea.png"},
};

TEST(LinkRenames, LinksPointAtTheNewNames) {
  FieldEngine engine{[](std::u32string_view) { return std::vector<Edit>{}; }, {}, &RENAMES};
  struct Row {
    std::u32string in, out;
  };
  const Row ROWS[] = {
      {U"[notes](Clients/Anna%20Berg.txt)", U"[notes](Folder%201/Mia%20Stone.txt)"},
      {U"see [[Anna Berg]] and [[Anna Berg|her notes]]", U"see [[Mia Stone]] and [[Mia Stone|her notes]]"},
      {U"open file:///home/me/Clients/x.txt", U"open file:///home/me/Folder%201/x.txt"},
      {U"[a](Anna%20Berg.txt?from=Anna%20Berg.txt#Clients)", U"[a](Mia%20Stone.txt?from=Anna%20Berg.txt#Clients)"},
      {U"[a](<Clients/Anna Berg.txt>)", U"[a](<Folder 1/Mia Stone.txt>)"},
      {U"[img](Zo%C3%A9.png)", U"[img](Lea.png)"},
      {U"web https://example.org/Clients/Anna%20Berg.txt stays", U"web https://example.org/Clients/Anna%20Berg.txt stays"},
      {U"[r](Report.pdf) is ambiguous", U"[r](Report.pdf) is ambiguous"},
      {U"Clients/Anna Berg.txt outside a link stays", U"Clients/Anna Berg.txt outside a link stays"},
  };
  for (const Row& r : ROWS) EXPECT_EQ(redact_plain(r.in, engine, nullptr), r.out) << to_utf8(r.in);
  // Without renames the links keep their targets.
  FieldEngine none{engine.plan, {}, nullptr};
  EXPECT_EQ(redact_plain(ROWS[0].in, none, nullptr), ROWS[0].in);
}

TEST(LinkRenames, SegmentsOfImageSetsAndSchemes) {
  std::u32string set = U"Zoé.png 2x, Zoé.png 1.5x";
  auto edits = detail::_rename_segments(set, 0, set.size(), RENAMES, false);
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0], (Edit{0, 7, U"Lea.png", "PERSON"}));
  EXPECT_EQ(edits[1], (Edit{12, 19, U"Lea.png", "PERSON"}));
  for (std::u32string link : {U"mailto:Clients", U"c2:Clients", U"HTTP://x/Clients"})
    EXPECT_TRUE(detail::_rename_segments(link, 0, link.size(), RENAMES, false).empty()) << to_utf8(link);
  // A drive letter is no scheme.
  std::u32string drive = U"C:\\Clients\\a.txt";
  EXPECT_EQ(detail::_rename_segments(drive, 0, drive.size(), RENAMES, false).size(), 1u);
}

}  // namespace
}  // namespace tw
