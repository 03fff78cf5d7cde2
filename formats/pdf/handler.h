// The PDF format handler: opens a PDF, reads the whole file once to learn
// its values, takes every found value out of each page's text and draws its
// stand-in in a matching font over the place, redacts the document's
// strings, comments, form fields and attached files, reports every kind of
// content it does not read as not checked, and writes a
// complete rewrite of the file beside the destination before renaming it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"
#include "formats/contract/pictures.h"

namespace tw::pdf {

// Pages above this count are not read ahead of the page pass.
inline constexpr int PRELEARN_MAX_PAGES = 400;

// Redacts one PDF; raises PdfError with a reason fit for the report.
// Attached files are read by the handlers `files` gives (none: each is
// redacted as text when it is UTF-8, else left out). Pictures go through
// `pictures` (none: every picture read is covered whole).
// The road one page's stand-ins took: written into the page's own text,
// or drawn over the removed text (`reason` then says why).
struct PageRoad {
  int page = 0;  // from 1
  bool in_place = false;
  std::string reason;
  // Over the overlay: "in-stream" when the found text left the page's own
  // stream, else why MuPDF's marks took it out.
  std::string removal;
};

// `roads`, when given, receives the road of every page that had values.
FileStats process_pdf(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                      InnerFiles* files = nullptr, Pictures* pictures = nullptr, std::vector<PageRoad>* roads = nullptr);

std::unique_ptr<FormatHandler> make_pdf_handler(InnerFiles* files = nullptr, Pictures* pictures = nullptr);

}  // namespace tw::pdf
