// One limit on how deeply content may nest inside content on a thread: mail
// parts, attached messages, attachments, embedded data and archive members
// all count against it, so a crafted file cannot make the reading recurse
// without bound.
#pragma once

#include <cstddef>

namespace tw {

// Levels of nested content one file may hold below itself.
inline constexpr size_t MAX_NESTING = 32;
// The reason a file fails with when its content nests deeper.
inline constexpr const char* NESTING_REASON = "the file holds parts nested too deeply to read";

// Enters one level for its lifetime; raises an Error with NESTING_REASON when
// the thread is already MAX_NESTING levels deep.
class NestingScope {
 public:
  NestingScope();
  ~NestingScope();
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  // Levels entered on this thread.
  static size_t depth();
};

}  // namespace tw
