// Column rules: names completed in columns of people, business names kept in
// organisation columns, counterparty and goods columns, row keys and code
// columns, a person's row and a company's row, switchboards, party records.
#include "formats/columns.h"

#include <gtest/gtest.h>

#include "core/check_digits.h"
#include "core/text.h"

namespace tw {
namespace {

// Span offsets count characters of the text, with the end exclusive: {0, 12} covers all of "503
// 555 0100". An empty head is not assigned, so the cell keeps the default head, as in a table
// without headers.
Cell cell(std::u32string_view head, std::u32string_view text, int64_t col, std::vector<CellSpan> spans = {}) {
  Cell c;
  if (!head.empty()) c.head = std::u32string(head);
  c.text = std::u32string(text);
  c.col = col;
  c.spans = std::move(spans);
  return c;
}

// The span covers the whole text, which stands for a cell whose full name detection has already
// read.
Cell person(std::u32string_view head, std::u32string_view text, int64_t col) {
  return cell(head, text, col, {{0, text.size(), "PERSON"}});
}

// Tells only whether a span of the type is there. Tests that care about its extent or about
// duplicates check start, end and spans.size() themselves.
bool has_span(const Cell& c, std::string_view etype) {
  for (const auto& s : c.spans)
    if (s.etype == etype) return true;
  return false;
}

// One column of single cells.
Rows column(std::u32string_view head, const std::vector<std::pair<std::u32string, bool>>& cells) {
  // Each row gets a single cell in column 0, so rows[i][0] is the i-th entry of the list. The flag
  // chooses between a name already read and bare text.
  Rows rows;
  for (const auto& [text, read] : cells)
    rows.push_back({read ? person(head, text, 0) : cell(head, text, 0)});
  return rows;
}

TEST(NameColumn, InferredColumnNeedsThreeReadAndSixtyPercent) {
  struct Case {
    std::vector<std::pair<std::u32string, bool>> cells;
    bool completed;
  };
  // The first case completes with three of six read, so the sixty percent is not the share of
  // cells read: there all six look like names. The second has only two read. The third has three
  // read, but only 3 of 7 cells look like names, about 43 percent.
  const Case cases[] = {
      {{{U"Jane Roe", true}, {U"Mark Stone", true}, {U"Ann Lee", true},
        {U"Olga Petrova", false}, {U"Tom Baker", false}, {U"Ines Garcia", false}}, true},
      {{{U"Jane Roe", true}, {U"Mark Stone", true}, {U"Olga Petrova", false}}, false},
      {{{U"Jane Roe", true}, {U"Mark Stone", true}, {U"Ann Lee", true}, {U"12 boxes", false},
        {U"34 boxes", false}, {U"n/a", false}, {U"---", false}}, false},
  };
  for (const auto& c : cases) {
    Rows rows = column(INFERRED_NAME, c.cells);
    table_actions(rows);
    bool all = true;
    // Text that is not shaped like a name may stay bare, so a cell such as "n/a" does not count
    // against the column.
    for (auto& r : rows) all &= has_span(r[0], "PERSON") || !name_shaped(r[0].text);
    // The left side of the && is tested first for a reason: the second case has only three rows,
    // and its unread name makes "all" false before rows[3] is looked at. In the third case rows[3]
    // is "12 boxes", which must stay bare.
    EXPECT_EQ(all && has_span(rows[3][0], "PERSON"), c.completed) << to_utf8(rows[0][0].text) << " " << rows.size();
  }
}

TEST(NameColumn, PersonHeaderNeedsAsManyReadAsCompleted) {
  // Two names read against two unread is just enough, and the single word "Olga" is taken as well.
  // Below, one read against two unread leaves the column as it was.
  Rows two = column(U"Employee", {{U"Jane Roe", true}, {U"Mark Stone", true}, {U"Olga", false}, {U"Tom Baker", false}});
  table_actions(two);
  EXPECT_TRUE(has_span(two[2][0], "PERSON"));
  EXPECT_TRUE(has_span(two[3][0], "PERSON"));
  Rows one = column(U"Employee", {{U"Jane Roe", true}, {U"Olga Petrova", false}, {U"Tom Baker", false}});
  table_actions(one);
  EXPECT_FALSE(has_span(one[1][0], "PERSON"));
}

// "Client" or "Customer" heads a column of people, but a client may be a
// firm: with a firm among the cells the column needs three names read.
TEST(NameColumn, ClientAndCustomerColumnsHoldPeopleUnlessAFirmIsAmongThem) {
  struct Case {
    const char* head;
    std::vector<std::pair<std::u32string, bool>> cells;  // the first is the one to complete
    bool completed;
  };
  // Without a firm the count rule for a person's header holds: one read completes one unread, but
  // not two, and nothing is completed when none is read. A firm among the cells blocks a column
  // with a single name read. "Notes" and "Company name" are no headers of people, so the same two
  // cells stay as they are.
  const Case cases[] = {
      {"Client", {{U"Abernethy-Clough", false}, {U"Tregothnan", true}}, true},
      {"Customer", {{U"Pemberton-Hale", false}, {U"Marguerite Dunstable", true}}, true},
      {"client name", {{U"Abernethy-Clough", false}, {U"Tregothnan", true}}, true},
      {"Client", {{U"Abernethy-Clough", false}, {U"Tregothnan", true}, {U"Harbour Logistics Ltd", false}}, false},
      {"Client", {{U"Abernethy-Clough", false}, {U"Greyfriars", false}, {U"Tregothnan", true}}, false},
      {"Client", {{U"Abernethy-Clough", false}, {U"Greyfriars", false}}, false},
      {"Notes", {{U"Abernethy-Clough", false}, {U"Tregothnan", true}}, false},
      // "Customer name" also labels firms; a lower-case name the detector
      // left unread is still completed, a column of firms is not.
      {"customer_name", {{U"jo o'brien", false}, {U"Margaret Holloway", true}, {U"Dev Patel", true}}, true},
      {"Customer Name", {{U"jo o'brien", false}, {U"Dev Patel", true}, {U"Harbour Logistics Ltd", false}}, false},
      {"Company name", {{U"Abernethy-Clough", false}, {U"Tregothnan", true}}, false},
  };
  for (const auto& c : cases) {
    Rows rows = column(from_utf8(c.head), c.cells);
    table_actions(rows);
    EXPECT_EQ(has_span(rows[0][0], "PERSON"), c.completed) << c.head << " " << rows.size();
  }
}

TEST(NameColumn, FamilyNamesThatArePlacesBeforeTheGivenName) {
  // The first two cells, read whole, show the column's order of family name, comma, given name.
  // "Leeds, Accounts" has the same form and starts with a place too, but no part of it was read.
  Rows rows = column(U"Name", {{U"Young, Lucy", true}, {U"King, Marcus", true}, {U"England, Harry", false},
                               {U"Leeds, Accounts", false}});
  // "England, " takes nine characters, so "Harry" runs from 9 to 14. column() gives only
  // whole-cell spans or none, hence the partial reading is set by hand.
  rows[2][0].spans = {{9, 14, "PERSON"}};  // only "Harry" read
  table_actions(rows);
  ASSERT_EQ(rows[2][0].spans.size(), 1u);
  EXPECT_EQ(rows[2][0].spans[0].start, 0u);  // the whole cell
  EXPECT_EQ(rows[2][0].spans[0].end, 14u);
  EXPECT_FALSE(has_span(rows[3][0], "PERSON"));  // no given name read
}

// Detection read the given name alone; a family name typed in lower case
// after it would stay beside the stand-in ("Ann smith"), a note would not.
TEST(NameColumn, GivenNameReadAloneTakesTheLowerCaseFamilyNameAfterIt) {
  struct Case {
    const char* head;
    const char* text;
    size_t read_start, read_end;  // what detection read
    size_t start, end;            // the person afterwards
  };
  // The span grows to the right only and stops at the end of the name: "Jo smith-jones " ends at
  // 14, before the trailing blank, and in "Mr Jo o'brien" the start stays at 3, so the title is
  // left outside. In the refused cases the span must come back exactly as it went in.
  const Case cases[] = {
      {"Name", "Jo smith", 0, 2, 0, 8},
      {"Employee", "Jo smith-jones ", 0, 2, 0, 14},
      {"Employee", "Mr Jo o'brien", 3, 5, 3, 13},
      {"Name", "Priya patel", 0, 5, 0, 11},
      {"Name", "Jo (manager)", 0, 2, 0, 2},
      {"Name", "Jo and team", 0, 2, 0, 2},
      {"Name", "Jo sales", 0, 2, 0, 2},
      {"Name", "Jo Smith-jones", 0, 2, 0, 2},  // a capital is detection's to read
      {"Name", "Jo smith and team", 0, 2, 0, 2},
      {"Notes", "Jo smith", 0, 2, 0, 2},
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    Rows rows{{cell(from_utf8(c.head), text, 0, {{c.read_start, c.read_end, "PERSON"}})}};
    table_actions(rows);
    // The existing span has to be widened; a second one for the family name would fail here.
    ASSERT_EQ(rows[0][0].spans.size(), 1u) << c.text;
    EXPECT_EQ(rows[0][0].spans[0].start, c.start) << c.text;
    EXPECT_EQ(rows[0][0].spans[0].end, c.end) << c.text;
  }
}

TEST(NameColumn, NeverColonsRenderedOrCompanies) {
  // Three names read are enough to complete an inferred column, so the last two cells stay out
  // because of what they are: one ends in a colon like a label, the other is marked as rendered.
  std::vector<Cell> cells{person({}, U"Jane Roe", 0), person({}, U"Mark Stone", 0), person({}, U"Ann Lee", 0),
                          cell({}, U"Tom Baker:", 0), cell({}, U"Ines Garcia", 0)};
  cells[4].rendered = true;
  // Makes room for the firm added further down. Without it that push_back could move the cells and
  // leave the pointers already collected in ptrs dangling.
  cells.reserve(cells.size() + 1);
  std::vector<Cell*> ptrs;
  for (auto& c : cells) ptrs.push_back(&c);
  auto got = name_column(ptrs);
  // A result that is set but empty differs from no result: the column counts as one of names, but
  // no cell is left to complete.
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  cells.push_back(cell({}, U"Acme Holdings Ltd", 0));
  ptrs.push_back(&cells.back());
  // One firm takes away the whole result, not just its own cell. With true as the second argument
  // the column is still accepted despite the firm.
  EXPECT_FALSE(name_column(ptrs));
  EXPECT_TRUE(name_column(ptrs, true));
}

// Under a person's header a roster or a ticket export writes placeholders,
// its tracker's automation and teams where no one is named: those stay while
// an unread name beside them is taken.
TEST(NameColumn, PlaceholdersAndTeamsUnderAPersonHeaderStay) {
  std::vector<Cell> cells;
  // Four names read against four unread cells meets the count for a person's header, so the three
  // cells that stay are held back by their wording and not by a lack of names read.
  for (const char32_t* name : {U"Jane Roe", U"Mark Stone", U"Ann Lee", U"Tom Baker"})
    cells.push_back(person(U"Staff", name, 0));
  for (const char32_t* text : {U"Ines Garcia", U"Admin", U"unassigned", U"Jira Automation"})
    cells.push_back(cell(U"Staff", text, 0));
  std::vector<Cell*> ptrs;
  // The pointers are collected only after the last push_back, since a growing vector would
  // invalidate them.
  for (auto& c : cells) ptrs.push_back(&c);
  auto got = name_column(ptrs, true);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front()->text, U"Ines Garcia");
  // The check does not hang on case or spacing: "Unassigned" is refused here as "unassigned" was
  // above, and "servicedesk" like "Service Desk".
  for (const char32_t* text : {U"Ops", U"Unassigned", U"Automation", U"Service Desk", U"IT Support", U"servicedesk"})
    EXPECT_FALSE(name_shaped(text)) << to_utf8(text);
}

TEST(TableActions, OrganisationCounterpartyAndGoodsColumns) {
  // The rows mix cells with and without a PERSON span because table_actions works both ways: it
  // removes readings that do not fit the column and adds missing ones. "J. Smith" starts bare and
  // must gain a span, while "JOHN SMITH" starts bare and must stay so.
  Rows rows{{person(U"Company", U"Novak Consulting", 0), person(U"Counterparty", U"Jane Roe", 1),
             person(U"Product name", U"Aurora", 2)},
            {person(U"Company", U"Jane Roe", 0), cell(U"Counterparty", U"J. Smith", 1),
             cell(U"Product name", U"Aurora Max", 2, {{0, 10, "PERSON"}})},
            {cell(U"Company", U"x", 0), cell(U"Counterparty", U"JOHN SMITH", 1), cell(U"Product name", U"", 2)}};
  table_actions(rows);
  EXPECT_FALSE(has_span(rows[0][0], "PERSON"));  // surname and a business word
  EXPECT_TRUE(has_span(rows[1][0], "PERSON"));   // a person's name alone
  EXPECT_TRUE(has_span(rows[1][1], "PERSON"));   // initial and surname
  EXPECT_FALSE(has_span(rows[2][1], "PERSON"));  // capitals
  EXPECT_FALSE(has_span(rows[0][2], "PERSON"));  // one word under a goods header
  EXPECT_TRUE(has_span(rows[1][2], "PERSON"));   // two words stay
}

// A "Plan" column can hold a care plan written out: a given name in its
// sentence is a person, while a product's one-word name stays the product's.
TEST(TableActions, GoodsColumnsKeepNamesInASentence) {
  struct Case {
    const char* text;
    const char* name;
    // The last case differs from "Aurora Max" in the test above, where the span covered both words
    // and stayed. Here it covers one word of a three-word product name, so it goes.
    bool kept;
  } cases[] = {
      {"IV antibiotics day 3; wife Maureen visiting 2pm", "Maureen", true},
      {"Ring daughter Magdalena after the ward round", "Magdalena", true},
      {"Aurora", "Aurora", false},
      {"Aurora Max yearly", "Aurora", false},
  };
  for (const auto& c : cases) {
    const std::u32string text = from_utf8(c.text), name = from_utf8(c.name);
    // The position is searched in the decoded text, because spans count characters and not UTF-8
    // bytes.
    const size_t at = text.find(name);
    Rows rows{{person(U"Patient", U"Jane Roe", 0), cell(U"Plan / Issues", text, 1, {{at, at + name.size(), "PERSON"}})}};
    table_actions(rows);
    EXPECT_EQ(has_span(rows[0][1], "PERSON"), c.kept) << c.text;
  }
}

TEST(TableActions, PersonsRowFillsTheirDetails) {
  // Only the name carries a span at the start. Every type asserted below is therefore added by
  // table_actions, to cells that detection left unread.
  Rows rows{{person(U"Employee", U"Jane Roe", 0), cell(U"Home address", U"12 Elm Street", 1),
             cell(U"SSN", U"123-45-6789", 2), cell(U"Date of birth", U"14.02.1980", 3), cell(U"Login", U"jroe42", 4)}};
  table_actions(rows);
  EXPECT_TRUE(has_span(rows[0][1], "STREET_ADDRESS"));
  EXPECT_TRUE(has_span(rows[0][2], "SSN"));
  EXPECT_TRUE(has_span(rows[0][3], "DATE_OF_BIRTH"));
  EXPECT_TRUE(has_span(rows[0][4], "USERNAME"));
}

TEST(TableActions, CompanysRowKeepsItsOwnDetails) {
  // Every detail starts with a span, so a missing one afterwards was removed by table_actions. The
  // customer is a firm and no person is named in the row.
  auto row = [] {
    return std::vector<Cell>{cell(U"Customer", U"Harbor Lights LLC", 0),
                             cell(U"Phone", U"503 555 0100", 1, {{0, 12, "PHONE"}}),
                             cell(U"Address", U"12 Dock Street, Portland", 2, {{0, 24, "STREET_ADDRESS"}}),
                             cell(U"VAT", U"GB123456789", 3, {{0, 11, "TAX_ID"}}),
                             cell(U"Owner TIN", U"123-45-6789", 4, {{0, 11, "TAX_ID"}}),
                             cell(U"Mobile", U"503 555 0199", 5, {{0, 12, "PHONE"}})};
  };
  Rows rows{row()};
  table_actions(rows);
  EXPECT_FALSE(has_span(rows[0][1], "PHONE"));
  EXPECT_FALSE(has_span(rows[0][2], "STREET_ADDRESS"));
  // VAT and Owner TIN carry the same TAX_ID type, and Phone and Mobile the same PHONE type. Within
  // each pair the header decides which one is the firm's and which one belongs to a person.
  EXPECT_FALSE(has_span(rows[0][3], "TAX_ID"));
  EXPECT_TRUE(has_span(rows[0][4], "TAX_ID"));  // a sole trader's number is the owner's
  EXPECT_TRUE(has_span(rows[0][5], "PHONE"));
}

// An address book's row: the employer's address under the "Business ..."
// headers is the company's and stays; the home address is the person's. No
// company named, the business address is the person's own.
TEST(TableActions, AnEmployersAddressBesideAPersonStays) {
  // Leaving out the company shifts the later cells one place to the left in the vector, while
  // their col numbers stay the same. "Business Street" is thus index 3 in the first table and
  // index 2 in the second.
  auto row = [](bool company) {
    std::vector<Cell> r{person(U"First Name", U"Jane", 0), person(U"Last Name", U"Roe", 1)};
    if (company) r.push_back(cell(U"Company", U"Kestrel Partners LLP", 2));
    r.push_back(cell(U"Business Street", U"12 High Street", 3, {{0, 14, "STREET_ADDRESS"}}));
    r.push_back(cell(U"Business City", U"Kellbridge", 4, {{0, 10, "CITY"}}));
    r.push_back(cell(U"Business Postal Code", U"KB1 2AB", 5, {{0, 7, "ZIP"}}));
    r.push_back(cell(U"Home Street", U"4 Oak Lane", 6, {{0, 10, "STREET_ADDRESS"}}));
    r.push_back(cell(U"Home City", U"Leeds", 7, {{0, 5, "CITY"}}));
    return Rows{r};
  };
  Rows employed = row(true);
  table_actions(employed);
  const std::vector<Cell>& e = employed[0];
  EXPECT_FALSE(has_span(e[3], "STREET_ADDRESS"));
  EXPECT_FALSE(has_span(e[4], "CITY"));
  EXPECT_FALSE(has_span(e[5], "ZIP"));
  EXPECT_TRUE(has_span(e[6], "STREET_ADDRESS"));
  EXPECT_TRUE(has_span(e[7], "CITY"));
  Rows alone = row(false);
  table_actions(alone);
  EXPECT_TRUE(has_span(alone[0][2], "STREET_ADDRESS"));
  EXPECT_TRUE(has_span(alone[0][3], "CITY"));
  EXPECT_TRUE(has_span(alone[0][4], "ZIP"));
}

TEST(TableActions, ContactPhonesStayPersonal) {
  // Both tables name a firm and its contact person; only the extra column differs. With a "Contact
  // phone" present, the plain "Phone" is the firm's. Without it, the only number in the row is
  // taken as Mary Jones's and keeps its span.
  auto build = [](bool contact_phone) {
    std::vector<Cell> r{cell(U"Customer", U"Harbor Lights LLC", 0), person(U"Contact", U"Mary Jones", 1),
                        cell(U"Phone", U"503 555 0100", 2, {{0, 12, "PHONE"}})};
    if (contact_phone) r.push_back(cell(U"Contact phone", U"503 555 0111", 3, {{0, 12, "PHONE"}}));
    return Rows{r};
  };
  Rows with = build(true);
  table_actions(with);
  EXPECT_FALSE(has_span(with[0][2], "PHONE"));
  EXPECT_TRUE(has_span(with[0][3], "PHONE"));
  Rows without = build(false);
  table_actions(without);
  EXPECT_TRUE(has_span(without[0][2], "PHONE"));
}

TEST(TableActions, SwitchboardsAndRoleMailboxes) {
  // The first phone span ends at 12, before " ext. 12", so the extension has to be found in the
  // text after the span. The second row has no extension; its subject and mailbox are both
  // "support".
  Rows rows{{cell(U"Name", U"Front desk", 0), cell(U"Phone", U"503 555 0100 ext. 12", 1, {{0, 12, "PHONE"}})},
            {cell(U"Name", U"Support", 0), cell(U"Email", U"support@acme.com", 1, {{0, 16, "EMAIL"}}),
             cell(U"Phone", U"503 555 0101", 2, {{0, 12, "PHONE"}})}};
  // The phone sits at index 1 in one row and index 2 in the other. Giving both column 9 keeps them
  // in one column and stops the first from sharing column 1 with the second row's email.
  for (auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) r[i].col = static_cast<int64_t>(r[i].head == U"Phone" ? 9 : i);
  table_actions(rows);
  EXPECT_FALSE(has_span(rows[0][1], "PHONE"));
  EXPECT_FALSE(has_span(rows[1][2], "PHONE"));
  // A phone span that covers its own extension is a switchboard's as well.
  Rows covered{{cell(U"Department", U"Finance", 0), cell(U"Phone", U"503 555 0100 ext. 12", 9, {{0, 20, "PHONE"}})}};
  table_actions(covered);
  EXPECT_FALSE(has_span(covered[0][1], "PHONE"));

  // A staff list's row for the organisation's own line keeps its name and its number.
  Rows staff = column(U"Name", {{U"Jane Roe", true}, {U"Mark Stone", true}, {U"Ann Lee", true}, {U"Switchboard", false}});
  const std::u32string numbers[] = {U"07700 900401", U"07700 900402", U"07700 900403", U"020 7946 0000"};
  for (size_t i = 0; i < staff.size(); ++i)
    staff[i].push_back(cell(U"Mobile", numbers[i], 1, {{0, numbers[i].size(), "PHONE"}}));
  table_actions(staff);
  EXPECT_FALSE(has_span(staff[3][0], "PERSON"));
  EXPECT_FALSE(has_span(staff[3][1], "PHONE"));
  EXPECT_TRUE(has_span(staff[0][1], "PHONE"));
  EXPECT_FALSE(name_shaped(U"Reception"));
  EXPECT_TRUE(name_shaped(U"Rhys Llewellyn"));
}

TEST(TableActions, AddressesUnderAnEmailHeader) {
  // (row subject, address detection left unread, replaced as the person's own)
  const std::tuple<Cell, std::u32string, bool> cases[] = {
      {person(U"Name", U"Anna Berg", 0), U"staff148@nordvik-bygg.se", true},
      {person(U"Name", U"Anna Berg", 0), U"student2041@uni.example.org", true},
      {cell(U"Name", U"Nordvik Bygg AB", 0), U"invoices001@nordvik-bygg.se", false},  // a firm's own mailbox
      {person(U"Name", U"Anna Berg", 0), U"info@nordvik-bygg.se", false},             // a role mailbox stays shared
  };
  // The last case shows the reach of a role mailbox: although the row names Anna Berg, "info@"
  // makes its phone a shared one too.
  for (const auto& [subject, address, replaced] : cases) {
    Rows rows{{subject, cell(U"Email", address, 1), cell(U"Phone", U"+46 70 123 45 67", 2, {{0, 16, "PHONE"}})}};
    table_actions(rows);
    const Cell& mail = rows[0][1];
    EXPECT_EQ(has_span(mail, "EMAIL"), replaced) << to_utf8(address);
    if (replaced) {
      ASSERT_EQ(mail.spans.size(), 1u);
      EXPECT_EQ(mail.spans[0].start, 0u);
      EXPECT_EQ(mail.spans[0].end, address.size());
    }
    // A numbered staff address is no role mailbox: the person's phone stays theirs.
    EXPECT_EQ(has_span(rows[0][2], "PHONE"), replaced) << to_utf8(address);
  }
}

TEST(TableActions, OnlyTheRowLabelNamesAnOrganisationsLine) {
  // (label header, label text, keeps the row's number as the organisation's)
  const std::tuple<std::u32string, std::u32string, bool> cases[] = {
      {U"Department", U"Customer Service", false}, {U"Department", U"Sales", false},
      {U"Department", U"Helpdesk", false},         {U"Dept", U"Reception", false},
      {U"Team", U"Accounts", false},               {U"Job title", U"Support", false},
      {U"Department", U"Head Office", false},      {U"Line", U"Customer Service", true},
      {U"Name", U"Helpdesk", true},                {U"Name", U"Reception", true},
      {U"Description", U"Head Office", true},
  };
  for (const auto& [head, text, org] : cases) {
    // A staff row carries the person's name; a directory's line row does not.
    Rows rows{{cell(head, text, 1), cell(U"Mobile", U"07700 900401", 2, {{0, 12, "PHONE"}})}};
    // The person is appended last but given column 0, so the order in the vector is not the order
    // of the columns. The phone stays at index 1 either way.
    if (!org) rows[0].push_back(person(U"Full name", U"Jane Roe", 0));
    table_actions(rows);
    EXPECT_EQ(has_span(rows[0][1], "PHONE"), !org) << to_utf8(head) << ": " << to_utf8(text);
  }
}

// The pointers lead into the caller's vector, which must outlive them and must not grow while they
// are in use. The non-const reference also keeps a temporary from being passed.
std::vector<Cell*> ptrs(std::vector<Cell>& cells) {
  std::vector<Cell*> out;
  for (auto& c : cells) out.push_back(&c);
  return out;
}

TEST(ColumnConsistency, RowKeysLoseNumberReadings) {
  auto build = [](std::u32string_view head, std::vector<std::u32string> texts) {
    std::vector<Cell> cells;
    for (auto& t : texts) cells.push_back(cell(head, t, 0, {{0, t.size(), "ID_NUMBER"}}));
    return cells;
  };
  std::vector<std::u32string> invoices;
  // Numbers 105 and 106 are swapped on purpose: of the ten steps between the eleven values one
  // goes down, and the column must still count as row keys.
  for (int i : {101, 102, 103, 104, 106, 105, 107, 108, 109, 110, 111}) invoices.push_back(U"INV-" + ascii32(std::to_string(i)));
  // The invoice values pass under "Invoice" and "ID" but not under "Phone", so the header can veto
  // a perfect run. The "Ticket" cases each spoil the run in one way: a prefix on one value only, a
  // repeated 102, leading zeros, and four values where the others have five.
  const std::tuple<std::u32string, std::vector<std::u32string>, bool> cases[] = {
      {U"Invoice", invoices, true},
      {U"ID", invoices, true},
      {U"Phone", invoices, false},
      {U"Ticket", {U"101", U"INV-102", U"103", U"104", U"105"}, false},
      {U"Ticket", {U"101", U"102", U"102", U"104", U"105"}, false},
      {U"Ticket", {U"0101", U"0102", U"0103", U"0104", U"0105"}, false},
      {U"Ticket", {U"101", U"102", U"103", U"104"}, false},
  };
  for (const auto& [head, texts, dropped] : cases) {
    auto cells = build(head, texts);
    // The test looks at the list of actions returned, not at the cells. An empty list means the
    // column is left alone.
    auto acts = column_consistency(ptrs(cells));
    EXPECT_EQ(!acts.empty(), dropped) << to_utf8(head) << " " << to_utf8(texts[0]);
  }
}

TEST(ColumnConsistency, ProductAndBusinessCodesStay) {
  // All three pass the check digit test. For 5012345678900 the first twelve digits, weighted 1 and
  // 3 in turn, add up to 90, so the last digit must be 0.
  const std::vector<std::u32string> eans{U"5012345678900", U"4006381333931", U"9780306406157"};
  const std::vector<std::u32string> skus{U"NW-10482", U"NW-20117"};
  const std::vector<std::u32string> numbers{U"000123", U"000977"};
  // Only the first value differs, ending in 1 where 0 is due. One failing value out of three is
  // enough to keep a plain "Code" column from being dropped.
  const std::vector<std::u32string> near_eans{U"5012345678901", U"4006381333931", U"9780306406157"};
  // (header, values, their number readings dropped)
  const std::tuple<std::u32string, std::vector<std::u32string>, bool> cases[] = {
      {U"ean", eans, true},           {U"GTIN-13", eans, true},         {U"sku", skus, true},
      {U"SKU", skus, true},           {U"Part no.", skus, true},        {U"Item number", numbers, true},
      {U"Batch", numbers, true},      {U"Lot", numbers, true},          {U"Invoice number", numbers, true},
      {U"Order no", numbers, true},   {U"Product code", skus, true},    {U"Article", skus, true},
      {U"Barcode", eans, true},       {U"", eans, true},                {U"Code", eans, true},
      {U"Code", near_eans, false},    {U"Customer no", numbers, false}, {U"Member ID", skus, false},
      {U"Account number", eans, false}, {U"Mobile", eans, false},
  };
  for (const auto& [head, texts, dropped] : cases) {
    std::vector<Cell> cells;
    for (const auto& t : texts) cells.push_back(cell(head, t, 0, {{0, t.size(), "ACCOUNT_NUMBER"}}));
    auto acts = column_consistency(ptrs(cells));
    // The emptiness test guards acts[0]. The kind is compared as well because column_consistency
    // can also return actions that give a cell a type, and those must not pass for a drop.
    EXPECT_EQ(!acts.empty() && acts[0].kind == ColumnAction::Kind::drop, dropped) << to_utf8(head);
  }
  // Besides the 13-digit codes above, lengths 8 and 12 are accepted. The weights run from the
  // right, so in 96385074 the digit next to the last counts three times: the sum is 86 and the
  // check digit 4.
  EXPECT_TRUE(gs1_valid(U"96385074"));
  EXPECT_TRUE(gs1_valid(U"036000291452"));
  EXPECT_FALSE(gs1_valid(U"036000291453"));
  EXPECT_FALSE(gs1_valid(U"12345"));
}

TEST(ColumnConsistency, CodeColumnsAndBareCellsOfReadColumns) {
  std::vector<Cell> codes;
  for (auto t : {U"AB12X", U"CD34Y", U"EF56Z", U"GH78Q", U"JK90R"}) codes.push_back(cell(U"Order code", t, 0, {{0, 5, "USERNAME"}}));
  // One action for each of the five cells. The same values under "No." below give none, so it is
  // the header that marks them as codes.
  EXPECT_EQ(column_consistency(ptrs(codes)).size(), 5u);
  for (auto& c : codes) c.head = U"No.";
  EXPECT_TRUE(column_consistency(ptrs(codes)).empty());
  // A chat export's user ids are the users' own.
  std::vector<Cell> ids;
  for (auto t : {U"U01ABCD2EF", U"U02GHIJ3KL", U"U03MNPQ4RS", U"U04TUVW5XY", U"U05ZABC6DE"})
    ids.push_back(cell(U"tag", t, 0, {{0, 10, "ID_NUMBER"}}));
  EXPECT_EQ(column_consistency(ptrs(ids)).size(), 5u);
  // The cells are reused with only the header changed. Under a header that names a user the ids
  // keep their readings, though their shape is the same as under "tag".
  for (const char32_t* head : {U"creator", U"topic creator", U"user"}) {
    for (auto& c : ids) c.head = head;
    EXPECT_TRUE(column_consistency(ptrs(ids)).empty()) << to_utf8(head);
  }

  // Builds four codes, 10110 to 10113, of which the first "read" ones carry a ZIP span and the
  // rest are bare.
  auto zips = [](std::u32string_view head, int read) {
    std::vector<Cell> cells;
    for (int i = 0; i < 4; ++i) {
      std::u32string t = U"1011" + ascii32(std::to_string(i));
      cells.push_back(cell(head, t, 0, i < read ? std::vector<CellSpan>{{0, 5, "ZIP"}} : std::vector<CellSpan>{}));
    }
    return cells;
  };
  auto three = zips(U"ZIP", 3);
  auto acts = column_consistency(ptrs(three));
  // The single action is for the one bare cell; those already read need none. Three of four read
  // completes the column, two of four does not, and a company's header blocks it even with three.
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].etype, "ZIP");
  auto two = zips(U"ZIP", 2);
  EXPECT_TRUE(column_consistency(ptrs(two)).empty());
  auto company = zips(U"Company ZIP", 3);
  EXPECT_TRUE(column_consistency(ptrs(company)).empty());

  std::vector<Cell> passports;
  for (auto t : {U"X1234567", U"X2234567", U"X3234567"}) passports.push_back(cell(U"Passport No.", t, 0, {{0, 8, "PASSPORT"}}));
  passports.push_back(cell(U"Passport No.", U"X4234567", 0));
  acts = column_consistency(ptrs(passports));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].etype, "PASSPORT");
}

