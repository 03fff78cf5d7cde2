// Writes the model of a Word 97-2003 document as a Word package: paragraphs
// and runs with their direct formatting (styles flattened), list labels as
// text, tables, sections, headers and footers, comments, notes and text boxes
// moved to the end, and inline pictures. What cannot be carried adds one
// warning sentence; nothing is dropped silently.
#pragma once

#include <string>
#include <vector>

#include "formats/cfb/cfb.h"
#include "formats/legacy/word_package.h"

namespace tw::legacy::word {

// Fills `pkg` from the document in `root` and returns the warnings (no
// duplicates, first order kept). Raises on any failure (ModelError for a
// file the model refuses).
std::vector<std::string> write_docx(const cfb::Node& root, Package& pkg);

}  // namespace tw::legacy::word
