// Renders papers of made-up people (a letter under a letterhead, a
// registration form, an ID card, a shop receipt, a screenshot of a mail, a
// solicitor's notice in small serif type, an invoice, a payslip) as a scanner
// or a phone camera would give them: scanned at 150 or 300 dots per inch, or
// photographed (the page seen in perspective on a darker table, softened, lit
// unevenly, with sensor noise), upright or turned. Each picture is written in
// one of the picture formats, and pictures.json beside them
// lists, for each, its planted values (what a reader must no longer read on
// the copy), the organisation's own lines (what must stay readable), and the
// quarter turns that set it upright again.
//
//   tw-photo-letters OUTDIR          one picture of each paper, formats mixed
//   tw-photo-letters --all OUTDIR    every paper at 150 and 300 dpi, scanned and
//                                    photographed, turned 0, 90 and 180 degrees
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/picture.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

using tw::ocr::Mode;
using tw::ocr::Picture;

enum class Face { sans, bold, serif, italic, mono };

// One text with its left edge at x and its baseline at y, in points.
struct Text {
  float x, y, size;
  Face face;
  const char* text;
};

struct Paper {
  const char* name;
  float width, height;  // points
  std::vector<Text> texts;
  std::vector<const char*> planted;  // personal values: none may be read on the copy
  std::vector<const char*> kept;     // the organisation's own lines: still read on the copy
};