TEST(PartyActions, CompanyRolesKeepTheirDetails) {
  // All cells share column 0 because the records are told apart by the role at the start of each
  // header. The lessor is a firm by its name. The buyer has both a person and a firm, and the
  // person keeps the phone personal. The seller has no name at all, but an EIN marks it as a
  // company.
  std::vector<Cell> cells{cell(U"Lessor", U"Harbor Lights LLC", 0),
                          cell(U"Lessor address", U"12 Dock Street", 0, {{0, 14, "STREET_ADDRESS"}}),
                          cell(U"Lessor phone", U"503 555 0100", 0, {{0, 12, "PHONE"}}),
                          cell(U"Lessor home phone", U"503 555 0111", 0, {{0, 12, "PHONE"}}),
                          cell(U"Lessor tax id", U"123-45-6789", 0, {{0, 11, "TAX_ID"}}),
                          person(U"Buyer", U"Jane Roe", 0),
                          cell(U"Buyer name", U"Acme Ltd", 0),
                          cell(U"Buyer phone", U"503 555 0122", 0, {{0, 12, "PHONE"}}),
                          cell(U"Seller EIN", U"12-3456789", 0, {{0, 10, "TAX_ID"}}),
                          cell(U"Seller address", U"1 Main St", 0, {{0, 9, "STREET_ADDRESS"}})};
  // The effect is read from the cells afterwards: party_actions edits their spans through the
  // pointers.
  party_actions(ptrs(cells));
  EXPECT_FALSE(has_span(cells[1], "STREET_ADDRESS"));
  EXPECT_FALSE(has_span(cells[2], "PHONE"));
  // A home phone and a tax number written like an SSN stay found even though the lessor is a firm.
  EXPECT_TRUE(has_span(cells[3], "PHONE"));
  EXPECT_TRUE(has_span(cells[4], "TAX_ID"));
  EXPECT_TRUE(has_span(cells[7], "PHONE"));
  EXPECT_FALSE(has_span(cells[9], "STREET_ADDRESS"));
  // The key is lower-cased and loses the words after the role, which lets headers that differ only
  // in the detail share one record.
  EXPECT_EQ(detail::_party_key(U"Landlord legal name"), U"landlord");
}

