// The result records of a run: FileStats for one file, Report for the whole
// run, and Gaps, the reading of a record for what of the file the user must
// still look at before sharing the copy. Records travel as JSON maps (worker
// events, the JSON report); their map form keeps the fields in declaration order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/types.h"

namespace tw {

using Json = nlohmann::ordered_json;

// Counts by entity type, in the order the types were first met.
using TypeCounts = std::vector<std::pair<std::string, long long>>;

// The result of one file. Nothing outside `src` ever holds personal data.
struct FileStats {
  std::string src;     // path relative to the source folder
  std::string dst;     // path written, relative to the output folder
  std::string status = "ok";  // "ok", "unsupported", "error", "skipped"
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

  Json to_dict() const;
  // A record built from a map of named values (a handler's map, a worker event,
  // a JSON report entry): members naming no field land in `extra`; counts given
  // as a map or a list of replacements are brought to the canonical shape.
  static FileStats from_dict(const Json& map);
};

// Gap entry reasons and the words readers show for an entry without text.
inline constexpr const char* COPIED_NOTE = "not checked: file type not supported, copied unchanged";
std::string reason_words(const std::string& reason);

struct Gaps {
  bool copied = false;
  long long unchecked = 0;
  long long left_out = 0;
  bool guessed = false;
  std::string note;
  bool note_gap = false;
  std::vector<std::string> items;

  // Redacted, but not all of it could be looked at or carried over.
  bool partial() const { return !copied && (unchecked || left_out || guessed || note_gap); }
};

Gaps file_gaps(const FileStats& stats);
Gaps file_gaps(const Json& stats);
std::string gap_words(const Gaps& gaps);

// A whole number with a comma between thousands ("1,204").
std::string thousands(long long n);

struct Report {
  std::string src_dir;
  std::string dst_dir;
  std::vector<FileStats> files;
  TypeCounts by_type;
  long long replacements = 0;
  double seconds = 0.0;
  bool cancelled = false;
  long long skipped_junk = 0;
  long long dirs = 0;
  std::string summary;
  std::optional<std::string> report_csv;

  std::vector<const FileStats*> with_status(const std::string& status) const;
  Json to_dict() const;
};

}  // namespace tw
