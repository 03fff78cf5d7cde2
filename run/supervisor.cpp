// The calling side of the supervised run: starting workers, reading their
// events, the time limits and blame rules, the resume payload of a fresh
// worker, and the report of a run no worker finished.
#include "run/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/errors.h"
#include "run/audit_report.h"
#include "run/environment.h"
#include "run/resume.h"
#include "run/sandbox.h"
#include "run/second_reading.h"
#include "run/source_walk.h"
#include "run/summary.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;

double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

std::mutex COMMAND_LOCK;
std::vector<std::string> COMMAND;

// The one private folder (mode 0700) the workers of a run put their temporary
// files in; removed with the supervisor, so a killed worker leaves nothing.
struct RunTemp {
  fs::path path;
  RunTemp() {
    std::string tmpl = (fs::temp_directory_path() / "tw-work-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      throw fs::filesystem_error("cannot make the run's temporary folder", std::error_code(errno, std::generic_category()));
    path = tmpl;
  }
  ~RunTemp() { remove_path(path); }
};

// One worker process: its input (a socket, so that writing to a dead worker
// raises no signal), its event queue and the thread reading its output.
class Worker {
 public:
  Worker(const std::string& job_line, const fs::path& tmp) {
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot start the worker");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      int e = errno;
      ::close(in[0]);
      ::close(in[1]);
      throw std::system_error(e, std::generic_category(), "cannot start the worker");
    }
    std::vector<std::string> cmd = worker_command();
    std::vector<char*> argv;
    for (auto& a : cmd) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tmp.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    int rc = ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[1]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[0]);
      ::close(out[0]);
      pid_ = -1;
      throw std::system_error(rc, std::generic_category(), "cannot start the worker");
    }
    input_ = in[0];
    output_ = out[0];
    std::string line = job_line + "\n";
    size_t put = 0;
    while (put < line.size()) {  // a failure is judged like a crash: the worker ends
      ssize_t n = ::send(input_, line.data() + put, line.size() - put, MSG_NOSIGNAL);
      if (n <= 0) break;
      put += static_cast<size_t>(n);
    }
    reader_ = std::thread([this] { read_events(); });
  }

  ~Worker() {
    kill();
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }

  // The next event, an end mark (null) or nothing within `seconds`.
  std::optional<Json> next(double seconds) {
    std::unique_lock g(lock_);
    if (!ready_.wait_for(g, std::chrono::duration<double>(seconds), [&] { return !queue_.empty(); })) return std::nullopt;
    Json j = std::move(queue_.front());
    queue_.pop_front();
    return j;
  }

  void kill() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    wait(10.0);
  }

  // The worker has ended. A process it started may still hold its output
  // open: from now on the reader ends as soon as nothing more is there.
  bool ended() {
    wait(0.0);
    if (reaped_) stop_ = true;
    return reaped_;
  }

  // The exit code (negative: the signal that ended it), awaited at most `seconds`.
  std::optional<int> wait(double seconds) {
    if (pid_ <= 0) return std::nullopt;
    double until = now_s() + seconds;
    while (!reaped_) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        code_ = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        break;
      }
      if (r < 0 && errno != EINTR) break;
      if (now_s() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return reaped_ ? std::optional<int>(code_) : std::nullopt;
  }

 private:
  void read_events() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      struct pollfd pfd {output_, POLLIN, 0};
      int ready = ::poll(&pfd, 1, 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (stop_) break;
        continue;
      }
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A file's end may carry tens of megabytes of values on one line: the
      // search for its end goes on from where the last chunk's search ended.
      const size_t searched = buffer.size();
      buffer.append(chunk, static_cast<size_t>(n));
      size_t start = 0, nl = buffer.find('\n', searched);
      for (; nl != std::string::npos; nl = buffer.find('\n', start)) {
        Json j = Json::parse(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                             buffer.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
        start = nl + 1;
        if (!j.is_object()) continue;  // not an event: skipped
        std::lock_guard g(lock_);
        queue_.push_back(std::move(j));
        ready_.notify_one();
      }
      buffer.erase(0, start);
    }
    std::lock_guard g(lock_);
    queue_.push_back(Json(nullptr));
    ready_.notify_one();
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int code_ = 0;
  int input_ = -1, output_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Json> queue_;
};

