// Writes the self-test folder. Every name, address, number and company in it
// is invented and fixed here; the Office files come from the package writers
// the legacy converters use, the PDFs and the scanned picture from MuPDF, and
// the picture's PNG bytes from the recogniser's codecs.
#include "app/selftest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "formats/legacy/pptx_writer.h"
#include "formats/legacy/word_package.h"
#include "formats/legacy/xlsx_writer.h"
#include "formats/pdf/mupdf.h"
#include "ocr/codecs.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// The invented people, company and numbers. The IBAN's check digits and the
// card's Luhn digit are right, so that the detectors take them for real ones.
constexpr const char* COMPANY = "Harrowgate Supplies Ltd";
constexpr const char* PERSON_1 = "Imogen Thwaite-Ashby";
constexpr const char* PERSON_2 = "Rupert Calloway";
constexpr const char* PERSON_3 = "Светлана Горелова";
constexpr const char* ADDRESS_1 = "14 Larkspur Row, Bramcote";
constexpr const char* EMAIL_1 = "imogen.thwaiteashby@gmail.com";
constexpr const char* IBAN = "GB21 HBUK 4012 7658 3160 42";
constexpr const char* CARD = "4539 1726 0384 7152";
constexpr const char* SSN = "536-22-8471";
constexpr const char* STAFF_GIVEN[9] = {"Oliver", "Amelia", "Harry", "Isla", "George", "Freya", "Jack", "Poppy", "Thomas"};
constexpr const char* STAFF_SURNAMES[7] = {"Whitlock", "Pemberton", "Ashdown", "Fairbairn",
                                           "Hollins",  "Merriweather", "Cranshaw"};
constexpr const char* STAFF_DOMAIN = "harrowgate-supplies.co.uk";
constexpr int STAFF_RECORDS = 640;

// The five lines of the body text, each with its line break; the first four
// are ASCII, the last Cyrillic.
std::vector<std::string> body_lines() {
  // The order matters: invoice_pdf and memo_rtf take the first four lines by index and write their
  // bytes without any conversion, so a line that is not ASCII must stay after them.
  return {std::string("Services agreement between ") + COMPANY + " and " + PERSON_1 + ", " + ADDRESS_1 + ".\n",
          std::string("Email ") + EMAIL_1 + " Personal account IBAN " + IBAN + "\n",
          std::string("Card ") + CARD + " SSN " + SSN + "\n",
          std::string("Approved by ") + PERSON_2 + ", Finance Director, " + COMPANY + "\n",
          std::string("Подписант: ") + PERSON_3 + "\n"};
}

// Drops the last byte without looking at it, which fits body_lines, where each line ends in a
// one-byte break.
std::string without_break(const std::string& line) { return line.substr(0, line.size() - 1); }

// Writes a new file whole; the folder is new, so a file already there is a fault.
void put(const fs::path& file, std::string_view bytes) {
  // O_EXCL makes the open fail with EEXIST when the name is taken, even by a symbolic link, so
  // nothing is overwritten or followed.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  // One write may take only part of the bytes, so the loop drops what was accepted and carries on
  // with the rest. A call interrupted by a signal is repeated with the same bytes.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before the close, which may change errno. A write of zero bytes sets no errno, so it
      // is reported as EIO instead of looping forever.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw std::system_error(err, std::generic_category());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only here, so the file counts as written only when the
  // close succeeds.
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
}

// Cells are joined without quoting, so they must hold no comma, quote or line break. The comma
// depends on the line already having text: the first cell must not be empty, while an empty middle
// cell keeps its place, as {"a", "", "b"} gives "a,,b".
std::string csv_record(const std::vector<std::string>& cells) {
  std::string line;
  for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
  return line + "\n";
}

std::string staff_table() {
  std::string out = "employee,email,company\n";
  for (int i = 0; i < STAFF_RECORDS; ++i) {
    // Records 3 and 636, near the two ends of the table, carry the Cyrillic name. Elsewhere the
    // given name moves on at every record and the surname at every ninth: record 10 takes index 1
    // of both lists, and record 63 is back at index 0 of both.
    std::string name = i == 3 || i == 636
                           ? std::string(PERSON_3)
                           : std::string(STAFF_GIVEN[i % 9]) + " " + STAFF_SURNAMES[(i / 9) % 7];
    std::string number = std::to_string(i);
    // Pads to four digits, so 7 becomes "0007". The subtraction is unsigned and would wrap for a
    // number of five digits, so STAFF_RECORDS must not exceed 10000.
    number.insert(0, 4 - number.size(), '0');
    // The address carries the record's own index, so records that share a name still differ in
    // their address.
    out += csv_record({name, "staff" + number + "@" + STAFF_DOMAIN, COMPANY});
  }
  return out;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : from_utf8(utf8)) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
      continue;
    }
    // Characters beyond the 16-bit range become a surrogate pair. For U+1F600 the remainder is
    // 0xF600: its upper bits, 0x3D, give 0xD83D, and its lower ten, 0x200, give 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
  return out;
}

