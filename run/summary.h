// The summary every run ends with: the counts, the personal details replaced
// by kind, one section for each kind of file the user must look at before
// sharing the copy, and the time taken. Files are named by their path in the
// copy only, never by their source names.
#pragma once

#include <string>

#include "run/results.h"

namespace tw {

std::string summarize(const Report& report);
// The count and the words, singular or plural ("2 dates of birth").
std::string plural(long long n, const std::string& words);
// The summary's words for an entity type.
std::string kind_words(const std::string& etype);
// True when a part of the output path was shortened where the source's was not.
bool name_was_cut(const std::string& src, const std::string& dst);
// How the error of a file begins when its copy could be neither renamed nor
// removed after the run: it is in the copy under its first name.
inline constexpr const char* RENAME_KEPT = "could not be renamed or removed";

}  // namespace tw
