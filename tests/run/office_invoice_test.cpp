// An invoice written as a Word document through the program: the issuer's
// letterhead address (in a header of its own, the company named in the
// footer), its phone, its street where the body repeats it and the invoice
// number come back as written, while the customer's name and home address in
// the body are replaced.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "formats/zip/zip.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

// Builds a small Word package in memory, runs the built program on it through the shell, and
// compares the XML of the parts before and after. The namespace strings and paras feed
// invoice_docx; all_text turns a package into one searchable string, and count_of compares how
// often a value occurs in it. The original stays in memory, so the counts to match come from the
// input itself and not from fixed numbers.
const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const std::string R = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// The same address as in R, but bare: relationship types are formed by adding an ending such as
// /header to it.
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each text becomes one paragraph with a single run, so a value stays in one piece in the XML and
// can be found by plain search. Texts go in unescaped and must hold no ampersand or angle bracket.
// An empty text gives an empty paragraph, used below to end the customer's address block.
std::string paras(const std::vector<std::string>& texts) {
  std::string x;
  for (const std::string& t : texts) x += "<w:p><w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r></w:p>";
  return x;
}

std::string invoice_docx() {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string type = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  // The parts depend on each other: the content types name each part, and the header and footer
  // reach the page only through the ids in the section properties. Ids count per relationship
  // file, so rId1 is the main document in one and the header in the other.
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"" + type + "document.main+xml\"/>"
              "<Override PartName=\"/word/header1.xml\" ContentType=\"" + type + "header+xml\"/>"
              "<Override PartName=\"/word/footer1.xml\" ContentType=\"" + type + "footer+xml\"/></Types>"},
      {"_rels/.rels", head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"" + REL + "/officeDocument\" "
                             "Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" + REL + "/header\" Target=\"header1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"" + REL + "/footer\" Target=\"footer1.xml\"/></Relationships>"},
      // The letterhead's address stands alone; the footer names the company.
      {"word/header1.xml",
       head + "<w:hdr " + W + " " + R + ">" +
           paras({"229 Conway Hollow Road, Marlow Ridge, OR 97035 | Tel: (503) 555-0142"}) + "</w:hdr>"},
      {"word/footer1.xml",
       head + "<w:ftr " + W + " " + R + ">" + paras({"Brackenfield Surveys Ltd, registered in Oregon"}) + "</w:ftr>"},
      {"word/document.xml",
       head + "<w:document " + W + " " + R + "><w:body>" +
           paras({"INVOICE", "Invoice No.: INV-20931", "Bill to:", "Dana Whitcombe", "41 Larkspur Lane",
                  "Eugene, OR 97401", "", "Deliveries to 229 Conway Hollow Road before noon.",
                  "Surveying at the home of Dana Whitcombe, 41 Larkspur Lane, Eugene, OR 97401.",
                  "Please quote INV-20931 with your payment."}) +
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr></w:body></w:document>"},
  };
  return test::zip_of(parts);
}

// Reads raw markup, not just visible text, so a name left in an attribute would be found as well.
// Each entry is read with a limit of 64 MiB.
std::string all_text(const std::string& docx) {
  zip::Reader r(zip::memory_source(docx));
  std::string out;
  for (const auto& e : r.entries())
    if (e.name.starts_with("word/")) out += r.read(e, 1 << 26) + "\n";
  return out;
}

// Moves on by one character after each hit, so overlapping hits count too: aa occurs twice in aaa.
size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(OfficeInvoice, TheIssuersAddressPhoneAndNumberStayTheCustomersDetailsGo) {
  test::Scratch dir;
  const std::string original = invoice_docx();
  test::write_file(dir / "Invoices/invoice.docx", original);
  // The configuration folder lies inside the scratch folder, which keeps the run apart from the
  // user's own settings, and empty input means a question could not hang the test. Output is
  // thrown away, so only the exit status tells of a failure.
  std::string cmd = "cd '" + dir.path().string() + "' && TW_CONFIG_DIR='" + (dir / "cfg").string() + "' '" +
                    TARNWICK_BIN + "' --cli -q Invoices >/dev/null 2>&1 </dev/null";
  int status = std::system(cmd.c_str());
  // The result of system is a wait status, and its exit code may be read only once a normal exit
  // is known.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string before = all_text(original);
  const std::string after = all_text(test::read_file(dir / "Invoices (redacted)/invoice.docx"));
  // Counts are compared because the street and the invoice number each stand in two places: a mere
  // search would still pass if one of them had been replaced.
  for (const char* kept : {"Brackenfield Surveys Ltd", "229 Conway Hollow Road", "Marlow Ridge, OR 97035",
                           "(503) 555-0142", "INV-20931"})
    EXPECT_EQ(count_of(after, kept), count_of(before, kept)) << kept << "\n" << after;
  // Single words are searched for, not whole values, so a name or address replaced only in part
  // fails too.
  for (const char* gone : {"Whitcombe", "Larkspur", "97401"}) EXPECT_EQ(after.find(gone), std::string::npos) << gone << "\n" << after;
}

}  // namespace
}  // namespace tw
