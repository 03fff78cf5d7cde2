// Renders the test pictures of office papers that the cover plan is checked
// on: a letter under a letterhead, a tenancy form, a bank statement, a
// cheque, a driving-licence mock-up, a signature block and a passport data
// page, all of made-up people. Each page is drawn with MuPDF's own fonts to a
// grey PNG, and its table of texts that must be covered and texts that must
// stay readable is written beside it in pictures.json.
//
//   tw-picture-fixtures OUTDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

// The order is a contract: font_of uses each value as an index into its table of font names, so a
// face added or moved here must be added or moved there too.
enum class Face { sans, bold, serif, italic, mono };

// One text drawn with its left edge at x and its baseline at y (pixels).
struct Text {
  // size becomes the scale of the glyphs, so it is the em in pixels. Nothing wraps: a text too
  // long for its page runs off the right edge.
  float x, y, size;
  Face face;
  const char* text;
};

// A ruled line from (x0, y0) to (x1, y1).
struct Rule {
  float x0, y0, x1, y1;
};

// A firm named after its owner ("Halvorsen Roofing") keeps its trade words
// and legal form readable while the owner's name is covered, so only those
// are listed as kept.
struct Page {
  // Stem of the PNG's file name, which pictures.json refers to: two pages with one name would
  // overwrite each other's picture.
  const char* name;
  // Texts and rules are placed in these same pixels from the top left, so a new size crops or
  // extends the page but does not rescale it.
  int width, height;
  std::vector<Text> texts;
  std::vector<Rule> rules;
  // Personal values as (kind, text): every character must end up under a cover.
  std::vector<std::pair<const char*, const char*>> cover;
  // Like cover, copied to the manifest as it stands. Nothing here checks that an entry occurs in
  // texts, so a change to a drawn text has to be repeated in these lists by hand.
  std::vector<const char*> keep;   // the organisation's own data and the form's wording: never covered
};

