// The PDF handler: found values leave the page text (read back with
// pdftotext) while the company's own data stays, the file-wide memory and
// document strings, the font choice, the overlay's details, and the file
// cases (empty, locked, long, damaged, content it does not read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/text.h"
#include "formats/pdf/fonts.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/layers.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/text_layer.h"
#include "formats/pdf/scripted_engine.h"
#include "formats/pdf/strike.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;
using testing::Builder;

const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";

// A directory that lives as long as the object. The process id keeps test programs running side by
// side apart, and the counter keeps several objects of one process apart. Tests declare it before
// the documents they open from it, so those are destroyed before the directory is removed.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("tw-pdf-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing, which matters
    // in a destructor: an exception leaving it would end the process.
    fs::remove_all(dir, ec);
  }
  static int& counter() {
    // Shared by every Scratch of the process; the constructor increments after use, so the first
    // directory ends in 0 and the next in 1.
    static int n = 0;
    return n;
  }
};

// Lets the external tool write to standard output and collects it. With -layout, words at the same
// height come back on one line, which the checks for whole phrases need. The path goes into single
// quotes, so it must not hold one itself. Error output is dropped and the exit status is not
// looked at: a failed conversion shows as empty text.
std::string pdftotext(const fs::path& pdf) {
  std::string cmd = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
  // A unique_ptr does not call its deleter on null, so a failed popen reaches neither pclose nor,
  // through the test of p in the loop, fread.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

// The values planted in the letter fixtures. The surname alone is not listed, so where a lone
// "Thornbury" disappears it is the memory of the full name that took it. The engine is returned by
// value, and each test may change its finds.
ScriptedEngine letter_engine() {
  ScriptedEngine e;
  e.finds = {{U"Margaret Thornbury", "PERSON"},
             {U"07700 900461", "PHONE"},
             {U"m.thornbury@example.org", "EMAIL"},
             {U"14 Larch Road", "ADDRESS"}};
  return e;
}

FileStats run(const fs::path& src, const fs::path& dst, ScriptedEngine& e) { return process_pdf(src, dst, e); }

fs::path save(Builder& b, const Scratch& s, const std::string& name) {
  fs::path p = s.dir / name;
  b.save(p.string());
  return p;
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// ---- letters: values out of the text, the company's data kept ----

TEST(PdfLetters, PlantedValuesLeaveTheTextAndCompanyDataStays) {
  for (const char* file : {"letters.pdf", "office-letter.pdf"}) {
    Scratch s;
    ScriptedEngine e = letter_engine();
    fs::path out = s.dir / "out.pdf";
    run(fs::path(TW_PDF_FIXTURES) / file, out, e);
    std::string text = pdftotext(out);
    // Empty text would pass every check for an absent value below, so the loop stops here if
    // nothing could be read back.
    ASSERT_FALSE(text.empty()) << file;
    // The values are looked for in pieces, so that one removed by half, such as a first name gone
    // and the surname left, fails as well.
    for (const char* gone : {"Margaret", "Thornbury", "07700", "900461", "m.thornbury", "Larch"})
      EXPECT_FALSE(has(text, gone)) << file << ": " << gone << "\n" << text;
    for (const char* kept : {"Halvern Instruments Ltd", "2 Quay Street, Bristol BS1 4XY", "Tel 0117 496 0300",
                             "Yours sincerely,", "about the order."})
      EXPECT_TRUE(has(text, kept)) << file << ": " << kept;
  }
}

TEST(PdfLetters, EveryPageCountedLinksKeptAndGapsReported) {
  Scratch s;
  ScriptedEngine e = letter_engine();
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(fs::path(TW_PDF_FIXTURES) / "letters.pdf", out, e);
  std::string text = pdftotext(out);
  // Three pages of the same letter: every value counted on every page, the
  // lone titled surname carried over from the full name.
  EXPECT_EQ(st.by_type_of("PERSON"), 6);
  // One phone number on each of three pages makes 3; the 6 persons above are two a page, the full
  // name and the titled surname.
  EXPECT_EQ(st.by_type_of("PHONE"), 3);
  // Every page's values written into the page's own text.
  EXPECT_EQ(st.extra["pdf_inline_pages"], 3);
  EXPECT_EQ(st.extra["pdf_overlay_pages"], 0);
  // The words around a stand-in stay as they were, on one line.
  std::string sub = to_utf8(e.replace_value(U"07700 900461", "PHONE"));
  EXPECT_TRUE(has(text, "Thank you for your call on " + sub)) << text;
  // The link over the signer's line is still there, its target (read in
  // place, nothing personal in it) as it was; nothing is left to check.
  Document doc = Document::open(out.string());
  // Annots and its entries may be written directly or as references, so both the array and its
  // item are resolved before they are used.
  pdf_obj* annots = doc.get(doc.page_obj(0), "Annots");
  ASSERT_EQ(doc.length(doc.resolve(annots)), 1);
  pdf_obj* link = doc.resolve(doc.item(doc.resolve(annots), 0));
  EXPECT_EQ(doc.string_bytes(doc.get(link, "A/URI")), "https://example.org/contact");
  // The streamed message is evaluated only when the check fails, and it can fail only if a message
  // is set, so the dereference does not meet an empty optional.
  EXPECT_FALSE(st.message && has(*st.message, "not checked")) << *st.message;
  EXPECT_FALSE(st.extra.contains("to_check"));
}

// The warnings and errors MuPDF reports while drawing a page.
int render_complaints(Document& doc, int pno) {
  fz_context* ctx = doc.ctx();
  int complaints = 0;
  // MuPDF takes a plain function pointer and a user pointer. The lambda therefore captures nothing
  // and gets the counter through its first argument.
  auto count = [](void* n, const char*) { ++*static_cast<int*>(n); };
  fz_set_warning_callback(ctx, count, &complaints);
  fz_set_error_callback(ctx, count, &complaints);
  try {
    guarded(ctx, "render", [&] {
      fz_pixmap* pix = fz_new_pixmap_from_page_number(ctx, &doc.raw()->super, pno, fz_identity, fz_device_rgb(ctx), 0);
      fz_drop_pixmap(ctx, pix);
      // MuPDF folds a repeated warning into one with a repeat count and reports that count on a
      // flush, which has to happen while the counting callback is still installed.
      fz_flush_warnings(ctx);
    });
  } catch (const PdfError&) {
    // A render that throws counts as a complaint too; otherwise a page that could not be drawn
    // might return 0.
    ++complaints;
  }
  // The callbacks hold the address of a local variable, so they must be replaced before returning:
  // a later warning would write to a variable that no longer exists. The replacements discard the
  // text.
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  return complaints;
}

TEST(PdfLetters, OfficeSubsetFontLetterIsEditedInPlace) {
  // The office suite embeds only the letters the letter uses: stand-ins
  // with other letters are written in a matching font added to the page.
  Scratch s;
  ScriptedEngine e = letter_engine();
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(fs::path(TW_PDF_FIXTURES) / "office-letter.pdf", out, e);
  EXPECT_EQ(st.extra["pdf_inline_pages"], 1);
  EXPECT_EQ(st.extra["pdf_overlay_pages"], 0);
  std::string text = pdftotext(out);
  for (const auto& [value, kind] : std::vector<std::pair<std::u32string, std::string>>{
           {U"Margaret Thornbury", "PERSON"}, {U"07700 900461", "PHONE"}, {U"14 Larch Road", "ADDRESS"}})
    EXPECT_TRUE(has(text, to_utf8(e.replace_value(value, kind)))) << to_utf8(value) << "\n" << text;
  EXPECT_TRUE(has(text, "Thank you for your call on " + to_utf8(e.replace_value(U"07700 900461", "PHONE")))) << text;
  Document doc = Document::open(out.string());
  // The text checks alone would accept a page that reads well but draws with errors; no complaint
  // means MuPDF could load the added font and run the edited content.
  EXPECT_EQ(render_complaints(doc, 0), 0);
}

TEST(PdfLetters, RendersDifferOnlyOnTheEditedLines) {
  // Base-14, embedded TrueType and composite pages, and the office suite's
  // subset: every page goes in place, and MuPDF's render of it changes only
  // within the bands of the lines that held a value.
  const char* values[] = {"Margaret", "Thornbury", "07700", "m.thornbury", "Larch"};
  for (const char* file : {"letters.pdf", "office-letter.pdf"}) {
    SCOPED_TRACE(file);
    Scratch s;
    ScriptedEngine e = letter_engine();
    fs::path in = fs::path(TW_PDF_FIXTURES) / file, out = s.dir / "out.pdf";
    FileStats st = run(in, out, e);
    Document before = Document::open(in.string()), after = Document::open(out.string());
    // Every page must have been edited in place, since comparing bands makes sense only when the
    // text around the values was not taken out and drawn again.
    EXPECT_EQ(st.extra["pdf_inline_pages"], before.page_count());
    for (int pno = 0; pno < before.page_count(); ++pno) {
      SCOPED_TRACE(pno);
      std::vector<std::pair<double, double>> bands;
      // The bands are measured on the source document, because the values that mark a line are no
      // longer in the copy.
      for (const Seg& seg : page_segments(before, pno)) {
        std::string line = to_utf8(seg.text);
        if (std::none_of(std::begin(values), std::end(values), [&](const char* v) { return has(line, v); })) continue;
        // The band starts with the first character's box and widens over the whole line. Page y
        // grows downwards here, so the smallest value is the top. With one unit of slack, a line
        // from 100 to 112 allows changes from 99 to 113.
        double top = seg.chars.front().bbox[1], bottom = seg.chars.front().bbox[3];
        for (const Char& c : seg.chars) top = std::min(top, c.bbox[1]), bottom = std::max(bottom, c.bbox[3]);
        bands.emplace_back(top - 1, bottom + 1);
      }
      // Each fixture page holds a value. Without a band the values were not recognised in the
      // source, and the comparison below would say nothing about the edit.
      ASSERT_FALSE(bands.empty());
      std::vector<double> rows = testing::rows_differing(before, after, pno);
      // At least one row must differ; two identical renders would pass the band check without the
      // page having been edited.
      EXPECT_FALSE(rows.empty());
      for (double y : rows)
        EXPECT_TRUE(std::any_of(bands.begin(), bands.end(), [&](auto b) { return y >= b.first && y <= b.second; }))
            << "a change at " << y << " outside the edited lines";
    }
  }
}

TEST(PdfLetters, TurnedValuesAreEditedInPlace) {
  // A margin note going up the page and a stamp set at 12 degrees, then
  // level lines drawn through turned transformations: every value is
  // written into its show, the rest of a level line follows it, and MuPDF's
  // render changes only within the band along each line that held a value.
  const char* values[] = {"Margaret", "Thornbury", "07700", "900461"};
  Scratch s;
  ScriptedEngine e = letter_engine();
  fs::path in = fs::path(TW_PDF_FIXTURES) / "turned.pdf", out = s.dir / "out.pdf";
  FileStats st = run(in, out, e);
  Document before = Document::open(in.string()), after = Document::open(out.string());
  EXPECT_EQ(st.extra["pdf_inline_pages"], before.page_count());
  EXPECT_EQ(st.extra["pdf_overlay_pages"], 0);
  std::string text = pdftotext(out);
  for (const char* gone : values) EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
  for (const auto& [value, kind] :
       std::vector<std::pair<std::u32string, std::string>>{{U"Margaret Thornbury", "PERSON"}, {U"07700 900461", "PHONE"}})
    EXPECT_TRUE(has(text, to_utf8(e.replace_value(value, kind)))) << to_utf8(value) << "\n" << text;
  EXPECT_TRUE(has(text, "kept by Halvern")) << text;
  const std::string person = to_utf8(e.replace_value(U"Margaret Thornbury", "PERSON"));
  const std::string phone = to_utf8(e.replace_value(U"07700 900461", "PHONE"));
  EXPECT_TRUE(has(text, "Dear " + person + ", thank you for your call.")) << text;
  EXPECT_TRUE(has(text, "Call " + phone + " about the order.")) << text;
  for (int pno = 0; pno < before.page_count(); ++pno) {
    SCOPED_TRACE(pno);
    // A band is a line's baseline with its direction and size: a point
    // belongs to it when it lies at most a size above the baseline and
    // 0.35 of it below, measured across the line.
    struct Band {
      double ox, oy, dx, dy, size;
    };
    std::vector<Band> bands;
    for (const Seg& seg : page_segments(before, pno)) {
      std::string line = to_utf8(seg.text);
      if (std::none_of(std::begin(values), std::end(values), [&](const char* v) { return has(line, v); })) continue;
      const Char& c = seg.chars.front();
      bands.push_back({c.origin[0], c.origin[1], seg.dir[0], seg.dir[1], c.size()});
    }
    std::vector<std::array<double, 2>> px = testing::pixels_differing(before, after, pno);
    EXPECT_FALSE(px.empty());
    for (const auto& [x, y] : px) {
      bool inside = std::any_of(bands.begin(), bands.end(), [&](const Band& b) {
        // The cross product of the line's direction with the vector from its origin gives the
        // distance across the line, negative above it as y grows downwards. On a level line (1, 0)
        // of size 12, a point 8 above the baseline gives -8, within -13 to 5.2. On a line going up
        // the page (0, -1) the result is x minus ox, so "above" lies to the left.
        double across = b.dx * (y - b.oy) - b.dy * (x - b.ox);
        return across >= -b.size - 1 && across <= 0.35 * b.size + 1;
      });
      EXPECT_TRUE(inside) << "a change at " << x << ", " << y << " outside the edited lines";
      // One stray pixel is enough to fail the page; stopping avoids a message for every pixel of a
      // moved line.
      if (!inside) break;
    }
  }
}

TEST(PdfLetters, NothingFoundLeavesTextAndCountsNothing) {
  Scratch s;
  // The engine has nothing to find, so the memory is given no name either, and the greeting with
  // its titled name must come through as it was.
  ScriptedEngine e;
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(fs::path(TW_PDF_FIXTURES) / "letters.pdf", out, e);
  EXPECT_EQ(st.replacements, 0);
  EXPECT_EQ(st.extra["pdf_overlay_pages"], 0);
  EXPECT_TRUE(has(pdftotext(out), "Dear Margaret Thornbury,"));
}

TEST(PdfLetters, TextOnAHiddenLayerIsReplacedAndTheLayerStaysHidden) {
  Scratch s;
  Builder b;
  // The returned object number is bound to /L1 in the page's Properties, and the BDC and EMC
  // operators put the second line on that layer. The first line stays outside it and visible.
  const int layer = b.hidden_layer("Notes");
  b.page("<</Font<</F1 " + std::to_string(b.object(HELV)) + " 0 R>>/Properties<</L1 " + std::to_string(layer) +
             " 0 R>>>>",
         "BT /F1 12 Tf 72 720 Td (Dear client,) Tj ET\n"
         "/OC /L1 BDC BT /F1 12 Tf 72 700 Td (Call Margaret Thornbury) Tj ET EMC\n");
  ScriptedEngine e = letter_engine();
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(save(b, s, "in.pdf"), out, e);
  // The count shows that the hidden name was really processed and not just absent from the visible
  // text.
  EXPECT_EQ(st.by_type_of("PERSON"), 1);
  EXPECT_FALSE(has(st.extra["warnings"].dump(), "hidden layers not checked"));
  Document d = Document::open(out.string());
  EXPECT_FALSE(has(testing::mupdf_text(d, 0), "Call"));  // still hidden
  // Shows the hidden layers for as long as it lives, so it has to be a named object that outlasts
  // the text extraction after it. The same call before it did not see the layer's words, which
  // proves that the saved state is still hidden.
  const AllLayersShown shown(d);
  const std::string all = testing::mupdf_text(d, 0);
  EXPECT_TRUE(has(all, "Call ")) << all;
  EXPECT_FALSE(has(all, "Thornbury")) << all;
}

TEST(PdfLetters, ValuesAcrossLineWraps) {
  Scratch s;
  Builder b;
  // Courier is given here without a Widths array; as one of the standard fonts its advance is
  // known to be 600 thousandths of the size for every character.
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  b.page("<</Font<</F1 " + std::to_string(cour) + " 0 R>>>>",
         "BT /F1 11 Tf 72 720 Td 14 TL\n"
         "(Please ring our service desk on 07700) Tj T*\n"
         "(900461 before noon and ask for Ms Ada) Tj T*\n"
         "(Thornbury-Jones, who knows your order.) Tj T*\n"
         "(Thanks.) Tj ET\n");
  ScriptedEngine e;
  // Both values are listed with a space where the page breaks the line: "07700" ends the first
  // line and "900461" opens the second. They can be matched only once the lines have been joined.
  e.finds = {{U"07700 900461", "PHONE"}, {U"Ada Thornbury-Jones", "PERSON"}};
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(save(b, s, "in.pdf"), out, e);
  std::string text = pdftotext(out);
  for (const char* gone : {"07700", "900461", "Ada", "Thornbury", "Jones"})
    EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
  EXPECT_TRUE(has(text, "who knows your order.")) << text;
  // A value cut from two lines is two edits on the page but one value in the statistics.
  EXPECT_EQ(st.by_type_of("PHONE"), 1);
  EXPECT_EQ(st.by_type_of("PERSON"), 1);
}

// A firm named at the end of a paragraph's line, its legal form wrapped onto
// the next, opens no company block there: the account number further on in
// the same paragraph is the addressee's. The letterhead's phone stays.
TEST(PdfLetters, AFirmNamedAcrossALineWrapClaimsNothingAfterIt) {
  Scratch s;
  Builder b;
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  b.page("<</Font<</F1 " + std::to_string(cour) + " 0 R>>>>",
         "BT /F1 11 Tf 72 760 Td 14 TL\n"
         "(Northgate Logistics Ltd) Tj T*\n"
         "(14 Harbour Road, Leeds LS1 4AB) Tj T*\n"
         "(Tel 0113 496 0123) Tj ET\n"
         "BT /F1 11 Tf 72 680 Td 14 TL\n"
         "(We are pleased to offer you the post of Payroll Analyst at Northgate) Tj T*\n"
         "(Logistics Ltd, and your salary will be paid into your account no.) Tj T*\n"
         "(41357790 each month.) Tj ET\n");
  ScriptedEngine e;
  // The letterhead's phone is reported as well as the account number. That it stays is thus the
  // work of the company block, not of a value that went undetected.
  e.finds = {{U"41357790", "ACCOUNT_NUMBER"}, {U"0113 496 0123", "PHONE"}};
  fs::path out = s.dir / "out.pdf";
  run(save(b, s, "in.pdf"), out, e);
  std::string text = pdftotext(out);
  EXPECT_FALSE(has(text, "41357790")) << text;
  for (const char* kept : {"Northgate Logistics Ltd", "14 Harbour Road", "Tel 0113 496 0123", "each month."})
    EXPECT_TRUE(has(text, kept)) << kept << "\n" << text;
}

// A letterhead in a narrow column whose first line is its widest is not a
// wrapped paragraph: its phone stays the firm's.
TEST(PdfLetters, ANarrowLetterheadColumnKeepsItsPhone) {
  Scratch s;
  Builder b;
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  // Courier at size 10 advances 6 points a character, so the three lines are 22, 21 and 17
  // characters or 132, 126 and 102 points wide. The first is the widest, as in a paragraph whose
  // later lines are shorter.
  b.page("<</Font<</F1 " + std::to_string(cour) + " 0 R>>>>",
         "BT /F1 10 Tf 380 760 Td 12 TL\n"
         "(Brightwater Energy Ltd) Tj T*\n"
         "(Quayside Road Bristol) Tj T*\n"
         "(Tel 0117 496 0321) Tj ET\n"
         "BT /F1 11 Tf 72 680 Td (Dear Ms Okafor, thank you for your letter.) Tj ET\n");
  ScriptedEngine e;
  // The engine does report the number, so only the handler's recognition of the letterhead can
  // keep it.
  e.finds = {{U"0117 496 0321", "PHONE"}};
  fs::path out = s.dir / "out.pdf";
  run(save(b, s, "in.pdf"), out, e);
  std::string text = pdftotext(out);
  EXPECT_TRUE(has(text, "0117 496 0321")) << text;
}

TEST(PdfLetters, TwoValuesInOneWordAreOneEdit) {
  Scratch s;
  Builder b;
  int helv = b.object(HELV);
  // The slash joins two found names, and "-Watt" hangs on the second without having been found.
  // All of it is one word between spaces.
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>",
         "BT /F1 12 Tf 72 720 Td (Signed Smith/Jones-Watt today.) Tj ET\n");
  ScriptedEngine e;
  e.finds = {{U"Smith", "PERSON"}, {U"Jones", "PERSON"}};
  fs::path out = s.dir / "out.pdf";
  run(save(b, s, "in.pdf"), out, e);
  std::string text = pdftotext(out);
  for (const char* gone : {"Smith", "Jones"}) EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
  std::string want = to_utf8(e.replace_value(U"Smith", "PERSON") + U"/" + e.replace_value(U"Jones", "PERSON")) + "-Watt";
  EXPECT_TRUE(has(text, want)) << text;
  EXPECT_TRUE(has(text, "Signed")) << text;
}

TEST(PdfLetters, ValuesUnderFormLabels) {
  struct C {
    // At size 12 a distance of 2.5 puts the value at 700 - 30 = 670 and 3.5 puts it at 700 - 42 =
    // 658. The reach of a label must end somewhere between the two.
    double below;  // the value's baseline under the label's, in sizes
    bool replaced;
  } cases[] = {{2.5, true}, {3.5, false}};
  for (const auto& c : cases) {
    Scratch s;
    Builder b;
    int helv = b.object(HELV);
    std::string y = std::to_string(700 - 12 * c.below);
    b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>",
           "BT /F1 12 Tf 72 700 Td (Passport no.) Tj ET\nBT /F1 12 Tf 72 " + y + " Td (XK1234567) Tj ET\n"
           "BT /F1 12 Tf 300 700 Td (Full name) Tj ET\nBT /F1 12 Tf 300 " + y + " Td (Ada Lovelace) Tj ET\n");
    // The engine finds nothing, so a replacement can come only from the label above the value.
    ScriptedEngine e;
    fs::path out = s.dir / "out.pdf";
    FileStats st = run(save(b, s, "in.pdf"), out, e);
    std::string text = pdftotext(out);
    EXPECT_EQ(!has(text, "1234567"), c.replaced) << c.below << "\n" << text;
    EXPECT_EQ(!has(text, "Lovelace"), c.replaced) << c.below << "\n" << text;
    // The kind comes from the label as well: "Passport no." makes the number a PASSPORT, and at
    // the greater distance nothing of that kind is counted.
    EXPECT_EQ(st.by_type_of("PASSPORT"), c.replaced ? 1 : 0) << c.below;
    EXPECT_TRUE(has(text, "Passport no."));
  }
}

