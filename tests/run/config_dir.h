// A private configuration folder for one test: TW_CONFIG_DIR points into a
// scratch folder while the object lives and is put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/run/helpers.h"

namespace tw::test {

class ConfigDir {
 public:
  ConfigDir() {
    if (const char* old = std::getenv("TW_CONFIG_DIR")) saved_ = old;
    ::setenv("TW_CONFIG_DIR", (scratch_ / "cfg").c_str(), 1);
  }
  ~ConfigDir() {
    if (saved_) ::setenv("TW_CONFIG_DIR", saved_->c_str(), 1);
    else ::unsetenv("TW_CONFIG_DIR");
  }
  std::filesystem::path path() const { return scratch_ / "cfg"; }
  const Scratch& scratch() const { return scratch_; }

 private:
  Scratch scratch_;
  std::optional<std::string> saved_;
};

}  // namespace tw::test