// The people, addresses and numbers are invented; the routing number passes
// the bank check digit so that the cheque rule can find it.
const std::vector<Page>& pages() {
  // Built on the first call and kept for the whole run. One cover entry may stand for several
  // places: "Tregarthen" is both in the letter's addressee line and in its greeting. The check on
  // 021000021 weights the digits 3, 7, 1 in turn: 2*7 + 1*1 + 2*7 + 1*1 = 30, a multiple of 10, so
  // changing a single digit would make it fail.
  static const std::vector<Page> all = {
      {"letter",
       1200,
       1100,
       {
           {40, 60, 34, Face::bold, "Cedar Ridge Mortgage Co."},
           {760, 50, 26, Face::sans, "400 Harbor Blvd"},
           {760, 86, 26, Face::sans, "Portland, OR 97201"},
           {760, 122, 26, Face::sans, "(503) 555-0188"},
           {40, 230, 28, Face::sans, "Ms Bronwen Tregarthen"},
           {40, 268, 28, Face::sans, "27 Juniper Court, Apt 5"},
           {40, 306, 28, Face::sans, "Salem, OR 97301"},
           {40, 390, 28, Face::sans, "14 March 2024"},
           {40, 470, 28, Face::sans, "Dear Ms Tregarthen,"},
           {40, 540, 28, Face::sans, "Thank you for your application. We have received"},
           {40, 578, 28, Face::sans, "the documents for your loan and will write again"},
           {40, 616, 28, Face::sans, "once our review is complete. Questions? Call us"},
           {40, 654, 28, Face::sans, "on (503) 555-0188."},
           {40, 740, 28, Face::sans, "Yours sincerely,"},
           {40, 800, 28, Face::sans, "Idris Pellow"},
           {40, 838, 28, Face::sans, "Loan Officer"},
       },
       {},
       {{"name", "Tregarthen"}, {"address", "27 Juniper Court, Apt 5"}, {"address", "Salem, OR 97301"}, {"name", "Idris Pellow"}},
       {"Cedar Ridge Mortgage Co.", "400 Harbor Blvd", "Portland, OR 97201", "(503) 555-0188", "Loan Officer",
        "Thank you for your application"}},

      {"tenancy",
       1200,
       1000,
       {
           {40, 60, 36, Face::bold, "TENANCY APPLICATION"},
           {40, 130, 26, Face::sans, "Landlord: Harbourside Lettings Ltd"},
           {40, 210, 26, Face::sans, "Tenant name: Morwenna Ashby"},
           {40, 260, 26, Face::sans, "Date of birth: 02/11/1986"},
           {40, 310, 26, Face::sans, "Current address: 88 Larch Avenue, Eugene, OR 97402"},
           {40, 360, 26, Face::sans, "Mobile: (541) 555-0173"},
           {40, 410, 26, Face::sans, "Email: m.ashby@example.net"},
           {40, 490, 26, Face::sans, "Employer: Marsh Valley Clinic"},
           {40, 540, 26, Face::sans, "Monthly rent: $1,450.00"},
           {40, 590, 26, Face::sans, "Invoice no: INV-20417"},
       },
       {},
       {{"name", "Morwenna Ashby"}, {"birth date", "02/11/1986"}, {"address", "88 Larch Avenue"}, {"phone", "(541) 555-0173"}, {"email", "m.ashby@example.net"}},
       {"TENANCY APPLICATION", "Harbourside Lettings Ltd", "Marsh Valley Clinic", "$1,450.00", "INV-20417",
        "Tenant name", "Date of birth"}},

      {"statement",
       1400,
       900,
       {
           {40, 60, 34, Face::bold, "FIRST HARBOR BANK"},
           {40, 110, 24, Face::sans, "Statement period 03/01/2024 - 03/31/2024"},
           {40, 170, 24, Face::sans, "Account holder: Tamsin Polglase"},
           {40, 210, 24, Face::sans, "Account number: 4417 2290 3318"},
           {40, 250, 24, Face::sans, "Routing number: 021000021"},
           {40, 330, 24, Face::bold, "Date"},
           {180, 330, 24, Face::bold, "Description"},
           {1150, 330, 24, Face::bold, "Amount"},
           {40, 380, 24, Face::mono, "03/04"},
           {180, 380, 24, Face::mono, "VENMO PAYMENT TO ADA QUILL"},
           {1150, 380, 24, Face::mono, "-45.00"},
           {40, 425, 24, Face::mono, "03/06"},
           {180, 425, 24, Face::mono, "HARBOR FUEL 40011234"},
           {1150, 425, 24, Face::mono, "-52.10"},
           {40, 470, 24, Face::mono, "03/09"},
           {180, 470, 24, Face::mono, "WIRE FROM HALVORSEN ROOFING LLC"},
           {1150, 470, 24, Face::mono, "1,200.00"},
           {40, 515, 24, Face::mono, "03/12"},
           {180, 515, 24, Face::mono, "CORNER GROCERY"},
           {1150, 515, 24, Face::mono, "-16.43"},
           {40, 560, 24, Face::mono, "03/15"},
           {180, 560, 24, Face::mono, "ZELLE PAYMENT TO KENWYN TREVAIL"},
           {1150, 560, 24, Face::mono, "-80.00"},
       },
       {{40, 345, 1360, 345}},
       {{"name", "Tamsin Polglase"}, {"account", "4417 2290 3318"}, {"payee", "ADA QUILL"}, {"payee", "KENWYN TREVAIL"}},
       {"FIRST HARBOR BANK", "021000021", "HARBOR FUEL", "ROOFING LLC", "CORNER GROCERY", "1,200.00",
        "Statement period"}},

      {"cheque",
       1400,
       640,
       {
           {40, 60, 26, Face::bold, "Tamsin Polglase"},
           {40, 96, 22, Face::sans, "19 Gorse Lane"},
           {40, 128, 22, Face::sans, "Bend, OR 97701"},
           {1150, 60, 26, Face::sans, "No. 0104"},
           {900, 150, 24, Face::sans, "Date 03/14/2024"},
           {40, 240, 24, Face::sans, "PAY TO THE ORDER OF"},
           {360, 240, 28, Face::italic, "Halvorsen Roofing Co."},
           {1100, 240, 28, Face::sans, "$ 1,200.00"},
           {40, 310, 24, Face::italic, "One thousand two hundred and 00/100 DOLLARS"},
           {40, 400, 26, Face::bold, "FIRST HARBOR BANK"},
           {40, 440, 22, Face::sans, "Memo roof repair"},
           {100, 570, 34, Face::mono, "021000021  4417229033  0104"},
       },
       {{340, 250, 1060, 250}, {40, 320, 1060, 320}, {820, 450, 1340, 450}},
       {{"name", "Tamsin Polglase"}, {"address", "19 Gorse Lane"}, {"account", "4417229033"}},
       {"FIRST HARBOR BANK", "021000021", "0104", "Roofing Co.", "1,200.00", "PAY TO THE ORDER OF"}},

      {"licence",
       1100,
       700,
       {
           {40, 60, 34, Face::bold, "OREGON"},
           {300, 60, 30, Face::bold, "DRIVER LICENSE"},
           {380, 150, 26, Face::sans, "4d DL 7312984"},
           {380, 200, 26, Face::sans, "1 TREGARTHEN"},
           {380, 245, 26, Face::sans, "2 BRONWEN ALYS"},
           {380, 290, 26, Face::sans, "8 27 JUNIPER CT"},
           {380, 335, 26, Face::sans, "SALEM OR 97301"},
           {380, 380, 26, Face::sans, "3 DOB 02/14/1986"},
           {380, 425, 26, Face::sans, "4a ISS 05/01/2020"},
           {380, 470, 26, Face::sans, "4b EXP 02/14/2028"},
           {760, 425, 26, Face::sans, "9 CLASS C"},
           {760, 470, 26, Face::sans, "15 SEX F"},
       },
       {{40, 100, 340, 100}, {40, 100, 40, 520}, {340, 100, 340, 520}, {40, 520, 340, 520}},
       {{"name", "TREGARTHEN"}, {"name", "BRONWEN ALYS"}, {"address", "27 JUNIPER CT"}, {"id number", "7312984"}, {"birth date", "02/14/1986"}},
       {"OREGON", "DRIVER LICENSE", "CLASS C"}},

      {"signatures",
       1300,
       600,
       {
           {40, 60, 28, Face::sans, "Signed by the parties on 14 March 2024."},
           {60, 220, 32, Face::italic, "Morwenna Ashby"},
           {60, 290, 24, Face::sans, "Tenant signature"},
           {700, 220, 28, Face::sans, "Harbourside Lettings Ltd"},
           {700, 290, 24, Face::sans, "For the landlord"},
           {60, 420, 24, Face::sans, "Witness: Kenwyn Trevail"},
       },
       {{60, 250, 560, 250}, {700, 250, 1200, 250}},
       {{"name", "Morwenna Ashby"}, {"name", "Kenwyn Trevail"}},
       {"Harbourside Lettings Ltd", "Tenant signature", "For the landlord"}},

      {"passport",
       1400,
       800,
       {
           {40, 60, 34, Face::bold, "PASSPORT"},
           {400, 60, 24, Face::sans, "Type P   Code UTO   Passport No. 548213067"},
           {400, 130, 22, Face::sans, "Surname"},
           {400, 165, 28, Face::sans, "POLGLASE"},
           {400, 215, 22, Face::sans, "Given names"},
           {400, 250, 28, Face::sans, "TAMSIN JOY"},
           {400, 300, 22, Face::sans, "Nationality"},
           {400, 335, 28, Face::sans, "UTOPIAN"},
           {400, 385, 22, Face::sans, "Date of birth"},
           {400, 420, 28, Face::sans, "12 AUG 1979"},
           {800, 385, 22, Face::sans, "Date of expiry"},
           {800, 420, 28, Face::sans, "11 AUG 2031"},
           {40, 640, 30, Face::mono, "P<UTOPOLGLASE<<TAMSIN<JOY<<<<<<<<<<<<<<<<<<<"},
           {40, 700, 30, Face::mono, "5482130671UTO7908127F3108115<<<<<<<<<<<<<<06"},
       },
       {{40, 100, 340, 100}, {40, 100, 40, 500}, {340, 100, 340, 500}, {40, 500, 340, 500}},
       {{"id number", "548213067"}, {"name", "POLGLASE"}, {"name", "TAMSIN JOY"}, {"birth date", "12 AUG 1979"},
        {"mrz", "P<UTOPOLGLASE<<TAMSIN<JOY"}, {"mrz", "5482130671UTO7908127F3108115"}},
       {"PASSPORT", "Surname", "Given names", "Nationality"}},
  };
  return all;
}

