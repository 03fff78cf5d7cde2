// The worker side of the supervised run: reads its job, keeps its event
// stream clean of whatever libraries print, reports each file's start and end
// with the values newly replaced, shows signs of life while files are in
// flight, and stops handing out files when told to or when its supervisor is
// gone.
#include "run/worker.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "run/dispatch.h"
#include "run/engine.h"
#include "formats/contract/liveness.h"
#include "run/pipeline.h"
#include "run/sandbox.h"
#include "run/second_reading.h"
#include "run/shared_engine.h"
#include "run/supervisor.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::atomic<bool> CANCEL{false};

// One replaced value added to a file's end event as the text of its JSON
// pair, `["value","TYPE"]`, the pairs joined by commas in one string. A table
// of distinct people ends with hundreds of thousands of values: as an array
// of arrays, the event took seconds to build here and the supervisor seconds
// more to parse element by element, while one string is read in one pass.
void append_seen(std::string& seen, std::string value, const std::string& etype) {
  const auto quoted = [](std::string text) {
    return Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  if (!seen.empty()) seen += ',';
  seen += '[';
  seen += quoted(std::move(value));
  seen += ',';
  seen += quoted(etype);
  seen += ']';
}

class EventStream {
 public:
  explicit EventStream(int fd) : fd_(fd) {}

  // One whole line per event; a failed write means the supervisor is gone.
  bool write(const Json& event) {
    std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard g(lock_);
    size_t put = 0;
    while (put < line.size()) {
      ssize_t n = ::write(fd_, line.data() + put, line.size() - put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        CANCEL = true;
        return false;
      }
      put += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::mutex lock_;
};

Json event(const char* ev) {
  Json j = Json::object();
  j["ev"] = ev;
  return j;
}

// One line of standard input, read a byte at a time so that nothing beyond
// it is consumed (the cancel watcher reads the rest).
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::optional<std::string> from_hex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      char c = hex[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return out;
}

double tenths(double s) { return std::round(s * 10.0) / 10.0; }

void cancel_watcher() {
  pthread_setname_np(pthread_self(), "tw-worker-stdin");
  for (;;) {
    auto line = read_line(0);
    if (!line) {
      CANCEL = true;
      ::_exit(1);  // the supervisor is gone
    }
    if (trim(*line) == "cancel") {
      CANCEL = true;
      return;
    }
  }
}

void alive_loop(EventStream& events) {
  pthread_setname_np(pthread_self(), "tw-worker-alive");
  double period = std::max(0.2, std::min(LIVE_EVERY, stall_limit() / 4.0));
  auto step = std::chrono::milliseconds(20);
  for (;;) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(period);
    while (std::chrono::steady_clock::now() < until) {
      if (CANCEL) return;
      std::this_thread::sleep_for(step);
    }
    auto ages = live_ages();
    if (ages.empty()) continue;
    auto [waited, waiting] = live_waits();
    Json e = event("alive");
    Json a = Json::object(), w = Json::object();
    for (const auto& [rel, age] : ages) a[rel] = tenths(age);
    for (const auto& [rel, secs] : waited) w[rel] = tenths(secs);
    e["ages"] = a;
    e["waited"] = w;
    e["waiting"] = waiting;
    if (!events.write(e)) return;
  }
}

std::string kind_of(const std::exception& e) {
  if (dynamic_cast<const Error*>(&e)) return "Error";
  return error_kind(e);
}

// The message an error event carries: the run's own wording for its reasons,
// else a short description that never quotes the error's text.
std::string message_of(const std::exception& e) {
  if (auto* te = dynamic_cast<const Error*>(&e); te && !te->tw_reason.empty()) return te->tw_reason;
  return describe_error(e);
}

// A fatal native error writes the faulting thread's stack on the error stream
// (which the supervisor passes on), then ends the process as the error would.
extern "C" void on_fatal(int sig) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void fault_handler_on() {
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, on_fatal);
}

}  // namespace

