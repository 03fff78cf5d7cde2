// The WebKitGTK window around the controller. The page comes from a scheme of
// our own and is the only thing the view ever loads: every other navigation,
// response and new window is refused, and the policy inside the page lets only
// its own style and script run. The bridge lives in a script world of its own
// injected into the top frame only, so only our page's main frame can reach
// the controller. Page calls run on a few threads of their own and answer
// later, through script evaluated in the bridge's world; GTK work (answers,
// script evaluation, the folder dialog) is queued to the GTK thread, so its
// loop never blocks on a run, and WebKit is only ever called from that thread.
#include "ui/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "run/environment.h"
#include "ui/page.h"
#include "ui/platform.h"

namespace tw::ui {

namespace {

constexpr const char* PAGE_URI = "tarnwick://app/index.html";
constexpr const char* BRIDGE_WORLD = "tarnwick-bridge";
constexpr int WINDOW_WIDTH = 820, WINDOW_HEIGHT = 560;
constexpr int MIN_WIDTH = 620, MIN_HEIGHT = 440;

// Runs in the bridge's world of the top frame only: it carries the page's
// calls (events on the top document, which only the page's own script can
// raise) to the host, numbered by the bridge itself, and hands the host's
// answers back by those numbers. Values cross as JSON text.
//
// Answers never travel as message replies: WebKit reads a reply through a
// script context it shares between messages and drops after about ten
// seconds without one, so a call answered later than that (the folder dialog
// left open) would reply into a context WebKit no longer uses.
constexpr const char* BRIDGE_SCRIPT = R"JS(
(function () {
  var handler = window.webkit.messageHandlers.tw;
  var owed = new Map(), next = 1;
  document.addEventListener("tw-call", function (e) {
    var msg;
    try { msg = JSON.parse(e.detail); } catch (x) { return; }
    if (!msg || typeof msg.op !== "string") return;
    var call = next++;
    owed.set(call, msg.id);
    handler.postMessage(JSON.stringify({ call: call, op: msg.op, args: msg.args || [] }));
  });
  window.twAnswer = function (call, ok, value) {
    if (!owed.has(call)) return;
    var id = owed.get(call);
    owed.delete(call);
    document.dispatchEvent(new CustomEvent("tw-reply", { detail: JSON.stringify({ id: id, ok: ok, value: value }) }));
  };
})();
)JS";

// The script that hands the bridge one answer: the call's number, whether it
// succeeded, and its text (the answer's JSON, or the failure's words) as a
// string literal, so nothing the answer holds can read as code. Escaped to
// ASCII, so line and paragraph separators stay inside the literal too.
std::string answer_script(unsigned long long call, bool ok, const std::string& text) {
  return "window.twAnswer && twAnswer(" + std::to_string(call) + (ok ? ", true, " : ", false, ") +
         Json(text).dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

// Queues `work` to the GTK thread. Never g_main_context_invoke: when no loop
// owns the context (before the window's loop starts, after it ends) that runs
// the work at once on the calling thread, which would put WebKit calls on a
// worker thread. The loop's last drain runs whatever is still queued.
void on_gtk_thread(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A test message waiting for its answer (the snapshot's), made in the
// message's own context and held until then; made and dropped on the GTK
// thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void text(const std::string& value) {
    JSCValue* v = jsc_value_new_string(context_, value.c_str());
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
  }
  void error(const char* message) { webkit_script_message_reply_return_error_message(reply_, message); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Answers a test message at once with "ok", in the message's own context.
void reply_ok(WebKitScriptMessageReply* reply, JSCValue* message) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), "ok");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

class WebWindow : public WindowHost {
 public:
  explicit WebWindow(WindowSetup setup) : setup_(std::move(setup)) {}

  int run();
  void page_waiting() override;
  std::optional<std::string> choose_folder() override;

 private:
  static gboolean deliver_scripts(gpointer self);
  static void serve_page(WebKitURISchemeRequest* request, gpointer self);
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self);
  static GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void page_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean closing(GtkWidget*, GdkEvent*, gpointer self);
  static void drop_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer self);
  static gboolean drop_started(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }
  static void test_finished(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

  // Sends the answer of a page call, or `failed` as its error when it has none.
  void answer(unsigned long long call, const std::optional<Json>& value, const char* failed);
  void hand_drop(std::vector<std::string> paths);
  void off_gtk_thread(std::function<void()> work);
  void serve_calls();
  void end_calls();
  void close_window();
  void dismiss_dialog();

  WindowSetup setup_;
  std::unique_ptr<Controller> controller_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_loaded_ = false;
  // The folder dialog while it is open (GTK thread only).
  GtkWidget* dialog_ = nullptr;
  std::atomic<bool> delivery_queued_{false};

  // Drop paths: GTK hands a drop's data on its motion already, so the last
  // list seen is kept and taken when the drop itself happens.
  std::vector<std::string> drag_paths_;
  bool dropping_ = false;

  // Page calls and drops wait here for one of at most PAGE_CALL_THREADS
  // threads, started as calls need them and joined when the window closes.
  std::mutex calls_mutex_;
  std::condition_variable calls_cv_;
  std::deque<std::function<void()>> queued_;
  std::vector<std::thread> callers_;
  size_t idle_callers_ = 0;
  bool closed_ = false;
};

void WebWindow::off_gtk_thread(std::function<void()> work) {
  std::lock_guard g(calls_mutex_);
  if (closed_) return;
  queued_.push_back(std::move(work));
  calls_cv_.notify_one();
  if (queued_.size() > idle_callers_ && callers_.size() < PAGE_CALL_THREADS)
    callers_.emplace_back(&WebWindow::serve_calls, this);
}

void WebWindow::serve_calls() {
  pthread_setname_np(pthread_self(), "tw-api");
  std::unique_lock lock(calls_mutex_);
  for (;;) {
    ++idle_callers_;
    calls_cv_.wait(lock, [this] { return !queued_.empty() || closed_; });
    --idle_callers_;
    // Calls made before the window closed still run (a settings change the
    // user saved just before closing is kept); then the thread ends.
    if (queued_.empty()) return;
    auto work = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

void WebWindow::end_calls() {
  {
    std::lock_guard g(calls_mutex_);
    closed_ = true;
  }
  calls_cv_.notify_all();
  for (auto& t : callers_) t.join();
  callers_.clear();
}

void WebWindow::page_waiting() {
  if (delivery_queued_.exchange(true)) return;
  g_idle_add_full(G_PRIORITY_DEFAULT, &WebWindow::deliver_scripts, this, nullptr);
}

gboolean WebWindow::deliver_scripts(gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  self->delivery_queued_ = false;
  if (!self->view_ || !self->page_loaded_) return G_SOURCE_REMOVE;
  for (const auto& script : self->controller_->outbox().take())
    webkit_web_view_evaluate_javascript(self->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

std::optional<std::string> WebWindow::choose_folder() {
  struct Ask {
    WebWindow* self;
    std::promise<std::optional<std::string>> answer;
  };
  auto ask = std::make_shared<Ask>();
  ask->self = this;
  auto future = ask->answer.get_future();
  on_gtk_thread([ask] {
    WebWindow* self = ask->self;
    std::optional<std::string> chosen;
    if (self->window_ && !self->closed_) {
      GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose a Folder", GTK_WINDOW(self->window_),
                                                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                      GTK_RESPONSE_CANCEL, "_Choose", GTK_RESPONSE_ACCEPT, nullptr);
      self->dialog_ = dialog;
      const int response = gtk_dialog_run(GTK_DIALOG(dialog));
      self->dialog_ = nullptr;
      if (response == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
          chosen = name;
          g_free(name);
        }
      }
      gtk_widget_destroy(dialog);
    }
    ask->answer.set_value(chosen);
  });
  // The window may close while the dialog waits for its turn.
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    std::lock_guard g(calls_mutex_);
    if (closed_) return std::nullopt;
  }
  return future.get();
}

void WebWindow::serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (uri != PAGE_URI) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string html;
  try {
    html = build_html(requested_appearance());
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = html.size();
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(html.data(), size), static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "text/html");
  g_object_unref(stream);
}

gboolean WebWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page loads once; a dropped file, a link or a reload never replaces it.
    if (!self->page_loaded_ && uri && std::string(uri) == PAGE_URI) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && std::string(uri) == PAGE_URI) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  if (event != WEBKIT_LOAD_FINISHED || self->page_loaded_) return;
  self->page_loaded_ = true;
  if (self->setup_.options.debug) std::cerr << "[tw-ui] drop handler registered" << std::endl;
  self->controller_->page_loaded();
  if (!self->setup_.test_script.empty())
    webkit_web_view_call_async_javascript_function(view, self->setup_.test_script.data(),
                                                   static_cast<gssize>(self->setup_.test_script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, &WebWindow::test_finished, self);
}

