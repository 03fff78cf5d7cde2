// The converter of Word 97-2003 documents (.doc, .dot) into Word packages:
// the password bit first, then our own reading and writing, the refusal of
// Word 6/95 files, the text-only reading as the last road, and the old file's
// summary properties carried into whatever package was written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/cfb/cfb.h"
#include "formats/legacy/word_package.h"

namespace tw::legacy::word {

// Writes the unredacted .docx of `src` at `out`, adding the sentences of what
// could not be carried to `warnings`. Raises tw::Error with the file's reason
// when no road gives a copy; nothing is left at `out` then.
void convert_doc(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings);

// The document properties of an old compound file's summary streams (also
// carried by the other converters of compound files).
CoreProps summary_props(const cfb::Node& root);

}  // namespace tw::legacy::word
