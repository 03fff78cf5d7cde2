// Rows read by whether they belong to a person: a row whose label is a
// person's name is read under its headers alone, a person find that only a
// row's context made is withdrawn, long lists of people are read label cells
// first with a person's address left to the table reading, and a staff
// workbook gets the very stand-ins its CSV form gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/format_handlers.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/office/person_rows.h"
#include "formats/office/sheet_reading.h"
#include "formats/office/value_formats.h"
#include "formats/office/xml.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "run/registry.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/formats/opendocument/odf_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using namespace office;
using test::zip_of;

// ---- A small workbook writer: shared strings, number cells with a style.

struct Val {
  std::string text;                   // a shared string unless `number` is set
  std::optional<std::string> number;  // the stored number
  int style = 0;                      // 1: dd/mm/yyyy, 2: 000-00-0000, 3: the built-in mm/dd/yyyy
};
Val num(std::string v, int style = 0) { return {"", std::move(v), style}; }
using SheetRows = std::vector<std::vector<Val>>;

std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  return out;
}

const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

using test::members;

// Text cells are shared strings, or inline strings with `inline_strings`.
std::map<std::string, std::string> book_files(const std::vector<std::pair<std::string, SheetRows>>& sheets,
                                              bool inline_strings = false) {
  std::map<std::string, std::string> files;
  std::vector<std::string> strings;
  std::map<std::string, size_t> index;
  std::string sheet_list, rels;
  for (size_t s = 0; s < sheets.size(); ++s) {
    std::string id = std::to_string(s + 1);
    sheet_list += "<sheet name=\"" + esc(sheets[s].first) + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    rels += "<Relationship Id=\"rId" + id + "\" Type=\"" + REL + "/worksheet\" Target=\"worksheets/sheet" + id + ".xml\"/>";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + SML + "\"><sheetData>";
    const SheetRows& rows = sheets[s].second;
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string rn = std::to_string(r + 1);
      xml += "<row r=\"" + rn + "\">";
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const Val& v = rows[r][c];
        std::string ref = std::string(1, static_cast<char>('A' + c)) + rn;
        if (v.number) {
          xml += "<c r=\"" + ref + "\" s=\"" + std::to_string(v.style) + "\"><v>" + *v.number + "</v></c>";
          continue;
        }
        if (inline_strings) {
          xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + esc(v.text) + "</t></is></c>";
          continue;
        }
        auto [it, fresh] = index.emplace(v.text, strings.size());
        if (fresh) strings.push_back(v.text);
        xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(it->second) + "</v></c>";
      }
      xml += "</row>";
    }
    files["xl/worksheets/sheet" + id + ".xml"] = xml + "</sheetData></worksheet>";
  }
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + SML + "\">";
  for (const std::string& t : strings) sst += "<si><t>" + esc(t) + "</t></si>";
  files["xl/sharedStrings.xml"] = sst + "</sst>";
  files["xl/styles.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet xmlns=\"" + SML +
                           "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
                           "<numFmt numFmtId=\"165\" formatCode=\"000-00-0000\"/></numFmts><cellXfs count=\"4\">"
                           "<xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
                           "<xf numFmtId=\"165\" applyNumberFormat=\"1\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
                           "</cellXfs></styleSheet>";
  size_t n = sheets.size();
  rels += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + REL + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  rels += "<Relationship Id=\"rId" + std::to_string(n + 2) + "\" Type=\"" + REL + "/styles\" Target=\"styles.xml\"/>";
  files["xl/_rels/workbook.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      rels + "</Relationships>";
  files["xl/workbook.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"" + SML + "\" xmlns:r=\"" + REL +
                             "\"><sheets>" + sheet_list + "</sheets></workbook>";
  files["_rels/.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + REL + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  files["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  return files;
}

std::string book(const std::vector<std::pair<std::string, SheetRows>>& sheets, bool inline_strings = false) {
  return zip_of(book_files(sheets, inline_strings));
}

// ---- A detection that reads whole tokens by simple rules.

const std::vector<std::string> GIVEN = {
    "Anna", "Tomas", "Lena", "Oskar", "Maja", "Erik", "Sara", "Johan", "Elin", "Nils", "Ida", "Karl", "Ebba",
    "Axel", "Tove", "Hugo", "Alva", "Leo", "Stina", "Arvid", "Greta", "Malte", "Selma", "Viktor", "Linnea",
    "Gustav", "Frida", "Olle", "Hanna", "Emil", "Agnes", "Albin", "Klara", "Isak", "Wilma", "Jonas", "Saga",
    "Filip", "Ellen", "Otto", "Astrid", "Melker", "Signe", "Vidar", "Elsa", "Sixten", "Tilda", "Ture", "Vera", "Loke"};
const std::vector<std::string> SURNAME = {
    "Berg",   "Lindqvist", "Ekdahl", "Holm",   "Sjoberg", "Nyberg", "Wallin", "Lund",   "Fors",    "Dahl",
    "Sten",   "Hedlund",   "Falk",   "Blom",   "Sandell", "Lofgren", "Moberg", "Ahlin", "Norrman", "Borg",
    "Kvist",  "Roos",      "Engman", "Vikner", "Brink",   "Alm",    "Hallin", "Rask",   "Stenlund", "Tidholm"};

bool in_list(const std::vector<std::string>& list, std::u32string_view w) {
  std::string s = to_utf8(std::u32string(w));
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool digits(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

bool shaped(std::u32string_view s, std::u32string_view shape) {  // '9' a digit, other characters themselves
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (shape[i] == U'9' ? !(s[i] >= U'0' && s[i] <= U'9') : s[i] != shape[i]) return false;
  return true;
}

// Whole names, e-mail addresses, "+44 7700 9....." phones, dd/mm/yyyy dates
// of birth, ddd-dd-dddd numbers, "<n> <Word> Road|Lane" streets, and the word
// "Grant" alone; "Order" reads as a name only in a text with a row's labels
// in front (", "). With `labels_hide_names` a name followed by a comma in a
// labelled text is not read, as when a row's labels read as one phrase.
std::vector<Span> staff_finds(std::u32string_view t, bool labels_hide_names = false) {
  struct Tok {
    size_t start, end;
  };
  auto cut = [](char32_t c) { return is_space(c) || c == U',' || c == U';'; };
  std::vector<Tok> toks;
  for (size_t i = 0; i < t.size();) {
    while (i < t.size() && cut(t[i])) ++i;
    size_t st = i;
    while (i < t.size() && !cut(t[i])) ++i;
    size_t en = i;
    while (en > st && t[en - 1] == U':') --en;
    if (en > st) toks.push_back({st, en});
  }
  auto w = [&](size_t k) { return t.substr(toks[k].start, toks[k].end - toks[k].start); };
  bool row_labels = t.find(U", ") != std::u32string_view::npos;
  std::vector<Span> out;
  for (size_t k = 0; k < toks.size(); ++k) {
    auto add = [&](size_t last, const char* type) {
      out.emplace_back(toks[k].start, toks[last].end, type);
      k = last;
    };
    std::u32string_view v = w(k);
    if (v.find(U'@') != std::u32string_view::npos) add(k, "EMAIL");
    else if (v == U"+44" && k + 2 < toks.size() && w(k + 1) == U"7700" && shaped(w(k + 2), U"999999")) add(k + 2, "PHONE");
    else if (shaped(v, U"99/99/9999")) add(k, "DATE_OF_BIRTH");
    else if (shaped(v, U"999-99-9999")) add(k, "SSN");
    else if (in_list(GIVEN, v) && k + 1 < toks.size() && in_list(SURNAME, w(k + 1))) {
      bool hidden = labels_hide_names && toks[k + 1].end < t.size() && t[toks[k + 1].end] == U',' &&
                    t.find(U": ") != std::u32string_view::npos;
      if (!hidden) add(k + 1, "PERSON");
    }
    else if (digits(v) && k + 2 < toks.size() && (w(k + 2) == U"Road" || w(k + 2) == U"Lane")) add(k + 2, "STREET_ADDRESS");
    else if (v == U"Grant" || (v == U"Order" && row_labels)) add(k, "PERSON");
  }
  return out;
}

// Letters and digits moved one place on: a stand-in of the same shape.
std::u32string shifted(std::u32string_view v) {
  std::u32string out(v);
  for (char32_t& c : out) {
    if (c >= U'a' && c <= U'z') c = c == U'z' ? U'a' : c + 1;
    else if (c >= U'A' && c <= U'Z') c = c == U'Z' ? U'A' : c + 1;
    else if (c >= U'0' && c <= U'9') c = c == U'9' ? U'0' : c + 1;
  }
  return out;
}

// An office engine over `staff_finds` that keeps every text it was asked
// about; values holding `no_stand_in` get no stand-in of their own.
struct Recorder {
  std::vector<std::u32string> asked;
  std::u32string no_stand_in = U"\x01";
  OfficeEngine engine() {
    OfficeEngine e;
    e.plan = [this](std::u32string_view text) {
      asked.emplace_back(text);
      std::vector<Replacement> out;
      for (const Span& s : staff_finds(text, true)) {
        std::u32string v(text.substr(s.start(), s.end() - s.start()));
        out.emplace_back(s.start(), s.end(), v, shifted(v), s.etype());
      }
      return out;
    };
    e.replace_value = [this](std::u32string_view v, std::string_view) -> std::u32string {
      return v.find(no_stand_in) != std::u32string_view::npos ? std::u32string() : shifted(v);
    };
    e.label_kinds = [](std::u32string_view label) { return label_kinds(label); };
    e.name_word = [](std::u32string_view w) { return in_list(GIVEN, w) || in_list(SURNAME, w) || w == U"Grant"; };
    return e;
  }
  bool asked_exactly(std::u32string_view text) const { return std::find(asked.begin(), asked.end(), text) != asked.end(); }
  bool asked_for(std::u32string_view part) const {
    return std::any_of(asked.begin(), asked.end(), [&](const std::u32string& a) { return a.find(part) != std::u32string::npos; });
  }
};

std::string redact(const std::string& bytes, Recorder& rec, Tally& tally) {
  OfficeEngine e = rec.engine();
  PackageEnv env{e, {}, {}};
  return redact_package(bytes, env, tally);
}

std::string redact(const std::string& bytes, Recorder& rec) {
  Tally tally;
  return redact(bytes, rec, tally);
}

std::string name_of(size_t i) { return GIVEN[i % GIVEN.size()] + " " + SURNAME[i / GIVEN.size() % SURNAME.size()]; }

// ---- The rules themselves.

TEST(PersonRows, AddressCellsTheTableReadingReplacesWhole) {
  auto kinds = [](std::u32string_view label) { return label_kinds(label); };
  struct Case {
    std::u32string text;
    std::optional<std::u32string> head;
    bool whole;
  } cases[] = {
      {U"12 Oak Road, Leeds LS1 4AB", U"Home address", true},
      {U"12 Oak Road", U"Street", true},
      {U"12 Oak Road, Leeds LS1 4AB", std::nullopt, false},  // no header
      {U"12 Oak Road, Leeds LS1 4AB", U"Department", false},  // not an address header
      {U"n/a", U"Home address", false},                      // no address in it
  };
  for (const Case& c : cases) EXPECT_EQ(whole_address_cell(c.text, c.head, kinds), c.whole) << to_utf8(c.text);
  EXPECT_FALSE(whole_address_cell(U"12 Oak Road, Leeds", U"Home address", nullptr));
}

// A cell under a name-part header is part of a person's name, whatever its
// words read as alone: under a strong label (Surname, Vorname) always; under
// a weak one (Last) only beside a column of the other part; a placeholder
// never.
TEST(PersonRows, CellsUnderNamePartHeadersAreNames) {
  struct Case {
    const char* what;
    SheetRows sheet;
    const char* value;
    bool replaced;
  } cases[] = {
      {"surname", {{{"First name"}, {"Surname"}, {"Count"}}, {{"Jack"}, {"England"}, num("3")}}, "England", true},
      {"vorname", {{{"Vorname"}, {"Nachname"}, {"Count"}}, {{"Paul"}, {"Wales"}, num("3")}}, "Wales", true},
      {"weak pair", {{{"First"}, {"Last"}, {"Count"}}, {{"Jack"}, {"Wales"}, num("3")}}, "Wales", true},
      {"weak alone", {{{"Item"}, {"Last"}, {"Count"}}, {{"Pallets"}, {"Wales"}, num("3")}}, "Wales", false},
      {"placeholder", {{{"First name"}, {"Surname"}, {"Count"}}, {{"Jack"}, {"n/a"}, num("3")}}, "n/a", false},
  };
  for (const Case& c : cases) {
    Recorder rec;
    std::string sst = members(redact(book({{"People", c.sheet}}), rec))["xl/sharedStrings.xml"];
    bool kept = sst.find(std::string(">") + c.value + "<") != std::string::npos;
    EXPECT_EQ(!kept, c.replaced) << c.what << ": " << sst;
    if (c.replaced) EXPECT_NE(sst.find(">" + to_utf8(shifted(from_utf8(c.value))) + "<"), std::string::npos) << c.what;
  }
}

// A row whose label is a person is read under its header alone; a row whose
// label is not keeps its context, but a name only that context made on a cell
// that is no name, in a column of no names, is withdrawn; a name its bare
// reading finds too stays.
TEST(PersonRows, ContextOnlyNamesAreWithdrawnAndPersonRowsReadAlone) {
  Recorder rec;
  std::string out = redact(book({{"Orders",
                                  {{{"Holder"}, {"Ref"}, {"Note"}},
                                   {{"Anna Berg"}, {"Order 7"}, {"ok"}},
                                   {{"Team Red"}, {"Order 8"}, {"ok"}},
                                   {{"Team Blue"}, {"Grant 9"}, {"ok"}},
                                   {{"Team Green"}, {"Order 10"}, {"ok"}}}}}),
                           rec);
  std::string sst = members(out)["xl/sharedStrings.xml"];
  for (const char* kept : {">Order 7<", ">Order 8<", ">Order 10<", ">Team Red<"}) EXPECT_NE(sst.find(kept), std::string::npos) << kept;
  EXPECT_EQ(sst.find("Anna Berg"), std::string::npos) << sst;
  EXPECT_NE(sst.find(">Hsbou 9<"), std::string::npos) << sst;
  // The person's row was read again without its label in front, though its
  // own reading did not find the name there; the others were not.
  EXPECT_TRUE(rec.asked_exactly(U"Ref: Order 7"));
  EXPECT_FALSE(rec.asked_exactly(U"Ref: Order 8"));
}

// A cell the label proves personal is read once, under its header; a person's
// address is left to the table reading, which replaces it whole; one it
// leaves is read normally afterwards.
TEST(PersonRows, LongListsOfPeopleReadLabelCellsFirst) {
  SheetRows rows = {{{"Name"}, {"Phone"}, {"Home address"}}};
  for (size_t i = 0; i < 2000; ++i) {
    std::string n = std::to_string(900000 + i);
    rows.push_back({{name_of(i)}, {"+44 7700 " + n}, {std::to_string(i % 90 + 1) + " Oak Road, Leeds"}});
  }
  rows.push_back({{"Tomas Lindqvist"}, {"+44 7700 999999"}, {"1 Mill Lane, York"}});
  Recorder rec;
  rec.no_stand_in = U"Mill";
  std::string out = redact(book({{"Staff", rows}}), rec);
  std::string sst = members(out)["xl/sharedStrings.xml"];
  EXPECT_EQ(sst.find("Oak Road"), std::string::npos);
  EXPECT_NE(sst.find(">" + to_utf8(shifted(U"12 Oak Road, Leeds")) + "<"), std::string::npos);
  EXPECT_EQ(sst.find("+44 7700 9"), std::string::npos);
  EXPECT_EQ(sst.find("Mill Lane"), std::string::npos) << "the address the table reading left";
  EXPECT_NE(sst.find(">" + to_utf8(shifted(U"1 Mill Lane")) + ", York<"), std::string::npos);
  // No phone was read behind its holder's name, no address of a person's
  // row was sent to detection, and the one left over was read late.
  EXPECT_FALSE(rec.asked_for(U"Berg, Phone:"));
  EXPECT_FALSE(rec.asked_for(U"Oak Road"));
  EXPECT_TRUE(rec.asked_for(U"Home address: 1 Mill Lane, York"));
}

// A long column of one layout is read from a few dozen samples, in each of
// its readings (behind its row's label and under its header alone), and
// every cell still gets its own stand-in.
TEST(PersonRows, LongColumnsAreReadFromSamples) {
  SheetRows rows = {{{"Name"}, {"Phone"}}};
  for (size_t i = 0; i < 300; ++i) rows.push_back({{name_of(i)}, {"+44 7700 " + std::to_string(900000 + i)}});
  Recorder rec;
  std::string sheet = members(redact(book({{"Staff", rows}}, true), rec))["xl/worksheets/sheet1.xml"];
  size_t phones = static_cast<size_t>(std::count_if(rec.asked.begin(), rec.asked.end(), [](const std::u32string& a) {
    return a.find(U"+44 7700") != std::u32string::npos;
  }));
  EXPECT_LE(phones, 2u * 42);
  EXPECT_EQ(sheet.find("+44 7700 9"), std::string::npos);
  EXPECT_NE(sheet.find(">" + to_utf8(shifted(U"+44 7700 900123")) + "<"), std::string::npos);
}

// An address held back for a person's row is the same text under the same
// header as a cell of a row that names nobody: that cell is still read.
TEST(PersonRows, ACellSharingAHeldBackAddressIsStillRead) {
  SheetRows rows = {{{"Name"}, {"Home address"}}};
  for (size_t i = 0; i < 1600; ++i) rows.push_back({{name_of(i)}, {std::to_string(i + 100) + " Oak Road, Leeds"}});
  rows.push_back({{""}, {"100 Oak Road, Leeds"}});
  Recorder rec;
  std::string sheet = members(redact(book({{"Staff", rows}}, true), rec))["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(sheet.find("Oak Road"), std::string::npos) << sheet.substr(sheet.size() - 400);
  EXPECT_NE(sheet.find(to_utf8(shifted(U"100 Oak Road")) + ", Leeds<"), std::string::npos);
}

// Person label cells: a cell read as a person over most of its text.
TEST(PersonRows, PersonLabelCells) {
  Recorder rec;
  OfficeEngine e = rec.engine();
  std::map<std::string, long long> stats;
  std::vector<std::string> warnings, unchecked;
  Ctx ctx(e, stats, warnings, unchecked);
  auto add = [&](std::string text) {
    xmlNode* el = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("t"));
    xmlNodeSetContent(el, reinterpret_cast<const xmlChar*>(text.c_str()));
    Unit u;
    Seg s;
    s.el = el;
    u.segs.push_back(s);
    ctx.add(std::move(u), "p");
    return el;
  };
  std::vector<xmlNode*> els = {add("Anna Berg:"), add("Anna Berg and partners in law"), add("Grant"),
                               add("Order 7"), add(std::string(30, 'x') + " Anna Berg " + std::string(30, 'y'))};
  ctx.planner.run();
  std::set<std::u32string> got = person_label_cells(ctx, {0, 1, 2, 3, 4});
  EXPECT_EQ(got, (std::set<std::u32string>{U"Anna Berg", U"Grant"}));
  for (xmlNode* el : els) xmlFreeNode(el);
}

// The planner's steps the person-row rules lean on: a chosen few keys are
// planned first, a withdrawn key is never planned unless asked for again, a
// stored reading is taken as planned, a forgotten one is planned anew.
TEST(PersonRows, PlannerPlansChosenKeysFirstAndWithdrawsOthers) {
  Recorder rec;
  OfficeEngine e = rec.engine();
  Planner planner(e);
  planner.want(U"Anna Berg", U"Holder: ");
  planner.want(U"Order 7", U"Anna Berg, Ref: ");
  planner.want(U"Tomas Lindqvist");
  planner.withdraw({U"Anna Berg, Ref: ", U"Order 7"});
  EXPECT_EQ(planner.pending(), 2u);
  planner.run_first({{U"Holder: ", U"Anna Berg"}, {U"Ref: ", U"never asked"}});
  EXPECT_EQ(rec.asked, (std::vector<std::u32string>{U"Holder: Anna Berg"}));
  EXPECT_EQ(planner.reps(U"Anna Berg", U"Holder: ").size(), 1u);
  planner.run();
  EXPECT_EQ(rec.asked, (std::vector<std::u32string>{U"Holder: Anna Berg", U"Tomas Lindqvist"}));
  planner.want(U"Order 7", U"Anna Berg, Ref: ");
  planner.store({U"Home address: ", U"1 Mill Lane"}, {});
  planner.want(U"1 Mill Lane", U"Home address: ");
  planner.run();
  EXPECT_EQ(rec.asked.back(), U"Anna Berg, Ref: Order 7");
  EXPECT_EQ(rec.asked.size(), 3u);
  EXPECT_TRUE(planner.reps(U"1 Mill Lane", U"Home address: ").empty());
  planner.forget({U"Home address: ", U"1 Mill Lane"});
  planner.want(U"1 Mill Lane", U"Home address: ");
  planner.run();
  EXPECT_EQ(rec.asked.back(), U"Home address: 1 Mill Lane");
  EXPECT_EQ(planner.reps(U"1 Mill Lane", U"Home address: ").size(), 1u);
}

// ---- The staff workbook and its CSV form.

class StaffEngine : public Engine {
 public:
  StaffEngine() : Engine(test::TEST_KEY) {}
  std::vector<Span> detected(std::u32string_view text) override { return staff_finds(text); }
};

const std::vector<std::string> DEPARTMENTS = {"Finance", "Logistics", "Sales", "Legal"};

struct Person {
  std::string name, email, phone, dob, ssn, salary, department;
};

Person person(size_t i) {
  Person p;
  p.name = name_of(i);
  std::string lower = p.name;
  for (char& c : lower) c = c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  p.email = lower + std::to_string(i) + "@example.org";
  p.phone = "+44 7700 " + std::to_string(900000 + i);
  char dob[16], ssn[16];
  std::snprintf(dob, sizeof dob, "%02zu/%02zu/%04zu", i % 12 + 1, i % 28 + 1, 1950 + i % 50);
  std::snprintf(ssn, sizeof ssn, "%03zu-%02zu-%04zu", 100 + i % 600, 10 + i % 89, 1000 + i);
  p.dob = dob;
  p.ssn = ssn;
  p.salary = std::to_string(30000 + (i * 37) % 50000);
  p.department = DEPARTMENTS[i % DEPARTMENTS.size()];
  return p;
}

const std::vector<std::string> STAFF_HEAD = {"Name", "Email", "Phone", "Date of birth", "SSN", "Salary", "Department"};

std::vector<std::vector<std::string>> staff_rows(size_t from, size_t to) {
  std::vector<std::vector<std::string>> rows = {STAFF_HEAD};
  for (size_t i = from; i < to; ++i) {
    Person p = person(i);
    rows.push_back({p.name, p.email, p.phone, p.dob, p.ssn, p.salary, p.department});
  }
  return rows;
}

SheetRows as_sheet(const std::vector<std::vector<std::string>>& rows) {
  const DateTokens mdy = *date_tokens(U"mm/dd/yyyy");
  SheetRows out;
  for (size_t r = 0; r < rows.size(); ++r) {
    out.emplace_back();
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      if (r == 0 || (c != 3 && c != 4 && c != 5)) out.back().push_back({v});
      else if (c == 3) out.back().push_back(num(to_utf8(date_cell_value(mdy, BASE_1900, U"0", from_utf8(v))), 3));
      else if (c == 4) out.back().push_back(num(to_utf8(*number_cell_value(from_utf8(v))), 2));
      else out.back().push_back(num(v));
    }
  }
  return out;
}

std::string as_csv(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + row[c];
    out += "\n";
  }
  return out;
}

std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.emplace_back();
    for (size_t s = 0;;) {
      size_t comma = line.find(',', s);
      rows.back().push_back(line.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
      if (comma == std::string::npos) break;
      s = comma + 1;
    }
    at = nl + 1;
  }
  return rows;
}

// Every cell of every sheet as the workbook shows it.
std::vector<std::vector<std::vector<std::string>>> shown_cells(const std::string& bytes, size_t sheets) {
  auto files = members(bytes);
  Doc wb = parse_xml(files["xl/workbook.xml"]), styles = parse_xml(files["xl/styles.xml"]),
      sst = parse_xml(files["xl/sharedStrings.xml"]);
  WorkbookFormats formats = workbook_formats(wb.get(), styles.get());
  std::vector<std::u32string> shared;
  for (xmlNode* si : shared_items(xmlDocGetRootElement(sst.get()))) shared.push_back(sml_string_text(si));
  std::vector<std::vector<std::vector<std::string>>> out;
  for (size_t s = 1; s <= sheets; ++s) {
    Doc sheet = parse_xml(files["xl/worksheets/sheet" + std::to_string(s) + ".xml"]);
    SheetGrid grid = sheet_grid(xmlDocGetRootElement(sheet.get()), shared);
    out.emplace_back();
    for (const GridRow& row : grid.rows) {
      out.back().emplace_back();
      for (const GridCell& cell : row.cells) {
        if (cell.text) {
          out.back().back().push_back(to_utf8(std::u32string(*cell.text)));
          continue;
        }
        std::string v;
        for (xmlNode* c = cell.element->children; c; c = c->next)
          if (local(c) == "v") v = element_text(c);
        std::optional<long> style;
        if (auto a = attr(cell.element, find_attr(cell.element, "s"))) style = std::stol(*a);
        auto reading = read_number_cell(from_utf8(v), style, formats, false);
        out.back().back().push_back(reading ? to_utf8(reading->shown) : v);
      }
    }
  }
  return out;
}

// 2,000 staff rows over two sheets, 500 people on both: every personal cell
// takes the stand-in the same value takes in the CSV form of the sheet, dates
// of birth stay date cells and identity numbers stay numbers in their own
// format; salaries and departments stay as they were.
TEST(StaffWorkbook, CellsTakeTheStandInsOfTheirCsvForm) {
  Registry registry;
  install_format_handlers(registry);
  StaffEngine engine;
  SharedEngine shared(engine);
  test::Scratch dir;
  std::vector<std::vector<std::vector<std::string>>> sheets = {staff_rows(0, 1000), staff_rows(500, 1500)};
  test::write_file(dir / "staff.xlsx", book({{"Staff", as_sheet(sheets[0])}, {"Contractors", as_sheet(sheets[1])}}));
  for (size_t s = 0; s < sheets.size(); ++s) test::write_file(dir / ("sheet" + std::to_string(s) + ".csv"), as_csv(sheets[s]));

  auto run = [&](const std::string& name) {
    FileStats st = registry.process(*registry.handler_for(fs::path(name).extension().string()), dir / name, dir / "out" / name, shared);
    EXPECT_EQ(st.status, FileStatus::ok) << name << " " << st.message.value_or("");
  };
  run("staff.xlsx");
  for (size_t s = 0; s < sheets.size(); ++s) run("sheet" + std::to_string(s) + ".csv");

  auto shown = shown_cells(test::read_file(dir / "out" / "staff.xlsx"), sheets.size());
  ASSERT_EQ(shown.size(), sheets.size());
  for (size_t s = 0; s < sheets.size(); ++s) {
    auto csv = read_csv(test::read_file(dir / "out" / ("sheet" + std::to_string(s) + ".csv")));
    ASSERT_EQ(shown[s].size(), sheets[s].size());
    ASSERT_GE(csv.size(), sheets[s].size());
    size_t differences = 0;
    for (size_t r = 0; r < sheets[s].size(); ++r)
      for (size_t c = 0; c < STAFF_HEAD.size(); ++c) {
        const std::string& original = sheets[s][r][c];
        const std::string& got = shown[s][r].at(c);
        if (got != csv[r].at(c) && differences++ < 5)
          ADD_FAILURE() << "sheet " << s << " row " << r << " column " << STAFF_HEAD[c] << ": " << got << " vs "
                        << csv[r][c];
        bool kept = r == 0 || c >= 5;
        if (kept) EXPECT_EQ(got, original) << s << " " << r << " " << c;
        else if (got == original && differences++ < 5) ADD_FAILURE() << "kept: " << original;
      }
    EXPECT_EQ(differences, 0u) << "sheet " << s;
  }
  // A person on both sheets has one stand-in.
  EXPECT_EQ(shown[0][501][0], shown[1][1][0]);
  EXPECT_EQ(shown[0][501][3], shown[1][1][3]);
  // Dates of birth and identity numbers are still numbers in their styles.
  std::string sheet = members(test::read_file(dir / "out" / "staff.xlsx"))["xl/worksheets/sheet2.xml"];
  for (const char* cell : {"<c r=\"D2\" s=\"3\"><v>", "<c r=\"E2\" s=\"2\"><v>", "<c r=\"D1001\" s=\"3\"><v>"})
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell;
}


// ---- Notes cells and the names of their sheet.

// A notes cell writing a name in lower case that its row, or another row of
// the sheet, writes in full.
struct NotesCase {
  const char* manager;
  const char* notes;
  const char* word;  // the name's word in the notes
  bool replaced;
};
const NotesCase NOTES_CASES[] = {
    {"Rashid Hussain", "3 days sick (migraine) Oct; RTW done by rashid", "rashid", true},
    {"Marek Nowicki", "RTW done by marek", "marek", true},
    // An English word that names someone too seldom to be read so in lower case.
    {"Mark Hughes", "RTW done by mark", "mark", false},
    // Named in full two rows above only.
    {"Mark Hughes", "handed over to marek", "marek", true},
};
const std::vector<std::string> NOTES_HEAD = {"Employee ID", "Full name", "Job title", "Line manager", "Start date",
                                             "Absence notes"};
const char* const NOTES_STAFF[] = {"Bethany Clough", "Kieran Doyle", "Priya Raman", "Tomasz Wilk"};

// The texts of a spreadsheet's paragraphs, in document order.
std::vector<std::string> ods_paragraphs(const std::string& bytes) {
  std::string content;
  for (const auto& [name, data] : odf::test::members_of(bytes))
    if (name == "content.xml") content = data;
  std::vector<std::string> out;
  for (size_t at = 0; (at = content.find("<text:p>", at)) != std::string::npos;) {
    at += 8;
    out.push_back(content.substr(at, content.find("</text:p>", at) - at));
  }
  return out;
}

// The staff sheet as delimited text, as a workbook and as an OpenDocument
// spreadsheet, through real detection: each notes cell is redacted alike in
// all three, the names of the sheet spreading to their lower-case mentions
// in its cells.
TEST(StaffWorkbook, NotesTakeTheNamesOfTheirSheetAsTheirCsvFormDoes) {
  Registry registry;
  install_format_handlers(registry);
  Engine engine(test::TEST_KEY);
  SharedEngine shared(engine);
  test::Scratch dir;
  std::vector<std::vector<std::string>> rows = {NOTES_HEAD};
  for (size_t i = 0; i < std::size(NOTES_CASES); ++i)
    rows.push_back({"E100" + std::to_string(i + 1), NOTES_STAFF[i], "Payroll Officer", NOTES_CASES[i].manager,
                    "01/03/2021", NOTES_CASES[i].notes});
  SheetRows sheet;
  std::string ods_rows;
  for (const auto& row : rows) {
    sheet.emplace_back();
    ods_rows += "<table:table-row>";
    for (const std::string& t : row) {
      sheet.back().push_back({t});
      ods_rows += "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
    }
    ods_rows += "</table:table-row>";
  }
  test::write_file(dir / "staff.csv", as_csv(rows));
  test::write_file(dir / "staff.xlsx", book({{"Staff", sheet}}));
  test::write_file(dir / "staff.ods",
                   odf::test::package({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                       {"content.xml", odf::test::sheet_doc("<table:table table:name=\"Staff\">" +
                                                                           ods_rows + "</table:table>")},
                                       {"META-INF/manifest.xml", odf::test::manifest({"content.xml"})}}));
  for (const char* name : {"staff.csv", "staff.xlsx", "staff.ods"}) {
    FileStats st = registry.process(*registry.handler_for(fs::path(name).extension().string()), dir / name,
                                    dir / "out" / name, shared);
    ASSERT_EQ(st.status, FileStatus::ok) << name << " " << st.message.value_or("");
  }
  const auto csv = read_csv(test::read_file(dir / "out" / "staff.csv"));
  const auto xlsx = shown_cells(test::read_file(dir / "out" / "staff.xlsx"), 1).at(0);
  const auto ods = ods_paragraphs(test::read_file(dir / "out" / "staff.ods"));
  ASSERT_EQ(ods.size(), rows.size() * NOTES_HEAD.size());
  const size_t notes = NOTES_HEAD.size() - 1;
  for (size_t i = 0; i < std::size(NOTES_CASES); ++i) {
    const NotesCase& c = NOTES_CASES[i];
    const std::string& got = csv.at(i + 1).at(notes);
    EXPECT_EQ(got.find(c.word) == std::string::npos, c.replaced) << c.notes << " -> " << got;
    EXPECT_EQ(xlsx.at(i + 1).at(notes), got) << c.notes;
    EXPECT_EQ(ods.at((i + 1) * NOTES_HEAD.size() + notes), got) << c.notes;
  }
}

}  // namespace
}  // namespace tw
