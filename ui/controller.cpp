// The window's controller: state, the page's operations, folder entry, the
// job thread, the pusher and shutdown.
#include "ui/controller.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "core/errors.h"
#include "core/text.h"
#include "run/dispatch.h"
#include "run/environment.h"
#include "run/projects.h"
#include "run/record.h"
#include "run/source_walk.h"
#include "ui/feedback.h"
#include "ui/folder_checks.h"
#include "ui/platform.h"
#include "ui/settings.h"
#include "ui/updater.h"

namespace fs = std::filesystem;

namespace tw::ui {

namespace {

// Loads the detection model and every table it needs before the first run.
constexpr char32_t WARM_UP_SAMPLE[] =
    U"Please send the signed lease to Margaret Okafor at 14 Larch Road, Norwich, "
    U"m.okafor@example.com or 07700 900123.";

// Bytes that are not valid UTF-8 become the replacement character; with the default handler
// nlohmann would throw on them and the whole update would be lost.
std::string dump(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Sort key for problems_first: 0 is the worst. Any other status, or none, shares rank 4, so those
// rows keep their order among themselves.
int problem_rank(const Json& row) {
  const std::string s = row.value("s", "");
  if (s == "error") return 0;
  if (s == "stop") return 1;
  if (s == "skip") return 2;
  if (s == "part") return 3;
  return 4;
}

// Reads an argument from the page without trusting its shape: missing or null gives "", and a
// value that is not a string gives its JSON text, so 12 becomes "12".
std::string text_arg(const Json& args, size_t i) {
  if (!args.is_array() || i >= args.size() || args[i].is_null()) return "";
  return args[i].is_string() ? args[i].get<std::string>() : args[i].dump();
}

std::string text_or(const Json& args, size_t i, const std::string& fallback) {
  std::string t = text_arg(args, i);
  return t.empty() ? fallback : t;
}

// Anything but a number gives 0, even the string "3"; a fraction is cut, so 2.7 gives 2.
long long count_arg(const Json& args, size_t i) {
  if (!args.is_array() || i >= args.size() || !args[i].is_number()) return 0;
  return args[i].get<long long>();
}

Json refusal(const std::string& message) { return Json{{"ok", false}, {"message", message}}; }

// A list that can't be read looks like an empty one, so callers then find no project by any id.
std::vector<ProjectEntry> projects_or_none() {
  try {
    return list_projects();
  } catch (const std::exception&) {
    return {};
  }
}

bool has_project(const std::vector<ProjectEntry>& projects, const std::string& id) {
  return std::any_of(projects.begin(), projects.end(), [&](const auto& p) { return p.id == id; });
}

// The store knows the default project as "no id". The view points into id, so the string passed in
// must outlive its use; don't pass a temporary whose view is kept.
std::optional<std::string_view> store_id(const std::string& id) {
  if (id == "default") return std::nullopt;
  return std::string_view(id);
}

// Cuts between code points, not bytes, so a multi-byte character is not split.
std::string first_code_points(const std::string& s, size_t n) {
  std::u32string t = from_utf8(s);
  if (t.size() > n) t.resize(n);
  return to_utf8(t);
}

}  // namespace

// A render carries the full state, so whatever still waits in the queue is outdated and is
// dropped.
void PageOutbox::render(Json payload) {
  std::lock_guard g(mutex_);
  queued_.clear();
  queued_.push_back({true, std::move(payload), {}});
}

// Merges into a waiting patch, so a slow page gets one script instead of many. Rows {3: a}
// followed by {3: b, 5: c} leave {3: b, 5: c} with the newer progress.
void PageOutbox::patch(Json progress, std::map<size_t, Json> rows) {
  std::lock_guard g(mutex_);
  // A patch can't be folded into a render, so it queues behind it and is applied on top. The queue
  // therefore holds at most one render followed by one patch.
  if (queued_.empty() || queued_.back().render) {
    queued_.push_back({false, std::move(progress), std::move(rows)});
    return;
  }
  Queued& merged = queued_.back();
  merged.payload = std::move(progress);
  for (auto& [pos, row] : rows) merged.rows.insert_or_assign(pos, std::move(row));
}

std::vector<std::string> PageOutbox::take() {
  std::vector<Queued> queued;
  {
    std::lock_guard g(mutex_);
    // Only the swap needs the lock; turning a large render into text happens outside it, so render
    // and patch don't wait.
    queued.swap(queued_);
  }
  std::vector<std::string> scripts;
  for (const auto& q : queued) {
    if (q.render) {
      scripts.push_back(page_script("render", dump(q.payload)));
      continue;
    }
    std::string patch = "{\"progress\":" + dump(q.payload);
    if (!q.rows.empty()) {
      // The first separator opens the object and the later ones divide its entries, giving
      // {"progress":{...},"rows":{"3":{...},"5":{...}}}. The caller has made sure that there is at
      // least one row.
      char sep = '{';
      patch += ",\"rows\":";
      for (const auto& [pos, row] : q.rows) {
        patch += sep;
        patch += '"' + std::to_string(pos) + "\":" + dump(row);
        sep = ',';
      }
      patch += '}';
    }
    patch += '}';
    scripts.push_back(page_script("patch", patch));
  }
  return scripts;
}

// The payload is encoded a second time, as an ASCII-only string literal that the page parses:
// {"a":1} becomes JSON.parse("{\"a\":1}"). No character of the data can end the literal early. op
// goes in as it is, so it must be a plain method name. Before the page defines TW the script does
// nothing.
std::string page_script(const std::string& op, const std::string& payload_json) {
  return "window.TW && TW." + op + "(JSON.parse(" +
         Json(payload_json).dump(-1, ' ', true, Json::error_handler_t::replace) + "))";
}

// Rows of equal rank keep their order: done, error, skip, done becomes error, skip, done, done.
// Positions then differ from the job's own, which is why this is used only in the done state, when
// push_cycle sends no more patches by position.
std::vector<Json> problems_first(std::vector<Json> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return problem_rank(a) < problem_rank(b); });
  return rows;
}