// One line of text per entry: (x, baseline from the page's bottom, text), in Helvetica.
std::string lines_content(const std::vector<std::tuple<int, int, std::string>>& lines, int size) {
  std::string out;
  // Each entry is a text object of its own, so its Td counts from the page's origin and not from
  // the entry before. The text goes into the PDF string unescaped: balanced parentheses, as in
  // "(Company No. OC412877)", are allowed there, while a lone one or a backslash would change the
  // string.
  for (const auto& [x, y, t] : lines)
    out += "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + t +
           ") Tj ET\n";
  return out;
}

// The font must be called F1, the name lines_content writes. The file is always in.pdf, so a
// second call with the same Scratch replaces the first page.
fs::path one_page(const Scratch& s, const std::string& content) {
  Builder b;
  int helv = b.object(HELV);
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", content);
  return save(b, s, "in.pdf");
}

TEST(PdfLetters, FooterBlocksBesideTheCompanysAreKept) {
  struct C {
    const char* name;
    std::string contact;  // a third line of the contact block, or none
    bool kept;            // the contact block's phone and fax numbers stay
  } cases[] = {
      {"channels only", "", true},
      {"a contact person", "Contact: Margaret Thornbury", false},
      {"a customer's label", "Customer no: 4471", false},
  };
  for (const C& c : cases) {
    Scratch s;
    std::vector<std::tuple<int, int, std::string>> lines = {
        {72, 700, "Dear Sir or Madam,"},
        {72, 680, "please find the statement for March enclosed."},
        {72, 90, "Halvern Instruments Ltd"}, {72, 80, "2 Quay Street"}, {72, 70, "Bristol BS1 4XY"},
        {250, 90, "Tel: 0117 496 0300"}, {250, 80, "Fax: 0117 496 0301"},
        {430, 90, "Registered in England"}, {430, 80, "Company no. 04512345"}};
    // Lands at y 70, directly under the fax number at 80, and so becomes part of the contact
    // block. A person's name or a customer label there makes the numbers above it somebody else's.
    if (!c.contact.empty()) lines.push_back({250, 70, c.contact});
    ScriptedEngine e;
    // Both numbers are reported in every case. Whether they stay depends only on the added third
    // line.
    e.finds = {{U"0117 496 0300", "PHONE"}, {U"0117 496 0301", "PHONE"}, {U"Margaret Thornbury", "PERSON"}};
    fs::path out = s.dir / "out.pdf";
    run(one_page(s, lines_content(lines, 8)), out, e);
    std::string text = pdftotext(out);
    EXPECT_EQ(has(text, "0117 496 0300"), c.kept) << c.name << "\n" << text;
    EXPECT_EQ(has(text, "0117 496 0301"), c.kept) << c.name << "\n" << text;
    EXPECT_FALSE(has(text, "Thornbury")) << c.name;
    EXPECT_TRUE(has(text, "Halvern Instruments Ltd")) << c.name;
  }
}