// The reasons a worker's run error may carry to the user as they stand; any
// other message becomes a plain statement with the error's kind, since a
// message can quote paths or document text.
const char* RUN_REASONS[] = {"the source is not a folder", "the output folder must not be inside the source folder",
                             "the source folder must not be inside the output folder",
                             "the debug-mapping file must not be inside the source or the output folder"};

Error exc_from(const std::string& kind, const std::string& msg) {
  for (const char* r : RUN_REASONS)
    if (msg == r) return Error(msg);
  std::string k;
  for (char c : kind)
    if (std::isalnum(static_cast<unsigned char>(c))) k += c;
  if (k.empty() || k.size() > 40) k = "RuntimeError";
  return Error("the run failed (" + k + ")");
}

Report report_from(const Json& map) {
  Report r;
  if (!map.is_object()) return r;
  auto str = [&](const char* k, std::string& into) {
    if (map.contains(k) && map[k].is_string()) into = map[k].get<std::string>();
  };
  str("src_dir", r.src_dir);
  str("dst_dir", r.dst_dir);
  str("summary", r.summary);
  if (map.contains("files") && map["files"].is_array())
    for (const auto& f : map["files"]) r.files.push_back(FileStats::from_dict(f));
  if (map.contains("by_type") && map["by_type"].is_object())
    for (const auto& [t, c] : map["by_type"].items())
      if (c.is_number_integer()) r.by_type.emplace_back(t, c.get<long long>());
  auto num = [&](const char* k, long long& into) {
    if (map.contains(k) && map[k].is_number_integer()) into = map[k].get<long long>();
  };
  num("replacements", r.replacements);
  num("skipped_junk", r.skipped_junk);
  num("dirs", r.dirs);
  if (map.contains("cancelled") && map["cancelled"].is_boolean()) r.cancelled = map["cancelled"].get<bool>();
  if (map.contains("report_csv") && map["report_csv"].is_string()) r.report_csv = map["report_csv"].get<std::string>();
  return r;
}

void add_count(TypeCounts& into, const std::string& etype, long long n) {
  for (auto& [t, c] : into)
    if (t == etype) {
      c += n;
      return;
    }
  into.emplace_back(etype, n);
}

struct WorkerState;

class Supervisor {
 public:
  Supervisor(fs::path src, std::optional<fs::path> dst_req, std::string key, const RunSettings& settings,
             std::optional<Json> bookmarks)
      : src_(std::move(src)), dst_req_(std::move(dst_req)), key_(std::move(key)), settings_(settings),
        bookmarks_(std::move(bookmarks)) {}

  std::optional<Report> run();

 private:
  std::string job_line(const Json& resume) const;
  Json resume() const;
  double limit(const std::string& rel) const { return file_limit(size_of(rel)); }
  double stall(const std::string& rel) const { return stall_limit(size_of(rel)); }
  long long size_of(const std::string& rel) const {
    auto it = sizes_.find(rel);
    return it == sizes_.end() ? 0 : it->second;
  }
  std::string planned_out(const std::string& rel) const {
    for (const auto& j : plan_)
      if (j.value("rel", "") == rel) return j.value("out_rel", rel);
    return rel;
  }
  long long planned_count() const { return static_cast<long long>(plan_.size()); }
  long long finished_count() const { return static_cast<long long>(done_.size() + failed_.size()); }
  void progress(const std::string& rel, const FileStats* stats) {
    if (settings_.on_progress) settings_.on_progress(finished_count(), planned_count(), rel, stats);
  }
  void fail(const std::string& rel, const std::string& reason);
  void give_up_again(const std::string& rel, const char* reason);
  bool given_up(const std::string& rel) const { return failed_.count(rel) || again_given_up_.count(rel); }
  void note_suspect(const std::string& rel) {
    if (!suspects_.count(rel)) suspect_order_.push_back(rel);
  }
  Report unfinished_report(double t0, bool cancelled);
  void watch(Worker& worker, WorkerState& state);
  // Takes the event's values over (it is not read again).
  void take_event(Json& m, double now, WorkerState& state);
  void take_plan(const Json& m, WorkerState& state);
  void take_alive(const Json& m, double now, WorkerState& state);
  void take_done(Json& m, const std::string& rel, double now, WorkerState& state);
  void take_seen(Json& m);
  bool judge(Worker& worker, double now, WorkerState& state);
  void blame_open_files(const WorkerState& state);
  bool all_planned_finished() const {
    if (!have_plan_) return false;
    for (const auto& j : plan_) {
      std::string rel = j.value("rel", "");
      if (!done_.count(rel) && !failed_.count(rel)) return false;
    }
    return true;
  }