// The caller owns the returned reference and must drop it. The base 14 fonts are built into MuPDF,
// so the pictures do not depend on the fonts installed on the machine.
fz_font* font_of(fz_context* ctx, Face face) {
  static const char* const names[] = {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Italic", "Courier"};
  return fz_new_base14_font(ctx, names[static_cast<int>(face)]);
}

// Paints white, then the texts, then the rules over them, one unit to the pixel. A MuPDF error
// inside the fz_try frees the pixmap and is passed on to the fz_try in main, which gives up the
// remaining pages.
void render(fz_context* ctx, const Page& page, const std::string& path) {
  // Grey without an alpha channel, so one byte a pixel. It is made before fz_try: if this fails
  // there is nothing to free yet and the error goes straight to the caller.
  fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_gray(ctx), page.width, page.height, nullptr, 0);
  fz_device* dev = nullptr;
  fz_try(ctx) {
    // The samples of a new pixmap are not initialised, so the white paper has to be painted first.
    fz_clear_pixmap_with_value(ctx, pix, 255);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    const float black[] = {0.0f};
    for (const Text& t : page.texts) {
      fz_font* font = font_of(ctx, t.face);
      fz_text* text = fz_new_text(ctx);
      // Device space runs downwards: the glyphs are flipped upright.
      fz_matrix trm = fz_scale(t.size, -t.size);
      // e and f move the scaled glyph to its place. For {40, 60, 34} a glyph point (0.5, 0.7)
      // lands at x = 40 + 0.5*34 = 57 and y = 60 - 0.7*34 = 36.2, above the baseline.
      trm.e = t.x;
      trm.f = t.y;
      // Only collects the glyphs; fz_fill_text paints them. The returned pen position is ignored
      // because every text brings its own.
      fz_show_string(ctx, text, font, trm, t.text, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
      fz_fill_text(ctx, dev, text, fz_identity, fz_device_gray(ctx), black, 1.0f, fz_default_color_params);
      fz_drop_text(ctx, text);
      fz_drop_font(ctx, font);
    }
    fz_stroke_state* stroke = fz_new_stroke_state(ctx);
    // In pixels, as the transform is the identity: a horizontal rule at y = 345 covers 344 to 346.
    stroke->linewidth = 2.0f;
    for (const Rule& r : page.rules) {
      // Hides the parameter path inside this loop only; the save after the loop uses the file name
      // again.
      fz_path* path = fz_new_path(ctx);
      fz_moveto(ctx, path, r.x0, r.y0);
      fz_lineto(ctx, path, r.x1, r.y1);
      fz_stroke_path(ctx, dev, path, stroke, fz_identity, fz_device_gray(ctx), black, 1.0f, fz_default_color_params);
      fz_drop_path(ctx, path);
    }
    fz_drop_stroke_state(ctx, stroke);
    // Closing finishes the drawing, so it must come before the pixmap is saved.
    fz_close_device(ctx, dev);
    fz_save_pixmap_as_png(ctx, pix, path.c_str());
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when MuPDF gives no context or reports an error, and
// 0 otherwise. The manifest is written last, after all pages have been drawn.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tw-picture-fixtures OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // No lock functions are given, so this context may be used from one thread only.
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return 1;
  nlohmann::json manifest = nlohmann::json::array();
  int status = 0;
  fz_try(ctx) {
    for (const Page& page : pages()) {
      // The manifest holds the bare file name, without OUTDIR, so the directory can be moved as a
      // whole.
      const std::string picture = std::string(page.name) + ".png";
      render(ctx, page, (out / picture).string());
      nlohmann::json cover = nlohmann::json::array();
      // nlohmann reads a list of pairs that each start with a string as an object, so this appends
      // {"kind":"name","text":"Tregarthen"} and not nested arrays.
      for (const auto& [kind, text] : page.cover) cover.push_back({{"kind", kind}, {"text", text}});
      manifest.push_back({{"picture", picture}, {"cover", cover}, {"keep", page.keep}});
    }
  }
  // Pictures drawn before the error stay on disk, but main returns before it touches
  // pictures.json.
  fz_catch(ctx) {
    std::fprintf(stderr, "tw-picture-fixtures: %s\n", fz_caught_message(ctx));
    status = 1;
  }
  fz_drop_context(ctx);
  if (status) return status;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  // Keys come out sorted: cover, keep, picture.
  std::ofstream(out / "pictures.json") << manifest.dump(1) << "\n";
  return 0;
}
