// The sentences of content that could not be checked, and the place of a
// member told by its folder and extension, never by its own name.
#include "formats/office/tally.h"

#include <cctype>

namespace tw::office {
namespace {

// Builds one report line from a kind key and a member path. The key picks a fixed sentence, and
// the path is cut down to its folder and lower-cased extension, added in brackets. A key with no
// entry serves as its own sentence, and an empty path leaves the brackets out.
const std::map<std::string, std::string>& sentences() {
  static const std::map<std::string, std::string> S = {
      {"vector", "text in a drawing could not be read"},
      {"vector-bad", "a drawing could not be read"},
      {"picture", "a picture could not be checked"},
      {"object", "an embedded object could not be checked"},
      {"media", "audio or video was not checked"},
      {"part", "a part of the file could not be read"},
      {"macro", "macro code contains personal data and was kept unchanged"},
      {"macro-bad", "macro code could not be read"},
      {"unknown", "an unrecognised part of the file was not checked"},
      {"hidden", "hidden data in the file could not be redacted"},
  };
  return S;
}

std::string ext_of(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.b/item" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::string unchecked_entry(const std::string& kind, const std::string& member) {
  auto it = sentences().find(kind);
  std::string s = it == sentences().end() ? kind : it->second;
  if (member.empty()) return s;
  size_t slash = member.rfind('/');
  std::string ext = ext_of(member);
  std::string place = slash == std::string::npos ? "*" + ext : member.substr(0, slash) + "/*" + ext;
  return s + " (" + place + ")";
}

}  // namespace tw::office