std::string contract_docx() {
  std::vector<std::u16string> paragraphs;
  // All five lines go in, the Cyrillic one included. The break is dropped because each line
  // becomes a paragraph of its own.
  for (const auto& line : body_lines()) paragraphs.push_back(utf16_of(without_break(line)));
  return legacy::word::paragraphs_package(paragraphs).bytes();
}

std::string register_xlsx() {
  legacy::xlsx::Book book;
  legacy::xlsx::Sheet& sheet = book.sheets.emplace_back();
  sheet.title = "Sheet1";
  sheet.columns.push_back({.first = 0, .last = 2, .width = 32});  // wide enough to show every value whole
  // The second row repeats the first record of payroll.csv, so the same values occur in two kinds
  // of file.
  const std::vector<std::vector<std::string>> rows = {{"Name", "IBAN", "Company"}, {PERSON_1, IBAN, COMPANY}};
  for (uint32_t r = 0; r < rows.size(); ++r)
    for (uint16_t c = 0; c < rows[r].size(); ++c)
      sheet.cells.push_back({.row = r, .col = c, .kind = legacy::xlsx::Kind::text, .text = rows[r][c]});
  return legacy::xlsx::write(book);
}

// Only `text` is escaped. `name` and `placeholder` go into the XML as they are, so they must be
// well formed already, `placeholder` being a whole element.
std::string text_shape(int id, const std::string& name, const std::string& placeholder, const std::string& text) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>" + placeholder +
         "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-GB\"/><a:t>" +
         legacy::word::xml_text(std::string_view(text)) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string board_pptx() {
  legacy::pptx::Presentation deck;
  legacy::pptx::Slide& slide = deck.add_slide();
  slide.layout = legacy::pptx::Slide::Layout::title_and_content;
  slide.shapes = text_shape(2, "Title 1", "<p:ph type=\"title\"/>", "Board update") +
                 text_shape(3, "Content Placeholder 2", "<p:ph idx=\"1\"/>",
                            std::string("Presented by ") + PERSON_2 + " for " + COMPANY);
  // The shapes above took ids 2 and 3 by hand, and ids must be unique within a slide, so the next
  // free one is 4.
  slide.next_id = 4;
  return deck.bytes();
}

// Makes a PDF literal string. Parentheses delimit it and the backslash escapes, so each gets a
// backslash in front: a(b) becomes (a\(b\)). Other bytes pass unchanged, which suits ASCII input.
std::string pdf_string(const std::string& ascii) {
  std::string out = "(";
  for (char c : ascii) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A new page of the document with one resource dictionary entry
// (`kind`/`name` → `value`) and the given content.
void add_page(const pdf::Document& doc, fz_rect box, pdf_obj* kind, const char* name, pdf_obj* value,
              const std::string& content) {
  fz_context* ctx = doc.ctx();
  pdf::guarded(ctx, "a PDF page could not be made", [&] {
    pdf_obj* resources = pdf_new_dict(ctx, doc.raw(), 1);
    pdf_obj* entries = pdf_dict_put_dict(ctx, resources, kind, 1);
    pdf_dict_puts(ctx, entries, name, value);
    fz_buffer* buf =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    pdf_obj* page = pdf_add_page(ctx, doc.raw(), box, 0, resources, buf);
    // Position -1 appends the page at the end of the document.
    pdf_insert_page(ctx, doc.raw(), -1, page);
    // The document now holds its own references, so the ones made here are released. `entries` is
    // borrowed from `resources` and must not be dropped, and `value` stays the caller's to drop.
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, buf);
    pdf_drop_obj(ctx, resources);
  });
}

// A4 portrait, the first four body lines from (60, 80) below the top edge in
// Helvetica at 10 points.
std::string invoice_pdf() {
  pdf::Document doc = pdf::Document::create();
  fz_context* ctx = doc.ctx();
  constexpr float WIDTH = 595, HEIGHT = 842;
  // PDF measures height from the bottom edge, so 80 points below the top of an 842-point page is y
  // = 762. TL sets a line spacing of 12 points, by which T* moves down after each line.
  std::string content = "BT /F1 10 Tf 12 TL 60 " + std::to_string(static_cast<int>(HEIGHT - 80)) + " Td";
  std::vector<std::string> lines = body_lines();
  for (size_t k = 0; k < 4; ++k) content += " " + pdf_string(without_break(lines[k])) + " Tj T*";
  content += " ET\n";
  pdf_obj* font = nullptr;
  pdf::guarded(ctx, "a PDF font could not be made", [&] {
    // Added as an object of the document, so the page can refer to it. Helvetica is one of the
    // standard PDF fonts, so no font file is embedded.
    font = pdf_add_new_dict(ctx, doc.raw(), 4);
    pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
    // This variant takes over the reference to the newly made name; the PDF_NAME constants need no
    // release.
    pdf_dict_put_drop(ctx, font, PDF_NAME(BaseFont), pdf_new_name(ctx, "Helvetica"));
    pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
  });
  // add_page takes its own reference to the font, so the one held here has to be dropped on the
  // failing path as well as on the normal one.
  try {
    add_page(doc, fz_make_rect(0, 0, WIDTH, HEIGHT), PDF_NAME(Font), "F1", font, content);
  } catch (...) {
    pdf_drop_obj(ctx, font);
    throw;
  }
  pdf_drop_obj(ctx, font);
  return doc.save_memory();
}

