// Shared format helpers: atomic replacement and the word tests for logins
// and distinctive surnames.
#include "formats/common.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/english_words.h"
#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

#ifdef _WIN32
// Swaps a finished file into place by renaming, with patience for a locked file on Windows, and
// judges single words taken from values or names. Both word tests trim their input, check its
// shape, then look it up in one shared list of generic words. That list is lower case, so a word
// must be lowered before the lookup.
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

// Generic accounts and roles, machines, makers, and the programs and libraries
// that appear as authors or producers in document metadata.
const std::unordered_set<std::u32string>& not_login() {
  static const std::unordered_set<std::u32string> words = [] {
    // Adjacent literals are joined as they stand, so each line but the last must end in a space,
    // or its last word would merge with the next line's first.
    const char* list =
        "admin administrator user users owner guest root default unknown system author authors reviewer editor "
        "scanner printer copier office home work staff team sales accounting accounts finance support info service "
        "services hr legal it dev test demo sample anonymous everyone nobody noname none null "
        "pc mac desktop laptop computer workstation server windows "
        "microsoft adobe apple google "
        "acrobat distiller pdf word excel powerpoint writer creator producer "
        "canon epson xerox ricoh brother kyocera konica lexmark sharp dell lenovo hp samsung "
        "docusign pscript ghostscript quartz preview chrome itext tcpdf fpdf wkhtmltopdf docx4j aspose pandoc latex "
        "pdflatex xelatex libreoffice openoffice onlyoffice wps calc impress writer2 poi apache npoi epplus "
        "closedxml sheetjs exceljs pdfkit pdfium mupdf qpdf "
        "reportlab pdfsharp openpyxl xlsxwriter phpspreadsheet phpword dompdf mpdf jasperreports";
    std::unordered_set<std::u32string> s;
    std::string_view rest = list;
    while (!rest.empty()) {
      // At the last word find gives npos; substr then takes the whole rest and the loop ends.
      size_t sp = rest.find(' ');
      s.insert(ascii32(rest.substr(0, sp)));
      rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    }
    return s;
  }();
  return words;
}

std::u32string lower(std::u32string_view s) { return to_lower(s); }

}  // namespace

void replace(const std::filesystem::path& src, const std::filesystem::path& dst) {
  if (!ON_WINDOWS) {
    std::filesystem::rename(src, dst);
    return;
  }
  // Five tries, each followed by its pause, then the sixth below: at most 1.6 seconds of waiting.
  constexpr int WAITS_MS[] = {100, 200, 300, 500, 500};
  for (int wait : WAITS_MS) {
    std::error_code ec;
    std::filesystem::rename(src, dst, ec);
    if (!ec) return;
    // Waiting helps only with a denied access; any other error is thrown at once.
    if (ec != std::errc::permission_denied) throw std::filesystem::filesystem_error("cannot replace file", src, dst, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  std::filesystem::rename(src, dst);
}

bool looks_like_login(std::u32string_view value) {
  // The first letter plus 1 to 31 more characters makes 2 to 32 in all; a space fails the match.
  static const Regex rx(U"\\p{L}[\\p{L}\\d_.'\u2019\\-]{1,31}");
  std::u32string_view v = trim(value);
  if (!rx.full_match(v)) return false;
  if (not_login().count(lower(v))) return false;
  size_t letters = 0;
  for (char32_t c : v) letters += is_letter(c);
  // "ab12" matches the pattern but has two letters and is refused; "abc1" passes.
  return letters >= 3;
}

bool distinctive_surname(std::u32string_view word) {
  std::u32string_view w = trim(word);
  // The length test comes first, so w[0] is never read from an empty word.
  if (w.size() < 4 || !is_upper(w[0])) return false;
  for (char32_t c : w)
    if (!is_letter(c) && c != '-' && c != '\'' && c != 0x2019) return false;
  if (english_word(w)) return false;
  return !not_login().count(lower(w));
}

// The result is a view into the caller's text, so it must not outlive it; text of white space
// alone gives an empty view.
std::u32string_view rstrip(std::u32string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tw
