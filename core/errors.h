// The two kinds of failure the run tells apart. Error carries a short reason,
// free of personal data, that the report shows as a file's error. Cancelled is
// raised when the user stops a run from the window; it deliberately does not
// derive from std::exception so that per-file handlers, which catch
// std::exception, let it pass up to the run.
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& reason) : std::runtime_error(reason), tw_reason(reason) {}
  std::string tw_reason;
};

struct Cancelled {};

}  // namespace tw
