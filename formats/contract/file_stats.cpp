// The file record: counting, merging and the map form.
#include "formats/contract/file_stats.h"

#include <cmath>

#include "core/text.h"

namespace tw {
namespace {

// Keeps the record of one file's outcome: counts per type with a running total, notes and flags,
// and turns it into a JSON map and back. Flags are stored as true entries in the extra map, so
// they travel with it through both conversions. Counting goes through one method that raises the
// type's count and the total together. Reading back is lenient: values of another kind are
// converted or fall back to a default instead of being refused.
long long json_int(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  if (v.is_string()) {
    try {
      // stoll reads leading digits, so "12 files" gives 12; text without a number, or one out of
      // range, throws and counts as 0.
      return std::stoll(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// Only null means absent; an empty string stays a present, empty text, and a value that is not a
// string is kept as its JSON text.
std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

bool json_truthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  // Only the empty string is false, so "0" and "false" count as true.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

std::string_view status_name(FileStatus status) {
  switch (status) {
    case FileStatus::ok: return "ok";
    case FileStatus::unsupported: return "unsupported";
    case FileStatus::error: return "error";
    case FileStatus::skipped: return "skipped";
  }
  // Reached only by a value outside the enum, which is reported as an error rather than as a
  // success.
  return "error";
}

FileStatus status_named(std::string_view name) {
  std::string low;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char c : name) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (low.empty() || low == "ok") return FileStatus::ok;
  if (low == "unsupported") return FileStatus::unsupported;
  if (low == "skipped") return FileStatus::skipped;
  // An unknown word becomes an error, so a misspelt status cannot pass for ok.
  return FileStatus::error;
}

std::ostream& operator<<(std::ostream& out, FileStatus status) { return out << status_name(status); }

std::string_view flag_name(FileFlag flag) {
  switch (flag) {
    case FileFlag::copied_unchanged: return "copied_unchanged";
    case FileFlag::link: return "link";
    case FileFlag::folder: return "folder";
    case FileFlag::name_shortened: return "name_shortened";
    case FileFlag::cut_off: return "cut_off";
    case FileFlag::stray_guess: return "stray_guess";
    case FileFlag::encoding_uncertain: return "encoding_uncertain";
    case FileFlag::unchecked_attachments: return "unchecked_attachments";
    case FileFlag::not_written: return "not_written";
  }
  return {};
}

void FileStats::set(FileFlag flag) { extra[std::string(flag_name(flag))] = true; }

bool FileStats::flag(FileFlag flag) const {
  auto it = extra.find(std::string(flag_name(flag)));
  // The entry must also be truthy: a record read back with the flag set to false or 0 does not
  // have it.
  return it != extra.end() && json_truthy(*it);
}

void FileStats::count(const std::string& etype, long long n) {
  // A linear search keeps the types in the order they were first counted.
  for (auto& [t, c] : by_type)
    if (t == etype) {
      c += n;
      replacements += n;
      return;
    }
  by_type.emplace_back(etype, n);
  replacements += n;
}

void FileStats::add(const std::vector<Replacement>& reps) {
  // Replacements without a type are gathered under "OTHER", the same name from_dict uses.
  for (const auto& r : reps) count(r.etype().empty() ? "OTHER" : r.etype());
}

long long FileStats::by_type_of(const std::string& etype) const {
  for (const auto& [t, c] : by_type)
    if (t == etype) return c;
  return 0;
}

// Adds the other record's counts, boxes and notes to this one; status, error, message, paths and
// extra stay as they are here.
void FileStats::merge(const FileStats& other) {
  for (const auto& [t, c] : other.by_type) {
    bool found = false;
    for (auto& [mt, mc] : by_type)
      if (mt == t) {
        mc += c;
        found = true;
      }
    if (!found) by_type.emplace_back(t, c);
  }
  // Taken from the other total, not summed from its types, because a record can hold a total with
  // no types.
  replacements += other.replacements;
  ocr = ocr || other.ocr;
  // Boxes stay absent when neither record has them, which keeps "none recorded" apart from 0.
  if (other.boxes) boxes = boxes.value_or(0) + *other.boxes;
  notes.insert(notes.end(), other.notes.begin(), other.notes.end());
}

Json FileStats::to_dict() const {
  Json j = Json::object();
  j["src"] = src;
  j["dst"] = dst;
  j["status"] = std::string(status_name(status));
  j["replacements"] = replacements;
  Json bt = Json::object();
  for (const auto& [t, c] : by_type) bt[t] = c;
  j["by_type"] = bt;
  j["seconds"] = seconds;
  // Absent values are written as null, so the map has the same keys for every record; from_dict
  // turns null back into absent.
  j["error"] = error ? Json(*error) : Json(nullptr);
  j["message"] = message ? Json(*message) : Json(nullptr);
  j["converted_to"] = converted_to ? Json(*converted_to) : Json(nullptr);
  j["output"] = output ? Json(*output) : Json(nullptr);
  j["ocr"] = ocr;
  j["boxes"] = boxes ? Json(*boxes) : Json(nullptr);
  j["notes"] = notes;
  j["extra"] = extra;
  return j;
}

FileStats FileStats::from_dict(const Json& map) {
  FileStats s;
  if (!map.is_object()) return s;
  // Both are held until the loop ends, since the total depends on the two together and the keys
  // may come in any order.
  Json given_reps;
  Json given_by_type;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    if (k == "src") s.src = v.is_string() ? v.get<std::string>() : v.dump();
    else if (k == "dst") s.dst = v.is_string() ? v.get<std::string>() : v.dump();
    else if (k == "status") s.status = status_named(v.is_string() ? v.get<std::string>() : "");
    else if (k == "replacements") given_reps = v;
    else if (k == "by_type") given_by_type = v;
    else if (k == "seconds") s.seconds = v.is_number() ? v.get<double>() : 0.0;
    else if (k == "error") s.error = opt_text(v);
    else if (k == "message") s.message = opt_text(v);
    else if (k == "converted_to") s.converted_to = opt_text(v);
    else if (k == "output") s.output = opt_text(v);
    else if (k == "ocr") s.ocr = json_truthy(v);
    else if (k == "boxes") s.boxes = v.is_null() ? std::nullopt : std::optional<long long>(json_int(v));
    else if (k == "notes") {
      if (v.is_array()) {
        for (const auto& n : v) s.notes.push_back(n.is_string() ? n.get<std::string>() : n.dump());
      } else if (json_truthy(v)) {
        // A single value instead of a list becomes one note; null, "" and 0 add none.
        s.notes.push_back(v.is_string() ? v.get<std::string>() : v.dump());
      }
    } else if (k == "extra") s.extra = v.is_object() ? v : Json::object();
    else s.extra[k] = v;
  }
  // Canonical shapes: by_type a map; replacements a whole number, counts given
  // as a map or a list of planned replacements added on top of by_type.
  if (given_by_type.is_object())
    for (auto it = given_by_type.begin(); it != given_by_type.end(); ++it)
      s.by_type.emplace_back(it.key(), json_int(it.value()));
  long long by_type_sum = 0;
  for (const auto& [t, c] : s.by_type) by_type_sum += c;
  s.replacements = 0;
  if (given_reps.is_object()) {
    // Zero is tested after conversion, so 0.5 becomes 0 and adds no entry for its type.
    for (auto it = given_reps.begin(); it != given_reps.end(); ++it)
      if (it.value().is_number() && !it.value().is_boolean() && json_int(it.value()) != 0)
        s.count(it.key(), json_int(it.value()));
  } else if (given_reps.is_array()) {
    for (const auto& r : given_reps) {
      // The key is checked first because reading a missing key from a const JSON object is
      // undefined.
      std::string t = r.is_object() && r.contains("etype") && r["etype"].is_string() ? r["etype"].get<std::string>() : "";
      s.count(t.empty() ? "OTHER" : t);
    }
  } else {
    // The plain number that to_dict writes lands here; a missing key is null and gives 0.
    s.replacements = json_int(given_reps);
  }
  // With by_type {"A": 2, "B": 1} and no replacements, the total becomes 3.
  if (!s.by_type.empty() && s.replacements == 0) s.replacements = by_type_sum;
  return s;
}

}  // namespace tw