// Judges the result by the rows themselves, so that a run with failures can't be shown as
// complete. A summary whose tone is already "stop" keeps its title and gets only the icon.
Json honest_summary(Json summary, const std::vector<Json>& rows) {
  if (summary.value("tone", "") == "stop") {
    summary["icon"] = "stop";
    return summary;
  }
  // The counts overlap, since a "part" row is both redacted and worth a look. Rows error, part,
  // done, done give failed 1, look 1, redacted 3; the failure decides the tone, and the title
  // names 1 and 3.
  long long failed = 0, look = 0, redacted = 0;
  for (const auto& row : rows) {
    const std::string s = row.value("s", "");
    if (s == "error" || s == "stop") ++failed;
    if (s == "skip" || s == "part") ++look;
    if (s == "done" || s == "scan" || s == "part") ++redacted;
  }
  if (failed > 0) {
    summary["tone"] = "error";
    summary["icon"] = "alert";
    std::string title = "Not complete: " + plural(failed, "file", "files") + " couldn’t be redacted and " +
                        (failed == 1 ? "is" : "are") + " not in the copy.";
    if (redacted > 0) title += " " + plural(redacted, "file was", "files were") + " redacted.";
    summary["title"] = title;
  } else if (look > 0) {
    summary["icon"] = "alert";
    // Only "ok" is raised to a warning; a different tone set by the job is left alone.
    if (summary.value("tone", "") == "ok") summary["tone"] = "warn";
  } else {
    summary["icon"] = "check";
  }
  return summary;
}

// Fills in the hooks that the caller left empty, so a test can replace any one of them. No thread
// starts here; the initial folder is kept until start().
Controller::Controller(WindowHost& host, std::optional<std::string> initial, ControllerOptions options)
    : host_(host), opts_(std::move(options)), initial_(std::move(initial)) {
  if (!opts_.engine_factory)
    opts_.engine_factory = [](KindCounter* counter, const std::atomic<bool>* cancel) -> std::unique_ptr<Engine> {
      return make_engine(counter, cancel);
    };
  if (!opts_.runner_factory)
    opts_.runner_factory = [registry = opts_.registry](const std::atomic<bool>* cancel, std::optional<RunOptions> o) {
      return resolve_runner(cancel, std::move(o), registry);
    };
  if (!opts_.free_space) opts_.free_space = free_space;
  if (!opts_.reveal) opts_.reveal = ui::reveal;
  if (!opts_.copy_to_clipboard) opts_.copy_to_clipboard = ui::copy_to_clipboard;
  if (!opts_.open_url) opts_.open_url = ui::open_url;
  auto prefs = load_prefs();
  // A wrong type or an empty string leaves project_ at its initial value. Whether the project
  // still exists is checked later, by pro_record.
  if (prefs.contains("project") && prefs["project"].is_string() && !prefs["project"].get<std::string>().empty())
    project_ = prefs["project"].get<std::string>();
}