// A register entry inside the letter's running text, not in its letterhead or
// footer, keeps nothing of its paragraph: the landlord's and the tenant's
// addresses above the letting agent's company number are replaced.
TEST(PdfLetters, ARegisterEntryInTheRunningTextKeepsNoAddressAboveIt) {
  Scratch s;
  // The agreement's paragraph runs from 700 to 640 in steps of 12 and ends with the register
  // entry. The lines at 760, 400 and 80 stand apart from it, so the entry is neither at the head
  // nor at the foot of the page.
  const std::vector<std::tuple<int, int, std::string>> lines = {
      {72, 760, "TENANCY AGREEMENT"},
      {72, 700, "Landlord: Mr Desmond Hughes of 48 Brackenbury Road, Hammersmith, London"},
      {72, 688, "W6 0BA"},
      {72, 676, "Tenant: Ms Karolina Zawadzka, currently of 12b Stanmore Gardens, Richmond"},
      {72, 664, "TW9 2HW"},
      {72, 652, "Letting agent: Bellwood Property Management LLP, 301 King Street, London"},
      {72, 640, "W6 9NH (Company No. OC412877)"},
      {72, 400, "Rent is payable on the first of each month."},
      {72, 80, "Signed by both parties."}};
  ScriptedEngine e;
  // The engine reports both postcodes and the tenant's street, so what is tested is that the
  // company number below does not shield them. The number itself is not reported and has to stay.
  e.finds = {{U"Desmond Hughes", "PERSON"}, {U"W6 0BA", "ZIP"}, {U"Karolina Zawadzka", "PERSON"},
             {U"TW9 2HW", "ZIP"}, {U"12b Stanmore Gardens", "STREET_ADDRESS"}};
  fs::path out = s.dir / "out.pdf";
  run(one_page(s, lines_content(lines, 10)), out, e);
  const std::string text = pdftotext(out);
  for (const char* gone : {"W6 0BA", "TW9 2HW", "Stanmore", "Hughes", "Zawadzka"})
    EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
  EXPECT_TRUE(has(text, "OC412877")) << text;
}

