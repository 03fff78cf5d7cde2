// The record of stand-ins: a private SQLite database (mapping.sqlite in the
// project's folder) pairing every stand-in a project's runs wrote with the
// real value behind it, so that real values can be put back into a text the
// user receives later. It holds originals, so it is private (0600 in a 0700
// folder), written only through bound parameters, one writer at a time across
// processes, and a damaged record is reported, never silently replaced.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tw {

inline constexpr size_t RECORD_BATCH = 500;
inline constexpr int RECORD_BUSY_MS = 30'000;

// The record cannot be opened, is damaged, or is not a record at all. It is
// left exactly as found.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// This process's run id: 32 lower-case hex digits drawn once.
const std::string& record_run_id();

struct RecordPair {
  std::u32string original, stand_in;
  std::string etype;  // may be empty
};

// Writes the usable pairs (both sides not blank, and different) in one
// transaction; a pair met again updates its type, run and time. The number
// of rows written; with none the database is not touched.
size_t record_mapping(std::optional<std::string_view> project, const std::vector<RecordPair>& pairs,
                      const std::string& run = {});
// Deletes the record and its journal files.
void clear_mapping(std::optional<std::string_view> project);

struct Restored {
  std::u32string text;  // in composed form (NFC)
  size_t count = 0;     // stand-ins put back
  // Stand-ins found in the text but left as they were because their latest
  // run gave them to two different real values: putting back either would
  // be a guess.
  std::vector<std::u32string> ambiguous;
};
// Every stand-in of the project found in the text (whole words, any case,
// any blanks between its words) replaced by its real value in the match's
// case. Database failures pass to the caller as RecordError.
Restored restore_text(std::optional<std::string_view> project, std::u32string_view text);

// Buffers a run's pairs and writes them in batches. Writing never fails a
// run: a failed write keeps the pairs for the next try and is remembered in
// `failure()`. Flushed when the batch fills, on flush(), when destroyed and
// when the process exits normally.
class MappingRecorder {
 public:
  explicit MappingRecorder(std::optional<std::string_view> project);
  ~MappingRecorder();
  MappingRecorder(const MappingRecorder&) = delete;
  MappingRecorder& operator=(const MappingRecorder&) = delete;

  const std::string& project() const { return project_; }
  void add(std::u32string_view value, std::u32string_view stand_in, std::string_view etype);
  void flush();
  // Why the last write failed (no values in it), or nothing once one succeeded.
  std::optional<std::string> failure() const;

 private:
  struct PairKey {
    std::u32string original, stand_in;
    bool operator==(const PairKey&) const = default;
  };
  struct PairHash {
    size_t operator()(const PairKey& k) const;
  };
  void buffer(std::u32string original, std::u32string stand_in, std::string etype);

  std::string project_;
  mutable std::mutex lock_;
  std::vector<RecordPair> pairs_;
  std::unordered_map<PairKey, size_t, PairHash> index_;
  size_t next_flush_ = RECORD_BATCH;
  std::optional<std::string> failure_;
};

}  // namespace tw