// Cancels the run first, then wakes each waiting thread, then joins. Members used by the threads
// are destroyed only after this body ends, so no thread may be left unjoined.
Controller::~Controller() {
  shutdown();
  stopping_ = true;
  {
    std::lock_guard g(wake_mutex_);
    wake_ = true;
  }
  wake_cv_.notify_all();
  {
    // Taking the lock and letting it go is enough: the watcher either has not yet checked
    // stopping_, and will see it, or is already waiting and gets the notify. Without it the
    // wake-up could fall between check and wait.
    std::lock_guard g(drop_mutex_);
  }
  drop_cv_.notify_all();
  if (pusher_.joinable()) pusher_.join();
  if (warmup_.joinable()) warmup_.join();
  if (opener_.joinable()) opener_.join();  // before the lock: it may start a job thread
  // dropped_in_page checks stopping_ under this lock, so it can't start a watcher after this
  // point. Neither watch_drops nor run_job takes the lock, so joining them while holding it does
  // not deadlock.
  std::lock_guard g(threads_mutex_);
  if (drop_watcher_.joinable()) drop_watcher_.join();
  if (job_thread_.joinable()) job_thread_.join();
}

void Controller::debug_line(const std::string& line) {
  if (opts_.debug) std::cerr << "[tw-ui] " << line << std::endl;
}

// To be called once: assigning to a std::thread that is still joinable ends the program.
void Controller::start() {
  warmup_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "tw-warmup");
    warm_up();
  });
  // Without this thread the owner has to call push_cycle itself, or nothing reaches the outbox.
  if (opts_.pusher_thread)
    pusher_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tw-push");
      pusher_loop();
    });
  if (opts_.debug) debug_line("updates off: " + updates_why_off());
  if (opts_.inbox) {
    inbox_ = std::make_unique<Inbox>(
        [this](const std::string& folder) {
          debug_line("a folder from another launch");
          open_folder(folder);
        },
        opts_.inbox_base);
    if (!inbox_->start()) debug_line("no hand-off inbox: this window takes no folder from other launches");
  }
  // A very large folder takes seconds to list: the page loads meanwhile.
  if (initial_)
    opener_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tw-open");
      open_folder(*initial_);
    });
}

// Builds the engine without holding mutex_, so the page stays usable meanwhile, and publishes it
// under the lock once it is loaded.
void Controller::warm_up() {
  try {
    auto engine = opts_.engine_factory(&kind_counter_, &cancel_);
    try {
      engine->redact(WARM_UP_SAMPLE);
    } catch (const Cancelled&) {
      // A run cancelled while the window was preparing stops the sample only;
      // the engine itself is sound and loads the rest on first use.
    }
    // Removes the kinds counted in the sample. A run's counts can't be lost here, because run_job
    // waits for engine_ready_, which is set further down.
    kind_counter_.clear();
    std::lock_guard g(mutex_);
    engine_ = std::move(engine);
  } catch (const std::exception& e) {
    std::cerr << "tarnwick: the redaction engine could not start: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "tarnwick: the redaction engine could not start" << std::endl;
  }
  // Set after a failure too: run_job would otherwise wait on. It then finds no engine and reports
  // that to the user.
  engine_ready_ = true;
  wake_pusher();
}

void Controller::pusher_loop() {
  while (!stopping_) {
    {
      std::unique_lock lk(wake_mutex_);
      wake_cv_.wait_for(lk, std::chrono::duration<double>(PUSH_INTERVAL), [this] { return wake_ || stopping_.load(); });
      wake_ = false;
    }
    if (stopping_) return;
    // A short pause lets a burst of requests gather, so that one snapshot can answer several of
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    push_cycle();
  }
}

// notify_all, because run_job waits on the same condition for the engine. Setting the flag under
// the lock keeps the wake-up from being lost.
void Controller::wake_pusher() {
  {
    std::lock_guard g(wake_mutex_);
    wake_ = true;
  }
  wake_cv_.notify_all();
}

// Only leaves a request; push_cycle builds the snapshot. It takes wake_mutex_ alone, so it may be
// called with mutex_ held, as open_folder does.
void Controller::push_full() {
  full_needed_ = true;
  wake_pusher();
}