TEST(PdfLetters, StreetAndTownReadAsPersonsStayInACompanysAddress) {
  struct C {
    const char* head;  // the line above the address
    bool kept;
  } cases[] = {{"Corliss Widgets Inc", true}, {"Margaret Thornbury", false}};
  for (const C& c : cases) {
    Scratch s;
    ScriptedEngine e;
    // "Barrow" and "Fenton" are reported as persons in both cases. Under a company's name they are
    // read as parts of its address and kept; under a person's name the same two lines are
    // replaced.
    e.finds = {{U"Margaret Thornbury", "PERSON"}, {U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}};
    fs::path out = s.dir / "out.pdf";
    run(one_page(s, lines_content({{72, 720, c.head}, {72, 706, "48 Barrow Way"}, {72, 692, "Fenton, OH 43210"}}, 11)),
        out, e);
    std::string text = pdftotext(out);
    EXPECT_EQ(has(text, "48 Barrow Way"), c.kept) << c.head << "\n" << text;
    EXPECT_EQ(has(text, "Fenton, OH 43210"), c.kept) << c.head << "\n" << text;
  }
}

TEST(PdfLetters, TableColumnsCompleteNamesAndLearnCodes) {
  struct C {
    const char* name;
    bool second_column;
    bool completed;  // the unread name of the name column is replaced
  } cases[] = {{"names beside a column of amounts", true, true}, {"a single column", false, false}};
  for (const C& c : cases) {
    Scratch s;
    std::vector<std::tuple<int, int, std::string>> lines;
    const char* names[] = {"Margaret Thornbury", "Peter Calloway", "Ingrid Halvik", "Tobias Wrenfield"};
    const char* amounts[] = {"120.00", "75.50", "310.25", "42.00"};
    // Rows are 18 apart, from 700 down to 646, and an amount stands at the same height as its
    // name. With the second column left out the same names are just a list.
    for (int i = 0; i < 4; ++i) {
      lines.push_back({72, 700 - 18 * i, names[i]});
      if (c.second_column) lines.push_back({320, 700 - 18 * i, amounts[i]});
    }
    ScriptedEngine e;
    // "Ingrid Halvik" is left out on purpose: three of the four entries are read as persons, and
    // the fourth can go only because the column is taken for one of names.
    e.finds = {{U"Margaret Thornbury", "PERSON"}, {U"Peter Calloway", "PERSON"}, {U"Tobias Wrenfield", "PERSON"}};
    fs::path out = s.dir / "out.pdf";
    run(one_page(s, lines_content(lines, 11)), out, e);
    std::string text = pdftotext(out);
    EXPECT_FALSE(has(text, "Calloway")) << c.name;
    // Without a second column the unread name must stay, so that a plain list is not completed on
    // the strength of its neighbours.
    EXPECT_EQ(!has(text, "Halvik"), c.completed) << c.name << "\n" << text;
  }

  // A column of codes under a plain heading: the codes are the file's
  // references and stay, even where a later page mentions one alone and
  // detection reads it as a number.
  Scratch s;
  // The header is at 700 and the six rows run from 682 down to 592, codes on the left and names on
  // the right, on the first page of two.
  std::vector<std::tuple<int, int, std::string>> lines = {{72, 700, "Order"}, {250, 700, "Customer"}};
  const char* codes[] = {"AB-10231", "AB-10232", "AB-10233", "AB-10234", "AB-10235", "AB-10236"};
  const char* people[] = {"Margaret Thornbury", "Peter Calloway", "Ingrid Halvik", "Tobias Wrenfield",
                          "Agnes Pellow", "Rhys Tamworth"};
  for (int i = 0; i < 6; ++i) {
    lines.push_back({72, 682 - 18 * i, codes[i]});
    lines.push_back({250, 682 - 18 * i, people[i]});
  }
  Builder b;
  int helv = b.object(HELV);
  std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
  b.page(res, lines_content(lines, 11));
  b.page(res, lines_content({{72, 700, "Settled in full: AB-10234 and AB-10233."}}, 11));
  ScriptedEngine e;
  // Only "AB-10233" is reported, and the second page mentions it together with "AB-10234". Both
  // must stay there: what the column on the first page taught has to outweigh the engine's find on
  // a later one.
  e.finds = {{U"AB-10233", "ID_NUMBER"}, {U"Margaret Thornbury", "PERSON"}};
  fs::path out = s.dir / "out.pdf";
  run(save(b, s, "codes.pdf"), out, e);
  std::string text = pdftotext(out);
  EXPECT_TRUE(has(text, "AB-10234 and AB-10233.")) << text;
  // The kept codes must not shield the people in the column beside them.
  EXPECT_FALSE(has(text, "Thornbury")) << text;
}

TEST(PdfLetters, TableHeaderRowHeadsItsColumn) {
  // A staff table printed to PDF: detection reads the names, and the header
  // above a column says its dates are the people's own. A date column under
  // a header that names nothing personal keeps its dates.
  struct C {
    const char* header;
    bool replaced;
  } cases[] = {{"Age / DOB", true}, {"Date of birth", true}, {"DOB:", true}, {"Start date", false}};
  for (const C& c : cases) {
    Scratch s;
    std::vector<std::tuple<int, int, std::string>> lines = {{72, 700, "Name"}, {220, 700, c.header}, {340, 700, "Department"}};
    const char* names[] = {"Margaret Holloway", "Desmond Aylward", "Priya Ramachandran", "Tobias Whitfield"};
    const char* dates[] = {"14/03/1979", "02/11/1985", "27/06/1990", "09/09/1968"};
    const char* departments[] = {"Finance", "Logistics", "Legal", "Facilities"};
    for (int i = 0; i < 4; ++i) {
      lines.push_back({72, 682 - 18 * i, names[i]});
      lines.push_back({220, 682 - 18 * i, dates[i]});
      lines.push_back({340, 682 - 18 * i, departments[i]});
    }
    ScriptedEngine e;
    // Only the names are given to the engine. The dates are not reported, so their replacement
    // rests on the header of their column.
    for (const char* n : names) e.finds.push_back({from_utf8(n), "PERSON"});
    fs::path out = s.dir / "out.pdf";
    run(one_page(s, lines_content(lines, 11)), out, e);
    std::string text = pdftotext(out);
    // All four dates are checked, because the header has to reach down the whole column and not
    // just to the row below it.
    for (const char* d : dates) EXPECT_EQ(!has(text, d), c.replaced) << c.header << ": " << d << "\n" << text;
    // The header text is among the kept strings, "DOB:" with its colon included: it decides about
    // the column but is not itself a value.
    for (const char* kept : {"Finance", "Logistics", "Legal", "Facilities", "Department", c.header})
      EXPECT_TRUE(has(text, kept)) << c.header << ": " << kept << "\n" << text;
  }
}

TEST(PdfLetters, HeaderCellsOfSeveralWordsStayLabels) {
  // An accounts export printed to PDF: the header's "Billing Street" and
  // "Shipping City" name their columns, as they do in the same table saved
  // as a workbook or delimited text, while the values under them go. Rows
  // printed far apart (a web page's table) make no column runs; the header
  // line over them is found all the same.
  struct C {
    const char* header;
    const char* etype;
    int pitch;  // between rows, in points (11-point text)
  } cases[] = {{"Billing Street", "STREET_ADDRESS", 18}, {"Shipping City", "CITY", 18},
               {"Billing Street", "STREET_ADDRESS", 32}, {"Shipping City", "CITY", 32}};
  for (const C& c : cases) {
    Scratch s;
    std::vector<std::tuple<int, int, std::string>> lines = {
        {72, 700, "Name"}, {220, 700, c.header}, {360, 700, "Phone"}};
    const char* names[] = {"Margaret Holloway", "Desmond Aylward", "Priya Ramachandran", "Tobias Whitfield"};
    const char* places[] = {"12 Oak Lane", "4 Mill Street", "31 Canal Wharf", "7 Station Road"};
    const char* phones[] = {"01632 960001", "01632 960002", "01632 960003", "01632 960004"};
    for (int i = 0; i < 4; ++i) {
      // With a pitch of 18 the rows lie at 682, 664, 646 and 628, with 32 at 668, 636, 604 and
      // 572. The header stays at 700, so the wider pitch also moves it further from the first row.
      const int y = 700 - c.pitch * (i + 1);
      lines.push_back({72, y, names[i]});
      lines.push_back({220, y, places[i]});
      lines.push_back({360, y, phones[i]});
    }
    ScriptedEngine e;
    // The header is reported as a street or a city, just as the values under it are, so the
    // handler has to overrule the engine for this one cell.
    e.finds = {{from_utf8(c.header), c.etype}};
    for (const char* n : names) e.finds.push_back({from_utf8(n), "PERSON"});
    for (const char* p : places) e.finds.push_back({from_utf8(p), c.etype});
    fs::path out = s.dir / "out.pdf";
    run(one_page(s, lines_content(lines, 11)), out, e);
    std::string text = pdftotext(out);
    const std::string name = std::string(c.header) + " / " + std::to_string(c.pitch);
    EXPECT_TRUE(has(text, c.header)) << name << "\n" << text;
    // The first and the last place are checked, so a header that shielded the cells below it would
    // be noticed at both ends of the column.
    for (const char* v : {names[0], places[0], places[3]})
      EXPECT_FALSE(has(text, v)) << name << ": " << v << "\n" << text;
  }
}

