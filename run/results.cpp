// Run records: the gap reading of a file's record and the run's report.
#include "run/results.h"

#include <map>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

// A file's record becomes a Gaps value here, and that value becomes words for the user. file_gaps
// works on the JSON form, to which the FileStats overload converts first, and reads status,
// message and extra fields into counts, items and flags. gap_words then words the result from the
// most specific part that is filled. The reason table serves entries that carry a reason but no
// text of their own.
const std::map<std::string, std::string>& reason_table() {
  static const std::map<std::string, std::string> words = {
      {"not_checked", "type not supported, left out"},
      {"unreadable", "could not be read, left out"},
      {"link", "link, left out"},
      {"too_large", "too large, left out"},
      {"encoding_guessed", "character set guessed"},
      {"attachment_not_checked", "an attachment not checked"},
  };
  return words;
}

// How many items a count-like value stands for.
long long item_count(const Json& v) {
  // Negative numbers count as 0 and fractions are cut, so 2.7 counts as 2. A list or map counts
  // its entries; text and null count as 0.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) {
    double d = v.get<double>();
    return d > 0 ? static_cast<long long>(d) : 0;
  }
  if (v.is_array() || v.is_object()) return static_cast<long long>(v.size());
  return 0;
}

std::string trim8(const std::string& s) { return to_utf8(trim(from_utf8(s))); }

// Looks for set phrases in any letter case: "not fully checked" and "could not be read" match, a
// plain "checked" does not. The pattern is compiled once, on the first call.
bool note_says_gap(const std::string& note) {
  static const Regex rx(
      U"\\bnot\\s+(?:be\\s+)?(?:fully\\s+)?(?:checked|read|edited|redacted)\\b|\\bleft\\s+out\\b|"
      U"could\\s+not\\s+be\\s+(?:checked|read|opened)|\\bunchecked\\b|\\bnot\\s+carried\\s+over\\b",
      0x00000008u /* PCRE2_CASELESS */);
  return rx.contains(from_utf8(note));
}

// The member of a record's extra map that holds a flag, or null.
Json ex_of(const Json& extra, FileFlag flag) {
  std::string key(flag_name(flag));
  return extra.contains(key) ? extra[key] : Json();
}

}  // namespace

std::string reason_words(const std::string& reason) {
  auto it = reason_table().find(reason);
  return it == reason_table().end() ? std::string() : it->second;
}

// Digits are put in front one by one from the right, with a comma before the fourth, seventh and
// so on: 1204 grows as 4, 04, 204, 1,204. The sign is added last so that it is not counted as a
// digit.
std::string thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  int k = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++k) {
    if (k && k % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
  }
  return n < 0 ? "-" + out : out;
}

Gaps file_gaps(const FileStats& stats) { return file_gaps(stats.to_dict()); }

