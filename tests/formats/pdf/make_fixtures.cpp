// Writes the PDF fixtures of the PDF tests through MuPDF. Run by
// make_fixtures.sh, which first cuts a TrueType font down to ASCII so the
// files stay small; the output is committed beside this generator.
//
//   layout.pdf  page 1: letter-spaced, typed-spaced, justified and hyphenated
//               lines, a signature over a title, two pieces far apart on one
//               baseline, text outside the page box;
//               page 2: two columns; page 3: turned by 90 degrees;
//               page 4: text inside a form XObject painted twice.
//   fonts.pdf   one page: a standard font, an embedded TrueType font, a Type 3
//               font and a composite font with Identity-H encoding.
//   letters.pdf three one-page letters with planted personal values beside
//               the sender company's own data: page 1 in a standard font,
//               page 2 in an embedded TrueType font, page 3 in a composite
//               font; page 1 also has a link over the signer's name.
//   turned.pdf  the same letter's values drawn with turned text matrices:
//               page 1 a margin note going up the page (90 degrees, a
//               standard font) beside level lines; page 2 a stamp set at 12
//               degrees in an embedded TrueType font; pages 3 and 4 level
//               lines drawn through a transformation turned by 90 and by 12
//               degrees, each text matrix turning its line back upright, the
//               rest of each line after a value placed by a text matrix of
//               its own.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/formats/pdf/pdf_builder.h"

using tw::pdf::testing::Builder;

namespace {

std::string ref(int num) { return std::to_string(num) + " 0 R"; }

void make_layout(const std::string& out) {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  std::string res = "<</Font<</F1 " + ref(helv) + ">>>>";
  b.page(res,
         "BT /F1 12 Tf 72 720 Td (Invoice for John Smith) Tj ET\n"
         "BT /F1 12 Tf 6 Tc 72 690 Td (JOHN SMITH) Tj 0 Tc ET\n"
         "BT /F1 12 Tf 72 660 Td (S M I T H) Tj ET\n"
         "BT /F1 12 Tf 72 630 Td (A B C and 1 2 3) Tj ET\n"
         "BT /F1 12 Tf 72 600 Td (Left part) Tj 300 0 Td (Right part) Tj ET\n"
         "BT /F1 11 Tf 72 560 Td 3.2 Tw (This paragraph is set justified with a word) Tj\n"
         "0 -13 Td 0 Tw (spacing and continues with an exam-) Tj\n"
         "0 -13 Td (ple of a broken word.) Tj ET\n"
         "BT /F1 11 Tf 72 480 Td (Jane Doe) Tj 0 -13 Td (Director) Tj ET\n"
         "BT /F1 12 Tf -200 100 Td (Hidden Outside) Tj ET\n");
  b.page(res,
         "BT /F1 10 Tf 72 720 Td (Left column one) Tj 0 -12 Td (Left column two) Tj ET\n"
         "BT /F1 10 Tf 320 720 Td (Right column one) Tj 0 -12 Td (Right column two) Tj ET\n");
  b.page(res, "BT /F1 12 Tf 72 720 Td (Rotated page text) Tj ET\n", 90);
  int form = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 300 50]/Resources<</Font<</F1 " + ref(helv) + ">>>>>>",
                      "BT /F1 12 Tf 0 10 Td (Form text) Tj ET");
  b.page("<</Font<</F1 " + ref(helv) + ">>/XObject<</Fm0 " + ref(form) + ">>>>",
         "BT /F1 12 Tf 72 720 Td (Page text) Tj ET\n"
         "q 1 0 0 1 72 600 cm /Fm0 Do Q\nq 1 0 0 1 72 500 cm /Fm0 Do Q\n");
  b.save(out);
}

