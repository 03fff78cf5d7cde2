// The result records of a run: Report for the whole run and Gaps, the reading
// of a file's record for what of the file the user must still look at before
// sharing the copy.
#pragma once

#include <string>
#include <vector>

#include "formats/contract/file_stats.h"

namespace tw {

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

  std::vector<const FileStats*> with_status(FileStatus status) const;
  Json to_dict() const;
};

}  // namespace tw