  fs::path src_;
  std::optional<fs::path> dst_req_;
  std::string key_;
  const RunSettings& settings_;
  std::optional<Json> bookmarks_;
  RunTemp tmp_;

  std::optional<std::string> dst_;
  bool have_plan_ = false;
  Json plan_ = Json::array();
  std::map<std::string, long long> sizes_;
  std::unordered_map<std::string, Json> done_;  // rel -> result map
  std::vector<std::string> done_order_;         // in finishing order
  std::map<std::string, std::string> failed_;
  std::map<std::string, int> suspects_;
  std::vector<std::string> suspect_order_;
  std::set<std::string> noscan_;
  // The values replaced so far, as the worker sends them: the texts of their
  // JSON pairs joined by commas. Parsed only for a fresh worker's resume
  // payload, since a table of distinct people sends hundreds of thousands.
  std::string seen_;
  Json learned_;  // null until a scan reports
  // rel -> the open words and written names of a file's first reading, kept
  // until its second reading ends, for a fresh worker to read it again.
  std::map<std::string, Json> open_;
  std::set<std::string> again_given_up_;  // second readings given up
  int outside_crashes_ = 0;
};

void Supervisor::fail(const std::string& rel, const std::string& reason) {
  if (failed_.count(rel) || done_.count(rel)) return;
  failed_[rel] = reason;
  FileStats r;
  r.src = rel;
  r.dst = planned_out(rel);
  r.status = FileStatus::error;
  r.error = reason;
  progress(rel, &r);
}

// A second reading given up: the file's first copy and result stand,
// marked to check, and no later worker reads it again.
void Supervisor::give_up_again(const std::string& rel, const char* reason) {
  open_.erase(rel);
  auto it = done_.find(rel);
  if (it == done_.end() || again_given_up_.count(rel)) return;
  again_given_up_.insert(rel);
  FileStats first = FileStats::from_dict(it->second);
  not_fully_checked(first, reason);
  it->second = first.to_dict();
}

Json Supervisor::resume() const {
  Json noscan = Json::array();
  for (const auto& n : noscan_) noscan.push_back(n);
  if (!dst_) return noscan.empty() ? Json(nullptr) : Json::object({{"noscan", noscan}});
  Json r = Json::object();
  r["dst"] = *dst_;
  Json done = Json::object();
  for (const auto& rel : done_order_) done[rel] = done_.at(rel);
  r["done"] = done;
  Json failed = Json::object();
  for (const auto& [rel, why] : failed_) failed[rel] = why;
  r["failed"] = failed;
  r["noscan"] = noscan;
  Json first = Json::array();
  for (const auto& rel : suspect_order_)
    if (!failed_.count(rel) && !done_.count(rel)) first.push_back(rel);
  r["first"] = first;
  r["seen"] = Json::parse("[" + seen_ + "]", nullptr, false);
  if (!r["seen"].is_array()) r["seen"] = Json::array();
  r["learned"] = learned_;
  Json open = Json::object();
  for (const auto& [rel, notes] : open_) open[rel] = notes;
  r["open"] = open;
  return r;
}

