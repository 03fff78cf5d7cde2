// The window's controller: it owns every piece of window state (the screen
// shown, the error sentence, the current and the last job, the engine), takes
// folders from the page, the folder dialog and drops, runs each job on a
// thread of its own, and pushes its state to the page as scripts: a full
// render when something changed, a small patch about eleven times a second
// while a run goes. It knows the window only through `WindowHost`, so the
// whole of it runs headless over a fake host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/handoff.h"
#include "ui/job.h"

namespace tw::ui {

inline constexpr double PUSH_INTERVAL = 0.08;
inline constexpr const char* NOTICE_AFTER_CANCEL =
    "Stopped. The unfinished copy was removed; your original is untouched.";
inline constexpr const char* ENGINE_FAILED =
    "Couldn’t start the redaction engine, so nothing was copied. Try quitting and opening Tarnwick again.";
inline constexpr const char* DROP_LOST = "Couldn’t get that folder’s location. Use Choose Folder… instead.";

// Scripts waiting for the page, in order. A render makes everything queued
// before it moot; a patch queued behind a patch is merged into it (its rows
// kept, the later progress and rows winning), so no row change is ever lost
// when the page falls behind. A patch's rows stay keyed by position until
// the script is written: a run that stops marks every row left at once, and
// a JSON object of hundreds of thousands of keys looks each key up in turn.
class PageOutbox {
 public:
  void render(Json payload);
  // {"progress": progress, "rows": {"<position>": row, …}}; "rows" only when
  // some row changed.
  void patch(Json progress, std::map<size_t, Json> rows);
  // The scripts to evaluate, oldest first; the outbox is left empty.
  std::vector<std::string> take();

 private:
  struct Queued {
    bool render;
    Json payload;  // the render, or the patch's progress
    std::map<size_t, Json> rows;
  };
  std::mutex mutex_;
  std::vector<Queued> queued_;
};

// "window.TW && TW.<op>(JSON.parse(<payload's JSON as a string literal>))":
// nothing happens before the page has TW. The page's engine reads JSON text
// many times faster than the same record written as script (the first render
// of 200,000 rows: about 15 s as an object literal, under a second as JSON),
// and a string literal, escaped to ASCII, holds nothing that could run.
std::string page_script(const std::string& op, const std::string& payload_json);

// What the controller needs of the window around the page.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Scripts wait in the outbox; called from any thread.
  virtual void page_waiting() = 0;
  // The folder dialog; blocks the calling thread until it closes; none when
  // the user cancelled.
  virtual std::optional<std::string> choose_folder() = 0;
};

using EngineFactory = std::function<std::unique_ptr<Engine>(KindCounter*, const std::atomic<bool>*)>;
using RunnerFactory = std::function<Runner(const std::atomic<bool>*, std::optional<RunOptions>)>;

struct ControllerOptions {
  Clock clock = steady_seconds;
  // The warm-up's engine (default: the window's engine of the default project).
  EngineFactory engine_factory;
  // The run of a job (default: the supervised run, with this registry for a
  // run that falls back to this process).
  RunnerFactory runner_factory;
  Registry* registry = nullptr;
  std::function<std::optional<long long>(const std::filesystem::path&)> free_space;
  std::function<bool(const std::filesystem::path&)> reveal;
  // The system clipboard (default: the platform's, which a Linux desktop
  // does not offer, so the page keeps the text selectable).
  std::function<bool(const std::string&)> copy_to_clipboard;
  // Hands the feedback mail's link to the user's mail program.
  std::function<bool(const std::string&)> open_url;
  // How long a drop the page reported waits for its paths.
  double drop_wait = 1.5;
  // Whether the pusher runs on its own thread (tests call push_cycle).
  bool pusher_thread = true;
  bool debug = false;
  // Whether this window takes folders from later launches (the hand-off
  // inbox), and where its instances folder lies (none: the usual place).
  bool inbox = false;
  std::optional<std::filesystem::path> inbox_base;
};

// The rows of the done screen: problems first, otherwise in the job's order.
std::vector<Json> problems_first(std::vector<Json> rows);
// The job's summary corrected against the rows it is shown with, with its icon.
Json honest_summary(Json summary, const std::vector<Json>& rows);