void WebWindow::test_finished(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string answer;
  if (error) {
    answer = std::string("script failed: ") + error->message;
    g_error_free(error);
  } else if (value) {
    char* text = jsc_value_to_string(value);
    answer = text ? text : "";
    g_free(text);
    g_object_unref(value);
  }
  if (self->setup_.test_answer) *self->setup_.test_answer = answer;
  self->close_window();
}

gboolean WebWindow::test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  char* raw = jsc_value_to_string(value);
  const std::string text = raw ? raw : "";
  g_free(raw);
  int width = 0, height = 0;
  if (std::sscanf(text.c_str(), "size %d %d", &width, &height) == 2 && self->window_) {
    gtk_window_resize(GTK_WINDOW(self->window_), width, height);
    reply_ok(reply, value);
    return TRUE;
  }
  const std::string name = text.rfind("shot ", 0) == 0 ? text.substr(5) : "";
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  struct Shot {
    std::string path;
    PendingReply reply;
  };
  auto* shot = new Shot{self->setup_.test_shots + "/" + name + ".png", {reply, value}};
  webkit_web_view_get_snapshot(
      self->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool ok = surface && cairo_surface_write_to_png(surface, shot->path.c_str()) == CAIRO_STATUS_SUCCESS;
        if (surface) cairo_surface_destroy(surface);
        if (error) g_error_free(error);
        if (ok) shot->reply.text("ok");
        else shot->reply.error("no snapshot");
      },
      shot);
  return TRUE;
}

