// The scan's reading of one file: text files read to a byte limit, the text
// parts of Office packages turned into lines with the inflated bytes
// counted, and the first pages of a PDF through MuPDF. Every limit holds
// whatever the file declares, so a zip bomb, a huge log or a hostile PDF
// costs bounded memory.
#include "formats/scan/scan_text.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>

#include "core/regex.h"
#include "core/text.h"
#include "formats/contract/inner_files.h"
#include "formats/pdf/mupdf.h"
#include "formats/text/markup.h"
#include "formats/zip/zip.h"

namespace tw::scan {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> TEXT_EXTS = {".md",   ".htm",   ".log",  ".rst",   ".yml",      ".json",
                                         ".text", ".yaml",  ".jsonl", ".xhtml", ".ndjson", ".markdown",
                                         ".csv",  ".eml",   ".tsv",  ".txt",   ".xml",      ".html"};
const std::set<std::string> OFFICE_EXTS = {".docm", ".docx", ".pptm", ".pptx", ".xlsm", ".xlsx"};
const char* const OFFICE_PARTS[] = {"word/document", "word/header",     "word/footer",         "word/footnotes",
                                    "word/comments", "xl/sharedStrings", "xl/worksheets/sheet", "ppt/slides/slide",
                                    "ppt/notesSlides/", "docProps/core",  "docProps/app"};

std::string lower_ext(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Only the first SCAN_BYTES bytes are read, whatever the file's size.
std::u32string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  std::string bytes(ec ? SCAN_BYTES : std::min<uintmax_t>(size, SCAN_BYTES), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return from_utf8(bytes);
}

// A character reference's character; U+FFFD for a number that names no
// valid character.
std::u32string reference(std::u32string_view digits, int base) {
  const unsigned long long n = std::stoull(to_utf8(digits), nullptr, base);
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return U"\uFFFD";
  return std::u32string(1, static_cast<char32_t>(n));
}

// An XML part as lines of text: paragraph, cell and row ends and breaks
// become line breaks, other tags blanks; character references and the named
// references of HTML resolved (an unknown name stays as written). With
// `fields`, every element's end is a line break: one property's value never
// runs into the next (a title ending in a surname before the company's name
// would read as a firm named after that person).
std::u32string xml_text(std::string_view xml, bool fields) {
  static const Regex tag(UR"(<(/?)([\w:]+)[^>]{0,2000}?(/?)>|<[^>]{0,2000}>)");
  static const std::set<std::u32string> closing_lines = {U"w:p", U"a:p", U"si", U"row", U"w:tc", U"c"};
  static const std::set<std::u32string> empty_lines = {U"w:br", U"w:tab"};
  static const Regex ref(UR"(&(?:#(\d{1,7})|#[xX]([0-9A-Fa-f]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));)");
  std::u32string text = from_utf8(xml), out;
  size_t pos = 0;
  for (const Match& m : tag.find_all(text)) {
    out.append(text, pos, m.start() - pos);
    const std::u32string name = m.matched(2) ? std::u32string(m.str(text, 2)) : std::u32string();
    const bool closing = m.matched(1) && !m.str(text, 1).empty();
    const bool empty = m.matched(3) && !m.str(text, 3).empty();
    if ((closing && (fields || closing_lines.count(name))) || (empty && empty_lines.count(name))) out += U'\n';
    else out += U' ';
    pos = m.end();
  }
  out.append(text, pos);
  std::u32string resolved;
  pos = 0;
  for (const Match& m : ref.find_all(out)) {
    resolved.append(out, pos, m.start() - pos);
    if (m.matched(1)) resolved += reference(m.str(out, 1), 10);
    else if (m.matched(2)) resolved += reference(m.str(out, 2), 16);
    else if (const auto* chars = detail::_entity(std::u32string(m.str(out, 3)) + U";")) resolved += *chars;
    else resolved += m.str(out);
    pos = m.end();
  }
  resolved.append(out, pos);
  return resolved;
}

std::u32string read_office(const fs::path& path) {
  zip::Reader reader(zip::file_source(path));
  std::u32string out;
  uint64_t taken = 0;
  for (const zip::Entry& e : reader.entries()) {
    const std::string& n = e.name;
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".xml") != 0) continue;
    if (std::none_of(std::begin(OFFICE_PARTS), std::end(OFFICE_PARTS),
                     [&](const char* p) { return n.rfind(p, 0) == 0; }))
      continue;
    // The declared size may lie: the bytes actually inflated count too, and
    // no member is inflated past what is left of the limit (one that tries
    // fails the read).
    if (e.usize > SCAN_BYTES - taken) break;  // (a sum could wrap round on a Zip64 size)
    const std::string xml = reader.read(e, SCAN_BYTES - taken);
    taken += std::max<uint64_t>(e.usize, xml.size());
    if (!out.empty()) out += U'\n';
    out += xml_text(xml, n.rfind("docProps/", 0) == 0);
  }
  return out;
}

struct StextPage {
  fz_context* ctx;
  fz_stext_page* page = nullptr;
  ~StextPage() {
    if (page) fz_drop_stext_page(ctx, page);
  }
};

// The plain text of the first SCAN_PAGES pages, a line break after each
// line; it stops once SCAN_BYTES bytes of text are gathered. A PDF the
// empty password does not open fails to open and so gives nothing.
std::u32string read_pdf(const fs::path& path) {
  const pdf::Document doc = pdf::Document::open(path.string());
  fz_context* ctx = doc.ctx();
  std::u32string out;
  size_t bytes = 0;
  const int pages = std::min(doc.page_count(), SCAN_PAGES);
  for (int pno = 0; pno < pages && bytes < SCAN_BYTES; ++pno) {
    StextPage text{ctx};
    try {
      pdf::LoadedPage page(doc, pno);
      pdf::guarded(ctx, "the page's text cannot be read",
                   [&] { text.page = fz_new_stext_page_from_page(ctx, page.get(), nullptr); });
    } catch (const pdf::PdfError&) {
      continue;  // a damaged page keeps the others readable
    }
    if (!out.empty()) out += U'\n';
    for (fz_stext_block* b = text.page->first_block; b && bytes < SCAN_BYTES; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
        for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
          const auto c = static_cast<char32_t>(ch->c);
          out += c;
          bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
        out += U'\n';
        ++bytes;
      }
    }
  }
  return out;
}

}  // namespace

std::u32string scan_text(const fs::path& path, InnerFiles* types) {
  try {
    std::string ext = lower_ext(path);
    const bool known = TEXT_EXTS.count(ext) || OFFICE_EXTS.count(ext) || ext == ".pdf";
    if (!known && types && !types->claimed(ext))
      if (auto sniffed = types->sniff(path)) ext = *sniffed;
    if (TEXT_EXTS.count(ext)) return read_text_file(path);
    if (OFFICE_EXTS.count(ext)) return read_office(path);
    if (ext == ".pdf") return read_pdf(path);
  } catch (const std::exception&) {
    // A damaged, locked or unreadable file teaches the scan nothing.
  }
  return {};
}

}  // namespace tw::scan