// ---- the file-wide memory ----

struct MemoryCase {
  const char* name;
  std::u32string first;      // read first, with the engine finding `value`
  std::u32string value;
  const char* etype;
  std::u32string later;      // read later, the engine finding nothing
  // Passed as the second argument of plan. The cases set it for document strings, where one word
  // of a known name is carried over, which does not happen in page text; a town is not carried
  // even then.
  bool broad;
  bool carried;
};

TEST(PdfMemory, WhatIsCarriedIntoLaterText) {
  const MemoryCase cases[] = {
      {"lone given name", U"Dear Margaret,", U"Margaret", "PERSON", U"Margaret called", false, false},
      {"two-word name", U"Margaret Thornbury", U"Margaret Thornbury", "PERSON", U"met Margaret Thornbury", false, true},
      {"titled surname", U"Margaret Thornbury", U"Margaret Thornbury", "PERSON", U"Ms. Thornbury said", false, true},
      {"capitals", U"Margaret Thornbury", U"Margaret Thornbury", "PERSON", U"MARGARET THORNBURY", false, true},
      {"lower case", U"Margaret Thornbury", U"Margaret Thornbury", "PERSON", U"margaret thornbury", false, false},
      {"town", U"lives in Bristol", U"Bristol", "CITY", U"Bristol office", true, false},
      {"one word, document string", U"Dear Margaret,", U"Margaret", "PERSON", U"Margaret", true, true},
      {"double-barrelled surname, document string", U"Imelda Wainwright-Okafor", U"Imelda Wainwright-Okafor",
       "PERSON", U"Loan file Wainwright-Okafor", true, true},
  };
  // Each case gets a new engine and memory, since a name learnt in one would be carried into the
  // next.
  for (const auto& c : cases) {
    ScriptedEngine e;
    FileStats st;
    FileMemory m(e, st);
    e.finds = {{c.value, c.etype}};
    m.plan(c.first, false);
    // The memory works on this same engine, so emptying its finds takes effect at once. What the
    // second plan returns can come only from what the first one left behind.
    e.finds.clear();
    auto reps = m.plan(c.later, c.broad);
    EXPECT_EQ(!reps.empty(), c.carried) << c.name;
  }
}

TEST(PdfMemory, NamesLearntAfterTheFirstSearchAreCarriedToo) {
  // The search of known names is built at the first carry and grows with
  // each later page's names.
  ScriptedEngine e;
  FileStats st;
  FileMemory m(e, st);
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  m.plan(U"Margaret Thornbury", false);
  // Replaces the finds and does not add to them: from here on the first name is known to the
  // memory alone.
  e.finds = {{U"Imelda Okafor", "PERSON"}};
  auto second = m.plan(U"met Imelda Okafor", false);
  ASSERT_EQ(second.size(), 1u);
  e.finds.clear();
  auto later = m.plan(U"Imelda Okafor and MARGARET THORNBURY", false);
  // The replacements come in the order of the text, one name from each earlier call.
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].original(), U"Imelda Okafor");
  EXPECT_EQ(later[0].replacement(), second[0].replacement());
  // The original is given as this text spells it, in capitals, and not as it was first learnt.
  EXPECT_EQ(later[1].original(), U"MARGARET THORNBURY");
}

TEST(PdfMemory, AKnownNameTakesOverTheValuesInsideItAndYieldsToLongerOnes) {
  ScriptedEngine e;
  FileStats st;
  FileMemory m(e, st);
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  m.plan(U"Margaret Thornbury", false);
  // The engine now reports the known name in two pieces, next to an unrelated one. The plan must
  // hold two entries and not three: the whole name takes the place of its parts, while "Okafor"
  // stays on its own.
  e.finds = {{U"Margaret", "PERSON"}, {U"Thornbury", "PERSON"}, {U"Okafor", "PERSON"}};
  auto inside = m.plan(U"Okafor and Margaret Thornbury said", false);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0].original(), U"Okafor");
  EXPECT_EQ(inside[1].original(), U"Margaret Thornbury");
  // Here the known name is the beginning of a longer reported one. Carrying it would replace
  // "Margaret Thornbury" and leave "-Hale" on the page, so the longer find has to win.
  e.finds = {{U"Margaret Thornbury-Hale", "PERSON"}};
  auto longer = m.plan(U"and Margaret Thornbury-Hale said", false);
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_EQ(longer[0].original(), U"Margaret Thornbury-Hale");
}

TEST(PdfMemory, StandInsAreNotRedactedAgainUnlessAlsoOriginals) {
  ScriptedEngine e;
  FileStats st;
  FileMemory m(e, st);
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  std::u32string out = m.redact_str(U"Margaret Thornbury");
  ASSERT_NE(out, U"Margaret Thornbury");
  e.finds.push_back({out, "PERSON"});  // detection would take the stand-in for a name
  EXPECT_EQ(m.redact_str(out), out);
  EXPECT_EQ(m.plan(U"To " + out, true).size(), 0u);
  // The same string twice: one result, counted once.
  EXPECT_EQ(m.redact_str(U"Margaret Thornbury"), out);
  EXPECT_EQ(st.by_type_of("PERSON"), 1);
}

struct StrCase {
  const char* name;
  std::u32string value;
  std::vector<std::pair<std::u32string, std::string>> finds;
  // Handed to redact_str as its second and third argument. The cases set personish for an author's
  // field and software for a producer's.
  bool personish, software;
  bool changed;
  std::u32string gone;  // must not be in the result
};

TEST(PdfMemory, DocumentStrings) {
  // With personish set, a surname found alone takes the first name with it, and a name in the
  // shape of a person goes without any find, but a company stays. With software set, a version
  // that the engine reads as an IP address is kept. In paths the profile folder is replaced,
  // except for the shared "Public" and a placeholder such as %USERNAME%.
  const StrCase cases[] = {
      {"author, surname found", U"Margaret Thornbury", {{U"Thornbury", "PERSON"}}, true, false, true, U"Margaret"},
      {"author, nothing found", U"Margaret Thornbury", {}, true, false, true, U"Thornbury"},
      {"author, a company", U"Halvern Instruments Ltd", {}, true, false, false, U""},
      {"producer version", U"Acrobat Distiller 11.0.23", {{U"11.0.23", "IP_ADDRESS"}}, false, true, false, U""},
      {"profile path", U"C:\\Users\\mthornbury\\Documents\\letter.docx", {}, false, false, true, U"mthornbury"},
      {"profile named as a person", U"/home/margaret_thornbury/x.pdf", {}, false, false, true, U"thornbury"},
      {"public profile", U"C:\\Users\\Public\\letter.docx", {}, false, false, false, U""},
      {"placeholder profile", U"C:\\Users\\%USERNAME%\\letter.docx", {}, false, false, false, U""},
  };
  for (const auto& c : cases) {
    ScriptedEngine e;
    e.finds = c.finds;
    FileStats st;
    FileMemory m(e, st);
    std::u32string out = m.redact_str(c.value, c.personish, c.software);
    EXPECT_EQ(out != c.value, c.changed) << c.name << ": " << to_utf8(out);
    // Searching for an empty string succeeds at position 0, so a case that names nothing to be
    // gone has to skip this check.
    if (!c.gone.empty()) {
      EXPECT_EQ(out.find(c.gone), std::u32string::npos) << c.name << ": " << to_utf8(out);
    }
  }
}

TEST(PdfMemory, PersonShape) {
  EXPECT_TRUE(looks_like_person(U"Margaret Thornbury"));
  // Lower-case particles between capitalised words do not spoil the shape.
  EXPECT_TRUE(looks_like_person(U"Anna van der Berg"));
  // One case for each ground of refusal: a single word, a digit, an @ sign, a company's legal
  // form, too many words, and no capitals.
  for (const char* no : {"Margaret", "Margaret Thornbury 2", "m@x Thornbury", "Halvern Instruments Ltd",
                         "A B C D E F", "margaret thornbury"})
    EXPECT_FALSE(looks_like_person(from_utf8(no))) << no;
}

// ---- fonts ----

