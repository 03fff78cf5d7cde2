// Result records: counting, merging, the map form and the gap reading.
#include "formats/contract/file_stats.h"

#include <cmath>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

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
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) {
    double d = v.get<double>();
    return d > 0 ? static_cast<long long>(d) : 0;
  }
  if (v.is_array() || v.is_object()) return static_cast<long long>(v.size());
  return 0;
}

bool truthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim8(const std::string& s) { return to_utf8(trim(from_utf8(s))); }

bool note_says_gap(const std::string& note) {
  static const Regex rx(
      U"\\bnot\\s+(?:be\\s+)?(?:fully\\s+)?(?:checked|read|edited|redacted)\\b|\\bleft\\s+out\\b|"
      U"could\\s+not\\s+be\\s+(?:checked|read|opened)|\\bunchecked\\b|\\bnot\\s+carried\\s+over\\b",
      0x00000008u /* PCRE2_CASELESS */);
  return rx.contains(from_utf8(note));
}

long long json_int(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return static_cast<long long>(v.get<double>());
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

std::string reason_words(const std::string& reason) {
  auto it = reason_table().find(reason);
  return it == reason_table().end() ? std::string() : it->second;
}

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

void FileStats::count(const std::string& etype, long long n) {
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
  for (const auto& r : reps) count(r.etype().empty() ? "OTHER" : r.etype());
}

long long FileStats::by_type_of(const std::string& etype) const {
  for (const auto& [t, c] : by_type)
    if (t == etype) return c;
  return 0;
}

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
  replacements += other.replacements;
  ocr = ocr || other.ocr;
  if (other.boxes) boxes = boxes.value_or(0) + *other.boxes;
  notes.insert(notes.end(), other.notes.begin(), other.notes.end());
}

Json FileStats::to_dict() const {
  Json j = Json::object();
  j["src"] = src;
  j["dst"] = dst;
  j["status"] = status;
  j["replacements"] = replacements;
  Json bt = Json::object();
  for (const auto& [t, c] : by_type) bt[t] = c;
  j["by_type"] = bt;
  j["seconds"] = seconds;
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
  Json given_reps;
  Json given_by_type;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    if (k == "src") s.src = v.is_string() ? v.get<std::string>() : v.dump();
    else if (k == "dst") s.dst = v.is_string() ? v.get<std::string>() : v.dump();
    else if (k == "status") s.status = v.is_string() ? v.get<std::string>() : "";
    else if (k == "replacements") given_reps = v;
    else if (k == "by_type") given_by_type = v;
    else if (k == "seconds") s.seconds = v.is_number() ? v.get<double>() : 0.0;
    else if (k == "error") s.error = opt_text(v);
    else if (k == "message") s.message = opt_text(v);
    else if (k == "converted_to") s.converted_to = opt_text(v);
    else if (k == "output") s.output = opt_text(v);
    else if (k == "ocr") s.ocr = truthy(v);
    else if (k == "boxes") s.boxes = v.is_null() ? std::nullopt : std::optional<long long>(json_int(v));
    else if (k == "notes") {
      if (v.is_array()) {
        for (const auto& n : v) s.notes.push_back(n.is_string() ? n.get<std::string>() : n.dump());
      } else if (truthy(v)) {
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
    for (auto it = given_reps.begin(); it != given_reps.end(); ++it)
      if (it.value().is_number() && !it.value().is_boolean() && json_int(it.value()) != 0)
        s.count(it.key(), json_int(it.value()));
  } else if (given_reps.is_array()) {
    for (const auto& r : given_reps) {
      std::string t = r.is_object() && r.contains("etype") && r["etype"].is_string() ? r["etype"].get<std::string>() : "";
      s.count(t.empty() ? "OTHER" : t);
    }
  } else {
    s.replacements = json_int(given_reps);
  }
  if (!s.by_type.empty() && s.replacements == 0) s.replacements = by_type_sum;
  return s;
}

Gaps file_gaps(const FileStats& stats) { return file_gaps(stats.to_dict()); }

Gaps file_gaps(const Json& stats) {
  auto field = [&](const char* k) -> Json { return stats.is_object() && stats.contains(k) ? stats[k] : Json(); };
  std::string status = field("status").is_string() ? lower(field("status").get<std::string>()) : "";
  if (status.empty()) status = "ok";
  Json extra = field("extra").is_object() ? field("extra") : Json::object();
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
  if (status == "error" || status == "failed" || status == "skipped") return g;
  if (extra.contains("link") && truthy(extra["link"])) return g;

  auto ex = [&](const char* k) -> Json { return extra.contains(k) ? extra[k] : Json(); };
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
        if (words.empty()) words = is_left_out ? "left out" : "to check";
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
  g.guessed = truthy(ex("encoding_uncertain"));
  g.note_gap = !g.note.empty() && note_says_gap(g.note);
  if (status == "unsupported") {
    bool read = g.unchecked || g.left_out || g.guessed || item_count(field("replacements")) ||
                (!g.note.empty() && g.note != COPIED_NOTE);
    g.copied = truthy(ex("copied_unchanged")) || !read;
    if (!g.copied && !g.partial()) g.note_gap = true;
  }
  return g;
}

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

std::vector<const FileStats*> Report::with_status(const std::string& status) const {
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
  j["report_csv"] = report_csv ? Json(*report_csv) : Json(nullptr);
  return j;
}

}  // namespace tw
