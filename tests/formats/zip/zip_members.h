// The members of a zip package by name, each read whole: what the package
// tests compare before and after a copy is written.
#pragma once

#include <map>
#include <string>

#include "formats/zip/zip.h"

namespace tw::test {

inline std::map<std::string, std::string> members(const std::string& zip_bytes) {
  zip::Reader r(zip::memory_source(zip_bytes));
  std::map<std::string, std::string> out;
  for (const auto& e : r.entries()) out[e.name] = r.read(e, 1 << 26);
  return out;
}

}  // namespace tw::test
