// The two kinds of failure the run tells apart. Error carries a short reason,
// free of personal data, that the report shows as a file's error, and what
// kind of failure it is, so the run words a failure from that value and never
// from the words of an error's text. Cancelled is
// raised when the user stops a run from the window; it deliberately does not
// derive from std::exception so that per-file handlers, which catch
// std::exception, let it pass up to the run.
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

// What went wrong with a file, as the report words it; `setup` marks the
// run's own setup reasons (shown word for word wherever they surface).
enum class ErrorKind { unknown, setup, encrypted, no_permission, damaged };

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& reason, ErrorKind kind = ErrorKind::unknown)
      : std::runtime_error(reason), tw_reason(reason), kind(kind) {}
  // A failure of a known kind without a reason of its own: the report words it.
  explicit Error(ErrorKind kind) : std::runtime_error("file could not be read"), kind(kind) {}
  std::string tw_reason;
  ErrorKind kind = ErrorKind::unknown;
};

struct Cancelled {};

}  // namespace tw
