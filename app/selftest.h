// The self-test folder: a small folder of invented business documents (one
// file of each family the program reads, a type it does not read and a
// damaged document) that `--cli --self-test DIR` writes and then redacts, so
// a new user can check a build end to end without any document of their own.
#pragma once

#include <filesystem>
#include <functional>

namespace tw {

inline constexpr const char* SELF_TEST_FOLDER = "Client pack";

// Writes the thirteen files of the self-test into an existing empty folder.
// Raises on any failure (a filesystem error, or tw::Error from MuPDF).
void make_self_test_files(const std::filesystem::path& folder);

// Creates `parent` (with its missing parents), then `parent`/"Client pack",
// which must not exist yet, and fills it with `write_files`; returns that
// folder. Every failure raises tw::Error with a short reason that names no
// path. A folder that exists already is left alone; one this call made is
// removed again when filling it fails, so that a second try is not refused.
std::filesystem::path prepare_self_test(
    const std::filesystem::path& parent,
    const std::function<void(const std::filesystem::path&)>& write_files = make_self_test_files);

}  // namespace tw
