// Word, Excel and PowerPoint files saved by the office suite
// (tests/run/office_suite/make_fixtures.sh), through the program with its own
// detection: a surname the files write once in full is replaced everywhere
// they repeat it alone (headers, footers, comments, properties, a chart
// title, a sheet name and the formulas and chart ranges naming that sheet),
// a login in a linked path is replaced wherever it stands, an invoice keeps
// its issuer's details, files with nothing personal come back byte for byte,
// and every copy still opens in the office suite showing stand-ins only. A
// Russian contract and a Ukrainian letter lose their people's names and the
// home address and keep the firm's name and office, and one person named in two
// cases gets one stand-in, written in each of those cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

const fs::path FIXTURES = fs::path(OFFICE_SUITE_FIXTURES);
const std::vector<std::string> FILES = {"report.docx", "invoice.docx", "plain.docx", "book.xlsx",
                                        "plain.xlsx",  "deck.pptx",    "plain.pptx",  "contract_ru.docx",
                                        "letter_uk.docx"};

using test::members;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

std::string quote(const std::string& s) { return test::shell_quote(s); }

class OfficeSuiteFiles : public ::testing::Test {
 protected:
  // The folder is redacted once for all the cases below.
  static void SetUpTestSuite() {
    dir = new test::Scratch;
    fs::create_directories(*dir / "Files");
    for (const std::string& f : FILES) fs::copy_file(FIXTURES / f, *dir / "Files" / f, fs::copy_options::none);
    std::string cmd = "cd " + quote(dir->path().string()) + " && TW_CONFIG_DIR=" + quote((*dir / "cfg").string()) +
                      " " + quote(TARNWICK_BIN) + " --cli -q Files >/dev/null 2>&1 </dev/null";
    status = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program failed";
  }
  static fs::path copy(const std::string& name) { return *dir / "Files (redacted)" / name; }
  static std::map<std::string, std::string> out(const std::string& name) { return members(test::read_file(copy(name))); }
  // The stand-in the report gave "Dana Whitcombe" where it wrote the name in full.
  static std::string surname_stand_in() {
    std::string body = out("report.docx")["word/document.xml"];
    std::string text;
    bool tag = false;
    for (char c : body) {
      if (c == '<' || c == '>') tag = c == '<';
      else if (!tag) text += c;
    }
    size_t dear = text.find("Dear ");
    size_t comma = text.find(',', dear);
    if (dear == std::string::npos || comma == std::string::npos) return {};
    std::string full = text.substr(dear + 5, comma - dear - 5);
    return full.substr(full.rfind(' ') + 1);
  }

  static inline test::Scratch* dir = nullptr;
  static inline int status = -1;
};

TEST_F(OfficeSuiteFiles, ASurnameFoundOnceTakesItsStandInInEveryPlaceItRecurs) {
  const std::string surname = surname_stand_in();
  ASSERT_FALSE(surname.empty());
  ASSERT_NE(lower(surname), "whitcombe");
  const std::string l = lower(surname);
  struct Place {
    const char* file;
    const char* member;
  };
  for (const Place& p : std::initializer_list<Place>{{"report.docx", "word/header1.xml"},
                                                     {"report.docx", "word/footer1.xml"},
                                                     {"report.docx", "word/comments.xml"},
                                                     {"report.docx", "docProps/core.xml"},
                                                     {"book.xlsx", "xl/workbook.xml"},
                                                     {"book.xlsx", "xl/charts/chart1.xml"},
                                                     {"book.xlsx", "docProps/core.xml"},
                                                     {"deck.pptx", "ppt/slides/slide1.xml"},
                                                     {"deck.pptx", "ppt/notesSlides/notesSlide1.xml"},
                                                     {"deck.pptx", "ppt/comments/comment1.xml"}})
    EXPECT_NE(lower(out(p.file)[p.member]).find(l), std::string::npos) << p.file << " " << p.member;
  // The renamed sheet is named by the same stand-in in its formulas.
  EXPECT_NE(out("book.xlsx")["xl/worksheets/sheet1.xml"].find(surname + "!"), std::string::npos)
      << out("book.xlsx")["xl/worksheets/sheet1.xml"];
  for (const char* name : {"report.docx", "book.xlsx", "deck.pptx"})
    for (const auto& [member, data] : out(name)) {
      EXPECT_EQ(lower(data).find("whitcombe"), std::string::npos) << name << " " << member;
      EXPECT_EQ(data.find("mlarsen"), std::string::npos) << name << " " << member;
    }
  // The path around the login stays a path.
  std::string custom = out("report.docx")["docProps/custom.xml"];
  EXPECT_NE(custom.find("C:\\Users\\"), std::string::npos) << custom;
  EXPECT_NE(custom.find("\\Desktop\\notes.txt"), std::string::npos) << custom;
}