// Every person, address and number is invented.
const std::vector<Paper>& papers() {
  static const std::vector<Paper> all = {
      {"letter",
       595,
       560,
       {
           {40, 50, 20, Face::bold, "Brackwater Energy Ltd"},
           {40, 70, 10, Face::sans, "Unit 4, Quayside Park, Leeds LS10 1EF"},
           {40, 84, 10, Face::sans, "Telephone 0113 496 0210"},
           {40, 130, 11, Face::sans, "Mr Alaric Penhallow"},
           {40, 145, 11, Face::sans, "31 Foxglove Terrace"},
           {40, 160, 11, Face::sans, "Harrogate HG2 7QP"},
           {40, 200, 11, Face::sans, "12 May 2024"},
           {40, 235, 11, Face::sans, "Dear Mr Penhallow,"},
           {40, 260, 11, Face::sans, "Thank you for your call about the meter at your home. Your"},
           {40, 275, 11, Face::sans, "customer number is 70318246 and we will write to you at"},
           {40, 290, 11, Face::sans, "alaric.penhallow@example.net once the reading is checked."},
           {40, 305, 11, Face::sans, "You can also reach our team on 0113 496 0210."},
           {40, 345, 11, Face::sans, "Yours sincerely,"},
           {40, 385, 11, Face::italic, "Rosalind Tremayne"},
           {40, 400, 11, Face::sans, "Customer Services"},
       },
       {"Penhallow", "Alaric", "31 Foxglove Terrace", "HG2 7QP", "70318246", "alaric.penhallow@example.net",
        "Rosalind Tremayne"},
       {"Brackwater Energy", "Quayside Park", "Customer Services"}},

      {"form",
       595,
       420,
       {
           {40, 50, 18, Face::bold, "Northgate Leisure Centre"},
           {40, 68, 10, Face::sans, "Membership registration"},
           {40, 110, 11, Face::sans, "Full name: Wilhelmina Carrow"},
           {40, 135, 11, Face::sans, "Date of birth: 23/09/1984"},
           {40, 160, 11, Face::sans, "Home address: 9 Larkspur Road, York YO24 3BN"},
           {40, 185, 11, Face::sans, "Mobile: 07700 900461"},
           {40, 210, 11, Face::sans, "Email: w.carrow@example.com"},
           {40, 235, 11, Face::sans, "Membership no: NLC-448170"},
           {40, 275, 11, Face::sans, "Signed: W. Carrow"},
       },
       {"Wilhelmina Carrow", "23/09/1984", "9 Larkspur Road", "YO24 3BN", "07700 900461", "w.carrow@example.com",
        "448170"},
       {"Northgate Leisure Centre", "Membership registration"}},

      {"idcard",
       243,
       153,
       {
           {12, 22, 11, Face::bold, "Harbourline Transit"},
           {12, 34, 7, Face::sans, "STAFF IDENTITY CARD"},
           {90, 60, 9, Face::sans, "Name: Oswin Kettleby"},
           {90, 76, 9, Face::sans, "Staff no: 5520193"},
           {90, 92, 9, Face::sans, "DOB: 04/02/1991"},
           {90, 108, 9, Face::sans, "Depot: Eastfield"},
       },
       {"Oswin Kettleby", "5520193", "04/02/1991"},
       {"Harbourline Transit"}},

      {"receipt",
       230,
       330,
       {
           {20, 30, 12, Face::bold, "FERNLEY HARDWARE"},
           {20, 44, 8, Face::mono, "22 Mill Lane, Otley LS21 1AA"},
           {20, 70, 8, Face::mono, "Receipt 000481  14/05/2024"},
           {20, 95, 8, Face::mono, "Paint 2.5L        24.99"},
           {20, 108, 8, Face::mono, "Brushes            6.49"},
           {20, 121, 8, Face::mono, "TOTAL             31.48"},
           {20, 146, 8, Face::mono, "Card ************4417"},
           {20, 170, 8, Face::mono, "Loyalty member:"},
           {20, 183, 8, Face::mono, "Tobias Wrenfield"},
           {20, 196, 8, Face::mono, "Member no 88105327"},
           {20, 222, 8, Face::mono, "Thank you for shopping"},
       },
       {"Tobias Wrenfield", "88105327"},
       {"FERNLEY HARDWARE", "Mill Lane"}},

      {"mail",
       640,
       360,
       {
           {20, 28, 12, Face::bold, "Inbox"},
           {20, 60, 10, Face::sans, "From: Imogen Saltash <imogen.saltash@example.org>"},
           {20, 76, 10, Face::sans, "To: Bookings <bookings@pellworth-hotels.com>"},
           {20, 92, 10, Face::sans, "Subject: Room for two nights"},
           {20, 125, 10, Face::sans, "Hello, I would like to book a double room from 3 June."},
           {20, 141, 10, Face::sans, "Please call me on 07700 900812 to confirm."},
           {20, 173, 10, Face::sans, "Kind regards,"},
           {20, 189, 10, Face::sans, "Imogen Saltash"},
           {20, 205, 10, Face::sans, "14 Rowan Close, Bath BA2 4RT"},
       },
       {"Imogen Saltash", "imogen.saltash@example.org", "07700 900812", "14 Rowan Close", "BA2 4RT"},
       {"Room for two nights"}},

      {"notice",
       595,
       420,
       {
           {40, 50, 16, Face::serif, "Whitmore & Lusk Solicitors"},
           {40, 66, 9, Face::serif, "5 Chancery Row, Norwich NR2 1HE"},
           {40, 110, 9, Face::serif, "Our client: Mrs Gwendolyn Arbuthnot-Sayle"},
           {40, 124, 9, Face::serif, "of Flat 3, 77 Wensum Street, Norwich NR3 1HY"},
           {40, 150, 9, Face::serif, "Born 17 October 1952, NHS number 485 777 3456"},
           {40, 176, 9, Face::serif, "Please reply to d.okonkwo-baird@whitmorelusk.co.uk"},
           {40, 190, 9, Face::serif, "or telephone Dele Okonkwo-Baird on 01603 555 201."},
       },
       {"Gwendolyn", "Arbuthnot-Sayle", "77 Wensum Street", "NR3 1HY", "17 October 1952", "485 777 3456"},
       {"Whitmore & Lusk"}},

      {"invoice",
       595,
       470,
       {
           {40, 50, 18, Face::bold, "Kestrel Glazing Services"},
           {380, 45, 9, Face::sans, "8 Anvil Yard, Derby DE1 3QT"},
           {380, 58, 9, Face::sans, "VAT no GB 294 7731 08"},
           {40, 100, 14, Face::bold, "INVOICE"},
           {40, 125, 10, Face::sans, "Invoice number: KG-2024-0917"},
           {40, 160, 10, Face::bold, "Bill to:"},
           {40, 175, 10, Face::sans, "Ms Perpetua Ollerenshaw"},
           {40, 190, 10, Face::sans, "2 Thistle Mews"},
           {40, 205, 10, Face::sans, "Matlock DE4 5LX"},
           {40, 245, 10, Face::sans, "Replacement window, front bedroom      420.00"},
           {40, 260, 10, Face::sans, "Total due                               420.00"},
           {40, 300, 10, Face::sans, "Paid by transfer from account 40-22-17 61938205"},
           {40, 315, 10, Face::sans, "Customer phone: 01629 555 318"},
       },
       {"Perpetua Ollerenshaw", "2 Thistle Mews", "DE4 5LX", "61938205", "01629 555 318"},
       {"Kestrel Glazing Services", "Anvil Yard", "KG-2024-0917"}},

      {"payslip",
       595,
       400,
       {
           {40, 50, 16, Face::bold, "Ashby Moor Foods plc"},
           {40, 70, 10, Face::sans, "Payslip for May 2024"},
           {40, 110, 10, Face::sans, "Employee: Cuthbert Fennimore"},
           {300, 110, 10, Face::sans, "Employee no: 30418"},
           {40, 130, 10, Face::sans, "NI number: QQ 12 34 56 C"},
           {300, 130, 10, Face::sans, "Tax code: 1257L"},
           {40, 170, 10, Face::mono, "Basic pay            2,450.00"},
           {40, 185, 10, Face::mono, "Income tax            -281.20"},
           {40, 200, 10, Face::mono, "Net pay              1,886.40"},
           {40, 240, 10, Face::sans, "Paid to sort code 20-45-77, account 83017264"},
       },
       {"Cuthbert Fennimore", "30418", "QQ 12 34 56 C", "83017264"},
       // A firm named after a person keeps only its trade words and legal form,
       // which a reader may not make out beside the box.
       {"Payslip for May 2024"}},
  };
  return all;
}