void Controller::push_cycle() {
  // A request made before the page is ready stays in full_needed_ and is served by the first cycle
  // after page_loaded.
  if (!page_ready_) return;
  if (full_needed_) {
    Json snap;
    {
      // Cleared under the lock: a change that asks for a render while it
      // holds the lock (a folder being listed) is in this very snapshot, so
      // a large folder's rows are not sent twice.
      std::lock_guard g(mutex_);
      full_needed_ = false;
      snap = snapshot();
      // The notice is shown once: this snapshot carries it, and the next render leaves it out.
      if (snap["state"] == "ready") notice_after_cancel_ = false;
    }
    outbox_.render(std::move(snap));
    host_.page_waiting();
    return;
  }
  std::shared_ptr<Job> job;
  {
    std::lock_guard g(mutex_);
    if (state_ != "working" || !job_) return;
    // The copied pointer keeps the job alive after the unlock, when run_job may reset job_.
    job = job_;
  }
  outbox_.patch(progress_record(*job), job->take_dirty());
  host_.page_waiting();
}

Json Controller::progress_record(Job& job) {
  auto [done, total] = job.counts();
  // Preparing outranks stopping, so a run cancelled during the warm-up still reads as preparing.
  // After that, 4 of 10 files done reads as working on file 5.
  const bool preparing = !engine_ready_;
  std::string text;
  if (preparing) text = "Preparing… (the first start takes a few seconds)";
  else if (cancel_) text = "Stopping…";
  else if (done < total) text = "Redacting " + thousands(std::min(done + 1, total)) + " of " + thousands(total) + " files…";
  else text = "Finishing…";
  Json p = Json::object();
  p["done"] = done;
  p["total"] = total;
  p["preparing"] = preparing;
  p["text"] = text;
  return p;
}

// The caller must hold mutex_, since this may change project_: an id that is not in the list is
// replaced by "default". If that is not listed either, the name stays empty.
Json Controller::pro_record() {
  Json pro = Json::object();
  pro["choose_output"] = false;
  pro["updates"] = false;
  std::vector<ProjectEntry> projects;
  try {
    projects = list_projects();
  } catch (...) {
    projects.clear();
  }
  auto listed = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == project_; });
  if (listed == projects.end()) {
    project_ = "default";
    listed = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == project_; });
  }
  pro["project"] = project_;
  pro["project_name"] = listed == projects.end() ? "" : listed->name;
  Json list = Json::array();
  for (const auto& p : projects) list.push_back(Json{{"id", p.id}, {"name", p.name}});
  pro["projects"] = std::move(list);
  pro["feedback"] = feedback_;
  pro["has_run"] = last_job_ && last_job_->report.has_value();
  return pro;
}

// push_cycle calls this with mutex_ already held, so the mutex has to be a recursive one;
// set_error called from open_folder relies on the same.
Json Controller::snapshot() {
  std::lock_guard g(mutex_);
  Json s = Json::object();
  s["state"] = state_;
  s["labels"] = labels();
  // An error takes precedence over the notice about a cancelled run.
  const bool notice = notice_after_cancel_ && state_ == "ready" && error_.empty();
  s["error"] = notice ? NOTICE_AFTER_CANCEL : error_;
  if (auto theme = requested_appearance()) s["theme"] = *theme;
  if (notice) s["error_tone"] = "info";
  s["pro"] = pro_record();
  std::vector<Json> rows;
  if (job_) {
    s["progress"] = progress_record(*job_);
    rows = job_->views();
    if (state_ == "done") {
      s["summary"] = honest_summary(job_->summary(true), rows);
      rows = problems_first(std::move(rows));
    }
  }
  // Moved, not copied: a large folder's rows are the bulk of the payload.
  Json list = Json::array();
  list.get_ref<Json::array_t&>() = std::move(rows);
  s["rows"] = std::move(list);
  return s;
}

// A finished result gives way to the message, but last_job_ is kept for reveal and feedback. While
// a run is working its state is left alone and only the message is added.
void Controller::set_error(const std::string& msg) {
  {
    std::lock_guard g(mutex_);
    if (state_ == "done") {
      state_ = "ready";
      job_.reset();
    }
    error_ = msg;
  }
  push_full();
}

// Recording is switched on whatever the project's settings say. If they can't be loaded, the run
// moves to the default project. The caller must hold mutex_, as project_ is read and may be
// changed.
RunOptions Controller::run_options() {
  auto with_record = [](const RunOptions& o) {
    RunOptions::Fields f = o.fields();
    f.record = true;
    return RunOptions(f);
  };
  try {
    std::optional<std::string_view> id;
    if (project_ != "default") id = project_;
    return with_record(load_options(id));
  } catch (...) {
    project_ = "default";
    return with_record(load_options(std::nullopt));
  }
}