// A student's registration number is the student's: it makes no company of
// the student, whose numbers stay found.
TEST(PartyActions, StudentRegistrationNumberIsTheStudents) {
  // No name is given, so the headers alone have to settle whose record this is. Compare "Seller
  // EIN" above, where a number's header was enough to make the party a company.
  std::vector<Cell> cells{cell(U"Student registration number", U"210456789", 0, {{0, 9, "ID_NUMBER"}}),
                          cell(U"Student phone", U"07700 900123", 0, {{0, 12, "PHONE"}})};
  party_actions(ptrs(cells));
  EXPECT_TRUE(has_span(cells[0], "ID_NUMBER"));
  EXPECT_TRUE(has_span(cells[1], "PHONE"));
}

TEST(IdRows, NamesLeftOfAnSsnColumn) {
  Rows rows;
  // Neither column has a header, so the SSN column has to be known by its values. Jane Roe is read
  // already, which leaves the two bare names as the expected count.
  for (auto [name, read] : {std::pair{U"Jane Roe", true}, {U"Mark Stone", false}, {U"Olga Petrova", false}})
    rows.push_back({read ? person({}, name, 0) : cell({}, name, 0), cell({}, U"123-45-6789", 1)});
  auto cells = id_row_name_cells(rows);
  EXPECT_EQ(cells.size(), 2u);
}

}  // namespace
}  // namespace tw
