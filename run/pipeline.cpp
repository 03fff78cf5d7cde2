// The folder run, from the output folder to the returned report.
#include "run/pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "run/audit_report.h"
#include "run/standin_styles.h"
#include "run/dispatch.h"
#include "formats/contract/liveness.h"
#include "formats/contract/tasks.h"
#include "run/environment.h"
#include "run/known_values.h"
#include "run/name_fit.h"
#include "run/org_scan.h"
#include "run/resume.h"
#include "run/second_reading.h"
#include "run/source_walk.h"
#include "run/summary.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;

std::u32string folded(std::u32string_view name) { return casefold(nfc(name)); }

long long bytes_of(const fs::path& p) { return static_cast<long long>(p.string().size()); }

// The name pass: output names for folders and files, unique per output folder.
class NamePass {
 public:
  NamePass(SharedEngine& engine, const fs::path& dst) : engine_(engine), dst_(dst), path_max_(path_max(dst)) {
    folder_map_[fs::path()] = fs::path();
  }

  struct Named {
    fs::path out_rel;
    bool too_deep = false;
  };

  Named name(const fs::path& rel, bool is_file) {
    fs::path out_parent = folder_map_.count(rel.parent_path()) ? folder_map_[rel.parent_path()] : fs::path();
    std::u32string source_name = from_utf8(rel.filename().string());
    NameRecord record;
    std::u32string name = redact_name_part(source_name, engine_, is_file, &counts_, &record);
    long long reserve = static_cast<long long>(is_file ? FILE_RESERVE : DIR_RESERVE);
    fs::path full_parent = out_parent.empty() ? dst_ : dst_ / out_parent;
    long long room = std::min<long long>(MAX_NAME_BYTES, static_cast<long long>(path_max_) - bytes_of(full_parent) - 1 - reserve);
    long long size = static_cast<long long>(name_bytes(name));
    bool too_deep = size > room && room < static_cast<long long>(NAME_MIN);
    size_t limit = static_cast<size_t>(std::max<long long>(room, NAME_MIN));
    if (size > room) name = reassemble_name(source_name, is_file, record, name, limit);
    name = claim(out_parent, name, is_file, limit);
    note_rename(source_name, name);
    if (!record.empty()) records_[rel] = std::move(record);
    fs::path out_rel = out_parent / to_utf8(name);
    if (!is_file) folder_map_[rel] = out_rel;
    return {out_rel, too_deep};
  }

  // The output-relative folder of a source-relative folder (top when unknown).
  fs::path out_folder(const fs::path& rel) const {
    auto it = folder_map_.find(rel);
    return it == folder_map_.end() ? fs::path() : it->second;
  }
  const NameCounts& counts() const { return counts_; }
  // Kept for the second look after the run, which renames outputs.
  std::map<fs::path, fs::path>& folder_map() { return folder_map_; }
  const std::map<fs::path, NameRecord>& records() const { return records_; }

 private:
  std::u32string claim(const fs::path& folder, std::u32string name, bool is_file, size_t limit) {
    auto& taken = taken_[folder];
    if (name_bytes(name) > limit) name = fit_name(name, limit, is_file);
    auto [stem, suffix] = split_ext(name, is_file);
    for (long long n = 2; taken.count(folded(name)); ++n) {
      std::u32string tag = from_utf8(" (" + std::to_string(n) + ")");
      name = fit_segments({{stem, false}}, tag + suffix, limit) + tag + suffix;
    }
    taken.insert(folded(name));
    return name;
  }

  void note_rename(const std::u32string& old_name, const std::u32string& new_name) {
    std::u32string key = nfc(old_name);
    auto it = engine_.renames.find(key);
    if (it != engine_.renames.end() && it->second != new_name) it->second.reset();
    else if (it == engine_.renames.end()) engine_.renames.emplace(key, new_name);
  }