TEST(PdfFonts, StandardFontByNameWordsAndFlags) {
  struct C {
    const char* font;
    int flags;
    // The family comes from the name where the name says enough: Helvetica stays "helv" although
    // its flags say serif. For the unknown "Mystery" the flags decide, serif giving "tiro" and
    // mono with bold "cobo". Bold and italic are taken from the name, as in "Arial-ItalicMT", or
    // from the flags, as for Calibri, which gives "hebi".
    const char* code;
  } cases[] = {{"ABCDEF+Garamond-Bold", 0, "tibo"}, {"Menlo-Regular", 0, "cour"}, {"Arial-ItalicMT", 0, "heit"},
               {"Mystery", SPAN_SERIF, "tiro"},     {"Mystery", SPAN_MONO | SPAN_BOLD, "cobo"},
               {"Helvetica", SPAN_SERIF, "helv"},   {"Calibri", SPAN_BOLD | SPAN_ITALIC, "hebi"}};
  for (const auto& c : cases) {
    Span span;
    span.font = c.font;
    span.flags = c.flags;
    EXPECT_EQ(base14_for(span), c.code) << c.font;
  }
  // A key is family, bold and italic joined by bars, with the part left empty where the style is
  // missing. "MT" and "PS" fall away, as do spaces and a subset's six-letter tag, so the last two
  // names below give the same key.
  EXPECT_EQ(norm_font_key("ArialMT"), "arial||");
  EXPECT_EQ(norm_font_key("TimesNewRomanPS-BoldItalicMT"), "timesnewroman|bold|italic");
  EXPECT_EQ(norm_font_key("DejaVu Sans Bold"), "dejavusans|bold|");
  EXPECT_EQ(norm_font_key("ABCDEF+DejaVuSans-Bold"), "dejavusans|bold|");
}

TEST(PdfFonts, ChoiceAndResourceNames) {
  set_font_dirs({});  // no installed fonts: the standard ones decide
  Builder b;
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  int helv = b.object(HELV);
  // The page gives "helv" to Courier and uses TWF0 and TWF1 already.
  b.page("<</Font<</helv " + std::to_string(cour) + " 0 R/TWF0 " + std::to_string(helv) + " 0 R/TWF1 " +
             std::to_string(helv) + " 0 R>>>>",
         "BT /helv 12 Tf 72 720 Td (x) Tj ET");
  Fonts fonts(b.doc());
  Span span;
  span.font = "Helvetica";
  // The choice goes by the font's name and the text; "Smith" needs no character beyond the
  // standard encoding, so a base-14 font will do. That the page has "helv" for another font comes
  // up only in resource.
  Fonts::Choice plain = fonts.choose(0, span, U"Smith");
  EXPECT_EQ(plain.base14, "helv");
  EXPECT_EQ(fonts.resource(0, plain), "TWF2");  // the name is taken: the program is drawn
  // resource changes the choice passed to it: after the move to a font program the base-14 code is
  // emptied, so code that draws later must look at the choice again.
  EXPECT_TRUE(plain.base14.empty());
  EXPECT_TRUE(fonts.builtin_used);
  // The Ł is not in WinAnsi, so the standard font under its simple encoding cannot write this name
  // and a program is chosen at once. A glyph number other than 0 shows that the program really has
  // the letter.
  Fonts::Choice polish = fonts.choose(0, span, U"Łukasz");
  EXPECT_TRUE(polish.base14.empty());
  ASSERT_NE(polish.program, nullptr);
  EXPECT_NE(polish.program->glyph(U'Ł'), 0);
}

TEST(PdfFonts, AnAddedFontKeepsOnlyTheStandInsGlyphs) {
  Scratch s;
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  fs::create_directories(s.dir / "fonts");
  fs::copy_file(dejavu, s.dir / "fonts" / "DejaVuSans.ttf");
  // The copied font is the only one in the directory, so the outcome does not depend on what else
  // is installed.
  set_font_dirs({s.dir / "fonts"});
  Builder b;
  // Not embedded and without widths: the stand-in is drawn in the
  // installed font of that name, which the copy then carries.
  int font = b.object("<</Type/Font/Subtype/TrueType/BaseFont/DejaVuSans/Encoding/WinAnsiEncoding>>");
  b.page("<</Font<</F1 " + std::to_string(font) + " 0 R>>>>", "BT /F1 12 Tf 72 720 Td (Dear Margaret Thornbury,) Tj ET");
  ScriptedEngine e;
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  fs::path src = save(b, s, "in.pdf"), out = s.dir / "out.pdf";
  run(src, out, e);
  // The directory disappears with the Scratch at the end of the test, so the setting is taken back
  // for whatever runs next in this process.
  set_font_dirs({});
  Document doc = Document::open(out.string());
  std::string fonts;
  // Object 0 heads the list of free objects, so the scan starts at 1. FontFile2 is the key under
  // which a font descriptor holds a TrueType program; the source had none, so any name found was
  // added by the run.
  for (int x = 1; x < pdf_xref_len(doc.ctx(), doc.raw()); ++x)
    if (doc.get(doc.object(x), "FontFile2")) fonts += doc.object_text(doc.get(doc.object(x), "FontName")) + " ";
  EXPECT_TRUE(has(fonts, "DejaVu")) << fonts;  // the font was added
  // The whole output, page and all, must be smaller than a tenth of the font file, which leaves no
  // room for the full set of glyphs.
  EXPECT_LT(fs::file_size(out), fs::file_size(dejavu) / 10);
  std::string text = pdftotext(out);
  EXPECT_FALSE(has(text, "Thornbury")) << text;
  EXPECT_TRUE(has(text, to_utf8(e.replace_value(U"Margaret Thornbury", "PERSON")))) << text;
}

// ---- the overlay ----

// The stand-in's text matrix in the content the handler appended.
std::vector<double> last_tm(const Document& doc, int pno) {
  // Relies on the matrix standing on a line of its own with single spaces between the numbers. It
  // takes the last " Tm" and goes back to the line break before it: a line "0.25 0 0 1 72 720 Tm"
  // gives six numbers, the horizontal scale first. If no line break comes before it, npos + 1
  // wraps to 0 and the text is read from its beginning.
  std::string c = doc.page_content(pno);
  size_t tm = c.rfind(" Tm");
  size_t start = c.rfind('\n', tm);
  std::vector<double> v;
  std::string nums = c.substr(start + 1, tm - start - 1);
  for (size_t p = 0; p < nums.size();) {
    size_t q = nums.find(' ', p);
    // The last number has no space after it, so it ends with the string.
    if (q == std::string::npos) q = nums.size();
    v.push_back(std::stod(nums.substr(p, q - p)));
    p = q + 1;
  }
  return v;
}

TEST(PdfOverlay, InvisibleLayerSqueezeAndPendingMarks) {
  Scratch s;
  Builder b;
  int helv = b.object(HELV);
  std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
  // Text mode 3 draws nothing, as in the text layer laid over a scan: the words can be found and
  // copied but not seen.
  b.page(res, "BT /F1 12 Tf 3 Tr 72 720 Td (Scanned by Margaret Thornbury) Tj ET");
  // A font without widths: the editor cannot tell how far the rest of the
  // line would move, so this page takes the overlay.
  int mac = b.object("<</Type/Font/Subtype/Type1/BaseFont/Oddity/Encoding/WinAnsiEncoding>>");
  b.page("<</Font<</F1 " + std::to_string(mac) + " 0 R>>>>", "BT /F1 12 Tf 72 720 Td (Ref Al here) Tj ET");
  b.page(res, "BT /F1 12 Tf 72 720 Td (Signed Margaret Thornbury) Tj ET\nBT /F1 12 Tf 72 600 Td (Secret Plan) Tj ET");
  // The rectangle covers the line at 600, "Secret Plan". If the handler's own removals were
  // carried out by applying every redaction mark on the page, this text would go too.
  int mark = b.object("<</Type/Annot/Subtype/Redact/Rect[70 595 160 615]>>");
  fz_context* ctx = b.doc().ctx();
  guarded(ctx, "test", [&] {
    pdf_obj* annots = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 2), PDF_NAME(Annots), 1);
    // The array takes over the new reference, so it is not dropped here a second time.
    pdf_array_push_drop(ctx, annots, pdf_new_indirect(ctx, b.doc().raw(), mark, 0));
  });
  fs::path src = save(b, s, "in.pdf"), out = s.dir / "out.pdf";
  ScriptedEngine e;
  e.finds = {{U"Margaret Thornbury", "PERSON"}, {U"Al", "CODE"}};
  run(src, out, e);
  Document doc = Document::open(out.string());
  std::string page1 = doc.page_content(0);
  // The last BT opens the text the handler appended, so the mode is looked for there and not in
  // the page's original content, which sets 3 Tr as well.
  EXPECT_TRUE(has(page1.substr(page1.rfind("BT")), "3 Tr"));  // over an invisible layer, invisible
  EXPECT_FALSE(has(testing::mupdf_text(doc, 0), "Thornbury"));
  // "[CODE C]" in the room of "Al": squeezed, never below a quarter.
  std::vector<double> tm = last_tm(doc, 1);
  ASSERT_EQ(tm.size(), 6u);
  // In Helvetica's widths "Al" is 889 and "[CODE C]" 4,445 thousandths of the size. The exact
  // ratio would be 0.2, and the lower limit raises it to 0.25.
  EXPECT_NEAR(tm[0], 0.25, 1e-9);
  // The file's own mark is still there, unapplied.
  std::string page3 = testing::mupdf_text(doc, 2);
  EXPECT_TRUE(has(page3, "Secret Plan"));
  EXPECT_FALSE(has(page3, "Thornbury"));
  pdf_obj* annots = doc.resolve(doc.get(doc.page_obj(2), "Annots"));
  ASSERT_EQ(doc.length(annots), 1);
  EXPECT_EQ(doc.name(doc.get(doc.item(annots, 0), "Subtype")), "Redact");
}