fz_font* font_of(fz_context* ctx, Face face) {
  static const char* const names[] = {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Italic", "Courier"};
  return fz_new_base14_font(ctx, names[static_cast<int>(face)]);
}

// The paper drawn in grey at `dpi`.
Picture render(fz_context* ctx, const Paper& paper, int dpi) {
  const float scale = dpi / 72.0f;
  const int w = static_cast<int>(paper.width * scale), h = static_cast<int>(paper.height * scale);
  fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_gray(ctx), w, h, nullptr, 0);
  fz_device* dev = nullptr;
  Picture out(Mode::grey, w, h);
  fz_try(ctx) {
    fz_clear_pixmap_with_value(ctx, pix, 255);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    const float black[] = {0.0f};
    for (const Text& t : paper.texts) {
      fz_font* font = font_of(ctx, t.face);
      fz_text* text = fz_new_text(ctx);
      // Device space runs downwards: the glyphs are flipped upright.
      fz_matrix trm = fz_scale(t.size * scale, -t.size * scale);
      trm.e = t.x * scale;
      trm.f = t.y * scale;
      fz_show_string(ctx, text, font, trm, t.text, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
      fz_fill_text(ctx, dev, text, fz_identity, fz_device_gray(ctx), black, 1.0f, fz_default_color_params);
      fz_drop_text(ctx, text);
      fz_drop_font(ctx, font);
    }
    fz_close_device(ctx, dev);
    const unsigned char* s = fz_pixmap_samples(ctx, pix);
    const int stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < h; ++y) std::copy_n(s + static_cast<size_t>(y) * stride, w, out.row(y));
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { throw std::runtime_error(fz_caught_message(ctx)); }
  return out;
}

// A fixed stream of numbers, so every run writes the same pictures.
struct Noise {
  uint32_t state;
  int next(int spread) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 16) % (2 * spread + 1)) - spread;
  }
};