std::string hex4(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

void make_fonts(const std::string& ttf, const std::string& out) {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  int tt = b.simple_font(ttf);
  int cid = b.cid_font(ttf);
  int proc_a = b.stream("<<>>", "500 0 0 0 400 500 d1 0 0 400 500 re f");
  int proc_b = b.stream("<<>>", "500 0 0 0 400 700 d1 50 0 300 700 re f");
  int t3 = b.object("<</Type/Font/Subtype/Type3/FontBBox[0 0 500 700]/FontMatrix[0.001 0 0 0.001 0 0]"
                    "/CharProcs<</a " + ref(proc_a) + "/b " + ref(proc_b) + ">>"
                    "/Encoding<</Type/Encoding/Differences[97/a/b]>>/FirstChar 97/LastChar 98/Widths[500 500]>>");
  std::string composite;
  for (char c : std::string("Composite font")) composite += hex4(Builder::glyph_of(ttf, static_cast<unsigned char>(c)));
  b.page("<</Font<</F1 " + ref(helv) + "/F2 " + ref(tt) + "/F3 " + ref(t3) + "/F4 " + ref(cid) + ">>>>",
         "BT /F1 12 Tf 72 720 Td (Base fourteen) Tj ET\n"
         "BT /F2 12 Tf 72 690 Td (Embedded TrueType) Tj ET\n"
         "BT /F3 12 Tf 72 660 Td (abba) Tj ET\n"
         "BT /F4 12 Tf 72 630 Td <" + composite + "> Tj ET\n");
  b.save(out);
}

// The letter's lines, top to bottom; personal values: Margaret Thornbury,
// 07700 900461, m.thornbury@example.org, 14 Larch Road; the company's own:
// Halvern Instruments Ltd, 2 Quay Street, Bristol, 0117 496 0300.
const char* const LETTER[] = {
    "Halvern Instruments Ltd",
    "2 Quay Street, Bristol BS1 4XY",
    "Tel 0117 496 0300",
    "",
    "Dear Margaret Thornbury,",
    "Thank you for your call on 07700 900461 about the order.",
    "We will write to m.thornbury@example.org and to 14 Larch Road",
    "once the parts arrive. Ms Thornbury may also visit us.",
    "",
    "Yours sincerely,",
    "Halvern Instruments Ltd",
};

std::string letter_stream(const std::string& font, const std::function<std::string(const std::string&)>& show) {
  std::string out = "BT /" + font + " 11 Tf 72 740 Td 14 TL\n";
  for (const char* line : LETTER) out += show(line) + " Tj T*\n";
  return out + "ET\n";
}

void make_letters(const std::string& ttf, const std::string& out) {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  int tt = b.simple_font(ttf);
  int cid = b.cid_font(ttf);
  auto literal = [](const std::string& s) {
    std::string o = "(";
    for (char c : s) {
      if (c == '(' || c == ')' || c == '\\') o += '\\';
      o += c;
    }
    return o + ")";
  };
  auto glyphs = [&](const std::string& s) {
    std::string o = "<";
    for (char c : s) o += hex4(Builder::glyph_of(ttf, static_cast<unsigned char>(c)));
    return o + ">";
  };
  b.page("<</Font<</F1 " + ref(helv) + ">>>>", letter_stream("F1", literal));
  b.page("<</Font<</F2 " + ref(tt) + ">>>>", letter_stream("F2", literal));
  b.page("<</Font<</F3 " + ref(cid) + ">>>>", letter_stream("F3", glyphs));
  int link = b.object("<</Type/Annot/Subtype/Link/Rect[72 670 250 684]/Border[0 0 0]"
                      "/A<</S/URI/URI(https://example.org/contact)>>>>");
  fz_context* ctx = b.doc().ctx();
  tw::pdf::guarded(ctx, "cannot add link", [&] {
    pdf_obj* page = pdf_lookup_page_obj(ctx, b.doc().raw(), 0);
    pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
    pdf_array_push_drop(ctx, annots, pdf_new_indirect(ctx, b.doc().raw(), link, 0));
  });
  b.save(out);
}

void make_turned(const std::string& ttf, const std::string& out) {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  int tt = b.simple_font(ttf);
  std::string res = "<</Font<</F1 " + ref(helv) + "/F2 " + ref(tt) + ">>>>";
  b.page(res,
         "BT /F1 11 Tf 72 740 Td 14 TL (Halvern Instruments Ltd) Tj T* (Tel 0117 496 0300) Tj T* T*\n"
         "(Dear Margaret Thornbury,) Tj T* (Thank you for your order.) Tj ET\n"
         "BT /F1 9 Tf 0 1 -1 0 40 220 Tm (File of Margaret Thornbury, tel 07700 900461, kept by Halvern) Tj ET\n");
  // cos and sin of 12 degrees.
  b.page(res,
         "BT /F2 11 Tf 72 740 Td (Halvern Instruments Ltd) Tj ET\n"
         "BT /F2 14 Tf 0.97815 0.20791 -0.20791 0.97815 150 420 Tm (Received from Margaret Thornbury on 3 May) Tj "
         "0 -18 Td (Call 07700 900461 to confirm) Tj ET\n");
  // The lines start at x 72, at y 700 and 686 (page 3) or 600 and 586 (page
  // 4); each line's second text matrix starts where the Helvetica advances
  // of its first part end.
  const std::string lines = "(Dear Margaret Thornbury, ) Tj {2} Tm (thank you for your call.) Tj\n"
                            "{3} Tm (Call 07700 900461 ) Tj {4} Tm (about the order.) Tj ET Q\n";
  auto fill = [](std::string text, const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      std::string key = "{" + std::to_string(i) + "}";
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), values[i]);
    }
    return text;
  };
  const std::string header = "BT /F1 11 Tf 72 740 Td (Halvern Instruments Ltd) Tj ET\n";
  b.page(res, header + fill("q {0} cm BT /F1 11 Tf {1} Tm " + lines,
                            {"0 1 -1 0 612 0", "0 -1 1 0 700 540", "0 -1 1 0 700 409.793", "0 -1 1 0 686 540",
                             "0 -1 1 0 686 444.608"}));
  const std::string back = "0.97815 -0.20791 0.20791 0.97815 ";
  b.page(res, header + fill("q {0} cm BT /F1 11 Tf {1} Tm " + lines,
                            {"0.97815 0.20791 -0.20791 0.97815 0 0", back + "195.173 571.92", back + "322.535 544.849",
                             back + "192.262 558.226", back + "285.57 538.393"}));
  b.save(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fixtures FONT.ttf OUTDIR\n");
    return 2;
  }
  std::string dir = argv[2];
  make_layout(dir + "/layout.pdf");
  make_fonts(argv[1], dir + "/fonts.pdf");
  make_letters(argv[1], dir + "/letters.pdf");
  make_turned(argv[1], dir + "/turned.pdf");
  return 0;
}
