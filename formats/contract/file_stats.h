// The record of one file: what a format handler returns and the run completes.
// Records travel as JSON maps (worker events, the JSON report); their map form
// keeps the fields in declaration order.
#pragma once

#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/types.h"

namespace tw {

using Json = nlohmann::ordered_json;

// Counts by entity type, in the order the types were first met.
using TypeCounts = std::vector<std::pair<std::string, long long>>;

// What became of a file. Records show it by name: "ok" (redacted),
// "unsupported" (copied unread, or redacted with parts the user must check),
// "error" (left out of the copy), "skipped" (not read: the run stopped).
enum class FileStatus { ok, unsupported, error, skipped };
std::string_view status_name(FileStatus status);
// The status a record's text names; "failed" is an error, and so is any text
// that names no status, so a record never claims a success it was not given.
FileStatus status_named(std::string_view name);
std::ostream& operator<<(std::ostream& out, FileStatus status);

// The yes-or-no members of a record's `extra`, by their record names: copied
// without being read, a link listed, a folder's own entry, a name shortened
// to fit, a text cut off at its size limit, stray bytes read in a guessed code
// page, a character set guessed (its value names the guesses), attachments
// left unchecked (its value counts them), a listed entry with no copy written.
enum class FileFlag {
  copied_unchanged,
  link,
  folder,
  name_shortened,
  cut_off,
  stray_guess,
  encoding_uncertain,
  unchecked_attachments,
  not_written,
};
std::string_view flag_name(FileFlag flag);

// The result of one file. Nothing outside `src` ever holds personal data.
struct FileStats {
  std::string src;     // path relative to the source folder
  std::string dst;     // path written, relative to the output folder
  FileStatus status = FileStatus::ok;
  long long replacements = 0;
  TypeCounts by_type;
  double seconds = 0.0;
  std::optional<std::string> error;
  std::optional<std::string> message;
  std::optional<std::string> converted_to;
  std::optional<std::string> output;
  bool ocr = false;
  std::optional<long long> boxes;
  std::vector<std::string> notes;
  Json extra = Json::object();

  // Adds n to the count of `etype` and to `replacements`.
  void count(const std::string& etype, long long n = 1);
  // Counts each planned replacement under its type.
  void add(const std::vector<Replacement>& reps);
  // Folds a nested file's record (a member, an attachment) into this one.
  void merge(const FileStats& other);
  long long by_type_of(const std::string& etype) const;
  // A flag of `extra`: set() records it as true; flag() reads any value the
  // way records are read (none, false, zero and empty are no).
  void set(FileFlag flag);
  bool flag(FileFlag flag) const;

  Json to_dict() const;
  // A record built from a map of named values (a handler's map, a worker event,
  // a JSON report entry): members naming no field land in `extra`; counts given
  // as a map or a list of replacements are brought to the canonical shape.
  static FileStats from_dict(const Json& map);
};

// A JSON value read as a yes or no, as records' flags are: false for none,
// false, zero, an empty text, list or map.
bool json_truthy(const Json& v);

}  // namespace tw