class Controller {
 public:
  Controller(WindowHost& host, std::optional<std::string> initial, ControllerOptions options = {});
  // Shuts down, then waits for every thread it started.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Once the window is up: the warm-up and the pusher start, and the start
  // folder is opened on a thread of its own.
  void start();
  // The page's operations by name; none for a name the page may not call.
  std::optional<Json> call(const std::string& op, const Json& args);
  // The page has loaded (also through `page_ready`).
  void page_loaded();

  void open_folder(std::string folder);
  // The paths of a drop, taken from the toolkit's drop event.
  void on_dom_drop(const std::vector<std::string>& paths);
  void dropped_in_page(long long n);
  void choose_folder();
  void cancel();
  void start_over();
  void reveal();
  // Cancels a running job, waits up to `wait` seconds for it and removes its
  // copy unless it finished normally meanwhile; no folder opens afterwards.
  void shutdown(double wait = 5.0);

  // The settings sheet's operations: each answers a record with "ok" and,
  // on a refusal, one sentence in "message".
  Json settings();
  Json set_project(const std::string& id);
  Json create_project(const std::string& name);
  Json rename_project(const std::string& id, const std::string& name);
  Json delete_project(const std::string& id);
  Json save_settings(const std::string& id, const Json& data);
  Json restore_text(const std::string& id, const std::string& text);
  Json reset_stand_ins();
  std::string project();
  // Feedback by mail: the last run's summary as the mail would carry it
  // (null without a finished run), and sending through the mail program.
  Json feedback_attachment();
  Json send_feedback(const std::string& kind, const std::string& text, bool attach);
  void clear_feedback();

  Json snapshot();
  // One cycle of the pusher: a full render when one was asked for, else a
  // patch while working.
  void push_cycle();
  PageOutbox& outbox() { return outbox_; }

  std::string state();
  std::string error();
  // Waits until no run is going (true) or `seconds` pass (false).
  bool wait_idle(double seconds);
  bool job_running();

 private:
  void set_error(const std::string& msg);
  void push_full();
  void wake_pusher();
  void warm_up();
  void pusher_loop();
  void watch_drops();
  void run_job(std::shared_ptr<Job> job);
  Json progress_record(Job& job);
  Json pro_record();
  RunOptions run_options();
  // Makes `id` current, writes it to the preferences and asks for a render.
  Json make_current(const std::string& id);
  void debug_line(const std::string& line);

  WindowHost& host_;
  ControllerOptions opts_;
  std::optional<std::string> initial_;
  PageOutbox outbox_;

  std::recursive_mutex mutex_;  // before any job's lock, never after
  std::string state_ = "ready";
  std::string error_;
  std::shared_ptr<Job> job_, last_job_;
  std::string project_ = "default";
  bool notice_after_cancel_ = false;
  bool closed_ = false;  // shut down: no folder opens any more
  Json feedback_ = Json{{"busy", false}, {"status", ""}, {"message", ""}};

  std::unique_ptr<Engine> engine_;
  KindCounter kind_counter_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> engine_ready_{false};
  std::atomic<bool> page_ready_{false};
  std::atomic<bool> full_needed_{false};
  std::atomic<bool> stopping_{false};

  // Wakes the pusher, the job threads waiting for the engine and the drop
  // checkers.
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool wake_ = false;

  struct PendingDrop {
    double at;
    long long n;
    unsigned serial;
  };
  std::optional<PendingDrop> pending_drop_;
  unsigned drop_serial_ = 0;

  // The drop watcher waits for the latest drop's paths only: an earlier drop
  // is moot once another arrives, so one thread serves every drop.
  std::mutex drop_mutex_;
  std::condition_variable drop_cv_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, unsigned>> drop_due_;

  // One run at a time, so one job thread: the last run's thread is joined
  // when the next starts, and the last of all when the controller goes.
  std::mutex threads_mutex_;
  std::thread warmup_, pusher_, opener_, drop_watcher_, job_thread_;
  std::unique_ptr<Inbox> inbox_;
};

}  // namespace tw::ui