using Matrix = std::array<double, 9>;

// The homography taking the four points `from` to the four points `to`.
Matrix homography(const std::array<std::array<double, 2>, 4>& from, const std::array<std::array<double, 2>, 4>& to) {
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = from[i][0], y = from[i][1], u = to[i][0], v = to[i][1];
    double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    std::copy_n(r0, 9, a[2 * i]);
    std::copy_n(r1, 9, a[2 * i + 1]);
  }
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix m{};
  for (int i = 0; i < 8; ++i) m[i] = a[i][8] / a[i][i];
  m[8] = 1;
  return m;
}

// Two box blurs of radius r, across and down: close to a Gaussian.
void soften(Picture& p, int r) {
  const int c = p.channels();
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint8_t> line;
    for (int y = 0; y < p.height; ++y) {
      line.assign(p.row(y), p.row(y) + p.stride());
      for (int x = 0; x < p.width; ++x)
        for (int k = 0; k < c; ++k) {
          int sum = 0, n = 0;
          for (int d = -r; d <= r; ++d) {
            const int xx = std::clamp(x + d, 0, p.width - 1);
            sum += line[static_cast<size_t>(xx) * c + k];
            ++n;
          }
          p.row(y)[static_cast<size_t>(x) * c + k] = static_cast<uint8_t>(sum / n);
        }
    }
    std::vector<uint8_t> column(static_cast<size_t>(p.height));
    for (int x = 0; x < p.width; ++x)
      for (int k = 0; k < c; ++k) {
        for (int y = 0; y < p.height; ++y) column[y] = p.row(y)[static_cast<size_t>(x) * c + k];
        for (int y = 0; y < p.height; ++y) {
          int sum = 0, n = 0;
          for (int d = -r; d <= r; ++d) {
            sum += column[std::clamp(y + d, 0, p.height - 1)];
            ++n;
          }
          p.row(y)[static_cast<size_t>(x) * c + k] = static_cast<uint8_t>(sum / n);
        }
      }
  }
}

// The page as a phone would photograph it lying on a table: seen at a slant
// (each corner moved by a few per cent), softened, lit more on one side, in
// warm colour, with sensor noise.
Picture photographed(const Picture& page, uint32_t seed) {
  const int w = page.width * 108 / 100, h = page.height * 108 / 100;
  const double W = w, H = h;
  const std::array<std::array<double, 2>, 4> corners = {{{0.05 * W, 0.03 * H},
                                                         {0.97 * W, 0.05 * H},
                                                         {0.94 * W, 0.96 * H},
                                                         {0.02 * W, 0.93 * H}}};
  const std::array<std::array<double, 2>, 4> page_corners = {
      {{0, 0}, {double(page.width), 0}, {double(page.width), double(page.height)}, {0, double(page.height)}}};
  const Matrix back = homography(corners, page_corners);
  Picture out(Mode::rgb, w, h);
  Noise noise{seed};
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out.row(y);
    for (int x = 0; x < w; ++x) {
      const double d = back[6] * x + back[7] * y + back[8];
      const double sx = (back[0] * x + back[1] * y + back[2]) / d, sy = (back[3] * x + back[4] * y + back[5]) / d;
      double v;
      bool paper = sx >= 0 && sy >= 0 && sx < page.width - 1 && sy < page.height - 1;
      if (paper) {
        const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        const double fx = sx - x0, fy = sy - y0;
        const uint8_t* r0 = page.row(y0) + x0;
        const uint8_t* r1 = page.row(y0 + 1) + x0;
        v = (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
      } else {
        v = 70;  // the table
      }
      // Light falls from the upper left and fades by a third across the page.
      const double light = 1.0 - 0.33 * (0.6 * x / W + 0.4 * y / H);
      const double rgb[3] = {v * light, v * light * 0.96, v * light * 0.88};
      for (int k = 0; k < 3; ++k)
        o[3 * x + k] = static_cast<uint8_t>(std::clamp(static_cast<int>(rgb[k]) + noise.next(6), 0, 255));
    }
  }
  soften(out, std::max(1, page.width / 1200));
  return out;
}