std::string Controller::project() {
  std::lock_guard g(mutex_);
  return project_;
}

// A project that is no longer listed is shown here as "default" without changing project_; that is
// left to pro_record.
Json Controller::settings() {
  auto projects = projects_or_none();
  std::string current = project();
  if (!has_project(projects, current)) current = "default";
  RunOptions options;
  try {
    options = load_options(store_id(current));
  } catch (const std::exception&) {
    options = load_options(std::nullopt);
  }
  Json list = Json::array();
  for (const auto& p : projects) list.push_back(Json{{"id", p.id}, {"name", p.name}});
  return Json{{"ok", true},
              {"projects", std::move(list)},
              {"current", current},
              {"options", options_view(options)},
              {"meta", settings_meta()}};
}

// Doesn't check the id, so callers must have done so. The preferences are read and written back
// whole, which keeps their other keys, and under mutex_, so two changes can't overwrite each
// other.
Json Controller::make_current(const std::string& id) {
  {
    std::lock_guard g(mutex_);
    project_ = id;
    auto prefs = load_prefs();
    prefs["project"] = id;
    save_prefs(prefs);
  }
  push_full();
  return settings();
}

Json Controller::set_project(const std::string& id) {
  if (!has_project(projects_or_none(), id)) return refusal("That project no longer exists.");
  return make_current(id);
}

Json Controller::create_project(const std::string& name) {
  NameCheck check = check_project_name(name, projects_or_none());
  if (!check.refusal.empty()) return refusal(check.refusal);
  std::string id;
  try {
    id = tw::create_project(check.name);
  } catch (const std::exception& e) {
    return refusal("Couldn’t create the project (" + error_kind(e) + ").");
  }
  return make_current(id);
}

Json Controller::rename_project(const std::string& id, const std::string& name) {
  NameCheck check = check_project_name(name, projects_or_none(), id);
  if (!check.refusal.empty()) return refusal(check.refusal);
  try {
    tw::rename_project(store_id(id), check.name);
  } catch (const std::exception&) {
    return refusal("Couldn’t rename that project.");
  }
  push_full();
  return settings();
}

// The default project is refused before store_id turns its id into "none". Deleting the current
// project makes the default one current, so project_ does not point at a deleted one.
Json Controller::delete_project(const std::string& id) {
  if (id == "default") return refusal(std::string("“") + DEFAULT_NAME + "” can’t be deleted.");
  try {
    tw::delete_project(store_id(id));
  } catch (const std::exception&) {
    return refusal("Couldn’t delete that project.");
  }
  if (id == project()) return make_current("default");
  push_full();
  return settings();
}

// Works on any project, not just the current one. A run already going keeps the options it copied
// in open_folder. Of the failures, only a SheetRefusal shows its own text to the user.
Json Controller::save_settings(const std::string& id, const Json& data) {
  std::optional<std::string> project;
  if (id != "default") project = id;
  try {
    RunOptions options = options_from_view(project, data);
    tw::save_options(store_id(id), options);
    return Json{{"ok", true}, {"options", options_view(options)}};
  } catch (const SheetRefusal& e) {
    return refusal(e.what());
  } catch (const std::invalid_argument&) {
    return refusal("That project no longer exists.");
  } catch (const std::exception&) {
    return refusal("Couldn’t save the settings for this project.");
  }
}

Json Controller::restore_text(const std::string& id, const std::string& given) {
  const std::u32string text = from_utf8(given);
  if (is_blank(text)) return refusal("Paste some text first.");
  // The limit counts code points after decoding, so an accented letter counts once however many
  // bytes it takes.
  if (text.size() > MAX_RESTORE_TEXT)
    return refusal("That text is too long to work on here (up to about 2 million characters).");
  Restored restored;
  try {
    restored = tw::restore_text(store_id(id), text);
  } catch (const ProjectNotFound&) {
    return refusal("That project no longer exists.");
  } catch (const std::invalid_argument&) {
    return refusal("That project no longer exists.");
  } catch (const std::exception& e) {
    std::cerr << "tarnwick: putting real values back failed: " << error_kind(e) << std::endl;
    return refusal("Couldn’t read this project’s record (" + error_kind(e) + ").");
  }
  return Json{{"ok", true},
              {"text", to_utf8(restored.text)},
              {"n", restored.count},
              {"ambiguous", restored.ambiguous.size()},
              {"message", restore_message(restored.count, restored.ambiguous.size())}};
}

