// Hostile and broken files through the handler as the program meets them
// (the tw-pdf tool in a process of its own, so its peak memory is its own):
// each gives a clear reason or a redacted copy, within bounded memory, and
// a failed file leaves nothing behind. The large cases are generated here,
// a few kilobytes on disk each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;
using testing::Builder;

const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";
const std::string LETTER = "BT /F1 12 Tf 72 720 Td (Dear Margaret Thornbury,) Tj ET";

struct Outcome {
  int status = -1;
  long peak_kb = 0;  // the tool's resident peak
  std::string out;   // its standard output and error
};

Outcome redact(const fs::path& in, const fs::path& out, const fs::path& list) {
  fs::path log = out.parent_path().parent_path() / "log.txt";
  Outcome o;
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(log.c_str(), "w", stdout);
    if (!f || dup2(fileno(stdout), 2) < 0) _exit(99);
    execl(TW_PDF_BIN, TW_PDF_BIN, "redact", in.c_str(), out.c_str(), list.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  rusage use{};
  if (pid > 0 && wait4(pid, &status, 0, &use) == pid) {
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.peak_kb = use.ru_maxrss;
  }
  std::ifstream in_log(log);
  std::stringstream ss;
  ss << in_log.rdbuf();
  o.out = ss.str();
  return o;
}

std::string pdftotext(const fs::path& pdf) {
  std::string cmd = "pdftotext -l 3 '" + pdf.string() + "' - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// `size` bytes of blanks after `head`, deflated a megabyte at a time so
// that the test never holds the whole.
std::string deflated_blanks(const std::string& head, size_t size) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return {};
  std::string out, chunk(size_t{1} << 20, ' '), buf(size_t{1} << 16, '\0');
  chunk.replace(0, head.size(), head);
  for (size_t done = 0; done < size; done += chunk.size()) {
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    int flush = done + chunk.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (done == 0) chunk.replace(0, head.size(), std::string(head.size(), ' '));
  }
  deflateEnd(&z);
  return out;
}

// A file of `pages` pages written directly (adding them one by one through
// MuPDF takes quadratic time): the first page holds the letter, the others
// share one empty content stream and inherit their resources. `nested`:
// the page tree two levels deep as writers make it; else one flat list.
std::string many_pages(int pages, bool nested) {
  const int per_node = nested ? 250 : pages;
  const int nodes = nested ? (pages + per_node - 1) / per_node : 0;
  const int first_node = 6, first_page = first_node + nodes;
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> at;
  auto obj = [&](const std::string& body) {
    at.push_back(out.size());
    out += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  auto refs = [](int from, int to) {
    std::string r;
    for (int i = from; i < to; ++i) r += std::to_string(i) + " 0 R ";
    return r;
  };
  obj("<</Type/Catalog/Pages 2 0 R>>");
  obj("<</Type/Pages/Count " + std::to_string(pages) + "/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Kids[" +
      (nested ? refs(first_node, first_node + nodes) : refs(first_page, first_page + pages)) + "]>>");
  obj(HELV);
  obj("<</Length " + std::to_string(LETTER.size()) + ">>stream\n" + LETTER + "\nendstream");
  obj("<</Length 0>>stream\n\nendstream");
  for (int n = 0; n < nodes; ++n) {
    int lo = n * per_node, hi = std::min(pages, lo + per_node);
    obj("<</Type/Pages/Parent 2 0 R/Count " + std::to_string(hi - lo) + "/Kids[" +
        refs(first_page + lo, first_page + hi) + "]>>");
  }
  for (int i = 0; i < pages; ++i)
    obj("<</Type/Page/Parent " + std::to_string(nested ? first_node + i / per_node : 2) + " 0 R/Contents " +
        std::string(i == 0 ? "4" : "5") + " 0 R>>");
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : at) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(at.size() + 1) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// The pages poppler counts in a file; -1 when it cannot read it.
int pdfinfo_pages(const fs::path& pdf) {
  std::string cmd = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  int pages = -1;
  while (p && fgets(buf, sizeof buf, p))
    if (std::string(buf).rfind("Pages:", 0) == 0) pages = std::atoi(buf + 6);
  if (p) pclose(p);
  return pages;
}

std::string letter_bytes() {
  Builder b;
  int helv = b.object(HELV);
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", LETTER);
  return b.bytes();
}

std::string font_res(Builder& b) { return "<</Font<</F1 " + std::to_string(b.object(HELV)) + " 0 R>>>>"; }

TEST(PdfBadInput, ClearReasonOrCopyInBoundedMemoryNothingHalfWritten) {
  struct C {
    const char* name;
    std::function<std::string()> make;
    int pages;           // of the redacted copy; 0: no copy but a reason
    const char* reason;  // part of the reason given ("" when copied)
  } cases[] = {
      {"truncated in its last object",
       [] {
         std::string b = letter_bytes();
         return b.substr(0, b.rfind("endobj"));
       },
       1, ""},
      {"cut after the header", [] { return letter_bytes().substr(0, 40); }, 0, "damaged"},
      {"cross-reference table pointing nowhere",
       [] {
         std::string b = letter_bytes();
         size_t x = b.find("xref");
         if (x == std::string::npos) return b;
         for (size_t p = b.find('\n', b.find('\n', x) + 1) + 1; p < b.size() && b[p] != 't'; ++p)
           if (b[p] >= '1' && b[p] <= '9') b[p] = '9';
         return b;
       },
       1, ""},
      {"a picture named .pdf", [] { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'x'); }, 0,
       "not a PDF"},
      {"a Flate bomb of 256 MB in the page's content",
       [] {
         Builder b;
         std::string res = font_res(b);
         b.page(res, "");
         int s = b.stream("<</Filter/FlateDecode>>", deflated_blanks(LETTER, size_t{256} << 20));
         fz_context* ctx = b.doc().ctx();
         guarded(ctx, "test", [&] {
           pdf_dict_put_drop(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 0), PDF_NAME(Contents),
                             pdf_new_indirect(ctx, b.doc().raw(), s, 0));
         });
         return b.bytes();
       },
       1, ""},
      {"a page drawing millions of glyphs",
       [] {
         Builder b;
         int helv = b.object(HELV);
         int form = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</Font<</F1 " +
                                 std::to_string(helv) + " 0 R>>>>>>",
                             "BT /F1 1 Tf (" + std::string(2000, 'x') + ") Tj ET");
         std::string paint;
         for (int k = 0; k < 3000; ++k) paint += "/Fm0 Do\n";
         b.page("<</XObject<</Fm0 " + std::to_string(form) + " 0 R>>>>", paint);
         b.page(font_res(b), LETTER);
         return b.bytes();
       },
       0, "holds too much text"},
      {"100,000 pages in a nested page tree", [] { return many_pages(100000, true); }, 100000, ""},
      {"100,000 pages in one flat list", [] { return many_pages(100000, false); }, 100000, ""},
  };
  const fs::path dir = fs::temp_directory_path() / ("tw-pdf-bad-" + std::to_string(::getpid()));
  for (const C& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    {
      std::ofstream(dir / "in.pdf", std::ios::binary) << c.make();
      std::ofstream(dir / "list.txt") << "PERSON\tMargaret Thornbury\n";
    }
    const fs::path out = dir / "out" / "copy.pdf";
    Outcome o = redact(dir / "in.pdf", out, dir / "list.txt");
    EXPECT_LT(o.peak_kb, 1536L * 1024) << c.name;  // the tool with its models absent stays far below
    if (c.pages > 0) {
      EXPECT_EQ(o.status, 0) << c.name << ": " << o.out;
      EXPECT_TRUE(fs::exists(out)) << c.name;
      std::ifstream copy(out, std::ios::binary);
      std::stringstream ss;
      ss << copy.rdbuf();
      EXPECT_EQ(ss.str().rfind("%PDF-", 0), 0u) << c.name;
      EXPECT_EQ(pdfinfo_pages(out), c.pages) << c.name;  // every page kept, each its own
      // The letter's name is gone, or the page that still holds it is
      // reported as not checked.
      std::string text = pdftotext(out);
      if (text.find("Thornbury") != std::string::npos) {
        EXPECT_NE(o.out.find("not checked"), std::string::npos) << c.name << ": " << o.out;
      }
    } else {
      EXPECT_EQ(o.status, 1) << c.name << ": " << o.out;
      EXPECT_NE(o.out.find(c.reason), std::string::npos) << c.name << ": " << o.out;
      EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    for (const auto& e : fs::directory_iterator(dir / "out"))
      EXPECT_EQ(e.path(), out) << c.name << ": left behind";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tw::pdf