int worker_main() {
  fault_handler_on();
  ::signal(SIGINT, SIG_IGN);  // an interrupt from the terminal is the supervisor's to judge
  ::signal(SIGPIPE, SIG_IGN);  // a gone supervisor shows as a failed write
  auto line = read_line(0);
  if (!line) return 1;
  Json job = Json::parse(*line, nullptr, false);
  if (!job.is_object()) return 1;
  if (job.contains("bookmarks") && job["bookmarks"].is_object() && !job["bookmarks"].empty())
    sandbox::open_all(job["bookmarks"]);
  if (job.value("mode", "") == "block") {
    std::cerr << "worker: table blocks are not available in this build\n";
    return 1;
  }

  // Events go to a private copy of standard output; standard output itself
  // now leads to the error stream, whatever prints there.
  std::fflush(stdout);
  int event_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (event_fd < 0) return 1;
  ::dup2(2, 1);
  std::cout.rdbuf(std::cerr.rdbuf());
  EventStream events(event_fd);

  std::thread(cancel_watcher).detach();
  std::thread(alive_loop, std::ref(events)).detach();

  try {
    auto key = job.contains("key") && job["key"].is_string() ? from_hex(job["key"].get<std::string>()) : std::nullopt;
    if (!key || key->empty()) throw Error("the job has no usable key");
    std::optional<RunOptions> options;
    if (job.contains("options") && job["options"].is_object()) options = RunOptions::from_dict(job["options"]);
    Engine engine(*key, options);
    SharedEngine shared(engine);
    try {
      engine.plan(U"Warm-up.");
    } catch (const std::exception&) {
    }

    unsigned long long sent = 0;  // `seen` serial up to which values went out or were skipped
    RunSettings settings;
    if (job.contains("dst") && job["dst"].is_string()) settings.dst = fs::path(job["dst"].get<std::string>());
    if (job.contains("workers") && job["workers"].is_number_integer()) settings.workers = job["workers"].get<int>();
    if (job.contains("resume") && job["resume"].is_object()) settings.resume = job["resume"];
    settings.cancel = &CANCEL;
    settings.on_dst = [&](const fs::path& dst) {
      Json e = event("dst");
      e["dst"] = dst.string();
      events.write(e);
    };
    settings.on_scan = [&](const std::string& rel) {
      Json e = event("scan");
      e["rel"] = rel;
      events.write(e);
    };
    settings.on_learned = [&](const Json& learned) {
      Json e = event("learned");
      e["learned"] = learned;
      events.write(e);
    };
    settings.on_plan = [&](const std::vector<Job>& jobs) {
      {
        std::lock_guard g(shared.lock());
        sent = shared.seen.mark();  // the name pass and the resume payload are not sent
      }
      Json list = Json::array();
      for (const auto& j : jobs) {
        std::error_code ec;
        auto size = fs::file_size(j.src, ec);
        list.push_back(Json::object({{"rel", j.rel}, {"out_rel", j.out_rel}, {"size", ec ? 0 : size}}));
      }
      Json e = event("plan");
      e["jobs"] = list;
      events.write(e);
    };
    // A file's start or end; a second reading's events are marked, so that
    // the supervisor judges them by the file's limits but counts the file
    // once. A first reading's end carries the file's open words and written
    // names, which a fresh worker needs to read it again.
    auto file_event = [&](const std::string& rel, const FileStats* stats, bool again) {
      Json e = event(stats ? "done" : "start");
      e["rel"] = rel;
      if (again) e["again"] = true;
      if (stats) {
        e["stats"] = stats->to_dict();
        std::string seen;
        {
          std::lock_guard g(shared.lock());
          for (const auto& [value, etype] : shared.seen.added_since(sent)) append_seen(seen, to_utf8(value), etype);
          sent = shared.seen.mark();
        }
        e["seen"] = std::move(seen);
        if (!again)
          if (auto notes = shared.open_of(rel); !notes.open.empty()) e["open"] = open_words_json(notes);
      }
      events.write(e);
    };
    settings.on_progress = [&](long long, long long, const std::string& rel, const FileStats* stats) {
      file_event(rel, stats, false);
    };
    settings.on_again = [&](const std::string& rel, const FileStats* stats) { file_event(rel, stats, true); };
    std::string src = job.contains("src") && job["src"].is_string() ? job["src"].get<std::string>() : "";
    Report report = run_folder(src, shared, settings);
    Json e = event("report");
    e["report"] = report.to_dict();
    events.write(e);
  } catch (const std::exception& err) {
    Json e = event("error");
    e["kind"] = kind_of(err);
    e["msg"] = message_of(err);
    events.write(e);
  }
  return 0;
}

}  // namespace tw
