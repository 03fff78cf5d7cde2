// Leaving an XMP packet's GPS position out before its text is redacted.
#include "formats/pictures/xmp.h"

#include <set>

#include "core/regex.h"
#include "core/text.h"

namespace tw::pictures {

namespace {

// The packet's text with every GPS property of the EXIF namespace left out.
std::u32string without_gps(const std::u32string& xml) {
  static const Regex binding(UR"(xmlns:([\w.-]+)\s*=\s*(["'])http://ns\.adobe\.com/exif/1\.0/\2)");
  static const Regex element(UR"(<(([\w.-]+):GPS\w*)(?:\s[^<>]*)?(?:/>|>[^<]*</\1\s*>))");
  static const Regex attribute(UR"(\s([\w.-]+):GPS\w*\s*=\s*(?:"[^"]*"|'[^']*'))");
  std::set<std::u32string> exif;
  for (const Match& m : binding.find_all(xml)) exif.emplace(m.str(xml, 1));
  if (exif.empty()) return xml;
  std::u32string out = xml;
  for (const Regex* rx : {&element, &attribute}) {
    std::u32string kept;
    size_t at = 0;
    const int prefix = rx == &element ? 2 : 1;
    for (const Match& m : rx->find_all(out)) {
      if (!exif.count(std::u32string(m.str(out, prefix)))) continue;
      kept.append(out, at, m.start() - at);
      at = m.end();
    }
    kept.append(out, at);
    out = std::move(kept);
  }
  return out;
}

}  // namespace

std::string redact_xmp(std::string_view packet, TextRedactor& redactor) {
  const bool utf8 = is_utf8(packet);
  const std::string text = to_utf8(without_gps(from_utf8(utf8 ? std::string(packet) : latin1_to_utf8(packet))));
  const std::string out = redactor.markup(text);
  return utf8 ? out : utf8_to_latin1(out);
}

}  // namespace tw::pictures