std::vector<uint8_t> as_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The picture in the format its extension names.
std::vector<uint8_t> encoded(const Picture& p, const std::string& ext) {
  if (ext == ".png") return tw::ocr::encode_png(p);
  if (ext == ".jpg") return tw::ocr::encode_jpeg(p, nullptr, 88);
  if (ext == ".webp") return tw::ocr::encode_webp(p, false, 90);
  if (ext == ".bmp") {
    tw::ocr::Bitmap b;
    b.picture = p.to_rgb();
    return as_bytes(tw::ocr::encode_bmp(b));
  }
  if (ext == ".gif") {
    Picture pal(Mode::palette, p.width, p.height);
    const Picture grey = p.converted(Mode::grey);
    for (int i = 0; i < 256; ++i) pal.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 255});
    pal.pixels = grey.pixels;
    return tw::ocr::encode_gif(pal);
  }
  throw std::runtime_error("no writer for " + ext);
}

struct Shot {
  int dpi;
  bool photo;
  int turn;  // degrees counter-clockwise
  std::string ext;
};

std::string shot_name(const Paper& paper, const Shot& s) {
  return std::string(paper.name) + "-" + (s.photo ? "photo" : "scan") + std::to_string(s.dpi) +
         (s.turn ? "-turn" + std::to_string(s.turn) : "") + s.ext;
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc == 3 && std::string(argv[1]) == "--all";
  if (argc != 2 && !all) {
    std::fprintf(stderr, "usage: tw-photo-letters [--all] OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[argc - 1];
  std::filesystem::create_directories(out);
  // One picture of each paper: every format, photographed and scanned, turned and not.
  const std::vector<Shot> mixed = {{300, true, 0, ".jpg"},  {300, false, 90, ".png"}, {300, true, 180, ".webp"},
                                   {300, false, 0, ".bmp"}, {150, true, 0, ".gif"}};
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return 1;
  nlohmann::json manifest = nlohmann::json::array();
  try {
    uint32_t seed = 7;
    for (size_t i = 0; i < papers().size(); ++i) {
      const Paper& paper = papers()[i];
      std::vector<Shot> shots;
      if (all) {
        for (int dpi : {150, 300})
          for (bool photo : {false, true})
            for (int turn : {0, 90, 180}) shots.push_back({dpi, photo, turn, photo ? ".jpg" : ".png"});
      } else {
        shots.push_back(mixed[i % mixed.size()]);
      }
      for (const Shot& s : shots) {
        Picture p = render(ctx, paper, s.dpi);
        if (s.photo) p = photographed(p, seed++);
        if (s.turn) p = p.turned(s.turn);
        const std::string name = shot_name(paper, s);
        const std::vector<uint8_t> bytes = encoded(p, s.ext);
        std::ofstream(out / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Turned counter-clockwise by `turn`: the same turn clockwise sets it upright.
        manifest.push_back({{"picture", name}, {"upright", s.turn}, {"planted", paper.planted}, {"kept", paper.kept}});
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw-photo-letters: %s\n", e.what());
    fz_drop_context(ctx);
    return 1;
  }
  fz_drop_context(ctx);
  std::ofstream(out / "pictures.json") << manifest.dump(1) << "\n";
  return 0;
}