TEST_F(OfficeSuiteFiles, AnInvoiceKeepsItsIssuersDetailsAndLosesTheCustomers) {
  std::string before, after;
  for (const auto& [member, data] : members(test::read_file(FIXTURES / "invoice.docx")))
    if (member.starts_with("word/")) before += data;
  for (const auto& [member, data] : out("invoice.docx"))
    if (member.starts_with("word/")) after += data;
  for (const char* kept : {"Brackenfield Surveys Ltd", "229 Conway Hollow Road", "Marlow Ridge, OR 97035",
                           "(503) 555-0142", "INV-20931"}) {
    ASSERT_GT(count_of(before, kept), 0u) << kept;
    EXPECT_EQ(count_of(after, kept), count_of(before, kept)) << kept;
  }
  for (const char* gone : {"Rosalind", "Pemberton", "Larkspur", "97401"})
    EXPECT_EQ(after.find(gone), std::string::npos) << gone;
}

TEST_F(OfficeSuiteFiles, FilesWithNothingPersonalAreCopiedByteForByte) {
  for (const char* name : {"plain.docx", "plain.xlsx", "plain.pptx"})
    EXPECT_TRUE(test::read_file(copy(name)) == test::read_file(FIXTURES / name)) << name;
}

TEST_F(OfficeSuiteFiles, EveryCopyOpensInTheOfficeSuiteWithStandInsOnly) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite and pdftotext are needed";
  const std::string surname = surname_stand_in();
  ASSERT_FALSE(surname.empty());
  fs::path pdf = *dir / "pdf";
  std::string all;
  for (const char* name : {"report.docx", "invoice.docx", "book.xlsx", "deck.pptx"}) all += " " + quote(name);
  std::string cmd = "cd " + quote(copy("").string()) + " && HOME=" + quote(dir->path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + quote(pdf.string()) + all + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* stem : {"report", "invoice", "book", "deck"}) {
    fs::path file = pdf / (std::string(stem) + ".pdf");
    ASSERT_TRUE(fs::exists(file)) << stem;
    fs::path txt = *dir / (std::string(stem) + ".txt");
    ASSERT_EQ(std::system(("pdftotext " + quote(file.string()) + " " + quote(txt.string())).c_str()), 0);
    std::string text = test::read_file(txt);
    for (const char* original : {"whitcombe", "mlarsen", "pemberton", "larkspur"})
      EXPECT_EQ(lower(text).find(original), std::string::npos) << stem << " shows " << original << "\n" << text;
    if (std::string(stem) == "invoice") {
      for (const char* kept : {"INV-20931", "(503) 555-0142", "Conway Hollow Road"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    } else {
      EXPECT_NE(lower(text).find(lower(surname)), std::string::npos) << stem << "\n" << text;
    }
  }
}

// The body text of a Word copy, a line for each paragraph.
std::string body_text(const std::string& document_xml) {
  std::string text;
  bool tag = false;
  for (size_t i = 0; i < document_xml.size(); ++i) {
    const char c = document_xml[i];
    if (c == '<') {
      tag = true;
      if (document_xml.compare(i, 6, "</w:p>") == 0) text += '\n';
    } else if (c == '>') {
      tag = false;
    } else if (!tag) {
      text += c;
    }
  }
  return text;
}

// The `n` words after `cue` in `text`, without the punctuation after them.
std::vector<std::u32string> words_after(const std::string& text, const std::string& cue, size_t n) {
  const size_t at = text.find(cue);
  if (at == std::string::npos) return {};
  std::istringstream in(text.substr(at + cue.size()));
  std::vector<std::u32string> out;
  std::string w;
  while (out.size() < n && in >> w) {
    while (!w.empty() && std::strchr(",.;:!", w.back())) w.pop_back();
    out.push_back(from_utf8(w));
  }
  return out;
}

// The given-name lemma of a word in the grammatical case `gc`, empty when it has none.
std::u32string given_in(std::u32string_view w, const std::string& gc) {
  for (const ru_morph::Reading& r : ru_morph::lexicon().analyze(w))
    if (r.kind == "given" && r.grammatical_case == gc) return r.lemma;
  return {};
}

// The masculine surname of a word in the grammatical case `gc`, empty when it has none.
std::u32string surname_in(std::u32string_view w, const std::string& gc) {
  for (const ru_morph::Reading& r : ru_morph::lexicon().analyze(w))
    if (r.kind == "sur" && r.grammatical_case == gc) return r.lemma;
  auto s = ru_morph::surname_reading(w);
  if (s && std::find(s->cases.begin(), s->cases.end(), gc) != s->cases.end()) return s->masc;
  return {};
}

TEST_F(OfficeSuiteFiles, CyrillicContractAndLetterLoseTheirPeopleAndKeepTheFirm) {
  std::string text;
  for (const char* name : {"contract_ru.docx", "letter_uk.docx"}) text += body_text(out(name)["word/document.xml"]);
  // Every name as the sources write it (a stand-in never gives back all of its words).
  for (const char* gone :
       {"Ветрова Глеба Павловича", "Глебу Павловичу Ветрову", "Г.П. Ветров", "Кравченко Ирина Олеговна",
        "Соколов Дмитрий Андреевич", "Соколову Д.А.", "Лебедевой Ольге Андреевне", "Морозова Татьяна Викторовна",
        "Захаров Пётр", "Садовая, д. 5, кв. 12", "Олександре Петровичу", "Олена Коваленко", "Ковальчук Андрій",
        "Бондаренко Андрій Васильович", "Хрещатик, буд. 10, кв. 5", "Тарас Мельник", "Ткаченко І.П."})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
  for (const char* kept : {"ООО «Северный Ветер», именуемое", "нахождения ООО «Северный Ветер»: г. Москва, ул. Тверская, д. 7, оф. 301",
                           "ТОВ «Карпати Груп»\nм. Львів, вул. Городоцька, буд. 12, оф. 4", "директор ТОВ «Карпати Груп»"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;

  // The director in the genitive, then in the dative with the given name first.
  const auto gen = words_after(text, "генерального директора ", 3);
  const auto dat = words_after(text, "направляются ", 3);
  ASSERT_EQ(gen.size(), 3u);
  ASSERT_EQ(dat.size(), 3u);
  const std::u32string given_gen = given_in(gen[1], "gen"), given_dat = given_in(dat[0], "dat");
  EXPECT_FALSE(given_gen.empty()) << to_utf8(gen[1]);
  EXPECT_EQ(to_utf8(given_gen), to_utf8(given_dat)) << to_utf8(gen[1]) << " / " << to_utf8(dat[0]);
  const std::u32string sur_gen = surname_in(gen[0], "gen"), sur_dat = surname_in(dat[2], "dat");
  EXPECT_FALSE(sur_gen.empty()) << to_utf8(gen[0]);
  EXPECT_EQ(to_utf8(sur_gen), to_utf8(sur_dat)) << to_utf8(gen[0]) << " / " << to_utf8(dat[2]);
  const auto patr_gen = ru_morph::patronymic_reading(gen[2]), patr_dat = ru_morph::patronymic_reading(dat[1]);
  ASSERT_TRUE(patr_gen && patr_dat) << to_utf8(gen[2]) << " / " << to_utf8(dat[1]);
  EXPECT_EQ(patr_gen->grammatical_case, "gen");
  EXPECT_EQ(patr_dat->grammatical_case, "dat");
  EXPECT_EQ(to_utf8(patr_gen->nominative), to_utf8(patr_dat->nominative));

  // What the office suite shows of the copies.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "the office suite is needed";
  const fs::path txt = *dir / "cyrillic-txt";
  std::string cmd = "cd " + quote(copy("").string()) + " && HOME=" + quote(dir->path().string()) +
                    " soffice --headless --convert-to 'txt:Text (encoded):UTF8' --outdir " + quote(txt.string()) +
                    " contract_ru.docx letter_uk.docx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string shown = test::read_file(txt / "contract_ru.txt") + test::read_file(txt / "letter_uk.txt");
  for (const char* gone : {"Ветрова Глеба", "Глебу Павловичу", "Ирина Олеговна", "Татьяна Викторовна", "Олександре Петровичу",
                           "Олена Коваленко", "Бондаренко Андрій"})
    EXPECT_EQ(shown.find(gone), std::string::npos) << gone << "\n" << shown;
  EXPECT_NE(shown.find("ООО «Северный Ветер»"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ТОВ «Карпати Груп»"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tw