// Arial is a font of macOS and Windows, found at their own paths; this
// platform has none, and the picture is drawn in MuPDF's built-in sans font.
std::vector<const char*> arial_files() {
#if defined(__APPLE__)
  return {"/System/Library/Fonts/Supplemental/Arial.ttf"};
#elif defined(_WIN32)
  return {"C:\\Windows\\Fonts\\arial.ttf"};
#else
  return {};
#endif
}

// Returns the first Arial file that loads, otherwise the built-in font; the caller owns the result
// and must drop it. A failure of the built-in font is not caught here and goes to the caller's
// guard.
fz_font* scan_font(fz_context* ctx) {
  for (const char* path : arial_files()) {
    fz_font* font = nullptr;
    fz_try(ctx) { font = fz_new_font_from_file(ctx, nullptr, path, 0, 0); }
    // A file that is absent or unreadable is no error, only a reason to try the next. MuPDF gets
    // here by a long jump, so the local is set again before it is tested.
    fz_catch(ctx) { font = nullptr; }
    if (font) return font;
  }
  return fz_new_base14_font(ctx, "Helvetica");
}

// 1400 × 360 white RGB pixels with three lines of black text at 36 pixels,
// each line's top at the given place.
ocr::Picture scan_picture() {
  // Needed only for its MuPDF context and never saved, but it must live until the drawing is
  // finished.
  pdf::Document scratch = pdf::Document::create();
  fz_context* ctx = scratch.ctx();
  constexpr int WIDTH = 1400, HEIGHT = 360;
  constexpr float SIZE = 36;
  struct Line {
    float x, top;
    std::string text;
  };
  const std::vector<Line> lines = {{40, 60, std::string("Employee: ") + PERSON_1},
                                   {40, 150, std::string("Email: ") + EMAIL_1},
                                   {40, 240, std::string("Employer: ") + COMPANY}};
  ocr::Picture picture(ocr::Mode::rgb, WIDTH, HEIGHT);
  pdf::guarded(ctx, "the scanned picture could not be drawn", [&] {
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), WIDTH, HEIGHT, nullptr, 0);
    // The samples of a new pixmap are undefined, so the white background has to be laid down
    // before the text is drawn.
    fz_clear_pixmap_with_value(ctx, pix, 255);
    fz_font* font = scan_font(ctx);
    fz_text* text = fz_new_text(ctx);
    // The ascender is a fraction of the font size, so this is the distance from a line's top to
    // its baseline. An ascender of 0.9 would give 32.4 pixels and put the baseline of the line at
    // 60 at 92.4.
    const float baseline = fz_font_ascender(ctx, font) * SIZE;
    // The negative vertical scale in the matrix keeps the letters upright, because font outlines
    // count upwards while pixel rows count downwards.
    for (const Line& line : lines)
      fz_show_string(ctx, text, font, fz_make_matrix(SIZE, 0, 0, -SIZE, line.x, line.top + baseline),
                     line.text.c_str(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
    const float black[3] = {0, 0, 0};
    fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    // Closing completes the drawing, so it comes before the device is dropped and before the
    // samples are read.
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    // Copied row by row, each side with its own stride, so the result does not depend on both
    // images laying out their rows alike.
    for (int y = 0; y < HEIGHT; ++y)
      std::copy_n(samples + y * stride, picture.stride(), picture.row(y));
    fz_drop_text(ctx, text);
    fz_drop_font(ctx, font);
    fz_drop_pixmap(ctx, pix);
  });
  return picture;
}

