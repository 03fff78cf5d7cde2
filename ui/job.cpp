// The window's job: rows for a folder's files, progress folded into them, the
// run through a runner, and the removal of a cancelled run's copy.
#include "ui/job.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "run/dispatch.h"
#include "run/source_walk.h"
#include "run/supervisor.h"
#include "ui/kind_words.h"

namespace fs = std::filesystem;

namespace tw::ui {

// Keeps the rows a window shows for one folder and carries out the run that fills them. Job's
// constructor lists the files; run() calls a runner whose progress calls reach on_progress() and
// move rows from waiting through busy to a result. Changed rows are noted in dirty_, and
// take_dirty() turns them into page records with view(). When the runner ends, settle_left_rows()
// closes the rows without a result and remove_partial_output() clears up after a cancelled run.
// Progress changes the rows under mutex_, and take_dirty(), views() and counts() read them under
// it.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Kinds stay in the order they were first seen. The lock lets counts() take a copy while an engine
// is still adding.
void KindCounter::add(const std::string& etype, long long n) {
  std::lock_guard g(mutex_);
  for (auto& [t, c] : counts_)
    if (t == etype) {
      c += n;
      return;
    }
  counts_.emplace_back(etype, n);
}

void KindCounter::clear() {
  std::lock_guard g(mutex_);
  counts_.clear();
}

TypeCounts KindCounter::counts() const {
  std::lock_guard g(mutex_);
  return counts_;
}

std::vector<Replacement> WindowEngine::plan(std::u32string_view text) {
  // Cancelling is noticed here at the start of each plan, between one text and the next; Job::run
  // turns the exception into its cancelled state.
  if (cancel_ && cancel_->load()) throw Cancelled{};
  auto reps = Engine::plan(text);
  if (counter_)
    for (const auto& r : reps) counter_->add(r.etype());
  return reps;
}

std::unique_ptr<WindowEngine> make_engine(KindCounter* counter, const std::atomic<bool>* cancel) {
  return std::make_unique<WindowEngine>(std::nullopt, counter, cancel);
}

// The runner keeps the cancel and registry pointers, so both must outlive it; the options are
// copied into it.
Runner resolve_runner(const std::atomic<bool>* cancel, std::optional<RunOptions> options, Registry* registry) {
  return [cancel, options, registry](const fs::path& src, const fs::path& dst, Engine& engine, const ProgressFn& on_progress) {
    RunSettings settings;
    settings.dst = dst;
    settings.on_progress = on_progress;
    settings.cancel = cancel;
    settings.options = options;
    settings.registry = registry;
    return run_isolated(src, engine, settings);
  };
}

namespace {

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// Invalid bytes of a file name shown as U+FFFD: the page gets valid text and
// the row keeps the bytes it is matched by. Plain ASCII, most names, is
// valid as it stands.
std::string shown(std::string_view bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  return to_utf8(from_utf8(bytes));
}

// Either sign is enough: an error text fails a file whatever its status says, and an error status
// fails it without a text.
bool failed(const FileStats& stats) {
  return (stats.error && !stats.error->empty()) || stats.status == FileStatus::error;
}

fs::path resolved_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? p : r;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

std::string plural(long long n, std::string_view one, std::string_view many) {
  return thousands(n) + " " + std::string(n == 1 ? one : many);
}

// Builds a short list, largest count first. With k = 2 and the words names, emails, phones and
// dates it gives "Names, emails +2 more".
std::string kinds_short(const TypeCounts& kinds, size_t k) {
  std::vector<std::pair<std::string, long long>> shown_kinds;
  for (const auto& [t, c] : kinds)
    if (c > 0) shown_kinds.emplace_back(t, c);
  // Equal counts are ordered by kind_rank, and the stable sort keeps first-seen order where the
  // rank is equal too.
  std::stable_sort(shown_kinds.begin(), shown_kinds.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return kind_rank(a.first) < kind_rank(b.first);
  });
  std::vector<std::string> words;
  for (const auto& [t, c] : shown_kinds) {
    std::string w = kind_words(t).shorter;
    // Different kinds can share a short word, which is then listed once and counted once in "+n
    // more".
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  if (words.empty()) return "";
  std::string out = words[0];
  size_t used = 1;
  for (; used < words.size() && used < k; ++used) {
    std::string longer = out + ", " + words[used];
    // The limit is in characters, not bytes, and leaves out the "+n more" ending. The first word
    // is taken whatever its length.
    if (from_utf8(longer).size() > 26) break;
    out = longer;
  }
  if (used < words.size()) out += " +" + std::to_string(words.size() - used) + " more";
  // Only a plain ASCII letter is raised; changing the first byte of a longer UTF-8 character would
  // spoil it.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Finds a free name and creates nothing. For "Files" it tries "Files (redacted)", then "Files
// (redacted 2)", "Files (redacted 3)" and so on.
fs::path output_dir_for(const fs::path& src) {
  std::string name = src.filename().string();
  std::error_code ec;
  fs::path first = src.parent_path() / (name + " (redacted)");
  // symlink_status looks at the entry itself, so a link that leads nowhere still counts as a name
  // in use.
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  for (int n = 2;; ++n) {
    fs::path p = src.parent_path() / (name + " (redacted " + std::to_string(n) + ")");
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

// Returns paths relative to `src` in generic form, the same form row_for looks up: files directly
// in the folder first, then those in subfolders.
std::vector<std::string> list_files(const fs::path& src) {
  std::vector<fs::path> top, nested;
  std::error_code ec;
  fs::recursive_directory_iterator it(src, fs::directory_options::none, ec), end;
  if (ec) throw fs::filesystem_error("cannot list the folder", src, ec);
  for (; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list the folder", src, ec);
    // The iterator's paths are `src` joined with the entry's names, so the
    // relative path is lexical; resolving links here would cost a look-up of
    // every folder on the way for every file.
    const fs::path rel = it->path().lexically_relative(src);
    if (rel.empty()) continue;
    std::string name = rel.filename().string();
    // is_directory follows links, so the second test is needed to keep a linked folder from
    // counting as a real one.
    bool is_dir = it->is_directory(ec) && !it->is_symlink(ec);
    // Hidden entries and the operating systems' junk are what the run skips,
    // so a lock file never stands as a row the copy cannot hold.
    if (name.rfind('.', 0) == 0 || is_junk(name, is_dir)) {
      // Without this the walk would go on into the skipped folder and list its files.
      if (is_dir) it.disable_recursion_pending();
      continue;
    }
    if (is_dir) continue;
    // Linked folders, links that lead nowhere and special files also stop here and get no row.
    if (!it->is_regular_file(ec) || ec) continue;  // a link to a file counts as a file
    (rel.has_parent_path() ? nested : top).push_back(rel);
  }
  // Each path's sort key (its lower-cased parts) is made once, not at every
  // comparison.
  auto sorted = [](const std::vector<fs::path>& paths) {
    std::vector<std::pair<std::vector<std::string>, std::string>> keyed;
    keyed.reserve(paths.size());
    for (const auto& p : paths) {
      std::vector<std::string> parts;
      for (const auto& part : p) parts.push_back(lower_ascii(part.string()));
      keyed.emplace_back(std::move(parts), p.generic_string());
    }
    // Comparing part by part keeps a folder's files together: "a/b" comes before "a-b/c", while as
    // plain text '-' would sort before '/'.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return keyed;
  };
  std::vector<std::string> out;
  out.reserve(top.size() + nested.size());
  for (auto& [key, rel] : sorted(top)) out.push_back(std::move(rel));
  for (auto& [key, rel] : sorted(nested)) out.push_back(std::move(rel));
  return out;
}

// The first group that matches wins, so the order matters: "Access denied: file is encrypted"
// reads as password-protected, not as a permission problem.
std::string friendly_error(std::string_view text) {
  std::string t = lower_ascii(trimmed(text));
  auto has = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (t.find(w) != std::string::npos) return true;
    return false;
  };
  if (has({"password", "encrypt"})) return "Password-protected, left out";
  if (has({"permission", "access"})) return "No permission to read it, left out";
  if (has({"corrupt", "damaged", "badzip", "not a zip"})) return "File looks damaged, left out";
  if (has({"no space", "disk full", "disk is full"})) return "Disk is full";
  return "Couldn’t read it, left out";
}

// Replaces the row's earlier results instead of adding to them, so a file reported twice is not
// counted twice.
void apply_stats(Row& row, const FileStats& stats) {
  row.note.clear();
  row.link = false;
  row.converted_to.clear();
  row.count = stats.replacements;
  row.kinds.clear();
  for (const auto& [t, c] : stats.by_type) {
    // by_type may name a kind more than once; its counts are joined under one entry.
    auto it = std::find_if(row.kinds.begin(), row.kinds.end(), [&](const auto& kc) { return kc.first == t; });
    if (it == row.kinds.end()) row.kinds.emplace_back(t, c);
    else it->second += c;
  }
  row.boxes = stats.boxes;
  const bool fail = failed(stats);
  row.msg = fail ? "" : trimmed(stats.message.value_or(""));
  Gaps gaps;
  try {
    gaps = file_gaps(stats);
  } catch (...) {
    gaps = Gaps{};
  }
  row.partial = gaps.partial();
  row.gap = row.partial ? gap_words(gaps) : "";
  row.left_out = row.partial ? gaps.left_out : 0;
  const bool unsupported = stats.status == FileStatus::unsupported || stats.status == FileStatus::skipped;
  // A box count marks a scan even when it is 0, which view() words as "nothing to cover".
  const bool scanned = stats.ocr || stats.boxes.has_value();
  // The first case that fits decides: failure, then link, then partly handled, then unsupported,
  // then done.
  if (fail) {
    row.status = RowStatus::error;
    row.note = friendly_error(stats.error && !stats.error->empty() ? *stats.error : stats.message.value_or(""));
  } else if (stats.flag(FileFlag::link)) {
    row.status = RowStatus::skip;
    row.link = true;
    row.note = "Shortcut, left out (not followed)";
  } else if (row.partial && unsupported) {
    // A file that was partly handled keeps a finished status here, because view() gives the "part"
    // wording only to done and scan rows.
    row.status = scanned ? RowStatus::scan : RowStatus::done;
  } else if (unsupported) {
    row.status = RowStatus::skip;
    row.note = "Copied unchecked";
  } else {
    row.status = scanned ? RowStatus::scan : RowStatus::done;
  }
  // Stored with exactly one leading dot added where it is missing: "docx" becomes ".docx", and
  // ".docx" stays.
  if (stats.converted_to && !stats.converted_to->empty())
    row.converted_to = (*stats.converted_to)[0] == '.' ? *stats.converted_to : "." + *stats.converted_to;
}

// Whole minutes, rounded down: a row busy for 150 seconds gives 2. A row that is not busy, or has
// no start time, gives 0.
long long busy_minutes(const Row& row, double now) {
  if (row.status != RowStatus::busy || !row.since) return 0;
  return static_cast<long long>(std::floor((now - *row.since) / 60.0));
}

// Makes the page's record of a row: n is the file name, d its folder, s the status word, r the
// sentence and c the count. For "a/b/c.txt", n is "c.txt" and d is "a/b". c stays null for rows
// without a result to count.
Json view(const Row& row, double now) {
  // `rel` is in generic form: the name follows the last slash. A render
  // makes this record for every row of the folder.
  const std::string_view rel = row.rel;
  const size_t slash = rel.rfind('/');
  Json v = Json::object();
  v.get_ref<Json::object_t&>().reserve(5);
  v["n"] = shown(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  v["d"] = shown(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
  // Only finished rows can become "part"; a failed or skipped row keeps its own wording.
  const bool part = row.partial && (row.status == RowStatus::done || row.status == RowStatus::scan);
  auto count_text = [&](long long n) { return Json(thousands(n)); };
  std::string s, r;
  Json c = nullptr;
  switch (row.status) {
    case RowStatus::wait: s = "wait"; break;
    case RowStatus::busy: {
      s = "busy";
      long long mins = busy_minutes(row, now);
      // At 59 seconds this is plain "Checking…"; at 150 it is "Checking… 2 min, large file".
      r = mins < 1 ? "Checking…" : "Checking… " + std::to_string(mins) + " min, large file";
      break;
    }
    case RowStatus::stop: s = "stop", r = "Stopped"; break;
    case RowStatus::skip: s = "skip", r = row.note.empty() ? "Copied unchecked" : row.note; break;
    case RowStatus::error: s = "error", r = row.note.empty() ? "Couldn’t read it, left out" : row.note; break;
    case RowStatus::scan:
      s = "scan";
      if (!row.boxes) r = "Scan, checked";
      else if (*row.boxes > 0) r = "Scan, " + plural(*row.boxes, "area", "areas") + " covered";
      else r = "Scan, nothing to cover";
      // Shows the larger of the two numbers: 3 covered areas and 5 replacements give 5.
      c = count_text(row.boxes ? std::max(*row.boxes, row.count.value_or(0)) : row.count.value_or(0));
      break;
    case RowStatus::done: {
      s = "done";
      long long n = row.count.value_or(0);
      if (!row.converted_to.empty()) r = "Done, saved as " + row.converted_to;
      else if (n > 0) {
        r = kinds_short(row.kinds);
        if (r.empty()) r = "Done";
      } else {
        r = "Nothing found";
      }
      c = count_text(n);
      break;
    }
  }
  // Overrides the status, sentence and count the switch has just set.
  if (part) {
    s = "part";
    r = row.left_out > 0 ? "Redacted, " + plural(row.left_out, "item", "items") + " inside left out"
                         : "Redacted, not fully checked";
    c = count_text(row.count.value_or(0));
  }
  v["s"] = s;
  v["r"] = r;
  v["c"] = c;
  return v;
}

Job::Job(fs::path src, std::optional<fs::path> dst, Clock clock) : src_(std::move(src)), clock_(std::move(clock)) {
  dst_ = dst ? *dst : output_dir_for(src_);
  auto listed = list_files(src_);
  rows_.reserve(listed.size());
  for (auto& rel : listed) {
    // index_ takes its copy of the path before the next line moves it into the row. The size
    // before the append is the new row's position.
    index_.emplace(rel, rows_.size());
    rows_.emplace_back().rel = std::move(rel);
  }
}

fs::path Job::dst() const {
  std::lock_guard g(mutex_);
  return dst_;
}

void Job::set_dst(fs::path dst) {
  std::lock_guard g(mutex_);
  dst_ = std::move(dst);
}

// Takes no lock itself; its callers hold mutex_. The pointer is good only until another row is
// appended, which may move them all, whereas positions in index_ stay valid because rows are never
// removed.
Row* Job::row_for(const std::string& rel_text, bool create) {
  fs::path rel(rel_text);
  bool only_existing = false;
  if (rel.is_absolute()) {
    auto under = [](const fs::path& p, const fs::path& base) -> std::optional<fs::path> {
      if (!is_within(p, base)) return std::nullopt;
      return p.lexically_relative(base);
    };
    auto r = under(rel, src_);
    // A source reached through a link may be reported by its real path, so the resolved folder is
    // tried as well.
    if (!r) r = under(rel, resolved_or_same(src_));
    if (!r) {
      r = under(rel, dst_);
      // A path inside the copy may match a listed file but never adds a row, so files found only
      // in the copy do not appear as source files.
      only_existing = true;
    }
    if (!r) return nullptr;
    rel = *r;
  }
  std::string key = rel.generic_string();
  // The folder itself is not a file and has no row.
  if (key.empty() || key == ".") return nullptr;
  auto it = index_.find(key);
  if (it != index_.end()) return &rows_[it->second];
  if (!create || only_existing) return nullptr;
  index_.emplace(key, rows_.size());
  rows_.emplace_back().rel = key;
  return &rows_.back();
}

void Job::mark_busy(Row& row) {
  // A row that already has a result is not reopened, and a busy one keeps its start time, so a
  // repeated call does not restart its minutes.
  if (row.status != RowStatus::wait && row.status != RowStatus::stop) return;
  row.status = RowStatus::busy;
  row.since = clock_();
  // The distance from the first element is the row's position, so `row` must be an element of
  // rows_ and not a copy.
  dirty_.insert(static_cast<size_t>(&row - rows_.data()));
}

void Job::mark_done(Row& row, const FileStats& stats) {
  apply_stats(row, stats);
  dirty_.insert(static_cast<size_t>(&row - rows_.data()));
}

void Job::on_progress(long long, long long, const std::string& rel, const FileStats* stats) {
  // Stands outside the try block, whose catch-all would otherwise swallow Cancelled and let the
  // run go on.
  if (cancel && cancel->load()) throw Cancelled{};
  try {
    std::lock_guard g(mutex_);
    Row* row = row_for(rel, true);
    if (!row) return;
    // A null `stats` means the file has been started; otherwise it carries the file's result.
    if (stats) mark_done(*row, *stats);
    else mark_busy(*row);
  } catch (...) {
    // A progress call that cannot be folded in is dropped; the run goes on.
  }
}

void Job::settle_left_rows(bool stopped) {
  std::lock_guard g(mutex_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    // Rows with a result are left as they are; only waiting and busy ones are settled.
    if (row.status != RowStatus::busy && row.status != RowStatus::wait) continue;
    if (stopped) {
      row.status = RowStatus::stop;
    } else {
      std::error_code ec;
      // Reads dst_ directly because mutex_ is already held here, and dst() would lock it again.
      if (fs::exists(fs::symlink_status(dst_ / fs::path(row.rel), ec))) {
        row.status = RowStatus::skip;
        row.note = "Copied, not reported as checked";
      } else {
        row.status = RowStatus::error;
        row.note = "Not in the copy";
      }
    }
    dirty_.insert(i);
  }
}

void Job::run(Engine& engine, Runner runner) {
  if (!runner) runner = resolve_runner(cancel, options);
  bool stopped = false;
  try {
    ProgressFn progress = [this](long long d, long long t, const std::string& rel, const FileStats* s) {
      on_progress(d, t, rel, s);
    };
    Report r = runner(src_, dst(), engine, progress);
    // The runner may have written to another folder than the one asked for. This comes before
    // settling and removal, since both work on dst_.
    if (!r.dst_dir.empty()) set_dst(r.dst_dir);
    report = std::move(r);
    // A runner can return normally although cancel was set; the run still counts as cancelled.
    if (cancel && cancel->load()) {
      cancelled = true;
    } else {
      std::lock_guard g(mutex_);
      for (const auto& f : report->files) {
        if (f.src.empty()) continue;
        Row* row = row_for(f.src, true);
        // The report fills in only rows that progress left open, so results already shown are not
        // applied again.
        if (row && (row->status == RowStatus::wait || row->status == RowStatus::busy)) mark_done(*row, f);
      }
    }
  } catch (const Cancelled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    // An error raised once cancel is set is taken as part of stopping, not as a failure of the
    // run.
    if (cancel && cancel->load()) cancelled = true;
    else fatal = error_kind(e) + ": " + e.what();
  } catch (...) {
    if (cancel && cancel->load()) cancelled = true;
    else fatal = "unknown: the run failed";
  }
  // A fatal error also marks open rows as stopped, but only a cancelled run has its copy removed
  // below.
  stopped = cancelled || fatal.has_value();
  settle_left_rows(stopped);
  if (cancelled) remove_partial_output();
  // Set last, when the rows are settled and the removal has been tried.
  finished = true;
}

std::map<size_t, Json> Job::take_dirty() {
  std::lock_guard g(mutex_);
  const double now = clock_();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (row.status != RowStatus::busy || !row.since) continue;
    long long mins = busy_minutes(row, now);
    if (mins < 1) continue;
    auto it = pushed_minutes_.find(i);
    // A busy row is sent again only when its whole minute changes: at 150 seconds it goes out with
    // 2, at 170 it is passed over, at 180 it goes out with 3.
    if (it != pushed_minutes_.end() && it->second == mins) continue;
    pushed_minutes_[i] = mins;
    dirty_.insert(i);
  }
  std::map<size_t, Json> out;
  for (size_t i : dirty_) out.emplace(i, view(rows_[i], now));
  dirty_.clear();
  return out;
}

std::vector<Json> Job::views() {
  std::lock_guard g(mutex_);
  const double now = clock_();
  std::vector<Json> out;
  out.reserve(rows_.size());
  for (const auto& row : rows_) out.push_back(view(row, now));
  // Every row has just been rendered, so no earlier change is still owed to the page.
  dirty_.clear();
  return out;
}

// Stopped rows do not count as done, so after a cancelled run the first number can stay below the
// second.
std::pair<long long, long long> Job::counts() {
  std::lock_guard g(mutex_);
  long long done = 0;
  for (const auto& row : rows_)
    if (row.status == RowStatus::done || row.status == RowStatus::scan || row.status == RowStatus::skip ||
        row.status == RowStatus::error)
      ++done;
  long long total = std::max<long long>(static_cast<long long>(rows_.size()), done);
  return {done, total};
}

TypeCounts Job::kinds() const {
  TypeCounts sum;
  bool any = false;
  for (const auto& row : rows_)
    for (const auto& [t, c] : row.kinds) {
      any = true;
      auto it = std::find_if(sum.begin(), sum.end(), [&](const auto& kc) { return kc.first == t; });
      if (it == sum.end()) sum.emplace_back(t, c);
      else it->second += c;
    }
  if (any) return sum;
  // While no row holds any kinds yet, the engine's running counter answers instead, if there is
  // one.
  return engine_kinds ? engine_kinds->counts() : TypeCounts{};
}

// Finds other copies of the same source next to the current one that still hold the unfinished
// note. For a source "Files", only folders whose names start with "Files (" are looked at.
std::vector<fs::path> Job::unfinished_copies() const {
  std::vector<fs::path> found;
  const fs::path copy = dst();
  const std::string prefix = src_.filename().string() + " (";
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(copy.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  // Directory order is unspecified; sorting gives the same list each time.
  std::sort(entries.begin(), entries.end());
  for (const auto& p : entries) {
    if (p == copy || !starts_with(p.filename().string(), prefix)) continue;
    std::error_code e2;
    if (!fs::is_directory(p, e2)) continue;
    if (fs::exists(p / UNFINISHED_NOTE, e2)) found.push_back(p);
  }
  return found;
}

void Job::remove_partial_output() {
  const fs::path copy = dst();
  std::error_code ec;
  if (chosen_dst) {
    // A link in the copy's place is not a directory by this test, so neither it nor its target is
    // touched.
    if (!fs::is_directory(fs::symlink_status(copy, ec))) return;
    if (!empty_before) return remove_all_quietly(copy);
    // A folder the user chose empty is emptied again, never taken away.
    std::vector<fs::path> inside;
    // Gathered first, so that the listing is over before entries are deleted.
    for (fs::directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) inside.push_back(it->path());
    for (const auto& p : inside) {
      std::error_code e2;
      // A link inside is removed by itself; what it leads to stays.
      if (fs::is_symlink(fs::symlink_status(p, e2))) fs::remove(p, e2);
      else fs::remove_all(p, e2);
    }
    return;
  }
  if (!fs::is_directory(fs::symlink_status(copy, ec))) return;
  // Only a folder beside the source that bears the copy's name is ours to take.
  const fs::path parent = resolved_or_same(copy.parent_path());
  // The source may be reached through a link, so the copy may lie beside the link or beside the
  // real folder; either will do.
  const bool beside = parent == resolved_or_same(src_.parent_path()) ||
                      parent == resolved_or_same(src_).parent_path() ||
                      copy.parent_path() == src_.parent_path();
  if (!beside) return;
  const std::string name = copy.filename().string();
  // Both tests must pass before anything is deleted: beside the source "Files", "Files (redacted
  // 2)" qualifies and "Files (old)" does not.
  const bool named = starts_with(name, src_.filename().string() + " (redacted") ||
                     starts_with(name, resolved_or_same(src_).filename().string() + " (redacted");
  if (named) remove_all_quietly(copy);
}

}  // namespace tw::ui
