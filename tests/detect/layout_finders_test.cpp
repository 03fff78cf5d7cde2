// The layout finders, each on a table of positives and negatives side by
// side: table cells, gapped and payroll rows, typed identifier cells, list
// items, role labels, payment-app lines, names before their mail address and
// form boxes; then whole documents through detect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/detect.h"
#include "detect/layout_finders.h"
#include "detect/raw_table.h"
#include "detect/tables_seam.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

// "text@score" of every entry a finder returns.
template <class Finder>
std::vector<std::string> found(const char* text, Finder finder, std::vector<Range> model_persons = {}) {
  std::u32string t = u(text);
  ChunkState st;
  st.text = t;
  st.model_persons = std::move(model_persons);
  std::vector<std::string> out;
  for (const auto& p : finder(st)) {
    char buf[16];
    snprintf(buf, sizeof buf, "@%.2f", p.score);
    out.push_back(to_utf8(t.substr(p.start, p.end - p.start)) + buf);
  }
  return out;
}

using Strings = std::vector<std::string>;

struct Case {
  const char* text;
  Strings want;
};

TEST(LayoutFinders, DelimitedTablePersonColumns) {
  const Case cases[] = {
      {"Customer name,Order,City\nMs Ingrid Halvik,10042,Leeds\nTomasz Wierzbicki,10043,York\nMaren Oyelaran,10044,Hull\n",
       {"Ingrid Halvik@0.60", "Tomasz Wierzbicki@0.60", "Maren Oyelaran@0.60"}},
      // Neither a user name nor a file name column holds people.
      {"User name,Logins,Team\nIngrid Halvik,4,A\nTomasz Wierzbicki,5,B\nMaren Oyelaran,6,C\n", {}},
      {"File name,Size,Kind\nIngrid Halvik,4,A\nTomasz Wierzbicki,5,B\nMaren Oyelaran,6,C\n", {}},
      // A thing under a name header stays.
      {"Name,Units,Price\nSteel Bracket,240,4.50\nOak Shelf,16,22.00\nSample Jar,5,1.20\n", {}},
  };
  for (const Case& c : cases) {
    std::u32string t = u(c.text);
    std::vector<Range> headers;
    RawTableScope scope(_csv_layout(t, &headers), headers);
    ChunkState st;
    st.text = t;
    st.cells = scope.cells();
    Strings got;
    for (const auto& p : _csv_person_cells(st))
      got.push_back(to_utf8(t.substr(p.start, p.end - p.start)) + (p.score == 0.6 ? "@0.60" : "@?"));
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(LayoutFinders, RowCellsCutAtColumnGaps) {
  struct RowCase {
    const char* line;
    std::vector<std::string> cells;
  };
  const RowCase cases[] = {
      {"Halvik, Ingrid   4,100.00", {"Halvik, Ingrid", "4,100.00"}},
      {"Name\tGross", {"Name", "Gross"}},
      {"| Ingrid Halvik | 10042 |", {"Ingrid Halvik", "10042"}},
      {" one cell only  ", {" one cell only"}},
      {"", {}},
  };
  for (const RowCase& c : cases) {
    std::u32string line = u(c.line);
    std::vector<std::string> got;
    for (auto [a, b] : _row_cells(line)) got.push_back(to_utf8(line.substr(a, b - a)));
    EXPECT_EQ(got, c.cells) << c.line;
  }
}

TEST(LayoutFinders, GappedAndPayrollRows) {
  auto rows = [](ChunkState& st) { return _table_row_persons(st.text, st.model_persons); };
  const Case cases[] = {
      // The payroll reading repeats the gapped one; the caller resolves that.
      {"Name          Gross\nHalvik, Ingrid   4,100.00\n", {"Halvik, Ingrid@0.60", "Halvik, Ingrid@0.60"}},
      // Single blanks around the name of a numbered payroll row.
      {"0041 Halvik, Ingrid 5,416.67 1,083.33\n", {"Halvik, Ingrid@0.60"}},
      // A street and its town wrapped before the postcode are no "Family, Given" row.
      {"He lives at 31 Heron Way, Eastmoor\nEM4 6TP, he said.\n", {}},
      {"Ann Lee of 12 Abbey Road, Holmbridge\nHB4 9NX\n", {}},
      {"0041 Van Halvik, Ingrid 5,416.67\n", {"Van Halvik, Ingrid@0.60"}},
      {"Department       Budget\nFinance Office    12000\n", {}},
      {"Department head name     Budget\nIngrid Halvik            12000\n", {"Ingrid Halvik@0.60"}},
      {"Name                          Room\nIngrid Halvik, PhD candidate    B12\n", {"Ingrid Halvik@0.60"}},
      // A rule under the header keeps it; a one-cell line ends the table.
      // A lone family name counts only in a person column: the rule under
      // the header keeps the header, a one-cell line of words ends the table.
      {"Employee      Hours\n-------------------\nHalvik        37.5\n", {"Halvik@0.55"}},
      {"Employee      Hours\nTotals\nHalvik        37.5\n", {}},
      {"Product     Supplier\nSteel Bracket     Norland Fixings\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.text, rows), c.want) << c.text;
}

TEST(LayoutFinders, NameThenAffiliation) {
  struct AffCase {
    const char* value;
    size_t length;
  };
  const AffCase cases[] = {
      {"Ingrid Halvik, PhD candidate", 13},
      {"Ingrid Halvik, ACME", 13},
      {"Ingrid Halvik", 0},
      {"Ingrid Halvik, Maren", 0},
      {"Steel Bracket, zinc plated", 0},
  };
  for (const AffCase& c : cases) EXPECT_EQ(_name_then_affiliation(u(c.value)), c.length) << c.value;
}

TEST(LayoutFinders, IdentifierCellsTypedByTheirHeader) {
  struct TypedCase {
    const char* text;
    std::vector<std::string> want;  // "value:TYPE"
  };
  const TypedCase cases[] = {
      {"Employee    Passport No\nHalvik    AB123456\n", {"AB123456:PASSPORT"}},
      // Four digits are too few for a passport.
      {"Employee    Passport No\nHalvik    AB1234\n", {}},
      {"Employee    Staff ID\nHalvik    E-123\n", {"E-123:ID_NUMBER"}},
      {"Item    Serial No\nBracket    AB123456\n", {"AB123456:"}},
      // The rule under the header keeps it.
      {"Employee    Passport No\n--------    -----------\nHalvik    AB123456\n", {"AB123456:PASSPORT"}},
      // A one-cell line clears the header; a row with digits then has none.
      {"Employee    Passport No\nTotals\nHalvik    AB123456\n", {}},
      {"Employee Passport No\nHalvik AB123456\n", {}},
  };
  for (const TypedCase& c : cases) {
    std::u32string t = u(c.text);
    std::vector<std::string> got;
    for (const TypedCell& cell : _header_typed_cells(t))
      got.push_back(to_utf8(t.substr(cell.start, cell.end - cell.start)) + ":" + cell.etype);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(LayoutFinders, ListsRolesPaymentsAndMailNames) {
  const Case cases[] = {
      {"Attendees\n1. Ingrid Halvik (chair)\n2. Budget Review\n", {"Ingrid Halvik@0.60"}},
      {"(a) Ingrid Halvik; (b) Quality Team\n", {"Ingrid Halvik@0.60"}},
      {"Tenant: Ingrid Halvik's deposit was received.\n", {"Ingrid Halvik@0.65"}},
      {"Name on card: Tomasz Wierzbicki\n", {"Tomasz Wierzbicki@0.65"}},
      {"Payee: Halvik Holdings Ltd\n", {}},
      // Two fields on a line: the next field's label is no part of the name.
      {"Tenant: Ingrid Halvik  Landlord: Quality Homes\n", {"Ingrid Halvik@0.65"}},
      {"Patient: Ingrid Halvik\tWard: Larch\n", {"Ingrid Halvik@0.65"}},
      {"Patient: Ingrid  Halvik\n", {"Ingrid  Halvik@0.65"}},
      // A register's acronym with its number label is no name.
      {"Patient CHI No. 0306151235\n", {}},
      {"Patient MRN number 4471923\n", {}},
      {"Patient INGRID No. 4\n", {"INGRID@0.65"}},
      // A payment-app name of three words keeps two when the third is no family name.
      {"Venmo to Ingrid Halvik Rent\n", {"Ingrid Halvik@0.65"}},
      {"VENMO PAYMENT 1029384\n", {}},
      {"Zelle from Tomasz Wierzbicki 150.00\n", {"Tomasz Wierzbicki@0.65"}},
      {"Priya Ramaswamy <priya.ramaswamy@example.org>\n", {"Priya Ramaswamy@0.65"}},
      // The name must show in the mailbox.
      {"Support Desk <help@example.com>\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.text, _layout_persons), c.want) << c.text;
}

TEST(LayoutFinders, ListRoleAndPaymentScansLoseNoMatch) {
  expect_scans_agree(_layout_scans(), {
      "Attendees\n1. Ingrid Halvik (chair)\n  - Maren Stensby, HR\n\u2022 Dr. Tomasz Wierzbicki\n10) Ann Lee\n"
      "(a) Ingrid Halvik; (b) Quality Team\nsee: a) Ann Lee, b) Bo Wu\n\u0663) Ann Lee\n\t* Ann Lee\n"
      "12.5 Ann Lee\nx1) Ann Lee\n(H) Ann Lee\ni) Ann Lee",
      "Tenant: Ingrid Halvik\nCARDHOLDER - Mr Tom Lee\ncard holder = Ann Lee\nName on the card: Tomasz Wierzbicki\n"
      "co-borrower Ann Lee\nPatient:Ann Lee\nSUBSCRIBER: MR Bo Wu\nsubtenant: Ann Lee\nnamed  driver Ann Lee\n"
      "\u017fub\u017fcriber: Ann Lee",
      "Venmo to Ingrid Halvik\nZELLE * Ann Lee\nCash App payment from Bo Wu\napple  cash Ann Lee\n"
      "PayPal transfer to Ann B. Lee\nrevolut Ann Lee\nwise Ann Lee\nlikewise Ann Lee\nVENMO PAYMENT 1029384",
      "From: Priya Ramaswamy <priya.ramaswamy@example.org>\nTo: Ann B. Lee (mailto:ann@x.io), \u00c9mile Zola [ez@x.fr]\n"
      "Ann Lee\n<ann@x.io>\nO'Brien Sean <s@x.ie> cc Bo Wu <bo@x.cn>\nx@y.z Ann Lee <a@b.c>\nann Lee <a@b.c>",
      "Lee, Ann 120.50\n12 Okafor, Chidi J. 7\n3)  Berg Smith, Eli -4\n4\tWu, Bo \u00a3 9\nx5 Novak, Dana 2\n"
      "7 Lee,Ann\n\u0663 Patel, Hana 1\nNovak, Dana\t\n9 (Jones, Gus) 3",
  });
}

TEST(LayoutFinders, FormBoxes) {
  const Case cases[] = {
      {"Last name          First name\nHALVIK             INGRID\n", {"HALVIK             INGRID@0.70"}},
      // A surname label three blanks before the value reads the value strongly.
      {"Surname:   HALVIK\n", {"HALVIK@0.70"}},
      {"Surname: HALVIK\n", {}},
      {"e Employee's first name and initial\nINGRID M HALVIK\n", {"INGRID M HALVIK@0.70"}},
      {"Name 2\nIngrid Halvik\n", {}},
      {"Full name:   Ingrid Maren Tomasz Halvik Oyelaran Nowak\n", {}},
      {"Company name:   Halvik Holdings Ltd\n", {}},
      {"Prepared by\n\nIngrid Halvik\n", {"Ingrid Halvik@0.70"}},
      {"Ansprechpartner:\n\n\nIngrid Halvik\n", {}},
      {"Surname        Given name     Date\nHalvik         Ingrid         12/03\n", {"Halvik@0.70", "Ingrid@0.70"}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.text, _label_above_persons), c.want) << c.text;
}

TEST(LayoutFinders, LabelOnlyAndFold) {
  const std::pair<const char*, bool> labels[] = {
      {"Last name", true},   {"e Employee's first name and initial", true},
      {"1a. Name", true},    {"Name 2", false},
      {"Department", false}, {"name@example.com", false},
  };
  for (auto [seg, want] : labels) EXPECT_EQ(_label_only(u(seg)), want) << seg;
  EXPECT_EQ(_key_fold(u("Zoë-Inés")), u("zoeines"));
}

TEST(LayoutFinders, CellNames) {
  struct CellCase {
    const char* value;
    bool model_hit, person_column, want;
  };
  const CellCase cases[] = {
      {"Halvik, Ingrid", false, false, true}, {"Ingrid Halvik", false, false, true},
      {"Steel Bracket", false, false, false}, {"Leeds", false, false, false},
      {"ingrid halvik", false, false, false}, {"Ingrid halvik", false, false, false},
  };
  for (const CellCase& c : cases) EXPECT_EQ(_cell_name(u(c.value), c.model_hit, c.person_column), c.want) << c.value;
}

// Each shape in a letter, form, statement and table gives the person and
// nothing of its neighbours.
TEST(LayoutFinders, EndToEndThroughDetect) {
  struct DocCase {
    const char* text;
    std::vector<std::string> persons;
  };
  const DocCase cases[] = {
      {"PAYROLL REGISTER\n0041 Halvik, Ingrid 5,416.67 1,083.33\n", {"Halvik, Ingrid"}},
      {"PARKING PERMIT\n\nLast name          First name\nHALVIK             INGRID\n\nVehicle:   Volvo\n",
       {"HALVIK             INGRID"}},
      {"Date   Description                 Amount\n02/03  Zelle from Tomasz Wierzbicki  150.00\n"
       "04/03  TESCO SUPERMARK 3321         -32.10\n",
       {"Tomasz Wierzbicki"}},
      {"Dear Ingrid Halvik,\nThank you for your letter about the lease.\n", {"Ingrid Halvik"}},
      // Four capitals under a name header are a name, not an abbreviation.
      {"Surname     Forename     Department\nHALVIK      INGRID       Finance\nBERG        TOMAS        Sales\n"
       "LINDQVIST   ANNA         Legal\n",
       {"HALVIK", "INGRID", "BERG", "TOMAS", "LINDQVIST", "ANNA"}},
      {"Team     Office\nSALES    LEEDS\nHR       YORK\nIT       HULL\n", {}},
  };
  for (const DocCase& c : cases) {
    std::u32string t = u(c.text);
    std::vector<std::string> got;
    for (const Span& s : detect(t))
      if (s.etype() == PERSON) got.push_back(to_utf8(t.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.persons) << c.text;
  }
}

}  // namespace
}  // namespace tw::detail