Gaps file_gaps(const Json& stats) {
  auto field = [&](const char* k) -> Json { return stats.is_object() && stats.contains(k) ? stats[k] : Json(); };
  std::string status = field("status").is_string() ? lower_ascii(field("status").get<std::string>()) : "";
  // A status that is missing, empty or not text is read as ok, so the gap checks below still run.
  if (status.empty()) status = "ok";
  Json extra = field("extra").is_object() ? field("extra") : Json::object();
  // These fields may also stand at the top level of the record; a value already in extra wins.
  for (const char* k : {"unchecked", "unchecked_attachments", "failed", "left_out", "to_check"})
    if (stats.is_object() && stats.contains(k) && !extra.contains(k)) extra[k] = stats[k];

  Gaps g;
  Json msg = field("message");
  std::string note;
  if (msg.is_array()) {
    for (const auto& m : msg) {
      std::string t = m.is_string() ? m.get<std::string>() : m.dump();
      if (t.empty()) continue;
      if (!note.empty()) note += "; ";
      note += t;
    }
  } else if (msg.is_string()) {
    note = msg.get<std::string>();
  }
  g.note = trim8(note);
  // Failed and skipped files, and links below, return with the note alone. Their counts stay 0, so
  // partial() is false for them.
  if (status == "error" || status == "failed" || status == "skipped") return g;
  if (json_truthy(ex_of(extra, FileFlag::link))) return g;

  auto ex = [&](const char* k) -> Json { return extra.contains(k) ? extra[k] : Json(); };
  // Once either list is present, the plain "unchecked" and "failed" counts are not read: two
  // left_out entries beside a "failed" of 2 give left_out 2, not 4.
  bool lists = ex("left_out").is_array() || ex("to_check").is_array();
  if (lists) {
    auto take = [&](const Json& list, bool is_left_out) {
      if (!list.is_array()) return;
      for (const auto& e : list) {
        (is_left_out ? g.left_out : g.unchecked) += 1;
        std::string path, words;
        if (e.is_object()) {
          if (e.contains("path") && !e["path"].is_null()) path = e["path"].is_string() ? e["path"].get<std::string>() : e["path"].dump();
          if (e.contains("text") && e["text"].is_string() && !e["text"].get<std::string>().empty()) words = e["text"];
          else if (e.contains("reason") && e["reason"].is_string()) words = reason_words(e["reason"]);
        } else {
          path = e.is_string() ? e.get<std::string>() : e.dump();
        }
        // Reached when an entry has neither text nor a reason that the table knows.
        if (words.empty()) words = is_left_out ? "left out" : "to check";
        // An entry with path "a.bin" and reason "too_large" reads "a.bin (too large, left out)";
        // without a path only the words remain.
        g.items.push_back(path.empty() ? words : path + " (" + words + ")");
      }
    };
    take(ex("left_out"), true);
    take(ex("to_check"), false);
    g.unchecked += item_count(ex("unchecked_attachments"));
  } else {
    g.unchecked = item_count(ex("unchecked")) + item_count(ex("unchecked_attachments"));
    g.left_out = item_count(ex("failed"));
  }
  g.guessed = json_truthy(ex_of(extra, FileFlag::encoding_uncertain));
  g.note_gap = !g.note.empty() && note_says_gap(g.note);
  if (status == "unsupported") {
    // Signs that the file was looked into after all: a gap, a replacement, or a note other than
    // the fixed one for copied files. Without such a sign, or with the flag set, the file counts
    // as copied unchanged.
    bool read = g.unchecked || g.left_out || g.guessed || item_count(field("replacements")) ||
                (!g.note.empty() && g.note != COPIED_NOTE);
    g.copied = json_truthy(ex_of(extra, FileFlag::copied_unchanged)) || !read;
    // The file was read but no gap is on record, for example 3 replacements and no note. Setting
    // note_gap makes partial() true, so an unsupported file does not pass as fully checked.
    if (!g.copied && !g.partial()) g.note_gap = true;
  }
  return g;
}

// Items come first, then the note, then the counts. With six items the first four are shown,
// followed by "and 2 more". The general sentence is left for a gap with no detail.
std::string gap_words(const Gaps& gaps) {
  if (!gaps.items.empty()) {
    std::string out;
    for (size_t i = 0; i < gaps.items.size() && i < 4; ++i) out += (i ? "; " : "") + gaps.items[i];
    if (gaps.items.size() > 4) out += "; and " + thousands(static_cast<long long>(gaps.items.size() - 4)) + " more";
    return out;
  }
  if (!gaps.note.empty()) return gaps.note;
  std::vector<std::string> parts;
  if (gaps.left_out)
    parts.push_back(thousands(gaps.left_out) + (gaps.left_out == 1 ? " item inside could not be read and was left out"
                                                                  : " items inside could not be read and were left out"));
  if (gaps.unchecked)
    parts.push_back(thousands(gaps.unchecked) +
                    (gaps.unchecked == 1 ? " item inside not checked, kept unchanged" : " items inside not checked, kept unchanged"));
  if (gaps.guessed) parts.push_back("character set guessed");
  if (parts.empty()) return "part of it could not be checked";
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

// The pointers lead into files, so they hold only while that vector is neither changed nor
// destroyed.
std::vector<const FileStats*> Report::with_status(FileStatus status) const {
  std::vector<const FileStats*> out;
  for (const auto& f : files)
    if (f.status == status) out.push_back(&f);
  return out;
}

Json Report::to_dict() const {
  Json j = Json::object();
  j["src_dir"] = src_dir;
  j["dst_dir"] = dst_dir;
  Json fl = Json::array();
  for (const auto& f : files) fl.push_back(f.to_dict());
  j["files"] = fl;
  Json bt = Json::object();
  for (const auto& [t, c] : by_type) bt[t] = c;
  j["by_type"] = bt;
  j["replacements"] = replacements;
  j["seconds"] = seconds;
  j["cancelled"] = cancelled;
  j["skipped_junk"] = skipped_junk;
  j["dirs"] = dirs;
  j["summary"] = summary;
  // An unset value is written as null, so the key is present either way.
  j["report_csv"] = report_csv ? Json(*report_csv) : Json(nullptr);
  return j;
}

}  // namespace tw
