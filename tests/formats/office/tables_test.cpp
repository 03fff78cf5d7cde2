// Table cells read in their row's and column's context: which first rows are
// headers, which cells are labels, and the prefixes a cell's text is read after.
#include <gtest/gtest.h>

#include "formats/office/tables.h"

namespace tw::office {
namespace {

TEST(CellContext, LabelsAndHeadersMakeThePrefix) {
  struct Case {
    std::vector<std::u32string> left;
    std::optional<std::u32string> head;
    std::u32string value;
    std::u32string prefix;
    std::optional<std::u32string> fallback;
  } cases[] = {
      // The identifier is no label; the firm is, and the header names the column.
      {{U"12345", U"ACME Ltd"}, U"Contact", U"Okafor", U"ACME Ltd, Contact: ", U"Contact: "},
      // A plain lower-case value is read under its header alone.
      {{U"ACME Ltd"}, U"Notes", U"call back later", U"Notes: ", std::nullopt},
      {{}, U"Name:", U"Anna Berg", U"Name: ", std::nullopt},
      {{U"Buyer:"}, std::nullopt, U"Anna Berg", U"Buyer: ", std::nullopt},
      {{U"a", U"b", U"c", U"d", U"e"}, U"H", U"X1", U"b, c, d, e, H: ", U"H: "},
      {{}, std::nullopt, U"Anna Berg", U"", std::nullopt},
      {{U"INV-2024/07"}, std::nullopt, U"Anna Berg", U"", std::nullopt},
  };
  for (const Case& c : cases) {
    CellContext got = cell_context(c.left, c.head, c.value);
    EXPECT_EQ(got.prefix, c.prefix) << c.value.size();
    EXPECT_EQ(got.fallback, c.fallback);
  }
}

std::string table(const std::vector<std::vector<std::string>>& rows, bool bold_first) {
  std::string x = "<w:body xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:tbl>";
  for (size_t r = 0; r < rows.size(); ++r) {
    x += "<w:tr>";
    for (const auto& cell : rows[r])
      x += "<w:tc><w:p><w:r>" + std::string(r == 0 && bold_first ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t>" + cell +
           "</w:t></w:r></w:p></w:tc>";
    x += "</w:tr>";
  }
  return x + "</w:tbl></w:body>";
}

// The prefix of every paragraph of the table's last row.
std::vector<std::u32string> last_row(const std::string& xml, const OfficeEngine& engine) {
  Doc doc = parse_xml(xml);
  Planner planner(engine);
  auto contexts = table_contexts(xmlDocGetRootElement(doc.get()), Family::W, planner, engine.label_kinds);
  std::vector<std::u32string> out;
  xmlNode* tbl = xmlDocGetRootElement(doc.get())->children;
  xmlNode* row = tbl->last;
  for (xmlNode* tc = row->children; tc; tc = tc->next) {
    auto it = contexts.find(tc->children);
    out.push_back(it == contexts.end() ? U"" : it->second.prefix);
  }
  return out;
}

TEST(TableContexts, HeaderRowsByShapeFormattingAndContent) {
  OfficeEngine engine;
  engine.plan = [](std::u32string_view text) {
    std::vector<Replacement> out;
    if (size_t at = text.find(U"Anna Berg"); at != std::u32string_view::npos)
      out.emplace_back(at, at + 9, U"Anna Berg", U"X", "PERSON");
    return out;
  };
  engine.label_kinds = [](std::u32string_view text) {
    return text == U"Name" ? std::set<std::string>{"person"} : std::set<std::string>{};
  };
  struct Case {
    std::vector<std::vector<std::string>> rows;
    bool bold;
    std::vector<std::u32string> prefixes;
  } cases[] = {
      {{{"Name", "Team"}, {"Anna Berg", "sales"}}, true, {U"Name: ", U"Team: "}},
      {{{"Name", "Team"}, {"Anna Berg", "sales"}}, false, {U"", U""}},
      {{{"Name", "Team", "Room"}, {"Anna Berg", "sales", "4"}}, false, {U"Name: ", U"Team: ", U"Anna Berg, sales, Room: "}},
      // A first row that holds a person or an address is data, not a header.
      {{{"Anna Berg", "sales", "4"}, {"Tom", "buying", "5"}}, false, {U"", U"", U"Tom, buying: "}},
      {{{"a@example.org", "x"}, {"Tom", "y"}}, true, {U"", U""}},
      // Beside a label, a full name alone in its cell titles a column.
      {{{"Name", "Anna Berg", "Room"}, {"Tom", "yes", "5"}}, false, {U"Name: ", U"Anna Berg: ", U"Tom, yes, Room: "}},
      {{{"Name", "Anna Berg is off", "Room"}, {"Tom", "yes", "5"}}, false, {U"", U"", U"Tom, yes: "}},
  };
  for (const Case& c : cases) EXPECT_EQ(last_row(table(c.rows, c.bold), engine), c.prefixes) << c.rows[0][0];
}

}  // namespace
}  // namespace tw::office