Json Controller::reset_stand_ins() {
  // The controller lock is held from the check to the engine swap, so no run
  // can start in between with the old engine or half a reset.
  std::lock_guard g(mutex_);
  if (state_ == "working") return refusal("Wait until the current folder is finished.");
  const std::string current = project_;
  try {
    tw::reset_stand_ins(store_id(current));
    // Replacing the engine destroys the old one, to which run_job holds a bare pointer; the check
    // for "working" above is what allows it.
    if (engine_) engine_ = opts_.engine_factory(&kind_counter_, &cancel_);
  } catch (const std::exception& e) {
    std::cerr << "tarnwick: resetting the stand-ins failed: " << error_kind(e) << std::endl;
    return refusal("Couldn’t reset the stand-ins (" + error_kind(e) + ").");
  }
  auto projects = projects_or_none();
  auto listed = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == current; });
  return Json{{"ok", true}, {"project", listed == projects.end() ? std::string(DEFAULT_NAME) : listed->name}};
}

// Gives JSON null when no run has left a report. It reads last_job_, so the report is still
// available after start_over.
Json Controller::feedback_attachment() {
  std::lock_guard g(mutex_);
  if (!last_job_ || !last_job_->report) return nullptr;
  return feedback_summary(*last_job_->report);
}

Json Controller::send_feedback(const std::string& kind, const std::string& text, bool attach) {
  const Json summary = attach ? feedback_attachment() : Json(nullptr);
  // Called without mutex_, so the pusher and other calls go on while it works.
  auto [ok, message] = compose(kind, text, summary, opts_.open_url);
  {
    std::lock_guard g(mutex_);
    feedback_ = Json{{"busy", false}, {"status", ok ? "ok" : "error"}, {"message", message}};
  }
  push_full();
  return Json{{"ok", ok}, {"message", message}};
}

void Controller::clear_feedback() {
  std::lock_guard g(mutex_);
  if (!feedback_.value("busy", false)) feedback_ = Json{{"busy", false}, {"status", ""}, {"message", ""}};
}

// The single entry for folders from the dialog, a drop, another launch and the command line.
// mutex_ is held from the first check until the state is "working", so two folders arriving
// together can't both start.
void Controller::open_folder(std::string folder) {
  std::unique_lock lock(mutex_);
  if (state_ == "working" || closed_) return;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const fs::path path = expand_user(folder);
  if (std::string refusal = check_folder(path); !refusal.empty()) return set_error(refusal);
  std::shared_ptr<Job> job;
  try {
    job = std::make_shared<Job>(fs::canonical(path), std::nullopt, opts_.clock);
  } catch (...) {
    return set_error("Couldn’t read that folder. Check that you have permission to open it.");
  }
  if (job->rows().empty()) return set_error("That folder is empty. Choose a folder with files in it.");
  // The copy goes beside the chosen folder, so it is the parent that must be writable.
  if (!can_write_in(job->dst().parent_path()))
    return set_error(
        "Can’t save a copy next to that folder (no permission to write there). Move the folder somewhere like "
        "Documents and try again.");
  if (std::string problem = space_problem(space_needed(*job), opts_.free_space(job->dst())); !problem.empty()) {
    job->remove_partial_output();
    return set_error(problem);
  }
  // Clears a cancel left by the last run. It can't undo a shutdown: that sets closed_ and cancel_
  // under this same lock, and closed_ was checked above.
  cancel_ = false;
  kind_counter_.clear();
  // These point at the controller's own members, so the job must not run on after the controller;
  // the destructor joins its thread.
  job->engine_kinds = &kind_counter_;
  job->cancel = &cancel_;
  job->options = run_options();
  job_ = job;
  error_.clear();
  state_ = "working";
  push_full();
  lock.unlock();
  // The last run's thread has set its end state already (this run could not
  // start before), so joining it waits for its last render request at most.
  std::thread previous;
  {
    std::lock_guard g(threads_mutex_);
    // Moved out first, because assigning over a joinable thread would end the program.
    previous = std::move(job_thread_);
    job_thread_ = std::thread([this, job] {
      pthread_setname_np(pthread_self(), "tw-job");
      run_job(job);
    });
  }
  if (previous.joinable()) previous.join();
}

