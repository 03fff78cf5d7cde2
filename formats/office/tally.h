// What a package's redaction counts and reports as it goes (shared with the
// packages nested in it and with the readers of its pictures and macro
// projects), and the fixed sentences of what could not be checked.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tw {
class HandlerEngine;
class Pictures;
}  // namespace tw

namespace tw::office {

// What one package's redaction counted and could not check, shared with the
// packages nested in it.
struct Tally {
  std::map<std::string, long long> by_type;
  std::vector<std::string> warnings;
  std::vector<std::string> unchecked;
  long long boxes = 0;  // areas covered in pictures
  bool ocr = false;     // some picture was read
};

// The picture seam and the engine pictures are read through; without them
// every picture is stripped of its hidden details and reported as not checked.
struct PictureEnv {
  Pictures* pictures = nullptr;
  HandlerEngine* engine = nullptr;
};

// The sentence of a not-checked entry with the member's place: its folder and
// extension only (an unknown kind is its own sentence).
std::string unchecked_entry(const std::string& kind, const std::string& member);

}  // namespace tw::office