// One page of 672 × 172.8 points (the picture at 150 dots per inch) filled by
// the picture: a PDF with no text layer.
std::string scanned_letter_pdf(const std::string& png) {
  pdf::Document doc = pdf::Document::create();
  fz_context* ctx = doc.ctx();
  pdf_obj* image = nullptr;
  pdf::guarded(ctx, "the scanned page could not be made", [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(png.data()), png.size());
    fz_image* img = fz_new_image_from_buffer(ctx, buf);
    // The document stores the image as its own object, so the decoded image and its buffer can be
    // dropped at once. The returned reference is kept for the page and released after add_page,
    // whether that succeeds or raises.
    image = pdf_add_image(ctx, doc.raw(), img);
    fz_drop_image(ctx, img);
    fz_drop_buffer(ctx, buf);
  });
  try {
    // A PDF image fills a square of one unit, so the cm matrix stretches it to the 672 by 172.8
    // points of the page; q and Q confine the scaling to this one drawing.
    add_page(doc, fz_make_rect(0, 0, 672, 172.8f), PDF_NAME(XObject), "Im0", image,
             "q 672 0 0 172.8 0 0 cm /Im0 Do Q\n");
  } catch (...) {
    pdf_drop_obj(ctx, image);
    throw;
  }
  pdf_drop_obj(ctx, image);
  return doc.save_memory();
}

std::string memo_rtf() {
  std::string out = "{\\rtf1\\ansi ";
  std::vector<std::string> lines = body_lines();
  // The text goes in unescaped, which holds only because these four lines contain no backslash,
  // brace or character outside ASCII. The space after \par ends the control word and does not show
  // as text.
  for (size_t k = 0; k < 4; ++k) out += without_break(lines[k]) + "\\par ";
  return out + "}";
}

// The reason a self-test folder could not be written, free of paths.
std::string write_reason(const std::exception& e) {
  if (auto* te = dynamic_cast<const Error*>(&e); te && !te->tw_reason.empty()) return te->tw_reason;
  // A filesystem_error is a system_error too, so failures of the folder calls and of `put` both
  // reach the switch below.
  auto* se = dynamic_cast<const std::system_error*>(&e);
  if (!se) return "an unexpected failure";
  switch (se->code().value()) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "no permission to write there";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case ENAMETOOLONG:
      return "the folder's path is too long";
    case ENOTDIR:
    case EEXIST:
      return "a file stands where a folder is needed";
    default: {
      // Uses the message of the code and not what(), which for a filesystem_error may include the
      // path. Only the first letter is lowered.
      std::string message = se->code().message();
      if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
      return message;
    }
  }
}

}  // namespace

void make_self_test_files(const fs::path& folder) {
  std::string body;
  for (const auto& line : body_lines()) body += line;
  // Has to come first, because `put` creates files but no folders.
  fs::create_directory(folder / "notes");
  put(folder / "notes" / "договор.txt", body);
  put(folder / "payroll.csv", "employee,iban,company\n" + csv_record({PERSON_1, IBAN, COMPANY}) +
                                  csv_record({PERSON_2, "", COMPANY}));
  put(folder / "contacts.json", std::string("{\"vendor\": \"") + COMPANY + "\", \"contact\": {\"name\": \"" + PERSON_2 +
                                    "\", \"email\": \"" + EMAIL_1 + "\"}}\n");
  put(folder / "staff list.csv", staff_table());
  put(folder / "contract.docx", contract_docx());
  put(folder / "register.xlsx", register_xlsx());
  put(folder / "board.pptx", board_pptx());
  put(folder / "invoice.pdf", invoice_pdf());
  // Drawn and encoded once, so the picture file and the scanned PDF are made from the same bytes.
  std::vector<uint8_t> png = ocr::encode_png(scan_picture());
  std::string png_bytes(png.begin(), png.end());
  put(folder / "scan.png", png_bytes);
  put(folder / "scanned letter.pdf", scanned_letter_pdf(png_bytes));
  put(folder / "memo.rtf", memo_rtf());
  // The length is given by hand because the content starts with a NUL, at which a plain C string
  // would end: two control bytes and six letters make 8.
  put(folder / "blob.bin", std::string_view("\x00\x01opaque", 8));
  // Begins with the signature of a zip entry, as a real .docx does, but no archive follows it.
  put(folder / "damaged.docx", "PK\x03\x04 this is not a real zip");
}

fs::path prepare_self_test(const fs::path& parent, const std::function<void(const fs::path&)>& write_files) {
  const fs::path folder = parent / SELF_TEST_FOLDER;
  try {
    fs::create_directories(parent);
    // create_directory returns false, without raising, when the folder is already there. Stopping
    // here means that the removal below only ever meets a folder made by this call.
    if (!fs::create_directory(folder)) throw Error(std::string("\"") + SELF_TEST_FOLDER + "\" exists already");
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(write_reason(e));
  }
  try {
    write_files(folder);
  } catch (const std::exception& e) {
    // The folder is this call's own, so nothing of the user's goes with it.
    std::error_code ec;
    // This overload does not raise, so a failed removal cannot replace the reason for the first
    // failure. Only the folder itself goes; parents created above stay.
    fs::remove_all(folder, ec);
    throw Error(write_reason(e));
  }
  return folder;
}

}  // namespace tw