// Holds the key: never logged or shown.
std::string Supervisor::job_line(const Json& resume) const {
  static const char* HEX = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : key_) {
    hex += HEX[c >> 4];
    hex += HEX[c & 15];
  }
  Json job = Json::object();
  job["src"] = src_.string();
  job["dst"] = dst_req_ ? Json(dst_req_->string()) : Json(nullptr);
  job["key"] = hex;
  job["workers"] = settings_.workers > 0 ? Json(settings_.workers) : Json(nullptr);
  job["resume"] = resume;
  if (settings_.options) job["options"] = settings_.options->to_dict();
  if (bookmarks_) job["bookmarks"] = *bookmarks_;
  return job.dump(-1, ' ', true, Json::error_handler_t::replace);
}

Report Supervisor::unfinished_report(double t0, bool cancelled) {
  fs::path out = dst_ ? fs::path(*dst_) : dst_req_ ? *dst_req_ : fs::path();
  Report report;
  std::error_code ec;
  report.src_dir = fs::absolute(src_, ec).string();
  report.dst_dir = out.string();
  std::set<fs::path> planned;
  if (!out.empty())
    for (const auto& j : plan_) planned.insert(out / j.value("out_rel", ""));
  for (const auto& j : plan_) {
    std::string rel = j.value("rel", ""), out_rel = j.value("out_rel", "");
    if (done_.count(rel)) {
      report.files.push_back(FileStats::from_dict(done_[rel]));
    } else if (!cancelled && !out.empty()) {
      for (const auto& p : leftovers(out / out_rel, src_ / rel, planned)) remove_path(p);
      FileStats r;
      r.src = rel;
      r.dst = out_rel;
      r.status = FileStatus::error;
      r.error = failed_.count(rel) ? failed_[rel] : STOPPED_REASON;
      report.files.push_back(std::move(r));
    }
  }
  for (const auto& f : report.files) {
    for (const auto& [t, c] : f.by_type) add_count(report.by_type, t, c);
    report.replacements += f.replacements;
  }
  report.cancelled = cancelled;
  report.seconds = now_s() - t0;
  report.summary = summarize(report);
  return report;
}

// What the supervisor keeps of one worker's life: the files in flight and
// when each last showed life or work, and how the worker ended.
struct WorkerState {
  std::vector<std::string> start_order;  // in-flight files in start order
  std::set<std::string> again;           // those of them read a second time
  std::map<std::string, double> in_flight, alive, worked, waited;
  std::set<std::string> given_up;
  std::optional<std::string> scanning;
  double scan_t = 0, last = now_s(), last_turn = last;
  bool got_any = false, drained = false, frozen = false, cancelled = false, finishing = false;
  std::optional<Json> report_map;
  std::optional<Error> error;
};

std::optional<Report> Supervisor::run() {
  const double t0 = now_s();
  int restarts = 0;
  bool first_worker = true;
  for (;;) {
    WorkerState state;
    auto worker = std::make_unique<Worker>(job_line(resume()), tmp_.path);
    try {
      watch(*worker, state);
      std::optional<int> code = worker->wait(10.0);
      if (!code) {
        worker->kill();
        code = worker->wait(0.0);
      }
      int exit_code = code.value_or(-SIGKILL);
      if (state.cancelled) return unfinished_report(t0, true);
      if (state.report_map) {
        Report report = report_from(*state.report_map);
        report.seconds = now_s() - t0;
        report.summary = summarize(report);
        return report;
      }
      if (state.error) throw *state.error;
      if (state.finishing) return unfinished_report(t0, false);
      bool crashed = exit_code < 0;
      if (first_worker && !state.got_any && exit_code > 0 && !crashed) return std::nullopt;
      first_worker = false;
      ++restarts;
      blame_open_files(state);
      if (outside_crashes_ >= 2 || restarts > MAX_RESTARTS) {
        if (!have_plan_) throw Error(ENGINE_STOPPED);
        return unfinished_report(t0, false);
      }
    } catch (...) {
      worker->kill();
      throw;
    }
  }
}