// Every character of the page outside the words that hold a value (a
// stand-in replaces whole words: "Holloway," goes with its comma), with its
// origin.
struct PlacedChar {
  char32_t c;
  double x, y;
};
std::vector<PlacedChar> kept_chars(const Document& doc, const std::vector<std::u32string>& values) {
  std::vector<PlacedChar> out;
  for (const Seg& s : page_segments(doc, 0)) {
    // One flag for each character of the text. The same index is used for s.chars below, which
    // requires text and chars to run in step.
    std::vector<bool> in_value(s.text.size(), false);
    for (const std::u32string& v : values)
      for (size_t p = s.text.find(v); p != std::u32string::npos; p = s.text.find(v, p + 1))
        std::fill(in_value.begin() + static_cast<long>(p), in_value.begin() + static_cast<long>(p + v.size()), true);
    // Runs forwards, so that one pass carries a mark to the end of its word: after "Holloway" the
    // comma is marked, and the space stops it.
    for (size_t i = 1; i < s.text.size(); ++i)
      if (in_value[i - 1] && !is_space(s.text[i])) in_value[i] = true;
    // Runs backwards for the same reason, towards the start of the word. The body sees i from the
    // last index down to 1, so i - 1 stays in range, and a text of one character or none is
    // skipped.
    for (size_t i = s.text.size(); i-- > 1;)
      if (in_value[i] && !is_space(s.text[i - 1])) in_value[i - 1] = true;
    for (size_t i = 0; i < s.chars.size(); ++i)
      if (!in_value[i] && !is_space(s.chars[i].c)) out.push_back({s.chars[i].c, s.chars[i].origin[0], s.chars[i].origin[1]});
  }
  return out;
}

TEST(PdfOverlay, KeptTextStaysWhereItWasDrawn) {
  // A font without widths sends each page to the overlay. Each layout is
  // one a removal can break: a table cell's own text object taken out whole
  // (the next cell must not inherit its move), relative moves after a
  // value, horizontal scaling, kerning with character and word spacing and
  // the quote operators, and the same cells inside a form with its matrix.
  const std::string cells =
      "BT /F1 10 Tf 72 700 Td (Name) Tj ET BT /F1 10 Tf 190 700 Td (Department) Tj ET\n"
      "BT /F1 10 Tf 72 680 Td (Margaret Holloway) Tj ET BT /F1 10 Tf 190 680 Td (Finance) Tj ET\n"
      "BT /F1 10 Tf 72 660 Td (14/03/1979) Tj ET BT /F1 10 Tf 190 660 Td (Logistics) Tj ET\n"
      "BT /F1 10 Tf 72 640 Td (Quarterly review) Tj ET";
  struct Layout {
    const char* name;
    std::string content;
    bool form;
  };
  const std::vector<Layout> layouts = {
      {"cells", cells, false},
      {"relative moves",
       "BT /F1 10 Tf 72 700 Td (Margaret Holloway) Tj 120 0 Td (14/03/1979) Tj 80 0 Td (Finance) Tj\n"
       "0 -14 Td (Logistics desk) Tj T* (Quarterly review) Tj ET",
       false},
      {"scaled", "BT /F1 10 Tf 80 Tz 72 700 Td (Signed Margaret Holloway for Finance) Tj 100 Tz 0 -14 Td (Logistics) Tj ET",
       false},
      {"kerned and spaced",
       "BT /F1 10 Tf 14 TL 2 Tw 0.5 Tc 72 700 Td [(Dear ) -120 (Margaret Holloway,) 250 ( thank you)] TJ\n"
       "(Finance team) ' 1 0.2 (Logistics 14/03/1979 desk) \" 0 Tc 0 Tw ET",
       false},
      {"form", cells, true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Scratch s;
    Builder b;
    // The font is neither embedded nor a standard one, and it has no widths, which is what sends
    // the page to the overlay.
    int odd = b.object("<</Type/Font/Subtype/Type1/BaseFont/Oddity/Encoding/WinAnsiEncoding>>");
    std::string fonts = "<</Font<</F1 " + std::to_string(odd) + " 0 R>>>>";
    if (l.form) {
      // The form's matrix moves by (3, 3) and the page by (5, -5), so a cell at (72, 700) is drawn
      // at (80, 698). A removal that took the form's coordinates for the page's would miss it or
      // shift its neighbours.
      int form = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 612 792]/Matrix[1 0 0 1 3 3]/Resources" + fonts + ">>",
                          l.content);
      b.page("<</XObject<</X1 " + std::to_string(form) + " 0 R>>>>", "q 1 0 0 1 5 -5 cm /X1 Do Q");
    } else {
      b.page(fonts, l.content);
    }
    fs::path src = save(b, s, "in.pdf"), out = s.dir / "out.pdf";
    ScriptedEngine e;
    e.finds = {{U"Margaret Holloway", "PERSON"}, {U"14/03/1979", "DATE_OF_BIRTH"}};
    FileStats st = run(src, out, e);
    // Makes sure the layout took the route under test; edited in place, it would say nothing about
    // the overlay.
    EXPECT_EQ(st.extra["pdf_overlay_pages"], 1);
    EXPECT_FALSE(st.message && has(*st.message, "not checked")) << *st.message;
    std::string text = pdftotext(out);
    for (const char* gone : {"Margaret", "Holloway", "14/03/1979"}) EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
    const std::vector<std::u32string> values = {U"Margaret Holloway", U"14/03/1979"};
    // The source document is a temporary and is gone after this statement; the characters are
    // copied out as plain values and do not need it.
    std::vector<PlacedChar> before = kept_chars(Document::open(src.string()), values);
    Document done = Document::open(out.string());
    std::vector<PlacedChar> after = kept_chars(done, {});
    ASSERT_FALSE(before.empty());
    for (const PlacedChar& k : before) {
      bool there = std::any_of(after.begin(), after.end(), [&](const PlacedChar& a) {
        // The same character within 0.05 in both directions. This allows for rounding in rewritten
        // numbers but not for a shift that can be seen.
        return a.c == k.c && std::fabs(a.x - k.x) < 0.05 && std::fabs(a.y - k.y) < 0.05;
      });
      EXPECT_TRUE(there) << to_utf8(std::u32string(1, k.c)) << " at " << k.x << ", " << k.y << "\n" << text;
    }
    // The stand-ins are drawn where the values were.
    EXPECT_TRUE(has(testing::mupdf_text(done, 0), to_utf8(e.replace_value(U"Margaret Holloway", "PERSON")))) << text;
  }
}

TEST(PdfOverlay, KeptInPlaceNoticesMovedGlyphs) {
  // Sets just the character and its origin; everything else in the glyph keeps its default.
  auto g = [](char32_t c, float x, float y) {
    TracedGlyph t;
    t.ucs = c;
    t.ox = x;
    t.oy = y;
    return t;
  };
  // The letter a stands twice on one line, at 72 and at 150, so a comparison by character alone
  // could match the wrong one.
  const std::vector<TracedGlyph> before = {g(U'a', 72, 100), g(U'b', 78, 100), g(U'a', 150, 100), g(U'c', 72, 120)};
  struct Case {
    const char* name;
    std::vector<TracedGlyph> after;
    bool kept;
  };
  // Glyphs may be missing afterwards, even all of them, but each that remains must have a partner
  // of the same character at the same place. A partner counts once: two a's at (72, 100) fail
  // because there was one before. A shift of 0.02 passes, while b moving from 78 to 84 does not.
  const std::vector<Case> cases = {
      {"unchanged", before, true},
      {"some removed", {g(U'a', 150, 100), g(U'c', 72, 120)}, true},
      {"all removed", {}, true},
      {"moved along the line", {g(U'a', 72, 100), g(U'b', 84, 100)}, false},
      {"moved down a line", {g(U'c', 72, 134)}, false},
      {"one glyph kept twice", {g(U'a', 72, 100), g(U'a', 72, 100)}, false},
      {"another character at a kept place", {g(U'x', 72, 100)}, false},
      {"a small shift within tolerance", {g(U'b', 78.02f, 99.98f)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_in_place(before, c.after), c.kept) << c.name;
}

// ---- files ----

TEST(PdfFiles, EmptyDamagedAndNotPdf) {
  Scratch s;
  ScriptedEngine e;
  fs::path empty = s.dir / "empty.pdf";
  std::ofstream(empty).close();
  FileStats st = run(empty, s.dir / "o1.pdf", e);
  EXPECT_EQ(st.status, FileStatus::ok);
  // The message must be set and empty. An unset one would turn into "x" here and fail.
  EXPECT_EQ(st.message.value_or("x"), "");
  EXPECT_EQ(fs::file_size(s.dir / "o1.pdf"), 0u);

  fs::path png = s.dir / "picture.pdf";
  // The name ends in .pdf while the content starts as a PNG, so the refusal has to come from the
  // bytes and not from the extension.
  std::ofstream(png) << "\x89PNG\r\n\x1a\n not a pdf at all";
  try {
    run(png, s.dir / "o2.pdf", e);
    // Reached only when run returns normally; a refused file has to throw a PdfError, and another
    // kind of exception fails the test as well.
    FAIL();
  } catch (const PdfError& err) {
    EXPECT_EQ(err.tw_reason, "not a PDF");
  }
  std::ofstream(s.dir / "cut.pdf") << "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Ty";
  try {
    run(s.dir / "cut.pdf", s.dir / "o3.pdf", e);
    FAIL();
  } catch (const PdfError& err) {
    // The file breaks off in the middle of an object. Just the presence of a reason is required,
    // as the wording may depend on where reading gives up.
    EXPECT_FALSE(err.tw_reason.empty());
  }
  // A well-formed file with one font object and no page: it can be parsed but holds nothing to
  // process, and it is reported as damaged.
  Builder none;
  none.object(HELV);
  try {
    run(save(none, s, "nopages.pdf"), s.dir / "o4.pdf", e);
    FAIL();
  } catch (const PdfError& err) {
    EXPECT_EQ(err.tw_reason, "the PDF is damaged and cannot be opened");
  }
  // A failed file leaves nothing behind.
  for (const auto& entry : fs::directory_iterator(s.dir))
    EXPECT_FALSE(entry.path().filename().string().rfind(".tw-", 0) == 0) << entry.path();
  // The loop above looks for leftover work files whose names begin with ".tw-"; these checks look
  // for the outputs themselves, which must not exist after a failure, not even in part.
  EXPECT_FALSE(fs::exists(s.dir / "o2.pdf"));
  EXPECT_FALSE(fs::exists(s.dir / "o3.pdf"));
  EXPECT_FALSE(fs::exists(s.dir / "o4.pdf"));
}

// Writes the builder's document with AES-256, a fixed owner password and the given user password.
// An empty user password means that anyone can open the file but stays bound by the permissions.
// The document itself is not used up, so it can be saved again under another lock.
void save_locked(Builder& b, const fs::path& path, const char* user, int permissions) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_encrypt = PDF_ENCRYPT_AES_256;
  opts.permissions = permissions;
  std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "owner-secret");
  std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user);
  guarded(b.doc().ctx(), "test", [&] { pdf_save_document(b.doc().ctx(), b.doc().raw(), path.c_str(), &opts); });
}

