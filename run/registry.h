// The format registry: which handler reads which file type, loaded once per
// process and defensively (a handler that fails to load disables only its own
// types, whose files then fail rather than being copied unread), with the
// group locks that keep handlers that are not thread-safe to one file at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/contract/extensions.h"
#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"
#include "formats/contract/liveness.h"

namespace tw {

using HandlerFactory = std::function<std::unique_ptr<FormatHandler>()>;

// The six handlers, in the order in which they claim extensions; the types
// each reads or is expected to read are the table of
// formats/contract/extensions.h.
extern const std::vector<std::string> HANDLER_ORDER;
// The lock group of a handler that is not thread-safe.
std::string lock_group(const std::string& handler);

// The registry is also the road for files inside files that the handlers of
// containers are given (InnerFiles).
class Registry : public InnerFiles {
 public:
  // The registry of this process, which the program entry fills.
  static Registry& global();

  // Installs the factory of one of the six handlers (others are ignored);
  // takes effect at the next load.
  void install(const std::string& name, HandlerFactory factory);

  // Loads once (again when forced); returns extension -> handler name.
  std::map<std::string, std::string> load(bool force = false);
  FormatHandler* handler_for(const std::string& ext) override;
  bool unavailable(const std::string& ext) override;
  // The extension to read a file as, from its content, or none: the archive
  // handler's answer, or the text handler's when no archive handler is loaded.
  std::optional<std::string> sniff(const std::filesystem::path& path) override;
  std::set<std::string> supported_extensions();
  // Handler name -> why it failed to load.
  std::map<std::string, std::string> import_errors();

  // Runs the handler holding its group lock (none for a thread-safe handler).
  FileStats process(FormatHandler& handler, const std::filesystem::path& src, const std::filesystem::path& dst,
                    HandlerEngine& engine) override;

 private:
  void load_locked(bool force);
  BeatLock* group_lock(FormatHandler& handler);

  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, HandlerFactory> factories_;
  std::map<std::string, std::unique_ptr<FormatHandler>> handlers_;
  std::map<std::string, FormatHandler*> by_ext_;
  std::map<std::string, std::string> import_errors_;
  std::map<std::string, std::unique_ptr<BeatLock>> group_locks_;
};

}  // namespace tw