  SharedEngine& engine_;
  fs::path dst_;
  size_t path_max_;
  std::map<fs::path, fs::path> folder_map_;
  std::map<fs::path, NameRecord> records_;  // first-pass replacements by source path
  std::map<fs::path, std::set<std::u32string>> taken_;
  NameCounts counts_;
};

FileStats error_record(const fs::path& src, const fs::path& dst, const std::string& error) {
  FileStats r;
  r.src = src.empty() ? "." : src.string();
  r.dst = dst.string();
  r.status = FileStatus::error;
  r.error = error;
  return r;
}

void add_counts(TypeCounts& into, const std::string& etype, long long n) {
  for (auto& [t, c] : into)
    if (t == etype) {
      c += n;
      return;
    }
  into.emplace_back(etype, n);
}

// The run's file threads as one queue of files and of the tasks a file hands
// out (formats/contract/tasks.h): a thread takes the next file, and once no
// file is left it helps with waiting tasks until no file is being read.
class FileTaskQueue : public TaskPool {
 public:
  FileTaskQueue(int threads, std::optional<std::string> split) : threads_(threads), split_(std::move(split)) {}

  int threads() const override { return threads_; }
  std::optional<std::string> table_split() const override { return split_; }

  void run(std::vector<Task>& tasks) override {
    if (tasks.empty()) return;
    auto batch = std::make_shared<Batch>();
    batch->tasks = &tasks;
    batch->rel = live_file();
    {
      std::lock_guard g(lock_);
      waiting_.push_back(batch);
    }
    wake_.notify_all();
    // The caller runs its own tasks too, so a batch always ends even when
    // every other thread is busy with a file.
    std::unique_lock g(lock_);
    while (batch->next < tasks.size()) run_one(batch, g, false);
    wake_.wait(g, [&] { return batch->running == 0; });
    // The tasks end with this call: a batch left waiting would point a
    // helper at them after they are gone.
    std::erase(waiting_, batch);
    if (batch->failure) std::rethrow_exception(batch->failure);
  }

  // A file thread's loop: `next_file` hands out the next file (none when no
  // file is left), `read` reads it.
  template <class Next, class Read>
  void serve(Next next_file, Read read) {
    TaskPoolScope scope(this);
    std::unique_lock g(lock_);
    while (true) {
      if (files_left_) {
        std::optional<size_t> i = next_file();
        if (i) {
          ++reading_;
          g.unlock();
          try {
            read(*i);
          } catch (...) {
            g.lock();
            --reading_;
            wake_.notify_all();
            throw;
          }
          g.lock();
          --reading_;
          wake_.notify_all();
          continue;
        }
        files_left_ = false;
        wake_.notify_all();
      }
      if (auto batch = open_batch()) {
        run_one(batch, g, true);
        continue;
      }
      if (reading_ == 0) return;
      wake_.wait(g);
    }
  }

 private:
  struct Batch {
    std::vector<Task>* tasks = nullptr;
    size_t next = 0;
    size_t running = 0;
    std::string rel;
    std::exception_ptr failure;
  };

  std::shared_ptr<Batch> open_batch() {
    while (!waiting_.empty() && waiting_.front()->next >= waiting_.front()->tasks->size()) waiting_.pop_front();
    return waiting_.empty() ? nullptr : waiting_.front();
  }

  // Runs the batch's next task with the lock released; a helper reads as
  // the batch's file.
  void run_one(const std::shared_ptr<Batch>& batch, std::unique_lock<std::mutex>& g, bool helper) {
    Task& task = (*batch->tasks)[batch->next++];
    ++batch->running;
    g.unlock();
    std::exception_ptr failure;
    if (helper) live_join(batch->rel);
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    if (helper) live_leave();
    g.lock();
    if (failure && !batch->failure) batch->failure = failure;
    --batch->running;
    if (batch->running == 0) wake_.notify_all();
  }

  const int threads_;
  const std::optional<std::string> split_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> waiting_;
  int reading_ = 0;
  bool files_left_ = true;
};