TEST(PdfFiles, PasswordAndOwnerLock) {
  Scratch s;
  ScriptedEngine e;
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  Builder b;
  int helv = b.object(HELV);
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", "BT /F1 12 Tf 72 720 Td (Margaret Thornbury) Tj ET");
  // The value 4 is the printing bit of the PDF permissions, here together with bits that grant
  // nothing tested. The result is 0xFFFFF0C4, negative as a signed int, as the format expects it.
  int perms = static_cast<int>(0xFFFFF0C0u | 4u);  // print only
  save_locked(b, s.dir / "user.pdf", "open-me", perms);
  try {
    run(s.dir / "user.pdf", s.dir / "o1.pdf", e);
    FAIL();
  } catch (const PdfError& err) {
    EXPECT_EQ(err.tw_reason, "password-protected PDF: cannot be read without its password");
  }
  save_locked(b, s.dir / "owner.pdf", "", perms);
  // With no user password the file can be read, so it is processed and not refused as the one
  // above.
  run(s.dir / "owner.pdf", s.dir / "o2.pdf", e);
  Document out = Document::open((s.dir / "o2.pdf").string());
  auto lock = owner_lock(out);
  // The output must be locked again. Dropping the lock would hand out a copy with more rights than
  // the source gave.
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->method, PDF_ENCRYPT_AES_256);
  // Just the low 12 bits are compared, 0x0C4 on both sides; they hold the bits that grant
  // something.
  EXPECT_EQ(pdf_document_permissions(out.ctx(), out.raw()) & 0xFFF, perms & 0xFFF);
  EXPECT_FALSE(has(testing::mupdf_text(out, 0), "Thornbury"));
  // A result with the bit 4 means that the owner's password was accepted. The source's password
  // must not give owner rights on the copy.
  EXPECT_FALSE(pdf_authenticate_password(out.ctx(), out.raw(), "owner-secret") & 4);
}

TEST(PdfFiles, ReadAheadStopsAbove400Pages) {
  for (int pages : {400, 401}) {
    Scratch s;
    Builder b;
    int helv = b.object(HELV);
    std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
    // The capitals on the first page are not among the engine's finds, which list the name as the
    // last page writes it. The first page can lose them only if the last one was read beforehand.
    b.page(res, "BT /F1 12 Tf 72 720 Td (MARGARET THORNBURY) Tj ET");
    // Adds pages - 2 blank pages between the first and the last, 398 or 399, so that the totals
    // are 400 and 401.
    for (int i = 1; i < pages - 1; ++i) b.page(res, "");
    b.page(res, "BT /F1 12 Tf 72 720 Td (Margaret Thornbury) Tj ET");
    fs::path src = save(b, s, "long.pdf"), out = s.dir / "out.pdf";
    ScriptedEngine e;
    e.finds = {{U"Margaret Thornbury", "PERSON"}};
    run(src, out, e);
    Document doc = Document::open(out.string());
    // At 400 pages the name is known before the first page is written, and the capitals go. At 401
    // the first page is handled without that knowledge and keeps them.
    EXPECT_EQ(has(testing::mupdf_text(doc, 0), "THORNBURY"), pages == 401) << pages;
  }
}

TEST(PdfFiles, PagesWhoseTextCannotBeReadAreFlattenedWithoutTheRecogniser) {
  Scratch s;
  Builder b;
  int helv = b.object(HELV);
  std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
  std::string outlines = "BT /F1 12 Tf 72 760 Td (Margaret Thornbury) Tj ET\n";
  // Draws 45 filled boxes of 8 by 10 points in three rows of 15, from x 72 to 240 at heights 700,
  // 686 and 672. They have the size and spacing of letters but carry no text.
  for (int i = 0; i < 45; ++i) outlines += std::to_string(72 + (i % 15) * 12) + " " + std::to_string(700 - (i / 15) * 14) + " 8 10 re f\n";
  b.page(res, outlines);
  std::string garbage = "BT /F1 12 Tf 72 720 Td (";
  // The doubled backslash writes the octal escape \001 into the PDF string. Of 30 characters 20
  // are that control character and 10 the letter a, so most of the text layer cannot be read.
  for (int i = 0; i < 30; ++i) garbage += i % 3 ? "\\001" : "a";
  b.page(res, garbage + ") Tj ET");
  // An ordinary page beside the two others shows that flattening is decided page by page.
  b.page(res, "BT /F1 12 Tf 72 720 Td (An ordinary page of text that reads well.) Tj ET");
  ScriptedEngine e;
  e.finds = {{U"Margaret Thornbury", "PERSON"}};
  fs::path out = s.dir / "out.pdf";
  FileStats st = run(save(b, s, "in.pdf"), out, e);
  // Without the recogniser both pages are covered whole and lose their text.
  EXPECT_EQ(st.extra["warnings"],
            Json({"text recognition unavailable: images were covered completely",
                  "page 1: text drawn as outlines; read by text recognition and flattened to an image",
                  "page 2: unreadable text layer; read by text recognition and flattened to an image"}));
  EXPECT_FALSE(st.extra.contains("to_check"));
  const std::string text = pdftotext(out);
  EXPECT_FALSE(has(text, "Thornbury"));
  // Only this page may still give text: the other two have become images.
  EXPECT_TRUE(has(text, "reads well"));
}

TEST(PdfFiles, CommentsAndFieldsAreRedacted) {
  struct C {
    const char* name;
    std::string annots;  // a page annotation, PDF text
    const char* gone;    // a planted value that must leave every string
    const char* words;   // a warning still expected, or ""
  } cases[] = {
      {"note", "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(Call Margaret Thornbury)>>", "Thornbury", ""},
      {"field", "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/V(Margaret Thornbury)/Rect[0 0 100 20]>>", "Thornbury",
       ""},
  };
  for (const auto& c : cases) {
    Scratch s;
    Builder b;
    int helv = b.object(HELV);
    b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    int a = b.object(c.annots);
    fz_context* ctx = b.doc().ctx();
    guarded(ctx, "test", [&] {
      // Annots is created on the page and given a reference to the annotation, so the object is
      // shared and not copied. The array takes ownership of that reference.
      pdf_obj* arr = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 0), PDF_NAME(Annots), 1);
      pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), a, 0));
    });
    ScriptedEngine e = letter_engine();
    fs::path out = s.dir / "out.pdf";
    FileStats st = run(save(b, s, "in.pdf"), out, e);
    if (*c.gone) {
      std::string bytes;
      Document d = Document::open(out.string());
      pdf_obj* obj = d.resolve(d.item(d.resolve(d.get(d.page_obj(0), "Annots")), 0));
      // A note keeps its text under Contents and a field under V, so whichever of the two is
      // present is read.
      for (const char* key : {"Contents", "V"})
        if (d.get(obj, key)) bytes += text_of_string(d, d.get(obj, key));
      // The string must still be there with something in it. An annotation that had simply lost
      // its text would pass the check for the absent name.
      EXPECT_FALSE(bytes.empty()) << c.name;
      EXPECT_FALSE(has(bytes, c.gone)) << c.name << ": " << bytes;
    }
    // Runs for a case that names an expected warning; with empty words the message is not looked
    // at.
    if (*c.words) {
      ASSERT_TRUE(st.message.has_value()) << c.name;
      EXPECT_TRUE(has(*st.message, c.words)) << c.name << ": " << *st.message;
    }
  }
}

}  // namespace
}  // namespace tw::pdf
