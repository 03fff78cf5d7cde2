// Loading of the format handlers, lookup by extension and content, group locks.
#include "run/registry.h"

#include <algorithm>

#include "run/fault_markers.h"

namespace tw {

// Handlers are built by the installed factories on the first query and indexed by normalised
// extension, and later queries answer from that index. The queries hold mutex_ and load on demand,
// so a factory installed after the first load counts only once a forced load follows. Reading a
// file happens outside mutex_: process takes the handler's group lock instead, so a long file does
// not hold up lookups.
const std::vector<std::string> HANDLER_ORDER = {"text", "office", "pdf", "images", "legacy", "archive"};

// Handlers in one group exclude each other: a PDF and an image wait for the same lock, while
// "text" forms a group of its own.
std::string lock_group(const std::string& handler) {
  if (handler == "pdf" || handler == "images" || handler == "legacy") return "native";
  if (handler == "office") return "office";
  return handler;
}

Registry& Registry::global() {
  static Registry registry;
  return registry;
}

void Registry::install(const std::string& name, HandlerFactory factory) {
  std::lock_guard g(mutex_);
  if (std::find(HANDLER_ORDER.begin(), HANDLER_ORDER.end(), name) == HANDLER_ORDER.end()) return;
  factories_[name] = std::move(factory);
}

// The caller must hold mutex_. A forced load destroys the present handlers, so pointers given out
// earlier by handler_for must no longer be in use.
void Registry::load_locked(bool force) {
  if (loaded_ && !force) return;
  by_ext_.clear();
  import_errors_.clear();
  handlers_.clear();
  for (const auto& name : HANDLER_ORDER) {
    auto f = factories_.find(name);
    if (f == factories_.end() || !f->second) {
      import_errors_[name] = "NotBuilt: this program was built without this handler";
      continue;
    }
    std::unique_ptr<FormatHandler> handler;
    try {
      handler = f->second();
    } catch (const std::exception& e) {
      import_errors_[name] = std::string("LoadError: ") + e.what();
      continue;
    }
    if (!handler) {
      import_errors_[name] = "module has no process()";
      continue;
    }
    for (const auto& ext : handler->extensions()) {
      std::string e = normal_ext(ext);
      // The first handler in HANDLER_ORDER to claim an extension keeps it.
      if (!e.empty() && !by_ext_.count(e)) by_ext_[e] = handler.get();
    }
    // Moving the unique_ptr does not move the handler, so the raw pointers just put in by_ext_
    // stay valid.
    handlers_[name] = std::move(handler);
  }
  loaded_ = true;
}

std::map<std::string, std::string> Registry::load(bool force) {
  std::lock_guard g(mutex_);
  load_locked(force);
  std::map<std::string, std::string> out;
  for (const auto& [ext, h] : by_ext_) out[ext] = h->name();
  return out;
}

FormatHandler* Registry::handler_for(const std::string& ext) {
  std::string e = normal_ext(ext);
  if (e.empty()) return nullptr;
  std::lock_guard g(mutex_);
  load_locked(false);
  auto it = by_ext_.find(e);
  return it == by_ext_.end() ? nullptr : it->second;
}

// An expected extension without a loaded handler is unavailable whatever the cause; a merely
// declared one only when its handler has no factory. Unknown extensions give false.
bool Registry::unavailable(const std::string& ext) {
  std::string e = normal_ext(ext);
  if (e.empty()) return false;
  std::lock_guard g(mutex_);
  load_locked(false);
  if (by_ext_.count(e)) return false;
  for (const auto& [name, exts] : expected_extensions())
    if (std::find(exts.begin(), exts.end(), e) != exts.end()) return true;
  for (const auto& [name, exts] : declared_extensions()) {
    auto f = factories_.find(name);
    bool built = f != factories_.end() && f->second;
    if (!built && std::find(exts.begin(), exts.end(), e) != exts.end()) return true;
  }
  return false;
}

std::optional<std::string> Registry::sniff(const std::filesystem::path& path) {
  // The archive handler reads document signatures before the text kinds;
  // without it the text handler's reading of the content answers alone (a
  // document it would have named has no handler loaded either).
  FormatHandler* sniffer = nullptr;
  {
    std::lock_guard g(mutex_);
    load_locked(false);
    for (const char* name : {"archive", "text"}) {
      auto it = handlers_.find(name);
      if (it == handlers_.end()) continue;
      sniffer = it->second.get();
      break;
    }
  }
  // The content is read after mutex_ is released, and an exception from the handler counts as no
  // answer.
  if (!sniffer) return std::nullopt;
  try {
    auto ext = sniffer->sniff_ext(path);
    if (ext) return normal_ext(*ext);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::set<std::string> Registry::supported_extensions() {
  std::lock_guard g(mutex_);
  load_locked(false);
  std::set<std::string> out;
  for (const auto& [ext, h] : by_ext_) out.insert(ext);
  return out;
}

std::map<std::string, std::string> Registry::import_errors() {
  std::lock_guard g(mutex_);
  load_locked(false);
  return import_errors_;
}

BeatLock* Registry::group_lock(FormatHandler& handler) {
  if (handler.thread_safe()) return nullptr;
  std::lock_guard g(mutex_);
  // A group's lock is made on first use and outlives forced loads, so its address stays the same
  // for threads waiting on it.
  auto& slot = group_locks_[lock_group(handler.name())];
  if (!slot) slot = std::make_unique<BeatLock>();
  return slot.get();
}

FileStats Registry::process(FormatHandler& handler, const std::filesystem::path& src,
                            const std::filesystem::path& dst, HandlerEngine& engine) {
  BeatLock* lock = group_lock(handler);
  if (!lock) return handler.process(src, dst, engine);
  std::lock_guard guard(*lock);
  test_fault(src.filename().string(), lock);
  return handler.process(src, dst, engine);
}

}  // namespace tw
