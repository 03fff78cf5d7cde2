// The file dispatch: one file of a run into its planned output. It picks the
// handler, copies a file of no read type unchanged (reported as not checked),
// completes the handler's record, and turns every failure into a short reason
// without personal data, removing any partial output. A file that could not
// be read is never copied.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "run/registry.h"
#include "run/results.h"
#include "run/shared_engine.h"

namespace tw {

// The plan of one file of a run.
struct Job {
  std::filesystem::path src;  // full source path
  std::string rel;            // relative to the source folder
  std::filesystem::path out;  // full planned output path
  std::string out_rel;        // relative to the output folder, in stand-in names
};

// Never throws an ordinary error; tw::Cancelled passes through.
FileStats process_file(const Job& job, SharedEngine& engine, Registry& registry);

// A short reason for a failure, never quoting the error's own text (it may
// hold file contents or paths), except the run's setup reasons.
std::string describe_error(const std::exception& error);
std::string describe_error(std::exception_ptr error);
// The kind name shown in parentheses ("PermissionError", "RuntimeError", ...).
std::string error_kind(const std::exception& error);

// The note with its personal data replaced; paths of listed gap entries stay
// word for word.
std::string redact_note(const std::string& note, SharedEngine& engine, const Json& extra);

// Copies the bytes only (no extended attributes, which can be personal), with
// the permission bits and times of the source.
void copy_plain(const std::filesystem::path& src, const std::filesystem::path& out);
// Gives `out` the access and modification times of `src`; failures ignored.
void copy_times(const std::filesystem::path& src, const std::filesystem::path& out);
// Removes a tree (never following a link), a file or a link; failures ignored.
void remove_path(const std::filesystem::path& path);

}  // namespace tw