void WebWindow::answer(unsigned long long call, const std::optional<Json>& value, const char* failed) {
  std::string script =
      answer_script(call, value.has_value(), value ? value->dump(-1, ' ', false, Json::error_handler_t::replace) : failed);
  // A window already gone has no page left to answer.
  on_gtk_thread([this, script = std::move(script)] {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), BRIDGE_WORLD,
                                          nullptr, nullptr, nullptr, nullptr);
  });
}

void WebWindow::page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  const char* shown = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  Json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
  }
  // Only our page's bridge numbers its calls; anything else gets no answer.
  if (!shown || std::string(shown) != PAGE_URI || !message.is_object() || !message["op"].is_string() ||
      !message["call"].is_number_unsigned())
    return;
  const auto call = message["call"].get<unsigned long long>();
  std::string op = message["op"];
  Json args = message.value("args", Json::array());
  self->off_gtk_thread([self, call, op, args]() mutable {
    std::optional<Json> result;
    const char* failed = "no such operation";
    try {
      result = self->controller_->call(op, args);
    } catch (const std::exception& e) {
      // A call that fails still answers (its promise is rejected), and an
      // exception never ends the window's process from a worker thread.
      failed = "failed";
      if (self->setup_.options.debug) std::cerr << "[tw-ui] " << op << " failed: " << e.what() << std::endl;
    }
    self->answer(call, result, failed);
  });
}

void WebWindow::hand_drop(std::vector<std::string> paths) {
  off_gtk_thread([this, paths = std::move(paths)] { controller_->on_dom_drop(paths); });
}

void WebWindow::drop_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                          gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u)
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    g_strfreev(uris);
  }
  self->drag_paths_ = paths;
  if (self->dropping_) {
    self->dropping_ = false;
    self->hand_drop(std::move(paths));
  }
}

gboolean WebWindow::drop_started(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  if (self->drag_paths_.empty()) {
    self->dropping_ = true;  // the data follows
  } else {
    self->hand_drop(std::move(self->drag_paths_));
    self->drag_paths_.clear();
  }
  return FALSE;  // the view goes on to tell the page, which only counts items
}

void WebWindow::dismiss_dialog() {
  // The dialog runs a loop of its own inside the window's: closing the window
  // while it is open must end that loop too, or the window never returns.
  if (dialog_) gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
}

void WebWindow::close_window() {
  if (!window_) return;
  dismiss_dialog();
  // Closing mid-run cancels and waits up to 5 s; the unfinished copy goes.
  controller_->shutdown();
  gtk_widget_destroy(window_);
}

gboolean WebWindow::closing(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  self->dismiss_dialog();
  self->controller_->shutdown();
  return FALSE;
}

int WebWindow::run() {
  const bool debug = setup_.options.debug;
  controller_ = std::make_unique<Controller>(*this, setup_.folder, setup_.options);
  const auto theme = requested_appearance();
  const bool dark = theme ? *theme == "dark" : os_is_dark();

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "tarnwick", &WebWindow::serve_page, this, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::tw", G_CALLBACK(&WebWindow::page_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "tw", BRIDGE_WORLD);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD,
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  if (!setup_.test_shots.empty()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "twtest", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::twtest", G_CALLBACK(&WebWindow::test_message),
                     this);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, debug);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  GdkRGBA background;
  gdk_rgba_parse(&background, background_hex(dark).c_str());
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebWindow::refuse_new_window), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebWindow::load_changed), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WebWindow::drop_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&WebWindow::drop_started), this);
  if (!debug) g_signal_connect(view_, "context-menu", G_CALLBACK(&WebWindow::no_context_menu), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Tarnwick");
  gtk_window_set_default_size(GTK_WINDOW(window_), WINDOW_WIDTH, WINDOW_HEIGHT);
  gtk_widget_set_size_request(window_, MIN_WIDTH, MIN_HEIGHT);
  if (theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::closing), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self_ptr) {
                     auto* self = static_cast<WebWindow*>(self_ptr);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(view_, PAGE_URI);

  controller_->start();
  gtk_main();

  controller_->shutdown();
  end_calls();
  controller_.reset();
  // Answers and deliveries queued meanwhile run now, against no window.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(context);
  return 0;
}

}  // namespace

int run_window(WindowSetup setup) {
  if (!env::has_display() || !gtk_init_check(nullptr, nullptr)) {
    std::cerr << NO_DISPLAY << "\n";
    return 1;
  }
  WebWindow window(std::move(setup));
  return window.run();
}

}  // namespace tw::ui

extern "C" int tw_window_main(const char* folder, tw::Registry* registry) {
  tw::ui::WindowSetup setup;
  if (folder) setup.folder = folder;
  setup.options.debug = tw::env::ui_debug();
  setup.options.registry = registry;
  setup.options.inbox = true;
  return tw::ui::run_window(std::move(setup));
}
