// Runs the program's own format handlers on fuzz input the way the folder run
// does: the bytes become a file of the given type in a scratch folder of this
// process and the registry, filled with the built-in handlers, runs the
// handler of that type with the rule engine. A tw::Error is an accepted
// answer (the file fails alone), and so is an attachment that cannot be
// redacted, which fails its mail by design; anything else reaches the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tw {
class InnerFiles;
}

namespace tw::fuzz {

void run_handler(std::string_view bytes, const std::string& ext);

// The bytes as a file of each type in turn, so a seed corpus of plain files
// needs no prefix to choose the type.
void run_handler_as_each(const uint8_t* data, size_t size, std::initializer_list<const char*> exts);

// The bytes as the scratch folder's input file of the given type, for a
// reader that takes a path; the registry tells types apart as the run's does.
std::filesystem::path scratch_file(std::string_view bytes, const std::string& ext);
InnerFiles& handler_types();

}  // namespace tw::fuzz