// Reads the jobs in a pool of file threads. Results land in their plan slot;
// a file that finishes after the run was cancelled is not reported.
std::vector<std::optional<FileStats>> read_files(const std::vector<Job>& jobs, SharedEngine& engine,
                                                 Registry& registry, const RunSettings& settings, bool& cancelled,
                                                 int pool_threads) {
  std::vector<std::optional<FileStats>> results(jobs.size());
  const long long total = static_cast<long long>(jobs.size());
  size_t next = 0;  // guarded by the queue's lock
  std::mutex count_lock, progress_lock;
  long long done = 0;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  auto is_cancelled = [&] { return settings.cancel && settings.cancel->load(); };
  auto progress = [&](long long d, const std::string& rel, const FileStats* stats) {
    if (!settings.on_progress) return;
    std::lock_guard g(progress_lock);
    settings.on_progress(d, total, rel, stats);
  };
  // Threads beyond the files still help with the tasks of a big one.
  int n = std::max(pool_threads, 1);
  FileTaskQueue queue(pool_threads, env::table_split());

  auto next_file = [&]() -> std::optional<size_t> {
    if (stop || next >= jobs.size() || is_cancelled()) return std::nullopt;
    return next++;
  };
  auto read = [&](size_t i) {
    const Job& job = jobs[i];
    long long started;
    {
      std::lock_guard g(count_lock);
      started = done;
    }
    progress(started, job.rel, nullptr);
    live_begin(job.rel);
    FileStats result;
    try {
      result = process_file(job, engine, registry);
    } catch (...) {
      live_end(job.rel);
      engine.forget_file(job.rel);
      throw;
    }
    live_end(job.rel);
    engine.forget_file(job.rel);
    long long finished;
    {
      std::lock_guard g(count_lock);
      finished = ++done;
    }
    progress(finished, job.rel, &result);
    if (!is_cancelled()) results[i] = std::move(result);
  };
  auto worker = [&](int index) {
    std::string thread_name = "tw-file-" + std::to_string(index);
    pthread_setname_np(pthread_self(), thread_name.c_str());
    try {
      queue.serve(next_file, read);
    } catch (...) {
      std::lock_guard g(count_lock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };

  std::vector<std::thread> pool;
  for (int k = 0; k < n; ++k) pool.emplace_back(worker, k + 1);
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  cancelled = is_cancelled();
  return results;
}

}  // namespace

int pool_size(int workers) {
  if (workers > 0) return workers;
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 2;
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

RunSettings settle_options(Engine& engine, const RunSettings& settings) {
  RunSettings settled = settings;
  if (settled.options) engine.configure(settled.options);
  settled.options = engine.options();
  if (settled.options && settled.options->report()) settled.audit_report = true;
  return settled;
}

Report run_folder(const fs::path& src, Engine& engine, const RunSettings& given) {
  RunSettings settings = settle_options(engine, given);
  SharedEngine shared(engine);
  return run_folder(src, shared, settings);
}

Report run_folder(const fs::path& src_given, SharedEngine& engine, const RunSettings& settings) {
  Registry& registry = settings.registry ? *settings.registry : Registry::global();
  registry.load();
  auto started = Clock::now();
  const Json* resume = settings.resume && settings.resume->is_object() ? &*settings.resume : nullptr;
  std::optional<fs::path> resumed_dst;
  if (resume && resume->contains("dst") && (*resume)["dst"].is_string())
    resumed_dst = fs::path((*resume)["dst"].get<std::string>());
  auto [src, dst] = choose_output(src_given, resumed_dst ? std::nullopt : settings.dst);
  if (resumed_dst) dst = *resumed_dst;
  // The debug-mapping file holds originals in the clear: never let it land
  // in the copy, which users share, or in the folder being redacted.
  if (!engine.debug_path().empty()) {
    std::error_code ec;
    fs::path debug = fs::weakly_canonical(fs::absolute(engine.debug_path()), ec);
    if (is_within(debug, src) || is_within(debug, dst))
      throw Error("the debug-mapping file must not be inside the source or the output folder", ErrorKind::setup);
  }
  // A fresh worker goes on in the folder the first one made, marker and all.
  if (!resumed_dst) create_output(dst);
  if (settings.on_dst) settings.on_dst(dst);
  // Labels are numbered afresh in every run; the tally of stand-ins feeds
  // the audit report (written here, or by the supervisor for a worker).
  const auto& options = engine.wrapped().options();
  if (auto* maker = engine.wrapped().stand_ins()) maker->begin_run();
  engine.tally_standins = settings.audit_report || (options && options->report());

  Report report;
  report.src_dir = src.string();
  report.dst_dir = dst.string();
  SourceTree tree = walk_source(src);
  report.skipped_junk = tree.junk;
  report.dirs = static_cast<long long>(tree.folders.size());

  // What the folder calls its organisations is known before any name or
  // file is read, so every text of the run can tell a firm from a person.
  // A resumed worker applies the record an earlier one learned.
  if (resume && resume->contains("learned") && (*resume)["learned"].is_object()) {
    engine.set_vocabulary(OrgVocabulary::from_json((*resume)["learned"]));
  } else if (engine.org_words().empty() && engine.brand_words().empty()) {
    std::set<std::string> pass_by;
    if (resume && resume->contains("noscan") && (*resume)["noscan"].is_array())
      for (const auto& rel : (*resume)["noscan"])
        if (rel.is_string()) pass_by.insert(rel.get<std::string>());
    engine.set_vocabulary(learn_vocabulary(src, tree.folders, tree.files, pass_by, settings.on_scan));
    if (settings.on_learned) settings.on_learned(engine.learned().to_json());
  }

  NamePass names(engine, dst);
  std::vector<FileStats> name_errors;
  std::map<fs::path, bool> failed;  // folders whose output was not made
  for (const auto& rel : tree.folders) {
    auto named = names.name(rel, false);
    if (failed.count(rel.parent_path())) {
      failed[rel] = true;
      continue;
    }
    std::error_code ec;
    if (named.too_deep) ec = std::make_error_code(std::errc::filename_too_long);
    else fs::create_directories(dst / named.out_rel, ec);
    if (ec) {
      failed[rel] = true;
      FileStats r = error_record(rel, named.out_rel,
                                 "folder could not be created: " + describe_error(std::system_error(ec)));
      r.set(FileFlag::folder);
      name_errors.push_back(std::move(r));
    }
  }
  std::vector<Job> jobs;
  for (const auto& rel : tree.files) {
    auto named = names.name(rel, true);
    if (failed.count(rel.parent_path())) {
      name_errors.push_back(error_record(rel, named.out_rel, "not written: its folder could not be created"));
    } else if (named.too_deep) {
      name_errors.push_back(error_record(rel, named.out_rel, "not written: name or folder path too long"));
    } else {
      jobs.push_back(Job{src / rel, rel.string(), dst / named.out_rel, named.out_rel.string()});
    }
  }
  // A folder that could not be listed is copied empty; the files it holds are
  // missing from the copy, so the run must not look complete.
  for (const auto& [rel, reason] : tree.unreadable)
    name_errors.push_back(
        error_record(rel, names.out_folder(rel), "folder could not be read, its contents are left out: " + reason));
  {
    std::lock_guard g(engine.lock());
    engine.name_values = engine.seen;
  }
  // Values earlier workers replaced in contents get the same stand-ins here.
  if (resume && resume->contains("seen") && (*resume)["seen"].is_array()) {
    for (const auto& pair : (*resume)["seen"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      std::u32string value = from_utf8(pair[0].get<std::string>());
      std::string etype = pair[1].get<std::string>();
      try {
        engine.replace_value(value, etype);
      } catch (const std::exception&) {
      }
      std::lock_guard g(engine.lock());
      engine.seen.add(value, etype);
    }
  }
  // The open words of files earlier workers read, so that a file still
  // waiting for its second reading gets it here.
  if (resume && resume->contains("open") && (*resume)["open"].is_object())
    for (const auto& [rel, notes] : (*resume)["open"].items()) engine.put_open(rel, open_words_from(notes));
  if (settings.on_plan) settings.on_plan(jobs);
  ResumedJobs plan;
  if (resume) plan = resumed_jobs(jobs, *resume);
  else plan.given.resize(jobs.size());

  bool cancelled = false;
  engine.record_open = true;
  std::vector<std::optional<FileStats>> results = std::move(plan.given);
  try {
    // Suspects of an earlier worker's death are read alone, so that a second
    // death can be blamed on the one file in flight.
    std::vector<size_t> first, rest;
    std::set<size_t> first_set(plan.first.begin(), plan.first.end());
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (results[i]) continue;
      (first_set.count(i) ? first : rest).push_back(i);
    }
    for (auto* part : {&first, &rest}) {
      if (cancelled) break;
      std::vector<Job> batch;
      for (size_t i : *part) batch.push_back(jobs[i]);
      auto got = read_files(batch, engine, registry, settings, cancelled,
                            part == &first ? 1 : pool_size(settings.workers));
      for (size_t k = 0; k < part->size(); ++k) results[(*part)[k]] = std::move(got[k]);
    }
  } catch (...) {
    engine.record_open = false;
    throw;
  }
  engine.record_open = false;
  // A surname alone in one file is known from the full name another file
  // wrote: such files are read again once every file was read.
  if (!cancelled)
    cancelled = read_again(jobs, results, engine, registry, pool_size(settings.workers), settings.cancel, nullptr,
                           settings.on_again);
  for (auto& r : results)
    if (r) report.files.push_back(std::move(*r));
  for (auto& r : name_errors) report.files.push_back(std::move(r));
  report.cancelled = cancelled;
  // Names were redacted before any file was read; what the contents showed
  // to be personal is taken out of them now.
  if (!cancelled) {
    firm_pairs_from_copy(report, src, dst, engine, tree.folders);
    std::set<fs::path> not_made;
    for (const auto& [rel, _] : failed) not_made.insert(rel);
    rename_known(report, dst, engine, NamedTree{tree.folders, names.folder_map(), names.records(), not_made},
                 path_max(dst));
  }

  for (const auto& rel : tree.links) {
    FileStats r;
    r.src = rel.string();
    try {
      SharedEngine& e = engine;
      r.dst = (names.out_folder(rel.parent_path()) / to_utf8(redact_name_part(from_utf8(rel.filename().string()), e, true)))
                  .string();
    } catch (const std::exception&) {
      r.dst.clear();
    }
    r.status = FileStatus::skipped;
    r.message = "shortcut/link, not followed and not copied";
    r.extra = Json::object();
    r.set(FileFlag::link);
    r.set(FileFlag::not_written);
    report.files.push_back(std::move(r));
  }

  std::vector<fs::path> folders = tree.folders;
  std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& rel : folders)
    if (!failed.count(rel)) copy_times(src / rel, dst / names.out_folder(rel));

  for (auto& f : report.files) {
    if ((f.status == FileStatus::ok || f.status == FileStatus::unsupported) && name_was_cut(f.src, f.dst))
      f.set(FileFlag::name_shortened);
    for (const auto& [t, c] : f.by_type) add_counts(report.by_type, t, c);
    report.replacements += f.replacements;
  }
  for (const auto& [t, c] : names.counts()) {
    add_counts(report.by_type, t, c);
    report.replacements += c;
  }
  report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  report.summary = summarize(report);
  engine.wrapped().flush_mapping();
  if (settings.audit_report) {
    auto csv = write_report_csv(report);
    if (csv) report.report_csv = csv->string();
  }
  clear_unfinished(dst);
  return report;
}

}  // namespace tw