void Controller::run_job(std::shared_ptr<Job> job) {
  // open_folder asked for the render that shows this job; a second one here
  // would send every row of a large folder twice.
  wake_pusher();
  {
    std::unique_lock lk(wake_mutex_);
    // The destructor can end this wait too. If no engine was ready by then, the run ends in the
    // branch below.
    wake_cv_.wait(lk, [this] { return engine_ready_.load() || stopping_.load(); });
  }
  Engine* engine = nullptr;
  {
    std::lock_guard g(mutex_);
    // The bare pointer stays valid for the run: reset_stand_ins refuses to swap the engine while
    // the state is "working".
    engine = engine_.get();
  }
  if (!engine) {
    job->remove_partial_output();
    // Lets a shutdown that is waiting for this job go on without using up its time.
    job->finished = true;
    {
      std::lock_guard g(mutex_);
      if (job_ == job) {
        state_ = "ready";
        job_.reset();
        error_ = ENGINE_FAILED;
      }
    }
    push_full();
    return;
  }
  // Runs without mutex_, so the page can be updated and cancel() can set the flag meanwhile.
  job->run(*engine, opts_.runner_factory(&cancel_, job->options));
  {
    std::lock_guard g(mutex_);
    // Kept for cancelled runs as well; feedback and reveal use it once job_ is gone.
    last_job_ = job;
    if (job_ == job) {
      if (job->cancelled) {
        state_ = "ready";
        job_.reset();
        notice_after_cancel_ = true;
      } else {
        state_ = "done";
      }
    }
  }
  push_full();
}

void Controller::page_loaded() {
  page_ready_ = true;
  push_full();
}

// Maps a page's call to a method. An operation without a result answers JSON null, while an
// unknown one gives nullopt, so the caller can tell the two apart.
std::optional<Json> Controller::call(const std::string& op, const Json& args) {
  if (op == "page_ready") {
    page_loaded();
    return Json(true);
  }
  if (op == "choose_folder") return choose_folder(), Json(nullptr);
  if (op == "debug_log") {
    debug_line("page: " + first_code_points(text_arg(args, 0), 300));
    return Json(nullptr);
  }
  if (op == "dropped_in_page") return dropped_in_page(count_arg(args, 0)), Json(nullptr);
  if (op == "cancel") return cancel(), Json(nullptr);
  if (op == "start_over") return start_over(), Json(nullptr);
  if (op == "reveal") return reveal(), Json(nullptr);
  if (op == "check_updates") return Json{{"ok", false}};
  if (op == "get_settings") return settings();
  if (op == "set_project") return set_project(text_or(args, 0, "default"));
  if (op == "create_project") return create_project(text_arg(args, 0));
  if (op == "rename_project") return rename_project(text_arg(args, 0), text_arg(args, 1));
  if (op == "delete_project") return delete_project(text_arg(args, 0));
  if (op == "save_settings")
    return save_settings(text_or(args, 0, "default"), args.is_array() && args.size() > 1 ? args[1] : Json::object());
  if (op == "restore_text") return restore_text(text_or(args, 0, "default"), text_arg(args, 1));
  if (op == "reset_stand_ins") return reset_stand_ins();
  if (op == "copy_text") return Json(opts_.copy_to_clipboard(text_arg(args, 0)));
  if (op == "feedback_preview") return Json(report_text(feedback_attachment()));
  // The report is attached only for a real boolean true; 1, "true" or a missing argument count as
  // no.
  if (op == "send_feedback")
    return send_feedback(text_arg(args, 0), text_arg(args, 1),
                         args.is_array() && args.size() > 2 && args[2].is_boolean() && args[2].get<bool>());
  if (op == "clear_feedback") return clear_feedback(), Json(nullptr);
  return std::nullopt;
}

// No lock is held while the dialog is open. The state may change in that time, so open_folder
// checks it again.
void Controller::choose_folder() {
  if (state() == "working") return;
  std::optional<std::string> chosen;
  try {
    chosen = host_.choose_folder();
  } catch (const std::exception& e) {
    std::cerr << "tarnwick: the folder dialog failed: " << e.what() << std::endl;
    return;
  }
  if (chosen && !chosen->empty()) open_folder(*chosen);
}

// The page knows of a drop but not its path, which comes through on_dom_drop. This notes the drop
// under a new serial and sets a deadline; if no path has come by then, watch_drops tells the user.
void Controller::dropped_in_page(long long n) {
  debug_line("page drop " + std::to_string(n));
  unsigned serial;
  {
    std::lock_guard g(mutex_);
    serial = ++drop_serial_;
    pending_drop_ = PendingDrop{opts_.clock(), n, serial};
  }
  {
    std::lock_guard g(threads_mutex_);
    if (stopping_) return;
    if (!drop_watcher_.joinable())
      drop_watcher_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tw-drop");
        watch_drops();
      });
  }
  {
    std::lock_guard g(drop_mutex_);
    // Replaces an earlier deadline, so only the newest drop is watched. With a wait of 2 seconds,
    // drops at 0 s and 1 s leave one deadline at 3 s.
    drop_due_.emplace(std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(opts_.drop_wait)),
                      serial);
  }
  drop_cv_.notify_all();
}

