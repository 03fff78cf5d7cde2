// Picture members of a package: the byte-level strip first (it needs no
// recogniser, so a picture is never kept with its author or position even
// when text cannot be read), then the picture seam.
#include "formats/office/package_pictures.h"

#include "core/errors.h"
#include "formats/contract/pictures.h"
#include "formats/pictures/strip.h"

namespace tw::office {
namespace {

std::string ext_of(const std::string& name) {
  size_t slash = name.rfind('/'), dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The stripped picture, none when it could not be stripped (an unknown or
// damaged container: the caller reports it). A removal is told as a warning.
std::optional<std::string> clean_picture_meta(std::string_view data, const std::string& name, Tally& tally) {
  std::optional<pictures::Stripped> s;
  try {
    s = pictures::strip_picture_meta(data);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!s) return std::nullopt;
  if (s->removed) tally.warnings.push_back(name + ": hidden picture details (author, comments, location) removed");
  return std::move(s->bytes);
}

// The saved picture stripped once more; kept as saved when that fails.
std::string stripped_again(std::string bytes) {
  try {
    if (auto s = pictures::strip_picture_meta(bytes); s && s->removed) return std::move(s->bytes);
  } catch (const Error&) {
  }
  return bytes;
}

}  // namespace

std::string redact_picture(std::string_view data, const std::string& name, const PictureEnv& env, Tally& tally) {
  std::optional<std::string> clean = clean_picture_meta(data, name, tally);
  std::string working = clean ? std::move(*clean) : std::string(data);
  bool reported = false;
  auto report = [&] {
    if (!reported) tally.unchecked.push_back(unchecked_entry("picture", name));
    reported = true;
  };
  if (!clean) report();
  if (!env.pictures || !env.engine) {
    report();
    return working;
  }
  PictureRedaction red;
  try {
    red = env.pictures->redact(working, ext_of(name), *env.engine);
  } catch (const std::exception&) {
    report();
    return working;
  }
  if (red.status != PictureStatus::redacted) {
    report();
    return working;
  }
  if (red.stats.ocr) tally.ocr = true;
  if (red.stats.boxes.value_or(0) == 0) return working;
  for (const auto& [etype, n] : red.stats.by_type) tally.by_type[etype] += n;
  tally.boxes += *red.stats.boxes;
  return stripped_again(std::move(red.bytes));
}

std::string blank_thumbnail(std::string_view data, const std::string& name, const PictureEnv& env, Tally& tally) {
  std::optional<std::string> clean = clean_picture_meta(data, name, tally);
  const std::string_view source = clean ? std::string_view(*clean) : data;
  auto kept = [&] {
    tally.unchecked.push_back(unchecked_entry("picture", name));
    return std::string(source);
  };
  if (!env.pictures) return kept();
  std::optional<std::string> white;
  try {
    white = env.pictures->blank(source);
  } catch (const std::exception&) {
    return kept();
  }
  if (!white) return clean ? std::move(*clean) : kept();
  tally.warnings.push_back(name + ": document thumbnail blanked");
  return std::move(*white);
}

}  // namespace tw::office