// The worker's events, each taken in and then judged, until its output ends
// or a judgement stops it.
void Supervisor::watch(Worker& worker, WorkerState& state) {
  for (;;) {
    auto msg = worker.next(0.2);
    if (msg && msg->is_null()) break;  // the worker's output ended
    if (!msg) worker.ended();
    double now = now_s();
    if (msg) take_event(*msg, now, state);
    // Judging, after each event and after each quiet 0.2 s.
    if (judge(worker, now, state)) break;
  }
}

// One event of the worker: where the copy goes, the scan, the plan, a file
// started, alive or done, the report or the error.
void Supervisor::take_event(Json& m, double now, WorkerState& state) {
  state.got_any = true;
  state.last = now;
  std::string ev = m.value("ev", "");
  std::string rel = m.contains("rel") && m["rel"].is_string() ? m["rel"].get<std::string>() : "";
  if (ev == "dst" && m.contains("dst") && m["dst"].is_string()) {
    dst_ = m["dst"].get<std::string>();
  } else if (ev == "scan") {
    state.scanning = rel;
    state.scan_t = now;
  } else if (ev == "learned") {
    learned_ = m.value("learned", Json(nullptr));
  } else if (ev == "plan" && m.contains("jobs") && m["jobs"].is_array()) {
    take_plan(m, state);
  } else if (ev == "start") {
    if (!state.in_flight.count(rel)) state.start_order.push_back(rel);
    state.in_flight[rel] = state.alive[rel] = state.worked[rel] = now;
    state.last_turn = now;
    state.waited.erase(rel);
    // A second reading is timed like any file, but the file counts once.
    if (m.value("again", false)) state.again.insert(rel);
    else progress(rel, nullptr);
  } else if (ev == "alive") {
    take_alive(m, now, state);
  } else if (ev == "done") {
    take_done(m, rel, now, state);
  } else if (ev == "report") {
    state.report_map = m.value("report", Json::object());
  } else if (ev == "error") {
    std::string text = m.contains("msg") && m["msg"].is_string() ? m["msg"].get<std::string>() : "the run failed";
    state.error = exc_from(m.value("kind", "RuntimeError"), text);
  }
}

// The plan of the run: the files to read and their sizes; the folder scan is over.
void Supervisor::take_plan(const Json& m, WorkerState& state) {
  plan_ = m["jobs"];
  have_plan_ = true;
  sizes_.clear();
  for (const auto& j : plan_)
    if (j.is_object() && j.contains("rel") && j["rel"].is_string())
      sizes_[j["rel"].get<std::string>()] = j.value("size", 0LL);
  state.scanning.reset();
}

// The worker's sign of life: when each file in flight last showed life, and
// last worked (not waiting for a shared lock), and how long each has waited.
void Supervisor::take_alive(const Json& m, double now, WorkerState& state) {
  std::set<std::string> waiting;
  if (m.contains("waiting") && m["waiting"].is_array())
    for (const auto& w : m["waiting"])
      if (w.is_string()) waiting.insert(w.get<std::string>());
  if (m.contains("ages") && m["ages"].is_object())
    for (const auto& [r, age] : m["ages"].items()) {
      if (!state.in_flight.count(r) || !age.is_number()) continue;
      double t = now - age.get<double>();
      state.alive[r] = std::max(state.alive[r], t);
      if (!waiting.count(r)) state.worked[r] = std::max(state.worked[r], t);
    }
  if (m.contains("waited") && m["waited"].is_object())
    for (const auto& [r, secs] : m["waited"].items())
      if (state.in_flight.count(r) && secs.is_number()) state.waited[r] = secs.get<double>();
}