void Controller::watch_drops() {
  std::unique_lock lk(drop_mutex_);
  while (!stopping_) {
    if (!drop_due_) {
      drop_cv_.wait(lk);
      continue;
    }
    // Copied, because the wait below gives up the lock and a new drop may then replace the
    // deadline. Each wake-up goes back to the top and reads it afresh.
    const auto [due, serial] = *drop_due_;
    if (std::chrono::steady_clock::now() < due) {
      drop_cv_.wait_until(lk, due);
      continue;
    }
    drop_due_.reset();
    lk.unlock();
    // No path came for the page's drop in time: in ready, say so; a path
    // that came meanwhile, or a later drop, makes this one moot.
    std::unique_lock lock(mutex_);
    if (pending_drop_ && pending_drop_->serial == serial && state_ == "ready") {
      pending_drop_.reset();
      lock.unlock();
      set_error(DROP_LOST);
    }
    lk.lock();
  }
}

// Clears the pending drop first, so the watcher doesn't report it as lost. Of several paths only
// folders count: one folder and two files opens the folder, while two folders, or files alone, are
// refused. A single path goes on unfiltered, so open_folder words its refusal.
void Controller::on_dom_drop(const std::vector<std::string>& paths) {
  {
    std::lock_guard g(mutex_);
    pending_drop_.reset();
  }
  if (opts_.debug) {
    std::string list;
    for (const auto& p : paths) list += " " + p;
    debug_line("dom drop" + list);
  }
  if (paths.empty()) return set_error(DROP_LOST);
  std::vector<std::string> folders = paths;
  if (paths.size() > 1) {
    folders.clear();
    for (const auto& p : paths) {
      // With an error code, a path that can't be examined counts as no folder instead of throwing.
      std::error_code ec;
      if (fs::is_directory(p, ec)) folders.push_back(p);
    }
    if (folders.size() != 1) return set_error("Drop one folder at a time.");
  }
  open_folder(folders[0]);
}

// Only raises the flag: the state stays "working" until run_job sees the run end. The engine was
// given the same flag, so this also stops the warm-up sample.
void Controller::cancel() {
  std::lock_guard g(mutex_);
  if (state_ == "working") cancel_ = true;
}

void Controller::start_over() {
  {
    std::lock_guard g(mutex_);
    if (state_ == "working") return;
    state_ = "ready";
    job_.reset();
    error_.clear();
  }
  push_full();
}

void Controller::reveal() {
  fs::path copy;
  {
    std::lock_guard g(mutex_);
    auto job = job_ ? job_ : last_job_;
    if (!job) return;
    copy = job->dst();
  }
  std::error_code ec;
  // The copy may have been removed since the run, or not be there after a cancelled one; then
  // nothing opens.
  if (fs::is_directory(copy, ec)) opts_.reveal(copy);
}

// May be called before the destructor, which calls it again. It waits up to the given number of
// seconds for the job to notice the cancel, but doesn't join its thread.
void Controller::shutdown(double wait) {
  std::shared_ptr<Job> job;
  {
    // Under the lock, so a folder being opened right now either started its
    // run before (and is cancelled here) or is refused.
    std::lock_guard g(mutex_);
    closed_ = true;
    cancel_ = true;
    job = job_;
  }
  if (inbox_) inbox_->stop();
  if (!job) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  while (!job->finished && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // An incomplete copy must not be taken for a finished one. A job that ended without being
  // cancelled keeps its copy.
  if (!job->finished || job->cancelled) job->remove_partial_output();
}

std::string Controller::state() {
  std::lock_guard g(mutex_);
  return state_;
}

std::string Controller::error() {
  std::lock_guard g(mutex_);
  return error_;
}

// Narrower than the state: a job can be finished shortly before run_job sets its end state.
bool Controller::job_running() {
  std::lock_guard g(mutex_);
  return state_ == "working" && job_ && !job_->finished;
}

// Returns false when the time runs out. With 0 seconds the loop is not entered, so the answer is
// false even when nothing is running.
bool Controller::wait_idle(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard g(mutex_);
      if (state_ != "working") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace tw::ui
