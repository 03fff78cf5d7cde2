// The summary record of a finished job: title and tone, the swapped kinds,
// the copy's place and the notices, problems before notes.
#include "ui/run_summary.h"

#include <algorithm>
#include <filesystem>

#include "ui/job.h"
#include "ui/kind_words.h"

namespace fs = std::filesystem;

namespace tw::ui {

namespace {

// Boils a finished job's rows down to one Json record. Job::summary sorts the rows into groups of
// pointers, turns each non-empty group into a notice, and lets the group sizes pick the title and
// tone. A row can sit in several groups, so their sizes do not add up to the number of rows. The
// small text helpers only build phrases; the groups point into rows_, which must stay unchanged
// until the record is built.
std::string file_name(const std::string& rel) { return fs::path(rel).filename().string(); }

// Callers add their own full stop, so "Page 2 unread." must lose its stop first or the notice
// would show two; a text of stops alone becomes empty.
std::string without_trailing_stops(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

Json notice(const char* kind, std::string text, std::string more = "") {
  Json n = Json::object();
  n["kind"] = kind;
  n["text"] = std::move(text);
  n["more"] = std::move(more);
  return n;
}

}  // namespace

// The loop leaves out the last part: for a, b, c it builds "a, b", then " and c" is added. The two
// early returns keep back() off an empty list and "and" off a single part.
std::string join_words(const std::vector<std::string>& parts) {
  if (parts.empty()) return "";
  if (parts.size() == 1) return parts[0];
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out + " and " + parts.back();
}

// With k = 3, three paths are all named, while five give "a, b, c and 2 more". A k of 0 would
// leave nothing before " and", so pass at least 1.
std::string name_list(const std::vector<std::string>& rels, size_t k) {
  std::vector<std::string> names;
  for (const auto& r : rels) names.push_back(file_name(r));
  if (names.size() <= k) return join_words(names);
  std::string out;
  for (size_t i = 0; i < k; ++i) out += (i ? ", " : "") + names[i];
  return out + " and " + thousands(static_cast<long long>(names.size() - k)) + " more";
}

std::string kinds_sentence(const TypeCounts& kinds) {
  std::vector<std::pair<std::string, long long>> listed;
  long long others = 0;
  for (const auto& [t, c] : kinds) {
    if (c <= 0) continue;
    // Kinds that rank the same as the empty kind are pooled into one phrase, which goes last
    // whatever its size.
    if (kind_rank(t) == kind_rank("")) others += c;
    else listed.emplace_back(t, c);
  }
  // Lower rank comes first, then the larger count; a stable sort leaves full ties in the order of
  // the counts given.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    if (kind_rank(a.first) != kind_rank(b.first)) return kind_rank(a.first) < kind_rank(b.first);
    return a.second > b.second;
  });
  const KindWords& other = kind_words("");
  std::vector<std::string> phrases;
  long long total = others;
  for (const auto& [t, c] : listed) {
    const KindWords& w = kind_words(t);
    phrases.push_back(plural(c, w.one, w.many));
    total += c;
  }
  if (others > 0) phrases.push_back(plural(others, other.one, other.many));
  if (phrases.empty()) return "";
  // Six or more phrases shrink to five. More than five means at least five entries in listed, so
  // its first four match the first four phrases. Counts 9, 7, 5, 3, 2, 1 make 24 of 27, and the
  // last phrase covers the other 3.
  if (phrases.size() > 5) {
    long long first_four = 0;
    for (size_t i = 0; i < 4; ++i) first_four += listed[i].second;
    phrases.resize(4);
    phrases.push_back(plural(total - first_four, other.one, other.many));
  }
  return "Swapped " + join_words(phrases) + ".";
}