// The values a file's end event carries, kept for the resume payload: their
// pairs' texts in one string, or an array of pairs. Text that is no list of
// JSON values is left out, as a worker that sends it is not to be believed.
void Supervisor::take_seen(Json& m) {
  auto it = m.find("seen");
  if (it == m.end()) return;
  std::string more;
  if (it->is_string()) {
    more = std::move(it->get_ref<std::string&>());
    if (!Json::accept("[" + more + "]")) return;
  } else if (it->is_array()) {
    for (const auto& pair : *it) {
      if (!more.empty()) more += ',';
      more += pair.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  if (more.empty()) return;
  if (!seen_.empty()) seen_ += ',';
  seen_ += more;
}

// A file done: it leaves the flight, and its result counts even when it was
// given up for time.
void Supervisor::take_done(Json& m, const std::string& rel, double now, WorkerState& state) {
  state.in_flight.erase(rel);
  state.alive.erase(rel);
  state.worked.erase(rel);
  state.waited.erase(rel);
  state.start_order.erase(std::remove(state.start_order.begin(), state.start_order.end(), rel), state.start_order.end());
  state.last_turn = now;
  take_seen(m);
  Json stats = m.value("stats", Json::object());
  if (state.again.erase(rel)) {
    // The second reading's result stands for the file (a second reading
    // given up for time that still ends counts too); it is not read again.
    open_.erase(rel);
    again_given_up_.erase(rel);
    if (done_.count(rel)) done_[rel] = stats;
    return;
  }
  failed_.erase(rel);  // given up for time, yet it ended: it counts as done
  if (m.contains("open") && m["open"].is_object()) open_[rel] = m["open"];
  if (!done_.count(rel)) done_order_.push_back(rel);
  done_[rel] = stats;
  FileStats fs_stats = FileStats::from_dict(stats);
  progress(rel, &fs_stats);
}

// The judgement after each event: the run cancelled, a file late or stuck
// given up, a worker frozen, drained, idle or hung after its files is
// stopped. True when the worker was stopped.
bool Supervisor::judge(Worker& worker, double now, WorkerState& state) {
  if (settings_.cancel && settings_.cancel->load()) {
    state.cancelled = true;
    worker.kill();
    return true;
  }
  std::vector<std::string> open;
  for (const auto& r : state.start_order)
    if (!given_up(r)) open.push_back(r);
  std::vector<std::string> late, stuck;
  for (const auto& r : open) {
    double w = state.waited.count(r) ? state.waited[r] : 0.0;
    if (now - state.in_flight[r] - w > limit(r)) late.push_back(r);
    if (now - state.alive[r] > stall(r)) stuck.push_back(r);
  }
  std::stable_sort(stuck.begin(), stuck.end(), [&](auto& a, auto& b) { return state.alive[a] < state.alive[b]; });
  if (!late.empty() || !stuck.empty()) {
    state.frozen = late.empty() && state.in_flight.size() > 1 && now - state.last > stall(stuck.front());
    if (state.frozen) {
      worker.kill();
      return true;
    }
    std::string victim = !late.empty() ? late.front() : stuck.front();
    if (state.again.count(victim)) give_up_again(victim, AGAIN_TIMEOUT_REASON);
    else fail(victim, TIMEOUT_REASON);
    state.given_up.insert(victim);
    open.erase(std::remove(open.begin(), open.end(), victim), open.end());
  }
  if (!state.given_up.empty()) {
    bool moving = false;
    for (const auto& r : open)
      if (now - state.worked[r] <= stall(r)) moving = true;
    if (!moving && (!open.empty() || now - state.last_turn > std::min(TURN_GAP, stall_limit()))) {
      state.drained = true;
      worker.kill();
      return true;
    }
  }
  if (!have_plan_ && state.scanning && now - state.scan_t > limit(*state.scanning)) {
    worker.kill();
    return true;
  }
  if (state.in_flight.empty() && now - state.last > IDLE_TIMEOUT) {
    worker.kill();
    return true;
  }
  // Every planned file has ended, yet no report came: whatever the run
  // still does after its files (reading some again) is bounded too, so
  // one hang there cannot hold the run for ever. The copies are whole.
  if (state.report_map || state.error) return false;
  if (open.empty() && finished_count() >= planned_count() && all_planned_finished()) {
    double bound = 0;
    for (const auto& j : plan_) bound = std::max(bound, limit(j.value("rel", "")));
    if (now - state.last_turn > std::max(bound, file_limit(0))) {
      state.finishing = true;
      worker.kill();
      return true;
    }
  }
  return false;
}

// A worker has ended without its report: the files it was reading are
// suspects, and a file that ends two workers (or one alone) fails.
void Supervisor::blame_open_files(const WorkerState& state) {
  // Second readings run only after every file's first: those in flight when
  // their worker ended keep their first copies, marked to check, and are
  // not read again (a file that stopped a worker once is not tried twice).
  for (const auto& r : state.start_order)
    if (state.again.count(r))
      give_up_again(r, state.drained || state.frozen ? AGAIN_TIMEOUT_REASON : AGAIN_CRASH_REASON);
  std::vector<std::string> open;
  for (const auto& r : state.start_order)
    if (!failed_.count(r) && !done_.count(r)) open.push_back(r);
  if (state.drained) {
    for (const auto& r : open) {
      note_suspect(r);
      suspects_.emplace(r, 0);
    }
  } else if (state.in_flight.size() == 1 && open.size() == 1) {
    fail(open.front(), CRASH_REASON);
  } else if (open.size() > 1) {
    for (const auto& r : open) {
      note_suspect(r);
      if (++suspects_[r] >= 2) fail(r, state.frozen ? TIMEOUT_REASON : CRASH_REASON);
    }
  } else if (!state.in_flight.empty()) {
    // only files already given up were in flight: no blame
  } else if (!have_plan_ && state.scanning) {
    noscan_.insert(*state.scanning);
  } else {
    ++outside_crashes_;
  }
}

}  // namespace

double file_limit(long long size) {
  if (auto v = env::file_timeout()) return *v;
  return std::min(FILE_TIMEOUT_MAX, FILE_TIMEOUT_BASE + FILE_TIMEOUT_PER_MB * static_cast<double>(size) / 1e6);
}

double stall_limit(long long size) {
  if (auto v = env::stall_timeout()) return *v;
  return STALL_BASE + STALL_PER_MB * static_cast<double>(size) / 1e6;
}

std::vector<std::string> worker_command() {
  std::lock_guard g(COMMAND_LOCK);
  if (!COMMAND.empty()) return COMMAND;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return {ec ? std::string("tarnwick") : self.string(), "--cli", "--worker"};
}

void set_worker_command(std::vector<std::string> command) {
  std::lock_guard g(COMMAND_LOCK);
  COMMAND = std::move(command);
}

Report run_isolated(const fs::path& src, Engine& engine, const RunSettings& given) {
  RunSettings settings = settle_options(engine, given);
  const std::string& key = engine.key();
  if (key.empty() || env::isolate_off()) return run_folder(src, engine, settings);
  fs::path source = expand_user(src.string());
  std::optional<fs::path> dst;
  if (settings.dst) dst = expand_user(settings.dst->string());
  std::optional<Json> bookmarks;
  if (sandbox::active()) {
    std::vector<std::pair<std::string, fs::path>> paths{{"src", source}};
    std::error_code ec;
    if (dst && fs::is_directory(*dst, ec)) paths.emplace_back("dst", *dst);
    bookmarks = sandbox::make(paths);
    if (!bookmarks || (dst && paths.size() == 1)) {
      sandbox::log("run: in this process (no bookmarks for a worker)");
      return run_folder(src, engine, settings);
    }
    sandbox::log("run: in a worker process with folder bookmarks");
  }
  std::optional<Report> report;
  {
    Supervisor supervisor(source, dst, key, settings, bookmarks);
    report = supervisor.run();
  }
  if (!report) return run_folder(src, engine, settings);
  if (!report->dst_dir.empty()) clear_unfinished(report->dst_dir);
  if (settings.audit_report && !report->dst_dir.empty()) {
    auto csv = write_report_csv(*report);
    if (csv) report->report_csv = csv->string();
  }
  return *report;
}

}  // namespace tw
