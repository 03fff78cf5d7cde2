// The entry guard of the development tools (tw-detect, tw-standin, the tagger's
// trainer and evaluators): an error ends the tool with a message on standard
// error and exit status 1, never with an abort on an uncaught exception.
#pragma once

#include <exception>
#include <iostream>

#include "core/errors.h"

namespace tw {

template <class Body>
int guarded_main(const char* tool, Body&& body) noexcept {
  try {
    try {
      return body();
    } catch (const Error& e) {
      std::cerr << tool << ": " << e.tw_reason << '\n';
    } catch (const std::exception& e) {
      std::cerr << tool << ": " << e.what() << '\n';
    }
  } catch (...) {
    // Writing the message failed too; the status still tells.
  }
  return 1;
}

}  // namespace tw