Json Job::summary(bool reveal_ok) const {
  std::vector<const Row*> done, partial, scans, skipped, links, errors, noted;
  for (const auto& row : rows_) {
    switch (row.status) {
      case RowStatus::done:
      case RowStatus::scan:
        done.push_back(&row);
        // Being partial wins over having a message: a partial row's msg is not shown among the
        // notes. A scan is also in done and may be partial too, so it can appear in two notices.
        if (row.partial) partial.push_back(&row);
        else if (!row.msg.empty()) noted.push_back(&row);
        if (row.status == RowStatus::scan) scans.push_back(&row);
        break;
      case RowStatus::skip: (row.link ? links : skipped).push_back(&row); break;
      case RowStatus::error: errors.push_back(&row); break;
      default: break;
    }
  }
  auto rels = [](const std::vector<const Row*>& rows) {
    std::vector<std::string> out;
    for (const Row* r : rows) out.push_back(r->rel);
    return out;
  };
  const TypeCounts kinds_now = kinds();
  long long total = 0;
  for (const auto& [t, c] : kinds_now) total += c;
  // Without counts by kind, the rows' own counts still decide between "redacted" and "checked" in
  // the title.
  if (total == 0)
    for (const Row* r : done) total += r->count.value_or(0);

  Json notices = Json::array();
  if (!skipped.empty())
    notices.push_back(notice("skip",
                             plural(static_cast<long long>(skipped.size()), "file", "files") +
                                 " copied unchecked (file type not supported, copied unchanged): " +
                                 name_list(rels(skipped), 8) + ".",
                             " They may still hold personal details: check or remove them before sharing."));
  if (!partial.empty()) {
    std::string items;
    bool any_left_out = false;
    for (size_t i = 0; i < partial.size(); ++i) {
      any_left_out = any_left_out || partial[i]->left_out > 0;
      // Rows past the sixth are not listed, but the loop must still visit them: any_left_out has
      // to see a seventh file's left_out. Eight files give six entries and "And 2 more."
      if (i >= 6) continue;
      items += (i ? " " : "") + file_name(partial[i]->rel) + ": " + without_trailing_stops(partial[i]->gap) + ".";
    }
    if (partial.size() > 6) items += " And " + thousands(static_cast<long long>(partial.size() - 6)) + " more.";
    notices.push_back(notice("skip",
                             plural(static_cast<long long>(partial.size()), "file was", "files were") +
                                 " redacted, but not everything inside was checked. " + items,
                             std::string(" Look at these before sharing.") +
                                 (any_left_out ? " Items left out are not in the copy." : "")));
  }
  if (!errors.empty())
    notices.push_back(notice("error", plural(static_cast<long long>(errors.size()), "file", "files") +
                                          " couldn’t be read and " + (errors.size() == 1 ? "was" : "were") +
                                          " left out: " + name_list(rels(errors)) + "."));
  if (!links.empty())
    notices.push_back(notice("skip",
                             plural(static_cast<long long>(links.size()), "shortcut was", "shortcuts were") +
                                 " left out: " + name_list(rels(links)) + ".",
                             " Links are not followed and not copied."));
  if (!scans.empty()) {
    // A scan without a box count adds 0, and a sum of 0 picks the wording without a number.
    long long boxes = 0;
    for (const Row* r : scans) boxes += r->boxes.value_or(0);
    std::string read = plural(static_cast<long long>(scans.size()), "scan", "scans") + " read with text recognition; ";
    notices.push_back(notice("scan",
                             read + (boxes ? plural(boxes, "area", "areas") + " covered with solid boxes."
                                           : std::string("personal details covered with solid boxes.")),
                             " Worth a quick look before sharing."));
  }
  if (!noted.empty()) {
    std::string items;
    for (size_t i = 0; i < noted.size() && i < 3; ++i)
      items += (i ? "; " : "") + file_name(noted[i]->rel) + ": " + noted[i]->msg;
    if (noted.size() > 3) items += "; and " + thousands(static_cast<long long>(noted.size() - 3)) + " more";
    notices.push_back(notice("info", (noted.size() == 1 ? "Note: " : "Notes: ") + items + "."));
  }
  const auto unfinished = unfinished_copies();
  if (!unfinished.empty()) {
    std::string folders;
    for (size_t i = 0; i < unfinished.size() && i < 3; ++i)
      folders += (i ? ", " : "") + std::string("“") + unfinished[i].filename().string() + "”";
    if (unfinished.size() > 3) folders += " and " + thousands(static_cast<long long>(unfinished.size() - 3)) + " more";
    notices.push_back(notice("info", "An earlier copy didn’t finish: " + folders + ".",
                             " It is incomplete; delete it and use this one."));
  }
  if (fatal)
    notices.push_back(notice("error", "Something went wrong and the run stopped early.",
                             " Files marked Stopped are not in the copy."));

  const std::string verb = total > 0 ? "redacted" : "checked";
  const long long n_done = static_cast<long long>(done.size());
  std::string title, tone;
  // The first match wins: a job without rows reads as an empty folder even if fatal is set, and a
  // fatal one gets no count of files to look at.
  if (rows_.empty()) {
    title = "This folder has no files.", tone = "stop";
  } else if (fatal) {
    title = "Stopped early.", tone = "stop";
  } else if (!errors.empty() || !skipped.empty() || !partial.empty()) {
    // Links alone do not lead here, but they count once something else does: one error and two
    // links give "3 to look at". Partial files count both here and in n_done.
    const size_t look = errors.size() + skipped.size() + links.size() + partial.size();
    title = "Done. " + plural(n_done, "file", "files") + " " + verb + ", " + std::to_string(look) + " to look at.";
    tone = "warn";
  } else {
    title = "Done. " + plural(n_done, "file", "files") + " " + verb + ".", tone = "ok";
  }

  const fs::path copy = dst();
  std::error_code ec;
  // With the error code passed in, a failed lookup gives false instead of throwing; the copy then
  // has no name and cannot be revealed.
  const bool exists = fs::is_directory(copy, ec);
  std::string where_suffix = " next to the original.";
  if (chosen_dst) {
    // A copy at /data/out/copy reads " in out."; directly under the root the parent has no file
    // name, so its whole path is shown.
    std::string parent = copy.parent_path().filename().string();
    where_suffix = " in " + (parent.empty() ? copy.parent_path().string() : parent) + ".";
  }
  Json s = Json::object();
  s["tone"] = tone;
  s["title"] = title;
  // Saying that the copy matches the original needs at least one finished file; with none the
  // sentence stays empty.
  s["kinds"] = total > 0 ? kinds_sentence(kinds_now)
               : done.empty() ? ""
                              : "No personal details were found, so the copy matches the original.";
  s["where_name"] = exists ? copy.filename().string() : "";
  s["where_prefix"] = "Saved as ";
  s["where_suffix"] = where_suffix;
  s["notices"] = std::move(notices);
  s["can_reveal"] = exists && reveal_ok;
  return s;
}

}  // namespace tw::ui
