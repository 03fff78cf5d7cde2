// The second reading after a run's first pass: the folder's person registry
// is built from every full person name the run replaced, and each file that
// left a word of one of those names uncovered is read again with the registry
// on, so that "Tregarrow" alone in one file is replaced where another file
// names "Orla Tregarrow" in full. The registry is built once from the whole
// set of names, so the copy does not depend on the order files were read in.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <set>
#include <string>

#include "detect/registry.h"
#include "run/dispatch.h"
#include "run/registry.h"
#include "run/shared_engine.h"

namespace tw {

// The registry of the run's full person names (PERSON values of `seen`
// holding a blank), or none when it holds no name. With `open`, also none
// when no word of it could be one of those words, as every word of its
// tokens is a name's word or that word in capitals or in lower case: the
// registry is one pattern of every name, hundreds of megabytes for a table
// of distinct people, and a registry that touches no open word reads no
// file again.
std::shared_ptr<const PersonRegistry> person_registry(SharedEngine& engine,
                                                      const std::set<std::u32string>* open = nullptr);

// The temporary sibling a second copy is written to before it replaces the
// first.
std::filesystem::path again_path(const Job& job, size_t index);

// A file's second reading starting (stats null) or ending (stats: the
// file's result from then on), called one at a time.
using AgainFn = std::function<void(const std::string& rel, const FileStats* stats)>;

// A file's open words and written names as a worker sends them when the file
// ends ({"open": [...], "wrote": [...]}), and back from a resume payload, so
// that a fresh worker can still read again a file an earlier one read.
Json open_words_json(const SharedEngine::OpenWords& notes);
SharedEngine::OpenWords open_words_from(const Json& notes);

// A file whose second reading stopped the worker, or took far too long: its
// first copy and result stand, marked to check, and it is not read again.
inline constexpr const char* AGAIN_CRASH_REASON =
    "a second reading for names known from other files stopped the program; the first copy is kept and may still "
    "hold such names: check it";
inline constexpr const char* AGAIN_TIMEOUT_REASON =
    "a second reading for names known from other files took far too long; the first copy is kept and may still hold "
    "such names: check it";
void not_fully_checked(FileStats& first, const char* reason);

struct AgainStats {
  size_t chosen = 0, replaced = 0;
  double seconds = 0.0;
};

// Reads again, on a pool of `workers` threads, the files whose first copy
// left part of a registered name open; a second copy replaces the first only
// when it was written in full with status "ok". A file whose second reading
// fails keeps its first copy and result, with a note. Takes (and so clears)
// the engine's open words. `progress` hears each second reading start and
// end. True when the run was cancelled by its end.
bool read_again(const std::vector<Job>& jobs, std::vector<std::optional<FileStats>>& results, SharedEngine& engine,
                Registry& formats, int workers, const std::atomic<bool>* cancel, AgainStats* stats = nullptr,
                const AgainFn& progress = {});

}  // namespace tw
