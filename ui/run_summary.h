// The done screen's summary in plain words, built once from a finished job's
// rows: a title with its tone, what was swapped, where the copy went, and a
// notice for every group of files the user must still look at.
#pragma once

#include <string>
#include <vector>

#include "run/results.h"

namespace tw::ui {

// "Swapped 3 names and 1 email address."; empty when nothing was swapped.
std::string kinds_sentence(const TypeCounts& kinds);
// "a", "a and b", "a, b and c".
std::string join_words(const std::vector<std::string>& parts);
// The file names of the paths: all of them up to k, else k and "and r more".
std::string name_list(const std::vector<std::string>& rels, size_t k = 3);

}  // namespace tw::ui
